// Cloth pieces of packed geometry prepared for simulation: a coarser simulation mesh, the
// render vertices bound to it, and the distance constraints of both meshes.
#pragma once
#include <vector>

#include "Mdl/MdlBloatRead.h"
#include "Mdl/MdlReduce.h"

// The packed cloth section {word bytes; word n; n records} into the bloated one. 1, or 0
// when a record is broken.
u32 IMdlDecompCloth(MdlReader* r, MdlWriter* out);

// The distance constraints of one mesh: edges with a free end, with their rest lengths
// (bend flag: also across each pair of neighbouring triangles). 0 when a rest length is
// too short or not finite.
u32 IMdlDecompClothEdges(u32 vertexSize, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                         u32 lockedCount, const MeshReduceAdj* adj, u32 bend, std::vector<u16>* pairs,
                         std::vector<float>* lengths);

// 1 when every locked vertex is used and every edge is reached from a locked one.
u32 MdlClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 lockedCount);
