// The sibling-edge iterator of the mesh reduction: the edges between any member of one
// end's vertex group and any member of the other end's group, found one by one in the
// reduction's edge table. A small value object on the caller's stack.
//
// The vertex and edge records are the mesh reduction's; the iterator reads only the fields
// below, which the reduction's records begin with.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

// A vertex group: the members' indices, the vertex itself among them.
struct MeshReduceGroup {
    u32 count;
    u16 indices[1];  // count entries
};

struct MeshReduceVertex {
    u32 index;                     // its position in the vertex array (below 65,536)
    const MeshReduceGroup* group;  // null, or the group it belongs to
};

struct MeshReduceEdge {
    u32 key;  // (lower end index << 16) | higher end index; also its hash in the table
    MeshReduceVertex* ends[2];
    MeshReduceVertex* target;  // one of the two ends
    HashLinks node;
};

struct MeshSiblingEdgeIter {
    MeshReduceVertex* first;
    MeshReduceVertex* second;
    bool targetIsFirst;
    MeshReduceEdge* pending;  // the edge itself when neither end has a group
    u32 i;
    u32 firstCount;
    u32 j;
    u32 secondCount;
    Array<MeshReduceVertex>* vertices;
    const Hash<MeshReduceEdge>* edges;

    void Begin(Array<MeshReduceVertex>* vertexArray, const Hash<MeshReduceEdge>* edgeTable, MeshReduceEdge* edge);
    // The next sibling edge (its target moved to the side of the given edge's target), or
    // null when there is none left.
    MeshReduceEdge* Next();
    void AlignTarget(MeshReduceEdge* found, u32 a, u32 b);
};
