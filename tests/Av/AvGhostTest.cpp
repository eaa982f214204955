// Ghosts over the avatar layer: lifetimes on the avatar clock, the recycling of records, the
// ghosts that follow, face or sit at the water of an agent's avatar; the world flags and the
// ground marker; link points of models; and the sequence look-ups.
#include <math.h>

#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvGhost.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"

namespace {

using agtest::Create;

const u32 kGhostFile = 0x7300;  // sequence 5 twice (0.5 s and 0.25 s), sequence 9 (2 s)
const u32 kLinkFile = 0x7301;   // one link point of key 0xA1, three of key 0xA3
const u32 kCloudFile = 0x7302;  // sequence 5 (0.5 s) and a cloud of particles living 1 s
const u32 kMarkerFile = 9097;   // the ground marker: sequence 0 of 0.5 s
const u32 kFlagFiles[4] = {254690, 254695, 254696, 254697};

// Builds a model of one geoset. Sequence entries are {id, start, end} at 100000 to the second, so
// {5, 0, 50000} lasts 0.5 s. Their order is kept on purpose, since the tests rely on which entry
// of an id, and of the model, comes first.
std::vector<u8> Model(const std::vector<TestSeq>& seqs, const std::vector<TestLink>& links = {}, u32 clouds = 0) {
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    if (clouds) {
        g.clouds = clouds;
        g.emitters = {{0, 0}};
    }
    TestAnim a;
    a.seqs = seqs;
    a.links = links;
    // The number of link points sits in the flags from bit 8 up: the four links of kLinkFile give
    // 0x400.
    a.bones[0].flags = (u32)links.size() << 8;  // the link points hang on the root bone
    // A single zero key keeps the root bone at the model's origin, so a link point lies at its own
    // offset from where the model stands.
    a.bones[0].translation = {{0, {0, 0, 0}}};
    return MakeModel(g, a);
}

// The least avatar a ghost can be tied to: it adds no model of its own and only marks itself
// drawn. The 100 in its bounds is what the centre ghost test halves to 50.
struct TestAvatar : AvAgent {
    TestAvatar(u32 id) : AvAgent(id, AV_KIND_CHARACTER) {
        bounds[1][0] = 20;
        bounds[1][1] = 100;
    }
    u32 Draw(u32, float, Array<HGrModel>*) override {
        flags |= AV_FLAG_DRAWN;
        return 0;
    }
};

u32 InstanceType() { return 1; }

class AvGhostTest : public agtest::Fixture {
protected:
    void SetUp() override {
        agtest::Fixture::SetUp();
        // The models' file cache reads the engine clock of the context.
        TimeEngineSet(1, 130000000000000000ull);
        MapVisMarkAllVisible();
        FrRootCreate();
        // The two entries of sequence 5 differ in length so that a test can tell which one a
        // duration came from: 0.5 s is the first, 0.25 s the second.
        PutStream(kGhostFile, MDL_STREAM_BLOATED, Model({{5, 0, 50000}, {5, 0, 25000}, {9, 0, 200000}}));
        PutStream(
            kLinkFile, MDL_STREAM_BLOATED,
            Model({{1, 0, 100000}}, {{0xA1, {1, 2, 3}}, {0xA3, {10, 0, 0}}, {0xA3, {20, 0, 0}}, {0xA3, {30, 0, 0}}}));
        PutStream(kCloudFile, MDL_STREAM_BLOATED, Model({{5, 0, 50000}}, {}, 1));
        PutStream(kMarkerFile, MDL_STREAM_BLOATED, Model({{0, 0, 50000}}));
        for (u32 f : kFlagFiles) PutStream(f, MDL_STREAM_BLOATED, Model({{0, 0, 50000}}));
        // The services and all model streams are in place before the layer starts and before a
        // test opens a model by its file id.
        AvServices s = {};
        s.getInstanceType = InstanceType;
        AvSetServices(&s);
        AvApiInit();
        const Vec3 eye = {1000, 1000, -500}, target = {1100, 1000, -500};
        AvSetCamera(&eye, &target);
    }
    // The test's own model handles are closed first; the file cache is flushed only once the
    // avatar layer and the frames are down as well.
    void TearDown() override {
        for (HModel m : models) HandleClose(m);
        AvApiShutdown();
        AvSetServices(nullptr);
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        ModelFileCacheFlush();
        agtest::Fixture::TearDown();
    }

    // Handles opened through Open(); the fixture owns them until TearDown, so tests must not close
    // them.
    std::vector<HModel> models;
    HModel Open(u32 file) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(file, name);
        HModel m = ModelCreate(name, kAt, 2, nullptr);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_NE(nullptr, m);
        models.push_back(m);
        return m;
    }
    static constexpr f32 kAt[3] = {1000, 1000, 0};

    // Creates the agent first and then an avatar with the same id, facing +x unless told
    // otherwise. The manager holds the avatar afterwards; tests do not delete it.
    TestAvatar* Spawn(u32 id, float x, float y, float dx = 1, float dy = 0) {
        Create c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.dx = dx;
        c.dy = dy;
        SendCreate(c);
        TestAvatar* av = new TestAvatar(id);
        AvManagerAdd(av);
        return av;
    }
    // Picks one of the ghost counters: 0 is the ghosts still active, 1 the released records
    // waiting for the next draw.
    static u32 Counts(u32 which) {
        u32 n[3];
        AvGhostTestCounts(&n[0], &n[1], &n[2]);
        return n[which];
    }
    static u32 Active() { return Counts(0); }
    // Draws the ghosts for one frame. The draw hands over model handles that the caller must
    // close. It is also the step that makes released records available again, so tests call it to
    // move on a frame.
    static void Draw() {
        Array<HGrModel> list;
        AvGhostDraw(&list, 0.016f);
        for (u32 i = 0; i < list.count; i++) HandleClose(list.data[i]);
        list.FreeStorage();
    }
};

TEST_F(AvGhostTest, GhostsLiveForTheirDurationOnTheAvatarClockAndRecordsWaitAFrameBeforeReuse) {
    HModel m = Open(kGhostFile);
    const Vec3 at = {1000, 1000, 0};
    // {sequence, duration, seconds it lives}: 0 takes the length of the sequence's first entry.
    const struct {
        u32 sequence;
        float duration, lives;
    } cases[] = {{5, 0, 0.5f}, {9, 0, 2.0f}, {5, 1.25f, 1.25f}, {77, 0, 0.5f}};
    // An explicit duration wins over the sequence's length (1.25 s against 0.5 s). Sequence 77 is
    // not in the model, yet the ghost lives 0.5 s, the length of the model's first entry, and not
    // the 1 s AvSeqLength gives for a sequence not found.
    for (const auto& c : cases) {
        AvGhost* g = AvGhostCreateFromModel(m, c.sequence, c.duration, &at, 0);
        ASSERT_NE(nullptr, g);
        // The two steps bracket the end of life: for 0.5 s the ghost must still be there at 0.45 s
        // and be gone at 0.55 s.
        AvTriggerAdvance(c.lives - 0.05f);
        EXPECT_EQ(1u, Active()) << c.sequence << " " << c.duration;
        AvTriggerAdvance(0.1f);
        EXPECT_EQ(0u, Active()) << c.sequence << " " << c.duration;
        // Frees the record that just ended, so no case leaves one waiting for the checks on reuse
        // below.
        Draw();
    }

    // A ghost destroyed in this frame is not taken again before the next draw.
    AvGhost* first = AvGhostCreateFromModel(m, 5, 0, &at, 0);
    AvGhostDestroy(first);
    EXPECT_EQ(1u, Counts(1));
    AvGhost* second = AvGhostCreateFromModel(m, 5, 0, &at, 0);
    EXPECT_NE(first, second);
    Draw();
    EXPECT_EQ(0u, Counts(1));
    AvGhost* third = AvGhostCreateFromModel(m, 5, 0, &at, 0);
    EXPECT_EQ(first, third) << "a released record is reused after the draw";

    // An endless ghost stays until it is destroyed.
    AvGhost* endless = AvGhostCreateFromModel(m, 5, INFINITY, &at, 0);
    // These 1000 s also end `second` and `third`, which live 0.5 s each, so the one ghost left is
    // the endless one.
    AvTriggerAdvance(1000);
    EXPECT_EQ(1u, Active());
    AvGhostDestroy(endless);
    EXPECT_EQ(0u, Active());
}

TEST_F(AvGhostTest, AGhostWithParticlesPlaysOutItsRemainingTimeBeforeItGoes) {
    HModel m = Open(kCloudFile);
    const Vec3 at = {1000, 1000, 0};
    u32 ended = 0;
    // The callback is a lambda without captures, so it reaches the local counter through a static
    // pointer.
    static u32* s_ended;
    s_ended = &ended;
    AvGhost* g = AvGhostCreateFromModel(m, 5, 0, &at, 0);
    AvGhostSetDestroyCallback(g, [](AvGhost*) { (*s_ended)++; });
    // Ten frames of 0.045 s make 0.45 s, still inside the 0.5 s life, with a draw in each so that
    // the cloud has particles out when the life ends.
    for (u32 i = 0; i < 10; i++) {
        Draw();
        AvTriggerAdvance(0.045f);
    }
    // Now at 0.55 s, past the life but well within the 1 s a particle lives: the ghost is dying,
    // not gone.
    AvTriggerAdvance(0.1f);
    EXPECT_EQ(1u, ended) << "the end of life runs the callback";
    EXPECT_EQ(1u, Active()) << "the particles still play";
    EXPECT_TRUE(g->flags & AV_GHOST_DYING);
    // Longer than a particle's 1 s, so the record goes; the counter staying at 1 shows that the
    // callback does not run a second time.
    AvTriggerAdvance(1.1f);
    EXPECT_EQ(0u, Active());
    EXPECT_EQ(1u, ended);
}

TEST_F(AvGhostTest, GhostsFollowFaceAndStayAtTheWaterOfTheirAgents) {
    // The second avatar stands 300 units along +y from the first, while both face +x. A ghost
    // facing the target therefore differs clearly from one that copies its owner's facing.
    TestAvatar* owner = Spawn(1, 1200, 1300);
    TestAvatar* other = Spawn(2, 1200, 1600);
    AvManagerUpdate(0.016f);
    HModel m = Open(kGhostFile);
    const Vec3 origin = {0, 0, 0};

    AvGhost* follow = AvGhostCreateFromModel(m, 5, INFINITY, &origin, 0);
    AvGhostAttach(follow, 1);
    AvGhost* centre = AvGhostCreateAtAgent(m, 5, INFINITY, 1, AV_GHOST_CENTRE);
    // Checked before any draw, so the place is set at creation. Up is -z: half the avatar's height
    // of 100 is subtracted.
    EXPECT_FLOAT_EQ(owner->position.z - 50, centre->position.z) << "created at the avatar's centre";
    AvGhost* water = AvGhostCreateFromModel(m, 5, INFINITY, &origin, AV_GHOST_PER_OWNER);
    AvGhostAttach(water, 2);
    AvGhost* facing = AvGhostCreateFromModel(m, 5, INFINITY, &origin, 0);
    AvGhostAttach(facing, 1);
    AvGhostFaceAgent(facing, 2);
    Draw();
    EXPECT_FLOAT_EQ(1200, follow->position.x);
    EXPECT_FLOAT_EQ(1300, follow->position.y);
    EXPECT_FLOAT_EQ(owner->position.z, follow->position.z);
    EXPECT_FLOAT_EQ(owner->facing.x, follow->facing.x);
    // Half a unit above the water's surface, up being -z; x still comes from the avatar.
    EXPECT_FLOAT_EQ(MapGetWaterHeight() - 0.5f, water->position.z);
    EXPECT_FLOAT_EQ(other->position.x, water->position.x);
    // From (1200, 1300) to (1200, 1600) is (0, 300), which normalises to (0, 1).
    EXPECT_NEAR(0, facing->facing.x, 1e-3);
    EXPECT_NEAR(1, facing->facing.y, 1e-3) << "faces the target to the north";

    EXPECT_EQ(water, AvGhostFindByAgent(2));
    EXPECT_EQ(nullptr, AvGhostFindByAgent(1)) << "only ghosts kept one per owner are indexed";
    AvGhostDestroy(water);
    EXPECT_EQ(nullptr, AvGhostFindByAgent(2));

    // An owner without an avatar leaves the ghost where it was.
    AvManagerRemove(owner);
    const Vec3 before = follow->position;
    Draw();
    EXPECT_EQ(before.x, follow->position.x);
}

TEST_F(AvGhostTest, WorldFlagsAndTheGroundMarkerStandOnTheGround) {
    const MapPoint p = {1500, 1700, 0, nullptr};
    EXPECT_EQ(1u, AvFlagPlace(3, &p));
    EXPECT_EQ(1u, AvFlagPlace(3, &p));
    EXPECT_EQ(1u, Active()) << "placing a flag again replaces it";
    EXPECT_TRUE(AvFlagIsPlaced(3));
    EXPECT_FALSE(AvFlagIsPlaced(2));
    // Flag 3 is accepted above; 8 is out of range and must assert instead of placing anything.
    EXPECT_ED_ASSERT_IN(AvFlagPlace(8, &p), "AvFlag");
    // Far beyond the 0.5 s of the flag's sequence, so its length does not limit the flag's life.
    AvTriggerAdvance(100);
    EXPECT_EQ(1u, Active()) << "a flag stays until it is removed";
    AvFlagRemove(3);
    EXPECT_EQ(0u, Active());
    EXPECT_FALSE(AvFlagIsPlaced(3));

    AvHideAll();
    EXPECT_EQ(0u, AvFlagPlace(1, &p));
    AvSelectPlaceGroundMarker(&p);
    EXPECT_EQ(0u, Active()) << "nothing is placed while avatars are hidden";
    AvShowAll();

    AvSelectPlaceGroundMarker(&p);
    AvSelectPlaceGroundMarker(&p);
    EXPECT_EQ(1u, Active()) << "a new ground marker replaces the old one";
    EXPECT_TRUE(AvSelectHasGroundMarker());
    AvTriggerAdvance(0.6f);
    EXPECT_FALSE(AvSelectHasGroundMarker()) << "the marker leaves its slot at its end of life";
    EXPECT_EQ(0u, Active());
}

TEST_F(AvGhostTest, LinkPointsAreReadInTheModelsOrder) {
    HModel m = Open(kLinkFile);
    Array<HGrModel> list;  // lent by the model
    ModelUpdate(m, &list, 0.01f, 0);
    // Only the array's storage is freed. Unlike in Draw(), the handles belong to the model and
    // must not be closed here.
    list.FreeStorage();

    Vec3 one;
    EXPECT_EQ(1u, AvUtilGetLinkPosition(m, 0xA1, &one));
    EXPECT_NE(0.0f, one.x);
    // Filled with 5 so that the zeros written on failure show up. AvUtilGetLinkPositions below
    // does the opposite and leaves its output alone when it fails.
    Vec3 none = {5, 5, 5};
    EXPECT_EQ(0u, AvUtilGetLinkPosition(m, 0xA2, &none));
    EXPECT_EQ(0.0f, none.x + none.y + none.z) << "not found writes the origin";

    Vec3 two[2] = {{7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(0u, AvUtilGetLinkPositions(m, 0xA1, 2, two)) << "one point is too few for two";
    EXPECT_EQ(7.0f, two[0].x) << "and nothing is written";
    EXPECT_EQ(1u, AvUtilGetLinkPositions(m, 0xA3, 2, two));
    Vec3 d = two[1].Sub(two[0]);
    EXPECT_NEAR(10, sqrtf(d.x * d.x + d.y * d.y + d.z * d.z), 1e-3) << "the first two, in the model's order";
    // The distance alone would also fit the second and third points, which lie 10 apart too; x =
    // 1010 proves that the first point, at offset 10, came first.
    EXPECT_NEAR(kAt[0] + 10, two[0].x, 1e-3) << "where the model stands now";
}

TEST_F(AvGhostTest, SequencesAreFoundByVariantAndMeasured) {
    HModel m = Open(kGhostFile);
    u32 count = 0, first = 0;
    ModelFindSequence(m, 5, &count, &first);
    ASSERT_EQ(2u, count);
    EXPECT_EQ(first, AvSeqFindIndex(m, 5, 1));
    EXPECT_EQ(first + 1, AvSeqFindIndex(m, 5, 2));
    // Variants count from 1 and wrap: with two entries, variant 3 is entry (3 - 1) % 2 = 0 again.
    EXPECT_EQ(first, AvSeqFindIndex(m, 5, 3)) << "variants wrap around the sequences present";
    // Variant 0 leaves the choice open, so either entry is accepted on each try.
    for (u32 i = 0; i < 20; i++) {
        u32 any = AvSeqFindIndex(m, 5, 0);
        EXPECT_TRUE(any == first || any == first + 1);
    }
    u32 nine = AvSeqFindIndex(m, 9, 4);
    EXPECT_EQ(nine, AvSeqFindIndex(m, 9, 0)) << "a single sequence whatever the variant";
    EXPECT_EQ(0xFFFFFFFFu, AvSeqFindIndex(m, 6, 0));

    EXPECT_FLOAT_EQ(0.5f, AvSeqLength(m, first));
    EXPECT_FLOAT_EQ(2.0f, AvSeqLength(m, nine));
    // 0xFFFFFFFF is the index of a sequence not found: it measures 1 s, and an event in it, like
    // one a real sequence lacks, is infinitely far off.
    EXPECT_FLOAT_EQ(1.0f, AvSeqLength(m, 0xFFFFFFFF));
    EXPECT_TRUE(isinf(AvSeqEventTime(m, 0xFFFFFFFF, 1)));
    EXPECT_TRUE(isinf(AvSeqEventTime(m, first, 0x1234)));
}

// The alternate sequences' aliases are installed once, however often the layer starts: a
// model asked for a stance of a family it lacks plays the family's fallback sequence rather
// than its first sequence, and a family without a fallback still plays the first.
TEST_F(AvGhostTest, AFamilysStanceMissingFromAModelPlaysItsAliasedFallback) {
    const u32 kFallback = 0x9F04883F;
    const u32 kFile = 0x7303;
    // Sequence 1 comes first so that the result tells the two outcomes apart: playing 1 means no
    // alias applied, playing kFallback means one did.
    PutStream(kFile, MDL_STREAM_BLOATED, Model({{1, 0, 50000}, {kFallback, 0, 100000}}));
    AvApiShutdown();
    AvApiInit();  // a second start installs nothing again
    HModel m = Open(kFile);
    struct Case {
        u32 family, letter;
        u32 plays;
    } cases[] = {
        {0x337C96C1, 1, kFallback},  // a family whose row names the fallback, stance 'b'
        {0x337C96C1, 7, kFallback},  // stance 'h'
        {0x30213BC4, 20, kFallback},  // stance 'w'
        {0x337C96C1, 0, 1},           // letter 'a' is no stance
        {0x33E47BF0, 1, 1},           // a row without a fallback
    };
    for (const Case& c : cases) {
        ModelPlaySequence(m, AvSeqLetterId(c.family, c.letter), 0);
        // Reads the sequence the model really plays, since the id asked for is not in the model in
        // any of the cases.
        const ModelSequence* s = ModelFromHandle(m, "test", 0)->primary.sequence;
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.plays, s->id) << std::hex << c.family << " letter " << std::dec << c.letter;
    }
}

}  // namespace
