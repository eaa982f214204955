// Shadows drawn for real: a grass map with terrain loaded through MapLoad, a character avatar
// standing on it with a box figure 100 units tall, the avatar layer and the map drawn from
// above by the Direct3D 9 back end on the runtime stand-in, and the ground read back as
// pixels: a blob lies round the figure's feet, a silhouette stretches away from the sun. The
// texture pool's moves between shadows (levels, nearest avatars, cross-fades) are checked on
// the same device.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Av/Av.h"
#include "Av/AvDrawFixture.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvCharAnim.h"
#include "Av/AvInt.h"
#include "Base/Rtl/Time.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

namespace avshadowtest {
namespace {

using MapFile::Bytes;

const u32 kMapId = 0x7D00, kGrass = 0x7D01;
const u32 kBigFile = 0x7E10;
const u32 kBlobFile = 9087;
const u32 W = 160, H = 160;
const f32 kFov = 1.2f;
const f32 kEyeHeight = 800;  // nearer than 1000: shadows fully visible
const f32 kHalf = 10, kTall = 100;

// A DXT3 image, opaque: white where inside(x, y) holds, else black.
template <class F>
Bytes Dds(u32 size, F inside) {
    MapFile::Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(size).U32(size).U32(size * size).U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(0x33545844).U32(0).U32(0).U32(0).U32(0).U32(0);  // "DXT3"
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 by = 0; by < size / 4; by++)
        for (u32 bx = 0; bx < size / 4; bx++) {
            for (int i = 0; i < 8; i++) o.U8(0xFF);
            u32 indices = 0;
            for (u32 t = 0; t < 16; t++)
                if (!inside(4 * bx + t % 4, 4 * by + t / 4)) indices |= 1u << (2 * t);
            o.U16(0xFFFF).U16(0x0000).U32(indices);
        }
    return o.b;
}

using avdraw::Box;
using avdraw::Channel;
using avdraw::kFigureFile;
bool Grass(u32 c) { return Channel(c, 1) > Channel(c, 0) + 100 && Channel(c, 1) > Channel(c, 2) + 100; }
// Ground in shadow: green still leads but it is clearly darker than the grass.
bool Shaded(u32 c, u32 grass) { return Channel(c, 1) + 40 < Channel(grass, 1); }

u32 InstanceType() { return 1; }
u32 g_quality = 2;
u32 Quality() { return g_quality; }

struct Probe {
    const char* where;
    f32 dx, dy;
    bool shaded;
};

class AvShadows : public avdraw::Fixture {
protected:
    Vec3 eye = {0, 0, -kEyeHeight};
    std::vector<HShadow> shadows;
    std::vector<HModel> models;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenWorld(W, H, kMapId, kGrass, 12));
        // A white disc on black: the blob darkens the ground where its texture is light.
        PutStream(kBlobFile, 0, Dds(64, [](u32 x, u32 y) {
                      float dx = (float)x + 0.5f - 32, dy = (float)y + 0.5f - 32;
                      return dx * dx + dy * dy < 28.0f * 28.0f;
                  }));
        PutStream(kFigureFile, MDL_STREAM_BLOATED, Box(kHalf, kTall, 30, 80));
        PutStream(kBigFile, MDL_STREAM_BLOATED, Box(kHalf, kTall, 150, 80));
        AvServices s = {};
        s.getInstanceType = InstanceType;
        s.getShadowQuality = Quality;
        g_quality = 2;
        AvSetServices(&s);
        AvApiInit();
    }
    void TearDown() override {
        for (HShadow h : shadows) HandleCloseSafe(h);
        for (HModel m : models) HandleCloseSafe(m);
        CloseWorld();
    }

    HModel Model(u32 file, Vec3 at) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(file, name);
        const f32 p[3] = {at.x, at.y, at.z};
        HModel m = ModelCreate(name, p, 2, nullptr);
        models.push_back(m);
        return m;
    }
    HShadow Shadow(HModel m, Vec3 at, bool priority = false) {
        HShadow h = AvShadowCreate(m, &at, priority);
        shadows.push_back(h);
        return h;
    }
    static AvShadowState State(HShadow h) {
        AvShadowState s;
        AvShadowGetState(h, &s);
        return s;
    }

    // One frame of the avatar layer and the map seen from straight above the eye, north up and
    // east to the right.
    std::vector<u32> Frame(f32 seconds = 0.02f) {
        const Vec3 target = {eye.x, eye.y, 0}, up = {0, 1, 0};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        // The view's frustum: kFov across, square pixels, depth 20000.
        const f32 h = tanf(kFov / 2) * 20000, frustum[4] = {-h, -h * H / W, h, h * H / W};
        GrTransPushProjection(GR_STACK_PROJECTION, frustum, 20000);
        AvSetCamera(&eye, &target);
        TimeEngineAdvance((u32)lroundf(seconds * 1000));
        Array<HGrModel> avatars;
        u32 first = 0, count = 0;
        AvApiUpdate(seconds);
        AvApiDraw(&avatars, &first, seconds, &count);
        MapSetTerrainUpdateMode(2);
        Vec3 dir;
        MapUpdate(&eye, &target, seconds, &up, &dir);
        Array<HGrModel> list;
        MapDraw(&list, nullptr, seconds, nullptr, nullptr);
        const u32 sky = 0xFF000000;
        GrDeviceClear(dev, 3, &sky);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        if (avatars.count) {
            GrModelsSetTransformCurrent(avatars.count, avatars.data);
            GrDeviceRenderModels(dev, avatars.count, avatars.data, 0);
        }
        std::vector<u32> px(W * H, 0);
        const u32 size[2] = {W, H};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        for (u32 i = 0; i < avatars.count; i++) HandleClose(avatars.data[i]);
        avatars.FreeStorage();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        for (u32& c : px) c &= 0xFFFFFF;
        return px;
    }
    // The pixel under a point of the ground.
    u32 At(const std::vector<u32>& px, f32 x, f32 y) const {
        float focal = (float)W / 2 / tanf(kFov / 2) / kEyeHeight;
        long sx = lroundf((float)W / 2 + (x - eye.x) * focal - 0.5f);
        long sy = lroundf((float)H / 2 - (y - eye.y) * focal - 0.5f);
        if (sx < 0 || sy < 0 || sx >= (long)W || sy >= (long)H) {
            ADD_FAILURE() << "(" << x << ", " << y << ") is not in the picture";
            return 0;
        }
        return px[(size_t)sy * W + (size_t)sx];
    }
    // The ground at each probe about a point, shaded or grass.
    void ExpectGround(const std::vector<u32>& px, Vec3 at, const Probe* probes, size_t n) const {
        u32 grass = At(px, at.x - 300, at.y + 300);
        ASSERT_TRUE(Grass(grass)) << std::hex << grass;
        for (size_t i = 0; i < n; i++) {
            const Probe& p = probes[i];
            u32 c = At(px, at.x + p.dx, at.y + p.dy);
            EXPECT_EQ(p.shaded, Shaded(c, grass)) << p.where << std::hex << ": 0x" << c << " against grass 0x" << grass;
        }
    }
};

}  // namespace

// At level 1 (blobs only) a character's shadow is the blob: a disc of radius 0.75 x its
// model's extent (80 -> 60) round its feet, the grass beyond.
TEST_F(AvShadows, ABlobLiesOnTheGroundUnderACharacter) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvShadowSetLevel(1);
    AvChar* av = Character(5, 400, 300);
    ASSERT_NE(nullptr, av);
    ASSERT_NE(nullptr, av->model);
    eye = {400, 300, -kEyeHeight};
    std::vector<u32> px;
    for (int i = 0; i < 4; i++) px = Frame();
    ASSERT_NE(nullptr, av->shadow) << "the character has a shadow once drawn";
    AvShadowState s = State(av->shadow);
    EXPECT_EQ(-1, s.cls);
    const Probe probes[] = {
        {"east of the feet", 40, 0, true},   {"west of the feet", -40, 0, true}, {"north", 0, 40, true},
        {"south", 0, -40, true},            {"beyond the east edge", 90, 0, false},
        {"beyond the west edge", -90, 0, false}, {"beyond the north edge", 0, 90, false},
    };
    ExpectGround(px, av->position, probes, sizeof probes / sizeof probes[0]);
    // The shadow follows its character.
    AvDestroyCharacter(5);
    av = Character(6, 700, 300);
    eye = {700, 300, -kEyeHeight};
    for (int i = 0; i < 4; i++) px = Frame();
    ExpectGround(px, av->position, probes, sizeof probes / sizeof probes[0]);
    u32 grass = At(px, 700 - 300, 300 + 300);
    EXPECT_FALSE(Shaded(At(px, 700 - 300 + 40, 300), grass)) << "the first character's shadow went with it";
}

// At level 2 the nearest character holds the one silhouette texture; its overlay takes the
// figure's reach and height, each grown by 10 so that small motions do not resize it.
TEST_F(AvShadows, TheNearestCharacterTakesTheSilhouetteTexture) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    ASSERT_NE(0u, GrDeviceGetSetting(nullptr, 19) & 0x80000u) << "the device renders into textures";
    AvShadowSetLevel(2);
    AvChar* nearer = Character(5, 400, 300);
    AvChar* farther = Character(6, 1400, 300);
    ASSERT_NE(nullptr, nearer);
    ASSERT_NE(nullptr, farther);
    eye = {450, 300, -kEyeHeight};
    for (int i = 0; i < 5; i++) Frame();
    ASSERT_NE(nullptr, nearer->shadow);
    ASSERT_NE(nullptr, farther->shadow);
    AvShadowState s = State(nearer->shadow);
    EXPECT_EQ(0, s.cls) << "the nearer character holds the texture";
    EXPECT_NE(nullptr, s.overlay);
    EXPECT_EQ(-1, State(farther->shadow).cls);
    // The figure's parts reach past its 100 units of height; every extent stays in its limits.
    EXPECT_GT(s.height, kTall + 10);
    EXPECT_LE(s.height, 210.0f);
    EXPECT_GT(s.radius, kHalf + 10);
    EXPECT_LE(s.radius, 160.0f);
    // The nearer character leaves: after a quarter-second fade-out the other one's blob gives
    // way to the silhouette, which fades in.
    AvDestroyCharacter(5);
    for (int i = 0; i < 10; i++) Frame();
    EXPECT_EQ(-1, State(farther->shadow).cls) << "still fading out";
    for (int i = 0; i < 5; i++) Frame();
    EXPECT_EQ(0, State(farther->shadow).cls) << "the texture moved to the one character left";
    EXPECT_LT(State(farther->shadow).opacity, 1.0f) << "fading in";
}

// The pool's moves: a priority caster takes the one texture of level 2 at once; a nearer
// avatar takes it from a farther one by a 0.25 s fade-out, one swap, and a 0.25 s fade-in;
// a model too big for a silhouette always has a blob.
TEST_F(AvShadows, TheNearestCasterTakesTheTextureWithACrossFade) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvShadowSetLevel(2);
    AvShadowPool pool;
    AvShadowGetPool(&pool);
    EXPECT_EQ(1u, pool.textures);
    EXPECT_EQ(128u, pool.width);
    const Vec3 far = {1000, 0, 0}, near = {100, 0, 0};
    HShadow a = Shadow(Model(kFigureFile, far), far);
    EXPECT_EQ(0, State(a).cls) << "the first caster finds the free texture";
    HShadow big = Shadow(Model(kBigFile, near), near);
    EXPECT_EQ(-1, State(big).cls);
    EXPECT_FALSE(State(big).pooled) << "a model 150 units across is a permanent blob";
    HShadow b = Shadow(Model(kFigureFile, near), near);
    EXPECT_EQ(-1, State(b).cls) << "no texture left";

    // The assignment around (0, 0, 0): b is nearer and starts to take a's texture.
    AvShadowAssignAround(0);
    AvShadowGetPool(&pool);
    EXPECT_EQ(2u, pool.pending);
    EXPECT_TRUE(State(a).fadingOut);
    EXPECT_EQ(-1, State(a).target);
    EXPECT_EQ(0, State(b).target);
    bool drawn;
    struct Step {
        f32 seconds;
        i32 aClass, bClass;
        f32 aOpacity, bOpacity;
    } steps[] = {
        {0.125f, 0, -1, 0.5f, 0.5f},  // half way out
        {0.125f, -1, 0, 0.0f, 0.0f},  // out: the textures swap
        {0.125f, -1, 0, 0.5f, 0.5f},  // half way in
        {0.125f, -1, 0, 1.0f, 1.0f},  // settled
    };
    for (const Step& st : steps) {
        for (HShadow h : {a, b}) {
            HModel m = h == a ? models[0] : models[2];
            const Vec3 at = h == a ? far : near;
            AvShadowUpdate(h, m, &at, 0, st.seconds, 1, 100, &drawn);
        }
        AvShadowCompleteSwaps();
        AvShadowAssignAround(0);  // waits while swaps are pending
        EXPECT_EQ(st.aClass, State(a).cls);
        EXPECT_EQ(st.bClass, State(b).cls);
        EXPECT_NEAR(st.aOpacity, State(a).opacity, 1e-4f);
        EXPECT_NEAR(st.bOpacity, State(b).opacity, 1e-4f);
    }
    EXPECT_FALSE(State(a).fadingOut);
    AvShadowGetPool(&pool);
    EXPECT_EQ(0u, pool.pending);
    EXPECT_EQ(0u, pool.free);

    // A priority caster far away takes the texture at once, without fading.
    const Vec3 away = {2000, 0, 0};
    HShadow p = Shadow(Model(kFigureFile, away), away, true);
    EXPECT_EQ(0, State(p).cls);
    EXPECT_EQ(-1, State(b).cls);
    EXPECT_EQ(1.0f, State(b).opacity);
    // Closing a shadow gives its texture back.
    HandleClose(p);
    shadows.back() = nullptr;
    AvShadowGetPool(&pool);
    EXPECT_EQ(1u, pool.free);
}

// Levels install their classes: 1 then 4 drops every texture at once and makes 32 of 256 x 256;
// the same level again changes nothing; a device that cannot render into textures keeps every
// shadow a blob at every level.
TEST_F(AvShadows, LevelsInstallTheirTexturesAndTheCapabilityGatesThem) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvShadowPool pool;
    AvShadowGetPool(&pool);
    EXPECT_EQ(9u, pool.textures) << "level 3 at start";
    EXPECT_EQ(128u, pool.width);
    const Vec3 at = {100, 0, 0};
    HShadow h = Shadow(Model(kFigureFile, at), at);
    EXPECT_EQ(0, State(h).cls);
    struct Case {
        u32 level;
        u32 textures, width;
        bool target;
    } cases[] = {{1, 0, 0, false}, {4, 32, 256, true}, {4, 32, 256, true}, {2, 1, 128, true}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        AvPrefsSetShadowLevel(nullptr, c.level);
        AvShadowGetPool(&pool);
        EXPECT_EQ(c.level, AvPrefsGetShadowLevel(nullptr));
        EXPECT_EQ(c.textures, pool.textures) << "level " << c.level;
        EXPECT_EQ(c.width, pool.width) << "level " << c.level;
        EXPECT_EQ(c.target, pool.target) << "level " << c.level;
        EXPECT_EQ(-1, State(h).cls) << "a level change leaves every caster a blob";
    }
    // Cinematics force level 1 and put the level back.
    AvShadowSetLevel(4);
    AvEnterCinematic();
    EXPECT_EQ(1u, AvShadowGetLevel());
    AvLeaveCinematic();
    EXPECT_EQ(4u, AvShadowGetLevel());

    // Without the capability.
    AvShadowSetLevel(2);
    GrDeviceDisableCaps(dev, 0x80000 | 0x8000);  // the device takes shader bits away with others
    ASSERT_EQ(0u, GrDeviceGetSetting(nullptr, 19) & 0x80000u);
    AvShadowSetLevel(4);
    AvShadowGetPool(&pool);
    EXPECT_EQ(1u, pool.textures) << "the classes stay as they were";
    AvApiShutdown();
    AvApiInit();
    AvShadowGetPool(&pool);
    EXPECT_EQ(0u, pool.textures) << "a new start makes no textures";
    HShadow blob = Shadow(Model(kFigureFile, at), at, true);
    EXPECT_EQ(-1, State(blob).cls);
}

// The visibility by the distance to the camera: full up to 1000, then fading towards 1500 (or
// 2500 at the highest quality); the fading shows in the overlay's colour.
TEST_F(AvShadows, FarShadowsFadeWithTheirDistance) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvShadowSetLevel(1);
    const Vec3 at = {100, 0, 0};
    HShadow h = Shadow(Model(kFigureFile, at), at);
    bool drawn = true;
    struct Case {
        u32 quality;
        f32 distance;
        f32 visibility;
    } cases[] = {{2, 500, 1}, {2, 1000, 1}, {2, 1250, 0.5f}, {2, 1500, 0}, {4, 1250, 0.8333f}, {4, 2500, 0}};
    u32 full = 0;
    for (const Case& c : cases) {
        g_quality = c.quality;
        AvShadowUpdate(h, models[0], &at, 0, 0.02f, 1, c.distance, &drawn);
        EXPECT_FALSE(drawn) << "a blob renders nothing";
        u32 colour = State(h).colour;
        if (c.distance == 500) full = colour & 0xFF;
        EXPECT_NEAR(c.visibility * (f32)full, (f32)(colour & 0xFF), 1.0f) << c.distance << " at quality " << c.quality;
        EXPECT_EQ(0xFF000000u, colour & 0xFF000000u);
    }
    EXPECT_GT(full, 0u);
}

// At level 2 the nearest character's shadow is its own figure seen from the sun: a strip as
// wide as the box (20 units) stretching from its feet away from the sun (east on this map, low
// sun at 40 degrees: 100 x cot 40 = 119 units long), not a round blob (which would shade the
// ground on every side of the feet).
TEST_F(AvShadows, TheNearestCharacterCastsItsSilhouette) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvShadowSetLevel(2);
    AvChar* av = Character(5, 400, 300);
    ASSERT_NE(nullptr, av);
    eye = {400, 300, -kEyeHeight};
    std::vector<u32> px;
    for (int i = 0; i < 6; i++) px = Frame();
    ASSERT_NE(nullptr, av->shadow);
    ASSERT_EQ(0, State(av->shadow).cls) << "the silhouette texture";
    const Probe probes[] = {
        {"east, near the feet", 30, 0, true},    {"east, half way", 70, 0, true},
        {"east, near the end", 105, 0, true},    {"east, beyond the end", 160, 0, false},
        {"west of the feet", -40, 0, false},     {"north of the strip", 50, 30, false},
        {"south of the strip", 50, -30, false},  {"north of the feet", 0, 40, false},
    };
    ExpectGround(px, av->position, probes, sizeof probes / sizeof probes[0]);
}

// The walking figure: a character whose figure has a stand and a walk sequence walks east
// across the grass at its agent's speed (100 units a second), its walk sequence playing. Two
// frames a second apart: the figure (its white top) has moved on, and the blob lies round its
// feet where it now stands, no longer where it stood.
TEST_F(AvShadows, AWalkingCharacterPlaysItsWalkWithItsShadowUnderIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 kStandFamily = 0x33E46F23, kWalkFamily = 0x365BE353;  // standing; moving slowly forwards
    const u32 u = AvCharAnimLetterIndex('u');
    const u32 stand = AvSeqLetterId(kStandFamily, u), walk = AvSeqLetterId(kWalkFamily, u);
    PutStream(kFigureFile, MDL_STREAM_BLOATED, Box(kHalf, kTall, 30, 80, {{stand, 0, 1000}, {walk, 1000, 2000}}));
    AvShadowSetLevel(1);
    AvChar* av = Character(5, 250, 300);
    ASSERT_NE(nullptr, av);
    eye = {400, 300, -kEyeHeight};
    std::vector<u32> before;
    for (int i = 0; i < 4; i++) before = Frame();
    EXPECT_EQ(stand, av->seqId) << "standing still";
    const Vec3 from = av->position;
    MapPoint goal = {700, 300, 0, nullptr};
    AgMoveTo(5, &goal, 1, 0, 7);
    std::vector<u32> after;
    for (int i = 0; i < 10; i++) after = Frame(0.1f);
    const Vec3 to = av->position;
    EXPECT_NEAR(100, to.x - from.x, 15) << "a second at 100 units a second";
    EXPECT_EQ(walk, av->seqId) << "the walk sequence plays while the agent moves";

    auto figure = [](u32 c) { return Channel(c, 0) > 200 && Channel(c, 1) > 200 && Channel(c, 2) > 200; };
    EXPECT_TRUE(figure(At(before, from.x, from.y))) << "the figure where it stood";
    EXPECT_TRUE(figure(At(after, to.x, to.y))) << "the figure where it walked to";
    EXPECT_FALSE(figure(At(after, from.x, from.y))) << "the figure left its first place";
    const Probe under[] = {
        {"east of the feet", 40, 0, true},   {"west of the feet", -40, 0, true}, {"north", 0, 40, true},
        {"south", 0, -40, true},            {"beyond the north edge", 0, 90, false},
    };
    ExpectGround(before, from, under, sizeof under / sizeof under[0]);
    ExpectGround(after, to, under, sizeof under / sizeof under[0]);
    const Probe left[] = {{"west of the first place", -40, 0, false}, {"south of the first place", 0, -40, false}};
    ExpectGround(after, from, left, sizeof left / sizeof left[0]);
}

}  // namespace avshadowtest
