// The tables' rows from an arbitrary test text (the program's DUSKMERE_TEST_TABLES file):
// whatever was taken leaves every world row's grids with a name slot for each of their cells
// and every world's map list naming maps of the table, so that the maps that read them never
// reach a broken invariant.
#include <cstddef>
#include <cstdint>

#include "Const/Const.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    ConstTestTablesApply((const char*)data, size);
    for (u32 row = 0; row < 7; row++) {
        const ConstWorldRec* w = ConstWorldGet(row);
        for (u32 y = 0; y < w->values[CONST_WORLD_GRID_A + 1]; y++)
            for (u32 x = 0; x < w->values[CONST_WORLD_GRID_A]; x++) ConstWorldMapGetTileA(row, x, y);
        for (u32 y = 0; y < w->values[CONST_WORLD_GRID_B + 1]; y++)
            for (u32 x = 0; x < w->values[CONST_WORLD_GRID_B]; x++) ConstWorldMapGetTileB(row, x, y);
        for (u32 y = 0; y < w->values[CONST_WORLD_GRID_C + 1]; y++)
            for (u32 x = 0; x < w->values[CONST_WORLD_GRID_C]; x++) ConstWorldMapGetTileC(row, x, y);
    }
    for (u32 chapter = 0; chapter < CONST_CHAPTER_COUNT; chapter++) {
        u32 count = 0;
        const u32* maps = ConstMissionGetChapterList(chapter, &count);
        for (u32 i = 0; i < count; i++) ConstMissionGet(maps[i]);
    }
    return 0;
}
