// The vertex of the combining tests: position, palette word, normal, one texture set.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct MdlTestSkinVertex {
    float x, y, z;
    u32 palette;
    float nx, ny, nz, u, v;
};

const GrFvf kMdlTestSkinFvf = GR_FVF_POSITION | GR_FVF_PALETTE | GR_FVF_NORMAL | GR_FVF_TEX0;
