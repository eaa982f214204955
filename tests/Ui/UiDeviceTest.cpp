// The interface's graphics device: the display mode chosen from the preferences and the
// adapter's modes, the fall-back chain when the runtime refuses a mode, the video-card
// warning, and the frame-rate limit.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "Evt/EvtInternal.h"
#include "Support/TestLog.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

// The warning shown for an unsupported card (an unattended run logs it).
const char kCardWarning[] = "unsupported hardware device";

HostGfxAdapterProfile Profile(u16 vendor, u16 device, std::vector<D3DDISPLAYMODE> extra = {}) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.identifier.VendorId = vendor;
    p.identifier.DeviceId = device;
    for (const D3DDISPLAYMODE& m : extra) p.modes.push_back(m);
    return p;
}

// The back buffers of the runtime's device creations, one per applied mode ("1024x768 fmt 22";
// 22 is 32-bit, 23 16-bit): a refused mode is tried six times (two depth formats, three
// vertex-processing behaviours) before the device gives up on it.
std::vector<std::string> Creations() {
    std::vector<std::string> all;
    for (const std::string& line : HostGfxLog()) {
        if (line.rfind("CreateDevice(", 0) != 0) continue;
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"((\d+x\d+, fmt \d+))"))) all.push_back(m[1]);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < all.size(); i += 6) out.push_back(all[i]);
    return out;
}

class UiDeviceTest : public UiFixture {
protected:
    // Starts the interface (no root frame) with the adapter and preferences given.
    u32 StartWith(const HostGfxAdapterProfile& p, std::function<void()> prefs) {
        HostGfxSetAdapters({p});
        HostGfxLogEnable(true);
        return StartUi(false, [&] {
            PrSetNumber(PR_NUMBER_LAST_DEVICE, p.identifier.DeviceId);  // no card warning
            if (prefs) prefs();
        });
    }
    u32 Mode(u32 mode, u32 index) {
        u32 v = 0;
        In([&] { v = GrDeviceGetModeSetting(nullptr, mode, index); });
        return v;
    }
    u32 Current() {
        u32 v = 0;
        In([&] { v = GrDeviceGetMode(nullptr); });
        return v;
    }
};

// The full-screen size is the preferred one when the adapter offers it at the 24-bit depth,
// its refresh rate the preferred one when offered for that size, else 0 (the adapter's
// choice); a size not offered, or a start with the safe-display keys held, gets 800x600.
TEST_F(UiDeviceTest, FullScreenModeFromPreferencesAndTheAdaptersModes) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    struct Case {
        u32 width, height, refresh, safe;
        u32 wantWidth, wantHeight, wantRefresh;
    } cases[] = {
        {1280, 1024, 75, 0, 1280, 1024, 75},  // offered at 60, 75 and 85
        {1280, 1024, 85, 0, 1280, 1024, 85},
        {1280, 1024, 70, 0, 1280, 1024, 0},   // the rate is not offered
        {1600, 1200, 60, 0, 800, 600, 0},     // only offered at 16 bits
        {1152, 864, 60, 0, 800, 600, 0},      // not offered at all
        {1280, 1024, 75, 1, 800, 600, 0},     // safe display
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.refresh) + (c.safe ? " safe" : ""));
        HostGfxAdapterProfile p = Profile(0x10DE, 0x0040,
                                          {{1280, 1024, 85, D3DFMT_X8R8G8B8},
                                           {1280, 1024, 75, D3DFMT_X8R8G8B8},
                                           {1280, 1024, 60, D3DFMT_X8R8G8B8},
                                           {1600, 1200, 60, D3DFMT_R5G6B5}});
        g_record.modifiersHeld = c.safe;
        ASSERT_EQ(1u, StartWith(p, [&] {
            PrSetFlag(PR_FLAG_WINDOWED, 0);
            PrSetNumber(PR_NUMBER_SCREEN_SIZE_X, c.width);
            PrSetNumber(PR_NUMBER_SCREEN_SIZE_Y, c.height);
            PrSetNumber(PR_NUMBER_REFRESH, c.refresh);
        }));
        EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Current());
        EXPECT_EQ(c.wantWidth, Mode(UI_MODE_FULLSCREEN, UI_SETTING_WIDTH));
        EXPECT_EQ(c.wantHeight, Mode(UI_MODE_FULLSCREEN, UI_SETTING_HEIGHT));
        EXPECT_EQ(c.wantRefresh, Mode(UI_MODE_FULLSCREEN, UI_SETTING_REFRESH));
        EXPECT_EQ(32u, Mode(UI_MODE_FULLSCREEN, UI_SETTING_DEPTH));  // 24 bits asked, taken as 32
        std::vector<std::string> made = Creations();
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(std::to_string(c.wantWidth) + "x" + std::to_string(c.wantHeight) + ", fmt 22", made[0]);
        StopUi();
        HostGfxResetForTests();
    }
}

// A windowed start opens the window at the stored place and size; the old windowed-full-screen
// flag becomes borderless 2 and is cleared; the media-centre flag tries full screen first.
TEST_F(UiDeviceTest, WindowedStartAndTheBorderlessConversion) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    auto place = [] {
        PrSetNumber(PR_NUMBER_WINDOW_POS_X, 30);
        PrSetNumber(PR_NUMBER_WINDOW_POS_Y, 40);
        PrSetNumber(PR_NUMBER_WINDOW_SIZE_X, 640);
        PrSetNumber(PR_NUMBER_WINDOW_SIZE_Y, 360);
    };
    ASSERT_EQ(1u, StartWith(Profile(0x10DE, 0x0040), place));
    EXPECT_EQ((u32)UI_MODE_WINDOWED, Current());
    EXPECT_EQ(640u, Mode(UI_MODE_WINDOWED, UI_SETTING_WIDTH));
    EXPECT_EQ(360u, Mode(UI_MODE_WINDOWED, UI_SETTING_HEIGHT));
    EXPECT_EQ(std::vector<std::string>{"640x360, fmt 22"}, Creations());
    EXPECT_EQ(0u, Mode(UI_MODE_WINDOWED, UI_SETTING_BORDERLESS));
    HostRect r{};
    In([&] { HostWindowGetRect((HostWindow*)GrDeviceGetWindow(nullptr), &r); });
    EXPECT_EQ(30, r.left);
    EXPECT_EQ(40, r.top);
    StopUi();

    // The old windowed-full-screen flag: borderless 2 (the whole work area), the flag cleared.
    HostGfxResetForTests();
    ASSERT_EQ(1u, StartWith(Profile(0x10DE, 0x0040), [&] {
        place();
        PrSetFlag(PR_FLAG_WINDOWED_FULLSCREEN, 1);
    }));
    EXPECT_EQ((u32)UI_MODE_WINDOWED, Current());
    EXPECT_EQ(2u, Mode(UI_MODE_WINDOWED, UI_SETTING_BORDERLESS));
    In([] {
        EXPECT_EQ(2u, PrGetNumber(PR_NUMBER_SCREEN_BORDERLESS));
        EXPECT_EQ(0u, PrGetFlag(PR_FLAG_WINDOWED_FULLSCREEN));
    });
    EXPECT_NE(640u, Mode(UI_MODE_WINDOWED, UI_SETTING_WIDTH));
    StopUi();

    // The media-centre start: full screen although the windowed preference is set.
    HostGfxResetForTests();
    ParamParseText(u"-mce");
    ASSERT_EQ(1u, StartWith(Profile(0x10DE, 0x0040), place));
    EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Current());
    EXPECT_EQ(std::vector<std::string>{"1024x768, fmt 22"}, Creations());
}

// When the runtime refuses the mode: a windowed start tries the window, then the plain
// full-screen modes from 1024x768 at 32 bits down to 640x480 at 16 bits without
// multisampling; when every one fails the start fails with the "no device" alert.
TEST_F(UiDeviceTest, FallsBackThroughThePlainFullScreenModes) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const std::string w = "1024x768, fmt 22", f1 = "1024x768, fmt 22", f2 = "1024x768, fmt 23",
                      f3 = "800x600, fmt 22", f4 = "800x600, fmt 23", f5 = "640x480, fmt 23";
    struct Case {
        u32 refused;  // modes refused before one is taken
        std::vector<std::string> tried;
        u32 depth;
    } cases[] = {
        {0, {w}, 0},
        {1, {w, f1}, 32},
        {2, {w, f1, f2}, 16},
        {3, {w, f1, f2, f3}, 32},
        {5, {w, f1, f2, f3, f4, f5}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        HostGfxAdapterProfile p = Profile(0x10DE, 0x0040);
        p.multiSampleMask = 0xFFFE;  // every sample count offered
        HostGfxSetAdapters({p});
        if (c.refused) HostGfxInjectFailure("CreateDevice", D3DERR_NOTAVAILABLE, 6 * c.refused);
        ASSERT_EQ(1u, StartWith(p, [] {
            PrSetNumber(PR_NUMBER_WINDOW_SIZE_X, 1024);
            PrSetNumber(PR_NUMBER_WINDOW_SIZE_Y, 768);
            PrSetEnum(PR_ENUM_MULTI_SAMPLE, 2);
        }));
        EXPECT_EQ(c.tried, Creations());
        if (c.refused) {
            EXPECT_EQ((u32)UI_MODE_FULLSCREEN, Current());
            EXPECT_EQ(c.depth, Mode(UI_MODE_FULLSCREEN, UI_SETTING_DEPTH));
            EXPECT_EQ(0u, Mode(UI_MODE_FULLSCREEN, UI_SETTING_MULTISAMPLE));
            EXPECT_EQ(0u, Mode(UI_MODE_FULLSCREEN, UI_SETTING_REFRESH));
        } else {
            EXPECT_EQ((u32)UI_MODE_WINDOWED, Current());
            EXPECT_EQ(2u, Mode(UI_MODE_WINDOWED, UI_SETTING_MULTISAMPLE));
        }
        StopUi();
        HostGfxResetForTests();
    }

    // Nothing works: the start fails and says so.
    TestLogCapture log;
    HostGfxSetAdapters({Profile(0x10DE, 0x0040)});
    HostGfxInjectFailure("CreateDevice", D3DERR_NOTAVAILABLE, 1000);
    EXPECT_EQ(0u, StartWith(Profile(0x10DE, 0x0040), nullptr));
    EXPECT_EQ(6u, Creations().size());
    EXPECT_EQ(36u, std::count_if(HostGfxLog().begin(), HostGfxLog().end(),
                                 [](const std::string& l) { return l.rfind("CreateDevice(", 0) == 0; }));
    EXPECT_TRUE(log.Contains("Unable to initialize 3D output"));
    EXPECT_FALSE(log.Contains(kCardWarning));
    // The game's context was asked to stop: it ends without being told again.
    In([] { ShutSession(); });
    for (int i = 0; i < 100 && EvtTestUserCount(); i++) Pump();
    EXPECT_EQ(0u, EvtTestUserCount());
    ctx_ = nullptr;
}

// The card warning: the always-warned cards every time; other cards once per new card, the
// cards of the three known vendors only when listed. An unattended run goes on.
TEST_F(UiDeviceTest, WarnsAboutUnsupportedCardsOncePerNewCard) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    struct Case {
        u16 vendor, device;
        u32 lastDevice;
        bool warned;
        u32 storedAfter;
    } cases[] = {
        {0x10DE, 0x002A, 0x002A, true, 0x002A},   // always warned, even when seen before
        {0x5333, 0x8D04, 0, true, 0},             // always warned; not stored
        {0x10DE, 0x0040, 0, false, 0x0040},       // a known vendor's good card
        {0x10DE, 0x0105, 0, true, 0x0105},        // a known vendor's listed card
        {0x10DE, 0x0105, 0x0105, false, 0x0105},  // seen before
        {0x8086, 0x7125, 0, true, 0x7125},
        {0x1002, 0x4C5A, 0, true, 0x4C5A},
        {0x1002, 0x4C58, 0, false, 0x4C58},
        {0x1AF4, 0x1050, 0, true, 0x1050},        // another vendor
        {0x1AF4, 0x1050, 0x1050, false, 0x1050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vendor) + ":" + std::to_string(c.device));
        TestLogCapture log;
        HostGfxAdapterProfile p = Profile(c.vendor, c.device);
        HostGfxSetAdapters({p});
        ASSERT_EQ(1u, StartUi(false, [&] { PrSetNumber(PR_NUMBER_LAST_DEVICE, c.lastDevice); }));
        EXPECT_EQ(c.warned, log.Contains(kCardWarning));
        In([&] { EXPECT_EQ(c.storedAfter, PrGetNumber(PR_NUMBER_LAST_DEVICE)); });
        Frames(2);
        EXPECT_GT(g_frames, 0u);
        StopUi();
        HostGfxResetForTests();
    }
}

// The frame-rate limit: the request (0 for none) held to the command line's rate or the
// preference (30, 60, the display's refresh), then to 15..400.
TEST_F(UiDeviceTest, FrameRateLimitFromTheRequestTheCommandLineAndThePreference) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartWith(Profile(0x10DE, 0x0040), nullptr));
    struct Case {
        const char16_t* params;
        u32 pref, requested, want;
    } cases[] = {
        {u"", 0, 0, 400},       {u"", 0, 1000, 400},    {u"", 0, 5, 15},   {u"", 0, 100, 100},
        {u"", 1, 0, 30},        {u"", 1, 20, 20},       {u"", 2, 0, 60},   {u"", 2, 100, 60},
        {u"", 3, 0, 60},        {u"", 3, 40, 40},       {u"-fps 25", 2, 0, 25},
        {u"-fps 90", 1, 0, 90}, {u"-fps 90", 1, 50, 50}, {u"-fps 5", 0, 0, 15},
    };
    for (const Case& c : cases) {
        ParamParseText(c.params);
        In([&] {
            PrSetEnum(PR_ENUM_FPS_LIMIT, c.pref);
            UiSetFrameRateLimit(c.requested);
        });
        EXPECT_EQ(c.want, EvtTestFpsLimit()) << "case " << (&c - cases);
    }
}

}  // namespace
