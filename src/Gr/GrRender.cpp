// The render queue: culls the visible parts of the models handed to a device, sorts them
// into buckets by sort order, chooses their lights and writes draw batches.
#include "Gr/GrRender.h"

#include <math.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "Gr/GrDev.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTrans.h"

#define GRRENDER "GrRender"

namespace {

enum : u32 { BUCKETS = 17 };

// The bucket mode of each sort order.
const u8 kModes[BUCKETS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

Array<GrModelPart*> s_buckets[BUCKETS];
Array<f32> s_groupDepth;  // by texture set id
Array<f32> s_stageDepth;  // by stage block id
// The queued-model lists by device id; their blocks are kept for the life of the process.
struct QueueLists {
    Array<Array<CIGrModel*>> lists;
    ~QueueLists() {
        for (u32 i = 0; i < lists.count; i++) lists.data[i].FreeStorage();
    }
} s_queues;
Array<Array<CIGrModel*>>& s_queued = s_queues.lists;

void Grow(Array<f32>* table, u32 id, f32 fill) {
    while (table->count <= id) table->Add(fill);
}

// What a part is sorted by, copied out of the part when it is queued, so that the depth
// tables and the sort read one array instead of the parts spread over the heap. Each
// bucket's keys lie in the order of its parts.
struct SortKey {
    f32 depth, stageDepth, groupDepth;
    u32 stageBlockId, textureSetId, snapshotId;
    GrModelPart* part;
};
std::vector<SortKey> s_keys[BUCKETS];

struct LessMode1 {
    bool operator()(const SortKey& a, const SortKey& b) const {
        if (a.stageBlockId != b.stageBlockId) {
            if (a.stageDepth != b.stageDepth) return a.stageDepth < b.stageDepth;
            return a.stageBlockId < b.stageBlockId;
        }
        if (a.textureSetId != b.textureSetId) {
            if (a.groupDepth != b.groupDepth) return a.groupDepth < b.groupDepth;
            return a.textureSetId < b.textureSetId;
        }
        return a.snapshotId < b.snapshotId;
    }
};

struct LessMode3 {
    bool operator()(const SortKey& a, const SortKey& b) const {
        if (a.stageBlockId != b.stageBlockId) return a.stageBlockId < b.stageBlockId;
        if (a.textureSetId != b.textureSetId) return a.textureSetId < b.textureSetId;
        return a.snapshotId < b.snapshotId;
    }
};

struct LessMode2 {
    bool operator()(const SortKey& a, const SortKey& b) const {
        if (a.depth != b.depth) return a.depth > b.depth;
        return LessMode3()(a, b);
    }
};

// The places of the stage blocks or texture sets of a bucket in its order: each id the
// bucket holds gets its rank among them (by the depth of its table, then by id, or by id
// alone), the others are left as they were.
struct Ranks {
    std::vector<u32> rank, seen, ids;
    u32 stamp = 0;
    // False when the bucket holds more ids than a key has room for.
    bool Make(const std::vector<SortKey>& keys, u32 SortKey::*id, const Array<f32>& depth, bool byDepth) {
        if (++stamp == 0) {
            std::fill(seen.begin(), seen.end(), 0u);
            stamp = 1;
        }
        if (rank.size() < depth.count) {
            rank.resize(depth.count);
            seen.resize(depth.count);
        }
        ids.clear();
        for (const SortKey& k : keys) {
            u32 i = k.*id;
            if (seen[i] == stamp) continue;
            seen[i] = stamp;
            ids.push_back(i);
        }
        if (ids.size() > 0xFFFF) return false;
        if (byDepth)
            std::sort(ids.begin(), ids.end(), [&](u32 a, u32 b) {
                return depth.data[a] != depth.data[b] ? depth.data[a] < depth.data[b] : a < b;
            });
        else
            std::sort(ids.begin(), ids.end());
        for (u32 r = 0; r < ids.size(); r++) rank[ids[r]] = r;
        return true;
    }
};
Ranks s_stageRanks, s_setRanks;
std::vector<std::pair<u64, u32>> s_order, s_orderSwap;

// Sorts s_order by its numbers, keeping the order of equal ones: a byte at a time from the
// lowest, passing over bytes that all the numbers share (most of them: a bucket holds few
// stage blocks, texture sets and snapshots).
void RadixSort() {
    const size_t n = s_order.size();
    s_orderSwap.resize(n);
    for (u32 shift = 0; shift < 64; shift += 8) {
        u32 count[256] = {};
        for (const auto& e : s_order) count[(e.first >> shift) & 255]++;
        if (count[(s_order[0].first >> shift) & 255] == n) continue;
        u32 at = 0;
        for (u32& c : count) {
            u32 k = c;
            c = at;
            at += k;
        }
        for (const auto& e : s_order) s_orderSwap[count[(e.first >> shift) & 255]++] = e;
        s_order.swap(s_orderSwap);
    }
}

// Sorts bucket b by its mode: the keys take the depths of their stage block and texture
// set, are sorted, and give the bucket its new order of parts.
template <class Less>
void SortBucket(u32 b) {
    std::vector<SortKey>& keys = s_keys[b];
    Array<GrModelPart*>& list = s_buckets[b];
    if (keys.size() != list.count) EdAssertFail("", GRRENDER, __LINE__);
    for (SortKey& k : keys) {
        k.stageDepth = s_stageDepth.data[k.stageBlockId];
        k.groupDepth = s_groupDepth.data[k.textureSetId];
    }
    // Orders that do not begin with the part's own depth compare the ranks of its stage block
    // and texture set, then its snapshot, packed into one number.
    constexpr bool kDepthFirst = std::is_same_v<Less, LessMode2>, kByDepth = std::is_same_v<Less, LessMode1>;
    if (!kDepthFirst && keys.size() > 1 &&
        s_stageRanks.Make(keys, &SortKey::stageBlockId, s_stageDepth, kByDepth) &&
        s_setRanks.Make(keys, &SortKey::textureSetId, s_groupDepth, kByDepth)) {
        s_order.resize(keys.size());
        for (u32 i = 0; i < keys.size(); i++) {
            const SortKey& k = keys[i];
            s_order[i] = {(u64)s_stageRanks.rank[k.stageBlockId] << 48 | (u64)s_setRanks.rank[k.textureSetId] << 32 |
                              k.snapshotId,
                          i};
        }
        RadixSort();
        for (u32 i = 0; i < list.count; i++) list.data[i] = keys[s_order[i].second].part;
        return;
    }
    std::sort(keys.begin(), keys.end(), Less());
    for (u32 i = 0; i < list.count; i++) list.data[i] = keys[i].part;
}

// Reading ahead: a part record is asked for some parts before it is used.
void PrefetchPart(const GrModelPart* p) {
    for (u32 b = 0; b < sizeof(GrModelPart); b += 64) __builtin_prefetch((const u8*)p + b);
}

// Counts a part's triangles and vertices.
void Counts(const GrModelPart* p, u32* triangles, u32* vertices) {
    if (p->geoset) {
        *triangles = p->geoset->indices.count / 3;
        *vertices = p->geoset->verticesInUse;
    } else {
        u32 indices = p->dynaset->IndexCount();
        *vertices = p->dynaset->VertexCount();
        *triangles = (indices ? indices : *vertices) / 3;
    }
}

// Queues the visible parts of one model that pass the culling.
void QueueParts(GrDevRecord* dev, CIGrModel* m, u32 flags) {
    IGrModelUpdate(m);
    if (!m->snapshot) EdAssertFail("", GRRENDER, __LINE__);
    u32 snapId, extraCount;
    const GrVec4* planes;
    const GrVec4* extra;
    f32 depthRange;
    GrTransGetCullData(m->snapshot, &snapId, &planes, &depthRange, &extraCount, &extra);
    u32 setting9 = GrDevGetSetting9(dev);
    u32 queued = 0;
    for (u32 i = 0; i < m->parts.count; i++) {
        GrModelPart* p = &m->parts.data[i];
        if (!p->visible || !IGrMaterialIsUsable(p->material)) continue;
        f32 depth;
        if (!GrBoundCullFrustum(&p->worldBound, planes, depthRange, extraCount, extra, &depth)) continue;
        if (!(depth >= 0)) depth = 0;
        p->depth = depth;
        if (((flags & 2) != 0) != (p->sortOrder == 16)) continue;
        u32 triangles, vertices;
        Counts(p, &triangles, &vertices);
        if (!triangles) continue;
        if (!vertices) EdAssertFail("", GRRENDER, __LINE__);
        p->snapshotId = snapId;
        p->lightZone = m->lightZone;
        p->extraLightZone = m->extraLightZone;
        if (p->sortOrder > 16) EdAssertFail("", GRRENDER, __LINE__);
        s_buckets[p->sortOrder].Add(p);
        s_keys[p->sortOrder].push_back({depth, 0, 0, p->stageBlockId, p->textureSetId, snapId, p});
        IGrMaterialMarkResident(p->material, dev->id, setting9, depth);
        u32 layer = m->layer & 31;
        if (layer < GR_DEVICE_LAYERS) dev->layerTriangles[layer] += (f32)triangles;
        IGrPerfAdd(GR_PERF_TRIANGLES, triangles);
        IGrPerfAdd(GR_PERF_VERTICES, vertices);
        queued++;
    }
    IGrPerfAdd(GR_PERF_PARTS_EXAMINED, m->parts.count);
    IGrPerfAdd(GR_PERF_PARTS_QUEUED, queued);
    IGrPerfAdd(GR_PERF_TRANSFORMS, m->transforms.slots.count);
}

void DepthTables(u32 flags) {
    if (!(flags & 1)) {
        for (u32 i = 0; i < s_groupDepth.count; i++) s_groupDepth.data[i] = INFINITY;
        for (u32 i = 0; i < s_stageDepth.count; i++) s_stageDepth.data[i] = INFINITY;
    }
    f32 fill = (flags & 1) ? 0.0f : INFINITY;
    for (u32 b = BUCKETS; b-- > 1;) {
        for (const SortKey& p : s_keys[b]) {
            Grow(&s_groupDepth, p.textureSetId, fill);
            Grow(&s_stageDepth, p.stageBlockId, fill);
            if (flags & 1) continue;
            f32& g = s_groupDepth.data[p.textureSetId];
            f32& s = s_stageDepth.data[p.stageBlockId];
            if (p.depth < g) g = p.depth;
            if (p.depth < s) s = p.depth;
        }
    }
}

// A position in the sequence of non-empty buckets.
struct Cursor {
    u32 bucket;
    u32 index;
    bool End() const { return bucket >= BUCKETS; }
    GrModelPart* Part() const { return s_buckets[bucket].data[index]; }
    // Reads ahead the part `ahead` places on in this bucket.
    void Prefetch(u32 ahead) const {
        if (index + ahead < s_buckets[bucket].count) PrefetchPart(s_buckets[bucket].data[index + ahead]);
    }
    void Settle() {
        while (bucket < BUCKETS && index >= s_buckets[bucket].count) {
            bucket++;
            index = 0;
        }
    }
    void Next() {
        index++;
        Settle();
    }
    bool operator==(const Cursor& o) const { return bucket == o.bucket && index == o.index; }
};

// How far ahead the part records are read ahead.
const u32 kPartsAhead = 16;

bool Lit(GrDevRecord* dev, const GrModelPart* p) {
    if (!(p->blockFlags & GR_BLOCK_LIT) && !dev->debug) return false;
    if (p->dynaset && !(p->dynaset->Tag() & GR_DYN_TAG_LIT)) return false;
    return true;
}

// Writes one batch from `at`; answers where the next batch starts.
Cursor EmitBatch(GrDevRecord* dev, Cursor at, u32 mask) {
    u32 used = 0;
    Cursor end = at;
    for (bool first = true; !end.End(); first = false) {
        end.Prefetch(kPartsAhead);
        GrModelPart* p = end.Part();
        if (Lit(dev, p)) {
            u32 ok = GrLightSelectForModel(dev->id, p->lightZone, p->extraLightZone, &p->worldBound, (mask >> 9) & 1,
                                           &p->lightMask, &used);
            if (!ok && !first) break;
        } else {
            p->lightMask = 0;
        }
        end.Next();
    }
    u32 target = dev->sendingBuffer == 2 ? 0 : 2;
    Array<u8>& buf = dev->buffers[target];
    ((DdiDrawBatch*)GrDevAppend(dev, 2, sizeof(DdiDrawBatch), DDI_OP_DRAW_BATCH))->ambient = 0;
    u32 batchAt = buf.count - (u32)sizeof(DdiDrawBatch);
    u32 prevStage = 0, prevSet = 0, prevSort = 0, run = 0;
    for (Cursor c = at; !(c == end); c.Next()) {
        c.Prefetch(kPartsAhead);
        GrModelPart* p = c.Part();
        bool first = c == at;
        if (first || p->stageBlockId != prevStage) {
            auto* r = (DdiBatchState*)GrDevAppend(dev, 2, sizeof(DdiBatchState), DDI_OP_BATCH_STATE);
            r->stageBlockId = p->stageBlockId;
            r->blockFlags = p->blockFlags;
        }
        if (first || p->textureSetId != prevSet) {
            auto* r = (DdiDrawGroup*)GrDevAppend(dev, 2, sizeof(DdiDrawGroup), DDI_OP_DRAW_GROUP);
            r->textureSetId = p->textureSetId;
            r->groupDepth = s_groupDepth.data[p->textureSetId];
        }
        if (first || p->sortOrder != prevSort || kModes[p->sortOrder] == 2) run++;
        bool dynamic = p->dynasetId != GR_ID_NONE;
        auto* d = (DdiDraw*)GrDevAppend(dev, 2, sizeof(DdiDraw), dynamic ? DDI_OP_DRAW_DYNAMIC : DDI_OP_DRAW_GEOSET);
        d->modelId = p->modelId;
        d->part = p->partIndex;
        d->geometryId = dynamic ? p->dynasetId : p->geosetId;
        d->vertexDataId = dynamic ? GR_ID_NONE : p->vertexDataId;
        d->snapshotId = p->snapshotId;
        d->materialFlags = p->materialFlags;
        d->colour = (p->materialFlags & GR_MATERIAL_HALF_COLOR) ? (p->colour >> 1) & 0x7F7F7F7F : p->colour;
        d->run = run;
        d->lightMask = p->lightMask;
        d->constants = p->constants.data;
        d->constantCount = p->constants.count;
        prevStage = p->stageBlockId;
        prevSet = p->textureSetId;
        prevSort = p->sortOrder;
    }
    ((DdiDrawBatch*)(buf.data + batchAt))->batchBytes = buf.count - batchAt;
    return end;
}

// The model behind a live model handle, else null; never asserts.
const CIGrModel* PeekModel(HGrModel h) {
    auto* object = static_cast<const GrIdObject*>(HandlePeekObject(h, GR_KEY_MODEL));
    return object && object->kind == GR_KIND_MODEL ? static_cast<const CIGrModel*>(object) : nullptr;
}

// Reading ahead while the models are queued: each model is reached through its handle
// record, then its record, then its parts, all apart on the heap. The handle sixteen
// models ahead, the record of the one ten ahead and the parts of the one five ahead are
// asked for, so that the reads of several models overlap instead of waiting one after
// another.
void ReadAhead(const HGrModel* models, u32 count, u32 i) {
    if (i + 16 < count && models[i + 16]) __builtin_prefetch(models[i + 16]);
    if (i + 10 < count) {
        if (HandleObject* o = HandlePeekObject(models[i + 10], GR_KEY_MODEL)) IGrModelPrefetch(o);
    }
    if (i + 5 < count) {
        if (const CIGrModel* m = PeekModel(models[i + 5])) {
            if (m->parts.count) PrefetchPart(m->parts.data);
        }
    }
}

}  // namespace

void GrDeviceRenderModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrDevBeginScene(dev);
    IGrPerfAdd(GR_PERF_MODELS, count);
    IGrPerfAdd(GR_PERF_RENDER_CALLS, 1);
    u32 mask = dev->RenderMask();
    for (auto& b : s_buckets) b.Truncate(0);
    for (auto& k : s_keys) k.clear();
    if (s_queued.count <= dev->id) s_queued.GrowCount(dev->id + 1, true);
    for (u32 i = 0; i < count; i++) {
        ReadAhead(models, count, i);
        CIGrModel* m = IGrModelFromHandle(models[i]);
        s_queued.data[dev->id].Add(m);
        m->queuedCount++;
        if (!((mask >> (m->layer & 31)) & 1)) continue;
        QueueParts(dev, m, flags);
    }
    DepthTables(flags);
    if (s_buckets[0].count) EdAssertFail("", GRRENDER, __LINE__);
    for (u32 b = 1; b < BUCKETS; b++) {
        switch (kModes[b]) {
        case 1: SortBucket<LessMode1>(b); break;
        case 2: SortBucket<LessMode2>(b); break;
        case 3: SortBucket<LessMode3>(b); break;
        default:
            EdAssertFail("", GRRENDER, __LINE__);
        }
    }
    Cursor c = {1, 0};
    c.Settle();
    while (!c.End()) c = EmitBatch(dev, c, mask);
}

void GrModelReleaseDeviceQueue(u32 deviceId) {
    if (deviceId >= s_queued.count) return;
    Array<CIGrModel*>& list = s_queued.data[deviceId];
    for (u32 i = 0; i < list.count; i++) {
        if (i + 8 < list.count) __builtin_prefetch(&list.data[i + 8]->queuedCount);
        CIGrModel* m = list.data[i];
        if (m->queuedCount == 0) EdAssertFail("", GRRENDER, __LINE__);
        m->queuedCount--;
    }
    list.Truncate(0);
}
