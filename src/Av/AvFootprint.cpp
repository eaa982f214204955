// Footprints: prints laid on the terrain where characters step, cut along the terrain's
// triangles and gathered per 3072-unit world cell into one geoset each (a ring of at most 512
// vertices; at most 256 cells, the least recently drawn one dropped), and the player's trail, a coarse grid over the current map in which the player's
// own character leaves at most one remembered spot per cell, each at least one cell size from
// any other (the world map view draws it).
#include <math.h>
#include <string.h>

#include <array>
#include <deque>
#include <list>
#include <unordered_map>
#include <vector>

#include "Av/AvAgent.h"
#include "Av/AvInt.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"
#include "Gr/GrDev.h"
#include "Gr/GrDyn.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

const char kAvFootprintSrc[] = "AvFootprint";
const f32 kTerrainCell = 96;
const f32 kHalfRoot2 = 0.70710677f;

typedef std::vector<u32> Polygon;

// One unit above the terrain at (x, y).
f32 GroundZ(f32 x, f32 y) {
    MapPoint p = {x, y, 0, nullptr};
    return MapGetAltitude(&p, 0) - 1;
}

// Splits the polygon by the plane {normal, d}; false (nothing written) when it lies wholly on
// one side. Crossing points are appended to the vertices, their z taken from the terrain.
bool SplitPolygon(Array<AvFootprintVertex>* vertices, const Polygon& p, const f32 plane[4], Polygon* front,
                  Polygon* back) {
    if (p.empty()) EdAssertFail("", kAvFootprintSrc, ED_LINE(310));
    u32 m = (u32)p.size();
    std::vector<f32> dist(m);
    std::vector<i32> side(m);
    bool anyFront = false, anyBack = false;
    for (u32 i = 0; i < m; i++) {
        const AvFootprintVertex& v = vertices->data[p[i]];
        dist[i] = plane[0] * v.x + plane[1] * v.y + plane[2] * v.z + plane[3];
        side[i] = dist[i] > 1e-8f ? 1 : dist[i] >= -1e-8f ? 0 : -1;
        anyFront |= side[i] > 0;
        anyBack |= side[i] < 0;
    }
    if (!anyFront || !anyBack) return false;
    front->clear();
    back->clear();
    for (u32 i = 0; i < m; i++) {
        u32 j = (i + 1) % m;
        if (side[i] == 0) {
            front->push_back(p[i]);
            back->push_back(p[i]);
            continue;
        }
        (side[i] > 0 ? front : back)->push_back(p[i]);
        if (side[j] != -side[i]) continue;
        f32 t = dist[i] / (dist[i] - dist[j]);
        AvFootprintVertex a = vertices->data[p[i]], b = vertices->data[p[j]];
        AvFootprintVertex c;
        c.x = a.x + (b.x - a.x) * t;
        c.y = a.y + (b.y - a.y) * t;
        c.z = GroundZ(c.x, c.y);
        c.u = a.u + (b.u - a.u) * t;
        c.v = a.v + (b.v - a.v) * t;
        u32 k = vertices->Add(c) - 1;
        front->push_back(k);
        back->push_back(k);
    }
    return true;
}

void Fan(const Polygon& p, u32 base, Array<u16>* indices) {
    for (u32 i = 2; i < p.size(); i++) {
        indices->Add((u16)(p[0] + base));
        indices->Add((u16)(p[i - 1] + base));
        indices->Add((u16)(p[i] + base));
    }
}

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

// ---- the cells ----

const f32 kCellSize = 3072;
const u32 kMaxCells = 256;
const u32 kRing = 512;          // vertices a cell holds
const u32 kFootprintFile = 87548;

struct Cell {
    i32 cx = 0, cy = 0;
    HGrDynaset geoset = nullptr;
    HGrModel model = nullptr;
    std::deque<std::array<u32, 2>> queue;  // {index count, vertex count}, oldest first
    u32 spare = 0;                          // ring slots freed and not yet reused
    f32 zMin = 0, zMax = 0;
    u32 writePos = 0;                       // the next ring slot to overwrite
    std::vector<AvFootprintVertex> vertices;  // the geoset's content
    std::vector<u16> indices;
    std::list<Cell*>::iterator lru;
};

struct Prints {
    HGrMaterial material = nullptr;
    std::unordered_map<u64, Cell*> cells;
    std::list<Cell*> lru;  // least recently drawn first
    GrVec3 last = {INFINITY, INFINITY, INFINITY};
    Array<AvFootprintVertex> vertices;
    Array<u16> indices;
} g_prints;

u64 KeyOf(i32 cx, i32 cy) { return (u64)(u32)cx << 32 | (u32)cy; }

void DestroyCell(Cell* c) {
    g_prints.cells.erase(KeyOf(c->cx, c->cy));
    g_prints.lru.erase(c->lru);
    HandleCloseSafe(c->model);
    HandleCloseSafe(c->geoset);
    delete c;
}

// The cell of a place: none for a place past the reach of the cells' numbers or for no number
// at all (the camera follows whatever place the server gives its agent).
bool CellOf(f32 x, f32 y, i32* cx, i32* cy) {
    const f32 fx = x / kCellSize, fy = y / kCellSize, reach = 2097151.0f;
    if (!(fabsf(fx) <= reach && fabsf(fy) <= reach)) return false;
    *cx = MathFloorToInt(fx);
    *cy = MathFloorToInt(fy);
    return true;
}

Cell* CellAt(i32 cx, i32 cy) {
    auto it = g_prints.cells.find(KeyOf(cx, cy));
    return it == g_prints.cells.end() ? nullptr : it->second;
}

Cell* CreateCell(i32 cx, i32 cy) {
    if (g_prints.cells.size() >= kMaxCells) DestroyCell(g_prints.lru.front());
    Cell* c = new Cell;
    c->cx = cx;
    c->cy = cy;
    c->geoset = GrDynasetCreate(0x101, 0);
    HGrGeoset geometry = c->geoset;
    HGrMaterial material = g_prints.material;
    c->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetLayer(c->model, 2);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(c->model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    g_prints.cells[KeyOf(cx, cy)] = c;
    c->lru = g_prints.lru.insert(g_prints.lru.end(), c);
    return c;
}

// The cell's vertices and indices to its geoset, with the cell's bounds.
void Upload(Cell* c) {
    u32 n = (u32)c->vertices.size();
    void* out = GrDynasetLockVertices(c->geoset, n);
    if (n) memcpy(out, c->vertices.data(), (size_t)n * sizeof(AvFootprintVertex));
    const GrVec3 lo = {(f32)c->cx * kCellSize, (f32)c->cy * kCellSize, c->zMin};
    const GrVec3 hi = {lo.x + kCellSize, lo.y + kCellSize, c->zMax};
    GrDynasetUnlockVertices(c->geoset, &lo, &hi);
    GrDynasetSetIndices(c->geoset, (u32)c->indices.size(), c->indices.data());
}

// Stores the print built from ring slot 0 on (indices relative to its first vertex).
void Store(Cell* c, const Array<AvFootprintVertex>& v, const Array<u16>& ix) {
    u32 count = (u32)c->vertices.size();
    if (count + v.count <= kRing) {
        for (u32 i = 0; i < v.count; i++) c->vertices.push_back(v.data[i]);
        for (u32 i = 0; i < ix.count; i++) c->indices.push_back((u16)(ix.data[i] + count));
    } else {
        // The ring is full: the oldest prints give up their slots.
        if (c->writePos >= count || v.count >= count) EdAssertFail("", kAvFootprintSrc, ED_LINE(420));
        u32 freed = c->spare, dropped = 0;
        while (freed < v.count) {
            if (c->queue.empty()) EdAssertFail("", "Fifo", ED_LINE(40));
            freed += c->queue.front()[1];
            dropped += c->queue.front()[0];
            c->queue.pop_front();
        }
        std::vector<u16> slots(v.count);
        for (u32 i = 0; i < v.count; i++) {
            slots[i] = (u16)c->writePos;
            c->vertices[c->writePos] = v.data[i];
            if (++c->writePos == count) c->writePos = 0;
        }
        c->indices.erase(c->indices.begin(), c->indices.begin() + dropped);
        for (u32 i = 0; i < ix.count; i++) c->indices.push_back(slots[ix.data[i]]);
        c->spare = freed - v.count;
    }
    c->queue.push_back({ix.count, v.count});
    Upload(c);
}

}  // namespace

void AvFootprintBuild(const GrVec3* pos, const GrVec3* n, const GrVec3* f, f32 scale, u32 kind, u32 row, u32 base,
                      Array<AvFootprintVertex>* vertices, Array<u16>* indices) {
    vertices->count = 0;
    indices->count = 0;
    f32 h = 3.5f * scale, l = 7 * scale;
    GrVec3 side = {(n->y * f->z - n->z * f->y) * h, (n->z * f->x - n->x * f->z) * h, (n->x * f->y - n->y * f->x) * h};
    GrVec3 ahead = {f->x * l, f->y * l, f->z * l};
    f32 u0 = (kind < 2 ? 0.5f : 0) + 0.25f * (f32)(RandomU32() & 1);
    bool mirrored = kind == 1 || kind == 3;
    f32 uA = mirrored ? u0 + 0.25f : u0, uB = mirrored ? u0 : u0 + 0.25f;
    f32 vA = row == 1 ? 0.5f : 0, vB = row == 1 ? 1.0f : 0.5f;
    const f32 corner[4][4] = {{-1, 1, uA, vA}, {1, 1, uB, vA}, {1, -1, uB, vB}, {-1, -1, uA, vB}};
    f32 lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (auto& c : corner) {
        AvFootprintVertex v;
        v.x = pos->x + c[0] * side.x + c[1] * ahead.x;
        v.y = pos->y + c[0] * side.y + c[1] * ahead.y;
        v.z = GroundZ(v.x, v.y);
        v.u = c[2];
        v.v = c[3];
        vertices->Add(v);
        lo[0] = fminf(lo[0], v.x), lo[1] = fminf(lo[1], v.y), hi[0] = fmaxf(hi[0], v.x), hi[1] = fmaxf(hi[1], v.y);
    }
    i32 ix0 = MathFloorToInt(lo[0] / kTerrainCell), iy0 = MathFloorToInt(lo[1] / kTerrainCell);
    i32 ix1 = (i32)ceilf(hi[0] / kTerrainCell), iy1 = (i32)ceilf(hi[1] / kTerrainCell);
    std::vector<Polygon> polygons = {{0, 1, 2, 3}};
    Polygon front, back;
    if (ix1 - ix0 <= 1 && iy1 - iy0 <= 1) {
        // One terrain cell: only its diagonal (y - x constant) can cut the print.
        const f32 plane[4] = {-kHalfRoot2, kHalfRoot2, 0, kTerrainCell * kHalfRoot2 * (f32)(ix0 - iy0)};
        if (SplitPolygon(vertices, polygons[0], plane, &front, &back)) polygons = {front, back};
    } else {
        std::vector<std::array<f32, 4>> planes;
        for (i32 x = ix0; x <= ix1; x++) planes.push_back({1, 0, 0, -kTerrainCell * (f32)x});
        for (i32 y = iy0; y <= iy1; y++) planes.push_back({0, 1, 0, -kTerrainCell * (f32)y});
        i32 diagonals = (ix1 - ix0) + (iy1 - iy0);
        for (i32 k = 0, m = ix0 - (iy1 - iy0); k < diagonals; k++, m++)
            planes.push_back({-kHalfRoot2, kHalfRoot2, 0, kHalfRoot2 * kTerrainCell * (f32)(m - iy0)});
        for (auto& plane : planes) {
            size_t count = polygons.size();
            for (size_t i = 0; i < count; i++) {
                if (!SplitPolygon(vertices, polygons[i], plane.data(), &front, &back)) continue;
                polygons[i] = front;
                polygons.push_back(back);
            }
        }
    }
    for (auto& p : polygons) Fan(p, base, indices);
}

void AvFootprintAdd(const MapPoint* point, const GrVec3* foot, const f32* facing, f32 scale, u32 kind) {
    f32 r = 7 * scale, rect[4];
    MapGetRect(rect);
    if (foot->x - r < rect[0] || foot->x + r > rect[2] || foot->y - r < rect[1] || foot->y + r > rect[3]) return;
    if (!g_prints.material) return;
    f32 dx = foot->x - g_prints.last.x, dy = foot->y - g_prints.last.y, dz = foot->z - g_prints.last.z;
    if (dx * dx + dy * dy + dz * dz < 9) return;
    g_prints.last = *foot;
    if (point->plane != 0) return;
    u32 k = MapGetSurfaceKind(point);
    if (k == 8 || k == 12 || k == 28 || k == 40) return;
    u32 row = k == 24 || k == 44 || k == 48 ? 0 : 1;
    GrVec3 n = {0, 0, -1};
    MapGetGroundNormal(point, 0, &n);
    // The facing projected on the ground: n x ((fx, fy, 0) x n).
    const GrVec3 a = {facing[0], facing[1], 0};
    const GrVec3 b = {a.y * n.z - a.z * n.y, a.z * n.x - a.x * n.z, a.x * n.y - a.y * n.x};
    GrVec3 f = {n.y * b.z - n.z * b.y, n.z * b.x - n.x * b.z, n.x * b.y - n.y * b.x};
    f32 len2 = f.x * f.x + f.y * f.y + f.z * f.z;
    if (!(len2 > 0)) return;
    f32 inv = 1.0f / sqrtf(len2);
    f = {f.x * inv, f.y * inv, f.z * inv};
    i32 cx, cy;
    if (!CellOf(foot->x, foot->y, &cx, &cy)) return;
    Cell* c = CellAt(cx, cy);
    if (!c) c = CreateCell(cx, cy);
    AvFootprintBuild(foot, &n, &f, scale, kind, row, 0, &g_prints.vertices, &g_prints.indices);
    if (!g_prints.vertices.count) return;
    c->zMin = fminf(c->zMin, foot->z - 7);
    c->zMax = fmaxf(c->zMax, foot->z + 7);
    Store(c, g_prints.vertices, g_prints.indices);
}

void AvFootprintCollectCells(Array<HGrModel>* models) {
    Vec3 eye;
    AvGetEye(&eye);
    i32 cx, cy;
    if (!CellOf(eye.x, eye.y, &cx, &cy)) return;
    u32 first = models->count;
    for (i32 dy = -1; dy <= 1; dy++)
        for (i32 dx = -1; dx <= 1; dx++)
            if (Cell* c = CellAt(cx + dx, cy + dy)) {
                models->Add(c->model);
                g_prints.lru.splice(g_prints.lru.end(), g_prints.lru, c->lru);
            }
    if (models->count != first) GrModelsSetTransformCurrent(models->count - first, models->data + first);
}

u32 AvFootprintCellCount() { return (u32)g_prints.cells.size(); }

u32 AvFootprintCellState(f32 x, f32 y, u32* vertices, u32* indices, u32* prints) {
    i32 cx, cy;
    Cell* c = CellOf(x, y, &cx, &cy) ? CellAt(cx, cy) : nullptr;
    if (!c) return 0;
    *vertices = (u32)c->vertices.size();
    *indices = (u32)c->indices.size();
    *prints = (u32)c->queue.size();
    return 1;
}

void AvFootprintInit() {
    g_prints.last = {INFINITY, INFINITY, INFINITY};
    g_prints.vertices.growStep = 12;
    g_prints.indices.growStep = 128;
    if (!g_prints.material && GrDeviceHasDefault()) {
        // The plain material: the print texture drawn over the ground.
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kFootprintFile, name);
        HGrTexture texture = GrTextureLoad(name, 0x10);
        const u32 op = 14, argument = 0x180;
        g_prints.material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0x40, 4);
        HandleCloseSafe(texture);
    }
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
    while (!g_prints.lru.empty()) DestroyCell(g_prints.lru.front());
    HandleCloseSafe(g_prints.material);
    g_prints.material = nullptr;
    g_prints.vertices.FreeStorage();
    g_prints.indices.FreeStorage();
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
