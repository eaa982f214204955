// Bit streams of the compressed format: 32-bit little-endian words, bits taken from the
// most significant bit of each word downwards. Every multi-bit field is most significant
// bit first.
#pragma once
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Types.h"

inline u32 CmpLoadWord(const u8* p) {
    u32 w;
    memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

inline void CmpStoreWord(u8* p, u32 w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    memcpy(p, &w, 4);
}

// Writer: fills a 32-bit word from the top and stores it once full, as long as it lies
// inside the room (rounded down to whole words); words beyond the room are dropped but
// still counted, so the caller sees the full coded length.
struct CmpBitWriter {
    u8* dst;
    u32 room;   // whole-word room in bytes
    u32 words;  // words completed (stored or dropped)
    u64 acc;    // pending bits in the low bits of the value, the oldest highest (bits above
                // them are left over from stored words)
    u32 bits;   // number of pending bits (0-31 between calls)
};

inline void CmpBitWriterInit(CmpBitWriter* w, void* dst, u32 room) {
    w->dst = (u8*)dst;
    w->room = room & ~3u;
    w->words = 0;
    w->acc = 0;
    w->bits = 0;
}

// Appends n bits (n at most 32) of a value that has no bits above them (the code of a
// Huffman table), and stores a word once 32 bits are pending.
inline void CmpBitWriteCode(CmpBitWriter* w, u32 code, u32 n) {
    w->acc = (w->acc << n) | code;
    w->bits += n;
    if (w->bits >= 32) {
        w->bits -= 32;
        u64 at = (u64)w->words * 4;
        if (at + 4 <= w->room) CmpStoreWord(w->dst + at, (u32)(w->acc >> w->bits));
        w->words++;
    }
}

// Writes the low n bits of value (n at most 32), most significant first.
inline void CmpBitWrite(CmpBitWriter* w, u32 value, u32 n) {
    CmpBitWriteCode(w, n == 32 ? value : value & ((1u << n) - 1), n);
}

// Pads the last partial word with 0 bits; returns the coded length in bytes.
inline u64 CmpBitWriterFlush(CmpBitWriter* w) {
    if (w->bits) CmpBitWriteCode(w, 0, 32 - w->bits);
    return (u64)w->words * 4;
}

// The coded length so far, counting the pending partial word as a whole word.
inline u64 CmpBitWriterBytes(const CmpBitWriter* w) {
    return (u64)w->words * 4 + (w->bits ? 4 : 0);
}

// Reader: a 64-bit window refilled one whole word at a time. Only the first
// (length AND NOT 3) bytes are read; beyond them the stream yields 0 bits.
struct CmpBitReader {
    const u8* pos;
    const u8* end;  // end of the whole words
    u64 window;     // next bits, left-aligned
    u32 bits;       // valid bits in the window
    u64 pad;        // zero words supplied past the end of the input
};

inline void CmpBitReaderInit(CmpBitReader* r, const void* src, u32 bytes) {
    r->pos = (const u8*)src;
    r->end = r->pos + (bytes & ~3u);
    r->window = 0;
    r->bits = 0;
    r->pad = 0;
}

// Makes at least 32 bits available (zeros past the end of the input).
inline void CmpBitRefill(CmpBitReader* r) {
    if (r->bits <= 32) {
        u64 word = 0;
        if (r->pos < r->end) {
            word = CmpLoadWord(r->pos);
            r->pos += 4;
        } else {
            r->pad++;
        }
        r->window |= word << (32 - r->bits);
        r->bits += 32;
    }
}

// True once bits past the end of the input have been consumed.
inline bool CmpBitOverrun(const CmpBitReader* r) { return r->pad * 32 > r->bits; }

// The next 32 bits without consuming them (call CmpBitRefill first).
inline u32 CmpBitPeek32(const CmpBitReader* r) { return (u32)(r->window >> 32); }

// Consumes n bits (n at most the bits available).
inline void CmpBitSkip(CmpBitReader* r, u32 n) {
    r->window <<= n;
    r->bits -= n;
}

// Reads an n-bit field, n at most 32.
inline u32 CmpBitRead(CmpBitReader* r, u32 n) {
    if (n == 0) return 0;
    CmpBitRefill(r);
    u32 v = (u32)(r->window >> (64 - n));
    CmpBitSkip(r, n);
    return v;
}
