// The core actions' drop-down drawn on the Direct3D 9 back end: the parts its host's look asks
// for, by their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Fr/FrInt.h"
#include "Gm/GmCoreAction.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"

namespace {

constexpr u32 W = 1024, H = 768;
constexpr u32 kClear = 0xFF102030;
std::vector<u32> g_px;

void CaptureAndEnd(HGrDevice device) {
    g_px.assign(W * H, 0);
    const u32 size[2] = {W, H};
    GrDeviceCaptureScreen(device, IMG_FORMAT_ARGB_8888, size, g_px.data());
    GrDeviceEndFrame(device);
}

// The host's own look: one 40-unit square of each part kind 0-6 in a row along its bottom.
u32 HostProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_DRAW && (((const FrDrawRecord*)in)->layers & 0x10))
        for (u32 kind = 0; kind <= 6; kind++) {
            const float rect[4] = {40.0f * kind, 0, 40.0f * kind + 40, 40};
            FrSendDrawText(r->frame, kind, 0, rect, 4, nullptr);
        }
    return FrDefProc(r, in, out);
}

class GmCoreActionDraw : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
        dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev_, nullptr);
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        ASSERT_EQ(GrDeviceApplySettings(dev_), 1u);
        GrDeviceSetDefault(dev_);
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return EvtClientSize{W, H}; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.isPlayback = []() { return 0u; };
        calls.endFrame = CaptureAndEnd;
        calls.setCursor = [](HGrDevice, HGrTexture, const i32*) {};
        calls.applySettings = [](HGrDevice d) {
            GrDeviceApplySettings(d);
            GrDeviceClear(d, 3, &kClear);
        };
        FrSetCycleCalls(calls);
        FrStartup(dev_);
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            FrShutdown();
            FrSetCycleCalls(old_);
        }
        if (dev_) HandleClose(dev_);
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        g_px.clear();
    }
    void Frame() {
        u32 ms = 16;
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
    }
    // The pixel at (x, y) from the top left, 0xRRGGBB.
    u32 At(u32 x, u32 y) { return g_px[(size_t)y * W + x] & 0xFFFFFF; }
    HGrDevice dev_ = nullptr;
    bool started_ = false;
    FrCycleCalls old_{};
};

TEST_F(GmCoreActionDraw, TheHostsPartsPaintInTheirKindsColours) {
    HFrame host = FrCreate(0, 0, 0, HostProc, 0, nullptr);
    FrPushProc(host, GmCoreActionProc, 0);
    FrSetRectAnchored(host, FrPoint{100, 200}, FrSize{280, 40});
    Frame();
    Frame();
    ASSERT_EQ(W * H, g_px.size());
    // The middle of each square (y grows upward: the host's top edge is 240 units up).
    u32 got[7];
    for (u32 kind = 0; kind <= 6; kind++) got[kind] = At(100 + 40 * kind + 20, H - 220);
    // Kinds 1 and 2 are opaque dark and mid grey; 3, 4 and 5 lay half of white, blue and
    // green over what is under them; kinds 0 and 6 leave the screen's own colour.
    const u32 want[7] = {0x102030, 0x404040, 0x808080, 0x889098, 0x485098, 0x489058, 0x102030};
    for (u32 kind = 0; kind <= 6; kind++) {
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_NEAR((int)(want[kind] >> shift & 0xFF), (int)(got[kind] >> shift & 0xFF), 3)
                << "kind " << kind << " channel " << shift;
    }
    FrDestroy(host);
}

}  // namespace
