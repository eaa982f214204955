// Vertex formats of the Direct3D 8 back end.
#include "Dx8/DxFvf.h"

u32 DxFvfToDirect3D(u32) { return 0; }
u32 DxFvfStride(u32) { return 0; }
