// The dependency table under any table file: parsed into the table and, when it loads,
// listed and expanded from the bases its own words name; parsed again as a pair list. No
// input may end the process or make the expansion run away.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Net/Fc/FcInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    FcDepClear();
    u32 bytes = (u32)size;
    if (FcDepParse(bytes, data) == 0) {
        Array<FcPair> all;
        FcDepListAll(&all);
        Array<FcPair> pairs;
        for (u32 at = 4; at + 4 <= bytes && pairs.count < 8; at += 12) {
            u32 base;
            memcpy(&base, data + at, 4);
            pairs.Add(FcPair{0, base});
        }
        FcDepExpandState* state = nullptr;
        FcDepExpand(&pairs, &state, 0);
        pairs.count = 0;
        for (u32 i = 0; i < all.count && i < 4; i++) pairs.Add(all.data[i]);
        FcDepExpand(&pairs, &state, 1);
        FcDepFreeExpandState(state);
    }
    Array<FcPair> sorted;
    FcDepParsePairs(bytes, data, &sorted);
    FcDepClear();
    return 0;
}
