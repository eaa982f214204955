// Footprints' trail: a coarse grid over the current map in which the player's own character
// leaves at most one remembered spot per cell, each at least one cell size from any other;
// the world map view draws it.
#include <math.h>

#include "Av/AvInt.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Map.h"

namespace {

const f32 kTrailCell = 1152;

struct Trail {
    f32 rect[4] = {};  // min x, min y, max x, max y
    u32 nx = 0, ny = 0;
    Array<u16> spots;  // 0 empty, else 0x8000 | qy << 6 | qx (63ths of the cell)
};
Trail g_trail;

// Where a recorded spot stands on the map.
void SpotPosition(u16 spot, u32 column, u32 row, f32* x, f32* y) {
    *x = ((f32)(spot & 0x3F) / 63 + (f32)column) * kTrailCell + g_trail.rect[0];
    *y = ((f32)(spot >> 6 & 0x3F) / 63 + (f32)row) * kTrailCell + g_trail.rect[1];
}

}  // namespace

void AvFootprintInit() {
    g_trail.spots.FreeStorage();
    MapGetRect(g_trail.rect);
    g_trail.nx = (u32)floorf((g_trail.rect[2] - g_trail.rect[0]) / kTrailCell) + 1;
    g_trail.ny = (u32)floorf((g_trail.rect[3] - g_trail.rect[1]) / kTrailCell) + 1;
    u32 n = g_trail.nx * g_trail.ny;
    g_trail.spots.Reserve(n, n);
    g_trail.spots.count = n;
    for (u32 i = 0; i < n; i++) g_trail.spots.data[i] = 0;
}

void AvFootprintShutdown() {
    g_trail.spots.FreeStorage();
    g_trail.nx = g_trail.ny = 0;
}

void AvFootprintTrailMark(f32 x, f32 y) {
    const f32* r = g_trail.rect;
    if (!(x >= r[0] && y >= r[1] && x < r[2] && y < r[3])) return;
    f32 fx = (x - r[0]) / kTrailCell, fy = (y - r[1]) / kTrailCell;
    u32 cx = (u32)floorf(fx), cy = (u32)floorf(fy);
    if (cx >= g_trail.nx || cy >= g_trail.ny) return;
    u16* cell = &g_trail.spots.data[cx + cy * g_trail.nx];
    if (*cell) return;
    u32 qx = (u32)floorf(63 * (fx - floorf(fx))), qy = (u32)floorf(63 * (fy - floorf(fy)));
    for (u32 row = cy ? cy - 1 : 0; row <= cy + 1 && row < g_trail.ny; row++)
        for (u32 column = cx ? cx - 1 : 0; column <= cx + 1 && column < g_trail.nx; column++) {
            u16 spot = g_trail.spots.data[column + row * g_trail.nx];
            if (!spot) continue;
            f32 sx, sy;
            SpotPosition(spot, column, row, &sx, &sy);
            if ((sx - x) * (sx - x) + (sy - y) * (sy - y) < kTrailCell * kTrailCell) return;
        }
    *cell = (u16)(0x8000 | qy << 6 | qx);
}

const u16* AvFootprintGetTrail(u32 size[2]) {
    size[0] = g_trail.nx;
    size[1] = g_trail.ny;
    return g_trail.spots.data;
}

const u16* AvGetFootprintState(u32 size[2]) { return AvFootprintGetTrail(size); }
