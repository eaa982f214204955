// Encoders for terrain test data, written from the formats' own descriptions: an MSB-first
// bit writer, canonical Huffman codes from code lengths, the coded height block, the shadow
// run-length rows, and the inverse height transform as the format defines it.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "Base/Rtl/Types.h"

namespace TrnCoder {

using Bytes = std::vector<u8>;

struct BitWriter {
    Bytes bytes;
    u32 bits = 0;  // bits used in the last byte (0 = none open)
    void Put(u32 value, u32 n) {
        for (u32 i = n; i-- > 0;) {
            if (bits == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= (u8)(0x80 >> bits);
            bits = (bits + 1) % 8;
        }
    }
    void Align() { bits = 0; }
};

// The 16 coefficients of one 4 x 4 group, cn at row n / 4, column n % 4.
using Group = std::array<i32, 16>;

// The format's inverse transform: columns first, then rows, all in 32-bit two's complement.
inline std::array<i32, 16> Inverse(const Group& c) {
    auto w = [](int64_t v) { return (i32)(u32)(uint64_t)v; };
    i32 t[4][4];
    for (int j = 0; j < 4; j++) {
        int64_t a = c[j], b = c[4 + j], cc = c[8 + j], d = c[12 + j];
        t[0][j] = w(a - b - cc);
        t[1][j] = w(a - b + cc);
        t[2][j] = w(a + b - d);
        t[3][j] = w(a + b + d);
    }
    std::array<i32, 16> h;
    for (int i = 0; i < 4; i++) {
        int64_t a = t[i][0], b = t[i][1], cc = t[i][2], d = t[i][3];
        h[4 * i + 0] = w(a - b - cc);
        h[4 * i + 1] = w(a - b + cc);
        h[4 * i + 2] = w(a + b - d);
        h[4 * i + 3] = w(a + b + d);
    }
    return h;
}

// A code table: symbols in list order with their code lengths (grouped by length ascending
// as the format lists them), and the canonical codes that follow from the counts.
struct Code {
    std::vector<std::pair<u32, u32>> list;     // {symbol, length}
    std::map<u32, std::pair<u32, u32>> codes;  // symbol -> {code, length}
    void Build() {
        std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.second < b.second; });
        u32 code = 0;
        u32 length = 1;
        for (auto& [symbol, l] : list) {
            while (length < l) {
                code <<= 1;
                length++;
            }
            codes[symbol] = {code, l};
            code++;
        }
    }
};

// Lengths for a set of symbols with both short (lookup) and long (per-bit) codes: 4 of 3 bits,
// 8 of 5, 16 of 7, 32 of 9, 64 of 11 and the rest of 18 (at most 8192 of those fit).
inline Code MixedCode(const std::vector<u32>& symbols) {
    Code c;
    static const u32 kTiers[][2] = {{4, 3}, {8, 5}, {16, 7}, {32, 9}, {64, 11}};
    size_t i = 0;
    for (auto& t : kTiers)
        for (u32 k = 0; k < t[0] && i < symbols.size(); k++) c.list.push_back({symbols[i++], t[1]});
    for (; i < symbols.size(); i++) c.list.push_back({symbols[i], 18});
    c.Build();
    return c;
}

struct Block {
    i32 base1 = 0;
    u32 width1 = 16;
    i32 base2 = -32768;
    u32 width2 = 16;
    std::vector<Group> groups;  // 64, row-major
    // Override of the code table (counts as written); empty: the mixed code of the symbols used.
    Code code;
    bool codeGiven = false;
    u32 countWidth = 0;  // k + 1; 0: the least that holds the counts
};

// The symbol of coefficient n >= 1: c + 512 when -512 <= c <= 510, else the escape.
inline u32 SymbolOf(i32 c) { return c >= -512 && c <= 510 ? (u32)(c + 512) : 1023u; }

inline void WriteBlock(BitWriter& w, Block b) {
    w.Put((u32)(u16)b.base1, 16);
    w.Put(b.width1 - 1, 4);
    w.Put((u32)(u16)b.base2, 16);
    w.Put(b.width2 - 1, 4);
    w.Align();
    if (!b.codeGiven) {
        std::vector<u32> used;
        for (const Group& g : b.groups)
            for (int n = 1; n < 16; n++) {
                u32 s = SymbolOf(g[n]);
                if (std::find(used.begin(), used.end(), s) == used.end()) used.push_back(s);
            }
        b.code = MixedCode(used);
    }
    u32 counts[19] = {};
    for (auto& [symbol, l] : b.code.list) counts[l]++;
    u32 width = b.countWidth;
    if (!width) {
        width = 1;
        for (u32 l = 1; l <= 18; l++)
            while (counts[l] >> width) width++;
    }
    w.Put(width - 1, 8);
    for (u32 l = 1; l <= 18; l++) w.Put(counts[l], width);
    for (auto& [symbol, l] : b.code.list) w.Put(symbol, 10);
    for (const Group& g : b.groups) {
        w.Put((u32)(g[0] - b.base1), b.width1);
        for (int n = 1; n < 16; n++) {
            u32 s = SymbolOf(g[n]);
            auto [code, length] = b.code.codes.at(s);
            w.Put(code, length);
            if (s == 1023) w.Put((u32)(g[n] - b.base2), b.width2);
        }
    }
    w.Align();
}

// The 1024 samples a block stands for, row-major.
inline std::vector<float> Samples(const Block& b) {
    std::vector<float> out(1024);
    for (int gy = 0; gy < 8; gy++)
        for (int gx = 0; gx < 8; gx++) {
            auto h = Inverse(b.groups[(size_t)(8 * gy + gx)]);
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) out[(size_t)((4 * gy + i) * 32 + 4 * gx + j)] = (float)h[4 * i + j];
        }
    return out;
}

// A flat block at height z: c0 = z, the other coefficients 0.
inline Block Flat(i32 z) {
    Block b;
    b.base1 = -32768;
    b.width1 = 16;
    Group g{};
    g[0] = z;
    b.groups.assign(64, g);
    return b;
}

// A block whose samples are the given heights, each a multiple of 16 (then every step of the
// forward transform below divides exactly, and the inverse gives the heights back).
inline Block FromHeights(const std::vector<i32>& h) {
    Block b;
    b.base1 = -32768;
    b.width1 = 16;
    b.base2 = -32768;
    b.width2 = 16;
    // One pass of the inverse is y0 = a - b - c, y1 = a - b + c, y2 = a + b - d, y3 = a + b + d.
    auto fwd = [](i32 y0, i32 y1, i32 y2, i32 y3, i32 out[4]) {
        out[0] = (y0 + y1 + y2 + y3) / 4;
        out[1] = (y2 + y3 - y0 - y1) / 4;
        out[2] = (y1 - y0) / 2;
        out[3] = (y3 - y2) / 2;
    };
    for (int gy = 0; gy < 8; gy++)
        for (int gx = 0; gx < 8; gx++) {
            i32 s[4][4], t[4][4], c[4][4];
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) s[i][j] = h[(size_t)((4 * gy + i) * 32 + 4 * gx + j)];
            for (int i = 0; i < 4; i++) fwd(s[i][0], s[i][1], s[i][2], s[i][3], t[i]);
            for (int j = 0; j < 4; j++) {
                i32 col[4];
                fwd(t[0][j], t[1][j], t[2][j], t[3][j], col);
                for (int i = 0; i < 4; i++) c[i][j] = col[i];
            }
            Group g;
            for (int n = 0; n < 16; n++) g[(size_t)n] = c[n / 4][n % 4];
            b.groups.push_back(g);
        }
    return b;
}

// One shadow row (rowBits pixels) as run bytes, from the format's rule.
inline Bytes ShadowRow(const std::vector<bool>& row) {
    Bytes out;
    auto run = [&](u32 n) {
        while (n > 254) {
            out.push_back(255);
            n -= 254;
        }
        out.push_back((u8)n);
    };
    bool a = row[0];
    if (a) out.push_back(0);
    u32 n = 1;
    for (size_t x = 1; x < row.size(); x++) {
        if (row[x] == a) {
            n++;
        } else {
            run(n);
            n = 1;
            a = row[x];
        }
    }
    run(n);
    return out;
}

}  // namespace TrnCoder
