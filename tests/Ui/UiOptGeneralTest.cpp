// The general page: language lists held back until every native name has arrived, the voice
// list's follow row, a refused language put back and explained, the check boxes (plain and
// inverted), the lists and sliders, each checked against the preferences; the page drawn once
// and as high as its rows.
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Text/Text.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptPageRows.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

u32 g_screen = UI_SCREEN_NONE;
std::vector<u32> g_filters;

enum : u32 { LANGUAGES = 30, VOICES = 31, FILTER = 32, CLOCK = 4 };

// Answers the screen kind after the screens have (it registers last).
u32 ScreenProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == UI_NOTICE_SCREEN_KIND && g_screen != UI_SCREEN_NONE && out) *(u32*)out = g_screen;
    return FrDefProc(r, in, out);
}

class UiOptGeneralTest : public UiFixture {
protected:
    HFrame page_ = 0;
    void SetUp() override {
        UiFixture::SetUp();
        g_screen = UI_SCREEN_NONE;
        g_filters.clear();
        g_watched = {0x1000013C};
        g_onNotice = [](u32 code, void* in, void*) {
            if (code == 0x1000013C) g_filters.push_back(*(const u32*)in);
        };
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                if (page_ && FrIsValid(page_)) FrDestroy(page_);
            });
        UiFixture::TearDown();
    }
    void Open(std::function<void()> before = nullptr) {
        ASSERT_EQ(1u, StartUi());
        In([&] {
            FrRegisterNotice(FrCreate(0, FR_STYLE_HIDDEN, 0, ScreenProc, 0, nullptr), UI_NOTICE_SCREEN_KIND);
            if (before) before();
            page_ = FrCreate(Root(), 0, 90, DlgOptGeneralProc, 0, nullptr);
            FrSetRectAnchored(page_, FrPoint{50, 20}, FrSize{560, 720});
        });
        Frames(2);
    }
    HFrame C(u32 id) { return FrGetChild(page_, id); }
    // The framework delivers a decoded native name.
    void Name(u32 slot, const wchar* text) {
        In([&] {
            FrTextArrived t{slot, text};
            FrMsgSend(FrGetFrameRecord(page_), FR_MSG_TEXT_ARRIVED, &t, nullptr);
        });
    }
    void AllNames() {
        for (u32 s = 0; s < 11; s++) Name(s, u"Lang");
    }
    bool Enabled(u32 id) {
        u32 v = 0;
        In([&] { v = FrIsEnabled(C(id)); });
        return v != 0;
    }
    // The player picks the row holding a value.
    void PickValue(u32 list, u32 value) {
        In([&] {
            ASSERT_TRUE(UiOptDropSelectValue(C(list), value));
            FrNotifyParent(C(list), 6, nullptr, nullptr);
        });
    }
    void PickRow(u32 list, i32 row) {
        In([&] {
            UiOptDropSelect(C(list), row);
            FrNotifyParent(C(list), 6, nullptr, nullptr);
        });
    }
    u32 SelectedValue(u32 list) {
        u32 v = 0xDEAD;
        In([&] {
            i32 r = UiOptDropSelected(C(list));
            if (r >= 0) v = CtlDropListGetItemValue(C(list), (u32)r);
        });
        return v;
    }
};

TEST_F(UiOptGeneralTest, LanguageListsWaitForEveryNativeName) {
    Open();
    EXPECT_FALSE(Enabled(LANGUAGES));
    EXPECT_FALSE(Enabled(VOICES));
    for (u32 s = 0; s < 10; s++) Name(s, u"Lang");
    Name(10, u"");  // too short: never enough
    EXPECT_FALSE(Enabled(LANGUAGES));
    Name(10, u"Ab");
    EXPECT_TRUE(Enabled(LANGUAGES));
    EXPECT_TRUE(Enabled(VOICES));
    In([&] { EXPECT_ED_ASSERT_IN(Name(11, u"Xy"), "DlgOptGeneral"); });
}

TEST_F(UiOptGeneralTest, VoiceListFollowsTheTextLanguageOrKeepsItsOwn) {
    Open([] { PrSetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1); });
    AllNames();
    EXPECT_EQ(0xFFFFu, SelectedValue(VOICES));
    // Following: a new text language takes the voice language with it.
    PickValue(LANGUAGES, 3);
    u32 text = 0, voice = 0;
    In([&] {
        text = UiLanguageGet(UI_LANGUAGE_TEXT);
        voice = UiLanguageGet(UI_LANGUAGE_AUDIO);
    });
    EXPECT_EQ(3u, text);
    EXPECT_EQ(3u, voice);
    // The follow row again while following changes nothing.
    PickRow(VOICES, 0);
    In([&] { EXPECT_EQ(1u, PrGetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT)); });
    // A language of its own stops following; a later text language leaves it alone.
    PickValue(VOICES, 0);
    PickValue(LANGUAGES, 2);
    In([&] {
        EXPECT_EQ(0u, PrGetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT));
        EXPECT_EQ(0u, UiLanguageGet(UI_LANGUAGE_AUDIO));
        EXPECT_EQ(2u, UiLanguageGet(UI_LANGUAGE_TEXT));
    });
}

TEST_F(UiOptGeneralTest, ARefusedLanguageIsPutBackAndExplained) {
    Open();
    AllNames();
    PickValue(LANGUAGES, 10);
    // In the store, language 6 is refused for reason 3.
    g_screen = UI_SCREEN_STORE;
    PickValue(LANGUAGES, 6);
    EXPECT_EQ(10u, SelectedValue(LANGUAGES));
    u32 text = 0;
    HFrame box = 0;
    In([&] {
        text = UiLanguageGet(UI_LANGUAGE_TEXT);
        box = FrGetChild(Root(), UI_ROOT_LANGUAGE_BOX);
    });
    EXPECT_EQ(10u, text);
    EXPECT_NE(0u, box);
    // The options window (child 0 of the root) is not disturbed by the box.
    u32 valid = 0;
    In([&] { valid = FrIsValid(page_); });
    EXPECT_EQ(1u, valid);
}

TEST_F(UiOptGeneralTest, BoxesListsAndSlidersWriteTheirPreferences) {
    Open([] {
        PrSetNumber(40, 2);  // ClockMode
        PrSetFlag(23, 0);    // walking not disabled: the inverted box is checked
        PrSetFlag(22, 1);
    });
    In([&] {
        EXPECT_EQ(2, UiOptDropSelected(C(CLOCK)));
        EXPECT_TRUE(UiOptCheckGet(C(7)));
        EXPECT_TRUE(UiOptCheckGet(C(8)));
        // Clearing the inverted box stores 1; clearing the plain one stores 0.
        FrSendMsg(C(7), 70, nullptr, nullptr);
        FrSendMsg(C(8), 70, nullptr, nullptr);
        EXPECT_EQ(1u, PrGetFlag(23));
        EXPECT_EQ(0u, PrGetFlag(22));
        FrSendMsg(C(7), 70, nullptr, nullptr);
        EXPECT_EQ(0u, PrGetFlag(23));
        // The camera's field of view and rotation speed when the drag ends.
        UiOptSliderSet(C(34), 80);
        FrNotifyParent(C(34), 8, (void*)(intptr_t)80, nullptr);
        EXPECT_EQ(80u, PrGetNumber(PR_NUMBER_CAMERA_FOV));
        FrNotifyParent(C(35), 8, (void*)(intptr_t)150, nullptr);
        EXPECT_EQ(150u, PrGetNumber(PR_NUMBER_CAMERA_ROTATION_SPEED));
        FrNotifyParent(C(33), 8, (void*)(intptr_t)40, nullptr);
        EXPECT_EQ(40u, PrGetNumber(7));
    });
    PickRow(CLOCK, 1);
    PickRow(FILTER, 0);
    In([&] {
        EXPECT_EQ(1u, PrGetNumber(40));
        EXPECT_EQ(0u, PrGetChatFilterLevel());
    });
    EXPECT_EQ(std::vector<u32>{0}, g_filters);
}

// The page asks for the height its rows take (the options window's scrolling list gives it no
// other): laid out at that height, the header starts at its top, the last box ends at its
// bottom and every row lies within it, none of them left without height.
TEST_F(UiOptGeneralTest, ThePageAsksForTheHeightOfItsRows) {
    Open();
    FrSize wanted{0, 0};
    In([&] {
        FrGetLayoutSize(&wanted, page_, FrSize{560, 0});
        FrSetRectAnchored(page_, FrPoint{50, 20}, FrSize{560, wanted.h});
    });
    Frames(2);
    ASSERT_GT(wanted.h, 0.0f);
    In([&] { uitest::ExpectRowsFillThePage(page_, wanted.h, 35); });
}

// The header (child 29) is a page's own for as long as the page lives: another page made
// after it (the options window makes every page at once) keeps it, and laid out at the height
// the page asks for it has the room its words need.
TEST_F(UiOptGeneralTest, TheHeaderStaysWithTheOtherPagesAndFitsItsRow) {
    Open();
    HFrame other = 0;
    In([&] { other = FrCreate(Root(), 0, 91, DlgOptGeneralProc, 0, nullptr); });
    Frames(2);
    bool kept = true;
    In([&] {
        for (HFrame page : {page_, other}) {
            const HFrame header = FrGetChild(page, 29);
            kept &= header && FrIsValid(header) && FrIsShown(header);
            EXPECT_TRUE(header && FrIsValid(header) && FrIsShown(header)) << "page " << FrGetChildId(page);
        }
        FrDestroy(other);
    });
    ASSERT_TRUE(kept);
    FrSize wanted{0, 0};
    In([&] {
        FrGetLayoutSize(&wanted, page_, FrSize{560, 0});
        FrSetRectAnchored(page_, FrPoint{50, 20}, FrSize{560, wanted.h});
    });
    Frames(2);
    In([&] {
        FrPoint at{};
        FrSize size{}, parent{}, need{};
        FrGetGeometry(C(29), &at, &size, &parent, nullptr);
        FrGetLayoutSize(&need, C(29), FrSize{size.w, 0});
        EXPECT_GT(need.h, 0.0f);
        EXPECT_LE(need.h, size.h + 1.0f);
        EXPECT_NEAR(wanted.h, at.y + size.h, 0.5f) << "the header at the page's top";
    });
}

// Values read back outside a slider's range are held inside it; nothing breaks.
TEST_F(UiOptGeneralTest, SlidersHoldStoredValuesInTheirRanges) {
    Open([] {
        PrSetNumber(PR_NUMBER_CAMERA_FOV, 500);
        PrSetNumber(PR_NUMBER_CAMERA_ROTATION_SPEED, 1);
    });
    In([&] {
        i32 fov = UiOptSliderGet(C(34)), rotate = UiOptSliderGet(C(35));
        EXPECT_GE(fov, 50);
        EXPECT_LE(fov, 100);
        EXPECT_GE(rotate, 25);
        EXPECT_LE(rotate, 175);
    });
}

// The account's territory decides the ratings box (territory 1 only) and the chat filter
// (fixed in territories 5 and 6, where the level reads as the strictest and shows as row 2);
// a page made with a non-zero parameter never lets the filter be chosen either.
TEST_F(UiOptGeneralTest, TheTerritoryDecidesTheRatingsBoxAndTheFilter) {
    struct Case {
        i32 territory;
        u32 param;
        bool ratings, filter;
    } cases[] = {{2, 0, false, true}, {1, 0, true, true}, {5, 0, false, false}, {6, 0, false, false},
                 {2, 1, false, false}};
    for (const Case& c : cases) {
        StartLoggedIn(c.territory);
        In([&] {
            page_ = FrCreate(Root(), 0, 90, DlgOptGeneralProc, c.param, nullptr);
            FrSetRectAnchored(page_, FrPoint{50, 20}, FrSize{560, 720});
        });
        Frames(2);
        In([&] {
            EXPECT_EQ(c.ratings, C(9) != 0) << c.territory;
            EXPECT_EQ(c.filter, FrIsEnabled(C(FILTER)) != 0) << c.territory << " " << c.param;
            if (c.territory == 5 || c.territory == 6) {
                EXPECT_EQ(3u, PrGetChatFilterLevel());
                EXPECT_EQ(2, UiOptDropSelected(C(FILTER)));
            }
            FrDestroy(page_);
            page_ = 0;
        });
        StopUi();
    }
}

TEST_F(UiOptGeneralTest, ThePageIsDrawn) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    // The drop lists draw the game's boxes (enabled and disabled).
    PutBmp(134713, 128, 32, 0x3060A0);
    PutBmp(300838, 128, 32, 0x305060);
    ASSERT_EQ(1u, StartUi());
    Frames(3);
    std::vector<u32> before = g_pixels;
    StopUi();
    Open();
    Frames(3);
    ASSERT_EQ(before.size(), g_pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += (before[i] & 0xFFFFFF) != (g_pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, 200u);
    DropBmps({134713, 300838});
}

}  // namespace
