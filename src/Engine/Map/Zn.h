// Ground cover: plants, stones and other small models planted by zone definitions inside zone
// polygons, populated cell by cell around the camera in five levels of square cells, drawn
// with the map (level 0 through clusters of 4 x 4 cells), and exported as shapes for the path
// and sight builds.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Services/MsPartition.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

struct EnvInstance;
struct TrnTerrain;

enum : u32 {
    ZN_LEVELS = 5,
    ZN_SIGNATURE = 0x59220320u,
    ZN_VERSION = 10,
    ZN_MAX_VERTICES = 100,
    ZN_CELL = 96,
};

// ---- model table ----
struct ZnModel {
    std::u16string name;
    float width = 0, height = 0;
    float distance = 3000.0f;
    u32 noFade = 0;  // collision-data flag 0x40
};
// The visible distance a kind-0 obstacle record {a, b} gives (at least 3000, at most 16000).
float ZnVisibleDistance(float a, float b);

struct ZnClusterTexture {
    std::u16string name;
    u32 index;  // 1-based
    u32 width, height;
};

// ---- definitions ----
struct ZnGroup {
    u32 level, fadeClass;
    float fadeDistance, radius, clearance, density, spread;
    u32 pattern, fileCount, first;  // first: index of its first file in the definition's arrays
};

struct ZnDef {
    u32 id, uses;
    std::vector<ZnGroup> groups;
    std::vector<float> thresholds;
    std::vector<u32> flags;
    std::vector<std::u16string> names;
    std::vector<ZnModel*> models;
    std::vector<u32> clusterTextures;  // level 0: the file's cluster texture index, 0 none
    std::vector<float> distances;
};

struct ZnDefTable {
    std::vector<ZnDef*> defs;  // by id; slot 0 null
    std::vector<u32> freeIds;
};

// The level of a group of footprint radius r: the smallest L with 9.6 x 2^L > r, else 4.
u32 ZnGroupLevel(float radius);
// Where a group's instances begin to fade, for its level and fade class at a detail factor.
float ZnFadeDistance(u32 level, u32 fadeClass, u32 detail);

// ---- zones and their BSP ----
struct ZnBspNode {
    float x, y, dx, dy;
    i32 front, back;
};

struct ZnZone {
    PartitionLink link;  // first: the partition finds it at offset 0
    ZnDef* def;
    u32 seed;
    float height;
    u32 vertexCount, firstVertex;
    u32 coverageOffset;
    i32 coverage[4];  // square range x0, y0, x1, y1 (192-unit squares)
    i32 root;
};

struct ZnInstance {
    uintptr_t model;  // HModel for levels 1-4; the cluster texture index for level 0
    u8 level, file;
    Vec3 position, forward, up;
    float fade, opacity;
    const ZnGroup* group;
    const ZnDef* def;
    u32 stamp;
    float scale;
};

// A shape record of the path and sight builds.
struct ZnShape {
    const wchar* name;  // owned by the definition table
    float position[3];
    float forward[3];
    float up[3];
    float size;  // the model's width x the scale
    float scale;
};

struct ZnLevel {
    i32 window[4] = {};  // cells x0, y0, x1, y1 (end exclusive)
    i32 mapCells[4] = {};
    u32 radius = 0, width = 0;  // window radius and side in cells
    std::vector<u32> words;     // width x width cell words
    i32 originCell[2] = {};
    u32 wrap[2] = {};
};

struct ZnCluster {
    float centre[2];
    float offset[2];
    HGrModel model;
    u8 alpha, flags;
};

struct ZnGroundCover;

struct ZnMap {
    float rect[4] = {};
    u32 flags = 0;
    ZnLevel levels[ZN_LEVELS];
    Vec3 camera = {}, target = {}, view = {};
    float viewLength = 0;
    std::vector<std::vector<ZnInstance>> pools[5];  // blocks by count - 1
    std::vector<u32> freeBlocks[5];
    u32 rebuild = 1, fadeOn = 1, detail = 1, graphics = 0;
    float phase = 0;
    u32 programState = 0;
    u32 programConstants = 0;  // the programmed clusters' constants are set on the device
    HGrTexture atlas = nullptr;
    HGrGeoset quad = nullptr;  // the clusters' instance geometry
    u32 atlasSize = 0;
    std::vector<std::vector<float>> atlasRects;  // by cluster texture index: x, y, w, h (fractions)
    std::vector<HGrGeoset> entryGeosets;         // by cluster texture index: the file's cluster geometry
    std::vector<u32> entryFlags;                 // by cluster texture index: the cluster build's flags
                                                 // (ZN_ENTRY_REFUSED: the file's plants are not drawn)
    std::vector<ZnCluster> clusters;
    std::vector<ZnInstance*> lists[2];
    std::vector<ZnCluster*> clusterLists[2];
    ZnGroundCover* owner = nullptr;
};

struct ZnZones {
    std::vector<u8> coverage;
    std::vector<ZnBspNode> nodes;
    EnvInstance* env = nullptr;
    Partition partition;
    u32 partitionUp = 0;
    Array<ZnShape>* recorder = nullptr;
    u32 skipEmpty = 0;
    std::vector<u64> recorded;  // placement-chunk keys
    TrnTerrain* terrain = nullptr;
    std::vector<Vec2> vertices;
    std::vector<ZnZone*> zones;
    RandomStream stream = {};
};

struct ZnGroundCover {
    ZnDefTable defs;
    std::vector<ZnModel*> models;
    std::vector<ZnClusterTexture> clusterTextures;
    ZnMap map;
    ZnZones zones;
    float rect[4] = {};
    u32 flags = 0;
};

// ---- interface ----
ZnGroundCover* ZnCreate(const float rect[4], u32 flags);
// The expanded form with its dependency list; null when any item is short or inconsistent.
ZnGroundCover* ZnImport(const float rect[4], u32 flags, u32 bytes, const u8* data, const wchar* names);
void ZnDestroy(ZnGroundCover* gc);
// The stored form to the expanded one.
bool ZnBloat(const float rect[4], u32 flags, u32 bytes, const u8* data, Array<u8>* out);
void ZnSetEnvironment(ZnGroundCover* gc, EnvInstance* env);
void ZnSetTerrain(ZnGroundCover* gc, TrnTerrain* terrain);
void ZnUpdate(ZnGroundCover* gc, const Vec3* camera, const Vec3* target);
void ZnDraw(ZnGroundCover* gc, u32 pass, float elapsed, float rate, u32 frame, Array<HGrModel>* list);
void ZnEnableUpdates(ZnGroundCover* gc, u32 on);
void ZnGetShapes(ZnGroundCover* gc, u32 firstLevel, u32 skipEmpty, Array<ZnShape>* out);
void ZnSetDetailFactor(u32 factor);
u32 ZnGetDetailFactor();

// ---- definitions (ZnData.cpp) ----
ZnDef* ZnDefAdd(ZnDefTable* table, u32 id, u32 groups, const u32* fadeClass, const float* radius,
                const float* clearance, const float* density, const float* spread, const u8* pattern,
                const u32* files, const float* thresholds, const u32* flags, const wchar* const* names, u32 detail);
void ZnDefRelease(ZnDefTable* table);

// ---- zones and BSP (ZnBsp.cpp) ----
ZnZone* ZnZoneCreate(ZnZones* zones, ZnDef* def, u32 count, const Vec2* vertices, u32 seed, float height,
                     const i32* coverage, u32 coverageOffset);
void ZnZonesRelease(ZnZones* zones, ZnDefTable* defs);
void ZnBspBuild(ZnZones* zones, ZnZone* zone);
u32 ZnBspPointInside(const ZnZones* zones, const ZnZone* zone, const Vec2& p);
u32 ZnBspDiscInside(ZnZones* zones, const ZnZone* zone, const Vec2& p, float radius);
u32 ZnBspSegmentTest(ZnZones* zones, const ZnZone* zone, const Vec2& a, const Vec2& d, u32* allInside);
u32 ZnSquareCode(ZnZones* zones, const ZnZone* zone, const Vec2& corner);
// Fills a zone's coverage bitmap (appended to the blob) from the map rectangle.
void ZnZoneBuildCoverage(ZnZones* zones, ZnZone* zone, const float rect[4]);
// The coverage code 0, 1 or 3 of a zone-map cell for a zone.
u32 ZnCoverageCode(const ZnZones* zones, const ZnZone* zone, u32 level, i32 x, i32 y);

// ---- zone map (ZnMap.cpp) ----
// The window radius in cells of a level at a detail factor.
u32 ZnWindowRadius(u32 level, u32 detail);
float ZnLevelReach(u32 level, u32 detail);
void ZnMapInit(ZnMap* map, const float rect[4], u32 flags, u32 graphics);
void ZnMapDestroy(ZnMap* map);
void ZnMapRecentre(ZnMap* map, u32 level, i32 x, i32 y);
void ZnMapSetWindow(ZnMap* map, u32 level, const i32 window[4]);
void ZnMapSetCell(ZnMap* map, u32 level, i32 x, i32 y, u32 count, u32 slots, const ZnInstance* instances);
u32 ZnMapGetCell(ZnMap* map, u32 level, i32 x, i32 y, ZnInstance** instances, u32* slots);
void ZnMapRebuildLists(ZnMap* map);
// The opacity of a level 1-4 instance in the main draw: by distance beyond its group's fade
// distance, and within it (levels 2-4) faded out while it hides the camera's target, with
// `added` graphics models it has just listed for the draw.
void ZnMapFade(ZnMap* map, ZnInstance* instance, float elapsed, u32 added, const HGrModel* models);

// ---- population (ZnPopulate.cpp) ----
void ZnPopulateCell(ZnGroundCover* gc, u32 level, i32 x, i32 y);
u32 ZnPlaceTest(ZnZones* zones, const float rect[4], const Vec2& p, float radius, float height, u32 flags,
                Vec3* normal);

// ---- clusters and atlas (ZnAtlas.cpp) ----
// Packs tiles of the given sizes: the atlas side and each tile's position; false (and every
// tile at 0, 0 in 2048 x 2048) when they exceed the budget.
bool ZnAtlasPack(const std::vector<std::pair<u32, u32>>& tiles, u32* size, std::vector<std::pair<u32, u32>>* at);
void ZnMapBuildAtlas(ZnGroundCover* gc);
void ZnMapClusterBuild(ZnGroundCover* gc, i32 bx, i32 by);
void ZnMapClusterRelease(ZnMap* map, i32 bx, i32 by);
// The alpha byte of a cluster at camera distance d with a detail factor.
u8 ZnClusterAlpha(float d, u32 detail);
// A new reference to the terrain light texture under the cluster, or null while there is none.
HGrTexture ZnMapClusterLight(ZnGroundCover* gc, const ZnCluster* cluster);
// A programmed cluster's light texture mapping: its chunk's light texture over the chunk.
void ZnMapClusterTexTransform(ZnMap* map, ZnCluster* cluster);
// The cluster's fade: its model's colour alpha and, for a programmed one, its programs' znFade.
void ZnMapClusterSetAlpha(ZnCluster* cluster, u8 alpha);

// The zone map's program state and the cluster flags.
enum : u32 { ZN_PROGRAM_UNTRIED = 0, ZN_PROGRAM_WORKING = 1, ZN_PROGRAM_OFF = 2 };
enum : u8 { ZN_CLUSTER_FLAG1 = 0x1, ZN_CLUSTER_PROGRAMMED = 0x2 };
enum : u32 { ZN_ENTRY_REFUSED = 0x80000000u };
