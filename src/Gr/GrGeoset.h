// Geosets: static geometry (a shared block of vertices in one format, 16-bit triangle
// indices, skinning groups) with ray, cone and cylinder queries against its triangles.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrBound.h"
#include "Gr/GrInt.h"

// The vertex block several geosets may share (an id object of kind 5).
struct GrVertexData : GrIdObject {
    GrFvf format = 0;
    Array<u8> bytes;
    u32 vertexCount = 0;

    GrVertexData();
    ~GrVertexData() override;
};

// A geoset (an id object of kind 4).
struct GrGeoset : GrIdObject {
    Array<u16> indices;
    u32 groupCount = 1;
    u32 verticesInUse = 0;
    GrVertexData* vertexData = nullptr;
    u32 stride = 0;
    Array<u32> groupVertexCounts;
    Array<u32> groupSizes;    // 1..4 source transforms blended per group
    Array<u32> groupSources;  // the source indices of all groups, in group order
    u32 sourceCount = 1;

    GrGeoset();
    ~GrGeoset() override;
};

// adopt: bit 0 hands the index block over, bit 1 the vertex block (heap blocks).
HGrGeoset GrGeosetCreate(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount, const u16* indices,
                         u32 adopt);
HGrGeoset GrGeosetCreateEx(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount, const u16* indices,
                           u32 groupCount, const u32* groupSizes, u32 sourceListLength, const u32* groupSources,
                           u32 adopt);
HGrGeoset GrGeosetCreateSubset(HGrGeoset source, u32 indexCount, const u16* indices, u32 adopt);
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16* indices, u32 verticesInUse, u32 adopt);
// The number of skinning groups (1 for geometry that is not skinned).
u32 GrGeosetGetGroupCount(HGrGeoset geoset);
// The queries place the geoset by the top of transform stack 2.
u32 GrGeosetIntersectCone(HGrGeoset geoset, const GrVec3* origin, const GrVec3* direction, f32 slope,
                          f32* distance);
u32 GrGeosetIntersectCylinder(HGrGeoset geoset, const GrVec3* origin, const GrVec3* direction, f32 radius,
                              f32* distance);
void GrGeosetCollectHits(HGrGeoset geoset, const GrVec3* origin, const GrVec3* direction, f32 radius,
                         Array<GrVec3>* out);

// ---- inside the core ----
GrGeoset* IGrGeosetCreate(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount, const u16* indices,
                          u32 groupCount, const u32* groupSizes, u32 sourceListLength, const u32* groupSources,
                          u32 adopt);
HGrGeoset IGrGeosetWrap(GrGeoset* geoset);
// The cone query of a model part: group g placed by slots[g].
u32 IGrGeosetIntersectPart(GrGeoset* geoset, const GrMatrix* slots, const GrVec3* origin, const GrVec3* direction,
                           f32 slope, f32* distance);
// One bound per group from its vertices' positions.
void IGrGeosetGroupBounds(GrGeoset* geoset, GrBounds* out);
// The merged geometry of a transformed model: an empty geoset with one group and room for
// the vertices and indices, then each source appended through its matrices.
GrGeoset* IGrGeosetCreateMerged(GrFvf format, u32 vertexCount, u32 indexCount);
// Appends a source (vertices through the part matrix, texture set 0 through the 2-D
// matrix); returns the vertex position it was written at.
u32 IGrGeosetAppend(GrGeoset* merged, GrGeoset* source, const GrMatrix* partMatrix, const GrMatrix* texMatrix);
// Texture set `set` of vertices [first, first + count) becomes (u, v).
void IGrGeosetFillTexSet(GrGeoset* merged, u32 first, u32 count, u32 set, f32 u, f32 v);

// Core services 16 and 17.
void GrGeoGetIndices(u32 geosetId, u32* count, const u16** indices, u32* verticesInUse);
void GrGeoGetVertices(u32 vertexDataId, u32* count, const void** vertices, GrFvf* format);
