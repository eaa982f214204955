// Terrain grid iterators: the tiled vertex grids of the terrain (f32 heights, u8 surface
// indices and intensities) and the cursor that walks a rectangle of one in row order, moving
// in runs that stay inside one 32 x 32 tile.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Types.h"

// A grid of (width + 1) x (height + 1) samples of T (width, height in cells, multiples of
// 32). Interior tiles are full 32 x 32 blocks; the extra column and row live in packed edge
// pages whose tiles only ever use element column 0 or row 0. All tiles and pages are one
// allocation (block).
template <class T>
struct TrnTileGrid {
    u32 width = 0, height = 0;
    u32 tilesX = 0, tilesY = 0;  // chunks across + 1, chunks down + 1
    Array<T*> tiles;             // row-major
    T* block = nullptr;

    T* Tile(u32 tx, u32 ty) const { return tiles.data[ty * tilesX + tx]; }
    T* At(u32 x, u32 y) const {
        u32 index = (y >> 5) * tilesX + (x >> 5);
        if (index >= tiles.count) EdAssertFail("", "Array", ED_LINE(88));
        return tiles.data[index] + (y & 31) * 32 + (x & 31);
    }
    T Get(u32 x, u32 y) const { return *At(x, y); }
    void Set(u32 x, u32 y, T v) { *At(x, y) = v; }
};

struct TrnHeightRange {
    float zmin, zmax;
};

struct TrnHeightGrid : TrnTileGrid<float> {
    Array<TrnHeightRange> ranges;  // per chunk, chunk order
};
typedef TrnTileGrid<u8> TrnByteGrid;

// Builds the tiles of a grid for width x height cells; interior and edge samples zero.
template <class T>
void TrnTileGridInit(TrnTileGrid<T>* grid, u32 width, u32 height);
template <class T>
void TrnTileGridFree(TrnTileGrid<T>* grid);
// Copies column 31 of every interior tile into the edge column and row 31 into the edge row
// (so vertex (width, y) repeats (width - 1, y), and so on; the corner repeats both).
template <class T>
void TrnTileGridReplicateEdges(TrnTileGrid<T>* grid);

// The cursor of a rectangle {x0, y0, x1, y1} (x1, y1 exclusive) of a tiled grid.
template <class T>
struct TileGridCursor {
    const TrnTileGrid<T>* grid = nullptr;
    u32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    u32 x = 0, y = 0;  // the current run's start and row
    T* const* tile = nullptr;
    u32 runLength = 0;
    T* current = nullptr;
    T* runEnd = nullptr;  // the run's last element

    void Init(const TrnTileGrid<T>* g, u32 ax0, u32 ay0, u32 ax1, u32 ay1) {
        grid = g;
        x0 = ax0;
        y0 = ay0;
        x1 = ax1;
        y1 = ay1;
        Seek(ax0, ay0);
    }
    // Starts a run at (sx, sy); beyond the tile array it falls back to (0, 0).
    void Seek(u32 sx, u32 sy) {
        u32 index = (sy >> 5) * grid->tilesX + (sx >> 5);
        if (index >= grid->tiles.count) {
            if (!grid->tiles.count) EdAssertFail("", "Array", ED_LINE(88));
            sx = 0;
            sy = 0;
            index = 0;
        }
        y = sy;
        x = sx;
        u32 inTile = 32 - (sx & 31);
        runLength = x1 > sx ? (x1 - sx < inTile ? x1 - sx : inTile) : 0;
        tile = grid->tiles.data + index;
        current = *tile + (sy & 31) * 32 + (sx & 31);
        runEnd = current + runLength - 1;
    }
    void Restart() { Seek(x0, y0); }
    // The rest of the row in the next tile, or the start of the next row.
    void NextRun() {
        x += runLength;
        if (x < x1) {
            tile++;
            runLength = x1 - x < 32 ? x1 - x : 32;
            current = *tile + (y & 31) * 32;
            runEnd = current + runLength - 1;
        } else {
            Seek(x0, y + 1);
        }
    }
    T Value() const { return *current; }
    void Next() {
        if (current == runEnd) NextRun();
        else current++;
    }
    void Skip(u32 n) {
        while (n) {
            u32 left = (u32)(runEnd - current) + 1;
            if (n < left) {
                current += n;
                return;
            }
            n -= left;
            NextRun();
        }
    }
    // The current sample's column.
    u32 Column() const { return x + (u32)(current - (*tile + (y & 31) * 32 + (x & 31))); }
    // Neighbour reads of the current element: within the tile when the neighbour lies in
    // it, else through the neighbouring tile.
    T ReadRight() const {
        u32 cx = Column();
        if ((cx & 31) != 31) return current[1];
        return Neighbour(cx + 1, y);
    }
    T ReadLeft() const {
        u32 cx = Column();
        if (cx & 31) return current[-1];
        return Neighbour(cx - 1, y);
    }
    T ReadUp() const {
        if (y & 31) return current[-32];
        return Neighbour(Column(), y - 1);
    }
    T ReadDown() const {
        if ((y & 31) != 31) return current[32];
        return Neighbour(Column(), y + 1);
    }

private:
    T Neighbour(u32 nx, u32 ny) const {
        u32 index = (ny >> 5) * grid->tilesX + (nx >> 5);
        if (index >= grid->tiles.count) EdAssertFail("", "Array", ED_LINE(88));
        return grid->tiles.data[index][(ny & 31) * 32 + (nx & 31)];
    }
};

typedef TileGridCursor<float> TrnHeightCursor;
typedef TileGridCursor<u8> TrnByteCursor;

struct TrnTerrain;

// Cursors on the terrain's grids; the rectangle must lie within the vertex grid (asserted).
void TrnIterHeights(TrnHeightCursor* cursor, const TrnTerrain* terrain, const u32 rect[4]);
void TrnIterTypes(TrnByteCursor* cursor, const TrnTerrain* terrain, const u32 rect[4]);
void TrnByteCursorInit(TrnByteCursor* cursor, const TrnByteGrid* grid, const u32 rect[4]);
// The cellsX x cellsY interior heights, row-major.
void TrnCopyHeights(const TrnTerrain* terrain, u32 size[2], Array<float>* out);
