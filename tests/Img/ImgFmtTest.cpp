// Pixel formats, chain layouts, the registries and the constant tables.
#include <gtest/gtest.h>

#include "ImgTestUtil.h"
#include "Support/TestAssert.h"

using namespace imgtest;

// Checks the pixel format queries, mask lookup and single-pixel conversion, then the memory layout
// of level chains, and last the registries and lookup tables. A chain is one block: twelve u32
// slots with the byte offset of each level, an optional palette, then the levels from smallest to
// largest. The chain tests allocate such a block, compare its offsets with hand-computed ones,
// pass it through resize and validation, and free the block they end up with. Calls that break a
// precondition are expected to raise an assertion that matches the given string.
TEST(ImgFmt, ColumnsAndBlockUnits) {
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, IMG_FORMAT_DXT1);
    EXPECT_EQ(4u, unit.width);
    EXPECT_EQ(4u, unit.height);
    ImgFmtGetBlockSize(&unit, IMG_FORMAT_P_8);
    EXPECT_EQ(1u, unit.width);
    EXPECT_EQ(0x0B2u, ImgFmtGetFlags(IMG_FORMAT_ARGB_8888));
    EXPECT_EQ(4u, ImgFmtGetBits(IMG_FORMAT_DXTA));
    EXPECT_EQ(8u, ImgFmtGetAlphaBits(IMG_FORMAT_XRGB_8888));
    EXPECT_EQ(std::u16string(u"DXTN"), std::u16string(ImgFmtGetName(IMG_FORMAT_DXTN)));
    EXPECT_ED_ASSERT_IN(ImgFmtGetFlags(IMG_FORMAT_NONE), "ImgFmt");
    EXPECT_ED_ASSERT_IN(ImgFmtGetName(24), "ImgFmt");
}

TEST(ImgFmt, MasksAndSearch) {
    // Masks are listed blue, green, red, alpha. With luminance set, the red mask stands for the
    // luminance bits, so 0xFF alone finds L_8 with the flag and no format without it. Equal red
    // and alpha masks find AL_8, where the two share their bits.
    struct Case {
        ImgChannelMasks masks;
        u32 luminance;
        ImgFormat want;
    } cases[] = {
        {{0x1F, 0x7E0, 0xF800, 0}, 0, IMG_FORMAT_RGB_565},
        {{0x1F, 0x3E0, 0x7C00, 0x8000}, 0, IMG_FORMAT_ARGB_1555},
        {{0xFF, 0xFF00, 0xFF0000, 0}, 0, IMG_FORMAT_XRGB_8888},
        {{0, 0, 0, 0xFF}, 0, IMG_FORMAT_A_8},
        {{0, 0, 0xFF, 0}, 0, IMG_FORMAT_NONE},
        {{0, 0, 0xFF, 0xFF00}, 1, IMG_FORMAT_AL_88},
        {{0, 0, 0x0F, 0xF0}, 1, IMG_FORMAT_AL_44},
        {{0, 0, 0xFF, 0xFF}, 1, IMG_FORMAT_AL_8},
        {{0, 0, 0xFF, 0}, 1, IMG_FORMAT_L_8},
        {{0x3, 0xC, 0x30, 0}, 0, IMG_FORMAT_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, ImgFmtFindByMasks(&c.masks, c.luminance));
    ImgChannelMasks m;
    ImgFmtGetMasks(&m, IMG_FORMAT_VU_88);
    EXPECT_EQ(0xFF00u, m.green);
    EXPECT_EQ(0xFFu, m.red);
    ImgFmtGetMasks(&m, IMG_FORMAT_R_32F);
    EXPECT_EQ(0u, m.red | m.green | m.blue | m.alpha);
}

TEST(ImgFmt, ConvertPixel) {
    // Red 255 becomes 0x55 in L_8, the plain mean 255 / 3, unlike the weighted 56 that
    // ImgArgbToLuminance gives. A_8 expands to white with the stored alpha, and alpha 0x7F is
    // still too low to set the single alpha bit of 1555.
    struct Case {
        ImgFormat dst, src;
        u32 in, want;
    } cases[] = {
        {IMG_FORMAT_RGB_565, IMG_FORMAT_ARGB_8888, 0x80FF0000, 0xF800},
        {IMG_FORMAT_L_8, IMG_FORMAT_ARGB_8888, 0x80FF0000, 0x55},
        {IMG_FORMAT_A_8, IMG_FORMAT_ARGB_8888, 0x80FF0000, 0x80},
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_L_8, 0x40, 0xFF404040},
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_A_8, 0x7F, 0x7FFFFFFF},
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_AL_8, 0x40, 0x40404040},
        {IMG_FORMAT_ARGB_1555, IMG_FORMAT_ARGB_8888, 0x7FFFFFFF, 0x7FFF},
        {IMG_FORMAT_ARGB_8888, IMG_FORMAT_RGB_565, 0x07E0, 0xFF00FF00},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, ImgFmtConvertPixel(c.dst, c.src, c.in)) << c.dst << " <- " << c.src;
    EXPECT_ED_ASSERT_IN(ImgFmtConvertPixel(IMG_FORMAT_DXT1, IMG_FORMAT_ARGB_8888, 0), "ImgFmt");
}

TEST(ImgChain, LevelCountsAndSizes) {
    // The expected count is one plus the base-2 logarithm of the larger side, rounded to nearest:
    // 5 gives 2.32 and so 3 levels, 6 gives 2.58 and so 4.
    const u32 sides[][2] = {{1, 1}, {3, 3}, {5, 5}, {6, 6}, {256, 256}, {640, 640}, {768, 768}, {48, 16}};
    const u32 want[] = {1, 3, 3, 4, 9, 10, 11, 7};
    for (u32 i = 0; i < 8; i++) {
        ImgSize s = {sides[i][0], sides[i][1]};
        EXPECT_EQ(want[i], ImgLevelCount(&s)) << sides[i][0];
    }
    ImgSize s = {2, 2};
    // A level smaller than a block still takes one whole 8-byte block.
    EXPECT_EQ(8u, ImgLevelSize(IMG_FORMAT_DXT1, &s, 0));
    s = {3, 3};
    EXPECT_EQ(36u, ImgLevelSize(IMG_FORMAT_ARGB_8888, &s, 0));
    s = {0, 4};
    EXPECT_ED_ASSERT_IN(ImgLevelCount(&s), "ImgCalc");
}

TEST(ImgChain, Layouts) {
    ImgSize s = {16, 16};
    void* c = ImgChainAlloc(IMG_FORMAT_DXT1, &s, 5, nullptr);
    const u32* slots = (const u32*)c;
    // The table takes 12 * 4 = 48 bytes. Levels 4, 3 and 2 need one 8-byte block each, at 48, 56
    // and 64; level 1 needs four at 72 and level 0 sixteen at 104, so the chain ends at 104 + 128
    // = 232.
    const u32 offsets[] = {104, 72, 64, 56, 48};
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(offsets[i], slots[i]);
    for (u32 i = 5; i < 12; i++) EXPECT_EQ(0u, slots[i]);
    EXPECT_EQ(232u, ImgChainBytes(IMG_FORMAT_DXT1, &s, 5, 0));
    EXPECT_EQ(1u, ImgChainValidate(c, IMG_FORMAT_DXT1, &s, 5, 0));
    EXPECT_EQ(0u, ImgChainValidate(c, IMG_FORMAT_DXT1, &s, 4, 0));

    // Removing the top level keeps every other level's bytes at its offset.
    memset((u8*)c + 48, 0xA4, 8);
    memset((u8*)c + 72, 0xA1, 32);
    ImgSize half = {8, 8};
    // The resize takes over c, so from here on the returned pointer is the one to use and free.
    // Old level 1 becomes level 0 and keeps offset 72, because the dropped top level was the last
    // thing in the block.
    void* r = ImgChainResize(c, IMG_FORMAT_DXT1, &half, 4);
    const u32* rs = (const u32*)r;
    EXPECT_EQ(72u, rs[0]);
    EXPECT_EQ(48u, rs[3]);
    EXPECT_EQ(0u, rs[4]);
    EXPECT_EQ(0xA1, ((u8*)r)[72]);
    EXPECT_EQ(0xA4, ((u8*)r)[48]);
    ImgChainFree(r);

    s = {3, 3};
    // A count of 0 asks for the full chain: 3 x 3, then 1 x 1 twice, or 36 + 4 + 4 bytes after the
    // 48-byte table.
    c = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &s, 0, nullptr);
    EXPECT_EQ(56u, ((u32*)c)[0]);
    EXPECT_EQ(52u, ((u32*)c)[1]);
    EXPECT_EQ(48u, ((u32*)c)[2]);
    EXPECT_EQ(92u, ImgChainBytes(IMG_FORMAT_ARGB_8888, &s, 0, 0));
    ImgChainFree(c);

    u32* pal = nullptr;
    s = {4, 4};
    c = ImgChainAlloc(IMG_FORMAT_P_8, &s, 0, &pal);
    EXPECT_EQ((u8*)c + 48, (u8*)pal);
    // The 256 palette entries of 4 bytes lie between the table and the smallest level.
    EXPECT_EQ(48u + 1024, ((u32*)c)[2]);
    EXPECT_EQ(1u, ImgChainValidate(c, IMG_FORMAT_P_8, &s, 0, 1));
    ImgChainFree(c);
    // pal still holds the previous address, so the null check shows that the call clears it for a
    // format without a palette.
    c = ImgChainAlloc(IMG_FORMAT_RGB_565, &s, 0, &pal);
    EXPECT_EQ(nullptr, pal);
    ImgChainFree(c);

    s = {64, 64};
    // Twenty levels are more than 64 x 64 has; the count is cut to 7.
    c = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &s, 20, nullptr);
    void* levels[IMG_MAX_LEVELS];
    EXPECT_EQ(7u, ImgChainLevels(c, levels));
    ImgChainFree(c);
}

TEST(ImgChain, GrowingPastTheTableMovesTheChain) {
    ImgSize s = {64, 64};
    void* c = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &s, 7, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(c, levels);
    // Four bytes is all that the last level, a single ARGB pixel, can hold.
    for (u32 i = 0; i < 7; i++) memset(levels[i], (int)(0x10 + i), 4);
    // Up to eleven levels fit in the twelve slots; the twelfth needs a new chain.
    ImgSize big = {2048, 2048};
    void* grown = ImgChainResize(c, IMG_FORMAT_ARGB_8888, &big, 12);
    EXPECT_EQ(12u, ImgChainLevels(grown, levels));
    // 2048 >> 5 is 64, so old level i has to turn up as level i + 5.
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(0x10 + i, ((u8*)levels[i + 5])[0]) << i;
    EXPECT_EQ(1u, ImgChainValidate(grown, IMG_FORMAT_ARGB_8888, &big, 12, 0));
    ImgChainFree(grown);
}

TEST(ImgChain, ValidationRefusesForeignBlocks) {
    ImgSize s = {16, 16};
    EXPECT_EQ(0u, ImgChainValidate(nullptr, IMG_FORMAT_DXT1, &s, 5, 0));
    // A correct layout in a block more than 4096 bytes too large.
    u64 total = ImgChainBytes(IMG_FORMAT_DXT1, &s, 5, 0);
    u8* big = (u8*)MemAlloc((u32)total + 5000, 0, __FILE__, __LINE__);
    void* c = ImgChainAlloc(IMG_FORMAT_DXT1, &s, 5, nullptr);
    memcpy(big, c, (size_t)total);
    EXPECT_EQ(0u, ImgChainValidate(big, IMG_FORMAT_DXT1, &s, 5, 0));
    MemFree(big);
    ImgChainFree(c);

    void* cube = ImgCubeAlloc(IMG_FORMAT_DXT5, &s, 0);
    EXPECT_EQ(1u, ImgCubeValidate(cube, IMG_FORMAT_DXT5, &s, 0));
    EXPECT_EQ(0u, ImgCubeValidate(cube, IMG_FORMAT_DXT5, &s, 3));
    void* face[IMG_MAX_LEVELS];
    // One face reads as a chain of its own, while the cube stays a single allocation that is freed
    // once.
    EXPECT_EQ(5u, ImgChainLevels(ImgCubeFace(cube, 5), face));
    ImgChainFree(cube);
    EXPECT_ED_ASSERT_IN(ImgCubeAlloc(IMG_FORMAT_P_8, &s, 0), "ImgMem");
}

// The self-registering routines survive a static link: every registry holds its whole set
// even though the test program names none of their files.
TEST(ImgRegistries, HoldEveryRoutine) {
    // The totals are exact, so adding or removing a routine means changing its number here.
    EXPECT_EQ(155u, ImgBltRegistryCount());
    EXPECT_EQ(24u, ImgFlipRegistryCount());
    EXPECT_EQ(17u, ImgAdjRegistryCount());
    EXPECT_EQ(4u, ImgUnpackRegistryCount());
    EXPECT_EQ(19u, ImgMipRegistryCount());
}

TEST(ImgTables, ChannelAndWeightTables) {
    ImgPrecCheckTables();
    ImgAlphaCheckTables();
    // Reducing an expanded value gives it back.
    for (u32 x = 0; x < 32; x++) EXPECT_EQ(x, ImgPrecTables.q5[ImgPrecTables.w5to8[x]]);
    for (u32 x = 0; x < 64; x++) EXPECT_EQ(x, ImgPrecTables.q6[ImgPrecTables.w6to8[x]]);
    // Weights 7 and 8 add up to 15, and their shares have to add up to the input: 119 + 136 = 255,
    // and 1 + 0 = 1.
    EXPECT_EQ(119u, ImgAlphaTables.w[7][255]);
    EXPECT_EQ(136u, ImgAlphaTables.w[8][255]);
    EXPECT_EQ(1u, ImgAlphaTables.w[7][1]);
    EXPECT_EQ(0u, ImgAlphaTables.w[8][1]);
    const u32 colours[] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    const u32 lum[] = {255, 56, 181, 18, 128};
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(lum[i], ImgArgbToLuminance(colours[i]));
}
