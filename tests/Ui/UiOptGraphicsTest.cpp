// The graphics page: the mode list built from the adapter's modes, applying a display change
// with its confirmation, keeping and reverting it (by the player or by the time-out), a
// refused mode, the quality presets and the advanced panel's gamma, each checked against the
// device settings and the preferences; the page drawn once on the device.
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Support/TestLog.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptPageRows.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

enum : u32 { RESOLUTION = 11, REFRESH = 12, MULTISAMPLE = 13, QUALITY = 14, SCALE = 15 };

class UiOptGraphicsTest : public UiFixture {
protected:
    HFrame page_ = 0;

    u32 Start(std::vector<D3DDISPLAYMODE> modes) {
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        p.modes = modes;
        HostGfxSetAdapters({p});
        return StartUi(true, [&] { PrSetNumber(PR_NUMBER_LAST_DEVICE, p.identifier.DeviceId); });
    }
    void Open() {
        In([&] {
            page_ = FrCreate(Root(), 0, 90, DlgOptGrProc, 0, nullptr);
            FrSetRectAnchored(page_, FrPoint{50, 50}, FrSize{640, 660});
        });
        Frames(3);
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                if (page_ && FrIsValid(page_)) FrDestroy(page_);
            });
        UiFixture::TearDown();
    }
    HFrame C(u32 id) { return FrGetChild(page_, id); }
    std::vector<std::string> Rows(u32 list) {
        std::vector<std::string> rows;
        In([&] {
            u32 n = UiOptDropCount(C(list));
            for (u32 i = 0; i < n; i++) {
                const u32 value = CtlDropListGetItemValue(C(list), i);
                rows.push_back(std::to_string(value));
            }
        });
        return rows;
    }
    // The player picks a row of a list.
    void Pick(u32 list, i32 row) {
        In([&] {
            UiOptDropSelect(C(list), row);
            FrNotifyParent(C(list), 6, (void*)(intptr_t)row, nullptr);
        });
        Frames(2);
    }
    i32 Selected(u32 list) {
        i32 r = -1;
        In([&] { r = UiOptDropSelected(C(list)); });
        return r;
    }
    u32 Setting(u32 mode, u32 index) {
        u32 v = 0;
        In([&] { v = GrDeviceGetModeSetting(nullptr, mode, index); });
        return v;
    }
    u32 Mode() {
        u32 v = 0;
        In([&] { v = GrDeviceGetMode(nullptr); });
        return v;
    }
    u32 Number(u32 id) {
        u32 v = 0;
        In([&] { v = PrGetNumber(id); });
        return v;
    }
    bool Exists(u32 id) {
        u32 v = 0;
        In([&] { v = C(id) != 0; });
        return v != 0;
    }
};

const std::vector<D3DDISPLAYMODE> kModes = {
    {1280, 1024, 75, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
    {800, 600, 60, D3DFMT_X8R8G8B8},   {640, 480, 60, D3DFMT_X8R8G8B8},  {1600, 1200, 60, D3DFMT_R5G6B5},
    {1280, 1024, 60, D3DFMT_X8R8G8B8},
};

TEST_F(UiOptGraphicsTest, ModeListGroupsSizesWithTheDefaultRateFirst) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    // Three windowed rows, then the kept sizes from small to large (640 x 480 and the
    // 16-bit 1600 x 1200 are left out).
    EXPECT_EQ(6u, Rows(RESOLUTION).size());
    // Windowed now: the first windowed row is chosen and the refresh list is disabled.
    EXPECT_EQ(0, Selected(RESOLUTION));
    EXPECT_EQ(std::vector<std::string>{"0"}, Rows(REFRESH));
    // 1280 x 1024 (row 5): the default rate 0 first, then the rates ascending, duplicates kept.
    In([&] { UiOptDropSelect(C(RESOLUTION), 5); });
    In([&] { FrNotifyParent(C(RESOLUTION), 6, (void*)(intptr_t)5, nullptr); });
    EXPECT_EQ((std::vector<std::string>{"0", "60", "60", "75"}), Rows(REFRESH));
}

TEST_F(UiOptGraphicsTest, WithoutAUsableModeOnlyTheWindowedRowsRemain) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start({{640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}}));
    Open();
    EXPECT_EQ(3u, Rows(RESOLUTION).size());
    EXPECT_EQ(0, Selected(RESOLUTION));
    EXPECT_EQ((u32)UI_MODE_WINDOWED, Mode());
}

// Full screen in a mode the list leaves out (16 bits): the page keeps that mode as its choice.
TEST_F(UiOptGraphicsTest, AModeTheListLeavesOutStaysTheCurrentChoice) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start({{1024, 768, 60, D3DFMT_R5G6B5}, {640, 480, 60, D3DFMT_X8R8G8B8}}));
    In([&] {
        GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_WIDTH, 1024);
        GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_HEIGHT, 768);
        GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_DEPTH, 16);
        GrDeviceSetMode(nullptr, UI_MODE_FULLSCREEN, 1);
        ASSERT_EQ(1u, GrDeviceApplySettings(nullptr));
    });
    Open();
    EXPECT_EQ(4u, Rows(RESOLUTION).size());
    EXPECT_EQ(3, Selected(RESOLUTION));
    EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Mode());
    // Changing only the multisample level applies without asking and keeps the mode.
    Pick(MULTISAMPLE, 0);
    EXPECT_FALSE(Exists(8));
    EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Mode());
    EXPECT_EQ(1024u, Setting(UI_MODE_FULLSCREEN, UI_SETTING_WIDTH));
}

TEST_F(UiOptGraphicsTest, WindowedVariantsApplyWithoutConfirmation) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    Pick(RESOLUTION, 2);
    EXPECT_EQ(2u, Setting(UI_MODE_WINDOWED, UI_SETTING_BORDERLESS));
    EXPECT_EQ(2u, Number(PR_NUMBER_SCREEN_BORDERLESS));
    EXPECT_FALSE(Exists(8));
    // Changing only the multisample level never asks either.
    Pick(MULTISAMPLE, 0);
    EXPECT_FALSE(Exists(8));
}

TEST_F(UiOptGraphicsTest, FullScreenWaitsForConfirmationAndRevertsWhenNotKept) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    // 1024 x 768 (row 4): full screen at that size, asking for confirmation.
    Pick(RESOLUTION, 4);
    EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Mode());
    EXPECT_EQ(1024u, Setting(UI_MODE_FULLSCREEN, UI_SETTING_WIDTH));
    ASSERT_TRUE(Exists(8));
    // Not answered: after 15 seconds the previous (windowed) choice is back.
    for (u32 s = 0; s < 17 && Exists(8); s++) Frames(1, 1000);
    EXPECT_FALSE(Exists(8));
    EXPECT_EQ((u32)UI_MODE_WINDOWED, Mode());
    EXPECT_EQ(0, Selected(RESOLUTION));
    u32 windowed = 0;
    In([&] { windowed = PrGetFlag(PR_FLAG_WINDOWED); });
    EXPECT_EQ(1u, windowed);

    // Again, now kept (button 6): the choice stays and becomes the one to return to.
    Pick(RESOLUTION, 4);
    ASSERT_TRUE(Exists(8));
    In([&] { FrSendMsg(FrGetChild(C(8), 6), 70, nullptr, nullptr); });
    Frames(2);
    EXPECT_FALSE(Exists(8));
    EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Mode());
    In([&] { windowed = PrGetFlag(PR_FLAG_WINDOWED); });
    EXPECT_EQ(0u, windowed);
    EXPECT_EQ(1024u, Number(PR_NUMBER_SCREEN_SIZE_X));
    EXPECT_EQ(768u, Number(PR_NUMBER_SCREEN_SIZE_Y));
    // A further change reverted by the player (button 4) returns to 1024 x 768.
    Pick(RESOLUTION, 5);
    ASSERT_TRUE(Exists(8));
    EXPECT_EQ(1280u, Setting(UI_MODE_FULLSCREEN, UI_SETTING_WIDTH));
    In([&] { FrSendMsg(FrGetChild(C(8), 4), 70, nullptr, nullptr); });
    Frames(2);
    EXPECT_EQ(4, Selected(RESOLUTION));
    EXPECT_EQ(1024u, Setting(UI_MODE_FULLSCREEN, UI_SETTING_WIDTH));
    EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Mode());
    EXPECT_EQ(1024u, Number(PR_NUMBER_SCREEN_SIZE_X));
}

TEST_F(UiOptGraphicsTest, ARefusedModeIsUndoneAndExplained) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    // Every attempt at the new mode fails; the windowed mode comes back.
    HostGfxInjectFailure("Reset", D3DERR_NOTAVAILABLE, 6);
    HostGfxInjectFailure("CreateDevice", D3DERR_NOTAVAILABLE, 6);
    Pick(RESOLUTION, 5);
    EXPECT_TRUE(Exists(9));
    EXPECT_FALSE(Exists(8));
    EXPECT_EQ(0, Selected(RESOLUTION));
    EXPECT_EQ((u32)UI_MODE_WINDOWED, Mode());
}

// Neither the new mode nor the previous one can be shown: the fatal text, and the game stops.
TEST_F(UiOptGraphicsTest, WhenRevertingFailsTooTheGameStops) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    TestLogCapture log;
    HostGfxInjectFailure("Reset", D3DERR_NOTAVAILABLE, 1000);
    HostGfxInjectFailure("CreateDevice", D3DERR_NOTAVAILABLE, 1000);
    In([&] {
        UiOptDropSelect(C(RESOLUTION), 5);
        FrNotifyParent(C(RESOLUTION), 6, (void*)(intptr_t)5, nullptr);
        ShutSession();
    });
    EXPECT_TRUE(log.Contains("Unable to revert to previous video settings"));
    // The game's context was asked to stop: it ends without being told again.
    for (int i = 0; i < 100 && EvtTestUserCount(); i++) Pump();
    EXPECT_EQ(0u, EvtTestUserCount());
    ctx_ = nullptr;
    page_ = 0;
}

TEST_F(UiOptGraphicsTest, QualityPresetsWriteTheirSettings) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    struct Case {
        i32 position;
        u32 terrain, reflections, shader, filter, shadow, textureLod, post, player;
    } cases[] = {
        {3, 3, 3, 3, 1, 4, 0, 1, 1},
        {0, 1, 0, 1, 0, 1, 1, 0, 0},
        {1, 2, 1, 2, 0, 2, 0, 0, 0},
        {2, 3, 2, 3, 0, 3, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        In([&] {
            UiOptSliderSet(C(QUALITY), c.position);
            FrNotifyParent(C(QUALITY), 7, (void*)(intptr_t)c.position, nullptr);
            EXPECT_EQ(c.terrain, PrGetEnum(PR_ENUM_TERRAIN_QUALITY));
            EXPECT_EQ(c.terrain, MapGetPref(MAP_PREF_TERRAIN));
            EXPECT_EQ(c.reflections, PrGetEnum(PR_ENUM_REFLECTIONS));
            EXPECT_EQ(c.shader, PrGetEnum(PR_ENUM_SHADER_QUALITY));
            EXPECT_EQ(c.shader, GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_SHADER_QUALITY));
            EXPECT_EQ(c.filter, PrGetNumber(PR_NUMBER_TEX_FILTER_MODE));
            EXPECT_EQ(c.shadow, PrGetEnum(PR_ENUM_SHADOW_QUALITY));
            EXPECT_EQ(c.textureLod, PrGetNumber(PR_NUMBER_TEXTURE_LOD));
            EXPECT_EQ(c.textureLod, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_TEXTURE_LOD));
            EXPECT_EQ(c.post, PrGetFlag(PR_FLAG_POST_PROCESS));
            EXPECT_EQ(c.player, PrGetFlag(PR_FLAG_PLAYER_RESOLUTION));
        });
        Frames(1);
    }
}

TEST_F(UiOptGraphicsTest, AutoDetectSetsGammaToOne) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    EXPECT_EQ(65404u, DlgOptGrGammaFromSlider(166));
    EXPECT_EQ(166, DlgOptGrSliderFromGamma(0));  // unset reads as 1.0
    EXPECT_EQ(0, DlgOptGrSliderFromGamma(1));    // below 0.5 held at the slider's end
    EXPECT_EQ(1000, DlgOptGrSliderFromGamma(0xFFFFFFFFu));
    ASSERT_EQ(1u, Start(kModes));
    Open();
    In([&] {
        HFrame advanced = C(0);
        FrSendMsg(FrGetChild(advanced, 14), 70, nullptr, nullptr);  // auto-detect
        EXPECT_EQ(166, UiOptSliderGet(FrGetChild(advanced, 21)));
        EXPECT_EQ(65404u, PrGetNumber(PR_NUMBER_FULLSCREEN_GAMMA));
        EXPECT_EQ(65404u, GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_GAMMA));
        EXPECT_EQ(1u, PrGetFlag(PR_FLAG_VERTICAL_SYNC));
        EXPECT_EQ(0u, PrGetFlag(PR_FLAG_NO_LOD));
    });
}

// The advanced panel's lists and boxes write the device and the preferences; the texture and
// shader settings only when their own list changed.
TEST_F(UiOptGraphicsTest, AdvancedPanelAppliesEachSetting) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start(kModes));
    Open();
    In([&] {
        HFrame adv = C(0);
        auto pick = [&](u32 list, u32 value) {
            ASSERT_TRUE(UiOptDropSelectValue(FrGetChild(adv, list), value));
            FrNotifyParent(FrGetChild(adv, list), 6, nullptr, nullptr);
        };
        pick(18, 3);  // shadows
        EXPECT_EQ(3u, PrGetEnum(PR_ENUM_SHADOW_QUALITY));
        pick(15, 2);  // terrain
        EXPECT_EQ(2u, PrGetEnum(PR_ENUM_TERRAIN_QUALITY));
        EXPECT_EQ(2u, MapGetPref(MAP_PREF_TERRAIN));
        // The texture list's value is stored only through its own change.
        u32 lodBefore = PrGetNumber(PR_NUMBER_TEXTURE_LOD);
        UiOptDropSelectValue(FrGetChild(adv, 17), lodBefore == 2 ? 1 : 2);
        pick(16, 1);  // reflections: applies, but leaves the texture setting alone
        EXPECT_EQ(1u, PrGetEnum(PR_ENUM_REFLECTIONS));
        EXPECT_EQ(lodBefore, PrGetNumber(PR_NUMBER_TEXTURE_LOD));
        pick(17, 2);
        EXPECT_EQ(2u, PrGetNumber(PR_NUMBER_TEXTURE_LOD));
        EXPECT_EQ(2u, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_TEXTURE_LOD));
        pick(19, 2);  // shader quality
        EXPECT_EQ(2u, PrGetEnum(PR_ENUM_SHADER_QUALITY));
        EXPECT_EQ(2u, GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_SHADER_QUALITY));
        // The boxes: vertical sync and no level of detail.
        u32 vsync = PrGetFlag(PR_FLAG_VERTICAL_SYNC);
        FrSendMsg(FrGetChild(adv, 10), 70, nullptr, nullptr);
        EXPECT_EQ(!vsync, PrGetFlag(PR_FLAG_VERTICAL_SYNC));
        EXPECT_EQ(!vsync, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_VSYNC));
        u32 noLod = PrGetFlag(PR_FLAG_NO_LOD);
        FrSendMsg(FrGetChild(adv, 12), 70, nullptr, nullptr);
        EXPECT_EQ(!noLod, PrGetFlag(PR_FLAG_NO_LOD));
    });
}

// The page asks for the height its rows and its advanced panel take (the options window's
// scrolling list gives it no other), and the panel for the height of its own rows: laid out at
// that height, each holds its rows within it.
TEST_F(UiOptGraphicsTest, ThePageAsksForTheHeightOfItsRows) {
    ASSERT_EQ(1u, Start(kModes));
    Open();
    FrSize wanted{0, 0};
    In([&] {
        FrGetLayoutSize(&wanted, page_, FrSize{640, 0});
        FrSetRectAnchored(page_, FrPoint{50, 50}, FrSize{640, wanted.h});
    });
    Frames(2);
    ASSERT_GT(wanted.h, 0.0f);
    In([&] {
        // The page keeps its header's row above the lists whether or not a header shows.
        ExpectRowsFillThePage(page_, wanted.h, 15, false);
        FrPoint at{};
        FrSize panel{}, parent{};
        FrGetGeometry(C(0), &at, &panel, &parent, nullptr);
        ExpectRowsFillThePage(C(0), panel.h, 30);
    });
}

TEST_F(UiOptGraphicsTest, ThePageIsDrawn) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    // The drop lists draw the game's boxes (enabled and disabled).
    PutBmp(134713, 128, 32, 0x3060A0);
    PutBmp(300838, 128, 32, 0x305060);
    ASSERT_EQ(1u, Start(kModes));
    Frames(3);
    std::vector<u32> before = g_pixels;
    Open();
    Frames(3);
    ASSERT_EQ(before.size(), g_pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += (before[i] & 0xFFFFFF) != (g_pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, 200u);
    DropBmps({134713, 300838});
}

}  // namespace
