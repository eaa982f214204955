// The terrain: the height field under a map, cut into chunks of 32 x 32 cells of 96 units,
// with per-vertex surface types and light intensities, per-chunk shadow bitmaps and per-cell
// texture variants; the chunk records that the level of detail, the task queues and the
// per-frame update keep for the chunks near the camera; the texturing state. Game thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/MapIter.h"
#include "Gr/Gr.h"

struct MsProgress;

enum : u32 {
    TRN_CELL = 96,
    TRN_CHUNK = 3072,
    TRN_CELLS = 32,             // cells a chunk side
    TRN_SAMPLES = 33,           // samples a chunk side
    TRN_VERTICES = 1089,        // 33 x 33
    TRN_MAX_CELLS = 4096,       // a created terrain's side at most
    TRN_MAX_TOTAL = 0x1000000,  // an imported terrain's cells at most
    TRN_BOX_NODES = 1365,       // the box quadtree of a chunk, sizes 32 .. 1
    TRN_BOX_SPLITTABLE = 341,   // nodes 0..340 (sizes 32 .. 2)
    TRN_BOX_BYTES = 684,        // a box state's bits
    TRN_TRIANGLE_BITS = 172,    // where the triangle bits start in a box state
    TRN_FAR_VERTEX = 32,        // position, normal, one texture pair
    TRN_NEAR_VERTEX = 56,       // position, normal, four texture pairs
    TRN_SCRATCH_BYTES = 16376,
    TRN_MAX_TEXTURES = 63,
};

// Chunk flags.
enum : u32 {
    TRN_CHUNK_WAITS_NEAR = 0x1,
    TRN_CHUNK_DECIMATE = 0x2,
    TRN_CHUNK_INDEX = 0x4,
    TRN_CHUNK_COMMIT = 0x8,
    TRN_CHUNK_LIVE = 0x10,
    TRN_CHUNK_BUILDING = 0x20,
    TRN_CHUNK_LIGHTING = 0x40,
    TRN_CHUNK_TEXTURING = 0x80,
    TRN_CHUNK_RELEASED = 0x100,
    TRN_CHUNK_HEIGHTS = 0x200,
    TRN_CHUNK_NEAR_MODEL = 0x400,
    TRN_CHUNK_ALL_EDGES = 0x800,
    TRN_CHUNK_FORCE_CHANGE = 0x1000,
    TRN_CHUNK_NEAR = 0x2000,
    TRN_CHUNK_FULL = 0x4000,
    TRN_CHUNK_NEAR_GEOSET = 0x8000,
    TRN_CHUNK_NEAR_MATERIAL = 0x10000,
    TRN_CHUNK_Q_BUILD = 0x20000,
    TRN_CHUNK_Q_LIGHT = 0x40000,
    TRN_CHUNK_Q_PREDECIMATE = 0x80000,
    TRN_CHUNK_Q_TEXTURE = 0x100000,
    TRN_CHUNK_RESET_FLAGS = 0xA00,
};

// Chunk edges: left (x - 1), right (x + 1), up (y - 1), down (y + 1); edge j ^ 1 faces back.
enum : u32 { TRN_EDGE_LEFT = 0, TRN_EDGE_RIGHT = 1, TRN_EDGE_UP = 2, TRN_EDGE_DOWN = 3 };

// One box state of a chunk's level of detail: which boxes of the quadtree are present (their
// parent split), which triangles of the leaf boxes are present, and the leaf list.
struct TrnChunkBox {
    u32 boxCount;            // 1 for the root alone; each split adds 3
    u32 hash;                // running hash of the splits
    u8 bits[TRN_BOX_BYTES];  // byte 0 = 255, node-present bits, then 4096 triangle bits
    Array<u16> leaves;       // leaf boxes in the child order
};

struct TrnChunk {
    i32 cx, cy;
    float left, top;                  // world x of the left edge, world y of the edge of largest y
    float lodDistance;                // camera distance as the last selection saw it
    float corners[4];                 // corner sample heights: (0,0), (32,0), (0,32), (32,32)
    float geo[2];                     // height extent of the near build
    u8 errors[TRN_BOX_SPLITTABLE];    // per box node
    u16 highest[TRN_BOX_SPLITTABLE];  // per box node: the vertex of least z
    float zmin, zmax;                 // over the chunk's samples
    TrnChunkBox target, current;
    TrnChunkBox* active;  // what queries and drawing use
    u32 flags;
    i32 level;     // distance level 0..3, -1 before the first evaluation
    i32 texLevel;  // the level the textures were last built at, -1 none
    float scaledDistance;
    u64 edgeVertices[4];  // per chunk edge: the positions 0..32 holding a vertex
    u64 ownEdge[4];       // those the chunk's own stitching made (the rest came from neighbours)
    u8 restitch;          // bit j: neighbour j has vertices this chunk must take
    u8 onEdgeList;        // bit j: {this chunk, j} is on the update's edge list
    TrnChunk* neighbours[4];
    // The index buffer waiting for the next commit.
    u16* pendingIndices;
    u32 pendingCount, pendingVertices;
    u32 triangles;
    // Graphics handles, one reference each.
    HGrGeoset geoset, pendingGeoset;
    HGrMaterial material, pendingMaterial;
    HGrModel model, overlay;
    HGrTexture lightTexture;
    ListLink link;  // the recycle list
};

struct TrnChunkTable {
    Array<TrnChunk*> slots;  // chunk order, null = no record
    u32 chunksX = 0, chunksY = 0;
    List<TrnChunk> recycled;
};

// ---- task queues ----
enum : u32 {
    TRN_QUEUE_BUILD = 0,
    TRN_QUEUE_PREDECIMATE = 1,
    TRN_QUEUE_DECIMATE = 2,
    TRN_QUEUE_LIGHT = 3,
    TRN_QUEUE_TEXTURE = 4,
    TRN_QUEUES = 5,
    TRN_QUEUE_NONE = 5,
};

struct TrnTaskRecord {
    u32 generation;
    ListLink link;
    i32 x, y;
    u32 step;     // build 0..1, decimate 0..2, texture 0..5
    u32 counter;  // texture: the light slice, 0x10000 = compress; the blend band
    u32 random;   // texture: the blend's random stream between bands
};

struct TrnTaskQueue {
    List<TrnTaskRecord> list;
    u32 count = 0;
    u32 headGeneration = 0;
};

struct TrnTask {
    TrnTaskQueue queues[TRN_QUEUES];
    Pool pools[TRN_QUEUES];
    u32 generation = 0;  // being served
    u32 current = TRN_QUEUE_NONE;
    u32 total = 0;
};

// ---- texturing ----
enum : u32 {
    // The paths of a chunk material other than the fixed-function stages.
    TRN_PATH_PROGRAMMED = 0,    // a vertex and a pixel program per pass, one pass
    TRN_PATH_PROGRAMMED_2 = 1,  // the same in two passes (the shine materials)
    TRN_PATH_MAPPED = 2,        // texture stages given record by record
    TRN_MATERIAL_PATHS = 3,
    TRN_PROGRAMS = 8,  // vertex and pixel programs of the base, far, reflection, overlay passes
};
// A terrain texture: a 256 x 256 DXT3 image with its mips, a 128 x 128 four-level mosaic of
// transition tiles (tile-major) and the average colour.
struct TrnTexture {
    wchar* name;
    void* small;   // chain, 4 levels
    void* large;   // chain, 9 levels
    u32 atlas[2];  // tile origin in the atlas, texels
    u16 average;
};

struct TrnAtlas {
    HGrTexture texture;
    u32 tilesX, tilesY;
    u32 column, row;
    float tileU, tileV, texelU, texelV;
    float transparent[2];      // centre of the transparent tile (atlas units)
    Array<TrnTexture*> list;   // texture i belongs to surface type i
    Array<TrnTexture*> cache;  // every texture made, by name
};

struct TrnTex {
    u32 displayMode;  // 0 normal, 1 walkable-area overlay
    u32 alternate;    // the alternate material set
    HGrTexture overlay;
    HGrTexture black;
    u32 detail;  // terrain detail in use, 0..4 (5 before the first apply)
    u32 materialFlags;
    float ambient, diffuse;
    u32 shadowColour;           // 565 in both halves
    float elevation, light[4];  // cos e, 0, sin e, 0
    Array<u16> colours;
    TrnAtlas atlas;
    RandomStream random;
    i32 cachedChunk[2];
    u8 cornerOrder[1024];
    u8 shadow[9248];
    u8* work;          // 64 KiB of light values
    void* lightImage;  // DXT5 chain being built
    void* blendImage;  // DXT1 chain being built
    u32 lightSize, blendSize;
    float normalScale, shineHeight;
    HGrTexture shine;
    float shineScale, shineStrength;
    HGrTexture shineFallback[2];  // near, far: made once when no shine texture is set
    // The ways of making a chunk material besides the fixed-function stages, each tried
    // while it may work: bit 0 not tried yet, bit 1 prepared on the device.
    u32 programState[TRN_MATERIAL_PATHS];
    HGrMaterialProgram programs[TRN_PROGRAMS];  // made on first use
};

// ---- per-frame update ----
struct TrnChunkPos {
    i32 x, y;
};
struct TrnEdgeRecord {
    i32 x, y;
    u32 edge;
};

enum : u32 {
    TRN_UPDATE_WAITS_NEAR = 0x1,
    TRN_UPDATE_SUSPENDED = 0x2,
    TRN_UPDATE_REEVALUATE = 0x4,
    TRN_UPDATE_SKIPPED = 0x8,
};

struct TrnUpdate {
    u32 lastServed = 0;
    u32 visible[4] = {};  // chunk rectangle, half-open
    u32 generation = 0;
    u32 frameValue = 3;
    u32 modeValue = 3;
    i32 farChunk[2] = {-1, -1};
    Vec3 camera = {-50000, 50000, 0};
    Vec3 target = {};
    i32 cameraChunk[2] = {(i32)0x80000000, (i32)0x80000000};
    i32 cameraCell[2] = {(i32)0x80000000, (i32)0x80000000};
    u32 flags = 0;
    u32 progress[3] = {};
    Array<TrnChunkPos> commit, index, decimate;
    Array<TrnEdgeRecord> edges;
    u8* farBuffer = nullptr;   // 1089 far vertices
    u8* nearBuffer = nullptr;  // 4096 near vertices, per near build
    u32 viewDistance = 8;
};

struct TrnTerrain {
    u32 reserved = 0;
    u32 cellsX = 0, cellsY = 0;
    u32 chunksX = 0, chunksY = 0;
    u32 flags = 0;
    float rect[4] = {};  // min x, min y, max x, max y
    // The grid group.
    TrnHeightGrid heights;
    TrnByteGrid surfaces;
    Array<u32> surfaceFlags;
    Array<u8> surfacePriorities;
    TrnByteGrid intensities;
    struct Shadows {
        struct Entry {
            u32 size;
            u32 offset;  // into data
        };
        Array<Entry> entries;
        Array<u8> masks;  // 128 bytes per chunk
        Array<u8> data;
    } shadows;
    struct Variants {
        u32 width = 0, height = 0;
        Array<u8> bytes;  // 2 bits a cell, row stride width / 4
    } variants;
    TrnChunkTable chunks;
    TrnTask tasks;
    TrnTex tex;
    TrnUpdate update;
    u32 debug = 0;  // the chunk-grid display
};

// ---- terrain object and chunk table ----
TrnTerrain* TrnCreate(const float rect[4], u32 flags);
void TrnDestroy(TrnTerrain* terrain);
// Allocates the object and its grids for the size (steps 3-5 of a creation, without the data).
TrnTerrain* TrnAllocate(const float rect[4], u32 flags, u32 cellsX, u32 cellsY);
void TrnRecomputeHeightRanges(TrnTerrain* terrain);
u32 TrnChunkIndex(const TrnChunkTable* table, i32 cx, i32 cy);
TrnChunk* TrnChunkGet(const TrnTerrain* terrain, i32 cx, i32 cy);  // null when no record
TrnChunk* TrnChunkAcquire(TrnTerrain* terrain, i32 cx, i32 cy);
void TrnChunkRelease(TrnTerrain* terrain, i32 cx, i32 cy);
void TrnChunkSetPosition(TrnTerrain* terrain, TrnChunk* chunk, i32 cx, i32 cy);
void TrnChunkSetGeometry(TrnChunk* chunk, HGrGeoset geoset);  // the pending geoset
void TrnChunkSetLightTexture(TrnChunk* chunk, HGrTexture texture);
void TrnChunkSetMaterial(TrnChunk* chunk, HGrMaterial material);  // the pending material
void TrnScratchCreate(u32 slot);
void* TrnScratchGet(u32 slot);
void TrnScratchDestroy(u32 slot);
void TrnQuadIndexFill(u16* out);  // 1024 x 6 indices
const u32* TrnGetSurfaceTypes(const TrnTerrain* terrain, u32* count);
u32 TrnGetSurfaceTypeAt(const TrnTerrain* terrain, u32 x, u32 y);
// The chunk rectangle covering a world point's cell in half chunks.
bool TrnShadowListDecode(const TrnTerrain* terrain, i32 cx, i32 cy, u8* bitmap);
void TrnShadowListBlank(TrnTerrain* terrain);

// ---- section data ----
// Imports the bloated Terrain section; null on failure (logged). names: the texture list,
// NUL after each name, an empty name at the end.
TrnTerrain* TrnImport(const float rect[4], u32 flags, u32 bytes, const u8* data, const wchar* names,
                      MsProgress* progress);
// Appends the bloated form of a stripped Terrain section.
bool TrnBloat(const float rect[4], u32 bytes, const u8* data, MsProgress* progress, Array<u8>* out);
