// Vertex formats of the Direct3D 8 back end.
#include "Dx8/DxFvf.h"

#include "Base/Rtl/EdError.h"
#include "Dx9/Dx9Buffer.h"

// Turns a core vertex format into its Direct3D 8 code and sums the stride of such a code.
u32 DxFvfToDirect3D(u32 f) {
    if (f & (GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME)) EdAssertFail("", "DxFvf.cpp", __LINE__);
    return FvfToDirect3DWith(f, DXFVF_XYZB1 | DXFVF_LASTBETA_UBYTE4);
}

// Code 0x152 (position, normal, diffuse, one texture set) gives 12 + 12 + 4 + 8 = 36 bytes.
u32 DxFvfStride(u32 code) {
    u32 position = code & 0xE;
    u32 s = position == DXFVF_XYZ ? 12 : position == DXFVF_XYZB1 ? 16 : 0;
    if (code & DXFVF_NORMAL) s += 12;
    if (code & DXFVF_DIFFUSE) s += 4;
    return s + 8 * (code >> DXFVF_TEXCOUNT_SHIFT & 0xF);
}
