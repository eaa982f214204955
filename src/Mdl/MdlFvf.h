// The vertex format of model geosets: a compact code of its own, converted to GrFvf for the
// graphics core, and the interleaving of separate component arrays into vertices.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

enum : u32 {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_PALETTE = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_COLOUR = 0x8,
    MDL_FVF_TEX0 = 0x10,  // set k: MDL_FVF_TEX0 << k, k < 8
    MDL_FVF_EXTRA1 = 0x1000,
    MDL_FVF_EXTRA2 = 0x2000,
};

// The model format of a geoset with the components, and its vertex size.
u32 MdlFvfMake(u32 withNormals, u32 withExtra1, u32 withExtra2, u32 paletteWanted, u32 texSets, u32 boneGroups,
               u32* vertexSize);
GrFvf MdlFvfToGrFvf(u32 modelCode);

// Fills count vertices of the GrFvf layout from the component arrays (null where the code
// lacks the component); the palette index is the vertex's bone group along the run lengths.
void MdlFvfInterleave(void* vertices, GrFvf code, u32 vertexSize, u32 count, const float* positions,
                      const float* normals, const float* extra1, const float* extra2, const float* const* texSets,
                      u32 boneGroups, const u16* runLengths);

// 1 when every texture coordinate below byteLimit of the two vertices agrees within 1/256.
u32 MdlFvfUvEqual(GrFvf code, u32 byteLimit, const void* a, const void* b);
