// The chat window: what the player types on each tab reaches the server as one line with the
// tab's prefix (or unchanged when it has its own), blanks are nothing, a few slash commands
// stay on the client, refused characters hold the line back with a warning, and the window's
// state and tab follow the preferences, the guild and the hot keys.
#include <gtest/gtest.h>

#include <map>

#include "Engine/Controls/CtlDraw.h"
#include "Evt/EvtInternal.h"
#include "Gm/Hud/GmSocialFixture.h"
#include "Text/ConstKey.h"

using namespace soctest;

namespace {

enum : u32 { KEY_ENTER = 20, KEY_ESCAPE = 9, KEY_UP = 31, MOD_SHIFT = 4 };

class GmChat : public Social {
protected:
    void Open(u32 instance = 0) {
        Begin(instance);
        chat_ = Make(12, GmChatProc, 0, u"Chat");
        ASSERT_NE(0u, chat_);
    }
    HFrame Box(u32 id = 1) { return ChildOf(chat_, id); }
    void Type(const char16_t* text, u32 id = 1) {
        HFrame box = Box(id);
        In([&] { CtlEditSetText(box, (const wchar*)text); });
    }
    // Typed key by key, as the player does (the box tells the window of each change).
    void Keys(const char16_t* text, u32 id = 1) {
        HFrame box = Box(id);
        In([&] {
            for (const char16_t* c = text; *c; c++) {
                const u32 ch[2] = {*c, 0};
                FrMsgSend(FrResolve(box), FR_MSG_CHAR, (void*)ch, nullptr);
            }
        });
    }
    std::u16string Text(u32 id = 1) {
        std::u16string out;
        HFrame box = Box(id);
        In([&] {
            wchar buffer[200] = {};
            CtlEditGetText(box, 200, buffer);
            out = (const char16_t*)buffer;
        });
        return out;
    }
    void Key(u32 key, u32 modifiers = 0, u32 id = 1) {
        HFrame box = Box(id);
        In([&] {
            CtlKeyMsg k{key, 0, modifiers};
            FrMsgSend(FrResolve(box), FR_MSG_KEY_DOWN, &k, nullptr);
        });
    }
    void Send(u32 message, void* in = nullptr) {
        In([&] { FrSendMsg(chat_, message, in, nullptr); });
    }
    // The tab the page control shows, and the mode the state button shows.
    i32 Tab() {
        i32 tab = -1;
        In([&] { FrSendMsg(FrGetChild(chat_, 5), 73, nullptr, &tab); });
        return tab;
    }
    u32 Mode() {
        u32 mode = 9;
        In([&] { FrSendMsg(FrGetChild(chat_, 0), 82, nullptr, &mode); });
        return mode;
    }
    void PickTab(u32 tab) {
        In([&] { FrNotifyParent(FrGetChild(chat_, 5), 6, (void*)(uintptr_t)tab, nullptr); });
    }
    // A left click through the framework's mouse at the middle of a frame.
    void MouseClick(HFrame f) {
        In([&] {
            FrLayoutPass();
            FrRect r{};
            FrGetFrameRect(&r, f);
            FrSize ext;
            FrGetScreenExtent(&ext);
            FrMouseEvent e{0, 0, (r.x0 + r.x1) / 2 / ext.w, (r.y0 + r.y1) / 2 / ext.h, 0, 0};
            for (u32 kind : {(u32)EVT_BUTTON_DOWN, (u32)EVT_BUTTON_UP}) {
                EvtDispatchInfo info{EVT_ORIGIN_LIVE, kind, sizeof e, nullptr, nullptr};
                e.held = kind == EVT_BUTTON_DOWN ? 1 : 0;
                EvtTrackInput(kind, sizeof e, &e);
                if (kind == EVT_BUTTON_DOWN) FrOnMouseDown(&info, &e);
                else FrOnMouseUp(&info, &e);
            }
        });
    }
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> out;
        for (const Message& m : Got(0x6A)) out.push_back(m.v[1].text);
        return out;
    }
    HFrame chat_ = 0;
};

TEST_F(GmChat, EachTabSendsItsChannelsPrefixAndOwnPrefixesGoUnchanged) {
    Open();
    struct Case {
        u32 tab;
        const char16_t* typed;
        const char16_t* line;
    };
    const Case cases[] = {
        {0, u"hi", u"!hi"},  {1, u"hi", u"%hi"},        {2, u"hi", u"@hi"},
        {3, u"hi", u"#hi"},  {4, u"hi", u"$hi"},        {5, u"hi", u"\"Anna,hi"},
        {5, u"!hi", u"!hi"}, {0, u"@guild", u"@guild"}, {3, u"/foo bar", u"/foo bar"},
    };
    std::vector<std::u16string> want;
    for (const Case& c : cases) {
        PickTab(c.tab);
        if (c.tab == 5) Type(u"Anna", 2);
        Type(c.typed);
        Key(KEY_ENTER);
        EXPECT_EQ(u"", Text()) << (char)c.typed[0];
        want.push_back(c.line);
    }
    EXPECT_EQ(want, Lines());
    EXPECT_EQ(3u, GmChatTabChannel(0));
    EXPECT_EQ(14u, GmChatTabChannel(5));
}

TEST_F(GmChat, BlanksAreNeitherSentNorKept) {
    Open();
    for (u32 tab : {0u, 5u}) {
        PickTab(tab);
        if (tab == 5) Type(u"Anna", 2);
        Type(u" \t  ");
        Key(KEY_ENTER);
    }
    EXPECT_TRUE(Lines().empty());
    In([] { EXPECT_EQ(nullptr, CtChatHistoryOlder()); });
    // A real line is kept and comes back with Up.
    PickTab(0);
    Type(u"again");
    Key(KEY_ENTER);
    Key(KEY_UP);
    EXPECT_EQ(u"again", Text());
}

TEST_F(GmChat, TheMessageBoxHoldsWhatFitsTheLine) {
    Open();
    const std::u16string many(130, u'a');
    PickTab(0);
    Type(many.c_str());
    EXPECT_EQ(120u, Text().size());  // the limit counts the terminator
    PickTab(5);
    Keys(u"Anna", 2);
    Type(many.c_str());
    EXPECT_EQ(122u - (4 + 2) - 1, Text().size());
}

TEST_F(GmChat, InsertionPastTheBufferIsRefusedWithALineOnTheHiddenChannel) {
    Open();
    Send(70);  // closed
    // The template windows post their "[name;code]" link as the notice's wide text.
    In([] { FrPostNotice(GM_CHAT_NOTICE_INSERT, (void*)u"[Build;OQAAAAAAAAAAAAAA]", nullptr); });
    EXPECT_EQ(1u, Mode());  // a closed window opens to show the text
    EXPECT_EQ(u"[Build;OQAAAAAAAAAAAAAA]", Text());
    Type(u"");
    In([] { GmChatInsertLink(u"Build", u"OQAAAAAAAAAAAAAA"); });
    EXPECT_EQ(u"[Build;OQAAAAAAAAAAAAAA]", Text());
    const std::u16string full(100, u'b');
    Type(full.c_str());
    u32 before = 0;
    In([&] {
        u32 cursor = 0, channel = 0;
        u64 time = 0;
        while (CtChatLogNext(&cursor, &channel, &time)) before++;
    });
    In([] { GmChatInsertText(u"0123456789012345678901"); });
    EXPECT_EQ(full, Text());
    // The refusal is a communication text on channel 7, which the log never shows.
    In([&] {
        u32 cursor = 0, channel = 0, count = 0;
        u64 time = 0;
        while (CtChatLogNext(&cursor, &channel, &time)) count++;
        EXPECT_EQ(before, count);
    });
}

TEST_F(GmChat, RefusedCharactersHoldTheLineBackOnTheRestrictedTabsOnly) {
    Open();
    In([] { GcSetTerritory(0); });
    PickTab(0);
    Keys(u"ni \u4E2D");  // an ideograph the territory does not admit
    HFrame warning = ChildOf(Box(), 0x1000000);
    ASSERT_NE(0u, warning);
    EXPECT_EQ("714", SourceOf(warning, 73));
    Key(KEY_ENTER);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(u"ni \u4E2D", Text());
    // The guild tab lifts the rule: the warning goes and the line is sent.
    PickTab(1);
    EXPECT_EQ(0u, ChildOf(Box(), 0x1000000));
    Key(KEY_ENTER);
    EXPECT_EQ(std::vector<std::u16string>{u"%ni \u4E2D"}, Lines());
    // A character of no class is refused on every tab, with the other warning.
    Keys(u"a\uE000b");
    EXPECT_EQ("715", SourceOf(ChildOf(Box(), 0x1000000), 73));
    Key(KEY_ENTER);
    EXPECT_EQ(1u, Lines().size());
}

TEST_F(GmChat, SlashCommandsOfTheClientAndTheOnesThatGoToTheServer) {
    Open();
    PickTab(5);
    Type(u"Anna Bell", 2);
    Type(u"/report");
    Key(KEY_ENTER);
    ASSERT_EQ(1u, g_posted.size());
    EXPECT_EQ(GM_CHAT_NOTICE_REPORT, g_posted[0].first);
    EXPECT_EQ(u"Anna Bell|0", g_posted[0].second);
    for (const char16_t* help : {u"/help", u"/AYUDA", u"/ヘルプ"}) {
        Type(help);
        Key(KEY_ENTER);
    }
    EXPECT_EQ(3u, Posted(GM_CHAT_NOTICE_HELP));
    Type(u"/wiki");
    Key(KEY_ENTER);
    EXPECT_EQ(1u, g_opened.size());
    // With an argument, on another tab or unknown: ordinary lines.
    Type(u"/report now");
    Key(KEY_ENTER);
    PickTab(0);
    Type(u"/report");
    Key(KEY_ENTER);
    Type(u"/dance");
    Key(KEY_ENTER);
    EXPECT_EQ((std::vector<std::u16string>{u"/report now", u"/report", u"/dance"}), Lines());
    EXPECT_EQ(1u, Posted(GM_CHAT_NOTICE_REPORT));
}

TEST_F(GmChat, TheStateAndTabComeFromThePreferences) {
    Begin();
    In([] {
        PrSetNumber(1, 2);
        PrSetNumber(2, 3);
    });
    chat_ = Make(12, GmChatProc, 0, u"Chat");
    EXPECT_EQ(2u, Mode());
    EXPECT_EQ(3, Tab());
    In([&] { FrDestroy(chat_); });
    // A saved whisper tab without a saved name starts on tab 0.
    In([] {
        PrSetNumber(1, 1);
        PrSetNumber(2, 5);
        CtChatEditSaveAltLine(u"", 0);
    });
    chat_ = Make(12, GmChatProc, 0, u"Chat");
    EXPECT_EQ(1u, Mode());
    EXPECT_EQ(0, Tab());
    u32 closed = 9;
    In([&] { FrSendMsg(chat_, 72, nullptr, &closed); });
    EXPECT_EQ(0u, closed);
    Send(70);
    In([&] { FrSendMsg(chat_, 72, nullptr, &closed); });
    EXPECT_EQ(1u, closed);
    In([] { EXPECT_EQ(0u, PrGetNumber(1)); });
    Send(74);
    EXPECT_EQ(2u, Mode());
    Send(73);  // only from the closed state
    EXPECT_EQ(2u, Mode());
}

// The unsent text of both boxes outlives the window while the chat services run. A window the
// game view makes before the chat is turned on (the world can be ready first) starts empty and
// keeps nothing for the next one.
TEST_F(GmChat, UnsentTextOutlivesTheWindowOnlyWhileTheChatRuns) {
    Begin();
    auto remake = [&] {
        In([&] { FrDestroy(chat_); });
        chat_ = Make(12, GmChatProc, 0, u"Chat");
        ASSERT_NE(0u, chat_);
    };
    chat_ = Make(12, GmChatProc, 0, u"Chat");
    PickTab(5);
    Type(u"Anna", 2);
    Type(u"see you");
    remake();
    EXPECT_EQ(u"see you", Text());
    EXPECT_EQ(u"Anna", Text(2));

    In([] { CtShutdown(); });
    remake();
    EXPECT_EQ(u"", Text());
    EXPECT_EQ(u"", Text(2));
    Type(u"lost");
    In([&] {
        FrDestroy(chat_);
        CtInit();
        CtChatLogSetReady(1);
    });
    chat_ = Make(12, GmChatProc, 0, u"Chat");
    EXPECT_EQ(u"", Text());
}

TEST_F(GmChat, LeavingTheGuildMovesOffTheGuildTabs) {
    Open();
    for (u32 tab : {1u, 2u}) {
        In([] { FrPostNotice(0x100000C8, nullptr, nullptr); });
        PickTab(tab);
        EXPECT_EQ((i32)tab, Tab());
        In([] { FrPostNotice(0x100000C9, nullptr, nullptr); });
        EXPECT_EQ(0, Tab());
        u32 enabled = 1;
        In([&] { FrSendMsg(FrGetChild(chat_, 5), 76, (void*)(uintptr_t)tab, &enabled); });
        EXPECT_EQ(0u, enabled);
    }
}

TEST_F(GmChat, ShiftTwoInAnEmptyBoxPicksTheTabAndTypesNothing) {
    Open();
    PickTab(0);
    Key(50, MOD_SHIFT);
    EXPECT_EQ(2, Tab());
    // The '@' the key makes comes to the window, which drops it.
    u32 handled = 9;
    In([&] {
        const u32 ch[2] = {u'@', 0};
        handled = FrMsgSend(FrResolve(chat_), FR_MSG_CHAR, (void*)ch, nullptr);
    });
    EXPECT_EQ(0u, handled);
    EXPECT_EQ(u"", Text());
    // With text in the box the key is only a character.
    Type(u"mail");
    Key(51, MOD_SHIFT);
    EXPECT_EQ(2, Tab());
    EXPECT_EQ(u"mail", Text());
}

// A click on a tab's button picks its tab: the whisper tab shows the name box.
TEST_F(GmChat, AClickOnATabsButtonPicksTheTab) {
    Open();
    Send(70);
    Send(74);  // typing: the tabs show
    HFrame button = 0;
    In([&] { button = FrGetChild(FrGetChild(chat_, 5), (u32)-6); });  // page 5's button
    ASSERT_NE(0u, button);
    MouseClick(button);
    EXPECT_EQ(5, Tab());
    bool shown = false;
    In([&] { shown = FrIsVisible(Box(2)); });
    EXPECT_TRUE(shown);
}

// Typing and expanded, the tabs stand whole inside their row, which lies above the boxes and
// below the filters, and no two tabs overlap; so too after the tabs are made again while the
// window is open (a flag preference that names the channels, or joining a guild).
TEST_F(GmChat, TheTabsStandWholeInTheirRowAboveTheBoxes) {
    Open();
    struct Case {
        u32 mode;
        u32 notice;  // 0: none
    };
    for (const Case& k : {Case{74, 0}, Case{73, 0}, Case{74, 0x1000013E}, Case{73, 0x1000013E}, Case{74, 0x100000C8}}) {
        const u32 mode = k.mode;
        SCOPED_TRACE(testing::Message() << "notice " << std::hex << k.notice);
        Send(70);
        Send(mode);
        In([&] { FrLayoutPass(); });
        if (k.notice)
            In([&] {
                u32 record[3] = {4, 0, 1};
                FrPostNotice(k.notice, k.notice == 0x1000013E ? record : nullptr, nullptr);
            });
        FrRect row{}, box{}, filters{};
        std::vector<FrRect> tabs;
        bool filtersShown = false;
        In([&] {
            FrLayoutPass();
            HFrame control = FrGetChild(chat_, 5);
            FrGetFrameRect(&row, control);
            FrGetFrameRect(&box, Box());
            FrGetFrameRect(&filters, FrGetChild(chat_, 3));
            filtersShown = FrIsVisible(FrGetChild(chat_, 3));
            for (u32 page = 0; page < 6; page++)
                if (HFrame tab = FrGetChild(control, ~page); tab && FrIsVisible(tab)) {
                    FrRect r{};
                    FrGetFrameRect(&r, tab);
                    tabs.push_back(r);
                }
        });
        ASSERT_EQ(6u, tabs.size()) << mode;
        EXPECT_GE(row.y0, box.y1 - 0.5f) << mode << ": the row lies above the message box";
        if (filtersShown) EXPECT_LE(row.y1, filters.y0 + 0.5f) << mode << ": and below the filters";
        for (size_t i = 0; i < tabs.size(); i++) {
            const FrRect& t = tabs[i];
            EXPECT_TRUE(t.x0 >= row.x0 - 0.5f && t.x1 <= row.x1 + 0.5f && t.y0 >= row.y0 - 0.5f &&
                        t.y1 <= row.y1 + 0.5f)
                << mode << ": tab " << i << " at " << t.x0 << "," << t.y0 << " - " << t.x1 << "," << t.y1
                << " in the row " << row.x0 << "," << row.y0 << " - " << row.x1 << "," << row.y1;
            for (size_t j = i + 1; j < tabs.size(); j++)
                EXPECT_LE(std::min(t.x1, tabs[j].x1) - std::max(t.x0, tabs[j].x0), 0.5f)
                    << mode << ": tabs " << i << ", " << j;
        }
    }
}

// Each tab holds its label with room on both sides: a tab is wider than the label it measures
// (here six units a character), and the row still holds every tab whole.
std::map<HFrame, float> g_labelWidths;

void LabelWidthSix(float size[2], HFrame frame, const wchar*, u32 length, const float*, u32, i32, u32, FrTextOut*) {
    size[0] = 6.0f * (float)length, size[1] = 14;
    g_labelWidths[frame] = size[0];
}

TEST_F(GmChat, EachTabHoldsItsLabelWithRoomOnBothSides) {
    CtlDrawCalls c = CtlDraw();
    c.measureText = LabelWidthSix;
    const CtlDrawCalls before = CtlSetDrawCalls(c);
    g_labelWidths.clear();
    Open();
    Send(70);
    Send(73);
    std::vector<std::pair<FrRect, float>> tabs;
    FrRect row{};
    In([&] {
        FrLayoutPass();
        HFrame control = FrGetChild(chat_, 5);
        FrGetFrameRect(&row, control);
        for (u32 page = 0; page < 6; page++)
            if (HFrame tab = FrGetChild(control, ~page); tab && FrIsVisible(tab)) {
                FrRect r{};
                FrGetFrameRect(&r, tab);
                tabs.push_back({r, g_labelWidths.count(tab) ? g_labelWidths[tab] : -1.0f});
            }
    });
    CtlSetDrawCalls(before);
    ASSERT_EQ(6u, tabs.size());
    for (size_t i = 0; i < tabs.size(); i++) {
        const FrRect& t = tabs[i].first;
        ASSERT_GT(tabs[i].second, 0) << "tab " << i << " measured its label";
        EXPECT_GE(t.x1 - t.x0, tabs[i].second + 6) << "tab " << i << " is " << t.x1 - t.x0 << " wide";
        EXPECT_LE(t.x1, row.x1 + 0.5f) << "tab " << i << " within the row ending at " << row.x1;
    }
}

TEST_F(GmChat, ChannelColours) {
    u8 c[4];
    EXPECT_EQ((std::vector<u8>{32, 144, 255, 255}), std::vector<u8>(ChatTextColor(c, 13), c + 4));
    EXPECT_EQ((std::vector<u8>{96, 255, 0, 255}), std::vector<u8>(ChatNameColor(c, 9), c + 4));
    EXPECT_EQ((std::vector<u8>{204, 204, 204, 255}), std::vector<u8>(ChatTextColor(c, 15), c + 4));
    EXPECT_EQ((std::vector<u8>{204, 204, 204, 255}), std::vector<u8>(ChatNameColor(c, 200), c + 4));
}

}  // namespace

namespace {

// The game view makes the chat (child 12) and the start menu's button (child 110) of this
// family, at the lower left when no form places them.
TEST_F(GmChat, TheGameViewMakesTheChatAndTheStartButton) {
    Begin();
    HFrame view = 0;
    In([&] {
        view = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
        FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{1024, 768});
        FrLayoutPass();
    });
    ASSERT_NE(0u, view);
    made_.push_back(view);
    for (u32 id : {12u, 110u}) {
        HFrame f = ChildOf(view, id);
        ASSERT_NE(0u, f) << id;
        FrRect r{};
        In([&] { FrGetFrameRect(&r, f); });
        EXPECT_GT(r.x1 - r.x0, 20.0f) << id;
        EXPECT_GT(r.y1 - r.y0, 20.0f) << id;
    }
    HFrame button = ChildOf(ChildOf(view, 12), 0);
    FrRect r{};
    In([&] { FrGetFrameRect(&r, button); });
    EXPECT_FLOAT_EQ(24, r.x1 - r.x0);
}

}  // namespace

namespace {

// Without the view's forms the announcement and the friends window open at their own sizes
// clear of the chat and the start menu's button, whose clicks they would otherwise take.
TEST_F(GmChat, TheViewsWindowsOpenClearOfTheChatAndTheStartButton) {
    Begin();
    HFrame view = 0;
    const wchar* text = u"Welcome";
    In([&] {
        FrSetScreenSize(1024, 768);
        view = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
        GmWindowOpen(view, 7, 1, (uintptr_t)text);
        GmWindowOpen(view, 13, 1, 0);
        FrLayoutPass();
    });
    ASSERT_NE(0u, view);
    made_.push_back(view);
    auto rect = [&](u32 id) {
        FrRect r{};
        In([&] {
            if (HFrame f = FrGetChild(view, id)) FrGetFrameRect(&r, f);
        });
        return r;
    };
    for (u32 window : {25u, 31u}) {
        const FrRect w = rect(window);
        EXPECT_GT(w.x1 - w.x0, 200.0f) << window;
        EXPECT_GT(w.y1 - w.y0, 120.0f) << window;
        for (u32 id : {12u, 110u}) {
            const FrRect r = rect(id);
            ASSERT_GT(r.x1 - r.x0, 0.0f) << id;
            EXPECT_TRUE(r.x1 <= w.x0 || w.x1 <= r.x0 || r.y1 <= w.y0 || w.y1 <= r.y0) << window << " over " << id;
        }
    }
}

// With the default key map, Enter in the game view puts the keyboard in the chat's message
// box; the keys typed there fill it, and Enter sends the line.
TEST_F(GmChat, EnterInTheGameViewTypesALineAndEnterSendsIt) {
    Begin();
    HFrame view = 0;
    In([&] {
        FrKeyMapSet(117, ConstKeyGetTable());
        view = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
        FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{1000, 800});
        FrLayoutPass();
    });
    ASSERT_NE(0u, view);
    made_.push_back(view);
    chat_ = ChildOf(view, 12);
    ASSERT_NE(0u, chat_);
    // A key as the window's events bring it: down, its character, up.
    auto press = [&](u32 key, char16_t ch) {
        In([&] {
            FrKeyDown(key, 0, 0);
            const u32 data[3] = {ch, 0, 0};
            if (ch) FrKeyChar((const u8*)data);
            FrKeyUp(key, 0xC0000000u, 0);
        });
    };
    press(KEY_ENTER, u'\r');
    HFrame focus = 0;
    In([&] { focus = FrGetFocus(); });
    EXPECT_EQ(Box(), focus);
    for (const char* c = "hello town"; *c; c++) press(*c == ' ' ? 21u : (u32)(*c - 'a' + 'A'), (char16_t)*c);
    EXPECT_EQ(u"hello town", Text());
    press(KEY_ENTER, u'\r');
    EXPECT_EQ(std::vector<std::u16string>{u"!hello town"}, Lines());
    EXPECT_EQ(u"", Text());
}

// Before a map is known (the character screens) the chat does not ask the map's chat rule.
TEST_F(GmChat, AChatWithoutAMapChecksItsTextByTheTerritoryAlone) {
    Begin();
    In([] {
        MsCliGetCtx()->mapId = 0xFFFFFFFF;
        GcSetTerritory(0);
    });
    chat_ = Make(12, GmChatProc, 0, u"Chat");
    ASSERT_NE(0u, chat_);
    PickTab(0);
    Keys(u"\u4E2D");
    EXPECT_NE(0u, ChildOf(Box(), 0x1000000));
}

}  // namespace
