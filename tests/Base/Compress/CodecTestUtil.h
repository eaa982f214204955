// Shared helpers of the codec tests: sample inputs, the log capture and assertion checks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Support/TestAssert.h"

namespace codectest {

inline std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (auto& b : v) b = (u8)rng();
    return v;
}

// Words, spaces and punctuation, like chat logs or text files.
inline std::vector<u8> TextLike(size_t n, u32 seed) {
    static const char* words[] = {"the",   "guild", "of",    "Duskmere", "sword",  "moon",  "quest",
                                  "and",   "river", "stone", "a",        "player", "north", "gate",
                                  "dark",  "light", "ember", "keeper",   "to",     "is",    "mountain"};
    std::mt19937 rng(seed);
    std::vector<u8> v;
    while (v.size() < n) {
        const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        v.insert(v.end(), w, w + strlen(w));
        u32 r = rng() % 16;
        v.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
    }
    v.resize(n);
    return v;
}

// Records of small integers and floats, like game data tables.
inline std::vector<u8> BinaryLike(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v;
    u32 id = 1000;
    while (v.size() < n) {
        id += 1 + rng() % 3;
        u32 rec[6] = {id, (u32)(rng() % 16), 0, (u32)(rng() % 1000), 0x3F800000u + (u32)(rng() % 256) * 0x10000u,
                      0xFFFFFFFFu};
        for (u32 x : rec)
            for (int k = 0; k < 4; k++) v.push_back((u8)(x >> (8 * k)));
    }
    v.resize(n);
    return v;
}

// A newer version of data: a few bytes changed, runs inserted and removed.
inline std::vector<u8> Edited(const std::vector<u8>& base, u32 edits, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v = base;
    for (u32 e = 0; e < edits && !v.empty(); e++) {
        size_t at = rng() % v.size();
        switch (rng() % 3) {
            case 0: v[at] ^= (u8)(1 + rng() % 255); break;
            case 1: {
                std::vector<u8> ins = RandomBytes(1 + rng() % 40, rng());
                v.insert(v.begin() + at, ins.begin(), ins.end());
                break;
            }
            default: v.erase(v.begin() + at, v.begin() + std::min(v.size(), at + 1 + rng() % 40)); break;
        }
    }
    return v;
}

}  // namespace codectest
