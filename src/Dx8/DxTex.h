// Texture records of a Direct3D 8 device: one per core texture drawn with, its format chosen
// from the core's candidates, uploaded level by level, bound to stages, counted against the
// video memory budget, and made again after a reset.
#pragma once
#include <memory>

#include "Dx9/Dx9Tex.h"
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

// The device's texture group.
struct DxTexDev {
    std::unique_ptr<DxTexDevice> view;  // the texture code's view of the device, made on first use
};

// The texture code's view of the device.
DxTexDevice* DxTexView(DxDevice* dev);

// After each device creation or reset: the format query (which clears and sets caps 0x80000
// and 0x100000) and the default-pool objects of the textures made again.
void DxTexRebuild(DxDevice* dev);
// Before a reset: the default-pool objects released.
void DxTexReleaseDefaultPool(DxDevice* dev);
// DestroyDevice: every record freed.
void DxTexDestroyAll(DxDevice* dev);
// The level-0 surface of a texture (referenced), its format and size -> a result code.
u32 DxTexGetSurface(DxDevice* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                    IDirect3DSurface8** surface);
// ReleaseResource kind 11 (asserts that the texture is not the render target).
void DxTexRelease(DxDevice* dev, u32 id);
void DxTexMarkResident(DxDevice* dev, const DdiResidentTextures* record);
void DxTexUpdateRect(DxDevice* dev, u32 id, u32 x0, u32 y0, u32 x1, u32 y1);
// End of frame, given the frame's surface bytes.
void DxTexEndFrame(DxDevice* dev, u32 surfaceBytes);
void DxTexSetDetail(DxDevice* dev, u32 detail);
// Every stage that has a texture is set to none (draw execution at the end of a batch, and
// the pass check before ValidateDevice).
void DxTexUnbindAll(DxDevice* dev);
// Binds the textures of a draw to stages 0..count-1 (id -1: none), touching them with the
// draw's priority.
void DxTexBindStages(DxDevice* dev, u32 count, const u32* ids, float priority);
