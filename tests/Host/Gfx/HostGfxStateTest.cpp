// Draws in a row on the same buffers and objects: state, buffer bytes and textures changed
// between two draws must reach the second, however little changed.
#include "HostGfxTestUtil.h"

namespace {

class StateTest : public HostGfxFixture {
protected:
    static constexpr u32 kRects = 8;
    IDirect3DVertexBuffer9* vb = nullptr;

    void SetUp() override {
        HostGfxFixture::SetUp();
        if (!dev) return;
        // Rectangle i covers x 8i..8i+6, y 0..8, as a four-vertex strip at vertex 4i.
        ASSERT_EQ(dev->CreateVertexBuffer(kRects * 4 * sizeof(HostGfxTestVertex), 0, kHostGfxTestFvf, D3DPOOL_MANAGED,
                                          &vb, nullptr),
                  D3D_OK);
        for (u32 i = 0; i < kRects; i++) Write(i, 0xFFFFFFFF, 0);
        dev->SetFVF(kHostGfxTestFvf);
        dev->SetStreamSource(0, vb, 0, sizeof(HostGfxTestVertex));
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    }
    void TearDown() override {
        if (dev) {
            dev->EndScene();
            dev->SetStreamSource(0, nullptr, 0, 0);
            dev->SetIndices(nullptr);
            dev->SetTexture(0, nullptr);
        }
        if (vb) vb->Release();
        HostGfxFixture::TearDown();
    }

    // Writes rectangle i's four vertices alone (the rest of the buffer untouched).
    void Write(u32 i, u32 colour, u32 flags) {
        std::vector<HostGfxTestVertex> v = Rect(8.0f * i, 0, 8.0f * i + 6, 8, colour);
        for (HostGfxTestVertex& x : v) x.u *= 2;  // u runs 0..2 across the rectangle
        void* p = nullptr;
        const u32 bytes = 4 * sizeof(HostGfxTestVertex);
        ASSERT_EQ(vb->Lock(i * bytes, bytes, &p, flags), D3D_OK);
        memcpy(p, v.data(), bytes);
        vb->Unlock();
    }
    void Draw(u32 i) { EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4 * i, 2), D3D_OK); }
    // Pixel (x, y) of rectangle i.
    u32 At(const std::vector<u32>& px, u32 i, u32 x = 2, u32 y = 4) { return px[y * W + 8 * i + x]; }
};

IDirect3DTexture9* Texture(IDirect3DDevice9* dev, u32 left, u32 right) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    ((u32*)lr.pBits)[0] = left;
    ((u32*)lr.pBits)[1] = right;
    t->UnlockRect(0);
    return t;
}

TEST_F(StateTest, RenderAndStageStatesChangedBetweenDrawsApply) {
    // Stage 0 shows the texture factor; each draw changes one thing.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    Draw(0);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    Draw(1);
    // Colour writes off: nothing drawn; a clear between (which writes all channels) must not
    // turn them back on.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Draw(2);
    D3DRECT r{200, 200, 201, 201};
    dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    Draw(3);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Blending on then off again.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    Draw(4);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Draw(5);
    // Back to the diffuse colour (white) from the factor.
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Draw(6);
    std::vector<u32> px = Capture();
    const u32 want[7] = {0xFFFF0000, 0xFF00FF00, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF00FF00, 0xFFFFFFFF};
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(At(px, i) & 0xFFFFFF, want[i] & 0xFFFFFF) << "rectangle " << i;
}

TEST_F(StateTest, TextureBytesAndSamplerStatesChangedBetweenDrawsApply) {
    IDirect3DTexture9* t = Texture(dev, 0xFFFF0000, 0xFF0000FF);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Draw(0);  // u runs 0..2 and wraps
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Draw(1);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    ((u32*)lr.pBits)[0] = 0xFF00FF00;
    t->UnlockRect(0);
    Draw(2);  // the new texel, still clamped
    // Another texture on the stage, then the first again.
    IDirect3DTexture9* other = Texture(dev, 0xFFFFFF00, 0xFFFFFF00);
    dev->SetTexture(0, other);
    Draw(3);
    dev->SetTexture(0, t);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    Draw(4);
    std::vector<u32> px = Capture();
    struct Case {
        u32 rect, x, want;
    };
    // Pixel 3 of a rectangle samples u = 7/6: the first texel wrapped, the second clamped.
    const Case cases[] = {{0, 0, 0xFF0000}, {0, 3, 0xFF0000}, {1, 0, 0xFF0000}, {1, 3, 0x0000FF}, {2, 0, 0x00FF00},
                          {2, 3, 0x0000FF}, {3, 2, 0xFFFF00}, {4, 0, 0x00FF00}, {4, 3, 0x00FF00}};
    for (const Case& c : cases) EXPECT_EQ(At(px, c.rect, c.x) & 0xFFFFFF, c.want) << c.rect << "," << c.x;
    dev->SetTexture(0, nullptr);
    other->Release();
    t->Release();
}

TEST_F(StateTest, ATextureOnTwoStagesSamplesAsTheStageSetLast) {
    // Stage 0 shows the texture wrapped; stage 1 passes the colour through but holds the same
    // texture clamped, and the parameters belong to the texture: the later stage's win.
    IDirect3DTexture9 *t = Texture(dev, 0xFFFF0000, 0xFF0000FF), *other = Texture(dev, 0xFF00FF00, 0xFF00FF00);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTexture(1, t);
    dev->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    Draw(0);
    // Stage 1 takes another texture: stage 0's texture is wrapped again.
    dev->SetTexture(1, other);
    Draw(1);
    Draw(2);
    std::vector<u32> px = Capture();
    EXPECT_EQ(At(px, 0, 3) & 0xFFFFFF, 0x0000FFu);  // clamped
    EXPECT_EQ(At(px, 1, 3) & 0xFFFFFF, 0xFF0000u);  // wrapped
    EXPECT_EQ(At(px, 2, 3) & 0xFFFFFF, 0xFF0000u);
    dev->SetTexture(1, nullptr);
    dev->SetTexture(0, nullptr);
    other->Release();
    t->Release();
}

TEST_F(StateTest, BufferRangesWrittenAfterADrawAreDrawn) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Write(0, 0xFFFF0000, 0);
    Draw(0);
    // Only rectangle 1's bytes change, appended as a dynamic buffer would be.
    Write(1, 0xFF00FF00, D3DLOCK_NOOVERWRITE);
    Draw(1);
    // Rectangle 0 rewritten and drawn again over itself.
    Write(0, 0xFF0000FF, 0);
    Draw(0);
    // Indexed: rectangle 2's vertices through an index buffer whose indices change between draws.
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    auto indices = [&](u16 first) {
        void* p = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        const u16 idx[6] = {first,           (u16)(first + 1), (u16)(first + 2), (u16)(first + 2), (u16)(first + 1),
                            (u16)(first + 3)};
        memcpy(p, idx, sizeof idx);
        ib->Unlock();
    };
    dev->SetIndices(ib);
    Write(2, 0xFFFFFF00, 0);
    Write(3, 0xFF00FFFF, 0);
    indices(8);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 8, 0, 2), D3D_OK);
    indices(12);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 12, 4, 0, 2), D3D_OK);
    std::vector<u32> px = Capture();
    EXPECT_EQ(At(px, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(px, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(px, 2) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(At(px, 3) & 0xFFFFFF, 0x00FFFFu);
    dev->SetIndices(nullptr);
    ib->Release();
}

TEST_F(StateTest, StatesHoldAcrossClearsAndPresents) {
    // Depth writes off; a clear (which writes depth) and a present between the draws must not
    // turn them on: the far rectangle drawn after the near one still shows.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    Draw(0);
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    std::vector<HostGfxTestVertex> near = Rect(0, 0, 64, 48, 0xFFFF0000, 0.2f),
                                   far = Rect(0, 0, 64, 24, 0xFF00FF00, 0.8f);
    DrawScreen(near, D3DPT_TRIANGLESTRIP);
    DrawScreen(far, D3DPT_TRIANGLESTRIP);
    // Depth writes on again after a clear that left them on: the near rectangle now hides.
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0);
    std::vector<HostGfxTestVertex> nearBlue = Rect(0, 24, 64, 48, 0xFF0000FF, 0.2f),
                                   farWhite = Rect(0, 24, 64, 48, 0xFFFFFFFF, 0.8f);
    DrawScreen(nearBlue, D3DPT_TRIANGLESTRIP);
    DrawScreen(farWhite, D3DPT_TRIANGLESTRIP);
    dev->SetStreamSource(0, vb, 0, sizeof(HostGfxTestVertex));
    std::vector<u32> px = Capture();
    EXPECT_EQ(px[10 * W + 30] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px[36 * W + 30] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(StateTest, ObjectsMadeAgainAfterOthersWereReleasedAreDrawnFrom) {
    // A texture and a vertex buffer released after a draw; new ones made in their place (the
    // context may hand out the same names again) and drawn from with the same settings.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    IDirect3DTexture9* t = Texture(dev, 0xFFFF0000, 0xFFFF0000);
    dev->SetTexture(0, t);
    Draw(0);
    dev->SetTexture(0, nullptr);
    t->Release();
    t = Texture(dev, 0xFF00FF00, 0xFF00FF00);
    dev->SetTexture(0, t);
    Draw(1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    ASSERT_EQ(dev->CreateVertexBuffer(kRects * 4 * sizeof(HostGfxTestVertex), 0, kHostGfxTestFvf, D3DPOOL_MANAGED,
                                      &vb, nullptr),
              D3D_OK);
    for (u32 i = 0; i < kRects; i++) Write(i, 0xFF0000FF, 0);
    dev->SetStreamSource(0, vb, 0, sizeof(HostGfxTestVertex));
    Draw(2);
    std::vector<u32> px = Capture();
    EXPECT_EQ(At(px, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(px, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(px, 2) & 0xFFFFFF, 0x0000FFu);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(StateTest, IndicesRewrittenOutOfRangeAreRefusedOnTheSameDrawAgain) {
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    auto indices = [&](u16 last) {
        void* p = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        const u16 idx[6] = {0, 1, 2, 2, 1, last};
        memcpy(p, idx, sizeof idx);
        ib->Unlock();
    };
    dev->SetIndices(ib);
    indices(3);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    indices(4);  // one past the four vertices the draw declares
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 5, 0, 2), D3D_OK);
    dev->SetIndices(nullptr);
    ib->Release();
}

TEST_F(StateTest, TwoDevicesDrawingInTurnKeepTheirOwnStates) {
    // A second device on the same context, set up differently; each draws in turn with no
    // state changed between its own draws.
    IDirect3DDevice9* second = nullptr;
    D3DPRESENT_PARAMETERS p = Params(D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &second), D3D_OK);
    IDirect3DVertexBuffer9* vb2 = nullptr;
    ASSERT_EQ(
        second->CreateVertexBuffer(4 * sizeof(HostGfxTestVertex), 0, kHostGfxTestFvf, D3DPOOL_MANAGED, &vb2, nullptr),
        D3D_OK);
    std::vector<HostGfxTestVertex> v = Rect(0, 0, 64, 48, 0xFFFFFFFF);
    void* bytes = nullptr;
    vb2->Lock(0, 0, &bytes, 0);
    memcpy(bytes, v.data(), 4 * sizeof(HostGfxTestVertex));
    vb2->Unlock();
    second->SetFVF(kHostGfxTestFvf);
    second->SetStreamSource(0, vb2, 0, sizeof(HostGfxTestVertex));
    second->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    second->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    second->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    second->BeginScene();

    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    Draw(0);
    EXPECT_EQ(second->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    Draw(1);
    std::vector<u32> px = Capture();
    EXPECT_EQ(At(px, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(px, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(px, 2) & 0xFFFFFF, 0u);  // the second device drew on its own target
    second->EndScene();
    second->SetStreamSource(0, nullptr, 0, 0);
    vb2->Release();
    EXPECT_EQ(second->Release(), 0u);
}

}  // namespace
