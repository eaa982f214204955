// The table logic of the constant families over tables given by the caller: the compiled
// tables go through these, and tests run them over small tables of their own.
#pragma once
#include "Base/Rtl/EdError.h"
#include "Const/Const.h"

// Checks a key against a table's range.
#define CONST_CHECK(cond, file) \
    do {                        \
        if (!(cond)) EdAssertFail(#cond, file, __LINE__); \
    } while (0)

u32 ConstSkillBarConflictsIn(const ConstSkillRec* table, u32 count, u32 skill, const u32* bar,
                             u32 slot);

// Cursor iteration over records sorted by key: on the first call (cursor 0) the cursor moves
// to the first record whose key is not below the wanted one; each call answers the record
// at the cursor and advances while it is inside the table and its key matches, else null.
const ConstAttribRec* ConstAttribNextIn(const ConstAttribRec* const* sorted, u32 count,
                                        u32 profession, u32* cursor);
const ConstWorldMapRec* ConstWorldMapNextIn(const ConstWorldMapRec* const* sorted, u32 count,
                                            u32 key, u32* cursor);

// Sorts the entries by type into sorted and splits them into groups; answers the group count.
u32 ConstStoreBuildGroups(const ConstStoreRec* table, u32 count, const ConstStoreRec** sorted,
                          ConstStoreGroup* groups);

const ConstEulaRec* ConstEulaGetIn(const ConstEulaRec* table, u32 page);

// First 1-based row whose cell in the column equals the key (cells of rowStride values per
// row); 0 when none.
u32 ConstCostumeFindIn(const u32* cells, u32 rows, u32 rowStride, u32 key, u32 column);

// One layer list of the composite textures: column c's rectangles are rects[offsets[c]] up to
// rects[offsets[c + 1]].
struct ConstCompositeLayer {
    const ConstCompositeRect* rects;
    u16 offsets[9];
};
const ConstCompositeRect* ConstCompositeRectsIn(const ConstCompositeLayer* layers, u32 layer,
                                                u32 side, u32 texture, u32 column, u32* count);

// The names of one world-map grid's cells, x + width x y.
struct ConstWorldGridNames {
    const wchar* const* names;
    u32 count;
};
const wchar* ConstWorldTileIn(const ConstWorldRec* rows, const ConstWorldGridNames* grids,
                              u32 grid, u32 row, u32 x, u32 y);
