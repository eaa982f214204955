// Lightning and streaks in model instances: their parts after the geosets, clouds and cloth,
// the link locations and parameter points they follow, their colour keys, the records the
// build refuses; and the named constants that follow their tracks onto the parts.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "Gr/GrCloth.h"
#include "Gr/GrLightning.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrStreak.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestInteractive.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

namespace {

const f32 kEffectPartsOrigin[3] = {0, 0, 0};

struct MdlEffectPartsTest : ::testing::Test {
    Archive archive{"mdl_effect_parts.dat"};
    MdlTestInteractive interactive;
    HModel model = nullptr;
    void TearDown() override {
        Close();
        ModelFileCacheFlush();
    }
    void Close() {
        if (model) HandleClose(model);
        model = nullptr;
    }
    ModelInstance* Create(u32 id, const TestGeom& g, const TestAnim& a) {
        PutStream(id, MDL_STREAM_BLOATED, MakeModel(g, a));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, name);
        model = ModelCreateAt(name, kEffectPartsOrigin);
        return ModelFromHandle(model, "test", 0);
    }
    void Frames(u32 n, f32 seconds = 0.05f) {
        Array<HGrModel> draw;
        for (u32 i = 0; i < n; ++i) ModelUpdate(model, &draw, seconds, 0);
    }
};

// Two bones: bone 0 stays and holds link location 0 at (0, 0, 0); bone 1 moves 100 units
// along x over the sequence and holds link location 1 at (0, 0, 10). Link location 2 hangs
// at no bone.
TestAnim TwoBones() {
    TestAnim a;
    a.seqs = {{1, 0, 100000, 1}};  // a loop offset: no blend with the sequence's end
    a.bones = {TestBoneKeys(), TestBoneKeys()};
    a.bones[0].flags = 0x100;
    a.bones[1].flags = 0x100;
    a.bones[1].translation = {{0, {0, 0, 0}}, {100000, {100, 0, 0}}};
    a.links = {{0x10, {0, 0, 0}, 0}, {0x11, {0, 0, 10}, 1}, {0x12, {5, 5, 5}, 0}};
    return a;
}

// A lightning record striking from link location 1 (moving) at link location 0.
TestLightning Bolt() {
    TestLightning l;
    l.sources[0].link = 1;
    l.targets[0].link = 0;
    return l;
}

GrVec3 Vec(const f32 p[3]) { return {p[0], p[1], p[2]}; }

// The model's root transform (the frame lightning is drawn in).
GrMatrix Root(const ModelInstance* m) {
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    return *gm->transforms.slots.At(*gm->transforms.sourceMap.At(0));
}

GrVec3 ToWorld(const ModelInstance* m, const GrVec3& local) {
    GrMatrix root = Root(m);
    GrVec3 w;
    GrMatrixTransformPoint(&w, &root, &local);
    return w;
}

void ExpectNear(const GrVec3& want, const GrVec3& got, const char* what) {
    EXPECT_NEAR(want.x, got.x, 1e-3) << what;
    EXPECT_NEAR(want.y, got.y, 1e-3) << what;
    EXPECT_NEAR(want.z, got.z, 1e-3) << what;
}

TEST_F(MdlEffectPartsTest, PartsFollowGeosetsCloudsAndClothInOrder) {
    TestGeom g;
    g.geosets.push_back({});
    g.clouds = 1;
    g.cloth.push_back(TestCloth().Record());
    g.lightning = {Bolt()};
    g.streaks = {TestStreak()};
    g.streakEnds = {TestStreakEnd()};
    // The material's colour goes to the lightning: a stage whose argument marks it, and its
    // colour track from red to half-transparent blue in 0.1 s.
    g.stageArgument = 0x19;
    g.materialValue = 0x77;
    TestAnim a = TwoBones();
    a.colours = {{0x77, {{0, {255, 0, 0, 255}}, {10000, {0, 0, 255, 128}}}}};
    ModelInstance* m = Create(1, g, a);
    ASSERT_TRUE(ModelIsValid(model));
    ASSERT_EQ(1u, m->lightning.size());
    ASSERT_EQ(1u, m->streaks.size());
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    ASSERT_EQ(5u, gm->parts.count);
    EXPECT_EQ(3u, ModelFirstLightningPart(m));
    EXPECT_EQ(4u, ModelFirstStreakPart(m));
    CIGrLightning* bolt = IGrLightningFromHandle(m->lightning[0]);
    CIGrStreak* streak = IGrStreakFromHandle(m->streaks[0]);
    EXPECT_EQ((GrDynGeometry*)IGrClothFromHandle(m->cloth[0]), gm->parts.data[2].dynaset);
    EXPECT_EQ((GrDynGeometry*)bolt, gm->parts.data[3].dynaset);
    EXPECT_EQ((GrDynGeometry*)streak, gm->parts.data[4].dynaset);
    for (u32 p = 3; p < 5; ++p)
        EXPECT_EQ(IGrMaterialFromHandle(m->mainMaterials->materials[0]), gm->parts.data[p].material);
    EXPECT_TRUE(m->flags & MDL_INST_ANIMATE_ALWAYS);

    // The record's parameters, and its endpoints at their default places until a frame.
    EXPECT_EQ(0.1f, bolt->life[0]);
    EXPECT_EQ(0.2f, bolt->life[1]);
    EXPECT_EQ(4u, bolt->segments);
    EXPECT_EQ(2.0f, bolt->halfWidth);
    ASSERT_EQ(1u, bolt->sources.count);
    ASSERT_EQ(1u, bolt->targets.count);
    EXPECT_EQ(-100.0f, bolt->sources.data[0].position.x);
    EXPECT_EQ(100.0f, bolt->targets.data[0].position.x);
    // Colour keys in seconds: 0.2 s of life makes 13 entries, 60 a second; at 0.1 s the
    // second key is reached (in model-clock units it would still be red).
    ASSERT_EQ(13u, bolt->colours.count);
    EXPECT_EQ(0xFFFF0000u, bolt->colours.data[0]);
    EXPECT_EQ(0x800000FFu, bolt->colours.data[6]);
    // The streak's trail with the endpoint's kind and life.
    ASSERT_EQ(1u, streak->trails.count);
    EXPECT_EQ(0.5f, streak->trails.data[0]->life);
    EXPECT_EQ(0.05f, streak->trails.data[0]->interval);
}

TEST_F(MdlEffectPartsTest, LightningStrikesBetweenItsLinkLocations) {
    TestGeom g;
    g.geosets.push_back({});
    g.lightning = {Bolt()};
    ModelInstance* m = Create(2, g, TwoBones());
    CIGrLightning* bolt = IGrLightningFromHandle(m->lightning[0]);
    const LightningSource& source = bolt->sources.data[0];
    const LightningTarget& target = bolt->targets.data[0];
    GrVec3 before = {0, 0, 0};
    for (int round = 0; round < 2; ++round) {
        Frames(4);
        // The endpoints sit where the bones put their link locations.
        ExpectNear(Vec(m->linkStates[1].position), ToWorld(m, source.position), "source");
        ExpectNear(Vec(m->linkStates[0].position), ToWorld(m, target.position), "target");
        ASSERT_GT(bolt->bolts.count, 0u);
        // A bolt follows the source as it moves.
        const LightningBolt& b = bolt->bolts.data[bolt->bolts.count - 1];
        ExpectNear(source.position, b.start, "bolt start");
        ExpectNear(target.position, b.end, "bolt end");
        if (round) { EXPECT_GT(m->linkStates[1].position[0], before.x + 10); }
        before = Vec(m->linkStates[1].position);
    }
    // A hidden link location fires no more; the bolts die out.
    m->linkStates[1].shown = 0;
    Frames(6);
    EXPECT_EQ(0u, bolt->bolts.count);
}

TEST_F(MdlEffectPartsTest, LightningAtTheParameterPoints) {
    struct Case {
        u32 flags;
        GrVec3 source, target;
    } cases[] = {
        {MDL_LIGHTNING_PARAM_POINTS, {50, 60, 70}, {-5, -6, -7}},
        {MDL_LIGHTNING_TARGET_Z, {0, 0, 10}, {0, 0, -7}},
    };
    u32 id = 10;
    for (const Case& k : cases) {
        TestGeom g;
        g.geosets.push_back({});
        g.lightning = {Bolt()};
        g.lightning[0].flags = k.flags;
        TestAnim a = TwoBones();
        a.bones[1].translation.clear();  // the source's link location stays at (0, 0, 10)
        ModelInstance* m = Create(id++, g, a);
        const f32 first[4] = {50, 60, 70, 0}, second[4] = {-5, -6, -7, 0};
        ModelSetMaterialParam(model, 1, (const u32*)first);
        ModelSetMaterialParam(model, 2, (const u32*)second);
        Frames(2);
        CIGrLightning* bolt = IGrLightningFromHandle(m->lightning[0]);
        ExpectNear(k.source, ToWorld(m, bolt->sources.data[0].position), "source");
        ExpectNear(k.target, ToWorld(m, bolt->targets.data[0].position), "target");
        Close();
    }
}

TEST_F(MdlEffectPartsTest, StreakTrailsFollowTheirEdgesWithDriftAndColour) {
    TestGeom g;
    g.geosets.push_back({});
    g.streaks = {TestStreak()};
    TestStreakEnd e;
    e.links[0] = 1;  // edge A moves with bone 1
    e.links[1] = 0;
    e.drift[0] = 3;  // edge A drifts along x
    e.colourKey = 0x55;
    e.flags = MDL_STREAK_BY_PLAY;
    g.streakEnds = {e};
    TestAnim a = TwoBones();
    a.colours = {{0x55, {{0, {255, 0, 0, 255}}, {100000, {0, 0, 255, 255}}}}};
    ModelInstance* m = Create(20, g, a);
    Frames(6);
    CIGrStreak* streak = IGrStreakFromHandle(m->streaks[0]);
    StreakTrail* t = streak->trails.data[0];
    ASSERT_GT(t->count, 2u);
    // The live sample is at the two link locations, in the streak's frame (the root).
    const StreakPoint& live = t->At(t->count - 1);
    ExpectNear(Vec(m->linkStates[1].position), ToWorld(m, live.a), "edge A");
    ExpectNear(Vec(m->linkStates[0].position), ToWorld(m, live.b), "edge B");
    ExpectNear({3, 0, 0}, live.velocityA, "drift A");
    ExpectNear({0, 0, 0}, live.velocityB, "drift B");
    // Older samples lie behind: edge A moved along +x.
    EXPECT_LT(t->At(0).a.x, live.a.x - 10);
    // The colour follows the play, its alpha the opacity.
    m->primary.time = 50000;
    m->opacity = 128;
    ModelStepStreaks(m, 0);
    EXPECT_EQ(127, t->colour[0]);  // blue
    EXPECT_EQ(0, t->colour[1]);
    EXPECT_EQ(127, t->colour[2]);  // red
    EXPECT_EQ(128, t->colour[3]);
}

// A trail sampled by the distance its edge travels: an edge that jumps a billion units in
// one frame (a downloaded track may hold anything) costs a bounded number of samples.
TEST_F(MdlEffectPartsTest, TrailByDistanceSurvivesAFarJump) {
    TestGeom g;
    g.geosets.push_back({});
    g.streaks = {TestStreak()};
    TestStreakEnd e;
    e.links[0] = 1;
    e.links[1] = 0;
    e.flags = 0x4;  // by distance
    g.streakEnds = {e};
    TestAnim a = TwoBones();
    a.bones[1].translation = {{0, {0, 0, 0}}, {50000, {0, 0, 0}}, {50001, {1e9f, 0, 0}}};
    ModelInstance* m = Create(35, g, a);
    Frames(2);
    Frames(1, 0.5f);
    StreakTrail* t = IGrStreakFromHandle(m->streaks[0])->trails.data[0];
    EXPECT_LE(t->count, t->capacity);
    EXPECT_LE(t->timer, t->life + t->interval);
    EXPECT_NEAR(1e9f, ToWorld(m, t->At(t->count - 1).a).x, 1e3f);
}

// The normal display shows the lightning and streaks with their own materials.
TEST_F(MdlEffectPartsTest, DebugDisplayKeepsLightningAndStreaks) {
    TestGeom g;
    g.geosets.push_back({});
    g.lightning = {Bolt()};
    g.streaks = {TestStreak()};
    g.streakEnds = {TestStreakEnd()};
    ModelInstance* m = Create(36, g, TwoBones());
    ModelSetDebugMaterial(model, 5);
    ASSERT_NE(nullptr, m->debugModel);
    CIGrModel* debug = IGrModelFromHandle(m->debugModel);
    ASSERT_EQ(3u, debug->parts.count);
    EXPECT_EQ((GrDynGeometry*)IGrLightningFromHandle(m->lightning[0]), debug->parts.data[1].dynaset);
    EXPECT_EQ((GrDynGeometry*)IGrStreakFromHandle(m->streaks[0]), debug->parts.data[2].dynaset);
    ModelSetDebugMaterial(model, 0);
}

// A link location that no bone places has no point yet: what hangs there waits.
TEST_F(MdlEffectPartsTest, EffectsAtAnUnplacedLinkLocationWait) {
    TestGeom g;
    g.geosets.push_back({});
    g.lightning = {Bolt()};
    g.lightning[0].sources[0].link = 2;
    g.streaks = {TestStreak()};
    TestStreakEnd e;
    e.links[1] = 2;
    g.streakEnds = {e};
    ModelInstance* m = Create(30, g, TwoBones());
    Frames(8);
    EXPECT_EQ(0u, IGrLightningFromHandle(m->lightning[0])->bolts.count);
    EXPECT_EQ(0u, IGrStreakFromHandle(m->streaks[0])->trails.data[0]->count);
}

TEST_F(MdlEffectPartsTest, BrokenRecordsLeaveTheModelWithoutThem) {
    struct Case {
        const char* what;
        void (*change)(TestGeom*);
        const char* log;
        bool streaks;  // the streaks are refused, else the lightning
    } cases[] = {
        {"lightning material", [](TestGeom* g) { g->lightning[0].material = 1; },
         "lightning 0 of '0x000028' is broken (material)", false},
        {"life reversed", [](TestGeom* g) { g->lightning[0].life[0] = 1; }, "(life)", false},
        {"no segment", [](TestGeom* g) { g->lightning[0].segments = 0; }, "(segment count)", false},
        {"too many segments", [](TestGeom* g) { g->lightning[0].segments = 100000; }, "(segment count)", false},
        {"no texture length", [](TestGeom* g) { g->lightning[0].textureLength = 0; }, "(parameters)", false},
        {"33 sources", [](TestGeom* g) { g->lightning[0].sources.resize(33); }, "(source count)", false},
        {"life beyond five seconds", [](TestGeom* g) { g->lightning[0].life[1] = 5.5f; }, "(life)", false},
        {"33 records", [](TestGeom* g) { g->lightning.resize(33, g->lightning[0]); }, "lightning 32 of", false},
        {"source range too far", [](TestGeom* g) { g->lightning[0].sources[0].range[1] = 1e30f; }, "(source)", false},
        {"source spread too thin", [](TestGeom* g) { g->lightning[0].sources[0].range[1] = 1e-20f; }, "(source)",
         false},
        {"33 targets", [](TestGeom* g) { g->lightning[0].targets.resize(33); }, "(target count)", false},
        {"source link past the table", [](TestGeom* g) { g->lightning[0].sources[0].link = 3; },
         "(source link location)", false},
        {"source period beyond an hour", [](TestGeom* g) { g->lightning[0].sources[0].period = 1e37f; }, "(source)",
         false},
        {"source range reversed", [](TestGeom* g) { g->lightning[0].sources[0].range[0] = 5; }, "(source)", false},
        {"target range not a number", [](TestGeom* g) { g->lightning[0].targets[0].range[1] = NAN; }, "(target)",
         false},
        {"streak material", [](TestGeom* g) { g->streaks[0].material = 7; },
         "streak 0 of '0x000037' is broken (material)", true},
        {"endpoint of no streak", [](TestGeom* g) { g->streakEnds[0].streak = 1; }, "(streak)", true},
        {"no life", [](TestGeom* g) { g->streakEnds[0].life = 0; }, "(trail)", true},
        {"samples beyond reason", [](TestGeom* g) { g->streakEnds[0].interval = 1e-7f; }, "(trail)", true},
        {"edge link past the table", [](TestGeom* g) { g->streakEnds[0].links[1] = 9; }, "(link location)", true},
        {"drift not a number", [](TestGeom* g) { g->streakEnds[0].drift[4] = INFINITY; }, "(drift)", true},
    };
    u32 id = 40;
    for (const Case& k : cases) {
        TestGeom g;
        g.geosets.push_back({});
        g.lightning = {Bolt()};
        g.streaks = {TestStreak()};
        g.streakEnds = {TestStreakEnd()};
        k.change(&g);
        TestLogCapture log;
        ModelInstance* m = Create(id++, g, TwoBones());
        EXPECT_EQ(1u, log.Count(k.log)) << k.what;
        // The model keeps its other parts and animates.
        ASSERT_TRUE(ModelIsValid(model)) << k.what;
        EXPECT_EQ(k.streaks ? 1u : 0u, m->lightning.size()) << k.what;
        EXPECT_EQ(k.streaks ? 0u : 1u, m->streaks.size()) << k.what;
        EXPECT_EQ(2u, IGrModelFromHandle(m->grModel)->parts.count) << k.what;
        Frames(3);
        Close();
    }
}

// Named constants take their track's value (per table kind) onto every part whose material
// lists them.
TEST_F(MdlEffectPartsTest, NamedConstantsFollowTheirTracks) {
    TestGeom g;
    g.geosets.push_back({});
    ModelInstance* m = Create(60, g, TwoBones());
    ModelGeometry* geo = m->geometry;
    ModelAnimation* a = m->animation;
    auto track = [](u32 key, std::vector<f32> values, std::vector<u8> bytes) {
        MdlTrack t;
        t.key = key;
        t.times = {0, 100000};
        t.values = std::move(values);
        t.bytes = std::move(bytes);
        return t;
    };
    a->tracks55 = {track(5, {0, 1}, {})};
    a->byteTracks = {track(6, {}, {0, 255})};
    a->colourTracks = {track(7, {}, {0, 0, 0, 0, 255, 255, 255, 255})};
    a->fourFloatTracks = {track(8, {0, 0, 0, 0, 1, 2, 3, 4}, {})};
    u32 id = GrMatConstGet("mdlTestGlow");
    struct Case {
        u32 flags, key;
        f32 want[4];
    } cases[] = {
        {0x3, 5, {0.5f, 0.5f, 0.5f, 0.5f}},  // float track, by the play
        {0x7, 6, {0.5f, 0.5f, 0.5f, 0.5f}},  // byte track
        {0x5, 7, {0.5f, 0.5f, 0.5f, 0.5f}},  // RGBA bytes
        {0x1, 8, {0.5f, 1, 1.5f, 2}},        // four floats
        {0x1, 9, {0, 0, 0, 0}},              // no such track
    };
    std::vector<MdlConstant> kept = geo->constants;
    m->mainMaterials->constantStart = {0};
    m->mainMaterials->constantEnd = {1};
    m->mainMaterials->constantIndices = {0};
    m->flags |= MDL_INST_NAMED_CONSTANTS;
    m->primary.time = 50000;
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    for (const Case& k : cases) {
        geo->constants = {{k.flags, k.key, 0, id, "mdlTestGlow"}};
        ModelResolveConstantTracks(geo, a);
        ModelAnimateNamedConstants(m);
        ASSERT_EQ(1u, gm->parts.data[0].constants.count) << k.key;
        const GrPartConstant& c = gm->parts.data[0].constants.data[0];
        EXPECT_EQ((uintptr_t)id, c.key);
        f32 got[4];
        memcpy(got, c.value, 16);
        for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(k.want[i], got[i], 0.01f) << k.key << " " << i;
    }
    geo->constants = kept;
    a->tracks55.clear();
    a->byteTracks.clear();
    a->colourTracks.clear();
    a->fourFloatTracks.clear();
}

}  // namespace
