// The chunk level of detail: its tables, the box errors, the selection by the camera, and the
// triangulation that must never leave a vertex inside another triangle's edge, within a chunk
// or across chunks, for any selection.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnUpdate.h"
#include "Support/TestAssert.h"

namespace {

struct Grid {
    TrnTerrain* t;
    u32 n;
    explicit Grid(u32 chunks, float (*height)(u32, u32) = nullptr) : n(chunks) {
        float rect[4] = {0, 0, 3072.0f * (float)chunks, 3072.0f * (float)chunks};
        t = TrnCreate(rect, 0);
        if (height)
            for (u32 y = 0; y <= 32 * chunks; y++)
                for (u32 x = 0; x <= 32 * chunks; x++) t->heights.Set(x, y, height(x, y));
        for (u32 cy = 0; cy < n; cy++)
            for (u32 cx = 0; cx < n; cx++) {
                TrnChunk* c = TrnChunkAcquire(t, (i32)cx, (i32)cy);
                TrnChunkSetPosition(t, c, (i32)cx, (i32)cy);
                c->flags |= TRN_CHUNK_LIVE;
                TrnBoxErrors(t, c);
                TrnBoxLowestPoints(t, c);
                u32 x = 32 * cx, y = 32 * cy;
                c->corners[0] = t->heights.Get(x, y), c->corners[1] = t->heights.Get(x + 32, y);
                c->corners[2] = t->heights.Get(x, y + 32), c->corners[3] = t->heights.Get(x + 32, y + 32);
            }
        static const i32 kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
        for (u32 cy = 0; cy < n; cy++)
            for (u32 cx = 0; cx < n; cx++)
                for (u32 j = 0; j < 4; j++)
                    Chunk(cx, cy)->neighbours[j] = TrnChunkGet(t, (i32)cx + kDx[j], (i32)cy + kDy[j]);
    }
    ~Grid() { TrnDestroy(t); }
    TrnChunk* Chunk(u32 x, u32 y) const { return TrnChunkGet(t, (i32)x, (i32)y); }

    // The decimate task's three steps, as the runner takes them, over the chunks whose new
    // selections are on the decimate list.
    void Decimate() {
        TrnUpdate& u = t->update;
        for (u32 i = 0; i < u.decimate.count; i++) {
            TrnChunk* c = TrnChunkGet(t, u.decimate.data[i].x, u.decimate.data[i].y);
            if (!(c->flags & TRN_CHUNK_DECIMATE)) continue;
            TrnChunkDecimate(t, c);
            TrnChunkNotifyNeighbours(t, c);
            if (!(c->flags & TRN_CHUNK_INDEX)) c->flags |= TRN_CHUNK_INDEX, u.index.Add({c->cx, c->cy});
        }
        for (u32 i = 0; i < u.edges.count; i++) {
            TrnEdgeRecord e = u.edges.data[i];
            TrnChunk* c = TrnChunkGet(t, e.x, e.y);
            TrnChunk* nb = c->neighbours[e.edge];
            TrnChunkRestitchEdge(t, c, e.edge);
            if (nb && !(nb->flags & TRN_CHUNK_INDEX)) nb->flags |= TRN_CHUNK_INDEX, u.index.Add({nb->cx, nb->cy});
        }
        for (u32 i = 0; i < u.index.count; i++) {
            TrnChunk* c = TrnChunkGet(t, u.index.data[i].x, u.index.data[i].y);
            MemFree(c->pendingIndices);
            c->pendingIndices = nullptr;
            TrnChunkBuildIndices(c);
        }
        u.decimate.count = u.edges.count = u.index.count = 0;
    }
    void Queue(TrnChunk* c) {
        if (c->flags & TRN_CHUNK_DECIMATE) return;
        c->flags |= TRN_CHUNK_DECIMATE;
        t->update.decimate.Add({c->cx, c->cy});
    }
};

typedef std::pair<i32, i32> Pt;
struct Tri {
    Pt v[3];
};

std::vector<Tri> Triangles(const Grid& g) {
    std::vector<Tri> out;
    for (u32 cy = 0; cy < g.n; cy++)
        for (u32 cx = 0; cx < g.n; cx++) {
            const TrnChunk* c = g.Chunk(cx, cy);
            for (u32 i = 0; i + 2 < c->pendingCount; i += 3) {
                Tri t;
                for (u32 k = 0; k < 3; k++) {
                    u32 x, y;
                    TrnLodVertexSample(c->pendingIndices[i + k], &x, &y);
                    t.v[k] = {(i32)(32 * cx + x), (i32)(32 * cy + y)};
                }
                out.push_back(t);
            }
        }
    return out;
}

// No vertex lies strictly inside any triangle's edge; the triangles of each chunk cover it
// exactly once (their areas add up to the chunk's).
void ExpectConforming(const Grid& g, const char* what) {
    std::vector<Tri> tris = Triangles(g);
    std::set<Pt> vertices;
    for (const Tri& t : tris)
        for (const Pt& p : t.v) vertices.insert(p);
    u32 bad = 0;
    for (const Tri& t : tris)
        for (u32 k = 0; k < 3 && bad < 5; k++) {
            Pt a = t.v[k], b = t.v[(k + 1) % 3];
            i32 dx = b.first - a.first, dy = b.second - a.second;
            i32 steps = std::max(abs(dx), abs(dy));
            for (i32 s = 1; s < steps; s++) {
                Pt p = {a.first + dx / steps * s, a.second + dy / steps * s};
                if (vertices.count(p)) {
                    ADD_FAILURE() << what << ": vertex (" << p.first << "," << p.second << ") inside edge (" << a.first
                                  << "," << a.second << ")-(" << b.first << "," << b.second << ")";
                    bad++;
                    break;
                }
            }
        }
    std::vector<double> area(g.n * g.n, 0);
    for (const Tri& t : tris) {
        double a = fabs((double)(t.v[1].first - t.v[0].first) * (t.v[2].second - t.v[0].second) -
                        (double)(t.v[2].first - t.v[0].first) * (t.v[1].second - t.v[0].second)) /
                   2;
        u32 cx = (u32)std::min({t.v[0].first, t.v[1].first, t.v[2].first}) / 32;
        u32 cy = (u32)std::min({t.v[0].second, t.v[1].second, t.v[2].second}) / 32;
        area[cy * g.n + cx] += a;
    }
    for (double a : area) EXPECT_EQ(1024.0, a) << what;
}

// A random selection: every box split with the given chance (deeper splits need their parent).
void RandomSelection(TrnChunk* c, std::mt19937& rng, u32 percent) {
    TrnChunkBoxReset(&c->target);
    std::vector<u32> stack = {0};
    while (!stack.empty()) {
        u32 a = stack.back();
        stack.pop_back();
        if (a >= TRN_BOX_SPLITTABLE || rng() % 100 >= percent) continue;
        TrnChunkBoxSplit(&c->target, a);
        for (u32 k = 1; k <= 4; k++) stack.push_back(4 * a + k);
    }
}

TEST(TrnLodTables, NumberingAndOrder) {
    // Corners first; every sample numbered once.
    EXPECT_EQ(0u, TrnLodVertexNumber(0, 32));
    EXPECT_EQ(1u, TrnLodVertexNumber(0, 0));
    EXPECT_EQ(2u, TrnLodVertexNumber(32, 0));
    EXPECT_EQ(3u, TrnLodVertexNumber(32, 32));
    EXPECT_EQ(4u, TrnLodVertexNumber(16, 16)) << "the roots' common midpoint";
    std::set<u32> seen;
    for (u32 y = 0; y <= 32; y++)
        for (u32 x = 0; x <= 32; x++) {
            u32 v = TrnLodVertexNumber(x, y);
            u32 sx, sy;
            TrnLodVertexSample(v, &sx, &sy);
            EXPECT_EQ(x, sx);
            EXPECT_EQ(y, sy);
            seen.insert(v);
        }
    EXPECT_EQ(1089u, seen.size());
    // The leaves of the full state follow a curve on which consecutive boxes share an edge;
    // the root's children run (0, 0), (16, 0), (16, 16), (0, 16).
    TrnChunkBox box = {};
    TrnChunkBoxSetFull(&box);
    TrnChunkBoxBuildLeafList(&box);
    ASSERT_EQ(1024u, box.leaves.count);
    for (u32 i = 1; i < 1024; i++) {
        const TrnBoxNode* a = TrnLodNode(box.leaves.data[i - 1]);
        const TrnBoxNode* b = TrnLodNode(box.leaves.data[i]);
        EXPECT_EQ(1, abs(a->x - b->x) + abs(a->y - b->y)) << i;
    }
    const TrnBoxNode* first = TrnLodNode(box.leaves.data[0]);
    EXPECT_EQ(0, first->x);
    EXPECT_EQ(15, first->y) << "node 1 starts at its bottom-left: (0, 8), then within it (0, 15)";
    const TrnBoxNode* quarter = TrnLodNode(box.leaves.data[256]);
    EXPECT_GE(quarter->x, 16);
    EXPECT_LT(quarter->y, 16);
    EXPECT_EQ(1024u, box.boxCount);
    EXPECT_EQ(0xFFFFFFFFu, box.hash);
    box.leaves.FreeStorage();
}

TEST(TrnLodSelection, ErrorsAndTheFarCamera) {
    // A tilted plane has no error; a bump in the middle of the chunk has.
    Grid plane(1, [](u32 x, u32 y) { return -3.0f * (float)x - 5.0f * (float)y; });
    TrnChunk* c = plane.Chunk(0, 0);
    for (u32 n = 0; n < TRN_BOX_SPLITTABLE; n++) ASSERT_EQ(0, c->errors[n]) << n;
    EXPECT_EQ(TrnLodVertexNumber(32, 32), c->highest[0]) << "the plane is highest at (32, 32)";
    const Vec3 far = {1e6f, 1e6f, -1e5f};
    u32 mask = 0;
    TrnChunkLodSelect(c, &far, &mask);
    EXPECT_EQ(1u, c->target.boxCount) << "far away: the root alone";

    Grid bump(1, [](u32 x, u32 y) { return x == 16 && y == 16 ? -5000.0f : 0.0f; });
    TrnChunk* b = bump.Chunk(0, 0);
    // Sum of squares of one sample 5000 from its plane: round(4 x 5000 / 33^2) = 18 at the root.
    EXPECT_EQ(18, b->errors[0]);
    EXPECT_EQ(TrnLodVertexNumber(16, 16), b->highest[0]);
    // A ridge along x = 16: each quarter of the chunk is a plane, the whole is not.
    Grid ridge(1, [](u32 x, u32) { return -100.0f * (float)(x <= 16 ? x : 32 - x); });
    TrnChunk* w = ridge.Chunk(0, 0);
    ASSERT_GT(w->errors[0], 40);
    for (u32 n = 1; n <= 4; n++) ASSERT_EQ(0, w->errors[n]);
    EXPECT_TRUE(TrnChunkLodSelect(w, &far, &mask));
    EXPECT_EQ(4u, w->target.boxCount) << "an error above 40 forces one split";
    EXPECT_EQ(15u, mask) << "a split the current state lacks: every edge of the root";
    // The same boxes give the same count and hash: nothing changes.
    TrnChunkBoxMove(&w->current, &w->target);
    EXPECT_FALSE(TrnChunkLodSelect(w, &far, &mask));
    EXPECT_EQ(0u, mask);
    // Rough ground near the camera is resolved finely, and again the same way.
    // Small bumps: the root's error below 40, the small boxes' large.
    Grid rough(1, [](u32 x, u32 y) { return -16.0f * (float)((x * 7919 + y * 104729) % 13); });
    TrnChunk* r = rough.Chunk(0, 0);
    ASSERT_LT(r->errors[0], 40);
    const Vec3 near = {1000, 2000, -200};
    EXPECT_TRUE(TrnChunkLodSelect(r, &near, &mask));
    EXPECT_GT(r->target.boxCount, 100u);
    u32 count = r->target.boxCount, hash = r->target.hash;
    TrnChunkBoxMove(&r->current, &r->target);
    EXPECT_FALSE(TrnChunkLodSelect(r, &near, &mask));
    EXPECT_EQ(count, r->target.boxCount);
    EXPECT_EQ(hash, r->target.hash);
    TrnChunkLodSelect(r, &far, &mask);
    EXPECT_LT(r->target.boxCount, count) << "farther away, coarser";
}

TEST(TrnLodTriangulation, RandomSelectionsLeaveNoTJunctions) {
    std::mt19937 rng(2024);
    Grid g(3);
    for (u32 round = 0; round < 40; round++) {
        for (u32 cy = 0; cy < 3; cy++)
            for (u32 cx = 0; cx < 3; cx++) {
                TrnChunk* c = g.Chunk(cx, cy);
                // Some rounds change only a few chunks: the others keep their triangles.
                if (round >= 5 && rng() % 3 == 0) continue;
                u32 kind = rng() % 8;
                if (kind == 0) {
                    c->flags |= TRN_CHUNK_FULL;
                    TrnChunkBoxSetFull(&c->target);
                } else {
                    c->flags &= ~TRN_CHUNK_FULL;
                    RandomSelection(c, rng, kind == 1 ? 0 : 20 + 10 * kind);
                }
                g.Queue(c);
            }
        g.Decimate();
        char what[32];
        snprintf(what, sizeof what, "round %u", round);
        ExpectConforming(g, what);
    }
}

TEST(TrnLodTriangulation, NeighboursFollowFinerAndCoarserChunks) {
    Grid g(2);
    TrnChunk* full = g.Chunk(0, 0);
    TrnChunk* coarse = g.Chunk(1, 0);
    full->flags |= TRN_CHUNK_FULL;
    TrnChunkBoxSetFull(&full->target);
    for (u32 y = 0; y < 2; y++)
        for (u32 x = 0; x < 2; x++) {
            if (x || y) TrnChunkBoxReset(&g.Chunk(x, y)->target);
            g.Queue(g.Chunk(x, y));
        }
    g.Decimate();
    ExpectConforming(g, "full beside coarse");
    EXPECT_EQ(2048u, full->pendingCount / 3) << "every cell's two triangles";
    EXPECT_EQ((1ull << 33) - 1, coarse->edgeVertices[TRN_EDGE_LEFT]) << "the coarse edge down to single cells";
    EXPECT_EQ(0x100000001ull, coarse->edgeVertices[TRN_EDGE_RIGHT]) << "its far edge keeps its corners";

    // The full chunk becomes coarse: the neighbour it forced goes back on the decimate list.
    full->flags &= ~TRN_CHUNK_FULL;
    TrnChunkBoxMove(&full->current, &full->target);
    TrnChunkBoxReset(&full->target);
    g.Queue(full);
    TrnChunkDecimate(g.t, full);
    EXPECT_TRUE(coarse->flags & TRN_CHUNK_DECIMATE);
    g.Decimate();
    ExpectConforming(g, "both coarse");
    EXPECT_EQ(2u, coarse->pendingCount / 3) << "the root's two triangles again";
    // A neighbour that is not live counts as unsplit.
    coarse->flags &= ~TRN_CHUNK_LIVE;
    full->neighbours[TRN_EDGE_RIGHT] = nullptr;
    std::mt19937 rng(3);
    RandomSelection(full, rng, 60);
    g.Queue(full);
    g.Decimate();
    coarse->flags |= TRN_CHUNK_LIVE;
    full->neighbours[TRN_EDGE_RIGHT] = coarse;
    coarse->flags |= TRN_CHUNK_FORCE_CHANGE;
    g.Queue(coarse);
    g.Decimate();
    ExpectConforming(g, "a neighbour that became live");
}

TEST(TrnLodTriangulation, PredecimateQueuesChangesAndTheirNeighbours) {
    Grid g(2, [](u32 x, u32 y) { return -40.0f * (float)((x * 7919 + y * 104729) % 97); });
    const Vec3 near = {100, 6000, -100};
    for (u32 y = 0; y < 2; y++)
        for (u32 x = 0; x < 2; x++) TrnChunkPredecimate(g.t, g.Chunk(x, y), &near);
    EXPECT_EQ(4u, g.t->update.decimate.count) << "first selections all changed";
    g.Decimate();
    ExpectConforming(g, "rough ground near the camera");
    // The same camera again: nothing changes.
    for (u32 y = 0; y < 2; y++)
        for (u32 x = 0; x < 2; x++) TrnChunkPredecimate(g.t, g.Chunk(x, y), &near);
    EXPECT_EQ(0u, g.t->update.decimate.count);
    // A forced change (after a build) queues the chunk and, with all edges, its neighbours.
    g.Chunk(0, 0)->flags |= TRN_CHUNK_FORCE_CHANGE | TRN_CHUNK_ALL_EDGES;
    TrnChunkPredecimate(g.t, g.Chunk(0, 0), &near);
    EXPECT_EQ(3u, g.t->update.decimate.count) << "the chunk and its two neighbours";
    g.Decimate();
    ExpectConforming(g, "after a forced change");
    EXPECT_ED_ASSERT_IN(TrnChunkBoxSplit(&g.Chunk(0, 0)->target, 341), "TrnLod");
}

}  // namespace
