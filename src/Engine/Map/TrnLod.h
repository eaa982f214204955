// The chunk level of detail: the box quadtree of a chunk (32 cells down to 1) chosen by the
// camera distance and the roughness of the ground, the triangle trees that fill the leaf
// boxes, stitched across box and chunk edges so that no vertex lies inside another
// triangle's edge, and the index lists made from them.
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Map/TrnTerrain.h"

enum : u32 {
    TRN_TRIANGLES = 4094,  // the triangle tree of a 32-cell box, down to half cells
    TRN_MAX_INDICES = 6144,
};

// ---- static tables ----
struct TrnBoxNode {
    u8 size;        // 32 .. 1
    u8 x, y;        // cell position in the chunk
    u8 edges;       // 1 touches x = 0, 2 x = 32, 4 y = 0, 8 y = 32
    u16 bitOffset;  // of its triangle bits
    u8 order[4];    // the child visiting order (child numbers 0..3)
};
struct TrnTriangle {
    u8 apex[2], left[2], right[2];  // in a 32-cell box
    i16 base;                       // the triangle across the hypotenuse in the box, -1 on the box edge
};

const TrnBoxNode* TrnLodNode(u32 node);
const TrnTriangle* TrnLodTriangle(u32 t);
// The vertex number of sample (x, y) of a chunk (0..1088); every chunk vertex buffer holds
// vertex k at position k.
u32 TrnLodVertexNumber(u32 x, u32 y);
// The sample of a vertex number.
void TrnLodVertexSample(u32 vertex, u32* x, u32* y);
// Triangle t's corners in chunk cells for a box of the given size at (bx, by).
void TrnLodTriangleCorners(u32 t, u32 size, u32 bx, u32 by, u32 out[3][2]);

// ---- box states ----
void TrnChunkBoxReset(TrnChunkBox* box);
void TrnChunkBoxSetFull(TrnChunkBox* box);
bool TrnChunkBoxNodePresent(const TrnChunkBox* box, u32 node);
bool TrnChunkBoxIsSplit(const TrnChunkBox* box, u32 node);
void TrnChunkBoxSplit(TrnChunkBox* box, u32 node);
u32 TrnChunkBoxFindPresent(const TrnChunkBox* box, u32 node);
bool TrnChunkBoxTrianglePresent(const TrnChunkBox* box, u32 node, u32 t);
void TrnChunkBoxBuildLeafList(TrnChunkBox* box);
// Copies bits, count and hash and takes over the leaf list (asserted not the same state).
void TrnChunkBoxMove(TrnChunkBox* to, TrnChunkBox* from);

// ---- metrics, selection and triangulation ----
void TrnBoxErrors(const TrnTerrain* terrain, TrnChunk* chunk);
void TrnBoxLowestPoints(const TrnTerrain* terrain, TrnChunk* chunk);
// Selects the target boxes; returns whether the selection differs from the current state
// and the edges whose neighbours must follow.
bool TrnChunkLodSelect(TrnChunk* chunk, const Vec3* camera, u32* edgeMask);
void TrnChunkPredecimate(TrnTerrain* terrain, TrnChunk* chunk, const Vec3* camera);
void TrnChunkDecimate(TrnTerrain* terrain, TrnChunk* chunk);
void TrnChunkNotifyNeighbours(TrnTerrain* terrain, TrnChunk* chunk);
// Gives the neighbour across edge j of chunk every vertex the chunk has on that edge.
void TrnChunkRestitchEdge(TrnTerrain* terrain, TrnChunk* chunk, u32 edge);
void TrnChunkBuildIndices(TrnChunk* chunk);
// The process-wide LOD scale reciprocal (1 by default).
float TrnLodScaleRecip();
void TrnLodSetScaleRecip(float value);
