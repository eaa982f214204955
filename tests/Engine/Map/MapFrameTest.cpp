// The frame hooks: every section step in its order (with sections that record their calls),
// the listener, the reflection pass by detail and flags, the top view, the view transform,
// cinematics and the display preferences.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "Engine/Map/MapOccluders.h"
#include "Engine/Map/MapTestUtil.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Support/TestLog.h"

namespace {

// The lambdas in Recording capture nothing, so the place they write to and the answers they give
// live in these globals. SetUp points g_log at the running fixture's steps; gtest builds a new
// fixture object for each test, so the pointer has to be set again each time.
std::vector<std::string>* g_log;
// Answers the hooks hand back to the map. SetUp resets them, so a test changes just the ones it
// needs.
bool g_rebuilt = false, g_water = false, g_reflections = true;
u32 g_reflectionFlags = 0;

void Log(const std::string& s) { g_log->push_back(s); }

// Update and draw hooks share names: "props", "ground", "shore" and "overlays" can come from
// either pass, so a test calls Take between passes to tell them apart. A trailing "~" marks a
// mirrored draw. Hooks that just return a value log nothing and so are missing from the expected
// steps.
MapSectionHooks Recording() {
    MapSectionHooks h = {};
    h.soundsUpdate = [](MapInstance*, const Vec3*) { Log("sounds"); };
    h.environmentUpdate = [](MapInstance*, float, const Vec3*, const Vec3*) { Log("environment"); };
    h.shoreUpdate = [](MapInstance*, const Vec3*, float) { Log("shore"); };
    h.visibilityUpdate = [](MapInstance*, const Vec3*, bool* water) {
        // This hook answers twice: the return value ends up in the terrain's flag, and the water
        // output decides MAP_DRAW_WATER for the following draws.
        Log("visibility");
        *water = g_water;
        return g_rebuilt;
    };
    h.visibilityMarkAll = [](MapInstance*) { Log("markAll"); };
    h.lightConstants = [](MapInstance*) { Log("light"); };
    h.terrainUpdate = [](MapInstance*, const Vec3*, const Vec3*, u32 flag) { Log("terrain" + std::to_string(flag)); };
    h.propsUpdate = [](MapInstance*, const Vec3*, const Vec3*) { Log("props"); };
    h.groundUpdate = [](MapInstance*, const Vec3*, const Vec3*) { Log("ground"); };
    h.overlaysInvalidate = [](MapInstance*) { Log("overlays"); };
    h.visibilityDebug = [](MapInstance*) { Log("visDebug"); };
    // The value is checked again in groundDraw, which shows that the wind reaches the ground. 0.5
    // is exact in binary, so a plain equality is enough.
    h.windStrength = [](MapInstance*) { return 0.5f; };
    h.reflections = [](MapInstance*, u32* flags) {
        *flags = g_reflectionFlags;
        return g_reflections;
    };
    h.waterHeight = [](MapInstance*) { return 10.0f; };
    h.propsDraw = [](MapInstance*, float, Array<HGrModel>*, Array<HGrModel>*, bool mirrored) {
        Log(mirrored ? "props~" : "props");
    };
    h.groundDraw = [](MapInstance*, float, float wind, Array<HGrModel>*, bool mirrored) {
        EXPECT_EQ(0.5f, wind);
        Log(mirrored ? "ground~" : "ground");
    };
    h.overlaysDraw = [](MapInstance*, float, Array<HGrModel>*) { Log("overlays"); };
    // A non-zero pass is the mirrored one.
    h.terrainDraw = [](MapInstance*, Array<HGrModel>*, u32 pass) { Log(pass ? "terrain~" : "terrain"); };
    h.shoreDraw = [](MapInstance*, Array<HGrModel>*) { Log("shore"); };
    h.visibilityDebugModels = [](MapInstance*, Array<HGrModel>*) { Log("visModels"); };
    h.pathDebugDraw = [](MapInstance*, Array<HGrModel>*) { Log("path"); };
    h.occludersDraw = [](MapInstance*, Array<HGrModel>*) { Log("occluders"); };
    h.occlusionPlanes = [](MapInstance*, const Vec3*) { Log("planes"); };
    h.environmentDraw = [](MapInstance*, Array<HGrModel>*) { Log("sky"); };
    h.waterDraw = [](MapInstance*, Array<HGrModel>*) { Log("water"); };
    // The list's count goes into the step name, so "reflect2" means two models reached the
    // reflection. The recording draw hooks add no models, which leaves the caller's extra models
    // as the ones counted.
    h.waterReflection = [](MapInstance* map, Array<HGrModel>* list) {
        Log("reflect" + std::to_string(list->count));
        EXPECT_EQ(&map->scratch, list);
    };
    h.selectLights = [](MapInstance*, u32 set) { Log("lights" + std::to_string(set)); };
    h.visibilityDebugLists = [](MapInstance*, Array<HGrModel>*) { Log("visLists"); };
    // The top byte is zero here, so the opaque alpha that the draw test expects must be added by
    // MapDraw.
    h.fogColour = [](MapInstance*) { return 0x00123456u; };
    h.postProcess = [](MapInstance*, Array<HGrModel>*) { Log("post"); };
    h.cinematic = [](MapInstance*, bool on) { Log(on ? "cinematic" : "normal"); };
    // Two digits, dominant then mixed: "soundsEnabled01" means the dominant sound is off and the
    // mixed ones are on.
    h.soundsSetEnabled = [](MapInstance*, bool dominant, bool mixed) {
        Log(std::string("soundsEnabled") + (dominant ? "1" : "0") + (mixed ? "1" : "0"));
    };
    return h;
}

using Steps = std::vector<std::string>;

class MapFrameTest : public MapTest::Fixture {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so it is there from
    // before the device is created until after its handle is closed.
    GrTestBackEnd be{GR_BACKEND_DX9};
    HGrDevice dev = nullptr;
    Steps steps;
    // Up is negative z, so an eye at z = -1000 is above a target at the origin.
    const Vec3 up = {0, 0, -1};

    // The default device is in place before the map loads, and g_log is set before the recording
    // hooks go in, because Log writes through it unchecked.
    void SetUp() override {
        Fixture::SetUp();
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetDefault(dev);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        g_log = &steps;
        g_rebuilt = g_water = false;
        g_reflections = true;
        g_reflectionFlags = 0;
        *MapGetSectionHooks() = Recording();
        MapSetPref(MAP_PREF_VIS_DEBUG, 0);
        MapSetPref(MAP_PREF_REFLECTION, 2);
    }
    // The preferences are put back so that no test leaves its values to the next one. The device
    // handle is closed last, after the base fixture has torn down.
    void TearDown() override {
        MapSetPref(MAP_PREF_REFLECTION, 2);
        MapSetPref(MAP_PREF_VIS_DEBUG, 0);
        Fixture::TearDown();
        HandleClose(dev);
    }
    // Hands over the steps so far and starts again from empty. The swap exchanges the contents and
    // not the vector object, so g_log stays valid.
    Steps Take() {
        Steps out;
        out.swap(steps);
        return out;
    }
    Vec3 Update(const Vec3& eye, const Vec3& target) {
        Vec3 dir;
        MapUpdate(&eye, &target, 0.02f, &up, &dir);
        return dir;
    }
    // The first listener call recorded, or null if there is none. It points into sound.calls, so
    // it must not be used after that list changes.
    const MapTest::SoundCall* Listener() {
        for (const MapTest::SoundCall& c : sound.calls)
            if (c.what == "listener") return &c;
        return nullptr;
    }
};

TEST_F(MapFrameTest, UpdateRunsTheSectionsInOrder) {
    u32 frames = GrDeviceGetFrameNumber(dev);
    Vec3 dir = Update({0, 0, -1000}, {0, 0, 0});
    EXPECT_EQ((Steps{"sounds", "environment", "shore", "visibility", "markAll", "light", "terrain1", "props", "ground",
                     "overlays"}),
              Take());
    // From (0, 0, -1000) to the origin the unit direction is (0, 0, 1).
    EXPECT_NEAR(1, dir.z, 0.01f) << "through the fast square root";
    EXPECT_EQ(frames + 1, GrDeviceGetFrameNumber(dev)) << "the device finished its work once";
    MapInstance* map = MapGetCurrent();
    EXPECT_EQ(MAP_UPDATED | MAP_FLUSHED, map->updateFlags);
    EXPECT_EQ(1u, map->frame);
    std::vector<std::string> sounds;
    for (const MapTest::SoundCall& c : sound.Take()) sounds.push_back(c.what);
    EXPECT_EQ((std::vector<std::string>{"listener", "update"}), sounds);

    // The same camera: no first-update steps, overlays left alone; rebuilt tables make the
    // terrain's flag 0.
    g_rebuilt = true;
    g_water = true;
    Update({0, 0, -1000}, {0, 0, 0});
    EXPECT_EQ((Steps{"sounds", "environment", "shore", "visibility", "light", "terrain0", "props", "ground"}), Take());
    // Still one more than at the start: a later update does not advance the device's frame again.
    EXPECT_EQ(frames + 1, GrDeviceGetFrameNumber(dev));
    EXPECT_TRUE(map->drawFlags & MAP_DRAW_WATER);
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    // Moving the eye by one unit in y is enough to have the overlays invalidated again.
    Update({0, 1, -1000}, {0, 0, 0});
    Steps s = Take();
    EXPECT_EQ("overlays", s[s.size() - 2]) << "the camera moved";
    EXPECT_EQ("visDebug", s.back());
    g_water = false;
    // Same camera, but the hook now reports no water: the flag is cleared by the update and does
    // not stick.
    Update({0, 1, -1000}, {0, 0, 0});
    EXPECT_FALSE(map->drawFlags & MAP_DRAW_WATER);
}

// Worked row: the eye (0, 300, -400) is 500 units from the target, so it is scaled by 360 / 500 =
// 0.72 to (0, 216, -288). At 200 units the listener stays at the eye, and during a cinematic it
// does so even at 1000.
TEST_F(MapFrameTest, TheListenerStandsAtMost360UnitsFromTheTarget) {
    struct Row {
        Vec3 eye, target;
        bool cinematic;
        Vec3 listener;
    } rows[] = {
        {{1000, 0, 0}, {0, 0, 0}, false, {360, 0, 0}},
        {{200, 0, 0}, {0, 0, 0}, false, {200, 0, 0}},
        {{0, 300, -400}, {0, 0, 0}, false, {0, 216, -288}},
        {{1000, 0, 0}, {0, 0, 0}, true, {1000, 0, 0}},
    };
    for (const Row& r : rows) {
        if (r.cinematic) MapBeginCinematic();
        // Cleared after the cinematic starts, so Listener finds the call made by this row's
        // update.
        sound.calls.clear();
        Update(r.eye, r.target);
        const MapTest::SoundCall* l = Listener();
        ASSERT_NE(nullptr, l);
        // The view direction comes from an approximate square root.
        EXPECT_NEAR(r.listener.x, l->position[0], 3.0f);
        EXPECT_NEAR(r.listener.y, l->position[1], 3.0f);
        EXPECT_NEAR(r.listener.z, l->position[2], 3.0f);
        if (r.cinematic) MapEndCinematic();
    }
}

TEST_F(MapFrameTest, DrawRunsTheSectionsInOrder) {
    Array<HGrModel> list, second;
    // Water starts at 7 so that the 0 expected later proves MapDraw wrote it.
    u32 water = 7, colour = 0;
    Update({0, 0, -1000}, {0, 0, 0});
    Take();
    MapDraw(&list, &second, 0.02f, &water, &colour);
    EXPECT_EQ(
        (Steps{"props", "ground", "overlays", "terrain", "path", "occluders", "planes", "sky", "lights2", "lights0"}),
        Take());
    EXPECT_EQ(0u, water);
    g_water = true;
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    // The water answer reaches the draw through an update, so changing g_water alone would not be
    // enough.
    Update({0, 0, -1000}, {0, 0, 0});
    Take();
    // Clearing the flag by hand takes the overlays step out of the draw.
    MapGetCurrent()->drawFlags &= ~MAP_DRAW_OVERLAYS;
    MapDraw(&list, nullptr, 0.02f, &water, &colour);
    EXPECT_EQ((Steps{"props", "ground", "terrain", "shore", "visModels", "path", "occluders", "planes", "sky", "water",
                     "lights2", "lights0", "visLists"}),
              Take());
    EXPECT_EQ(1u, water);
    EXPECT_EQ(0xFF123456u, colour) << "the fog colour, opaque";
    // Both outputs may be null together; the next call passes water without a colour and must
    // assert.
    MapDraw(&list, nullptr, 0.02f, nullptr, nullptr);
    EXPECT_ED_ASSERT_IN(MapDraw(&list, nullptr, 0, &water, nullptr), "MapFrame");
    EXPECT_ED_ASSERT_IN(MapDraw(nullptr, nullptr, 0, nullptr, nullptr), "MapFrame");
}

// The rows show the flag bits: 1 lets in the caller's models, 2 the props and ground, 4 the
// terrain. Detail 3 draws them all even with flags 0, detail 0 none even with flags 7, and detail
// 1 ignores bits 1 and 2. Planes and sky run whenever the pass runs; without reflections or
// without water nothing does.
TEST_F(MapFrameTest, ReflectionsByDetailAndFlags) {
    const u8 white[4] = {255, 255, 255, 255};
    HGrMaterial mat = GrBuildColorMaterialDefault(white);
    const f32 rect[4] = {-1, -1, 1, 1};
    HGrModel extra[2] = {GrBuildQuadModel(rect, 1, 4, mat), GrBuildQuadModel(rect, 0, 4, mat)};
    struct Row {
        u32 detail, flags;
        bool reflections, water;
        Steps steps;
    } rows[] = {
        {3, 0, true, true, {"props~", "ground~", "terrain~", "planes", "sky", "reflect2"}},
        {0, 7, true, true, {"planes", "sky", "reflect0"}},
        {2, 2, true, true, {"props~", "ground~", "planes", "sky", "reflect0"}},
        {2, 1, true, true, {"planes", "sky", "reflect2"}},
        {1, 4, true, true, {"terrain~", "planes", "sky", "reflect0"}},
        {1, 3, true, true, {"planes", "sky", "reflect0"}},
        {3, 7, false, true, {}},
        {3, 7, true, false, {}},
    };
    for (const Row& r : rows) {
        g_water = r.water;
        g_reflections = r.reflections;
        g_reflectionFlags = r.flags;
        MapSetPref(MAP_PREF_REFLECTION, r.detail);
        // Carries this row's water answer into the map; its own steps are then dropped by Take.
        Update({0, 0, -1000}, {0, 0, 0});
        Take();
        MapDrawReflection(2, extra, 0.02f);
        EXPECT_EQ(r.steps, Take()) << "detail " << r.detail << " flags " << r.flags;
        // The scratch list must be empty again after the pass, also when the pass was skipped.
        EXPECT_EQ(0u, MapGetCurrent()->scratch.count);
    }
    // The test still holds its own handles after the draws and closes them itself.
    for (HGrModel m : extra) HandleClose(m);
    HandleClose(mat);
}

TEST_F(MapFrameTest, TopViewIsAFirstUpdateAndRestoresTheCamera) {
    // Uses up the map's first update, so the markAll and terrain1 steps below come from the top
    // view itself. It also leaves the camera that must come back.
    Update({5, 5, -500}, {0, 0, 0});
    Take();
    g_water = true;
    Vec3 eye = {0, 0, -7000}, target = {0, 1, 0};
    MapRenderTopView(&eye, &target, &up, nullptr);
    // One call runs a full first update, then the reflection pass, then the draw with water, then
    // the post step. "reflect0" follows from detail 2 with flags 0.
    EXPECT_EQ(
        (Steps{"sounds",    "environment", "shore", "visibility", "markAll", "light",   "terrain1", "props", "ground",
               "overlays",  "planes",      "sky",   "reflect0",   "props",   "ground",  "terrain",  "shore", "path",
               "occluders", "planes",      "sky",   "water",      "lights2", "lights0", "post"}),
        Take());
    MapInstance* map = MapGetCurrent();
    EXPECT_EQ(5.0f, map->eye.x) << "the camera of the last update is back";
    EXPECT_EQ(0u, map->updateFlags & MAP_UPDATED) << "the next update is a first update again";
    EXPECT_TRUE(map->drawFlags & MAP_DRAW_OVERLAYS);
    // The call returns the counter after raising it, so 1 means it stood at 0. It is lowered again
    // before the check.
    i32 suppressed = ModelSuppressImpostors(true);
    ModelSuppressImpostors(false);
    EXPECT_EQ(1, suppressed) << "the model counters are back";
}

// Flag 1 moves eye and target by minus the eye's x and y: (0, 0, 20) becomes (-100, 50, 20). Flag
// 2 does the same for z, so the target's 20 becomes 120. Flag 4 mirrors z at height 40: 2 * 40 -
// (-100) = 180 for the eye and 80 - 20 = 60 for the target. Flag 5 combines 1 and 4. The up vector
// is the same throughout.
TEST_F(MapFrameTest, ViewTransforms) {
    struct Row {
        u32 flags;
        Vec3 eye, target;
    } rows[] = {
        {1, {0, 0, -100}, {-100, 50, 20}},
        {2, {100, -50, 0}, {0, 0, 120}},
        {4, {100, -50, 180}, {0, 0, 60}},
        {5, {0, 0, 180}, {-100, 50, 60}},
    };
    const Vec3 eye = {100, -50, -100}, target = {0, 0, 20};
    for (const Row& r : rows) {
        MapSetViewTransform(r.flags, &eye, &target, &up, 40);
        // Copied by value, because the expected matrix is built on the same stack next.
        GrMatrix got = *GrTransGetTop(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &r.eye, &r.target, &up);
        const f32* a = (const f32*)&got;
        const f32* b = (const f32*)GrTransGetTop(GR_STACK_CAMERA);
        for (u32 i = 0; i < sizeof(GrMatrix) / sizeof(f32); i++) EXPECT_NEAR(b[i], a[i], 1e-3f) << r.flags << " " << i;
    }
    // A call with no flag set must assert.
    EXPECT_ED_ASSERT_IN(MapSetViewTransform(0, &eye, &target, &up, 0), "MapFrame");
}

TEST_F(MapFrameTest, PreferencesAndCinematics) {
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    // One raise from the preference plus this one makes 2; if setting the same value twice counted
    // twice, it would be 3.
    EXPECT_EQ(2, ModelForceFullDetail(true)) << "raised once";
    ModelForceFullDetail(false);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(1, ModelSuppressImpostors(true));
    ModelSuppressImpostors(false);
    MapSetPref(MAP_PREF_TERRAIN, 4);
    EXPECT_EQ(4u, MapGetPref(MAP_PREF_TERRAIN));
    // Set back here, since TearDown does not touch the terrain preference.
    MapSetPref(MAP_PREF_TERRAIN, 2);
    // The reflection preference can be set but not read back.
    EXPECT_ED_ASSERT_IN(MapGetPref(MAP_PREF_REFLECTION), "MapFrame");
    EXPECT_ED_ASSERT_IN(MapSetPref(4, 0), "MapFrame");

    Take();
    MapBeginCinematic();
    EXPECT_TRUE(MapGetCurrent()->cinematic);
    MapEndCinematic();
    EXPECT_EQ((Steps{"cinematic", "soundsEnabled01", "normal", "soundsEnabled11"}), Take());
    TestLogCapture log;
    MapToggleOcclusionPlanes();
    EXPECT_TRUE(log.Has(0, "Occlusion plane rendering is only enabled for Dev. build versions."));
    MapUnload();
    MapEndCinematic();  // nothing without a map
    EXPECT_TRUE(Take().empty());
}

TEST_F(MapFrameTest, TheMapsOwnStepsReachTheSoundsAndOccluders) {
    // Takes the recording hooks out, so the map's own steps run and their effects can be checked.
    MapResetSectionHooks();
    MapInstance* map = MapGetCurrent();
    MapFile::Bytes b =
        MapFile::Occluders({MapFile::Quad(0, 0, 0), MapFile::Quad(500, 0, 0), MapFile::Quad(90000, 0, 0)});
    OccludersDestroy(map->occluders);
    map->occluders = OccludersImport((u32)b.size(), b.data());
    ASSERT_NE(nullptr, map->occluders);
    const Vec3 eye = {0, 0, -100};
    GrTransIdentity(GR_STACK_CAMERA);
    // Counted beforehand, so the check rests on the planes added: 2 * 5 = 10. The quad at 90000
    // adds none.
    u32 before = GrTransCapture()->extraPlanes.count;
    MapGetSectionHooks()->occlusionPlanes(map, &eye);
    EXPECT_EQ(before + 2 * 5, GrTransCapture()->extraPlanes.count) << "five planes for each of the two near quads";

    // The map's own sounds play while it is updated, and the dominant one stops for
    // cinematics.
    MapSoundsDestroy(map->sounds);
    MapFile::Bytes s = MapFile::Sounds(0, 1, {});
    // Each name ends in a zero, and the literal's own terminator adds the second zero that closes
    // the list.
    const char16_t names[] = u"wind.mp3\0dom.mp3\0";
    map->sounds = MapSoundsImport(s.data(), (u32)s.size(), names);
    ASSERT_NE(nullptr, map->sounds);
    sound.calls.clear();
    Update({0, 0, -1000}, {0, 0, 0});
    u32 plays = 0;
    // The comparison counts as 1 for each play call.
    for (const MapTest::SoundCall& c : sound.calls) plays += c.what == "play";
    EXPECT_EQ(2u, plays);
    sound.calls.clear();
    MapBeginCinematic();
    // A fatal check, because the next lines index into the calls.
    ASSERT_EQ(2u, sound.calls.size());
    EXPECT_EQ("stop", sound.calls[0].what);
    EXPECT_EQ(500u, sound.calls[0].value);
    MapEndCinematic();
}

}  // namespace
