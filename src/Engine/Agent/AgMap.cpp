// The cell grid of an agent world: cells of 2048 x 2048 units numbered by signed bytes, two
// layers of per-cell sets of agent ids.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// Keeps a bit set of agent ids for each cell and layer, in arrays that run row by row over the
// grid's rectangle. A position and reach become a cell rectangle with exclusive upper ends; a move
// rewrites an id's bits, and a query joins the sets of a rectangle. The bits to clear are found
// from the caller's stored rectangle, so it must match the sets.
const char kMapSrc[] = "AgMap";

u32 CellCount(AgCellRect r) { return r.IsEmpty() ? 0 : (u32)((r.x1 - r.x0) * (r.y1 - r.y0)); }

BitArray* Cell(AgGrid* grid, u32 layer, int cx, int cy) {
    const AgCellRect& g = grid->rect;
    // With x from -2 to 3 and y0 = -1, cell (1, 1) has index (1 + 1) * 5 + (1 + 2) = 13.
    u32 index = (u32)((cy - g.y0) * (g.x1 - g.x0) + (cx - g.x0));
    return grid->layers[layer].At(index);
}

i8 Clamp(int v, int low, int high) { return (i8)(v < low ? low : v > high ? high : v); }

}  // namespace

void AgGridResize(AgGrid* grid, AgCellRect rect) {
    u32 n = CellCount(rect);
    for (Array<BitArray>& layer : grid->layers) {
        for (u32 i = n; i < layer.count; i++) layer.data[i].FreeStorage();
        if (layer.count > n) layer.Truncate(n);
        // New cells are zero-filled headers: empty sets.
        layer.GrowCount(n, true);
    }
    grid->rect = rect;
}

void AgGridDestroy(AgGrid* grid) {
    for (Array<BitArray>& layer : grid->layers) {
        for (u32 i = 0; i < layer.count; i++) layer.data[i].FreeStorage();
        layer.FreeStorage();
    }
    grid->rect = AgCellRect{};
}

AgCellRect AgGridCellRect(const AgGrid* grid, float x, float y, float reach) {
    const AgCellRect& g = grid->rect;
    AgCellRect r;
    // A left edge at 4096 divides to exactly 2 and gives cell 1, so the cell before the boundary
    // counts too; an edge at 4100 gives 3 - 1 = 2.
    r.x0 = Clamp(MathCeilToInt((x - reach) / AG_CELL_SIZE) - 1, g.x0, g.x1);
    r.y0 = Clamp(MathCeilToInt((y - reach) / AG_CELL_SIZE) - 1, g.y0, g.y1);
    r.x1 = Clamp(MathFloorToInt((x + reach) / AG_CELL_SIZE) + 1, g.x0, g.x1);
    r.y1 = Clamp(MathFloorToInt((y + reach) / AG_CELL_SIZE) + 1, g.y0, g.y1);
    return r;
}

bool AgGridMove(AgGrid* grid, u32 layer, u32 id, AgCellRect* stored, AgCellRect to) {
    // Empty rectangles all become one value, so going from one to another is no change.
    if (to.IsEmpty()) to = AgCellRect{};
    if (*stored == to) return false;
    const AgCellRect from = *stored;
    if (!from.IsEmpty())
        for (int cy = from.y0; cy < from.y1; cy++)
            for (int cx = from.x0; cx < from.x1; cx++) {
                BitArray* set = Cell(grid, layer, cx, cy);
                // A set too short to hold the id's word has no bit to clear.
                if (id / 32 < set->count) set->SetField(id, 1, 0);
            }
    if (!to.IsEmpty())
        for (int cy = to.y0; cy < to.y1; cy++)
            for (int cx = to.x0; cx < to.x1; cx++) Cell(grid, layer, cx, cy)->SetField(id, 1, 1);
    *stored = to;
    return true;
}

void AgGridQuery(const AgGrid* grid, u32 layer, AgCellRect rect, BitArray* out) {
    out->count = 0;
    if (rect.IsEmpty()) return;
    // Cell does not check its coordinates: a column past the edge would give an index in another
    // row.
    ED_ASSERT(rect.x0 >= grid->rect.x0 && rect.x1 <= grid->rect.x1, kMapSrc, __LINE__);
    ED_ASSERT(rect.y0 >= grid->rect.y0 && rect.y1 <= grid->rect.y1, kMapSrc, __LINE__);
    for (int cy = rect.y0; cy < rect.y1; cy++)
        for (int cx = rect.x0; cx < rect.x1; cx++) out->Or(*Cell((AgGrid*)grid, layer, cx, cy));
}
