// Textures (the least the device, the render queue and the builders need so far: texture
// data with its resident id behind shared handle objects).
#include "Gr/GrTexture.h"

#include "Base/Rtl/Mem.h"

CIGrTextureData::~CIGrTextureData() { GrIdUnregister(this); }

CIGrTexture::~CIGrTexture() {
    if (refcount != 0) EdAssertFail("", "GrTexture", __LINE__);
    GrReleaseSafe(data);
}

CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    auto* t = static_cast<CIGrTexture*>(HandleGetObject(texture, GR_KEY_TEXTURE));
    if (!t) EdAssertFail("", "GrTexture", __LINE__);
    return t;
}

u32 IGrTextureGetId(CIGrTexture* texture) { return texture->data ? texture->data->id : GR_ID_NONE; }

HGrTexture GrTextureCreate(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags) {
    if (!pixels || format > 22 || !size || !size[0] || !size[1] || !levels) EdAssertFail("", "GrTexture", __LINE__);
    GrCheckInteractive("GrTexture", __LINE__);
    auto* data = new (MemAlloc(sizeof(CIGrTextureData), 0, "GrTexture", __LINE__)) CIGrTextureData();
    GrIdRegister(data, GR_KIND_TEXTURE);
    data->format = format;
    data->width = size[0];
    data->height = size[1];
    data->levels = levels;
    data->flags = flags;
    auto* t = new (MemAlloc(sizeof(CIGrTexture), 0, "GrTexture", __LINE__)) CIGrTexture();
    GrRef(data);
    t->data = data;
    return HandleCreate(t, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

void GrTextureSendChangedRegions() {}
void GrTextureResetWork() {}
void GrTextureFramePasses() {}
