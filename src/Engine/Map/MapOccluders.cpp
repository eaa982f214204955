#include "Engine/Map/MapOccluders.h"

#include <math.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Services/MsChunk.h"

namespace {

const char kMapOccludersFile[] = "MapOccluders";

float DistSq(const Vec3& a, const Vec3& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

OccluderNode* NewNode() {
    return new (MemAlloc(sizeof(OccluderNode), MEM_FLAG_ZERO, kMapOccludersFile, __LINE__)) OccluderNode();
}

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

// Inserts x below the node by the nearer pivot; returns the depth of the node it landed in.
u32 Insert(OccluderNode* node, Occluder* x) {
    for (u32 depth = 0;; depth++) {
        if (!node->a) {
            node->a = x;
            return depth;
        }
        if (!node->b) {
            node->b = x;
            return depth;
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

// The depth that insertion may reach for n occluders before the tree is built balanced.
u32 DepthLimit(u32 n) {
    u32 bits = 0;
    while (bits < 32 && (n >> bits)) bits++;
    return 2 * bits + 8;
}

// A side's radius from the greatest squared distance below it: the exact distance, widened by
// the error (well under 1%) of the fast square root that the query takes of the distance it
// compares with the query radius plus this one, so that no occluder in reach is passed over.
float BoundingRadius(float d2) { return d2 > 0 ? sqrtf(d2) * 1.01f + 0.01f * (float)OCCLUDERS_QUERY_RADIUS : 0.0f; }

// Every node takes two pivots far apart (the occluder farthest from the range's first, then
// the one farthest from that) and hands the rest on in two halves, the half nearer A to the
// left: the depth stays within log2 n whatever the occluders' places. An occluder whose
// centroid is no point is never within the query's reach and stays out.
void BuildBalanced(Occluders* o) {
    struct Item {
        float key;  // which pivot is nearer: the difference of the squared distances
        Occluder* occluder;
    };
    std::vector<Item> items;
    items.reserve(o->list.count);
    for (u32 i = 0; i < o->list.count; i++) {
        const Vec3& c = o->list.data[i]->centroid;
        if (isfinite(c.x) && isfinite(c.y) && isfinite(c.z)) items.push_back({0, o->list.data[i]});
    }
    struct Range {
        OccluderNode* node;
        u32 lo, hi;
    };
    std::vector<Range> stack;
    if (!items.empty()) stack.push_back({&o->root, 0, (u32)items.size()});
    while (!stack.empty()) {
        Range r = stack.back();
        stack.pop_back();
        auto farthest = [&](u32 from, const Occluder* to) {
            u32 best = from;
            float bestD2 = -1;
            for (u32 i = from; i < r.hi; i++) {
                float d2 = DistSq(items[i].occluder->centroid, to->centroid);
                if (d2 > bestD2) {
                    best = i;
                    bestD2 = d2;
                }
            }
            return best;
        };
        std::swap(items[r.lo], items[farthest(r.lo, items[r.lo].occluder)]);
        OccluderNode* node = r.node;
        node->a = items[r.lo].occluder;
        if (r.hi - r.lo == 1) continue;
        std::swap(items[r.lo + 1], items[farthest(r.lo + 1, node->a)]);
        node->b = items[r.lo + 1].occluder;
        u32 first = r.lo + 2, mid = first + (r.hi - first) / 2;
        if (first == r.hi) continue;
        const Vec3 &a = node->a->centroid, &b = node->b->centroid;
        for (u32 i = first; i < r.hi; i++) {
            const Vec3& c = items[i].occluder->centroid;
            float key = DistSq(c, a) - DistSq(c, b);
            items[i].key = isnan(key) ? INFINITY : key;  // two distances too great for a float: last
        }
        std::nth_element(items.begin() + first, items.begin() + mid, items.begin() + r.hi,
                         [](const Item& x, const Item& y) { return x.key < y.key; });
        float a2 = 0, b2 = 0;
        for (u32 i = first; i < mid; i++) a2 = fmaxf(a2, DistSq(items[i].occluder->centroid, a));
        for (u32 i = mid; i < r.hi; i++) b2 = fmaxf(b2, DistSq(items[i].occluder->centroid, b));
        node->radiusA = BoundingRadius(a2);
        node->radiusB = BoundingRadius(b2);
        if (first < mid) {
            node->left = NewNode();
            stack.push_back({node->left, first, mid});
        }
        node->right = NewNode();
        stack.push_back({node->right, mid, r.hi});
    }
}

// The tree is the one insertion in file order builds. Occluders at one spot or along a line
// make that a chain whose insertions cost n² steps (seconds for a full section): when an
// insertion goes far deeper than a balanced tree of the same occluders, the tree is built
// balanced instead. The query walks either alike and finds the occluders within its radius.
void Rebuild(Occluders* o) {
    FreeNodes(&o->root);
    u32 limit = DepthLimit(o->list.count);
    for (u32 i = 0; i < o->list.count; i++)
        if (Insert(&o->root, o->list.data[i]) > limit) {
            FreeNodes(&o->root);
            BuildBalanced(o);
            break;
        }
    o->dirty = 0;
}

}  // namespace

Occluders* OccludersCreate() {
    auto* o = new (MemAlloc(sizeof(Occluders), MEM_FLAG_ZERO, kMapOccludersFile, __LINE__)) Occluders();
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
    auto* x = new (MemAlloc(sizeof(Occluder), MEM_FLAG_ZERO, kMapOccludersFile, __LINE__)) Occluder();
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
