// ATEX and ATTX files: round trips of every block format, the run-coded passes and their
// cost rule, mirrored borders, and the probe's refusals.
#include <gtest/gtest.h>

#include "ImgTestUtil.h"

using namespace imgtest;

namespace {

const ImgFormat kBlockFormats[8] = {IMG_FORMAT_DXT1, IMG_FORMAT_DXT2, IMG_FORMAT_DXT3, IMG_FORMAT_DXT4,
                                    IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, IMG_FORMAT_DXTL, IMG_FORMAT_DXTN};

// A chain whose blocks mix random data with runs that the passes code: transparent DXT1
// blocks, uniform alpha halves and single-colour halves.
void FillBlocks(Chain& c, ImgFormat f, u32 w, u32 h, u32 seed) {
    Rng rng(seed);
    ImgSize s = {w, h};
    u32 bytes = ImgBlockBytes(f);
    u32 colour[2];
    ImgDxtUniformColorBlock(colour, 0xFF336699, f == IMG_FORMAT_DXT1);
    for (u32 l = 0; l < c.count; l++) {
        u32 n = (u32)(ImgLevelSize(f, &s, l) / bytes);
        for (u32 i = 0; i < n; i++) {
            u8* b = c.At(l) + (u64)i * bytes;
            for (u32 k = 0; k < bytes; k += 4) ImgWr32(b + k, rng.Next());
            u32 pick = rng.Next() % 4;
            if (pick == 0 && f == IMG_FORMAT_DXT1) {
                ImgWr32(b, 0x0001FFFE | (rng.Next() & 0xFFFE0000));  // second >= first
                ImgWr16(b, 0x0001);
                ImgWr32(b + 4, 0xFFFFFFFF);
            } else if (pick == 1 && f != IMG_FORMAT_DXT1) {
                u32 v = rng.Next() % 3 == 0 ? 0 : 9;
                if (f == IMG_FORMAT_DXT2 || f == IMG_FORMAT_DXT3) {
                    ImgWr32(b, v * 0x11111111u);
                    ImgWr32(b + 4, v * 0x11111111u);
                } else {
                    ImgWr32(b, (v * 20) * 257);
                    ImgWr32(b + 4, 0);
                }
            } else if (pick == 2 && f != IMG_FORMAT_DXTA) {
                memcpy(b + (f == IMG_FORMAT_DXT1 ? 0 : 8), colour, 8);
            }
        }
    }
}

void ExpectSamePixels(ImgFormat f, const u8* a, const u8* b, u32 n, u32 level) {
    u32 bytes = ImgBlockBytes(f);
    for (u32 i = 0; i < n; i++) {
        if (memcmp(a + i * bytes, b + i * bytes, bytes) == 0) continue;
        u32 ta[16], tb[16];
        ImgDxtDecodeTexels(f, a + i * bytes, ta);
        ImgDxtDecodeTexels(f, b + i * bytes, tb);
        // A transparent texel is the same pixel whatever colour it carries.
        for (u32 t = 0; t < 16; t++) {
            if (!(ta[t] >> 24)) ta[t] = 0;
            if (!(tb[t] >> 24)) tb[t] = 0;
        }
        ASSERT_EQ(0, memcmp(ta, tb, sizeof ta)) << "format " << f << " level " << level << " block " << i << std::hex
                                                << " " << ImgRd32(a + i * bytes) << " " << ImgRd32(a + i * bytes + 4)
                                                << " / " << ImgRd32(b + i * bytes) << " " << ImgRd32(b + i * bytes + 4)
                                                << " | " << ImgRd32(a + i * bytes + 8) << " " << ImgRd32(a + i * bytes + 12)
                                                << " / " << ImgRd32(b + i * bytes + 8) << " " << ImgRd32(b + i * bytes + 12);
    }
}

std::vector<u8> Encode(Chain& c, ImgFormat f, u32 w, u32 h, bool attx, u32 levels = 0) {
    Array<u8> out;
    ImgSize s = {w, h};
    u32 n = levels ? levels : c.count;
    EXPECT_EQ(1u, attx ? ImgAtexWriteAttx(c.levels, nullptr, f, &s, n, &out) : ImgAtexWriteAtex(c.levels, nullptr, f, &s, n, &out));
    return std::vector<u8>(out.data, out.data + out.count);
}

}  // namespace

TEST(ImgAtex, EveryBlockFormatRoundTrips) {
    for (ImgFormat f : kBlockFormats) {
        const u32 w = 64, h = 32;
        Chain c(f, w, h);
        FillBlocks(c, f, w, h, 100 + f);
        std::vector<u8> file = Encode(c, f, w, h, false);
        ImgFormat pf;
        ImgSize ps;
        u32 pl;
        ASSERT_EQ(1u, ImgAtexProbe(file.data(), (u32)file.size(), &pf, &ps, &pl));
        EXPECT_EQ(f, pf);
        EXPECT_EQ(w, ps.width);
        EXPECT_EQ(c.count, pl);
        Chain back(f, w, h);
        ASSERT_EQ(1u, ImgAtexDecode(file.data(), (u32)file.size(), f, &ps, pl, back.levels, nullptr));
        ImgSize s = {w, h};
        for (u32 l = 0; l < c.count; l++)
            ExpectSamePixels(f, c.At(l), back.At(l), (u32)(ImgLevelSize(f, &s, l) / ImgBlockBytes(f)), l);
        // The passes paid: the file is smaller than its blocks.
        u64 raw = 12;
        for (u32 l = 0; l < c.count; l++) raw += 8 + ImgLevelSize(f, &s, l);
        if (f != IMG_FORMAT_DXTN) {
            EXPECT_LT(file.size(), raw) << f;
        }
    }
}

TEST(ImgAtex, LevelWithoutPayingPassIsRawData) {
    Chain c(IMG_FORMAT_DXT5, 8, 8, 1);
    Rng rng(3);
    for (u32 i = 0; i < 16; i++) ImgWr32(c.At(0) + 4 * i, rng.Next() | 0x01010101);
    std::vector<u8> file = Encode(c, IMG_FORMAT_DXT5, 8, 8, false);
    ASSERT_EQ(12u + 8 + 64, file.size());
    EXPECT_EQ(72u, ImgRd32(&file[12]));
    EXPECT_EQ(0u, ImgRd32(&file[16]));
    // Raw data: first halves, then endpoint words, then index words.
    EXPECT_EQ(0, memcmp(&file[20], c.At(0), 8));
    EXPECT_EQ(0, memcmp(&file[20 + 32], c.At(0) + 8, 4));
    EXPECT_EQ(0, memcmp(&file[20 + 48], c.At(0) + 12, 4));
}

TEST(ImgAtex, TransparentBlocksComeBackNormalised) {
    Chain c(IMG_FORMAT_DXT1, 16, 16, 1);
    for (u32 i = 0; i < 16; i++) {
        ImgWr16(c.At(0) + 8 * i, 0x1234);
        ImgWr16(c.At(0) + 8 * i + 2, 0x5678);
        ImgWr32(c.At(0) + 8 * i + 4, 0xFFFFFFFF);
    }
    std::vector<u8> file = Encode(c, IMG_FORMAT_DXT1, 16, 16, false);
    EXPECT_EQ(1u, ImgRd32(&file[16]));
    // Sixteen blocks, one run of 16: "00" 0001, kind 1.
    EXPECT_EQ(0x03u << 25, ImgRd32(&file[20]) & 0xFE000000u);
    Chain back(IMG_FORMAT_DXT1, 16, 16, 1);
    ImgSize s = {16, 16};
    ASSERT_EQ(1u, ImgAtexDecode(file.data(), (u32)file.size(), IMG_FORMAT_DXT1, &s, 1, back.levels, nullptr));
    for (u32 i = 0; i < 16; i++) {
        EXPECT_EQ(0xFFFFFFFEu, ImgRd32(back.At(0) + 8 * i));
        EXPECT_EQ(0xFFFFFFFFu, ImgRd32(back.At(0) + 8 * i + 4));
    }
}

TEST(ImgAtex, RunsSplitAtEighteenBlocks) {
    // 19 transparent blocks in a row, then one plain one: runs 18 and 1 of kind 1, then 1 of
    // kind 0: "01" 1, "1" 1, "1" 0.
    Chain c(IMG_FORMAT_DXT1, 80, 4, 1);
    for (u32 i = 0; i < 20; i++) {
        ImgWr32(c.At(0) + 8 * i, i < 19 ? 0xFFFF0000u : 0x00001234u);
        ImgWr32(c.At(0) + 8 * i + 4, i < 19 ? 0xFFFFFFFFu : 0x12345678u);
    }
    std::vector<u8> file = Encode(c, IMG_FORMAT_DXT1, 80, 4, false);
    EXPECT_EQ(1u, ImgRd32(&file[16]));
    EXPECT_EQ(0x3Eu << 25, ImgRd32(&file[20]) & 0xFE000000u);  // 0111 110
    EXPECT_EQ(12u + 8 + 4 + 8, file.size());
}

TEST(ImgAtex, AttxMirrorsItsBorders) {
    const u32 w = 256, h = 256;
    Chain c(IMG_FORMAT_DXT3, w, h, 1);
    Rng rng(11);
    ImgSize s = {w, h};
    for (u32 i = 0; i < ImgLevelSize(IMG_FORMAT_DXT3, &s, 0) / 4; i++) ImgWr32(c.At(0) + 4 * i, rng.Next());
    std::vector<u8> atex = Encode(c, IMG_FORMAT_DXT3, w, h, false);
    std::vector<u8> attx = Encode(c, IMG_FORMAT_DXT3, w, h, true);
    EXPECT_EQ(0u, ImgRd32(&atex[16]));
    EXPECT_EQ(0x10u, ImgRd32(&attx[16]));
    EXPECT_EQ(8u + (4096 - 960) * 16, ImgRd32(&attx[12]));

    Chain back(IMG_FORMAT_DXT3, w, h, 1);
    ASSERT_EQ(1u, ImgAtexDecode(attx.data(), (u32)attx.size(), IMG_FORMAT_DXT3, &s, 1, back.levels, nullptr));
    // In pixels: the outer 8-pixel band of each 128 x 128 quarter mirrors the 8 pixels inside it.
    std::vector<u32> px(w * h);
    void* d = px.data();
    ImgBltChain(&d, nullptr, IMG_FORMAT_ARGB_8888, nullptr, back.levels, nullptr, IMG_FORMAT_DXT3, nullptr, &s, 1, 0,
                nullptr);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            u32 qx = x % 128, qy = y % 128;
            u32 mx = qx < 8 ? 15 - qx : qx >= 120 ? 239 - qx : qx;
            u32 my = qy < 8 ? 15 - qy : qy >= 120 ? 239 - qy : qy;
            u32 sx = x - qx + mx, sy = y - qy + my;
            ASSERT_EQ(px[sy * w + sx], px[y * w + x]) << x << "," << y;
        }
    // Blocks away from the borders are the original ones.
    for (u32 r = 2; r < 30; r++)
        for (u32 col = 2; col < 30; col++)
            ASSERT_EQ(0, memcmp(back.At(0) + (r * 64 + col) * 16, c.At(0) + (r * 64 + col) * 16, 16));
}

TEST(ImgAtex, ProbeRefusesMalformedFiles) {
    Chain c(IMG_FORMAT_DXT1, 8, 8, 0);
    FillBlocks(c, IMG_FORMAT_DXT1, 8, 8, 5);
    std::vector<u8> good = Encode(c, IMG_FORMAT_DXT1, 8, 8, false);
    ImgFormat f;
    ImgSize s;
    u32 n;
    ASSERT_EQ(1u, ImgAtexProbe(good.data(), (u32)good.size(), &f, &s, &n));
    EXPECT_EQ(4u, n);
    auto refused = [&](std::vector<u8> file) { return ImgAtexProbe(file.data(), (u32)file.size(), &f, &s, &n) == 0; };
    std::vector<u8> bad;
    EXPECT_TRUE(refused(std::vector<u8>(good.begin(), good.begin() + 19)));
    bad = good;
    bad[0] = 'B';
    EXPECT_TRUE(refused(bad));
    bad = good;
    memcpy(&bad[4], "DXT6", 4);
    EXPECT_TRUE(refused(bad));
    bad = good;
    ImgWr32(&bad[12], 8);
    EXPECT_TRUE(refused(bad));
    bad = good;
    ImgWr32(&bad[12], (u32)good.size());
    EXPECT_TRUE(refused(bad));
    bad = good;
    ImgWr32(&bad[16], 32);
    EXPECT_TRUE(refused(bad));
    bad = good;
    ImgWr16(&bad[8], 0);
    ImgWr16(&bad[10], 0);
    EXPECT_TRUE(refused(bad));
    // A chunk head cut short: the first chunk, then four bytes.
    bad = std::vector<u8>(good.begin(), good.begin() + 12 + ImgRd32(&good[12]));
    bad.insert(bad.end(), 4, 0);
    EXPECT_TRUE(refused(bad));
    // Chunks after the last level are not counted.
    bad = good;
    bad.insert(bad.end(), good.begin() + 12, good.begin() + 12 + ImgRd32(&good[12]));
    ASSERT_EQ(1u, ImgAtexProbe(bad.data(), (u32)bad.size(), &f, &s, &n));
    EXPECT_EQ(4u, n);
}

TEST(ImgAtex, WidthLimits) {
    Array<u8> out;
    u8 block[8] = {};
    void* levels[1] = {block};
    ImgSize s = {65536, 1};
    EXPECT_EQ(0u, ImgAtexEncode(levels, IMG_FORMAT_DXT1, &s, 1, 0x58455441, &out));
    EXPECT_EQ(0u, out.count);
    s = {1, 1};
    EXPECT_EQ(0u, ImgAtexEncode(levels, IMG_FORMAT_ARGB_8888, &s, 1, 0x58455441, &out));
    EXPECT_EQ(0u, ImgAtexEncode(levels, IMG_FORMAT_DXT1, &s, 0, 0x58455441, &out));
    // 65535 x 1: 16384 blocks of one row.
    std::vector<u8> row(16384 * 8, 0x11);
    levels[0] = row.data();
    s = {65535, 1};
    ASSERT_EQ(1u, ImgAtexEncode(levels, IMG_FORMAT_DXT1, &s, 1, 0x58455441, &out));
    ImgFormat f;
    ImgSize ps;
    u32 n;
    ASSERT_EQ(1u, ImgAtexProbe(out.data, out.count, &f, &ps, &n));
    EXPECT_EQ(65535u, ps.width);
}
