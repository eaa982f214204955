// The DXT block codec: decoding rules, the encoder's vectors, and the error of whole
// photographs beside libsquish.
#include <gtest/gtest.h>
#include <squish.h>

#include "ImgTestUtil.h"
#include "Support/TestAssert.h"

using namespace imgtest;

namespace {

// Decodes one block of a format through the blitter registry (the decoding blits).
void DecodeBlit(ImgFormat f, const void* block, u32 out[16], u32 w = 4, u32 h = 4) {
    void* src = (void*)block;
    void* dst = out;
    ImgSize s = {w, h};
    u32 dstPitch = w * 4, srcPitch = ImgBlockBytes(f);
    ImgBltChain(&dst, nullptr, IMG_FORMAT_ARGB_8888, &dstPitch, &src, nullptr, f, &srcPitch, &s, 1, 0, nullptr);
}

void Put(u8* b, u32 c0, u32 c1, u32 idx) {
    ImgWr16(b, c0);
    ImgWr16(b + 2, c1);
    ImgWr32(b + 4, idx);
}

u32 Rgb(u32 c) { return c & 0xFFFFFF; }

}  // namespace

TEST(ImgDxtDecode, ColourBlockPalettes) {
    u8 b[8];
    u32 t[16];
    // Four colours: red, blue and the thirds between them; indices 0, 1, 2, 3 in row 0.
    Put(b, 0xF800, 0x001F, 0xE4);
    DecodeBlit(IMG_FORMAT_DXT1, b, t);
    EXPECT_EQ(0xFFFF0000u, t[0]);
    EXPECT_EQ(0xFF0000FFu, t[1]);
    EXPECT_EQ(0xFFAA0055u, t[2]);
    EXPECT_EQ(0xFF5500AAu, t[3]);
    // Three colours: the midpoint opaque, and the midpoint with alpha 0 (not transparent black).
    Put(b, 0x001F, 0xF800, 0xE4);
    DecodeBlit(IMG_FORMAT_DXT1, b, t);
    EXPECT_EQ(0xFF800080u, t[2]);
    EXPECT_EQ(0x00800080u, t[3]);
    // Equal words are a three-colour block.
    Put(b, 0x07E0, 0x07E0, 0xE4);
    DecodeBlit(IMG_FORMAT_DXT1, b, t);
    EXPECT_EQ(0xFF00FF00u, t[2]);
    EXPECT_EQ(0x0000FF00u, t[3]);
    // Inside a 16-byte block index 3 is the midpoint with the texel's own alpha.
    u8 d3[16];
    memset(d3, 0xFF, 8);
    Put(d3 + 8, 0x001F, 0xF800, 0xE4);
    DecodeBlit(IMG_FORMAT_DXT3, d3, t);
    EXPECT_EQ(0xFF800080u, t[3]);
}

TEST(ImgDxtDecode, InterpolatedValues) {
    u32 v[8];
    ImgDxtAlphaValues(v, 255, 0);
    const u32 eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(eight[i], v[i]);
    ImgDxtAlphaValues(v, 0, 255);
    const u32 six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(six[i], v[i]);
}

// The stored colour (128, 64, 0) of the premultiplied example is not a 565 colour, so the
// divide-back step is checked on its own, then through a block whose colour is exact.
TEST(ImgDxtDecode, PremultipliedColourIsDividedBack) {
    EXPECT_EQ(0x88F07800u, ImgDxtDivideBack(0x88804000u));
    EXPECT_EQ(0x00804000u, ImgDxtDivideBack(0x00804000u));
    EXPECT_EQ(0x11FF0000u, ImgDxtDivideBack(0x11FF0000u));
    u8 b[16];
    u32 t[16];
    ImgWr32(b, 0x11111111u * 8);
    ImgWr32(b + 4, 0x11111111u * 8);
    Put(b + 8, 0x8410, 0x8410, 0);  // stored (132, 130, 132) at alpha 136
    DecodeBlit(IMG_FORMAT_DXT2, b, t);
    EXPECT_EQ(0x88F8F4F8u, t[0]);
    ImgWr32(b, 0x11111111u);
    ImgWr32(b + 4, 0x11111111u);
    Put(b + 8, 0xF800, 0xF800, 0);  // red 255 at alpha 17 clamps to 255
    DecodeBlit(IMG_FORMAT_DXT2, b, t);
    EXPECT_EQ(0x11FF0000u, t[5]);
    memset(b, 0, 8);
    DecodeBlit(IMG_FORMAT_DXT2, b, t);
    EXPECT_EQ(0x00FF0000u, t[5]);
}

TEST(ImgDxtDecode, OwnFormats) {
    u8 b[16];
    u32 t[16];
    // DXTL: level 128 scales red 255 to 128; level 0 is opaque black.
    memset(b, 0, 16);
    b[0] = 128;
    b[1] = 0;
    Put(b + 8, 0xF800, 0xF800, 0);
    DecodeBlit(IMG_FORMAT_DXTL, b, t);
    EXPECT_EQ(0xFF800000u, t[0]);
    b[0] = 0;
    DecodeBlit(IMG_FORMAT_DXTL, b, t);
    EXPECT_EQ(0xFF000000u, t[0]);
    // DXTN: red from the interpolated half, never from the colour half.
    b[0] = 77;
    Put(b + 8, 0xF81F, 0xF81F, 0);
    DecodeBlit(IMG_FORMAT_DXTN, b, t);
    EXPECT_EQ(0xFF4D00FFu, t[0]);
    // DXT5 <- DXTA without flags decodes as the DXTA block itself: white with its alpha.
    u8 a[8] = {200, 10, 0x88, 0x46, 0x21, 0xFF, 0x00, 0x12};
    u32 fromA[16], via[16];
    DecodeBlit(IMG_FORMAT_DXTA, a, fromA);
    u8 d5[16];
    void* dst = d5;
    void* src = a;
    ImgSize s = {4, 4};
    ImgBltChain(&dst, nullptr, IMG_FORMAT_DXT5, nullptr, &src, nullptr, IMG_FORMAT_DXTA, nullptr, &s, 1, 0, nullptr);
    DecodeBlit(IMG_FORMAT_DXT5, d5, via);
    for (u32 i = 0; i < 16; i++) {
        EXPECT_EQ(fromA[i], via[i]);
        EXPECT_EQ(0xFFFFFFu, Rgb(fromA[i]));
    }
}

// A DXTA block decodes white through the decoding blits but with colour 0 through the block
// codec's alpha-only kind; both feed only alpha onward.
TEST(ImgDxtDecode, DxtaColourDependsOnTheEntryPoint) {
    u8 a[8] = {255, 0, 0, 0, 0, 0, 0, 0};
    u32 blit[16], codec[16];
    DecodeBlit(IMG_FORMAT_DXTA, a, blit);
    ImgDxtDecodeBlock(codec, a, 3, 3);
    EXPECT_EQ(0xFFFFFFFFu, blit[0]);
    EXPECT_EQ(0xFF000000u, codec[0]);
    EXPECT_ED_ASSERT_IN(ImgDxtDecodeBlock(codec, a, 0, 0), "ImgDxt");
}

TEST(ImgDxtDecode, PartialLevelsWriteOnlyTheirPixels) {
    u8 blocks[32];
    for (u32 i = 0; i < 4; i++) Put(blocks + 8 * i, 0xFFFF, 0, 0);
    u32 out[5 * 6];
    for (u32& v : out) v = 0x12345678;
    void* dst = out;
    void* src = blocks;
    ImgSize s = {5, 5};
    u32 dp = 6 * 4, sp = 16;
    ImgBltChain(&dst, nullptr, IMG_FORMAT_ARGB_8888, &dp, &src, nullptr, IMG_FORMAT_DXT1, &sp, &s, 1, 0, nullptr);
    for (u32 y = 0; y < 5; y++)
        for (u32 x = 0; x < 6; x++) EXPECT_EQ(x < 5 ? 0xFFFFFFFFu : 0x12345678u, out[y * 6 + x]);
    s = {1, 1};
    out[1] = 0x12345678;
    ImgBltChain(&dst, nullptr, IMG_FORMAT_ARGB_8888, &dp, &src, nullptr, IMG_FORMAT_DXT1, &sp, &s, 1, 0, nullptr);
    EXPECT_EQ(0x12345678u, out[1]);
}

TEST(ImgDxtEncode, ColourVectors) {
    u32 t[16], e[2], idx;
    // Sixteen equal texels of an exact colour: its code and its neighbour, in four-colour order.
    for (u32& v : t) v = 0xFF00FF00;
    ImgDxtEncodeColorBlock(e, &idx, t, 0);
    EXPECT_GT(e[0], e[1]);
    EXPECT_TRUE(e[0] == 0x07E0 || e[1] == 0x07E0) << std::hex << e[0] << " " << e[1];
    // Every texel below alpha 128: (v - 1, v) and all codes 3; black gives (0, 1).
    for (u32& v : t) v = 0x40FF0000;
    ImgDxtEncodeColorBlock(e, &idx, t, 128);
    EXPECT_EQ(0xF7FFu, e[0]);
    EXPECT_EQ(0xF800u, e[1]);
    EXPECT_EQ(0xFFFFFFFFu, idx);
    for (u32& v : t) v = 0x10000000;
    ImgDxtEncodeColorBlock(e, &idx, t, 128);
    EXPECT_EQ(0u, e[0]);
    EXPECT_EQ(1u, e[1]);
    // Some texels transparent: three-colour order, code 3 exactly for them.
    for (u32 i = 0; i < 16; i++) t[i] = i % 3 == 0 ? 0x00000000 : (i & 1 ? 0xFFFF8040 : 0xFF2040C0);
    ImgDxtEncodeColorBlock(e, &idx, t, 128);
    EXPECT_LT(e[0], e[1]);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(i % 3 == 0, ((idx >> (2 * i)) & 3) == 3) << i;
}

TEST(ImgDxtEncode, AlphaVectors) {
    u32 t[16], half[2];
    for (u32 i = 0; i < 16; i++) t[i] = (i & 1) ? 0xFF000000 : 0;
    ImgDxtEncodeAlpha8(half, t);
    EXPECT_EQ(254u, half[0] & 0xFF);
    EXPECT_EQ(255u, (half[0] >> 8) & 0xFF);
    u64 codes = (u64)half[1] << 16 | half[0] >> 16;
    for (u32 i = 0; i < 16; i++) EXPECT_EQ((i & 1) ? 7u : 6u, (codes >> (3 * i)) & 7);
    for (u32 i = 0; i < 16; i++) t[i] = (i & 1) ? 200u << 24 : 10u << 24;
    ImgDxtEncodeAlpha8(half, t);
    EXPECT_EQ(200u, half[0] & 0xFF);
    EXPECT_EQ(10u, (half[0] >> 8) & 0xFF);
    codes = (u64)half[1] << 16 | half[0] >> 16;
    for (u32 i = 0; i < 16; i++) EXPECT_EQ((i & 1) ? 0u : 1u, (codes >> (3 * i)) & 7);
    // Every alpha survives a round trip within the quantisation step.
    for (u32 i = 0; i < 16; i++) t[i] = (i * 17u) << 24;
    ImgDxtEncodeAlpha8(half, t);
    u32 back[16] = {};
    ImgDxtDecodeAlpha8(back, half);
    for (u32 i = 0; i < 16; i++) EXPECT_NEAR((double)(i * 17), (double)(back[i] >> 24), 19.0);
    EXPECT_ED_ASSERT_IN(ImgDxtUniformAlphaBlock(half, 256), "ImgDxt");
}

TEST(ImgDxtEncode, KindsAndUniformBlocks) {
    u32 t[16], out[4], words;
    for (u32& v : t) v = 0xFF000000;
    ImgDxtEncodeBlock(out, &words, t, 3, 2);
    EXPECT_EQ(4u, words);
    u32 back[16];
    ImgDxtDecodeBlock(back, out, 3, 2);
    EXPECT_EQ(0xFF000000u, back[0]);
    for (u32& v : t) v = 0x80FFFFFF;
    ImgDxtEncodeBlock(out, &words, t, 3, 3);
    EXPECT_EQ(2u, words);

    u32 half[2];
    ImgDxtUniformColorBlock(half, 0xFFFFFFFF, 0);
    EXPECT_EQ(0xFFFEFFFFu, half[0]);
    EXPECT_EQ(0u, half[1]);
    ImgDxtUniformColorBlock(half, 0xFFFFFFFF, 1);
    EXPECT_EQ(0xFFFFFFFFu, half[0]);
    EXPECT_EQ(0xAAAAAAAAu, half[1]);
    // Any colour: every texel decodes within the 565 grid's reach.
    Rng rng(7);
    for (u32 n = 0; n < 200; n++) {
        u32 c = rng.Next() | 0xFF000000u;
        for (u32 three = 0; three < 2; three++) {
            ImgDxtUniformColorBlock(half, c, three);
            u32 pal[4];
            ImgDxtColorPalette(pal, half[0] & 0xFFFF, half[0] >> 16, three != 0);
            u32 got = pal[half[1] & 3];
            EXPECT_EQ(0xFFu, three ? got >> 24 : 0xFFu);
            for (u32 s = 0; s < 24; s += 8) EXPECT_NEAR((double)((c >> s) & 0xFF), (double)((got >> s) & 0xFF), 5.0);
            if (!three) {
                EXPECT_GT(half[0] & 0xFFFF, half[0] >> 16);
            }
        }
    }
}

namespace {

// Our encoder and decoder over a whole picture (ARGB 8888), through the registry.
std::vector<u32> RoundTrip(ImgFormat f, const std::vector<u32>& px, u32 w, u32 h) {
    ImgSize s = {w, h};
    std::vector<u8> blocks((size_t)ImgLevelSize(f, &s, 0));
    std::vector<u32> back(px.size());
    void* a = (void*)px.data();
    void* b = blocks.data();
    void* c = back.data();
    ImgBltChain(&b, nullptr, f, nullptr, &a, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &s, 1, 0, nullptr);
    ImgBltChain(&c, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &b, nullptr, f, nullptr, &s, 1, 0, nullptr);
    return back;
}

std::vector<u32> SquishRoundTrip(int flags, const std::vector<u32>& px, u32 w, u32 h) {
    std::vector<u8> rgba(px.size() * 4), out(px.size() * 4);
    for (size_t i = 0; i < px.size(); i++) {
        rgba[4 * i] = (u8)(px[i] >> 16);
        rgba[4 * i + 1] = (u8)(px[i] >> 8);
        rgba[4 * i + 2] = (u8)px[i];
        rgba[4 * i + 3] = (u8)(px[i] >> 24);
    }
    std::vector<u8> blocks(squish::GetStorageRequirements((int)w, (int)h, flags));
    squish::CompressImage(rgba.data(), (int)w, (int)h, blocks.data(), flags);
    squish::DecompressImage(out.data(), (int)w, (int)h, blocks.data(), flags);
    std::vector<u32> back(px.size());
    for (size_t i = 0; i < px.size(); i++)
        back[i] = (u32)out[4 * i + 3] << 24 | (u32)out[4 * i] << 16 | (u32)out[4 * i + 1] << 8 | out[4 * i + 2];
    return back;
}

}  // namespace

TEST(ImgDxtEncode, PhotographErrorBesideLibsquish) {
    const std::vector<u32>& photo = Photo();
    ASSERT_EQ(1024u * 1024, photo.size());
    for (ImgFormat f : {IMG_FORMAT_DXT1, IMG_FORMAT_DXT5}) {
        double ours = Rmse(photo.data(), RoundTrip(f, photo, 1024, 1024).data(), photo.size());
        int flags = (f == IMG_FORMAT_DXT1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
        double theirs = Rmse(photo.data(), SquishRoundTrip(flags, photo, 1024, 1024).data(), photo.size());
        RecordProperty(f == IMG_FORMAT_DXT1 ? "dxt1_rmse" : "dxt5_rmse", std::to_string(ours) + " / " + std::to_string(theirs));
        EXPECT_LE(ours, 1.5 * theirs) << "format " << f << ": ours " << ours << ", libsquish " << theirs;
    }
}

TEST(ImgDxtEncode, AlphaSurvivesDxt5AndDxt1Threshold) {
    std::vector<u32> px = Smooth(64, 64);
    for (u32 i = 0; i < px.size(); i++) px[i] = (px[i] & 0xFFFFFF) | ((i * 7) & 0xFF) << 24;
    std::vector<u32> back = RoundTrip(IMG_FORMAT_DXT5, px, 64, 64);
    for (u32 i = 0; i < px.size(); i++) EXPECT_NEAR((double)(px[i] >> 24), (double)(back[i] >> 24), 19.0) << i;
    back = RoundTrip(IMG_FORMAT_DXT1, px, 64, 64);
    for (u32 i = 0; i < px.size(); i++) EXPECT_EQ((px[i] >> 24) >= 128, (back[i] >> 24) == 255) << i;
}
