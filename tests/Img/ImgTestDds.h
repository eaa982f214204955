// A writer of test pictures as DDS files of one level of DXT1 or DXT3 blocks, each 4 x 4
// block in one colour (RGB 565), DXT3's texels with their own four-bit alphas; for test
// content that the program decodes as the game's pictures.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace imgtest {

inline uint32_t Rgb565(uint32_t argb) {
    return (argb >> 19 & 0x1F) << 11 | (argb >> 10 & 0x3F) << 5 | (argb >> 3 & 0x1F);
}

// w x h texels (multiples of 4). DXT1: 8-byte blocks; DXT3: 16-byte blocks, the texels' alphas
// row by row, low nibble first, then the colour half. Block (bx, by) has the colour
// `colour(bx, by)` (0xAARRGGBB, alpha not used); DXT3's texel (x, y) the alpha `alpha(x, y)`
// (0-15).
template <class C, class A>
std::string BlockDds(bool dxt3, uint32_t w, uint32_t h, C colour, A alpha) {
    std::string o;
    auto le = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; k++) o.push_back((char)(v >> (8 * k)));
    };
    const uint32_t blockBytes = dxt3 ? 16 : 8;
    for (uint32_t v :
         {0x20534444u, 124u, 0x1u | 0x2u | 0x4u | 0x1000u | 0x80000u, h, w, w / 4 * (h / 4) * blockBytes, 0u, 1u})
        le(v, 4);
    for (int i = 0; i < 11; i++) le(0, 4);
    for (uint32_t v : {32u, 0x4u, dxt3 ? 0x33545844u : 0x31545844u, 0u, 0u, 0u, 0u, 0u, 0x1000u, 0u, 0u, 0u, 0u})
        le(v, 4);
    for (uint32_t by = 0; by < h / 4; by++)
        for (uint32_t bx = 0; bx < w / 4; bx++) {
            if (dxt3)
                for (uint32_t y = 0; y < 4; y++)
                    le(alpha(bx * 4, by * 4 + y) | alpha(bx * 4 + 1, by * 4 + y) << 4 |
                           alpha(bx * 4 + 2, by * 4 + y) << 8 | alpha(bx * 4 + 3, by * 4 + y) << 12,
                       2);
            // Both end colours the same and every index 0: the whole block in that colour (in
            // DXT1's three-colour mode index 0 is still the first colour).
            const uint32_t c = Rgb565(colour(bx, by));
            le(c, 2), le(c, 2), le(0, 4);
        }
    return o;
}

// w x h texels (multiples of 4) drawn texel by texel: `texel(x, y)` gives 0xAARRGGBB. Each
// block's end colours are its two texels farthest apart, and every texel takes the
// nearest of the four colours between them (DXT3 keeps the texels' alphas, DXT1 drops them).
template <class T>
std::string TexelDds(bool dxt3, uint32_t w, uint32_t h, T texel) {
    std::string o = BlockDds(
        dxt3, w, h, [](uint32_t, uint32_t) { return 0u; }, [](uint32_t, uint32_t) { return 0u; });
    size_t at = 128;
    auto le = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; k++) o[at++] = (char)(v >> (8 * k));
    };
    auto rgb = [](uint32_t c565, int k) {
        return k == 0 ? (c565 >> 11) * 255 / 31 : k == 1 ? (c565 >> 5 & 0x3F) * 255 / 63 : (c565 & 0x1F) * 255 / 31;
    };
    for (uint32_t by = 0; by < h / 4; by++)
        for (uint32_t bx = 0; bx < w / 4; bx++) {
            uint32_t t[16];
            for (uint32_t i = 0; i < 16; i++) t[i] = texel(bx * 4 + i % 4, by * 4 + i / 4);
            if (dxt3)
                for (uint32_t y = 0; y < 4; y++) {
                    uint32_t row = 0;
                    for (uint32_t x = 0; x < 4; x++) row |= (t[y * 4 + x] >> 28) << (4 * x);
                    le(row, 2);
                }
            // The ends: the two texels farthest apart, so that a block of three hues keeps the
            // two that differ most (ends by luminance alone turned lilac petals beside a
            // yellow centre and green leaves into the yellow-green between those two).
            auto distance = [](uint32_t a, uint32_t b) {
                uint32_t d = 0;
                for (int s = 0; s < 24; s += 8) {
                    const int e = (int)(a >> s & 0xFF) - (int)(b >> s & 0xFF);
                    d += (uint32_t)(e * e);
                }
                return d;
            };
            uint32_t lo = t[0], hi = t[0], farthest = 0;
            for (uint32_t i = 0; i < 16; i++)
                for (uint32_t j = i + 1; j < 16; j++)
                    if (distance(t[i], t[j]) > farthest) farthest = distance(t[i], t[j]), lo = t[i], hi = t[j];
            uint32_t c0 = Rgb565(hi), c1 = Rgb565(lo);
            if (c0 < c1) std::swap(c0, c1);
            if (c0 == c1) {
                le(c0, 2), le(c1, 2), le(0, 4);
                continue;
            }
            uint32_t indices = 0;
            for (uint32_t i = 0; i < 16; i++) {
                // Palette 0: c0, 1: c1, 2: 2/3 c0 + 1/3 c1, 3: 1/3 c0 + 2/3 c1.
                static const int kWeights[4] = {3, 0, 2, 1};
                uint32_t best = 0, bestDistance = ~0u;
                for (uint32_t k = 0; k < 4; k++) {
                    uint32_t d = 0;
                    for (int ch = 0; ch < 3; ch++) {
                        const int p = (kWeights[k] * (int)rgb(c0, ch) + (3 - kWeights[k]) * (int)rgb(c1, ch)) / 3;
                        const int v = (int)(t[i] >> (16 - 8 * ch) & 0xFF);
                        d += (uint32_t)((p - v) * (p - v));
                    }
                    if (d < bestDistance) best = k, bestDistance = d;
                }
                indices |= best << (2 * i);
            }
            le(c0, 2), le(c1, 2), le(indices, 4);
        }
    return o;
}

// A DXT1 picture of one colour.
inline std::string SolidDxt1(uint32_t w, uint32_t h, uint32_t argb) {
    return BlockDds(
        false, w, h, [&](uint32_t, uint32_t) { return argb; }, [](uint32_t, uint32_t) { return 0u; });
}

}  // namespace imgtest
