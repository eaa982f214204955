// Characters in the water and characters created in a state: a grass map whose ground falls
// away eastwards under the map's water surface (height 0), characters walking over it through
// the agent model, the player's splash effect and the ring that follows it on the surface by
// the environment's water kind, the surfaces footsteps sound on; a character created posing
// starts in its pose, one created with status bit 0x200 wears its extra model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvDrawFixture.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Base/Rtl/File.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/Map.h"
#include "Host/Gfx/HostGfx.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"

namespace {

const u32 kMapId = 0x7D40, kGrass = 0x7D41;
const u32 kSplashEffect = 43043, kRing = 42631, kDrySplash = 9167, kExtraModel = 195371;
// Every effect file and every ring file of the water kinds, as plain boxes in the archive.
const u32 kEffects[] = {kSplashEffect, 74047, kDrySplash, kExtraModel};
const u32 kRings[] = {kRing, 74046, 143790};
const u32 kRingMoving = 0x58EF8DB8, kRingStill = 0xC45A93E0;
const u32 kPose2 = 0xD5AA4667;  // the sequence of pose byte 2

// Where the ground lies: dry at height 0 west of x = 192, 16 below the surface from x = 384,
// 48 below it from x = 1152 (samples every 96 units from x = -3072; up is -z).
const f32 kDryX = -200, kShallowX = 700, kDeepX = 1900;
std::vector<i32> Heights() {
    std::vector<i32> h(64 * 64);
    for (u32 y = 0; y < 64; y++)
        for (u32 x = 0; x < 64; x++) h[y * 64 + x] = x < 34 ? 0 : x < 44 ? 16 : 48;
    return h;
}
// An environment whose water is of the kind (-1: none, the map keeps the default water of kind
// 1).
MapFile::Bytes Environment(int kind) {
    if (kind < 0) return {};
    MapFile::EnvWriter env = MapFile::EnvWriter::Simple();
    env.tables[6][0] = MapFile::EnvWriter::Water((u8)kind, 7, 0, 0, 0.5f, 0, 10, 20);
    return env.Write();
}

u32 InstanceType() { return 1; }

void Preload(u32 file) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    MdlTestAwaitPreload(name);
}

u32 FileOf(HModel model) {
    wchar name[260] = {};
    ModelGetFileName(model, 260, name);
    return FileNameToId(name);
}

u32 PlayingId(HModel model) {
    const ModelSequence* s = ModelFromHandle(model, "test", 0)->primary.sequence;
    return s ? s->id : 0;
}

class AvCharWater : public avdraw::Fixture {
protected:
    virtual int WaterKind() const { return -1; }
    void SetUp() override {
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
        const Ground ground = {Heights(), Environment(WaterKind())};
        ASSERT_NO_FATAL_FAILURE(OpenWorld(64, 48, kMapId, kGrass, 14, &ground));
        // The figure has the stand and pose sequences; the effect files are plain boxes, the
        // ring has its moving and its still sequence (a minute each: it lives as long).
        PutStream(avdraw::kFigureFile, MDL_STREAM_BLOATED,
                  avdraw::Box(10, 100, 30, 80, {{0x33E46F23, 0, 100000}, {kPose2, 0, 100000}}));
        for (u32 file : kEffects) PutStream(file, MDL_STREAM_BLOATED, avdraw::Box(5, 5, 5, 5));
        for (u32 file : kRings)
            PutStream(file, MDL_STREAM_BLOATED,
                      avdraw::Box(20, 1, 20, 20, {{kRingMoving, 0, 6000000}, {kRingStill, 0, 6000000}}));
        Preload(avdraw::kFigureFile);
        for (u32 file : kEffects) Preload(file);
        for (u32 file : kRings) Preload(file);
        AvServices s = {};
        s.getInstanceType = InstanceType;
        AvSetServices(&s);
        AvApiInit();
    }
    void TearDown() override {
        if (!dev) return;
        MapSetId(0);
        ModelPreloadClear();
        CloseWorld();
    }

    // A character standing at (x, y) that walks at 400 units a second.
    AvChar* Walker(u32 id, f32 x, f32 y = 0) {
        agtest::Create c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.speed = 400;
        SendCreate(c);
        AvCreateNpc(id, 0x20000001);
        return AvGetCharacter(id);
    }
    // The server moves the agent.
    void WalkTo(u32 id, f32 x, f32 y = 0) { Send(0x2A, {id, agtest::P(x, y), 0, 0}); }
    // Frames of the avatar layer (its ghosts drawn, so that they follow their agents) until
    // the test holds or 10 s passed; whether it held.
    template <class F>
    bool FramesUntil(F done) {
        for (int i = 0; i < 200; i++) {
            Tick(50);
            AvApiUpdate(0.05f);
            Array<HGrModel> list;
            u32 first = 0, count = 0;
            AvApiDraw(&list, &first, 0.05f, &count);
            for (u32 k = 0; k < list.count; k++) HandleClose(list.data[k]);
            list.FreeStorage();
            if (done()) return true;
        }
        return false;
    }
    static u32 ActiveGhosts() {
        u32 active = 0, released = 0, free = 0;
        AvGhostTestCounts(&active, &released, &free);
        return active;
    }
};

}  // namespace

// The player's avatar in the shallows gets the splash effect and a ring on the surface that
// holds still while it stands and moves with it while it walks; walking into the deep marks it
// deep, stopping there stills the ring again, walking out of the water stops the ring. Another character walking in is
// marked in the water with no effects of the player's.
TEST_F(AvCharWater, ThePlayersAvatarWadesInWithItsSplashAndRingAndLeavesThemOnTheShore) {
    ASSERT_EQ(1u, MapGetEnvironmentValue());  // the default water's kind
    AvChar* av = Walker(31, kShallowX);
    ASSERT_NE(nullptr, av);
    AvCharSetPlayerAvatar(0, 31);
    const u32 before = ActiveGhosts();
    ASSERT_TRUE(FramesUntil([&] { return AvGhostFindByAgent(31) != nullptr; }));
    EXPECT_NEAR(16, av->position.z, 1.0f);
    EXPECT_EQ(AV_CHAR_IN_WATER, av->charFlags & (AV_CHAR_IN_WATER | AV_CHAR_DEEP));
    AvGhost* ring = AvGhostFindByAgent(31);
    EXPECT_EQ(kRing, FileOf(ring->model));
    EXPECT_EQ(kRingStill, PlayingId(ring->model));
    EXPECT_EQ(before + 2, ActiveGhosts());     // the ring and the splash effect (no attach point)
    EXPECT_FLOAT_EQ(-0.5f, ring->position.z);  // on the surface
    EXPECT_FLOAT_EQ(av->position.x, ring->position.x);

    WalkTo(31, kDeepX);
    ASSERT_TRUE(FramesUntil([&] { return av->position.x > kShallowX + 50; }));
    EXPECT_EQ(ring, AvGhostFindByAgent(31));  // the same ring, now moving
    EXPECT_EQ(kRingMoving, PlayingId(ring->model));
    ASSERT_TRUE(FramesUntil([&] { return (av->charFlags & AV_CHAR_DEEP) != 0; }));
    EXPECT_GT(av->position.z, 24.0f);
    EXPECT_NEAR(av->position.x, ring->position.x, 50.0f);  // the ring is drawn a frame behind
    // Standing still again in the deep, the ring holds still too.
    ASSERT_TRUE(FramesUntil([&] { return !(av->actionFlags & 0x8); }));
    EXPECT_EQ(2u, av->currentAction);
    EXPECT_EQ(ring, AvGhostFindByAgent(31));
    EXPECT_EQ(kRingStill, PlayingId(ring->model));

    WalkTo(31, kDryX);
    ASSERT_TRUE(FramesUntil([&] { return !(av->charFlags & AV_CHAR_IN_WATER); }));
    EXPECT_EQ(0u, av->charFlags & AV_CHAR_DEEP);
    EXPECT_EQ(nullptr, AvGhostFindByAgent(31));  // the ring plays out
    EXPECT_LE(av->position.z, 0.0f);

    // Any other character is only marked.
    const u32 ghosts = ActiveGhosts();
    AvChar* other = Walker(32, kDryX, 500);
    ASSERT_NE(nullptr, other);
    WalkTo(32, kShallowX, 500);
    ASSERT_TRUE(FramesUntil([&] { return (other->charFlags & AV_CHAR_IN_WATER) != 0; }));
    EXPECT_EQ(nullptr, AvGhostFindByAgent(32));
    EXPECT_EQ(0u, AvCharPendingAttachmentCount());
    EXPECT_GE(ghosts, ActiveGhosts());
}

// The effect and the ring by the environment's water kind (a fixture for each kind: the kind
// comes with the map).
template <int Kind>
class AvCharWaterKind : public AvCharWater {
protected:
    int WaterKind() const override { return Kind; }
    // The player's avatar standing in the shallows takes an effect or not and the ring (0: none).
    void ExpectFiles(bool effect, u32 ring) {
        ASSERT_EQ((u32)Kind, MapGetEnvironmentValue());
        AvChar* av = Walker(35, kShallowX);
        ASSERT_NE(nullptr, av);
        AvCharSetPlayerAvatar(0, 35);
        const u32 before = ActiveGhosts();
        ASSERT_TRUE(FramesUntil([&] { return (av->charFlags & AV_CHAR_IN_WATER) != 0; }));
        AvGhost* shown = AvGhostFindByAgent(35);
        EXPECT_EQ(ring, shown ? FileOf(shown->model) : 0u);
        // Effects without an attach point show as ghosts too.
        EXPECT_EQ(before + (effect ? 1 : 0) + (ring ? 1 : 0), ActiveGhosts());
        EXPECT_EQ(0u, AvCharPendingAttachmentCount());
    }
};
using AvCharWaterKind0 = AvCharWaterKind<0>;
using AvCharWaterKind2 = AvCharWaterKind<2>;
using AvCharWaterKind3 = AvCharWaterKind<3>;
TEST_F(AvCharWaterKind0, NoEffectAndNoRing) { ExpectFiles(false, 0); }
TEST_F(AvCharWaterKind2, ItsOwnEffectAndRing) { ExpectFiles(true, 74046); }
TEST_F(AvCharWaterKind3, ARingWithoutAnEffect) { ExpectFiles(false, 143790); }

// A death in the water stops the ring at once.
TEST_F(AvCharWater, DyingInTheWaterStopsTheRing) {
    AvChar* av = Walker(33, kShallowX);
    ASSERT_NE(nullptr, av);
    AvCharSetPlayerAvatar(0, 33);
    ASSERT_TRUE(FramesUntil([&] { return AvGhostFindByAgent(33) != nullptr; }));
    AvSetCharStatus(33, AV_CHAR_STATUS_DEAD);
    ASSERT_TRUE(FramesUntil([&] { return (av->charFlags & AV_CHAR_DYING) != 0 || (av->charFlags & AV_CHAR_DEAD); }));
    EXPECT_EQ(nullptr, AvGhostFindByAgent(33));
}

// Footsteps sound on water in the water (36 when deep), except on map 677; elsewhere on the
// map's ground. Only the player's avatar leaves a splash, and only on the surfaces that have
// one (dry grass here).
TEST_F(AvCharWater, FootstepsInTheWaterSoundOnWater) {
    struct Case {
        const char* where;
        f32 x;
        u32 player, map;
        u32 surface, splashes;
    };
    const Case cases[] = {
        {"dry, the player's", kDryX, 1, 0, 4, 1},
        {"dry, another's", kDryX, 0, 0, 4, 0},
        {"shallow", kShallowX, 1, 0, 32, 0},
        {"deep", kDeepX, 1, 0, 36, 0},
        {"shallow on map 677", kShallowX, 1, 677, 4, 1},
    };
    u32 id = 40;
    for (const Case& c : cases) {
        AvChar* av = Walker(++id, c.x);
        ASSERT_NE(nullptr, av) << c.where;
        if (c.player) AvCharSetPlayerAvatar(0, id);
        MapSetId(c.map);
        ASSERT_TRUE(FramesUntil([] { return true; }));
        const u32 ghosts = ActiveGhosts() + AvCharPendingAttachmentCount();
        const MapPoint at = {av->position.x, av->position.y, av->plane, nullptr};
        EXPECT_EQ(c.surface, AvCharFootstepSurface(av, &at)) << c.where;
        EXPECT_EQ(ghosts + c.splashes, ActiveGhosts() + AvCharPendingAttachmentCount()) << c.where;
        AvCharSetPlayerAvatar(id, 0);
        AvDestroyCharacter(id);
    }
}

// A character created posing starts in its pose: the pose byte's sequence when its model has
// it, else the table's action 16. When the created pose ends while it still shows, the
// character stands; a later pose ends with action 16.
TEST_F(AvCharWater, ACharacterCreatedPosingStartsInItsPose) {
    AvCharDataSetPose(51, 2);
    AvCharDataSetStatus(51, AV_CHAR_STATUS_POSE);
    AvChar* av = Walker(51, kDryX);
    ASSERT_NE(nullptr, av);
    EXPECT_EQ(16u, av->currentAction);
    EXPECT_EQ(kPose2, av->seqId);
    EXPECT_GE(av->seqIndex, 0);
    EXPECT_EQ(AV_CHAR_CREATED_POSED, av->charFlags & AV_CHAR_CREATED_POSED);
    ASSERT_TRUE(FramesUntil([] { return true; }));
    EXPECT_EQ(16u, av->currentAction);  // standing still does not end it

    AvSetCharStatus(51, 0);
    ASSERT_TRUE(FramesUntil([&] { return av->currentAction != 16; }));
    EXPECT_EQ(2u, av->currentAction);
    EXPECT_EQ(0u, av->charFlags & AV_CHAR_CREATED_POSED);
    AvSetCharStatus(51, AV_CHAR_STATUS_POSE);
    ASSERT_TRUE(FramesUntil([&] { return av->currentAction == 14; }));
    AvSetCharStatus(51, 0);
    ASSERT_TRUE(FramesUntil([&] { return av->currentAction == 16; }));

    // A pose the model has no sequence for.
    AvCharDataSetPose(52, 5);
    AvCharDataSetStatus(52, AV_CHAR_STATUS_POSE);
    AvChar* plain = Walker(52, kDryX);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(16u, plain->currentAction);
    EXPECT_NE(0x34EEBC0Bu, plain->seqId);
}

// A character created with status bit 0x200 wears the extra model at once, as one that gets
// the bit later does.
TEST_F(AvCharWater, ACharacterCreatedWithTheExtraModelBitWearsIt) {
    AvCharDataSetStatus(53, AV_CHAR_STATUS_EXTRA_MODEL);
    AvChar* av = Walker(53, kDryX);
    ASSERT_NE(nullptr, av);
    ASSERT_EQ(1u, av->links.size());
    EXPECT_EQ(6u, av->links[0]->kind);
    EXPECT_EQ(kExtraModel, av->links[0]->fileId);
    AvSetCharStatus(53, 0);
    ASSERT_TRUE(FramesUntil([&] { return av->links.empty(); }));
}
