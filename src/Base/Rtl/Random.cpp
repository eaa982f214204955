// Random numbers.
#include "Base/Rtl/Random.h"

#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

// The process context's generator; never freed.
RandomGenerator s_processGenerator = {RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W,
                                      RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W};

void* RandomCreate() {
    RandomGenerator* g = (RandomGenerator*)MemAlloc(sizeof(RandomGenerator), 0, "Random", ED_LINE(48));
    g->seedZ = g->z = RANDOM_DEFAULT_SEED_Z;
    g->seedW = g->w = RANDOM_DEFAULT_SEED_W;
    return g;
}

void RandomDestroy(void* object) {
    if (object != &s_processGenerator) MemFree(object);
}

struct RandomRegister {
    RandomRegister() {
        PropSetCreator(PROP_SLOT_RANDOM, RandomCreate);
        PropSetDestroyer(PROP_SLOT_RANDOM, RandomDestroy);
        // Static initialisation runs without a thread context: this fills the process context.
        PropSet(PROP_SLOT_RANDOM, &s_processGenerator);
    }
} s_randomRegister;

RandomGenerator* RandomGet(int line) {
    RandomGenerator* g = (RandomGenerator*)PropGet(PROP_SLOT_RANDOM);
    if (!g) EdAssertFail("generator", "Random", line);
    return g;
}

u32 RandomStep(RandomGenerator* g) {
    g->w = 36969 * (g->w & 0xFFFF) + (g->w >> 16);
    if (g->w == 0) g->w = RANDOM_DEFAULT_SEED_W;
    g->z = 18000 * (g->z & 0xFFFF) + (g->z >> 16);
    if (g->z == 0) g->z = RANDOM_DEFAULT_SEED_Z;
    return (g->w << 16) + g->z;
}

}  // namespace

void RandomSeed(u32 seedZ, u32 seedW) {
    RandomGenerator* g = RandomGet(ED_LINE(391));
    if (seedZ == 0) seedZ = RANDOM_DEFAULT_SEED_Z;
    if (seedW == 0) seedW = RANDOM_DEFAULT_SEED_W;
    g->seedZ = g->z = seedZ;
    g->seedW = g->w = seedW;
}

u32 RandomU32() { return RandomStep(RandomGet(ED_LINE(404))); }

u32 RandomRange(u32 lo, u32 hi) {
    u32 v = RandomStep(RandomGet(ED_LINE(416)));
    u32 span = hi - lo;
    return span ? lo + v % span : lo;
}

namespace {

// Single-precision 0x2F7FFFFF: just below 2^-32, so the product stays below 1.
float RandomUnitScale() {
    u32 bits = 0x2F7FFFFF;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The draw times the scale, both in single precision: the draw is rounded to a float first
// and the product is rounded once more.
float RandomUnit(u32 v) { return (float)v * RandomUnitScale(); }

}  // namespace

float RandomFloat() { return RandomUnit(RandomStep(RandomGet(ED_LINE(429)))); }

float RandomFloatRange(float lo, float hi) {
    float unit = RandomUnit(RandomStep(RandomGet(ED_LINE(441))));
    // Rounded before the sum: a fused multiply-add would round once and give other values.
    volatile float scaled = unit * (hi - lo);
    return lo + scaled;
}

void RandomStream::Seed(u32 value) {
    seed = value ? value : 123459876;
    state = seed;
}

u32 RandomStream::Next() {
    u32 s = state * 48271u - (state / 44488u) * 0x7FFFFFFFu;
    if (s & 0x80000000u) s += 0x80000000u;
    if (s == 0) s = 0x075BD924;
    state = s;
    return s;
}

float RandomStream::NextFloat() { return (float)Next() * (1.0f / 2147483648.0f); }

u32 RandomStream::Range(u32 lo, u32 hi) {
    u32 v = Next();
    u32 span = hi - lo + 1;  // 0 for the full 32-bit range
    return span ? lo + v % span : lo + v;
}
