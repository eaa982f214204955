// The round obstacles of the path section (trees and rocks of the ground cover): a grid of
// 1024-unit cells over the map rectangle, each cell listing the circles that come within 100
// units of it. Point tests, the sweep of a moving circle, the stored form and its builder.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathData.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsGridRay.h"
#include "Host/Os/OsEndian.h"

namespace {

// Stores circles by grid cell and answers point and sweep queries against them.
// PathObstacleBuilder comes first: Init sets up the cells, Insert copies a circle into each cell
// it reaches, and Compact flattens the lists into a PathObstacleGrid, where a cell is a run within
// one shared array. Write and Read carry that grid through the section. Columns count from rect[0]
// and rows downwards from rect[3], so queries must pass the rectangle the grid was built with.
const float kCell = (float)PATH_OBSTACLE_CELL;

}  // namespace

// Looks at a single cell, which is enough because a circle is listed in each cell it reaches. In a
// rectangle from (0, 0) to (4096, 4096) the point (1500, 4000) falls in column 1, row 0. Points on
// the rectangle's border or exactly on a circle do not count as inside.
bool PathObstacleGrid::Contains(const float rect[4], float x, float y) const {
    if (!(rect[0] < x && x < rect[2] && rect[1] < y && y < rect[3])) return false;
    u32 column = MathFloorToUInt((x - rect[0]) / kCell), row = MathFloorToUInt((rect[3] - y) / kCell);
    // The grid's size is stored apart from the rectangle, so the index is checked before it is
    // used.
    if (column >= columns || row >= rows) return false;
    const PathObstacleCell& cell = cells[row * columns + column];
    for (u32 i = 0; i < cell.count; i++) {
        const PathObstacle& o = obstacles[cell.first + i];
        float dx = o.x - x, dy = o.y - y;
        if (o.radius * o.radius > dx * dx + dy * dy) return true;
    }
    return false;
}

// Returns the fraction of d at which a circle of the given radius, moving from p, first touches an
// obstacle, or INFINITY if none is hit. The result is not capped at 1 here.
float PathObstacleGrid::Sweep(const float rect[4], const Vec2& p, const Vec2& d, float radius, const float swept[4],
                              Vec2* hitCentre, float* hitRadius) const {
    *hitCentre = {INFINITY, INFINITY};
    *hitRadius = 0;
    // Without movement dd would be zero, and it is the divisor below.
    if (d.x == 0 && d.y == 0) return INFINITY;
    if (!columns || !rows) return INFINITY;
    GridRay ray;
    const u32 size[2] = {columns, rows};
    ray.Init(rect, size);
    if (!ray.StartInRect(p, d, swept)) return INFINITY;
    float best = INFINITY;
    float dd = d.x * d.x + d.y * d.y;
    do {
        const PathObstacleCell& cell = cells[ray.row * columns + ray.column];
        for (u32 i = 0; i < cell.count; i++) {
            const PathObstacle& c = obstacles[cell.first + i];
            Vec2 o = {p.x - c.x, p.y - c.y};
            float t = o.x * d.x + o.y * d.y;
            if (t >= 0) continue;  // not approaching it
            float u = radius + c.radius;
            float oo = o.x * o.x + o.y * o.y;
            // Already overlapping gives a hit at 0. Circles being moved away from were passed over
            // above, so a mover that overlaps one can still leave it.
            if (oo < u * u) {
                *hitCentre = {c.x, c.y};
                *hitRadius = c.radius;
                return 0;
            }
            // Solves for the distance between centres being u. With p = (0, 0), d = (10, 0),
            // radius 2 and a circle of radius 1 at (8, 0): t = -80, dd = 100, disc = 6400 - 100 *
            // 55 = 900, so s = (80 - 30) / 100 = 0.5.
            float disc = t * t - dd * (oo - u * u);
            // Drops a mere graze, where disc is 0, and NaN as well.
            if (!(disc > 0)) continue;
            float s = (-t - sqrtf(disc)) / dd;
            if (s >= 0 && s < best) {
                best = s;
                *hitCentre = {c.x, c.y};
                *hitRadius = c.radius;
            }
        }
        if (best != INFINITY) break;
    } while (ray.Next());
    return best;
}

// Reads into local lists and swaps them in at the end, so a failure leaves both grid and cursor as
// they were.
bool PathObstacleGrid::Read(const u8** cursor, const u8* end) {
    const u8* p = *cursor;
    if (end - p < 6) return false;
    u32 c = OsLoadLe16(p), r = OsLoadLe16(p + 2), n = OsLoadLe16(p + 4);
    p += 6;
    // Three bytes a cell and twelve an obstacle, in 64 bits: a 2 by 2 grid with 5 obstacles needs
    // 72.
    u64 need = 3ull * c * r + 12ull * n;
    if (need > (u64)(end - p)) return false;
    std::vector<PathObstacleCell> readCells(c * r);
    for (u32 i = 0; i < c * r; i++) {
        u32 count = p[0], first = OsLoadLe16(p + 1);
        // The queries index the obstacles without a check of their own and rely on this one.
        if (first + count > n) return false;
        readCells[i] = {count, first};
        p += 3;
    }
    std::vector<PathObstacle> readObstacles(n);
    for (u32 i = 0; i < n; i++, p += 12) readObstacles[i] = {MsLoadF32(p), MsLoadF32(p + 4), MsLoadF32(p + 8)};
    columns = c;
    rows = r;
    cells.swap(readCells);
    obstacles.swap(readObstacles);
    *cursor = p;
    return true;
}

// Relies on the limits Compact keeps: a cell's count fits a byte, and its first index and the
// total fit 16 bits.
void PathObstacleGrid::Write(Array<u8>* out) const {
    u32 at = out->count;
    u32 bytes = 6 + 3 * columns * rows + 12 * (u32)obstacles.size();
    out->GrowCount(at + bytes, false);
    u8* p = out->data + at;
    OsStoreLe16(p, (u16)columns);
    OsStoreLe16(p + 2, (u16)rows);
    OsStoreLe16(p + 4, (u16)obstacles.size());
    p += 6;
    for (const PathObstacleCell& cell : cells) {
        p[0] = (u8)cell.count;
        OsStoreLe16(p + 1, (u16)cell.first);
        p += 3;
    }
    for (const PathObstacle& o : obstacles) {
        MsStoreF32(p, o.x);
        MsStoreF32(p + 4, o.y);
        MsStoreF32(p + 8, o.radius);
        p += 12;
    }
}

void PathObstacleBuilder::Init(const float r[4]) {
    for (int i = 0; i < 4; i++) rect[i] = r[i];
    // Rounded up so that a partial cell at the edge is covered: a width of 2500 gives 3 columns.
    columns = MathCeilToUInt((rect[2] - rect[0]) / kCell);
    rows = MathCeilToUInt((rect[3] - rect[1]) / kCell);
    lists.assign((size_t)columns * rows, {});
}

bool PathObstacleBuilder::Insert(float x, float y, float radius) {
    if (radius < 0) {
        LogPrintf(2, "Path: obstacle at (%g, %g) has a negative radius", x, y);
        return false;
    }
    // The margin of 100 lets a sweep find the circle from the cell of the mover's centre, for
    // movers with a radius up to 100.
    float left = x - radius - 100, right = x + radius + 100, bottom = y - radius - 100, top = y + radius + 100;
    left = left > rect[0] ? left : rect[0];
    right = right < rect[2] ? right : rect[2];
    bottom = bottom > rect[1] ? bottom : rect[1];
    top = top < rect[3] ? top : rect[3];
    if (left > right || bottom > top) {
        LogPrintf(2, "Path: obstacle at (%g, %g) lies outside the map", x, y);
        return false;
    }
    if (left == right || bottom == top) return true;  // touches the map along an edge only
    // The upper bounds are exclusive. With rect[0] = 0, a circle at x = 1000 with radius 30 spans
    // 870 to 1130 and goes into columns 0 and 1.
    u32 c0 = MathFloorToUInt((left - rect[0]) / kCell), c1 = MathCeilToUInt((right - rect[0]) / kCell);
    u32 r0 = MathFloorToUInt((rect[3] - top) / kCell), r1 = MathCeilToUInt((rect[3] - bottom) / kCell);
    if (c1 > columns) c1 = columns;
    if (r1 > rows) r1 = rows;
    for (u32 r = r0; r < r1; r++)
        for (u32 c = c0; c < c1; c++) lists[(size_t)r * columns + c].push_back({x, y, radius});
    return true;
}

// A circle listed in several cells is stored once for each of them, which lets every cell be one
// unbroken run.
void PathObstacleBuilder::Compact(PathObstacleGrid* grid) const {
    grid->columns = columns;
    grid->rows = rows;
    grid->cells.assign((size_t)columns * rows, {0, 0});
    grid->obstacles.clear();
    u32 dropped = 0;
    for (size_t i = 0; i < lists.size(); i++) {
        const std::vector<PathObstacle>& list = lists[i];
        // The stored form counts a cell's obstacles in a byte and indexes them with 16 bits.
        u32 room = 0xFFFF - (u32)grid->obstacles.size();
        u32 take = (u32)list.size();
        // A cell with 300 circles keeps the first 255 and drops 45. If 65500 records are already
        // stored, 35 are kept at most.
        if (take > 255) take = 255;
        if (take > room) take = room;
        dropped += (u32)list.size() - take;
        grid->cells[i] = {take, (u32)grid->obstacles.size()};
        grid->obstacles.insert(grid->obstacles.end(), list.begin(), list.begin() + take);
    }
    if (dropped)
        LogPrintf(2, "Path: %u obstacle records do not fit the stored grid (255 a cell, 65535 in all) and are left out",
                  dropped);
}
