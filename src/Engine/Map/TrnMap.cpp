// The terrain's tiled grids: interior 32 x 32 tiles and packed edge pages in one allocation,
// edge replication, the per-chunk height ranges, and the terrain's grid cursors.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnTerrain.h"

namespace {

const char kTrnMapFile[] = "TrnMap";

// Both count elements, not bytes. A tile is 32 rows of 32; a page holds either 32 interleaved edge
// columns or 32 edge rows of 32 elements.
enum : u32 { kTile = 1024, kPage = 1024 };

// The rect is x0, y0, x1, y1 with exclusive far bounds. They may reach one past the cell count
// because the replicated edge adds a last vertex column and row: 64 cells allow x1 up to 65. An
// empty rect passes.
void CheckRect(const TrnTerrain* terrain, const u32 rect[4]) {
    if (!terrain) EdAssertFail("terrain", kTrnMapFile, __LINE__);
    if (rect[2] > terrain->cellsX + 1 || rect[3] > terrain->cellsY + 1 || rect[2] < rect[0] || rect[3] < rect[1])
        EdAssertFail("rect within the vertex grid", kTrnMapFile, __LINE__);
}

}  // namespace

// Overwrites the block pointer, so a grid that already owns a block must go through
// TrnTileGridFree first. The edge tiles hold zeros until TrnTileGridReplicateEdges runs.
template <class T>
void TrnTileGridInit(TrnTileGrid<T>* grid, u32 width, u32 height) {
    if (width % 32 || height % 32) EdAssertFail("width % 32 == 0 && height % 32 == 0", kTrnMapFile, __LINE__);
    u32 chunksX = width / 32, chunksY = height / 32;
    grid->width = width;
    grid->height = height;
    grid->tilesX = chunksX + 1;
    grid->tilesY = chunksY + 1;
    // Computed in 64 bits so that the size check below sees the true value before it is narrowed
    // to u32. A 64 x 64 grid has 4 interior tiles, 1 column page and 1 row page: 6144 elements, or
    // 24576 bytes as floats.
    u64 interior = (u64)chunksX * chunksY * kTile;
    u64 columnPages = (chunksY + 31) / 32, rowPages = (grid->tilesX + 31) / 32;
    u64 elements = interior + (columnPages + rowPages) * kPage;
    u64 bytes = elements * sizeof(T);
    if (bytes > 0x7FFFFFFEull) EdAssertFail("grid size", kTrnMapFile, __LINE__);
    grid->block = (T*)MemAlloc((u32)bytes, MEM_FLAG_ZERO, kTrnMapFile, __LINE__);
    grid->tiles.count = 0;
    grid->tiles.GrowCount(grid->tilesX * grid->tilesY, false);
    T* columnBase = grid->block + interior;
    T* rowBase = columnBase + columnPages * kPage;
    for (u32 ty = 0; ty < grid->tilesY; ty++)
        for (u32 tx = 0; tx < grid->tilesX; tx++) {
            T* tile;
            // With chunksX = 2, tile (1, 1) starts at element 3 * 1024. Tiles in the extra column
            // own only their column 0, since the next element belongs to the edge tile below;
            // those in the extra row own only row 0.
            if (ty < chunksY && tx < chunksX) tile = grid->block + ((u64)ty * chunksX + tx) * kTile;
            else if (ty < chunksY) tile = columnBase + (ty / 32) * kPage + ty % 32;  // element row r at j + 32 r
            else tile = rowBase + (u64)tx * 32;                                      // 32-element stripes
            grid->tiles.data[ty * grid->tilesX + tx] = tile;
        }
}

// The tile pointers all point into the one block, so they are dropped together with it.
template <class T>
void TrnTileGridFree(TrnTileGrid<T>* grid) {
    MemFree(grid->block);
    grid->block = nullptr;
    grid->tiles.FreeStorage();
    grid->width = grid->height = grid->tilesX = grid->tilesY = 0;
}

template <class T>
void TrnTileGridReplicateEdges(TrnTileGrid<T>* grid) {
    u32 chunksX = grid->tilesX - 1, chunksY = grid->tilesY - 1;
    // Without interior tiles there is nothing to copy, and the chunksX - 1 and chunksY - 1 below
    // would wrap around.
    if (!chunksX || !chunksY) return;
    for (u32 ty = 0; ty < chunksY; ty++) {
        T* left = grid->Tile(chunksX - 1, ty);
        T* edge = grid->Tile(chunksX, ty);
        for (u32 r = 0; r < 32; r++) edge[r * 32] = left[r * 32 + 31];
    }
    // Must follow the column loop: at tx == chunksX the source is the last right-edge tile, whose
    // bottom element that loop has just filled.
    for (u32 tx = 0; tx <= chunksX; tx++) {
        T* above = grid->Tile(tx, chunksY - 1);
        T* edge = grid->Tile(tx, chunksY);
        u32 n = tx < chunksX ? 32 : 1;  // the corner tile uses element 0 only
        for (u32 c = 0; c < n; c++) edge[c] = above[31 * 32 + c];
    }
}

template void TrnTileGridInit<float>(TrnTileGrid<float>*, u32, u32);
template void TrnTileGridInit<u8>(TrnTileGrid<u8>*, u32, u32);
template void TrnTileGridFree<float>(TrnTileGrid<float>*);
template void TrnTileGridFree<u8>(TrnTileGrid<u8>*);
template void TrnTileGridReplicateEdges<float>(TrnTileGrid<float>*);
template void TrnTileGridReplicateEdges<u8>(TrnTileGrid<u8>*);

// Needs up-to-date replicated edges, because the last chunk in each direction reads them.
void TrnRecomputeHeightRanges(TrnTerrain* terrain) {
    TrnHeightGrid& g = terrain->heights;
    for (u32 cy = 0; cy < terrain->chunksY; cy++)
        for (u32 cx = 0; cx < terrain->chunksX; cx++) {
            float zmin = INFINITY, zmax = -INFINITY;
            // 33 samples a side, so neighbouring chunks both count the vertices on their shared
            // edge.
            const u32 rect[4] = {32 * cx, 32 * cy, 32 * cx + 33, 32 * cy + 33};
            TrnHeightCursor c;
            TrnIterHeights(&c, terrain, rect);
            for (u32 i = 0; i < TRN_VERTICES; i++, c.Next()) {
                float z = c.Value();
                if (z < zmin) zmin = z;
                if (z > zmax) zmax = z;
            }
            g.ranges.data[cy * terrain->chunksX + cx] = {zmin, zmax};
        }
}

void TrnIterHeights(TrnHeightCursor* cursor, const TrnTerrain* terrain, const u32 rect[4]) {
    CheckRect(terrain, rect);
    cursor->Init(&terrain->heights, rect[0], rect[1], rect[2], rect[3]);
}

void TrnIterTypes(TrnByteCursor* cursor, const TrnTerrain* terrain, const u32 rect[4]) {
    CheckRect(terrain, rect);
    cursor->Init(&terrain->surfaces, rect[0], rect[1], rect[2], rect[3]);
}

// Takes a bare grid with no terrain to check against, so the caller must keep the rect inside it.
void TrnByteCursorInit(TrnByteCursor* cursor, const TrnByteGrid* grid, const u32 rect[4]) {
    cursor->Init(grid, rect[0], rect[1], rect[2], rect[3]);
}

// Copies one height per cell, leaving out the replicated last column and row. An empty terrain
// still reports its size.
void TrnCopyHeights(const TrnTerrain* terrain, u32 size[2], Array<float>* out) {
    if (!terrain || !size || !out) EdAssertFail("terrain && size && out", kTrnMapFile, __LINE__);
    size[0] = terrain->cellsX;
    size[1] = terrain->cellsY;
    out->count = 0;
    out->GrowCount(terrain->cellsX * terrain->cellsY, false);
    if (!terrain->cellsX || !terrain->cellsY) return;
    const u32 rect[4] = {0, 0, terrain->cellsX, terrain->cellsY};
    TrnHeightCursor c;
    TrnIterHeights(&c, terrain, rect);
    for (u32 i = 0; i < out->count; i++, c.Next()) out->data[i] = c.Value();
}
