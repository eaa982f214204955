// A game-window fixture drawn: its game context with the graphics device over the Direct3D 9
// back end and the runtime stand-in, the frame framework started on it in place of the
// fixture's bare root, the interface shell's parts registered, and each drawn frame read back
// so that tests look at its pixels. `Base` is a fixture with the game's event context (In,
// StartLocal, Pump).
#pragma once
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Evt/Evt.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"
#include "Ui/Ui.h"

namespace gmtest {

constexpr u32 kDrawnW = 1024, kDrawnH = 768;  // the size at which a frame unit is a pixel
constexpr u32 kDrawnClear = 0xFF102030;
inline std::vector<u32> g_drawnPixels;

inline void DrawnCaptureAndEnd(HGrDevice device) {
    g_drawnPixels.assign(kDrawnW * kDrawnH, 0);
    const u32 size[2] = {kDrawnW, kDrawnH};
    GrDeviceCaptureScreen(device, IMG_FORMAT_ARGB_8888, size, g_drawnPixels.data());
    GrDeviceEndFrame(device);
}

template <class Base>
class GmDrawn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
        this->StartLocal();
        this->In([this] {
            dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
            ASSERT_NE(nullptr, dev_);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kDrawnW);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kDrawnH);
            ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
            GrDeviceSetDefault(dev_);
            FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
            old_ = calls;
            calls.attach = [](HGrDevice) {};
            calls.clientSize = []() { return EvtClientSize{kDrawnW, kDrawnH}; };
            calls.subscribe = [](u32, EvtHandler, i32) {};
            calls.unsubscribe = [](u32, EvtHandler) {};
            calls.isPlayback = []() { return 0u; };
            calls.endFrame = DrawnCaptureAndEnd;
            calls.setCursor = [](HGrDevice, HGrTexture, const i32*) {};
            calls.applySettings = [](HGrDevice d) {
                GrDeviceApplySettings(d);
                GrDeviceClear(d, 3, &kDrawnClear);
            };
            FrSetCycleCalls(calls);
            // The framework starts with a root of its own.
            if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
            FrStartup(dev_);
            started_ = true;
            gmtest::RegisterDisplayWindows();
        });
    }
    void TearDown() override {
        if (this->ctx_ && started_)
            this->In([this] {
                FrShutdown();
                FrSetCycleCalls(old_);
            });
        Base::TearDown();
        if (dev_) HandleClose(dev_);
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        g_drawnPixels.clear();
    }
    // One frame: the framework's tick (seconds) and draw, the picture read back.
    void Frame(float seconds = 0.016f) {
        this->In([&] {
            u32 ms = (u32)lroundf(seconds * 1000);
            EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
            FrOnTick(&tick, &ms);
            EvtDrawRecord record{};
            EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
            FrOnDraw(&draw, nullptr);
        });
        this->Pump();  // the file reads of the textures between frames
    }
    // Frames until the pictures asked for are read.
    void Settle() {
        for (u32 i = 0; i < 4; i++) Frame(0.001f);
    }
    // Frames until four have been drawn and read back: the framework's smoothed clock skips
    // the drawing of a frame now and then (after a change of pace, for a dozen frames).
    void Drawn() {
        for (u32 i = 0, drawn = 0; drawn < 4 && i < 200; i++) {
            g_drawnPixels.clear();
            Frame();
            if (!g_drawnPixels.empty()) drawn++;
        }
    }
    // The pixel at (x, y) from the top left, 0xRRGGBB.
    u32 At(u32 x, u32 y) const { return g_drawnPixels.empty() ? 0 : g_drawnPixels[(size_t)y * kDrawnW + x] & 0xFFFFFF; }
    // A frame at (x, y) from the top left of the screen with the given size.
    HFrame Place(HFrame frame, float x, float y, float w, float h) {
        this->In([&] { FrSetRectAnchored(frame, FrPoint{x, (float)kDrawnH - y - h}, FrSize{w, h}); });
        return frame;
    }
    HGrDevice dev_ = nullptr;
    bool started_ = false;
    FrCycleCalls old_{};
};

// Whether two colours (0xRRGGBB) are within tolerance in each channel.
inline bool NearColour(u32 a, u32 b, int tolerance = 6) {
    for (u32 shift : {0u, 8u, 16u})
        if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

}  // namespace gmtest
