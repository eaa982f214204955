// Cloth in model instances: the loader's checks of cloth records, the cloth parts of the
// graphics model, their bones, level of detail, materials and visibility.
#include <gtest/gtest.h>

#include <math.h>

#include "Base/Rtl/Prop.h"
#include "Gr/GrBuild.h"
#include "Gr/GrCloth.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestInteractive.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

const f32 kClothModelOrigin[3] = {0, 0, 0};

using Interactive = MdlTestInteractive;

// Holds one model at a time. TearDown runs before the members are destroyed, so the model is
// closed and the file cache flushed while the archive is still open.
struct MdlClothModelTest : ::testing::Test {
    Archive archive{"mdl_cloth.dat"};
    Interactive interactive;
    HModel model = nullptr;
    void TearDown() override {
        if (model) HandleClose(model);
        ModelFileCacheFlush();
    }
    // Stores the geometry and animation as the bloated stream of the given id and loads the model
    // by the name made from that id. The member model is overwritten without being closed, so a
    // test that calls this repeatedly must close the previous model first and set it to null, or
    // TearDown would close it again.
    ModelInstance* Create(u32 id, const TestGeom& g, const TestAnim& a = TestAnim()) {
        PutStream(id, MDL_STREAM_BLOATED, MakeModel(g, a));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, name);
        model = ModelCreateAt(name, kClothModelOrigin);
        return ModelFromHandle(model, "test", 0);
    }
    // A geoset, a cloud and a cloth: the cloth is the third part.
    static TestGeom WithCloth(const TestCloth& c) {
        TestGeom g;
        g.geosets.push_back({});
        g.clouds = 1;
        g.cloth.push_back(c.Record());
        return g;
    }
};

GrVec3 Place(const GrMatrix& m, GrVec3 p) {
    GrVec3 r;
    GrMatrixTransformPoint(&r, &m, &p);
    return r;
}

f32 ClothModelDistance(const GrVec3& a, const GrVec3& b) {
    return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(MdlClothModelTest, ClothPartFollowsTheCloudsAndHangsFromItsBone) {
    TestAnim a;
    a.seqs = {{1, 0, 100000, 1}};  // a loop offset: no blend with the sequence's end
    // The bone travels 100 units in 100000 time units, which is one second. Ten updates of 0.05 s
    // therefore reach time 50000 and x = 50.
    a.bones[0].translation = {{0, {0, 0, 0}}, {100000, {100, 0, 0}}};
    ModelInstance* m = Create(1, WithCloth(TestCloth()), a);
    ASSERT_TRUE(ModelIsValid(model));
    ASSERT_EQ(1u, m->cloth.size());
    EXPECT_TRUE(m->flags & MDL_INST_ANIMATE_ALWAYS);
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    ASSERT_EQ(3u, gm->parts.count);
    EXPECT_EQ(2u, ModelFirstClothPart(m));
    CIGrCloth* cloth = IGrClothFromHandle(m->cloth[0]);
    // The graphics part draws straight from the instance's own cloth object, not from a second
    // one.
    EXPECT_EQ((GrDynGeometry*)cloth, gm->parts.data[2].dynaset);
    EXPECT_EQ(IGrMaterialFromHandle(m->mainMaterials->materials[0]), gm->parts.data[2].material);
    EXPECT_EQ(2u, cloth->pinnedCount);
    EXPECT_EQ(0u, cloth->flags & GR_CLOTH_TWO_SIDED);
    EXPECT_EQ(4u, cloth->layers[0].constraints.count);

    // Half a second of frames: the bone has moved about 50 units along x. The pinned
    // vertices sit where the bone puts them, the free ones hang below (+z) within reach.
    Array<HGrModel> draw;
    for (int i = 0; i < 10; ++i) ModelUpdate(model, &draw, 0.05f, 0);
    u32 count = 0;
    const GrMatrix* bones = nullptr;
    IGrModelGetPartTransforms(gm, 2, &count, &bones);
    ASSERT_EQ(1u, count);
    EXPECT_NEAR(50, bones[0].m[0][3], 5);
    const GrVec3* p = cloth->layers[0].positions;
    // Rest positions of the two pinned vertices, carried through the bone's current matrix.
    const GrVec3 top[2] = {Place(bones[0], {0, 0, 0}), Place(bones[0], {10, 0, 0})};
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(0, ClothModelDistance(top[k], p[k]), 1e-3) << k;
    for (int k = 2; k < 4; ++k) {
        // Free vertex k hangs from pinned vertex k - 2, so 2 is compared with 0 and 3 with 1. The
        // wide tolerance leaves room for the swing and for some stretch.
        EXPECT_GT(p[k].z, 5) << k;
        EXPECT_NEAR(10, ClothModelDistance(p[k - 2], p[k]), 1.0) << k;
    }
}

// A bone track may stretch the anchor unevenly: the cloth still steps and keeps a bound.
TEST_F(MdlClothModelTest, ClothOnAnUnevenlyScaledBoneSteps) {
    TestAnim a;
    a.bones[0].scale = {{0, {1, 2, 1}}, {100000, {1, 3, 1}}};
    ModelInstance* m = Create(5, WithCloth(TestCloth()), a);
    Array<HGrModel> draw;
    for (int i = 0; i < 3; ++i) ModelUpdate(model, &draw, 0.05f, 0);
    CIGrCloth* cloth = IGrClothFromHandle(m->cloth[0]);
    // The reset that a new cloth waits for has been carried out, so the updates really stepped it.
    EXPECT_FALSE(cloth->resetPending);
    EXPECT_GT(cloth->bounds.radius, 0);
}

// Every kind of record steps and draws: two-sided, a palette group per vertex with and
// without pin weights, two palette groups.
TEST_F(MdlClothModelTest, ClothsOfEveryKindDraw) {
    struct Case {
        const char* what;
        void (*change)(TestCloth*);
    } cases[] = {
        {"plain", [](TestCloth*) {}},
        {"two-sided", [](TestCloth* c) { c->flags |= 0x1; }},
        {"a word per vertex with pin weights",
         [](TestCloth* c) {
             // One weight for each of the two free vertices; a list of any other length is
             // refused, as BrokenClothRecordsFailTheGeometry shows with a single weight.
             c->flags |= 0x40;
             c->pins = {0.5f, 1};
         }},
        {"a word per vertex without pin weights", [](TestCloth* c) { c->flags |= 0x40; }},
        {"two palette groups",
         [](TestCloth* c) {
             // The group sizes must add up to the palette length, here 1 + 2 = 3 entries. The
             // words then choose between groups 0 and 1.
             c->groups = {1, 2};
             c->palette = {0, 0, 0};
             c->words = {0, 1};
         }},
    };
    u32 id = 40;
    for (const Case& k : cases) {
        TestCloth c;
        k.change(&c);
        ModelInstance* m = Create(id++, WithCloth(c));
        ASSERT_EQ(1u, m->cloth.size()) << k.what;
        Array<HGrModel> draw;
        for (int i = 0; i < 2; ++i) ModelUpdate(model, &draw, 0.05f, 0);
        CIGrCloth* cloth = IGrClothFromHandle(m->cloth[0]);
        u32 n = cloth->VertexCount(), indices = cloth->IndexCount();
        // A two-sided cloth outputs its four vertices twice, once for each side.
        EXPECT_EQ((c.flags & 0x1) ? 8u : 4u, n) << k.what;
        // vertexSize is in bytes, so dividing by 4 gives the number of floats per vertex.
        std::vector<f32> out(n * cloth->vertexSize / 4);
        std::vector<u16> idx(indices);
        std::vector<GrMatrix> palette(cloth->groupCount);
        for (GrMatrix& p : palette) GrMatrixIdentity(&p);
        u32 transformed = 0;
        // Turns an engine assertion into an exception, so that it can be reported with the name of
        // the case and the loop goes on.
        EdAssertCatcher catcher;
        try {
            cloth->OutputVertices(n, out.data(), cloth->Format(), indices, idx.data(), palette.data(), nullptr,
                                  &transformed, 0);
        } catch (const EdAssertion& a) {
            ADD_FAILURE() << k.what << ": " << a.file << " " << a.line;
        }
        EXPECT_EQ(1u, transformed) << k.what;
        for (f32 v : out) ASSERT_TRUE(isfinite(v)) << k.what;
        // Closed inside the loop because Create would overwrite the handle; the null keeps
        // TearDown from closing it a second time.
        HandleClose(model);
        model = nullptr;
    }
}

TEST_F(MdlClothModelTest, CoarseLayerFollowsTheLevelOfDetail) {
    // A strip of three rows; the simulation mesh is the top two, the bottom row bound to it.
    TestCloth c;
    c.flags = 0;
    c.positions = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {10, 0, 10}, {0, 0, 20}, {10, 0, 20}};
    c.indices = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
    // Pairs of vertices. The top edge 0-1 is absent: both of its ends are pinned, so there is no
    // distance to solve for.
    c.edges = {1, 2, 0, 2, 1, 3, 2, 3, 2, 4, 3, 4, 3, 5, 4, 5};
    c.simVertices = 4;
    c.simIndices = {0, 1, 2, 1, 3, 2};
    c.simEdges = {1, 2, 0, 2, 1, 3, 2, 3};
    // One row of three simulation vertices for each vertex outside the simulation mesh, here 4 and
    // 5. Every entry must be below simVertices.
    c.boundVertices = {1, 3, 2, 1, 3, 2};
    c.boundWeights = {0, -1, 2, 0, 1, 0};
    ModelInstance* m = Create(2, WithCloth(c));
    CIGrCloth* cloth = IGrClothFromHandle(m->cloth[0]);
    // Layer 0 is the full mesh of six vertices and layer 1 the simulation mesh of four, with the
    // four edges of simEdges as its constraints.
    ASSERT_EQ(2u, cloth->layerCount);
    EXPECT_EQ(4u, cloth->layerVertexCount[1]);
    EXPECT_EQ(4u, cloth->layers[1].constraints.count);
    Array<HGrModel> draw;
    // The camera looks along +y at the model in the origin, from 100 or 900 units away.
    const f32 forward[3] = {0, 1, 0}, near[3] = {0, -100, 0}, far[3] = {0, -900, 0};
    struct {
        const f32* camera;
        u32 updateFlags, layer, coarse;
    } cases[] = {
        {near, 0, 0, 0},
        {far, MDL_UPDATE_KEEP_DETAIL, 0, 0},  // the level and the cloth's mode stay
        {far, 0, 1, MDL_STATE_CLOTH_COARSE},
        {near, 0, 0, 0},
    };
    for (auto& k : cases) {
        ModelViewChanged(k.camera, forward);
        ModelUpdate(model, &draw, 0.05f, k.updateFlags);
        EXPECT_EQ(k.layer, cloth->currentLayer) << k.camera[1];
        EXPECT_EQ(k.coarse, m->state & MDL_STATE_CLOTH_COARSE) << k.camera[1];
    }
    // The view is not tied to a model, so it is put back for the tests that run after this one.
    ModelViewChanged(kClothModelOrigin, forward);
}

TEST_F(MdlClothModelTest, ClothTakesFadedMaterialsAndItsVisibilityTrack) {
    TestAnim a;
    // Hidden from 10000 to 30000. The times 20000 and 40000 used at the end lie inside and after
    // that span.
    a.visibility = {{10000, 30000}};
    TestGeom g = WithCloth(TestCloth());
    g.visLists = {{{4, 0}}};
    ModelInstance* m = Create(3, g, a);
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    // A faded material of its own, so that the two sets differ.
    const u8 grey[4] = {0x80, 0x80, 0x80, 0x80};
    HGrMaterial own = GrBuildColorMaterial(grey, 0, 0);
    // The set's original handle is kept and put back before the test closes its own material;
    // otherwise the set would be left holding a closed handle.
    HGrMaterial kept = m->fadedMaterials->materials[0];
    m->fadedMaterials->materials[0] = own;
    CIGrMaterial* main = IGrMaterialFromHandle(m->mainMaterials->materials[0]);
    CIGrMaterial* faded = IGrMaterialFromHandle(own);
    // An opacity below 255 switches the geoset and the cloth to the faded set, and 255 brings the
    // main set back.
    ModelApplyOpacity(m, 128, false);
    EXPECT_EQ(faded, gm->parts.data[0].material);
    EXPECT_EQ(faded, gm->parts.data[2].material);
    EXPECT_EQ(main, gm->parts.data[1].material);  // the cloud keeps its own
    // The part colours carry the opacity to the cloth; the parameter colour reaches it too.
    ModelUpdatePartColors(m);
    // The top byte of a part colour is its alpha, which here equals the opacity of 128.
    EXPECT_EQ(128u, gm->parts.data[2].colour >> 24);
    m->materialParams[0][0] = 1.0f;
    ModelApplyParamColour(m);
    // The parameter value 1.0 becomes 0xFF in the byte below the alpha. The alpha itself now reads
    // 0xFF and no longer the 128 from the step before.
    EXPECT_EQ(0xFFFF0000u, gm->parts.data[2].colour);
    ModelApplyOpacity(m, 255, false);
    EXPECT_EQ(main, gm->parts.data[2].material);
    m->fadedMaterials->materials[0] = kept;
    HandleClose(own);
    // The track hides its targets until its second key.
    m->primary.time = 20000;
    ModelUpdateVisibility(m);
    EXPECT_EQ(0u, gm->parts.data[2].visible);
    m->primary.time = 40000;
    ModelUpdateVisibility(m);
    EXPECT_EQ(1u, gm->parts.data[2].visible);
}

TEST_F(MdlClothModelTest, CollidersOnBonesTheModelHas) {
    TestCloth c;
    // Collider records are made of u32 words, so floats are stored by their bit pattern and not
    // converted.
    auto word = [](f32 f) {
        u32 w;
        memcpy(&w, &f, 4);
        return w;
    };
    // A sphere on bone 0 and one on bone 7, which no part of the model uses.
    c.items = {{0, 2, word(5), word(0), word(5), 0, 0, 0, word(2)}, {7, 2, 0, 0, 0, 0, 0, 0, word(2)}};
    TestLogCapture log;
    ModelInstance* m = Create(4, WithCloth(c));
    CIGrCloth* cloth = IGrClothFromHandle(m->cloth[0]);
    // A collider on a bone the model lacks is skipped and logged once, while the cloth and its
    // other collider stay. An unknown collider type, by contrast, fails the whole geometry.
    ASSERT_EQ(1u, cloth->colliders.count);
    EXPECT_EQ(2u, cloth->colliders.data[0].type);
    EXPECT_EQ(5.0f, cloth->colliders.data[0].point.z);
    EXPECT_EQ(1u, log.Count("Model: cloth 0 of '0x000004' has a collider on bone 7 of 1"));
    Array<HGrModel> draw;
    // Steps the cloth once with the remaining collider, which must not reach for bone 7.
    ModelUpdate(model, &draw, 0.05f, 0);
}

// Records that would make the simulation index past its data fail the geometry with code 16.
TEST_F(MdlClothModelTest, BrokenClothRecordsFailTheGeometry) {
    struct Case {
        const char* what;
        void (*change)(TestCloth*);
    } cases[] = {
        {"vertex word past the palette groups",
         [](TestCloth* c) {
             // The same words are accepted in ClothsOfEveryKindDraw, where the record has two
             // groups.
             c->words = {0, 1};
         }},
        {"render index past the vertices", [](TestCloth* c) { c->indices[5] = 4; }},
        {"edge past the vertices", [](TestCloth* c) { c->edges[7] = 9; }},
        {"five texture sets", [](TestCloth* c) { c->texSets = 5; }},
        {"no iterations", [](TestCloth* c) { c->iterations = 0; }},
        {"zero weight", [](TestCloth* c) { c->weight = 0; }},
        {"more locked vertices than vertices", [](TestCloth* c) { c->locked = 5; }},
        {"nothing pinned and no word per vertex", [](TestCloth* c) { c->locked = 0; }},
        {"group of five bones",
         [](TestCloth* c) {
             // The sizes and the palette agree at five entries, so it is the size of the group
             // that is refused.
             c->groups = {5}, c->palette = {0, 1, 2, 3, 4};
         }},
        {"group sizes short of the palette",
         [](TestCloth* c) {
             // The palette is longer than the sum of the group sizes, which leaves an entry that
             // no group owns.
             c->palette = {0, 1};
         }},
        {"material past the materials", [](TestCloth* c) { c->material = 1; }},
        {"collider of an unknown type",
         [](TestCloth* c) {
             c->items = {{0, 3, 0, 0, 0, 0, 0, 0, 0}};
         }},
        {"pin weights not one per free vertex", [](TestCloth* c) { c->pins = {0.5f}; }},
        {"simulation mesh below the locked count",
         [](TestCloth* c) {
             c->flags = 0;
             // The two pinned vertices must be part of the simulation mesh, so one vertex is too
             // few.
             c->simVertices = 1;
         }},
        {"bound vertex outside the simulation mesh",
         [](TestCloth* c) {
             c->flags = 0;
             c->simVertices = 3;
             c->simIndices = {0, 1, 2};
             // With three simulation vertices the valid indices are 0 to 2. Vertex 3 exists in the
             // render mesh but is not simulated.
             c->boundVertices = {0, 1, 3};
             c->boundWeights = {1, 0, 0};
         }},
    };
    u32 id = 10;
    for (const Case& k : cases) {
        TestCloth c;
        k.change(&c);
        TestLogCapture log;
        ModelInstance* m = Create(id, WithCloth(c));
        // The code must be logged exactly once per load. The model instance is still created, and
        // its geometry simply reports no cloth.
        EXPECT_EQ(1u, log.Count("(16)")) << k.what;
        EXPECT_EQ(0u, m->geometry->clothCount) << k.what;
        EXPECT_TRUE(m->cloth.empty()) << k.what;
        HandleClose(model);
        model = nullptr;
        ++id;
    }
    // A record cut short, and bytes after the last record.
    for (int extra : {-1, 1}) {
        TestGeom g = WithCloth(TestCloth());
        // Removing the last byte leaves the record short, while adding one leaves a byte that
        // belongs to no record; both must fail like a bad value.
        if (extra < 0) g.cloth[0].b.pop_back();
        else g.cloth[0].u8_(0);
        TestLogCapture log;
        ModelInstance* m = Create(id++, g);
        EXPECT_EQ(1u, log.Count("(16)")) << extra;
        EXPECT_TRUE(m->cloth.empty());
        HandleClose(model);
        model = nullptr;
    }
}

}  // namespace
