// The Direct3D 8 runtime's draw side: declarations and shaders without DCL instructions.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Host/Gfx/HostGfx8.h"
#include "Host/Gfx/HostGfxShader.h"
#include "HostGfxTestUtil.h"

namespace {

// Bits 29 to 31 of a declaration token hold its kind: 1 picks a stream, 2 describes stream data, 4
// loads constants. Stream(0) is 0x20000000.
u32 Stream(u32 n) { return 1u << 29 | n; }
// The data type sits from bit 16 and the input register in the low bits, so DeclReg(5, 4), a
// packed colour for v5, is 0x40040005.
u32 DeclReg(u32 reg, u32 type) { return 2u << 29 | type << 16 | reg; }
// Shares kind 2 with DeclReg; bit 28 tells the two apart, and the count then takes the place of
// the data type.
u32 Skip(u32 dwords) { return 2u << 29 | 1u << 28 | dwords << 16; }
// The count starts at bit 25, right below the kind, so it must stay under 16. Each counted
// register is followed in the stream by four raw float words.
u32 Const(u32 reg, u32 count) { return 4u << 29 | count << 25 | reg; }
const u32 kEnd = 0xFFFFFFFF;

// A shader parameter token has bit 31 set and its register type split in two: the low three bits
// go to bits 28 to 30, the upper two to bits 11 and 12.
u32 Param(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
// 0xF at bit 16 is the full write mask, so Dst(4, 0), the position output, is 0xC00F0000.
u32 Dst(u32 type, u32 index) { return Param(type, index) | 0xFu << 16; }
// 0xE4 is the swizzle that leaves x, y, z and w in their places (binary 11 10 01 00).
u32 Src(u32 type, u32 index) { return Param(type, index) | 0xE4u << 16; }

TEST(HostGfx8Draw, DeclarationsGiveRegistersOffsetsAndConstants) {
    float c[4] = {1, 2, 3, 4};
    // The token stream is made of u32 words, so the floats go in as their bit patterns; a numeric
    // conversion would store 1 instead of 0x3F800000.
    u32 cw[4];
    memcpy(cw, c, 16);
    const std::vector<u32> decl = {Stream(0), DeclReg(0, 2), Skip(1), DeclReg(5, 4), DeclReg(7, 1),
                                   Const(70, 1), cw[0], cw[1], cw[2], cw[3], kEnd};
    std::vector<HostGfxDecl8Element> el;
    std::vector<float> consts;
    u32 stride = 0;
    std::string why;
    ASSERT_TRUE(HostGfxParseDeclaration8(decl.data(), (u32)decl.size(), &el, &stride, &consts, &why)) << why;
    ASSERT_EQ(el.size(), 3u);
    EXPECT_EQ(el[0].reg, 0u);
    EXPECT_EQ(el[1].reg, 5u);
    EXPECT_EQ(el[1].offset, 16u) << "after FLOAT3 and one skipped word";
    EXPECT_EQ(el[2].offset, 20u);
    // FLOAT3 takes 12 bytes, the skipped word 4, the colour 4 and FLOAT2 8, which makes 28. The
    // skip counts towards the stride though it yields no element.
    EXPECT_EQ(stride, 28u);
    // Each loaded register comes out as five floats: its number first, then its four values.
    EXPECT_EQ(consts, (std::vector<float>{70, 1, 2, 3, 4}));

    struct Case {
        const char* what;
        std::vector<u32> tokens;
    };
    // Each entry breaks one rule of the token stream. The last shares its top three bits with the
    // end token, so the parser must compare the whole word and not just the kind. Const(94, 3)
    // would reach c96, one past the last register.
    const Case bad[] = {
        {"no end token", {Stream(0), DeclReg(0, 2)}},
        {"second stream", {Stream(0), DeclReg(0, 2), Stream(1), DeclReg(3, 2), kEnd}},
        {"register before a stream", {DeclReg(0, 2), kEnd}},
        {"register twice", {Stream(0), DeclReg(0, 2), DeclReg(0, 2), kEnd}},
        {"register 16", {Stream(0), DeclReg(16, 2), kEnd}},
        {"unknown type", {Stream(0), DeclReg(0, 9), kEnd}},
        {"constants past the end", {Stream(0), Const(0, 4), 1, 2, kEnd}},
        {"constants past c95", {Stream(0), Const(94, 3), kEnd}},
        {"unknown token kind", {Stream(0), 7u << 29, kEnd}},
    };
    for (const Case& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(HostGfxParseDeclaration8(b.tokens.data(), (u32)b.tokens.size(), &el, &stride, &consts, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(HostGfx8Draw, ShadersWithoutDclTranslateWithTheDeclaredInputs) {
    // vs 1.1: a literal whose bits read as an end token, then m4x4 oPos, v0, c0; mov oD0, v5.
    const std::vector<u32> vs = {0xFFFE0101, 81, Dst(2, 90), 0x0000FFFF, 0, 0, 0,
                                 20, Dst(4, 0), Src(1, 0), Src(2, 0), 1, Dst(5, 0), Src(1, 5), 0x0000FFFF};
    // The literal's first word equals the end token. A scan that ignored instruction sizes would
    // stop there and return 4 instead of 15.
    EXPECT_EQ(HostGfxShaderLength(vs.data(), (u32)vs.size()), vs.size());
    // One word less cuts off the real end token. The length is then 0, not the number of words
    // that were read.
    EXPECT_EQ(HostGfxShaderLength(vs.data(), (u32)vs.size() - 1), 0u);
    // Each element is register, type and byte offset: a FLOAT3 for v0 at 0 and a colour for v5 at
    // 12, right behind it.
    std::vector<HostGfxDecl8Element> el = {{0, 2, 0}, {5, 4, 12}};
    std::vector<u32> with;
    std::string why;
    ASSERT_TRUE(HostGfxAddDeclarations(vs.data(), (u32)vs.size(), el, &with, &why)) << why;
    // Each declared input adds one DCL instruction of three words: opcode, usage and destination
    // register. Two inputs turn 15 words into 21.
    EXPECT_EQ(with.size(), vs.size() + 6);
    HostGfxShaderInfo info;
    ASSERT_TRUE(HostGfxTranslateShader(with.data(), (u32)with.size(), &info, &why)) << why;
    EXPECT_TRUE(info.inputUsed[0]);
    EXPECT_TRUE(info.inputUsed[5]);
    u32 usage, index;
    HostGfxUsageOfRegister8(5, &usage, &index);
    // Direct3D 8 binds inputs by register number, while DCL names a usage. The inserted
    // instruction must use the same register-to-usage mapping as the helper, here packed with the
    // usage above the low byte.
    EXPECT_EQ(info.inputUsage[5], usage << 8 | index);
    // Only vertex shaders 1.1 take a declaration.
    const u32 ps[] = {0xFFFF0101, 0x0000FFFF};
    EXPECT_FALSE(HostGfxAddDeclarations(ps, 2, el, &with, &why));
}


// A Direct3D 8 device on the surfaceless context.
class HostGfx8DrawFixture : public ::testing::Test {
protected:
    static constexpr u32 W = 32, H = 32;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;

    // The profile must be in place before the runtime object and device are made from it. Without
    // OpenGL the set-up stops early with both pointers null, and TearDown still runs, hence its
    // null checks.
    void SetUp() override {
        HostGfx8ResetForTests();
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL context";
        HostGfxAdapterProfile a = HostGfxDefaultProfile();
        // Two stages is the limit that the pass counts in the ValidateDevice test are worked out
        // from.
        a.caps.MaxSimultaneousTextures = 2;
        a.caps.MaxTextureBlendStages = 2;
        HostGfxSetAdapters({a});
        d3d = Direct3DCreate8(120);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS8 p{};
        p.BackBufferWidth = W;
        p.BackBufferHeight = H;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    }
    void TearDown() override {
        if (dev) {
            // A count of zero shows that nothing still holds the device, so a test has to give
            // back what it took from it.
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) d3d->Release();
        HostGfx8ResetForTests();
    }
    // Goes past the Direct3D 8 interface to the engine device below it: the back buffer is copied
    // into a system-memory surface of the same size and format, which can be locked. Both surfaces
    // are released again on each call.
    u32 Pixel(u32 x, u32 y) {
        IDirect3DDevice9* e = dev->engine;
        IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
        EXPECT_EQ(e->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        EXPECT_EQ(e->CreateOffscreenPlainSurface(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
        EXPECT_EQ(e->GetRenderTargetData(bb, sys), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        u32 v;
        memcpy(&v, (const u8*)lr.pBits + y * lr.Pitch + 4 * x, 4);
        sys->UnlockRect();
        sys->Release();
        bb->Release();
        return v;
    }
    // The caller owns the returned reference. Locking with offset and size 0 maps the whole
    // buffer.
    IDirect3DVertexBuffer8* Buffer(const void* data, u32 bytes) {
        IDirect3DVertexBuffer8* vb = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
        void* p;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        memcpy(p, data, bytes);
        vb->Unlock();
        return vb;
    }
};

TEST_F(HostGfx8DrawFixture, ShaderFromDeclarationDrawsIndexedFromTheBaseVertex) {
    struct V {
        float x, y, z;
        u32 colour;
    };
    // Two junk vertices, then a triangle over the whole target in green.
    const V verts[] = {{9, 9, 9, 0xFFFF0000}, {9, 9, 9, 0xFFFF0000}, {-1, -1, 0.5f, 0xFF00FF00},
                       {-1, 3, 0.5f, 0xFF00FF00},  {3, -1, 0.5f, 0xFF00FF00}};
    IDirect3DVertexBuffer8* vb = Buffer(verts, sizeof verts);
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    void* p;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    // With base vertex 2 these indices fetch vertices 2, 3 and 4. Were the base ignored, the two
    // junk vertices would be used and the centre pixel would not turn green.
    const u16 idx[3] = {0, 1, 2};
    memcpy(p, idx, 6);
    ib->Unlock();
    // The identity in c0-c3 comes with the declaration.
    u32 id[16] = {};
    // Element 5 * r is the diagonal of a 4 x 4 matrix stored in rows: words 0, 5, 10 and 15.
    for (u32 r = 0; r < 4; r++) {
        float one = 1;
        memcpy(&id[5 * r], &one, 4);
    }
    std::vector<u32> decl = {Stream(0), DeclReg(0, 2), DeclReg(5, 4), Const(0, 4)};
    decl.insert(decl.end(), id, id + 16);
    decl.push_back(kEnd);
    // There is no DCL here, so v0 and v5 get their meaning from the declaration alone. The m4x4
    // reads c0 to c3, which the declaration fills.
    const u32 vs[] = {0xFFFE0101, 20, Dst(4, 0), Src(1, 0), Src(2, 0), 1, Dst(5, 0), Src(1, 5), 0x0000FFFF};
    u32 handle = 0;
    ASSERT_EQ(dev->CreateVertexShader(decl.data(), vs, &handle, 0), D3D_OK);
    EXPECT_EQ(handle & 1, 1u) << "shader handles are never vertex format codes";
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
    EXPECT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(dev->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    EXPECT_EQ(dev->SetVertexShader(handle), D3D_OK);
    EXPECT_EQ(dev->SetStreamSource(0, vb, sizeof(V)), D3D_OK);
    // In Direct3D 8 the base vertex is set along with the index buffer and is not an argument of
    // the draw call.
    EXPECT_EQ(dev->SetIndices(ib, 2), D3D_OK);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_TRUE(HostGfxNear(Pixel(16, 16), 0xFF00FF00));
    // Streams other than 0, unknown handles and constants beyond c95 are refused.
    EXPECT_EQ(dev->SetStreamSource(1, vb, sizeof(V)), D3DERR_INVALIDCALL);
    // Adding 2 keeps bit 0 set, so the value is still looked up as a shader handle and not read as
    // a vertex format.
    EXPECT_EQ(dev->SetVertexShader(handle + 2), D3DERR_INVALIDCALL);
    float four[16] = {};
    // Four registers from 94 would end at c97. The pixel shader call below fails in the same way,
    // reaching c8 when c7 is the last.
    EXPECT_EQ(dev->SetVertexShaderConstant(94, four, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShaderConstant(7, four, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DeleteVertexShader(handle), D3D_OK);
    EXPECT_EQ(dev->DeleteVertexShader(handle), D3DERR_INVALIDCALL);
    // Starts at 1 so that the 0 read back must have been written: deleting the current shader also
    // unselects it.
    u32 cur = 1;
    EXPECT_EQ(dev->GetVertexShader(&cur), D3D_OK);
    EXPECT_EQ(cur, 0u);
    dev->SetStreamSource(0, nullptr, 0);
    dev->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

TEST_F(HostGfx8DrawFixture, VertexFormatCodesDrawFixedFunction) {
    struct V {
        float x, y, z, rhw;
        u32 colour;
    };
    // Positions are already in pixels, and pixel centres lie on whole coordinates, hence the
    // half-pixel shift. The long edge runs along x + y = 63.5, beyond the target's far corner at
    // 31 + 31 = 62.
    const V verts[] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF0000FF}, {64, -0.5f, 0.5f, 1, 0xFF0000FF},
                       {-0.5f, 64, 0.5f, 1, 0xFF0000FF}};
    IDirect3DVertexBuffer8* vb = Buffer(verts, sizeof verts);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    // The same call takes either a shader handle or a format code. This code has bit 0 clear,
    // which selects the fixed-function path.
    EXPECT_EQ(dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    EXPECT_EQ(dev->SetStreamSource(0, vb, sizeof(V)), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    dev->EndScene();
    EXPECT_TRUE(HostGfxNear(Pixel(4, 4), 0xFF0000FF));
    dev->SetStreamSource(0, nullptr, 0);
    vb->Release();
}

TEST_F(HostGfx8DrawFixture, ValidateDeviceCountsPassesBeyondTheStageLimit) {
    struct Case {
        u32 stages;
        bool pixelShader;
        u32 passes;
    };
    const u32 ps[] = {0xFFFF0101, 0x0000FFFF};
    u32 psHandle = 0;
    ASSERT_EQ(dev->CreatePixelShader(ps, &psHandle), D3D_OK);
    // Without a pixel shader the passes are the stages divided by two, rounded up: 3 stages need 2
    // passes and 5 need 3. A pixel shader takes the place of the stages, so 3 of them still count
    // as one pass.
    const Case cases[] = {{1, false, 1}, {2, false, 1}, {3, false, 2}, {5, false, 3}, {3, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stages);
        // All eight stages are written for each case, so that none stays enabled from a case with
        // more stages.
        for (u32 s = 0; s < 8; s++)
            dev->SetTextureStageState(s, D3DTSS_COLOROP, s < c.stages ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        dev->SetPixelShader(c.pixelShader ? psHandle : 0);
        u32 passes = 0;
        EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
        EXPECT_EQ(passes, c.passes);
    }
    // The injected result is returned even though the same call has just succeeded with this
    // state.
    HostGfxInjectFailure("ValidateDevice", D3DERR_DEVICELOST);
    u32 passes = 0;
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->SetPixelShader(0), D3D_OK);
    EXPECT_EQ(dev->DeletePixelShader(psHandle), D3D_OK);
}

}  // namespace
