// The map's environment, water, shore and ground-cover glue: their section rows and their
// entries in the frame hooks.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Engine/Services/MsProgress.h"

// Declares how the map's section table and hook table reach the environment, water, shore and
// ground cover. Each section has a create, an import and a destroy row that work on one pointer in
// the MapInstance: create and import assert that it is null, and destroy sets it back to null. An
// import returns false when its loader yields no object.
struct MapInstance;
struct MapSectionHooks;
struct MapBloatContext;

// Call it after the other modules have set their entries: it chains to the cinematic and
// preference entries already present, and supplies postProcess only if that is still null.
void MapEnvSetHooks(MapSectionHooks* hooks);

// Section rows (the signatures of MapSectionDesc).
void MapEnvRowCreate(const float* extent, u32 type, u32 level, MsProgress* progress, MapInstance* map);
bool MapEnvRowImport(u32 level, const wchar* name, u32 type, u32 bytes, const u8* data, const wchar* deps,
                     MsProgress* progress, MapInstance* map);
void MapEnvRowDestroy(u32 level, MapInstance* map);
void MapWaterRowCreate(const float* extent, u32 type, u32 level, MsProgress* progress, MapInstance* map);
bool MapWaterRowImport(u32 level, const wchar* name, u32 type, u32 bytes, const u8* data, const wchar* deps,
                       MsProgress* progress, MapInstance* map);
void MapWaterRowDestroy(u32 level, MapInstance* map);
void MapShoreRowCreate(const float* extent, u32 type, u32 level, MsProgress* progress, MapInstance* map);
bool MapShoreRowImport(u32 level, const wchar* name, u32 type, u32 bytes, const u8* data, const wchar* deps,
                       MsProgress* progress, MapInstance* map);
void MapShoreRowDestroy(u32 level, MapInstance* map);
void MapZonesRowCreate(const float* extent, u32 type, u32 level, MsProgress* progress, MapInstance* map);
bool MapZonesRowImport(u32 level, const wchar* name, u32 type, u32 bytes, const u8* data, const wchar* deps,
                       MsProgress* progress, MapInstance* map);
void MapZonesRowDestroy(u32 level, MapInstance* map);
// Appends to the output array and then imports the appended bytes into the context's ground cover.
bool MapZonesRowBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar* deps, MapBloatContext* context,
                      MsProgress* progress, Array<u8>* out);
