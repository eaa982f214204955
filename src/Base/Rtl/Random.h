// Random numbers: a multiply-with-carry generator per property context (slot 0) and a
// separately seeded Park-Miller stream for reproducible sequences.
#pragma once
#include "Base/Rtl/Types.h"

// The context generator kept in property slot 0.
struct RandomGenerator {
    u32 seedZ;
    u32 seedW;
    u32 z;
    u32 w;
};

enum : u32 {
    RANDOM_DEFAULT_SEED_Z = 0x1F123BB5,
    RANDOM_DEFAULT_SEED_W = 0x159A55E5,
};

// The calling thread's context generator (a missing one is a broken invariant).
void RandomSeed(u32 seedZ, u32 seedW);  // a zero seed is replaced by the default
u32 RandomU32();
u32 RandomRange(u32 lo, u32 hi);                // [lo, hi); an empty range gives lo
float RandomFloat();                            // [0, 1)
float RandomFloatRange(float lo, float hi);     // lo + [0, 1) * (hi - lo)

struct RandomStream {
    u32 seed;
    u32 state;

    void Seed(u32 value);           // 0 seeds 123459876
    u32 Next();                     // 1 .. 2^31 - 1
    float NextFloat();              // next state * 2^-31
    u32 Range(u32 lo, u32 hi);      // [lo, hi]
};
