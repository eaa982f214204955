// The coded heights of the stripped terrain: per 32 x 32 chunk block two base/width pairs, a
// Huffman table, then 64 groups of 4 x 4 coefficients of an integer two-level
// sum-and-difference transform. The decoder inverts the transform into f32 samples.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnCodec.h"
#include "Engine/Services/MsChunk.h"

namespace {

const char kTrnCodecHeightFile[] = "TrnCodecHeight";

struct BlockHeader {
    i32 base1;
    u32 width1;
    i32 base2;
    u32 width2;
};

i32 SignExtend16(u32 v) { return (i32)(i16)(u16)v; }

// Writes the group at sample (x, y) of the 32-wide block.
bool DecodeGroup(TrnBitReader* r, const BlockHeader& h, const TrnHuffTable* table, float* out) {
    u32 c[16];
    if (TrnBitExhausted(r)) return false;
    c[0] = TrnBitRead(r, h.width1) + (u32)h.base1;
    for (u32 n = 1; n < 16; n++) {
        if (TrnBitExhausted(r)) return false;
        u32 s = TrnHuffDecode(table, r);
        c[n] = s == TRN_HUFF_ESCAPE ? TrnBitRead(r, h.width2) + (u32)h.base2 : s - 512u;
    }
    // Columns first, then rows; all sums wrap as 32-bit two's complement.
    u32 t[4][4];
    for (u32 j = 0; j < 4; j++) {
        u32 a = c[j], b = c[4 + j], cc = c[8 + j], d = c[12 + j];
        t[0][j] = a - b - cc;
        t[1][j] = a - b + cc;
        t[2][j] = a + b - d;
        t[3][j] = a + b + d;
    }
    for (u32 i = 0; i < 4; i++) {
        u32 a = t[i][0], b = t[i][1], cc = t[i][2], d = t[i][3];
        float* row = out + i * TRN_CHUNK_CELLS;
        row[0] = (float)(i32)(a - b - cc);
        row[1] = (float)(i32)(a - b + cc);
        row[2] = (float)(i32)(a + b - d);
        row[3] = (float)(i32)(a + b + d);
    }
    return true;
}

}  // namespace

bool TrnHeightDecodeBlock(TrnBitReader* r, float* out) {
    BlockHeader h;
    h.base1 = SignExtend16(TrnBitRead(r, 16));
    h.width1 = TrnBitRead(r, 4) + 1;
    h.base2 = SignExtend16(TrnBitRead(r, 16));
    h.width2 = TrnBitRead(r, 4) + 1;
    TrnBitAlign(r);
    // The table is large for the stack of a fuzzed decoder: one block on the heap.
    auto* table = (TrnHuffTable*)MemAlloc(sizeof(TrnHuffTable), 0, kTrnCodecHeightFile, __LINE__);
    bool ok = TrnHuffTableRead(table, r);
    if (ok) {
        TrnHuffTableBuild(table);
        for (u32 gy = 0; gy < 8 && ok; gy++)
            for (u32 gx = 0; gx < 8 && ok; gx++) ok = DecodeGroup(r, h, table, out + 4 * gy * TRN_CHUNK_CELLS + 4 * gx);
    }
    TrnBitAlign(r);
    MemFree(table);
    return ok;
}

bool TrnHeightDecode(const u32 cells[2], const u8** cursor, const u8* end, Array<u8>* out) {
    if (cells[0] % TRN_CHUNK_CELLS || cells[1] % TRN_CHUNK_CELLS)
        EdAssertFail("cellsX % 32 == 0 && cellsY % 32 == 0", kTrnCodecHeightFile, __LINE__);
    u64 bytes = 4ull * cells[0] * cells[1];
    u32 blocks = (cells[0] / TRN_CHUNK_CELLS) * (cells[1] / TRN_CHUNK_CELLS);
    // Every group reads at least sixteen bits of real data: a block is never below 128 bytes,
    // and a payload too short for its blocks fails before the output grows.
    if ((u64)(end - *cursor) < (u64)TRN_MIN_BLOCK_BYTES * blocks) return false;
    if (bytes > 0x7FFFFFFFull - out->count) return false;
    u32 at = out->count;
    out->GrowCount(at + (u32)bytes, false);
    TrnBitReader r;
    TrnBitOpen(&r, *cursor, end);
    float samples[TRN_BLOCK_SAMPLES];
    for (u32 b = 0; b < blocks; b++) {
        if (!TrnHeightDecodeBlock(&r, samples)) return false;
        u8* dst = out->data + at + (u64)b * 4 * TRN_BLOCK_SAMPLES;
        for (u32 i = 0; i < TRN_BLOCK_SAMPLES; i++) MsStoreF32(dst + 4 * i, samples[i]);
    }
    TrnBitAlign(&r);
    *cursor += TrnBitBytesUsed(&r);
    return true;
}
