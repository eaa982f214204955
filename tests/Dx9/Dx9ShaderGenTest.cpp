// The vertex shader generator: streams for small keys, literal pooling, bindings, and a
// generated shader drawing a lit quad on the runtime stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Dx9/Dx9ShaderGen.h"
#include "Host/Gfx/HostGfx.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Dx9/Dx9TestDecode.h"

namespace {

// Checks the token streams and binding lists that the generator writes for given keys, vertex
// formats, texture sources and bone counts. The first tests compare or decode the tokens directly,
// and two of them also pass the stream to the host's shader translator. The last one takes a
// stream through the whole path: it creates the shader, sets constants by the binding list, draws
// a quad and reads a pixel back. Each test generates its own stream, so they share no state.
TEST(Dx9ShaderGen, PositionOnlyIsOneTransform) {
    std::vector<u32> tokens, bindings;
    // Key 0x80 has no lights and haze mode 2, which is none; format 0x002 is a bare position.
    Dx9ShaderGenerate(&tokens, &bindings, 0x80, 0x002, 0, nullptr, 0);
    const std::vector<u32> want = {0xFFFE0101, 31, 0x80000000, 0x900F0000,  // dcl_position v0
                                   20, 0xC00F0000, 0x90E40000, 0xA0E40000,   // m4x4 oPos, v0, c0
                                   0x0000FFFF};
    EXPECT_EQ(tokens, want);
    // Id 5 is bound to four registers from c0, the rows that m4x4 reads.
    EXPECT_EQ(bindings, (std::vector<u32>{5, 0 | 4u << 16}));
}

TEST(Dx9ShaderGen, LiteralsArePooledAndPadded) {
    // Wrapped lighting (0.5) and a sphere step (0.5) share a slot; with 1.0 and 0.0 the
    // pool holds 0.5, 0.0, 1.0 (order of first use) padded to one register.
    std::vector<u32> tokens, bindings;
    // A source word packs several fields; its low bits choose the input and higher ones how it is
    // processed.
    const u32 sources[1] = {11 | 3 << 4 | 1 << 10};  // world normal, sphere step
    Dx9ShaderGenerate(&tokens, &bindings, 1 | 2 << 6 | 1 << 8 | 1 << 11, 0x012, 1, sources, 0);
    std::vector<Decoded> ins = Decode(tokens);
    u32 defs = 0;
    // Opcode 81 is def, which loads four literals into one constant register.
    for (const Decoded& d : ins) defs += d.op == 81;
    EXPECT_EQ(defs, 1u);
    ASSERT_EQ(tokens[1], 81u);
    // The version token, the opcode and the destination come first, so the four values of the def
    // lie in tokens 3 to 6.
    float pool[4];
    memcpy(pool, &tokens[3], 16);
    EXPECT_EQ(pool[3], 0.0f);  // padding
    int halves = 0;
    for (float f : pool) halves += f == 0.5f;
    EXPECT_EQ(halves, 1);
    // The stream is one the translator accepts.
    HostGfxShaderInfo info;
    std::string why;
    EXPECT_TRUE(HostGfxTranslateShader(tokens.data(), (u32)tokens.size(), &info, &why)) << why;
}

TEST(Dx9ShaderGen, SkinnedBindsThePaletteAtRegister53) {
    std::vector<u32> tokens, bindings;
    // Format 0x006 is a position with one blend weight, and the last argument asks for 20 bones.
    Dx9ShaderGenerate(&tokens, &bindings, 0x80, 0x006, 0, nullptr, 20);
    bool bones = false;
    for (size_t i = 0; i + 1 < bindings.size(); i += 2) {
        if (bindings[i] == 53) {
            bones = true;
            // Three registers a bone: 20 * 3 = 60, from c53 to c112. The other constants have to
            // start below 53, or the palette would overwrite them.
            EXPECT_EQ(bindings[i + 1], 53u | 60u << 16);
        } else {
            EXPECT_LT(bindings[i + 1] & 0xFFFF, 53u);
        }
    }
    EXPECT_TRUE(bones);
    HostGfxShaderInfo info;
    std::string why;
    EXPECT_TRUE(HostGfxTranslateShader(tokens.data(), (u32)tokens.size(), &info, &why)) << why;
}

TEST(Dx9ShaderGen, MissingSourcesWriteZeroAndTheNextOutputFollows) {
    std::vector<u32> tokens, bindings;
    const u32 sources[3] = {0xFFFFFFFF, 0, 3};  // none, set 0, set 3 of a one-set format
    Dx9ShaderGenerate(&tokens, &bindings, 0x80, 0x102, 3, sources, 0);
    std::vector<Decoded> ins = Decode(tokens);
    std::vector<std::pair<u32, u32>> outputs;  // (texture output, source register type << 8 | index)
    // Destination type 6 is a texture coordinate output. The source is packed as type and index,
    // so input register v7 becomes 1 << 8 | 7, and type 2 is a constant register.
    for (const Decoded& d : ins)
        if (d.dstType == 6) outputs.push_back({d.dstIndex, (d.src[0] >> 28 & 7) << 8 | (d.src[0] & 0x7FF)});
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].second >> 8, 2u);  // a literal
    EXPECT_EQ(outputs[1], (std::pair<u32, u32>{1, 1u << 8 | 7}));  // oT1 = v7
    // The output index follows the position in the source list, so a missing source still takes
    // its slot and set 0 lands in oT1, not oT0.
    EXPECT_EQ(outputs[2].first, 2u);
    EXPECT_EQ(outputs[2].second >> 8, 2u);
}

TEST(Dx9ShaderGen, AGeneratedShaderLightsAQuad) {
    HostGfxResetForTests();
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL context";
    IDirect3D9* d3d = Direct3DCreate9(32);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    // One directional light into oD0, no haze; position and normal.
    std::vector<u32> tokens, bindings;
    // The low bit asks for one directional light, 2 << 6 turns haze off and 1 << 8 selects the
    // first colour output.
    Dx9ShaderGenerate(&tokens, &bindings, 1 | 2 << 6 | 1 << 8, D3DFVF_XYZ | D3DFVF_NORMAL, 0, nullptr, 0);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    // Constants by the binding table.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 1};
    const float diffuse[4] = {0.8f, 0.4f, 0.2f, 1};
    const float dir[4] = {0, -0.6f, 0.8f, 0};  // travels into the screen and down: N . -L = 0.8
    for (size_t i = 0; i + 1 < bindings.size(); i += 2) {
        u32 id = bindings[i], reg = bindings[i + 1] & 0xFFFF, count = bindings[i + 1] >> 16;
        // Ids other than the three light constants are taken for transforms and get the identity,
        // so the quad's corners are already clip coordinates and it fills the target.
        const float* v = id == GR_CONST_LIGHT_AMBIENT ? ambient
                         : id == GR_CONST_LIGHT_DIR_DIFFUSE0 ? diffuse
                         : id == GR_CONST_LIGHT_DIR_DIR0 ? dir
                                                          : identity;
        dev->SetVertexShaderConstantF(reg, v, count);
    }
    struct V {
        float x, y, z, nx, ny, nz;
    } quad[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(sizeof quad, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    void* at;
    vb->Lock(0, 0, &at, 0);
    memcpy(at, quad, sizeof quad);
    vb->Unlock();
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->SetVertexShader(vs);
    dev->SetStreamSource(0, vb, 0, sizeof(V));
    // No pixel shader is set, so the fixed-function stage decides the colour; its second argument
    // is the interpolated vertex colour, and no texture is needed.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);  // diffuse colour only
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    dev->EndScene();
    IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
    ASSERT_EQ(dev->GetRenderTargetData(bb, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    u32 pixel = ((const u32*)lr.pBits)[16 * 32 + 16];
    sys->UnlockRect();
    auto ch = [](float f) { return (int)std::lround(std::min(f, 1.0f) * 255); };
    // The normal and the light are the same at each vertex, so the whole quad has one colour: red
    // is 0.1 + 0.64 = 0.74, or 189, green 0.42, or 107, and blue 0.26, or 66.
    int want[3] = {ch(0.1f + 0.8f * 0.8f), ch(0.1f + 0.8f * 0.4f), ch(0.1f + 0.8f * 0.2f)};
    int got[3] = {(int)(pixel >> 16 & 255), (int)(pixel >> 8 & 255), (int)(pixel & 255)};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 2) << i;
    sys->Release();
    bb->Release();
    // Bound objects are referenced by the device, so they are unbound before their own releases;
    // the device's count can then reach 0.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetVertexShader(nullptr);
    vb->Release();
    vs->Release();
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
    HostGfxResetForTests();
}

}  // namespace
