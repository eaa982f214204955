// Props drawn for real: two props of one square model file, placed at their positions and
// scales, built on their first draw and drawn by the Direct3D 9 back end on the runtime
// stand-in; the picture is checked by its pixels.
#include <gtest/gtest.h>

#include <math.h>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Props.h"
#include "Gr/GrModel.h"
#include "Gr/GrImage.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

namespace propsdrawtest {
namespace {

const f32 kFov = 1.5f;  // horizontal field of view
const f32 kDistance = 4;
const float kRect[4] = {-3072, -3072, 3072, 3072};

struct PropsDrawTest : Dx9Fixture {
    Archive archive{"props_draw.dat"};
    void SetUp() override {
        Dx9Fixture::SetUp();
        Open();
        GrDeviceSetDefault(dev);
        // A camera at the origin looking along +x with z up: +y is to the right.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 100, (f32)W / (f32)H);
    }
    void TearDown() override {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        ModelFileCacheFlush();
        ModelTexturesShutdown();
        Dx9Fixture::TearDown();
    }
};

TEST_F(PropsDrawTest, PropsAppearWhereTheyStandAtTheirScale) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // A two-sided square of half-size 1 across the view.
    TestAnim a;
    TestGeom g;
    TestGeoset square;
    square.vertices = 4;
    square.positions = {{{0, -1, -1}}, {{0, 1, -1}}, {{0, -1, 1}}, {{0, 1, 1}}};
    square.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    square.groups = {1};
    square.palette = {0};
    g.geosets.push_back(square);
    PutStream(0x610, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(0x610, name);
    std::u16string names = std::u16string(name) + u'\0' + u'\0';
    // Left: the square at y = -1.5; right: at y = 1.5 at half its size. Both always listed.
    MapFile::PropsSection s;
    MapFile::PropRecord left, right;
    left.position[0] = right.position[0] = kDistance;
    left.position[1] = -1.5f;
    right.position[1] = 1.5f;
    right.scale = 0.5f;
    left.flags = right.flags = PROP_ALWAYS;
    s.props = {left, right};
    MapFile::Bytes bytes = s.Write();
    Props* props = PropsImport(kRect, (u32)bytes.size(), bytes.data(), names.c_str(), false);
    ASSERT_NE(nullptr, props);
    const Vec3 camera = {0, 0, 0}, target = {kDistance, 0, 0};
    PropsUpdate(props, &camera, &target, 1000);
    ASSERT_EQ(2u, props->visible.size());
    Array<HGrModel> list;
    PropsDraw(props, false, 0.02f, 1, &list, nullptr);
    ASSERT_GE(list.count, 2u);
    EXPECT_NE(nullptr, props->props[0]->model) << "built on its first draw";

    const u32 clear = 0xFF000000;
    GrDeviceClear(dev, 3, &clear);
    GrModelsSetTransformCurrent(list.count, list.data);
    GrDeviceRenderModels(dev, list.count, list.data, 0);
    std::vector<u32> px = Capture();
    PropsDestroy(props);

    const f32 unit = (f32)W / 2 / (kDistance * tanf(kFov / 2));
    auto lit = [&](f32 y, f32 z) {
        u32 x = (u32)((f32)W / 2 + y * unit), row = (u32)((f32)H / 2 - z * unit);
        u32 p = px[row * W + x];
        return (p & 0xFFFFFF) > 0x404040;
    };
    EXPECT_TRUE(lit(-1.5f, 0)) << "the left square's middle";
    EXPECT_TRUE(lit(-1.5f, 0.8f)) << "near its top";
    EXPECT_TRUE(lit(1.5f, 0)) << "the right square's middle";
    EXPECT_TRUE(lit(1.5f, 0.35f));
    EXPECT_FALSE(lit(1.5f, 0.75f)) << "above the half-size square";
    EXPECT_FALSE(lit(0, 0)) << "between them";
    EXPECT_FALSE(lit(-2.8f, 0)) << "left of the left square";
}

// A new scene copy of post-processing reaches the built model of every prop of flag 0x40 (in
// its texture slot 5) and no other prop's.
TEST_F(PropsDrawTest, TheSceneCopyGoesToThePropsThatSampleIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    TestAnim a;
    TestGeom g;
    TestGeoset square;
    square.vertices = 4;
    square.positions = {{{0, -1, -1}}, {{0, 1, -1}}, {{0, -1, 1}}, {{0, 1, 1}}};
    square.indices = {0, 1, 2, 2, 1, 3};
    square.groups = {1};
    square.palette = {0};
    g.geosets.push_back(square);
    PutStream(0x611, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(0x611, name);
    std::u16string names = std::u16string(name) + u'\0' + u'\0';
    MapFile::PropsSection s;
    MapFile::PropRecord sampling, plain;
    sampling.position[0] = plain.position[0] = kDistance;
    sampling.position[1] = -1.5f;
    plain.position[1] = 1.5f;
    sampling.flags = PROP_ALWAYS | PROP_POST;
    plain.flags = PROP_ALWAYS;
    s.props = {sampling, plain};
    MapFile::Bytes bytes = s.Write();
    Props* props = PropsImport(kRect, (u32)bytes.size(), bytes.data(), names.c_str(), false);
    ASSERT_NE(nullptr, props);
    const Vec3 camera = {0, 0, 0}, target = {kDistance, 0, 0};
    PropsUpdate(props, &camera, &target, 1000);
    Array<HGrModel> list;
    PropsDraw(props, false, 0.02f, 1, &list, nullptr);
    ASSERT_NE(nullptr, props->props[0]->model);
    ASSERT_NE(nullptr, props->props[1]->model);
    // A scene copy of an earlier frame in both models' slot 5; this frame has none.
    const u32 size[2] = {4, 4};
    void* chain = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    HGrTexture earlier = GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, size, 1, 0);
    GrImageFree(chain);
    for (u32 i = 0; i < 2; i++) ModelSetTexture(props->props[i]->model, 5, earlier);
    props->postTarget = earlier;
    list.count = 0;
    PropsDraw(props, false, 0.02f, 2, &list, nullptr);
    EXPECT_EQ(nullptr, props->postTarget);
    HGrTexture slot[2] = {}, second[2] = {};
    for (u32 i = 0; i < 2; i++) ModelGetTextures(props->props[i]->model, 5, &slot[i], &second[i]);
    EXPECT_EQ(nullptr, slot[0]) << "the sampling prop follows post-processing";
    EXPECT_NE(nullptr, slot[1]) << "the other keeps what it had";
    for (u32 i = 0; i < 2; i++) {
        HandleCloseSafe(slot[i]);
        HandleCloseSafe(second[i]);
    }
    PropsDestroy(props);
    HandleClose(earlier);
}

}  // namespace

}  // namespace propsdrawtest
