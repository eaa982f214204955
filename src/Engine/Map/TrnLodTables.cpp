// The static tables of the chunk level of detail, built once at start-up: the box quadtree
// with its child visiting order (a closed curve at the root, Hilbert curves below, so that
// consecutive leaf boxes share an edge), the triangle tree of a 32-cell box with the base
// neighbours, and the numbering of the 33 x 33 samples (coarse vertices first).
#include <map>
#include <utility>

#include "Base/Rtl/EdError.h"
#include "Engine/Map/TrnLod.h"

namespace {

const char kTrnLodTablesFile[] = "TrnLodTables";

// Corners of a square, as child numbers' positions: 0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left.
const u8 kChildOfCorner[4] = {0, 1, 3, 2};
const u8 kCornerX[4] = {0, 1, 1, 0}, kCornerY[4] = {0, 0, 1, 1};

bool Adjacent(u32 a, u32 b) { return (kCornerX[a] != kCornerX[b]) != (kCornerY[a] != kCornerY[b]); }
u32 OtherAdjacent(u32 corner, u32 not_) {
    for (u32 c = 0; c < 4; c++)
        if (c != not_ && Adjacent(corner, c)) return c;
    return 0;
}

struct Tables {
    TrnBoxNode nodes[TRN_BOX_NODES];
    TrnTriangle triangles[TRN_TRIANGLES];
    u16 vertexOf[TRN_SAMPLES][TRN_SAMPLES];
    u8 sampleOf[TRN_VERTICES][2];

    // Gives node n (a square of the given entry and exit corners) its child order and its
    // children their orientations.
    void Orient(u32 n, u32 entry, u32 exit) {
        if (n >= TRN_BOX_SPLITTABLE) return;
        u32 q1 = OtherAdjacent(entry, exit), q2 = OtherAdjacent(exit, entry);
        const u32 seq[4] = {entry, q1, q2, exit};
        for (u32 k = 0; k < 4; k++) nodes[n].order[k] = kChildOfCorner[seq[k]];
        Orient(4 * n + 1 + kChildOfCorner[entry], entry, q1);
        Orient(4 * n + 1 + kChildOfCorner[q1], entry, exit);
        Orient(4 * n + 1 + kChildOfCorner[q2], entry, exit);
        Orient(4 * n + 1 + kChildOfCorner[exit], q2, exit);
    }

    Tables() {
        nodes[0] = {32, 0, 0, 15, 0, {0, 1, 3, 2}};
        for (u32 n = 0; n < TRN_BOX_SPLITTABLE; n++) {
            u32 s = nodes[n].size / 2;
            for (u32 k = 0; k < 4; k++) {
                TrnBoxNode& c = nodes[4 * n + 1 + k];
                c.size = (u8)s;
                c.x = (u8)(nodes[n].x + (k & 1) * s);
                c.y = (u8)(nodes[n].y + (k >> 1) * s);
                c.edges =
                    (u8)((c.x == 0 ? 1 : 0) | (c.x + s == 32 ? 2 : 0) | (c.y == 0 ? 4 : 0) | (c.y + s == 32 ? 8 : 0));
                c.bitOffset = (u16)(nodes[n].bitOffset + k * 4 * s * s);
                c.order[0] = 0;
                c.order[1] = 1;
                c.order[2] = 3;
                c.order[3] = 2;
            }
        }
        // The root's children form a closed loop: the two upper ones run from their
        // bottom-left to their bottom-right corner, the two lower ones from top-right to
        // top-left.
        Orient(1, 3, 2);
        Orient(2, 3, 2);
        Orient(4, 1, 0);
        Orient(3, 1, 0);

        // The triangle tree.
        triangles[0] = {{0, 0}, {32, 0}, {0, 32}, -1};
        triangles[1] = {{32, 32}, {0, 32}, {32, 0}, -1};
        u32 depthStart = 0, depth = 0;
        for (u32 t = 0; 2 * t + 3 < TRN_TRIANGLES; t++) {
            if (t >= 2 * depthStart + 2) {
                depthStart = 2 * depthStart + 2;
                depth++;
            }
            const TrnTriangle& p = triangles[t];
            u8 m[2] = {(u8)((p.left[0] + p.right[0]) / 2), (u8)((p.left[1] + p.right[1]) / 2)};
            TrnTriangle a, b;
            a.apex[0] = b.apex[0] = m[0];
            a.apex[1] = b.apex[1] = m[1];
            // (m, right, apex) and (m, apex, left): the first is child 2t + 2 at even depths.
            TrnTriangle ra = a, rb = b;
            ra.left[0] = p.right[0], ra.left[1] = p.right[1], ra.right[0] = p.apex[0], ra.right[1] = p.apex[1];
            rb.left[0] = p.apex[0], rb.left[1] = p.apex[1], rb.right[0] = p.left[0], rb.right[1] = p.left[1];
            ra.base = rb.base = -1;
            triangles[2 * t + 2] = depth % 2 == 0 ? ra : rb;
            triangles[2 * t + 3] = depth % 2 == 0 ? rb : ra;
        }
        // Base neighbours: triangles of one depth sharing a hypotenuse.
        std::map<std::pair<u32, u32>, u32> byHyp;
        auto key = [](const TrnTriangle& t) {
            u32 a = (u32)t.left[0] << 8 | t.left[1], b = (u32)t.right[0] << 8 | t.right[1];
            return std::make_pair(a < b ? a : b, a < b ? b : a);
        };
        for (u32 t = 0; t < TRN_TRIANGLES; t++) {
            auto k = key(triangles[t]);
            auto it = byHyp.find(k);
            if (it != byHyp.end()) {
                triangles[t].base = (i16)it->second;
                triangles[it->second].base = (i16)t;
            } else {
                byHyp[k] = t;
            }
        }
        // Vertex numbers: the corners, then each hypotenuse midpoint in triangle order.
        for (auto& row : vertexOf)
            for (u16& v : row) v = 0xFFFF;
        u32 next = 0;
        auto number = [&](u32 x, u32 y) {
            if (vertexOf[y][x] != 0xFFFF) return;
            sampleOf[next][0] = (u8)x;
            sampleOf[next][1] = (u8)y;
            vertexOf[y][x] = (u16)next++;
        };
        number(0, 32);
        number(0, 0);
        number(32, 0);
        number(32, 32);
        for (u32 t = 0; 2 * t + 3 < TRN_TRIANGLES; t++)
            number((triangles[t].left[0] + triangles[t].right[0]) / 2,
                   (triangles[t].left[1] + triangles[t].right[1]) / 2);
        if (next != TRN_VERTICES) EdAssertFail("next == 1089", kTrnLodTablesFile, __LINE__);
    }
};

const Tables& T() {
    static const Tables* tables = new Tables();
    return *tables;
}

// Built before main, on the thread that starts the program.
const Tables& s_built = T();

}  // namespace

const TrnBoxNode* TrnLodNode(u32 node) {
    if (node >= TRN_BOX_NODES) EdAssertFail("node < 1365", kTrnLodTablesFile, __LINE__);
    return &T().nodes[node];
}

const TrnTriangle* TrnLodTriangle(u32 t) {
    if (t >= TRN_TRIANGLES) EdAssertFail("t < 4094", kTrnLodTablesFile, __LINE__);
    return &T().triangles[t];
}

u32 TrnLodVertexNumber(u32 x, u32 y) { return T().vertexOf[y][x]; }

void TrnLodVertexSample(u32 vertex, u32* x, u32* y) {
    *x = T().sampleOf[vertex][0];
    *y = T().sampleOf[vertex][1];
}

void TrnLodTriangleCorners(u32 t, u32 size, u32 bx, u32 by, u32 out[3][2]) {
    const TrnTriangle& tri = T().triangles[t];
    u32 shift = 0;
    while ((32u >> shift) > size) shift++;
    const u8* v[3] = {tri.apex, tri.left, tri.right};
    for (u32 i = 0; i < 3; i++) {
        out[i][0] = bx + (v[i][0] >> shift);
        out[i][1] = by + (v[i][1] >> shift);
    }
}
