// Map visibility: a coarse height grid of the terrain around the camera (entries of 2 x 2
// cells in a window of 400 x 400), horizon rays cast from the eye over it, and bit tables at
// five resolutions of what can be seen (kind 0) and what can be seen down to the water plane
// (kind 1). Process-wide state, game thread only. The map's optional VisData section raises
// the grid by the tops of objects standing on the terrain.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct MapInstance;
struct TrnTerrain;

enum : u32 {
    MAP_VIS_ENTRIES = 400,
    MAP_VIS_LEVELS = 5,
    MAP_VIS_SIGNATURE = 0x44534956u,  // "VISD"
};

struct MapVisData {
    u32 chunksX, chunksY;
    float margin;
    Array<u8> block;
};

// Rebuilds what is due for the eye; returns whether the tables were rebuilt, and in *water
// whether any entry is visible down to the threshold (kind 1).
bool MapVisUpdate(const TrnTerrain* terrain, const MapVisData* data, const float rect[4], float eyeX, float eyeY,
                  float eyeZ, float threshold, bool* water);
void MapVisResetCache();
void MapVisMarkAllVisible();
// The first word of a table (kind 0 or 1, level 0..4); *end the word after its last.
const u32* MapVisGetTable(u32 kind, u32 level, const u32** end);
// Null when the chunk is malformed (the map then has no visibility data).
MapVisData* MapVisDataImport(const float rect[4], u32 bytes, const u8* data);
void MapVisDataDestroy(MapVisData* data);
// The developer switch of the VisData section's use (on at start); resets the cache.
void MapVisToggleData();
bool MapVisDataInUse();
// Tests switch the view frustum's spans off to see the ray cast alone (on at start).
void MapVisUseFrustumForTests(bool on);
// For tests: the grid entry {top, bottom} at a window column and row, and the window origin
// in cells.
void MapVisGetEntry(u32 column, u32 row, float out[2]);
void MapVisGetOrigin(u32 out[2]);
// The camera's entry (column, row) of the last ray cast; 0xFFFFFFFF before the first.
void MapVisGetCameraEntry(u32 out[2]);
// The smallest top of the window's chunks (the highest point, object margin included).
float MapVisGetHighest();

// The debug display (preference 0): MapVisDebugUpdate remakes its models from the grid and
// the tables after an update (the map rectangle is used when there is no terrain); the map
// draw adds the grid's quads and, after the sky, the overview of the window (whose transform
// the appender makes current itself).
void MapVisDebugUpdate(const TrnTerrain* terrain, const float rect[4]);
void MapVisDebugAddModels(Array<HGrModel>* list);
void MapVisDebugAddLists(Array<HGrModel>* list);
void MapVisReleaseDebug();
