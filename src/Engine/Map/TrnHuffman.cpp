// The canonical Huffman code of the height coefficients: a table of code lengths 1..18 over
// 1024 symbols that travels with every height block, decoded through an 8-bit lookup table
// and, for longer codes, one comparison per further bit.
#include <string.h>

#include "Engine/Map/TrnCodec.h"

bool TrnHuffTableRead(TrnHuffTable* table, TrnBitReader* r) {
    u32 width = TrnBitRead(r, 8) + 1;
    if (width > 31) return false;
    table->count[0] = 0;
    u64 total = 0, space = 0;
    for (u32 length = 1; length <= TRN_HUFF_MAX_LENGTH; length++) {
        u32 c = TrnBitRead(r, width);
        table->count[length] = c;
        total += c;
        // Each code of length L takes 2^(18 - L) of the 2^18 leaves of the code space.
        space += (u64)c << (TRN_HUFF_MAX_LENGTH - length);
    }
    if (TrnBitExhausted(r)) return false;
    if (space > (1ull << TRN_HUFF_MAX_LENGTH) || total > TRN_HUFF_SYMBOLS) return false;
    table->total = (u32)total;
    u32 seen[TRN_HUFF_SYMBOLS / 32] = {};
    for (u32 i = 0; i < table->total; i++) {
        u32 s = TrnBitRead(r, TRN_HUFF_SYMBOL_BITS);
        if (seen[s / 32] & 1u << (s % 32)) return false;
        seen[s / 32] |= 1u << (s % 32);
        table->symbols[i] = (u16)s;
    }
    return true;
}

void TrnHuffTableBuild(TrnHuffTable* table) {
    memset(table->lookup, 0, sizeof table->lookup);
    u32 code = 0, index = 0;
    for (u32 length = 1; length <= TRN_HUFF_MAX_LENGTH; length++) {
        u32 n = table->count[length];
        table->firstIndex[length] = index;
        table->firstCode[length] = (i32)code;
        table->lastCode[length] = n ? (i32)(code + n - 1) : -1;
        for (u32 k = 0; k < n; k++, index++, code++) {
            if (length > 8) continue;
            u32 first = code << (8 - length), span = 1u << (8 - length);
            for (u32 e = 0; e < span; e++) table->lookup[first + e] = {table->symbols[index], (u8)length};
        }
        code <<= 1;
    }
}

u32 TrnHuffDecode(const TrnHuffTable* table, TrnBitReader* r) {
    u32 p = TrnBitPeek(r, 8);
    const TrnHuffTable::Entry& e = table->lookup[p];
    if (e.length) {
        TrnBitSkip(r, e.length);
        return e.symbol;
    }
    TrnBitSkip(r, 8);
    i32 a = (i32)p;
    for (u32 length = 9; length <= TRN_HUFF_MAX_LENGTH; length++) {
        a = 2 * a + (i32)TrnBitRead(r, 1);
        if (table->lastCode[length] != -1 && a <= table->lastCode[length] && a >= table->firstCode[length])
            return table->symbols[table->firstIndex[length] + (u32)(a - table->firstCode[length])];
    }
    return 0;
}
