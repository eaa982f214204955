// The terrain codecs: the MSB-first bit reader they share, the canonical Huffman table of the
// coded heights, the height block decoder, the run-length shadow bitmaps and the DXT5 light
// block encoder. Every decoder reads downloaded bytes: it never reads past its end, and bad
// data fails the decode instead of ending the process.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// ---- bit reader ----
// Bits are taken most significant first. The window holds the next 32 bits (valid of them
// real data), the reserve up to 32 more; past the end zero bits are shifted in and valid
// falls. valid == 0 means the stream is exhausted.
struct TrnBitReader {
    const u8* next;
    const u8* start;
    const u8* end;
    u32 window;
    u32 valid;
    u32 reserve;
    u32 reserveCount;
};

void TrnBitOpen(TrnBitReader* r, const u8* start, const u8* end);
// n = 1..31 (0 and 32 or more are assertions).
u32 TrnBitPeek(const TrnBitReader* r, u32 n);
void TrnBitSkip(TrnBitReader* r, u32 n);
u32 TrnBitRead(TrnBitReader* r, u32 n);
inline bool TrnBitExhausted(const TrnBitReader* r) { return r->valid == 0; }
// To the next byte boundary (nothing once exhausted).
void TrnBitAlign(TrnBitReader* r);
// The bytes consumed, a started byte counted whole.
u32 TrnBitBytesUsed(const TrnBitReader* r);

// ---- Huffman coding of the height coefficients ----
enum : u32 {
    TRN_HUFF_SYMBOLS = 1024,
    TRN_HUFF_MAX_LENGTH = 18,
    TRN_HUFF_SYMBOL_BITS = 10,
    TRN_HUFF_ESCAPE = 1023,
};

struct TrnHuffTable {
    u32 count[TRN_HUFF_MAX_LENGTH + 1];  // codes of each length, [1..18]
    u32 total;
    u16 symbols[TRN_HUFF_SYMBOLS];  // in stream order, grouped by increasing length
    struct Entry {
        u16 symbol;
        u8 length;  // 0: a longer code
    } lookup[256];
    u32 firstIndex[TRN_HUFF_MAX_LENGTH + 1];
    i32 firstCode[TRN_HUFF_MAX_LENGTH + 1];
    i32 lastCode[TRN_HUFF_MAX_LENGTH + 1];  // -1 when no code has this length
};

// Reads the counts (fields of 8-bit width k, then k + 1 bits each) and the symbol list.
// False for a count width above 31 bits, a reader exhausted after the counts, more codes of
// some length than the canonical assignment holds (the code space oversubscribed) or a symbol
// listed twice.
bool TrnHuffTableRead(TrnHuffTable* table, TrnBitReader* r);
void TrnHuffTableBuild(TrnHuffTable* table);
// A pattern that matches no code within 18 bits decodes as symbol 0.
u32 TrnHuffDecode(const TrnHuffTable* table, TrnBitReader* r);

// ---- coded heights ----
enum : u32 {
    TRN_CHUNK_CELLS = 32,
    TRN_BLOCK_SAMPLES = 1024,   // a 32 x 32 block
    TRN_MIN_BLOCK_BYTES = 128,  // 64 groups of at least 16 bits each
};

// One block into 1024 f32 samples (row-major, 32 a row).
bool TrnHeightDecodeBlock(TrnBitReader* r, float* out);
// Appends 4 cellsX cellsY bytes of little-endian f32 heights, block after block in chunk
// order, and moves the cursor past the coded bytes. cellsX and cellsY must be multiples of
// 32 (asserted). False when a block runs out of data or holds an invalid code table; the
// output then holds the grown bytes, partly written.
bool TrnHeightDecode(const u32 cells[2], const u8** cursor, const u8* end, Array<u8>* out);

// ---- shadow bitmaps ----
enum : u32 {
    TRN_SHADOW_SIZE = 272,       // rows and pixels a row
    TRN_SHADOW_STRIDE = 34,      // bytes a row
    TRN_SHADOW_BYTES = 9248,     // the whole bitmap
    TRN_SHADOW_BORDER = 8,       // pixels of the neighbours around the chunk's 256
    TRN_SHADOW_CELL_PIXELS = 8,  // a cell's pixels in each direction
};

// Encodes the rows; bytes that do not fit before outEnd are dropped. Returns true with the
// number of bytes stored.
bool TrnShadowEncode(const u8* bitmap, u32 rowBits, u32 stride, u32 rows, u8* out, u8* outEnd, u32* size);
// False when a row cannot be completed (the data ends, or its runs overshoot the row).
bool TrnShadowDecode(const u8* data, u32 size, u8* bitmap, u32 rowBits, u32 stride, u32 rows);

// ---- light texture blocks ----
void TrnShadowTablesInit();
// Encodes the 4 x 4 light bytes at src (row stride in bytes) as a DXT5 block whose alpha is
// 255 - light and whose colour is the 565 colour in both halves of colour; writes the 2 x 2
// truncated means to half (row stride halfStride).
void TrnLightBlockEncode(const u8* src, u32 stride, u32 colour, u8 block[16], u8* half, u32 halfStride);
