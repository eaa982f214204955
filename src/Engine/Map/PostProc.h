// Post-processing as its callers reach it: the least of it until the post-processing pass is
// built. It keeps its set-up state and factors; without a render target the callers draw
// straight to the screen.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

void PostProcInit();
void PostProcShutdown();
u32 PostProcIsReady();
// The render target the scene is drawn into, or null when the scene draws to the screen.
HGrTexture PostProcGetTarget();
void PostProcSetFactors(float first, float second);
// The per-frame smoothing with the elapsed seconds.
void PostProcUpdate(float seconds);
