// Materials: how a model part is drawn (textures, stage ops, render-state flags, sort
// order). Models and the render queue read a material's draw state.
#pragma once
#include "Gr/GrInt.h"

struct CIGrMaterial : HandleObject {
    u32 stageBlockId = 0;
    u32 blockFlags = 0;
    u32 textureSetId = 0;
    u32 materialFlags = 0;
    u32 sortOrder = 2;
    u32 texturesNeeded = 0;
    u32 transformsNeeded = 0;
    u32 usable = 1;
};

// The material of a handle (key 'grmt'); a handle that does not resolve is fatal.
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
void IGrMaterialGetDrawState(CIGrMaterial* material, u32* stageBlockId, u32* blockFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder);
u32 IGrMaterialGetTexturesNeeded(CIGrMaterial* material);
u32 IGrMaterialGetTransformsNeeded(CIGrMaterial* material);
u32 IGrMaterialIsUsable(CIGrMaterial* material);
// The material is drawn on the device at this depth: its textures become resident there.
void IGrMaterialMarkResident(CIGrMaterial* material, u32 deviceId, u32 setting, f32 weight);

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder);

// Frame-end hook of the device: every material file source in the load queue takes one
// load step.
void GrMaterialFrameStep();
