// Models: the unit the client draws. A model is a list of parts, each one piece of geometry
// (a geoset or a dynamic geometry) with one material, plus the model's transform slots,
// texture and bump-environment matrices, colour, layer, light zones and the transform
// snapshot it is drawn under.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrBound.h"
#include "Gr/GrInt.h"

struct CIGrMaterial;
struct CIGrLightZone;
struct GrDynGeometry;
struct GrGeoset;
struct GrTransSnapshot;

// Block flags of a material that the models and the render queue read.
enum : u32 {
    GR_BLOCK_BUMP = 0x4000,         // uses bump-environment matrices
    GR_BLOCK_LIT = 0x80000,         // lights are chosen for the part
    GR_BLOCK_NO_PICK = 0x4000000,   // may be left out of ray tests
    GR_MATERIAL_HALF_COLOR = 0x2000,  // material flag: the colour is halved
};

// A material shader constant of a part: the constant's id as a pointer-sized word, and
// four words the back ends read as floats.
struct GrPartConstant {
    uintptr_t key;
    u32 value[4];
};

struct GrModelPart {
    u32 modelId;
    u32 partIndex;
    u32 dynasetId;     // -1 for a geoset part
    u32 geosetId;      // -1 for a dynamic part
    u32 vertexDataId;  // -1 for a dynamic part
    u32 sortOrder;     // 1..16
    f32 depth;
    u32 stageBlockId;
    u32 blockFlags;
    u32 textureSetId;
    u32 materialFlags;
    u32 snapshotId;
    u32 colour;  // 0xAARRGGBB
    CIGrLightZone* lightZone;
    CIGrLightZone* extraLightZone;
    GrBounds worldBound;
    u32 lightMask;
    Array<GrPartConstant> constants;  // ascending by key
    GrDynGeometry* dynaset;
    GrGeoset* geoset;
    CIGrMaterial* material;
    u32 visible;
};

// A dynamic part and the group whose bound it supplies.
struct GrCombinerDynPart {
    GrDynGeometry* dyn;
    u32 group;
};

// The transform data of a model (the combiner's tables). What every frame's queueing and
// drawing reads comes first.
struct GrTransformData {
    u32 dirty = 0;
    Array<u32> ranges;     // part i owns groups [ranges[i], ranges[i + 1])
    Array<GrMatrix> slots;  // group matrices, then source transforms without a group slot
    Array<GrCombinerDynPart> dynParts;
    Array<GrBounds> groupBounds;  // model space, one per group
    Array<GrBounds> spheres;  // world space, one per group (centre and radius)
    Array<i32> program;
    Array<u32> sourceMap;  // the slot of each source transform

    void Free();
};

// The model object (an id object of kind 6). The fields that every frame's queueing and
// drawing read come first, so that they share the record's first cache lines
// (kModelHotBytes).
struct CIGrModel : GrIdObject {
    u32 queuedCount = 0;
    u32 layer = 0;
    GrTransSnapshot* snapshot = nullptr;
    CIGrLightZone* lightZone = nullptr;
    CIGrLightZone* extraLightZone = nullptr;
    Array<GrModelPart> parts;
    GrTransformData transforms;
    u32 cacheCount = 0;
    u32 tag = 0;
    Array<GrMatrix> bumpMatrices;
    Array<GrMatrix> texTransforms;
    // The line of text a glyph model draws, terminated (empty for any other model).
    Array<wchar> text;

    CIGrModel();
    ~CIGrModel() override;
    // A model still queued for render or cached is not destroyed (fatal).
    void DeletingDestroy(u32 flags) override;
};

// The bytes at the start of a model record that hold its fields read every frame.
constexpr u32 kModelHotBytes = 192;
// Asks for those bytes of a model record (any address: nothing is read).
inline void IGrModelPrefetch(const void* model) {
    for (u32 b = 0; b < kModelHotBytes; b += 64) __builtin_prefetch((const u8*)model + b);
}

HGrModel GrModelCreate(u32 count, const HGrGeoset* geometry, const HGrMaterial* materials, const u32* visible,
                       const u32* colours);
HGrModel GrModelCreateTransformed(u32 count, const HGrGeoset* geosets, HGrMaterial material, const GrVec4* row0,
                                  const GrVec4* row1, const GrVec4* row2, const GrVec3* texRow0,
                                  const GrVec3* texRow1, u32 texModes);
HGrModel GrModelClone(HGrModel model);
u32 GrModelIntersectRay(HGrModel model, const GrVec3* origin, const GrVec3* direction, f32 slope, f32* distance,
                        u32 flags);
void GrModelPushTransform(HGrModel model, u32 source);
void GrModelSetTransform(HGrModel model, u32 source);
void GrModelSetTexTransform(HGrModel model, u32 index);
void GrModelSetBumpTransform(HGrModel model, u32 index);
u32 GrModelSetTransformCurrent(HGrModel model);
GrTransSnapshot* GrModelsSetTransformCurrent(u32 count, const HGrModel* models);
void GrModelSetPartGeoset(HGrModel model, u32 part, HGrGeoset geometry);
void GrModelSetGeosets(HGrModel model, u32 count, const HGrGeoset* geometry);
void GrModelSetPartMaterial(HGrModel model, u32 part, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
void GrModelSetPartColor(HGrModel model, u32 part, const u32* colour);
void GrModelSetColor(HGrModel model, const u32* colour);
void GrModelSetAlpha(HGrModel model, u8 alpha);
void GrModelSetPartVisible(HGrModel model, u32 part, u32 visible);
void GrModelSetVisible(HGrModel model, u32 visible);
void GrModelSetPartConstant(HGrModel model, u32 part, const void* key, const u32 value[4]);
void GrModelSetLayer(HGrModel model, u32 layer);
void GrModelSetTag(HGrModel model, u32 tag);
// The line of text a glyph model (GrFontBuildModel) draws; null for any other model.
const wchar* GrModelGetText(HGrModel model);
void GrModelsSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone);
void GrModelsSetDefaultLightZone(u32 count, const HGrModel* models);
void GrModelsAddCacheRef(u32 count, const HGrModel* models);
void GrModelsReleaseCacheRef(u32 count, const HGrModel* models);

// ---- inside the core ----
CIGrModel* IGrModelFromHandle(HGrModel model);
// A model of already-checked objects (one reference, no handle).
CIGrModel* IGrModelCreate(u32 count, HandleObject* const* geometry, CIGrMaterial* const* materials,
                          const u32* visible, const u32* colours);
HGrModel IGrModelWrap(CIGrModel* model);
void IGrModelSetLayer(CIGrModel* model, u32 layer);
void IGrModelResetTransform(CIGrModel* model, u32 source);
// Runs the combiner when the transforms changed or the model has dynamic parts.
void IGrModelUpdate(CIGrModel* model);
// The part's transform range: its group count and first slot.
void IGrModelGetPartTransforms(CIGrModel* model, u32 part, u32* count, const GrMatrix** first);
// The world spheres, one per group.
const GrBounds* IGrModelGetSpheres(CIGrModel* model, u32* count);
// The number of model transforms the geometry needs.
u32 IGrModelGetSourceCount(CIGrModel* model);

// Core services slot 19.
u32 GrModelGetTag(u32 modelId);
