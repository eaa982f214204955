// Value pools: a bounded quantity that changes at a rate, kept as one sample (the value at a
// server time) and computed on demand for any later time.
#pragma once
#include "Base/Rtl/Types.h"

struct CharPool {
    float value;
    float maximum;
    float rate;  // per second
    u32 time;    // server milliseconds of the sample
};

void CharPoolInit(CharPool* pool);  // {1, 1, 0, 0}
float CharPoolValueAt(const CharPool* pool, u32 t);
void CharPoolAdvance(CharPool* pool, u32 t);
float CharPoolSetFrom(CharPool* pool, u32 t, float base, float delta, bool floor);
void CharPoolSetFraction(CharPool* pool, u32 t, float fraction);
void CharPoolSetValue(CharPool* pool, u32 t, float value);
// 1 when the maximum changed; keep moves the value by the maximum's change.
u32 CharPoolSetMaximum(CharPool* pool, u32 t, u32 maximum, bool keep);
u32 CharPoolSetRate(CharPool* pool, u32 t, float rate);

// An agent's three pools and its server flags word (bit 4 dead, bit 8 immobile).
struct ChCliAgentPools {
    CharPool pools[3];
    u32 flags;

    void Init();
    void SetPool1(float valueFraction, float rateFraction);
    void OnUpdate(u32 code, u32 value);
    void OnEffect(u32 code, float value);
    void SetFlags(u32 flags);
};
