// Game actions: key presses injected through the framework's key road reach the game view as
// game commands (by the key map) or raw keys, pass the view's gates in order and act on the
// window table, the view's children, the camera and the view's state bits.
#include <cstring>

#include "ChCli/ChCli.h"
#include "Chat/Ct.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmViewFixture.h"
#include "Gr/GrCloth.h"
#include "Support/TestLog.h"
#include "Ui/Controls/UiCtl.h"

using namespace gmtest;

namespace {

enum : u32 { SHIFT = 4, DEV = 6, KEY = 50 };

class GmActions : public ViewFixture {
protected:
    u32 Flags() {
        u32 f = 0;
        In([&] { f = GmViewGetFlags(); });
        return f;
    }
    u32 Pref(u32 id) {
        u32 v = 0;
        In([&] { v = PrGetFlag(id); });
        return v;
    }
    void SetPref(u32 id, u32 v) {
        In([&] { PrSetFlag(id, v); });
    }
    // Presses and releases the key bound to a command.
    void Command(u32 command, u32 modifiers = 0) {
        Bind(KEY, command);
        Tap(KEY, modifiers);
    }
};

TEST_F(GmActions, BoundKeysToggleTableWindowsAndMovementClosesTheInteractionWindows) {
    MakeView();
    Command(139);
    EXPECT_NE(0u, Window(17));
    Command(139);
    EXPECT_EQ(0u, Window(17));
    In([this] { GmWindowOpen(view_, 25, 1, 0); });
    Bind(51, 173);  // forward
    Press(51);
    EXPECT_EQ(0u, Window(25));
    Release(51);
}

TEST_F(GmActions, ACommandWhoseStartMenuEntriesAreDisabledIsSwallowed) {
    // An explorable instance of map group 5: the inventory's entry is disabled there, the
    // deck builder's is not.
    Place(2, MSCLI_INSTANCE_BATTLE, 5);
    MakeView();
    Command(139);
    EXPECT_EQ(0u, Window(17));
    Command(143);
    EXPECT_NE(0u, Window(10));
}

// The observer selection is an outpost's, the score chart a match's: their keys open them only
// there, and are swallowed elsewhere.
TEST_F(GmActions, TheObserverSelectionKeyActsInAnOutpostAndTheChartKeyInAMatch) {
    MakeView();
    Command(194);
    EXPECT_NE(0u, Window(26));
    Command(189);
    EXPECT_EQ(0u, Window(41));
    // Two teams' samples: the chart opens, also in an outpost.
    In([] {
        const u32 values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        ASSERT_EQ(1u, ChCliScoreCommit(2, 0x6, 12, values));
    });
    Command(189);
    EXPECT_NE(0u, Window(41));
    Command(189);
    EXPECT_EQ(0u, Window(41));
    In([] { ChCliScoreCommit(0, 0, 0, nullptr); });

    // An explorable instance: no observer selection; the chart on a match map only.
    Place(2, MSCLI_INSTANCE_BATTLE);
    Command(194);
    EXPECT_NE(0u, Window(26)) << "the key that would open it is swallowed, so the open one stays";
    In([this] { GmWindowOpen(view_, 26, 0, 0); });
    Command(194);
    EXPECT_EQ(0u, Window(26));
    Command(189);
    EXPECT_EQ(0u, Window(41));
    Place(3, MSCLI_INSTANCE_BATTLE);
    Map(3, 0, 0x40000);
    Command(189);
    EXPECT_NE(0u, Window(41));
}

TEST_F(GmActions, AnObserverHasNoPlayingCommandsButKeepsTheOthers) {
    Place(1, MSCLI_INSTANCE_TOWN, 0, MSCLI_INSTANCE_FLAG_OBSERVING);
    MakeView();
    Command(139);
    EXPECT_EQ(0u, Window(17));
    Command(185);
    EXPECT_NE(0u, Window(13));
    // The observer selection key asks to leave observing instead of opening the selection.
    Command(194);
    Command(194);  // a second press does not stack a second box
    EXPECT_EQ(0u, Window(26));
    In([this] {
        HFrame box = FrGetChild(view_, 87);
        ASSERT_NE(0u, box);
        EXPECT_TRUE(FrHasProc(box, DlgMsgProc));
        u32 n = 0;
        for (HFrame f = FrGetRelative(view_, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(view_, FR_REL_NEXT_CREATED, f))
            n += FrGetChildId(f) == 87;
        EXPECT_EQ(1u, n);
    });
}

// Hold commands set their state on press and put back the preference's value on release.
TEST_F(GmActions, HoldCommandsAreRestoredOnRelease) {
    const struct {
        u32 command, pref89, pref90, held, after;
    } cases[] = {
        {137, 0, 0, 0x4000, 0},          {137, 1, 0, 0, 0x4000},        {148, 0, 1, 0, 0x8000},
        {148, 0, 0, 0x8000, 0},          {304, 0, 0, 0xC000, 0},        {304, 1, 0, 0xC000, 0x4000},
        {208, 0, 0, 0x10000, 0},
    };
    for (const auto& c : cases) {
        SetPref(89, c.pref89);
        SetPref(90, c.pref90);
        MakeView();
        Bind(KEY, c.command);
        Press(KEY);
        EXPECT_EQ(c.held, Flags() & 0x1C000) << c.command << " " << c.pref89 << c.pref90;
        Release(KEY);
        EXPECT_EQ(c.after, Flags() & 0x1C000) << c.command << " " << c.pref89 << c.pref90;
        In([this] { FrDestroy(view_); });
    }
}

TEST_F(GmActions, TheNameHighlightFollowsTheHeldGroups) {
    MakeView();
    u32 mask = 1;
    Bind(KEY, 304);
    Press(KEY);
    In([&] { mask = GmViewGetNameHighlightMask(); });
    EXPECT_EQ(0x6A0u | 0x2000001u, mask);
    Release(KEY);
    In([&] { mask = GmViewGetNameHighlightMask(); });
    EXPECT_EQ(0u, mask);
}

TEST_F(GmActions, NameMasksByPlaceAndDropBit) {
    const struct {
        u32 type, observing, flags, drop, mask;
    } cases[] = {
        {0, 0, 0x8000, 1, 0x2000001}, {1, 0, 0x8000, 1, 0x2008},      {0, 0, 0x4000, 0, 0x6A0},
        {0, 0, 0x4000, 1, 0x0A0},     {1, 1, 0x4000, 0, 0x8000693},   {1, 0, 0x4000, 0, 0xA000693},
        {1, 0, 0x4000, 1, 0xA000093}, {0, 0, 0x2000, 0, 0x1000600},   {1, 0, 0xC000, 1, 0xA00209B},
    };
    for (const auto& c : cases) {
        Place(1, c.type, 0, c.observing ? (u32)MSCLI_INSTANCE_FLAG_OBSERVING : 0u);
        u32 mask = 0;
        In([&] { mask = GmViewNameMask(c.flags, c.drop); });
        EXPECT_EQ(c.mask, mask) << std::hex << c.type << " " << c.observing << " " << c.flags << " " << c.drop;
    }
}

TEST_F(GmActions, DeveloperKeysNeedDeveloperModeAndExactlyTheSecondModifierWithShift) {
    MakeView();  // not in developer mode
    const u32 before = Pref(50);
    Tap(68, DEV);
    EXPECT_EQ(before, Pref(50));
    In([this] { FrDestroy(view_); });

    Place(1, MSCLI_INSTANCE_TOWN, 0, MSCLI_INSTANCE_FLAG_DEV);
    MakeView();
    Tap(68, SHIFT);
    EXPECT_EQ(before, Pref(50));
    // Engaged on the press; Shift let go first, the release still disengages.
    Press(68, DEV);
    EXPECT_EQ(before ^ 1, Pref(50));
    EXPECT_EQ(0x20000u, Flags() & 0x20000);
    Release(68, 0);
    EXPECT_EQ(before, Pref(50));
    EXPECT_EQ(0u, Flags() & 0x20000);
    // Registered for the exact modifiers again.
    Tap(68, 0);
    EXPECT_EQ(before, Pref(50));
    // Mission points without a map: nothing to walk to.
    Tap(26, DEV);
    Tap(27, DEV);
}

TEST_F(GmActions, TemplateCommandsAskWhetherTheirWindowIsOpenAndOpenIt) {
    MakeView();
    Watch(0x100001B4, 1);
    Watch(0x100001B5, 2);
    Watch(0x100001B7, 2);
    Command(209);  // needs the player flag bit 11
    EXPECT_EQ(nullptr, Last(0x100001B4));
    EXPECT_EQ(nullptr, Last(0x100001B5));
    // Before the server has named the player's character the load and save keys open nothing:
    // the windows take the character (a save record of agent 0 carries the template itself);
    // GmTargeting.TheTemplateKeysNameThePlayersCharacter opens them.
    Command(210);
    ASSERT_NE(nullptr, Last(0x100001B4));
    EXPECT_EQ(3u, Last(0x100001B4)->Word(0));
    Command(213);
    EXPECT_EQ(6u, Last(0x100001B4)->Word(0));
    EXPECT_EQ(nullptr, Last(0x100001B5));
    EXPECT_EQ(nullptr, Last(0x100001B7));
}

TEST_F(GmActions, CommandsSentToTheViewsChildren) {
    MakeView();
    Child(12);
    Child(13);
    Child(113);
    Command(130);
    Command(134, SHIFT);
    Command(134);
    EXPECT_EQ((std::vector<u32>{70, 71, 71}), g_got[113]);
    EXPECT_EQ((std::vector<uintptr_t>{1, 0, 1}), g_ins[113]);
    Command(214);
    Command(261);
    Command(219);
    EXPECT_EQ((std::vector<u32>{74, 74, 75}), g_got[13]);
    EXPECT_EQ(0u, g_ins[13][0]);
    EXPECT_EQ(7u, g_ins[13][1]);
    g_answer72 = 1;
    Command(161);
    g_answer72 = 0;
    Command(161);
    Command(136);
    EXPECT_EQ((std::vector<u32>{72, 73, 72, 70, 74, 71}), g_got[12]);
    // Reply: the chat starts a whisper to the last whisper partner.
    In([] {
        CtChatEditRecentOn();
        CtChatEditAddRecent(u"Brannoc Vell");
    });
    Command(190);
    ASSERT_EQ(8u, g_got[12].size());
    EXPECT_EQ(74u, g_got[12][6]);
    EXPECT_EQ(75u, g_got[12][7]);
    EXPECT_EQ(u"Brannoc Vell", Str16((const wchar*)g_ins[12][7]));
    In([] { CtChatEditRecentOff(); });
}

TEST_F(GmActions, EscapeWithoutATargetClosesAllButTheTradeWindow) {
    MakeView();
    In([this] {
        GmWindowOpen(view_, 17, 1, 0);
        GmWindowOpen(view_, 53, 1, 0);
    });
    Command(302);
    EXPECT_EQ(0u, Window(17));
    EXPECT_NE(0u, Window(53));
}

TEST_F(GmActions, TheDeveloperFreeCameraTakesItsKeysBeforeAnyCommand) {
    Place(1, MSCLI_INSTANCE_TOWN, 0, MSCLI_INSTANCE_FLAG_DEV);
    MakeView();
    Bind(87, 139);  // W would open the inventory
    Tap(70, DEV);   // the free camera on, the view's hot keys registered again
    In([] { EXPECT_EQ(1u, GmCamGetRequest(2)); });
    Press(87);
    u32 bits = 0;
    In([&] { bits = GmCamGetFreeKeys(); });
    EXPECT_EQ(0x1u, bits);
    EXPECT_EQ(0u, Window(17));
    Release(87);
    In([&] { bits = GmCamGetFreeKeys(); });
    EXPECT_EQ(0u, bits);
    In([] { GmCamSetRequest(2, 0); });
}

TEST_F(GmActions, CommanderCommandsPostTheHeroOfTheirSlot) {
    In([] {
        GmContextGet()->commanderSlots[0] = 12;
        GmContextGet()->commanderSlots[4] = 17;
    });
    MakeView();
    Watch(0x10000198, 1);
    Command(221);  // slot 1 holds no hero
    EXPECT_EQ(nullptr, Last(0x10000198));
    Command(220);
    ASSERT_NE(nullptr, Last(0x10000198));
    EXPECT_EQ(12u, Last(0x10000198)->Word(0));
    Command(295);  // slot 4
    EXPECT_EQ(17u, Last(0x10000198)->Word(0));
    In([] { GmContextDestroy(); });
}

TEST_F(GmActions, StartMenuNotificationsRunTheirEntries) {
    MakeView();
    HFrame bar = Child(110), shortcut = Child(114 + 15);
    u32 entry = 4;  // friends
    In([&] { FrNotifyParent(bar, 10, &entry, nullptr); });
    EXPECT_NE(0u, Window(13));
    In([&] { FrNotifyParent(shortcut, 6, nullptr, nullptr); });
    EXPECT_NE(0u, Window(39));
    In([&] { FrNotifyParent(shortcut, 11, nullptr, nullptr); });
    In([&] { EXPECT_FALSE(FrIsValid(shortcut)); });
}

// An entry dragged out of the menu becomes a shortcut where it was dropped, kept in its
// window record and made again by the next view; dropped on the button it goes for good.
TEST_F(GmActions, ShortcutsAreMadeKeptAndRemovedByTheirNotifications) {
    In([] { GmStartMenuSetIconProc(WinProc); });
    MakeView();
    HFrame bar = Child(110);
    u32 drop[3] = {4, 0, 0};
    const float at[2] = {300, 200};
    memcpy(drop + 1, at, 8);
    In([&] { FrNotifyParent(bar, 9, drop, nullptr); });
    HFrame icon = 0;
    In([&] { icon = FrGetChild(view_, 114 + 4); });
    ASSERT_NE(0u, icon);
    EXPECT_EQ(4u, g_created[114 + 4]);
    In([] { EXPECT_EQ(1u, GmStartMenuHasIcon(4)); });
    // A new view makes the kept shortcut again.
    In([&] { FrDestroy(view_); });
    MakeView();
    In([&] { icon = FrGetChild(view_, 114 + 4); });
    ASSERT_NE(0u, icon);
    In([&] { FrNotifyParent(icon, 9, nullptr, nullptr); });
    In([&] {
        EXPECT_FALSE(FrIsValid(icon));
        EXPECT_TRUE(PrIsWindowDefault(GmStartMenuIconSlot(4))) << "the shortcut's place is reset";
        EXPECT_EQ(0u, GmStartMenuHasIcon(4));
        GmStartMenuSetIconProc(nullptr);
    });
}

TEST_F(GmActions, DeveloperDialogsOpenOnceAsTheirChildren) {
    Place(1, MSCLI_INSTANCE_TOWN, 0, MSCLI_INSTANCE_FLAG_DEV);
    In([] { GmViewSetDevDialogs(WinProc, WinProc); });
    MakeView();
    Tap(36, DEV);
    Tap(36, DEV);
    Tap(37, DEV);
    In([this] {
        HFrame sound = FrGetChild(view_, 16), text = FrGetChild(view_, 17);
        ASSERT_TRUE(sound && text);
        EXPECT_TRUE(FrHasProc(sound, UiCtlDlgProc));
        u32 n = 0;
        for (HFrame f = FrGetRelative(view_, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(view_, FR_REL_NEXT_CREATED, f))
            n += FrGetChildId(f) == 16;
        EXPECT_EQ(1u, n);
        GmViewSetDevDialogs(nullptr, nullptr);
    });
}

// Developer keys with a visible effect of their own: the post-processing presets in turn, then
// off; the cloth switched off and on again; the avatar log written.
TEST_F(GmActions, DeveloperKeysCycleThePresetsSwitchTheClothAndSaveTheAvatarLog) {
    Place(1, MSCLI_INSTANCE_TOWN, 0, MSCLI_INSTANCE_FLAG_DEV);
    MakeView();
    Watch(0x10000034, 2);
    // Presets 0-8 at full strength (1.0), then strength 0 (off), then preset 0 again.
    std::vector<std::pair<u32, u32>> applied;
    for (u32 i = 0; i < 11; i++) {
        Tap(38, DEV);
        ASSERT_NE(nullptr, Last(0x10000034));
        applied.push_back({Last(0x10000034)->Word(0), Last(0x10000034)->Word(1)});
    }
    std::vector<std::pair<u32, u32>> want;
    for (u32 p = 0; p < 9; p++) want.push_back({p, 0x3F800000u});
    want.push_back({0, 0});
    want.push_back({0, 0x3F800000u});
    EXPECT_EQ(want, applied);
    auto cloth = [this] {
        u32 on = 9;
        In([&] { on = GrClothIsEnabled(); });
        return on;
    };
    EXPECT_EQ(1u, cloth());
    Tap(40, DEV);
    EXPECT_EQ(0u, cloth());
    Tap(40, DEV);
    EXPECT_EQ(1u, cloth());
    TestLogCapture log;
    Tap(65, DEV);
    EXPECT_TRUE(log.Contains("AgentView log saved to disk"));
    // Without a map or a mouse point over the world, the prop test finds nothing.
    Tap(42, DEV);
    EXPECT_TRUE(log.Contains("No prop intersection found"));
    EXPECT_FALSE(log.Contains("not part of this client"));
}

}  // namespace
