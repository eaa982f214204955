// The terrain's task queues: five FIFOs of typed task records stamped with generations,
// served oldest generation first and, within a generation, in queue order (Build,
// Predecimate, Decimate, Light, Texture); and the runner that pays every step from the
// frame's budget and stops when a step does not fit.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Gr/GrGeoset.h"

namespace {

const char kTrnTaskFile[] = "TrnTask";

// Indexed by queue number in Append, so the order must match the TRN_QUEUE_ values.
const char* const kPoolNames[TRN_QUEUES] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                            "ITerrain::DecimateTask", "ITerrain::LightTask", "ITerrain::TextureTask"};

// Accepts null, so the result of TrnChunkGet can be tested directly. A chunk that exists but has
// not had its first build step does not count as live.
bool Live(const TrnChunk* c) { return c && (c->flags & TRN_CHUNK_LIVE); }

// Queues a record at the tail without touching the current queue or generation, so new work never
// interrupts the pass being served. Only the head's stamp is tracked, which means generations must
// not go down within one queue.
void Append(TrnTask* tasks, u32 queue, u32 generation, i32 x, i32 y) {
    auto* r = (TrnTaskRecord*)tasks->pools[queue].Alloc(sizeof(TrnTaskRecord), kPoolNames[queue]);
    // Zeroing also sets step to 0, the step from which each multi-step task starts.
    memset((void*)r, 0, sizeof *r);
    r->generation = generation;
    r->x = x;
    r->y = y;
    TrnTaskQueue& q = tasks->queues[queue];
    q.list.LinkLast(r);
    // Only a record that lands in an empty queue becomes the head. Adding generation 7 and then 8
    // leaves headGeneration at 7.
    if (q.count++ == 0) q.headGeneration = generation;
    tasks->total++;
}

// Does not choose the next queue; TrnTaskPop and TrnTaskCancelChunk call AdvanceIfDone afterwards.
// The record is freed here, so no pointer to it may be used after the call.
void Remove(TrnTask* tasks, u32 queue, TrnTaskRecord* r) {
    TrnTaskQueue& q = tasks->queues[queue];
    q.list.Unlink(r);
    tasks->pools[queue].Free(r);
    q.count--;
    tasks->total--;
    // An empty queue keeps its old headGeneration, which is why readers test count first.
    if (q.count) q.headGeneration = q.list.First()->generation;
}

// The current queue is finished for this generation when it is empty or its head carries another
// stamp. Changes to other queues do not move the pass.
void AdvanceIfDone(TrnTask* tasks, u32 queue) {
    if (queue != tasks->current) return;
    const TrnTaskQueue& q = tasks->queues[queue];
    if (!q.count || q.headGeneration != tasks->generation) TrnTaskAdvance(tasks);
}

// ---- steps ----

void LinkNeighbours(TrnTerrain* terrain, TrnChunk* c) {
    // The directions come in opposite pairs, 0 with 1 and 2 with 3, so j ^ 1 is the neighbour's
    // side facing back. For example, the chunk at x + 1 is slot 1 here and stores this chunk in
    // its slot 0.
    static const i32 kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
    for (u32 j = 0; j < 4; j++) {
        TrnChunk* n = TrnChunkGet(terrain, c->cx + kDx[j], c->cy + kDy[j]);
        if (Live(n)) {
            c->neighbours[j] = n;
            n->neighbours[j ^ 1] = c;
        } else {
            c->neighbours[j] = nullptr;
        }
    }
}

// Builds in two separately paid steps: step 0 fills vertices, step 1 turns them into a geoset.
// False means only that the price did not fit; nothing has changed then and the task stays at the
// head for a later run.
bool BuildStep(TrnTerrain* terrain, i64* budget) {
    TrnTaskRecord* task = TrnTaskHead(&terrain->tasks, TRN_QUEUE_BUILD);
    if (!task || task->step > 1) EdAssertFail("task && step <= 1", kTrnTaskFile, __LINE__);
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    TrnUpdate& u = terrain->update;
    if (!c) EdAssertFail("chunk", kTrnTaskFile, __LINE__);
    bool near = (c->flags & TRN_CHUNK_NEAR) != 0;
    if (task->step == 0) {
        if (!TrnPay(budget, near ? 1000 : 120)) return false;
        if (!(c->flags & TRN_CHUNK_LIVE)) {
            TrnChunkSetPosition(terrain, c, task->x, task->y);
            LinkNeighbours(terrain, c);
            // Chunks lie 32 height samples apart. Chunk (2, 1) reads its corners at (64, 32), (96,
            // 32), (64, 64) and (96, 64), so adjoining chunks share their border samples.
            u32 x = 32 * (u32)task->x, y = 32 * (u32)task->y;
            c->corners[0] = terrain->heights.Get(x, y);
            c->corners[1] = terrain->heights.Get(x + 32, y);
            c->corners[2] = terrain->heights.Get(x, y + 32);
            c->corners[3] = terrain->heights.Get(x + 32, y + 32);
            TrnChunkDistanceLevel(terrain, c, &u.camera);
            c->flags |= TRN_CHUNK_LIVE;
            // Read again once the distance level is worked out, so the fill below follows the flag
            // as it is now and not as it was when the price was paid.
            near = (c->flags & TRN_CHUNK_NEAR) != 0;
        }
        if (near) TrnFillNearVertices(terrain, task->x, task->y);
        else TrnFillFarVertices(terrain, task->x, task->y);
        // Clearing the queued flag here, not at the end, lets Reevaluate queue another build while
        // this one still waits for step 1.
        c->flags = (c->flags & ~TRN_CHUNK_Q_BUILD) | TRN_CHUNK_BUILDING;
        task->step = 1;
        return true;
    }
    if (!Live(c)) EdAssertFail("live chunk", kTrnTaskFile, __LINE__);
    bool heights = (c->flags & TRN_CHUNK_HEIGHTS) != 0;
    // A chunk that turns near rebuilds without changed heights: it pays the near cost.
    if (!TrnPay(budget, near ? 1000 : heights ? 970 : 100)) return false;
    // Box errors and lowest points depend on the heights, so they are redone only when the heights
    // flag is set; that work is what the price of 970 covers.
    if (heights) {
        TrnBoxErrors(terrain, c);
        TrnBoxLowestPoints(terrain, c);
        c->flags &= ~TRN_CHUNK_HEIGHTS;
    }
    // The kind of geometry follows what step A filled (the chunk may have turned near or far
    // between the steps).
    HGrGeoset geoset;
    bool nearGeoset = u.nearBuffer != nullptr;
    if (nearGeoset) {
        // 12288 bytes hold 6144 indices of two bytes, the count passed to GrGeosetCreate below.
        auto* indices = (u16*)MemAlloc(12288, 0, kTrnTaskFile, __LINE__);
        TrnQuadIndexFill(indices);
        geoset = GrGeosetCreate(4096, 0xF05, u.nearBuffer, 6144, indices, 3);
        // A non-null nearBuffer is what selects this branch. Left set, it would make a later far
        // build take the near path.
        u.nearBuffer = nullptr;
    } else {
        TrnFillFarVertices(terrain, task->x, task->y);
        geoset = GrGeosetCreate(TRN_VERTICES, 0x105, u.farBuffer, 0, nullptr, 0);
    }
    TrnChunkSetGeometry(c, geoset);
    HandleClose(geoset);
    c->flags = nearGeoset ? c->flags | TRN_CHUNK_NEAR_GEOSET : c->flags & ~TRN_CHUNK_NEAR_GEOSET;
    c->flags = (c->flags | TRN_CHUNK_FORCE_CHANGE) & ~TRN_CHUNK_BUILDING;
    // The chunk is only queued here; TrnRunTasks commits the queued chunks together when the
    // served generation changes.
    TrnUpdateQueueCommit(terrain, c);
    // Must come last, because popping frees the record that task points to.
    TrnTaskPop(&terrain->tasks, TRN_QUEUE_BUILD);
    return true;
}

// The flat price of 45 is paid before the chunk is looked up, so a task whose chunk is gone still
// costs it and is then dropped.
bool PredecimateStep(TrnTerrain* terrain, i64* budget) {
    if (!TrnTaskCost(2, budget, 0)) return false;
    TrnTaskRecord* task = TrnTaskHead(&terrain->tasks, TRN_QUEUE_PREDECIMATE);
    if (!task) EdAssertFail("task", kTrnTaskFile, __LINE__);
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    if (Live(c)) {
        c->flags &= ~TRN_CHUNK_Q_PREDECIMATE;
        TrnChunkPredecimate(terrain, c, &terrain->update.camera);
    }
    TrnTaskPop(&terrain->tasks, TRN_QUEUE_PREDECIMATE);
    return true;
}

// The flag keeps the index list free of duplicates: a chunk may be reached by its own decimation
// and again through several restitched edges.
void OnIndexList(TrnTerrain* terrain, TrnChunk* c) {
    if (c->flags & TRN_CHUNK_INDEX) return;
    c->flags |= TRN_CHUNK_INDEX;
    terrain->update.index.Add({c->cx, c->cy});
}

// One task serves the whole update rather than one chunk. It works through three lists in turn:
// decimate chunks, restitch edges, rebuild indices. Each list has its own progress counter, so a
// run that ends for lack of budget resumes at the same entry.
bool DecimateStep(TrnTerrain* terrain, i64* budget) {
    TrnTaskRecord* task = TrnTaskHead(&terrain->tasks, TRN_QUEUE_DECIMATE);
    if (!task || task->step > 2) EdAssertFail("task && step <= 2", kTrnTaskFile, __LINE__);
    TrnUpdate& u = terrain->update;
    if (task->step == 0) {
        for (; u.progress[0] < u.decimate.count; u.progress[0]++) {
            TrnChunkPos p = u.decimate.data[u.progress[0]];
            TrnChunk* c = TrnChunkGet(terrain, p.x, p.y);
            if (!Live(c) || !(c->flags & TRN_CHUNK_DECIMATE)) continue;
            // Returning from inside the loop skips the increment, so the unpaid entry is tried
            // again on the next call.
            if (!TrnTaskCost(3, budget, c->target.boxCount)) return false;
            TrnChunkDecimate(terrain, c);
            TrnChunkNotifyNeighbours(terrain, c);
            OnIndexList(terrain, c);
            TrnUpdateQueueCommit(terrain, c);
        }
        // The edge count is read after the decimations have run; with no edges waiting, the task
        // goes straight to the index pass.
        task->step = u.edges.count > u.progress[1] ? 1 : 2;
        return true;
    }
    if (task->step == 1) {
        for (; u.progress[1] < u.edges.count; u.progress[1]++) {
            TrnEdgeRecord e = u.edges.data[u.progress[1]];
            TrnChunk* c = TrnChunkGet(terrain, e.x, e.y);
            if (!c) continue;
            TrnChunk* n = c->neighbours[e.edge & 3];
            if (!Live(c) || !Live(n)) {
                // The edge can no longer be stitched, so its bit is cleared along with skipping
                // the record. Edge 2, for example, clears the bit of value 4.
                c->onEdgeList &= (u8) ~(1u << (e.edge & 3));
                continue;
            }
            if (!TrnTaskCost(4, budget, 0)) return false;
            TrnChunkRestitchEdge(terrain, c, e.edge);
            // The neighbour across the edge, not the chunk named in the record, gets its indices
            // rebuilt and is queued for commit.
            OnIndexList(terrain, n);
            TrnUpdateQueueCommit(terrain, n);
        }
        task->step = 2;
        return true;
    }
    for (; u.progress[2] < u.index.count; u.progress[2]++) {
        TrnChunkPos p = u.index.data[u.progress[2]];
        TrnChunk* c = TrnChunkGet(terrain, p.x, p.y);
        if (!Live(c) || !(c->flags & TRN_CHUNK_INDEX)) continue;
        if (!TrnTaskCost(5, budget, c->target.boxCount)) return false;
        // Indices still pending from an earlier pass are freed before new ones are built.
        if (c->pendingIndices) {
            MemFree(c->pendingIndices);
            c->pendingIndices = nullptr;
        }
        TrnChunkBuildIndices(c);
    }
    // Records of chunks that went away leave their edge bits behind; clear them all.
    for (u32 i = 0; i < u.edges.count; i++)
        if (TrnChunk* c = TrnChunkGet(terrain, u.edges.data[i].x, u.edges.data[i].y)) c->onEdgeList = 0;
    u.decimate.count = u.edges.count = u.index.count = 0;
    // Progress has to be reset together with the lists. A counter left at 12 would skip every
    // entry of a next list of five.
    memset(u.progress, 0, sizeof u.progress);
    TrnTaskPop(&terrain->tasks, TRN_QUEUE_DECIMATE);
    return true;
}

bool LightTaskStep(TrnTerrain* terrain, i64* budget) {
    if (!TrnTaskCost(7, budget, 0)) return false;
    TrnTaskRecord* task = TrnTaskHead(&terrain->tasks, TRN_QUEUE_LIGHT);
    if (!task) EdAssertFail("task", kTrnTaskFile, __LINE__);
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    if (Live(c)) {
        c->flags = (c->flags & ~TRN_CHUNK_Q_LIGHT) | TRN_CHUNK_LIGHTING;
        // Chunk (2, 1) gives {64, 32, 97, 65}. The upper values are the start plus 33, one more
        // than the chunk spacing, because a chunk has 33 vertex positions per side.
        const u32 rect[4] = {32 * (u32)task->x, 32 * (u32)task->y, 32 * (u32)task->x + 33, 32 * (u32)task->y + 33};
        TrnVertexLighting(terrain, rect);
        c->flags &= ~TRN_CHUNK_LIGHTING;
    }
    TrnTaskPop(&terrain->tasks, TRN_QUEUE_LIGHT);
    return true;
}

// Step 0 is free and fixes the inputs. Steps 1 to 4 are handed to helpers together with the
// record, since this switch does not move the step on for them; step 5 finishes and pops.
bool TextureTaskStep(TrnTerrain* terrain, i64* budget) {
    TrnTaskRecord* task = TrnTaskHead(&terrain->tasks, TRN_QUEUE_TEXTURE);
    if (!task || task->step > 5) EdAssertFail("task && step <= 5", kTrnTaskFile, __LINE__);
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    switch (task->step) {
    case 0:
        if (!Live(c)) {
            TrnTaskPop(&terrain->tasks, TRN_QUEUE_TEXTURE);
            return true;
        }
        // A negative level counts as 0. The copy keeps the later steps on the level chosen at the
        // start, even if the chunk's own level changes between frames.
        c->texLevel = c->level < 0 ? 0 : c->level;
        c->flags = (c->flags & ~TRN_CHUNK_Q_TEXTURE) | TRN_CHUNK_TEXTURING;
        TrnCornerOrder(terrain, task->x, task->y);
        task->step = 1;
        return true;
    case 1: return TrnShadowStep(terrain, task, budget);
    case 2: return TrnLightStep(terrain, task, budget);
    case 3: return TrnBlendLoStep(terrain, task, budget);
    case 4: return TrnBlendLoFinish(terrain, task, budget);
    default:
        // Unlike step 0, which drops a task without a live chunk, the last step requires the chunk
        // to exist.
        if (!c) EdAssertFail("chunk", kTrnTaskFile, __LINE__);
        if (!TrnTextureStep(terrain, task, budget)) return false;
        TrnUpdateQueueCommit(terrain, c);
        c->flags &= ~TRN_CHUNK_TEXTURING;
        TrnTaskPop(&terrain->tasks, TRN_QUEUE_TEXTURE);
        return true;
    }
}

// Queues fresh work for the live chunks in the visible rectangle, all stamped with the update's
// current generation. The queued flags on each chunk hold back work that is already waiting.
void Reevaluate(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    u.flags &= ~TRN_UPDATE_REEVALUATE;
    bool any = false;
    // The upper bounds are exclusive: visible {2, 3, 5, 4} covers x 2 to 4 in row 3.
    for (u32 y = u.visible[1]; y < u.visible[3]; y++)
        for (u32 x = u.visible[0]; x < u.visible[2]; x++) {
            TrnChunk* c = TrnChunkGet(terrain, (i32)x, (i32)y);
            if (!Live(c)) continue;
            any = true;
            u32 r = TrnChunkDistanceLevel(terrain, c, &u.camera);
            // Bit 1 of the result asks for new geometry and everything that follows from it, bit 2
            // for a new texture alone. The order of adding does not matter, since queues are
            // served by index.
            if ((r & 1) && !(c->flags & TRN_CHUNK_Q_BUILD)) {
                c->flags |= TRN_CHUNK_Q_BUILD | TRN_CHUNK_Q_PREDECIMATE | TRN_CHUNK_Q_TEXTURE;
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_BUILD, u.generation, (i32)x, (i32)y);
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_PREDECIMATE, u.generation, (i32)x, (i32)y);
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_TEXTURE, u.generation, (i32)x, (i32)y);
            } else if ((r & 2) && !(c->flags & TRN_CHUNK_Q_TEXTURE)) {
                c->flags |= TRN_CHUNK_Q_TEXTURE;
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_TEXTURE, u.generation, (i32)x, (i32)y);
            }
            // Chunks that took the build branch already have this flag and are not queued twice
            // here.
            if (!(c->flags & TRN_CHUNK_Q_PREDECIMATE)) {
                c->flags |= TRN_CHUNK_Q_PREDECIMATE;
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_PREDECIMATE, u.generation, (i32)x, (i32)y);
            }
        }
    // A single decimate task covers all chunks, and its queue comes after Predecimate, so it runs
    // once that generation's predecimations are done.
    if (any) TrnTaskAddDecimate(&terrain->tasks, TRN_QUEUE_DECIMATE, u.generation);
}

}  // namespace

// ---- queues ----

void TrnTaskInit(TrnTask* tasks) {
    // The lists link records through a member inside them, so the offset must be set before
    // anything is appended. Pools are constructed by hand here and destructed in TrnTaskFree.
    for (u32 q = 0; q < TRN_QUEUES; q++) {
        tasks->queues[q].list.SetLinkOffset((i32)offsetof(TrnTaskRecord, link));
        tasks->queues[q].count = 0;
        tasks->queues[q].headGeneration = 0;
        tasks->pools[q].Construct();
    }
    tasks->generation = 0;
    tasks->current = TRN_QUEUE_NONE;
    tasks->total = 0;
}

// Uses Remove rather than TrnTaskPop, so no next queue is chosen during teardown. Records go back
// to their pool before it is destructed.
void TrnTaskFree(TrnTask* tasks) {
    for (u32 q = 0; q < TRN_QUEUES; q++) {
        TrnTaskQueue& queue = tasks->queues[q];
        while (queue.list.HasNodes()) Remove(tasks, q, queue.list.First());
        if (queue.count) EdAssertFail("queue empty", kTrnTaskFile, __LINE__);
        tasks->pools[q].Destruct();
    }
    tasks->current = TRN_QUEUE_NONE;
}

// For tasks tied to a chunk position. Duplicates are not detected here; callers guard with the
// chunk's queued flags, as Reevaluate does.
void TrnTaskAdd(TrnTask* tasks, u32 kind, u32 generation, i32 x, i32 y) {
    if (kind == TRN_QUEUE_DECIMATE || kind >= TRN_QUEUES) EdAssertFail("kind 0, 1, 3 or 4", kTrnTaskFile, __LINE__);
    Append(tasks, kind, generation, x, y);
}

// The position is left at 0, 0 because DecimateStep reads its chunks from the update's lists. The
// result counts the tasks of all queues, not just this one.
u32 TrnTaskAddDecimate(TrnTask* tasks, u32 kind, u32 generation) {
    if (kind != TRN_QUEUE_DECIMATE) EdAssertFail("kind == 2", kTrnTaskFile, __LINE__);
    Append(tasks, kind, generation, 0, 0);
    return tasks->total;
}

// The record stays in the queue, so a step can store its progress in it. The pointer is good until
// that record is popped or cancelled.
TrnTaskRecord* TrnTaskHead(TrnTask* tasks, u32 queue) {
    TrnTaskQueue& q = tasks->queues[queue];
    return q.list.HasNodes() ? q.list.First() : nullptr;
}

void TrnTaskPop(TrnTask* tasks, u32 queue) {
    TrnTaskQueue& q = tasks->queues[queue];
    if (!q.list.HasNodes()) return;
    Remove(tasks, queue, q.list.First());
    AdvanceIfDone(tasks, queue);
}

// Removes every record for the position, duplicates included, but leaves the chunk's queued flags
// alone.
void TrnTaskCancelChunk(TrnTask* tasks, u32 queue, i32 x, i32 y) {
    TrnTaskQueue& q = tasks->queues[queue];
    if (!q.list.HasNodes()) return;
    for (TrnTaskRecord* r = q.list.First(); r;) {
        // Taken before Remove, which frees r and its link.
        TrnTaskRecord* next = q.list.Next(r);
        if (r->x == x && r->y == y) Remove(tasks, queue, r);
        r = next;
    }
    AdvanceIfDone(tasks, queue);
}

// Chooses a queue only when none is being served, so tasks added meanwhile do not disturb the
// current pass. Callers then read the queue from tasks->current.
u32 TrnTaskCurrent(TrnTask* tasks) {
    if (tasks->total && tasks->current == TRN_QUEUE_NONE) TrnTaskChoose(tasks);
    return tasks->generation;
}

void TrnTaskChoose(TrnTask* tasks) {
    if (!tasks->total) {
        tasks->generation = 0;
        tasks->current = TRN_QUEUE_NONE;
        return;
    }
    u32 best = TRN_QUEUE_NONE;
    // The strict comparison gives ties to the lower queue. With heads Build 8, Light 7 and Texture
    // 7, Light is chosen.
    for (u32 q = 0; q < TRN_QUEUES; q++)
        if (tasks->queues[q].count &&
            (best == TRN_QUEUE_NONE || tasks->queues[q].headGeneration < tasks->queues[best].headGeneration))
            best = q;
    if (best == TRN_QUEUE_NONE) EdAssertFail("a queue to choose", kTrnTaskFile, __LINE__);
    tasks->current = best;
    tasks->generation = tasks->queues[best].headGeneration;
}

// Looks only at later queues for the same generation, then falls back to a full choice. With
// generation 7 drained from Predecimate, Decimate at 8 and Light at 7, Light comes next. Work of
// the same generation added to an earlier queue is found by TrnTaskChoose.
void TrnTaskAdvance(TrnTask* tasks) {
    if (tasks->current >= TRN_QUEUES) EdAssertFail("current < 5", kTrnTaskFile, __LINE__);
    for (u32 q = tasks->current + 1; q < TRN_QUEUES; q++)
        if (tasks->queues[q].count && tasks->queues[q].headGeneration == tasks->generation) {
            tasks->current = q;
            return;
        }
    TrnTaskChoose(tasks);
}

// All or nothing: a price equal to the budget fits and leaves 0, while a higher one leaves the
// budget untouched.
bool TrnPay(i64* budget, u32 cost) {
    if (*budget < (i64)cost) return false;
    *budget -= cost;
    return true;
}

bool TrnTaskCost(u32 kind, i64* budget, u32 n) {
    u32 cost;
    switch (kind) {
    case 2: cost = 45; break;
    // Fixed point with 10 fraction bits: 200 plus about 1.4 per box. 100 boxes give 348100 >> 10 =
    // 339, and from 573 boxes on the cap below applies.
    case 3: cost = (1433 * n + 204800) >> 10; break;
    case 4: cost = 5; break;
    case 5: cost = n + 100; break;
    case 7: cost = 1000; break;
    default: EdAssertFail("kind 2..7", kTrnTaskFile, __LINE__);
    }
    // The cap matches what a budget value of 1 buys, so even the largest chunk can be paid for
    // from a fresh budget.
    if (cost > 1000) cost = 1000;
    return TrnPay(budget, cost);
}

// ---- runner ----

void TrnRunTasks(TrnTerrain* terrain, u32 budgetValue) {
    TrnUpdate& u = terrain->update;
    TrnTask* tasks = &terrain->tasks;
    if (u.flags & TRN_UPDATE_SUSPENDED) return;
    // With nothing queued, a pending reevaluation is what creates work; if it finds none, the call
    // ends before the frame value decays.
    if (!tasks->total && (u.flags & TRN_UPDATE_REEVALUATE)) {
        Reevaluate(terrain);
        if (!tasks->total) return;
    }
    // An explicit budget wins; 0 means the larger of the mode and frame values. A value of 3 gives
    // 3000 units, enough for three steps at the full price of 1000.
    u32 value = budgetValue ? budgetValue : (u.modeValue > u.frameValue ? u.modeValue : u.frameValue);
    i64 budget = 1000 * (i64)value;
    // Changed after it was read, so this run still uses the old value. 5000 drops straight to 3,
    // while 10 goes to 9 and on down by one per run until it rests at 3.
    u.frameValue = u.frameValue == 5000 ? 3 : (u.frameValue > 4 ? u.frameValue - 1 : 3);
    while (budget > 0) {
        u32 g = TrnTaskCurrent(tasks);
        // A new generation begins: the chunks finished so far are committed first. Reevaluate may
        // add tasks, so the generation and queue are fetched again. With no tasks left this still
        // commits the last generation, then returns at TRN_QUEUE_NONE.
        if (g != u.lastServed) {
            TrnUpdateCommitAll(terrain);
            u.lastServed = g;
            if (u.flags & TRN_UPDATE_REEVALUATE) Reevaluate(terrain);
            g = TrnTaskCurrent(tasks);
        }
        bool ok;
        switch (tasks->current) {
        case TRN_QUEUE_BUILD: ok = BuildStep(terrain, &budget); break;
        case TRN_QUEUE_PREDECIMATE: ok = PredecimateStep(terrain, &budget); break;
        case TRN_QUEUE_DECIMATE: ok = DecimateStep(terrain, &budget); break;
        case TRN_QUEUE_LIGHT: ok = LightTaskStep(terrain, &budget); break;
        case TRN_QUEUE_TEXTURE: ok = TextureTaskStep(terrain, &budget); break;
        case TRN_QUEUE_NONE: return;
        default: EdAssertFail("queue <= 5", kTrnTaskFile, __LINE__);
        }
        // Numbering starts over once the queues are empty. The reset of lastServed makes the next
        // generation differ from it even if its number was used before, so the commit above is not
        // skipped.
        if (!tasks->total) {
            u.generation = 0;
            u.lastServed = 0xFFFFFFFFu;
        }
        // A step that does not fit ends the run; cheaper tasks further back are not tried, which
        // keeps the serving order. The rest of the budget is not carried over.
        if (!ok) return;
    }
}

void TrnRunAllTasks(TrnTerrain* terrain) {
    // A single run with 5,000,000 units, still subject to the suspended flag.
    if (terrain->tasks.total) TrnRunTasks(terrain, 5000);
}

void TrnRunTasksForChunk(TrnTerrain* terrain, TrnChunk* chunk, u32 budgetValue) {
    TrnUpdate& u = terrain->update;
    u32 saved = u.flags;
    // Lifted so that TrnRunTasks does not return at once; the caller's suspended state is put back
    // at the end.
    u.flags &= ~TRN_UPDATE_SUSPENDED;
    if (u.frameValue == 5000) {
        TrnRunTasks(terrain, 5000);
    } else {
        // A chunk that never had its level of detail waits for it; a bounded number of passes
        // keeps a query from spinning on a task that cannot finish.
        for (u32 pass = 0; pass < 10000 && (chunk->flags & TRN_CHUNK_ALL_EDGES) && terrain->tasks.total; pass++)
            TrnRunTasks(terrain, budgetValue);
    }
    // Only the suspended bit is restored. Writing back all of saved would undo changes made during
    // the runs, such as the reevaluate flag being cleared.
    u.flags = (u.flags & ~TRN_UPDATE_SUSPENDED) | (saved & TRN_UPDATE_SUSPENDED);
}
