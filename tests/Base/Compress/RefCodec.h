// A second, deliberately plain implementation of the compressed format for the tests: a
// bit-by-bit reader that lists the tokens of a stream, and a writer of hand-made token
// streams. It shares no code with the product, so a misreading of the format on either
// side shows up as a disagreement.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Types.h"

namespace refcodec {

// The fixed meta code's lengths, written out from the format's table.
inline std::vector<u8> MetaLengths() {
    std::vector<u8> len(256, 16);
    const std::vector<std::pair<int, std::vector<int>>> groups = {
        {3, {8, 9, 10}},
        {4, {0, 7, 11, 12}},
        {5, {6, 41, 42, 224}},
        {6, {4, 5, 32, 40, 43, 44, 64, 74}},
        {7, {3, 13, 37, 38, 39, 72, 73}},
        {8, {36, 71, 75, 76, 105, 106}},
        {9, {35, 70, 96, 99, 103, 104, 136, 137, 160, 232}},
        {10, {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233}},
        {11, {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229}},
        {12, {131, 134, 166, 167, 199, 202, 231}},
        {13, {34, 46, 140, 196, 228, 230}},
        {14, {78, 109, 198, 236}},
        {15, {15, 16, 17, 141, 171, 172, 204, 234}},
    };
    for (const auto& g : groups)
        for (int v : g.second) len[v] = (u8)g.first;
    return len;
}

struct Code {
    u32 length;
    u32 code;
};

// Codes from lengths: the complements of the canonical Deflate codes (RFC 1951 3.2.2).
// A table whose one symbol has length 0 gets the empty code.
inline std::vector<Code> CodesFromLengths(const std::vector<u8>& lengths) {
    std::vector<Code> out(lengths.size(), Code{0, 0});
    u32 blCount[32] = {};
    for (u8 l : lengths)
        if (l) blCount[l]++;
    u32 next[33] = {};
    u32 code = 0;
    for (int bits = 1; bits <= 31; bits++) {
        code = (code + blCount[bits - 1]) << 1;
        next[bits] = code;
    }
    for (size_t s = 0; s < lengths.size(); s++) {
        u32 l = lengths[s];
        if (!l) continue;
        u32 c = next[l]++;
        out[s] = Code{l, (~c) & (l == 32 ? 0xFFFFFFFFu : ((1u << l) - 1))};
    }
    return out;
}

// Deflate's length and distance bases, less 3 and less 1.
inline const std::vector<u32>& LengthBases() {
    static const std::vector<u32> b = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20, 24,
                                       28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
    return b;
}
inline const std::vector<u32>& LengthExtras() {
    static const std::vector<u32> e = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    return e;
}
inline const std::vector<u32>& DistBases() {
    static const std::vector<u32> b = {0,    1,    2,    3,    4,    6,     8,     12,    16,   24,
                                       32,   48,   64,   96,   128,  192,   256,   384,   512,  768,
                                       1024, 1536, 2048, 3072, 4096, 6144,  8192,  12288, 16384, 24576};
    return b;
}
inline u32 DistExtraRef(u32 m) { return m < 4 ? 0 : m / 2 - 1; }
inline u32 DistBaseRef(u32 m) {  // also magnitudes 30-61
    if (m < DistBases().size()) return DistBases()[m];
    return (2 + m % 2) << (m / 2 - 1);
}
inline u32 LengthCodeRef(u32 v) {
    if (v == 255) return 28;
    for (u32 k = 28; k-- > 0;)
        if (LengthBases()[k] <= v) return k;
    return 0;
}
inline u32 DistCodeRef(u32 v) {
    for (u32 m = 62; m-- > 0;)
        if (DistBaseRef(m) <= v) return m;
    return 0;
}

enum TokenKind { LIT = 0, MATCH = 1, COPY = 2 };
struct Token {
    int kind;
    u32 value;   // LIT: the byte; MATCH, COPY: the length in bytes
    u32 dist;    // MATCH: distance 1-32768
    i64 offset;  // COPY: position - R
};
inline Token Lit(u8 b) { return Token{LIT, b, 0, 0}; }
inline Token Match(u32 length, u32 distance) { return Token{MATCH, length, distance, 0}; }
inline Token Copy(u32 length, i64 offset) { return Token{COPY, length, 0, offset}; }
inline bool operator==(const Token& a, const Token& b) {
    return a.kind == b.kind && a.value == b.value && a.dist == b.dist && a.offset == b.offset;
}

// ---- writing ----

struct BitSink {
    std::vector<u8> bytes;
    u32 cur = 0;
    int used = 0;
    void Put(u32 v, u32 n) {
        for (u32 i = n; i-- > 0;) {
            cur = (cur << 1) | ((v >> i) & 1);
            if (++used == 32) Flush();
        }
    }
    void Flush() {
        if (!used) return;
        cur <<= (32 - used);
        for (int k = 0; k < 4; k++) bytes.push_back((u8)(cur >> (8 * k)));
        cur = 0;
        used = 0;
    }
};

// A serialized table with the given lengths (N = lengths.size()).
inline void PutTable(BitSink& s, const std::vector<u8>& lengths) {
    static const std::vector<Code> meta = CodesFromLengths(MetaLengths());
    s.Put((u32)lengths.size(), 16);
    size_t i = lengths.size();
    while (i > 0) {
        u32 run = 1;
        while (run < 8 && run < i && lengths[i - 1 - run] == lengths[i - 1]) run++;
        u32 g = lengths[i - 1] | ((run - 1) << 5);
        s.Put(meta[g].code, meta[g].length);
        i -= run;
    }
}

// Lengths of a complete code over the used symbols (a few one bit shorter than the rest);
// one used symbol gets the empty code; none gives an empty table.
inline std::vector<u8> SimpleLengths(const std::vector<bool>& used) {
    std::vector<u32> syms;
    for (size_t s = 0; s < used.size(); s++)
        if (used[s]) syms.push_back((u32)s);
    if (syms.empty()) return {};
    std::vector<u8> len(syms.back() + 1, 0);
    if (syms.size() == 1) return len;
    u32 bits = 0;
    while ((1u << bits) < syms.size()) bits++;
    u32 shorter = (1u << bits) - (u32)syms.size();
    for (size_t k = 0; k < syms.size(); k++) len[syms[k]] = (u8)(k < shorter ? bits - 1 : bits);
    return len;
}

// A stream of the given blocks of tokens. Each block gets tables from SimpleLengths and a
// size field of ceil(tokens / 4096) - 1.
inline std::vector<u8> WriteStream(u32 mode, u32 p, u32 q, const std::vector<std::vector<Token>>& blocks) {
    BitSink s;
    s.Put(mode, 4);
    s.Put(p, 4);
    if (mode == 1) s.Put(q, 4);
    for (const auto& block : blocks) {
        std::vector<bool> usedMain(mode == 1 ? 314 : 285), usedDist(32), usedOff(124);
        auto mainSym = [&](const Token& t) -> u32 {
            if (t.kind == LIT) return t.value;
            if (t.kind == MATCH) return 256 + LengthCodeRef(t.value - p - 1);
            return 285 + LengthCodeRef(t.value - q - 1);
        };
        auto offSym = [&](const Token& t) -> u32 {
            u64 mag = t.offset < 0 ? (u64)-t.offset : (u64)t.offset;
            return 2 * DistCodeRef((u32)mag) + (t.offset < 0 ? 1 : 0);
        };
        for (const auto& t : block) {
            usedMain[mainSym(t)] = true;
            if (t.kind == MATCH) usedDist[DistCodeRef(t.dist - 1)] = true;
            if (t.kind == COPY) usedOff[offSym(t)] = true;
        }
        std::vector<u8> lm = SimpleLengths(usedMain), ld = SimpleLengths(usedDist), lo = SimpleLengths(usedOff);
        PutTable(s, lm);
        PutTable(s, ld);
        if (mode == 1) PutTable(s, lo);
        s.Put((u32)((block.size() + 4095) / 4096 - 1), 4);
        std::vector<Code> cm = CodesFromLengths(lm), cd = CodesFromLengths(ld), co = CodesFromLengths(lo);
        for (const auto& t : block) {
            u32 ms = mainSym(t);
            s.Put(cm[ms].code, cm[ms].length);
            if (t.kind == LIT) continue;
            u32 lv = t.value - (t.kind == MATCH ? p : q) - 1;
            u32 k = LengthCodeRef(lv);
            s.Put(lv - LengthBases()[k], LengthExtras()[k]);
            if (t.kind == MATCH) {
                u32 dv = t.dist - 1, m = DistCodeRef(dv);
                s.Put(cd[m].code, cd[m].length);
                s.Put(dv - DistBaseRef(m), DistExtraRef(m));
            } else {
                u32 os = offSym(t);
                u32 mag = (u32)(t.offset < 0 ? -t.offset : t.offset), m = os / 2;
                s.Put(co[os].code, co[os].length);
                s.Put(mag - DistBaseRef(m), DistExtraRef(m));
            }
        }
    }
    s.Flush();
    return s.bytes;
}

// ---- reading ----

struct Block {
    u32 sizeField;  // B
    u32 symbols;    // main symbols decoded in the block
};

struct Decoded {
    bool ok = false;
    std::string error;
    u32 mode = 0, p = 0, q = 0;
    std::vector<u8> out;
    std::vector<Token> tokens;
    std::vector<Block> blocks;
    size_t bitsUsed = 0;
};

class Reader {
public:
    Reader(const u8* data, size_t n) : data_(data), whole_(n & ~(size_t)3) {}
    u32 Bit() {
        size_t w = pos_ / 32;
        u32 word = 0;
        if (w * 4 < whole_)
            word = (u32)data_[w * 4] | (u32)data_[w * 4 + 1] << 8 | (u32)data_[w * 4 + 2] << 16 |
                   (u32)data_[w * 4 + 3] << 24;
        u32 b = (word >> (31 - pos_ % 32)) & 1;
        pos_++;
        return b;
    }
    u32 Get(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; i++) v = (v << 1) | Bit();
        return v;
    }
    size_t Pos() const { return pos_; }

private:
    const u8* data_;
    size_t whole_;
    size_t pos_ = 0;
};

// A table for the plain reader: canonical decoding as in RFC 1951 (per length the first
// canonical code, how many codes there are and where their symbols start), reading each
// stream bit complemented. The empty code of a table's single symbol has length 0.
struct Table {
    bool empty = true;
    bool zeroLength = false;
    u32 zeroSymbol = 0;
    u32 first[32] = {}, count[32] = {}, start[32] = {};
    std::vector<u32> sorted;  // symbols by length, then by number
};

inline Table MakeTable(const std::vector<u8>& lengths) {
    Table t;
    bool any = false;
    for (u8 l : lengths) {
        if (l) t.count[l]++;
        any = any || l;
    }
    if (!lengths.empty() && !any) {
        t.zeroLength = true;
        t.zeroSymbol = (u32)lengths.size() - 1;
        t.empty = false;
        return t;
    }
    u32 code = 0;
    for (u32 len = 1; len < 32; len++) {
        code = (code + t.count[len - 1]) << 1;
        t.first[len] = code;
        t.start[len] = (u32)t.sorted.size();
        for (size_t sym = 0; sym < lengths.size(); sym++)
            if (lengths[sym] == len) t.sorted.push_back((u32)sym);
    }
    t.empty = t.sorted.empty();
    return t;
}

inline bool ReadSymbol(Reader& r, const Table& t, u32* sym) {
    if (t.zeroLength) {
        *sym = t.zeroSymbol;
        return true;
    }
    u32 code = 0;
    for (u32 len = 1; len < 32; len++) {
        code = (code << 1) | (r.Bit() ^ 1);
        if (code - t.first[len] < t.count[len]) {
            *sym = t.sorted[t.start[len] + code - t.first[len]];
            return true;
        }
    }
    return false;
}

inline bool ReadTable(Reader& r, Table* t, std::vector<u8>* lengthsOut = nullptr) {
    static const Table meta = MakeTable(MetaLengths());
    u32 n = r.Get(16);
    std::vector<u8> lengths(n, 0);
    u32 given = 0;
    while (given < n) {
        u32 g;
        if (!ReadSymbol(r, meta, &g)) return false;
        u32 run = (g >> 5) + 1;
        if (run > n - given) return false;
        for (u32 k = 0; k < run; k++, given++) lengths[n - 1 - given] = (u8)(g & 31);
    }
    if (lengthsOut) *lengthsOut = lengths;
    *t = MakeTable(lengths);
    return true;
}

// Decodes a coded block (not a stored one) into outBytes bytes, listing its tokens.
inline Decoded Decode(const std::vector<u8>& src, size_t outBytes, const std::vector<u8>& ref = {}) {
    Decoded d;
    d.out.reserve(outBytes);
    Reader r(src.data(), src.size());
    auto fail = [&](const char* why) {
        d.error = why;
        d.bitsUsed = r.Pos();
        return d;
    };
    d.mode = r.Get(4);
    if (d.mode > 1) return fail("mode");
    d.p = r.Get(4);
    if (d.mode == 1) d.q = r.Get(4);
    i64 R = 0, L = 0;
    while (d.out.size() < outBytes) {
        Table tm, td, to;
        if (!ReadTable(r, &tm) || !ReadTable(r, &td)) return fail("table");
        if (d.mode == 1 && !ReadTable(r, &to)) return fail("table");
        Block blk{r.Get(4), 0};
        u32 limit = (blk.sizeField + 1) * 4096;
        while (blk.symbols < limit && d.out.size() < outBytes) {
            u32 sym;
            if (tm.empty || !ReadSymbol(r, tm, &sym)) return fail("main symbol");
            blk.symbols++;
            if (sym < 256) {
                d.out.push_back((u8)sym);
                d.tokens.push_back(Lit((u8)sym));
                R++;
                continue;
            }
            bool match = sym < 285;
            if (!match && d.mode != 1) return fail("copy symbol in mode 0");
            if (sym >= 314) return fail("main symbol range");
            u32 k = match ? sym - 256 : sym - 285;
            u32 length = LengthBases()[k] + r.Get(LengthExtras()[k]) + (match ? d.p : d.q) + 1;
            if (length > outBytes - d.out.size()) return fail("past end");
            if (match) {
                u32 m;
                if (td.empty || !ReadSymbol(r, td, &m) || m >= 30) return fail("distance symbol");
                u32 dist = DistBaseRef(m) + r.Get(DistExtraRef(m)) + 1;
                if (dist > d.out.size()) return fail("distance");
                for (u32 i = 0; i < length; i++) d.out.push_back(d.out[d.out.size() - dist]);
                d.tokens.push_back(Match(length, dist));
                R += length;
            } else {
                u32 v;
                if (to.empty || !ReadSymbol(r, to, &v) || v >= 124) return fail("offset symbol");
                i64 mag = DistBaseRef(v / 2) + r.Get(DistExtraRef(v / 2));
                i64 off = (v & 1) ? -mag : mag;
                i64 pos = R + off;
                if (pos < 0 || pos + length > (i64)ref.size()) return fail("reference range");
                d.out.insert(d.out.end(), ref.begin() + pos, ref.begin() + pos + length);
                d.tokens.push_back(Copy(length, off));
                if (pos - L > (i64)d.q + 256 || L - pos > (i64)d.q + 256)
                    R += length;
                else
                    R = pos + length;
                L = pos;
            }
        }
        d.blocks.push_back(blk);
    }
    d.bitsUsed = r.Pos();
    if (d.bitsUsed > (src.size() & ~(size_t)3) * 8) return fail("input too short");
    d.ok = true;
    return d;
}

}  // namespace refcodec
