#include "Gr/GrDyn.h"

#include <string.h>

#include "Base/Rtl/Mem.h"
#include "Gr/GrFvf.h"
#include "Gr/GrTrans.h"

#define GRDYN "GrDyn"

GrDynGeometry::GrDynGeometry(u32 transformIndex) {
    groupMatrixCounts.Add(1);
    paletteMap.Add(transformIndex);
    paletteSize = transformIndex + 1;
    groupCount = 1;
}

GrDynGeometry::GrDynGeometry(u32 groups, const u32* counts, u32 mapCount, const u32* map) {
    groupCount = groups ? groups : 1;
    groupMatrixCounts.GrowCount(groupCount, false);
    for (u32 i = 0; i < groupCount; i++) {
        u32 c = counts ? counts[i] : 1;
        if (c == 0) EdAssertFail("", GRDYN, __LINE__);
        groupMatrixCounts.data[i] = c;
    }
    u32 n = mapCount > groupCount ? mapCount : groupCount;
    paletteMap.GrowCount(n, true);
    if (map) memcpy(paletteMap.data, map, 4ull * mapCount);
    u32 largest = 0;
    for (u32 i = 0; i < n; i++)
        if (paletteMap.data[i] > largest) largest = paletteMap.data[i];
    paletteSize = largest + 1;
}

GrDynGeometry::~GrDynGeometry() {
    if (refcount != 0) EdAssertFail("", GRDYN, __LINE__);
    if ((id == GR_ID_NONE) != (kind == GR_KIND_COUNT)) EdAssertFail("", GRDYN, __LINE__);
    groupMatrixCounts.FreeStorage();
    paletteMap.FreeStorage();
    GrIdUnregister(this);
}

void GrDynGeometry::SetBounds(const GrVec3* min, const GrVec3* max) {
    // A NaN corner counts as out of range on either side: a NaN box would break the bound.
    bool inRange = min->x >= -1e6f && min->y >= -1e6f && min->z >= -1e6f && max->x <= 1e6f && max->y <= 1e6f &&
                   max->z <= 1e6f;
    if (inRange) GrBoundFromBox(&bounds, min, max);
    else GrBoundClear(&bounds);
}

void GrDynGeometry::GroupBounds(GrBounds* out) const {
    for (u32 i = 0; i < groupCount; i++) out[i] = bounds;
}

// ---- dynasets ----

GrDynaset::GrDynaset(GrFvf f, u32 transformIndex) : GrDynGeometry(transformIndex) {
    indices.growStep = 128;
    vertexBytes.growStep = 256;
    format = f;
    stride = GrFvfStrideContiguous(f);
}

GrDynaset::~GrDynaset() {
    indices.FreeStorage();
    vertexBytes.FreeStorage();
}

void GrDynaset::OutputVertices(u32 n, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                               const GrMatrix*, const GrMatrix*, u32* outTransformed, u32) {
    if (wanted != format) EdAssertFail("", GRDYN, __LINE__);
    if (indexCount != indices.count) EdAssertFail("", GRDYN, __LINE__);
    if (n != vertexCount) EdAssertFail("", GRDYN, __LINE__);
    if (n) memcpy(outVertices, vertexBytes.data, (size_t)n * stride);
    *outTransformed = 0;
    if (indexCount) memcpy(outIndices, indices.data, 2ull * indexCount);
}

namespace {
GrDynaset* Dynaset(HGrDynaset h) { return GrCast<GrDynaset>(h, GR_KIND_DYNAMIC); }
}  // namespace

HGrDynaset GrDynasetCreate(GrFvf format, u32 transformIndex) {
    GrCheckInteractive(GRDYN, __LINE__);
    auto* d = new (MemAlloc(sizeof(GrDynaset), 0, GRDYN, __LINE__)) GrDynaset(format, transformIndex);
    GrIdRegister(d, GR_KIND_DYNAMIC);
    return HandleCreate(d, "HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, u32 count) {
    GrDynaset* d = Dynaset(dynaset);
    if (d->verticesLocked) EdAssertFail("", GRDYN, __LINE__);
    d->verticesLocked = 1;
    d->vertexCount = count;
    u64 bytes = (u64)count * d->stride;
    if (bytes > ARRAY_MAX_BYTES) EdAssertFail("", GRDYN, __LINE__);
    d->vertexBytes.Reserve((u32)bytes, (u32)bytes);
    d->vertexBytes.count = (u32)bytes;
    return d->vertexBytes.data;
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const GrVec3* min, const GrVec3* max) {
    GrDynaset* d = Dynaset(dynaset);
    if (!d->verticesLocked) EdAssertFail("", GRDYN, __LINE__);
    d->verticesLocked = 0;
    // Without corners (a caller whose box holds nothing) the bounds are empty.
    if (min && max) d->SetBounds(min, max);
    else d->ClearBounds();
}

u16* GrDynasetLockIndices(HGrDynaset dynaset, u32 count) {
    GrDynaset* d = Dynaset(dynaset);
    if (d->indicesLocked) EdAssertFail("", GRDYN, __LINE__);
    d->indicesLocked = 1;
    d->indices.Reserve(count, count);
    d->indices.count = count;
    return d->indices.data;
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    GrDynaset* d = Dynaset(dynaset);
    if (!d->indicesLocked) EdAssertFail("", GRDYN, __LINE__);
    d->indicesLocked = 0;
}

void GrDynasetSetIndices(HGrDynaset dynaset, u32 count, const u16* indices) {
    GrDynaset* d = Dynaset(dynaset);
    if (!count) {
        d->indices.FreeStorage();
        return;
    }
    d->indices.Reserve(count, count);
    d->indices.count = count;
    memcpy(d->indices.data, indices, 2ull * count);
}

// ---- services ----

GrFvf GrDynGetFormat(u32 id) { return GrLookup<GrDynGeometry>(GR_KIND_DYNAMIC, id)->Format(); }
u32 GrDynGetIndexCount(u32 id) { return GrLookup<GrDynGeometry>(GR_KIND_DYNAMIC, id)->IndexCount(); }
u32 GrDynGetVertexCount(u32 id) { return GrLookup<GrDynGeometry>(GR_KIND_DYNAMIC, id)->VertexCount(); }

void GrDynOutput(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices, u32 geometryId,
                 u32 snapshotId, const GrMatrix* palette, u32* outTransformed, u32 renderFlags) {
    GrDynGeometry* g = GrLookup<GrDynGeometry>(GR_KIND_DYNAMIC, geometryId);
    auto* snap = GrLookup<GrTransSnapshot>(GR_KIND_SNAPSHOT, snapshotId);
    g->OutputVertices(vertexCount, outVertices, wanted, indexCount, outIndices, palette, GrTransSnapshotGetView(snap),
                      outTransformed, renderFlags);
}
