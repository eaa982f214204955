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

// A newer version of data: a few bytes changed, runs inserted and removed. The data is held
// in pieces of a few KiB, so that an edit moves little of it; the edits are those that the
// same calls on one flat vector would make.
inline std::vector<u8> Edited(const std::vector<u8>& base, u32 edits, u32 seed) {
    const size_t kPiece = 4096;
    std::vector<std::vector<u8>> pieces;
    for (size_t at = 0; at < base.size(); at += kPiece)
        pieces.emplace_back(base.begin() + at, base.begin() + std::min(base.size(), at + kPiece));
    size_t size = base.size();
    // The piece holding position at (the end of the last piece for at == size) and the offset.
    auto locate = [&](size_t at, size_t* offset) {
        size_t p = 0;
        while (p + 1 < pieces.size() && at >= pieces[p].size()) at -= pieces[p++].size();
        *offset = at;
        return p;
    };
    std::mt19937 rng(seed);
    for (u32 e = 0; e < edits && size; e++) {
        size_t at = rng() % size;
        size_t off;
        size_t p = locate(at, &off);
        switch (rng() % 3) {
            case 0: pieces[p][off] ^= (u8)(1 + rng() % 255); break;
            case 1: {
                // Two draws, in a fixed order (the order of a call's arguments is the
                // compiler's choice).
                u32 insSeed = rng();
                std::vector<u8> ins = RandomBytes(1 + rng() % 40, insSeed);
                pieces[p].insert(pieces[p].begin() + off, ins.begin(), ins.end());
                size += ins.size();
                break;
            }
            default: {
                size_t n = std::min(size, at + 1 + rng() % 40) - at;
                size -= n;
                while (n) {
                    size_t k = std::min(n, pieces[p].size() - off);
                    pieces[p].erase(pieces[p].begin() + off, pieces[p].begin() + off + k);
                    n -= k;
                    p++;
                    off = 0;
                }
                break;
            }
        }
    }
    std::vector<u8> v;
    v.reserve(size);
    for (const auto& piece : pieces) v.insert(v.end(), piece.begin(), piece.end());
    return v;
}

}  // namespace codectest
