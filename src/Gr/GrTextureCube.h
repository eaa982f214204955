// Cube textures.
#pragma once
#include "Gr/GrTexture.h"

HGrTextureCube GrTextureCubeCreate(const void* pixels, u32 format, u32 size, u32 levels, u32 flags);
// The frame-end file pass of the cube textures.
void GrTextureCubeFramePass();
