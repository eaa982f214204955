// Level operations: rectangle blits across levels, mip generation, scaling, palettes, flips,
// colour adjustment, alpha unpacking and sampling.
#include <gtest/gtest.h>
#include <math.h>

#include "ImgTestUtil.h"
#include "Support/TestAssert.h"

using namespace imgtest;

namespace {

// Runs the level operations on small chains and compares the results with hand-worked values, a
// separate reduction or a numpy model. Noise fills a chain with repeatable bytes; RectBlitArgb
// snapshots such a chain, blits into it and hands five levels to CheckLevel, which uses Rect to
// sort pixels into copied, regenerated and untouched. The mip tests pin down the reduction that
// CheckLevel itself relies on. The later tests build single pixels or hand-packed DXT blocks,
// change them in place and look at the stored bytes or the decoded texels. Operations take an
// array of level pointers, so a lone level is passed as the address of its pointer.
struct Rect {
    u32 x0, y0, x1, y1;
    // The upper bounds are exclusive, so rectangles that share an edge do not overlap and the
    // empty {} holds no pixel.
    bool Has(u32 x, u32 y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The format and size have to be those the chain was made with, since they alone decide how many
// bytes are written per level. A fixed seed gives the same bytes on every run.
void Noise(Chain& c, ImgFormat f, u32 w, u32 h, u32 seed) {
    Rng rng(seed);
    ImgSize s = {w, h};
    for (u32 l = 0; l < c.count; l++)
        for (u64 i = 0; i < ImgLevelSize(f, &s, l); i++) c.At(l)[i] = (u8)rng.Next();
}

// Checks one level of an ARGB 8888 chain after a rectangle blit: the blit rectangle holds
// the source colour, the regenerated rectangles the reduction of the level above, and
// everything else is as it was.
void CheckLevel(Chain& c, const std::vector<u8>& before, u32 level, u32 w, const std::vector<Rect>& blits,
                const std::vector<Rect>& regens, u32 colour) {
    // The level is taken as square, w pixels a side. The assertions below leave only this helper
    // when they fail; the caller goes on to the next level.
    const u32* px = c.Argb(level);
    const u32* old = (const u32*)before.data();
    for (u32 y = 0; y < w; y++)
        for (u32 x = 0; x < w; x++) {
            bool blit = false, regen = false;
            for (const Rect& r : blits) blit |= r.Has(x, y);
            for (const Rect& r : regens) regen |= r.Has(x, y);
            u32 v = px[y * w + x];
            // The blit is tested first, so a pixel inside both kinds of rectangle has to hold the
            // source colour.
            if (blit) {
                ASSERT_EQ(colour, v) << "level " << level << " at " << x << "," << y;
            } else if (regen) {
                // Level 0 has nothing above it, so its list of regenerated rectangles must be
                // empty. The level above is read after the whole blit, in its final state.
                const u32* p = c.Argb(level - 1);
                u32 pw = 2 * w;
                // Pixel (x, y) comes from the 2 x 2 square at (2x, 2y). Reducing that square alone
                // with the library's own routine checks which pixels were used; the arithmetic is
                // left to ReductionRules.
                u32 src[4] = {p[2 * y * pw + 2 * x], p[2 * y * pw + 2 * x + 1], p[(2 * y + 1) * pw + 2 * x],
                              p[(2 * y + 1) * pw + 2 * x + 1]};
                u32 out;
                void* table[2] = {src, &out};
                ImgSize two = {2, 2};
                // The last two arguments are the first level to make and the level count, so 1, 2
                // makes level 1 alone from level 0.
                ImgMipGenerate(table, IMG_FORMAT_ARGB_8888, &two, nullptr, 1, 2);
                ASSERT_EQ(out, v) << "level " << level << " at " << x << "," << y;
            } else {
                ASSERT_EQ(old[y * w + x], v) << "level " << level << " at " << x << "," << y;
            }
        }
}

void RectBlitArgb(u32 px, u32 py, const std::vector<std::vector<Rect>>& blits,
                  const std::vector<std::vector<Rect>>& regens) {
    Chain dst(IMG_FORMAT_ARGB_8888, 64, 64, 7), src(IMG_FORMAT_ARGB_8888, 16, 16);
    Noise(dst, IMG_FORMAT_ARGB_8888, 64, 64, 5);
    const u32 colour = 0xFF2050A0;
    // One flat colour on all source levels makes a copied pixel easy to recognise at whatever
    // level it lands.
    for (u32 l = 0; l < src.count; l++)
        for (u32 i = 0; i < (16u >> l) * (16u >> l); i++) src.Argb(l)[i] = colour;
    std::vector<std::vector<u8>> before(7);
    // The snapshot has to be taken before the blit, as CheckLevel compares untouched pixels with
    // it.
    for (u32 l = 0; l < 7; l++) before[l].assign(dst.At(l), dst.At(l) + (64u >> l) * (64u >> l) * 4);
    ImgPoint pos = {px, py};
    ImgSize ds = {64, 64}, ss = {16, 16};
    ImgRect r = {0, 0, 16, 16};
    u32 steps;
    ImgBltRect(dst.levels, nullptr, IMG_FORMAT_ARGB_8888, &pos, &ds, nullptr, src.levels, nullptr,
               IMG_FORMAT_ARGB_8888, &r, &ss, nullptr, 5, 0, &steps);
    // The source chain has five levels; the sixth and seventh are regenerated only.
    EXPECT_EQ(1u, steps);
    (void)before;
    // Both lists are indexed by level and need five entries each, with {} where a level has no
    // such rectangle.
    for (u32 l = 0; l < 5; l++) CheckLevel(dst, before[l], l, 64u >> l, blits[l], regens[l], colour);
}

}  // namespace

// The destination origin halves with each level, and the copy goes on while it stays whole: 8, 4,
// 2, 1, then 0.5 ends it. From there each rectangle comes from the one above, its start rounded
// down and its end rounded up. From x = 3 to 19 that gives 1 to 10, then 0 to 5, 0 to 3 and 0 to
// 2.
TEST(ImgRect, BlitsWhileTheOriginsStayInPhase) {
    // To (8, 8): direct on levels 0 to 3, then [0, 2) on level 4.
    RectBlitArgb(8, 8,
                 {{{8, 8, 24, 24}}, {{4, 4, 12, 12}}, {{2, 2, 6, 6}}, {{1, 1, 3, 3}}, {}},
                 {{}, {}, {}, {}, {{0, 0, 2, 2}}});
    // To (3, 0): level 0 only, then [1, 10) x [0, 8), [0, 5) x [0, 4), [0, 3) x [0, 2), [0, 2) x [0, 1).
    RectBlitArgb(3, 0, {{{3, 0, 19, 16}}, {}, {}, {}, {}},
                 {{}, {{1, 0, 10, 8}}, {{0, 0, 5, 4}}, {{0, 0, 3, 2}}, {{0, 0, 2, 1}}});
}

TEST(ImgRect, ArgbOntoDxt1RealignsTheUnits) {
    const u32 n = 256;
    Chain dst(IMG_FORMAT_DXT1, n, n, 7), src(IMG_FORMAT_ARGB_8888, 64, 64, 7);
    Noise(dst, IMG_FORMAT_DXT1, n, n, 9);
    Noise(src, IMG_FORMAT_ARGB_8888, 64, 64, 10);
    std::vector<std::vector<u8>> before(7);
    ImgSize ds = {n, n};
    // The byte count comes from ImgLevelSize because the level is stored as blocks, not pixels.
    for (u32 l = 0; l < 7; l++) before[l].assign(dst.At(l), dst.At(l) + ImgLevelSize(IMG_FORMAT_DXT1, &ds, l));
    ImgPoint pos = {4, 4};
    ImgSize ss = {64, 64};
    ImgRect r = {0, 0, 64, 64};
    ImgBltRect(dst.levels, nullptr, IMG_FORMAT_DXT1, &pos, &ds, nullptr, src.levels, nullptr, IMG_FORMAT_ARGB_8888,
               &r, &ss, nullptr, 7, 0, nullptr);
    // Blocks that may change per level (blit and regenerated rectangles, in blocks).
    const Rect may[7] = {{1, 1, 17, 17}, {0, 0, 9, 9}, {0, 0, 5, 5}, {0, 0, 3, 3}, {0, 0, 2, 2}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    for (u32 l = 0; l < 7; l++) {
        // Rounding up keeps a partial block at the edge; level 6 is 4 pixels wide and has one
        // block.
        u32 bw = ((n >> l) + 3) / 4;
        bool changed = false;
        for (u32 by = 0; by < bw; by++)
            for (u32 bx = 0; bx < bw; bx++) {
                bool same = memcmp(dst.At(l) + (by * bw + bx) * 8, &before[l][(by * bw + bx) * 8], 8) == 0;
                if (!may[l].Has(bx, by)) {
                    ASSERT_TRUE(same) << "level " << l << " block " << bx << "," << by;
                }
                // Blocks inside the rectangle may change but need not, so one change per level is
                // asked for. Without it a blit that did nothing would pass.
                changed |= !same;
            }
        EXPECT_TRUE(changed) << l;
    }
    // Level 1 took source pixels from (2, 2): its block (1, 1) encodes source level 1 at (2, 2).
    u32 texels[16];
    // The destination origin at level 1 is (2, 2), so block (1, 1), which starts at pixel (4, 4),
    // takes its texels from source pixel (2, 2). The source level is 32 pixels wide, with 4 bytes
    // a pixel.
    ImgDxtGather(texels, src.At(1) + (2 * 32 + 2) * 4, 32 * 4, 0, 0, 4, 4);
    u32 want[2], words;
    ImgDxtEncodeBlock(want, &words, texels, 1, 0);
    // Here 32 counts blocks: destination level 1 is 128 pixels wide, and each DXT1 block takes 8
    // bytes.
    EXPECT_EQ(0, memcmp(dst.At(1) + (1 * 32 + 1) * 8, want, 8));
    // A rectangle clipped to nothing is a broken precondition.
    pos = {n, 0};
    EXPECT_ED_ASSERT_IN(ImgBltRect(dst.levels, nullptr, IMG_FORMAT_DXT1, &pos, &ds, nullptr, src.levels, nullptr,
                                   IMG_FORMAT_ARGB_8888, &r, &ss, nullptr, 7, 0, nullptr),
                        "ImgBlt");
}

TEST(ImgMip, ReductionRules) {
    // Colour is weighted by alpha: in the first case the white pixel has alpha 0 and adds nothing,
    // so the result is black, with the mean alpha 127.5 cut to 127. For 1555, one opaque pixel in
    // four gives alpha 0 but keeps its red, while two give alpha 1 and the mean of red and blue,
    // 31 / 2 cut to 15. L_8 rounds 11.5 up to 12.
    struct Case {
        ImgFormat f;
        u32 w, h;
        std::vector<u32> in;
        u32 want;
    } cases[] = {
        {IMG_FORMAT_ARGB_8888, 2, 1, {0x00FFFFFF, 0xFF000000}, 0x7F000000},
        {IMG_FORMAT_ARGB_8888, 2, 2, {0x0A010000, 0x0A020000, 0x0A020000, 0x0A020000}, 0x0A020000},
        {IMG_FORMAT_ARGB_1555, 2, 2, {0x8000 | 0x7C00, 0x001F, 0x03E0, 0x0000}, 0x7C00},
        {IMG_FORMAT_ARGB_1555, 2, 2, {0x8000 | 0x7C00, 0x8000 | 0x001F, 0, 0}, 0x8000 | 0x3C0F},
        {IMG_FORMAT_RGB_555, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFF},
        {IMG_FORMAT_L_8, 1, 2, {10, 13}, 12},
    };
    for (const Case& c : cases) {
        u32 bytes = ImgFmtGetBits(c.f) / 8;
        std::vector<u8> src(c.in.size() * bytes);
        // Copies the low bytes of each value, which are the pixel on a little-endian machine.
        for (u32 i = 0; i < c.in.size(); i++) memcpy(&src[i * bytes], &c.in[i], bytes);
        // Narrow formats write fewer than four bytes, so the rest must start at zero for the
        // comparison with want.
        u32 out = 0;
        void* table[2] = {src.data(), &out};
        ImgSize s = {c.w, c.h};
        ImgMipGenerate(table, c.f, &s, nullptr, 1, 2);
        EXPECT_EQ(c.want, out) << c.f << " " << c.w << "x" << c.h;
    }
    u32 one = 0, two = 0;
    void* table[2] = {&one, &two};
    ImgSize s = {1, 1};
    // A 1 x 1 level cannot be halved again, so asking for a level below it is a broken
    // precondition.
    EXPECT_ED_ASSERT_IN(ImgMipGenerate(table, IMG_FORMAT_ARGB_8888, &s, nullptr, 1, 2), "ImgMip");
    EXPECT_ED_ASSERT_IN(ImgMipGenerate(table, IMG_FORMAT_P_8, &s, nullptr, 1, 1), "ImgMip");
}

TEST(ImgMip, BlockLevelsRepeatTheirLastQuarter) {
    // 4 x 16 DXT1 to 2 x 8: the second destination block comes from source block rows 2 and 3.
    Chain c(IMG_FORMAT_DXT1, 4, 16);
    const u32 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (u32 i = 0; i < 4; i++) {
        // The second endpoint differs in its lowest bit only, and the index word 0 below makes all
        // sixteen texels take the first one, so each block is one flat colour.
        ImgWr32(c.At(0) + 8 * i, colours[i] | (colours[i] ^ 1) << 16);
        ImgWr32(c.At(0) + 8 * i + 4, 0);
    }
    ImgSize s = {4, 16};
    // Level 1 is 2 x 8, two blocks stacked, so the second starts 8 bytes in. Its texels cover only
    // the left two columns, which is why the right half has to be filled by repetition.
    ImgMipGenerate(c.levels, IMG_FORMAT_DXT1, &s, nullptr, 1, 2);
    u32 t[16];
    ImgDxtDecodeBlock(t, c.At(1) + 8, 1, 0);
    // Rows 0-1 from source block 2 (blue), rows 2-3 from block 3 (white); the right half
    // repeats the left.
    EXPECT_GT(t[0] & 0xFF, 200u);
    EXPECT_LT((t[0] >> 16) & 0xFF, 50u);
    EXPECT_EQ(t[0], t[3]);
    EXPECT_GT(t[12] & 0xFFFFFF, 0xE0E0E0u);
    // A DXT2 texel with alpha 0 enters with its stored colour; four such stay at alpha 0.
    Chain p(IMG_FORMAT_DXT2, 4, 4);
    ImgWr32(p.At(0), 0);
    ImgWr32(p.At(0) + 4, 0);
    // Both endpoints are the same green, behind eight alpha bytes of zero. Level 2 is the second
    // reduction in a row, so alpha has to stay 0 through both.
    ImgWr32(p.At(0) + 8, 0x07E0 | 0x07E0 << 16);
    ImgWr32(p.At(0) + 12, 0);
    s = {4, 4};
    ImgMipGenerate(p.levels, IMG_FORMAT_DXT2, &s, nullptr, 1, 3);
    // The third argument follows the block kind: 1 for DXT1, 2 for this DXT2 block, 3 for DXT5
    // further down.
    ImgDxtDecodeBlock(t, p.At(2), 2, 0);
    EXPECT_EQ(0u, t[0] >> 24);
}

TEST(ImgScale, PathsAndReference) {
    const u32 n = 64;
    std::vector<u32> src = Smooth(n, n);
    // Mixes alpha 0, 128 and 255, so that both colour rules of the model below come into play:
    // plain weights where the result is fully clear or opaque, alpha-weighted ones in between.
    for (u32 i = 0; i < src.size(); i++) src[i] = (src[i] & 0xFFFFFF) | (i % 7 == 0 ? 0 : i % 5 == 0 ? 128u : 255u) << 24;
    // Same size: a copy.
    std::vector<u32> out(n * n);
    const u32 size[2] = {n, n};
    ImgScaleArgb(out.data(), size, src.data(), size, 0.5f);
    EXPECT_EQ(src, out);
    // The 2:1 path is the general path at t = 0.5.
    const u32 half[2] = {n / 2, n / 2};
    std::vector<u32> a(n * n / 4), b(n * n / 4);
    for (float f : {0.5f, 1.0f}) {
        ImgScaleHalfCubic(a.data(), half, src.data(), size, f);
        ImgScaleCubic(b.data(), half, src.data(), size, f);
        EXPECT_EQ(a, b) << f;
    }
    // Both against a numpy evaluation of the kernel, 48 x 40 and 32 x 32 from 64 x 64.
    std::string in = ScratchPath("scale.in"), ref = ScratchPath("scale.ref");
    WriteBytes(in, src.data(), src.size() * 4);
    for (u32 k = 0; k < 2; k++) {
        const u32 dw = k ? 32 : 48, dh = k ? 32 : 40;
        bool ok = false;
        // The model maps pixel centres: at 48 from 64, pixel 0 lands at 0.5 * 64 / 48 - 0.5 = 0.17
        // and uses source pixels -1 to 2, with -1 wrapping to 63. At 32 from 64 the fraction is
        // 0.5 for every pixel, which is the case of the 2:1 path.
        std::string msg = RunPython(
            "import sys, numpy as np\n"
            "src = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(64, 64, 4).astype(np.float64)\n"
            "dw, dh, f = int(sys.argv[3]), int(sys.argv[4]), 1.0\n"
            "def taps(n, sl, dl):\n"
            "    s = (n + 0.5) * sl / dl - 0.5\n"
            "    s0 = np.floor(s); t = s - s0\n"
            "    w = [f*(-t**3+2*t**2-t), (2-f)*t**3+(f-3)*t**2+1, (f-2)*t**3+(3-2*f)*t**2+f*t, f*(t**3-t**2)]\n"
            "    return [int(s0) - 1 + i for i in range(4)], w\n"
            "out = np.zeros((dh, dw, 4), dtype=np.uint8)\n"
            "for y in range(dh):\n"
            "    ry, wy = taps(y, 64, dh)\n"
            "    for x in range(dw):\n"
            "        rx, wx = taps(x, 64, dw)\n"
            "        acc = np.zeros(4); pre = np.zeros(3)\n"
            "        for i in range(4):\n"
            "            for j in range(4):\n"
            "                p = src[ry[i] % 64, rx[j] % 64]; w = wy[i] * wx[j]\n"
            "                acc += w * p; pre += w * p[:3] * p[3]\n"
            "        a = min(max(acc[3], 0), 255); ar = int(np.rint(a))\n"
            "        c = acc[:3] if ar in (0, 255) else pre / a\n"
            "        out[y, x, :3] = np.rint(np.clip(c, 0, 255)); out[y, x, 3] = ar\n"
            "out.tofile(sys.argv[2])\n",
            {in, ref, std::to_string(dw), std::to_string(dh)}, &ok);
        // Stops here with the script's message if Python or numpy fails, before the reference file
        // is read.
        ASSERT_TRUE(ok) << msg;
        std::vector<u8> want = ReadBytes(ref);
        std::vector<u32> got(dw * dh);
        const u32 ds[2] = {dw, dh};
        ImgScaleArgb(got.data(), ds, src.data(), size, 1.0f);
        ASSERT_EQ(want.size(), got.size() * 4);
        for (u32 i = 0; i < got.size(); i++)
            for (u32 c = 0; c < 4; c++)
                ASSERT_NEAR((double)want[4 * i + c], (double)((got[i] >> (8 * c)) & 0xFF), 1.0) << i << " " << c;
    }
}

TEST(ImgPal, InverseMapRules) {
    u32 pal[256];
    // The greys 0, 4, up to 252 repeat every 64 entries, so nearly all of them are held four times
    // over.
    for (u32 i = 0; i < 256; i++) pal[i] = 0xFF000000u | (i % 64) * 0x040404u;
    pal[200] = 0x7F00FF00;  // never chosen for a colour
    pal[77] = 0x00FFFFFF;   // the lowest alpha: transparent texels
    u8* map = ImgPalBuildMap(pal);
    // Keys 0 to 65535 are RGB 565 colours; the extra slot 65536 holds the entry for transparent
    // texels.
    EXPECT_EQ(77, map[65536]);
    for (u32 v = 0; v < 65536; v++) ASSERT_NE(200, map[v]) << v;
    // Greys held by several entries map to the lowest of them.
    for (u32 g = 0; g < 256; g += 4) {
        // Builds the 565 key of a grey with the same reduction tables as the pixel code. A result
        // below 64 is the first copy of that grey.
        u32 v = (u32)ImgPrecTables.q5[g] << 11 | (u32)ImgPrecTables.q6[g] << 5 | ImgPrecTables.q5[g];
        EXPECT_LT(map[v], 64) << g;
    }
    ImgPalFreeMap(map);
    EXPECT_EQ(1u, ImgPalHasAlpha(pal));
    // Forcing alpha to 255 also mends entries 77 and 200, the two that made the previous answer 1.
    for (u32 i = 0; i < 256; i++) pal[i] |= 0xFF000000u;
    EXPECT_EQ(0u, ImgPalHasAlpha(pal));
}

TEST(ImgFlip, BlocksMirrorLikeTheirPixels) {
    for (ImgFormat f : {IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, IMG_FORMAT_DXT5, IMG_FORMAT_DXTA}) {
        // Bit 0 of the mode flips left to right and bit 1 top to bottom, so 3 is a turn by 180
        // degrees.
        for (u32 mode = 1; mode < 4; mode++) {
            // Three block columns leave a middle one that has no partner and must be mirrored in
            // place.
            const u32 w = 12, h = 8;
            Chain c(f, w, h);
            Noise(c, f, w, h, 20 + mode);
            ImgSize s = {w, h};
            Chain before(IMG_FORMAT_ARGB_8888, w, h);
            // Decodes the blocks first, then flips the pixels and the blocks separately. Decoding
            // the flipped blocks must give the same pixels, bit for bit, since a flip moves
            // indices and encodes nothing anew.
            ImgBltChain(before.levels, nullptr, IMG_FORMAT_ARGB_8888, nullptr, c.levels, nullptr, f, nullptr, &s, 1, 0, nullptr);
            ImgFlipArgs args = {w, h, 1, mode & 1, mode >> 1};
            ImgFlipLevels(c.levels, f, &args);
            ImgFlipLevels(before.levels, IMG_FORMAT_ARGB_8888, &args);
            Chain after(IMG_FORMAT_ARGB_8888, w, h);
            ImgBltChain(after.levels, nullptr, IMG_FORMAT_ARGB_8888, nullptr, c.levels, nullptr, f, nullptr, &s, 1, 0, nullptr);
            EXPECT_EQ(0, memcmp(before.At(0), after.At(0), w * h * 4)) << f << " mode " << mode;
        }
    }
    // A 2 x 2 DXT5 level flipped vertically exchanges index rows 0 and 1 only.
    u8 block[16] = {10, 20, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22};
    void* level = block;
    u8 want[16];
    memcpy(want, block, 16);
    u64 codes = ImgDxtAlphaCodes(block), swapped = codes;
    for (u32 x = 0; x < 2; x++) {
        // Each texel has a 3-bit code, texel n at bit 3n, so row 1 starts at texel 4. Columns 2
        // and 3 lie outside the level and are expected to keep their codes.
        u64 a = (codes >> (3 * x)) & 7, b = (codes >> (3 * (4 + x))) & 7;
        swapped = (swapped & ~(7ull << (3 * x)) & ~(7ull << (3 * (4 + x)))) | b << (3 * x) | a << (3 * (4 + x));
    }
    memcpy(want + 2, &swapped, 6);
    ImgFlipArgs args = {2, 2, 1, 0, 1};
    ImgFlipLevels(&level, IMG_FORMAT_DXT5, &args);
    EXPECT_EQ(0, memcmp(block, want, 16));
    // Three rows turned by 180 degrees: the middle row reversed in place.
    u8 px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    level = px;
    // Nine pixels in three rows; both flags set make the flip a half turn.
    args = {3, 3, 1, 1, 1};
    ImgFlipLevels(&level, IMG_FORMAT_P_8, &args);
    const u8 turned[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(0, memcmp(px, turned, 9));
}

TEST(ImgAdj, MatricesAndFormats) {
    ImgColorMatrix m;
    // The value sits in the low bytes of a u32, so for 16-bit formats the upper half comes back as
    // the zeros it went in with.
    auto apply = [&](ImgFormat f, u32 v) {
        u32 px = v;
        void* level = &px;
        ImgSize s = {1, 1};
        ImgAdjustLevels(&level, f, &s, 1, &m);
        return px;
    };
    m.SetIdentity();
    EXPECT_EQ(0x80123456u, apply(IMG_FORMAT_ARGB_8888, 0x80123456));
    // Brightness 0.5 adds 128 to each colour channel: 0x12 becomes 0x92. Alpha stays 0x80 here and
    // in the cases below, and at contrast 0 the colours all meet at 0x80.
    m.BrightnessContrast(0.5f, 1);
    EXPECT_EQ(0x8092B4D6u, apply(IMG_FORMAT_ARGB_8888, 0x80123456));
    m.SetIdentity();
    m.BrightnessContrast(-0.5f, 1);
    EXPECT_EQ(0x80000000u, apply(IMG_FORMAT_ARGB_8888, 0x80123456));
    m.SetIdentity();
    m.BrightnessContrast(0, 0);
    EXPECT_EQ(0x80808080u, apply(IMG_FORMAT_ARGB_8888, 0x80123456));
    m.SetIdentity();
    EXPECT_EQ(0x7FFFu, apply(IMG_FORMAT_RGB_555, 0xFFFF));
    EXPECT_EQ(0xFFFFu, apply(IMG_FORMAT_ARGB_1555, 0xFFFF));
    // Only the luminance byte is halved, 0x80 to 0x40; alpha 0xC8 is kept.
    m.Scale(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(0xC840u, apply(IMG_FORMAT_AL_88, 0xC880));
    m.SetIdentity();
    m.HueSaturation(0, 1, 1);
    u32 grey = apply(IMG_FORMAT_ARGB_8888, 0xFF808080);
    EXPECT_NEAR(128, (double)(grey & 0xFF), 1);
    // DXT1: a three-colour block whose endpoints come out in four-colour order is swapped
    // back with indices 0 and 1 exchanged; its transparent texels stay transparent.
    u8 block[8];
    ImgWr16(block, 0x0010);
    ImgWr16(block + 2, 0x0020);
    // Each index byte 0xE4 gives its row the codes 0, 1, 2 and 3. With the first endpoint not
    // above the second, code 3 means transparent.
    ImgWr32(block + 4, 0xE4E4E4E4);
    m.SetIdentity();
    m.m[0] = 0;  // blue from a constant: the endpoints change order
    m.m[3] = 200;
    u32 before[16], after[16];
    ImgDxtDecodeBlock(before, block, 1, 0);
    void* level = block;
    ImgSize s = {4, 4};
    ImgAdjustLevels(&level, IMG_FORMAT_DXT1, &s, 1, &m);
    ImgDxtDecodeBlock(after, block, 1, 0);
    // This order is what keeps the block in three-colour mode; otherwise code 3 would decode as an
    // opaque colour.
    EXPECT_LE(ImgRd16(block), ImgRd16(block + 2));
    for (u32 t = 0; t < 16; t++) EXPECT_EQ(before[t] >> 24, after[t] >> 24) << t;
    // A four-colour block whose endpoints become equal takes index word 0.
    ImgWr16(block, 0xF800);
    ImgWr16(block + 2, 0x001F);
    ImgWr32(block + 4, 0xFFFFFFFF);
    m.SetIdentity();
    m.BrightnessContrast(0, 0);
    ImgAdjustLevels(&level, IMG_FORMAT_DXT1, &s, 1, &m);
    // Contrast 0 turns both endpoints into the same grey, and equal endpoints select three-colour
    // mode. The old code 3 would then be transparent, while code 0 keeps the texels opaque.
    EXPECT_EQ(0u, ImgRd32(block + 4));
    EXPECT_ED_ASSERT_IN(ImgAdjustLevels(&level, IMG_FORMAT_P_8, &s, 1, &m), "ImgAdj");
    EXPECT_ED_ASSERT_IN(ImgAdjustLevels(&level, IMG_FORMAT_DXTA, &s, 1, &m), "ImgAdj");
}

// Gains and constants far beyond a channel's range clamp; the sum of a row never wraps
// around to turn a bright channel dark (Scale(129) once made white black).
TEST(ImgAdj, LargeGainsClampInsteadOfWrapping) {
    // At scale 200, green 2 becomes 400 and clamps to 255, while blue 0 stays 0 and alpha 0x40 is
    // untouched. Scale 1e9 takes 32 to 3.2e10, more than 32 bits can hold, so the clamp has to
    // come before a narrow integer is formed.
    struct Case {
        const char* what;
        float scale, brightness, value;
        u32 in, want;
    } cases[] = {
        {"scale 129, white", 129, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"scale 129, grey", 129, 0, 1, 0xFF808080, 0xFFFFFFFF},
        {"scale 200, colours", 200, 0, 1, 0x40FF0200, 0x40FFFF00},
        {"scale 1e9, dark grey", 1e9f, 0, 1, 0xFF202020, 0xFFFFFFFF},
        {"scale -200, white", -200, 0, 1, 0xFFFFFFFF, 0xFF000000},
        {"brightness 200, black", 1, 200, 1, 0xFF000000, 0xFFFFFFFF},
        {"brightness 200, white", 1, 200, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"brightness -200, white", 1, -200, 1, 0xFFFFFFFF, 0xFF000000},
        {"value 300, white", 1, 0, 300, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        ImgColorMatrix m;
        m.SetIdentity();
        // Neutral values are skipped, so each case tests a single matrix operation.
        if (c.scale != 1) m.Scale(c.scale, c.scale, c.scale);
        if (c.brightness != 0) m.BrightnessContrast(c.brightness, 1);
        if (c.value != 1) m.HueSaturation(0, 1, c.value);
        ImgSize s = {1, 1};
        u32 px = c.in;
        void* level = &px;
        ImgAdjustLevels(&level, IMG_FORMAT_ARGB_8888, &s, 1, &m);
        EXPECT_EQ(c.want, px) << c.what;
        // The other pixel formats share the row sum: white stays white, black black.
        u8 bytes[4];
        level = bytes;
        for (ImgFormat f : {IMG_FORMAT_RGB_888, IMG_FORMAT_RGB_565, IMG_FORMAT_ARGB_4444, IMG_FORMAT_L_8}) {
            ImgPixelReduce(f, bytes, c.in, nullptr);
            ImgAdjustLevels(&level, f, &s, 1, &m);
            u32 got = ImgPixelExpand(f, bytes, nullptr) & 0xFFFFFF;
            // Yellow, the one result that is neither white nor black, is left out: a luminance
            // format cannot hold it.
            if ((c.want & 0xFFFFFF) == 0xFFFFFF || (c.want & 0xFFFFFF) == 0) {
                EXPECT_EQ(c.want & 0xFFFFFF, got) << c.what << ", format " << f;
            }
        }
    }
    // A DXT1 block with a white endpoint under Scale(200): every texel stays white.
    u8 block[8];
    ImgWr16(block, 0xFFFF);
    // This grey endpoint also clamps to white, so the endpoints become equal. Index word 0 still
    // selects the first one, opaque white.
    ImgWr16(block + 2, 0x8410);
    ImgWr32(block + 4, 0);
    ImgColorMatrix m;
    m.SetIdentity();
    m.Scale(200, 200, 200);
    void* level = block;
    ImgSize s = {4, 4};
    ImgAdjustLevels(&level, IMG_FORMAT_DXT1, &s, 1, &m);
    u32 texels[16];
    ImgDxtDecodeBlock(texels, block, 1, 0);
    for (u32 t = 0; t < 16; t++) EXPECT_EQ(0xFFFFFFFFu, texels[t]) << t;
}

TEST(ImgUnpack, StretchesHalfTheRange) {
    u32 px[8] = {0x00000000, 0x7F000000, 0x80000000, 0xFF000000, 0x81123456, 0x01000000, 0x40000000, 0xC0000000};
    u32 copy[8];
    memcpy(copy, px, sizeof px);
    void* level = px;
    ImgSize s = {4, 2};
    // With a last argument of 1 the lower half is stretched: 127 becomes 254, and 128 or more
    // clamps to 255. With 0 it is the upper half, 2 * (a - 128): 255 becomes 254, 192 becomes 128,
    // and 128 or less gives 0.
    ImgUnpackLevels(&level, IMG_FORMAT_ARGB_8888, &s, 1, 1);
    const u32 one[8] = {0, 254, 255, 255, 255, 2, 128, 255};
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(one[i], px[i] >> 24) << i;
    EXPECT_EQ(0x123456u, px[4] & 0xFFFFFF);
    // The first call changed the pixels in place, so the second needs them restored.
    memcpy(px, copy, sizeof px);
    ImgUnpackLevels(&level, IMG_FORMAT_ARGB_8888, &s, 1, 0);
    const u32 zero[8] = {0, 0, 0, 254, 2, 0, 0, 128};
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(zero[i], px[i] >> 24) << i;
    // DXT5: alphas of 100 come back as 200; blocks whose first alpha is 0 are left alone.
    u8 blocks[32] = {100, 100};
    blocks[16] = 0;
    blocks[17] = 255;
    memset(blocks + 18, 0x49, 6);
    u8 skipped[16];
    memcpy(skipped, blocks + 16, 16);
    level = blocks;
    s = {8, 4};
    ImgUnpackLevels(&level, IMG_FORMAT_DXT5, &s, 1, 1);
    u32 t[16];
    ImgDxtDecodeBlock(t, blocks, 3, 0);
    EXPECT_EQ(200u, t[0] >> 24);
    EXPECT_EQ(0, memcmp(blocks + 16, skipped, 16));
    EXPECT_ED_ASSERT_IN(ImgUnpackLevels(&level, IMG_FORMAT_DXT3, &s, 1, 1), "ImgUnpack");
}

TEST(ImgSample, Dxt5Texels) {
    // 8 x 8: four blocks; block 0 has a0 = 10, a1 = 52 and code 2 at texel 0.
    u8 level[64] = {};
    level[0] = 10;
    level[1] = 52;
    level[2] = 2;
    level[48] = 7;  // block 3, texel 0: code 0 gives a0
    // Sets code 1 for texel 15 alone, the last texel of the level, so it reads the second alpha,
    // 99.
    u64 codes = 1ull << (3 * 15);
    level[48 + 1] = 99;
    memcpy(level + 48 + 2, &codes, 6);
    ImgSize s = {8, 8};
    float uv[2] = {0, 0};
    // The first alpha is not above the second, so code 2 is the blend (4 * 10 + 52) / 5 = 18.4,
    // for which 19 is expected.
    EXPECT_EQ(19u, ImgSampleAlpha(level, IMG_FORMAT_DXT5, &s, uv));
    uv[0] = uv[1] = 1;
    EXPECT_EQ(99u, ImgSampleAlpha(level, IMG_FORMAT_DXT5, &s, uv));
    uv[0] = 0.5f;
    uv[1] = 0;
    // The coordinate is scaled by width - 1: 0.5 * 7 = 3.5, cut to 3. Scaling by the width would
    // give 4, in the next block, whose alphas are 0.
    EXPECT_EQ(10u, ImgSampleAlpha(level, IMG_FORMAT_DXT5, &s, uv));  // x = 3, block column 0
    uv[0] = 1.5f;
    EXPECT_ED_ASSERT_IN(ImgSampleAlpha(level, IMG_FORMAT_DXT5, &s, uv), "ImgSample");
    EXPECT_ED_ASSERT_IN(ImgSampleAlpha(level, IMG_FORMAT_DXT3, &s, uv), "ImgSample");
}
