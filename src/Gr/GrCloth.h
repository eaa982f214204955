// Cloth: a Verlet particle system hung from a model's bones. The first vertices are pinned
// to bones; the rest move under an acceleration, keep their distances through relaxed
// constraints and are pushed out of colliders carried by bones. It steps 30 times a second
// and drawing interpolates between the last two steps.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrDyn.h"

struct ClothConstraint {
    u32 first;
    u32 second;
    f32 rest;
};

struct ClothCollider {
    u32 type;  // 0 half-infinite cylinder, 1 plane, 2 sphere
    u32 bone;  // a source transform of the driving model
    GrVec3 point;
    GrVec3 axis;
    f32 radius;
};

struct ClothCoarseVertex {
    f32 weight[3];
    u16 vertex[3];
};

struct ClothLayer {
    Array<GrVec3> buffers[2];
    GrVec3* positions = nullptr;
    GrVec3* previousPositions = nullptr;
    u32 vertexCount = 0;
    Array<ClothConstraint> constraints;
    Array<GrVec3> pinnedRest;
    Array<GrVec3> pinnedWorld;
};

enum : u32 {
    GR_CLOTH_TWO_SIDED = 0x1,
    GR_CLOTH_NORMALISE = 0x2,
    GR_CLOTH_SKINNED = 0x4,
};

struct CIGrCloth : GrDynGeometry {
    ClothLayer layers[2];
    u32 tag = 0;
    u32 twoSided = 0;
    u32 resetPending = 1;
    u32 flags = 0;
    GrFvf vertexFormat = 0;
    Array<u16> indices[2];
    GrMatrix currentTransform;
    GrMatrix previousTransform;
    f32 anchorScale = 1;
    u32 currentLayer = 0;
    f32 timeToStep = 0;
    Array<GrVec3> normals;
    Array<GrVec3> previousNormals;
    u32 pinnedCount = 0;
    u32 layerCount = 1;
    Array<ClothCollider> colliders;
    u32 vertexSize = 0;
    Array<f32> texCoords;
    u32 texSets = 1;
    Array<ClothCoarseVertex> coarseMap;
    u32 layerVertexCount[2] = {};
    Array<u32> boneIndices;
    Array<GrVec3> restPositions;
    Array<f32> skinWeights;

    CIGrCloth(u32 groupCount, const u32* groupCounts, u32 mapCount, const u32* paletteMap);
    ~CIGrCloth() override;
    u32 Tag() override { return tag; }
    GrFvf Format() override { return vertexFormat; }
    void OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                        const GrMatrix* palette, const GrMatrix* view, u32* outTransformed, u32 renderFlags) override;
    u32 IndexCount() override;
    u32 VertexCount() override;
};

HGrCloth GrClothCreate(u32 texSets, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 pinnedCount, const u32* boneIndices, u32 groupCount, const u32* groupCounts, u32 mapCount,
                       const u32* paletteMap, u32 flags);
void GrClothSetConstraints(HGrCloth cloth, u32 layer, u32 count, const u16* pairs, const f32* restLengths);
void GrClothSetCoarseLayer(HGrCloth cloth, u32 count, u32 indexCount, const u16* indices, const f32* weights,
                           const u16* vertices);
void GrClothSetSkinWeights(HGrCloth cloth, u32 count, const f32* weights);
void GrClothAddCollider(HGrCloth cloth, u32 type, u32 bone, const GrVec3* point, const GrVec3* axis, f32 radius);
void GrClothSetDetail(HGrCloth cloth, u32 level);
void GrClothUpdate(HGrCloth cloth, u32 iterations, f32 elapsedSeconds, HGrModel model, u32 part,
                   const GrVec3* acceleration, f32 weight);
void GrClothEnable(u32 enabled);
u32 GrClothIsEnabled();

// ---- inside the core ----
CIGrCloth* IGrClothFromHandle(HGrCloth cloth);
