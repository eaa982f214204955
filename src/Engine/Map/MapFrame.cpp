// The frame hooks of the current map (update, reflection pass, main draw, top view), the
// view transform, cinematics and the display preferences.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapOccluders.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapPathDebug.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnTex.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"

namespace {

// Runs the current map's frame by calling the section hooks in a fixed order. MapUpdate comes
// first: it stores the view and sets the water flag that MapDrawReflection and MapDraw read
// afterwards. The draw passes collect models in lists, and give each group its transform while the
// matching camera is on the stack. The map's scratch list is shared by the reflection pass and the
// top view, so whoever fills it must empty it again. The hook table and the preferences are global
// and outlast a single map.
const char kMapFrameFile[] = "MapFrame";

// ---- the map module's own section steps ----
void SoundsUpdate(MapInstance* map, const Vec3* target) {
    const float at[2] = {target->x, target->y};
    MapSoundsUpdate(map->sounds, at);
}

void SoundsSetEnabled(MapInstance* map, bool dominant, bool mixed) {
    MapSoundsSetEnabled(map->sounds, dominant, mixed);
}

// Nothing is handed to the graphics core when the map has no occluders or the query finds none.
void OcclusionPlanes(MapInstance* map, const Vec3* eye) {
    if (!map->occluders) return;
    Array<Vec3> points;
    u32 count = 0;
    OccludersQuery(map->occluders, eye, &points, &count);
    if (count) GrTransAddOccluders(count, points.data);
}

// The order counts. The table starts zeroed, so entries nobody sets stay null and are skipped, and
// MapEnvSetHooks comes last because it wraps or respects what the others have set.
MapSectionHooks Defaults() {
    MapSectionHooks h = {};
    h.soundsUpdate = SoundsUpdate;
    h.occlusionPlanes = OcclusionPlanes;
    h.soundsSetEnabled = SoundsSetEnabled;
    MapTerrainSetHooks(&h);
    MapPropsSetHooks(&h);
    MapPathDebugSetHooks(&h);
    MapOverlaySetHooks(&h);
    MapEnvSetHooks(&h);
    return h;
}

// Built during static initialisation, so the SetHooks functions it calls must not rely on run-time
// initialised globals of other files.
MapSectionHooks s_hooks = Defaults();

// The display preferences live as long as the process.
u32 s_prefs[4] = {0, 2, 2, 0};

// For entries that cannot work without a map; the cinematic and preference functions call
// MapGetCurrent directly because they tolerate null.
MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kMapFrameFile, __LINE__);
    return map;
}

// An exact comparison without tolerance: the smallest movement counts as a change of view.
bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Covers the models from index first to the end. With 12 models and first at 9, the last 3 get the
// transform now on the stack and the earlier ones keep theirs.
void MakeCurrent(Array<HGrModel>* list, u32 first) {
    if (list->count > first) GrModelsSetTransformCurrent(list->count - first, list->data + first);
}

}  // namespace

MapSectionHooks* MapGetSectionHooks() { return &s_hooks; }
void MapResetSectionHooks() { s_hooks = Defaults(); }

// Bit 1 moves the view so that the eye has x and y of 0, bit 2 does the same for z, and bit 4
// mirrors eye and target in the plane z = h. With h = 10 an eye at z = -30 goes to 2 * 10 + 30 =
// 50. The up vector is not mirrored, so the caller must pass a fitting one.
void MapSetViewTransform(u32 flags, const Vec3* eye, const Vec3* target, const Vec3* up, float h) {
    if (!flags) EdAssertFail("flags", kMapFrameFile, __LINE__);
    Vec3 e = *eye, t = *target;
    if (flags & 1) {
        t.x -= e.x;
        t.y -= e.y;
        e.x = e.y = 0;
    }
    if (flags & 2) {
        t.z -= e.z;
        e.z = 0;
    }
    if (flags & 4) {
        e.z = 2 * h - e.z;
        t.z = 2 * h - t.z;
    }
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &e, &t, up);
}

void MapUpdate(const Vec3* eye, const Vec3* target, float elapsed, const Vec3* up, Vec3* viewDirection) {
    MapInstance* map = Current();
    const MapSectionHooks& h = s_hooks;
    map->frame++;
    if (h.soundsUpdate) h.soundsUpdate(map, target);
    Vec3 d = target->Sub(*eye);
    float length = d.x * d.x + d.y * d.y + d.z * d.z;
    // Until this call length holds the squared distance; the root is written back in place.
    MathFastSqrt(&length);
    // With eye and target at the same point the direction is zero, which avoids a division by
    // zero.
    Vec3 dir = length > 0 ? d.MulScalar(1.0f / length) : Vec3{0, 0, 0};
    *viewDirection = dir;
    if (h.environmentUpdate) h.environmentUpdate(map, elapsed, target, &dir);
    if (h.shoreUpdate) h.shoreUpdate(map, eye, elapsed);
    bool rebuilt = false, water = false;
    if (h.visibilityUpdate) rebuilt = h.visibilityUpdate(map, eye, &water);
    // Water starts as false, so without a visibility hook the flag is cleared, and the reflection,
    // shore and water steps are skipped.
    map->drawFlags = water ? map->drawFlags | MAP_DRAW_WATER : map->drawFlags & ~MAP_DRAW_WATER;
    // Also true for the update after a top view, because MapRenderTopView clears MAP_UPDATED.
    bool first = !(map->updateFlags & MAP_UPDATED);
    if (first) {
        if (h.visibilityMarkAll) h.visibilityMarkAll(map);
        if (!(map->updateFlags & MAP_FLUSHED)) {
            if (GrDeviceHasDefault()) GrDeviceFinish(nullptr);
            map->updateFlags |= MAP_FLUSHED;
        }
    }
    if (h.lightConstants) h.lightConstants(map);
    // The flag is 0 only when the tables were rebuilt on an update that is not the first; a first
    // update or unchanged tables give 1.
    if (h.terrainUpdate) h.terrainUpdate(map, eye, target, !first && rebuilt ? 0 : 1);
    if (h.propsUpdate) h.propsUpdate(map, eye, target);
    if (h.groundUpdate) h.groundUpdate(map, eye, target);
    // The listener stands at most 360 units in front of the target, towards the camera.
    Vec3 listener = *eye;
    // Since d runs from eye to target, subtracting all of it lands on the eye. At a distance of
    // 200 the listener is at the camera; at 1000 it is 360 from the target. In a cinematic it
    // stays at the camera.
    if (!map->cinematic) listener = target->Sub(length <= 360 ? d : dir.MulScalar(360));
    const float at[3] = {listener.x, listener.y, listener.z}, forward[3] = {dir.x, dir.y, dir.z};
    MapSoundsGetOps()->setListener(at, forward);
    MapSoundsGetOps()->update();
    // Compare before storing, as overlays are only invalidated when the view has changed. The
    // stored view is the one the draw passes use.
    if (!Same(*eye, map->eye) || !Same(*target, map->target) || !Same(*up, map->up)) {
        if (h.overlaysInvalidate) h.overlaysInvalidate(map);
        map->eye = *eye;
        map->target = *target;
        map->up = *up;
    }
    map->updateFlags |= MAP_UPDATED;
    if (s_prefs[MAP_PREF_VIS_DEBUG] == 1 && h.visibilityDebug) h.visibilityDebug(map);
}

void MapDrawReflection(u32 count, const HGrModel* models, float elapsed) {
    MapInstance* map = Current();
    const MapSectionHooks& h = s_hooks;
    u32 flags = 0;
    // Returns before the camera is pushed, so push and pop stay balanced.
    if (!(map->drawFlags & MAP_DRAW_WATER) || !h.reflections || !h.reflections(map, &flags)) return;
    GrTransPush(GR_STACK_CAMERA);
    float height = h.waterHeight ? h.waterHeight(map) : 0;
    const Vec3 down = {0, 0, -1};
    MapSetViewTransform(4, &map->eye, &map->target, &down, height);
    Vec3 eye = {map->eye.x, map->eye.y, 2 * height - map->eye.z};
    Vec3 dir = map->target.Sub(map->eye);
    // Mirroring both points in the water plane turns the z difference round and leaves x and y
    // alone, so this matches the mirrored camera.
    dir.z = -dir.z;
    MathNormalize3InPlace(&dir);
    const float at[3] = {eye.x, eye.y, eye.z}, forward[3] = {dir.x, dir.y, dir.z};
    ModelViewChanged(at, forward);
    Array<HGrModel>& scratch = map->scratch;
    if (scratch.count) EdAssertFail("scratch.count == 0", kMapFrameFile, __LINE__);
    // At 0 only the environment is mirrored; 1 adds the terrain if its flag is set; 2 also adds
    // models, props and ground cover by their flags; 3 takes everything whatever the flags say. So
    // detail 1 with flags 7 still draws just the terrain.
    u32 detail = s_prefs[MAP_PREF_REFLECTION];
    if (detail > 1) {
        if (count && ((flags & 1) || detail == 3))
            for (u32 i = 0; i < count; i++) scratch.Add(models[i]);
        if ((flags & 2) || detail == 3) {
            if (h.propsDraw) h.propsDraw(map, elapsed, &scratch, nullptr, true);
            float wind = h.windStrength ? h.windStrength(map) : 0;
            if (h.groundDraw) h.groundDraw(map, elapsed, wind, &scratch, true);
        }
    }
    if (((detail > 0 && (flags & 4)) || detail == 3) && h.terrainDraw) h.terrainDraw(map, &scratch, 1);
    if (h.occlusionPlanes) h.occlusionPlanes(map, &map->eye);
    // Must run before the view changes: these models need the full mirrored view, while the
    // environment models added next get one with the eye at x and y of 0.
    MakeCurrent(&scratch, 0);
    MapSetViewTransform(5, &map->eye, &map->target, &down, height);
    u32 sky = scratch.count;
    if (h.environmentDraw) h.environmentDraw(map, &scratch);
    MakeCurrent(&scratch, sky);
    if (h.waterReflection) h.waterReflection(map, &scratch);
    // Later passes assert that the scratch list is empty.
    scratch.count = 0;
    GrTransPop(GR_STACK_CAMERA, 1);
}

// The second list is optional and is filled by the props alone. The colour is required once
// waterVisible is given.
void MapDraw(Array<HGrModel>* list, Array<HGrModel>* second, float elapsed, u32* waterVisible, u32* colour) {
    if (!list || (waterVisible && !colour)) EdAssertFail("list && (!waterVisible || colour)", kMapFrameFile, __LINE__);
    MapInstance* map = Current();
    const MapSectionHooks& h = s_hooks;
    bool water = (map->drawFlags & MAP_DRAW_WATER) != 0;
    float wind = h.windStrength ? h.windStrength(map) : 0;
    if (h.propsDraw) h.propsDraw(map, elapsed, list, second, false);
    if (h.groundDraw) h.groundDraw(map, elapsed, wind, list, false);
    if ((map->drawFlags & MAP_DRAW_OVERLAYS) && h.overlaysDraw) h.overlaysDraw(map, elapsed, list);
    if (h.terrainDraw) h.terrainDraw(map, list, 0);
    if (water && h.shoreDraw) h.shoreDraw(map, list);
    bool debug = s_prefs[MAP_PREF_VIS_DEBUG] == 1;
    if (debug && h.visibilityDebugModels) h.visibilityDebugModels(map, list);
    if (h.pathDebugDraw) h.pathDebugDraw(map, list);
    if (h.occludersDraw) h.occludersDraw(map, list);
    if (h.occlusionPlanes) h.occlusionPlanes(map, &map->eye);
    MakeCurrent(list, 0);
    if (second) MakeCurrent(second, 0);
    GrTransPush(GR_STACK_CAMERA);
    // With the eye at x and y of 0, the environment and water models do not shift as the camera
    // moves sideways, yet its height still counts.
    MapSetViewTransform(1, &map->eye, &map->target, &map->up, 0);
    u32 sky = list->count;
    if (h.environmentDraw) h.environmentDraw(map, list);
    if (water && h.waterDraw) h.waterDraw(map, list);
    MakeCurrent(list, sky);
    // Light set 2 is chosen just while the environment and water models are given their light
    // zone; set 0 is put back for what follows.
    if (h.selectLights) h.selectLights(map, 2);
    if (list->count > sky) GrModelsSetDefaultLightZone(list->count - sky, list->data + sky);
    if (h.selectLights) h.selectLights(map, 0);
    GrTransPop(GR_STACK_CAMERA, 1);
    if (debug && h.visibilityDebugLists) h.visibilityDebugLists(map, list);
    if (waterVisible) {
        *waterVisible = water ? 1 : 0;
        // Left unwritten when no water is visible, so the caller should initialise it. The fog
        // colour's alpha is forced to full.
        if (water) *colour = (h.fogColour ? h.fogColour(map) : 0) | 0xFF000000u;
    }
}

void MapRenderTopView(const Vec3* eye, const Vec3* target, const Vec3* up, HGrTexture renderTarget) {
    MapInstance* map = Current();
    // Makes the MapUpdate below act as a first update, which marks everything visible for the new
    // viewpoint.
    map->updateFlags &= ~MAP_UPDATED;
    // Saved here because MapUpdate overwrites the stored view.
    Vec3 saved[3] = {map->eye, map->target, map->up};
    if (map->scratch.count) EdAssertFail("scratch.count == 0", kMapFrameFile, __LINE__);
    Vec3 dir;
    MapUpdate(eye, target, 0, up, &dir);
    ModelSuppressImpostors(true);
    ModelIgnoreTextureLoading(true);
    // Has to come before MapDraw, since it needs the scratch list empty and leaves it so, whereas
    // MapDraw fills it for the rendering below.
    MapDrawReflection(0, nullptr, 0);
    const float at[3] = {eye->x, eye->y, eye->z}, forward[3] = {dir.x, dir.y, dir.z};
    // The reflection pass may have left the models with the mirrored viewpoint, so the real one is
    // set again.
    ModelViewChanged(at, forward);
    u32 drawFlags = map->drawFlags;
    map->drawFlags &= ~MAP_DRAW_OVERLAYS;
    u32 water = 0, colour = 0;
    MapDraw(&map->scratch, nullptr, 0, &water, &colour);
    map->drawFlags = drawFlags;
    ModelSuppressImpostors(false);
    ModelIgnoreTextureLoading(false);
    if (renderTarget) {
        GrDeviceSetRenderTarget(nullptr, renderTarget, 0);
        GrDeviceClear(nullptr, 3, &colour);
        GrDeviceRenderModels(nullptr, map->scratch.count, map->scratch.data, 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, 0);
    } else if (s_hooks.postProcess) {
        s_hooks.postProcess(map, &map->scratch);
    }
    map->scratch.count = 0;
    // The next normal update must start afresh as well, as the visibility now belongs to the top
    // view.
    map->updateFlags &= ~MAP_UPDATED;
    map->eye = saved[0];
    map->target = saved[1];
    map->up = saved[2];
}

void MapBeginCinematic() {
    MapInstance* map = MapGetCurrent();
    if (!map) return;
    map->cinematic = 1;
    if (s_hooks.cinematic) s_hooks.cinematic(map, true);
    if (s_hooks.soundsSetEnabled) s_hooks.soundsSetEnabled(map, false, true);
}

void MapEndCinematic() {
    MapInstance* map = MapGetCurrent();
    if (!map) return;
    map->cinematic = 0;
    if (s_hooks.cinematic) s_hooks.cinematic(map, false);
    if (s_hooks.soundsSetEnabled) s_hooks.soundsSetEnabled(map, true, true);
}

void MapSetPref(u32 pref, u32 value) {
    if (pref > MAP_PREF_HIGH_DETAIL) EdAssertFail("pref <= 3", kMapFrameFile, __LINE__);
    if (pref == MAP_PREF_HIGH_DETAIL) {
        // Any nonzero value becomes 1, so setting 5 after 1 is no change and returns early. The
        // other preferences are passed on even when unchanged.
        value = value ? 1 : 0;
        if (value == s_prefs[pref]) return;
        ModelForceFullDetail(value != 0);
        ModelSuppressImpostors(value != 0);
    }
    s_prefs[pref] = value;
    // The terrain keeps its preferences itself.
    if (pref == MAP_PREF_REFLECTION) TrnPrefSet(TRN_PREF_SECOND_DETAIL, value);
    if (pref == MAP_PREF_TERRAIN) TrnPrefSet(TRN_PREF_DETAIL, value);
    // The map may be null here, so a preference can be set before one is loaded; hooks must allow
    // for it.
    if (s_hooks.preferenceChanged) s_hooks.preferenceChanged(MapGetCurrent(), pref, value);
}

// Only the terrain preference can be read, and the answer comes from the terrain's own store, not
// from s_prefs.
u32 MapGetPref(u32 pref) {
    if (pref != MAP_PREF_TERRAIN) EdAssertFail("pref == 2", kMapFrameFile, __LINE__);
    return TrnPrefGet(TRN_PREF_DETAIL);
}

void MapToggleOcclusionPlanes() { LogPrintf(0, "Occlusion plane rendering is only enabled for Dev. build versions."); }
