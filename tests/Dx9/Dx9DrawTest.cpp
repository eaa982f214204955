// Models submitted through the graphics core's render calls, drawn by the Direct3D 9 back
// end on the runtime stand-in and read back as pixels.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Draw.h"
#include "Dx9/Dx9Shader.h"
#include "Dx9/Dx9Tex.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"

namespace {

const f32 kFov = 1.5f;  // horizontal field of view

class Dx9DrawTest : public Dx9Fixture {
protected:
    std::vector<Handle> handles;
    HGrGeoset quad = nullptr;

    void SetUp() override {
        Dx9Fixture::SetUp();
        Open();
        GrDeviceSetDefault(dev);
        // A camera at the origin looking along +x with z up.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 100, (f32)W / (f32)H);
        // A quad of half-size 1 across the view, texture coordinates 0..1.
        const f32 q[4][5] = {{0, -1, -1, 0, 1}, {0, -1, 1, 0, 0}, {0, 1, -1, 1, 1}, {0, 1, 1, 1, 0}};
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        quad = Keep(GrGeosetCreate(4, 0x101, q, 6, idx, 0));
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;) HandleClose(handles[i]);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        Dx9Fixture::TearDown();
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
    // A 4 x 4 texture of one colour (0xAARRGGBB).
    HGrTexture Solid(u32 colour) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        for (u32 i = 0; i < 16; i++) memcpy((u8*)table[0] + 4 * i, &colour, 4);
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        return Keep(t);
    }
    HGrMaterial Material(HGrTexture t, u32 op = 0) { return Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0)); }
    HGrModel ModelAt(f32 x, HGrMaterial m, u32 colour = 0xFFFFFFFF) {
        HGrModel h = Keep(GrModelCreate(1, &quad, &m, nullptr, &colour));
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 t = {x, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &t);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        return h;
    }
    // Clears, draws the models and reads the frame back.
    std::vector<u32> Frame(std::vector<HGrModel> models, u32 clear = 0xFF000000) {
        GrDeviceClear(dev, 3, &clear);
        GrDeviceRenderModels(dev, (u32)models.size(), models.data(), 0);
        return Capture();
    }
    // Half the width in pixels that a half-size 1 covers at distance d.
    static f32 HalfExtent(f32 d) { return (f32)W / 2 / (d * tanf(kFov / 2)); }
    static bool Near(u32 a, u32 b, u32 tolerance = 3) {
        for (u32 s = 0; s < 32; s += 8) {
            i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
            if (d < -(i32)tolerance || d > (i32)tolerance) return false;
        }
        return true;
    }
};

TEST_F(Dx9DrawTest, TexturedModelDrawsItsPixelsWhereTheCameraSeesIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 colour = 0xFF3070B0, clear = 0xFF000000;
    const f32 d = 4;
    HGrModel m = ModelAt(d, Material(Solid(colour)));
    std::vector<u32> px = Frame({m}, clear);
    f32 half = HalfExtent(d);
    u32 inside = 0, outside = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            f32 dx = fabsf((f32)x + 0.5f - (f32)W / 2), dy = fabsf((f32)y + 0.5f - (f32)H / 2);
            u32 p = px[y * W + x];
            if (dx < half - 1 && dy < half - 1) {
                EXPECT_TRUE(Near(p, colour)) << x << "," << y << " " << std::hex << p;
                inside++;
            } else if (dx > half + 1 || dy > half + 1) {
                EXPECT_TRUE(Near(p, clear)) << x << "," << y << " " << std::hex << p;
                outside++;
            }
        }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(outside, 1000u);
}

TEST_F(Dx9DrawTest, NearerModelHidesFartherOneWhateverTheOrder) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 red = 0xFFE01010, green = 0xFF10E010;
    HGrModel nearM = ModelAt(4, Material(Solid(red))), farM = ModelAt(3.5f * 2, Material(Solid(green)));
    for (auto order : {std::vector<HGrModel>{nearM, farM}, std::vector<HGrModel>{farM, nearM}}) {
        std::vector<u32> px = Frame(order);
        EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], red)) << std::hex << px[(H / 2) * W + W / 2];
    }
    // Alone, the farther one shows in the centre.
    std::vector<u32> px = Frame({farM});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], green)) << std::hex << px[(H / 2) * W + W / 2];
}

TEST_F(Dx9DrawTest, TranslucentModelBlendsOverTheClearColour) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 glass = 0x80FF2000, clear = 0xFF0000FF;
    HGrModel m = ModelAt(4, Material(Solid(glass), 7));
    std::vector<u32> px = Frame({m}, clear);
    // Source alpha over the destination: c = s * a + d * (1 - a).
    f32 a = 128.0f / 255.0f;
    auto mix = [&](u32 shift) { return (u32)lrintf((f32)(glass >> shift & 255) * a + (f32)(clear >> shift & 255) * (1 - a)); };
    u32 want = 0xFF000000 | mix(16) << 16 | mix(8) << 8 | mix(0);
    u32 got = px[(H / 2) * W + W / 2] | 0xFF000000;
    EXPECT_TRUE(Near(got, want)) << std::hex << got << " want " << want;
}

TEST_F(Dx9DrawTest, RepeatedFrameSetsNoStateTwiceAndUsesAGeneratedShader) {
    HGrModel m = ModelAt(4, Material(Solid(0xFF808080)));
    HostGfxLogEnable(true);
    Frame({m});
    bool created = false;
    for (const std::string& line : HostGfxLog())
        if (line.rfind("CreateVertexShader", 0) == 0) created = true;
    EXPECT_TRUE(created);
    HostGfxLogClear();
    Frame({m});
    u32 draws = 0;
    for (const std::string& line : HostGfxLog()) {
        if (line.rfind("DrawIndexedPrimitive", 0) == 0) draws++;
        EXPECT_NE(line.rfind("SetRenderState", 0), 0u) << line;
        EXPECT_NE(line.rfind("SetSamplerState", 0), 0u) << line;
        EXPECT_NE(line.rfind("SetTextureStageState", 0), 0u) << line;
        EXPECT_NE(line.rfind("CreateVertexShader", 0), 0u) << line;
        EXPECT_NE(line.rfind("CreateTexture", 0), 0u) << line;
    }
    EXPECT_EQ(draws, 1u);
}

TEST_F(Dx9DrawTest, TextureTargetIsClearedCapturedAndDrawnWith) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    EdAssertCatcher c;
    try {
    const u32 size[2] = {16, 16};
    HGrTexture target = Keep(GrTextureCreateTarget(size, 0));
    GrDeviceSetRenderTarget(dev, target, 1);
    const u32 red = 0xFFD02010;
    GrDeviceClear(dev, 3, &red);
    std::vector<u32> px = Capture();
    ASSERT_EQ(Back()->renderTarget, IGrTextureGetId(IGrTextureFromHandle(target)));
    EXPECT_TRUE(Near(px[0], red)) << std::hex << px[0];
    GrDeviceSetRenderTarget(dev, nullptr, 1);
    // The target's pixels are the model's texture.
    HGrModel m = ModelAt(4, Material(target));
    px = Frame({m});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], red)) << std::hex << px[(H / 2) * W + W / 2];
    // The back buffer copied into a texture of its size.
    const u32 full[2] = {W, H};
    HGrTexture copy = Keep(GrTextureCreateTarget(full, 0));
    EXPECT_EQ(GrDeviceCopyToTexture(dev, copy), 1u);
    EXPECT_EQ(GrDeviceCopyToTexture(dev, target), 0u);  // sizes differ
    } catch (const EdAssertion& a) { FAIL() << a.file << ":" << a.line; }
}

}  // namespace
