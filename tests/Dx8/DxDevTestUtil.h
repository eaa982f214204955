// A graphics-core device on the Direct3D 8 back end over the runtime stand-in.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx8/DxDdi.h"
#include "Dx8/DxDev.h"
#include "Dx9/Dx9Bind.h"
#include "Gr/GrDev.h"
#include "Img/Img.h"

// Gives each test a device on the Direct3D 8 back end that starts from and returns to clean global
// state. SetUp resets the host, binding and version state before it registers the back end. Open
// then makes the device and applies its window settings, and has to run before Back, Send or
// Capture, which all go through dev. TearDown closes the device first and only then checks that
// nothing is still registered or bound.
class DxFixture : public ::testing::Test {
protected:
    static constexpr u32 W = 64, H = 48;
    HGrDevice dev = nullptr;

    void SetUp() override {
        HostGfx8ResetForTests();
        DxBindResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);  // listed in no row of the system table
        DxDdiRegister();
    }
    void TearDown() override {
        // The device has to go before the checks below, since an open one would still count in the
        // device table. A test that never called Open has a null dev and skips this.
        if (dev) HandleClose(dev);
        EXPECT_EQ(DxDdiTableSize(), 0u);
        EXPECT_EQ(DxBindRefCount(), 0u);
        DxDevSetClockForTests(nullptr, nullptr);
        GrDevSetBackEnd(GR_BACKEND_DX8, nullptr);
        DxBindResetForTests();
        Dx9BindResetForTests();
        HostGfx8ResetForTests();
    }
    // A device whose window is W x H, settings applied (the Direct3D device made).
    void Open(u32 expect = 1) {
        dev = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_X, 10);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_Y, 20);
        ASSERT_EQ(GrDeviceApplySettings(dev), expect);
    }
    DxDevice* Back() { return DxDdiGetDevice(GrDevFromHandle(dev)->id); }
    u32 Send(const DdiCommand* rec) { return DxDdiEntry(GrDevFromHandle(dev)->id, rec->size, rec); }
    std::vector<u32> Capture() {
        // The fill marks pixels that the capture did not write, so a capture that does nothing
        // cannot pass for a black or cleared screen.
        std::vector<u32> px(W * H, 0x12345678);
        const u32 size[2] = {W, H};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        return px;
    }
    // Log lines that start with a prefix.
    static std::vector<std::string> Lines(const char* prefix) {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of a line, which makes it a prefix
        // test.
        for (const std::string& line : HostGfxLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    static HostGfxAdapterProfile Chip(u32 vendor, u32 device, u64 driver) {
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        p.identifier.VendorId = vendor;
        p.identifier.DeviceId = device;
        p.identifier.DriverVersion = driver;
        return p;
    }
};
