// The match's introduction: made only in battles of several teams on its map types, the
// panels on a circle in rank order (the unranked last) fading in one after another, each
// panel's name, territory, rank and rating, and the overlay going with its last panel.
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

// Makes the match overlay in a host of 1000 by 800 and checks when it appears, where its panels
// stand, what they say and when they go. Teams fills the client's team table and has to run before
// Make, which sets the map and instance type and creates the overlay as the host's child 0. Panels
// lists the overlay's children, State and Text read one of them, and Frames moves the clock on.
// The table belongs to the client context, so TearDown clears it while that context still exists.
class GmMatchOverlay : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        Start(1);
        In([this] {
            gmtest::RegisterDisplayWindows();
            FrSetScreenSize(1000, 800);
            host_ = FrCreate(0, 0, 6, FrSolidProc, 0, nullptr);
            FrSetRectAnchored(host_, FrPoint{0, 0}, FrSize{1000, 800});
        });
    }
    void TearDown() override {
        if (ctx_ && host_)
            In([this] {
                FrDestroy(host_);
                MsnTeamClear(MsCliGetCtx());
            });
        GmAgents::TearDown();
    }
    // A map of a type (the build carries no map rows).
    u32 MapOfType(u32 type) {
        // The id follows from the type, 853 for type 3 and 862 for type 12, so maps of different
        // types in one test do not overwrite each other.
        Map(850 + type, type);
        return 850 + type;
    }
    // Teams by party id 1, 2, ...: {team id, rank, rating[, number]}; a party team with its
    // data. The number, which the server gives with the team, is 7 unless given.
    void Teams(const std::vector<std::vector<u32>>& teams) {
        In([&] {
            MsCliCtx* c = MsCliGetCtx();
            MsnTeamClear(c);
            // The table was just cleared, so party ids start at 1 on each call and a team's place
            // in the list gives its party.
            u32 party = 1;
            for (const auto& t : teams) {
                // The digit is a single character, so the names read well up to party 9.
                const std::u16string name = u"Team" + std::u16string(1, (char16_t)(u'0' + party));
                MsnTeamAdd(c, party, t[0], 1, party % 8, t.size() > 3 ? t[3] : 7, (const wchar*)name.c_str());
                MsnTeamSetParty(c, party, t[1], t[2], (const wchar*)name.c_str());
                party++;
            }
        });
    }
    // Returns 0 when no overlay was made. It looks at the host's first child, so an overlay left
    // by an earlier call would be taken for the new one; a test that makes several has to destroy
    // the old one first.
    HFrame Make(u32 map, u32 instance = 1) {
        return OnGame([&] {
            MsCliGetCtx()->mapId = map;
            MsCliGetCtx()->instanceType = instance;
            MatchOverlayCreate(host_);
            HFrame f = FrGetChild(host_, 0);
            if (f) FrUpdateLayout(host_);
            return f;
        });
    }
    // Creation order matters: the circle test takes the k-th frame here as the k-th panel of the
    // ranking.
    std::vector<HFrame> Panels(HFrame overlay) {
        return OnGame([&] {
            std::vector<HFrame> out;
            for (HFrame f = FrGetRelative(overlay, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(overlay, FR_REL_NEXT_CREATED, f))
                out.push_back(f);
            return out;
        });
    }
    // The state starts as zeros, so a frame that leaves the query unanswered reads as party 0,
    // which no team has.
    GmMatchTeamState State(HFrame panel) {
        GmMatchTeamState s{};
        In([&] { FrSendMsg(panel, GM_HUD_QUERY_STATE, nullptr, &s); });
        return s;
    }
    std::string Text(HFrame panel, u32 child) {
        return OnGame([&] {
            Array<wchar> text;
            CtlTextGetSourceText(FrGetChild(panel, child), &text);
            return text.count ? uitest::Describe(text.data) : std::string();
        });
    }
    // Splits the time into equal steps, 2.1 s in 21 steps being 0.1 s each, and gives every step
    // to the tick notice, the timers and the content update alike, so that fades and delays
    // advance together.
    void Frames(float seconds, u32 steps) {
        for (u32 i = 0; i < steps; i++)
            In([&] {
                const float dt = seconds / steps;
                const float tick[2] = {dt, dt};
                FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
                FrTimersAdvance(dt);
                FrContentUpdate(dt);
            });
    }
    HFrame host_ = 0;
};

// The refused cases come first and leave the host empty, so the overlay found at the end is the
// one made last.
TEST_F(GmMatchOverlay, OnlyABattleOfSeveralTeamsOnItsMapTypesHasOne) {
    const u32 arena = MapOfType(3), other = MapOfType(2);
    Teams({{1, 0, 0}});
    EXPECT_EQ(0u, Make(arena)) << "one team";
    Teams({{1, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(0u, Make(arena)) << "two parties of one team are one team";
    Teams({{1, 0, 0}, {2, 0, 0}});
    EXPECT_EQ(0u, Make(other)) << "a map of another type";
    EXPECT_EQ(0u, Make(arena, 0)) << "an outpost";
    const HFrame overlay = Make(arena);
    ASSERT_NE(0u, overlay);
    EXPECT_EQ(2u, Panels(overlay).size());
}

TEST_F(GmMatchOverlay, PanelsStandOnTheCircleInRankOrderAndAppearInTurn) {
    const u32 arena = MapOfType(12);
    const struct {
        std::vector<std::vector<u32>> teams;
        std::vector<u32> order;  // parties, first panel first
        float radius, step;
    } cases[] = {
        {{{1, 0, 0}, {2, 5, 0}}, {2, 1}, 100, 0},
        {{{1, 0, 0}, {2, 3, 0}, {3, 1, 0}}, {3, 2, 1}, 200, 0.2f},
        {{{1, 4, 0}, {2, 3, 0}, {3, 2, 0}, {4, 1, 0}, {5, 0, 0}}, {4, 3, 2, 1, 5}, 240, 0.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.teams.size());
        Teams(c.teams);
        // Make reads child 0 of the host, so the overlay of the previous case must be gone before
        // the next is made.
        In([&] {
            if (HFrame old = FrGetChild(host_, 0)) FrDestroy(old);
        });
        const HFrame overlay = Make(arena);
        ASSERT_NE(0u, overlay);
        In([&] {
            // Stretches the overlay over the whole host, which puts the centre of the circle at
            // 500, 400 for the checks below.
            FrSetRectAnchored(overlay, FrPoint{0, 0}, FrSize{1000, 800});
            FrUpdateLayout(host_);
            FrLayoutPass();
        });
        const auto panels = Panels(overlay);
        ASSERT_EQ(c.order.size(), panels.size());
        // The panels share the full turn evenly. With three on a radius of 200, the first stands
        // at 500, 600 and the second, 120 degrees on, at about 673, 300.
        const float theta = 6.2831855f / (float)panels.size();
        for (size_t k = 0; k < panels.size(); k++) {
            const GmMatchTeamState s = State(panels[k]);
            EXPECT_EQ(c.order[k], s.party) << k;
            // Two panels both wait 2 s; with three the delays are 2, 2.2 and 2.4 s.
            EXPECT_FLOAT_EQ(2 + c.step * (float)k, s.delay) << k;
            FrPoint at{0, 0};
            FrSize size{0, 0};
            In([&] { FrGetGeometry(panels[k], &at, &size, nullptr, nullptr); });
            // 300 x 96 inside the tooltip panel's border.
            EXPECT_GE(size.w, 300);
            EXPECT_GE(size.h, 96);
            // The circle runs through the panels' centres, so half the size is added to the
            // position before comparing.
            EXPECT_NEAR(500 + c.radius * std::sin(theta * (float)k), at.x + size.w / 2, 0.6f) << k;
            EXPECT_NEAR(400 + c.radius * std::cos(theta * (float)k), at.y + size.h / 2, 0.6f) << k;
        }
    }
}

// The territory is the team's number as the server gives it; 7, which a team is given
// without one, names none.
TEST_F(GmMatchOverlay, APanelShowsItsTeamAndTheUnrankedRead537) {
    // A ranked team reads as text 4 around its rank, and its rating follows: rank 4 with 1200
    // gives 4{1:4} and 1:1200. The row with rank and rating 0 reads 537 and 1000 instead. Map type
    // 16 puts the same parts into text 61746 rather than 531.
    const struct {
        u32 type;
        u32 rank, rating, territory;
        const char* line;
    } cases[] = {
        {3, 4, 1200, 2, "531{10:4{1:4},1:1200}"},
        {3, 0, 0, 7, "531{10:537,1:1000}"},
        {16, 2, 900, 0, "61746{10:4{1:2},1:900}"},
    };
    for (const auto& c : cases) {
        const u32 map = MapOfType(c.type);
        // The second team is there because a single team gets no overlay.
        Teams({{1, c.rank, c.rating, c.territory}, {2, 9, 9}});
        In([&] {
            if (HFrame old = FrGetChild(host_, 0)) FrDestroy(old);
        });
        const HFrame overlay = Make(map);
        ASSERT_NE(0u, overlay);
        HFrame panel = 0;
        // The panel is sought by its party, since its place changes with the rank: ahead of rank 9
        // when ranked, last when unranked.
        for (HFrame p : Panels(overlay))
            if (State(p).party == 1) panel = p;
        ASSERT_NE(0u, panel);
        EXPECT_EQ("8{7:'Team1'}", Text(panel, 0));
        EXPECT_EQ(std::to_string(OnGame([&] { return UiTerritoryTextId((i32)c.territory); })), Text(panel, 1));
        EXPECT_EQ(c.line, Text(panel, 2)) << c.type;
        EXPECT_NE(0u, OnGame([&] { return FrGetChild(panel, 3); })) << "the cape's view";
    }
}

TEST_F(GmMatchOverlay, PanelsFadeInAfterTheirDelayShowTenSecondsAndTheOverlayGoesWithTheLast) {
    // Three teams give delays of 2, 2.2 and 2.4 s. A panel is gone its delay plus 10 s plus 0.5 s
    // after the start, which makes 12.5 s for the first and 12.9 s for the last.
    Teams({{1, 1, 0}, {2, 2, 0}, {3, 3, 0}});
    const HFrame overlay = Make(MapOfType(3));
    ASSERT_NE(0u, overlay);
    const auto panels = Panels(overlay);
    ASSERT_EQ(3u, panels.size());
    // A destroyed panel reads as -1, which tells it apart from one that exists but is still at
    // opacity 0.
    auto opacity = [&](HFrame f) { return OnGame([&] { return FrIsValid(f) ? FrGetOpacity(f) : -1.0f; }); };
    Frames(2.1f, 21);
    EXPECT_GT(opacity(panels[0]), 0.0f);
    EXPECT_EQ(0.0f, opacity(panels[1])) << "the second comes 0.2 s later";
    // At 3.6 s the last panel, due at 2.4 s, has finished fading in.
    Frames(1.5f, 15);
    EXPECT_EQ(1.0f, opacity(panels[2]));
    Frames(9, 90);  // 12.6 s: the first went at 12.5 s, the last goes at 12.9 s
    EXPECT_EQ(-1.0f, opacity(panels[0])) << "shown ten seconds, faded out in half a second";
    EXPECT_GT(opacity(panels[2]), 0.0f);
    EXPECT_TRUE(OnGame([&] { return FrIsValid(overlay) != 0; }));
    // This brings the clock to 13.6 s, past the end of the last panel, and the overlay must have
    // gone by itself.
    Frames(1, 10);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(overlay) != 0; }));
}

}  // namespace
