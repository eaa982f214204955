// The draw cycle on the graphics core with its recording back end: what a drawn frame hands
// to the device, in order, and the capture files written while recorded events play back.
#include <unistd.h>

#include <filesystem>

#include "Fr/FrDrawTest.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrTestBackEnd.h"

using namespace frtest;

namespace {

u32 g_playback = 0;

class FrDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_drawLayers.clear();
        g_draws.clear();
        g_hook = nullptr;
        g_onDraw = nullptr;
        dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetDefault(dev_);
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return EvtClientSize{1024, 768}; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.adapterCaps = [](HGrDevice) { return 0x40u; };
        calls.isPlayback = []() { return g_playback; };
        FrSetCycleCalls(calls);
        g_material = FrColourMaterial(0xFFFFFFFFu, 7, 0, 0, 0);
    }
    void TearDown() override {
        FrShutdown();
        FrSetCycleCalls(old_);
        HandleClose(g_material);
        g_material = nullptr;
        HandleClose(dev_);
        GrTransShutdown();
        g_playback = 0;
    }
    void Frame() {
        u32 ms = 16;
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
    }
    HFrame Place(float x, float y, float w, float h, u32 layers) {
        HFrame f = FrCreate(0, 0, 0, DrawProc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        g_drawLayers[f] = layers;
        return f;
    }
    std::vector<u32> Ops() {
        std::vector<u32> out;
        for (const GrTestRecord& r : be_.All())
            if (r.op() != DDI_OP_BATCH_STATE) out.push_back(r.op());
        return out;
    }
    GrTestBackEnd be_{GR_BACKEND_DX9};
    HGrDevice dev_ = nullptr;
    FrCycleCalls old_{};
};

TEST_F(FrDeviceTest, ADrawnFrameSetsTheViewportDrawsAndPresents) {
    FrStartup(dev_);
    Place(0, 0, 100, 100, 0x41);
    Place(200, 0, 100, 100, 0x1);
    be_.Clear();
    Frame();
    std::vector<u32> ops = Ops();
    // The screen's viewport first, the models after it, the full screen again, then the frame ends.
    auto first = [&](u32 op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
    auto last = [&](u32 op) { return std::find(ops.rbegin(), ops.rend(), op).base() - ops.begin() - 1; };
    ASSERT_NE((long)ops.size(), first(DDI_OP_SET_VIEWPORT));
    ASSERT_NE((long)ops.size(), first(DDI_OP_PRESENT));
    EXPECT_EQ(2, std::count(ops.begin(), ops.end(), DDI_OP_SET_VIEWPORT));
    long draws = std::count(ops.begin(), ops.end(), DDI_OP_DRAW_GEOSET) +
                 std::count(ops.begin(), ops.end(), DDI_OP_DRAW_BATCH) +
                 std::count(ops.begin(), ops.end(), DDI_OP_DRAW_GROUP);
    EXPECT_GE(draws, 1);
    EXPECT_LT(last(DDI_OP_SET_VIEWPORT), first(DDI_OP_PRESENT));
    // A second frame with nothing dirty draws the same list again.
    be_.Clear();
    Frame();
    ops = Ops();
    EXPECT_EQ(2, std::count(ops.begin(), ops.end(), DDI_OP_SET_VIEWPORT));
}

// The starter closes its own handle once the start is done (as the interface start does):
// the framework keeps drawing on the device until its shut-down lets go of it.
TEST_F(FrDeviceTest, DrawingGoesOnAfterTheStarterClosedItsHandle) {
    HGrDevice mine = HandleDuplicate(dev_);
    FrStartup(mine);
    HandleClose(mine);
    Place(0, 0, 100, 100, 0x41);
    be_.Clear();
    Frame();
    Frame();
    std::vector<u32> ops = Ops();
    EXPECT_EQ(2, std::count(ops.begin(), ops.end(), DDI_OP_PRESENT));
}

HFrame g_victim = 0;

u32 DestroyOnDrawn(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_NOTICE_DRAWN && g_victim) {
        FrDestroy(g_victim);
        g_victim = 0;
    }
    return FrDefProc(r, in, out);
}

TEST_F(FrDeviceTest, AFrameDestroyedAfterTheRenderCallsLetsGoOfItsModelsAfterTheFrameEnds) {
    FrStartup(dev_);
    HFrame watcher = FrCreate(0, 0, 0, DestroyOnDrawn, 0, nullptr);
    FrRegisterNotice(watcher, FR_NOTICE_DRAWN);
    g_victim = Place(0, 0, 100, 100, 0x41);
    Frame();
    EXPECT_EQ(0u, g_victim);
    Frame();
}

TEST_F(FrDeviceTest, PlaybackWithACaptureFolderWritesOneBitmapPerFrame) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("frcapture" + std::to_string(getpid()));
    fs::create_directories(dir / "Capture");
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    g_playback = 1;
    GrDeviceApplySettings(dev_);  // nothing is pending when the framework starts
    be_.Clear();
    GrDeviceApplySettings(dev_);
    EXPECT_TRUE(be_.Ops(DDI_OP_APPLY_SETTINGS).empty());
    FrStartup(dev_);
    EXPECT_EQ(-1, FrCursorShowCounter()) << "the pointer is hidden during playback";
    Place(0, 0, 100, 100, 0x1);
    be_.Clear();
    Frame();
    // The first frame applies the hidden 640 x 480 display the bitmaps are read from.
    bool sized = false;
    for (const GrTestRecord& r : be_.Ops(DDI_OP_APPLY_SETTINGS))
        if (r.as<DdiApplySettings>()->dirty & 0x2000) sized = true;
    EXPECT_TRUE(sized);
    Frame();
    FrShutdown();
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(dir / "Capture" / "00000000.bmp"));
    EXPECT_TRUE(fs::exists(dir / "Capture" / "00000001.bmp"));
    EXPECT_FALSE(fs::exists(dir / "Capture" / "00000002.bmp"));
    // A 640 x 480 bitmap of 24-bit pixels, once the file layer's background write is done.
    auto whole = [&] {
        std::error_code error;
        uintmax_t size = fs::file_size(dir / "Capture" / "00000000.bmp", error);
        return !error && size >= 54u + 640 * 480 * 3;
    };
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !whole() && std::chrono::steady_clock::now() < until;)
        usleep(1000);
    std::vector<u8> header(26);
    if (FILE* f = fopen((dir / "Capture" / "00000000.bmp").c_str(), "rb")) {
        EXPECT_EQ(26u, fread(header.data(), 1, 26, f));
        fclose(f);
    }
    EXPECT_EQ('B', header[0]);
    EXPECT_EQ('M', header[1]);
    EXPECT_EQ(640u, header[18] | header[19] << 8);
    EXPECT_EQ(480u, header[22] | header[23] << 8);
    EXPECT_GE(fs::file_size(dir / "Capture" / "00000000.bmp"), 54u + 640 * 480 * 3);
    fs::remove_all(dir);
}

}  // namespace
