// The environment and the water as the map uses them: section rows, frame hooks and the
// facade's environment entries.
#include "Engine/Map/MapEnv.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/Shr.h"
#include "Engine/Map/TrnTex.h"

namespace {

const char kFile[] = "MapEnv";

void (*s_nextCinematic)(MapInstance*, bool);
void (*s_nextPreference)(MapInstance*, u32, u32);

void EnvironmentUpdate(MapInstance* map, float elapsed, const Vec3* target, const Vec3* direction) {
    if (!map->environment) return;
    const EnvFrame frame = {elapsed, *target, *direction};
    EnvUpdate(map->environment, map->water, &frame);
}

void LightConstants(MapInstance* map) {
    if (!map->environment) return;
    const EnvSettings* s = &map->environment->current;
    Vec3 sun = EnvGetSunDirection(map->environment);
    TrnSetLightConstants(s->sun, s->sunIntensity, s->ambient, s->ambientIntensity, &sun);
    if (map->shore) ShrSetLighting(map->shore, &sun, s->sun, s->sunIntensity, s->ambient, s->ambientIntensity);
}

void ShoreUpdate(MapInstance* map, const Vec3* eye, float elapsed) {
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
}

void PreferenceChanged(MapInstance* map, u32 pref, u32 value) {
    if (s_nextPreference) s_nextPreference(map, pref, value);
    if (pref == MAP_PREF_HIGH_DETAIL) EnvSetFogScale(value ? 1.55f : 1.0f);
}

EnvInstance* CurrentEnv() {
    MapInstance* map = MapGetCurrent();
    return map ? map->environment : nullptr;
}

}  // namespace

void MapEnvSetHooks(MapSectionHooks* h) {
    h->environmentUpdate = EnvironmentUpdate;
    h->lightConstants = LightConstants;
    h->shoreUpdate = ShoreUpdate;
    h->shoreDraw = ShoreDraw;
    h->windStrength = WindStrength;
    h->reflections = Reflections;
    h->waterHeight = WaterHeight;
    h->environmentDraw = EnvironmentDraw;
    h->waterDraw = WaterDraw;
    h->waterReflection = WaterReflection;
    h->selectLights = SelectLights;
    h->fogColour = FogColour;
    if (!h->postProcess) h->postProcess = PostProcess;
    if (h->cinematic != Cinematic) s_nextCinematic = h->cinematic;
    h->cinematic = Cinematic;
    if (h->preferenceChanged != PreferenceChanged) s_nextPreference = h->preferenceChanged;
    h->preferenceChanged = PreferenceChanged;
}

// ---- section rows ----
void MapEnvRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->environment) EdAssertFail("!map->environment", kFile, __LINE__);
    map->environment = EnvCreate(map->params.rect);
    EnvInit(map->environment, map->params.rect, map->terrain, map->water);
}

bool MapEnvRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                     MapInstance* map) {
    if (map->environment) EdAssertFail("!map->environment", kFile, __LINE__);
    static const wchar kNoNames[1] = {0};
    EnvInstance* env = EnvImport(data, data ? bytes : 0, deps ? deps : kNoNames);
    if (!env) return false;
    EnvInit(env, map->params.rect, map->terrain, map->water);
    map->environment = env;
    return true;
}

void MapEnvRowDestroy(u32, MapInstance* map) {
    EnvDestroy(map->environment);
    map->environment = nullptr;
}

void MapWaterRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->water) EdAssertFail("!map->water", kFile, __LINE__);
    map->water = MapWaterCreate();
}

bool MapWaterRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                       MapInstance* map) {
    if (map->water) EdAssertFail("!map->water", kFile, __LINE__);
    map->water = MapWaterImport(data, data ? bytes : 0, deps);
    return map->water != nullptr;
}

void MapWaterRowDestroy(u32, MapInstance* map) {
    MapWaterDestroy(map->water);
    map->water = nullptr;
}

void MapShoreRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    if (map->shore) EdAssertFail("!map->shore", kFile, __LINE__);
    map->shore = ShrCreate(map->params.rect);
}

bool MapShoreRowImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                       MapInstance* map) {
    if (map->shore) EdAssertFail("!map->shore", kFile, __LINE__);
    map->shore = ShrImport(map->params.rect, data ? bytes : 0, data, deps);
    return map->shore != nullptr;
}

void MapShoreRowDestroy(u32, MapInstance* map) {
    ShrDestroy(map->shore);
    map->shore = nullptr;
}

// ---- the facade's environment entries ----
void MapFadeEnvironment(u32 tag, u32 value, float seconds) {
    if (EnvInstance* env = CurrentEnv()) EnvFade(env, tag, value, seconds);
}

void MapStartFireworks(const wchar* const files[6], u32 style) {
    EnvInstance* env = CurrentEnv();
    if (!env || !files) return;
    EnvStartFireworks(env, files, files[4], files[5], style);
}

void MapStopFireworks() {
    if (EnvInstance* env = CurrentEnv()) EnvStopFireworks(env);
}

float MapGetWaterHeight() {
    MapInstance* map = MapGetCurrent();
    return map && map->water ? MapWaterGetHeight(map->water) : 0;
}

u32 MapGetEnvironmentValue() {
    EnvInstance* env = CurrentEnv();
    return env ? EnvGetWaterKind(env) : 0;
}

void MapGetShadowParams(u32 kind, u8 out[20]) {
    if (kind > 1) EdAssertFail("kind <= 1", kFile, __LINE__);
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
