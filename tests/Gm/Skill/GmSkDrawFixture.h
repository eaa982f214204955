// The skill windows drawn: the skill fixture's game context with the graphics device over the
// Direct3D 9 back end and the runtime stand-in, the frame framework started on it in place of
// the fixture's bare root, the interface shell's parts registered, and each drawn frame read
// back so that tests look at its pixels.
#pragma once
#include <math.h>

#include <vector>

#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"
#include "Ui/Ui.h"

namespace sktest {

constexpr u32 kW = 1024, kH = 768;  // the size at which a frame unit is a pixel
constexpr u32 kClear = 0xFF102030;
inline std::vector<u32> g_px;

inline void CaptureAndEnd(HGrDevice device) {
    g_px.assign(kW * kH, 0);
    const u32 size[2] = {kW, kH};
    GrDeviceCaptureScreen(device, IMG_FORMAT_ARGB_8888, size, g_px.data());
    GrDeviceEndFrame(device);
}

class SkDrawFixture : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
        StartLocal();
        In([this] {
            dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
            ASSERT_NE(nullptr, dev_);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kW);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kH);
            ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
            GrDeviceSetDefault(dev_);
            FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
            old_ = calls;
            calls.attach = [](HGrDevice) {};
            calls.clientSize = []() { return EvtClientSize{kW, kH}; };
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
            // The framework starts with a root of its own.
            if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
            FrStartup(dev_);
            started_ = true;
            UiRegisterGameWindows();
        });
    }
    void TearDown() override {
        if (ctx_ && started_)
            In([this] {
                FrShutdown();
                FrSetCycleCalls(old_);
            });
        SkFixture::TearDown();
        if (dev_) HandleClose(dev_);
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        g_px.clear();
    }
    // One frame: the framework's tick (seconds) and draw, the picture read back.
    void Frame(float seconds = 0.016f) {
        In([&] {
            u32 ms = (u32)lroundf(seconds * 1000);
            EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
            FrOnTick(&tick, &ms);
            EvtDrawRecord record{};
            EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
            FrOnDraw(&draw, nullptr);
        });
        Pump();  // the file reads of the textures between frames
    }
    // Frames until the pictures asked for are read.
    void Settle() {
        for (u32 i = 0; i < 4; i++) Frame(0.001f);
    }
    // The pixel at (x, y) from the top left, 0xRRGGBB.
    u32 At(u32 x, u32 y) const { return g_px.empty() ? 0 : g_px[(size_t)y * kW + x] & 0xFFFFFF; }
    // A frame at (x, y) from the top left of the screen with the given size.
    HFrame Place(HFrame frame, float x, float y, float w, float h) {
        In([&] { FrSetRectAnchored(frame, FrPoint{x, (float)kH - y - h}, FrSize{w, h}); });
        return frame;
    }
    HGrDevice dev_ = nullptr;
    bool started_ = false;
    FrCycleCalls old_{};
};

// Whether two colours (0xRRGGBB) are within tolerance in each channel.
inline bool Near(u32 a, u32 b, int tolerance = 6) {
    for (u32 shift : {0u, 8u, 16u})
        if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

}  // namespace sktest
