// Materials: how a model part is drawn (textures, stage ops, render-state flags, sort
// order). Texture sets, stage blocks and materials are interned: equal ones exist once.
// Models and the render queue read a material's draw state.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Gr/GrInt.h"

struct CIGrTexture;

// A texture set (an id object of kind 0): the textures of a material, in order.
struct GrTextureSet : GrIdObject {
    Array<CIGrTexture*> textures;  // one reference each
    Array<u32> ids;                // their textures' current resident ids
    u32 cubeMask = 0;
    u32 allReady = 0;
    HashLinks node;

    ~GrTextureSet() override;
};

// A stage block (an id object of kind 8): how the stages combine. Plain blocks come from
// per-stage tables; the other kinds are built by their own creation calls.
struct GrStageBlock : GrIdObject {
    u32 blockKind = 0;  // GR_BLOCK_KIND_*
    u32 blockFlags = 0;
    u32 texturesNeeded = 0;
    u32 transformsNeeded = 0;
    HashLinks node;

    // The residency mask for a setting (0..3): bit i = texture i; -1 for every texture.
    virtual u32 ResidencyMask(u32 index) { return 0xFFFFFFFF; }
};

enum : u32 {
    GR_BLOCK_KIND_PLAIN = 0,
    GR_BLOCK_KIND_FILE = 1,
    GR_BLOCK_KIND_MAPPED = 2,
    GR_BLOCK_KIND_PROGRAMMED = 3,
};

// A plain stage block: per-stage op, texture slot, transform slot and stage flags.
struct GrPlainBlock : GrStageBlock {
    Array<u32> ops;
    Array<i32> textureSlots;
    Array<i32> transformSlots;
    Array<u32> stageFlags;

    ~GrPlainBlock() override;
};

struct CIGrMaterial : HandleObject {
    GrTextureSet* textureSet = nullptr;  // one reference
    u32 materialFlags = 0;
    u32 stageBlockPending = 0;
    GrStageBlock* stageBlock = nullptr;  // one reference
    u32 sortOrder = 2;                   // 1..16
    u32 usable = 1;
    u32 resolved = 1;
    HashLinks node;

    ~CIGrMaterial() override;
};

// The material of a handle (key 'grmt'); a handle that does not resolve is fatal.
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
void IGrMaterialGetDrawState(CIGrMaterial* material, u32* stageBlockId, u32* blockFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder);
u32 IGrMaterialGetTexturesNeeded(CIGrMaterial* material);
u32 IGrMaterialGetTransformsNeeded(CIGrMaterial* material);
u32 IGrMaterialIsUsable(CIGrMaterial* material);
// The material is drawn on the device: its textures become resident there, by the stage
// block's residency mask for the setting.
void IGrMaterialMarkResident(CIGrMaterial* material, u32 deviceId, u32 setting, f32 weight);

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder);
// The same with texture handle objects; the material object with a reference, no handle.
CIGrMaterial* IGrMaterialCreate(u32 count, CIGrTexture* const* textures, const u32* ops, const u32* stageFlags,
                                const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder);

// Frame-end hook of the device: every material file source in the load queue takes one
// load step.
void GrMaterialFrameStep();

// Core services slot 0.
void GrMatGetTextureIds(u32 textureSetId, u32* count, const u32** ids);
