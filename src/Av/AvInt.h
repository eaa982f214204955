// The avatar layer's parts as they call each other.
#pragma once
#include "Av/Av.h"
#include "Base/Rtl/Array.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

// Releases every item avatar (the avatar layer's end).
void AvItemsRelease();
// The services the client installs (zeroed entries answer 0).
const AvServices* AvGetServices();

// ---- projectiles: missiles flying along an arc that clears the terrain ----
struct AvProj;
// Starts a projectile of the model file from one point to another in the flight time (> 0);
// user flags bit 0: the model flies backwards. Null when it cannot fly (no time, model not
// cached yet, no position, under 12 or over 5000 units apart, no arc found).
AvProj* AvProjLaunch(const wchar* modelFile, const GrVec3* from, const GrVec3* to, f32 flightTime, u32 userFlags);
// The streak type (0 none, 1..11) the projectile trails from its first update.
void AvProjSetStreak(AvProj* proj, u32 type);
// Advances every projectile and appends their models; the landed ones play their impact
// sound and are released. Returns 1.
u32 AvProjUpdateAll(Array<HGrModel>* models, f32 seconds);
void AvProjShutdown();
// Until the streak and sound parts call their own functions: the calls a projectile makes on
// its first update with a streak type, and on landing (event 0 at the landing point).
void AvProjSetStreakStarter(void (*start)(u32 type, HModel model, f32 lifetime));
void AvProjSetImpactSound(void (*play)(HModel model, u32 event, const GrVec3* at));
// Test seam: a flying projectile's arc z(t) = start.z + vz t + k t² and horizontal speed.
struct AvProjState {
    GrVec3 start, target;
    f32 time, elapsed, vx, vy, vz, k;
    u32 streak;
    HModel model;
};
void AvProjGetState(const AvProj* proj, AvProjState* out);
u32 AvProjTestCountFlying();
