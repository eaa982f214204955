// The terrain object: creation of an empty terrain, destruction, the chunk table with its
// recycled records, the scratch blocks of the queries and the surface-type lookups.
#include "Engine/Map/TrnTerrain.h"

#include <math.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"
#include "Engine/Map/TrnCodec.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"

namespace {

// Builds an empty terrain and takes it apart again, and hands out the records of its chunks.
// TrnCreate sizes and anchors the map, has TrnAllocate make the zeroed tables, then fills in flat
// heights, one surface type, blank shadows and an even light. A chunk record lives in a slot of
// the chunk table from TrnChunkAcquire until TrnChunkRelease, which empties it and parks it on the
// recycled list for the next acquire. The setters assert that a record is not parked. The scratch
// blocks are shared by all terrains and must be created before they are fetched.
const char kTrnTerrainFile[] = "TrnTerrain";

// A null entry means the slot has no block; create demands null, get and destroy demand a block.
void* s_scratch[4];

void CloseHandle(Handle* h) {
    if (*h) HandleClose(*h);
    *h = nullptr;
}

// The new reference is taken before the old one is closed, so passing the handle the slot already
// holds cannot drop its last reference. The caller keeps its own reference to h.
void ReplaceHandle(Handle* slot, Handle h) {
    Handle old = *slot;
    *slot = h ? HandleDuplicate(h) : nullptr;
    if (old) HandleClose(old);
}

// Overwrites pointers and handles without freeing them, so the record must be new or already
// emptied by FreeChunkContents. The position fields are left to TrnChunkAcquire and
// TrnChunkSetPosition.
void ResetChunk(TrnChunk* c) {
    c->lodDistance = 0;
    memset(c->corners, 0, sizeof c->corners);
    c->geo[0] = c->geo[1] = 0;
    TrnChunkBoxReset(&c->target);
    TrnChunkBoxReset(&c->current);
    // Points into the record itself, so a record must not be copied or moved as plain bytes.
    c->active = &c->target;
    // Plain assignment, which also drops TRN_CHUNK_RELEASED from a recycled record; 0xA00 is
    // TRN_CHUNK_HEIGHTS with TRN_CHUNK_ALL_EDGES.
    c->flags = TRN_CHUNK_RESET_FLAGS;
    c->level = -1;
    c->texLevel = -1;
    c->scaledDistance = 0;
    memset(c->edgeVertices, 0, sizeof c->edgeVertices);
    memset(c->ownEdge, 0, sizeof c->ownEdge);
    c->restitch = 0;
    c->onEdgeList = 0;
    memset(c->neighbours, 0, sizeof c->neighbours);
    c->pendingIndices = nullptr;
    c->pendingCount = c->pendingVertices = 0;
    c->triangles = 0;
    c->geoset = c->pendingGeoset = nullptr;
    c->material = c->pendingMaterial = nullptr;
    c->model = c->overlay = nullptr;
    c->lightTexture = nullptr;
}

// Gives up what the record owns but not the record. The handles and the index pointer end up null,
// so an emptied record can wait on the recycled list.
void FreeChunkContents(TrnChunk* c) {
    c->target.leaves.FreeStorage();
    c->current.leaves.FreeStorage();
    MemFree(c->pendingIndices);
    c->pendingIndices = nullptr;
    CloseHandle(&c->overlay);
    CloseHandle(&c->model);
    CloseHandle(&c->geoset);
    CloseHandle(&c->pendingGeoset);
    CloseHandle(&c->material);
    CloseHandle(&c->pendingMaterial);
    CloseHandle(&c->lightTexture);
}

// Records in slots still own their contents; recycled ones were emptied by TrnChunkRelease and
// need only the destructor and MemFree.
void FreeChunkTable(TrnChunkTable* t) {
    for (u32 i = 0; i < t->slots.count; i++)
        if (TrnChunk* c = t->slots.data[i]) {
            FreeChunkContents(c);
            c->~TrnChunk();
            MemFree(c);
        }
    t->slots.FreeStorage();
    while (t->recycled.HasNodes()) {
        TrnChunk* c = t->recycled.First();
        // Unlinked before it is destroyed, since the list runs through the record's own link.
        t->recycled.Unlink(c);
        c->~TrnChunk();
        MemFree(c);
    }
}

}  // namespace

// Expects both sides as multiples of 32, because the chunk counts come from a plain division: 64 x
// 96 cells give 2 x 3 chunks and so 6 slots, height ranges and shadow entries.
TrnTerrain* TrnAllocate(const float rect[4], u32 flags, u32 cellsX, u32 cellsY) {
    auto* t = new (MemAlloc(sizeof(TrnTerrain), MEM_FLAG_ZERO, kTrnTerrainFile, __LINE__)) TrnTerrain();
    t->cellsX = cellsX;
    t->cellsY = cellsY;
    t->chunksX = cellsX / TRN_CELLS;
    t->chunksY = cellsY / TRN_CELLS;
    t->flags = flags;
    memcpy(t->rect, rect, sizeof t->rect);
    TrnTileGridInit(&t->heights, cellsX, cellsY);
    t->heights.ranges.GrowCount(t->chunksX * t->chunksY, false);
    memset(t->heights.ranges.data, 0, t->heights.ranges.count * sizeof(TrnHeightRange));
    TrnTileGridInit(&t->surfaces, cellsX, cellsY);
    TrnTileGridInit(&t->intensities, cellsX, cellsY);
    u32 chunks = t->chunksX * t->chunksY;
    t->shadows.entries.GrowCount(chunks, false);
    memset(t->shadows.entries.data, 0, chunks * sizeof(TrnTerrain::Shadows::Entry));
    t->shadows.masks.GrowCount(chunks * 128, false);
    memset(t->shadows.masks.data, 0, t->shadows.masks.count);
    t->shadows.data.growStep = 256;
    t->variants.width = cellsX;
    t->variants.height = cellsY;
    // Four cells share a byte: 64 x 64 cells take 16 bytes a row, 1024 in all.
    t->variants.bytes.GrowCount(cellsX / 4 * cellsY, false);
    memset(t->variants.bytes.data, 0, t->variants.bytes.count);
    t->chunks.chunksX = t->chunksX;
    t->chunks.chunksY = t->chunksY;
    t->chunks.slots.GrowCount(chunks, false);
    memset(t->chunks.slots.data, 0, chunks * sizeof(TrnChunk*));
    t->chunks.recycled.SetLinkOffset((i32)offsetof(TrnChunk, link));
    TrnTaskInit(&t->tasks);
    TrnTexInit(&t->tex);
    TrnUpdateInit(&t->update);
    // Comes after the three inits because it may rebuild and run tasks. TrnTexInit left the detail
    // at 5, which no preference can equal, so this first apply goes through.
    TrnPrefsApply(t);
    if (flags & 0x20) t->tex.alternate = 1;
    return t;
}

// The rectangle is min x, min y, max x, max y. The terrain made can differ in size from it, as
// each side is rounded to whole chunks.
TrnTerrain* TrnCreate(const float rect[4], u32 flags) {
    float w = rect[2] - rect[0], h = rect[3] - rect[1];
    // Written as negated comparisons so that a NaN extent fails too.
    if (!(w >= 0) || !(h >= 0)) EdAssertFail("maxX - minX >= 0 && maxY - minY >= 0", kTrnTerrainFile, __LINE__);
    u32 cells[2];
    const float extent[2] = {w, h};
    for (u32 i = 0; i < 2; i++) {
        // The factor is 1 / 96, one cell: an extent of 5000 gives 52.08 and so 52 cells.
        float n = rintf(extent[i] * 0.010416667f);
        // Checked while still a float, since converting an out-of-range value to u32 is undefined.
        if (n > (float)TRN_MAX_CELLS) EdAssertFail("cells <= 4096", kTrnTerrainFile, __LINE__);
        u32 k = (u32)n;
        // Rounds up to whole chunks, 52 to 64 cells; an extent that rounds to no cells gets 64 as
        // well.
        cells[i] = k ? (k + 31) / 32 * 32 : 64;
        if (cells[i] > TRN_MAX_CELLS) EdAssertFail("cells <= 4096", kTrnTerrainFile, __LINE__);
    }
    // Min x and max y stay fixed and the other two edges move. With max y 5000 and 64 rows, min y
    // becomes 5000 - 6144 = -1144.
    const float anchored[4] = {rect[0], rect[3] - (float)(TRN_CELL * cells[1]), rect[0] + (float)(TRN_CELL * cells[0]),
                               rect[3]};
    TrnTerrain* t = TrnAllocate(anchored, flags, cells[0], cells[1]);
    for (u32 ty = 0; ty < t->chunksY; ty++)
        for (u32 tx = 0; tx < t->chunksX; tx++) {
            float* tile = t->heights.Tile(tx, ty);
            for (u32 i = 0; i < 1024; i++) tile[i] = -100.0f;
        }
    // Must follow the fill above, as TrnAllocate left the ranges at zero.
    TrnRecomputeHeightRanges(t);
    // Flags and priorities are parallel arrays indexed by surface type, so they grow together.
    t->surfaceFlags.Add(0);
    t->surfacePriorities.Add(0);
    TrnShadowListBlank(t);
    // With the values of TrnTexInit this is 0.55 + 0.7 * 0.643, just under 1, which rounds to 255.
    // The clamp keeps larger sums within a byte.
    float x = t->tex.ambient + t->tex.diffuse * sinf(t->tex.elevation);
    if (x > 1) x = 1;
    u8 intensity = (u8)lrintf(x * 255.0f);
    for (u32 ty = 0; ty < t->chunksY; ty++)
        for (u32 tx = 0; tx < t->chunksX; tx++) memset(t->intensities.Tile(tx, ty), intensity, 1024);
    // A count of 0 still puts one solid texture on the list, matching the single surface type
    // added above.
    TrnSetTextures(t, 0, nullptr);
    TrnSetShadowColor(t, 0);
    return t;
}

// Undoes TrnAllocate roughly in reverse. The object was constructed in a MemAlloc block, so the
// destructor and MemFree are separate steps.
void TrnDestroy(TrnTerrain* terrain) {
    if (!terrain) EdAssertFail("terrain", kTrnTerrainFile, __LINE__);
    TrnUpdateFree(terrain);
    TrnTexFree(&terrain->tex);
    TrnTaskFree(&terrain->tasks);
    FreeChunkTable(&terrain->chunks);
    TrnTileGridFree(&terrain->heights);
    TrnTileGridFree(&terrain->surfaces);
    TrnTileGridFree(&terrain->intensities);
    terrain->~TrnTerrain();
    MemFree(terrain);
}

// Row by row: with 4 chunks across, (1, 2) gives 9. A position outside the table asserts, unlike
// in TrnChunkGet.
u32 TrnChunkIndex(const TrnChunkTable* table, i32 cx, i32 cy) {
    if (cx < 0 || cy < 0 || (u32)cx >= table->chunksX || (u32)cy >= table->chunksY)
        EdAssertFail("cx < chunksX && cy < chunksY", kTrnTerrainFile, __LINE__);
    return (u32)cx + (u32)cy * table->chunksX;
}

// Null means either outside the terrain or no record, so callers may ask past the edge.
TrnChunk* TrnChunkGet(const TrnTerrain* terrain, i32 cx, i32 cy) {
    if (cx < 0 || cy < 0 || (u32)cx >= terrain->chunksX || (u32)cy >= terrain->chunksY) return nullptr;
    return terrain->chunks.slots.data[(u32)cx + (u32)cy * terrain->chunksX];
}

// Returns the existing record if the slot is filled, so repeated calls do not reset a chunk.
TrnChunk* TrnChunkAcquire(TrnTerrain* terrain, i32 cx, i32 cy) {
    TrnChunkTable& t = terrain->chunks;
    u32 index = TrnChunkIndex(&t, cx, cy);
    TrnChunk*& slot = t.slots.data[index];
    if (slot) return slot;
    TrnChunk* c;
    if (t.recycled.HasNodes()) {
        c = t.recycled.First();
        if (!(c->flags & TRN_CHUNK_RELEASED)) EdAssertFail("flags & 0x100", kTrnTerrainFile, __LINE__);
        t.recycled.Unlink(c);
    } else {
        c = new (MemAlloc(sizeof(TrnChunk), MEM_FLAG_ZERO, kTrnTerrainFile, __LINE__)) TrnChunk();
        // A recycled record has its link set up already.
        ListLink::Init(&c->link, offsetof(TrnChunk, link));
    }
    ResetChunk(c);
    c->cx = cx;
    c->cy = cy;
    slot = c;
    return c;
}

// The memory is kept, so a pointer held elsewhere still reaches a record, now flagged as released,
// which the setters refuse.
void TrnChunkRelease(TrnTerrain* terrain, i32 cx, i32 cy) {
    TrnChunkTable& t = terrain->chunks;
    u32 index = TrnChunkIndex(&t, cx, cy);
    TrnChunk* c = t.slots.data[index];
    if (!c) EdAssertFail("chunk", kTrnTerrainFile, __LINE__);
    FreeChunkContents(c);
    c->flags |= TRN_CHUNK_RELEASED;
    t.recycled.LinkFirst(c);
    t.slots.data[index] = nullptr;
}

// Fills in the world position only; the record stays in its slot. Rows run towards smaller y.
void TrnChunkSetPosition(TrnTerrain* terrain, TrnChunk* chunk, i32 cx, i32 cy) {
    if (chunk->flags & TRN_CHUNK_RELEASED) EdAssertFail("!(flags & 0x100)", kTrnTerrainFile, __LINE__);
    chunk->cx = cx;
    chunk->cy = cy;
    // The i64 cast keeps a negative cx signed; in u32 arithmetic -1 would wrap instead of giving
    // -3072.
    chunk->left = terrain->rect[0] + (float)((i64)TRN_CHUNK * cx);
    chunk->top = terrain->rect[3] - (float)((i64)TRN_CHUNK * cy);
}

// Besides storing the geoset, copies the chunk's present near state into TRN_CHUNK_NEAR_GEOSET, so
// TRN_CHUNK_NEAR must be right before the call.
void TrnChunkSetGeometry(TrnChunk* chunk, HGrGeoset geoset) {
    if (chunk->flags & TRN_CHUNK_RELEASED) EdAssertFail("!(flags & 0x100)", kTrnTerrainFile, __LINE__);
    ReplaceHandle(&chunk->pendingGeoset, geoset);
    if (chunk->flags & TRN_CHUNK_NEAR) chunk->flags |= TRN_CHUNK_NEAR_GEOSET;
    else chunk->flags &= ~TRN_CHUNK_NEAR_GEOSET;
}

void TrnChunkSetLightTexture(TrnChunk* chunk, HGrTexture texture) {
    if (chunk->flags & TRN_CHUNK_RELEASED) EdAssertFail("!(flags & 0x100)", kTrnTerrainFile, __LINE__);
    ReplaceHandle(&chunk->lightTexture, texture);
}

// Takes the material's kind from TRN_CHUNK_NEAR at this moment; TrnTextureStep sets that flag for
// the call and puts it back.
void TrnChunkSetMaterial(TrnChunk* chunk, HGrMaterial material) {
    if (chunk->flags & TRN_CHUNK_RELEASED) EdAssertFail("!(flags & 0x100)", kTrnTerrainFile, __LINE__);
    ReplaceHandle(&chunk->pendingMaterial, material);
    if (chunk->flags & TRN_CHUNK_NEAR) chunk->flags |= TRN_CHUNK_NEAR_MATERIAL;
    else chunk->flags &= ~TRN_CHUNK_NEAR_MATERIAL;
}

void TrnScratchCreate(u32 slot) {
    if (slot > 3 || s_scratch[slot]) EdAssertFail("slot <= 3 && !scratch[slot]", kTrnTerrainFile, __LINE__);
    s_scratch[slot] = SpaceAlloc(TRN_SCRATCH_BYTES, false);
}

void* TrnScratchGet(u32 slot) {
    if (slot > 3 || !s_scratch[slot]) EdAssertFail("slot <= 3 && scratch[slot]", kTrnTerrainFile, __LINE__);
    return s_scratch[slot];
}

void TrnScratchDestroy(u32 slot) {
    if (slot > 3 || !s_scratch[slot]) EdAssertFail("slot <= 3 && scratch[slot]", kTrnTerrainFile, __LINE__);
    SpaceFree(s_scratch[slot]);
    s_scratch[slot] = nullptr;
}

// Two triangles for each run of four vertices: quad 1 gets 4, 5, 6, 6, 5, 7. The buffer must hold
// 6144 entries; the largest index is 4095, well within u16.
void TrnQuadIndexFill(u16* out) {
    for (u32 k = 0; k < 1024; k++) {
        u16* e = out + 6 * k;
        u16 b = (u16)(4 * k);
        e[0] = b;
        e[1] = (u16)(b + 1);
        e[2] = (u16)(b + 2);
        e[3] = (u16)(b + 2);
        e[4] = (u16)(b + 1);
        e[5] = (u16)(b + 3);
    }
}

// The pointer leads into the terrain's own array, so it must not be freed and may go stale when
// the array grows.
const u32* TrnGetSurfaceTypes(const TrnTerrain* terrain, u32* count) {
    if (!terrain || !count) EdAssertFail("terrain && count", kTrnTerrainFile, __LINE__);
    *count = terrain->surfacePriorities.count;
    return terrain->surfaceFlags.data;
}

// Returns the flags of the vertex's surface type, not the type's index.
u32 TrnGetSurfaceTypeAt(const TrnTerrain* terrain, u32 x, u32 y) {
    if (!terrain) EdAssertFail("terrain", kTrnTerrainFile, __LINE__);
    u32 index = terrain->surfaces.Get(x, y);
    if (index >= terrain->surfacePriorities.count || index >= terrain->surfaceFlags.count)
        EdAssertFail("index < surface types", kTrnTerrainFile, __LINE__);
    return terrain->surfaceFlags.data[index];
}

bool TrnShadowListDecode(const TrnTerrain* terrain, i32 cx, i32 cy, u8* bitmap) {
    u32 index = TrnChunkIndex(&terrain->chunks, cx, cy);
    const TrnTerrain::Shadows::Entry& e = terrain->shadows.entries.data[index];
    // An entry of size 0 has no bitmap. The sum is made in 64 bits so that a large offset cannot
    // wrap past the check.
    if (!e.size || (u64)e.offset + e.size > terrain->shadows.data.count) return false;
    return TrnShadowDecode(terrain->shadows.data.data + e.offset, e.size, bitmap, TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE,
                           TRN_SHADOW_SIZE);
}

// Encodes one empty bitmap and points every chunk's entry at it, at offset 0, so the data holds a
// single copy however many chunks there are.
void TrnShadowListBlank(TrnTerrain* terrain) {
    Array<u8>& data = terrain->shadows.data;
    data.count = 0;
    data.GrowCount(TRN_SHADOW_BYTES, false);
    u8* blank = (u8*)MemAlloc(TRN_SHADOW_BYTES, MEM_FLAG_ZERO, kTrnTerrainFile, __LINE__);
    u32 size = 0;
    TrnShadowEncode(blank, TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, data.data, data.data + data.count,
                    &size);
    MemFree(blank);
    // The buffer was grown to a full bitmap's size for the encoder; only the bytes written count
    // from here on.
    data.count = size;
    memset(terrain->shadows.masks.data, 0, terrain->shadows.masks.count);
    for (u32 i = 0; i < terrain->shadows.entries.count; i++) terrain->shadows.entries.data[i] = {size, 0};
}
