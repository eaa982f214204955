// World-map grids, map image files, cape files, the world-map records and their walk by key.
// The rows, map files and cell names are game content that this build does not carry: grids
// have no cells and the records are zero.
#include <algorithm>

#include "Const/ConstInternal.h"

namespace {

const char kConstWorldSrc[] = "ConstWorld";
const char SRC_MAP[] = "ConstWorldMap";

}  // namespace

enum : u32 { WORLD_ROWS = 9, WORLD_MAP_FILES = 174, WORLD_PAIRS = 9, WORLD_VALUES = 32, WORLD_MAP_RECS = 209 };

namespace {

ConstWorldRec s_worldRows[WORLD_ROWS] = {};
// Content this build does not carry; tests give the entries they need.
u32 s_mapFileIds[WORLD_MAP_FILES] = {};
// The cape shapes 0-8: the files of each shape's cloth and border pictures.
const ConstWorldPair kCapeFiles[WORLD_PAIRS] = {{{13297, 13298}}, {{13299, 13300}}, {{13301, 13302}},
                                               {{13303, 13304}}, {{13305, 13306}}, {{13307, 13308}},
                                               {{13309, 13310}}, {{13311, 13312}}, {{13313, 13314}}};
ConstWorldPair s_pairs[WORLD_PAIRS] = {kCapeFiles[0], kCapeFiles[1], kCapeFiles[2], kCapeFiles[3], kCapeFiles[4],
                                       kCapeFiles[5], kCapeFiles[6], kCapeFiles[7], kCapeFiles[8]};
u32 s_values32[WORLD_VALUES] = {};
// Cell names per grid (A, B, C) and row.
ConstWorldGridNames s_gridNames[3][WORLD_ROWS] = {};

struct WorldMapTable {
    ConstWorldMapRec recs[WORLD_MAP_RECS];
    const ConstWorldMapRec* byKey[WORLD_MAP_RECS];
    WorldMapTable() : recs() {
        for (u32 i = 0; i < WORLD_MAP_RECS; ++i) byKey[i] = &recs[i];
        Sort();
    }
    // By key; records of one key keep their table order.
    void Sort() {
        for (u32 i = 0; i < WORLD_MAP_RECS; ++i) byKey[i] = &recs[i];
        std::stable_sort(byKey, byKey + WORLD_MAP_RECS,
                         [](const ConstWorldMapRec* a, const ConstWorldMapRec* b) { return a->key < b->key; });
    }
};

WorldMapTable s_worldMap;

}  // namespace

const ConstWorldRec* ConstWorldGet(u32 row) {
    CONST_CHECK(row < WORLD_ROWS, kConstWorldSrc);
    return &s_worldRows[row];
}

u32 ConstWorldGetMapFileId(u32 index) { return s_mapFileIds[index < WORLD_MAP_FILES ? index : 0]; }
u32 ConstWorldGetMapFileCount() { return WORLD_MAP_FILES; }

void ConstWorldTestSetCape(u32 shape, const ConstWorldPair* files, u32 emblem, u32 emblemFile, u32 pattern,
                           u32 patternFile) {
    CONST_CHECK(shape < WORLD_PAIRS && emblem < WORLD_VALUES && pattern < WORLD_MAP_FILES, kConstWorldSrc);
    s_pairs[shape] = files ? *files : kCapeFiles[shape];
    s_values32[emblem] = emblemFile;
    s_mapFileIds[pattern] = patternFile;
}
const ConstWorldPair* ConstWorldGetPair(u32 index) { return &s_pairs[index < WORLD_PAIRS ? index : 0]; }
u32 ConstWorldGetPairCount() { return WORLD_PAIRS; }
u32 ConstWorldGetValue32(u32 index) { return s_values32[index < WORLD_VALUES ? index : 0]; }
u32 ConstWorldGetValue32Count() { return WORLD_VALUES; }

const wchar* ConstWorldTileIn(const ConstWorldRec* rows, const ConstWorldGridNames* grids, u32 grid,
                              u32 row, u32 x, u32 y) {
    CONST_CHECK(row < WORLD_ROWS, SRC_MAP);
    if (row == 7 || row == 8) return nullptr;
    static const u32 kFirstWord[3] = {CONST_WORLD_GRID_A, CONST_WORLD_GRID_B, CONST_WORLD_GRID_C};
    u32 width = rows[row].values[kFirstWord[grid]];
    u32 height = rows[row].values[kFirstWord[grid] + 1];
    CONST_CHECK(x < width && y < height, SRC_MAP);
    u32 cell = x + width * y;
    CONST_CHECK(cell < grids[row].count, SRC_MAP);
    return grids[row].names[cell];
}

void ConstWorldTestSetRow(u32 row, const ConstWorldRec* record) {
    CONST_CHECK(row < WORLD_ROWS, kConstWorldSrc);
    s_worldRows[row] = record ? *record : ConstWorldRec{};
}

void ConstWorldTestSetGridNames(u32 grid, u32 row, const wchar* const* names, u32 count) {
    CONST_CHECK(grid < 3 && row < WORLD_ROWS, SRC_MAP);
    s_gridNames[grid][row] = names && count ? ConstWorldGridNames{names, count} : ConstWorldGridNames{};
}

const wchar* ConstWorldMapGetTileA(u32 row, u32 x, u32 y) {
    return ConstWorldTileIn(s_worldRows, s_gridNames[0], 0, row, x, y);
}
const wchar* ConstWorldMapGetTileB(u32 row, u32 x, u32 y) {
    return ConstWorldTileIn(s_worldRows, s_gridNames[1], 1, row, x, y);
}
const wchar* ConstWorldMapGetTileC(u32 row, u32 x, u32 y) {
    return ConstWorldTileIn(s_worldRows, s_gridNames[2], 2, row, x, y);
}

const ConstWorldMapRec* ConstWorldMapNextIn(const ConstWorldMapRec* const* sorted, u32 count,
                                            u32 key, u32* cursor) {
    if (*cursor == 0) {
        u32 lo = 0, hi = count;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (sorted[mid]->key < key) lo = mid + 1;
            else hi = mid;
        }
        *cursor = lo;
    }
    if (*cursor >= count || sorted[*cursor]->key != key) return nullptr;
    return sorted[(*cursor)++];
}

const ConstWorldMapRec* ConstWorldMapNextByKey(u32 key, u32* cursor) {
    return ConstWorldMapNextIn(s_worldMap.byKey, WORLD_MAP_RECS, key, cursor);
}

u32 ConstWorldMapIndex(const ConstWorldMapRec* record) {
    CONST_CHECK(record >= s_worldMap.recs && record < s_worldMap.recs + WORLD_MAP_RECS, SRC_MAP);
    return (u32)(record - s_worldMap.recs);
}

void ConstWorldMapTestSet(u32 index, const ConstWorldMapRec* record) {
    CONST_CHECK(index < WORLD_MAP_RECS, SRC_MAP);
    s_worldMap.recs[index] = record ? *record : ConstWorldMapRec{};
    s_worldMap.Sort();
}
