// The terrain's per-frame work: the five typed task queues and their runner with its cost
// budget, the update that follows the camera (the visible square of chunks, distance levels,
// geometry commits, drawing) and the geometry of a chunk (far and near vertices, normals,
// vertex lighting).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/TrnTerrain.h"
#include "Gr/Gr.h"

// ---- task queues ----
void TrnTaskInit(TrnTask* tasks);
void TrnTaskFree(TrnTask* tasks);
void TrnTaskAdd(TrnTask* tasks, u32 kind, u32 generation, i32 x, i32 y);
u32 TrnTaskAddDecimate(TrnTask* tasks, u32 kind, u32 generation);
TrnTaskRecord* TrnTaskHead(TrnTask* tasks, u32 queue);
void TrnTaskPop(TrnTask* tasks, u32 queue);
void TrnTaskCancelChunk(TrnTask* tasks, u32 queue, i32 x, i32 y);
u32 TrnTaskCurrent(TrnTask* tasks);
void TrnTaskChoose(TrnTask* tasks);
void TrnTaskAdvance(TrnTask* tasks);
// Pays for a step of kind 2..7 (n: the chunk's target box count); false, nothing spent, when
// the budget is below the cost.
bool TrnTaskCost(u32 kind, i64* budget, u32 n);
bool TrnPay(i64* budget, u32 cost);
// budget value 0: the frame's own.
void TrnRunTasks(TrnTerrain* terrain, u32 budgetValue);
void TrnRunAllTasks(TrnTerrain* terrain);
void TrnRunTasksForChunk(TrnTerrain* terrain, TrnChunk* chunk, u32 budgetValue);

// ---- update ----
void TrnUpdateInit(TrnUpdate* update);
// Releases every chunk and the update's buffers.
void TrnUpdateFree(TrnTerrain* terrain);
void TrnUpdateFrame(TrnTerrain* terrain, const Vec3* camera, const Vec3* target, u32 run);
void TrnDraw(TrnTerrain* terrain, u32 pass, Array<HGrModel>* list);
void TrnSetTaskMode(TrnTerrain* terrain, u32 enable);
void TrnSetUpdateMode(TrnTerrain* terrain, u32 mode);
void TrnSetDetailFactor(u32 factor);
u32 TrnGetDetailFactor();
void TrnSetLodScale(TrnTerrain* terrain, float scale);
void TrnUpdateSetViewDistance(TrnUpdate* update, float distance);
void TrnUpdateRefresh(TrnTerrain* terrain, const u32 rect[4], u32 flags);
void TrnUpdateRebuildRect(TrnTerrain* terrain, const u32 rect[4], u32 flags);
// 0 nothing, 1 the kind of geometry changed, 2 only the level changed.
u32 TrnChunkDistanceLevel(TrnTerrain* terrain, TrnChunk* chunk, const Vec3* camera);
void TrnUpdateQueueCommit(TrnTerrain* terrain, TrnChunk* chunk);
void TrnUpdateCommitAll(TrnTerrain* terrain);
// In the walkable-overlay display: the chunk model's texture transform 0 takes the chunk's
// coordinates (0..1 over the chunk) to the whole terrain's.
void TrnChunkSetTextureTransform(const TrnTerrain* terrain, const TrnChunk* chunk);

// ---- geometry ----
void TrnFillFarVertices(TrnTerrain* terrain, i32 cx, i32 cy);
void TrnFillNearVertices(TrnTerrain* terrain, i32 cx, i32 cy);
void TrnSampleNormal(const TrnTerrain* terrain, u32 x, u32 y, float out[3]);
// Recomputes the intensities of the vertex rectangle {x0, y0, x1, y1}.
void TrnVertexLighting(TrnTerrain* terrain, const u32 rect[4]);
u8 TrnVertexLight(const float h[5], const float light[4]);  // up, left, centre, right, down
