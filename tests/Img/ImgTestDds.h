// A writer of test pictures as DDS files of one level of DXT1 or DXT3 blocks, each 4 x 4
// block in one colour (RGB 565), DXT3's texels with their own four-bit alphas; for test
// content that the program decodes as the game's pictures.
#pragma once
#include <cstdint>
#include <string>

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

// A DXT1 picture of one colour.
inline std::string SolidDxt1(uint32_t w, uint32_t h, uint32_t argb) {
    return BlockDds(
        false, w, h, [&](uint32_t, uint32_t) { return argb; }, [](uint32_t, uint32_t) { return 0u; });
}

}  // namespace imgtest
