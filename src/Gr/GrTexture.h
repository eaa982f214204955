// Textures: shared pixel data behind handle objects, with the resident id (kind 11) that
// command records and the back ends name them by.
#pragma once
#include "Gr/GrInt.h"

// The texture data several handle objects may share (an id object of kind 11).
struct CIGrTextureData : GrIdObject {
    u32 format = 23;  // ImgFormat, 23 = none
    u32 width = 0;
    u32 height = 0;
    u32 levels = 0;
    u32 flags = 0;

    ~CIGrTextureData() override;
};

// The handle object behind HGrTexture and HGrTextureCube.
struct CIGrTexture : HandleObject {
    CIGrTextureData* data = nullptr;

    ~CIGrTexture() override;
};

// The handle object of a texture handle (key 'grtx'); a handle that does not resolve is
// fatal.
CIGrTexture* IGrTextureFromHandle(HGrTexture texture);
// The current resident id of the texture's data.
u32 IGrTextureGetId(CIGrTexture* texture);

HGrTexture GrTextureCreate(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags);

// Hooks of the device: at each flush the changed rectangles go to the devices that hold
// the textures; at frame end the work counter is reset, then the file and job passes run.
void GrTextureSendChangedRegions();
void GrTextureResetWork();
void GrTextureFramePasses();
