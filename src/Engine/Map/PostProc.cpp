// The post-processing pass's state.
#include "Engine/Map/PostProc.h"

namespace {

u32 g_ready;
float g_factors[2];

}  // namespace

void PostProcInit() { g_ready = 1; }
void PostProcShutdown() { g_ready = 0; }
u32 PostProcIsReady() { return g_ready; }
HGrTexture PostProcGetTarget() { return nullptr; }

void PostProcSetFactors(float first, float second) {
    g_factors[0] = first;
    g_factors[1] = second;
}

void PostProcUpdate(float) {}
