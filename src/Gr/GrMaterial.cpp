// Materials (the least the device, the models and the render queue need so far: one
// material object per creation carrying its draw state).
#include "Gr/GrMaterial.h"

#include "Base/Rtl/Mem.h"
#include "Gr/GrId.h"

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* m = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    if (!m) EdAssertFail("", "GrMaterial", __LINE__);
    return m;
}

void IGrMaterialGetDrawState(CIGrMaterial* m, u32* stageBlockId, u32* blockFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder) {
    *stageBlockId = m->stageBlockId;
    *blockFlags = m->blockFlags;
    *textureSetId = m->textureSetId;
    *materialFlags = m->materialFlags;
    *sortOrder = m->sortOrder;
}

u32 IGrMaterialGetTexturesNeeded(CIGrMaterial* m) { return m->texturesNeeded; }
u32 IGrMaterialGetTransformsNeeded(CIGrMaterial* m) { return m->transformsNeeded; }
u32 IGrMaterialIsUsable(CIGrMaterial* m) { return m->usable; }
void IGrMaterialMarkResident(CIGrMaterial* m, u32 deviceId, u32 setting, f32 weight) {}

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder) {
    if (!count || !textures || !ops || sortOrder > 16) EdAssertFail("", "GrMaterial", __LINE__);
    auto* m = new (MemAlloc(sizeof(CIGrMaterial), 0, "GrMaterial", __LINE__)) CIGrMaterial();
    m->materialFlags = flags;
    m->sortOrder = sortOrder ? sortOrder : 2;
    m->texturesNeeded = count;
    return HandleCreate(m, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
}

void GrMaterialFrameStep() {}
