// The interface's text and audio languages: which codes each screen allows, the languages the
// start settles on from the preferences, and the temporary language a screen may show.
#include "Text/Text.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

// The screen the test frame reports to UI_NOTICE_SCREEN_KIND (none when 10).
u32 g_screen = UI_SCREEN_NONE;

class UiLanguageTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_screen = UI_SCREEN_NONE;
        g_watched = {UI_NOTICE_SCREEN_KIND};
        g_onNotice = [](u32 code, void*, void* out) {
            if (code == UI_NOTICE_SCREEN_KIND && g_screen != UI_SCREEN_NONE) *(u32*)out = g_screen;
        };
    }
};

// The rules by screen: a code of the wrong kind is refused everywhere (reason 2); before a
// screen and on the login screen every language of the kind is allowed (outside territories
// 5 and 6); in the store the codes 6 and 11 up are refused (3); elsewhere code 7 is (1).
TEST_F(UiLanguageTest, AllowedLanguagesByScreenAndKind) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(false));
    struct Case {
        u32 screen, value, kind;
        u32 allowed, reason;
    } cases[] = {
        {UI_SCREEN_NONE, 3, 2, 0, 2},  // no such kind
        {UI_SCREEN_NONE, 7, 0, 0, 2},  // 7 is no text language
        {UI_SCREEN_NONE, 6, 1, 0, 2},  // 6 is no audio language
        {UI_SCREEN_NONE, 18, 0, 0, 2},
        {UI_SCREEN_NONE, 3, 0, 1, 0},
        {UI_SCREEN_NONE, 7, 1, 1, 0},
        {UI_SCREEN_LOGIN, 17, 0, 1, 0},
        {UI_SCREEN_LOGIN, 7, 1, 1, 0},
        {UI_SCREEN_GAME, 3, 0, 1, 0},
        {UI_SCREEN_GAME, 7, 1, 0, 1},
        {UI_SCREEN_GAME, 0, 1, 1, 0},
        {UI_SCREEN_PREGAME, 7, 1, 0, 1},
        {UI_SCREEN_STORE, 11, 0, 0, 3},
        {UI_SCREEN_STORE, 17, 0, 0, 3},
        {UI_SCREEN_STORE, 6, 0, 0, 3},
        {UI_SCREEN_STORE, 10, 0, 1, 0},
        {UI_SCREEN_STORE, 7, 1, 0, 1},
        {UI_SCREEN_GAME, 11, 0, 1, 0},
    };
    In([&] {
        for (const Case& c : cases) {
            g_screen = c.screen;
            u32 reason = 99;
            EXPECT_EQ(c.allowed, UiLanguageIsAllowed(c.value, c.kind, &reason))
                << "screen " << c.screen << " value " << c.value << " kind " << c.kind;
            EXPECT_EQ(c.reason, reason) << "screen " << c.screen << " value " << c.value << " kind " << c.kind;
            EXPECT_EQ(c.allowed, UiLanguageIsAllowed(c.value, c.kind, nullptr));
        }
        // A checked set refuses as the rule does and leaves the language alone.
        g_screen = UI_SCREEN_STORE;
        u32 before = UiLanguageGet(UI_LANGUAGE_TEXT), reason = 0;
        EXPECT_EQ(0u, UiLanguageSetChecked(12, UI_LANGUAGE_TEXT, &reason));
        EXPECT_EQ(3u, reason);
        EXPECT_EQ(before, UiLanguageGet(UI_LANGUAGE_TEXT));
        EXPECT_EQ(1u, UiLanguageSetChecked(4, UI_LANGUAGE_TEXT, &reason));
        EXPECT_EQ(4u, UiLanguageGet(UI_LANGUAGE_TEXT));
        EXPECT_EQ(4u, PrGetNumber(PR_NUMBER_LANGUAGE));
        EXPECT_EQ(4u, TextGetLanguage());
        EXPECT_EQ(4u, GcGetLanguage());
    });
}

// The start takes the stored languages when allowed, else the first allowed code; the audio
// language follows the text one when the preference says so.
TEST_F(UiLanguageTest, StartSettlesTheStoredLanguages) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    struct Case {
        u32 text, audio, match;
        u32 wantText, wantAudio;
    } cases[] = {
        {3, 2, 0, 3, 2},
        {7, 7, 0, 0, 7},   // 7 is no text language: the first allowed one
        {4, 6, 0, 4, 0},   // 6 is no audio language
        {3, 1, 1, 3, 3},   // the audio follows the text
        {9, 1, 1, 9, 0},   // ... unless the text language has no speech
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text * 100 + c.audio * 10 + c.match);
        UiLanguageTestReset();
        ASSERT_EQ(1u, StartUi(false, [&] {
            PrSetNumber(PR_NUMBER_LANGUAGE, c.text);
            PrSetNumber(PR_NUMBER_LANGUAGE_AUDIO, c.audio);
            PrSetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, c.match);
        }));
        In([&] {
            EXPECT_EQ(c.wantText, UiLanguageGet(UI_LANGUAGE_TEXT));
            EXPECT_EQ(c.wantAudio, UiLanguageGet(UI_LANGUAGE_AUDIO));
            EXPECT_EQ(c.wantText, TextGetLanguage());
            EXPECT_EQ(c.wantAudio, PrGetNumber(PR_NUMBER_LANGUAGE_AUDIO));
        });
        StopUi();
    }
}

// A temporary language is shown without being stored; asking for the one already shown
// takes the alternative; a refused one is not taken; reverting shows the stored one again.
TEST_F(UiLanguageTest, TemporaryLanguageAndRevert) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(false, [] { PrSetNumber(PR_NUMBER_LANGUAGE, 2); }));
    In([] {
        ASSERT_EQ(2u, UiLanguageGet(UI_LANGUAGE_TEXT));
        EXPECT_EQ(1u, UiLanguageSetTemporary(5, 5, UI_LANGUAGE_TEXT));
        EXPECT_EQ(5u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        EXPECT_EQ(2u, UiLanguageGet(UI_LANGUAGE_TEXT));
        EXPECT_EQ(5u, TextGetLanguage());
        EXPECT_EQ(2u, PrGetNumber(PR_NUMBER_LANGUAGE));
        // The one shown already: the alternative; the same alternative: nothing.
        EXPECT_EQ(1u, UiLanguageSetTemporary(5, 0, UI_LANGUAGE_TEXT));
        EXPECT_EQ(0u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        EXPECT_EQ(0u, UiLanguageSetTemporary(0, 0, UI_LANGUAGE_TEXT));
        // Refused in the store.
        g_screen = UI_SCREEN_STORE;
        EXPECT_EQ(0u, UiLanguageSetTemporary(12, 12, UI_LANGUAGE_TEXT));
        EXPECT_EQ(0u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        g_screen = UI_SCREEN_NONE;
        UiLanguageRevertAll();
        EXPECT_EQ(2u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        EXPECT_EQ(2u, TextGetLanguage());
        // Setting the stored language drops the temporary one.
        UiLanguageSetTemporary(6, 6, UI_LANGUAGE_TEXT);
        UiLanguageSet(8, UI_LANGUAGE_TEXT);
        EXPECT_EQ(8u, UiLanguageGetEffective(UI_LANGUAGE_TEXT));
        // Broken invariants.
        EXPECT_ED_ASSERT_IN(UiLanguageGet(2), "UiLanguage");
        EXPECT_ED_ASSERT_IN(UiLanguageSet(18, UI_LANGUAGE_TEXT), "UiLanguage");
    });
}

}  // namespace
