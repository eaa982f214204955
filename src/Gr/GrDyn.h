// Dynamic geometry: the base of every object of kind 2 (dynasets, cloth and the effect
// objects), which the back ends reach through services slots 10-13, and dynasets, the
// geometry their owners rewrite through lock and unlock calls.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrBound.h"
#include "Gr/GrInt.h"

// Bits of a dynamic geometry's tag.
enum : u32 {
    GR_DYN_TAG_LIT = 0x4,  // the render queue chooses lights for its parts
};

struct GrDynGeometry : GrIdObject {
    GrBounds bounds = {};
    Array<u32> groupMatrixCounts;  // palette entries per drawing group (never 0)
    Array<u32> paletteMap;         // model transform indices, group by group
    u32 paletteSize = 1;
    u32 groupCount = 1;

    // One group of one matrix: model transform t.
    explicit GrDynGeometry(u32 transformIndex);
    // groupCount 0 counts as 1; null counts give 1 each; the map has max(mapCount,
    // groupCount) entries, zero where none are given.
    GrDynGeometry(u32 groupCount, const u32* counts, u32 mapCount, const u32* map);
    ~GrDynGeometry() override;

    virtual u32 Tag() { return 0; }
    virtual GrFvf Format() = 0;
    virtual void OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                                const GrMatrix* palette, const GrMatrix* view, u32* outTransformed,
                                u32 renderFlags) = 0;
    virtual u32 IndexCount() { return 0; }
    virtual u32 VertexCount() = 0;

    // The box (min, max) as the bound, or an empty bound when a corner is out of range.
    void SetBounds(const GrVec3* min, const GrVec3* max);
    void ClearBounds() { GrBoundClear(&bounds); }
    // The bound record once per group.
    void GroupBounds(GrBounds* out) const;
};

struct GrDynaset : GrDynGeometry {
    u32 indicesLocked = 0;
    u32 verticesLocked = 0;
    Array<u16> indices;
    Array<u8> vertexBytes;
    u32 vertexCount = 0;
    GrFvf format = 0;
    u32 stride = 0;

    GrDynaset(GrFvf format, u32 transformIndex);
    ~GrDynaset() override;
    GrFvf Format() override { return format; }
    void OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                        const GrMatrix* palette, const GrMatrix* view, u32* outTransformed, u32 renderFlags) override;
    u32 IndexCount() override { return indices.count; }
    u32 VertexCount() override { return vertexCount; }
};

HGrDynaset GrDynasetCreate(GrFvf format, u32 transformIndex);
void* GrDynasetLockVertices(HGrDynaset dynaset, u32 count);
void GrDynasetUnlockVertices(HGrDynaset dynaset, const GrVec3* min, const GrVec3* max);
u16* GrDynasetLockIndices(HGrDynaset dynaset, u32 count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
void GrDynasetSetIndices(HGrDynaset dynaset, u32 count, const u16* indices);

// Core services 10-13.
GrFvf GrDynGetFormat(u32 id);
u32 GrDynGetIndexCount(u32 id);
u32 GrDynGetVertexCount(u32 id);
void GrDynOutput(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices, u32 geometryId,
                 u32 snapshotId, const GrMatrix* palette, u32* outTransformed, u32 renderFlags);
