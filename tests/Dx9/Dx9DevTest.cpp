// The Direct3D 9 back end behind the graphics core: entry and dispatch, device creation on
// the first settings, clears and captures of real pixels, loss and reset, viewport, gamma
// and the frame limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Gr/GrDev.h"
#include "Img/Img.h"
#include "Support/TestAssert.h"
#include "Dx9/Dx9TestUtil.h"

namespace {

using Dx9DevTest = Dx9Fixture;

TEST_F(Dx9DevTest, FirstSettingsMakeTheDeviceAndAClearIsCaptured) {
    HostGfxLogEnable(true);
    dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    ASSERT_NE(dev, nullptr);
    // CreateDevice makes only the window.
    EXPECT_EQ(Back()->device, nullptr);
    ASSERT_NE(Back()->window, nullptr);
    EXPECT_FALSE(HostWindowIsVisible(Back()->window));
    EXPECT_EQ(GrDevFromHandle(dev)->currentMode, (u32)GR_DISPLAY_NONE);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    ASSERT_NE(Back()->device, nullptr);
    // Mode 3 becomes the window mode, and the window is shown at the size asked for.
    EXPECT_EQ(GrDevFromHandle(dev)->currentMode, (u32)GR_DISPLAY_WINDOW);
    EXPECT_TRUE(HostWindowIsVisible(Back()->window));
    HostRect r;
    HostWindowGetRect(Back()->window, &r);
    EXPECT_EQ(r.right - r.left, (i32)W);
    EXPECT_EQ(r.bottom - r.top, (i32)H);
    EXPECT_EQ(GrDeviceGetSetting(dev, 19) & 0x200000, 0x200000u);  // D24S8 has stencil
    EXPECT_EQ(GrDeviceGetSetting(dev, 25), 128u << 20);

    u32 colour = 0xFF2080C0;
    GrDeviceClear(dev, 3, &colour);
    std::vector<u32> px = Capture();
    if (HostGfxHasGl()) {
        for (u32 i : {0u, W - 1, W * H / 2, W * H - 1}) EXPECT_EQ(px[i], colour) << i;
    }
    GrDeviceEndFrame(dev);
    EXPECT_EQ(Back()->presentCount, 2u);
}

TEST_F(Dx9DevTest, RefusedD24S8FallsBackToD16WithoutStencil) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.depthFormats = {D3DFMT_D16};
    HostGfxSetAdapters({p});
    Open();
    EXPECT_EQ(Back()->hasStencil, 0u);
    EXPECT_EQ(Back()->depthFormat, (u32)D3DFMT_D16);
    EXPECT_EQ(GrDeviceGetSetting(dev, 19) & 0x200000, 0u);
    // A stencil clear is dropped rather than failing.
    HostGfxLogEnable(true);
    u32 colour = 0;
    GrDeviceClear(dev, 7, &colour);
    GrDeviceFlush(dev);
    bool cleared = false;
    for (const std::string& line : HostGfxLog())
        if (line.rfind("Clear(", 0) == 0) {
            cleared = true;
            EXPECT_EQ(line, "Clear(0, 0x3, 0x00000000, 1, 0)");
        }
    EXPECT_TRUE(cleared);
}

// Setting 19 carries the texture query's answer from the first creation on: a device with a
// render-target format reports drawing into textures (and into ones with alpha when a
// format has it); one without such a format does not.
TEST_F(Dx9DevTest, FreshDeviceReportsWhetherItDrawsIntoTextures) {
    struct Case {
        std::vector<D3DFORMAT> targets;
        u32 expected;
    } cases[] = {
        {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, 0x180000},
        {{D3DFMT_R5G6B5}, 0x80000},
        {{}, 0},
    };
    for (const Case& c : cases) {
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        p.renderTargetFormats = c.targets;
        HostGfxSetAdapters({p});
        Open();
        EXPECT_EQ(GrDeviceGetSetting(dev, 19) & 0x180000, c.expected) << c.targets.size();
        HandleClose(dev);
        dev = nullptr;
    }
}

TEST_F(Dx9DevTest, LostDeviceSkipsBatchesAndResetsAtTheNextScene) {
    Open();
    Dx9Device* d = Back();
    HostGfxInjectFailure("Present", D3DERR_DEVICELOST);
    GrDeviceEndFrame(dev);
    EXPECT_EQ(d->lost, 1u);
    // While lost, a capture answers device lost and the caller's buffer is left alone.
    std::vector<u32> px = Capture();
    EXPECT_EQ(px[0], 0x12345678u);
    // The next scene resets the device and asks the core to skip the next present.
    u32 colour = 0xFF00FF00;
    GrDeviceClear(dev, 1, &colour);
    GrDeviceFlush(dev);
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(GrDevFromHandle(dev)->skipPresent, 1u);
    if (HostGfxHasGl()) {
        EXPECT_EQ(Capture()[5], colour);
    }
}

TEST_F(Dx9DevTest, FailedResetKeepsTheDeviceLost) {
    Open();
    HostGfxInjectFailure("Reset", D3DERR_DEVICELOST, 2);
    HostGfxInjectFailure("Present", D3DERR_DEVICELOST);
    GrDeviceEndFrame(dev);
    u32 colour = 0;
    GrDeviceClear(dev, 1, &colour);  // both depth formats are tried, both fail
    GrDeviceFlush(dev);
    EXPECT_EQ(Back()->lost, 1u);
    GrDeviceClear(dev, 1, &colour);
    GrDeviceFlush(dev);
    EXPECT_EQ(Back()->lost, 0u);
}

TEST_F(Dx9DevTest, ViewportFractionsCountFromTheBottom) {
    Open();
    const f32 rect[4] = {0, 0, 1, 0.5f};
    GrDeviceSetViewport(dev, rect);
    GrDeviceFlush(dev);
    D3DVIEWPORT9 v;
    Back()->device->GetViewport(&v);
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Y, H / 2);
    EXPECT_EQ(v.Width, W);
    EXPECT_EQ(v.Height, H / 2);
    if (HostGfxHasGl()) {
        u32 colour = 0xFFFFFFFF;
        GrDeviceClear(dev, 1, &colour);
        std::vector<u32> px = Capture();
        EXPECT_NE(px[2 * W], colour);           // upper half untouched
        EXPECT_EQ(px[(H - 2) * W], colour);     // lower half cleared
    }
}

TEST_F(Dx9DevTest, GammaRampFromTheSetting) {
    Open();
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_GAMMA, 2 * 65536);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    D3DGAMMARAMP ramp;
    Back()->device->GetGammaRamp(0, &ramp);
    for (u32 i : {0u, 64u, 128u, 255u}) {
        u32 want = (u32)std::floor(std::pow(i / 255.0f, 0.5f) * 65535.0f);
        EXPECT_NEAR(ramp.red[i], want, i == 255 ? 1 : 0) << i;
        EXPECT_EQ(ramp.red[i], ramp.blue[i]);
    }
    // Applying the same ramp again still changes it (the last entry's low bit flips).
    u16 last = ramp.green[255];
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_GAMMA, 2 * 65536);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    Back()->device->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.green[255], last ^ 1);
}

u64 s_now;
std::vector<u32> s_sleeps;
u64 Now() { return s_now; }
void Sleep(u32 ms) { s_sleeps.push_back(ms); }

TEST_F(Dx9DevTest, FrameLimiterSleepsTheRestOfTheIntervalUnlessSkipped) {
    Open();
    s_now = 1000000000;
    s_sleeps.clear();
    Dx9DevSetClockForTests(Now, Sleep);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_FPS_LIMIT, 50);  // 20 ms
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    GrDeviceEndFrame(dev);
    EXPECT_EQ(s_sleeps.size(), 0u);  // the first present has no earlier one
    s_now += 5 * 10000;              // 5 ms later
    GrDeviceEndFrame(dev);
    ASSERT_EQ(s_sleeps.size(), 1u);
    EXPECT_EQ(s_sleeps[0], 15u);
    u32 count = Back()->presentCount;
    DdiPresent skip{{sizeof skip, DDI_OP_PRESENT}, 1};
    EXPECT_EQ(Dx9DdiEntry(GrDevFromHandle(dev)->id, sizeof skip, &skip.h), DDI_OK);
    EXPECT_EQ(s_sleeps.size(), 1u);
    EXPECT_EQ(Back()->presentCount, count + 1);
}

TEST_F(Dx9DevTest, EntryResultsAndTheCallingThread) {
    // Enumeration with no device leaves the table empty and the thread unbound.
    u32 flags = 0;
    DdiEnumAdapter ea{};
    ea.h = {sizeof ea, DDI_OP_ENUM_ADAPTER};
    ea.flags = &flags;
    EXPECT_EQ(Dx9DdiEntry(0, sizeof ea, &ea.h), DDI_OK);
    EXPECT_EQ(Dx9DdiTableSize(), 0u);
    EXPECT_EQ(Dx9DdiThreadBound(), 0u);
    EXPECT_EQ(GrDevChooseBackEnd(), (u32)GR_BACKEND_DX9);

    Open();
    u32 id = GrDevFromHandle(dev)->id;
    struct {
        DdiSetHaze haze;
        DdiCommand unknown;
    } tail{{{sizeof(DdiSetHaze), DDI_OP_SET_HAZE}, 0xFF102030, 10, 20, 0}, {8, DDI_OP_UNUSED_31}};
    EXPECT_EQ(Dx9DdiEntry(id, sizeof tail, &tail.haze.h), DDI_ERR_UNKNOWN);
    EXPECT_EQ(Back()->hazeOn, 1u);
    EXPECT_FLOAT_EQ(Back()->haze[3], 2.0f);  // end / (end - start)
    // A last record answering device lost makes the stream answer 0.
    HostGfxInjectDeviceLost(Back()->device);
    Back()->lost = 1;
    DdiCopyToTexture copy{{sizeof copy, DDI_OP_COPY_TO_TEXTURE}, 1};
    EXPECT_EQ(Dx9DdiEntry(id, sizeof copy, &copy.h), DDI_OK);
    Back()->lost = 0;
    DdiDrawGroup group{{sizeof group, DDI_OP_DRAW_GROUP}, 0, 0};
    EXPECT_ED_ASSERT_IN(Dx9DdiEntry(id, sizeof group, &group.h), "Dx9Ddi.cpp");
}

TEST_F(Dx9DevTest, DescriptionAndLightSlots) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.identifier.VendorId = 0x10DE;
    p.identifier.DeviceId = 0x0040;
    p.identifier.DriverVersion = Dx9DriverVersion(6, 14, 10, 6000);  // description unsupported
    HostGfxSetAdapters({p});
    Open();
    u32 id = GrDevFromHandle(dev)->id;
    u32 supported = 7;
    wchar name[4];
    DdiGetDescription desc{};
    desc.h = {sizeof desc, DDI_OP_GET_DESCRIPTION};
    desc.supported = &supported;
    desc.nameChars = 4;
    desc.name = name;
    EXPECT_EQ(Dx9DdiEntry(id, sizeof desc, &desc.h), DDI_OK);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(std::u16string(name), u"nvi");
    DdiSetLight light{{sizeof light, DDI_OP_SET_LIGHT}, 3, 1, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f},
                      {1, 2, 3}, 5, 64};
    EXPECT_EQ(Dx9DdiEntry(id, sizeof light, &light.h), DDI_OK);
    const Dx9Light& l = Back()->lights[3];
    EXPECT_FLOAT_EQ(l.diffuse[0], 0.3f);  // red first
    EXPECT_FLOAT_EQ(l.ambient[2], 0.4f);
    EXPECT_FLOAT_EQ(l.rangeScale, 0.5f);
    EXPECT_FLOAT_EQ(l.rangeEnd, 64.0f);
}

}  // namespace
