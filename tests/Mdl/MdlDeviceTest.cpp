// A model file drawn for real: created from a synthesised file, animated one step, drawn by
// the Direct3D 9 back end on the runtime stand-in and read back as pixels; and a model at part
// opacity blending over what lies behind it.
#include <gtest/gtest.h>

#include <math.h>

#include "Dx9/Dx9SceneUtil.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

namespace {

const f32 kDistance = 4;

// The scene's camera at the origin looking along +x with z up.
struct MdlDeviceTest : Dx9SceneFixture {
    Archive archive{"mdl_device.dat"};
    void TearDown() override {
        ModelFileCacheFlush();
        ModelTexturesShutdown();
        Dx9SceneFixture::TearDown();
    }
    // The square of half-size 1 facing the camera, both faces, on one bone.
    static TestGeoset Square() {
        TestGeoset square;
        square.vertices = 4;
        square.positions = {{{0, -1, -1}}, {{0, 1, -1}}, {{0, -1, 1}}, {{0, 1, 1}}};
        square.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        square.groups = {1};
        square.palette = {0};
        return square;
    }
};

// The square of half-size 1 facing the camera, its one bone sliding along +y by 2 units a
// second: after half a second it has moved one unit, and its silhouette by the projected size
// of one unit.
TEST_F(MdlDeviceTest, AnimatedModelDrawsItsSilhouette) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    TestAnim a;
    a.seqs = {{1, 0, 100000}};
    TestBoneKeys bone;
    bone.translation = {{0, {0, 0, 0}}, {100000, {0, 2, 0}}};
    a.bones = {bone};
    TestGeom g;
    g.geosets.push_back(Square());
    PutStream(0x600, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x600, name);
    const f32 position[3] = {kDistance, 0, 0};
    TestLogCapture log;
    HModel model = ModelCreate(name, position, 0, nullptr);
    ASSERT_TRUE(ModelIsValid(model)) << (log.Lines().empty() ? "" : log.Lines()[0].text);
    Array<HGrModel> draw;
    ModelUpdate(model, &draw, 0.5f, 0);
    f32 shift = 2.0f * (f32)ModelFromHandle(model, "test", 0)->primary.time / 100000.0f;
    ASSERT_NEAR(1.0f, shift, 0.05f);
    ASSERT_GT(draw.count, 0u);

    const u32 clear = 0xFF000000;
    GrDeviceClear(dev, 3, &clear);
    GrModelsSetTransformCurrent(draw.count, draw.data);  // as the frame does for its draw list
    GrDeviceRenderModels(dev, draw.count, draw.data, 0);
    std::vector<u32> px = Capture();
    HandleClose(model);

    // The projected half-size of one unit at the model's distance, in pixels; +y is to the right.
    f32 unit = (f32)W / 2 / (kDistance * tanf(kFov / 2));
    f32 cx = (f32)W / 2 + shift * unit, cy = (f32)H / 2;
    u32 inside = 0, outside = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            f32 dx = fabsf((f32)x + 0.5f - cx), dy = fabsf((f32)y + 0.5f - cy);
            bool lit = (px[y * W + x] & 0xFFFFFF) > 0x404040 && (px[y * W + x] & 0xFF) > 0x40;
            if (dx < unit - 1 && dy < unit - 1) {
                EXPECT_TRUE(lit) << x << "," << y << " " << std::hex << px[y * W + x];
                inside++;
            } else if (dx > unit + 1 || dy > unit + 1) {
                EXPECT_FALSE(lit) << x << "," << y << " " << std::hex << px[y * W + x];
                outside++;
            }
        }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(outside, 1000u);
}

// A white square whose one layer reads its texture slot, drawn over a known background: at
// full opacity it is white; below it, its faded material blends it over the background by the
// opacity (the part colour's alpha).
TEST_F(MdlDeviceTest, OpacityBlendsTheModelOverTheBackground) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    TestAnim a;
    a.seqs = {{1, 0, 100000}};
    a.bones = {TestBoneKeys()};
    TestGeom g;
    g.geosets.push_back(Square());
    g.stageArgument = 0x1;
    g.stageSlot = 1;  // slot 0
    g.textureNames = {u"white.dds"};
    PutStream(0x601, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x601, name);
    const HGrTexture slots[6] = {Solid(0xFFFFFFFF)};
    const f32 position[3] = {kDistance, 0, 0};
    TestLogCapture log;
    HModel model = ModelCreate(name, position, 0, slots);
    ASSERT_TRUE(ModelIsValid(model)) << (log.Lines().empty() ? "" : log.Lines()[0].text);
    const u32 background = 0xFF204080;
    for (u32 opacity : {255u, 128u, 64u}) {
        SCOPED_TRACE(opacity);
        ModelSetOpacity(model, opacity);
        Array<HGrModel> draw;
        ModelUpdate(model, &draw, 0, 0);
        ASSERT_EQ(1u, draw.count);
        GrModelsSetTransformCurrent(draw.count, draw.data);
        const u32 got = Frame({draw.data[0]}, background)[(H / 2) * W + W / 2];
        f32 want[3];
        for (u32 i = 0; i < 3; i++) {
            const f32 behind = (f32)(background >> (16 - 8 * i) & 255) / 255;
            want[i] = behind + (1 - behind) * (f32)opacity / 255;
        }
        EXPECT_TRUE(NearRgb(got, Rgb(want))) << std::hex << got << " want " << Rgb(want);
    }
    // Faded or not, the model gives its file records back: a flush of the cache takes them.
    HandleClose(model);
    ModelFileCacheFlush();
    EXPECT_FALSE(ModelFileIsCached(MDL_KIND_GEOMETRY, name));
    EXPECT_FALSE(ModelFileIsCached(MDL_KIND_ANIMATION, name));
}

}  // namespace
