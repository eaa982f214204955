// Model instances: building and the placeholder, shared records and their ageing, sequences,
// plays and their arithmetic, links and opacity, level of detail and the clock.
#include <gtest/gtest.h>

#include <math.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Gr/GrCloud.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestInteractive.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

const f32 kInstanceOrigin[3] = {0, 0, 0};

// Owns one model handle for a scope: the constructor turns the file id into a name and creates the
// model from it, the destructor closes the handle. The stream must be stored under the id
// beforehand, or the model is only the placeholder.
struct InstanceModel {
    wchar name[FILE_ID_NAME_CHARS];
    HModel h = nullptr;
    InstanceModel(u32 id, u32 flags = 0) {
        FileMakeIdName(id, name);
        h = ModelCreate(name, kInstanceOrigin, flags, nullptr);
    }
    ~InstanceModel() {
        if (h) HandleClose(h);
    }
    // Looks the instance up through the handle, so that a test can read and set its internal state
    // directly.
    ModelInstance* m() const { return ModelFromHandle(h, "test", 0); }
};

// Stores test models in an archive that lives as long as one test. TearDown runs after the models
// local to a test body are closed and before the archive goes, and flushes the cached records so
// that they do not reach the next test.
struct MdlInstanceTest : ::testing::Test {
    Archive archive{"mdl_instance.dat"};
    void TearDown() override { ModelFileCacheFlush(); }
    // Builds the image of a whole model and stores it as the stream of the file id; an
    // InstanceModel made later with the same id loads it, unless records of that name are still
    // cached.
    void Put(u32 id, const TestGeom& g, const TestAnim& a, const std::vector<std::u16string>& sounds = {}) {
        PutStream(id, MDL_STREAM_BLOATED, MakeModel(g, a, sounds));
    }
    static TestGeom OneGeoset() {
        TestGeom g;
        g.geosets.push_back({});
        return g;
    }
};

TEST_F(MdlInstanceTest, BuildsOneModelOrThePlaceholder) {
    TestGeom g = OneGeoset();
    // The second geoset gives the built model two parts, which tells it from the placeholder with
    // its single part.
    g.geosets.push_back({});
    Put(1, g, TestAnim());
    TestAnim none;
    // An animation without sequences makes the file unusable. Id 2 thus covers a stream that is
    // present but refused, id 3 one that was not stored at all.
    none.seqs.clear();
    Put(2, g, none);
    InstanceModel built(1), placeholder(2), missing(3);
    EXPECT_TRUE(ModelIsValid(built.h));
    EXPECT_EQ(2u, IGrModelFromHandle(ModelGetGrModel(built.h))->parts.count);
    for (InstanceModel* p : {&placeholder, &missing}) {
        EXPECT_FALSE(ModelIsValid(p->h));
        HGrModel cylinder = ModelGetGrModel(p->h);
        ASSERT_NE(nullptr, cylinder);
        EXPECT_EQ(1u, IGrModelFromHandle(cylinder)->parts.count);
    }
}

using Interactive = MdlTestInteractive;

TEST_F(MdlInstanceTest, CloudsFollowTheGeosetsWithTheirEmitters) {
    Interactive interactive;
    TestGeom g = OneGeoset();
    g.clouds = 2;
    // The first number of a pair orders the emitters, the second is the shape: sorted, the pairs
    // become {0, 4}, {1, 3}, {1, 7}, which gives the types 3, 4, 4 checked below.
    g.emitters = {{1, 3}, {0, 4}, {1, 7}};
    Put(5, g, TestAnim());
    InstanceModel model(5);
    ASSERT_TRUE(ModelIsValid(model.h));
    ModelInstance* m = model.m();
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    // One geoset and two clouds make three parts. The geoset comes first and has no dynamic
    // geometry; the part after it draws the first cloud.
    ASSERT_EQ(3u, gm->parts.count);
    EXPECT_EQ(nullptr, gm->parts.data[0].dynaset);
    EXPECT_EQ((GrDynGeometry*)IGrCloudFromHandle(m->clouds[0].second), gm->parts.data[1].dynaset);
    // Sorted by kind: the shape-4 emitter first; shapes 3 and 4 swap, 7 is a ball.
    CIGrCloud* cloud = IGrCloudFromHandle(m->clouds[0].second);
    ASSERT_EQ(3u, cloud->emitters.count);
    EXPECT_EQ(3u, cloud->emitters.data[0]->type);
    EXPECT_EQ(4u, cloud->emitters.data[1]->type);
    EXPECT_EQ(4u, cloud->emitters.data[2]->type);
    // All three emitters belong to the first cloud, and the second is still built, with none.
    EXPECT_EQ(0u, IGrCloudFromHandle(m->clouds[1].second)->emitters.count);
    // No step until 500 units have gathered, then one step with all of them.
    EXPECT_EQ(1u, ModelStepClouds(m, 300));
    // 300 units are below the threshold and are kept; the next call brings them to 600, which one
    // step uses up, leaving 0 and not a rest of 100.
    EXPECT_EQ(300, m->emitterTime);
    ModelStepClouds(m, 300);
    EXPECT_EQ(0, m->emitterTime);
}

// A ball emitter whose spread is too small to square in floats spawns its particles at its
// centre, frame after frame (it used to draw candidates for ever).
TEST_F(MdlInstanceTest, ABallEmitterOfNoSizeStillSpawns) {
    Interactive interactive;
    TestGeom g = OneGeoset();
    g.clouds = 1;
    g.emitters = {{0, 3}};  // a ball
    // The square of 1e-30 is 1e-60, below the smallest float, so it becomes 0 and a comparison of
    // squared lengths cannot tell a point inside the ball from one outside.
    g.emitterSpread = {0, 1e-30f};
    Put(6, g, TestAnim());
    InstanceModel model(6);
    ASSERT_TRUE(ModelIsValid(model.h));
    ModelInstance* m = model.m();
    CIGrCloud* cloud = IGrCloudFromHandle(m->clouds[0].second);
    ASSERT_EQ(4u, cloud->emitters.data[0]->type);
    // A step of 20,000 units is 0.2 s, well over the 500 that must gather, so the emitter runs in
    // each of the four frames.
    for (int frame = 0; frame < 4; ++frame) ModelStepClouds(m, 20000);
    ASSERT_NE(0u, cloud->particles.count);
    // A direction scaled by a length of 0 would give a position that is no number, which a count
    // of particles alone would not show.
    for (u32 i = 0; i < cloud->particles.count; ++i) EXPECT_TRUE(isfinite(cloud->particles.data[i].position.x));
}

// An emitter that spawns every microsecond, stepped after ten seconds without a step: the
// particles that died meanwhile are skipped (more than a count can hold), the live ones made.
TEST_F(MdlInstanceTest, AFastEmitterSkipsItsDeadAfterALongStep) {
    Interactive interactive;
    TestGeom g = OneGeoset();
    g.clouds = 1;
    // A life of 0.001 s and a birth every 0.000001 s leave about 1,000 particles alive at any
    // moment, however long the step was.
    g.cloudLife = {0.001f, 0.001f};
    g.emitters = {{0, 3}};
    g.emitterInterval = 1e-6f;
    Put(7, g, TestAnim());
    InstanceModel model(7);
    ASSERT_TRUE(ModelIsValid(model.h));
    ModelInstance* m = model.m();
    CIGrCloud* cloud = IGrCloudFromHandle(m->clouds[0].second);
    // The first step of 0.01 s sets the emitter going. The second covers 10 s, or some ten million
    // births, of which only those of the last millisecond are still alive.
    ModelStepClouds(m, 1000);
    ModelStepClouds(m, 1000000);
    // The bounds leave room around the 1,000 for rounding of times and for births at either edge
    // of the step.
    EXPECT_GT(cloud->particles.count, 900u);
    EXPECT_LE(cloud->particles.count, 1002u);
}

// A stage names its texture animation by key; the material gets the animation's index,
// whatever the key's value.
TEST_F(MdlInstanceTest, StagesNameTheirTextureAnimationByKey) {
    struct Case {
        const char* what;
        u16 argument;  // stored: 0x19 a plain source without a texture name, 0x40 transformed
        i8 data;
        u32 key;
        i32 slot;         // the transform slot of the material's stage
        u32 environment;  // the animation's environment flag
    } cases[] = {
        {"the second animation", 0x59, 0, 0xB2, 1, 0},
        {"a key that names none", 0x59, 0, 0x12345678, 0, 0},
        {"generated coordinates through an animation", 0x59, -1, 0xB2, 1, 0x20000000},
        {"generated coordinates through the environment map", 0x19, -1, 0, 2, 0},
    };
    // A file id of its own for each case: under a shared id the next model would take the cached
    // records of the case before and not see the new stage.
    u32 id = 500;
    for (const Case& k : cases) {
        TestGeom g = OneGeoset();
        g.stageArgument = k.argument;
        g.stageData = k.data;
        g.stageIndex = k.key;
        TestAnim a;
        a.texAnims = {{0, {}}, {0, {}}};
        // Key 0xB2 stands second and so has index 1. The key that names none falls back to 0, and
        // the environment map takes slot 2, after the two animations.
        a.texAnimKeys = {0xA1, 0xB2};
        Put(id, g, a);
        InstanceModel model(id++);
        ModelInstance* m = model.m();
        ASSERT_TRUE(ModelIsValid(model.h)) << k.what;
        CIGrModel* gm = IGrModelFromHandle(m->grModel);
        auto* block = static_cast<GrPlainBlock*>(gm->parts.data[0].material->stageBlock);
        ASSERT_EQ(1u, block->transformSlots.count) << k.what;
        EXPECT_EQ(k.slot, block->transformSlots.data[0]) << k.what;
        // Two animations and the environment map need three transforms at most. A key taken for an
        // index would ask for far more.
        EXPECT_LE(gm->texTransforms.count, 3u) << k.what;
        // The flag is expected only where generated coordinates go through the animation itself;
        // with the environment map the animation stays untouched.
        EXPECT_EQ(k.environment, m->animation->texAnimations[1].flags & 0x20000000) << k.what;
    }
}

TEST_F(MdlInstanceTest, InstancesShareRecordsThatAgeAfterTheLastOne) {
    Put(10, OneGeoset(), TestAnim());
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(10, name);
    {
        InstanceModel a(10), b(10);
        // Equal pointers show that the second instance took the records of the first and did not
        // load its own copy.
        EXPECT_EQ(a.m()->geometry, b.m()->geometry);
        EXPECT_EQ(a.m()->animation, b.m()->animation);
    }
    // Aged, not deleted: a new instance takes the records back without reading the file.
    EXPECT_EQ(1u, ModelFileIsCached(MDL_KIND_GEOMETRY, name));
    // Three bytes are no model, so a valid instance after this can only come from the cached
    // records.
    PutStream(10, MDL_STREAM_BLOATED, {1, 2, 3});
    {
        InstanceModel again(10);
        EXPECT_TRUE(ModelIsValid(again.h));
    }
    // With nothing kept, the records go as soon as the last instance releases them. The setting is
    // shared by all models, so it is put back before the checks.
    ModelSetKeepCachedFiles(0);
    { InstanceModel last(10); }
    ModelSetKeepCachedFiles(1);
    EXPECT_EQ(0u, ModelFileIsCached(MDL_KIND_GEOMETRY, name));
    EXPECT_EQ(0u, ModelFileIsCached(MDL_KIND_ANIMATION, name));
}

// Drives two clocks: the machine clock decides how long a released record has aged, the model
// clock decides when a sweep looks at it. A record goes only when a sweep finds it older than a
// second.
TEST_F(MdlInstanceTest, TheClockSweepsRecordsPastTheirSecond) {
    // The machine clock of an engine context that the test moves.
    PropContext* saved = PropGetThreadContext();
    PropContext* ctx = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(ctx);
    auto* clock = (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK);
    clock->fileTime = 130000000000000000ull;
    clock->ms = 5000;
    TimeUseEngineClock();
    Put(11, OneGeoset(), TestAnim());
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(11, name);
    { InstanceModel m(11); }
    // Only 900 ms have passed since the release, so the sweep finds the records too young and
    // leaves them.
    clock->ms += 900;
    ModelAdvanceClock(10.0f);  // 1,000,000 units: a sweep
    EXPECT_EQ(1u, ModelFileIsCached(MDL_KIND_ANIMATION, name));
    // The records are now 1,100 ms old, but age alone does not remove them. 9.99 s are 999,000
    // units since the last sweep; the 1,000 units of the further 0.01 s complete the million.
    clock->ms += 200;
    ModelAdvanceClock(9.99f);  // not yet a sweep
    EXPECT_EQ(1u, ModelFileIsCached(MDL_KIND_ANIMATION, name));
    ModelAdvanceClock(0.01f);
    EXPECT_EQ(0u, ModelFileIsCached(MDL_KIND_ANIMATION, name));
    EXPECT_EQ(0u, ModelFileIsCached(MDL_KIND_GEOMETRY, name));
    // The clock belongs to the test's context, so time must be read from the system again before
    // that context is destroyed.
    TimeUseSystemClock();
    PropSetThreadContext(saved);
    PropContextDestroy(ctx);
}

TEST_F(MdlInstanceTest, CacheNamesIgnoreLetterCase) {
    std::string posix = std::string(TestDataRoot()) + "/Case.mdl";
    std::vector<u8> image = MakeModel(OneGeoset(), TestAnim());
    TestWriteFile(posix, std::string(image.begin(), image.end()));
    // Only Case.mdl is written. Where file names are case sensitive, the second path opens
    // nothing, and its model is valid only because the cache finds the records of the first, which
    // is still open.
    std::u16string upper = TestClientPath(posix), lower = TestClientPath(std::string(TestDataRoot()) + "/case.MDL");
    HModel a = ModelCreateAt(upper.c_str(), kInstanceOrigin);
    HModel b = ModelCreateAt(lower.c_str(), kInstanceOrigin);
    EXPECT_TRUE(ModelIsValid(b));
    EXPECT_EQ(ModelFromHandle(a, "t", 0)->geometry, ModelFromHandle(b, "t", 0)->geometry);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(MdlInstanceTest, AmbientSoundsStartAtBuild) {
    TestAnim a;
    // Only the entries with 0x10000 start at build. The two are alike and still count as two
    // sounds; the entry without the flag is left out.
    a.sounds = {{0, 0, 0}, {0x10000, 0, 1}, {0x10000, 0, 1}};
    Put(20, OneGeoset(), a, {u"step.wav", u"wind.wav"});
    InstanceModel quiet(20, MDL_CREATE_NO_SOUNDS), loud(20);
    EXPECT_EQ(0u, quiet.m()->ambientSounds.size());
    EXPECT_EQ(2u, loud.m()->ambientSounds.size());
    EXPECT_TRUE(loud.m()->flags & MDL_INST_SOUNDS_PLAYING);
}

TEST_F(MdlInstanceTest, FindingSequencesAndAliases) {
    TestAnim a;
    a.seqs = {{10, 0, 100}, {20, 100, 200}, {20, 200, 300}, {30, 300, 400}};
    Put(30, OneGeoset(), a);
    InstanceModel m(30);
    // The sequences are sorted by id. An id that is missing gives the count 0 and the place where
    // it would stand: 25 belongs before index 3, 40 at the end.
    struct {
        u32 id, count, first;
    } cases[] = {{20, 2, 1}, {25, 0, 3}, {10, 1, 0}, {40, 0, 4}};
    for (auto& c : cases) {
        // Both results start at 9, a value no case expects, so a result that is not written shows
        // up.
        u32 count = 9, first = 9;
        ModelFindSequence(m.h, c.id, &count, &first);
        EXPECT_EQ(c.count, count) << c.id;
        EXPECT_EQ(c.first, first) << c.id;
    }
    // 77 leads to the first of the two sequences 20, which starts at 100. The targets of 78 and 79
    // do not exist in this model, and the play falls back to the sequence that starts at 0.
    const ModelAliasPair pairs[] = {{77, 20}, {78, 55}, {79, 0xFFFFFFFFu}};
    ModelSetSequenceAliases(3, pairs);
    struct {
        u32 id;
        i32 start;
    } plays[] = {{77, 100}, {78, 0}, {79, 0}, {30, 300}};
    for (auto& p : plays) {
        ModelPlaySequence(m.h, p.id, MDL_PLAY_NO_BLEND);
        EXPECT_EQ(p.start, m.m()->primary.time) << p.id;
    }
    // The aliases can be set only once; a second call asserts, even with the same pairs.
    EXPECT_ED_ASSERT(ModelSetSequenceAliases(3, pairs), "MdlSeq", 652);
}

TEST_F(MdlInstanceTest, PlaysLoopHoldAndCrossFade) {
    TestAnim a;
    // The fourth number is where the loop resumes: the first sequence runs once from 0 and then
    // repeats from 20,000 to 100,000.
    a.seqs = {{1, 0, 100000, 20000}, {2, 0, 100000}, {3, 0, 100000}};
    Put(40, OneGeoset(), a);
    InstanceModel model(40);
    ModelInstance* m = model.m();
    // Loop arithmetic.
    ModelPlay p = {0, 90000, &m->animation->sequences[0]};
    // 90,000 + 30,000 passes the end by 20,000, and the play goes on that far behind the loop
    // start: 20,000 + 20,000 = 40,000. The play is a local one, so the instance's own plays stay
    // as they are.
    EXPECT_EQ(1u, ModelAdvancePlay(m, &p, 30000));
    EXPECT_EQ(40000, p.time);
    // Once: one change at the end, then none.
    p = {MDL_PLAY_ONCE, 90000, &m->animation->sequences[1]};
    EXPECT_EQ(1u, ModelAdvancePlay(m, &p, 30000));
    // A play without a loop is held at the end of its sequence; a further step returns 0 since
    // nothing changes.
    EXPECT_EQ(100000, p.time);
    EXPECT_EQ(0u, ModelAdvancePlay(m, &p, 30000));
    // A change of sequence fades the old one out over 0.2 s.
    ModelPlaySequence(model.h, 2, 0);
    EXPECT_EQ(20000, m->blendDuration);
    // The old sequence moves to the secondary play and the new one becomes primary. The value
    // returned by ModelAdvancePlays is the weight of the secondary: halfway through 20,000 units
    // it is 0.5.
    EXPECT_EQ(&m->animation->sequences[0], m->secondary.sequence);
    EXPECT_FLOAT_EQ(0.5f, ModelAdvancePlays(m, 10000));
    // Flag 0x10 on the playing sequence keeps its time and its fade.
    i32 time = m->primary.time;
    ModelPlaySequence(model.h, 2, MDL_PLAY_KEEP_TIME);
    EXPECT_EQ(time, m->primary.time);
    EXPECT_EQ(10000, m->blendElapsed);
    // Once the old play weighs less than a half, a new change starts the fade again from
    // the current play.
    ModelAdvancePlays(m, 2000);
    ModelPlaySequence(model.h, 3, 0);
    EXPECT_EQ(0, m->blendElapsed);
    EXPECT_EQ(&m->animation->sequences[1], m->secondary.sequence);
}

// Covers the envelope of a timed play, then the blend over the seam of a loop, where the end pose
// is mixed in near the start so that the jump back does not show.
TEST_F(MdlInstanceTest, TimedWeightsAndTheLoopSeam) {
    struct {
        i32 elapsed;
        f32 weight;
    } cases[] = {{10000, 0.25f}, {20000, 0.5f}, {70000, 0.5f}, {85000, 0.25f}};
    // The play rises over 20,000 units, holds, and falls over the last 30,000, from 70,000 on. At
    // 85,000 half of the fall is left: 15,000 / 30,000 * 0.5 = 0.25.
    for (auto& c : cases)
        EXPECT_NEAR(c.weight, ModelBlendFade(c.elapsed, 100000, 20000, 30000) * 0.5f, 1e-6) << c.elapsed;
    TestAnim a;
    a.seqs = {{1, 0, 100000}};
    Put(50, OneGeoset(), a);
    InstanceModel model(50);
    ModelInstance* m = model.m();
    EXPECT_NEAR(0.25f, ModelAdvancePlays(m, 5000), 1e-6);
    // The secondary play stands at the end of the same sequence, the pose that the loop has just
    // left. At 45,000 the seam is out of reach and the weight is 0.
    EXPECT_EQ(100000, m->secondary.time);
    EXPECT_EQ(0.0f, ModelAdvancePlays(m, 40000));
    // A cross-fade that ends within the seam's reach hands over to the seam in that step.
    m->primary.time = 80000;
    m->blendDuration = 10000;
    m->blendWeight = 1;
    EXPECT_NEAR(0.25f, ModelAdvancePlays(m, 15000), 1e-6);
    EXPECT_EQ(0, m->blendDuration);
}

// A sequence change while a timed play weighs v < 0.5 fades the old pose out from 1 - v
// over v * 0.2 s, from the moment of the change.
TEST_F(MdlInstanceTest, ASequenceChangeDuringALightTimedPlayFadesTheOldPoseOut) {
    TestAnim a;
    a.seqs = {{1, 0, 100000}, {2, 0, 100000}, {3, 0, 100000, 20000}};  // 3 loops without a seam blend
    Put(55, OneGeoset(), a);
    InstanceModel model(55);
    ModelInstance* m = model.m();
    // Lasts 1 s with 0.2 s in, 0.3 s out and a top weight of 0.5. After 0.1 s it is halfway in, so
    // v is 0.25.
    ModelPlaySequenceTimed(model.h, 1, 0, 1.0f, 0.2f, 0.3f, 0.5f);
    EXPECT_NEAR(0.25f, ModelAdvancePlays(m, 10000), 1e-6);
    ModelPlaySequence(model.h, 3, 0);
    EXPECT_EQ(&m->animation->sequences[2], m->primary.sequence);
    EXPECT_EQ(&m->animation->sequences[0], m->secondary.sequence);  // the old pose
    // The fade starts at 0.75 and lasts 0.25 * 20,000 = 5,000 units. After 1,000 the weight is
    // 0.75 * 4/5 = 0.6, after 3,000 it is 0.3, and from 5,000 on it stays 0.
    struct {
        i32 step;
        f32 weight;
    } frames[] = {{1000, 0.6f}, {2000, 0.3f}, {1000, 0.15f}, {1000, 0}, {1000, 0}};
    for (auto& f : frames) EXPECT_NEAR(f.weight, ModelAdvancePlays(m, f.step), 1e-5) << m->blendElapsed;
    EXPECT_FALSE(m->flags & MDL_INST_TIMED_BLEND);
}

TEST_F(MdlInstanceTest, DeformerPlaysDriveTheirBones) {
    TestAnim a;
    a.seqs = {{1, 0, 100000}, {2, 0, 100000}};
    a.bones.resize(3);
    a.boneRefs = {{0, 2, 0, 2, 3, 2}};
    Put(45, OneGeoset(), a);
    InstanceModel model(45);
    ModelInstance* m = model.m();
    ModelPlayDeformers(model.h, 2, 1.5f, MDL_PLAY_ONCE);
    ASSERT_EQ(2u, m->deformerPlays.size());
    EXPECT_EQ(1u, m->deformerPlays[0].bone);
    EXPECT_EQ(2u, m->deformerPlays[1].bone);
    // The weight of 1.5 is cut to 1.
    EXPECT_FLOAT_EQ(1.0f, m->deformerPlays[0].weight);
    ModelAdvancePlays(m, 30000);
    EXPECT_EQ(30000, m->deformerPlays[0].time);
    // Playing them again sets the time back instead of adding plays.
    ModelPlayDeformers(model.h, 2, 1.0f, MDL_PLAY_ONCE);
    ASSERT_EQ(2u, m->deformerPlays.size());
    EXPECT_EQ(0, m->deformerPlays[0].time);
    // A phase is a share of the sequence and is cut to 1 as well, which puts the play at its end,
    // 100,000.
    ModelSetDeformerPhase(model.h, 2, 1.5f);
    EXPECT_EQ(100000, m->deformerPlays[1].time);
    // A play-once deformer that has reached its end is dropped.
    ModelAdvancePlays(m, 1000);
    EXPECT_TRUE(m->deformerPlays.empty());
    // Without MDL_PLAY_ONCE the plays loop and do not end by themselves; ModelStopDeformers
    // removes them.
    ModelPlayDeformers(model.h, 2, 1.0f, 0);
    ModelStopDeformers(model.h, 2);
    EXPECT_TRUE(m->deformerPlays.empty());
    TestLogCapture log;
    // Sequence 1 exists but drives no deformer, while 9 is not in the model at all. The two get
    // different messages and neither adds a play.
    ModelPlayDeformers(model.h, 1, 1.0f, 0);
    ModelPlayDeformers(model.h, 9, 1.0f, 0);
    EXPECT_TRUE(log.Contains("has no deformers for sequence 0x1:0"));
    EXPECT_TRUE(log.Contains("has no deformers for sequence 0x9"));
}

TEST_F(MdlInstanceTest, KeySearchClampsAndInterpolates) {
    MdlTrack t;
    t.times = {0, 100000};
    // Two keys of three values each, (0, 0, 0) and (4, 8, 12). A quarter of the way x is 1 and z
    // is 3; times outside the keys take the nearest key, which keeps z at three times x.
    t.values = {0, 0, 0, 4, 8, 12};
    struct {
        i32 time;
        f32 x;
    } cases[] = {{25000, 1}, {-5, 0}, {200000, 4}};
    for (auto& c : cases) {
        f32 v[3];
        ASSERT_TRUE(MdlEvalTrack(t, 3, c.time, v));
        EXPECT_FLOAT_EQ(c.x, v[0]) << c.time;
        EXPECT_FLOAT_EQ(c.x * 3, v[2]) << c.time;
    }
}

TEST_F(MdlInstanceTest, LinksRefuseAndDetachKeepsFlags) {
    TestAnim parentAnim;
    parentAnim.links = {{0x55, {0, 0, 10}}};
    Put(60, OneGeoset(), parentAnim);
    Put(61, OneGeoset(), TestAnim());
    // The third model shares the records of the first but has link states of its own, so it can
    // serve as a second parent.
    InstanceModel parent(60), child(61), other(60);
    {
        TestLogCapture log;
        ModelAttach(parent.h, 0x99, child.h, 0);
        EXPECT_TRUE(log.Contains("missing link location 0x99"));
        EXPECT_FALSE(child.m()->flags & MDL_INST_LINKED);
    }
    ModelAttach(parent.h, 0x55, child.h, MDL_LINK_ANIMATE_HIDDEN);
    EXPECT_TRUE(child.m()->flags & MDL_INST_LINKED);
    {
        TestLogCapture log;
        ModelAttach(other.h, 0x55, child.h, 0);
        EXPECT_TRUE(log.Has(2, "ModelLink(): Trying to link model that is already linked"));
        // The refusal must come before anything is entered, or the child would hang under two
        // parents.
        EXPECT_TRUE(other.m()->linkStates[0].children.empty());
    }
    ModelDetach(parent.h, 0x55, child.h);
    EXPECT_FALSE(child.m()->flags & MDL_INST_LINKED);
    // Detaching clears only the link; the flag that came with MDL_LINK_ANIMATE_HIDDEN stays on the
    // child.
    EXPECT_TRUE(child.m()->flags & MDL_INST_ANIMATE_HIDDEN);
    EXPECT_EQ(0, parent.m()->childCount);
}

TEST_F(MdlInstanceTest, ABuildTimeSpawnLinksItsModel) {
    wchar child[FILE_ID_NAME_CHARS], self[FILE_ID_NAME_CHARS];
    FileMakeIdName(66, child);
    FileMakeIdName(67, self);
    TestAnim parentAnim;
    parentAnim.links = {{0x33, {0, 0, 10}}};
    parentAnim.names = {child};
    // An entry with 0x7FFFFFFF takes effect while the model is built, so the child is there
    // although the clock is not moved.
    parentAnim.spawns = {{0x7FFFFFFF, 0, 0}};
    Put(65, OneGeoset(), parentAnim);
    TestAnim childAnim;
    // The child brings the key of the location it hangs on, here the parent's 0x33; the loaded
    // animation keeps it in word24.
    childAnim.attachKey = 0x33;
    Put(66, OneGeoset(), childAnim);
    InstanceModel parent(65);
    ASSERT_EQ(1u, parent.m()->linkStates[0].children.size());
    ModelInstance* c = parent.m()->linkStates[0].children[0];
    EXPECT_TRUE(c->flags & MDL_INST_LINKED);
    EXPECT_FALSE(c->flags & MDL_INST_ONE_SHOT);
    EXPECT_EQ(0x33u, c->animation->word24);
    // A model that spawns itself at build stops after a few levels.
    TestAnim selfAnim = parentAnim;
    // The model has the link location, the key and the spawn at once, so each copy can hold the
    // next and only the limit on levels ends the chain.
    selfAnim.names = {self};
    selfAnim.attachKey = 0x33;
    Put(67, OneGeoset(), selfAnim);
    InstanceModel nested(67);
    u32 levels = 0;
    // Follows the first child downwards; the outer model is not counted, so four copies hang below
    // it.
    for (ModelInstance* m = nested.m(); !m->linkStates[0].children.empty(); m = m->linkStates[0].children[0]) ++levels;
    EXPECT_EQ(4u, levels);
}

// A child hangs in its link location's frame: the parent's placement, the bone's rotation
// and the location's point, once each.
TEST_F(MdlInstanceTest, ChildrenHangInTheirLinkLocationsFrame) {
    TestAnim parentAnim;
    const f32 h = sqrtf(0.5f);
    parentAnim.bones[0].flags = 0x100;                                           // bone 0 holds the link location
    // Both keys hold the same rotation, so the 0.05 s of the update do not change the result.
    parentAnim.bones[0].rotation = {{0, {0, 0, h, h}}, {100000, {0, 0, h, h}}};  // a quarter turn about z
    parentAnim.links = {{0x55, {10, 0, 0}}};
    Put(75, OneGeoset(), parentAnim);
    Put(76, OneGeoset(), TestAnim());
    InstanceModel parent(75), child(76);
    const f32 at[3] = {100, 0, 0};
    ModelMoveTo(parent.h, at);
    ModelAttach(parent.h, 0x55, child.h, 0);
    Array<HGrModel> draw;
    ModelUpdate(parent.h, &draw, 0.05f, 0);
    const f32* link = parent.m()->linkStates[0].position;
    // The turn takes (10, 0, 0) to (0, -10, 0), and the parent's place adds (100, 0, 0). A
    // placement applied twice would give 200, a second turn would move the point to x = 90.
    EXPECT_NEAR(100, link[0], 1e-3);
    EXPECT_NEAR(-10, link[1], 1e-3);
    CIGrModel* gm = IGrModelFromHandle(child.m()->grModel);
    // The source map gives the slot of the model's first transform; the slots hold the matrices,
    // with the translation in the last column.
    const GrMatrix& frame = *gm->transforms.slots.At(*gm->transforms.sourceMap.At(0));
    EXPECT_NEAR(100, frame.m[0][3], 1e-3);
    EXPECT_NEAR(-10, frame.m[1][3], 1e-3);
    EXPECT_NEAR(0, frame.m[2][3], 1e-3);
    EXPECT_NEAR(1, frame.m[0][1], 1e-3);  // the bone's quarter turn
}

TEST_F(MdlInstanceTest, OpacityReachesChildren) {
    TestAnim parentAnim;
    parentAnim.links = {{0x55, {0, 0, 10}}};
    Put(70, OneGeoset(), parentAnim);
    Put(71, OneGeoset(), TestAnim());
    InstanceModel parent(70), child(71);
    ModelAttach(parent.h, 0x55, child.h, 0);
    // A value above the byte range ends at 255. The target reaches the child at once, while the
    // current opacity is a separate value passed on by ModelApplyOpacity.
    ModelSetOpacity(parent.h, 0x1FF);
    EXPECT_EQ(255u, child.m()->targetOpacity);
    ModelSetOpacity(parent.h, 128);
    EXPECT_EQ(128u, child.m()->targetOpacity);
    // The current opacity crosses 255 and back; children that take it follow.
    ModelApplyOpacity(parent.m(), 254, false);
    EXPECT_EQ(254u, child.m()->opacity);
    ModelApplyOpacity(parent.m(), 255, false);
    EXPECT_EQ(255u, child.m()->opacity);
    ModelDetach(parent.h, 0x55, child.h);
}

TEST_F(MdlInstanceTest, DetailFollowsDistanceAndSize) {
    TestAnim a;
    a.extents = {{0, 36, 72, 0}};
    TestGeom g;
    TestGeoset gs;
    gs.indices = {0, 1, 2, 2, 1, 0};
    // Six indices in full and three at the first reduction give the geoset levels to choose from.
    gs.reduced1 = 3;
    g.geosets.push_back(gs);
    Put(80, g, a);
    InstanceModel model(80);
    ModelInstance* m = model.m();
    const f32 forward[3] = {0, 1, 0};
    struct {
        f32 distance;
        u32 level;
    } cases[] = {{600, 2}, {1300, 4}, {10, 1}};
    // The camera looks at the model along +y from the given distance. The near case comes last, so
    // it also shows that the level returns from 4 to 1.
    for (auto& c : cases) {
        const f32 camera[3] = {0, -c.distance, 0};
        ModelViewChanged(camera, forward);
        ModelSelectDetail(m, 0);
        EXPECT_EQ(c.level, m->state & MDL_STATE_LOD_MASK) << c.distance;
    }
    const f32 far[3] = {0, -1300, 0};
    ModelViewChanged(far, forward);
    // At the distance that gave level 4 the switch forces level 1. It applies to all models and is
    // turned off again at the end.
    ModelForceFullDetail(true);
    ModelSelectDetail(m, 0);
    EXPECT_EQ(1u, m->state & MDL_STATE_LOD_MASK);
    ModelForceFullDetail(false);
}

TEST_F(MdlInstanceTest, ClockPlacementAndViewLimits) {
    i64 before = ModelGetClock();
    // The clock counts 100,000 units per second, so this step is 0.99 of a unit and does not move
    // it.
    ModelAdvanceClock(0.0000099f);
    EXPECT_EQ(before, ModelGetClock());
    ModelAdvanceClock(0.25f);
    EXPECT_EQ(before + 25000, ModelGetClock());
    Put(90, OneGeoset(), TestAnim());
    InstanceModel model(90);
    TestLogCapture log;
    const f32 p[3] = {1, 2, 3}, f[3] = {0, 2, 0}, u[3] = {0, 0, -1};
    ModelSetPosition(model.h, p, f, u);
    EXPECT_TRUE(log.Contains("ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000) mag 4.000000"));
    // The forward of length 2 is logged with its squared length, 4, and still used after being
    // scaled to 1.
    EXPECT_FLOAT_EQ(1, model.m()->forward[1]);
    f32 out[3];
    const f32 in[3] = {1, 0, 0};
    ModelPlacePoint(model.m(), in, out);
    EXPECT_FLOAT_EQ(2, out[0]);
    EXPECT_FLOAT_EQ(2, out[1]);
    for (int i = 0; i < 8; ++i) ModelPushView();
    // Eight views fit. The refused ninth leaves the depth as it was, for after eight pops the next
    // one already asserts.
    EXPECT_ED_ASSERT(ModelPushView(), "MdlAnim", 3731);
    for (int i = 0; i < 8; ++i) ModelPopView();
    EXPECT_ED_ASSERT(ModelPopView(), "MdlAnim", 3721);
}

TEST_F(MdlInstanceTest, TexturesFadeInOver40000Units) {
    Put(100, OneGeoset(), TestAnim());
    InstanceModel model(100);
    ModelInstance* m = model.m();
    Array<HGrModel> draw;
    // Puts the model by hand into the state of one whose textures are still loading, so that the
    // updates below take it through the fade.
    m->state = (m->state & ~(u32)MDL_STATE_TEXTURES_READY) | MDL_STATE_FADE_IN;
    m->flags |= MDL_INST_CHANGED;
    ModelUpdate(model.h, &draw, 0, 0);
    // The updates get a step of 0, so the fade follows the model clock from the first update on:
    // 20,000 of 40,000 units give 255 / 2, cut to 127.
    ModelAdvanceClock(0.2f);
    m->flags |= MDL_INST_CHANGED;
    ModelUpdate(model.h, &draw, 0, 0);
    EXPECT_EQ(127u, m->opacity);
    ModelAdvanceClock(0.2f);
    m->flags |= MDL_INST_CHANGED;
    ModelUpdate(model.h, &draw, 0, 0);
    EXPECT_EQ(255u, m->opacity);
    // The fade ends by clearing its own flag once the opacity is full.
    EXPECT_FALSE(m->state & MDL_STATE_FADE_IN);
}

}  // namespace
