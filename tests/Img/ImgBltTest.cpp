// Blits through the registry: conversions, chain entry points, blends, block blends,
// transcoders and encoders.
#include <gtest/gtest.h>

#include "ImgTestUtil.h"
#include "Support/TestAssert.h"

using namespace imgtest;

namespace {

// One pixel through the registry; dst and src hold the pixels in their formats.
void Blit1(ImgFormat df, void* dst, ImgFormat sf, const void* src, u32 flags = 0, const u32* dpal = nullptr,
           const u32* spal = nullptr, u32* steps = nullptr) {
    void* d = dst;
    void* s = (void*)src;
    ImgSize one = {1, 1};
    ImgBltChain(&d, dpal, df, nullptr, &s, spal, sf, nullptr, &one, 1, flags, steps);
}

u32 ToArgb(ImgFormat f, const void* px, const u32* pal = nullptr) {
    u32 out;
    Blit1(IMG_FORMAT_ARGB_8888, &out, f, px, 0, nullptr, pal);
    return out;
}

u32 FromArgb(ImgFormat f, u32 argb, u32 flags = 0, u32 dstInit = 0) {
    u32 out = dstInit;
    Blit1(f, &out, IMG_FORMAT_ARGB_8888, &argb, flags);
    return out;
}

void BlockBlit(ImgFormat df, void* dst, ImgFormat sf, const void* src, u32 flags, u32 w = 4, u32 h = 4) {
    void* d = dst;
    void* s = (void*)src;
    ImgSize size = {w, h};
    ImgBltChain(&d, nullptr, df, nullptr, &s, nullptr, sf, nullptr, &size, 1, flags, nullptr);
}

void Decode(ImgFormat f, const void* block, u32 out[16]) {
    u32 t, k;
    if (f == IMG_FORMAT_DXT1) t = 1, k = 0;
    else ImgDxtTypeKind(f, &t, &k);
    ImgDxtDecodeBlock(out, block, t, k);
}

}  // namespace

TEST(ImgBltConvert, Reductions) {
    const u32 px = 0x80FF8040;
    struct Case {
        ImgFormat f;
        u32 want;
    } cases[] = {
        {IMG_FORMAT_ARGB_4444, 0x8F84},
        {IMG_FORMAT_ARGB_1555, 0x8000 | 31 << 10 | 16 << 5 | 8},
        {IMG_FORMAT_RGB_565, 31u << 11 | 32u << 5 | 8},
        {IMG_FORMAT_AL_88, 0x8000 | 151},
        {IMG_FORMAT_AL_44, 0x89},
        {IMG_FORMAT_XRGB_8888, 0x80FF8040},
        {IMG_FORMAT_RGB_555, 31u << 10 | 16u << 5 | 8},
        {IMG_FORMAT_A_8, 0x80},
        {IMG_FORMAT_VU_88, 0x7F | 0x00 << 8},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, FromArgb(c.f, px)) << c.f;
    EXPECT_EQ(0u, FromArgb(IMG_FORMAT_ARGB_1555, 0x7FFFFFFF) >> 15);
    EXPECT_EQ(1u, FromArgb(IMG_FORMAT_ARGB_1555, 0x80FFFFFF) >> 15);
    EXPECT_EQ(255u, FromArgb(IMG_FORMAT_AL_8, 0x40FFFFFF));
    EXPECT_EQ(0x807Fu, FromArgb(IMG_FORMAT_VU_88, 0xFFFF0000) & 0xFFFF);
}

TEST(ImgBltConvert, Expansions) {
    u16 w;
    w = 0x07E0;
    EXPECT_EQ(0xFF00FF00u, ToArgb(IMG_FORMAT_RGB_565, &w));
    w = 0x7FFF;
    EXPECT_EQ(0x00FFFFFFu, ToArgb(IMG_FORMAT_ARGB_1555, &w));
    u8 b = 64;
    EXPECT_EQ(0x40404040u, ToArgb(IMG_FORMAT_AL_8, &b));
    u32 x = 0x12345678;
    EXPECT_EQ(0xFF345678u, ToArgb(IMG_FORMAT_XRGB_8888, &x));
    u8 vu[2] = {0x00, 0x80};
    EXPECT_EQ(0xFF8000FFu, ToArgb(IMG_FORMAT_VU_88, vu));
    const float floats[] = {0.5f, 1.0f, 2.0f, -1.0f};
    const u32 grey[] = {127, 255, 254, 0};
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(0xFF000000u | grey[i] * 0x010101u, ToArgb(IMG_FORMAT_R_32F, &floats[i]));
    // Every direct routine equals the two steps through ARGB 8888.
    u32 pal[256];
    for (u32 i = 0; i < 256; i++) pal[i] = 0x80000000u | i * 0x030507u;
    for (u32 v = 0; v < 256; v++) {
        u8 idx = (u8)v, rgb[4] = {}, via[4] = {};
        Blit1(IMG_FORMAT_RGB_888, rgb, IMG_FORMAT_P_8, &idx, 0, nullptr, pal);
        u32 argb = pal[v];
        Blit1(IMG_FORMAT_RGB_888, via, IMG_FORMAT_ARGB_8888, &argb);
        EXPECT_EQ(0, memcmp(rgb, via, 3));
        u16 direct = 0, two = 0;
        Blit1(IMG_FORMAT_ARGB_4444, &direct, IMG_FORMAT_A_8, &idx);
        two = (u16)FromArgb(IMG_FORMAT_ARGB_4444, ToArgb(IMG_FORMAT_A_8, &idx));
        EXPECT_EQ(two, direct);
        Blit1(IMG_FORMAT_RGB_565, &direct, IMG_FORMAT_L_8, &idx);
        two = (u16)FromArgb(IMG_FORMAT_RGB_565, ToArgb(IMG_FORMAT_L_8, &idx));
        EXPECT_EQ(two, direct);
    }
}

TEST(ImgBltConvert, CopiesKeepWhatLiesBetweenRows) {
    u8 src[3 * 4], dst[3 * 6];
    for (u32 i = 0; i < sizeof src; i++) src[i] = (u8)i;
    memset(dst, 0xEE, sizeof dst);
    void* d = dst;
    void* s = src;
    ImgSize size = {2, 3};
    u32 dp = 6, sp = 4;
    ImgBltChain(&d, nullptr, IMG_FORMAT_RGB_565, &dp, &s, nullptr, IMG_FORMAT_RGB_565, &sp, &size, 1, 0, nullptr);
    for (u32 y = 0; y < 3; y++) {
        EXPECT_EQ(0, memcmp(dst + 6 * y, src + 4 * y, 4));
        EXPECT_EQ(0xEE, dst[6 * y + 4]);
        EXPECT_EQ(0xEE, dst[6 * y + 5]);
    }
}

TEST(ImgBltChain, StepsAndPreconditions) {
    u32 palA[256], palB[256];
    for (u32 i = 0; i < 256; i++) {
        palA[i] = 0xFF000000u | i * 0x010101u;
        palB[i] = 0xFF000000u | (255 - i) * 0x010101u;
    }
    u8 s = 10, d = 0;
    u32 steps = 0;
    Blit1(IMG_FORMAT_P_8, &d, IMG_FORMAT_P_8, &s, 0, palA, palA, &steps);
    EXPECT_EQ(1u, steps);
    EXPECT_EQ(10, d);
    Blit1(IMG_FORMAT_P_8, &d, IMG_FORMAT_P_8, &s, 0, palB, palA, &steps);
    EXPECT_EQ(2u, steps);
    // The same grey found in the other palette, within the 5:6:5 lookup's reach.
    EXPECT_NEAR(10.0, (double)(palB[d] & 0xFF), 3.0);
    u16 a = 0xF00F, b = 0;
    Blit1(IMG_FORMAT_RGB_565, &b, IMG_FORMAT_ARGB_4444, &a, 0, nullptr, nullptr, &steps);
    EXPECT_EQ(2u, steps);
    EXPECT_EQ(0x001Fu, b);
    u32 px = 0;
    EXPECT_ED_ASSERT_IN(Blit1(IMG_FORMAT_ARGB_8888, &px, IMG_FORMAT_ARGB_8888, &px, IMG_BLT_KEEP_ALPHA), "ImgBlt");
    EXPECT_ED_ASSERT_IN(Blit1(IMG_FORMAT_P_8, &d, IMG_FORMAT_ARGB_8888, &px), "ImgBlt");
    Chain big(IMG_FORMAT_ARGB_8888, 4096, 4096, 13), other(IMG_FORMAT_ARGB_8888, 4096, 4096, 13);
    ImgSize size = {4096, 4096};
    EXPECT_ED_ASSERT_IN(ImgBltChain(big.levels, nullptr, IMG_FORMAT_ARGB_8888, nullptr, other.levels, nullptr,
                                    IMG_FORMAT_ARGB_8888, nullptr, &size, 13, 0, nullptr),
                        "ImgBlt");
    ImgBltChain(big.levels, nullptr, IMG_FORMAT_ARGB_8888, nullptr, other.levels, nullptr, IMG_FORMAT_ARGB_8888,
                nullptr, &size, 12, 0, nullptr);
}

TEST(ImgBltBlend, OneRuleEverywhere) {
    struct Case {
        ImgFormat f;
        u32 src, dst, flags, want;
    } cases[] = {
        {IMG_FORMAT_ARGB_8888, 0x80FFFFFF, 0xFF000000, 1, 0xFF888888},
        {IMG_FORMAT_ARGB_8888, 0x40FF0000, 0xFF0000FF, 1, 0xFF4400BB},
        {IMG_FORMAT_ARGB_8888, 0x08FFFFFF, 0x01102030, 1, 0x08102030},
        {IMG_FORMAT_XRGB_8888, 0x80FFFFFF, 0x00000000, 1, 0x80888888},
        {IMG_FORMAT_A_8, 0x20FFFFFF, 0x30, 1, 0x30},
    };
    for (const Case& c : cases) {
        u32 d = c.dst;
        Blit1(c.f, &d, IMG_FORMAT_ARGB_8888, &c.src, c.flags);
        EXPECT_EQ(c.want, d) << std::hex << c.src << " over " << c.dst;
    }
    // ARGB 4444 onto itself: nibble alpha 8 is weight 8.
    u16 s4 = 0x8F00, d4 = 0xF00F;
    Blit1(IMG_FORMAT_ARGB_4444, &d4, IMG_FORMAT_ARGB_4444, &s4, 1);
    EXPECT_EQ(0xF807u, d4);
    // Keeping the destination's alpha: 0 stays 0 whatever the source.
    u8 block[16];
    memset(block, 0, 8);
    u32 half[2];
    ImgDxtUniformColorBlock(half, 0xFF0000FF, 0);
    memcpy(block + 8, half, 8);
    u32 src[16];
    for (u32& v : src) v = 0xFFFF0000;
    BlockBlit(IMG_FORMAT_DXT5, block, IMG_FORMAT_ARGB_8888, src, 3);
    u32 t[16];
    Decode(IMG_FORMAT_DXT5, block, t);
    for (u32 v : t) {
        EXPECT_EQ(0u, v >> 24);
        EXPECT_GT((v >> 16) & 0xFF, 200u);
    }
}

TEST(ImgBltBlend, PaletteOntoPalette) {
    u32 dpal[256], spal[256];
    for (u32 i = 0; i < 256; i++) dpal[i] = spal[i] = 0xFF000000u | i * 0x010101u;
    spal[1] = 0x7FFFFFFF;
    spal[2] = 0x80FFFFFF;
    // Alpha 127: the destination's colour stays, matched again in its own palette.
    u8* inverse = ImgPalBuildMap(dpal);
    u8 d = 40, s = 1;
    Blit1(IMG_FORMAT_P_8, &d, IMG_FORMAT_P_8, &s, 1, dpal, spal);
    EXPECT_EQ(ImgPalIndexFor(inverse, dpal[40]), d);
    ImgPalFreeMap(inverse);
    s = 2;
    Blit1(IMG_FORMAT_P_8, &d, IMG_FORMAT_P_8, &s, 1, dpal, spal);
    EXPECT_EQ(255, d);
}

TEST(ImgBltBlend, EdgeBlockTakesSourceOnlyInside) {
    // A 6 x 6 DXT5 level: the right and bottom blocks are partly outside.
    u8 blocks[4 * 16];
    u32 half[2];
    for (u32 i = 0; i < 4; i++) {
        ImgDxtUniformAlphaBlock(half, 255);
        memcpy(blocks + 16 * i, half, 8);
        ImgDxtUniformColorBlock(half, 0xFF0000FF, 0);
        memcpy(blocks + 16 * i + 8, half, 8);
    }
    std::vector<u32> src(36, 0xFFFF0000);
    void* d = blocks;
    void* s = src.data();
    ImgSize size = {6, 6};
    ImgBltChain(&d, nullptr, IMG_FORMAT_DXT5, nullptr, &s, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 1, nullptr);
    u32 t[16];
    Decode(IMG_FORMAT_DXT5, blocks + 48, t);
    for (u32 i = 0; i < 16; i++) {
        bool inside = i % 4 < 2 && i / 4 < 2;
        EXPECT_EQ(inside, ((t[i] >> 16) & 0xFF) > 128) << i;
    }
}

TEST(ImgBltBlock, ShortcutsAndRules) {
    u8 d[16], s[16], before[16];
    u32 half[2];
    auto fill = [&](u8* b, u32 alphaWord, u32 colour) {
        ImgWr32(b, alphaWord);
        ImgWr32(b + 4, alphaWord);
        ImgDxtUniformColorBlock(half, colour, 0);
        memcpy(b + 8, half, 8);
    };
    // DXT3 onto DXT3: an opaque source block is copied byte for byte.
    fill(d, 0x11111111u * 5, 0xFF00FF00);
    fill(s, 0xFFFFFFFFu, 0xFF123456);
    BlockBlit(IMG_FORMAT_DXT3, d, IMG_FORMAT_DXT3, s, 1);
    EXPECT_EQ(0, memcmp(d, s, 16));
    // DXT5: value0 = 0 with every index 0 is transparent: nothing changes.
    fill(d, 0x11111111u * 5, 0xFF00FF00);
    memset(s, 0, 16);
    memcpy(before, d, 16);
    BlockBlit(IMG_FORMAT_DXT5, d, IMG_FORMAT_DXT5, s, 1);
    EXPECT_EQ(0, memcmp(d, before, 16));
    // DXT5 with flags 5 and an opaque source: only bytes 0-7 change.
    memset(s, 0, 16);
    s[0] = 255;
    s[8] = 0x12;
    BlockBlit(IMG_FORMAT_DXT5, d, IMG_FORMAT_DXT5, s, 5);
    EXPECT_EQ(0, memcmp(d, s, 8));
    EXPECT_EQ(0, memcmp(d + 8, before + 8, 8));
    // DXT2 onto DXT2: stored 200 at weight 8 over 255 saturates.
    u8 p2[16];
    ImgWr32(p2, 0x88888888u);
    ImgWr32(p2 + 4, 0x88888888u);
    ImgWr16(p2 + 8, 0xC800);  // red 206: no 5-bit red gives 200, the nearest above
    ImgWr16(p2 + 10, 0xC800);
    ImgWr32(p2 + 12, 0);
    fill(d, 0xFFFFFFFFu, 0xFFFF0000);
    BlockBlit(IMG_FORMAT_DXT2, d, IMG_FORMAT_DXT2, p2, 1);
    u32 t[16];
    Decode(IMG_FORMAT_DXT2, d, t);
    EXPECT_EQ(0xFFu, t[0] >> 24);
    EXPECT_GE((t[0] >> 16) & 0xFF, 250u);
}

TEST(ImgBltBlock, Dxt1OntoDxt1) {
    u8 d[8], s[8], before[8];
    ImgWr16(d, 0xF800);
    ImgWr16(d + 2, 0x001F);
    ImgWr32(d + 4, 0x1B1B1B1B);
    memcpy(before, d, 8);
    // A three-colour source whose texels all use index 3 leaves the destination.
    ImgWr16(s, 0x0001);
    ImgWr16(s + 2, 0x0002);
    ImgWr32(s + 4, 0xFFFFFFFF);
    BlockBlit(IMG_FORMAT_DXT1, d, IMG_FORMAT_DXT1, s, 1);
    EXPECT_EQ(0, memcmp(d, before, 8));
    // A four-colour source is copied.
    ImgWr16(s, 0x07E0);
    ImgWr16(s + 2, 0x0001);
    ImgWr32(s + 4, 0xFFFFFFFF);
    BlockBlit(IMG_FORMAT_DXT1, d, IMG_FORMAT_DXT1, s, 1);
    EXPECT_EQ(0, memcmp(d, s, 8));
    // With keep alpha a four-colour source of all index 3 is not skipped: every texel takes
    // its fourth colour with the destination's alpha.
    memcpy(d, before, 8);
    BlockBlit(IMG_FORMAT_DXT1, d, IMG_FORMAT_DXT1, s, 3);
    u32 t[16], pal[4];
    Decode(IMG_FORMAT_DXT1, d, t);
    ImgDxtColorPalette(pal, 0x07E0, 0x0001, true);
    for (u32 v : t) {
        EXPECT_EQ(0xFFu, v >> 24);
        EXPECT_NEAR((double)((pal[3] >> 8) & 0xFF), (double)((v >> 8) & 0xFF), 8.0);
    }
}

TEST(ImgBltTranscode, BlockExamples) {
    u8 s1[8], s3[16], d16[16], d8[8];
    // DXT1 -> DXT3 of a three-colour block with indices 0, 1, 2, 3 repeated.
    ImgWr16(s1, 0x001F);
    ImgWr16(s1 + 2, 0xF800);
    ImgWr32(s1 + 4, 0xE4E4E4E4);
    BlockBlit(IMG_FORMAT_DXT3, d16, IMG_FORMAT_DXT1, s1, 0);
    EXPECT_EQ(0x0FFF0FFFu, ImgRd32(d16));
    EXPECT_EQ(0x0FFF0FFFu, ImgRd32(d16 + 4));
    EXPECT_EQ(0, memcmp(d16 + 8, s1, 8));
    // DXT1 -> DXT5 of a four-colour block: the interpolated half is all 0xFF.
    ImgWr16(s1, 0xF800);
    ImgWr16(s1 + 2, 0x001F);
    BlockBlit(IMG_FORMAT_DXT5, d16, IMG_FORMAT_DXT1, s1, 0);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(0xFF, d16[i]);
    // DXT3 -> DXT1: all alpha 15 copies a three-colour block; all alpha 0 is all transparent.
    memset(s3, 0xFF, 8);
    ImgWr16(s3 + 8, 0x001F);
    ImgWr16(s3 + 10, 0xF800);
    ImgWr32(s3 + 12, 0xFFFFFFFF);
    BlockBlit(IMG_FORMAT_DXT1, d8, IMG_FORMAT_DXT3, s3, 0);
    EXPECT_EQ(0, memcmp(d8, s3 + 8, 8));
    memset(s3, 0, 8);
    BlockBlit(IMG_FORMAT_DXT1, d8, IMG_FORMAT_DXT3, s3, 0);
    EXPECT_EQ(0x001F001Fu, ImgRd32(d8));
    EXPECT_EQ(0xFFFFFFFFu, ImgRd32(d8 + 4));
    // DXT5 -> DXT3: a0 = 255, a1 = 0: every index 1 gives nibbles 0, every index 0 nibbles 15.
    u8 s5[16] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
    BlockBlit(IMG_FORMAT_DXT3, d16, IMG_FORMAT_DXT5, s5, 0);
    EXPECT_EQ(0u, ImgRd32(d16) | ImgRd32(d16 + 4));
    memset(s5 + 2, 0, 6);
    BlockBlit(IMG_FORMAT_DXT3, d16, IMG_FORMAT_DXT5, s5, 0);
    EXPECT_EQ(0xFFFFFFFFu, ImgRd32(d16) & ImgRd32(d16 + 4));
    // DXTL -> DXT1 of a block at level 0: colour1 black everywhere.
    u8 sl[16] = {};
    BlockBlit(IMG_FORMAT_DXT1, d8, IMG_FORMAT_DXTL, sl, 0);
    const u8 black[8] = {0x01, 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(0, memcmp(d8, black, 8));
    // DXT1 keeping colour: a four-colour source over a three-colour destination leaves every
    // texel opaque at the smaller endpoint.
    ImgWr16(d8, 0x0010);
    ImgWr16(d8 + 2, 0x0400);
    ImgWr32(d8 + 4, 0xE4E4E4E4);
    ImgWr16(s1, 0xF800);
    ImgWr16(s1 + 2, 0x001F);
    ImgWr32(s1 + 4, 0xFFFFFFFF);
    BlockBlit(IMG_FORMAT_DXT1, d8, IMG_FORMAT_DXT1, s1, IMG_BLT_KEEP_COLOR);
    EXPECT_EQ(0x04000010u, ImgRd32(d8));
    EXPECT_EQ(0u, ImgRd32(d8 + 4));
}

TEST(ImgBltEncode, GathersEdgeTexelsByRepeating) {
    const u32 px[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};  // p00 p10 / p01 p11
    u8 got[16];
    BlockBlit(IMG_FORMAT_DXT5, got, IMG_FORMAT_ARGB_8888, px, 0, 2, 2);
    u32 t[16] = {px[0], px[1], px[1], px[1], px[2], px[3], px[3], px[3]};
    for (u32 i = 8; i < 16; i++) t[i] = px[3];
    u32 want[4], words;
    ImgDxtEncodeBlock(want, &words, t, 3, 0);
    EXPECT_EQ(0, memcmp(got, want, 16));
    // DXTN moves red into the interpolated half.
    u32 n[16];
    for (u32& v : n) v = 0xFF7F40C0;
    BlockBlit(IMG_FORMAT_DXTN, got, IMG_FORMAT_ARGB_8888, n, 0);
    u32 back[16];
    void* d = back;
    void* s = got;
    ImgSize one = {4, 4};
    ImgBltChain(&d, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &s, nullptr, IMG_FORMAT_DXTN, nullptr, &one, 1, 0, nullptr);
    EXPECT_EQ(0x7Fu, (back[0] >> 16) & 0xFF);
    EXPECT_NEAR(0x40, (double)((back[0] >> 8) & 0xFF), 4);
    // Keeping the colour rewrites only the alpha half of DXT5.
    u8 block[16];
    memset(block, 0x5A, 16);
    for (u32& v : n) v = 0x80123456;
    BlockBlit(IMG_FORMAT_DXT5, block, IMG_FORMAT_ARGB_8888, n, IMG_BLT_KEEP_COLOR);
    for (u32 i = 8; i < 16; i++) EXPECT_EQ(0x5A, block[i]);
    EXPECT_EQ(0x80, block[0]);
}
