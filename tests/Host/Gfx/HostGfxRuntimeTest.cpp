// The runtime's adapters, format checks, device creation, loss and reset, the call log and
// failure injection; argument checks of locks and draws.
#include "HostGfxTestUtil.h"

namespace {

using RuntimeTest = HostGfxFixture;

// The absence of the runtime and a wrong version number give the caller the same null, so each is
// tried on its own. Version 32 comes last and shows that the switch back to available took effect
// and that the two nulls came from the conditions set up here.
TEST(HostGfxRuntime, AbsentRuntimeAndWrongVersionGiveNoObject) {
    HostGfxResetForTests();
    HostGfxSetAvailable(false);
    EXPECT_EQ(Direct3DCreate9(32), nullptr);
    // Availability is restored before version 31 is tried; otherwise the null from that call would
    // say nothing about the version check.
    HostGfxSetAvailable(true);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9 *d3d = Direct3DCreate9(32);
    ASSERT_NE(d3d, nullptr);
    d3d->Release();
}

// Both profiles start as the default one and only the second is altered, so wherever the two
// adapters answer differently the cause is one of the fields set on b.
TEST(HostGfxRuntime, ProfilesDescribeTheAdapters) {
    HostGfxResetForTests();
    HostGfxAdapterProfile a = HostGfxDefaultProfile(), b = HostGfxDefaultProfile();
    b.identifier.VendorId = 0x10DE;
    b.identifier.DeviceId = 0x0322;
    b.caps.VertexShaderVersion = 0;
    b.depthFormats = {D3DFMT_D16};
    // Bit n of the mask admits sample type n: 1 << 4 lets type 4 pass on adapter 1 below.
    // Non-maskable sampling is described apart from it, by its count of quality levels.
    b.multiSampleMask = 1 << 4;
    b.nonMaskableLevels = 3;
    HostGfxSetAdapters({a, b});
    IDirect3D9 *d3d = Direct3DCreate9(32);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    // Adapter numbers start at 0, so with two adapters 2 is the first one past the end.
    EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, 0u);
    // Neither profile sets an ordinal and both began as the same default, so the 1 has to come
    // from the adapter's place in the list.
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    // Four modes have the indices 0 to 3, which is why index 4 is refused below. A format without
    // display modes gives a count of 0.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    D3DDISPLAYMODE m;
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &m), D3D_OK);
    EXPECT_EQ(m.Width, 1024u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 4, &m), D3DERR_INVALIDCALL);
    struct Check {
        u32 adapter, usage;
        D3DFORMAT format;
        HRESULT want;
    };
    // The rows pair up: DXT1 can be sampled but not drawn into, and D24S8 is accepted on adapter 0
    // but not on adapter 1, whose only depth format is D16.
    const Check checks[] = {{0, 0, D3DFMT_DXT1, D3D_OK},
                            {0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3D_OK},
                            {0, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
                            {0, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3D_OK},
                            {1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
                            {0, 0, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE}};
    for (const Check &c : checks)
        EXPECT_EQ(d3d->CheckDeviceFormat(c.adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, D3DRTYPE_TEXTURE, c.format),
                  c.want)
            << c.adapter << " " << c.format;
    EXPECT_EQ(d3d->CheckDepthStencilMatch(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    // The start value 9 differs from the expected 3, so the check at the end passes only if a call
    // has really written the level count.
    u32 levels = 9;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, (D3DMULTISAMPLE_TYPE)2, &levels),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, (D3DMULTISAMPLE_TYPE)4, &levels),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE, &levels),
              D3D_OK);
    EXPECT_EQ(levels, 3u);
    d3d->Release();
    // The adapter list outlives the d3d object, so the default is put back for whatever test runs
    // next in this process.
    HostGfxResetForTests();
}

// Each refused creation differs from an accepted one in a single respect, so the error code can be
// tied to its cause: first the depth format, then the vertex processing, then the sample type.
TEST_F(RuntimeTest, CreationRefusesWhatTheAdapterLacks) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    p.depthFormats = {D3DFMT_D16};
    HostGfxSetAdapters({p});
    dev->Release();
    // Cleared so that the null check after the two failed creations proves that neither of them
    // stored a device.
    dev = nullptr;
    D3DPRESENT_PARAMETERS params = Params(D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &dev),
              D3DERR_NOTAVAILABLE);
    // D16 is in the profile, so the depth format no longer stands in the way; what remains is
    // hardware vertex processing, whose capability bit was removed above.
    params.AutoDepthStencilFormat = D3DFMT_D16;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &dev),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &dev), D3D_OK);
    params.MultiSampleType = (D3DMULTISAMPLE_TYPE)4;
    // A separate pointer keeps dev, which now holds a live device, out of the failing call.
    IDirect3DDevice9 *second = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &second),
              D3DERR_INVALIDCALL);
}

// The steps follow the life of a lost device: Present reports the loss, TestCooperativeLevel then
// asks for a reset, and Reset is refused until the default-pool texture and the back buffer
// reference are both gone. The managed texture is held throughout and doesn't block it.
TEST_F(RuntimeTest, LostDeviceResetsOnlyWithoutDefaultPoolResources) {
    IDirect3DTexture9 *managed = nullptr, *target = nullptr;
    // Zero levels asks for the full chain: 8x8, 4x4, 2x2 and 1x1, hence the count of 4.
    ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    EXPECT_EQ(managed->GetLevelCount(), 4u);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    HostGfxInjectDeviceLost(dev);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS p = Params(D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL);  // the render target is alive
    target->Release();
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL);  // the back buffer is still held
    bb->Release();
    // A new width lets the back buffer's description show that Reset applied these parameters and
    // did not keep the old buffer.
    p.BackBufferWidth = 32;
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.Width, 32u);
    bb->Release();
    // Managed textures survive with their bytes.
    D3DLOCKED_RECT lr;
    // Level 3 is the 1x1 end of the chain.
    EXPECT_EQ(managed->LockRect(3, &lr, nullptr, 0), D3D_OK);
    managed->UnlockRect(3);
    managed->Release();
}

// An adapter that draws into no texture format still draws into its back buffer: the depth
// formats match it, and its device comes back from a reset.
TEST_F(RuntimeTest, AdapterWithoutTextureTargetsResetsItsDevice) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.renderTargetFormats.clear();
    HostGfxSetAdapters({p});
    // The fixture's device was created before this profile was installed, so it is replaced by one
    // created under it.
    dev->Release();
    dev = nullptr;
    D3DPRESENT_PARAMETERS params = Params(D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &dev), D3D_OK);
    // Here the target has the display's own format, which passes even with the list of target
    // formats empty. The next call changes only the target format, to A8R8G8B8, and is refused.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE)
        << "a texture format it cannot draw into";
    params.BackBufferWidth = 32;
    ASSERT_EQ(dev->Reset(&params), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(RuntimeTest, InjectedFailuresAndTheCallLog) {
    HostGfxLogEnable(true);
    // The trailing 1, 1 let one call through and then fail one: a is created, b fails and c is
    // created again.
    HostGfxInjectFailure("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1, 1);
    IDirect3DTexture9 *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
    // An injected loss does more than return its code: the device stays lost afterwards, as
    // TestCooperativeLevel shows.
    HostGfxInjectFailure("Present", D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    const std::vector<std::string> &log = HostGfxLog();
    // Stops the test here if entries are missing, since log[0] and back() need a log that isn't
    // empty.
    ASSERT_GE(log.size(), 4u);
    // Formats, pools and render states are logged as numbers: 21 is A8R8G8B8, 1 the managed pool
    // and, in the last entry, 7 is ZENABLE. Usage and state values are in hex.
    EXPECT_EQ(log[0], "CreateTexture(4, 4, 1, 0x0, 21, 1)");
    EXPECT_EQ(log.back(), "SetRenderState(7, 0x0)");
    a->Release();
    c->Release();
}

TEST_F(RuntimeTest, LocksAndDrawsCheckTheirRanges) {
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 16);  // two 8-byte blocks per row of blocks
    // DXT1 rectangles have to start on a 4x4 block, so a left edge of 1 is refused. Right and
    // bottom are exclusive: 8 still fits the 8x8 level, 9 does not.
    RECT inside{4, 4, 8, 8}, unaligned{1, 0, 4, 4}, outside{0, 0, 9, 8};
    u8 *base = (u8 *)lr.pBits;
    ASSERT_EQ(t->LockRect(0, &lr, &inside, 0), D3D_OK);
    // The rectangle starts one row of blocks down (16 bytes) and one block across (8 bytes).
    EXPECT_EQ((u8 *)lr.pBits - base, 16 + 8);
    EXPECT_EQ(t->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(1, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    t->Release();

    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(HostGfxTestVertex), 0, kHostGfxTestFvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void *p;
    // The offset is the buffer's exact end, so even one byte lies outside.
    EXPECT_EQ(vb->Lock(4 * sizeof(HostGfxTestVertex), 1, &p, 0), D3DERR_INVALIDCALL);
    u16 *idx;
    ASSERT_EQ(ib->Lock(0, 0, (void **)&idx, 0), D3D_OK);
    const u16 indices[6] = {0, 1, 2, 2, 1, 4};  // 4 is beyond the buffer's four vertices
    memcpy(idx, indices, sizeof indices);
    ib->Unlock();
    dev->SetFVF(kHostGfxTestFvf);
    dev->SetStreamSource(0, vb, 0, sizeof(HostGfxTestVertex));
    dev->SetIndices(ib);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
    dev->BeginScene();
    // A strip of 2 triangles takes 4 vertices: 0 to 3 fit, while a start at 1 would need vertex 4.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
    // The second triangle reads the indices 2, 1, 4, and it is the 4 that fails the draw.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // Two triangles from index 4 would need indices 4 to 9, but the 12-byte buffer holds only 0 to
    // 5.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 2), D3DERR_INVALIDCALL);
    // With base vertex 1 the indices 0, 1, 2 reach only vertices 1 to 3, which exist. The declared
    // range of 4 vertices becomes 1 to 4, and that is what goes past the end.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    dev->EndScene();
    // Unbinds both buffers first, so that the device keeps no hold on them when the test drops its
    // own references.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

}  // namespace
