// The full-screen passes of post-processing: their material data (a vertex program that
// spreads the unit quad over the screen and one pixel program per pass, in the graphics
// core's material data for the Direct3D 9 back end) and the constants each pixel program
// reads.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"

enum PostProcShading : u32 {
    POSTPROC_SHADE_DOWNSAMPLE,  // target 3 into target 1: bright areas kept
    POSTPROC_SHADE_BLUR_A,      // horizontal
    POSTPROC_SHADE_BLUR_B,      // vertical
    POSTPROC_SHADE_COPY,
    POSTPROC_SHADE_BLOOM,
    POSTPROC_SHADE_BLOOM_ALT,
    POSTPROC_SHADE_SATURATION,
    POSTPROC_SHADE_TINT,
    POSTPROC_SHADE_MOTION,   // the previous frame zoomed, blended over the new one by its alpha
    POSTPROC_SHADE_DISTORT,  // the tint composite on a grid whose vertices move
    POSTPROC_SHADES
};

// The material data of a pass shading; its textures are the pass's sources in order.
std::vector<u8> PostProcPassData(u32 shading);
// How many source textures the shading samples (1 or 2).
u32 PostProcPassSources(u32 shading);
