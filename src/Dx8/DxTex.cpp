// Texture records of a Direct3D 8 device.
#include "Dx8/DxTex.h"

#include "Dx8/DxDev.h"

void DxTexRebuild(DxDevice*) {}
void DxTexReleaseDefaultPool(DxDevice*) {}
void DxTexDestroyAll(DxDevice*) {}
u32 DxTexGetSurface(DxDevice*, u32, u32, u32, u32* format, u32 size[2], IDirect3DSurface8** surface) {
    *format = 0;
    size[0] = size[1] = 0;
    *surface = nullptr;
    return DDI_ERR_UNSUPPORTED;
}
void DxTexRelease(DxDevice*, u32) {}
void DxTexMarkResident(DxDevice*, const DdiResidentTextures*) {}
void DxTexUpdateRect(DxDevice*, u32, u32, u32, u32, u32) {}
void DxTexEndFrame(DxDevice*, u32) {}
void DxTexSetDetail(DxDevice*, u32) {}
void DxTexUnbindAll(DxDevice*) {}
void DxTexBindStages(DxDevice*, u32, const u32*, float) {}
