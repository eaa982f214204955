// Zones: their polygons' BSP trees, the point, disc and segment tests, the coverage codes of
// 192-unit squares and of zone-map cells.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Engine/Map/Zn.h"

namespace {

const char kZnBspFile[] = "ZnBsp";
const float kSquare = 192;

// A stretch of a line from (x, y) to (x + dx, y + dy), waiting to be tested against the node with
// this index. Halves made by a split carry 0 there until they are pushed again with a real child.
struct Piece {
    i32 node;
    float x, y, dx, dy;
};

// Twice the signed area spanned by the node's edge and the point: positive is front, the side that
// counts as inside. For an edge (0,0) to (10,0) the point (5,-2) gives 5*0 - (-2)*10 = 20, so with
// y up an outline must run clockwise. The value is the distance times the edge length, so only its
// sign compares between nodes.
float Side(const ZnBspNode& n, float px, float py) { return (px - n.x) * n.dy - (py - n.y) * n.dx; }

// Children start at -1, which the tests read as solid inside (front) or outside (back). The push
// can move the array, so callers must fetch a node again by index afterwards.
i32 NewNode(ZnZones* z, float x, float y, float dx, float dy) {
    z->nodes.push_back({x, y, dx, dy, -1, -1});
    return (i32)z->nodes.size() - 1;
}

// The parameter along the piece where it meets the node's line; false when they are parallel.
bool Cross(const ZnBspNode& n, const Piece& p, float* t) {
    // Side changes linearly along the piece, by den over its whole length. With Side -3 at the
    // start and den 12, the piece meets the line at t = 0.25.
    float den = p.dx * n.dy - p.dy * n.dx;
    if (den == 0) return false;
    *t = -Side(n, p.x, p.y) / den;
    return true;
}

// Sends an edge down the tree until it finds a free child slot, cutting it wherever a node's line
// crosses it. The stack holds halves whose side already has a subtree.
void Insert(ZnZones* z, i32 root, float x, float y, float dx, float dy) {
    std::vector<Piece> stack = {{root, x, y, dx, dy}};
    while (!stack.empty()) {
        Piece p = stack.back();
        stack.pop_back();
        i32 at = p.node;
        for (;;) {
            // A copy, because NewNode below may move the array while n is still in use.
            ZnBspNode n = z->nodes[at];
            float t;
            // A crossing almost at an end does not split, which avoids sliver nodes; such a piece
            // is sorted whole by its midpoint.
            if (Cross(n, p, &t) && t > 0.0001f && t < 0.9999f) {
                Piece first = {0, p.x, p.y, p.dx * t, p.dy * t};
                Piece second = {0, p.x + p.dx * t, p.y + p.dy * t, p.dx * (1 - t), p.dy * (1 - t)};
                bool firstFront = Side(n, p.x, p.y) >= 0;
                const Piece* front = firstFront ? &first : &second;
                const Piece* back = firstFront ? &second : &first;
                // A half with no subtree on its side becomes that child at once; otherwise it goes
                // on from the existing child. The index is taken before the store because NewNode
                // may reallocate.
                if (z->nodes[at].front < 0) {
                    i32 k = NewNode(z, front->x, front->y, front->dx, front->dy);
                    z->nodes[at].front = k;
                } else {
                    stack.push_back({z->nodes[at].front, front->x, front->y, front->dx, front->dy});
                }
                if (z->nodes[at].back < 0) {
                    i32 k = NewNode(z, back->x, back->y, back->dx, back->dy);
                    z->nodes[at].back = k;
                } else {
                    stack.push_back({z->nodes[at].back, back->x, back->y, back->dx, back->dy});
                }
                break;
            }
            // The midpoint decides, since an end may lie on the line. A piece lying along the line
            // gives 0 and goes to the back.
            bool front = Side(n, p.x + p.dx / 2, p.y + p.dy / 2) > 0;
            i32 child = front ? n.front : n.back;
            if (child < 0) {
                i32 k = NewNode(z, p.x, p.y, p.dx, p.dy);
                if (front) z->nodes[at].front = k;
                else z->nodes[at].back = k;
                break;
            }
            at = child;
        }
    }
}

// Reads one square's two-bit code. Rows are whole bytes of four squares, the leftmost in the top
// bits: the square at column offset 5 is in byte 1, shifted by 4. The caller must keep i and j
// within the zone's range; a position past the blob reads as 0.
u8 CodeAt(const ZnZones* z, const ZnZone* zone, i32 i, i32 j) {
    u32 w = (u32)(zone->coverage[2] - zone->coverage[0]) / 4;
    u32 at = zone->coverageOffset + (u32)(j - zone->coverage[1]) * w + (u32)(i - zone->coverage[0]) / 4;
    if (at >= z->coverage.size()) return 0;
    u32 shift = 6 - 2 * ((u32)(i - zone->coverage[0]) % 4);
    return (u8)(z->coverage[at] >> shift & 3);
}

}  // namespace

// Appends the zone's nodes to the shared array and sets its root. The zone's vertices must already
// be stored.
void ZnBspBuild(ZnZones* z, ZnZone* zone) {
    u32 n = zone->vertexCount;
    if (n <= 2) EdAssertFail("vertices > 2", kZnBspFile, __LINE__);
    const Vec2* v = &z->vertices[zone->firstVertex];
    // Edges go in shuffled, as outline order would turn a convex polygon into one long chain. The
    // fixed seed makes the same outline give the same tree each time. The closing edge stays out
    // of the shuffle and is inserted last.
    std::vector<u32> order(n - 1);
    for (u32 i = 0; i < n - 1; i++) order[i] = i;
    RandomStream r;
    r.Seed(0);
    for (u32 p = 0; p < n - 1; p++) {
        u32 q = r.Next() % (n - 1);
        u32 t = order[p];
        order[p] = order[q];
        order[q] = t;
    }
    auto edge = [&](u32 i, float* out) {
        const Vec2& a = v[i];
        // The modulo closes the outline: with 4 vertices, edge 3 runs from vertex 3 back to vertex
        // 0.
        const Vec2& b = v[(i + 1) % n];
        out[0] = a.x, out[1] = a.y, out[2] = b.x - a.x, out[3] = b.y - a.y;
    };
    float e[4];
    edge(order[0], e);
    zone->root = NewNode(z, e[0], e[1], e[2], e[3]);
    for (u32 i = 1; i < n - 1; i++) {
        edge(order[i], e);
        Insert(z, zone->root, e[0], e[1], e[2], e[3]);
    }
    edge(n - 1, e);
    Insert(z, zone->root, e[0], e[1], e[2], e[3]);
}

// Follows one path down; the side on which the path runs out is the answer. A point exactly on a
// line is taken to the back. The zone needs a built tree.
u32 ZnBspPointInside(const ZnZones* z, const ZnZone* zone, const Vec2& p) {
    i32 at = zone->root;
    for (;;) {
        const ZnBspNode& n = z->nodes[at];
        if (Side(n, p.x, p.y) > 0) {
            if (n.front < 0) return 1;
            at = n.front;
        } else {
            if (n.back < 0) return 0;
            at = n.back;
        }
    }
}

// Returns 1 only if no path the disc takes ends outside. Where it reaches over a line both
// subtrees must accept it, and a missing child on either side gives 0 at once.
u32 ZnBspDiscInside(ZnZones* z, const ZnZone* zone, const Vec2& p, float radius) {
    std::vector<i32> stack = {zone->root};
    while (!stack.empty()) {
        i32 at = stack.back();
        stack.pop_back();
        for (;;) {
            const ZnBspNode& n = z->nodes[at];
            float s = Side(n, p.x, p.y);
            float len = n.dx * n.dx + n.dy * n.dy;
            // Compares squared distances to avoid a root: an edge of length 10 with s = 30 is 3
            // away, and 900 / 100 = 9 is below 16 for radius 4. The len test keeps a zero-length
            // edge from dividing by zero.
            if (len > 0 && s * s / len < radius * radius) {
                if (n.front < 0 || n.back < 0) return 0;
                stack.push_back(n.front);
                stack.push_back(n.back);
                break;
            }
            if (s > 0) {
                if (n.front < 0) break;
                at = n.front;
            } else {
                if (n.back < 0) return 0;
                at = n.back;
            }
        }
    }
    return 1;
}

// Cuts the segment from a to a + d along the tree. The result says whether some part ended inside,
// and allInside, which may be null, whether no part ended outside.
u32 ZnBspSegmentTest(ZnZones* z, const ZnZone* zone, const Vec2& a, const Vec2& d, u32* allInside) {
    u32 some = 0, all = 1;
    std::vector<Piece> stack = {{zone->root, a.x, a.y, d.x, d.y}};
    auto reach = [&](i32 child, bool front, const Piece& p) {
        if (child >= 0) stack.push_back({child, p.x, p.y, p.dx, p.dy});
        else if (front) some = 1;
        else all = 0;
    };
    while (!stack.empty()) {
        Piece p = stack.back();
        stack.pop_back();
        const ZnBspNode n = z->nodes[p.node];
        float t = Side(n, p.x, p.y), u = Side(n, p.x + p.dx, p.y + p.dy);
        float k;
        if (((t < 0 && u > 0) || (u < 0 && t > 0)) && Cross(n, p, &k)) {
            Piece first = {0, p.x, p.y, p.dx * k, p.dy * k};
            Piece second = {0, p.x + p.dx * k, p.y + p.dy * k, p.dx * (1 - k), p.dy * (1 - k)};
            reach(n.front, true, t > 0 ? first : second);
            reach(n.back, false, t > 0 ? second : first);
        } else if (u >= 0 && t > 0) {
            reach(n.front, true, p);
        } else {
            reach(n.back, false, p);
        }
    }
    if (allInside) *allInside = all;
    return some;
}

// Classifies a square by its outline: 1 when a side is partly inside, 3 when all four sides are
// wholly inside. Otherwise the corner c chooses between 1 and 0.
u32 ZnSquareCode(ZnZones* z, const ZnZone* zone, const Vec2& c) {
    const float s = kSquare;
    const float edges[4][4] = {
        {c.x, c.y, s, 0}, {c.x, c.y + s, s, 0}, {c.x, c.y + s, 0, -s}, {c.x + s, c.y + s, 0, -s}};
    u32 allEdges = 1;
    for (int i = 0; i < 4; i++) {
        u32 all = 0;
        u32 some = ZnBspSegmentTest(z, zone, Vec2{edges[i][0], edges[i][1]}, Vec2{edges[i][2], edges[i][3]}, &all);
        if (some && !all) return 1;
        if (!(some && all)) allEdges = 0;
    }
    if (allEdges) return 3;
    return ZnBspPointInside(z, zone, c) ? 1 : 0;
}

// Copies the vertices, builds the tree and hands the zone to z, which owns it until
// ZnZonesRelease. The vertices passed in must not point into z->vertices, because the insert may
// move that array.
ZnZone* ZnZoneCreate(ZnZones* z, ZnDef* def, u32 count, const Vec2* vertices, u32 seed, float height,
                     const i32* coverage, u32 coverageOffset) {
    ZnZone* zone = new ZnZone;
    zone->def = def;
    zone->seed = seed & 0xFF;
    zone->height = height;
    zone->vertexCount = count;
    // An index rather than a pointer, so that it survives growth of the shared array.
    zone->firstVertex = (u32)z->vertices.size();
    z->vertices.insert(z->vertices.end(), vertices, vertices + count);
    zone->coverageOffset = coverageOffset;
    if (coverage) memcpy(zone->coverage, coverage, sizeof zone->coverage);
    else memset(zone->coverage, 0, sizeof zone->coverage);
    zone->root = -1;
    ZnBspBuild(z, zone);
    z->zones.push_back(zone);
    // Balanced by the decrement in ZnZonesRelease; while the count is above zero ZnDefRelease
    // keeps the definition.
    if (def) def->uses++;
    if (z->partitionUp) {
        float r[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (u32 i = 0; i < count; i++) {
            r[0] = fminf(r[0], vertices[i].x), r[1] = fminf(r[1], vertices[i].y);
            r[2] = fmaxf(r[2], vertices[i].x), r[3] = fmaxf(r[3], vertices[i].y);
        }
        z->partition.MoveObject(zone, r);
    }
    return zone;
}

void ZnZonesRelease(ZnZones* z, ZnDefTable* defs) {
    for (ZnZone* zone : z->zones) {
        // The partition refers to the zone by pointer, so it must let go before the delete.
        if (z->partitionUp) z->partition.RemoveObject(zone);
        if (zone->def) {
            if (!zone->def->uses) EdAssertFail("def->uses", kZnBspFile, __LINE__);
            zone->def->uses--;
        }
        delete zone;
    }
    z->zones.clear();
    // Runs after the counts have dropped, so definitions used only by these zones are freed here.
    if (defs) ZnDefRelease(defs);
}

// Appends a bitmap for the part of the zone's bounding box within rect. Without an overlap the
// range is all zero and no bytes are added.
void ZnZoneBuildCoverage(ZnZones* z, ZnZone* zone, const float rect[4]) {
    const Vec2* v = &z->vertices[zone->firstVertex];
    float b[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (u32 i = 0; i < zone->vertexCount; i++) {
        b[0] = fminf(b[0], v[i].x), b[1] = fminf(b[1], v[i].y);
        b[2] = fmaxf(b[2], v[i].x), b[3] = fmaxf(b[3], v[i].y);
    }
    b[0] = fmaxf(b[0], rect[0]), b[1] = fmaxf(b[1], rect[1]);
    b[2] = fminf(b[2], rect[2]), b[3] = fminf(b[3], rect[3]);
    zone->coverageOffset = (u32)z->coverage.size();
    if (!(b[0] <= b[2] && b[1] <= b[3])) {
        memset(zone->coverage, 0, sizeof zone->coverage);
        return;
    }
    i32 x0 = (i32)floorf(b[0] / kSquare), y0 = (i32)floorf(b[1] / kSquare);
    i32 xe = (i32)ceilf(b[2] / kSquare), y1 = (i32)ceilf(b[3] / kSquare);
    // Rounds up to whole bytes of four squares. A box from x = 100 to 1000 covers squares 0 to 5,
    // so xe is 6, the width 8 and a row 2 bytes.
    i32 width = (xe - x0 + 3) / 4 * 4;
    zone->coverage[0] = x0, zone->coverage[1] = y0, zone->coverage[2] = x0 + width, zone->coverage[3] = y1;
    u32 rowBytes = (u32)width / 4;
    // New bytes must be zero because the codes are ORed in below.
    z->coverage.resize(z->coverage.size() + rowBytes * (u32)(y1 - y0), 0);
    for (i32 j = y0; j < y1; j++)
        for (i32 i = x0; i < x0 + width; i++) {
            u32 code = ZnSquareCode(z, zone, Vec2{i * kSquare, j * kSquare});
            u32 at = zone->coverageOffset + (u32)(j - y0) * rowBytes + (u32)(i - x0) / 4;
            z->coverage[at] |= (u8)(code << (6 - 2 * ((u32)(i - x0) % 4)));
        }
}

// Combines the codes of the squares under a map cell: 1 as soon as one of them is 1.
u32 ZnCoverageCode(const ZnZones* z, const ZnZone* zone, u32 level, i32 x, i32 y) {
    i32 r[4];
    if (level == 0) {
        // Level 0 cells are half a square wide, so two share one. The shift rounds down for
        // negative cells too: -1 falls in square -1.
        i32 sx = x >> 1, sy = y >> 1;
        r[0] = sx, r[1] = sy, r[2] = sx + 1, r[3] = sy + 1;
    } else {
        // From level 1 a cell spans 2^(level-1) squares: at level 3, x = 2 covers squares 8 to 11.
        i32 k = 1 << (level - 1);
        r[0] = x * k, r[1] = y * k, r[2] = x * k + k, r[3] = y * k + k;
    }
    i32 q[4] = {r[0] > zone->coverage[0] ? r[0] : zone->coverage[0], r[1] > zone->coverage[1] ? r[1] : zone->coverage[1],
                r[2] < zone->coverage[2] ? r[2] : zone->coverage[2], r[3] < zone->coverage[3] ? r[3] : zone->coverage[3]};
    if (q[0] >= q[2] || q[1] >= q[3]) return 0;
    bool three = false;
    for (i32 j = q[1]; j < q[3]; j++)
        for (i32 i = q[0]; i < q[2]; i++) {
            u8 c = CodeAt(z, zone, i, j);
            if (c == 1) return 1;
            if (c == 3) three = true;
        }
    if (!three) return 0;
    // If clipping changed the rectangle, the cell reaches past the zone's range and cannot be
    // wholly covered, so 3 becomes 1.
    return memcmp(q, r, sizeof q) == 0 ? 3 : 1;
}
