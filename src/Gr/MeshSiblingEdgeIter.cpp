#include "Gr/MeshSiblingEdgeIter.h"

#include "Base/Rtl/EdError.h"

namespace {
u32 Member(const MeshReduceVertex* v, u32 position) {
    return v->group ? v->group->indices[position] : (u16)v->index;
}
}  // namespace

void MeshSiblingEdgeIter::Begin(Array<MeshReduceVertex>* vertexArray, const Hash<MeshReduceEdge>* edgeTable,
                                MeshReduceEdge* edge) {
    first = edge->ends[0];
    second = edge->ends[1];
    targetIsFirst = edge->target == first;
    pending = !first->group && !second->group ? edge : nullptr;
    i = 0;
    firstCount = first->group ? first->group->count : 1;
    j = 0;
    secondCount = second->group ? second->group->count : 1;
    vertices = vertexArray;
    edges = edgeTable;
}

MeshReduceEdge* MeshSiblingEdgeIter::Next() {
    if (pending) {
        MeshReduceEdge* e = pending;
        pending = nullptr;
        i = 0xFFFFFFFF;
        return e;
    }
    while (i < firstCount) {
        u32 a = Member(first, i), b = Member(second, j);
        u32 A = vertices->At(a)->index, B = vertices->At(b)->index;
        u32 key = (A < B ? A : B) << 16 | (A < B ? B : A);
        edges->buckets.AtConst(key & edges->mask);
        MeshReduceEdge* found =
            edges->FindHashed(key, [key](const MeshReduceEdge* e) { return e->key == key; });
        if (++j == secondCount) {
            j = 0;
            i++;
        }
        if (found) {
            AlignTarget(found, a, b);
            return found;
        }
    }
    return nullptr;
}

void MeshSiblingEdgeIter::AlignTarget(MeshReduceEdge* found, u32 a, u32 b) {
    u32 want = targetIsFirst ? a : b;
    if (found->target->index != want) found->target = vertices->At(want);
    if (found->target != found->ends[0] && found->target != found->ends[1]) EdAssertFail("", "MeshReduce", __LINE__);
}
