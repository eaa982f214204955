// Vertex formats of the Direct3D 8 back end: the Direct3D 8 vertex format code of a core
// vertex format and its stride.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    DXFVF_XYZ = 0x2,
    DXFVF_XYZB1 = 0x6,
    DXFVF_NORMAL = 0x10,
    DXFVF_DIFFUSE = 0x40,
    DXFVF_LASTBETA_UBYTE4 = 0x1000,
    DXFVF_TEXCOUNT_SHIFT = 8,
};

// A core format with a tangent, binormal or packed frame has no Direct3D 8 code (assertion).
u32 DxFvfToDirect3D(u32 grFormat);
u32 DxFvfStride(u32 d3dFormat);
