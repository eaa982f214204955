// The environment and the water as the map uses them: section rows, frame hooks and the
// facade's environment entries.
#include "Engine/Map/MapEnv.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/Shr.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/Zn.h"

namespace {

// Fits the environment, water, shore and ground cover of a map into the section system. Small
// adapters forward the frame hooks to the objects held by the MapInstance, and the row functions
// create, import and destroy those objects. A null pointer in the map stands for a section it does
// not have, so the adapters that need one test it and do nothing or return 0. MapEnvSetHooks puts
// the adapters into the hook table and keeps the cinematic and preference entries it found there,
// so that these still run first. The facade entries at the end reach the same objects through the
// current map.
const char kMapEnvFile[] = "MapEnv";

// Entries found in the table before ours, called ahead of our own work. Both start as null without
// a run-time initialiser, so a pointer stored while another file's globals are being built is not
// wiped later.
void (*s_nextCinematic)(MapInstance*, bool);
void (*s_nextPreference)(MapInstance*, u32, u32);

void EnvironmentUpdate(MapInstance* map, float elapsed, const Vec3* target, const Vec3* direction) {
    if (!map->environment) return;
    const EnvFrame frame = {elapsed, *target, *direction};
    EnvUpdate(map->environment, map->water, &frame);
}

// Reads the environment's current settings, so MapUpdate calls it after environmentUpdate. Terrain
// and shore get the same sun and ambient values, which keeps their lighting in step.
void LightConstants(MapInstance* map) {
    if (!map->environment) return;
    const EnvSettings* s = &map->environment->current;
    Vec3 sun = EnvGetSunDirection(map->environment);
    TrnSetLightConstants(s->sun, s->sunIntensity, s->ambient, s->ambientIntensity, &sun);
    if (map->shore) ShrSetLighting(map->shore, &sun, s->sun, s->sunIntensity, s->ambient, s->ambientIntensity);
}

void ShoreUpdate(MapInstance* map, const Vec3* eye, float elapsed) {
    // Without water the shore is given a height of 0, the same fallback as in WaterHeight.
    if (map->shore) ShrUpdate(map->shore, eye, elapsed, map->water ? MapWaterGetHeight(map->water) : 0);
}

void ShoreDraw(MapInstance* map, Array<HGrModel>* list) {
    if (map->shore) ShrDraw(map->shore, list);
}

float WindStrength(MapInstance* map) { return map->environment ? EnvGetWindStrength(map->environment) : 0; }

bool Reflections(MapInstance* map, u32* flags) {
    return map->environment && EnvGetReflections(map->environment, flags);
}

float WaterHeight(MapInstance* map) { return map->water ? MapWaterGetHeight(map->water) : 0; }

void EnvironmentDraw(MapInstance* map, Array<HGrModel>* list) {
    if (map->environment) EnvDraw(map->environment, &map->eye, list);
}

void WaterDraw(MapInstance* map, Array<HGrModel>* list) {
    if (map->water) MapWaterDraw(map->water, list);
}

// The list is the map's scratch list, which MapDrawReflection empties right after this call. The
// water gets a count and a pointer instead of the list itself, so it cannot append to it.
void WaterReflection(MapInstance* map, Array<HGrModel>* list) {
    if (map->water) MapWaterRenderReflection(map->water, list->count, list->data);
}

void SelectLights(MapInstance* map, u32 set) {
    if (map->environment) EnvSelectLights(map->environment, set);
}

u32 FogColour(MapInstance* map) { return map->environment ? EnvGetFogColour(map->environment) : 0; }

void PostProcess(MapInstance*, Array<HGrModel>* list) {
    const u32 black = 0;
    PostProcRender(list, nullptr, 1, &black);
}

void Cinematic(MapInstance* map, bool on) {
    if (s_nextCinematic) s_nextCinematic(map, on);
    // Ground cover stops updating while a cinematic is on and resumes when it ends.
    if (map->groundCover) ZnEnableUpdates(map->groundCover, on ? 0 : 1);
}

// The map can be null here, because MapSetPref passes on whatever MapGetCurrent returns; this
// function must not dereference it. The earlier entry is called before the test below so that it
// hears of other preferences too.
void PreferenceChanged(MapInstance* map, u32 pref, u32 value) {
    if (s_nextPreference) s_nextPreference(map, pref, value);
    if (pref != MAP_PREF_HIGH_DETAIL) return;
    EnvSetFogScale(value ? 1.55f : 1.0f);
    ZnSetDetailFactor(value ? 2 : 1);
}

void GroundUpdate(MapInstance* map, const Vec3* eye, const Vec3* target) {
    if (map->groundCover) ZnUpdate(map->groundCover, eye, target);
}

void GroundDraw(MapInstance* map, float elapsed, float wind, Array<HGrModel>* list, bool mirrored) {
    // MapUpdate advances map->frame, so the mirrored and the main pass that follow one update hand
    // over the same number.
    if (map->groundCover) ZnDraw(map->groundCover, mirrored ? 1 : 0, elapsed, wind, map->frame, list);
}

// Null both when no map is current and when the map has no environment, so callers need a single
// test.
EnvInstance* CurrentEnv() {
    MapInstance* map = MapGetCurrent();
    return map ? map->environment : nullptr;
}

}  // namespace

void MapEnvSetHooks(MapSectionHooks* h) {
    h->environmentUpdate = EnvironmentUpdate;
    h->lightConstants = LightConstants;
    h->shoreUpdate = ShoreUpdate;
    h->groundUpdate = GroundUpdate;
    h->groundDraw = GroundDraw;
    h->shoreDraw = ShoreDraw;
    h->windStrength = WindStrength;
    h->reflections = Reflections;
    h->waterHeight = WaterHeight;
    h->environmentDraw = EnvironmentDraw;
    h->waterDraw = WaterDraw;
    h->waterReflection = WaterReflection;
    h->selectLights = SelectLights;
    h->fogColour = FogColour;
    // Fills the slot only while it is empty, so an entry set by an earlier module stays.
    if (!h->postProcess) h->postProcess = PostProcess;
    // The comparison matters when the same table is passed twice: saving Cinematic as its own next
    // entry would make it call itself without end. The preference entry below is guarded the same
    // way.
    if (h->cinematic != Cinematic) s_nextCinematic = h->cinematic;
    h->cinematic = Cinematic;
    if (h->preferenceChanged != PreferenceChanged) s_nextPreference = h->preferenceChanged;
    h->preferenceChanged = PreferenceChanged;
}

// ---- section rows ----
void MapEnvRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->environment) EdAssertFail("!map->environment", kMapEnvFile, __LINE__);
    map->environment = EnvCreate(map->params.rect);
    // EnvInit gets the terrain and water pointers as they stand now, null if those sections do not
    // exist yet. EnvironmentUpdate passes the water again on later frames, but not the terrain.
    EnvInit(map->environment, map->params.rect, map->terrain, map->water);
    // Links ground cover that already exists; the zones rows below do not make this link
    // themselves.
    if (map->groundCover) ZnSetEnvironment(map->groundCover, map->environment);
}

bool MapEnvRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                     MapInstance* map) {
    if (map->environment) EdAssertFail("!map->environment", kMapEnvFile, __LINE__);
    static const wchar kNoNames[1] = {0};
    // Absent data counts as 0 bytes whatever the size argument says, and absent deps are replaced
    // by a valid pointer, so EnvImport is not handed a null there.
    EnvInstance* env = EnvImport(data, data ? bytes : 0, deps ? deps : kNoNames);
    if (!env) return false;
    EnvInit(env, map->params.rect, map->terrain, map->water);
    // Stored only after EnvInit, so a failed import returns false with map->environment still
    // null.
    map->environment = env;
    if (map->groundCover) ZnSetEnvironment(map->groundCover, env);
    return true;
}

void MapEnvRowDestroy(u32, MapInstance* map) {
    EnvDestroy(map->environment);
    // The hooks test this pointer and the create and import rows assert that it is null, so it has
    // to be cleared before the section can be loaded again.
    map->environment = nullptr;
}

void MapWaterRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->water) EdAssertFail("!map->water", kMapEnvFile, __LINE__);
    map->water = MapWaterCreate();
}

bool MapWaterRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                       MapInstance* map) {
    if (map->water) EdAssertFail("!map->water", kMapEnvFile, __LINE__);
    map->water = MapWaterImport(data, data ? bytes : 0, deps);
    return map->water != nullptr;
}

void MapWaterRowDestroy(u32, MapInstance* map) {
    MapWaterDestroy(map->water);
    map->water = nullptr;
}

void MapShoreRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->shore) EdAssertFail("!map->shore", kMapEnvFile, __LINE__);
    map->shore = ShrCreate(map->params.rect);
}

bool MapShoreRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                       MapInstance* map) {
    if (map->shore) EdAssertFail("!map->shore", kMapEnvFile, __LINE__);
    map->shore = ShrImport(map->params.rect, data ? bytes : 0, data, deps);
    return map->shore != nullptr;
}

void MapShoreRowDestroy(u32, MapInstance* map) {
    ShrDestroy(map->shore);
    map->shore = nullptr;
}

void MapZonesRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->groundCover) EdAssertFail("!map->groundCover", kMapEnvFile, __LINE__);
    map->groundCover = ZnCreate(map->params.rect, map->params.flags);
}

bool MapZonesRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                       MapInstance* map) {
    if (map->groundCover) EdAssertFail("!map->groundCover", kMapEnvFile, __LINE__);
    map->groundCover = ZnImport(map->params.rect, map->params.flags, data ? bytes : 0, data, deps);
    return map->groundCover != nullptr;
}

void MapZonesRowDestroy(u32, MapInstance* map) {
    if (map->groundCover) ZnDestroy(map->groundCover);
    map->groundCover = nullptr;
}

bool MapZonesRowBloat(u32 level, u32, u32 bytes, const u8* data, const wchar* deps, MapBloatContext* context,
                      MsProgress*, Array<u8>* out) {
    // Other levels succeed at once: nothing is appended and the context's ground cover stays as it
    // was.
    if (level != MS_LEVEL_BLOATED) return true;
    // An offset and not a pointer, since appending may move out->data. With 100 bytes already in
    // the array and 40 appended, the import below reads 40 bytes from data + 100.
    u32 at = out->count;
    if (!ZnBloat(context->params.rect, context->params.flags, data ? bytes : 0, data, out)) return false;
    if (context->groundCover) EdAssertFail("!context->groundCover", kMapEnvFile, __LINE__);
    context->groundCover = ZnImport(context->params.rect, context->params.flags, out->count - at, out->data + at, deps);
    return context->groundCover != nullptr;
}

// ---- the facade's environment entries ----
void MapFadeEnvironment(u32 tag, u32 value, float seconds) {
    if (EnvInstance* env = CurrentEnv()) EnvFade(env, tag, value, seconds);
}

void MapStartFireworks(const wchar* const files[6], u32 style) {
    EnvInstance* env = CurrentEnv();
    if (!env || !files) return;
    // The array must hold six entries: the last two are also passed on their own.
    EnvStartFireworks(env, files, files[4], files[5], style);
}

void MapStopFireworks() {
    if (EnvInstance* env = CurrentEnv()) EnvStopFireworks(env);
}

float MapGetWaterHeight() {
    MapInstance* map = MapGetCurrent();
    return map && map->water ? MapWaterGetHeight(map->water) : 0;
}

// The value is the environment's water kind; 0 is also the answer when there is no environment.
u32 MapGetEnvironmentValue() {
    EnvInstance* env = CurrentEnv();
    return env ? EnvGetWaterKind(env) : 0;
}

// The array parameter is only a pointer to the compiler, so the caller must supply all 20 bytes.
// The kind is checked before the environment, so a bad one asserts even with no map loaded.
void MapGetShadowParams(u32 kind, u8 out[20]) {
    if (kind > 1) EdAssertFail("kind <= 1", kMapEnvFile, __LINE__);
    EnvInstance* env = CurrentEnv();
    if (!env) {
        memset(out, 0, 20);
        return;
    }
    EnvGetLightRecord(env, kind, out);
}

void MapSetLightMode(u32 set) {
    if (EnvInstance* env = CurrentEnv()) EnvSelectLights(env, set);
}
