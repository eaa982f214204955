// Direct3D 8 vertex shader keys, declarations and the constant mirror.
#include <gtest/gtest.h>

#include <vector>

#include "Dx8/DxShader.h"
#include "Support/TestAssert.h"

namespace {

// Calls the parts of the shader code that need no device and compares the words they write. A
// draw's state is folded into a key, and inputs that cannot matter, such as light counts without a
// normal, come out as fixed values, so that such draws can share a key. The declaration and the
// constant mirror are checked on their own, from a vertex format and a flag word.
TEST(DxShader, KeyTakesLightsHazeAndStagesFromTheDraw) {
    // The third entries are there to be ignored: with three records two stages come from the pass,
    // so stage 2 must show filler index 2 and transform 0.
    const u32 index[3] = {1, 0x20000, 0}, transform[3] = {0, 0x103, 2};
    struct Case {
        const char* what;
        u32 format, flags;
        bool lighting, haze, height;
        u32 records;
        // Haze modes as the cases show them: 0 distance, 1 height, 2 none.
        u32 dual, hazeMode, dirs, points;
    };
    const Case cases[] = {
        {"lit with normal, distance haze", 0x12, 0x800, true, true, false, 3, 0x800, 0, 2, 1},
        {"height haze", 0x12, 0, true, true, true, 3, 0, 1, 2, 1},
        {"no normal: no lights, no dual light", 0x2, 0x800, true, true, false, 3, 0, 0, 0, 0},
        {"unlit: no haze, no lights", 0x12, 0x800, false, true, false, 3, 0x800, 2, 0, 0},
        {"device haze off", 0x12, 0, true, false, true, 1, 0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DxShaderKeyInput in;
        // The extra 0x8000 must not reach the key: 0x8800 leaves 0x800 in the dual light word,
        // 0x8000 leaves 0.
        in.materialFlags = c.flags | 0x8000;
        in.format = c.format;
        in.lighting = c.lighting;
        in.hazeEnabled = c.haze;
        in.heightHaze = c.height;
        in.dirLights = 2;
        in.pointLights = 1;
        in.recordCount = c.records;
        in.texIndex = index;
        in.texTransform = transform;
        DxShaderKey k = DxShaderKeyBuild(in);
        EXPECT_EQ(k.words[DXSHAD_KEY_DUAL_LIGHT], c.dual);
        EXPECT_EQ(k.words[DXSHAD_KEY_FORMAT], c.format);
        EXPECT_EQ(k.words[DXSHAD_KEY_HAZE], c.hazeMode);
        EXPECT_EQ(k.words[DXSHAD_KEY_DIR_LIGHTS], c.dirs);
        EXPECT_EQ(k.words[DXSHAD_KEY_POINT_LIGHTS], c.points);
        EXPECT_EQ(k.words[DXSHAD_KEY_DEPTH_IS_W], 1u);
        EXPECT_EQ(k.words[DXSHAD_KEY_VERTEX_PROGRAM], ~0u);
        // The pass's first (records - 1) stages, then the filler entries.
        for (u32 s = 0; s < 7; s++) {
            bool fromPass = s + 1 < c.records;
            EXPECT_EQ(k.words[DXSHAD_KEY_TEX_INDEX + s], fromPass ? index[s] : s) << s;
            EXPECT_EQ(k.words[DXSHAD_KEY_TEX_TRANSFORM + s], fromPass ? transform[s] : 0u) << s;
        }
    }
    // Equal keys hash equally; one word apart, apart.
    DxShaderKeyInput in;
    in.format = 0x12;
    DxShaderKey a = DxShaderKeyBuild(in), b = DxShaderKeyBuild(in);
    EXPECT_EQ(DxShaderKeyHash(a), DxShaderKeyHash(b));
    // The last of the seven transform entries, so a hash that stops short of it would show.
    b.words[DXSHAD_KEY_TEX_TRANSFORM + 6] = 2;
    EXPECT_NE(DxShaderKeyHash(a), DxShaderKeyHash(b));
}

TEST(DxShader, DeclarationFollowsTheFormat) {
    std::vector<u32> t;
    DxShaderDeclaration(0x2, 0, &t);
    EXPECT_EQ(t, (std::vector<u32>{0x20000000, 0x40020000, 0xFFFFFFFF}));
    // Skinned, normal, diffuse, two sets.
    DxShaderDeclaration(0x6 | 0x10 | 0x40 | 2u << 8, 0, &t);
    // Registers go by role and leave gaps: v2 blend indices, v3 normal, v5 diffuse, v7 and v8 the
    // two sets. t still held the first result, so the call replaces and does not append.
    EXPECT_EQ(t, (std::vector<u32>{0x20000000, 0x40020000, 0x40040002, 0x40020003, 0x40040005, 0x40010007, 0x40010008,
                                   0xFFFFFFFF}));
    DxShaderDeclaration(0x6, 0x1000000, &t);
    EXPECT_EQ(t[2], 0x40050002u);  // UBYTE4 blend indices
    // Pretransformed positions have no declaration here.
    ED_EXPECT_ASSERT_WITH(DxShaderDeclaration(0x4, 0, &t), "DxShader.cpp", (void)0);
}

TEST(DxShader, ResetFillsTheLiteralRegisters) {
    // Filled with 7, which no check below expects, so a checked register that the reset leaves
    // alone shows up.
    float m[DXSHADER_CONSTANTS][4];
    for (auto& r : m)
        for (float& v : r) v = 7;
    DxShaderResetConstants(m, 0);
    EXPECT_EQ(m[0][0], 0.0f);
    EXPECT_EQ(m[95][3], 0.0f);
    EXPECT_EQ(m[70][2], 1.0f);
    EXPECT_EQ(m[71][1], 0.5f);
    EXPECT_EQ(m[71][3], 2.0f);
    EXPECT_EQ(m[72][0], 0.5f);
    EXPECT_EQ(m[73][3], 1.0f);
    EXPECT_EQ(m[74][0], 768.0f);
    DxShaderResetConstants(m, 0x1000000);
    // The same flag selects UBYTE4 blend indices in the declaration. Those arrive as 0 to 255,
    // D3DCOLOR ones as 0 to 1, and 768 is 3 times 256.
    EXPECT_EQ(m[74][3], 3.0f);
    // The masks leave exactly the allowed states.
    const u32 tss = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 11 | 1u << 13 | 1u << 14 |
                    1u << 16 | 1u << 17 | 1u << 18 | 1u << 19 | 1u << 21 | 1u << 24;
    EXPECT_EQ(~DXSHADER_TSS_FORBIDDEN, tss);
    EXPECT_EQ(~DXSHADER_RS0_FORBIDDEN,
              1u << 8 | 1u << 15 | 1u << 19 | 1u << 20 | 1u << 22 | 1u << 24 | 1u << 25 | 1u << 27);
    // The second mask starts at state 32, so state 47 is bit 15.
    EXPECT_EQ(~DXSHADER_RS1_FORBIDDEN, 1u << (47 - 32) | 1u << (55 - 32) | 1u << (56 - 32));
}

}  // namespace
