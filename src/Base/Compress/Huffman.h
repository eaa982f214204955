// Huffman tables of the compressed format: code lengths built from symbol frequencies
// (at most 31 bits), codes assigned from lengths, tables written with the fixed meta code
// for code lengths, and decoder tables with an 8-bit fast look-up.
#pragma once
#include "Base/Compress/Bits.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    CMP_HUFF_MAX_LENGTH = 31,
    CMP_HUFF_MAX_SYMBOLS = 314,  // the largest alphabet: the main alphabet with a reference
    CMP_HUFF_FAST_BITS = 8,
    CMP_HUFF_FAST_LONG = 0xFF,  // length byte of a fast entry whose prefix begins long codes
};

// Encoder table entry; absent symbols are {0, 0}, the single length-0 code too.
struct CmpHuffCode {
    u32 length;
    u32 code;
};

// Builds code lengths and codes for symbols 0 .. count - 1 from their frequencies, writes
// the serialized table when a writer is given, and fills out[0 .. count - 1].
// Returns N: the highest symbol with a non-zero frequency + 1, or 0.
u32 CmpHuffBuild(u32 count, const u32* freq, CmpBitWriter* writer, CmpHuffCode* out);

// Assigns codes to lengths (0 = absent unless it is the table's only, length-0, code).
// Returns 0 when the lengths over-subscribe the code space.
u32 CmpHuffAssignCodes(u32 count, const u8* lengths, CmpHuffCode* out);

// Checks that a code can be written: its length below 32, the code no wider than it.
inline void CmpHuffCheckCode(const CmpHuffCode* c) {
    ED_ASSERT(c->length < 32, "Huffman", __LINE__);
    ED_ASSERT((c->code >> c->length) == 0, "Huffman", __LINE__);
}

// The check for every code of a table; its symbols may then go out with CmpBitWriteCode.
inline void CmpHuffCheckCodes(u32 count, const CmpHuffCode* table) {
    for (u32 s = 0; s < count; s++) CmpHuffCheckCode(&table[s]);
}

// Writes one symbol's code.
inline void CmpHuffWriteSymbol(CmpBitWriter* writer, const CmpHuffCode* table, u32 symbol) {
    CmpHuffCheckCode(&table[symbol]);
    CmpBitWriteCode(writer, table[symbol].code, table[symbol].length);
}

// Long codes (9-31 bits) of one length: the smallest code shifted to the top of 32 bits,
// the long-list index of the symbol that has it, and the length.
struct CmpHuffLongRecord {
    u32 first;
    u32 index;
    u32 length;
};

// Decoder table. A fast entry is length | symbol << 8; a length byte of CMP_HUFF_FAST_LONG
// sends the look-up to the long records, from the record index in the upper bits. An empty or failed table reads every symbol as 0
// without consuming bits.
struct CmpHuffDecoder {
    u32 fast[1u << CMP_HUFF_FAST_BITS];
    u32 recordCount;
    CmpHuffLongRecord records[CMP_HUFF_MAX_LENGTH - CMP_HUFF_FAST_BITS];
    u16 longSyms[CMP_HUFF_MAX_SYMBOLS];
};

// Fills the decoder from code lengths (count at most CMP_HUFF_MAX_SYMBOLS; a single symbol
// with length 0 holds the length-0 code). Returns 1, or 0 for a failed (emptied) table.
u32 CmpHuffDecoderBuild(CmpHuffDecoder* table, u32 count, const u8* lengths);

// Reads a serialized table of an alphabet of at most maxSymbols symbols. Returns 1, or 0
// for a table failure (the table is emptied; a table of more than maxSymbols symbols fails).
u32 CmpHuffRead(CmpBitReader* reader, u32 maxSymbols, CmpHuffDecoder* table);

// Decodes one symbol from the next 32 bits w of the stream and sets *length to the bits it
// takes. Returns the symbol, or -1 when a long pattern matches no code.
inline i32 CmpHuffLookup(const CmpHuffDecoder* table, u32 w, u32* length) {
    u32 e = table->fast[w >> (32 - CMP_HUFF_FAST_BITS)];
    if ((e & 0xFF) != CMP_HUFF_FAST_LONG) {
        *length = e & 0xFF;
        return (i32)(e >> 8);
    }
    for (u32 i = e >> 8; i < table->recordCount; i++) {
        const CmpHuffLongRecord* rec = &table->records[i];
        if (rec->first <= w) {
            *length = rec->length;
            return table->longSyms[rec->index - ((w - rec->first) >> (32 - rec->length))];
        }
    }
    return -1;
}

// Decodes and consumes one symbol; -1 for a pattern that matches no code.
inline i32 CmpHuffDecode(CmpBitReader* reader, const CmpHuffDecoder* table) {
    CmpBitRefill(reader);
    u32 n;
    i32 s = CmpHuffLookup(table, CmpBitPeek32(reader), &n);
    if (s >= 0) CmpBitSkip(reader, n);
    return s;
}

// The fixed meta code for code lengths (byte values 0-255).
const CmpHuffCode* CmpHuffMetaCodes();
const CmpHuffDecoder* CmpHuffMetaDecoder();
