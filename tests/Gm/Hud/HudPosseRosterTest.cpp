// The posse roster over the served party: a portrait for the player and each own hero and
// placeholders up to eight places, the shared choice across rosters, a chosen hero leaving,
// and cells that grow with the width up to 45 units.
#include "Fr/FrInt.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/ItemFixture.h"
#include "MsCli/MsCliInt.h"

using namespace ittest;

namespace {

constexpr u32 kParty = 9;

class HudPosseRoster : public ItemFixture {
protected:
    // The own party with the player and heroes of the given agents, owned by the player (a
    // hero's owner is a player number; the mission client holds the player's agent, as the
    // servers' instance entry gives it).
    void Party(std::initializer_list<u32> heroes, u32 otherOwnerHero = 0) {
        In([] { MsCliGetCtx()->playerAgent = kOwn; });
        ServerSend(0x1D4, {kParty});
        ServerSend(0x1CD, {kParty, kOwnPlayer, 0});
        for (u32 h : heroes) ServerSend(0x1C4, {kParty, kOwnPlayer, h, 1, 0});
        if (otherOwnerHero) ServerSend(0x1C4, {kParty, 7, otherOwnerHero, 1, 0});
        ServerSend(0x1D5, {kParty});
        ServerSend(0x1B4, {kParty, 1});
    }
    HFrame Roster(HFrame parent = 0) {
        HFrame r = 0;
        In([&] { r = FrCreate(parent, 0, 30 + (u32)frames_.size(), GmPosseRosterProc, 0, nullptr); });
        if (r) frames_.push_back(r);
        return r;
    }
    // The children in order: "a<agent>" for portraits, "p<i>" for placeholders.
    std::string Places(HFrame roster) {
        std::string out;
        In([&] {
            for (HFrame c = FrGetRelative(roster, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(roster, FR_REL_NEXT_CREATED, c)) {
                const u32 id = FrGetChildId(c);
                out += id >= 0x1000000 ? "a" + std::to_string(id - 0x1000000) + " " : "p" + std::to_string(id) + " ";
            }
        });
        return out;
    }
    u32 Chosen(HFrame roster) {
        u32 a = 0;
        In([&] { FrSendMsg(roster, 70, nullptr, &a); });
        return a;
    }
};

TEST_F(HudPosseRoster, PortraitsForThePlayerAndOwnHeroesThenPlaceholders) {
    StartWithInventory();
    Party({71, 72, 73}, 74);
    HFrame roster = Roster();
    ASSERT_NE(0u, roster);
    EXPECT_EQ("a60 a71 a72 a73 p0 p1 p2 p3 ", Places(roster)) << "another player's hero has no portrait";
    EXPECT_EQ(kOwn, Chosen(roster));

    const struct { float w, cw, ch; } widths[] = {{200, 200, 37.5f}, {800, 360, 67.5f}, {0, 0, 0}};
    for (const auto& w : widths) {
        FrSize s{};
        In([&] {
            CtlMeasureMsg m{w.w, 300, &s};
            FrMsgSend(FrResolve(roster), FR_MSG_MEASURE, &m, nullptr);
        });
        EXPECT_FLOAT_EQ(w.cw, s.w) << w.w;
        EXPECT_FLOAT_EQ(w.ch, s.h) << w.w;
    }
}

TEST_F(HudPosseRoster, TheChoiceIsSharedAndFallsBackWhenAHeroLeaves) {
    StartWithInventory();
    Party({71, 72});
    g_heard.clear();
    g_heardWords = 0;
    HFrame parentA = Make(0, 1, ListenerProc, nullptr), parentB = Make(0, 2, ListenerProc, nullptr);
    HFrame a = Roster(parentA), b = Roster(parentB);
    In([&] { FrSendMsg(a, 71, (void*)(uintptr_t)72, nullptr); });
    EXPECT_EQ(72u, Chosen(a));
    EXPECT_EQ(72u, Chosen(b)) << "the other roster follows the shared choice";
    ASSERT_EQ(2u, g_heard.size());
    EXPECT_EQ(72u, g_heard[1].words[0]);
    g_heard.clear();
    ServerSend(0x1C5, {kParty, kOwnPlayer, 72});
    EXPECT_EQ(kOwn, Chosen(a)) << "the chosen hero left";
    EXPECT_EQ(kOwn, Chosen(b));
    EXPECT_EQ("a60 a71 p0 p1 p2 p3 p4 p5 ", Places(a));
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(kOwn, g_heard[0].words[0]);
}

// The party client keeps a hero the server lists twice twice (0x1C4 has no duplicate test):
// the roster shows it once, whether it rebuilds or is told of the second entry.
TEST_F(HudPosseRoster, AHeroListedTwiceHasOnePortrait) {
    StartWithInventory();
    Party({71, 71, 72});
    HFrame roster = Roster();
    EXPECT_EQ("a60 a71 a72 p0 p1 p2 p3 p4 ", Places(roster));
    ServerSend(0x1C4, {kParty, kOwnPlayer, 72, 1, 0});
    EXPECT_EQ("a60 a71 a72 p0 p1 p2 p3 p4 ", Places(roster));
}

// The party described again whole without a hero: its portrait goes, as when the hero leaves.
TEST_F(HudPosseRoster, APartyDescribedAgainWithoutAHeroDropsItsPortrait) {
    StartWithInventory();
    Party({71, 72});
    HFrame roster = Roster();
    In([&] { FrSendMsg(roster, 71, (void*)(uintptr_t)72, nullptr); });
    ServerSend(0x1D4, {kParty});
    ServerSend(0x1CD, {kParty, kOwnPlayer, 0});
    ServerSend(0x1C4, {kParty, kOwnPlayer, 71, 1, 0});
    ServerSend(0x1D5, {kParty});
    EXPECT_EQ("a60 a71 p0 p1 p2 p3 p4 p5 ", Places(roster));
    EXPECT_EQ(kOwn, Chosen(roster)) << "the chosen hero left";
}

// A roster opened while the player's character is not known (the server has taken the player
// out, 0x5A) has nothing to choose; the party's next rebuild finds the character and chooses it.
TEST_F(HudPosseRoster, ARosterOpenedBeforeThePlayersCharacterChoosesItOnceKnown) {
    StartWithInventory();
    Party({71});
    ServerSend(0x5A, {kOwnPlayer});
    HFrame roster = Roster();
    ASSERT_NE(0u, roster);
    EXPECT_EQ("a71 p0 p1 p2 p3 p4 p5 p6 ", Places(roster));
    EXPECT_EQ(0u, Chosen(roster));
    ServerSend(0x59, {kOwnPlayer, kOwn, Appearance(1, 0, 0, 0), 2, 0, 0, u"Own"});
    ServerSend(0x1B4, {kParty, 1});
    EXPECT_EQ("a60 a71 p0 p1 p2 p3 p4 p5 ", Places(roster));
    EXPECT_EQ(kOwn, Chosen(roster));
}

TEST_F(HudPosseRoster, AgentsBeyondTheIdRangeAreIgnored) {
    StartWithInventory();
    Party({});
    HFrame roster = Roster();
    TestLogCapture log;
    In([] {
        PyCliHeroEntry entry{};
        entry.agentId = 0x1000005;
        entry.owner = kOwnPlayer;
        PyCliEntryNotice n{0, &entry};
        FrPostNotice(PYCLI_NOTICE_HERO_ADDED, &n, nullptr);
    });
    EXPECT_EQ("a60 p0 p1 p2 p3 p4 p5 p6 ", Places(roster));
    EXPECT_EQ(1u, log.Count("PosseRoster"));
}

// The portraits and placeholders made while the roster is shown stand where the roster's own
// arrangement puts them: a hero joining or leaving, or the party described again, keeps the
// number of places and so the roster's size.
TEST_F(HudPosseRoster, PlacesMadeWhileShownStandInTheRow) {
    const struct {
        const char* road;
        std::vector<std::vector<u32>> messages;
    } cases[] = {
        {"a hero joins", {{0x1C4, kParty, kOwnPlayer, 73, 1, 0}}},
        {"a hero leaves", {{0x1C5, kParty, kOwnPlayer, 72}}},
        {"the party again", {{0x1D4, kParty}, {0x1CD, kParty, kOwnPlayer, 0}, {0x1C4, kParty, kOwnPlayer, 71, 1, 0},
                             {0x1D5, kParty}}},
    };
    StartWithInventory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        Party({71, 72});
        HFrame roster = Roster();
        ASSERT_NE(0u, roster);
        In([&] {
            FrSetRectAnchored(roster, FrPoint{10, 10}, FrSize{360, 68});
            FrLayoutPass();
        });
        const std::string before = Places(roster);
        for (const std::vector<u32>& m : c.messages) {
            Values v;
            for (size_t k = 1; k < m.size(); k++) v.push_back(V(m[k]));
            ServerSend(m[0], v);
        }
        ASSERT_NE(before, Places(roster)) << "the road changes the roster";
        In([&] {
            FrLayoutPass();
            std::vector<FrRect> shown;
            for (HFrame p = FrGetRelative(roster, FR_REL_FIRST_CREATED, 0); p;
                 p = FrGetRelative(roster, FR_REL_NEXT_CREATED, p))
                shown.push_back(FrResolve(p)->rect.frame);
            FrInvalidateLayout(roster);
            FrLayoutPass();
            size_t i = 0;
            for (HFrame p = FrGetRelative(roster, FR_REL_FIRST_CREATED, 0); p;
                 p = FrGetRelative(roster, FR_REL_NEXT_CREATED, p), i++) {
                const FrRect placed = FrResolve(p)->rect.frame;
                SCOPED_TRACE(testing::Message() << "place " << i << " id " << std::hex << FrGetChildId(p));
                ASSERT_LT(i, shown.size());
                EXPECT_GT(placed.x1 - placed.x0, 0);
                EXPECT_EQ(placed.x0, shown[i].x0);
                EXPECT_EQ(placed.y0, shown[i].y0);
                EXPECT_EQ(placed.x1, shown[i].x1);
                EXPECT_EQ(placed.y1, shown[i].y1);
            }
        });
        In([&] { FrDestroy(roster); });
        frames_.pop_back();
    }
}

}  // namespace
