// Models submitted through the graphics core's render calls and drawn by the Direct3D 9 back
// end, read back as pixels: haze from the generated vertex shader's fog output, vertex
// colours, and the alpha test of an alpha-tested material.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Dx9/Dx9SceneUtil.h"

namespace {

using Dx9PixelTest = Dx9SceneFixture;

u32 Channel(u32 c, u32 i) { return c >> (16 - 8 * i) & 255; }

TEST_F(Dx9PixelTest, HazeMixesByViewDepthAndHeight) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 texel = 0xFFC08040, haze = 0xFF2060E0;
    const f32 d = 4;  // the quad's view depth; its corners lie at heights -1 and +1
    HGrModel m = ModelAt({d, 0, 0}, Quad(), Material(Solid(texel), 0));
    struct Case {
        const char* name;
        f32 start, end, low, high;  // low = high: no height haze
        f32 fog;                    // the share of the texel, at the centre
    };
    const Case cases[] = {
        {"half-way between start and end", 2, 6, 0, 0, 0.5f},
        {"nearer than the start", 5, 10, 0, 0, 1},
        {"beyond the end", 0, 2, 0, 0, 0},
        // Height haze: (high - z) / (high - low) below the distance haze, and a floor of
        // 1 - depth / (2 (high - low)) (here negative): 0 at the top corners, the distance
        // haze's 0.5 at the bottom ones, 0.25 half-way.
        {"height haze", 2, 6, 0, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetHaze(dev, &haze, c.start, c.end);
        GrDeviceSetHazeHeight(dev, c.low, c.high);
        std::vector<u32> px = Frame({m});
        // The two rows about the centre: their mean is the value half-way up.
        u32 a = px[(H / 2 - 1) * W + W / 2], b = px[(H / 2) * W + W / 2];
        for (u32 i = 0; i < 3; i++) {
            f32 want = c.fog * (f32)Channel(texel, i) + (1 - c.fog) * (f32)Channel(haze, i);
            EXPECT_NEAR(((f32)Channel(a, i) + (f32)Channel(b, i)) / 2, want, 3)
                << i << std::hex << " " << a << " " << b;
        }
    }
    // Haze off: the texel itself.
    GrDeviceSetHaze(dev, nullptr, 0, 0);
    GrDeviceSetHazeHeight(dev, 0, 0);
    u32 p = Frame({m})[(H / 2) * W + W / 2];
    EXPECT_TRUE(NearRgb(p, texel)) << std::hex << p;
}

TEST_F(Dx9PixelTest, VertexColoursInterpolateAcrossTheModel) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Red grows with y and green with z, blue stays: a plane of colours, so every pixel's
    // colour follows from its place on the quad. Near, so that it changes slowly per pixel.
    auto colour = [](f32 y, f32 z) {
        const f32 c[3] = {(128 + 100 * y) / 255, (128 + 100 * z) / 255, 64.0f / 255};
        return Rgb(c);
    };
    const u32 corners[4] = {colour(-1, -1), colour(-1, 1), colour(1, -1), colour(1, 1)};
    const f32 d = 1.2f;
    // A white texture modulated by the vertex colour.
    HGrModel m = ModelAt({d, 0, 0}, Quad(corners), Material(Solid(0xFFFFFFFF), 0, 0x22));
    std::vector<u32> px = Frame({m});
    f32 half = HalfExtent(d);
    ASSERT_GT(half, (f32)H / 2);  // covers the frame's height
    u32 checked = 0;
    for (u32 y = 2; y < H - 2; y += 5)
        for (u32 x = 2; x < W - 2; x += 5) {
            f32 qy = ((f32)x + 0.5f - (f32)W / 2) / half, qz = ((f32)H / 2 - (f32)y - 0.5f) / half;
            if (fabsf(qy) > 0.95f) continue;
            u32 got = px[y * W + x], want = colour(qy, qz);
            EXPECT_TRUE(NearRgb(got, want, 4)) << x << "," << y << std::hex << " " << got << " want " << want;
            checked++;
        }
    EXPECT_GT(checked, 40u);
}

TEST_F(Dx9PixelTest, AlphaTestKeepsTexelsFromTheReferenceUp) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Op 1: an alpha-tested, unblended material (reference 128, greater or equal). The left
    // half of the texture lies just below the reference, the right half on it.
    const u32 below = 0x7F20C040, on = 0x8040A0E0, clear = 0xFF000080;
    HGrTexture t = Texture([&](u32 x, u32) { return x < 2 ? below : on; });
    const f32 d = 4;
    HGrModel m = ModelAt({d, 0, 0}, Quad(), Material(t, 1));
    std::vector<u32> px = Frame({m}, clear);
    // Columns where filtering reads only one half: u near 0.25 and 0.75.
    f32 half = HalfExtent(d);
    u32 left = (u32)((f32)W / 2 - half / 2), right = (u32)((f32)W / 2 + half / 2);
    for (u32 y = H / 2 - 2; y <= H / 2 + 2; y++) {
        EXPECT_TRUE(NearRgb(px[y * W + left], clear)) << y << std::hex << " " << px[y * W + left];
        EXPECT_TRUE(NearRgb(px[y * W + right], on)) << y << std::hex << " " << px[y * W + right];
    }
}

}  // namespace
