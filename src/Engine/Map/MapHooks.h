// The per-frame work of the map's sections, as the frame hooks call it. Each entry belongs to
// one section; a section that is not part of the map module leaves its entries null and its
// steps are skipped. The entries are set once at start-up (and by tests, to record the order).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct MapInstance;

struct MapSectionHooks {
    // MapUpdate, in its order.
    void (*soundsUpdate)(MapInstance* map, const Vec3* target);
    void (*environmentUpdate)(MapInstance* map, float elapsed, const Vec3* target, const Vec3* direction);
    void (*shoreUpdate)(MapInstance* map, const Vec3* eye, float elapsed);
    // Rebuilds the visibility tables when needed: true when they were rebuilt; *water says
    // whether any water is visible.
    bool (*visibilityUpdate)(MapInstance* map, const Vec3* eye, bool* water);
    void (*visibilityMarkAll)(MapInstance* map);
    void (*lightConstants)(MapInstance* map);  // the environment's light and fog to the terrain and shore
    void (*terrainUpdate)(MapInstance* map, const Vec3* eye, const Vec3* target, u32 flag);
    void (*propsUpdate)(MapInstance* map, const Vec3* eye, const Vec3* target);
    void (*groundUpdate)(MapInstance* map, const Vec3* eye, const Vec3* target);
    void (*overlaysInvalidate)(MapInstance* map);
    void (*visibilityDebug)(MapInstance* map);

    // The draw passes. mirrored: the reflection pass.
    float (*windStrength)(MapInstance* map);
    // Whether the environment has reflections, and its flags: bit 0 mirror the extra models,
    // bit 1 the props and ground cover, bit 2 the terrain.
    bool (*reflections)(MapInstance* map, u32* flags);
    float (*waterHeight)(MapInstance* map);
    void (*propsDraw)(MapInstance* map, float elapsed, Array<HGrModel>* list, Array<HGrModel>* second, bool mirrored);
    void (*groundDraw)(MapInstance* map, float elapsed, float wind, Array<HGrModel>* list, bool mirrored);
    void (*overlaysDraw)(MapInstance* map, float elapsed, Array<HGrModel>* list);
    void (*terrainDraw)(MapInstance* map, Array<HGrModel>* list, u32 pass);
    void (*shoreDraw)(MapInstance* map, Array<HGrModel>* list);
    void (*visibilityDebugModels)(MapInstance* map, Array<HGrModel>* list);
    void (*pathDebugDraw)(MapInstance* map, Array<HGrModel>* list);
    void (*occludersDraw)(MapInstance* map, Array<HGrModel>* list);
    // The occlusion planes of the occluders near the eye, handed to the graphics core.
    void (*occlusionPlanes)(MapInstance* map, const Vec3* eye);
    void (*environmentDraw)(MapInstance* map, Array<HGrModel>* list);
    void (*waterDraw)(MapInstance* map, Array<HGrModel>* list);
    void (*waterReflection)(MapInstance* map, Array<HGrModel>* list);
    void (*selectLights)(MapInstance* map, u32 set);
    void (*visibilityDebugLists)(MapInstance* map, Array<HGrModel>* list);
    u32 (*fogColour)(MapInstance* map);  // 0xAARRGGBB
    void (*postProcess)(MapInstance* map, Array<HGrModel>* list);

    // Loading, unloading and modes.
    void (*visibilityResetCache)();
    void (*visibilityReleaseDebug)();
    void (*cinematic)(MapInstance* map, bool on);  // the terrain, props and ground-cover switches
    void (*soundsSetEnabled)(MapInstance* map, bool dominant, bool mixed);
    // A display preference changed (the terrain's preferences and detail factors follow it).
    void (*preferenceChanged)(MapInstance* map, u32 pref, u32 value);
};

// The table the frame hooks use; its entries may be replaced.
MapSectionHooks* MapGetSectionHooks();
// Puts back the map module's own entries.
void MapResetSectionHooks();
