// Value pools and the agents' status records.
#include "ChCli/CharPool.h"

#include "Base/Rtl/EdError.h"
#include "Engine/Agent/Ag.h"

namespace {

// Keeps each pool as a sample (a value, its time and a rate per second) and works out the present
// value on demand, so nothing has to tick. Changes to maximum or rate first advance the sample to
// the present, so that time already passed is counted under the old terms. The agent's record
// turns coded updates into these operations on its pools, stamped with the server time.
const char kSrc[] = "CharPool";

// The milliseconds from the sample to t. The clock may wrap, so the difference is signed;
// a time before the sample (the server clock was reset) counts as no time at all.
float Elapsed(const CharPool* pool, u32 t) {
    // Unsigned subtraction carries across the wrap: from 0xFFFFFFFB to 5 is 10 ms.
    i32 dt = (i32)(t - pool->time);
    return dt > 0 ? (float)dt : 0.0f;
}

}  // namespace

void CharPoolInit(CharPool* pool) { *pool = CharPool{1.0f, 1.0f, 0.0f, 0}; }

// Leaves the sample untouched. Draining stops at 0, but a value already negative stays put instead
// of sinking: 10 at rate -5 after 3 s gives 0, while -3 gives -3.
float CharPoolValueAt(const CharPool* pool, u32 t) {
    float v = pool->value + Elapsed(pool, t) * 0.001f * pool->rate;
    if (v > pool->maximum) return pool->maximum;
    float floor = pool->value < 0.0f ? pool->value : 0.0f;
    if (v < floor) return pool->value > 0.0f ? 0.0f : pool->value;
    return v;
}

float CharPoolSetFrom(CharPool* pool, u32 t, float base, float delta, bool floor) {
    float v = base + delta;
    pool->time = t;
    pool->value = v;
    if (v > pool->maximum) {
        pool->value = pool->maximum;
    } else if (floor) {
        float low = base < 0.0f ? base : 0.0f;
        if (v < low) pool->value = base <= 0.0f ? base : 0.0f;
    }
    return pool->value;
}

// Elapsed must be read before CharPoolSetFrom overwrites the sample time.
void CharPoolAdvance(CharPool* pool, u32 t) {
    float dt = Elapsed(pool, t);
    CharPoolSetFrom(pool, t, pool->value, dt * 0.001f * pool->rate, true);
}

void CharPoolSetFraction(CharPool* pool, u32 t, float fraction) {
    if (fraction > 1.0f) EdAssertFail("", kSrc, ED_LINE(48));
    pool->value = fraction * pool->maximum;
    pool->time = t;
}

void CharPoolSetValue(CharPool* pool, u32 t, float value) {
    pool->value = value < pool->maximum ? value : pool->maximum;
    pool->time = t;
}

u32 CharPoolSetMaximum(CharPool* pool, u32 t, u32 maximum, bool keep) {
    if (!maximum) EdAssertFail("", kSrc, ED_LINE(59));
    float m = (float)maximum;
    if (m == pool->maximum) return 0;
    CharPoolAdvance(pool, t);
    float d = m - pool->maximum;
    pool->maximum = m;
    // Moves the value along with the maximum, capped at the new one: 90 of 100 becomes 110 of 120,
    // or 70 of 80. A small value can turn negative: 10 of 100 becomes -10 of 80.
    if (keep) pool->value += (d <= 0.0f || d < m - pool->value) ? d : m - pool->value;
    return 1;
}

u32 CharPoolSetRate(CharPool* pool, u32 t, float rate) {
    if (rate == pool->rate) return 0;
    // Without this step the time since the sample would be counted at the new rate.
    CharPoolAdvance(pool, t);
    pool->rate = rate;
    return 1;
}

void ChCliAgentPools::Init() {
    for (CharPool& p : pools) CharPoolInit(&p);
    flags = 0;
}

void ChCliAgentPools::SetPool1(float valueFraction, float rateFraction) {
    u32 t = AgGetServerTime();
    CharPoolSetValue(&pools[1], t, valueFraction * pools[1].maximum);
    CharPoolSetRate(&pools[1], t, rateFraction * pools[1].maximum);
}

void ChCliAgentPools::OnUpdate(u32 code, u32 value) {
    u32 t = AgGetServerTime();
    // While bit 0x10 is set, a new maximum does not shift the values that SetFlags put at zero.
    bool keep = !(flags & 0x10);
    switch (code) {
    case 32:
        CharPoolSetFraction(&pools[2], t, 1.0f);
        CharPoolSetRate(&pools[2], t, 0.0f);
        break;
    case 41:
        CharPoolSetMaximum(&pools[0], t, value, keep);
        CharPoolSetMaximum(&pools[1], t, value, keep);
        break;
    case 42: CharPoolSetMaximum(&pools[2], t, value, keep); break;
    default: break;
    }
}

void ChCliAgentPools::OnEffect(u32 code, float f) {
    u32 t = AgGetServerTime();
    switch (code) {
    case 16:
    case 55: CharPoolSetFrom(&pools[2], t, CharPoolValueAt(&pools[2], t), f * pools[2].maximum, true); break;
    case 33: CharPoolSetFraction(&pools[0], t, f); break;
    case 34: CharPoolSetFraction(&pools[2], t, f); break;
    case 43: CharPoolSetRate(&pools[0], t, f * pools[0].maximum); break;
    case 44: CharPoolSetRate(&pools[2], t, f * pools[2].maximum); break;
    case 52:
    case 62: {
        // Starts from the lower of the two pools: 60 and 50 with f = -0.1 and maximum 100 leave
        // pool 0 at 40. Pool 1 is unchanged.
        float a = CharPoolValueAt(&pools[0], t), b = CharPoolValueAt(&pools[1], t);
        CharPoolSetFrom(&pools[0], t, a < b ? a : b, f * pools[0].maximum, true);
        break;
    }
    default: break;
    }
}

void ChCliAgentPools::SetFlags(u32 value) {
    flags = value;
    // Setting the bit empties and stops every pool; clearing it later restores nothing.
    if (!(value & 0x10)) return;
    u32 t = AgGetServerTime();
    for (CharPool& p : pools) {
        CharPoolSetFraction(&p, t, 0.0f);
        CharPoolSetRate(&p, t, 0.0f);
    }
}
