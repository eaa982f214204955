// The mission status in the game view (child 85), fed by the mission and party clients'
// server messages: the tournament's line in slot 2 with its buttons and countdown, who leads
// the party in slot 1, the mission clock in slot 3, the score boxes while slots 1 and 2 are
// empty, the three slots laid out together side by side or stacked, and where the status
// stands without the view's form in an outpost and in a battle.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ChCli/ChCli.h"
#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/GmViewFixture.h"
#include "Gm/Hud/GmHud.h"
#include "MsCli/MsCliInt.h"
#include "PyCli/PyCliInt.h"
#include "Support/TestLog.h"
#include "Text/ConstTime.h"
#include "Ui/Controls/UiCtl.h"

namespace {

using namespace gmtest;

enum : u32 {
    STATUS = 85,
    TOURNAMENT = 6,
    ENTER_TOURNAMENT = 0x100001A1,
    OPEN_TOURNAMENT = 0x10000186,
    TOURNAMENT_WINDOW_QUERY = 0x10000185,
    TOURNAMENT_WINDOW_OPEN = 0x10000187,
    TEAMMATE = 11,
};

// A tournament window, as far as the status asks it: it is open.
u32 AnswersOpen(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == TOURNAMENT_WINDOW_QUERY && out) {
        *(u32*)out = 1;
        return 1;
    }
    return FrDefProc(r, in, out);
}

// A frame's rectangle {x, y, w, h} in its parent, y upwards.
using Rect = std::array<float, 4>;

class GmMissionStatus : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // Tournaments of kind 1 have their line on maps of type 4.
        Map(1, 4);
        In([this] {
            FrSetScreenSize(1024, 768);
            // Only the panel: a test before this one in the same program may have registered
            // the whole window table, whose children want shell calls this one leaves out. The
            // registrations come back when the test ends.
            for (u32 child = 0; child < 256; child++) {
                saved_[child] = GmViewGetChildProc(child);
                if (saved_[child]) GmViewSetChildProc(child, nullptr);
            }
            gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
                c.button = UiCtlBtnProc;
                c.tip = UiCtlTipProc;
            });
            GmViewSetChildProc(STATUS, GmMissionStatusProc);
        });
        for (u32 code : {ENTER_TOURNAMENT, OPEN_TOURNAMENT}) Watch(code, 1);
        MakeView();
        Layout();
    }
    void TearDown() override {
        In([this] {
            for (u32 child = 0; child < 256; child++)
                if (saved_[child] || GmViewGetChildProc(child)) GmViewSetChildProc(child, saved_[child]);
            GmShellInstall(nullptr);
        });
        ViewFixture::TearDown();
    }
    FrProc saved_[256] = {};
    void Layout() {
        In([] { FrLayoutPass(); });
    }
    HFrame Panel() {
        HFrame f = 0;
        In([&] { f = FrGetChild(view_, STATUS); });
        return f;
    }
    HFrame Part(HFrame f, u32 id) {
        HFrame c = 0;
        In([&] { c = f ? FrGetChild(f, id) : 0; });
        return c;
    }
    HFrame Slot(u32 slot) { return Part(Panel(), slot); }
    bool Shown(HFrame f) {
        bool shown = false;
        In([&] { shown = f && FrIsShown(f); });
        return shown;
    }
    bool Enabled(HFrame f) {
        bool on = false;
        In([&] { on = f && FrIsEnabled(f); });
        return on;
    }
    Rect RectOf(HFrame f) {
        Rect r{};
        In([&] {
            FrPoint at;
            FrSize size;
            FrGetGeometry(f, &at, &size, nullptr, nullptr);
            r = {at.x, at.y, size.w, size.h};
        });
        return r;
    }
    std::u16string TextOf(HFrame f) {
        std::u16string s;
        In([&] {
            Array<wchar> text;
            text.Construct();
            CtlTextGetSourceText(f, &text);
            if (text.count) s = Str(text.data);
            text.FreeStorage();
        });
        return s;
    }
    GmMissionStatusState State(HFrame entry) {
        GmMissionStatusState s{};
        In([&] { FrSendMsg(entry, GM_HUD_QUERY_STATE, nullptr, &s); });
        return s;
    }
    // The tint the tooltip look of an entry draws (0: none, or no tooltip look).
    u32 Tint(HFrame entry) {
        u32 tint = 0;
        In([&] {
            for (const FrProcEntry& e : FrResolve(entry)->entries)
                if (e.proc == UiCtlTipProc) tint = (u32)e.param;
        });
        return tint;
    }
    bool Blinks(HFrame button) {
        bool on = false;
        In([&] { on = button && !FrResolve(button)->timers.empty(); });
        return on;
    }
    void Tick(HFrame entry, float seconds) {
        In([&] {
            FrTimerMsg t{0, seconds};
            FrMsgSend(FrResolve(entry), FR_MSG_TIMER, &t, nullptr);
        });
    }
    void Press(HFrame button) {
        In([&] { FrSendMsg(button, 70, nullptr, nullptr); });
    }
    // The served tournament (kind 1, running, `seconds` to its next event) and the player's
    // registration in `state`.
    void Tournament(u32 seconds, u32 state) {
        Deliver(0x176, {TOURNAMENT, 1u, 59773u, 100298u, 0u, 0u, 0u, seconds, 0u, 0u, 3u, 2u,
                        1u,         2u, 5u,     3u,      0u, 8u, 0u, 0u,      2u, 0u, 2u});
        Deliver(0x17A, {TOURNAMENT, (u32)1, state, u"Wardens"});
        Layout();
    }
    void Withdraw() {
        Deliver(0x17B, {TOURNAMENT, (u32)0});
        Layout();
    }
    void Lobby(bool open) {
        Deliver(open ? 0x1BB : 0x1BC, {});
        Layout();
    }
    // The own party: the teammate first, then the player, led by the teammate unless `lead`.
    void Party(bool lead) {
        In([] {
            const u32 block[8] = {};
            ChCliMsgOnPlayerJoin(TEAMMATE, 70, block, u"Wren");
        });
        Deliver(0x1D4, {9u});
        for (u32 player : {(u32)TEAMMATE, 5u}) Deliver(0x1CD, {9u, player, 0u});
        Deliver(0x1D5, {9u});
        Deliver(0x1B4, {9u, lead ? 1u : 0u});
    }
    std::u16string Clock(u32 seconds) {
        std::u16string out;
        In([&] { out = Str(ConstTimeFormatClock(seconds)); });
        return out;
    }
    // The view made again in an instance of the kind given (its display is placed as it is made).
    void InView(u32 instance) {
        In([&] {
            FrDestroy(view_);
            MsCliGetCtx()->instanceType = instance;
        });
        MakeView();
        Layout();
    }
    // A frame's place on the screen, y upwards.
    FrRect OnScreen(HFrame f) {
        FrRect r{};
        In([&] { FrGetFrameRect(&r, f); });
        return r;
    }
    std::u16string Literal(const char16_t* s) {
        std::u16string out;
        In([&] { out = Str(TextFormat(8, 7u, (const wchar*)s, 0u)); });
        return out;
    }
};

TEST_F(GmMissionStatus, TheTournamentLineTakesSlotTwoWithTheButtonsItsStyleNames) {
    const HFrame score = Slot(0);
    ASSERT_NE(0u, score);
    EXPECT_TRUE(Shown(score)) << "the score boxes stand while slots 1 and 2 are empty";
    const struct {
        u32 state;  // the registration's state
        bool tint;
        bool buttons[3];
        const char* what;
    } cases[] = {
        {4, true, {true, false, true}, "style 0b101: a tinted box, the enter and tournament buttons"},
        {1, false, {false, false, true}, "style 0b100: the tournament button alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tournament(300, c.state);
        const HFrame entry = Slot(2);
        ASSERT_NE(0u, entry);
        EXPECT_FALSE(Shown(score));
        EXPECT_EQ(c.tint ? 0x40FF0000u : 0u, Tint(entry));
        for (u32 b = 0; b < 3; b++) EXPECT_EQ(c.buttons[b], Part(entry, b) != 0) << "button " << b;
        EXPECT_EQ(Clock(300), TextOf(Part(entry, 3)));
        EXPECT_FALSE(TextOf(Part(entry, 4)).empty());
        EXPECT_EQ((u32)TOURNAMENT, State(entry).value);
        Withdraw();
        EXPECT_EQ(0u, Slot(2)) << "the line hidden removes the entry";
        EXPECT_TRUE(Shown(score));
    }
}

TEST_F(GmMissionStatus, TheEnterButtonBlinksThroughTheCountdownsLastThirtySecondsAndItStopsAtZero) {
    Tournament(32, 4);
    const HFrame entry = Slot(2);
    ASSERT_NE(0u, entry);
    EXPECT_FALSE(Blinks(Part(entry, 0)));
    Tick(entry, 1.25f);  // 30.75 s left: 31 shown
    EXPECT_EQ(Clock(31), TextOf(Part(entry, 3)));
    EXPECT_FALSE(Blinks(Part(entry, 0)));
    EXPECT_EQ(0u, State(entry).flags & GM_MISSION_STATUS_BLINK);
    Tick(entry, 0.5f);  // 30.25 s: 30 shown
    EXPECT_EQ(Clock(30), TextOf(Part(entry, 3)));
    EXPECT_TRUE(Blinks(Part(entry, 0))) << "button 0 blinks from 30 s on";
    EXPECT_FALSE(Blinks(Part(entry, 2)));
    EXPECT_TRUE(Part(entry, 2) != 0) << "the buttons are made again with the blink";
    Tick(entry, 45);
    EXPECT_EQ(Clock(0), TextOf(Part(entry, 3)));
    EXPECT_EQ(0.0, State(entry).time);
    Tick(entry, 1);
    EXPECT_EQ(Clock(0), TextOf(Part(entry, 3))) << "the countdown stays at 0";
    EXPECT_TRUE(Blinks(Part(entry, 0)));
}

TEST_F(GmMissionStatus, TheButtonsTellTheirNoticesAndTheTournamentButtonWaitsForAnOpenWindow) {
    Tournament(300, 4);
    HFrame entry = Slot(2);
    ASSERT_NE(0u, entry);
    Press(Part(entry, 0));
    ASSERT_NE(nullptr, Last(ENTER_TOURNAMENT));
    EXPECT_EQ((u32)TOURNAMENT, Last(ENTER_TOURNAMENT)->Word(0));
    Press(Part(entry, 2));
    ASSERT_NE(nullptr, Last(OPEN_TOURNAMENT));
    EXPECT_EQ((u32)TOURNAMENT, Last(OPEN_TOURNAMENT)->Word(0));
    // A tournament window that opens disables the button, and its end enables it again.
    for (u32 open : {1u, 0u}) {
        In([&] { FrPostNotice(TOURNAMENT_WINDOW_OPEN, &open, nullptr); });
        EXPECT_EQ(open == 0, Enabled(Part(entry, 2))) << open;
    }
    // A line that comes while a window is open (it answers the query) has the button disabled
    // from the start.
    HFrame window = 0;
    In([&] {
        window = FrCreate(0, 0, 99, AnswersOpen, 0, nullptr);
        FrRegisterNotice(window, TOURNAMENT_WINDOW_QUERY);
    });
    Tournament(300, 4);
    entry = Slot(2);
    ASSERT_NE(0u, Part(entry, 2));
    EXPECT_FALSE(Enabled(Part(entry, 2)));
    EXPECT_TRUE(Enabled(Part(entry, 0)));
    In([&] { FrDestroy(window); });
}

TEST_F(GmMissionStatus, ANonLeaderSeesWhoLeadsWhileTheLobbyIsOpen) {
    Party(true);
    Lobby(true);
    EXPECT_EQ(0u, Slot(1)) << "the leader is told nothing";
    Deliver(0x1B4, {9u, 0u});
    Lobby(false);
    Lobby(true);
    HFrame entry = Slot(1);
    ASSERT_NE(0u, entry);
    std::u16string name;
    In([&] { name = Str(ChCliPlayerGetName(TEAMMATE)); });
    const std::u16string leader = Coded(59834, 10u, (const wchar*)name.c_str());
    EXPECT_EQ(leader, TextOf(Part(entry, 4)));
    EXPECT_EQ(0u, Part(entry, 3)) << "no time";
    for (u32 b = 0; b < 3; b++) EXPECT_EQ(0u, Part(entry, b));
    EXPECT_NE(0u, State(entry).flags & GM_MISSION_STATUS_TIP);
    EXPECT_FALSE(Shown(Slot(0)));

    // Become leader: the entry stays through the lobby's end, which only a non-leader's
    // removes.
    Deliver(0x1B4, {9u, 1u});
    Lobby(false);
    EXPECT_EQ(entry, Slot(1));

    // A party-service message takes the slot; the registration's end with the lobby open
    // brings the leader back.
    Deliver(0x1B4, {9u, 0u});
    Lobby(true);
    Deliver(0x1BD, {0u, 1u, u"Queued"});
    Layout();
    entry = Slot(1);
    ASSERT_NE(0u, entry);
    EXPECT_EQ(Literal(u"Queued"), TextOf(Part(entry, 4))) << "a plain server text shows literally";
    EXPECT_NE(0u, Part(entry, 1)) << "its buttons word asks for button 1";
    Deliver(0x1DB, {1u, 0u, u""});
    Deliver(0x1DB, {0u, 0u, u""});
    Layout();
    ASSERT_NE(0u, Slot(1));
    EXPECT_EQ(leader, TextOf(Part(Slot(1), 4)));
    Lobby(false);
    EXPECT_EQ(0u, Slot(1));
    EXPECT_TRUE(Shown(Slot(0))) << "slots 1 and 2 empty: the score boxes again";
}

TEST_F(GmMissionStatus, ThreeSlotsAreAllLaidOutSideBySideOrStacked) {
    Deliver(0x1BD, {0u, 0u, u"Queued"});
    Tournament(300, 4);
    Deliver(0x186, {u"Clock", 0u, 0u, 0u});
    Layout();
    for (u32 slot = 1; slot <= 3; slot++) ASSERT_NE(0u, Slot(slot)) << slot;
    const HFrame clock = Slot(3);
    EXPECT_EQ((u32)GM_MISSION_STATUS_MISSION_CLOCK, State(clock).mode);
    EXPECT_EQ(0u, State(clock).flags & GM_MISSION_STATUS_TIP) << "the clock's box is plain";
    EXPECT_EQ(Literal(u"Clock"), TextOf(Part(clock, 4)));
    EXPECT_FALSE(Shown(Slot(0)));

    const struct {
        float w, h;
        bool wide;
    } cases[] = {{420, 262, true}, {320, 700, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wide ? "wide: side by side" : "tall: stacked");
        In([&] {
            FrSetRectAnchored(FrGetChild(view_, STATUS), FrPoint{100, 40}, FrSize{c.w, c.h});
            FrLayoutPass();
        });
        Rect r[4];
        for (u32 slot = 1; slot <= 3; slot++) {
            r[slot] = RectOf(Slot(slot));
            EXPECT_GT(r[slot][2], 0) << slot;
            EXPECT_GT(r[slot][3], 0) << slot;
        }
        // No two overlap.
        for (u32 a = 1; a <= 3; a++)
            for (u32 b = a + 1; b <= 3; b++) {
                const bool apart = r[a][0] + r[a][2] <= r[b][0] || r[b][0] + r[b][2] <= r[a][0] ||
                                   r[a][1] + r[a][3] <= r[b][1] || r[b][1] + r[b][3] <= r[a][1];
                EXPECT_TRUE(apart) << a << " and " << b;
            }
        if (c.wide) {
            for (u32 slot = 1; slot <= 3; slot++) EXPECT_FLOAT_EQ(0, r[slot][1]) << "on the bottom: " << slot;
            EXPECT_FLOAT_EQ(c.w / 2 - 5, r[1][0] + r[1][2]) << "slot 1 ends 5 left of the middle";
            EXPECT_FLOAT_EQ(c.w / 2 + 5, r[3][0]) << "the clock begins 5 right of it";
            EXPECT_LT(r[3][0], r[2][0]);
        } else {
            EXPECT_FLOAT_EQ(0, r[1][1]);
            EXPECT_FLOAT_EQ(r[1][3] + 10, r[3][1]) << "the clock 10 above slot 1";
            EXPECT_FLOAT_EQ(r[3][1] + r[3][3] + 10, r[2][1]) << "slot 2 10 above the clock";
        }
    }
}

TEST_F(GmMissionStatus, TheScoreBoxesStandCentredAboveTheClock) {
    // In a battle, where a match's scores come.
    InView(MSCLI_INSTANCE_BATTLE);
    Deliver(0x186, {u"Clock", 1u, 0u, 600000u});
    Layout();
    const HFrame clock = Slot(3), score = Slot(0);
    ASSERT_NE(0u, clock);
    EXPECT_EQ(0u, Tint(clock));
    EXPECT_NE(0u, State(clock).flags & GM_MISSION_STATUS_TIP) << "the clock's first flag asks for the tooltip look";
    ASSERT_TRUE(Shown(score));
    const Rect panel = RectOf(Panel()), c = RectOf(clock), s = RectOf(score);
    EXPECT_FLOAT_EQ((panel[2] - c[2]) / 2, c[0]) << "one entry stands in the middle";
    EXPECT_FLOAT_EQ(c[3] + 10, s[1]) << "the boxes just above the entries' band";
    EXPECT_FLOAT_EQ((panel[2] - s[2]) / 2, s[0]);
    EXPECT_FLOAT_EQ(466, s[2]);
    In([] { MsCliClockRemove(MsCliGetCtx()); });
    Layout();
    EXPECT_EQ(0u, Slot(3));
    EXPECT_FLOAT_EQ(0, RectOf(score)[1]) << "no entries: the boxes on the bottom";
}

// Where the tournament's countdown stands without the view's form. In an outpost the windows
// the player opens there stand in the middle of the view (the merchant's among them): the
// status keeps clear of them, in the lower right, taller than wide so that its entries stack.
// In a battle it stands across the top middle, wider than tall, the score boxes in a row.
TEST_F(GmMissionStatus, InAnOutpostTheCountdownKeepsClearOfTheWindowsInTheMiddle) {
    const struct {
        u32 instance;
        bool outpost;
        const char* what;
    } cases[] = {{MSCLI_INSTANCE_TOWN, true, "an outpost"}, {MSCLI_INSTANCE_BATTLE, false, "a battle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InView(c.instance);
        Tournament(300, 1);
        const HFrame entry = Slot(2);
        ASSERT_NE(0u, entry);
        HFrame merchant = 0;
        In([&] {
            merchant = GmWindowOpen(view_, 54, 1, 0);
            FrLayoutPass();
        });
        ASSERT_NE(0u, merchant);
        const FrRect e = OnScreen(entry), m = OnScreen(merchant), panel = OnScreen(Panel());
        EXPECT_GT(e.x1 - e.x0, 0.0f);
        EXPECT_TRUE(e.x0 >= 0 && e.y0 >= 0 && e.x1 <= 1024 && e.y1 <= 768)
            << "on the screen: " << e.x0 << "," << e.y0 << " " << e.x1 << "," << e.y1;
        const bool apart = e.x1 <= m.x0 || m.x1 <= e.x0 || e.y1 <= m.y0 || m.y1 <= e.y0;
        if (c.outpost) {
            EXPECT_TRUE(apart) << "the merchant's window at " << m.x0 << "," << m.y0 << " " << m.x1 << "," << m.y1
                               << " and the countdown at " << e.x0 << "," << e.y0 << " " << e.x1 << "," << e.y1;
            EXPECT_GE(e.x0, 512.0f) << "right of the middle";
            EXPECT_LE(e.y1, 384.0f) << "in the lower half";
            EXPECT_GT(panel.y1 - panel.y0, panel.x1 - panel.x0);
        } else {
            EXPECT_FLOAT_EQ(512, (panel.x0 + panel.x1) / 2) << "centred across";
            EXPECT_GE(e.y0, 384.0f) << "in the upper half";
            EXPECT_GT(panel.x1 - panel.x0, panel.y1 - panel.y0);
        }
        In([&] { GmWindowOpen(view_, 54, 0, 0); });
        Withdraw();
    }
}

// An inventory whose open bag makes it as tall as the view allows.
u32 TallInventory(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_MEASURE) {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{304, 690};
        return 0;
    }
    return FrDefProc(r, in, out);
}

// The inventory opens at the right edge, as tall as its open bag needs, down over the lower
// right corner where the countdown stands in an outpost: while it is open the countdown keeps
// clear of it, on the screen, and once it closes the countdown stands in its corner again. The
// inventory is closed by its own leave as well as through the view's table.
TEST_F(GmMissionStatus, InAnOutpostTheCountdownKeepsClearOfTheInventory) {
    InView(MSCLI_INSTANCE_TOWN);
    In([] { GmWindowSetProc(17, TallInventory); });
    Tournament(300, 1);
    const HFrame entry = Slot(2);
    ASSERT_NE(0u, entry);
    const FrRect alone = OnScreen(entry);
    auto apart = [](const FrRect& a, const FrRect& b) {
        return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
    };
    for (const bool byTable : {true, false}) {
        SCOPED_TRACE(byTable ? "closed through the table" : "destroyed by itself");
        HFrame inventory = 0;
        In([&] {
            inventory = GmWindowOpen(view_, 17, 1, 0);
            FrLayoutPass();
        });
        ASSERT_NE(0u, inventory);
        const FrRect e = OnScreen(entry), inv = OnScreen(inventory);
        ASSERT_TRUE(inv.y1 - inv.y0 > 600 && inv.x1 >= 1000) << "the inventory as tall as the view at its right edge";
        EXPECT_TRUE(apart(e, inv)) << "the inventory at " << inv.x0 << "," << inv.y0 << " " << inv.x1 << "," << inv.y1
                                   << " and the countdown at " << e.x0 << "," << e.y0 << " " << e.x1 << "," << e.y1;
        EXPECT_TRUE(e.x0 >= 0 && e.y0 >= 0 && e.x1 <= 1024 && e.y1 <= 768)
            << "on the screen: " << e.x0 << "," << e.y0 << " " << e.x1 << "," << e.y1;
        EXPECT_LE(e.y1, 384.0f) << "in the lower half";
        In([&] {
            if (byTable) GmWindowOpen(view_, 17, 0, 0);
            else FrDestroy(inventory);
            FrLayoutPass();
        });
        const FrRect back = OnScreen(entry);
        EXPECT_FLOAT_EQ(alone.x0, back.x0) << "in its corner again";
        EXPECT_FLOAT_EQ(alone.y0, back.y0);
    }
    In([] { GmWindowSetProc(17, gmtest::WinProc); });
}

TEST_F(GmMissionStatus, TheClockOffersItsStartToTheLeaderOfAFormedPartyInAnOutpost) {
    const struct {
        u32 instance, mapType;
        bool party, lead, button;
        const char* what;
    } cases[] = {
        {MSCLI_INSTANCE_TOWN, 0, false, true, false, "no party (before any)"},
        {MSCLI_INSTANCE_TOWN, 0, true, true, true, "the leader in an outpost"},
        {MSCLI_INSTANCE_TOWN, 0, true, false, false, "a member who does not lead"},
        {MSCLI_INSTANCE_TOWN, 4, true, true, false, "a map of type 4"},
        {MSCLI_INSTANCE_BATTLE, 0, true, true, false, "an explorable area"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Map(1, c.mapType);
        In([&] { MsCliGetCtx()->instanceType = c.instance; });
        if (c.party) Party(c.lead);
        else In([] { PyCliGetCtx()->flags |= PYCLI_FLAG_LEADER; });
        Deliver(0x186, {u"Clock", 0u, 0u, 600000u});
        Layout();
        const HFrame clock = Slot(3);
        ASSERT_NE(0u, clock);
        EXPECT_EQ(Clock(600), TextOf(Part(clock, 3))) << "the mission clock's time left";
        EXPECT_EQ(c.button, Part(clock, 1) != 0);
        if (c.button) {
            // Pressed, the button asks the party service to start, once.
            TestLogCapture log;
            Press(Part(clock, 1));
            EXPECT_FALSE(Enabled(Part(clock, 1)));
            Press(Part(clock, 1));
            EXPECT_EQ(1u, log.Count("message 0xAC not sent")) << "the request, here without a connection";
        }
        Deliver(0x184, {});
        In([] { PyCliGetCtx()->flags &= ~(u32)PYCLI_FLAG_LEADER; });
    }
}

}  // namespace
