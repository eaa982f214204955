// A device on the surfaceless OpenGL context and helpers that read its pixels.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Host/Gfx/HostGfx.h"

// Sets up a Direct3D 9 device over OpenGL, draws screen-space vertices with it and reads the
// result back as pixels. The fixture's SetUp makes the device, or skips the test where no context
// exists. A test then usually builds vertices with Rect, sends them through DrawScreen, fetches
// the back buffer with Capture and compares colours with HostGfxNear. TearDown expects the
// device's last reference to go, so a test must release whatever it took from it.
struct HostGfxTestVertex {  // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    u32 colour;
    float u, v;
};
// Must match the struct's field order and size: 16 bytes of position, 4 of colour and 8 for one
// texture coordinate pair, 28 in all.
constexpr u32 kHostGfxTestFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

// Draws vertices of one FVF code from a managed vertex buffer made for the draw.
inline void HostGfxDrawVertices(IDirect3DDevice9 *dev, const void *vertices, u32 count, u32 stride, u32 fvf,
                                D3DPRIMITIVETYPE type, u32 primitives) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    // A failed ASSERT returns from this helper alone; the calling test runs on with the failure
    // recorded.
    ASSERT_EQ(dev->CreateVertexBuffer(count * stride, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void *p;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, vertices, count * stride);
    vb->Unlock();
    dev->SetFVF(fvf);
    dev->SetStreamSource(0, vb, 0, stride);
    EXPECT_EQ(dev->DrawPrimitive(type, 0, primitives), D3D_OK);
    // Unbinding first keeps the device from referring to the buffer once it is released.
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

class HostGfxFixture : public ::testing::Test {
protected:
    static constexpr u32 W = 64, H = 48;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;

    void SetUp() override {
        HostGfxResetForTests();
        if (!HostGfxHasGl()) {
            GTEST_SKIP() << "no OpenGL context";
        }
        d3d = Direct3DCreate9(32);
        ASSERT_NE(d3d, nullptr);
        ASSERT_EQ(Create(D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    }
    void TearDown() override {
        // Runs after a skip too, when both pointers are still null.
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) d3d->Release();
        HostGfxResetForTests();
    }

    D3DPRESENT_PARAMETERS Params(D3DFORMAT format, D3DFORMAT depth) {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = W;
        p.BackBufferHeight = H;
        p.BackBufferFormat = format;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
        p.AutoDepthStencilFormat = depth;
        return p;
    }

    HRESULT Create(D3DFORMAT format, D3DFORMAT depth) {
        // Lets a test switch formats midway; clearing the pointer keeps TearDown off the released
        // device if creation fails.
        if (dev) dev->Release();
        dev = nullptr;
        D3DPRESENT_PARAMETERS p = Params(format, depth);
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev);
    }

    // The back buffer as 0xAARRGGBB, rows top first.
    std::vector<u32> Capture() {
        IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        D3DSURFACE_DESC d;
        bb->GetDesc(&d);
        // GetRenderTargetData needs a system memory target of the same size and format as the
        // source.
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr),
                  D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(bb, sys), D3D_OK);
        std::vector<u32> out(d.Width * d.Height);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (u32 y = 0; y < d.Height; y++)
            for (u32 x = 0; x < d.Width; x++) {
                // Rows are Pitch bytes apart, which may be more than the pixels fill.
                const u8 *p = (const u8 *)lr.pBits + y * lr.Pitch;
                if (d.Format == D3DFMT_R5G6B5) {
                    u32 v = p[2 * x] | p[2 * x + 1] << 8;
                    // Widens 5 and 6 bit channels to 8 bits, rounding down: 31 gives 255, 16 gives
                    // 16 * 255 / 31 = 131.
                    u32 r = (v >> 11) * 255 / 31, g = (v >> 5 & 63) * 255 / 63, b = (v & 31) * 255 / 31;
                    out[y * d.Width + x] = 0xFF000000u | r << 16 | g << 8 | b;
                } else {
                    memcpy(&out[y * d.Width + x], p + 4 * x, 4);
                }
            }
        sys->UnlockRect();
        sys->Release();
        bb->Release();
        return out;
    }

    // Draws a list of pretransformed triangles from a managed vertex buffer.
    void DrawScreen(const std::vector<HostGfxTestVertex> &v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
        // A list uses three vertices per triangle; a strip of 4 vertices gives 4 - 2 = 2.
        u32 prims = type == D3DPT_TRIANGLELIST ? (u32)v.size() / 3 : (u32)v.size() - 2;
        HostGfxDrawVertices(dev, v.data(), (u32)v.size(), sizeof(HostGfxTestVertex), kHostGfxTestFvf, type, prims);
    }

    // A screen rectangle as a two-triangle strip with texture coordinates 0..1.
    static std::vector<HostGfxTestVertex> Rect(float x0, float y0, float x1, float y1, u32 colour, float z = 0.5f) {
        // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lays edges
        // between pixels: x from 8 to 56 becomes 7.5 to 55.5 and covers pixels 8 to 55.
        return {{x0 - 0.5f, y0 - 0.5f, z, 1, colour, 0, 0},
                {x1 - 0.5f, y0 - 0.5f, z, 1, colour, 1, 0},
                {x0 - 0.5f, y1 - 0.5f, z, 1, colour, 0, 1},
                {x1 - 0.5f, y1 - 0.5f, z, 1, colour, 1, 1}};
    }

    static u32 Channel(u32 c, int shift) { return c >> shift & 255; }
};

// Colours equal within a tolerance per channel.
inline ::testing::AssertionResult HostGfxNear(u32 got, u32 want, u32 tolerance = 2, bool alpha = false) {
    // Starting at bit 16 leaves alpha out unless asked for. With tolerance 2, 0x80 matches 0x82
    // but not 0x83.
    for (int s = alpha ? 24 : 16; s >= 0; s -= 8) {
        int a = (int)(got >> s & 255), b = (int)(want >> s & 255);
        if (std::abs(a - b) > (int)tolerance)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    }
    return ::testing::AssertionSuccess();
}
