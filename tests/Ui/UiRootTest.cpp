// The root frame: web links with their warning box, the global keys, the chat lines and the
// play-time notice, and the display preferences kept in step with the device.
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Chat/Ct.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

std::vector<std::string> g_opened;
u32 RecordOpen(const char*, const char* target, i32) {
    g_opened.push_back(target);
    return 1;
}
const UrlPlatform kRecorder = {RecordOpen};

// The chat log's lines, oldest first, as {channel, described text}.
std::vector<std::pair<u32, std::string>> ChatLines() {
    std::vector<std::pair<u32, std::string>> out;
    if (!CtChatLogExists()) return out;
    u32 cursor = 0, channel = 0;
    u64 time = 0;
    while (const wchar* text = CtChatLogNext(&cursor, &channel, &time)) out.push_back({channel, Describe(text)});
    return out;
}

class UiRootTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_opened.clear();
        UrlSetPlatform(&kRecorder);
        g_watched = {UI_NOTICE_URL_OPENED, UI_NOTICE_URL_CANCELLED};
    }
    void TearDown() override {
        UiFixture::TearDown();
        UrlSetPlatform(nullptr);
    }
    u32 Seen(u32 code) {
        u32 n = 0;
        for (const auto& s : g_seen) n += s.code == code;
        return n;
    }
    HFrame UrlBox() { return FrGetChild(Root(), UI_ROOT_URL_BOX); }
    // The user presses a button of the warning box (5 open, 2 cancel).
    void Press(u32 button) {
        In([&] { FrNotifyParent(FrGetChild(UrlBox(), button), 6, nullptr, nullptr); });
    }
};

// An address opens at once when its warning preference is off; otherwise a box asks first,
// worded for the wiki when the address is one, and nothing opens until it is answered.
TEST_F(UiRootTest, LinksOpenAtOnceOrAfterTheWarningBox) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    std::vector<u32> before = g_pixels;
    In([] {
        PrSetFlag(PR_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
        UiOpenUrl("http://www.example.com/a");
        // The wiki's own preference still asks.
        UiOpenUrl("http://wiki.example.com/b");
    });
    EXPECT_EQ(std::vector<std::string>{"http://www.example.com/a"}, g_opened);
    EXPECT_EQ(1u, Seen(UI_NOTICE_URL_OPENED));
    In([&] {
        HFrame box = UrlBox();
        ASSERT_NE(0u, box);
        EXPECT_TRUE(FrHasProc(box, DlgMsgProc));
        Array<wchar> shown;
        CtlTextMlGetSourceText(CtlViewGetContent(FrGetChild(box, 1)), &shown);
        EXPECT_EQ("68604+69099", Describe(shown.data));
    });
    // The box is seen over the pre-game screen; being modal, it shades the whole screen alike
    // (the corners), and its own pixels differ from both the screen and the shade.
    Frames(3);
    const u32 shaded = Pixel(0, 0);
    EXPECT_TRUE(UnderModalShade(shaded, 0x231511)) << std::hex << shaded;
    EXPECT_EQ(shaded, Pixel(1023, 767));
    u32 changed = 0;
    for (size_t i = 0; i < g_pixels.size(); i++) {
        u32 now = g_pixels[i] & 0xFFFFFF;
        changed += now != (before[i] & 0xFFFFFF) && now != shaded;
    }
    EXPECT_GT(changed, 1000u);

    // Cancelled: nothing opens, the cancel notice names the address, the box goes.
    Press(2);
    EXPECT_EQ(1u, g_opened.size());
    EXPECT_EQ(1u, Seen(UI_NOTICE_URL_CANCELLED));
    In([&] { EXPECT_EQ(0u, UrlBox()); });

    // A second link replaces a box still showing; the generic wording without the wiki part.
    In([] {
        PrSetFlag(PR_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
        UiOpenUrl("http://www.example.com/c");
        HFrame first = FrGetChild(Root(), UI_ROOT_URL_BOX);
        UiOpenUrl("http://www.example.com/d");
        HFrame box = FrGetChild(Root(), UI_ROOT_URL_BOX);
        EXPECT_FALSE(FrIsValid(first));
        EXPECT_STREQ("http://www.example.com/d", (const char*)FrGetUserData(box));
        Array<wchar> shown;
        CtlTextMlGetSourceText(CtlViewGetContent(FrGetChild(box, 1)), &shown);
        EXPECT_EQ("68604", Describe(shown.data));
    });
    Press(5);
    EXPECT_EQ((std::vector<std::string>{"http://www.example.com/a", "http://www.example.com/d"}), g_opened);
    EXPECT_EQ(2u, Seen(UI_NOTICE_URL_OPENED));
    In([] { EXPECT_EQ(1u, PrGetFlag(PR_FLAG_WARN_ON_URL_LAUNCH_GENERIC)); });  // not checked: still asks
}

// Opening with the check box ticked stops asking for that kind of address only.
TEST_F(UiRootTest, TheCheckBoxClearsOnlyTheAskingPreference) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    In([] {
        UiOpenUrl("http://wiki.example.com/x");
        FrSendMsg(FrGetChild(Root(), UI_ROOT_URL_BOX), 74, (void*)(uintptr_t)1, nullptr);
    });
    Press(5);
    EXPECT_EQ(std::vector<std::string>{"http://wiki.example.com/x"}, g_opened);
    In([] {
        EXPECT_EQ(0u, PrGetFlag(PR_FLAG_WARN_ON_URL_LAUNCH_WIKI));
        EXPECT_EQ(1u, PrGetFlag(PR_FLAG_WARN_ON_URL_LAUNCH_GENERIC));
        UiOpenUrl("http://wiki.example.com/y");  // no longer asks
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_URL_BOX));
        UiOpenUrl("http://www.example.com/z");  // still asks
        EXPECT_NE(0u, FrGetChild(Root(), UI_ROOT_URL_BOX));
        EXPECT_ED_ASSERT_IN(UiOpenUrl(""), "UiApi");
    });
    EXPECT_EQ(2u, g_opened.size());
}

// The global keys: Ctrl+Shift+H hides the interface and shows it again; Alt+F12 (key 41 with
// Alt) switches the graphics debug drawing and makes the traffic graph once; the English key
// shows English while it is held.
TEST_F(UiRootTest, GlobalKeys) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(true, [] { PrSetNumber(PR_NUMBER_LANGUAGE, 3); }));
    In([] {
        EXPECT_EQ(0u, UiRootIsHidingInterface());
        FrKeyDown(72, 0, 6);
        FrKeyUp(72, 0, 6);
        EXPECT_EQ(1u, UiRootIsHidingInterface());
        FrKeyDown(72, 0, 2);  // Ctrl alone: no
        FrKeyUp(72, 0, 2);
        EXPECT_EQ(1u, UiRootIsHidingInterface());
        FrKeyDown(72, 0, 6);
        FrKeyUp(72, 0, 6);
        EXPECT_EQ(0u, UiRootIsHidingInterface());

        EXPECT_EQ(0u, UiRootTrafficGraphs());
        FrKeyDown(41, 0, 4);
        FrKeyUp(41, 0, 4);
        EXPECT_EQ(1u, GrDeviceGetDebugMode(nullptr));
        EXPECT_EQ(1u, UiRootTrafficGraphs());  // traffic only: no developer mode, no staff account
        FrKeyDown(41, 0, 4);
        FrKeyUp(41, 0, 4);
        EXPECT_EQ(0u, GrDeviceGetDebugMode(nullptr));
        FrKeyDown(41, 0, 4);
        FrKeyUp(41, 0, 4);
        EXPECT_EQ(1u, UiRootTrafficGraphs());

        ASSERT_EQ(3u, UiLanguageGet(UI_LANGUAGE_TEXT));
        FrKeyDown(187, 0, 0);
        EXPECT_EQ(0u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        EXPECT_EQ(0u, TextGetLanguage());
        FrKeyUp(187, 0, 0);
        EXPECT_EQ(3u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        EXPECT_EQ(3u, TextGetLanguage());
    });
    Frames(3);  // the graph samples once a second without trouble
    Advance(1100);
}

// The options key toggles the options window (style 0x1020 out of the game; the in-game key
// does nothing there); the quit key asks nothing on the login page and asks at the selection,
// where quitting leaves for the login page; a game-server connection drops both windows.
TEST_F(UiRootTest, OptionsAndQuitKeys) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_watched = {UI_NOTICE_LEAVE};
    ASSERT_EQ(1u, StartUi());
    auto key = [](u32 k) {
        FrKeyDown(k, 0, 4);
        FrKeyUp(k, 0, 4);
    };
    In([&] {
        ASSERT_EQ((u32)UI_SCREEN_LOGIN, UiGetScreenKind());
        // The keys as they come with no login field focused (a focused field keeps its keys).
        FrSetFocus(0);
        key(193);
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_OPTIONS));
        key(141);
        HFrame options = FrGetChild(Root(), UI_ROOT_OPTIONS);
        ASSERT_NE(0u, options);
        EXPECT_EQ(0x1020u, FrTestStyle(options, 0x3020));
        key(141);
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_OPTIONS));
        key(135);
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_QUIT)) << "not on the login page";
        FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_LOGIN_DONE, nullptr, nullptr);
    });
    In([&] {
        ASSERT_EQ((u32)UI_SCREEN_CHARACTER_SELECT, UiGetScreenKind());
        key(141);
        key(135);
        HFrame quit = FrGetChild(Root(), UI_ROOT_QUIT);
        ASSERT_NE(0u, quit);
        FrNotifyParent(quit, 7, nullptr, nullptr);  // cancel
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_QUIT));
        key(135);
        FrNotifyParent(FrGetChild(Root(), UI_ROOT_QUIT), 11, nullptr, nullptr);
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_QUIT));
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_OPTIONS));
    });
    std::vector<std::vector<u32>> leaves;
    for (const uitest::Seen& s : g_seen)
        if (s.code == UI_NOTICE_LEAVE) leaves.push_back(s.words);
    EXPECT_EQ((std::vector<std::vector<u32>>{{1, 0}}), leaves);

    // A connection to a game server drops the windows.
    In([&] {
        FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_LOGIN_DONE, nullptr, nullptr);
        FrSetFocus(0);  // the new login page's field
        key(141);
        key(135);
    });
    In([&] {
        ASSERT_NE(0u, FrGetChild(Root(), UI_ROOT_OPTIONS));
        FrPostNotice(0x1000010E, nullptr, nullptr);
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_OPTIONS));
        EXPECT_EQ(0u, FrGetChild(Root(), UI_ROOT_QUIT));
    });
}

// With the chat on, server lines reach the chat log; names are framed with text 1643; the
// play time is told on channel 2 at most once an hour, as text 31477 after two hours.
TEST_F(UiRootTest, ChatLinesAndThePlayTimeNotice) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    In([] {
        const u32 off[2] = {0, 0}, on[2] = {1, 0};
        FrPostNotice(UI_NOTICE_CHAT_STATE, (void*)off, nullptr);
        EXPECT_FALSE(CtChatLogExists());
        FrPostNotice(UI_NOTICE_CHAT_STATE, (void*)on, nullptr);
        ASSERT_TRUE(CtChatLogExists());
        CommCliPostText(5, TextFromId(900));
        struct {
            u32 channel;
            const CodedString* text;
            const CodedString* name;
        } named = {4, TextFromId(901), TextFromId(902)};
        FrPostNotice(UI_NOTICE_CHAT_NAMED, &named, nullptr);
        EXPECT_EQ((std::vector<std::pair<u32, std::string>>{{5, "900"}, {4, "1643{10:902,11:901}"}}), ChatLines());
    });
    // Two hours and ten minutes into the session, the last notice 61 minutes ago.
    In([] {
        UiContext* c = UiContextGet();
        u32 now = TimeGetMinutes2001();
        c->sessionStart = now - 130;
        c->lastPlayTimeNotice = now - 61;
    });
    Advance(300000);
    Frames(2);
    In([] {
        auto lines = ChatLines();
        ASSERT_EQ(3u, lines.size());
        EXPECT_EQ(2u, lines[2].first);
        EXPECT_EQ(0u, lines[2].second.rfind("31477{10:", 0)) << lines[2].second;
    });
    // Five minutes on: less than an hour since the last one, nothing more.
    Advance(300000);
    Frames(2);
    In([] { EXPECT_EQ(3u, ChatLines().size()); });
    // The chat switched off: the log goes and the timer with it.
    In([] {
        const u32 off[2] = {0, 0};
        FrPostNotice(UI_NOTICE_CHAT_STATE, (void*)off, nullptr);
    });
}

// The game server says when the world is ready (message 0xAC): said before the chat is on, it
// is logged and passed over, and the root still takes the next one.
TEST_F(UiRootTest, AWorldReadyBeforeTheChatIsPassedOver) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    In([] {
        TestLogCapture log;
        FrPostNotice(0x10000013, nullptr, nullptr);
        EXPECT_TRUE(log.Has(2, "UiRoot: the world is ready before the chat log exists"));
        const u32 on[2] = {1, 0};
        FrPostNotice(UI_NOTICE_CHAT_STATE, (void*)on, nullptr);
        log.Clear();
        FrPostNotice(0x1000006F, nullptr, nullptr);
        EXPECT_FALSE(log.Contains("the world is ready"));
        const u32 off[2] = {0, 0};
        FrPostNotice(UI_NOTICE_CHAT_STATE, (void*)off, nullptr);
    });
}

// The display preferences follow the device: a windowed size stored as the window size;
// a screen of 800x600 or less uses the smallest interface scale.
TEST_F(UiRootTest, DisplayPreferencesFollowTheDevice) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(true, [] { PrSetEnum(PR_ENUM_UI_SCALE, 2); }));
    In([] {
        EXPECT_EQ(2, FrGetUiScaleSetting());
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_WIDTH, 800);
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_HEIGHT, 600);
        ASSERT_EQ(1u, GrDeviceApplySettings(nullptr));
    });
    Frames(3);
    In([] {
        EXPECT_EQ(800u, PrGetNumber(PR_NUMBER_WINDOW_SIZE_X));
        EXPECT_EQ(600u, PrGetNumber(PR_NUMBER_WINDOW_SIZE_Y));
        EXPECT_EQ(1u, PrGetFlag(PR_FLAG_WINDOWED));
        EXPECT_EQ(-1, FrGetUiScaleSetting());
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_WIDTH, 1024);
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_HEIGHT, 700);
        ASSERT_EQ(1u, GrDeviceApplySettings(nullptr));
    });
    Frames(3);
    EXPECT_EQ(1024u, g_width);
    EXPECT_EQ(700u, g_height);
    EXPECT_EQ(0x231511u, Pixel(1023, 699));
    In([] {
        EXPECT_EQ(2, FrGetUiScaleSetting());
        EXPECT_EQ(700u, PrGetNumber(PR_NUMBER_WINDOW_SIZE_Y));
    });
}

}  // namespace
