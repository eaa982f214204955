// A graphics-core device on the Direct3D 9 back end over the runtime stand-in.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Gr/GrDev.h"
#include "Img/Img.h"

class Dx9Fixture : public ::testing::Test {
protected:
    static constexpr u32 W = 64, H = 48;
    HGrDevice dev = nullptr;

    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
    }
    void TearDown() override {
        // Closed before the counts below are checked; a test that closes dev itself must null it,
        // or it would be closed twice.
        if (dev) HandleClose(dev);
        EXPECT_EQ(Dx9DdiTableSize(), 0u);
        EXPECT_EQ(Dx9BindRefCount(), 0u);
        Dx9DevSetClockForTests(nullptr, nullptr);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    // A device whose window is W x H, settings applied (the Direct3D device made).
    void Open() {
        // A failed ASSERT returns from Open only, so the calling test still runs on.
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_X, 10);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_Y, 20);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    }
    Dx9Device* Back() { return Dx9DdiGetDevice(GrDevFromHandle(dev)->id); }
    std::vector<u32> Capture() {
        // Pixels the capture leaves unwritten keep this fill.
        std::vector<u32> px(W * H, 0x12345678);
        const u32 size[2] = {W, H};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        return px;
    }
};

