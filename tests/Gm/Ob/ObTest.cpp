// The observer windows: the categories of games and their preferences, the automatic mode's
// shuffle and pick, the selection window over the loopback game server (which receives the
// observe requests), and the option panel's camera switch.
#include <functional>
#include <string>

#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "Gm/Ob/ObInt.h"
#include "MsCli/MsCliInt.h"
#include "Pr/Pr.h"
#include "Ui/UiCtlSmall.h"
#include "Ui/UiTabard.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

// For kind 0 the event decides the category: events 1 and 24 give 0, no event gives 10, events 25
// and 30 give 12. Kinds 10 and 255 both land in 13.
TEST(ObRules, GamesFallIntoTheirCategoriesAndCollapseFlags) {
    // {kind, event, category}
    const u32 cases[][3] = {{0, 1, 0}, {0, 24, 0}, {0, 0, 10},  {0, 25, 12}, {0, 30, 12}, {1, 0, 7},
                            {2, 5, 3}, {3, 0, 4},  {4, 0, 5},   {5, 0, 8},   {6, 0, 9},   {7, 0, 6},
                            {8, 0, 2}, {9, 0, 1},  {10, 0, 13}, {255, 3, 13}};
    for (const auto& c : cases) EXPECT_EQ(c[2], ObCategory(c[0], c[1])) << c[0] << " " << c[1];
    // Categories 0 to 8 own consecutive preference flags, 27 to 35, so category 4 collapses with
    // flag 31; -1 means that the category has no flag.
    for (u32 c = 0; c <= 8; c++) EXPECT_EQ((i32)(27 + c), ObCollapseFlag(c));
    for (u32 c = 9; c <= 13; c++) EXPECT_EQ(-1, ObCollapseFlag(c)) << c;
    // Describe writes the text's id with its arguments in braces: category 12 puts the third
    // parameter, 77, into its title, while category 0 leaves its 3 out.
    EXPECT_EQ("2663", uitest::Describe(ObCategoryTitle(0, 0, 3)));
    EXPECT_EQ("3", uitest::Describe(ObCategoryTitle(13, 12, 0)));
    EXPECT_EQ("2670{1:77}", uitest::Describe(ObCategoryTitle(12, 0, 77)));
}

// Stands in for the random generator: Recorded replays this list and starts over at its end, so a
// list of one number is a constant. A test must fill the list and reset g_next first, as both
// outlive the test and an empty list would divide by zero.
std::vector<u32> g_draws;
size_t g_next;
u32 Recorded() { return g_draws[g_next++ % g_draws.size()]; }

TEST(ObRules, TheShuffleSwapsFromTheEndWithRandomPicks) {
    g_draws = {7, 2, 9, 4, 1};
    g_next = 0;
    std::vector<u32> ids = {10, 20, 30, 40, 50};
    // Each pick is the draw modulo the whole length, not modulo the positions still to do, so a
    // position already passed can be swapped again, as j = 2 does with position 4.
    ObShuffle(&ids, Recorded);
    // j = 0 swaps 4 and 7 % 5 = 2: 10 20 50 40 30; j = 1 swaps 3 and 2: 10 20 40 50 30; j = 2
    // swaps 2 and 4: 10 20 30 50 40; j = 3 swaps 1 and 4: 10 40 30 50 20; j = 4 swaps 0 and 1.
    EXPECT_EQ((std::vector<u32>{40, 10, 30, 50, 20}), ids);
    // Position 0 takes a draw too, although no position is left after it; a caller that shares the
    // generator depends on this count.
    EXPECT_EQ(5u, g_next) << "one draw a position";
}

TEST(ObRules, TheAutomaticPickTakesFreshGamesThenRotatesWithoutRepeating) {
    g_draws = {0};
    g_next = 0;
    // The memory holds the games not yet watched (fresh), the watched ones (rotation) and those in
    // collapsed categories (hidden). A pick from fresh moves the game to the rotation.
    ObMemory m;
    m.fresh = {5, 6};
    m.hidden = {5};
    EXPECT_EQ(6u, ObAutoPick(&m, Recorded)) << "the first fresh game that is not collapsed";
    EXPECT_EQ((std::vector<u32>{5}), m.fresh);
    EXPECT_EQ((std::vector<u32>{6}), m.rotation);
    // Game 5 is still fresh but hidden, and the rotation holds just game 6, the one picked last,
    // so the answer is 0.
    EXPECT_EQ(0u, ObAutoPick(&m, Recorded)) << "one watched game and none fresh: nothing";
    m.hidden.clear();
    EXPECT_EQ(5u, ObAutoPick(&m, Recorded));
    // Rotation {6, 5}, last 5: the walk takes the other one, and never the last one twice.
    u32 last = 5;
    // With two games in the rotation the picks have to alternate, 6, 5, 6 and so on; six rounds
    // take the walk past the rotation's end several times.
    for (int i = 0; i < 6; i++) {
        const u32 id = ObAutoPick(&m, Recorded);
        ASSERT_NE(0u, id);
        EXPECT_NE(last, id);
        last = id;
    }
}

TEST(ObRules, ARefreshForgetsGamesGoneAndAddsNewOnesFresh) {
    g_draws = {3, 1, 4, 1, 5};
    g_next = 0;
    ObMemory m;
    m.fresh = {1, 2};
    m.rotation = {3, 4, 5};
    // Index 2 is the place of game 5, the one game of the rotation that is still visible. Games 3
    // and 4 go, 5 slides to place 0, and the index has to follow it.
    m.index = 2;
    const std::vector<u32> visible = {2, 5, 6};
    ObMemoryRefresh(&m, {9, 8}, &visible, Recorded);
    // The hidden games went in as 9, 8 and are kept in ascending order.
    EXPECT_EQ((std::vector<u32>{8, 9}), m.hidden);
    EXPECT_EQ((std::vector<u32>{5}), m.rotation);
    EXPECT_EQ(0u, m.index) << "two removed below the index move it down by two";
    // Game 1 is gone, 2 stays, 6 is new, and 5 is not added because the rotation has it. The
    // refresh is given the draws, so the test sorts a copy and compares membership, not order.
    std::vector<u32> fresh = m.fresh;
    std::sort(fresh.begin(), fresh.end());
    EXPECT_EQ((std::vector<u32>{2, 6}), fresh);
}

// ---- the windows ----

class ObWindows : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        // The window's controls are created through these shell calls, so they are installed
        // before a test opens a window.
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.button = UiCtlBtnProc;
            c.view = UiCtlViewProc;
            c.groupHeader = UiCtlGroupHeaderProc;
            c.toggle = UiCtlToggleProc;
            c.tabard = UiTabardViewProc;
            c.mapPicture = UiMissionPictureProc;
            c.border = UiCtlBorderProc;
        });
        ObInstall(true);
        // The memory of watched games is shared by the whole process; without clearing it here and
        // in TearDown, one test's picks would steer the next test's.
        ObMemoryClearForTests();
        // Just setText is replaced in a copy of the current drawing calls; the former set is kept
        // in saved_ and put back by TearDown.
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeTextAtOnce;
        saved_ = CtlSetDrawCalls(c);
        StartGame();
        In([] { FrSetScreenSize(1000, 800); });
    }
    void TearDown() override {
        // The window goes first, while the game context, the shell calls and the observer module
        // it uses are still in place. The validity check covers a test that destroyed the window
        // itself.
        if (ctx_)
            In([this] {
                if (window_ && FrIsValid(window_)) FrDestroy(window_);
            });
        ObInstall(false);
        GmShellInstall(nullptr);
        ObMemoryClearForTests();
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
    }
    CtlDrawCalls saved_{};
    // Adds the games one by one and then commits them as one list. The record's order differs from
    // the call's: minutes go in on their own, kind and event as the first two description words.
    // Two teams are passed whatever the mode.
    void Games(std::vector<std::array<u32, 4>> games, u32 mode = 2) {  // {id, minutes, kind, event}
        In([&] {
            for (const auto& g : games) {
                const u32 bytes[3] = {g[2], g[3], 0};
                MsCliObsWireTeam teams[2] = {};
                teams[0].bytes[0] = 1;
                teams[1].bytes[0] = 2;
                MsCliObserveAddGame(MsCliGetCtx(), g[0], 200, g[1], bytes, mode, teams);
            }
            MsCliObserveCommit(MsCliGetCtx());
        });
    }
    // The height is a parameter because the game card hides in a list too short for it. The
    // closing layout pass gives the children their rectangles before a test looks at them.
    void Open(float height = 600) {
        In([&] {
            window_ = FrCreate(0, 0x20, 44, ObserveSelectProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{100, 100}, FrSize{500, height});
            FrLayoutPass();
        });
    }
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    // Child 1 of the window is the list; its child 0 is the scrolling view, whose content has one
    // child per category with the category's number as its id. The list's child 1 is the game
    // card.
    HFrame Groups() {
        return OnGame([&] { return CtlViewGetContent(FrGetChild(FrGetChild(window_, 1), 0)); });
    }
    // The observe requests (0x94 {game id}) the game server received since the last call.
    std::vector<u32> Observed() {
        Sync();
        std::vector<u32> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = observed_; i < got.size(); i++)
            if (got[i].id == 0x94 && got[i].bytes.size() >= 6) {
                // The game id follows the first two bytes of the message, hence the minimum of six
                // bytes above.
                u32 id = 0;
                memcpy(&id, got[i].bytes.data() + 2, 4);
                out.push_back(id);
            }
        // Everything received so far counts as seen, so a call whose result is dropped discards
        // earlier requests before the step under test.
        observed_ = got.size();
        return out;
    }
    size_t observed_ = 0;
    // Delivers a child's notification straight to the window's procedure, as if the control had
    // sent it; child 4 with code 6 is a press of the observe button.
    void Notify(u32 child, u32 code, uintptr_t data) {
        In([&] {
            FrNotifyRecord n{FrGetChild(window_, child), child, code, (void*)data, nullptr};
            FrMsgSend(FrResolve(window_), FR_MSG_NOTIFY, &n, nullptr);
        });
    }
    bool ObserveEnabled() {
        return OnGame([&] { return FrIsEnabled(FrGetChild(window_, 4)) != 0; });
    }
    HFrame window_ = 0;
};

TEST_F(ObWindows, WithoutGamesTheListHidesAndTheButtonIsDisabled) {
    Open();
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(window_, 1)) != 0; }));
    EXPECT_FALSE(ObserveEnabled());
}

// The window asks for the running games when it opens and then every 15 seconds; the mission
// client answers an earlier ask from the list it has.
TEST_F(ObWindows, TheListIsAskedForAtOnceAndEveryFifteenSeconds) {
    // Counts list requests (0x96) since the game started, so the checks compare with the count
    // taken before the window opened.
    auto asked = [&] {
        Sync();
        size_t n = 0;
        for (const Message& m : GameGot()) n += m.id == 0x96;
        return n;
    };
    // The game clock and the frame timers are separate and have to move together, the first in
    // milliseconds and the second in seconds.
    auto pass = [&](u32 ms) {
        Advance(ms);
        In([&] { FrTimersAdvance((float)ms / 1000); });
    };
    const size_t before = asked();
    Open();
    EXPECT_EQ(before + 1, asked());
    pass(14900);
    EXPECT_EQ(before + 1, asked());
    In([&] { FrDestroy(window_); });
    Open();
    EXPECT_EQ(before + 1, asked()) << "reopened within 15 s: the list the client has";
    // The window was reopened at 14.9 s. This step reaches 15.1 s, past the first request's 15 s
    // but 0.2 s into the new window's own; the next step brings that to 15.0 s and the second
    // request.
    pass(200);
    EXPECT_EQ(before + 1, asked()) << "the reopened window's own 15 s have not passed";
    pass(14800);
    EXPECT_EQ(before + 2, asked());
    pass(15000);
    EXPECT_EQ(before + 3, asked());
}

TEST_F(ObWindows, ObservingSendsTheSelectedGameAndWaitsForTheAnswer) {
    Games({{11, 5, 1, 0}, {12, 3, 1, 0}, {13, 9, 0, 0}});
    Open();
    In([] { MsCliObserveRequestList(); });  // within 15 s: the list is read again at once
    HFrame groups = Groups();
    ASSERT_NE(0u, groups);
    EXPECT_NE(0u, Child(groups, 7)) << "kind 1 is category 7";
    EXPECT_NE(0u, Child(groups, 10)) << "kind 0 without an event is category 10";
    EXPECT_TRUE(ObserveEnabled()) << "the first game is selected";
    Observed();
    Notify(4, 6, 0);
    const std::vector<u32> sent = Observed();
    ASSERT_EQ(1u, sent.size());
    // Games 11 and 12 share category 7, which stands before category 10. Game 12 has run 3 minutes
    // against 5, so it is the first row and the one selected.
    EXPECT_EQ(12u, sent[0]) << "the rows run by running minutes";
    EXPECT_FALSE(ObserveEnabled()) << "pending";
    // This notice is the answer to the observe request; it ends the pending state and enables the
    // button again.
    In([] { FrPostNotice(0x1000010A, nullptr, nullptr); });
    EXPECT_TRUE(ObserveEnabled());
}

TEST_F(ObWindows, TheAutomaticModeCountsDownAndPicksAFreshGame) {
    Games({{21, 5, 2, 0}});
    // Flag 26 is the automatic mode's preference. It is set before the window opens, and the test
    // puts it back at its end.
    In([] { PrSetFlag(26, 1); });
    Open();
    In([] { MsCliObserveRequestList(); });
    Observed();
    auto tick = [&](float s) {
        In([&] {
            const float t[2] = {s, s};
            FrNoticeBroadcast(FR_NOTICE_TICK, (void*)t, nullptr);
        });
    };
    // The countdown is 15 seconds: 14 leave it running, and one more makes it pick and send the
    // request without a press.
    tick(14.0f);
    EXPECT_TRUE(Observed().empty());
    tick(1.0f);
    EXPECT_EQ((std::vector<u32>{21}), Observed());
    // The only game is watched and nothing is fresh: the next countdown picks nothing.
    In([] { FrPostNotice(0x1000010A, nullptr, nullptr); });
    tick(15.0f);
    EXPECT_TRUE(Observed().empty());
    In([] { PrSetFlag(26, 0); });
}

TEST_F(ObWindows, ACollapsedCategoryKeepsItsPreference) {
    Games({{31, 5, 3, 0}});
    Open();
    In([] { MsCliObserveRequestList(); });
    HFrame group = Child(Groups(), 4);
    ASSERT_NE(0u, group);
    // A press on the category's header, child 0 of the group, goes to the group itself and not to
    // the window, so Notify does not serve here.
    In([&] {
        FrNotifyRecord n{FrGetChild(group, 0), 0, 6, nullptr, nullptr};
        FrMsgSend(FrResolve(group), FR_MSG_NOTIFY, &n, nullptr);
    });
    EXPECT_EQ(1u, OnGame([] { return PrGetFlag(31); })) << "category 4 collapses with flag 31";
    In([] { PrSetFlag(31, 0); });
}

TEST_F(ObWindows, TheOptionPanelOpensCheckedOnlyWithTheCameraAndThePreference) {
    auto checked = [&](HFrame panel) {
        u32 on = 0;
        // Message 72 asks the toggle for its state, answered through the out word.
        In([&] { FrSendMsg(FrGetChild(panel, 0), 72, nullptr, &on); });
        return on != 0;
    };
    auto make = [&] { return OnGame([] { return FrCreate(0, 0, 86, ObserveOptionPanelProc, 0, u"ObserveAuto"); }); };
    // The preference alone is not enough: with camera request 8 off the panel opens unchecked. The
    // panel is made anew for the second half, as the check is about how it opens.
    In([] {
        PrSetFlag(24, 1);
        GmCamSetRequest(8, 0);
    });
    HFrame panel = make();
    EXPECT_FALSE(checked(panel));
    In([&] { FrDestroy(panel); });
    In([] { GmCamSetRequest(8, 1); });
    panel = make();
    EXPECT_TRUE(checked(panel));
    Orders();
    // Code 8 reports the toggle's change. The panel was checked, so this switches off: order 0x25
    // is sent, and both the camera request and the preference are cleared.
    In([&] {
        FrNotifyRecord n{FrGetChild(panel, 0), 0, 8, nullptr, nullptr};
        FrMsgSend(FrResolve(panel), FR_MSG_NOTIFY, &n, nullptr);
    });
    bool sent = false;
    for (const auto& o : Orders())
        if (o.first == 0x25) sent = true;
    EXPECT_TRUE(sent);
    EXPECT_EQ(0u, OnGame([] { return GmCamGetRequest(8); }));
    EXPECT_EQ(0u, OnGame([] { return PrGetFlag(24); }));
    In([&] {
        FrDestroy(panel);
        GmCamSetRequest(8, 0);
    });
}

TEST_F(ObWindows, TheShuffleFollowsTheSeededGenerator) {
    // Seeded with z = 0x1234, w = 0x5678 the generator draws 0xFC37E840, 0x568818FF,
    // 0xC640C97A, 0x73C558FD, 0xBDEE3466, 0x60C05C51, 0xFE710DB4: picks 3, 2, 6, 1, 2, 5, 5
    // modulo 7 for positions 6 down to 0.
    std::vector<u32> shuffled = {1, 2, 3, 4, 5, 6, 7};
    u32 next = 0;
    // Seeding, shuffling and the extra draw share one call into the game, so that no other game
    // code draws in between and shifts the sequence.
    In([&] {
        RandomSeed(0x1234, 0x5678);
        ObShuffle(&shuffled, RandomU32);
        next = RandomU32();
    });
    // Swapping 6 with 3, 5 with 2, 4 with 6 and 3 with 1 gives 1 7 6 2 4 3 5; position 2 stays,
    // then 1 with 5 and 0 with 5 give this order.
    EXPECT_EQ((std::vector<u32>{7, 3, 6, 2, 4, 1, 5}), shuffled);
    EXPECT_EQ(0x883E999Bu, next) << "seven draws were taken";
}

TEST_F(ObWindows, TheCardShowsTheSecondTeamOfAOneTeamGameAsText834) {
    // Mode 1 makes it a one-team game. Games still fills in a second team, and the card must show
    // text 834 in its place.
    Games({{41, 5, 1, 0}}, 1);
    Open();
    In([] {
        MsCliObserveRequestList();
        FrLayoutPass();
    });
    HFrame card = OnGame([&] { return FrGetChild(FrGetChild(window_, 1), 1); });
    ASSERT_NE(0u, card);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(card) != 0; }));
    HFrame team2 = Child(card, 1);
    std::string text;
    u32 colour = 0;
    In([&] {
        // The array has no automatic lifetime: it is constructed before use and its storage freed
        // by hand, after the text has been described.
        Array<wchar> t;
        t.Construct();
        CtlTextGetSourceText(team2, &t);
        text = uitest::Describe(t.data);
        t.FreeStorage();
        FrSendMsg(team2, 71, nullptr, &colour);
    });
    EXPECT_EQ("834", text);
    EXPECT_EQ(0xFFF0F0F0u, colour);
}

TEST_F(ObWindows, TheCardHidesWhenTheListIsTooShortForIt) {
    Games({{51, 5, 1, 0}});
    Open(170);
    In([] { MsCliObserveRequestList(); });
    HFrame card = OnGame([&] { return FrGetChild(FrGetChild(window_, 1), 1); });
    In([] { FrLayoutPass(); });
    // The card needs more than half of the list's height here.
    EXPECT_FALSE(OnGame([&] { return FrIsShown(card) != 0; }));
}

// The categories and their games stand where the list arranges them as soon as the server's
// list brings them, also a category or a game that sorts last and so is not moved: a new game
// makes its category taller.
TEST_F(ObWindows, NewCategoriesAndGamesStandWhereTheListPutsThem) {
    using List = std::vector<std::array<u32, 4>>;
    // A case with an empty second list checks the first one alone. In the last case game 12, at 9
    // minutes, sorts behind game 11 at 3, so it joins at the end.
    const struct {
        const char* what;
        List first, then;
        float height;
    } cases[] = {
        {"a category in a list too short for the card", {{51, 5, 1, 0}}, {}, 170},
        {"a second category after the first", {{11, 5, 1, 0}, {13, 9, 0, 0}}, {}, 600},
        {"a game joins a shown category", {{11, 3, 1, 0}}, {{11, 3, 1, 0}, {12, 9, 1, 0}}, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Games(c.first);
        Open(c.height);
        In([] { MsCliObserveRequestList(); });
        if (!c.then.empty()) {
            // The first list is laid out before the second arrives, so the new game has to make an
            // already placed category grow.
            In([] { FrLayoutPass(); });
            Games(c.then);
            In([] { MsCliObserveRequestList(); });
        }
        In([&] {
            FrLayoutPass();
            HFrame groups = CtlViewGetContent(FrGetChild(FrGetChild(window_, 1), 0));
            std::vector<std::pair<HFrame, FrRect>> shown;
            // Collects each frame below the content with its present rectangle, parents before
            // their children.
            std::function<void(HFrame)> walk = [&](HFrame f) {
                for (HFrame k = FrGetRelative(f, FR_REL_FIRST_CREATED, 0); k; k = FrGetRelative(f, FR_REL_NEXT_CREATED, k)) {
                    shown.push_back({k, FrResolve(k)->rect.frame});
                    walk(k);
                }
            };
            walk(groups);
            ASSERT_FALSE(shown.empty());
            // Forces a full new layout: the content is invalidated separately because the walk
            // lists just what is below it. A frame that moves now was not in its proper place
            // after the first pass.
            FrInvalidateLayout(groups);
            for (const auto& k : shown) FrInvalidateLayout(k.first);
            FrLayoutPass();
            for (const auto& [k, was] : shown) {
                SCOPED_TRACE(testing::Message() << "child " << FrGetChildId(k) << " of " << FrGetChildId(FrGetParent(k)));
                const FrRect placed = FrResolve(k)->rect.frame;
                EXPECT_EQ(placed.x0, was.x0);
                EXPECT_EQ(placed.y0, was.y0);
                EXPECT_EQ(placed.x1, was.x1);
                EXPECT_EQ(placed.y1, was.y1);
            }
            FrDestroy(window_);
            // Cleared so that TearDown does not take the destroyed window for a live one; the next
            // case opens its own.
            window_ = 0;
        });
    }
}

}  // namespace
