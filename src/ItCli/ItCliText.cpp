// Text cells: four short strings per (content row, column) that the server sends for the
// content items' windows.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ItCli/ItCliInt.h"

// Keeps a two-level table in the client context that grows as cells arrive, each cell owning
// copies of its strings. ItCliTextTableGet lends pointers that stay good until that cell is set
// again or the table is cleared. Clearing frees the strings first, then each row, then the table.
void ItCliTextTableSet(ItCliCtx* c, u32 row, u32 column, const wchar* const strings[4]) {
    Array<ItCliTextRow>* rows = &c->text;
    if (row >= rows->count) {
        u32 old = rows->count;
        rows->GrowCount(row + 1, true);
        for (u32 r = old; r <= row; r++) rows->data[r].InitGrow16();
    }
    ItCliTextRow* cells = rows->At(row);
    if (column >= cells->count) cells->GrowCount(column + 1, true);
    ItCliTextCell* cell = cells->At(column);
    for (u32 k = 0; k < 4; k++) {
        // The old string is freed before the new one is copied, so never pass back a pointer lent
        // for this cell.
        MemFree(cell->strings[k]);
        cell->strings[k] = strings[k] ? StrDupW(strings[k]) : nullptr;
    }
}

bool ItCliTextTableGet(ItCliCtx* c, u32 row, u32 column, const wchar* out[4]) {
    for (u32 k = 0; k < 4; k++) out[k] = nullptr;
    if (row >= c->text.count) return false;
    ItCliTextRow* cells = &c->text.data[row];
    if (column >= cells->count) return false;
    for (u32 k = 0; k < 4; k++) out[k] = cells->data[column].strings[k];
    return true;
}

void ItCliTextTableClear(ItCliCtx* c) {
    for (u32 r = 0; r < c->text.count; r++) {
        ItCliTextRow* cells = &c->text.data[r];
        for (u32 i = 0; i < cells->count; i++)
            for (wchar* s : cells->data[i].strings) MemFree(s);
        cells->FreeStorage();
    }
    c->text.FreeStorage();
}
