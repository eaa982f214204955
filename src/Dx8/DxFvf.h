// Vertex formats of the Direct3D 8 back end: the Direct3D 8 vertex format code of a core
// vertex format and its stride.
#pragma once
#include "Base/Rtl/Types.h"

u32 DxFvfToDirect3D(u32 grFormat);
u32 DxFvfStride(u32 d3dFormat);
