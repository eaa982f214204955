// Models submitted through the graphics core's render calls and drawn by the Direct3D 9 back
// end, read back as pixels: haze from the generated vertex shader's fog output, vertex
// colours, the alpha test of an alpha-tested material, and a three-texture material whose
// layers blend over what lies behind it.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Dx9/Dx9SceneUtil.h"
#include "Gr/GrTrans.h"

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

TEST_F(Dx9PixelTest, ThreeTextureFaceLaysItsLayersOverTheGroundAndShadesIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Ops 7, 7, 14 with stage flags 0x980, 0x980 and 0x100980 (clamped, transformed, the third
    // premultiplied by its alpha), transforms 1, 0, 1 and no texture slots: the compass face.
    // Its first layer is drawn over the ground where opaque, its second blends by its alpha,
    // and the third scales the result by twice its colour. Every layer samples the quad's one
    // coordinate set through its own transform: transform 1 is the identity, transform 0
    // turns the second layer upside down.
    const u32 ground = 0xFF4080C0, rim = 0xFFC02020, rose = 0x8020C020;
    // The rim covers the left half (u < 0.5), the rose the top half of its picture (v < 0.5),
    // which its transform shows at the bottom.
    HGrTexture rimTexture = Texture([&](u32 x, u32) { return x < 2 ? rim : 0u; });
    HGrTexture roseTexture = Texture([&](u32, u32 y) { return y < 2 ? rose : 0u; });
    const f32 d = 1.5f;
    HGrGeoset quad = Quad();
    HGrModel under = ModelAt({d, 0, 0}, quad, Material(Solid(ground), 0));
    auto channel = [](u32 c, u32 i) { return (f32)(c >> (16 - 8 * i) & 255) / 255; };
    struct Case {
        const char* name;
        u32 shade;  // the third layer's texels
    } cases[] = {
        {"a neutral grey keeps the picture", 0xFF808080},
        {"a darker grey halves it", 0xFF404040},
        {"a transparent third layer (an absent picture) leaves black", 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrTexture textures[3] = {rimTexture, roseTexture, Solid(c.shade)};
        const u32 ops[3] = {7, 7, 14}, stageFlags[3] = {0x980, 0x980, 0x100980};
        const i32 transforms[3] = {1, 0, 1};
        HGrMaterial face = Keep(GrMaterialCreate(3, textures, ops, stageFlags, nullptr, transforms, 0x3E0, 15));
        HGrModel m = ModelAt({d, 0, 0}, quad, face);
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        GrModelSetTexTransform(m, 1);
        const GrVec4 r0{1, 0, 0, 0}, r1{0, -1, 0, 1}, r2{0, 0, 1, 0};
        GrTransMultiply(GR_STACK_TEXTURE, &r0, &r1, &r2);
        GrModelSetTexTransform(m, 0);
        GrTransPop(GR_STACK_TEXTURE, 1);
        std::vector<u32> px = Frame({under, m});
        const f32 half = HalfExtent(d);
        for (u32 q = 0; q < 4; q++) {
            const bool left = q & 1, top = q & 2;
            const u32 x = (u32)lrintf((f32)W / 2 + (left ? -0.5f : 0.5f) * half);
            const u32 y = (u32)lrintf((f32)H / 2 + (top ? -0.5f : 0.5f) * half);
            f32 want[3];
            const f32 roseAlpha = (f32)(rose >> 24) / 255, shadeAlpha = (f32)(c.shade >> 24) / 255;
            for (u32 i = 0; i < 3; i++) {
                f32 v = channel(left ? rim : ground, i);
                if (!top) v = roseAlpha * channel(rose, i) + (1 - roseAlpha) * v;
                want[i] = 2 * channel(c.shade, i) * shadeAlpha * v;
            }
            const u32 got = px[y * W + x];
            EXPECT_TRUE(NearRgb(got, Rgb(want), 4)) << (left ? "left " : "right ") << (top ? "top " : "bottom ")
                                                    << std::hex << got << " want " << Rgb(want);
        }
    }
}

}  // namespace
