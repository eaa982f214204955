// Constants and code tables of the compressed format shared by the coder and the decoder.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CMP_MODE_PLAIN = 0,
    CMP_MODE_REFERENCE = 1,
    CMP_MATCH_BIAS = 2,      // P: a match's length is its length value + P + 1
    CMP_COPY_BIAS = 5,       // Q: a reference copy's length is its length value + Q + 1
    CMP_MAIN_SYMBOLS_PLAIN = 285,
    CMP_MAIN_SYMBOLS_REFERENCE = 314,
    CMP_MATCH_SYMBOL = 256,  // first length symbol of an input match
    CMP_COPY_SYMBOL = 285,   // first length symbol of a reference copy
    CMP_LENGTH_CODES = 29,
    CMP_DISTANCE_SYMBOLS = 32,
    CMP_OFFSET_SYMBOLS = 124,
    CMP_BLOCK_UNIT = 4096,   // main symbols per unit of a block's 4-bit size field
    CMP_MAX_DISTANCE = 32768,
    CMP_MAX_MATCH = 258,
    CMP_MAX_COPY = 261,
};

// Length codes 0-28: base values and extra bits (the Deflate lengths less 3).
inline u32 CmpLengthExtra(u32 k) { return (k < 8 || k == 28) ? 0 : k / 4 - 1; }
inline u32 CmpLengthBase(u32 k) {
    if (k < 8) return k;
    if (k == 28) return 255;
    return (4 + k % 4) << (k / 4 - 1);
}
// Length code of a length value 0-255.
inline u32 CmpLengthCode(u32 v) {
    if (v < 8) return v;
    if (v == 255) return 28;
    u32 top = 31 - (u32)__builtin_clz(v);  // 3..7
    return 4 * (top - 1) + ((v >> (top - 2)) & 3);
}

// Distance and magnitude codes: values below 4 are their own code; otherwise the code
// is 2 x (highest set bit) + the bit below it, with code / 2 - 1 extra bits.
inline u32 CmpDistExtra(u32 m) { return m < 4 ? 0 : m / 2 - 1; }
inline u32 CmpDistBase(u32 m) { return m < 4 ? m : (2 + m % 2) << (m / 2 - 1); }
inline u32 CmpDistCode(u32 v) {
    if (v < 4) return v;
    u32 top = 31 - (u32)__builtin_clz(v);
    return 2 * top + ((v >> (top - 1)) & 1);
}
