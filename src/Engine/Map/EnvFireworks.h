// A fireworks show: camera-facing particles in four lists (flashes and ring bursts, sphere
// bursts, smoke trails, one unused), rockets launched at random intervals from three
// launchers, and a directional light that flashes in the colour of the latest burst.
#pragma once
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"
#include "Snd/Snd.h"

struct FwParticle {
    Vec3 position, velocity, acceleration;
    float age, lifetime, startSize, endSize;
    u8 colour[4];  // blue, green, red, alpha
    u32 flash;     // lights the flash
    float fadeIn, hold;
};

struct FwRocket {
    u32 kind;  // 0 flash, 1 ring, 2 sphere
    float time, trail;
    Vec3 ground, launch;
    u32 done;
};

struct FwShow {
    HGrDynaset sets[4] = {};
    std::vector<FwRocket> rockets;
    HGrLight light = nullptr;
    u32 flashInUse = 0;
    HGrModel model = nullptr;
    float countdown[3] = {};
    std::vector<FwParticle> lists[4];
    HSound sound = nullptr;
    u32 palette = 0;
    Vec3 lightDirection = {0, 0, 1};
    u8 lightColour[3] = {};
    float lightIntensity = 0;
};

enum : u32 { FW_MAX_ROCKETS = 19 };

FwShow* FwShowCreate(const wchar* const textures[4], const wchar* sound, u32 palette);
void FwShowUpdate(FwShow* show, const Vec3* camera, float elapsed, const Vec3* view);
void FwShowDraw(FwShow* show, Array<HGrModel>* list);
void FwShowDestroy(FwShow* show);
// Rockets alive in every show of the process.
u32 FwLiveRockets();
// The alpha factor of a particle at life fraction f with fade-in i and hold h.
float FwAlphaFactor(float f, float fadeIn, float hold);
