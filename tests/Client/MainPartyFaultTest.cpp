// The party, guild and attributes windows in the running program, on a display, when the test
// service sends what once ended the program: hero records of an id no request takes (40) and a
// party hero the character client never holds (--heroes stray), a guild member with a note, and
// title records whose texts are plain words (--titles malformed). The party window's own hero
// is selected and its context action does nothing; its hero list and the party search's hero
// page offer hero 2 and not hero 40, and each takes hero 2 along; the guild's roster opens with
// the noted member; the titles page lists the well-formed titles. The program then quits with
// status 0, no crash report and no sanitizer report. And the party-cycle keys while the party
// holds a hero whose owner is not one of its players (--party-heroes unowned).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

namespace svc = dmservice;

class MainPartyFault : public MainService {
protected:
    // The game screen (the root's child 2) and its view (6); the view's windows of the test.
    enum : unsigned { kGameFrame = 2, kViewFrame = 6, kAttributes = 26, kGuild = 32, kSearch = 47, kParty = 89 };
    // The party window's formation panel (1): its context button (1) and the invite panel (8),
    // whose view (0) shows the roster (0) with the players' list (0, 0); the player is player 1.
    // A player entry's hero list is its child 3, a hero's item 4 + the hero's agent.
    enum : unsigned { kFormation = 1, kContext = 1, kInvite = 8, kHeroList = 3 };

    std::vector<std::string> ServiceArgs() override {
        return {"--party", "served", "--guild", "served", "--heroes", "stray", "--titles", "malformed"};
    }

    // A frame of the player's own entry in the party window's roster.
    static std::vector<unsigned> OwnEntry(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGameFrame, kViewFrame, kParty, kFormation, kInvite, 0, 0, 0, 0, 1});
        return ids;
    }
    bool Shows(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor(
            [&] {
                const std::vector<float> r = FrameRect(Dump(), ids);
                return Visible(FrameLine(Dump(), ids)) && r.size() == 4 && r[2] > 0 && r[3] > 0;
            },
            ms);
    }
    bool Click(const std::vector<unsigned>& ids, int ms = 20000) { return ClickFrame(d_, device_, frames_, ids, ms); }
    // Presses a window's key until the window is there and stays (a press the view has not
    // taken yet is lost; a late one would close it again).
    bool OpenByKey(KeySym key, unsigned child) {
        return KeyUntil(
            key, [&] { return Shows(InView({child}), 0); }, 4, 15000, 2000);
    }
};

TEST_F(MainPartyFault, OnADisplayStrayHeroesANoteAndPlainTitleTextsEndNothing) {
    if (!InTown("partyfault", "game: titles with plain texts sent")) return;
    ASSERT_TRUE(service_.WaitFor("game: heroes 2 and 40 and a party hero of no record sent", 20000)) << Why();
    const std::string kick = "game: hero kick 0x24";

    // The party window lists the player's hero that the character client never held, with
    // the player's hero list beside it. Selected, the hero is sent nowhere: the context button
    // does nothing.
    const unsigned strayItem = 4 + svc::kPartyStrayAgent;
    ASSERT_TRUE(Shows(OwnEntry({strayItem, 0}), 60000)) << Dump() << Why();
    ASSERT_TRUE(Shows(OwnEntry({kHeroList, 0}), 20000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Click(OwnEntry({strayItem, 0})));
    ASSERT_TRUE(Shows(InView({kParty, kFormation, kContext}), 10000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Click(InView({kParty, kFormation, kContext})));
    Screenshot(d_, device_, "partyfault-2-stray-hero");

    // The hero list opens on hero 2 alone (its first entry asks to add a hero): hero 40 is no
    // hero to take along. Its entry takes hero 2 along.
    ASSERT_TRUE(Click(OwnEntry({kHeroList, 0})));
    std::string popup;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            popup = FrameLine(Dump(), OwnEntry({kHeroList, 0, 0}));
            return popup.find(svc::Narrow(svc::kPartyHeroName)) != std::string::npos;
        },
        20000))
        << Dump();
    EXPECT_EQ(std::string::npos, popup.find(svc::Narrow(svc::kPartyStrayHeroName))) << popup;
    Screenshot(d_, device_, "partyfault-3-hero-list");
    {
        const std::vector<float> list = FrameRect(Dump(), OwnEntry({kHeroList, 0, 0}));
        ASSERT_EQ(4u, list.size()) << Dump();
        // Two rows, top down: the question, then hero 2.
        const size_t heard = service_.Output().size();
        HostTestClick(d_, device_, (int)std::lround(list[0] + list[2] / 2),
                      (int)std::lround(768 - (list[1] + list[3] / 4)));
        ASSERT_TRUE(HeardSince(heard, "game: hero add 0x23 (hero " + std::to_string(svc::kPartyHero) + ")", 20000))
            << Heard(heard) << Dump();
    }

    // P opens the party search; its hero page lists hero 2 and not hero 40, and its add button
    // takes the selected hero along.
    ASSERT_TRUE(OpenByKey(XK_p, kSearch)) << Dump();
    ASSERT_TRUE(Click(InView({kSearch, 13, ~1u}))) << Dump();
    const std::vector<unsigned> row = InView({kSearch, 13, 1, 0, 0, 0, svc::kPartyHero});
    ASSERT_TRUE(Shows(row, 20000)) << Dump();
    EXPECT_TRUE(FrameLine(Dump(), InView({kSearch, 13, 1, 0, 0, 0, svc::kPartyStrayHero})).empty()) << Dump();
    ASSERT_TRUE(Click(row));
    ASSERT_TRUE(Shows(InView({kSearch, 1}), 10000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot(d_, device_, "partyfault-4-search-heroes");
    {
        const size_t heard = service_.Output().size();
        ASSERT_TRUE(Click(InView({kSearch, 1})));
        ASSERT_TRUE(HeardSince(heard, "game: hero add 0x23 (hero " + std::to_string(svc::kPartyHero) + ")", 20000))
            << Heard(heard);
    }
    PressKey(d_, device_, XK_Escape);
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameLine(Dump(), InView({kSearch})).empty(); }, 20000)) << Dump();

    // G: the roster opens with the member whose note is plain text (its tip is made with the
    // row).
    ASSERT_TRUE(OpenByKey(XK_g, kGuild)) << Dump() << Why();
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().find("\"Wanderer\"") != std::string::npos; }, 20000)) << Dump();
    Screenshot(d_, device_, "partyfault-5-roster");
    PressKey(d_, device_, XK_g);
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameLine(Dump(), InView({kGuild})).empty(); }, 20000)) << Dump();

    // N: the attributes window's titles page (its tab of page 2) lists the titles whose texts
    // are coded strings, 1, 2 and 5, and none of 3 and 4.
    ASSERT_TRUE(OpenByKey(XK_n, kAttributes)) << Dump();
    ASSERT_TRUE(Click(InView({kAttributes, 2, ~2u}))) << Dump();
    const std::vector<unsigned> titles = InView({kAttributes, 2, 2, 0, 0, 0});
    ASSERT_TRUE(Shows(titles, 20000)) << Dump();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string dump = Dump();
            for (unsigned title : {1u, 2u, 5u}) {
                std::vector<unsigned> at = titles;
                at.push_back(title);
                if (!Visible(FrameLine(dump, at))) return false;
            }
            return true;
        },
        20000))
        << Dump();
    for (unsigned title : {3u, 4u}) {
        std::vector<unsigned> at = titles;
        at.push_back(title);
        EXPECT_TRUE(FrameLine(Dump(), at).empty()) << title << "\n" << Dump();
    }
    Screenshot(d_, device_, "partyfault-6-titles");
    EXPECT_TRUE(LogHas(root_, "message 0xF7 dropped", 1000)) << Why();
    EXPECT_TRUE(LogHas(root_, "record dropped", 1000)) << Why();

    EXPECT_EQ(std::string::npos, service_.Output().find(kick)) << "the stray hero is sent away\n" << Why();
    QuitOnDisplay();
    for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "Assertion"})
        EXPECT_EQ(std::string::npos, TestReadFile(root_ + ".out").find(report)) << TestReadFile(root_ + ".out");
    EXPECT_NE(0, access((root_ + "/Documents/Duskmere/Quillfen.log").c_str(), F_OK)) << "no crash report";
}

// The party-cycle keys (B next, Z previous member) in the running program while the party
// holds a hero whose owner is not one of its players, in both orders a server may send: the
// second player leaves before its hero's removal, and a hero comes before its owner's join. Each
// press targets the player's own character, the one member listed with a character in the
// town, and the service hears the target request, which brings the next order. The program
// plays on and quits with status 0 and no crash report.
class MainPartyCycle : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--party", "served", "--party-heroes", "unowned"}; }
};

TEST_F(MainPartyCycle, OnADisplayThePartyCycleKeysPassOverHeroesWithoutTheirOwner) {
    if (!InTown("partycycle", "game: the party's second player left before its hero's removal")) return;
    const std::string target = "game: target request 0x4A (player 1)";
    auto targets = [&] {
        const std::string out = service_.Output();
        size_t n = 0;
        for (size_t at = out.find(target); at != std::string::npos; at = out.find(target, at + 1)) n++;
        return n;
    };
    const std::string owner = std::to_string(svc::kPartyLatePlayer);
    // The order each press meets, and the service's line for the order its target request
    // brings.
    const struct {
        KeySym key;
        const char* meets;
        std::string brings;
    } presses[] = {
        {XK_b, "the owner left before the hero's removal", "game: a hero of player " + owner + " sent before its owner's join"},
        {XK_z, "the hero came before its owner's join", "game: player " + owner + " joined the party after its hero"},
        {XK_b, "every hero under its owner", ""},
    };
    for (size_t i = 0; i < std::size(presses); i++) {
        // The order the service sent last has reached the program before the key.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(KeyUntil(presses[i].key, [&] { return targets() > i; }, 5, 10000))
            << presses[i].meets << "\n" << Why() << TestReadFile(root_ + ".out");
        if (!presses[i].brings.empty())
            ASSERT_TRUE(service_.WaitFor(presses[i].brings, 10000)) << presses[i].meets << "\n" << Why();
    }
    // The journal keeps the orders and the presses in turn.
    const std::string out = service_.Output();
    size_t at = 0;
    for (const std::string& line :
         {std::string("game: the party's second player left before its hero's removal"), target, presses[0].brings,
          target, presses[1].brings, target}) {
        at = out.find(line, at);
        ASSERT_NE(std::string::npos, at) << line << "\n" << out;
        at += line.size();
    }
    EXPECT_TRUE(LogHas(root_, "party cycle passes over 1 hero", 1000)) << Why();
    Screenshot(d_, device_, "partycycle-1-after-the-keys");
    QuitOnDisplay(kEveryReport);
    EXPECT_NE(0, access((root_ + "/Documents/Duskmere/Quillfen.log").c_str(), F_OK)) << "no crash report";
}

}  // namespace
