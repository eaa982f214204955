// Composite models: the file's animation alone, then the geometry of part files combined
// into it, rebuilt as often as the parts change.
#include <gtest/gtest.h>

#include "Gr/GrCloth.h"
#include "Gr/GrCloud.h"
#include "Gr/GrModel.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestInteractive.h"
#include "Mdl/MdlTestModel.h"

namespace {

const f32 kCompositeOrigin[3] = {0, 0, 0};

// A part file of one triangle skinned to one bone, in the format combining takes
// (position, palette word, normal).
std::vector<u8> PartFile(u32 bone, f32 x) {
    TestGeom g;
    TestGeoset gs;
    gs.fvf = 0x7;
    gs.groups = {1};
    gs.palette = {bone};
    for (u32 v = 0; v < 3; ++v) {
        f32 p[3] = {x + (f32)v, (f32)(v & 1), 0};
        for (f32 c : p) gs.raw.push_back(*(const u32*)&c);
        gs.raw.push_back(0);
        const f32 n[3] = {0, 0, 1};
        for (f32 c : n) gs.raw.push_back(*(const u32*)&c);
    }
    g.geosets.push_back(gs);
    return MakeModel(g, TestAnim());
}

struct MdlCompositeTest : ::testing::Test {
    Archive archive{"mdl_composite.dat"};
    void SetUp() override {
        TestAnim a;
        a.bones.resize(4);
        for (u32 k = 1; k < 4; ++k) a.bones[k].flags = 1;  // children of bone 0
        a.links = {{0x55, {0, 0, 1}, 2}, {0x66, {0, 0, 2}, 3}};
        PutStream(0x700, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
        PutStream(0x701, MDL_STREAM_BLOATED, PartFile(1, 0));
        PutStream(0x702, MDL_STREAM_BLOATED, PartFile(2, 10));
        TestGeom empty;
        PutStream(0x703, MDL_STREAM_BLOATED, MakeModel(empty, TestAnim()));
        TestGeom cape;
        TestCloth cloth;
        cloth.palette = {3};
        cape.cloth.push_back(cloth.Record());
        PutStream(0x704, MDL_STREAM_BLOATED, MakeModel(cape, TestAnim()));
    }
    void TearDown() override { ModelFileCacheFlush(); }
};

TEST_F(MdlCompositeTest, PartsCombineIntoOneDrawableModel) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, name);
    HModel model = ModelCreateComposite(name, kCompositeOrigin, 0, nullptr);
    EXPECT_FALSE(ModelIsValid(model));  // no geometry yet
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    EXPECT_TRUE(m->geometry->name.empty());
    EXPECT_NE(nullptr, m->animation->copyOf);
    // Children stay at link keys that survive the rebuild.
    FileMakeIdName(0x701, name);
    HModel stays = ModelCreate(name, kCompositeOrigin, 0, nullptr), goes = ModelCreate(name, kCompositeOrigin, 0, nullptr);
    ModelAttach(model, 0x55, stays, 0);
    ModelAttach(model, 0x66, goes, 0);
    ModelPlayDeformers(model, 1, 0.5f, 0);  // none in these files: nothing to keep

    const u32 ids[2] = {0x701, 0x702};
    ModelRebuildFromFileIds(model, 2, ids, nullptr);
    EXPECT_TRUE(ModelIsValid(model));
    // One material and no visibility object: both triangles in one geoset.
    ASSERT_EQ(1u, m->geometry->geosets.size());
    EXPECT_EQ(6u, m->geometry->geosets[0].vertexCount);
    EXPECT_EQ(1u, IGrModelFromHandle(ModelGetGrModel(model))->parts.count);
    // Bone 3 carries the 0x66 link, bones 1 and 2 skin the parts, bone 0 is their root.
    EXPECT_EQ(4u, m->animation->bones.size());
    ASSERT_EQ(2u, m->linkStates.size());
    for (const ModelLinkState& l : m->linkStates) EXPECT_EQ(1u, l.children.size()) << std::hex << l.key;

    // Rebuilt from one part: the geometry shrinks; the children keep their link keys.
    const u32 one[1] = {0x702};
    ModelRebuildFromFileIds(model, 1, one, nullptr);
    ASSERT_EQ(1u, m->geometry->geosets.size());
    EXPECT_EQ(3u, m->geometry->geosets[0].vertexCount);
    // A part without geometry leaves the model a placeholder.
    const u32 hollow[2] = {0x701, 0x703};
    ModelRebuildFromFileIds(model, 2, hollow, nullptr);
    EXPECT_FALSE(ModelIsValid(model));
    EXPECT_TRUE(m->geometry->geosets.empty());
    HandleClose(stays);
    HandleClose(goes);
    HandleClose(model);
}

// A child whose emitter spawns on its parent's surface follows the parent's new graphics
// model through every rebuild.
TEST_F(MdlCompositeTest, SurfaceEmittersOfChildrenFollowTheRebuild) {
    MdlTestInteractive interactive;
    TestGeom g;
    g.geosets.push_back({});
    g.clouds = 1;
    g.emitters = {{0, 2}};  // shape 2: on a model surface
    PutStream(0x705, MDL_STREAM_BLOATED, MakeModel(g, TestAnim()));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, name);
    HModel model = ModelCreateComposite(name, kCompositeOrigin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    const u32 two[2] = {0x701, 0x702}, one[1] = {0x702};
    ModelRebuildFromFileIds(model, 2, two, nullptr);
    FileMakeIdName(0x705, name);
    HModel child = ModelCreate(name, kCompositeOrigin, 0, nullptr);
    ModelAttach(model, 0x55, child, 0);
    const CloudEmitter* e = IGrCloudFromHandle(ModelFromHandle(child, "test", 0)->clouds[0].second)->emitters.data[0];
    EXPECT_EQ(IGrModelFromHandle(m->grModel), e->model);
    ModelRebuildFromFileIds(model, 1, one, nullptr);
    ASSERT_TRUE(ModelIsValid(model));
    EXPECT_EQ(IGrModelFromHandle(m->grModel), e->model);
    HandleClose(child);
    HandleClose(model);
}

TEST_F(MdlCompositeTest, CombineFlagDropsTheBaseLinksAndTheirChildren) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, name);
    HModel model = ModelCreateComposite(name, kCompositeOrigin, MDL_CREATE_COMBINE, nullptr);
    FileMakeIdName(0x701, name);
    HModel child = ModelCreate(name, kCompositeOrigin, 0, nullptr);
    ModelAttach(model, 0x55, child, 0);
    ModelInstance* c = ModelFromHandle(child, "test", 0);
    EXPECT_TRUE(c->flags & MDL_INST_LINKED);
    const u32 ids[2] = {0x701, 0x702};
    ModelRebuildFromFileIds(model, 2, ids, nullptr);
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    EXPECT_TRUE(ModelIsValid(model));
    EXPECT_TRUE(m->linkStates.empty());
    EXPECT_FALSE(c->flags & MDL_INST_LINKED);
    // Without links bone 3 is no longer needed.
    EXPECT_EQ(3u, m->animation->bones.size());
    HandleClose(child);
    HandleClose(model);
}

TEST_F(MdlCompositeTest, ClothOfAPartBecomesAPartOfTheModel) {
    MdlTestInteractive interactive;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, name);
    HModel model = ModelCreateComposite(name, kCompositeOrigin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    const u32 ids[2] = {0x701, 0x704};
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        ModelRebuildFromFileIds(model, 2, ids, nullptr);
        ASSERT_TRUE(ModelIsValid(model));
        ASSERT_EQ(1u, m->geometry->clothCount);
        ASSERT_EQ(1u, m->cloth.size());
        CIGrModel* gm = IGrModelFromHandle(ModelGetGrModel(model));
        ASSERT_EQ(2u, gm->parts.count);
        EXPECT_EQ((GrDynGeometry*)IGrClothFromHandle(m->cloth[0]), gm->parts.data[1].dynaset);
        // Bone 1 skins the triangle, bone 3 the cloth: deforming 0 and 1 (bone 2 only
        // carries a link).
        EXPECT_EQ((std::vector<u32>{1}), m->geometry->cloths[0].palette);
        Array<HGrModel> draw;
        ModelUpdate(model, &draw, 0.05f, 0);
    }
    HandleClose(model);
}

}  // namespace
