// The decoder of the compressed format.
#include <stdint.h>
#include <string.h>

#include "Base/Compress/Bits.h"
#include "Base/Compress/Compress.h"
#include "Base/Compress/Format.h"
#include "Base/Compress/Huffman.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"

namespace {

struct CodeTables {
    u16 lengthBase[32];
    u8 lengthExtra[32];
    u32 distBase[CMP_DISTANCE_SYMBOLS];
    u8 distExtra[CMP_DISTANCE_SYMBOLS];
    u32 magBase[CMP_OFFSET_SYMBOLS / 2];
    u8 magExtra[CMP_OFFSET_SYMBOLS / 2];
};

const CodeTables* DecodeTables() {
    static const CodeTables tables = [] {
        CodeTables t = {};
        for (u32 k = 0; k < CMP_LENGTH_CODES; k++) {
            t.lengthBase[k] = (u16)CmpLengthBase(k);
            t.lengthExtra[k] = (u8)CmpLengthExtra(k);
        }
        for (u32 m = 0; m < CMP_DISTANCE_SYMBOLS; m++) {
            t.distBase[m] = CmpDistBase(m);
            t.distExtra[m] = (u8)CmpDistExtra(m);
        }
        for (u32 m = 0; m < CMP_OFFSET_SYMBOLS / 2; m++) {
            t.magBase[m] = CmpDistBase(m);
            t.magExtra[m] = (u8)CmpDistExtra(m);
        }
        return t;
    }();
    return &tables;
}

bool RangesOverlap(const void* a, u32 aBytes, const void* b, u32 bBytes) {
    if (!aBytes || !bBytes) return false;
    uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return x < y + bBytes && y < x + aBytes;
}

u32 CorruptData() {
    LogPrintf(2, "CmpDecompress(): corrupt data");
    return 0;
}

// The decoder's bit window, kept in locals across the symbol loop.
struct Window {
    u64 bits64;
    u32 bits;
    const u8* pos;
    const u8* end;
    u64 pad;
};

inline void Refill(Window& w) {
    if (w.bits <= 32) {
        u64 word = 0;
        if (w.pos < w.end) {
            word = CmpLoadWord(w.pos);
            w.pos += 4;
        } else {
            w.pad++;
        }
        w.bits64 |= word << (32 - w.bits);
        w.bits += 32;
    }
}

// n at most 32; at least n bits must be available.
inline u32 Take(Window& w, u32 n) {
    u32 v = (u32)((w.bits64 >> 32) >> (32 - n));
    w.bits64 <<= n;
    w.bits -= n;
    return v;
}

inline i32 Symbol(Window& w, const CmpHuffDecoder* t) {
    u32 e = t->fast[w.bits64 >> 56];
    u32 n = e & 0xFF;
    i32 s;
    if (n != CMP_HUFF_FAST_LONG) {
        s = (i32)(e >> 8);
    } else {
        s = CmpHuffLookup(t, (u32)(w.bits64 >> 32), &n);
        if (s < 0) return s;
    }
    w.bits64 <<= n;
    w.bits -= n;
    return s;
}

void Load(Window& w, const CmpBitReader& r) {
    w.bits64 = r.window;
    w.bits = r.bits;
    w.pos = r.pos;
    w.end = r.end;
    w.pad = r.pad;
}

void Store(CmpBitReader& r, const Window& w) {
    r.window = w.bits64;
    r.bits = w.bits;
    r.pos = w.pos;
    r.end = w.end;
    r.pad = w.pad;
}

}  // namespace

u32 CmpDecompress(void* dst, u32 dstBytes, const void* src, u32 srcBytes, const void* reference,
                  u32 referenceBytes) {
    ED_ASSERT(reference || referenceBytes == 0, "Decompress", __LINE__);
    ED_ASSERT(!RangesOverlap(dst, dstBytes, src, srcBytes), "Decompress", __LINE__);
    ED_ASSERT(!RangesOverlap(dst, dstBytes, reference, referenceBytes), "Decompress", __LINE__);
    // The sizes come from files and the wire: a block longer than its output is corrupt.
    if (srcBytes > dstBytes) return CorruptData();
    if (srcBytes == dstBytes) {
        if (dstBytes) memcpy(dst, src, dstBytes);
        return 1;
    }

    u8* out = (u8*)dst;
    const u8* ref = (const u8*)reference;
    const CodeTables* ct = DecodeTables();
    CmpBitReader reader;
    CmpBitReaderInit(&reader, src, srcBytes);
    u32 mode = CmpBitRead(&reader, 4);
    if (mode > CMP_MODE_REFERENCE) return CorruptData();
    u32 p = CmpBitRead(&reader, 4);
    u32 q = mode == CMP_MODE_REFERENCE ? CmpBitRead(&reader, 4) : 0;
    u32 mainSymbols = mode == CMP_MODE_REFERENCE ? CMP_MAIN_SYMBOLS_REFERENCE : CMP_MAIN_SYMBOLS_PLAIN;

    u32 at = 0;       // output position
    i64 refPos = 0;   // R: where the next reference copy's offset counts from
    i64 lastCopy = 0; // L: position of the previous reference copy
    CmpHuffDecoder mainTable, distTable, offsetTable;
    while (at < dstBytes) {
        // A table that cannot be read (longer than its alphabet, a run past its last
        // symbol, lengths that over-subscribe the code space) comes from no coder: the data
        // is corrupt, not a block of zero bytes.
        if (!CmpHuffRead(&reader, mainSymbols, &mainTable) ||
            !CmpHuffRead(&reader, CMP_DISTANCE_SYMBOLS, &distTable) ||
            (mode == CMP_MODE_REFERENCE && !CmpHuffRead(&reader, CMP_OFFSET_SYMBOLS, &offsetTable)))
            return CorruptData();
        u32 units = CmpBitRead(&reader, 4) + 1;
        if (CmpBitOverrun(&reader)) return CorruptData();
        u32 left = units * CMP_BLOCK_UNIT;
        if (left > dstBytes - at) left = dstBytes - at;  // each symbol yields a byte at least

        Window w;
        Load(w, reader);
        while (left-- && at < dstBytes) {
            Refill(w);
            i32 sym = Symbol(w, &mainTable);
            if ((u32)sym < 256) {
                out[at++] = (u8)sym;
                refPos++;
                // A second literal of a short code from the bits at hand, without a refill.
                if (w.bits >= 8 && left && at < dstBytes) {
                    u32 e = mainTable.fast[w.bits64 >> 56];
                    if ((e & 0xFF) != CMP_HUFF_FAST_LONG && (e >> 8) < 256) {
                        Take(w, e & 0xFF);
                        out[at++] = (u8)(e >> 8);
                        refPos++;
                        left--;
                    }
                }
                continue;
            }
            if (sym < 0) return CorruptData();
            if ((u32)sym < CMP_COPY_SYMBOL) {
                u32 k = (u32)sym - CMP_MATCH_SYMBOL;
                Refill(w);  // at least 33 bits: the length's extra bits take 5 at most
                u32 length = ct->lengthBase[k] + Take(w, ct->lengthExtra[k]) + p + 1;
                // A distance code of up to 8 bits needs no refill (28 bits are left).
                i32 d;
                u32 e = distTable.fast[w.bits64 >> 56];
                if ((e & 0xFF) != CMP_HUFF_FAST_LONG && w.bits >= 8) {
                    Take(w, e & 0xFF);
                    d = (i32)(e >> 8);
                } else {
                    Refill(w);
                    d = Symbol(w, &distTable);
                    if (d < 0) return CorruptData();
                }
                if (w.bits < 14) Refill(w);
                u32 distance = ct->distBase[d] + Take(w, ct->distExtra[d]) + 1;
                if (length > dstBytes - at || distance > at) return CorruptData();
                u8* o = out + at;
                const u8* s = o - distance;
                if (distance >= 16 && dstBytes - at >= length + 16) {
                    // Whole 16-byte steps; each step reads bytes already written.
                    for (u32 i = 0; i < length; i += 16) memcpy(o + i, s + i, 16);
                } else if (distance >= 8 && dstBytes - at >= length + 8) {
                    for (u32 i = 0; i < length; i += 8) memcpy(o + i, s + i, 8);
                } else if (distance == 1) {
                    memset(o, *s, length);
                } else {
                    for (u32 i = 0; i < length; i++) o[i] = s[i];
                }
                at += length;
                refPos += length;
                continue;
            }
            // A reference copy (mode 1 only: the plain main table has no such symbols).
            u32 k = (u32)sym - CMP_COPY_SYMBOL;
            Refill(w);
            u32 length = ct->lengthBase[k] + Take(w, ct->lengthExtra[k]) + q + 1;
            Refill(w);
            i32 v = Symbol(w, &offsetTable);
            if (v < 0) return CorruptData();
            Refill(w);
            u32 m = (u32)v >> 1;
            i64 magnitude = (i64)ct->magBase[m] + Take(w, ct->magExtra[m]);
            i64 position = refPos + ((v & 1) ? -magnitude : magnitude);
            if (length > dstBytes - at || position < 0 || position + length > (i64)referenceBytes)
                return CorruptData();
            memcpy(out + at, ref + position, length);
            at += length;
            i64 apart = position - lastCopy;
            if (apart > (i64)q + 256 || apart < -((i64)q + 256))
                refPos += length;
            else
                refPos = position + length;
            lastCopy = position;
        }
        Store(reader, w);
        if (CmpBitOverrun(&reader)) return CorruptData();
    }
    return 1;
}
