// Cube textures (the least the builders need so far).
#include "Gr/GrTextureCube.h"

#include "Base/Rtl/Mem.h"

HGrTextureCube GrTextureCubeCreate(const void* pixels, u32 format, u32 size, u32 levels, u32 flags) {
    u32 sizes[2] = {size, size};
    return GrTextureCreate(pixels, format, sizes, levels, flags);
}

void GrTextureCubeFramePass() {}
