// The test pictures' DDS writer, read back with libsquish: a block of three hues keeps the two
// that cover most of it.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ImgTestDds.h"

namespace {

// A flower of the test town's pictures, 8 x 8 texels: a yellow centre of four texels, lilac
// petals round it, green leaves in the corners. Each of its four blocks holds all three hues.
uint32_t Flower(uint32_t x, uint32_t y) {
    const float dx = (float)x - 3.5f, dy = (float)y - 3.5f, d = dx * dx + dy * dy;
    if (d < 2) return 0xFFF0D23Cu;   // yellow
    if (d < 14) return 0xFFBC70DCu;  // lilac
    return 0xFF326E24u;              // green
}

TEST(ImgTestDds, PetalsBesideAYellowCentreStayLilac) {
    for (bool dxt3 : {true, false}) {
        SCOPED_TRACE(dxt3 ? "DXT3" : "DXT1");
        const std::string dds = imgtest::TexelDds(dxt3, 8, 8, Flower);
        const uint32_t blockBytes = dxt3 ? 16 : 8;
        ASSERT_EQ(128u + 4 * blockBytes, dds.size());
        for (uint32_t b = 0; b < 4; b++) {
            uint8_t rgba[64];
            squish::Decompress(rgba, dds.data() + 128 + b * blockBytes, dxt3 ? squish::kDxt3 : squish::kDxt1);
            for (uint32_t i = 0; i < 16; i++) {
                const uint32_t x = (b % 2) * 4 + i % 4, y = (b / 2) * 4 + i / 4, want = Flower(x, y);
                if (want == 0xFFF0D23Cu) continue;  // the centre gives way
                for (int ch = 0; ch < 3; ch++)
                    EXPECT_NEAR((int)(want >> (16 - 8 * ch) & 0xFF), (int)rgba[4 * i + ch], 8)
                        << "texel " << x << ", " << y << " channel " << ch;
            }
        }
    }
}

}  // namespace
