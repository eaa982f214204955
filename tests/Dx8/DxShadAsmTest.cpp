// Direct3D 8 shader streams: generated vertex shaders and programs assembled onto the
// device's constant registers.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Dx8/DxShadAsm.h"
#include "Gr/GrMatConst.h"
#include "Support/TestAssert.h"

namespace {

enum : u32 { TEMP = 0, INPUT = 1, CONST = 2, ADDR = 3, RASTOUT = 4, ATTROUT = 5, TEXCRDOUT = 6 };
u32 P(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
u32 D(u32 type, u32 index, u32 mask = 0xF) { return P(type, index) | mask << 16; }
u32 S(u32 type, u32 index, u32 swizzle = 0xE4) { return P(type, index) | swizzle << 16; }

// A key for a format with no lights, haze mode 2 and stage filler entries.
std::vector<u32> Key(u32 format, u32 haze = 2) {
    std::vector<u32> k(DXSHAD_KEY_WORDS, 0);
    k[DXSHAD_KEY_FORMAT] = format;
    k[DXSHAD_KEY_HAZE] = haze;
    for (u32 s = 0; s < 7; s++) k[DXSHAD_KEY_TEX_INDEX + s] = s;
    k[DXSHAD_KEY_VERTEX_PROGRAM] = ~0u;
    return k;
}

bool Contains(const std::vector<u32>& tokens, const std::vector<u32>& run) {
    return std::search(tokens.begin(), tokens.end(), run.begin(), run.end()) != tokens.end();
}

TEST(DxShadAsm, ConstantNamesGiveEngineOrMaterialIds) {
    EXPECT_EQ(DxShadConstantId("grWorldT1"), 5u);
    EXPECT_EQ(DxShadConstantId("grWorldViewProjT3"), 3u);
    EXPECT_EQ(DxShadConstantId("grTexTrans2T1"), 59u);
    EXPECT_EQ(DxShadConstantId("grZhot"), 71u);
    EXPECT_EQ(DxShadConstantId("grCamera"), 69u);
    // A "gr" name outside the table, and any other name: material constants.
    EXPECT_EQ(DxShadConstantId("grPointLightColor0"),
              DXSHAD_MATERIAL_BASE + GrMatConstRegister("grPointLightColor0", 1));
    EXPECT_EQ(DxShadConstantId("shine"), DXSHAD_MATERIAL_BASE + GrMatConstRegister("shine", 1));
    EXPECT_EQ(DxShadGroupOf(5), (u32)DXSHAD_GROUP_WORLD);
    EXPECT_EQ(DxShadGroupOf(69), (u32)DXSHAD_GROUP_CAMERA);
    EXPECT_EQ(DxShadGroupOf(71), 0u);
}

TEST(DxShadAsm, UnlitStreamIsThePositionAlone) {
    DxShadWriter w;
    std::vector<u32> pairs, key = Key(0x2);  // position only
    u32 groups = 0;
    DxShadGenerate(&w, key.data(), false, &pairs, &groups);
    const std::vector<u32> want = {
        0xFFFE0101,       9,           D(RASTOUT, 0, 1), S(INPUT, 0), S(CONST, 0),      9,
        D(RASTOUT, 0, 2), S(INPUT, 0), S(CONST, 1),      9,           D(RASTOUT, 0, 4), S(INPUT, 0),
        S(CONST, 2),      9,           D(RASTOUT, 0, 8), S(INPUT, 0), S(CONST, 3),      0x0000FFFF};
    EXPECT_EQ(w.tokens, want);
    EXPECT_EQ(pairs, (std::vector<u32>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(groups, (u32)DXSHAD_GROUP_WORLD_VIEW_PROJ);
    // Depth equal to w: one DP4 into zw.
    key[DXSHAD_KEY_DEPTH_IS_W] = 1;
    DxShadGenerate(&w, key.data(), false, &pairs, &groups);
    EXPECT_TRUE(Contains(w.tokens, {9, D(RASTOUT, 0, 0xC), S(INPUT, 0), S(CONST, 2), 0x0000FFFF}));
    EXPECT_EQ(w.tokens.size(), 14u);
}

TEST(DxShadAsm, SkinnedLitAndTexturedStreams) {
    DxShadWriter w;
    std::vector<u32> pairs;
    u32 groups = 0;
    // Skinned (position field 6), normal, diffuse, one texture set; two directional lights.
    std::vector<u32> key = Key(0x6 | 0x10 | 0x40 | 1 << 8);
    key[DXSHAD_KEY_DIR_LIGHTS] = 2;
    DxShadGenerate(&w, key.data(), true, &pairs, &groups);
    // The palette index: blend index (D3DCOLOR, z) times c74 into a0.x.
    EXPECT_TRUE(Contains(
        w.tokens, {5, D(TEMP, 0, 1), S(INPUT, 2, 0xAA), S(CONST, 74, 0x00), 1, D(ADDR, 0, 1), S(TEMP, 0, 0x00)}));
    // World rows from the palette, relative to a0.x.
    EXPECT_TRUE(Contains(w.tokens, {9, D(TEMP, 0, 1), S(INPUT, 0), S(CONST, 75) | 1u << 13}));
    // Second light accumulates: MAD D, t, c27, D; then ambient into oD0.
    EXPECT_TRUE(Contains(w.tokens, {8, D(TEMP, 2), S(TEMP, 1), S(CONST, 19) | 1u << 24}));
    EXPECT_TRUE(Contains(w.tokens, {4, D(TEMP, 3), S(TEMP, 2), S(CONST, 27), S(TEMP, 3)}));
    EXPECT_TRUE(Contains(w.tokens, {2, D(ATTROUT, 0), S(TEMP, 3), S(CONST, 17)}));
    // The texture set straight through.
    EXPECT_TRUE(Contains(w.tokens, {1, D(TEXCRDOUT, 0, 3), S(INPUT, 7), 0x0000FFFF}));
    EXPECT_EQ(groups, (u32)DXSHAD_GROUP_VIEW_PROJ);
    for (size_t i = 3; i < pairs.size(); i += 2) EXPECT_LE(pairs[i - 2], pairs[i]) << "pairs sorted by register";
    // UBYTE4 indices read x.
    w.caps = 0x1000000;
    DxShadGenerate(&w, key.data(), false, &pairs, &groups);
    EXPECT_TRUE(Contains(w.tokens, {5, D(TEMP, 0, 1), S(INPUT, 2, 0x00), S(CONST, 74, 0x00)}));
}

TEST(DxShadAsm, TextureCoordinatesFillSkippedStagesAndTransform) {
    DxShadWriter w;
    std::vector<u32> pairs;
    u32 groups = 0;
    std::vector<u32> key = Key(0x2 | 2u << 8);  // two texture sets
    key[DXSHAD_KEY_TEX_INDEX + 0] = 1;          // stage 0 reads set 1
    key[DXSHAD_KEY_TEX_INDEX + 1] = 1;
    key[DXSHAD_KEY_TEX_INDEX + 2] = 0;  // stage 2 (beyond the sets) reads set 0, transformed
    key[DXSHAD_KEY_TEX_TRANSFORM + 2] = 2;
    DxShadGenerate(&w, key.data(), true, &pairs, &groups);
    EXPECT_TRUE(Contains(w.tokens, {1, D(TEXCRDOUT, 0, 3), S(INPUT, 8)}));
    EXPECT_TRUE(Contains(w.tokens, {1, D(TEXCRDOUT, 1, 3), S(INPUT, 8)}));
    EXPECT_TRUE(Contains(w.tokens, {9, D(TEMP, 1, 1), S(TEMP, 0), S(CONST, 58)}));
    EXPECT_TRUE(Contains(w.tokens, {9, D(TEMP, 1, 2), S(TEMP, 0), S(CONST, 59)}));
    EXPECT_TRUE(Contains(w.tokens, {1, D(TEXCRDOUT, 2, 3), S(TEMP, 1)}));
    // Without coordinates asked for, none are written.
    DxShadGenerate(&w, key.data(), false, &pairs, &groups);
    EXPECT_EQ(w.tokens.size(), 18u);
    std::vector<u32> eight = Key(0x2 | 8u << 8);
    ED_EXPECT_ASSERT_WITH(DxShadGenerate(&w, eight.data(), true, &pairs, &groups), "DxShadAsm.cpp", (void)0);
}

TEST(DxShadAsm, PointLightsHazeAndViewSpaceCoordinates) {
    DxShadWriter w;
    std::vector<u32> pairs;
    u32 groups = 0;
    const u32 NEG = 1u << 24;
    // One point light with dual light and distance haze: r0 world normal, r1 scratch, r2 world
    // position, r3 direction, r4 range test, r5 the point accumulator.
    std::vector<u32> key = Key(0x12, 0);
    key[DXSHAD_KEY_POINT_LIGHTS] = 1;
    key[DXSHAD_KEY_DUAL_LIGHT] = 1;
    DxShadGenerate(&w, key.data(), false, &pairs, &groups);
    EXPECT_TRUE(
        Contains(w.tokens, {2, D(TEMP, 3), S(CONST, 34), S(TEMP, 2) | NEG, 8, D(TEMP, 3, 8), S(TEMP, 3), S(TEMP, 3)}));
    EXPECT_TRUE(Contains(w.tokens, {12, D(TEMP, 4, 1), S(TEMP, 3, 0xFF), S(CONST, 42, 0xFF), 5, D(TEMP, 1), S(TEMP, 1),
                                    S(TEMP, 4, 0x00), 5, D(TEMP, 5), S(TEMP, 1), S(CONST, 42)}));
    EXPECT_TRUE(
        Contains(w.tokens, {2, D(ATTROUT, 0), S(TEMP, 5), S(CONST, 17), 2, D(ATTROUT, 1), S(TEMP, 5), S(CONST, 17)}));
    // The view depth from the world position and the view's third row.
    EXPECT_TRUE(Contains(w.tokens, {9, D(TEMP, 1, 4), S(TEMP, 2), S(CONST, 9), 4, D(RASTOUT, 1, 1),
                                    S(TEMP, 1, 0xAA) | NEG, S(CONST, 67, 0xAA), S(CONST, 67, 0xFF)}));
    EXPECT_EQ(groups, (u32)(DXSHAD_GROUP_WORLD_VIEW_PROJ | DXSHAD_GROUP_WORLD | DXSHAD_GROUP_VIEW));

    // Height haze: the lower of distance and height haze, at least the depth term.
    key = Key(0x2, 1);
    DxShadGenerate(&w, key.data(), false, &pairs, &groups);
    EXPECT_TRUE(Contains(w.tokens, {4, D(TEMP, 2, 2), S(TEMP, 0, 0xAA) | NEG, S(CONST, 68, 0xAA), S(CONST, 68, 0xFF)}));
    EXPECT_TRUE(Contains(w.tokens, {10, D(TEMP, 2, 1), S(TEMP, 2, 0x00), S(TEMP, 2, 0x55), 11, D(RASTOUT, 1, 1),
                                    S(TEMP, 2, 0x00), S(TEMP, 2, 0xAA), 0x0000FFFF}));

    // Stage 0 from the reflection vector: r0 view eye, r1 view position, r2 view normal, r3 the
    // reflection; three components, written as xy without a projected transform.
    key = Key(0x12 | 1 << 8);
    key[DXSHAD_KEY_TEX_INDEX] = 0x30000;
    DxShadGenerate(&w, key.data(), true, &pairs, &groups);
    EXPECT_TRUE(Contains(w.tokens, {9, D(TEMP, 1, 1), S(INPUT, 0), S(CONST, 10)}));
    EXPECT_TRUE(
        Contains(w.tokens, {8, D(TEMP, 3), S(TEMP, 0) | NEG, S(TEMP, 2), 2, D(TEMP, 3), S(TEMP, 3), S(TEMP, 3)}));
    EXPECT_TRUE(Contains(w.tokens, {1, D(TEXCRDOUT, 0, 3), S(TEMP, 3), 0x0000FFFF}));
    EXPECT_EQ(groups, (u32)(DXSHAD_GROUP_WORLD_VIEW_PROJ | DXSHAD_GROUP_WORLD_VIEW));
}

TEST(DxShadAsm, VertexProgramConstantsMoveToTheirRegisters) {
    // mov oPos, c0 (grWorldT1); mad oD0, v5, c1 (material), c2 (grWorldT1 again via c0);
    // a world-normal macro into r3.
    const char* names[3] = {"grWorldT1", "bark", "grZhot"};
    const std::vector<u32> program = {
        0xFFFE0101,  1,      D(RASTOUT, 0), S(CONST, 0), 4, D(ATTROUT, 0), S(INPUT, 5), S(CONST, 1),
        S(CONST, 0), 0xF003, 0x1,           D(TEMP, 3),  1, D(ATTROUT, 1), S(CONST, 2), 0x0000FFFF};
    DxShadWriter w;
    std::vector<u32> pairs;
    u32 groups = 0;
    std::vector<u32> key = Key(0x12);
    DxShadAssembleVertex(&w, key.data(), false, program.data(), (u32)program.size(), names, 3, &pairs, &groups);
    u32 bark = DXSHAD_MATERIAL_BASE + GrMatConstRegister("bark", 1), barkReg = bark % 75 == 5 ? 0 : bark % 75;
    const std::vector<u32> want = {0xFFFE0101,
                                   1,
                                   D(RASTOUT, 0),
                                   S(CONST, 5),
                                   4,
                                   D(ATTROUT, 0),
                                   S(INPUT, 5),
                                   S(CONST, barkReg),
                                   S(CONST, 5),
                                   8,
                                   D(TEMP, 3, 1),
                                   S(INPUT, 3),
                                   S(CONST, 4),
                                   8,
                                   D(TEMP, 3, 2),
                                   S(INPUT, 3),
                                   S(CONST, 5),
                                   8,
                                   D(TEMP, 3, 4),
                                   S(INPUT, 3),
                                   S(CONST, 6),
                                   1,
                                   D(ATTROUT, 1),
                                   S(CONST, 71),
                                   0x0000FFFF};
    EXPECT_EQ(w.tokens, want);
    EXPECT_EQ(groups, (u32)DXSHAD_GROUP_WORLD);
    // A constant register past the program's table, a wrong version, an unknown macro.
    // Macros: range haze into r5.x and the world position into r4.
    const std::vector<u32> macros = {0xFFFE0101, 0xF000, 0, D(TEMP, 5), 0xF002, 0, D(TEMP, 4), 0x0000FFFF};
    key[DXSHAD_KEY_HAZE] = 3;
    DxShadAssembleVertex(&w, key.data(), false, macros.data(), (u32)macros.size(), names, 3, &pairs, &groups);
    EXPECT_TRUE(
        Contains(w.tokens, {4, D(TEMP, 5, 1), S(TEMP, 1, 0xFF) | 1u << 24, S(CONST, 67, 0xAA), S(CONST, 67, 0xFF)}));
    EXPECT_TRUE(
        Contains(w.tokens, {9, D(TEMP, 4, 1), S(INPUT, 0), S(CONST, 4), 9, D(TEMP, 4, 2), S(INPUT, 0), S(CONST, 5)}));
    EXPECT_EQ(groups, (u32)(DXSHAD_GROUP_WORLD_VIEW | DXSHAD_GROUP_WORLD));
    const std::vector<u32> past = {0xFFFE0101, 1, D(RASTOUT, 0), S(CONST, 3), 0x0000FFFF};
    ED_EXPECT_ASSERT_WITH(
        DxShadAssembleVertex(&w, key.data(), false, past.data(), (u32)past.size(), names, 3, &pairs, &groups),
        "DxShadAsm.cpp", (void)0);
    const std::vector<u32> version = {0xFFFE0200, 0x0000FFFF};
    ED_EXPECT_ASSERT_WITH(DxShadAssembleVertex(&w, key.data(), false, version.data(), 2, names, 3, &pairs, &groups),
                          "DxShadAsm.cpp", (void)0);
    const std::vector<u32> macro = {0xFFFE0101, 0xF004, 0, 0x0000FFFF};
    ED_EXPECT_ASSERT_WITH(DxShadAssembleVertex(&w, key.data(), false, macro.data(), 4, names, 3, &pairs, &groups),
                          "DxShadAsm.cpp", (void)0);
}

TEST(DxShadAsm, PixelProgramsHoldEightConstants) {
    // Nine fresh material names: consecutive ids, so the first and the ninth are equal modulo 8.
    std::vector<std::string> fresh;
    for (int i = 0; i < 9; i++) fresh.push_back("pixelTestConstant" + std::to_string(i));
    std::vector<const char*> names;
    for (const std::string& s : fresh) names.push_back(s.c_str());
    u32 first = DxShadConstantId(names[0]);
    for (u32 i = 1; i < 9; i++) ASSERT_EQ(DxShadConstantId(names[i]), first + i);
    // mov r0, c0; add r0, r0, c8: c8's id has c0's register taken, so it takes the first free.
    const std::vector<u32> two = {0xFFFF0101, 1,          D(TEMP, 0),  S(CONST, 0), 2,
                                  D(TEMP, 0), S(TEMP, 0), S(CONST, 8), 0x0000FFFF};
    std::vector<u32> pairs, tokens;
    DxShadAssemblePixel(two.data(), (u32)two.size(), names.data(), 9, &pairs, &tokens);
    u32 reg0 = first % 8, reg8 = reg0 == 0 ? 1 : 0;
    EXPECT_EQ(tokens, (std::vector<u32>{0xFFFF0101, 1, D(TEMP, 0), S(CONST, reg0), 2, D(TEMP, 0), S(TEMP, 0),
                                        S(CONST, reg8), 0x0000FFFF}));
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_LT(pairs[1], pairs[3]);
    // All nine: no register left for the last.
    std::vector<u32> nine = {0xFFFF0101};
    for (u32 i = 0; i < 9; i++) nine.insert(nine.end(), {2, D(TEMP, 0), S(TEMP, 0), S(CONST, i)});
    nine.push_back(0x0000FFFF);
    ED_EXPECT_ASSERT_WITH(DxShadAssemblePixel(nine.data(), (u32)nine.size(), names.data(), 9, &pairs, &tokens),
                          "DxShadAsm.cpp", (void)0);
    // Vertex version and macro tokens are refused in a pixel program.
    const std::vector<u32> vertex = {0xFFFE0101, 0x0000FFFF};
    ED_EXPECT_ASSERT_WITH(DxShadAssemblePixel(vertex.data(), 2, names.data(), 9, &pairs, &tokens), "DxShadAsm.cpp",
                          (void)0);
    const std::vector<u32> macro = {0xFFFF0101, 0xF000, 0, D(TEMP, 0), 0x0000FFFF};
    ED_EXPECT_ASSERT_WITH(DxShadAssemblePixel(macro.data(), 5, names.data(), 9, &pairs, &tokens), "DxShadAsm.cpp",
                          (void)0);
}

}  // namespace
