// Start-up, tick smoothing, the draw cycle's order and the screen size.
#include <cstring>

#include "Fr/FrTestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

using namespace frtest;

namespace {

// Drives the frame cycle by calling its tick, draw and resize handlers directly, while lambdas
// stand in for the device and window calls and append a word to g_device. Two logs describe a run:
// g_device holds what reached the device, in order, and g_calls holds the messages frames
// received. Start must come before ticks and draws; it empties both logs, so later checks see just
// what the test caused. The lambdas capture nothing, which is why the log and the client size are
// globals that SetUp resets for each test.
std::vector<std::string> g_device;
u32 g_clientW = 1024, g_clientH = 768;

class FrCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_device.clear();
        g_hook = nullptr;
        g_clientW = 1024;
        g_clientH = 768;
        // Installed before FrStartup, because start-up itself attaches the device and subscribes
        // to events. The call returns the table it replaces, which TearDown puts back.
        old_ = FrSetCycleCalls(FrCycleCalls{
            [](HGrDevice) { g_device.push_back("attach"); },
            [](HGrDevice) { g_device.push_back("apply"); },
            [](HGrDevice) { g_device.push_back("clearDepth"); },
            [](HGrDevice) { g_device.push_back("endFrame"); },
            []() { return EvtClientSize{g_clientW, g_clientH}; },
            [](u32 kind, EvtHandler, i32) { g_device.push_back("subscribe " + std::to_string(kind)); },
            [](u32, EvtHandler) {},
            nullptr,
            [](HGrDevice, HGrTexture, const i32*) { g_device.push_back("cursor"); },
        });
    }
    void Start() {
        // 7 is only a number cast to a handle; the lambdas ignore their device argument, so no
        // real device is needed.
        FrStartup((HGrDevice)7);
        root_ = FrGetRoot()->handle;
        watcher_ = FrCreate(0, 0, 0, ProcA, 0, nullptr);
        // Registers the watcher for the whole range that Notices filters on; a code outside 60 to
        // 69 would need both places changed.
        for (u32 code = 60; code <= 69; code++) FrRegisterNotice(watcher_, code);
        g_calls.clear();
        // The start-up part of the device log is set aside for the start-up test before the log is
        // emptied.
        startCalls_ = g_device;
        g_device.clear();
    }
    std::vector<std::string> startCalls_;
    // Shuts down while the replaced calls are still installed, and restores the old table last.
    // The font level goes back to 0 because the screen extent test leaves it at -1.
    void TearDown() override {
        FrShutdown();
        GrTransShutdown();
        FrFontSetLevel(0);
        FrSetCycleCalls(old_);
    }
    // The payload is one u32 of milliseconds, and the size field must say 4: a tick announced as 8
    // bytes asserts.
    void Tick(u32 ms) {
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&info, &ms);
    }
    void Draw() {
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &draw_};
        FrOnDraw(&info, nullptr);
    }
    void Resize(u32 w, u32 h) {
        u32 wh[2] = {w, h};
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_RESIZED, 8, nullptr, nullptr};
        FrOnResize(&info, wh);
    }
    // Keeps the order of arrival and drops the watcher's other messages, so a test can compare the
    // exact sequence.
    std::vector<u32> Notices() {
        std::vector<u32> out;
        for (u32 m : Messages("A", watcher_))
            if (m >= 60 && m <= 69) out.push_back(m);
        return out;
    }
    FrCycleCalls old_{};
    EvtDrawRecord draw_{};
    HFrame root_ = 0, watcher_ = 0;
};

TEST_F(FrCycleTest, StartupMakesRootOneAndRefusesASecondStart) {
    Start();
    EXPECT_EQ(1u, root_);
    // The whole vector is compared, so a subscription that is added, dropped or moved fails here.
    EXPECT_EQ((std::vector<std::string>{"attach", "subscribe 1", "subscribe 2", "subscribe 3", "subscribe 5",
                                        "subscribe 16", "subscribe 15", "subscribe 17", "subscribe 18",
                                        "subscribe 19", "subscribe 20", "subscribe 21", "subscribe 22",
                                        "subscribe 23", "subscribe 25", "subscribe 26", "subscribe 29",
                                        "subscribe 30", "subscribe 31", "subscribe 28", "subscribe 32", "subscribe 33",
                                        "subscribe 35", "subscribe 37"}),
              startCalls_);
    EXPECT_TRUE(FrGetState(root_) & FR_STATE_ALIVE);
    EXPECT_ED_ASSERT_IN(FrStartup((HGrDevice)7), "FrCycle");
}

TEST_F(FrCycleTest, TickSmoothing) {
    Start();
    // Each row: raw milliseconds, the smoothed seconds expected.
    const std::pair<u32, float> ticks[] = {
        {16, 0.02825f},                  // 0.03 + (0.016 - 0.03) / 8, carry -0.01225
        {16, 0.0251875f},                // average 0.02671875, plus carry / 8; carry -0.0214375
        {300, 0.2785625f},               // taken whole, plus the carry
    };
    // With the rows above, the raw ticks sum to 0.016 + 0.016 + 0.3 = 0.332 and the smoothed ones
    // to 0.02825 + 0.0251875 + 0.2785625 = 0.332.
    float rawSum = 0, smoothSum = 0;
    for (auto& t : ticks) {
        float s = FrSmoothTick(t.first * 0.001f);
        EXPECT_NEAR(t.second, s, 1e-6f) << t.first;
        rawSum += t.first * 0.001f;
        smoothSum += s;
    }
    // The long tick returns the carried-away time: nothing is lost.
    EXPECT_NEAR(rawSum, smoothSum, 1e-6f);
}

TEST_F(FrCycleTest, TickReleasesHandlesAndDeliversNotice) {
    Start();
    HFrame f = FrCreate(0, 0, 0, ProcB, 0, nullptr);
    FrDestroy(f);
    float seen[2] = {};
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_NOTICE_TICK) memcpy(seen, in, sizeof seen);
        return -1;
    };
    // A destroyed frame's handle is held back until the next tick: this create must get another
    // one, and the create after Tick gets f again.
    EXPECT_NE(f, FrCreate(0, 0, 0, ProcB, 0, nullptr));
    Tick(16);
    // The tick notice carries two floats: the smoothed seconds first, then the raw ones.
    EXPECT_NEAR(0.02825f, seen[0], 1e-6f);
    EXPECT_NEAR(0.016f, seen[1], 1e-6f);
    EXPECT_EQ(f, FrCreate(0, 0, 0, ProcB, 0, nullptr));
}

TEST_F(FrCycleTest, DrawCycleOrderAndInvalidSize) {
    Start();
    Draw();  // no tick yet: nothing
    EXPECT_TRUE(Notices().empty());
    Tick(16);
    g_calls.clear();
    Draw();
    EXPECT_EQ((std::vector<u32>{60, 67, 68}), Notices());
    // The standard cursor goes to the device once.
    EXPECT_EQ((std::vector<std::string>{"apply", "cursor", "endFrame"}), g_device);

    // An empty window: time is collected and handed to the first draw after it returns.
    Resize(0, 0);
    g_calls.clear();
    g_device.clear();
    // Keeps the last step heard; -1 would show that no draw step notice came at all.
    float dt = -1;
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_NOTICE_DRAW_STEP) dt = *(float*)in;
        return -1;
    };
    // Each tick and draw pair yields only 61 and 60. Notices 67 and 68, seen in a full draw, are
    // absent, and nothing reaches the device.
    for (int i = 0; i < 5; i++) {
        Tick(300);
        Draw();
    }
    EXPECT_EQ((std::vector<u32>{61, 60, 61, 60, 61, 60, 61, 60, 61, 60}), Notices());
    EXPECT_TRUE(g_device.empty());
    Resize(800, 600);
    Tick(16);
    Draw();
    // Five ticks of 300 ms collect about 1.5 s, yet the step handed over is 1.0: the collected
    // time is capped at one second.
    EXPECT_FLOAT_EQ(1.0f, dt);
    EXPECT_EQ((std::vector<std::string>{"apply", "clearDepth", "endFrame"}), g_device);
    g_device.clear();
    // No tick is needed between two draws. The depth clear belongs to the first draw after the
    // resize and is not repeated.
    Draw();
    EXPECT_EQ((std::vector<std::string>{"apply", "endFrame"}), g_device);
    EvtDispatchInfo noRecord{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, nullptr};
    EXPECT_ED_ASSERT_IN(FrOnDraw(&noRecord, nullptr), "FrCycle");
    u32 three[2] = {};
    EvtDispatchInfo badTick{EVT_ORIGIN_LIVE, EVT_TICK, 8, nullptr, nullptr};
    EXPECT_ED_ASSERT_IN(FrOnTick(&badTick, three), "FrCycle");
}

TEST_F(FrCycleTest, ScreenExtentAndPixelUnit) {
    Start();
    struct Case {
        u32 w, h;
        i32 level;
        float ex, ey, unit;
    };
    // The extent is the pixel size divided by a scale. At 640 x 480 the scale is k, about 0.808,
    // giving 792 x 594 while the pixel unit stays 1. At 1000 x 700, or at 1024 x 768 with level
    // -1, it is 0.9, giving 1111.1 x 777.8 and 1137.8 x 853.3 with a unit of 1.111.
    const float k = 640.0f / 792.0f;
    const Case cases[] = {
        {640, 480, 0, 640 / k, 480 / k, 1.0f},
        {1024, 768, 0, 1024, 768, 1.0f},
        {1152, 864, 0, 1152, 864, 1.0f},
        {1000, 700, 0, 1000 / 0.9f, 700 / 0.9f, 1 / 0.9f},
        {800, 600, 0, 800 / 0.9f, 600 / 0.9f, 1 / 0.9f},
        {1024, 768, -1, 1024 / 0.9f, 768 / 0.9f, 1 / 0.9f},
    };
    for (const Case& c : cases) {
        // The level is set first so that the size call works with it.
        FrFontSetLevel(c.level);
        FrSetScreenSize(c.w, c.h);
        FrSize extent;
        FrGetScreenExtent(&extent);
        float ex = extent.w, ey = extent.h;
        EXPECT_NEAR(c.ex, ex, c.ex * 0.002f) << c.w << "x" << c.h;
        EXPECT_NEAR(c.ey, ey, c.ey * 0.002f) << c.w << "x" << c.h;
        EXPECT_NEAR(c.unit, FrGetPixelUnit(), 1e-4f) << c.w << "x" << c.h;
    }
}

TEST_F(FrCycleTest, ScreenSizeNoticeOnlyOnPixelChange) {
    Start();
    FrSetScreenSize(800, 600);
    FrSetScreenSize(800, 600);
    EXPECT_EQ(1u, CountOf(FR_NOTICE_SCREEN_SIZE));
    g_calls.clear();
    // The client size now agrees with the 800 x 600 set above, so changing the scale setting
    // brings no pixel change and no size notice.
    g_clientW = 800;
    g_clientH = 600;
    FrSetUiScaleSetting(1);
    EXPECT_EQ(1, FrGetUiScaleSetting());
    EXPECT_EQ(0u, CountOf(FR_NOTICE_SCREEN_SIZE));
    u32 seen[2] = {};
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_NOTICE_LANGUAGE) memcpy(seen, in, sizeof seen);
        return -1;
    };
    FrDisplayChanged(3, 3);
    EXPECT_EQ(3u, seen[0]);
    EXPECT_EQ(1u, seen[1]);
}

}  // namespace

namespace {

TEST_F(FrCycleTest, SoftwareCursorWhenTheDeviceCannotShowOne) {
    // Swapping in an empty table is the way to read the current one. The copy keeps SetUp's
    // lambdas, gains three more and goes back before Start; old_ still holds the table from before
    // SetUp.
    FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
    calls.adapterCaps = [](HGrDevice) { return 0u; };
    calls.renderModels = [](HGrDevice, u32 n, const HGrModel*, u32) { g_device.push_back("render " + std::to_string(n)); };
    calls.loadImage = [](const wchar*) {
        std::vector<u32> pixels(32 * 32, 0xFFFFFFFFu);
        return FrPixelTexture(pixels.data(), 32, 32, 0x44);
    };
    FrSetCycleCalls(calls);
    Start();
    ASSERT_NE(nullptr, FrCursorSoftwareModel());
    FrSetStdCursorImage(0, u"Hand", FrPoint{16, 16});
    HGrModel m = FrCursorSoftwareModel();
    ASSERT_NE(nullptr, m);
    // The hot spot's texel centre lies on the mouse point.
    GrVertexData* v = IGrModelFromHandle(m)->parts.data[0].geoset->vertexData;
    const float* p = (const float*)v->bytes.data;
    // Vertices are five floats apart, so p[0] and p[1] are the first corner and p[15] and p[16]
    // the fourth. Texel 16 has its centre at 16.5: x runs from -16.5 to 32 - 16.5 = 15.5, and y,
    // pointing up, from 16.5 - 32 = -15.5 to 16.5.
    EXPECT_FLOAT_EQ(-16.5f, p[0]);
    EXPECT_FLOAT_EQ(-15.5f, p[1]);
    EXPECT_FLOAT_EQ(15.5f, p[15]);
    EXPECT_FLOAT_EQ(16.5f, p[16]);
    Tick(16);
    Draw();
    EXPECT_EQ((std::vector<std::string>{"apply", "render 1", "endFrame"}), g_device);
    g_device.clear();
    FrShowCursor(0);
    Draw();
    EXPECT_EQ((std::vector<std::string>{"apply", "endFrame"}), g_device);
    // Balances the hide above, so that the cursor is not left hidden.
    FrShowCursor(1);
}

}  // namespace
