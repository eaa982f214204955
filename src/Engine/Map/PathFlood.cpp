// The terrain flood of the path build: a grid of 96-unit cells over the terrain's height
// samples, two triangles a cell classed by slope, flooded from each seed; the boundary of the
// flooded area is traced along triangle edges into closed loops, simplified, and handed on as
// obstacle segments in the order the build inserts them. The order keeps the segment BSP
// shallow, and every bloat of a map must give it alike: the stream's seed is fixed.
#include <math.h>

#include <unordered_map>
#include <utility>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Services/MsGridRay.h"

namespace {

const float kCell = 96;

// Angles in radians. The table for later versions works out at 40, 45 and 10 degrees, the earlier
// one at 30, 35 and 15. Both slope tests are strict, so a slope equal to a limit stays in the
// gentler class.
struct Limits {
    float steep, blocked, step;
};

Limits SlopeLimits(u32 version) {
    if (version <= 1) return {0.5236f, 0.6109f, 0.2618f};
    return {0.6981f, 0.7854f, 0.1745f};
}

struct Triangle {
    float slope;
    u32 flags;
};

// The boundary walk: per edge kind, the triangle offsets (in units of a = triangles a row, as
// {constant, multiple of a}), the next kinds and the end point's steps.
const int kOffset[6][6][2] = {
    {{0, 0}, {1, 0}, {2, 0}, {3, -1}, {2, -1}, {1, -1}},
    {{0, 0}, {-1, 0}, {-2, 0}, {-3, 1}, {-2, 1}, {-1, 1}},
    {{0, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, 0}, {-1, 0}},
    {{0, 0}, {-1, 1}, {0, 1}, {1, 1}, {2, 0}, {1, 0}},
    {{0, 0}, {1, 0}, {2, -1}, {1, -1}, {0, -1}, {-1, 0}},
    {{0, 0}, {-1, 0}, {-2, 1}, {-1, 1}, {0, 1}, {1, 0}},
};
// Column i of this table and of kStep belongs to offset column i, the last flooded triangle of the
// turn. The three tables must be changed together.
const u32 kNext[6][5] = {{5, 3, 0, 4, 2}, {4, 2, 1, 5, 3}, {0, 4, 2, 1, 5},
                         {1, 5, 3, 0, 4}, {3, 0, 4, 2, 1}, {2, 1, 5, 3, 0}};
const int kStep[6][5][2] = {
    {{-1, 1}, {0, 1}, {1, 0}, {1, -1}, {0, -1}},  {{1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}},
    {{1, 0}, {1, -1}, {0, -1}, {-1, 0}, {-1, 1}}, {{-1, 0}, {-1, 1}, {0, 1}, {1, 0}, {1, -1}},
    {{0, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, 0}},  {{0, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 0}},
};

// A directed side of a flooded triangle, in grid corners with y counted downward by rows. Its
// direction keeps the flooded triangle on the right hand, so an outer boundary runs clockwise; the
// simplifier's side test relies on that.
struct Edge {
    i32 x0, y0, x1, y1;
    u32 kind;
    i64 triangle;
};

// Direction is part of the key: the same side walked the other way gets another key. Each
// coordinate has 16 bits, so keys are unique only while corners stay within 0 to 65535.
u64 EdgeKey(i32 x0, i32 y0, i32 x1, i32 y1) {
    return (u64)(u16)x0 | (u64)(u16)y0 << 16 | (u64)(u16)x1 << 32 | (u64)(u16)y1 << 48;
}

// Cell (c, r) owns triangles r * a + 2c, the upper-left one, and r * a + 2c + 1, the lower-right
// one; the diagonal between them runs from the lower-left corner to the upper-right.
struct Flood {
    u32 w = 0, h = 0;
    i64 a = 0;  // triangles a row
    float xMin = 0, yMax = 0;
    float rect[4] = {};
    Limits limits = {};
    std::vector<Triangle> tri;
    // The boundary edges in the order they were added; found again by their coordinates.
    std::vector<Edge> edges;
    // Runs parallel to edges. Removed edges are only marked, so the positions stored in edgeIndex
    // stay valid.
    std::vector<bool> removed;
    std::unordered_map<u64, size_t> edgeIndex;
    // Moves only forward during a trace, so finding the next loop's start costs one pass over the
    // edges in total.
    size_t firstAlive = 0;
    size_t alive = 0;

    Triangle& At(i64 index) { return tri[(size_t)index]; }
    // Needs a cell inside the grid. The 5 by 5 block around it is clipped at the grid's sides.
    void MarkCell(u32 c, u32 r) {
        for (i64 rr = (i64)r - 2; rr <= (i64)r + 2; rr++)
            for (i64 cc = (i64)c - 2; cc <= (i64)c + 2; cc++) {
                if (rr < 0 || cc < 0 || rr >= h || cc >= w) continue;
                At(rr * a + 2 * cc).flags |= PATH_FLOOD_NEAR_SHAPE;
                At(rr * a + 2 * cc + 1).flags |= PATH_FLOOD_NEAR_SHAPE;
            }
        // Assigned, not or-ed: a cell under a wall or seed loses its blocked and steep flags and
        // can be flooded whatever its slope. The slope value stays, and steep neighbours are still
        // compared with it.
        At((i64)r * a + 2 * c).flags = PATH_FLOOD_SHAPE | PATH_FLOOD_NEAR_SHAPE;
        At((i64)r * a + 2 * c + 1).flags = PATH_FLOOD_SHAPE | PATH_FLOOD_NEAR_SHAPE;
    }
    void AddEdge(u32 kind, u32 c, u32 r, i64 triangle) {
        i32 ci = (i32)c, ri = (i32)r;
        Edge e = {0, 0, 0, 0, kind, triangle};
        switch (kind) {
            case 0: e = {ci, ri, ci + 1, ri, kind, triangle}; break;
            case 1: e = {ci + 1, ri + 1, ci, ri + 1, kind, triangle}; break;
            case 2: e = {ci, ri + 1, ci, ri, kind, triangle}; break;
            case 3: e = {ci + 1, ri, ci + 1, ri + 1, kind, triangle}; break;
            case 4: e = {ci, ri + 1, ci + 1, ri, kind, triangle}; break;
            default: e = {ci + 1, ri, ci, ri + 1, kind, triangle}; break;
        }
        // A duplicate is dropped before anything is stored, which keeps edges, removed, edgeIndex
        // and alive in step.
        u64 key = EdgeKey(e.x0, e.y0, e.x1, e.y1);
        if (edgeIndex.count(key)) return;
        edgeIndex.emplace(key, edges.size());
        edges.push_back(e);
        removed.push_back(false);
        alive++;
    }
    void Remove(size_t i) {
        removed[i] = true;
        edgeIndex.erase(EdgeKey(edges[i].x0, edges[i].y0, edges[i].x1, edges[i].y1));
        alive--;
    }
    bool Flooded(i64 index) const {
        return index >= 0 && (size_t)index < tri.size() && (tri[(size_t)index].flags & PATH_FLOOD_FLOODED);
    }
};

// Tells whether the straight line from a to b misses each cell marked as a shape, by stepping a
// grid ray through the cells. A segment the ray cannot be set up for counts as clear.
bool LineClear(const Vec2& a, const Vec2& b, void* user) {
    Flood* f = (Flood*)user;
    GridRay ray;
    const u32 size[2] = {f->w, f->h};
    ray.Init(f->rect, size);
    if (!ray.InitSegment(a, b)) return true;
    do {
        i64 base = (i64)ray.row * f->a + 2 * (i64)ray.column;
        if ((f->At(base).flags | f->At(base + 1).flags) & PATH_FLOOD_SHAPE) return false;
    } while (ray.Next());
    return true;
}

void Fill(Flood* f, i64 start) {
    // A blocked start floods nothing, but the edge scan below still runs over whatever earlier
    // seeds flooded, since those flags stay set.
    if (!(f->At(start).flags & PATH_FLOOD_BLOCKED)) {
        std::vector<i64> queue = {start};
        for (size_t head = 0; head < queue.size(); head++) {
            i64 t = queue[head];
            Triangle& cur = f->At(t);
            // Triangles are flagged when taken from the queue, not when put in, so one can be
            // queued by several neighbours; the later copies are dropped here.
            if (cur.flags & PATH_FLOOD_FLOODED) continue;
            cur.flags |= PATH_FLOOD_FLOODED;
            bool upperLeft = (t % f->a) % 2 == 0;
            // The third neighbour lies across the horizontal side: the cell above for an
            // upper-left triangle, the cell below for a lower-right one. Stepping by one cannot
            // wrap into another row, because the outer ring of cells is blocked and so never
            // flooded.
            for (i64 n : {t - 1, t + 1, upperLeft ? t + 1 - f->a : t + f->a - 1}) {
                if (n < 0 || (size_t)n >= f->tri.size()) continue;
                const Triangle& nb = f->At(n);
                if (nb.flags & (PATH_FLOOD_BLOCKED | PATH_FLOOD_FLOODED)) continue;
                // Steep ground is entered only from a similar slope. With the 10 degree step, a 43
                // degree triangle is reached from one of 38 degrees but not from flat ground.
                if ((nb.flags & PATH_FLOOD_STEEP) && !(fabsf(nb.slope - cur.slope) < f->limits.step)) continue;
                queue.push_back(n);
            }
        }
    }
    // The edges of every flooded triangle, upper-left triangles first.
    for (u32 parity = 0; parity < 2; parity++)
        for (u32 r = 1; r + 1 < f->h; r++)
            for (u32 t = 2 + parity; t + 2 < 2 * f->w; t += 2) {
                i64 index = (i64)r * f->a + t;
                if (!f->Flooded(index)) continue;
                u32 c = t / 2;
                if (parity == 0) {
                    // The order of these calls matters: TraceLoops starts each loop at its oldest
                    // remaining edge, and the greedy simplification depends on that starting
                    // point.
                    if (!f->Flooded(index + 1)) f->AddEdge(5, c, r, index);
                    if (!f->Flooded(index - 1)) f->AddEdge(2, c, r, index);
                    if (!f->Flooded(index + 1 - f->a)) f->AddEdge(0, c, r, index);
                } else {
                    if (!f->Flooded(index + 1)) f->AddEdge(3, c, r, index);
                    if (!f->Flooded(index - 1)) f->AddEdge(4, c, r, index);
                    if (!f->Flooded(index + f->a - 1)) f->AddEdge(1, c, r, index);
                }
            }
}

// Turns around the edge's end point through the six triangles that meet there, from the edge's own
// to the one across it. The first unflooded one ends the turn, and the side before it is the next
// edge. A lone upper-left triangle gives kinds 0, 5, 2 and then 0 again. For a true boundary edge
// the fifth look finds the unflooded far side at the latest, so false means the edge was no
// boundary.
bool NextEdge(const Flood* f, Edge* e) {
    for (u32 i = 0; i < 5; i++) {
        i64 look = e->triangle + kOffset[e->kind][i + 1][0] + kOffset[e->kind][i + 1][1] * f->a;
        if (f->Flooded(look)) continue;
        i64 tri = e->triangle + kOffset[e->kind][i][0] + kOffset[e->kind][i][1] * f->a;
        u32 kind = kNext[e->kind][i];
        e->x0 = e->x1;
        e->y0 = e->y1;
        e->x1 += kStep[e->kind][i][0];
        e->y1 += kStep[e->kind][i][1];
        e->kind = kind;
        e->triangle = tri;
        return true;
    }
    return false;
}

// Stores the end with the larger y first, or the larger x when y is equal, so the loop's direction
// is lost: (0, 0) to (96, 0) is stored from (96, 0) to (0, 0), with a delta of (-96, 0).
void AddSegment(const Vec2& a, const Vec2& b, std::vector<PathBuildSegment>* out) {
    double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    if (by > ay || (by == ay && bx > ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    out->push_back({ax, ay, bx, by, bx - ax, by - ay, 0, -1});
}

bool TraceLoops(Flood* f, std::vector<PathBuildSegment>* out) {
    std::vector<Vec2> points;
    std::vector<u32> flags;
    while (f->alive) {
        while (f->removed[f->firstAlive]) f->firstAlive++;
        // Copied, because the walk must recognise this edge again after it has been removed from
        // the index.
        Edge first = f->edges[f->firstAlive];
        f->Remove(f->firstAlive);
        Edge walker = first;
        std::vector<std::pair<i32, i32>> lattice = {{first.x0, first.y0}};
        // One flag entry per lattice point: entry i comes from the triangle of the edge that ends
        // at point i, and the start point borrows the first edge's. The simplifier indexes both
        // lists alike.
        flags.assign(1, f->At(first.triangle).flags);
        for (size_t guard = 0;; guard++) {
            lattice.push_back({walker.x1, walker.y1});
            flags.push_back(f->At(walker.triangle).flags);
            if (!NextEdge(f, &walker) || guard > f->edges.size()) {
                LogPrintf(2, "Failure: No adjacent edge at (%d, %d) of the terrain flood", walker.x1, walker.y1);
                return false;
            }
            // Tested before the index lookup, since the first edge is already gone from the index.
            // By now the start point has been added a second time, so the list is closed.
            if (walker.x0 == first.x0 && walker.y0 == first.y0 && walker.x1 == first.x1 && walker.y1 == first.y1) break;
            auto found = f->edgeIndex.find(EdgeKey(walker.x0, walker.y0, walker.x1, walker.y1));
            if (found == f->edgeIndex.end()) {
                LogPrintf(2, "Failure: No adjacent edge at (%d, %d) of the terrain flood", walker.x0, walker.y0);
                return false;
            }
            // Using up each edge as it is walked means that what is still alive belongs to other
            // loops, such as those around holes.
            f->Remove(found->second);
        }
        points.clear();
        for (const auto& p : lattice) points.push_back({f->xMin + kCell * (float)p.first, f->yMax - kCell * (float)p.second});
        // A result of 0 drops the loop: the segment loop below then adds nothing.
        u32 kept = PathFloodSimplify(&points, flags, LineClear, f);
        for (u32 i = 0; i + 1 < kept; i++)
            if (points[i].x != points[i + 1].x || points[i].y != points[i + 1].y) AddSegment(points[i], points[i + 1], out);
    }
    // Only the edges are reset for the next seed; the flooded flags in tri remain.
    f->edges.clear();
    f->removed.clear();
    f->edgeIndex.clear();
    f->firstAlive = 0;
    return true;
}

float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }

}  // namespace

u32 PathFloodClassify(u32 version, bool belowZero, const Vec3& p, const Vec3& q, const Vec3& s, float* slope) {
    // The corners must come in clockwise order seen from above. The normal then points down, and
    // negating its z gives a slope of 0 for flat ground.
    Vec3 u = s.Sub(q), v = p.Sub(q);
    float nx = u.y * v.z - u.z * v.y, ny = u.z * v.x - u.x * v.z, nz = u.x * v.y - u.y * v.x;
    float length = sqrtf(nx * nx + ny * ny + nz * nz);
    // A triangle without area counts as flat. The clamps keep rounding from pushing the value
    // outside the range acosf accepts.
    float c = length > 0 ? -nz / length : 1;
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    *slope = acosf(c);
    Limits limits = SlopeLimits(version);
    // Only the first corner's height is tested, and it overrides both the height and the slope
    // limits. The slope has already been written, as the flood still compares it.
    if (belowZero && p.z >= 0) return 0;
    if ((p.z > 40 && q.z > 40 && s.z > 40) || *slope > limits.blocked) return PATH_FLOOD_BLOCKED;
    if (*slope > limits.steep) return PATH_FLOOD_STEEP;
    return 0;
}

// Expects a closed loop whose last point repeats the first, and returns the new count with that
// repeat included. On 0 the caller's points are left unchanged.
u32 PathFloodSimplify(std::vector<Vec2>* pointsIn, const std::vector<u32>& flags,
                      bool (*lineClear)(const Vec2& a, const Vec2& b, void* user), void* user) {
    const std::vector<Vec2>& p = *pointsIn;
    size_t n = p.size();
    if (n < 3) return 0;
    std::vector<Vec2> kept = {p[0]};
    size_t anchor = 0;
    while (anchor + 1 < n) {
        size_t best = anchor + 1;
        u32 failures = 0;
        // Looks for the farthest end a chord from the anchor can reach. It goes on past failed
        // ends, because a later one may fit again, and gives up after seven failures in a row.
        for (size_t s = anchor + 2; s < n && failures < 7; s++) {
            Vec2 d = p[s].Sub(p[anchor]);
            float dd = Dot(d, d);
            float inv = dd > 0 ? 1.0f / dd : 0;
            float sum = 0;
            bool ok = true;
            for (size_t m = anchor + 1; m < s && ok; m++) {
                Vec2 t = p[m].Sub(p[anchor]);
                // Skipped points must lie on the chord or to its left, the unflooded side, so a
                // chord cuts into the flooded area rather than out of it.
                if (t.y * d.x - d.y * t.x < 0) ok = false;
                if (!ok) break;
                float k = Dot(t, d) * inv;
                if (k < 0) k = 0;
                if (k > 1) k = 1;
                Vec2 off = t.Sub(d.MulScalar(k));
                float dist2 = Dot(off, off);
                sum += sqrtf(dist2);
                // 18496 is 136 squared, just above a cell's diagonal of about 135.8. The sum also
                // limits the total deviation, so a long run of small offsets fails too.
                if (dist2 > 18496 || sum > 300) ok = false;
                else if ((flags[m] & PATH_FLOOD_NEAR_SHAPE) && lineClear && !lineClear(p[anchor], p[s], user)) ok = false;
            }
            if (ok) {
                best = s;
                failures = 0;
            } else {
                failures++;
            }
        }
        anchor = best;
        const Vec2& b = p[best];
        const Vec2& last = kept.back();
        if (b.x != last.x || b.y != last.y) {
            if (kept.size() >= 2) {
                const Vec2& before = kept[kept.size() - 2];
                Vec2 e = last.Sub(before), g = b.Sub(before);
                // The last kept point lies on the line from the one before it to the new one, so
                // it is replaced instead of leaving a needless corner.
                if (e.x * g.y - e.y * g.x == 0) {
                    kept.back() = b;
                    continue;
                }
            }
            kept.push_back(b);
        }
    }
    // Three points or fewer, counting the repeated start, enclose no area.
    if (kept.size() <= 3) return 0;
    // Blunt the sharp corners.
    for (size_t i = 1; i + 1 < kept.size(); i++) {
        const Vec2& next = i + 2 == kept.size() ? kept[0] : kept[i + 1];
        Vec2 a = kept[i - 1].Sub(kept[i]), b = next.Sub(kept[i]);
        float ab = Dot(a, b);
        if (!(ab > 0)) continue;
        float aa = Dot(a, a), bb = Dot(b, b);
        float cos2 = ab * ab / (aa * bb);
        // Squared cosines: above 0.75 is a corner under 30 degrees, blunted at any length; about
        // 0.5 is 45 degrees, blunted only if one side is at most 136 long. The value just under
        // 0.5 lets an exact 45 degrees through.
        if (!(cos2 > 0.75f || (cos2 > 0.49999997f && (aa <= 18496 || bb <= 18496)))) continue;
        // Moves the corner to the foot of the perpendicular from the shorter side's far end onto
        // the longer side. With sides (96, 0) and (192, 192) from a corner at (0, 0), it moves to
        // (48, 48), where the angle is right.
        Vec2 q = aa <= bb ? kept[i].Add(b.MulScalar(ab / bb)) : kept[i].Add(a.MulScalar(ab / aa));
        kept[i] = {nearbyintf(q.x), nearbyintf(q.y)};
    }
    std::vector<Vec2> out;
    // Rounding can bring neighbouring corners together, so repeats are removed before the final
    // count.
    for (const Vec2& v : kept)
        if (out.empty() || v.x != out.back().x || v.y != out.back().y) out.push_back(v);
    if (out.size() < 4) return 0;
    *pointsIn = out;
    return (u32)out.size();
}

bool PathFloodTerrain(u32 version, const u32 size[2], const float* heights, const float origin[2], bool belowZero,
                      u32 seedCount, const PathSeedPoint* seeds, u32 wallPointCount, const Vec2* wallPoints,
                      std::vector<PathBuildSegment>* segments) {
    Flood f;
    u32 cols = size[0], rows = size[1];
    // One extra cell on each side. With 3 columns of samples the grid is 5 wide: columns 1 and 2
    // come from samples, 3 is copied from 2, and 0 and 4 form the blocked ring.
    f.w = cols + 2;
    f.h = rows + 2;
    f.a = 2 * (i64)f.w;
    f.xMin = origin[0] - kCell;
    f.yMax = origin[1] + kCell;
    f.rect[0] = f.xMin;
    f.rect[1] = f.yMax - kCell * (float)f.h;
    f.rect[2] = f.xMin + kCell * (float)f.w;
    f.rect[3] = f.yMax;
    f.limits = SlopeLimits(version);
    f.tri.assign((size_t)f.a * f.h, Triangle{0, 0});
    auto h = [&](u32 i, u32 j) { return heights[(size_t)j * cols + i]; };
    for (u32 r = 1; r < rows; r++)
        for (u32 c = 1; c < cols; c++) {
            Vec3 A = {0, 0, h(c - 1, r - 1)}, B = {kCell, 0, h(c, r - 1)};
            Vec3 C = {0, -kCell, h(c - 1, r)}, D = {kCell, -kCell, h(c, r)};
            Triangle& ul = f.At((i64)r * f.a + 2 * c);
            Triangle& lr = f.At((i64)r * f.a + 2 * c + 1);
            ul.flags = PathFloodClassify(version, belowZero, A, B, C, &ul.slope);
            lr.flags = PathFloodClassify(version, belowZero, B, D, C, &lr.slope);
        }
    if (cols >= 1 && rows >= 1) {
        for (u32 r = 1; r < rows; r++) {
            // Columns go before the row, so that the row copy also fills the corner cell.
            f.At((i64)r * f.a + 2 * cols) = f.At((i64)r * f.a + 2 * (cols - 1));
            f.At((i64)r * f.a + 2 * cols + 1) = f.At((i64)r * f.a + 2 * (cols - 1) + 1);
        }
        for (i64 t = 0; t < f.a; t++) f.At((i64)rows * f.a + t) = f.At((i64)(rows - 1) * f.a + t);
    }
    const u32 gridSize[2] = {f.w, f.h};
    for (u32 i = 0; i + 1 < wallPointCount; i += 2) {
        GridRay ray;
        ray.Init(f.rect, gridSize);
        if (!ray.InitSegment(wallPoints[i], wallPoints[i + 1])) continue;
        do f.MarkCell(ray.column, ray.row);
        while (ray.Next());
    }
    for (u32 i = 0; i < seedCount; i++) {
        // Clamped for marking only; a seed outside the grid still fails the build further down.
        float x = fminf(fmaxf(seeds[i].x, f.rect[0]), f.rect[2]);
        float y = fminf(fmaxf(seeds[i].y, f.rect[1]), f.rect[3]);
        u32 c = (u32)floorf((x - f.xMin) / kCell), r = (u32)floorf((f.yMax - y) / kCell);
        if (c >= f.w) c = f.w - 1;
        if (r >= f.h) r = f.h - 1;
        f.MarkCell(c, r);
    }
    for (u32 r = 0; r < f.h; r++)
        for (u32 c = 0; c < f.w; c++)
            if (r == 0 || r + 1 == f.h || c == 0 || c + 1 == f.w) {
                // Must come after the marking, which would otherwise clear the blocked flag of
                // ring cells. The fill and the edge scan both count on this ring.
                f.At((i64)r * f.a + 2 * c) = {1.5707964f, PATH_FLOOD_BLOCKED};
                f.At((i64)r * f.a + 2 * c + 1) = {1.5707964f, PATH_FLOOD_BLOCKED};
            }
    size_t first = segments->size();
    for (u32 i = 0; i < seedCount; i++) {
        float gx = (seeds[i].x - f.xMin) / kCell, gy = (f.yMax - seeds[i].y) / kCell;
        // Written as a negated test so that a NaN coordinate is refused too. On failure, segments
        // from earlier seeds stay in the list, not yet shuffled.
        if (!(gx >= 0 && gy >= 0 && gx < (float)f.w && gy < (float)f.h)) {
            LogPrintf(2, "Failure: Terrain seed (%g, %g) lies outside the path grid", seeds[i].x, seeds[i].y);
            return false;
        }
        u32 c = (u32)floorf(gx), r = (u32)floorf(gy);
        float fx = gx - (float)c, fy = gy - (float)r;
        // A point at (0.25, 0.5) within its cell sums to 0.75 and starts in the upper-left
        // triangle; a point on the diagonal does as well.
        Fill(&f, (i64)r * f.a + 2 * c + (fx + fy <= 1 ? 0 : 1));
        if (!TraceLoops(&f, segments)) return false;
    }
    // Only the segments added here are shuffled; those the caller already had keep their places.
    std::vector<PathBuildSegment> terrain(segments->begin() + (long)first, segments->end());
    PathShuffleSegments(&terrain);
    std::copy(terrain.begin(), terrain.end(), segments->begin() + (long)first);
    return true;
}

void PathShuffleSegments(std::vector<PathBuildSegment>* segments) {
    u32 n = (u32)segments->size();
    if (n < 2) return;
    RandomStream random;
    random.Seed(0);
    // Each partner is drawn from the whole list, not just the part still to be visited. Changing
    // the range, the direction or the number of draws changes the resulting order.
    for (u32 k = n; k-- > 0;) std::swap((*segments)[k], (*segments)[random.Next() % n]);
}
