// Shader token streams: what the translator refuses, and pixels drawn with translated
// vertex and pixel shaders.
#include "Host/Gfx/HostGfxShader.h"
#include "HostGfxTestUtil.h"

namespace {

// Token writers in the published layout.
enum : u32 { TEMP = 0, INPUT = 1, CONST = 2, TEXTURE = 3, RASTOUT = 4, ATTROUT = 5, TEXCRDOUT = 6, COLOROUT = 8, SAMPLER = 10 };
// The register type is split across the token: its low three bits go to bits 28..30 and its next
// two to bits 11..12. SAMPLER (10, binary 01010) at index 0 gives 2 << 28 and 8 << 8, so the token
// is 0xA0000800. The index is not masked, so it must stay below 0x800 or it would run into the
// type bits.
u32 Reg(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
// The write mask takes one bit for each of x, y, z and w from bit 16 up: 0xF writes all four, 0x3
// only x and y.
u32 ShaderDst(u32 type, u32 index, u32 mask = 0xF) { return Reg(type, index) | mask << 16; }
// The swizzle holds two bits per component, x lowest. The default 0xE4 is binary 11 10 01 00,
// which reads x, y, z, w in their own places.
u32 ShaderSrc(u32 type, u32 index, u32 swizzle = 0xE4, u32 mod = 0) { return Reg(type, index) | swizzle << 16 | mod << 24; }
u32 Op(u32 op, u32 length = 0) { return op | length << 24; }
// Copies the bit pattern instead of converting the value, because a definition stores its floats
// raw in the token stream: Bits(0.25f) is 0x3E800000.
u32 Bits(float f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

// vs_1_1: clip position = v0 x c0..c3, colour from v5, texture coordinate from v7.
std::vector<u32> VertexShader11() {
    // The high half 0xFFFE marks a vertex shader (0xFFFF a pixel shader) and the low half is
    // version 1.1. The m4x4 names only c0 but reads c0..c3, so a test must set four registers
    // before it draws. The end token must stay last, since one test inserts an instruction just in
    // front of it.
    return {0xFFFE0101,
            Op(31), 0x80000000u | 0, ShaderDst(INPUT, 0),         // dcl_position v0
            Op(31), 0x80000000u | 10, ShaderDst(INPUT, 5),        // dcl_color v5
            Op(31), 0x80000000u | 5, ShaderDst(INPUT, 7),         // dcl_texcoord v7
            Op(20), ShaderDst(RASTOUT, 0), ShaderSrc(INPUT, 0), ShaderSrc(CONST, 0),  // m4x4 oPos, v0, c0
            Op(1), ShaderDst(ATTROUT, 0), ShaderSrc(INPUT, 5),          // mov oD0, v5
            Op(1), ShaderDst(TEXCRDOUT, 0, 0x3), ShaderSrc(INPUT, 7),   // mov oT0.xy, v7
            0x0000FFFF};
}

// A valid stream is translated first, so that the refusals below can be put down to the single
// thing each case breaks.
TEST(HostGfxShader, TranslatorRefusesBrokenStreams) {
    std::vector<u32> good = VertexShader11();
    HostGfxShaderInfo info;
    std::string why;
    ASSERT_TRUE(HostGfxTranslateShader(good.data(), (u32)good.size(), &info, &why)) << why;
    EXPECT_FALSE(info.pixel);
    // The count takes in the version and end tokens: 1 + 9 for the declarations + 4 + 3 + 3 + 1 =
    // 21.
    EXPECT_EQ(info.tokenCount, good.size());
    // v5 was declared with usage 10 and usage index 0; the usage sits above the low byte, giving
    // 0xA00.
    EXPECT_EQ(info.inputUsage[5], 10u << 8);
    struct Case {
        const char *name;
        std::vector<u32> tokens;
    };
    // Some cases need their numbers worked out. The comment token 0x7FFFFFFE claims 0x7FFF tokens
    // when one is left. The matrix case names c254, which is in range itself, but m4x4 goes on to
    // c257. The wrong length says three operands for a mov that has two, which would take in the
    // end token. 0x7FC00000 is a quiet NaN. The texld case gives a texture register, t1, where the
    // sampler belongs.
    const Case cases[] = {
        {"no end token", {0xFFFE0101, Op(1), ShaderDst(TEMP, 0), ShaderSrc(INPUT, 0)}},
        {"shader model 3", {0xFFFE0300, 0x0000FFFF}},
        {"no version", {0x00000101, 0x0000FFFF}},
        {"stream cut inside an instruction", {0xFFFE0101, Op(4), ShaderDst(TEMP, 0), ShaderSrc(INPUT, 0)}},
        {"temporary out of range", {0xFFFE0101, Op(1), ShaderDst(TEMP, 40), ShaderSrc(INPUT, 0), 0x0000FFFF}},
        {"constant out of range", {0xFFFE0101, Op(1), ShaderDst(TEMP, 0), ShaderSrc(CONST, 300), 0x0000FFFF}},
        {"constant written", {0xFFFE0101, Op(1), ShaderDst(CONST, 0), ShaderSrc(INPUT, 0), 0x0000FFFF}},
        {"unknown instruction", {0xFFFE0101, Op(200), ShaderDst(TEMP, 0), 0x0000FFFF}},
        {"comment past the end", {0xFFFE0101, 0x7FFFFFFE, 0x0000FFFF}},
        {"matrix past the constants", {0xFFFE0101, Op(20), ShaderDst(RASTOUT, 0), ShaderSrc(INPUT, 0), ShaderSrc(CONST, 254), 0x0000FFFF}},
        {"length that does not match", {0xFFFE0200, Op(1, 3), ShaderDst(TEMP, 0), ShaderSrc(INPUT, 0), 0x0000FFFF}},
        {"definition not a number", {0xFFFF0200, Op(81, 5), ShaderDst(CONST, 0), 0x7FC00000, 0, 0, 0, 0x0000FFFF}},
        {"texld without sampler", {0xFFFF0200, Op(66, 3), ShaderDst(TEMP, 0), ShaderSrc(TEXTURE, 0), ShaderSrc(TEXTURE, 1), 0x0000FFFF}},
        {"texture instruction in a vertex shader", {0xFFFE0101, Op(66), ShaderDst(TEXTURE, 0), 0x0000FFFF}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(HostGfxTranslateShader(c.tokens.data(), (u32)c.tokens.size(), &info, &why)) << c.name;
    }
    // The count bounds the walk: a stream longer than the count given is cut.
    EXPECT_FALSE(HostGfxTranslateShader(good.data(), (u32)good.size() - 1, &info, &why));
}

using ShaderDrawTest = HostGfxFixture;

// The field order must match kShaderFvf: position (12 bytes), diffuse (4), then one texture
// coordinate pair (8), 24 bytes in all. sizeof of this struct is the stride of the draw.
struct ShaderVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
// D3DFVF_XYZ, not D3DFVF_XYZRHW: vertices already in screen space would skip the vertex shader
// under test.
constexpr u32 kShaderFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

// The corners are given in clip units, so an identity matrix fills the target. Strip order is top
// left, top right, bottom left, bottom right, with texture v = 0 at the top. Every quad has depth
// 0.5: it is nearer than the cleared 1, and under the default less-or-equal test a later quad
// covers an earlier one.
void DrawQuad(IDirect3DDevice9 *dev, u32 colour) {
    ShaderVertex v[4] = {{-1, 1, 0.5f, colour, 0, 0}, {1, 1, 0.5f, colour, 1, 0}, {-1, -1, 0.5f, colour, 0, 1},
                         {1, -1, 0.5f, colour, 1, 1}};
    HostGfxDrawVertices(dev, v, 4, sizeof(ShaderVertex), kShaderFvf, D3DPT_TRIANGLESTRIP, 2);
}

// The texels come in reading order, top row first. The caller owns the returned reference and must
// release it.
IDirect3DTexture9 *TwoByTwo(IDirect3DDevice9 *dev, const u32 texels[4]) {
    IDirect3DTexture9 *t = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    memcpy(lr.pBits, texels, 8);
    // The second row starts at the pitch the lock reported, which may be more than the 8 bytes two
    // texels take.
    memcpy((u8 *)lr.pBits + lr.Pitch, texels + 2, 8);
    t->UnlockRect(0);
    return t;
}

TEST_F(ShaderDrawTest, VertexShaderTransformsWithConstantsAndFeedsTheTextureStages) {
    std::vector<u32> tokens = VertexShader11();
    IDirect3DVertexShader9 *vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    // Scale by one half: the quad covers the middle of the target. Rows of c0..c3 are the
    // matrix's columns (dp4 with each).
    const float c[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The last argument counts registers of four floats, so the 16 floats are 4.
    dev->SetVertexShaderConstantF(0, c, 4);
    dev->SetVertexShader(vs);
    const u32 texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9 *t = TwoByTwo(dev, texels);
    dev->SetTexture(0, t);  // stage 0 modulates texture and diffuse
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    DrawQuad(dev, 0xFF808080);
    dev->EndScene();
    dev->SetVertexShader(nullptr);
    dev->SetTexture(0, nullptr);
    std::vector<u32> px = Capture();
    // The quad spans x 16..47, y 12..35; its four texels at half intensity.
    EXPECT_EQ(px[5 * W + 5], 0xFF000000u);
    // Each texel covers 16 by 12 pixels, and the four probes lie near the quad's outer corners,
    // one per texel. Modulating by 0x80 halves a full channel: 0xFF * 128 / 255 = 0x80.
    EXPECT_TRUE(HostGfxNear(px[14 * W + 18], 0xFF800000, 2));
    EXPECT_TRUE(HostGfxNear(px[14 * W + 45], 0xFF008000, 2));
    EXPECT_TRUE(HostGfxNear(px[33 * W + 18], 0xFF000080, 2));
    EXPECT_TRUE(HostGfxNear(px[33 * W + 45], 0xFF808080, 2));
    EXPECT_EQ(px[40 * W + 30], 0xFF000000u);
    t->Release();
    vs->Release();
}

// Both pixel shader versions run behind the same vertex shader. The 2.0 one writes its result to
// the colour output register, while the 1.1 one leaves it in r0.
TEST_F(ShaderDrawTest, PixelShadersTwoAndOneSampleAndCombine) {
    std::vector<u32> vsTokens = VertexShader11();
    IDirect3DVertexShader9 *vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    const float c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dev->SetVertexShaderConstantF(0, c, 4);
    // ps_2_0: r0 = tex(s0, t0) * c1 + c0 (c0 defined in the stream).
    std::vector<u32> ps20 = {0xFFFF0200,
                             Op(81, 5), ShaderDst(CONST, 0), Bits(0.25f), Bits(0), Bits(0), Bits(0),
                             Op(31, 2), 0x80000000u, ShaderDst(TEXTURE, 0),
                             Op(31, 2), 0x80000000u | 2u << 27, ShaderDst(SAMPLER, 0),
                             Op(66, 3), ShaderDst(TEMP, 0), ShaderSrc(TEXTURE, 0), ShaderSrc(SAMPLER, 0),
                             Op(4, 4), ShaderDst(TEMP, 0), ShaderSrc(TEMP, 0), ShaderSrc(CONST, 1), ShaderSrc(CONST, 0),
                             Op(1, 2), ShaderDst(COLOROUT, 0), ShaderSrc(TEMP, 0),
                             0x0000FFFF};
    // ps_1_1: tex t0; mul r0, t0, v0.
    std::vector<u32> ps11 = {0xFFFF0101, Op(66), ShaderDst(TEXTURE, 0), Op(5), ShaderDst(TEMP, 0), ShaderSrc(TEXTURE, 0), ShaderSrc(INPUT, 0),
                             0x0000FFFF};
    // All four texels are equal, so the result does not depend on which one the probed pixel
    // samples.
    const u32 texels[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
    IDirect3DTexture9 *t = TwoByTwo(dev, texels);
    struct Case {
        const std::vector<u32> *tokens;
        u32 vertexColour;
        u32 want;
    };
    const Case cases[] = {{&ps20, 0xFFFFFFFF, 0},  // computed below from c0 and c1
                          {&ps11, 0xFF00FF80, 0xFF008040}};
    const float c1[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    // Starts at register 1, leaving c0 to the definition inside the 2.0 stream.
    dev->SetPixelShaderConstantF(1, c1, 1);
    for (const Case &k : cases) {
        IDirect3DPixelShader9 *ps = nullptr;
        ASSERT_EQ(dev->CreatePixelShader(k.tokens->data(), &ps), D3D_OK);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
        dev->SetTexture(0, t);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        DrawQuad(dev, k.vertexColour);
        dev->EndScene();
        dev->SetPixelShader(nullptr);
        dev->SetVertexShader(nullptr);
        dev->SetTexture(0, nullptr);
        ps->Release();
        u32 want = k.want;
        if (k.tokens == &ps20) {
            // 0.502 * (1, 0.5, 0.25) + (0.25, 0, 0)
            auto ch = [](float f) { return (u32)std::lround(std::min(f, 1.0f) * 255); };
            // Red is 128 + 63.75, rounded to 192, green 64 and blue 32, so the pixel wanted is
            // 0xFFC04020. Alpha is 1 * 1 + 0, hence the fixed 0xFF.
            want = 0xFF000000u | ch(128 / 255.0f + 0.25f) << 16 | ch(128 / 255.0f * 0.5f) << 8 | ch(128 / 255.0f * 0.25f);
        }
        EXPECT_TRUE(HostGfxNear(Capture()[20 * W + 20], want, 2));
    }
    t->Release();
    vs->Release();
}

// Neither shader is bound again between the two draws, so the constant writes alone must bring the
// new values to the second one.
TEST_F(ShaderDrawTest, ConstantsWrittenBetweenDrawsAreUsed) {
    std::vector<u32> vsTokens = VertexShader11();
    const std::vector<u32> psTokens = {0xFFFF0101, Op(1), ShaderDst(TEMP, 0), ShaderSrc(CONST, 0), 0x0000FFFF};  // mov r0, c0
    IDirect3DVertexShader9 *vs = nullptr;
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // quarter replaces c0 alone, the row that yields x. c1 keeps its half scale, so the second
    // quad is still y 12..35 and row 20 crosses both.
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, quarter[4] = {0.25f, 0, 0, 0};
    dev->SetVertexShaderConstantF(0, half, 4);
    dev->SetPixelShaderConstantF(0, red, 1);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    DrawQuad(dev, 0xFFFFFFFF);  // x 16..47
    // One register of each changes: narrower in x, green.
    dev->SetVertexShaderConstantF(0, quarter, 1);
    dev->SetPixelShaderConstantF(0, green, 1);
    DrawQuad(dev, 0xFFFFFFFF);  // x 24..39
    dev->EndScene();
    dev->SetPixelShader(nullptr);
    dev->SetVertexShader(nullptr);
    std::vector<u32> px = Capture();
    EXPECT_EQ(px[20 * W + 5], 0xFF000000u);
    // Pixels 20 and 44 lie in the first quad but outside the second, so they must keep the red of
    // the constant as it was at the first draw.
    EXPECT_EQ(px[20 * W + 20], 0xFFFF0000u);
    EXPECT_EQ(px[20 * W + 30], 0xFF00FF00u);
    EXPECT_EQ(px[20 * W + 44], 0xFFFF0000u);
    ps->Release();
    vs->Release();
}

TEST_F(ShaderDrawTest, ConstantsWrittenLongBeforeAProgramIsUsedAgainReachIt) {
    // Two programs in turn; between two draws of the first, its matrix changes and then many
    // other registers are written: the matrix must still reach it.
    std::vector<u32> tokens = VertexShader11();
    // Both shaders come from the same tokens but are separate objects, so each has to be brought
    // up to date with the device's constants by itself.
    IDirect3DVertexShader9 *a = nullptr, *b = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &a), D3D_OK);
    ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &b), D3D_OK);
    // The stage passes the diffuse colour alone, so no texture is needed.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float whole[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->SetVertexShaderConstantF(0, whole, 4);
    dev->SetVertexShader(a);
    DrawQuad(dev, 0xFFFF0000);  // the whole target red
    dev->SetVertexShader(b);
    dev->SetVertexShaderConstantF(0, half, 4);
    DrawQuad(dev, 0xFF00FF00);  // the middle green
    // Writes c100..c199 one register at a time. The shader reads none of them, so they cannot
    // change the picture themselves.
    for (u32 r = 0; r < 100; r++) {
        const float v[4] = {(float)r, 0, 0, 0};
        dev->SetVertexShaderConstantF(100 + r, v, 1);
    }
    dev->SetVertexShader(a);
    DrawQuad(dev, 0xFF0000FF);  // the middle blue: a takes the half matrix too
    dev->EndScene();
    dev->SetVertexShader(nullptr);
    std::vector<u32> px = Capture();
    // This corner tells the outcomes apart: had a drawn with its earlier whole matrix, the last
    // quad would have turned it blue.
    EXPECT_EQ(px[3 * W + 3] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[20 * W + 30] & 0xFFFFFF, 0x0000FFu);
    a->Release();
    b->Release();
}

TEST_F(ShaderDrawTest, AVertexShadersShineIsAddedOnlyWhenShineIsOn) {
    // vs_1_1 as above, with oD1 from c4. Lighting is on (its default): a vertex shader's
    // colours are its own, and its shine is added only when the shine state is on.
    std::vector<u32> tokens = VertexShader11();
    // Inserted before the last token, because anything after the end token would not belong to the
    // shader.
    tokens.insert(tokens.end() - 1, {Op(1), ShaderDst(ATTROUT, 1), ShaderSrc(CONST, 4)});  // mov oD1, c4
    IDirect3DVertexShader9 *vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    // Five registers: the identity matrix in c0..c3, then c4 = (0.5, 0, 0, 0), the colour sent to
    // oD1.
    const float c[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0};
    dev->SetVertexShaderConstantF(0, c, 5);
    dev->SetVertexShader(vs);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    for (u32 shine : {0u, 1u}) {
        dev->SetRenderState(D3DRS_SPECULARENABLE, shine);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        DrawQuad(dev, 0xFF004000);
        dev->EndScene();
        // With shine on, red gains 0.5 * 255, about 0x80, while green keeps its 0x40 from the
        // diffuse colour.
        EXPECT_TRUE(HostGfxNear(Capture()[20 * W + 20], shine ? 0xFF804000 : 0xFF004000, 2)) << shine;
    }
    dev->SetVertexShader(nullptr);
    vs->Release();
}

// With a vertex shader and no pixel shader the texture stages draw as a generated fragment
// shader: each configuration draws what the same stages draw on the fixed function.
TEST_F(ShaderDrawTest, TextureStagesUnderAVertexShaderDrawAsOnTheFixedFunction) {
    std::vector<u32> tokens = VertexShader11();
    IDirect3DVertexShader9 *vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    const float c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dev->SetVertexShaderConstantF(0, c, 4);
    // Colours and alphas differ from texel to texel, so operations that blend by texture alpha
    // give a different result in each quarter.
    const u32 texels[4] = {0xFFFF2000, 0x4000FF80, 0xC02040FF, 0x80E0E0E0};
    IDirect3DTexture9 *t = TwoByTwo(dev, texels);
    const u32 TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, FAC = D3DTA_TFACTOR;
    struct Stage {
        // colour0 comes last with a default because only the lerp case names it; it is the third
        // operand, and the other operations used here take two.
        u32 colourOp, colour1, colour2, alphaOp, alpha1, alpha2, colour0 = D3DTA_DIFFUSE;
    };
    struct Case {
        const char *name;
        Stage stages[2];
        u32 count;
    };
    const Case cases[] = {
        {"modulate", {{D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF}}, 1},
        {"add, alpha of the diffuse", {{D3DTOP_ADD, TEX, DIF, D3DTOP_SELECTARG2, TEX, DIF}}, 1},
        {"subtract, complement", {{D3DTOP_SUBTRACT, TEX, DIF | D3DTA_COMPLEMENT, D3DTOP_ADD, TEX, FAC}}, 1},
        {"signed twice", {{D3DTOP_ADDSIGNED2X, TEX, FAC, D3DTOP_ADDSIGNED, TEX, DIF}}, 1},
        {"blend by the factor's alpha", {{D3DTOP_BLENDFACTORALPHA, TEX, DIF, D3DTOP_BLENDTEXTUREALPHA, FAC, DIF}}, 1},
        {"dot product", {{D3DTOP_DOTPRODUCT3, TEX, FAC, D3DTOP_SELECTARG1, DIF, TEX}}, 1},
        {"lerp by replicated alpha", {{D3DTOP_LERP, TEX, DIF, D3DTOP_MODULATE2X, TEX, DIF, FAC | D3DTA_ALPHAREPLICATE}}, 1},
        {"disabled alpha",  {{D3DTOP_MODULATE4X, TEX, DIF, D3DTOP_DISABLE, TEX, DIF}}, 1},
        {"two stages",
         {{D3DTOP_SELECTARG1, TEX, DIF, D3DTOP_SELECTARG1, TEX, DIF},
          {D3DTOP_BLENDCURRENTALPHA, FAC, CUR | D3DTA_COMPLEMENT, D3DTOP_SUBTRACT, FAC, CUR}},
         2},
    };
    // The factor's alpha is 0x60, a weight of 96 / 255 or about 0.38, so a factor blend shows both
    // of its sources.
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x60C08040);
    // The fixed function would otherwise light the vertices, and the two ways would not start from
    // the same diffuse colour.
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    for (const Case &k : cases) {
        // Goes one stage past the largest count, 2, so the stage after the last used one is always
        // disabled and nothing is left on from the case before.
        for (u32 s = 0; s < 3; s++) {
            const Stage *st = s < k.count ? &k.stages[s] : nullptr;
            // The two-stage case binds the texture to stage 1 as well, but that stage's arguments
            // are only the factor and the current colour, so its texel does not enter the result.
            dev->SetTexture(s, st ? t : nullptr);
            dev->SetTextureStageState(s, D3DTSS_COLOROP, st ? st->colourOp : D3DTOP_DISABLE);
            if (!st) continue;
            dev->SetTextureStageState(s, D3DTSS_COLORARG1, st->colour1);
            dev->SetTextureStageState(s, D3DTSS_COLORARG2, st->colour2);
            dev->SetTextureStageState(s, D3DTSS_COLORARG0, st->colour0);
            dev->SetTextureStageState(s, D3DTSS_ALPHAOP, st->alphaOp);
            dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, st->alpha1);
            dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, st->alpha2);
        }
        std::vector<u32> drawn[2];
        for (u32 way = 0; way < 2; way++) {
            // Way 0 draws with the vertex shader and way 1 without. The stages are not touched in
            // between, and the fixed function's picture is the reference, so no expected colours
            // are written out.
            dev->SetVertexShader(way ? nullptr : vs);
            dev->BeginScene();
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
            DrawQuad(dev, 0x9060A0C0);
            dev->EndScene();
            drawn[way] = Capture();
        }
        // One point in each texel's quarter of the target, colour and alpha.
        for (u32 y : {12u, 36u})
            for (u32 x : {16u, 48u})
                EXPECT_TRUE(HostGfxNear(drawn[0][y * W + x], drawn[1][y * W + x], 2, true)) << k.name << " at " << x << ", " << y;
    }
    dev->SetVertexShader(nullptr);
    for (u32 s = 0; s < 3; s++) dev->SetTexture(s, nullptr);
    t->Release();
    vs->Release();
}

// The create calls take no token count, so a stream has to carry its own end token even when it is
// meant to be refused.
TEST_F(ShaderDrawTest, RefusedStreamsMakeNoShader) {
    const u32 bad[] = {0xFFFE0101, Op(1), ShaderDst(CONST, 0), ShaderSrc(INPUT, 0), 0x0000FFFF};
    IDirect3DVertexShader9 *vs = nullptr;
    EXPECT_EQ(dev->CreateVertexShader(bad, &vs), D3DERR_INVALIDCALL);
    // A refused stream must leave the output pointer null, so there is nothing to release here.
    EXPECT_EQ(vs, nullptr);
    std::vector<u32> vertex = VertexShader11();
    IDirect3DPixelShader9 *ps = nullptr;
    // These tokens make a good vertex shader; only the 0xFFFE in the version token is wrong for a
    // pixel shader.
    EXPECT_EQ(dev->CreatePixelShader(vertex.data(), &ps), D3DERR_INVALIDCALL);  // wrong kind
}

}  // namespace
