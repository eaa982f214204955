// A deterministic pseudo-random generator for test data.
#pragma once
#include "Base/Rtl/Types.h"

namespace dmtest {

struct Rng {
    u32 s;
    explicit Rng(u32 seed) : s(seed) {}
    u32 Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

}  // namespace dmtest
