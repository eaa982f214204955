// Composite models: the file's animation alone, then the geometry of part files combined
// into it, rebuilt as often as the parts change.
#include <gtest/gtest.h>

#include <algorithm>

#include "Gr/GrCloth.h"
#include "Gr/GrCloud.h"
#include "Gr/GrModel.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestInteractive.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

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
    // A rebuild into the placeholder leaves the emitter nothing of the old model.
    const u32 hollow[2] = {0x701, 0x703};
    ModelRebuildFromFileIds(model, 2, hollow, nullptr);
    ASSERT_FALSE(ModelIsValid(model));
    EXPECT_EQ(nullptr, e->model);
    ModelRebuildFromFileIds(model, 1, one, nullptr);
    EXPECT_EQ(IGrModelFromHandle(m->grModel), e->model);
    // The parent goes first: the child that lives on lets go of the parent's graphics model
    // and of its link.
    HandleClose(model);
    EXPECT_EQ(nullptr, e->model);
    ModelInstance* c = ModelFromHandle(child, "test", 0);
    EXPECT_FALSE(c->flags & (MDL_INST_LINKED | MDL_INST_TAKES_OPACITY | MDL_INST_TAKES_SEQUENCE));
    HandleClose(child);
}

TEST_F(MdlCompositeTest, CombineFlagDropsTheBaseLinksAndTheirChildren) {
    MdlTestInteractive interactive;
    TestGeom g;
    g.geosets.push_back({});
    g.clouds = 1;
    g.emitters = {{0, 2}};  // shape 2: on a model surface
    PutStream(0x705, MDL_STREAM_BLOATED, MakeModel(g, TestAnim()));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, name);
    HModel model = ModelCreateComposite(name, kCompositeOrigin, MDL_CREATE_COMBINE, nullptr);
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    // Built once with the base's links; a child with a surface emitter hangs at 0x55.
    m->flags &= ~(u32)MDL_CREATE_COMBINE;
    const u32 ids[2] = {0x701, 0x702};
    ModelRebuildFromFileIds(model, 2, ids, nullptr);
    m->flags |= MDL_CREATE_COMBINE;
    FileMakeIdName(0x705, name);
    HModel child = ModelCreate(name, kCompositeOrigin, 0, nullptr);
    ModelAttach(model, 0x55, child, 0);
    ModelInstance* c = ModelFromHandle(child, "test", 0);
    EXPECT_TRUE(c->flags & MDL_INST_LINKED);
    EXPECT_EQ(1, m->childCount);
    const CloudEmitter* e = IGrCloudFromHandle(c->clouds[0].second)->emitters.data[0];
    EXPECT_EQ(IGrModelFromHandle(m->grModel), e->model);
    ModelRebuildFromFileIds(model, 2, ids, nullptr);
    EXPECT_TRUE(ModelIsValid(model));
    EXPECT_TRUE(m->linkStates.empty());
    // The dropped child is unlinked as a detach leaves it.
    EXPECT_EQ(0, m->childCount);
    EXPECT_FALSE(c->flags & (MDL_INST_LINKED | MDL_INST_TAKES_OPACITY | MDL_INST_TAKES_SEQUENCE));
    EXPECT_EQ(nullptr, e->model);
    // Without links bone 3 is no longer needed.
    EXPECT_EQ(3u, m->animation->bones.size());
    HandleClose(child);
    HandleClose(model);
}

// A base whose last spawn is the build's own attachment: every rebuild has it at its link
// location once, as ModelCreate of the same file has, and says nothing of a missing one.
TEST_F(MdlCompositeTest, TheBuildTimeSpawnHangsAtItsLinkAfterEveryRebuild) {
    wchar name[FILE_ID_NAME_CHARS], spawned[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x711, spawned);
    TestAnim a;
    a.bones.resize(4);
    for (u32 k = 1; k < 4; ++k) a.bones[k].flags = 1;
    a.links = {{0x55, {0, 0, 1}, 2}, {0x66, {0, 0, 2}, 3}};
    a.names = {spawned};
    a.spawns = {{0x7FFFFFFF, 0, 0}};
    TestGeom one;
    one.geosets.push_back({});
    PutStream(0x710, MDL_STREAM_BLOATED, MakeModel(one, a));
    TestAnim attachment;
    attachment.attachKey = 0x66;
    PutStream(0x711, MDL_STREAM_BLOATED, MakeModel(one, attachment));
    FileMakeIdName(0x710, name);
    HModel plain = ModelCreate(name, kCompositeOrigin, 0, nullptr);
    ModelInstance* p = ModelFromHandle(plain, "test", 0);
    ASSERT_EQ(1u, p->linkStates[1].children.size());
    TestLogCapture log;
    HModel model = ModelCreateComposite(name, kCompositeOrigin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    FileMakeIdName(0x701, name);
    HModel kept = ModelCreate(name, kCompositeOrigin, 0, nullptr);
    ModelAttach(model, 0x66, kept, 0);
    const u32 ids[2] = {0x701, 0x702};
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        ModelRebuildFromFileIds(model, 2, ids, nullptr);
        ASSERT_TRUE(ModelIsValid(model));
        ASSERT_EQ(2u, m->linkStates.size());
        const std::vector<ModelInstance*>& at66 = m->linkStates[1].children;
        ASSERT_EQ(2u, at66.size()) << rebuild;
        u32 spawns = 0;
        for (ModelInstance* c : at66) spawns += c->animation->word24 == 0x66;
        EXPECT_EQ(1u, spawns) << rebuild;
        EXPECT_NE(at66.end(), std::find(at66.begin(), at66.end(), ModelFromHandle(kept, "test", 0)));
        EXPECT_EQ(2, m->childCount);
    }
    EXPECT_EQ(0u, log.Count("missing link location"));
    HandleClose(kept);
    HandleClose(model);
    HandleClose(plain);
}

// A downloaded part that cannot be combined (here: it brings a light) leaves the composite
// the placeholder with a line that names it; the next rebuild from good parts builds again.
TEST_F(MdlCompositeTest, APartThatCannotBeCombinedLeavesThePlaceholder) {
    TestGeom lit;
    TestGeoset gs;
    gs.fvf = 0x7;
    gs.groups = {1};
    gs.palette = {1};
    gs.raw.assign(3 * 7, 0);
    lit.geosets.push_back(gs);
    lit.lights = {{0, 255, 255, 255}};
    PutStream(0x720, MDL_STREAM_BLOATED, MakeModel(lit, TestAnim()));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, name);
    HModel model = ModelCreateComposite(name, kCompositeOrigin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(model, "test", 0);
    const u32 bad[2] = {0x701, 0x720}, good[2] = {0x701, 0x702};
    TestLogCapture log;
    ModelRebuildFromFileIds(model, 2, bad, nullptr);
    EXPECT_TRUE(
        log.Has(2, "Model: part '0x000720' cannot be combined into '0x000700': it has lights, lightning or streaks"));
    EXPECT_FALSE(ModelIsValid(model));
    EXPECT_TRUE(m->geometry->geosets.empty());
    EXPECT_EQ(4u, m->animation->bones.size());
    ModelRebuildFromFileIds(model, 2, good, nullptr);
    EXPECT_TRUE(ModelIsValid(model));
    ASSERT_EQ(1u, m->geometry->geosets.size());
    EXPECT_EQ(6u, m->geometry->geosets[0].vertexCount);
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
