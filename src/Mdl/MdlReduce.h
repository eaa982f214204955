// Mesh reduction by edge collapse: a triangle list over fixed vertices loses its cheapest
// edges first (quadric error plus texture stretch), never moving or creating a vertex.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

// Adjacency of a triangle list: per triangle edge (i0, i1), (i1, i2), (i2, i0) the triangle
// across it by index and by position (-1 for none); the twin groups of vertices that share a
// position, each written as its member count and then its members.
struct MeshReduceAdj {
    std::vector<i32> indexNeighbours;
    std::vector<i32> positionNeighbours;
    std::vector<u16> twins;
};

// 1 when some directed edge of the position graph occurs twice, else 0. Every index must be
// below the vertex count (the callers check their indices first).
u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       f32 tolerance, MeshReduceAdj* adj);

// Collapses until the cheapest edge costs at least maxCost. Lock entries at or above the
// vertex count are ignored.
void MeshReduceToError(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* locks, const MeshReduceAdj* adj, f32 maxCost, f32 borderWeight,
                       f32 seamWeight, std::vector<u16>* out);
// Performs at most (indexCount / 3 - targetTriangles) >> 1 collapses.
void MeshReduceToCount(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* locks, const MeshReduceAdj* adj, u32 targetTriangles, f32 borderWeight,
                       f32 seamWeight, std::vector<u16>* out);
