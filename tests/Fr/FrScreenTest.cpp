// The frame framework on a real Direct3D 9 device (the back end over the host's OpenGL): its
// draw cycle run and the drawn picture read back and checked pixel by pixel.
#include <math.h>

#include <functional>
#include <map>
#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Fr/FrTestUtil.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

using namespace frtest;

namespace {

constexpr u32 kW = 1024, kH = 768;

// The colour each frame's procedure fills its client with (layer 4), by frame.
std::map<HFrame, u32> g_fill;
std::function<void(HFrame, const FrDrawRecord*)> g_paint;
std::vector<u32> g_shot;
HGrDevice g_dev = nullptr;

u32 FillProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_DRAW) {
        const FrDrawRecord* rec = (const FrDrawRecord*)in;
        auto it = g_fill.find(r->frame);
        if (it != g_fill.end() && (rec->layers & (1u << 4))) {
            HGrMaterial m = FrColourMaterial(it->second, 7, 0, 0, 0);
            const float rect[4] = {0, 0, rec->width, rec->height};
            const float a[2] = {0, 0}, b[2] = {1, 1};
            HGrModel q = FrModelQuad(rect, m, a, b);
            FrAddModels(r->frame, 1, &q, 4);
            HandleClose(q);
            HandleClose(m);
        }
        if (g_paint) g_paint(r->frame, rec);
        return 0;
    }
    return FrDefProc(r, in, out);
}

u32 g_clear = 0;

// Clears the screen once the cycle's settings are sent (where the game's world would draw) and
// reads the back buffer back once the frame's models are drawn, before it is presented.
u32 ShotProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_NOTICE_DRAW_STEP) GrDeviceClear(g_dev, 3, &g_clear);
    if (r->message == FR_NOTICE_DRAWN) {
        g_shot.assign(kW * kH, 0x12345678);
        const u32 size[2] = {kW, kH};
        GrDeviceCaptureScreen(g_dev, IMG_FORMAT_ARGB_8888, size, g_shot.data());
    }
    return FrDefProc(r, in, out);
}

class FrScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        g_fill.clear();
        g_paint = nullptr;
        g_shot.clear();
        dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(nullptr, dev_);
        g_dev = dev_;
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kW);
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kH);
        ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
        GrDeviceSetDefault(dev_);
        // Everything but the event engine is the framework's own: the real device draws.
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return EvtClientSize{kW, kH}; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.isPlayback = []() { return 0u; };
        FrSetCycleCalls(calls);
        FrStartup(dev_);
        FrShowCursor(0);
        HFrame shot = FrCreate(0, 0, 0, ShotProc, 0, nullptr);
        FrRegisterNotice(shot, FR_NOTICE_DRAWN);
        FrRegisterNotice(shot, FR_NOTICE_DRAW_STEP);
    }
    void TearDown() override {
        g_paint = nullptr;
        FrShutdown();
        FrFormsReset();
        FrSetCycleCalls(old_);
        if (dev_) HandleClose(dev_);
        g_dev = nullptr;
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    // One frame of the cycle over a cleared screen; the picture it drew.
    const std::vector<u32>& Frame(u32 clear) {
        u32 ms = 16;
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        g_clear = clear;
        g_shot.clear();
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
        EXPECT_EQ(kW * kH, g_shot.size()) << "no picture was captured";
        if (g_shot.size() != kW * kH) g_shot.assign(kW * kH, 0);
        return g_shot;
    }
    HFrame Place(HFrame parent, float x, float y, float w, float h, u32 colour, u32 style = 0, FrProc proc = FillProc) {
        HFrame f = FrCreate(parent, style, 0, proc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        if (colour) g_fill[f] = colour;
        return f;
    }
    // The pixel at screen units (x, y), y counted up from the bottom as the frames count it.
    static u32 At(const std::vector<u32>& px, float x, float y) {
        u32 col = (u32)x, row = kH - 1 - (u32)y;
        return px[row * kW + col] | 0xFF000000u;
    }
    static bool Near(u32 a, u32 b, u32 tolerance = 3) {
        for (u32 s = 0; s < 24; s += 8) {
            i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
            if (d < -(i32)tolerance || d > (i32)tolerance) return false;
        }
        return true;
    }
    // Source over destination with the source's alpha a (0..1), opaque result.
    static u32 Over(u32 src, float a, u32 dst) {
        u32 out = 0xFF000000u;
        for (u32 s = 0; s < 24; s += 8)
            out |= (u32)lrintf((float)(src >> s & 255) * a + (float)(dst >> s & 255) * (1 - a)) << s;
        return out;
    }
    HGrDevice dev_ = nullptr;
    FrCycleCalls old_{};
};

#define EXPECT_PIXEL(px, x, y, want) \
    EXPECT_TRUE(Near(At(px, x, y), want)) << "at " << (x) << "," << (y) << ": " << std::hex << At(px, x, y) << " want " << (want)

TEST_F(FrScreenTest, FramesDrawInTreeOrderWithPopupsOnTop) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, red = 0xFFE02020, green = 0xFF20C020, blue = 0xFF2020E0, yellow = 0xFFE0E020;
    HFrame a = Place(0, 100, 100, 300, 200, red);
    Place(0, 250, 150, 300, 200, green);   // B: a later sibling of A, over it
    Place(a, 150, 50, 100, 100, blue);     // A1: A's child, over B all the same
    Place(0, 330, 220, 100, 100, yellow, FR_STYLE_POPUP);
    const std::vector<u32>& px = Frame(clear);
    EXPECT_PIXEL(px, 50, 50, clear);
    EXPECT_PIXEL(px, 120, 120, red);
    EXPECT_PIXEL(px, 300, 200, blue);    // A, B and A1
    EXPECT_PIXEL(px, 360, 180, green);   // A and B
    EXPECT_PIXEL(px, 500, 320, green);   // B alone
    EXPECT_PIXEL(px, 340, 240, yellow);  // A1 and the popup
    EXPECT_PIXEL(px, 420, 310, yellow);  // B and the popup
    EXPECT_PIXEL(px, 600, 600, clear);
    // The edges land on whole pixels: A's left column is red, the one before it is not.
    EXPECT_PIXEL(px, 100, 120, red);
    EXPECT_PIXEL(px, 99, 120, clear);
    EXPECT_PIXEL(px, 120, 100, red);
    EXPECT_PIXEL(px, 120, 99, clear);
    EXPECT_PIXEL(px, 399, 120, red);
    EXPECT_PIXEL(px, 400, 120, clear);
}

}  // namespace
