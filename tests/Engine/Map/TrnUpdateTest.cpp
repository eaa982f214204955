// The terrain's task queues and per-frame update: the order tasks are served in, the budget,
// cancellation, the visible square around the camera, distance levels, the commit of
// finished geometry and what is drawn.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Support/TestAssert.h"

namespace {

struct Owned {
    TrnTerrain* t;
    explicit Owned(TrnTerrain* p) : t(p) {}
    ~Owned() { TrnDestroy(t); }
};

std::vector<std::pair<u32, u32>> Drain(TrnTask* tasks) {
    std::vector<std::pair<u32, u32>> order;  // {queue, generation}
    while (tasks->total) {
        u32 g = TrnTaskCurrent(tasks);
        order.push_back({tasks->current, g});
        TrnTaskPop(tasks, tasks->current);
    }
    return order;
}

TEST(TrnTaskQueues, OldestGenerationFirstThenQueueOrder) {
    TrnTask tasks;
    TrnTaskInit(&tasks);
    // Generations only grow, so every queue is in generation order.
    TrnTaskAdd(&tasks, TRN_QUEUE_TEXTURE, 1, 0, 0);
    TrnTaskAddDecimate(&tasks, TRN_QUEUE_DECIMATE, 1);
    TrnTaskAdd(&tasks, TRN_QUEUE_LIGHT, 1, 0, 0);
    TrnTaskAdd(&tasks, TRN_QUEUE_BUILD, 2, 0, 0);
    TrnTaskAdd(&tasks, TRN_QUEUE_PREDECIMATE, 2, 0, 0);
    TrnTaskAdd(&tasks, TRN_QUEUE_TEXTURE, 2, 0, 0);
    TrnTaskAdd(&tasks, TRN_QUEUE_BUILD, 3, 0, 0);
    EXPECT_EQ(7u, tasks.total);
    // Generation 1 queue by queue (Decimate, Light, Texture), then generation 2, then 3.
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{2, 1}, {3, 1}, {4, 1}, {0, 2}, {1, 2}, {4, 2}, {0, 3}}),
              Drain(&tasks));
    EXPECT_EQ(0u, TrnTaskCurrent(&tasks));

    // A task of the served generation queued into a queue already passed waits for the next
    // choice; cancelling the current queue's head makes the scheduler move on.
    TrnTaskAdd(&tasks, TRN_QUEUE_BUILD, 5, 1, 1);
    TrnTaskAdd(&tasks, TRN_QUEUE_TEXTURE, 5, 1, 1);
    EXPECT_EQ(5u, TrnTaskCurrent(&tasks));
    EXPECT_EQ(TRN_QUEUE_BUILD, tasks.current);
    TrnTaskCancelChunk(&tasks, TRN_QUEUE_BUILD, 1, 1);
    EXPECT_EQ(TRN_QUEUE_TEXTURE, tasks.current);
    TrnTaskAdd(&tasks, TRN_QUEUE_BUILD, 5, 2, 2);
    TrnTaskPop(&tasks, TRN_QUEUE_TEXTURE);
    EXPECT_EQ(TRN_QUEUE_BUILD, tasks.current) << "chosen again";
    TrnTaskPop(&tasks, TRN_QUEUE_BUILD);
    EXPECT_EQ(0u, tasks.total);
    EXPECT_ED_ASSERT_IN(TrnTaskAdd(&tasks, TRN_QUEUE_DECIMATE, 0, 0, 0), "TrnTask");
    EXPECT_ED_ASSERT_IN(TrnTaskAddDecimate(&tasks, TRN_QUEUE_BUILD, 0), "TrnTask");
    // Costs: a step the budget does not cover is refused and nothing is spent.
    i64 budget = 100;
    EXPECT_FALSE(TrnTaskCost(7, &budget, 0));
    EXPECT_EQ(100, budget);
    budget = 1000;
    EXPECT_TRUE(TrnTaskCost(3, &budget, 1024));  // min(1000, (1433 x 1024 + 204800) >> 10)
    EXPECT_EQ(0, budget);
    budget = 300;
    EXPECT_TRUE(TrnTaskCost(5, &budget, 100));
    EXPECT_EQ(100, budget);
    EXPECT_ED_ASSERT_IN(TrnTaskCost(8, &budget, 0), "TrnTask");
    TrnTaskFree(&tasks);
}

TrnTerrain* Rolling(u32 chunks) {
    float rect[4] = {0, 0, 3072.0f * (float)chunks, 3072.0f * (float)chunks};
    TrnTerrain* t = TrnCreate(rect, 0);
    for (u32 y = 0; y <= 32 * chunks; y++)
        for (u32 x = 0; x <= 32 * chunks; x++)
            t->heights.Set(x, y, -300.0f * sinf((float)x * 0.2f) * cosf((float)y * 0.15f));
    TrnRecomputeHeightRanges(t);
    return t;
}

TEST(TrnUpdateFrame, BudgetsAndTheVisibleSquare) {
    TrnPrefSet(TRN_PREF_DETAIL, 2);
    Owned o(Rolling(4));
    TrnTerrain* t = o.t;
    TrnUpdate& u = t->update;
    // A first frame is a jump from far away: budget 5000, the square of 8 chunks about the
    // camera held to the terrain.
    const Vec3 eye = {1000, 12000, -2000}, target = {1000, 11000, 0};
    TrnUpdateFrame(t, &eye, &target, 0);
    EXPECT_EQ(5000u, u.frameValue) << "a frame without work keeps the larger value";
    EXPECT_EQ((std::vector<u32>{0, 0, 4, 4}), std::vector<u32>(u.visible, u.visible + 4));
    EXPECT_GT(t->tasks.total, 0u);
    const Vec3 still = {1010, 12000, -2000};
    TrnUpdateFrame(t, &still, &target, 1);
    EXPECT_EQ(3u, u.frameValue) << "the runner lowers a 5000 back to 3";
    EXPECT_EQ(0u, t->tasks.total) << "5000 x 1000 units finish every chunk";
    EXPECT_EQ(0u, u.generation) << "with the queues empty the counter restarts";
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 4; x++) {
            TrnChunk* c = TrnChunkGet(t, (i32)x, (i32)y);
            ASSERT_NE(nullptr, c);
            EXPECT_TRUE(c->flags & TRN_CHUNK_LIVE);
            EXPECT_NE(nullptr, c->model) << x << "," << y;
            EXPECT_EQ(0u, c->flags & (TRN_CHUNK_COMMIT | TRN_CHUNK_ALL_EDGES)) << x << "," << y;
        }
    // The chunk under the camera is near and full resolution; the farthest is far.
    TrnChunk* under = TrnChunkGet(t, 0, 0);
    EXPECT_EQ(0, under->level);
    EXPECT_TRUE(under->flags & TRN_CHUNK_NEAR);
    EXPECT_TRUE(under->flags & TRN_CHUNK_NEAR_MODEL);
    TrnChunk* far = TrnChunkGet(t, 3, 3);
    EXPECT_EQ(2, far->level);
    EXPECT_FALSE(far->flags & TRN_CHUNK_NEAR_MODEL);
    EXPECT_GT(far->triangles, 0u);
    EXPECT_NE(nullptr, far->lightTexture);

    // A jump out of reach releases the whole square; a camera beyond the terrain clamps it.
    const Vec3 away = {1e6f, -1e6f, -100};
    TrnUpdateFrame(t, &away, &target, 1);
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), std::vector<u32>(u.visible, u.visible + 4));
    EXPECT_EQ(nullptr, TrnChunkGet(t, 0, 0));
    Array<HGrModel> list;
    MapVisMarkAllVisible();
    TrnDraw(t, 0, &list);
    EXPECT_EQ(0u, list.count);
    const Vec3 beyond = {-5000, 6000, -100};
    TrnUpdateFrame(t, &beyond, &target, 1);
    EXPECT_EQ((std::vector<u32>{0, 0, 4, 4}), std::vector<u32>(u.visible, u.visible + 4));
    u.viewDistance = 3;
    const Vec3 corner = {100, 12200, -100};
    TrnUpdateFrame(t, &corner, &target, 1);
    EXPECT_EQ((std::vector<u32>{0, 0, 4, 4}), std::vector<u32>(u.visible, u.visible + 4)) << "cx + 3 + 1 clamped";
    TrnSetDetailFactor(0);
    EXPECT_EQ(1u, TrnGetDetailFactor());
    EXPECT_ED_ASSERT_IN(TrnSetUpdateMode(t, 3), "TrnUpdate");
    TrnSetLodScale(t, 0.05f);
    EXPECT_NEAR(10.0f, TrnLodScaleRecip(), 0.1f);
    EXPECT_TRUE(u.flags & TRN_UPDATE_REEVALUATE);
    TrnSetLodScale(nullptr, 1.0f);
}

TEST(TrnUpdateFrame, TheBudgetStopsASlowStepAndReleaseCancels) {
    Owned o(Rolling(2));
    TrnTerrain* t = o.t;
    TrnUpdate& u = t->update;
    // Queue one chunk's work by hand; a runner without budget leaves every task as it was.
    const u32 rect[4] = {1, 1, 2, 2};
    TrnUpdateRebuildRect(t, rect, 0);
    TrnChunk* c = TrnChunkGet(t, 1, 1);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(c->flags & TRN_CHUNK_Q_BUILD);
    u.frameValue = 0;
    u.modeValue = 0;
    u32 total = t->tasks.total;
    TrnRunTasks(t, 0);
    EXPECT_EQ(total, t->tasks.total) << "nothing done without a budget";
    EXPECT_EQ(0u, TrnTaskHead(&t->tasks, TRN_QUEUE_BUILD)->step);
    EXPECT_FALSE(c->flags & TRN_CHUNK_LIVE);
    // One step of the build, then release between its steps: the Build queue's head goes.
    u.modeValue = 1;  // 1000 units
    TrnRunTasks(t, 1);
    ASSERT_TRUE(c->flags & TRN_CHUNK_BUILDING || c->flags & TRN_CHUNK_LIVE);
    const Vec3 away = {1e6f, 1e6f, 0}, target = {0, 0, 0};
    TrnUpdateFrame(t, &away, &target, 0);  // the camera leaves: nothing was visible yet
    u32 everything[4] = {0, 0, 2, 2};
    memcpy(u.visible, everything, sizeof everything);
    const Vec3 elsewhere = {-1e6f, -1e6f, 0};
    TrnUpdateFrame(t, &elsewhere, &target, 0);
    EXPECT_EQ(nullptr, TrnChunkGet(t, 1, 1));
    EXPECT_EQ(nullptr, TrnTaskHead(&t->tasks, TRN_QUEUE_BUILD)) << "its tasks were cancelled";
    EXPECT_EQ(nullptr, TrnTaskHead(&t->tasks, TRN_QUEUE_TEXTURE));
}

TEST(TrnUpdateFrame, DistanceLevels) {
    Owned o(Rolling(8));
    TrnTerrain* t = o.t;
    TrnChunk* c = TrnChunkAcquire(t, 2, 2);
    TrnChunkSetPosition(t, c, 2, 2);
    // The chunk covers x 6144..9216 and y (24576 - 9216)..(24576 - 6144).
    struct Row {
        float x, y;
        u32 detail;
        i32 level;
        u32 near;
    } rows[] = {
        {7000, 17000, 2, 0, 1},                      // above it
        {9216 + 3071.0f, 17000, 2, 0, 1},            // within the threshold
        {9216 + 3071.6929f + 3000, 17000, 2, 1, 0},  // within a chunk beyond it
        {9216 + 3071.6929f + 3100, 17000, 2, 2, 0},
        {9216 + 50000, 17000, 2, 3, 0},  // never above 3
        {9216 + 1600, 17000, 0, 1, 0},   // detail 0: a smaller threshold
        {7000, 17000, 0, 0, 0},          // detail 0: full resolution, not near
    };
    for (const Row& r : rows) {
        TrnPrefSet(TRN_PREF_DETAIL, r.detail);
        const Vec3 cam = {r.x, r.y, 0};
        TrnChunkDistanceLevel(t, c, &cam);
        EXPECT_EQ(r.level, c->level) << r.x;
        EXPECT_EQ(r.near, (c->flags & TRN_CHUNK_NEAR) ? 1u : 0u) << r.x;
        EXPECT_EQ(r.level == 0, (c->flags & TRN_CHUNK_FULL) != 0) << r.x;
    }
    TrnPrefSet(TRN_PREF_DETAIL, 2);
    // A change between near and far asks for a rebuild (1); a change of level alone for
    // textures (2).
    const Vec3 a = {7000, 17000, 0}, b = {9216 + 3072 + 3100, 17000, 0}, d = {9216 + 3072 * 3 + 3100, 17000, 0};
    TrnChunkDistanceLevel(t, c, &a);
    EXPECT_EQ(1u, TrnChunkDistanceLevel(t, c, &b));
    EXPECT_EQ(2u, TrnChunkDistanceLevel(t, c, &d));
    EXPECT_EQ(0u, TrnChunkDistanceLevel(t, c, &d));
    EXPECT_EQ(1u, TrnChunkDistanceLevel(t, c, &a));
}

TEST(TrnUpdateFrame, OnlyLiveVisibleChunksAreDrawn) {
    Owned o(Rolling(3));
    TrnTerrain* t = o.t;
    const Vec3 eye = {4600, 4600, -3000}, target = {4600, 4700, 0};
    TrnUpdateFrame(t, &eye, &target, 1);
    TrnRunAllTasks(t);
    TrnUpdateFrame(t, &eye, &target, 1);
    // As on a map's first update: the visibility window placed about the eye, every table
    // bit set. The tables are process-wide: nothing may be taken over from an earlier test.
    const float rect[4] = {0, 0, 9216, 9216};
    bool water = false;
    MapVisResetCache();
    MapVisUpdate(t, nullptr, rect, eye.x, eye.y, eye.z, 0, &water);
    MapVisMarkAllVisible();
    Array<HGrModel> list;
    TrnDraw(t, 0, &list);
    EXPECT_EQ(9u, list.count);
    // A chunk that is not live is passed over; so is one whose visibility bit is clear.
    TrnChunkGet(t, 0, 0)->flags &= ~TRN_CHUNK_LIVE;
    list.count = 0;
    TrnDraw(t, 0, &list);
    EXPECT_EQ(8u, list.count);
    TrnChunkGet(t, 0, 0)->flags |= TRN_CHUNK_LIVE;
    // The chunk to the right of the camera's, in the window of the visibility tables.
    u32 origin[2];
    MapVisGetOrigin(origin);
    MapVisMarkAllVisible();
    u32* vis = (u32*)MapVisGetTable(0, 4, nullptr);
    vis[1 - origin[1] / 32] &= ~(1u << (2 - origin[0] / 32));
    list.count = 0;
    TrnDraw(t, 0, &list);
    EXPECT_EQ(8u, list.count);
    HGrModel right = TrnChunkGet(t, 2, 1)->model;
    for (u32 i = 0; i < list.count; i++) EXPECT_NE(right, list.data[i]);
    // The chunk grid display adds one model a chunk.
    t->debug = 1;
    list.count = 0;
    TrnDraw(t, 0, &list);
    EXPECT_EQ(16u, list.count);
    t->debug = 0;
    MapVisMarkAllVisible();
}

}  // namespace
