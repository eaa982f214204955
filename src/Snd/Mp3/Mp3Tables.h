// The decoder's shared tables, built once by Mp3Init.
#pragma once
#include "Base/Rtl/Types.h"

// One code of a Huffman code list (x = 100 ends the list).
struct Mp3HuffCode {
    u8 x;
    u8 y;
    u8 len;
    u32 code;
};
struct Mp3HuffSlot {
    const Mp3HuffCode* codes;  // null for the tables the standard leaves out
    u32 linbits;
};
enum : u32 { MP3_HUFF_SLOTS = 34 };
extern const Mp3HuffSlot g_mp3HuffSlots[MP3_HUFF_SLOTS];

// Decoding tables built from a code list. The first-byte lookup resolves every code of at
// most 8 bits: (len << 8) | x | y << 4. A longer code's first byte gives MP3_HUFF_LONG |
// (bits << 16) | offset: the next `bits` bits index the entries at offset in the shared
// pool of second-level entries, which hold (len << 8) | x | y << 4 with len the whole length.
enum : u32 { MP3_HUFF_LONG = 0x80000000u, MP3_HUFF_POOL = 8192 };
struct Mp3HuffTable {
    u32 lookup[256];
};
extern u16 g_mp3HuffPool[MP3_HUFF_POOL];

enum : u32 { MP3_POW43_ENTRIES = 8208 };

// Processor features that select the forms of the innermost loops.
enum : u32 {
    MP3_CPU_MMX = 1,
    MP3_CPU_3DNOW = 2,
    MP3_CPU_SSE = 4,
    MP3_CPU_AVX2_FMA = 8,  // 8-wide fused multiply-adds for the window sum and the IMDCTs
};

struct Mp3Tables {
    alignas(32) float synthWindow[512];  // the standard's synthesis window, scaled to 16-bit output
    alignas(16) float imdctWindow[4][36];
    // The windowed IMDCT of one subband as a matrix from its 18 lines to its 36 outputs (40
    // with padding), by block type (2: the three overlapped 12-point transforms of short
    // blocks) and subband parity: for odd subbands the odd outputs are negated, which is
    // the frequency inversion, and the overlap is kept in that form.
    alignas(32) float imdctMatrix[4][2][18][40];
    float dctCoef[5][16];                // the DCT-II splits of 32, 16, 8, 4 and 2 points
    float aliasCs[8];
    float aliasCa[8];
    float pow43[MP3_POW43_ENTRIES];
    float isRatio[7][2];                 // MPEG-1 intensity positions 0..6: left, right factors
    float isLsf[2][32][2];               // lower frequencies: [scale][position]: left, right
    const Mp3HuffTable* huff[MP3_HUFF_SLOTS];
    u32 features;                        // MP3_CPU_ bits
    u32 built;
};

extern Mp3Tables g_mp3;

// Scale factor band boundaries for the nine sampling frequencies (rate index 0..8:
// 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000).
extern const u16 g_mp3SfbLong[9][23];
extern const u16 g_mp3SfbShort[9][14];
extern const u8 g_mp3Pretab[22];
