#include "Engine/Map/MapOccluders.h"

#include <new>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Services/MsChunk.h"

namespace {

const char kFile[] = "MapOccluders";

float DistSq(const Vec3& a, const Vec3& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

OccluderNode* NewNode() { return new (MemAlloc(sizeof(OccluderNode), MEM_FLAG_ZERO, kFile, __LINE__)) OccluderNode(); }

// Frees every node below the root, without recursion (a tree of a file can be deep).
void FreeNodes(OccluderNode* root) {
    Array<OccluderNode*> stack;
    if (root->left) stack.Add(root->left);
    if (root->right) stack.Add(root->right);
    while (stack.count) {
        OccluderNode* n = stack.Pop();
        if (n->left) stack.Add(n->left);
        if (n->right) stack.Add(n->right);
        MemFree(n);
    }
    *root = {};
}

void Insert(OccluderNode* node, Occluder* x) {
    for (;;) {
        if (!node->a) {
            node->a = x;
            return;
        }
        if (!node->b) {
            node->b = x;
            return;
        }
        float dA = DistSq(x->centroid, node->a->centroid), dB = DistSq(x->centroid, node->b->centroid);
        if (dA < dB) {
            if (dA > node->radiusA * node->radiusA) node->radiusA = FastSqrt(dA);
            if (!node->left) node->left = NewNode();
            node = node->left;
        } else {
            if (dB > node->radiusB * node->radiusB) node->radiusB = FastSqrt(dB);
            if (!node->right) node->right = NewNode();
            node = node->right;
        }
    }
}

void Rebuild(Occluders* o) {
    FreeNodes(&o->root);
    for (u32 i = 0; i < o->list.count; i++) Insert(&o->root, o->list.data[i]);
    o->dirty = 0;
}

}  // namespace

Occluders* OccludersCreate() {
    auto* o = new (MemAlloc(sizeof(Occluders), MEM_FLAG_ZERO, kFile, __LINE__)) Occluders();
    o->dirty = 1;
    return o;
}

void OccludersDestroy(Occluders* occluders) {
    if (!occluders) return;
    FreeNodes(&occluders->root);
    for (u32 i = 0; i < occluders->list.count; i++) {
        Occluder* x = occluders->list.data[i];
        x->~Occluder();
        MemFree(x);
    }
    occluders->~Occluders();
    MemFree(occluders);
}

void OccludersAdd(Occluders* occluders, u32 value, const Vec3* points, u32 count) {
    auto* x = new (MemAlloc(sizeof(Occluder), MEM_FLAG_ZERO, kFile, __LINE__)) Occluder();
    x->value = value;
    Vec3 sum = {0, 0, 0};
    for (u32 i = 0; i < count; i++) {
        x->points.Add(points[i]);
        sum = sum.Add(points[i]);
    }
    x->centroid = count ? sum.MulScalar(1.0f / (float)count) : sum;
    occluders->list.Add(x);
    occluders->dirty = 1;
}

Occluders* OccludersImport(u32 bytes, const u8* data) {
    if (bytes < 8 || !data || OsLoadLe32(data) != OCCLUDERS_SIGNATURE || OsLoadLe32(data + 4) != OCCLUDERS_VERSION)
        return nullptr;
    const u8* p = data + 8;
    const u8* end = data + bytes;
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 0, nullptr) || end - p < 2) return nullptr;
    u32 n = OsLoadLe16(p);
    p += 2;
    Occluders* o = OccludersCreate();
    for (u32 i = 0; i < n; i++) {
        if (end - p < 5) {
            OccludersDestroy(o);
            return nullptr;
        }
        u32 points = p[0], value = OsLoadLe32(p + 1);
        p += 5;
        if ((size_t)(end - p) < (size_t)points * 12) {
            OccludersDestroy(o);
            return nullptr;
        }
        if (points == OCCLUDER_POINTS) {
            Vec3 quad[OCCLUDER_POINTS];
            for (u32 k = 0; k < OCCLUDER_POINTS; k++)
                quad[k] = {MsLoadF32(p + 12 * k), MsLoadF32(p + 12 * k + 4), MsLoadF32(p + 12 * k + 8)};
            OccludersAdd(o, value, quad, OCCLUDER_POINTS);
        }
        p += points * 12;
    }
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 255, nullptr)) {
        OccludersDestroy(o);
        return nullptr;
    }
    return o;
}

void OccludersQuery(Occluders* occluders, const Vec3* camera, Array<Vec3>* points, u32* count) {
    *count = 0;
    if (!occluders) return;
    if (occluders->dirty) Rebuild(occluders);
    const float r = (float)OCCLUDERS_QUERY_RADIUS, r2 = r * r;
    // Side A of a node, its subtree, side B, its subtree: an explicit stack keeps that order.
    struct Step {
        const OccluderNode* node;
        u32 side;
    };
    Array<Step> stack;
    stack.Add({&occluders->root, 0});
    while (stack.count) {
        Step step = stack.Pop();
        for (u32 side = step.side; side < 2; side++) {
            const Occluder* pivot = side ? step.node->b : step.node->a;
            const OccluderNode* child = side ? step.node->right : step.node->left;
            if (!pivot) continue;
            float d2 = DistSq(pivot->centroid, *camera);
            if (r2 >= d2) {
                for (u32 k = 0; k < pivot->points.count; k++) points->Add(pivot->points.data[k]);
                (*count)++;
            }
            if (child && r + (side ? step.node->radiusB : step.node->radiusA) >= FastSqrt(d2)) {
                if (side == 0) stack.Add({step.node, 1});
                stack.Add({child, 0});
                break;
            }
        }
    }
}
