// Lit colours of generated vertex shaders on the runtime stand-in: both colour outputs
// ("dual light"), N·V in place of the clamp, and the halved outputs, each read back as
// pixels and compared with the per-vertex lighting worked out here.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Dx9/Dx9ShaderGen.h"
#include "Gr/Gr.h"
#include "Host/Gfx/HostGfx.h"

namespace {

// Draws a lit quad with a generated vertex shader and compares the centre pixel with the same
// lighting computed on the CPU. Check calls Lit for the two vertices whose mean the centre shows,
// then Draw once for each colour output that the key writes. Draw generates the shader, fills its
// constants by walking the binding table, and uses a pixel program that passes one colour output
// through untouched. Both sides read the same Scene, so the key bits, light lists and camera must
// mean the same to the generator and to Lit.
const u32 kSize = 32;
// Bits of the light key. Bits 0 to 2 and 3 to 5 are left free here for the counts of directional
// and point lights, which Draw adds.
const u32 kColour0 = 1 << 8, kColour1 = 1 << 9, kTimesNV = 1 << 10, kHalf = 1 << 12, kNoHaze = 2 << 6;

// One record serves both kinds of light; directional ones leave range and scale at 0, and Lit does
// not read them there.
struct Light {
    f32 colour[3];
    f32 vector[3];  // direction of travel, or position
    f32 range;      // point lights
    f32 scale;      // point lights: attenuation scale
};

// The key here must not carry light counts, since Draw ors in the sizes of the lists and stray
// bits would ask for lights that have no data.
struct Scene {
    u32 key;  // colour bits; the light counts are added from the lists
    f32 ambient[3];
    std::vector<Light> directional, point;
    f32 camera[3];
};

// The quad, drawn as a strip with identity transforms, faces -z; its vertices 1 and 2 end
// the diagonal through the centre pixel.
const f32 kCorners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
const f32 kNormal[3] = {0, 0, -1};

f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The two colour outputs at one vertex, clamped as the rasteriser takes them.
void Lit(const Scene& s, const f32* p, f32 out0[3], f32 out1[3]) {
    // With both outputs, a gathers light 0 and b the ambient term and the remaining lights. With a
    // single output, first and others point to the same array, so everything adds up there.
    bool both = (s.key & kColour0) && (s.key & kColour1);
    f32 eye[3] = {s.camera[0] - p[0], s.camera[1] - p[1], s.camera[2] - p[2]};
    f32 len = sqrtf(Dot(eye, eye));
    for (f32& e : eye) e /= len;
    // Varies over the quad: with the camera at (0, 6, -10) it is about 0.90 at vertex 1 and 0.83
    // at vertex 2, which is why lighting is worked out per vertex and then averaged.
    f32 nv = Dot(eye, kNormal);
    // With kTimesNV there is no clamp at zero, so a light from behind would subtract.
    auto shade = [&](f32 t) { return (s.key & kTimesNV) ? t * nv : std::max(t, 0.0f); };
    f32 a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    f32* first = (s.key & kColour0) ? a : b;   // light 0 and, with one output, everything
    f32* others = (s.key & kColour1) ? b : a;  // the ambient term and the other lights
    for (u32 c = 0; c < 3; c++) (both ? b : first)[c] = s.ambient[c];
    // Without the first output light 0 is left out altogether, so the loop starts at light 1.
    for (size_t i = (s.key & kColour0) ? 0 : 1; i < s.directional.size(); i++) {
        const Light& l = s.directional[i];
        f32 t = shade(-Dot(kNormal, l.vector));
        for (u32 c = 0; c < 3; c++) (i == 0 ? first : others)[c] += t * l.colour[c];
    }
    for (const Light& l : s.point) {
        f32 d[3] = {l.vector[0] - p[0], l.vector[1] - p[1], l.vector[2] - p[2]};
        f32 dist = sqrtf(Dot(d, d));
        // Falls off as scale / distance and is cut to nothing from the range on. For a lamp at (0,
        // 0, -1.5) with scale 2, vertex 1 is sqrt(6) away and the cosine is 2 / sqrt(6), so t = 2
        // / 6 * 2 = 0.667.
        f32 t = shade(Dot(kNormal, d) / dist) / dist * l.scale * (dist < l.range ? 1.0f : 0.0f);
        for (u32 c = 0; c < 3; c++) others[c] += t * l.colour[c];
    }
    f32 k = (s.key & kHalf) ? 0.5f : 1.0f;
    size_t count = s.directional.size() + s.point.size();
    for (u32 c = 0; c < 3; c++) {
        // An output cannot go below 0, so with two outputs the negative part of b is taken off a
        // instead. In the dark lamp case red has b = 0.1 - 0.4 * 0.667 = -0.167 and a = 0.48,
        // which leaves 0.313. With a single light b is not folded in. An output that is not
        // written counts as 1 for oD0 and 0 for oD1.
        f32 o0 = both ? (count == 1 ? a[c] : a[c] + std::min(b[c], 0.0f)) : (s.key & kColour0) ? a[c] : 1.0f;
        f32 o1 = (s.key & kColour1) ? b[c] : 0.0f;
        // Halving comes before the clamp, so a sum of 1.4 gives 0.7 and not 0.5; an unwritten oD0
        // is not halved.
        out0[c] = std::clamp(o0 * ((s.key & kColour0) ? k : 1.0f), 0.0f, 1.0f);
        out1[c] = std::clamp(o1 * k, 0.0f, 1.0f);
    }
}

class Dx9ShaderGenLightTest : public ::testing::Test {
protected:
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;

    void SetUp() override {
        HostGfxResetForTests();
        // Skips before anything is created; TearDown still runs and relies on the null pointers.
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL context";
        d3d = Direct3DCreate9(32);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kSize;
        p.BackBufferHeight = kSize;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
        f32 quad[4][6];
        for (u32 i = 0; i < 4; i++) {
            memcpy(quad[i], kCorners[i], 12);
            memcpy(quad[i] + 3, kNormal, 12);
        }
        dev->CreateVertexBuffer(sizeof quad, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
        void* at;
        vb->Lock(0, 0, &at, 0);
        memcpy(at, quad, sizeof quad);
        vb->Unlock();
    }
    void TearDown() override {
        if (dev) {
            // The device holds references to what is bound, so the buffer is unbound before its
            // release.
            dev->SetStreamSource(0, nullptr, 0, 0);
            dev->SetVertexShader(nullptr);
            vb->Release();
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) d3d->Release();
        HostGfxResetForTests();
    }
    // The centre pixel with the scene's shader, showing its output 0 (oD0) or 1 (oD1).
    u32 Draw(const Scene& s, u32 output) {
        // Light counts come from the lists, so key and constants cannot disagree on how many
        // lights there are.
        u32 key = s.key | kNoHaze | (u32)s.directional.size() | (u32)s.point.size() << 3;
        std::vector<u32> tokens, bindings;
        Dx9ShaderGenerate(&tokens, &bindings, key, D3DFVF_XYZ | D3DFVF_NORMAL, 0, nullptr, 0);
        IDirect3DVertexShader9* vs = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
        if (!vs) return 0;
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Each pair is an id and a word with the first register in the low half and the count in
        // the high half.
        for (size_t i = 0; i + 1 < bindings.size(); i += 2) {
            u32 id = bindings[i], reg = bindings[i + 1] & 0xFFFF, count = bindings[i + 1] >> 16;
            f32 v[4] = {0, 0, 0, 0};
            // The light and camera values fill v, which has room for one register; only the
            // identity matrix can serve a binding of four.
            const f32* data = v;
            if (id == GR_CONST_LIGHT_AMBIENT) memcpy(v, s.ambient, 12);
            else if (id == GR_CONST_CAMERA_POSITION) memcpy(v, s.camera, 12);
            else if (id >= GR_CONST_LIGHT_DIR_DIFFUSE0 && id < GR_CONST_LIGHT_DIR_DIR0)
                memcpy(v, s.directional[id - GR_CONST_LIGHT_DIR_DIFFUSE0].colour, 12);
            else if (id >= GR_CONST_LIGHT_DIR_DIR0 && id < GR_CONST_LIGHT_PT_DIFFUSE0)
                memcpy(v, s.directional[id - GR_CONST_LIGHT_DIR_DIR0].vector, 12);
            else if (id >= GR_CONST_LIGHT_PT_DIFFUSE0 && id < GR_CONST_LIGHT_PT_POS0) {
                const Light& l = s.point[id - GR_CONST_LIGHT_PT_DIFFUSE0];
                memcpy(v, l.colour, 12);
                // The fourth component of a point light's colour carries its range, and that of
                // its position the attenuation scale.
                v[3] = l.range;
            } else if (id >= GR_CONST_LIGHT_PT_POS0 && id < GR_CONST_TEX_TRANS0) {
                const Light& l = s.point[id - GR_CONST_LIGHT_PT_POS0];
                memcpy(v, l.vector, 12);
                v[3] = l.scale;
            } else {
                data = identity;  // the transforms
            }
            dev->SetVertexShaderConstantF(reg, data, count);
        }
        // A pixel program that shows colour input v0 or v1 (ps_2_0: dcl vn; mov oC0, vn).
        const u32 show[] = {0xFFFF0200, 0x0200001F, 0x80000000,          0x900F0000 | output,
                            0x02000001, 0x800F0800, 0x90E40000 | output, 0x0000FFFF};
        IDirect3DPixelShader9* ps = nullptr;
        EXPECT_EQ(dev->CreatePixelShader(show, &ps), D3D_OK);
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
        dev->SetStreamSource(0, vb, 0, 24);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        dev->EndScene();
        IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
        dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        dev->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
        // The render target is copied to a system memory surface of the same size and format,
        // which can be locked for reading.
        EXPECT_EQ(dev->GetRenderTargetData(bb, sys), D3D_OK);
        D3DLOCKED_RECT lr;
        sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        u32 pixel = ((const u32*)lr.pBits)[kSize / 2 * kSize + kSize / 2];
        sys->UnlockRect();
        sys->Release();
        bb->Release();
        // Unbinding first lets the releases below free the shaders, so that none still counts when
        // TearDown releases the device.
        dev->SetVertexShader(nullptr);
        dev->SetPixelShader(nullptr);
        vs->Release();
        if (ps) ps->Release();
        return pixel;
    }
    // Both outputs against the lighting of vertices 1 and 2, averaged.
    void Check(const Scene& s) {
        // Lit clamps each vertex before the mean is taken, in the order in which the rasteriser
        // clamps and interpolates.
        f32 want[2][3] = {}, o[2][3];
        for (u32 v : {1, 2}) {
            Lit(s, kCorners[v], o[0], o[1]);
            for (u32 k = 0; k < 2; k++)
                for (u32 c = 0; c < 3; c++) want[k][c] += o[k][c] / 2;
        }
        for (u32 k = 0; k < 2; k++) {
            if (!(s.key & (kColour0 << k))) continue;  // an output the shader does not write
            u32 got = Draw(s, k);
            for (u32 c = 0; c < 3; c++)
                EXPECT_NEAR((f32)(got >> (16 - 8 * c) & 255), want[k][c] * 255, 3)
                    << "output " << k << " channel " << c << std::hex << " pixel " << got;
        }
    }
};

TEST_F(Dx9ShaderGenLightTest, ColourOutputsFollowTheKey) {
    const Light sun = {{0.6f, 0.4f, 0.2f}, {0, -0.6f, 0.8f}, 0, 0};  // N . -L = 0.8
    const Light rim = {{0.1f, 0.3f, 0.5f}, {0.8f, 0, 0.6f}, 0, 0};   // N . -L = 0.6
    const Light lamp = {{0.3f, 0.5f, 0.4f}, {0, 0, -1.5f}, 10, 2};   // 2 units in front
    // Negative colours make this lamp take light away, which drives the second output below 0.
    const Light dark = {{-0.4f, -0.2f, -0.6f}, {0, 0, -1.5f}, 10, 2};
    const f32 ambient[3] = {0.1f, 0.2f, 0.05f};
    // Raising the camera by cy tilts the view away from the normal; at 0 the N . V factor is about
    // 0.99 at both vertices and would hardly show.
    auto scene = [&](u32 key, std::vector<Light> dirs, std::vector<Light> points, f32 cy = 0) {
        Scene s{key, {ambient[0], ambient[1], ambient[2]}, dirs, points, {0, cy, -10}};
        return s;
    };
    struct Case {
        const char* name;
        Scene scene;
    };
    const Case cases[] = {
        {"one output, two directional and a point light", scene(kColour0, {sun, rim}, {lamp})},
        {"dual: light 0 to oD0, ambient and the lamp to oD1", scene(kColour0 | kColour1, {sun}, {lamp})},
        {"dual with one light: oD0 is light 0 alone", scene(kColour0 | kColour1, {sun}, {})},
        {"dual: negative light in oD1 darkens oD0", scene(kColour0 | kColour1, {sun}, {dark})},
        {"oD1 only: light 0 left out, light 1 into oD1", scene(kColour1, {sun, rim}, {})},
        {"halved outputs", scene(kColour0 | kColour1 | kHalf, {sun, rim}, {lamp})},
        {"N . V from a camera above", scene(kColour0 | kTimesNV, {sun, rim}, {lamp}, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Check(c.scene);
    }
}

}  // namespace
