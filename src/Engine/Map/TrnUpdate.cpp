// The terrain's per-frame update: the camera's chunk and quarter, the visible square of
// chunks acquired around it and released behind it, the distance levels, the refresh and
// rebuild entries, the commit of finished geometry into each chunk's model, and drawing.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

// Each frame the camera position picks a half-chunk cell; when the cell changes the generation
// rises, and when the chunk changes too the square of chunks around the camera is moved. Chunks
// leaving it are stripped of queued work before release, and chunks entering it get tasks on the
// shared queues. Finished geometry and materials wait as pending handles on the chunk until the
// commit list is worked through, and drawing lists the resulting models. Flag bits on a chunk
// mirror its places in the queues and on the commit list, so bit and record must change together.
const char kTrnUpdateFile[] = "TrnUpdate";

// Multiplies the view distance in SetVisibleRect. It is not zero, since the setter turns 0 into 1,
// and a new value takes effect when the camera next enters another chunk.
u32 s_detailFactor = 1;
// Indexed by the detail preference, 0 to 4: how far a chunk may be and still have level 0. The
// values lie just under 1536 and 3072, so a distance of exactly half a chunk or one chunk already
// counts as level 1.
const float kThreshold[5] = {1535.6929f, 1535.6929f, 3071.6929f, 3071.6929f, 3071.6929f};

bool Live(const TrnChunk* c) { return c && (c->flags & TRN_CHUNK_LIVE); }

void CheckTerrain(const TrnTerrain* terrain) {
    if (!terrain || terrain->reserved) EdAssertFail("terrain && !terrain->reserved", kTrnUpdateFile, __LINE__);
}

// floor(v) as an integer, held to a range every chunk computation survives.
i32 FloorClamped(float v) {
    // The negated comparison also catches NaN, which lands on the low limit. Both limits come
    // before the cast because converting a float outside the range of i32 is undefined.
    if (!(v > -1e9f)) return -1000000000;
    if (v > 1e9f) return 1000000000;
    return (i32)floorf(v);
}

// Sets or clears the update's flag for near chunks still waiting, looking only at the camera's
// chunk and the three chunks nearest its quarter of it. Cells are half a chunk wide and rows count
// down from the top edge. Cell (5, 2) is chunk (2, 1), quarter 1, so chunks (2, 0), (3, 0), (3, 1)
// and (2, 1) are tested.
void CheckNearChunks(TrnTerrain* terrain, const Vec3& p) {
    TrnUpdate& u = terrain->update;
    i32 cellX = FloorClamped((p.x - terrain->rect[0]) / 1536.0f),
        cellY = FloorClamped((terrain->rect[3] - p.y) / 1536.0f);
    u.flags &= ~TRN_UPDATE_WAITS_NEAR;
    // Division and remainder round toward zero, so a negative cell would give a quarter outside
    // the table. The flag is already cleared by then.
    if (cellX < 0 || cellY < 0) return;
    static const i32 kOffsets[4][4][2] = {{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
                                          {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
                                          {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
                                          {{1, 0}, {0, 1}, {1, 1}, {0, 0}}};
    i32 cx = cellX / 2, cy = cellY / 2;
    u32 quarter = (u32)(cellX % 2) + 2 * (u32)(cellY % 2);
    for (const auto& o : kOffsets[quarter]) {
        TrnChunk* c = TrnChunkGet(terrain, cx + o[0], cy + o[1]);
        if (c && (c->flags & TRN_CHUNK_WAITS_NEAR)) u.flags |= TRN_UPDATE_WAITS_NEAR;
    }
}

// Adds the records for one chunk and sets the matching bits. The bits passed must include build,
// predecimate and texture, because those three are queued regardless. The decimate task is left to
// the caller, which adds one for the whole batch.
void QueueChunkTasks(TrnTerrain* terrain, TrnChunk* c, u32 bits) {
    TrnUpdate& u = terrain->update;
    c->flags |= bits;
    TrnTaskAdd(&terrain->tasks, TRN_QUEUE_BUILD, u.generation, c->cx, c->cy);
    TrnTaskAdd(&terrain->tasks, TRN_QUEUE_PREDECIMATE, u.generation, c->cx, c->cy);
    TrnTaskAdd(&terrain->tasks, TRN_QUEUE_TEXTURE, u.generation, c->cx, c->cy);
    if (bits & TRN_CHUNK_Q_LIGHT) TrnTaskAdd(&terrain->tasks, TRN_QUEUE_LIGHT, u.generation, c->cx, c->cy);
}

// Acquires the chunks of a half-open rectangle and queues their full construction. Bit 1 of the
// flags marks them with TRN_CHUNK_HEIGHTS, bit 2 adds the lighting task.
void AcquireRect(TrnTerrain* terrain, const u32 r[4], u32 flags) {
    u32 bits =
        TRN_CHUNK_Q_BUILD | TRN_CHUNK_Q_PREDECIMATE | TRN_CHUNK_Q_TEXTURE | ((flags & 2) ? (u32)TRN_CHUNK_Q_LIGHT : 0u);
    bool any = false;
    for (u32 y = r[1]; y < r[3]; y++)
        for (u32 x = r[0]; x < r[2]; x++) {
            TrnChunk* c = TrnChunkAcquire(terrain, (i32)x, (i32)y);
            // A chunk whose build is still queued is passed over, which keeps its tasks from being
            // queued twice.
            if (c->flags & TRN_CHUNK_Q_BUILD) continue;
            QueueChunkTasks(terrain, c, bits | ((flags & 1) ? (u32)TRN_CHUNK_HEIGHTS : 0u));
            any = true;
        }
    // One decimate task serves the whole batch, and none is added when every chunk was passed
    // over.
    if (any) TrnTaskAddDecimate(&terrain->tasks, TRN_QUEUE_DECIMATE, terrain->update.generation);
}

bool InRect(const u32 r[4], i32 x, i32 y) {
    return x >= 0 && y >= 0 && (u32)x >= r[0] && (u32)x < r[2] && (u32)y >= r[1] && (u32)y < r[3];
}

// Takes a chunk off the commit list, keeping the order of the rest. A chunk is listed at most
// once, so the search stops at the first match; finding none means flag and list disagree, which
// is fatal.
void UnqueueCommit(TrnUpdate& u, TrnChunk* c) {
    for (u32 i = 0; i < u.commit.count; i++)
        if (u.commit.data[i].x == c->cx && u.commit.data[i].y == c->cy) {
            memmove(u.commit.data + i, u.commit.data + i + 1, (u.commit.count - i - 1) * sizeof(TrnChunkPos));
            u.commit.count--;
            c->flags &= ~TRN_CHUNK_COMMIT;
            return;
        }
    EdAssertFail("chunk on the commit list", kTrnUpdateFile, __LINE__);
}

// Undoes everything that refers to the chunks of a rectangle before releasing them: remembered
// coordinates, work in progress, queued tasks, the commit entry and the neighbours' pointers.
// TrnChunkRelease has to come last, since the earlier steps read the chunk.
void ReleaseRect(TrnTerrain* terrain, const u32 r[4]) {
    TrnUpdate& u = terrain->update;
    TrnTask* tasks = &terrain->tasks;
    // -1 matches no chunk, so a chunk acquired later at the same place is not taken for the one
    // remembered here.
    if (InRect(r, u.farChunk[0], u.farChunk[1])) u.farChunk[0] = u.farChunk[1] = -1;
    if (InRect(r, terrain->tex.cachedChunk[0], terrain->tex.cachedChunk[1]))
        terrain->tex.cachedChunk[0] = terrain->tex.cachedChunk[1] = -1;
    for (u32 y = r[1]; y < r[3]; y++)
        for (u32 x = r[0]; x < r[2]; x++) {
            TrnChunk* c = TrnChunkGet(terrain, (i32)x, (i32)y);
            if (!c) continue;
            // A build and a texture task may both be between their steps.
            if (c->flags & TRN_CHUNK_BUILDING) {
                // The pop names only the queue, so it relies on the chunk in progress being the
                // one at its head.
                TrnTaskPop(tasks, TRN_QUEUE_BUILD);
                c->flags &= ~TRN_CHUNK_BUILDING;
                // The near buffer belongs to the build being dropped. It is nulled so that
                // TrnUpdateFree does not free it again.
                MemFree(u.nearBuffer);
                u.nearBuffer = nullptr;
            }
            if (c->flags & TRN_CHUNK_TEXTURING) {
                TrnTexAbort(terrain);
                TrnTaskPop(tasks, TRN_QUEUE_TEXTURE);
                c->flags &= ~TRN_CHUNK_TEXTURING;
            }
            // Pairs of chunk flag and queue. Decimate is absent because its task carries no chunk
            // coordinates and so cannot be cancelled for one chunk.
            static const u32 kQueued[4][2] = {{TRN_CHUNK_Q_BUILD, TRN_QUEUE_BUILD},
                                              {TRN_CHUNK_Q_PREDECIMATE, TRN_QUEUE_PREDECIMATE},
                                              {TRN_CHUNK_Q_LIGHT, TRN_QUEUE_LIGHT},
                                              {TRN_CHUNK_Q_TEXTURE, TRN_QUEUE_TEXTURE}};
            for (const auto& q : kQueued)
                if (c->flags & q[0]) {
                    TrnTaskCancelChunk(tasks, q[1], c->cx, c->cy);
                    c->flags &= ~q[0];
                }
            if (c->flags & TRN_CHUNK_COMMIT) UnqueueCommit(u, c);
            // Opposite sides are paired by j ^ 1: 0 with 1, 2 with 3. The neighbour loses its
            // pointer back and its restitch bit for that side, else it would go on to use a
            // released chunk.
            for (u32 j = 0; j < 4; j++)
                if (TrnChunk* n = c->neighbours[j]; n && n->neighbours[j ^ 1] == c) {
                    n->neighbours[j ^ 1] = nullptr;
                    n->restitch &= (u8) ~(1u << (j ^ 1));
                }
            TrnChunkRelease(terrain, (i32)x, (i32)y);
        }
}

// The end columns and rows are exclusive, so equal bounds already mean empty.
bool Empty(const u32 r[4]) { return r[0] >= r[2] || r[1] >= r[3]; }

// A minus B as at most four strips: the x sides over A's full height, then the y sides within
// the overlap's x range.
u32 Difference(const u32 a[4], const u32 b[4], u32 out[4][4]) {
    // With A = {0, 0, 5, 5} and B = {1, 1, 6, 6} the result is two strips, {0, 0, 1, 5} and {1, 0,
    // 5, 1}: 5 + 4 chunks, which is 25 less the 16 shared. The strips do not overlap, so no chunk
    // is released or acquired twice.
    u32 n = 0;
    // Drops strips without area, so the four calls below need no tests for which sides of A stick
    // out.
    auto add = [&](u32 x0, u32 y0, u32 x1, u32 y1) {
        if (x0 < x1 && y0 < y1) {
            out[n][0] = x0, out[n][1] = y0, out[n][2] = x1, out[n][3] = y1;
            n++;
        }
    };
    add(a[0], a[1], a[2] < b[0] ? a[2] : b[0], a[3]);
    add(a[0] > b[2] ? a[0] : b[2], a[1], a[2], a[3]);
    u32 ox0 = a[0] > b[0] ? a[0] : b[0], ox1 = a[2] < b[2] ? a[2] : b[2];
    add(ox0, a[1], ox1, a[3] < b[1] ? a[3] : b[1]);
    add(ox0, a[1] > b[3] ? a[1] : b[3], ox1, a[3]);
    return n;
}

// Moves the visible square to the camera's chunk and touches only the chunks that differ from the
// old square.
void SetVisibleRect(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    // 64-bit arithmetic keeps the product, and the sums with a camera far off the map, from
    // overflowing. The radius stops at 12, a side of 25 chunks, the same span TrnDraw reads from
    // the visibility table: distance 8 at factor 2 gives 16 and is cut to 12.
    i64 r = (i64)u.viewDistance * s_detailFactor;
    if (r > 12) r = 12;
    auto clamp = [](i64 v, u32 hi) { return (u32)(v < 0 ? 0 : v > hi ? hi : v); };
    i64 cx = u.cameraChunk[0], cy = u.cameraChunk[1];
    // The + 1 makes the end exclusive. Camera chunk 3 with radius 8 on a map 32 chunks wide covers
    // columns 0 up to but not including 12.
    u32 R[4] = {clamp(cx - r, terrain->chunksX), clamp(cy - r, terrain->chunksY), clamp(cx + r + 1, terrain->chunksX),
                clamp(cy + r + 1, terrain->chunksY)};
    // Off the map the clamped edges meet at whichever border is nearer. Bringing every empty
    // result to zeros lets the comparison below see them as equal.
    if (Empty(R)) memset(R, 0, sizeof R);
    u32* V = u.visible;
    if (!memcmp(R, V, sizeof R)) return;
    bool overlap = !Empty(R) && !Empty(V) && R[0] < V[2] && V[0] < R[2] && R[1] < V[3] && V[1] < R[3];
    if (overlap) {
        u32 strips[4][4];
        // Strips that leave go before strips that enter, so the two sets are not held at once.
        // Both differences need the old square, which is why V is overwritten only at the end.
        u32 n = Difference(V, R, strips);
        for (u32 i = 0; i < n; i++) ReleaseRect(terrain, strips[i]);
        n = Difference(R, V, strips);
        for (u32 i = 0; i < n; i++) AcquireRect(terrain, strips[i], 0);
    } else {
        if (!Empty(V)) ReleaseRect(terrain, V);
        if (!Empty(R)) AcquireRect(terrain, R, 0);
    }
    memcpy(V, R, sizeof R);
}

// Derives the frame's budget value from the camera's movement, then updates cell, chunk and
// visible square. The old camera is read at the top and stored at the bottom, because the distance
// moved is measured between calls.
void TrackCamera(TrnTerrain* terrain, const Vec3& p, const Vec3& target, u32 run) {
    TrnUpdate& u = terrain->update;
    float px = u.camera.x, py = u.camera.y;
    CheckNearChunks(terrain, p);
    float dx = p.x - px, dy = p.y - py;
    // 2359296 is 1536 squared: a jump of more than half a chunk in one call gets 5000. Otherwise
    // waiting near chunks get 10 and a quiet frame 3. CheckNearChunks must already have refreshed
    // the flag.
    u32 value = dx * dx + dy * dy > 2359296.0f ? 5000 : (u.flags & TRN_UPDATE_WAITS_NEAR) ? 10 : 3;
    // After a call that ran no tasks the larger value is kept, so a jump seen then is not lost:
    // 5000 followed by 3 stays 5000.
    if (u.flags & TRN_UPDATE_SKIPPED) {
        if (value > u.frameValue) u.frameValue = value;
        u.flags &= ~TRN_UPDATE_SKIPPED;
    } else {
        u.frameValue = value;
    }
    if (!run) u.flags |= TRN_UPDATE_SKIPPED;
    i32 cell[2] = {FloorClamped((p.x - terrain->rect[0]) * (1.0f / 1536.0f)),
                   FloorClamped((terrain->rect[3] - p.y) * (1.0f / 1536.0f))};
    if (cell[0] != u.cameraCell[0] || cell[1] != u.cameraCell[1]) {
        u.cameraCell[0] = cell[0];
        u.cameraCell[1] = cell[1];
        // Raised before SetVisibleRect so that the tasks queued there carry the new generation.
        u.generation++;
        i32 chunk[2] = {FloorClamped((p.x - terrain->rect[0]) * (1.0f / 3072.0f)),
                        FloorClamped((terrain->rect[3] - p.y) * (1.0f / 3072.0f))};
        // Tested only inside the cell change, because every chunk border is also a cell border.
        if (chunk[0] != u.cameraChunk[0] || chunk[1] != u.cameraChunk[1]) {
            u.cameraChunk[0] = chunk[0];
            u.cameraChunk[1] = chunk[1];
            SetVisibleRect(terrain);
        }
        u.flags |= TRN_UPDATE_REEVALUATE;
    }
    u.camera = p;
    u.target = target;
}

// Moves a chunk's pending parts into use. A part of the same kind, near or far, as the current
// model is swapped in place. A change of kind needs a new model, made only when geoset and
// material are both pending and agree; until then the odd part stays pending and the old model
// remains in use.
void CommitChunk(TrnTerrain* terrain, TrnChunk* c) {
    bool newModel = false;
    bool modelNear = (c->flags & TRN_CHUNK_NEAR_MODEL) != 0;
    if (c->pendingGeoset) {
        // The debug overlay follows the terrain heights, so new geometry makes it stale. TrnDraw
        // builds another when it is needed.
        if (c->overlay) {
            HandleClose(c->overlay);
            c->overlay = nullptr;
        }
        if (c->model && ((c->flags & TRN_CHUNK_NEAR_GEOSET) != 0) == modelNear) {
            if (c->geoset) HandleClose(c->geoset);
            c->geoset = c->pendingGeoset;
            c->pendingGeoset = nullptr;
            GrModelSetPartGeoset(c->model, 0, c->geoset);
        } else {
            newModel = true;
        }
    }
    if (c->pendingMaterial) {
        if (c->model && ((c->flags & TRN_CHUNK_NEAR_MATERIAL) != 0) == modelNear) {
            if (c->material) HandleClose(c->material);
            c->material = c->pendingMaterial;
            c->pendingMaterial = nullptr;
            GrModelSetPartMaterial(c->model, 0, c->material);
        } else {
            newModel = true;
        }
    }
    bool geosetNear = (c->flags & TRN_CHUNK_NEAR_GEOSET) != 0, materialNear = (c->flags & TRN_CHUNK_NEAR_MATERIAL) != 0;
    // A far geoset arriving alone for a near model stops here and stays pending until a later
    // commit also finds a far material.
    if (newModel && c->pendingGeoset && c->pendingMaterial && geosetNear == materialNear) {
        if (c->geoset) HandleClose(c->geoset);
        if (c->material) HandleClose(c->material);
        if (c->model) HandleClose(c->model);
        // The pending handles change owner rather than being duplicated, so they are nulled
        // without being closed.
        c->geoset = c->pendingGeoset;
        c->material = c->pendingMaterial;
        c->pendingGeoset = c->pendingMaterial = nullptr;
        c->model = GrModelCreate(1, &c->geoset, &c->material, nullptr, nullptr);
        // The identity is pushed only for this model, so that the transform current at the time of
        // the commit does not reach it.
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(c->model, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetLayer(c->model, 5);
        c->flags = geosetNear ? c->flags | TRN_CHUNK_NEAR_MODEL : c->flags & ~TRN_CHUNK_NEAR_MODEL;
        modelNear = geosetNear;
    }
    // Handled after the parts above, so that the indices go to the geoset just installed and not
    // to the one it replaced.
    if (c->pendingIndices) {
        // A far geoset takes the indices; a near one carries its own.
        if ((c->flags & TRN_CHUNK_NEAR) || modelNear || !c->geoset) {
            MemFree(c->pendingIndices);
        } else {
            // Here the index buffer is handed to the geoset; only the other branch frees it.
            GrGeosetSetIndices(c->geoset, c->pendingCount, c->pendingIndices, c->pendingVertices, 1);
            c->triangles = c->pendingCount / 3;
        }
        c->pendingIndices = nullptr;
    }
    // With the commit bit gone, TrnUpdateQueueCommit can list the chunk again.
    c->flags &= ~(TRN_CHUNK_WAITS_NEAR | TRN_CHUNK_COMMIT);
    if (c->model) {
        // The shine materials take their shine from the model colour's alpha.
        GrModelSetAlpha(c->model, TrnShineAlpha(terrain));
        // The transform belongs to the model, so a newly made one needs it set again. The mode
        // test satisfies the assertion in the function called.
        if (terrain->tex.displayMode == 1) TrnChunkSetTextureTransform(terrain, c);
    }
}

// ---- the debug display of the chunk grid ----

void OverlaySegments(const TrnTerrain* terrain, const TrnChunk* c, bool alongX, u32 fixed, Array<u8>* vertices,
                     Array<u16>* indices) {
    // Draws one grid line across the chunk as 32 roof-shaped segments: a ridge at terrain height
    // with a skirt on each side, 12 out and 50 down. `fixed` is the line's offset in cells from
    // the chunk's first row or column, 16 being the middle.
    for (u32 k = 0; k < 32; k++) {
        float p[2][3];
        for (u32 e = 0; e < 2; e++) {
            u32 sx = alongX ? 32 * (u32)c->cx + k + e : 32 * (u32)c->cx + fixed;
            u32 sy = alongX ? 32 * (u32)c->cy + fixed : 32 * (u32)c->cy + k + e;
            p[e][0] = terrain->rect[0] + (float)(TRN_CELL * sx);
            p[e][1] = terrain->rect[3] - (float)(TRN_CELL * sy);
            p[e][2] = terrain->heights.Get(sx, sy);
        }
        // Vertices take 24 bytes and each segment adds 6, so the second segment starts at index 6.
        // The most one array receives is three lines, 576 vertices, well within 16 bits.
        u16 base = (u16)(vertices->count / 24);
        for (u32 e = 0; e < 2; e++) {
            const float side[2] = {alongX ? 0.0f : 12.0f, alongX ? 12.0f : 0.0f};
            const float v[3][3] = {{p[e][0], p[e][1], p[e][2]},
                                   {p[e][0] - side[0], p[e][1] - side[1], p[e][2] - 50},
                                   {p[e][0] + side[0], p[e][1] + side[1], p[e][2] - 50}};
            for (const auto& q : v) {
                u32 at = vertices->count;
                vertices->GrowCount(at + 24, false);
                float rec[6] = {q[0], q[1], q[2], 0, 0, 0};
                memcpy(vertices->data + at, rec, 24);
            }
        }
        // 0 to 2 are ridge, first skirt and second skirt at the near end, 3 to 5 the same at the
        // far end. The first two triangles close one slope, the last two the other.
        const u16 tri[12] = {0, 3, 1, 1, 3, 4, 0, 2, 3, 2, 5, 3};
        for (u16 i : tri) indices->Add((u16)(base + i));
    }
}

HGrModel OverlayModel(const TrnTerrain* terrain, const TrnChunk* c) {
    Array<u8> greenV, blueV;
    Array<u16> greenI, blueI;
    // Only the lines at offset 0 are drawn; the chunk's other two borders come from the next
    // chunks' overlays.
    OverlaySegments(terrain, c, true, 0, &greenV, &greenI);
    OverlaySegments(terrain, c, false, 0, &greenV, &greenI);
    u32 lastX = terrain->chunksX - 1, lastY = terrain->chunksY - 1;
    bool midColumn = c->cx != 0 && (u32)c->cx != lastX, midRow = c->cy != 0 && (u32)c->cy != lastY;
    // Extra lines through the middle of the chunks one in from the map's edge, leaving out the
    // border chunks themselves. On a map 10 chunks high these are rows 1 and 8. Lines along x are
    // green, lines along y blue.
    if ((c->cy == 1 || (u32)c->cy + 1 == lastY) && midColumn) OverlaySegments(terrain, c, true, 16, &greenV, &greenI);
    if ((c->cx == 1 || (u32)c->cx + 1 == lastX) && midRow) OverlaySegments(terrain, c, false, 16, &blueV, &blueI);
    HGrGeoset geosets[2] = {};
    HGrMaterial materials[2] = {};
    const u8 colours[2][4] = {{0, 255, 0, 0x60}, {255, 15, 15, 0x60}};
    Array<u8>* v[2] = {&greenV, &blueV};
    Array<u16>* ix[2] = {&greenI, &blueI};
    u32 parts = 0;
    for (u32 i = 0; i < 2; i++) {
        // Most chunks have no blue line, so `parts` counts apart from i and keeps the two arrays
        // passed to the model free of gaps.
        if (!ix[i]->count) continue;
        // Position and a colour word: the vertices carry the colour through the texture.
        geosets[parts] = GrGeosetCreate(v[i]->count / 24, 0x1 | 0x4, v[i]->data, ix[i]->count, ix[i]->data, 0);
        HGrTexture t = GrBuildColorTexture(colours[i]);
        const u32 op = 7;
        materials[parts] = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
        HandleClose(t);
        parts++;
    }
    HGrModel model = parts ? GrModelCreate(parts, geosets, materials, nullptr, nullptr) : nullptr;
    for (u32 i = 0; i < parts; i++) {
        // The model goes on using its parts after these local handles are closed; the chunk keeps
        // only the model's handle.
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    if (model) {
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetLayer(model, 5);
    }
    return model;
}

}  // namespace

// ---- entry points ----

void TrnChunkSetTextureTransform(const TrnTerrain* terrain, const TrnChunk* chunk) {
    // Scales the chunk's 0..1 coordinates to its share of the map and shifts them to its place,
    // less half a cell, a chunk being 32 cells wide. Chunk column 2 of 8 starts at 0.25 - 1/512,
    // about 0.248, and spans 0.125.
    if (terrain->tex.displayMode != 1) EdAssertFail("displayMode == 1", kTrnUpdateFile, __LINE__);
    float nx = (float)terrain->chunksX, ny = (float)terrain->chunksY;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 offset = {(float)chunk->cx / nx - 1.0f / (64.0f * nx), (float)chunk->cy / ny - 1.0f / (64.0f * ny), 0};
    GrTransTranslate(GR_STACK_TEXTURE, &offset);
    const f32 scale[3] = {1.0f / nx, 1.0f / ny, 0};
    GrTransScale(GR_STACK_TEXTURE, scale);
    GrModelSetTexTransform(chunk->model, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

void TrnUpdateInit(TrnUpdate* update) {
    update->lastServed = 0;
    memset(update->visible, 0, sizeof update->visible);
    update->generation = 0;
    update->frameValue = 3;
    update->modeValue = 3;
    update->farChunk[0] = update->farChunk[1] = -1;
    // A starting point far outside, so a first camera more than 1536 away from it counts as a jump
    // and gets the large budget value.
    update->camera = {-50000, 50000, 0};
    update->target = {};
    // Below anything FloorClamped returns, so the first frame is bound to see a new cell and a new
    // chunk and fills the visible square.
    update->cameraChunk[0] = update->cameraChunk[1] = (i32)0x80000000;
    update->cameraCell[0] = update->cameraCell[1] = (i32)0x80000000;
    update->flags = 0;
    memset(update->progress, 0, sizeof update->progress);
    update->commit.growStep = update->index.growStep = update->decimate.growStep = 32;
    update->edges.growStep = 21;
    // The far buffer is kept until TrnUpdateFree; the near one exists only while a near build
    // needs it.
    update->farBuffer = (u8*)MemAlloc(TRN_VERTICES * TRN_FAR_VERTEX, MEM_FLAG_ZERO, kTrnUpdateFile, __LINE__);
    update->nearBuffer = nullptr;
    update->viewDistance = 8;
}

void TrnUpdateFree(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    MemFree(u.farBuffer);
    // Still set when a build was cut off between its steps.
    MemFree(u.nearBuffer);
    u.farBuffer = u.nearBuffer = nullptr;
    u.commit.FreeStorage();
    u.index.FreeStorage();
    u.decimate.FreeStorage();
    u.edges.FreeStorage();
}

// With `run` zero the camera is still followed and tasks are still queued, but none are worked;
// TrackCamera carries the budget value over to the next call.
void TrnUpdateFrame(TrnTerrain* terrain, const Vec3* camera, const Vec3* target, u32 run) {
    CheckTerrain(terrain);
    TrackCamera(terrain, *camera, *target, run);
    if (run) TrnRunTasks(terrain, 0);
}

void TrnDraw(TrnTerrain* terrain, u32 pass, Array<HGrModel>* list) {
    CheckTerrain(terrain);
    if (!list) EdAssertFail("list", kTrnUpdateFile, __LINE__);
    const u32* r = terrain->update.visible;
    if (r[0] > r[2] || r[1] > r[3] || r[2] > terrain->chunksX || r[3] > terrain->chunksY)
        EdAssertFail("valid visible rectangle", kTrnUpdateFile, __LINE__);
    if (Empty(r)) return;
    // Room for two entries per chunk, model and overlay, is reserved once so the list does not
    // grow inside the loop.
    u32 area = (r[2] - r[0]) * (r[3] - r[1]);
    if (list->capacity < list->count + 2 * area) list->Reserve(list->count + 2 * area, list->count);
    // The window of the visibility tables starts 12 chunks before the camera's, or at the
    // map's edge: a level-4 bit is a chunk of the window.
    const u32* vis = MapVisGetTable(pass ? 1 : 0, 4, nullptr);
    u32 origin[2];
    MapVisGetOrigin(origin);
    for (u32 y = r[1]; y < r[3]; y++)
        for (u32 x = r[0]; x < r[2]; x++) {
            TrnChunk* c = TrnChunkGet(terrain, (i32)x, (i32)y);
            if (!Live(c)) continue;
            // The origin is in cells, 32 to a chunk: origin 64 puts chunk 5 at bit 3. Signed
            // 64-bit values keep a chunk before the window negative instead of wrapping round.
            i64 bx = (i64)x - origin[0] / 32, by = (i64)y - origin[1] / 32;
            if (bx < 0 || by < 0 || bx > 24 || by > 24 || !(vis[by] >> bx & 1)) continue;
            // Overlays are made and dropped here as chunks are drawn, so switching the debug
            // display costs nothing for chunks out of sight.
            if (!terrain->debug) {
                if (c->overlay) {
                    HandleClose(c->overlay);
                    c->overlay = nullptr;
                }
            } else if (!c->overlay) {
                c->overlay = OverlayModel(terrain, c);
            }
            // The list receives the chunk's own handles with no reference taken here, so they are
            // good only while the chunk keeps them.
            if (c->model) list->Add(c->model);
            if (c->overlay) list->Add(c->overlay);
        }
}

void TrnSetTaskMode(TrnTerrain* terrain, u32 enable) {
    CheckTerrain(terrain);
    if (enable) terrain->update.flags &= ~TRN_UPDATE_SUSPENDED;
    else terrain->update.flags |= TRN_UPDATE_SUSPENDED;
}

// Until this is called modeValue keeps the 3 given by TrnUpdateInit.
void TrnSetUpdateMode(TrnTerrain* terrain, u32 mode) {
    CheckTerrain(terrain);
    if (mode >= 3) EdAssertFail("mode < 3", kTrnUpdateFile, __LINE__);
    static const u32 kValues[3] = {3000, 5000, 5000000};
    terrain->update.modeValue = kValues[mode];
}

void TrnSetDetailFactor(u32 factor) { s_detailFactor = factor ? factor : 1; }
u32 TrnGetDetailFactor() { return s_detailFactor; }

void TrnSetLodScale(TrnTerrain* terrain, float scale) {
    // The negated test sends NaN to 0.1 as well, and the lower limit keeps the reciprocal at about
    // 10 or less.
    if (!(scale >= 0.1f)) scale = 0.1f;
    float recip = scale;
    MathFastRecip(&recip);
    // The reciprocal is shared by all terrains, so a null terrain is allowed. Scale 2 halves the
    // distances used for the levels: a chunk 6000 away is treated as 3000 away.
    TrnLodSetScaleRecip(recip);
    if (terrain) {
        CheckTerrain(terrain);
        terrain->update.flags |= TRN_UPDATE_REEVALUATE;
    }
}

void TrnUpdateSetViewDistance(TrnUpdate* update, float distance) {
    // Rounded to whole chunks and held to 3..1000, NaN giving 3: a distance of 20000 is 6.5 chunks
    // and becomes 7. SetVisibleRect applies its own limit of 12 later.
    float chunks = rintf(distance / 3072.0f);
    update->viewDistance = !(chunks >= 3) ? 3 : chunks > 1000 ? 1000 : (u32)chunks;
}

// Queues work for live chunks only and acquires none. Bit 1 asks for geometry, bit 2 for lighting;
// texture work is queued in either case unless it is already waiting.
void TrnUpdateRefresh(TrnTerrain* terrain, const u32 r[4], u32 flags) {
    TrnUpdate& u = terrain->update;
    u.generation++;
    bool any = false;
    for (u32 y = r[1]; y < r[3]; y++)
        for (u32 x = r[0]; x < r[2]; x++) {
            TrnChunk* c = TrnChunkGet(terrain, (i32)x, (i32)y);
            if (!Live(c)) continue;
            if ((flags & 2) && !(c->flags & TRN_CHUNK_Q_LIGHT)) {
                c->flags |= TRN_CHUNK_Q_LIGHT;
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_LIGHT, u.generation, (i32)x, (i32)y);
            }
            // Geometry is redone only for near chunks without a build in the queue. The others
            // need just their texture.
            if (!(flags & 1) || !(c->flags & TRN_CHUNK_NEAR) || (c->flags & TRN_CHUNK_Q_BUILD)) {
                if (!(c->flags & TRN_CHUNK_Q_TEXTURE)) {
                    c->flags |= TRN_CHUNK_Q_TEXTURE;
                    TrnTaskAdd(&terrain->tasks, TRN_QUEUE_TEXTURE, u.generation, (i32)x, (i32)y);
                }
            } else {
                u32 bits = TRN_CHUNK_Q_BUILD | TRN_CHUNK_Q_PREDECIMATE | TRN_CHUNK_Q_TEXTURE;
                c->flags |= bits;
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_BUILD, u.generation, (i32)x, (i32)y);
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_PREDECIMATE, u.generation, (i32)x, (i32)y);
                TrnTaskAdd(&terrain->tasks, TRN_QUEUE_TEXTURE, u.generation, (i32)x, (i32)y);
                any = true;
            }
        }
    if (any) TrnTaskAddDecimate(&terrain->tasks, TRN_QUEUE_DECIMATE, u.generation);
}

// Queues the rectangle for building, then refreshes up to two chunk columns to its right, clipped
// to the visible square. Rectangle {4, 4, 6, 6} inside {0, 0, 12, 12} refreshes {6, 4, 8, 6}.
void TrnUpdateRebuildRect(TrnTerrain* terrain, const u32 r[4], u32 flags) {
    TrnUpdate& u = terrain->update;
    if (r[0] > r[2] || r[1] > r[3] || r[2] > terrain->chunksX || r[3] > terrain->chunksY)
        EdAssertFail("rectangle within the chunk table", kTrnUpdateFile, __LINE__);
    u.generation++;
    AcquireRect(terrain, r, flags);
    if (r[2] < u.visible[2]) {
        const u32 right[4] = {r[2] > u.visible[0] ? r[2] : u.visible[0], r[1] > u.visible[1] ? r[1] : u.visible[1],
                              r[2] + 2 < u.visible[2] ? r[2] + 2 : u.visible[2],
                              r[3] < u.visible[3] ? r[3] : u.visible[3]};
        if (!Empty(right)) TrnUpdateRefresh(terrain, right, 1);
    }
}

// Measures from the camera to the nearest point of the chunk's square, taking the larger of the x
// and y gaps and 0 inside it. `top` is the greater y, so the chunk reaches down to top - 3072.
u32 TrnChunkDistanceLevel(TrnTerrain* terrain, TrnChunk* chunk, const Vec3* c) {
    float L = chunk->left, T = chunk->top;
    float dx = c->x > L + 3072.0f ? c->x - (L + 3072.0f) : c->x < L ? L - c->x : 0;
    float dy = c->y > T ? c->y - T : c->y < T - 3072.0f ? (T - 3072.0f) - c->y : 0;
    float d = (dx > dy ? dx : dy) * TrnLodScaleRecip();
    chunk->scaledDistance = d;
    u32 detail = TrnPrefGet(TRN_PREF_DETAIL);
    i32 level = 0;
    if (d != 0) {
        // At detail 2 a scaled distance of 3000 gives level 0, 5000 level 1 and 7000 level 2, with
        // 3 the highest. At detail 0 the nearer threshold already puts 3000 at level 1.
        float over = d - kThreshold[detail];
        float l = ceilf((over > 0 ? over : 0) / 3072.0f);
        level = l >= 3 ? 3 : (i32)l;
    }
    u32 result = 0;
    u32 f = chunk->flags;
    // Near geometry exists only from detail 2 up, for level 0. The results compare against
    // chunk->flags, which still holds the old state while f collects the new one, so the
    // write-back must stay at the end.
    if (detail >= 2) {
        if (level == 0) {
            // Raised only on the change from far to near; a chunk already near is not made to wait
            // again.
            if (!(f & TRN_CHUNK_NEAR)) f |= TRN_CHUNK_WAITS_NEAR;
            f |= TRN_CHUNK_NEAR | TRN_CHUNK_FULL;
            result = (chunk->flags & TRN_CHUNK_FULL) ? 0 : 1;
        } else {
            f &= ~(TRN_CHUNK_WAITS_NEAR | TRN_CHUNK_NEAR | TRN_CHUNK_FULL);
            result = (chunk->flags & TRN_CHUNK_FULL) ? 1 : level != chunk->level ? 2 : 0;
        }
    } else {
        if (level == 0) f = (f | TRN_CHUNK_FULL) & ~(TRN_CHUNK_NEAR | TRN_CHUNK_WAITS_NEAR);
        else f &= ~(TRN_CHUNK_FULL | TRN_CHUNK_NEAR | TRN_CHUNK_WAITS_NEAR);
        result = level != chunk->level ? 2 : 0;
    }
    chunk->flags = f;
    chunk->level = level;
    return result;
}

void TrnUpdateQueueCommit(TrnTerrain* terrain, TrnChunk* chunk) {
    // The flag keeps a chunk from being listed twice, which UnqueueCommit relies on when it
    // removes a single entry.
    if (!Live(chunk) || (chunk->flags & TRN_CHUNK_COMMIT)) return;
    chunk->flags |= TRN_CHUNK_COMMIT;
    terrain->update.commit.Add({chunk->cx, chunk->cy});
}

void TrnUpdateCommitAll(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    for (u32 i = 0; i < u.commit.count; i++) {
        TrnChunk* c = TrnChunkGet(terrain, u.commit.data[i].x, u.commit.data[i].y);
        // ReleaseRect takes chunks off the list before they go, so each entry must still name a
        // live, flagged chunk.
        if (!Live(c) || !(c->flags & TRN_CHUNK_COMMIT))
            EdAssertFail("live chunk on the commit list", kTrnUpdateFile, __LINE__);
        CommitChunk(terrain, c);
    }
    // CommitChunk has cleared each chunk's flag, so emptying the list keeps the two in step; its
    // storage stays for the next frame.
    u.commit.count = 0;
}
