// The Direct3D 8 runtime stand-in: the runtime object over the adapter profiles, device
// creation and reset, loss, sampler settings among the texture-stage states, render targets
// with their depth surface, CopyRects and the Direct3D 8 surface description.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Host/Gfx/HostGfx8.h"

namespace {

TEST(HostGfx8Runtime, CreationNeedsTheRuntimeAndItsVersion) {
    HostGfx8ResetForTests();
    // 32 is the SDK version of Direct3D 9, which a Direct3D 8 runtime must turn down.
    EXPECT_EQ(Direct3DCreate8(32), nullptr);
    // With the runtime marked as absent even the right version gives null, so a caller cannot tell
    // the two causes apart from the result.
    HostGfx8SetAvailable(false);
    EXPECT_EQ(Direct3DCreate8(D3D8_SDK_VERSION), nullptr);
    HostGfx8SetAvailable(true);
    IDirect3D8* d3d = Direct3DCreate8(D3D8_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Creation hands out exactly one reference, so the first release reaches zero.
    EXPECT_EQ(d3d->Release(), 0u);
    HostGfx8ResetForTests();
}

TEST(HostGfx8Runtime, CapsAndModesAsDirect3D8ReportsThem) {
    HostGfx8ResetForTests();
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 85, D3DFMT_X8R8G8B8}};
    p.d3d8VertexProcessingCaps = D3DVTXPCAPS_NO_VSDT_UBYTE4;
    // Copied after the modes and vertex processing caps are set, so the second adapter shares them
    // and differs just in its shader versions and Caps2.
    HostGfxAdapterProfile old = p;
    old.caps.VertexShaderVersion = 0;
    old.caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    old.d3d8Caps2 = 0;
    // The order gives the adapter numbers: 0 is the capable one, 1 the older one, and 2 does not
    // exist.
    HostGfxSetAdapters({p, old});
    IDirect3D8* d3d = Direct3DCreate8(D3D8_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS8 c{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &c), D3D_OK);
    // Shader model 2 hardware: the highest versions Direct3D 8 knows.
    EXPECT_EQ(c.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_EQ(c.PixelShaderVersion, D3DPS_VERSION(1, 4));
    // Vertex shader 1.1 guarantees 96 constant registers, c0 to c95. The older adapter without
    // vertex shaders must report 0 instead.
    EXPECT_GE(c.MaxVertexShaderConst, 96u);
    const u32 both = (u32)D3DCAPS2_CANRENDERWINDOWED | (u32)D3DCAPS2_FULLSCREENGAMMA;
    EXPECT_EQ(c.Caps2 & both, both);
    EXPECT_EQ(c.VertexProcessingCaps, (u32)D3DVTXPCAPS_NO_VSDT_UBYTE4);
    ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &c), D3D_OK);
    EXPECT_EQ(c.VertexShaderVersion, 0u);
    EXPECT_EQ(c.MaxVertexShaderConst, 0u);
    EXPECT_EQ(c.PixelShaderVersion, D3DPS_VERSION(1, 1));
    EXPECT_EQ(c.Caps2 & D3DCAPS2_CANRENDERWINDOWED, 0u);
    // A missing adapter is an invalid call, whereas a device type that this runtime does not
    // offer, such as the reference device, is reported as not available.
    EXPECT_EQ(d3d->GetDeviceCaps(2, D3DDEVTYPE_HAL, &c), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &c), D3DERR_NOTAVAILABLE);

    // Every mode in X8R8G8B8, then again in R5G6B5.
    ASSERT_EQ(d3d->GetAdapterModeCount(0), 4u);
    const D3DDISPLAYMODE want[4] = {{640, 480, 60, D3DFMT_X8R8G8B8},
                                    {800, 600, 85, D3DFMT_X8R8G8B8},
                                    {640, 480, 60, D3DFMT_R5G6B5},
                                    {800, 600, 85, D3DFMT_R5G6B5}};
    // The index runs through the modes of one format before it starts on the next, so index 2 is
    // the first mode again, now in R5G6B5.
    for (u32 i = 0; i < 4; i++) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, &m), D3D_OK);
        EXPECT_EQ(m.Width, want[i].Width);
        EXPECT_EQ(m.RefreshRate, want[i].RefreshRate);
        EXPECT_EQ(m.Format, want[i].Format) << i;
    }
    D3DDISPLAYMODE m{};
    // Index 4 is one past the last of the four modes. For an adapter that does not exist the count
    // is 0 and no error is raised.
    EXPECT_EQ(d3d->EnumAdapterModes(0, 4, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterModeCount(2), 0u);
    // Mode 0 was read without trouble above, so the error can only come from the injection.
    HostGfxInjectFailure("EnumAdapterModes", E_FAIL);
    EXPECT_EQ(d3d->EnumAdapterModes(0, 0, &m), E_FAIL);
    d3d->Release();
    HostGfx8ResetForTests();
}

class HostGfx8Test : public ::testing::Test {
protected:
    static constexpr u32 W = 64, H = 48;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;

    // The device is made without asking for OpenGL, so the argument and state checks run on a
    // machine that has none; a test that reads drawn pixels has to ask for itself.
    void SetUp() override {
        HostGfx8ResetForTests();
        d3d = Direct3DCreate8(D3D8_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS8 p = Params();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    }
    // Runs after a failed set-up too, when either pointer may be null. The device goes before the
    // runtime object that made it, and its count has to reach zero.
    void TearDown() override {
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) d3d->Release();
        HostGfx8ResetForTests();
    }
    // Gives a fresh block on each call, so that a test can change one field and go back to
    // accepted values by calling it again.
    static D3DPRESENT_PARAMETERS8 Params() {
        D3DPRESENT_PARAMETERS8 p{};
        p.BackBufferWidth = W;
        p.BackBufferHeight = H;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        // The device starts with a depth surface of its own, made to the size of the back buffer.
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        return p;
    }
    // Works for surfaces that can be locked and have 32-bit pixels. Rows are stepped in bytes by
    // the pitch, columns in whole words.
    static u32 Pixel(IDirect3DSurface8* s, u32 x, u32 y) {
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        u32 v = ((const u32*)((const u8*)lr.pBits + y * lr.Pitch))[x];
        s->UnlockRect();
        return v;
    }
};

TEST_F(HostGfx8Test, WindowedDevicesTakeNoRefreshRateOrInterval) {
    IDirect3DDevice8* other = nullptr;
    D3DPRESENT_PARAMETERS8 p = Params();
    p.FullScreen_RefreshRateInHz = 60;
    // The one field changed from the accepted set is the refresh rate, so that is what gets
    // refused. The output pointer stays null, which leaves nothing to release.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x20, &p, &other), D3DERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
    // Starting over clears the refresh rate, so the reset below fails because of the interval
    // alone.
    p = Params();
    p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL);
    // Full screen takes both.
    p.Windowed = 0;
    // The interval set for the refused reset is still in p, so this reset carries both values.
    p.FullScreen_RefreshRateInHz = 60;
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    D3DDISPLAYMODE m{};
    ASSERT_EQ(dev->GetDisplayMode(&m), D3D_OK);
    // The display mode follows the back buffer size and refresh rate that were asked for.
    EXPECT_EQ(m.Width, W);
    EXPECT_EQ(m.RefreshRate, 60u);
}

TEST_F(HostGfx8Test, LossLastsUntilAResetWithoutDefaultPoolResources) {
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    HostGfx8InjectDeviceLost(dev);
    // Compared with D3D_OK only, because a lost device can answer either that it is still lost or
    // that it is ready for a reset.
    EXPECT_NE(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS8 p = Params();
    EXPECT_NE(dev->Reset(&p), D3D_OK);  // the render-target texture is still alive
    // A reset cannot succeed while a default-pool resource lives, and this is the only one that
    // the test made.
    target->Release();
    // The block was handed to a reset that failed, so it is filled again before the next attempt.
    p = Params();
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(HostGfx8Test, SamplerSettingsLiveAmongTheStageStates) {
    // Direct3D 9 moved these filter and address settings to sampler states. The log shows whether
    // such a translated call leaks out as an entry of its own.
    HostGfxLogEnable(true);
    struct Case {
        u32 type, value, read;
    };
    const Case cases[] = {
        {D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR},
        {D3DTSS_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {D3DTSS_MINFILTER, 5, D3DTEXF_LINEAR},  // Gaussian cubic draws linear
        {D3DTSS_MIPFILTER, D3DTEXF_POINT, D3DTEXF_POINT},
        {D3DTSS_MIPMAPLODBIAS, 0x3F800000, 0x3F800000},
        {D3DTSS_MAXMIPLEVEL, 2, 2},
        {D3DTSS_MAXANISOTROPY, 8, 8},
        {D3DTSS_COLOROP, D3DTOP_ADD, D3DTOP_ADD},
        {D3DTSS_TEXCOORDINDEX, 1, 1},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the single entry expected below is that case's set call; the
        // get that follows it adds none.
        HostGfxLogClear();
        ASSERT_EQ(dev->SetTextureStageState(2, c.type, c.value), D3D_OK);
        u32 v = 0;
        ASSERT_EQ(dev->GetTextureStageState(2, c.type, &v), D3D_OK);
        EXPECT_EQ(v, c.read) << c.type;
        // One call in the log, under the Direct3D 8 name.
        ASSERT_EQ(HostGfxLog().size(), 1u);
        // A search from position 0 that must also match at 0 is a test for the prefix, which
        // leaves the logged type and value open.
        EXPECT_EQ(HostGfxLog()[0].rfind("SetTextureStageState(2, ", 0), 0u) << HostGfxLog()[0];
    }
    // Stages run from 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_ADDRESSU, 1), D3DERR_INVALIDCALL);
    // The z bias of Direct3D 8 draws as a depth bias towards the viewer.
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZBIAS, 4), D3D_OK);
    u32 v = 0, bits = 0;
    ASSERT_EQ(dev->GetRenderState(D3DRS_ZBIAS, &v), D3D_OK);
    EXPECT_EQ(v, 4u);
    ASSERT_EQ(dev->GetRenderState(D3DRS_DEPTHBIAS, &bits), D3D_OK);
    // Render states carry floats as their bits, so the word is copied back into a float before it
    // is compared.
    float bias;
    memcpy(&bias, &bits, sizeof bias);
    // 16777215 is the largest 24-bit depth value. A z bias of 4 gives -64 steps of such a buffer,
    // 16 for each unit, and the minus sign moves the surface nearer.
    EXPECT_FLOAT_EQ(bias * 16777215.0f, -64.0f);
    HostGfxInjectFailure("SetTextureStageState", E_FAIL);
    EXPECT_EQ(dev->SetTextureStageState(0, D3DTSS_MINFILTER, 1), E_FAIL);
}

TEST_F(HostGfx8Test, RenderTargetsTakeTheirDepthSurfaceWithThem) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *small = nullptr, *big = nullptr, *bb = nullptr, *depth = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, &small), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(32, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, &big), D3D_OK);
    EXPECT_EQ(dev->SetRenderTarget(level, small), D3DERR_INVALIDCALL);  // smaller than the target
    EXPECT_EQ(dev->SetRenderTarget(level, level), D3DERR_INVALIDCALL);  // not a depth surface
    ASSERT_EQ(dev->SetRenderTarget(level, big), D3D_OK);
    IDirect3DSurface8* now = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&now), D3D_OK);
    // The very same object must come back, not a second wrapper around the same surface. The call
    // adds a reference, which is dropped at once.
    EXPECT_EQ(now, level);
    now->Release();
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(depth, big);
    depth->Release();
    // A null colour keeps the target; a null depth draws without one.
    ASSERT_EQ(dev->SetRenderTarget(nullptr, nullptr), D3D_OK);
    // Having no depth surface is reported as a failure of the getter. A depth clear is then
    // refused as well, as there is nothing to clear.
    EXPECT_NE(dev->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // The size rule holds for the back buffer too: it is 64 x 48 and the depth surface just 16 x
    // 16.
    EXPECT_EQ(dev->SetRenderTarget(bb, small), D3DERR_INVALIDCALL);
    bb->Release();
    level->Release();
    small->Release();
    big->Release();
    tex->Release();
}

TEST_F(HostGfx8Test, CopyRectsBetweenSurfaces) {
    IDirect3DSurface8 *bb = nullptr, *image = nullptr, *other = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(W, H, D3DFMT_X8R8G8B8, &image), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(W, H, D3DFMT_R5G6B5, &other), D3D_OK);
    D3DSURFACE_DESC8 d{};
    ASSERT_EQ(image->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Pool, D3DPOOL_SYSTEMMEM);
    // The Direct3D 8 description has a byte size that the Direct3D 9 one lacks: 64 * 48 * 4 =
    // 12288 here and half of it for the 16-bit surface.
    EXPECT_EQ(d.Size, W * H * 4);
    ASSERT_EQ(other->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Size, W * H * 2);

    EXPECT_EQ(dev->CopyRects(bb, nullptr, 0, other, nullptr), D3DERR_INVALIDCALL);  // formats differ
    // The rectangle runs from x 56 to 72 on a surface 64 wide. It is refused and not clipped.
    const RECT outside{W - 8, 0, W + 8, 8};
    EXPECT_EQ(dev->CopyRects(bb, &outside, 1, image, nullptr), D3DERR_INVALIDCALL);
    const RECT piece{0, 0, 8, 8};
    // The source piece fits, but at x 60 its eight columns would end at 68, so the destination is
    // checked on its own.
    const POINT past{W - 4, 0};
    EXPECT_EQ(dev->CopyRects(bb, &piece, 1, image, &past), D3DERR_INVALIDCALL);

    // The refusals above need no drawing, while what follows reads real pixels.
    if (HostGfxHasGl()) {
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1, 0), D3D_OK);
        // Right and bottom are exclusive: the corner covers columns and rows 0 to 3.
        const D3DRECT corner{0, 0, 4, 4};
        ASSERT_EQ(dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFA0B0C0, 1, 0), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        ASSERT_EQ(dev->CopyRects(bb, nullptr, 0, image, nullptr), D3D_OK);
        // The top byte of an X8R8G8B8 pixel has no defined content, so the comparisons mask it
        // off.
        EXPECT_EQ(Pixel(image, 0, 0) & 0xFFFFFF, 0xA0B0C0u);
        EXPECT_EQ(Pixel(image, W - 1, H - 1) & 0xFFFFFF, 0x204060u);
        // A rectangle onto a point of a texture level, which then draws with it.
        IDirect3DTexture8* tex = nullptr;
        IDirect3DSurface8* level = nullptr;
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
        ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
        const RECT from{2, 2, 6, 6};
        // The 4 x 4 piece lands on (4, 4) and ends exactly at the edge of the 8 x 8 level. Level
        // pixel (7, 7) comes from source pixel (5, 5), outside the corner.
        const POINT to{4, 4};
        ASSERT_EQ(dev->CopyRects(bb, &from, 1, level, &to), D3D_OK);
        EXPECT_EQ(Pixel(level, 4, 4) & 0xFFFFFF, 0xA0B0C0u);  // (2, 2) lies in the corner
        EXPECT_EQ(Pixel(level, 7, 7) & 0xFFFFFF, 0x204060u);
        EXPECT_EQ(Pixel(level, 0, 0) & 0xFFFFFF, 0u);  // outside the copy
        // A copy into a managed texture changes its memory, so level 0 has to be marked as
        // changed, much as after a lock.
        EXPECT_TRUE(tex->dirty[0]);
        level->Release();
        tex->Release();
        // Into a render target: on the engine.
        IDirect3DSurface8* rt = nullptr;
        ASSERT_EQ(dev->CreateRenderTarget(W, H, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 1, &rt), D3D_OK);
        ASSERT_EQ(dev->CopyRects(bb, nullptr, 0, rt, nullptr), D3D_OK);
        EXPECT_EQ(dev->CopyRects(image, nullptr, 0, rt, nullptr), D3DERR_INVALIDCALL);  // from memory
        IDirect3DSurface8* back = nullptr;
        ASSERT_EQ(dev->CreateImageSurface(W, H, D3DFMT_X8R8G8B8, &back), D3D_OK);
        // The target is copied back to a memory surface, whose pixel (1, 1) must show the corner
        // colour that went in.
        ASSERT_EQ(dev->CopyRects(rt, nullptr, 0, back, nullptr), D3D_OK);
        EXPECT_EQ(Pixel(back, 1, 1) & 0xFFFFFF, 0xA0B0C0u);
        // Into a render-target texture, whose level then reads back the copy.
        IDirect3DTexture8* target = nullptr;
        IDirect3DSurface8* targetLevel = nullptr;
        ASSERT_EQ(dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
        ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), D3D_OK);
        ASSERT_EQ(dev->CopyRects(bb, nullptr, 0, targetLevel, nullptr), D3D_OK);
        ASSERT_EQ(dev->CopyRects(targetLevel, nullptr, 0, back, nullptr), D3D_OK);
        EXPECT_EQ(Pixel(back, 1, 1) & 0xFFFFFF, 0xA0B0C0u);
        EXPECT_EQ(Pixel(back, W / 2, H / 2) & 0xFFFFFF, 0x204060u);
        targetLevel->Release();
        target->Release();
        back->Release();
        rt->Release();
    }
    HostGfxInjectFailure("CopyRects", D3DERR_DEVICELOST);
    // This copy is valid and was made above where OpenGL is present, so the failure is the
    // injected one.
    EXPECT_EQ(dev->CopyRects(bb, nullptr, 0, image, nullptr), D3DERR_DEVICELOST);
    bb->Release();
    image->Release();
    other->Release();
}

TEST_F(HostGfx8Test, CursorDiscardAndCallLog) {
    HostGfxLogEnable(true);
    IDirect3DSurface8 *argb = nullptr, *rgb = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(32, 32, D3DFMT_A8R8G8B8, &argb), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(32, 32, D3DFMT_X8R8G8B8, &rgb), D3D_OK);
    // A cursor image needs an alpha channel, which X8R8G8B8 lacks.
    EXPECT_EQ(dev->SetCursorProperties(0, 0, rgb), D3DERR_INVALIDCALL);
    // The hot spot must lie inside the image: x 40 is outside a width of 32.
    EXPECT_EQ(dev->SetCursorProperties(40, 0, argb), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->SetCursorProperties(3, 4, argb), D3D_OK);
    // The return value is the visibility before the call, so showing gives 0 and hiding afterwards
    // gives 1.
    EXPECT_EQ(dev->ShowCursor(1), 0);
    EXPECT_EQ(dev->ShowCursor(0), 1);
    argb->Release();  // the device keeps its own reference
    rgb->Release();
    // Drops the entries of the surface and cursor calls, so that the next call stands alone in the
    // log.
    HostGfxLogClear();
    EXPECT_EQ(dev->ResourceManagerDiscardBytes(0), D3D_OK);
    ASSERT_EQ(HostGfxLog().size(), 1u);
    EXPECT_EQ(HostGfxLog()[0], "ResourceManagerDiscardBytes(0)");
    D3DGAMMARAMP ramp{}, read{};
    // The largest entry is 255 * 200 = 51000, which still fits in 16 bits, and entry 100 is the
    // 20000 read back below.
    for (u32 i = 0; i < 256; i++) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (u16)(i * 200);
    dev->SetGammaRamp(D3DSGR_NO_CALIBRATION, &ramp);
    dev->GetGammaRamp(&read);
    EXPECT_EQ(read.green[100], 20000);
    EXPECT_GT(dev->GetAvailableTextureMem(), 0u);
}

}  // namespace
