// The Direct3D 8 device behind the graphics core: creation on the first settings, depth and
// multisample choices, clears and captures of real pixels, loss and reset, the window's
// placement and mode rule, haze, the shader-constant caches, the frame limiter and the
// slow-frame read-back.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Dx9/Dx9WindowChecks.h"
#include "Support/TestAssert.h"

namespace {

using DxDevTest = DxFixture;

u64 s_now;
std::vector<u32> s_sleeps;
u64 Now() { return s_now; }
void Sleep(u32 ms) { s_sleeps.push_back(ms); }

// Whether the draw side of the runtime takes shader constants (so that constant writes can
// reach the device).
bool ConstantsReachTheDevice(DxDevice* d) {
    const f32 zero[4] = {};
    return SUCCEEDED(d->device->SetVertexShaderConstant(95, zero, 1)) &&
           SUCCEEDED(d->device->SetPixelShaderConstant(7, zero, 1));
}

TEST_F(DxDevTest, FirstSettingsMakeTheDeviceAndAClearIsCaptured) {
    HostGfxLogEnable(true);
    dev = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
    ASSERT_NE(dev, nullptr);
    // CreateDevice makes only the window.
    EXPECT_EQ(Back()->device, nullptr);
    ASSERT_NE(Back()->window, nullptr);
    EXPECT_FALSE(HostWindowIsVisible(Back()->window));
    EXPECT_EQ(GrDevFromHandle(dev)->currentMode, (u32)GR_DISPLAY_NONE);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    DxDevice* d = Back();
    ASSERT_NE(d->device, nullptr);
    // Mode 3 becomes the window mode, and the window is shown at the size asked for.
    EXPECT_EQ(GrDevFromHandle(dev)->currentMode, (u32)GR_DISPLAY_WINDOW);
    EXPECT_TRUE(HostWindowIsVisible(d->window));
    HostRect r;
    HostWindowGetRect(d->window, &r);
    EXPECT_EQ(r.right - r.left, (i32)W);
    EXPECT_EQ(r.bottom - r.top, (i32)H);
    EXPECT_EQ(d->backBufferDesc.Width, W);
    EXPECT_EQ(d->backBufferDesc.Height, H);
    EXPECT_EQ(d->hasStencil, 1u);
    EXPECT_EQ(GrDeviceGetSetting(dev, 19) & 0x200000, 0x200000u);
    EXPECT_EQ(GrDeviceGetSetting(dev, 25), 128u << 20);
    EXPECT_EQ(d->textureBudget, 128u << 20);
    // Hardware vertex processing on the default adapter; windowed with the default interval.
    ASSERT_EQ(Lines("CreateDevice").size(), 1u);
    EXPECT_EQ(d->device->behaviour, 0x50u);
    EXPECT_EQ(d->device->params.FullScreen_PresentationInterval, 0u);

    u32 colour = 0xFF2080C0;
    GrDeviceClear(dev, 3, &colour);
    std::vector<u32> px = Capture();
    if (HostGfxHasGl()) {
        for (u32 i : {0u, W - 1, W * H / 2, W * H - 1}) EXPECT_EQ(px[i], colour) << i;
    }
    EXPECT_EQ(Lines("CreateImageSurface").size(), 1u);
    GrDeviceEndFrame(dev);
    EXPECT_EQ(Back()->presentCount, 2u);
}

TEST_F(DxDevTest, DepthFormatAndMultisampleChoices) {
    struct Case {
        const char* what;
        HostGfxAdapterProfile profile;
        u32 antialias;
        bool d24Tried;
        u32 stencil, samples;
    };
    HostGfxAdapterProfile d16Only = HostGfxDefaultProfile();
    d16Only.depthFormats = {D3DFMT_D16};
    HostGfxAdapterProfile msaa = HostGfxDefaultProfile();
    msaa.multiSampleMask = 1 << 2 | 1 << 4 | 1 << 8;
    // An NVIDIA driver below 6.0.0.0: D16 from the first attempt in a window.
    HostGfxAdapterProfile oldNv = Chip(0x10DE, 0x0040, Dx9DriverVersion(5, 13, 1, 1000));
    // An NVIDIA driver with compat 0x200: no multisampling whatever setting 5 says.
    HostGfxAdapterProfile noMs = Chip(0x10DE, 0x0040, Dx9DriverVersion(6, 14, 10, 5670));
    noMs.multiSampleMask = 0x1FE;
    const Case cases[] = {
        {"D24S8 refused: D16 without stencil", d16Only, 0, true, 0, 0},
        {"compat 0x2000: D16 at once", oldNv, 0, false, 0, 0},
        {"setting 5 = 3: four samples", msaa, 3, true, 1, 4},
        {"setting 5 = 1: two samples", msaa, 1, true, 1, 2},
        {"compat 0x200: none", noMs, 3, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostGfxSetAdapters({c.profile});
        HostGfxLogClear();
        HostGfxLogEnable(true);
        dev = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        if (c.antialias) GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_ANTIALIAS, c.antialias);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        DxDevice* d = Back();
        bool d24 = false;
        for (const std::string& line : Lines("CreateDevice")) d24 = d24 || line.find("depth 75") != std::string::npos;
        EXPECT_EQ(d24, c.d24Tried);
        EXPECT_EQ(d->hasStencil, c.stencil);
        EXPECT_EQ(d->depthFormat, c.stencil ? (u32)D3DFMT_D24S8 : (u32)D3DFMT_D16);
        EXPECT_EQ(d->msType, c.samples);
        EXPECT_EQ((u32)d->device->params.MultiSampleType, c.samples);
        EXPECT_EQ(GrDeviceGetSetting(dev, 19) & 0x200000, c.stencil ? 0x200000u : 0u);
        HandleClose(dev);
        dev = nullptr;
        DxBindResetForTests();
    }
}

TEST_F(DxDevTest, LossResetsAtTheNextSceneAndAFailedResetStaysLost) {
    Open();
    DxDevice* d = Back();
    HostGfxLogEnable(true);
    HostGfxInjectFailure("Present", D3DERR_DEVICELOST);
    GrDeviceEndFrame(dev);
    EXPECT_EQ(d->lost, 1u);
    // Finish leaves a lost device alone; the next scene resets it.
    DdiCommand finish{sizeof(DdiCommand), DDI_OP_FINISH};
    EXPECT_EQ(Send(&finish), DDI_OK);
    EXPECT_TRUE(Lines("Reset").empty());
    u32 colour = 0xFF000000;
    GrDeviceClear(dev, 1, &colour);
    GrDeviceFlush(dev);
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(Lines("Reset").size(), 1u);
    EXPECT_EQ(d->sceneBegun, 1u);
    GrDeviceEndFrame(dev);

    // Both depth formats refused by the reset: the device stays lost and the scene is not
    // opened.
    HostGfxInjectFailure("Present", D3DERR_DEVICELOST);
    GrDeviceEndFrame(dev);
    HostGfxInjectFailure("Reset", D3DERR_DEVICELOST, 2);
    DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, 1, 0};
    EXPECT_EQ(Send(&clear.h), DDI_OK);  // 2 becomes 0
    EXPECT_EQ(d->lost, 1u);
    EXPECT_EQ(d->sceneBegun, 0u);
    // And a later scene tries again.
    EXPECT_EQ(Send(&clear.h), DDI_OK);
    EXPECT_EQ(d->lost, 0u);
}

TEST_F(DxDevTest, ClearFlagsFollowTheTargetAndCompatibility) {
    Open();
    DxDevice* d = Back();
    HostGfxLogEnable(true);
    struct Case {
        u32 compat, flags;
        const char* line;
    };
    const Case cases[] = {
        {0, 1, "Clear(0, 0x1, 0x11223344, 1, 0)"},
        {0, 6, "Clear(0, 0x6, 0x11223344, 1, 0)"},
        {0x40000, 2, "Clear(0, 0x3, 0x11223344, 1, 0)"},  // the back buffer's colour always
    };
    for (const Case& c : cases) {
        d->adapter.compat = c.compat;
        HostGfxLogClear();
        DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, c.flags, 0x11223344};
        EXPECT_EQ(Send(&clear.h), DDI_OK);
        std::vector<std::string> lines = Lines("Clear(");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
    d->noDepth = 1;
    DdiClear depth{{sizeof depth, DDI_OP_CLEAR}, 2, 0};
    EXPECT_ED_ASSERT_IN(Send(&depth.h), "DxDev");
    d->noDepth = 0;
}

TEST_F(DxDevTest, CopyToTextureNeedsTheBackBufferAsTarget) {
    Open();
    DxDevice* d = Back();
    DdiCopyToTexture copy{{sizeof copy, DDI_OP_COPY_TO_TEXTURE}, 1};
    // While a texture is the target it is a contract violation.
    d->renderTarget = 5;
    EXPECT_ED_ASSERT_IN(Send(&copy.h), "DxDev");
    d->renderTarget = ~0u;
    // Lost: 2, which the entry reports as 0.
    d->lost = 1;
    EXPECT_EQ(Send(&copy.h), DDI_OK);
    d->lost = 0;
}

TEST_F(DxDevTest, HandlersThatNeedTheDeviceAssertBeforeTheFirstSettings) {
    dev = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
    ASSERT_NE(dev, nullptr);
    struct {
        DdiSetClipPlanes h;
        f32 more[1][4];
    } planes{};
    planes.h.h = {DDI_SIZE_SET_CLIP_PLANES_BASE + 16, DDI_OP_SET_CLIP_PLANES};
    planes.h.count = 1;
    planes.h.planes[0][0] = 1;
    EXPECT_ED_ASSERT_IN(Send(&planes.h.h), "DxDev");
    EXPECT_EQ(Back()->clipCount, 0u);  // nothing stored
    DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, 1, 0};
    EXPECT_ED_ASSERT_IN(Send(&clear.h), "DxDev");
    DdiPresent present{{sizeof present, DDI_OP_PRESENT}, 0};
    EXPECT_ED_ASSERT_IN(Send(&present.h), "DxDev");
}

TEST_F(DxDevTest, ClipPlanesTakeTheirTransform) {
    Open();
    DxDevice* d = Back();
    struct {
        DdiSetClipPlanes h;
        f32 more[1][4];
    } planes{};
    planes.h.h = {DDI_SIZE_SET_CLIP_PLANES_BASE + 32, DDI_OP_SET_CLIP_PLANES};
    planes.h.count = 2;
    const f32 first[4] = {1, 0, 0, -2}, second[4] = {0, 1, 0, 3};
    memcpy(planes.h.planes[0], first, sizeof first);
    memcpy(planes.more[0], second, sizeof second);
    EXPECT_EQ(Send(&planes.h.h), DDI_OK);  // stored, not applied
    // A row vector times the matrix: scale x by 2, translate by (5, 6, 7).
    const f32 m[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    DxDevApplyClipPlanes(d, 9, m);
    EXPECT_EQ(DxDevClipTransform(d), 9u);
    f32 got[4];
    ASSERT_EQ(d->device->GetClipPlane(0, got), D3D_OK);
    const f32 want0[4] = {2 + -2 * 5, -2 * 6, -2 * 7, -2};
    for (u32 i = 0; i < 4; i++) EXPECT_FLOAT_EQ(got[i], want0[i]) << i;
    ASSERT_EQ(d->device->GetClipPlane(1, got), D3D_OK);
    const f32 want1[4] = {3 * 5, 1 + 3 * 6, 3 * 7, 3};
    for (u32 i = 0; i < 4; i++) EXPECT_FLOAT_EQ(got[i], want1[i]) << i;
    u32 enabled = 0;
    d->device->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
    EXPECT_EQ(enabled, 3u);
    // Without a transform the planes go as they are; a transform needs its matrix.
    DxDevApplyClipPlanes(d, ~0u, nullptr);
    ASSERT_EQ(d->device->GetClipPlane(0, got), D3D_OK);
    EXPECT_FLOAT_EQ(got[3], -2.0f);
    EXPECT_ED_ASSERT_IN(DxDevApplyClipPlanes(d, 3, nullptr), "DxDev");
    // compat 0x1: never applied.
    d->adapter.compat |= 0x1;
    DxDevApplyClipPlanes(d, 9, m);
    ASSERT_EQ(d->device->GetClipPlane(0, got), D3D_OK);
    EXPECT_FLOAT_EQ(got[0], 1.0f);
}

TEST_F(DxDevTest, FullScreenRuleAndWindowPlacement) {
    Open();
    DxDevice* d = Back();
    // A window moved past the work area's top-left corner comes back inside it.
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_X, (u32)-50);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_Y, (u32)-30);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    EXPECT_GE(d->clientRect.left, d->workArea.left + d->insets.left);
    EXPECT_GE(d->clientRect.top, d->workArea.top + d->insets.top);
    EXPECT_EQ(d->clientRect.right - d->clientRect.left, (i32)W);
    EXPECT_EQ(GrDeviceGetSetting(dev, GR_SETTING_WINDOW_X), (u32)d->clientRect.left);

    // compat 0x20000 turns the window mode into full screen and tells the core.
    d->adapter.compat |= 0x20000;
    DdiApplySettings apply{{sizeof apply, DDI_OP_APPLY_SETTINGS}, 0x80};
    EXPECT_EQ(Send(&apply.h), DDI_OK);
    EXPECT_EQ(d->mode, (u32)GR_DISPLAY_FULLSCREEN);
    EXPECT_EQ(GrDevFromHandle(dev)->currentMode, (u32)GR_DISPLAY_FULLSCREEN);
    EXPECT_EQ(d->device->params.Windowed, 0);
    GrDeviceSetMode(dev, GR_DISPLAY_HIDDEN, 0);
    d->adapter.compat &= ~0x20000u;
    EXPECT_EQ(Send(&apply.h), DDI_OK);
    EXPECT_EQ(d->mode, (u32)GR_DISPLAY_HIDDEN);
}

TEST_F(DxDevTest, SettingsFlagsSelectTheirSteps) {
    Open();
    DxDevice* d = Back();
    HostGfxLogEnable(true);
    auto apply = [&](u32 flags) {
        HostGfxLogClear();
        DdiApplySettings rec{{sizeof rec, DDI_OP_APPLY_SETTINGS}, flags};
        EXPECT_EQ(Send(&rec.h), DDI_OK) << std::hex << flags;
    };
    // 0x400 places and moves the window, without touching the device.
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WINDOW_X, 33);
    apply(0x400);
    EXPECT_TRUE(Lines("Reset").empty());
    HostRect r;
    HostWindowGetRect(d->window, &r);
    EXPECT_EQ(r.left, 33);
    // 0x4000: the shader option needs setting 14 and linear mip filtering (caps 0x10).
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_SHADER_OPTION, 1);
    apply(0x4000);
    EXPECT_EQ(d->shaderOption, 1u);
    d->adapter.caps &= ~0x10u;
    apply(0x4000);
    EXPECT_EQ(d->shaderOption, 0u);
    // 0x10: the frame limit.
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_FPS_LIMIT, 40);
    apply(0x10);
    EXPECT_EQ(d->frameLimit, 25u);
    // 0x40: the haze's dirty parts; 0x80 resets the device.
    d->hazeDirty = DX_HAZE_ON;
    apply(0x40);
    EXPECT_EQ(Lines("SetRenderState(140, 0x0)").size(), 1u);
    EXPECT_EQ(d->hazeDirty, 0);
    apply(0x80);
    EXPECT_EQ(Lines("Reset").size(), 1u);
}

TEST_F(DxDevTest, ViewportFractionsCountFromTheBottom) {
    Open();
    DxDevice* d = Back();
    DdiSetViewport vp{{sizeof vp, DDI_OP_SET_VIEWPORT}, 0.25f, 0.5f, 0.75f, 1.0f, 1};
    EXPECT_EQ(Send(&vp.h), DDI_OK);
    D3DVIEWPORT8 v{};
    ASSERT_EQ(d->device->GetViewport(&v), D3D_OK);
    EXPECT_EQ(v.X, W / 4);
    EXPECT_EQ(v.Y, 0u);
    EXPECT_EQ(v.Width, W / 2);
    EXPECT_EQ(v.Height, H / 2);
    // A rectangle turned inside out is a contract violation.
    DdiSetViewport inverted{{sizeof inverted, DDI_OP_SET_VIEWPORT}, 0.75f, 0, 0.25f, 1, 1};
    EXPECT_ED_ASSERT_IN(Send(&inverted.h), "DxDev");
}

TEST_F(DxDevTest, DisplayChangesReapplyOnlyInAWindow) {
    Open();
    DxDevice* d = Back();
    HostGfxLogEnable(true);
    const u32 kDisplayChange = 0x007E;
    HostWindowSend(d->window, kDisplayChange, 32, 1024 | 768 << 16);
    EXPECT_EQ(Lines("Reset").size(), 1u);
    EXPECT_EQ(Lines("GetAdapterDisplayMode").size(), 2u);  // the message's read and the settings' own
    // A move stores the position only.
    HostWindowSend(d->window, WM_MOVE, 0, 30 | 40 << 16);
    EXPECT_EQ(GrDeviceGetSetting(dev, GR_SETTING_WINDOW_X), 30u);
    EXPECT_EQ(GrDeviceGetSetting(dev, GR_SETTING_WINDOW_Y), 40u);
    // Full screen: nothing.
    d->adapter.compat |= 0x20000;
    DdiApplySettings apply{{sizeof apply, DDI_OP_APPLY_SETTINGS}, 0x80};
    EXPECT_EQ(Send(&apply.h), DDI_OK);
    ASSERT_EQ(d->mode, (u32)GR_DISPLAY_FULLSCREEN);
    HostGfxLogClear();
    HostWindowSend(d->window, kDisplayChange, 32, 1024 | 768 << 16);
    EXPECT_TRUE(Lines("Reset").empty());
    EXPECT_TRUE(Lines("GetAdapterDisplayMode").empty());
}

TEST_F(DxDevTest, HazeCollectsDirtyBitsUntilApplied) {
    Open();
    DxDevice* d = Back();
    EXPECT_EQ(d->hazeDirty, 0);  // creation applied everything
    DdiSetHaze haze{{sizeof haze, DDI_OP_SET_HAZE}, 0xFF336699, 10, 110, 0};
    EXPECT_EQ(Send(&haze.h), DDI_OK);
    EXPECT_EQ(d->hazeDirty, DX_HAZE_ON | DX_HAZE_COLOUR | DX_HAZE_START | DX_HAZE_END);
    d->hazeDirty = 0;
    haze.end = 120;
    EXPECT_EQ(Send(&haze.h), DDI_OK);
    EXPECT_EQ(d->hazeDirty, DX_HAZE_END);
    d->hazeDirty = 0;

    // Off: at the apply only FOGVERTEXMODE goes to NONE.
    HostGfxLogEnable(true);
    DdiSetHaze off{{sizeof off, DDI_OP_SET_HAZE}, 0xFF000000, 5, 0, 1};
    EXPECT_EQ(Send(&off.h), DDI_OK);
    EXPECT_EQ(d->hazeOn, 0u);
    std::vector<std::string> lines = Lines("SetRenderState(");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SetRenderState(140, 0x0)");
    EXPECT_EQ(d->hazeDirty, 0);

    // Height haze needs vertex shaders; compat 0x8 ignores it.
    DdiSetHazeHeight height{{sizeof height, DDI_OP_SET_HAZE_HEIGHT}, 0, 100, 0};
    d->adapter.caps &= ~0x800000u;
    EXPECT_EQ(Send(&height.h), DDI_OK);
    EXPECT_EQ(d->heightHazeOn, 0u);
    d->adapter.caps |= 0x800000u;
    EXPECT_EQ(Send(&height.h), DDI_OK);
    EXPECT_EQ(d->heightHazeOn, 1u);
    d->adapter.compat |= 0x8;
    height.high = -1;
    EXPECT_EQ(Send(&height.h), DDI_OK);
    EXPECT_EQ(d->heightHazeOn, 1u);
    // Lost: SetHaze gives 2 (0 from the entry) and changes nothing.
    d->lost = 1;
    haze.end = 200;
    EXPECT_EQ(Send(&haze.h), DDI_OK);
    EXPECT_FLOAT_EQ(d->hazeEnd, 120.0f);
    d->lost = 0;
}

TEST_F(DxDevTest, HazeApplySendsStatesAndConstants) {
    Open();
    DxDevice* d = Back();
    if (!ConstantsReachTheDevice(d)) GTEST_SKIP() << "the runtime's draw side takes no shader constants";
    HostGfxLogEnable(true);
    DdiSetHazeHeight height{{sizeof height, DDI_OP_SET_HAZE_HEIGHT}, 2, 6, 0};
    EXPECT_EQ(Send(&height.h), DDI_OK);
    DdiSetHaze haze{{sizeof haze, DDI_OP_SET_HAZE}, 0xFF336699, 10, 110, 1};
    EXPECT_EQ(Send(&haze.h), DDI_OK);
    std::vector<std::string> lines = Lines("SetRenderState(");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "SetRenderState(140, 0x3)");
    EXPECT_EQ(lines[1], "SetRenderState(37, 0x42dc0000)");  // FOGEND 110
    EXPECT_EQ(lines[2], "SetRenderState(36, 0x41200000)");  // FOGSTART 10
    const f32 range[4] = {10, 110, 0.01f, 1.1f};
    const f32 colour[4] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1};
    const f32 heights[4] = {2, 0.125f, 0.25f, 1.5f};
    for (u32 i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(d->vsConstants[67][i], range[i]);
        EXPECT_FLOAT_EQ(d->vsConstants[66][i], colour[i]);
        EXPECT_FLOAT_EQ(d->vsConstants[68][i], heights[i]);
    }
}

TEST_F(DxDevTest, ShaderConstantCachesAndRanges) {
    Open();
    DxDevice* d = Back();
    const f32 zero[8] = {};
    const f32 one[4] = {1, 1, 1, 1};
    // Values equal to the cache never reach the device, wherever they are.
    DxDevSetVsConstants(d, 90, 2, zero);
    DxDevSetPsConstant(d, 3, zero);
    // Ranges: 96 vertex registers (first register at most 74 for a write), 8 pixel ones.
    EXPECT_ED_ASSERT_IN(DxDevSetVsConstants(d, 95, 2, zero), "DxDev");
    EXPECT_ED_ASSERT_IN(DxDevSetVsConstants(d, 80, 1, one), "DxDev");
    EXPECT_ED_ASSERT_IN(DxDevSetPsConstant(d, 8, zero), "DxDev");
    EXPECT_EQ(d->vsConstants[80][0], 0.0f);
    if (!ConstantsReachTheDevice(d)) GTEST_SKIP() << "the runtime's draw side takes no shader constants";
    DxDevSetVsConstants(d, 74, 1, one);
    EXPECT_EQ(memcmp(d->vsConstants[74], one, sizeof one), 0);
    DxDevSetPsConstant(d, 7, one);
    EXPECT_EQ(memcmp(d->psConstants[7], one, sizeof one), 0);
    // A reset forgets the caches.
    DdiCommand finish{sizeof(DdiCommand), DDI_OP_FINISH};
    EXPECT_EQ(Send(&finish), DDI_OK);
    EXPECT_EQ(d->psConstants[7][0], 0.0f);
}

TEST_F(DxDevTest, FrameLimiterSleepsTheRestOfTheIntervalUnlessSkipped) {
    Open();
    s_now = 1000000000;
    s_sleeps.clear();
    DxDevSetClockForTests(Now, Sleep);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_FPS_LIMIT, 50);  // 20 ms
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    GrDeviceEndFrame(dev);
    EXPECT_EQ(s_sleeps.size(), 0u);  // the first present has no earlier one
    s_now += 5 * 10000;              // 5 ms later
    GrDeviceEndFrame(dev);
    ASSERT_EQ(s_sleeps.size(), 1u);
    EXPECT_EQ(s_sleeps[0], 15u);
    HostGfxLogEnable(true);
    u32 count = Back()->presentCount;
    s_now += 5 * 10000;
    DdiPresent skip{{sizeof skip, DDI_OP_PRESENT}, 1};
    EXPECT_EQ(Send(&skip.h), DDI_OK);
    EXPECT_EQ(s_sleeps.size(), 1u);
    EXPECT_TRUE(Lines("Present").empty());
    EXPECT_EQ(Back()->presentCount, count + 1);
}

TEST_F(DxDevTest, SlowFramesClearAndCopyTheReadBackTarget) {
    Open();
    DxDevice* d = Back();
    // The first creation made no pair: the textures had not yet found a render-target format.
    EXPECT_EQ(d->ringSize, 0u);
    d->adapter.caps |= 0x80000;  // as the textures' format query finds one
    DdiCommand finish{sizeof(DdiCommand), DDI_OP_FINISH};
    EXPECT_EQ(Send(&finish), DDI_OK);
    ASSERT_EQ(d->ringSize, 1u);
    ASSERT_NE(d->ring[0].target, nullptr);
    ASSERT_NE(d->ring[0].system, nullptr);

    s_now = 1000000000;
    DxDevSetClockForTests(Now, Sleep);
    DdiPresent present{{sizeof present, DDI_OP_PRESENT}, 0};
    DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, 1, 0xFF000000};
    EXPECT_EQ(Send(&present.h), DDI_OK);
    EXPECT_EQ(Send(&clear.h), DDI_OK);
    HostGfxLogEnable(true);
    // Frames of a given time: whether their Present copies the target (a scene was begun
    // and frames are slow) and whether their scene begins with the green clear.
    struct Frame {
        u32 ms;
        bool copies, clears;
    };
    const Frame frames[] = {
        {20, false, false}, {45, true, true}, {30, true, true}, {35, true, true}, {27, false, false}, {30, false, false},
    };
    for (const Frame& f : frames) {
        s_now += (u64)f.ms * 10000;
        HostGfxLogClear();
        EXPECT_EQ(Send(&present.h), DDI_OK);
        EXPECT_EQ(Lines("CopyRects").size(), f.copies ? 1u : 0u) << f.ms;
        HostGfxLogClear();
        EXPECT_EQ(Send(&clear.h), DDI_OK);
        EXPECT_EQ(Lines("SetRenderTarget(surface, null)").size(), f.clears ? 1u : 0u) << f.ms;
        EXPECT_EQ(Lines("Clear(0, 0x1, 0xff00ff00, 0, 0)").size(), f.clears ? 1u : 0u) << f.ms;
    }
    if (HostGfxHasGl()) {
        // The copy holds the green of the clear (R5G6B5).
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(d->ring[0].system->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(*(const u16*)lr.pBits, 0x07E0);
        d->ring[0].system->UnlockRect(0);
    }
}

TEST_F(DxDevTest, HiddenDevicesAndCompat80MakeNoReadBack) {
    Open();
    DxDevice* d = Back();
    d->adapter.caps |= 0x80000;
    d->adapter.compat |= 0x80;
    DdiCommand finish{sizeof(DdiCommand), DDI_OP_FINISH};
    EXPECT_EQ(Send(&finish), DDI_OK);
    EXPECT_EQ(d->ringSize, 0u);
    d->adapter.compat &= ~0x80u;
    EXPECT_EQ(Send(&finish), DDI_OK);
    ASSERT_EQ(d->ringSize, 1u);
    // Mode 1 never clears or copies, however slow its frames.
    GrDeviceSetMode(dev, GR_DISPLAY_HIDDEN, 0);
    DdiApplySettings apply{{sizeof apply, DDI_OP_APPLY_SETTINGS}, 0x80};
    EXPECT_EQ(Send(&apply.h), DDI_OK);
    ASSERT_EQ(d->mode, (u32)GR_DISPLAY_HIDDEN);
    s_now = 1000000000;
    DxDevSetClockForTests(Now, Sleep);
    HostGfxLogEnable(true);
    DdiPresent present{{sizeof present, DDI_OP_PRESENT}, 0};
    DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, 1, 0};
    for (u32 i = 0; i < 3; i++) {
        s_now += 50 * 10000;
        EXPECT_EQ(Send(&clear.h), DDI_OK);
        EXPECT_EQ(Send(&present.h), DDI_OK);
    }
    EXPECT_EQ(d->slowFrames, 1u);
    EXPECT_TRUE(Lines("CopyRects").empty());
    EXPECT_TRUE(Lines("SetRenderTarget(surface, null)").empty());
}

TEST_F(DxDevTest, CaptureFailuresAndTheImageSurface) {
    Open();
    DxDevice* d = Back();
    DdiCaptureScreen rec{};
    rec.h = {sizeof rec, DDI_OP_CAPTURE_SCREEN};
    std::vector<u32> px(W * H);
    rec.callback = [](void*, u32, const u32*, const void*, u32, const u32*, u32) {};
    rec.dest = px.data();
    rec.width = W;
    rec.height = H;
    HostGfxInjectFailure("CopyRects", D3DERR_NOTAVAILABLE);
    EXPECT_EQ(Send(&rec.h), (u32)DDI_ERR_UNSUPPORTED);
    HostGfxInjectFailure("CopyRects", E_FAIL);
    EXPECT_EQ(Send(&rec.h), (u32)DDI_ERR_UNKNOWN);
    // The image surface is made once for a size and format.
    IDirect3DSurface8* surface = d->readBack;
    EXPECT_EQ(Send(&rec.h), DDI_OK);
    EXPECT_EQ(d->readBack, surface);
    // A refused image surface is logged and fatal.
    d->readBackWidth = 0;
    HostGfxInjectFailure("CreateImageSurface", D3DERR_INVALIDCALL);
    ED_EXPECT_ASSERT_WITH(Send(&rec.h), "DxDev.cpp",
                          EXPECT_EQ(a_.expression, "!FAILED(result), result = 0x8876086c"));
    // The fatal path left its back-buffer reference behind.
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(d->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    bb->Release();
    bb->Release();
}

// The device window of this back end: the custom cursor, the styles (a window always has
// its frame here), activation, and the end of the last shown window.
TEST_F(DxDevTest, WindowCursorStylesAndActivation) {
    Open();
    dx9window::CheckCursor(dev, Back()->window, &Back()->cursor, true);
    dx9window::CheckActivation(Back()->window, false);
    const dx9window::StyleCase cases[] = {
        {GR_DISPLAY_FULLSCREEN, 0, WS_POPUP | WS_SYSMENU, 1},
        {GR_DISPLAY_WINDOW, 1, WS_OVERLAPPEDWINDOW, 0},
    };
    for (const auto& c : cases) {
        dx9window::SwitchTo(dev, c);
        dx9window::CheckStyle(Back()->window, c);
        if (c.mode == GR_DISPLAY_FULLSCREEN) dx9window::CheckActivation(Back()->window, true);
    }
    dx9window::CheckLastWindowGone(Back()->window);
    EXPECT_EQ(Back()->window, nullptr);
}

}  // namespace
