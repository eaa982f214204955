// Post-processing: the finished frame drawn again through full-screen passes (bloom, motion
// blur, tint with saturation, distortion). The environment sets the resting values every
// frame, game effects and cinematics ask for targets, and a blend weight fades the whole
// effect in and out; every parameter glides towards its target with critically damped
// smoothing. The parameters are process-wide and live on the game thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

// Critically damped smoothing of one value: smoothing time, current, target, velocity.
struct SmoothDamp {
    float time = 1.0f;
    float current = 0;
    float target = 0;
    float velocity = 0;
};
// One step over dt seconds: w = 2 / T, x = w dt, k = 1 / (1 + x + x^2 / 2 + x^3 / 6).
void SmoothDampStep(SmoothDamp* s, float dt);

enum : u32 {
    POSTPROC_PASS_BLOOM = 1,
    POSTPROC_PASS_SECOND = 2,
    POSTPROC_PASS_MOTION = 4,
    POSTPROC_PASS_TINT = 8,
};

void PostProcInit();
void PostProcShutdown();
u32 PostProcIsReady();
void PostProcReset();

// The resting values (the environment every frame).
void PostProcSetDefaults(u32 alternate, float level);
void PostProcSetTintDefaults(const u8 colour[4], float f1, float f2);

// Targets (game effects, the cinematic script).
void PostProcBegin(float time);
void PostProcEnd(float time);
void PostProcSetLevel(float level);
void PostProcSetFactors(float first, float second);
void PostProcSetTint(const u8 colour[4], float f1, float f2);
void PostProcSetDistortion(float x, float y, float z);

// The per-frame smoothing with the elapsed seconds; computes the outputs and the passes.
void PostProcUpdate(float seconds);
// Draws the frame's models: the result of the device flush that ends the frame's drawing.
u32 PostProcRender(Array<HGrModel>* list, Array<HGrModel>* second, u32 clearColour, const u32* colour);
// Render target n (1, 2: the blurs, 3: the copy of the scene), or null.
HGrTexture PostProcGetTarget(u32 n = 3);

// The outputs of the last update.
struct PostProcOutputs {
    float blend;
    float level;
    float factors[2];
    float tintFactors[2];
    float tint[3];
    float phase;
    u32 passes;  // the needed-pass mask
};
void PostProcGetOutputs(PostProcOutputs* out);
