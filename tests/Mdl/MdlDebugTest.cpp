// Model debug display: colours by part count, mip-level tinted textures and the extent
// debug model.
#include <gtest/gtest.h>

#include <string.h>

#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

TEST(MdlDebug, PartCountColours) {
    const std::pair<u32, u32> cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFCCFFCC}, {5, 0xFF00FF00}, {6, 0xFF33FF00},
                                         {10, 0xFFFFFF00}, {11, 0xFFFFCC00}, {14, 0xFFFF3300}, {15, 0xFFFF0000},
                                         {20, 0xFFFF0000}};
    for (auto& c : cases) EXPECT_EQ(c.second, ModelPartCountColour(c.first)) << c.first;
}

// A DXT1 picture on disk whose blocks alternate between four- and three-colour mode.
std::u16string SaveDxt1(const char* file, u32 w, u32 h) {
    const u32 size[2] = {w, h};
    void* chain = GrImageAllocate(IMG_FORMAT_DXT1, size, 0, nullptr);
    void* levels[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels(chain, levels);
    u32 lw = w, lh = h;
    for (u32 l = 0; l < n; ++l) {
        u32 blocks = ((lw + 3) / 4) * ((lh + 3) / 4);
        for (u32 b = 0; b < blocks; ++b) {
            const u16 words[4] = {(u16)(b & 1 ? 0x0010 : 0x1234), (u16)(b & 1 ? 0x1234 : 0x0010), 0, 0};
            memcpy((u8*)levels[l] + 8ull * b, words, 8);
        }
        lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1;
    }
    std::string posix = std::string(TestDataRoot()) + "/" + file;
    std::u16string name = TestClientPath(posix);
    EXPECT_EQ(1u, GrImageSave(name.c_str(), levels, nullptr, IMG_FORMAT_DXT1, size, 0));
    GrImageFree(chain);
    return name;
}

TEST(MdlDebug, MipLevelTints) {
    std::u16string good = SaveDxt1("tint_good.dds", 256, 128), odd = SaveDxt1("tint_odd.dds", 100, 64);
    auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"tint.mdl");
    g->textureNames = {good, odd};
    TestLogCapture log;
    ModelGeometryBuildTints(g);
    ASSERT_EQ(2u, g->tintCache.size());
    auto* d = (CIGrTexture2dData*)IGrTextureFromHandle(g->tintCache[0])->data;
    ASSERT_EQ(8u, d->levels);  // 256 x 128 down to 2 x 1
    void* levels[IMG_MAX_LEVELS];
    ASSERT_EQ(8u, d->LevelTable(levels));
    auto words = [&](u32 level, u32 block) {
        u16 w[2];
        memcpy(w, (u8*)levels[level] + 8 * block, 4);
        return std::make_pair(w[0], w[1]);
    };
    EXPECT_EQ(std::make_pair((u16)0x1234, (u16)0x0010), words(0, 0));
    EXPECT_EQ(std::make_pair((u16)0xF800, (u16)0xF000), words(1, 0));
    EXPECT_EQ(std::make_pair((u16)0xF000, (u16)0xF800), words(1, 1));  // three-colour mode kept
    EXPECT_EQ(std::make_pair((u16)0x07E0, (u16)0x07D0), words(2, 0));
    for (u32 l = 3; l < 8; ++l) EXPECT_EQ(std::make_pair((u16)0x001F, (u16)0x001E), words(l, 0)) << l;
    EXPECT_EQ(1u, log.Count("MdlTex: Invalid texture dimensions for '"));
    EXPECT_EQ(IGrTextureFromHandle(ModelDefaultTexture(MDL_TEX_WHITE))->data, IGrTextureFromHandle(g->tintCache[1])->data);
    ModelFileCacheRelease(g, 1);
    ModelFileCacheFlush();
}

TEST(MdlDebug, ShadingAndExtentModels) {
    Archive archive("mdl_debug.dat");
    TestGeom geom;
    geom.geosets.push_back({});
    geom.geosets.push_back({});
    PutStream(0xA00, MDL_STREAM_BLOATED, MakeModel(geom, TestAnim()));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0xA00, name);
    const f32 origin[3] = {0, 0, 0};
    HModel h = ModelCreate(name, origin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(h, "test", 0);
    ModelSetDebugShading(h, 2);
    EXPECT_EQ(2u, m->debugShading);
    EXPECT_TRUE(m->flags & 0x1000);
    EXPECT_EQ(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_FLAT)), IGrMaterialFromHandle(m->mainMaterials->materials[0]));
    ModelSetDebugShading(h, 0);
    EXPECT_NE(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_FLAT)), IGrMaterialFromHandle(m->mainMaterials->materials[0]));
    ModelSetDebugMaterial(h, 7);
    ASSERT_NE(nullptr, m->debugModel);
    Array<HGrModel> draw;
    ModelUpdate(h, &draw, 0.01f, 0);
    bool drawn = false;
    for (u32 i = 0; i < draw.count; ++i) drawn = drawn || draw.data[i] == m->debugModel;
    EXPECT_TRUE(drawn);
    ModelSetDebugMaterial(h, 9);  // no lights: no model
    EXPECT_EQ(nullptr, m->debugModel);
    ModelSetDebugMaterial(h, 0);
    HandleClose(h);
    ModelFileCacheFlush();
}

}  // namespace

namespace {

// A record of the collision stream's obstacle points: path map, flags, then x, y, z.
void Point(Bytes* b, u8 kind, u8 flags, f32 x, f32 y, f32 z) {
    b->u8_(kind).u8_(flags).u8_(0).u8_(0).f32_(x).f32_(y).f32_(z);
}

// The debug models of the collision stream (hulls, walls, markers) and of the geosets
// (normals, bone-weight counts).
TEST(MdlDebug, CollisionNormalAndWeightModels) {
    Archive archive("mdl_debug2.dat");
    TestGeom geom;
    geom.hullHeights = {10};
    TestGeoset weighted;
    weighted.fvf = 0x3;  // position and palette word
    weighted.groups = {2};
    weighted.palette = {0, 0};
    for (u32 v = 0; v < 3; ++v) weighted.raw.insert(weighted.raw.end(), {0, 0, 0, 0});
    geom.geosets = {TestGeoset(), weighted};
    PutStream(0xA10, MDL_STREAM_BLOATED, MakeModel(geom, TestAnim()));
    // Two hulls: a 20-unit cube (stored kind 0, flags 12) and a half space cut to a slab
    // (stored kind 3, flags 4).
    Bytes shapes;
    shapes.u32_(1).u32_(2).u32_(0).u32_(6);
    const f32 axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (auto& a : axes) shapes.f32_(a[0]).f32_(a[1]).f32_(a[2]).f32_(-10);
    shapes.u32_(3).u32_(2).f32_(0).f32_(0).f32_(1).f32_(-5).f32_(0).f32_(0).f32_(-1).f32_(-5);
    // A polyline of two points, then a seed point.
    Bytes obstacles;
    obstacles.u32_(2).u32_(3);
    Point(&obstacles, 0, 0, 0, 0, 0);
    Point(&obstacles, 0, 2, 100, 0, 0);
    Point(&obstacles, 1, 1, 50, 50, 0);
    PutStream(0xA10, MDL_STREAM_COLLISION, MakeImage(2, {{4011, shapes.b}, {4004, obstacles.b}}));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0xA10, name);
    const f32 origin[3] = {0, 0, 0};
    HModel h = ModelCreate(name, origin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(h, "test", 0);
    ASSERT_TRUE(ModelIsValid(h));
    auto parts = [&]() {
        std::vector<std::pair<u32, u32>> out;  // {index count, colour}
        if (!m->debugModel) return out;
        CIGrModel* dm = IGrModelFromHandle(m->debugModel);
        for (u32 i = 0; i < dm->parts.count; ++i)
            out.push_back(
                {dm->parts.data[i].geoset ? dm->parts.data[i].geoset->indices.count : 0, dm->parts.data[i].colour});
        return out;
    };
    using Parts = std::vector<std::pair<u32, u32>>;
    // Hulls: the cube's six faces of two triangles each; the slab is unbounded sideways, so
    // its two faces are squares too.
    ModelSetDebugMaterial(h, 1);
    EXPECT_EQ((Parts{{36, 0x60CF6060}, {12, 0x60FFFF00}}), parts());
    // The geometry's hull, then the wall quad of the kind-0 polyline.
    ModelSetDebugMaterial(h, 2);
    Parts two = parts();
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(6u, two[1].first);
    ModelSetDebugMaterial(h, 3);
    EXPECT_EQ((Parts{two[0], two[1], {36, 0x60CF6060}, {12, 0x60FFFF00}}), parts());
    // Markers: the ribbon of the segment and the square of the seed point.
    ModelSetDebugMaterial(h, 4);
    EXPECT_EQ((Parts{{6, 0xFFFFFFFF}, {6, 0xFFFFFFFF}}), parts());
    // Normals: three lines per triangle; the debug model mirrors the instance's bones.
    ModelSetDebugMaterial(h, 5);
    Parts five = parts();
    ASSERT_EQ(2u, five.size());
    EXPECT_EQ(9u, five[0].first);
    EXPECT_TRUE(m->flags & MDL_INST_DEBUG_MIRROR);
    // Weights: the second geoset's vertices blend two bones: red.
    ModelSetDebugMaterial(h, 6);
    ASSERT_EQ(2u, parts().size());
    GrGeoset* w = IGrModelFromHandle(m->debugModel)->parts.data[1].geoset;
    u32 colour;
    memcpy(&colour, w->vertexData->bytes.data + 16, 4);
    EXPECT_EQ(0xFFFF0000u, colour);
    ModelSetDebugMaterial(h, 0);
    EXPECT_EQ(nullptr, m->debugModel);
    EXPECT_FALSE(m->flags & MDL_INST_DEBUG_MIRROR);
    HandleClose(h);
    ModelFileCacheFlush();
}

}  // namespace
