// Inside the image library: the registry pattern, the blitter base class, the constant
// channel tables and the pixel and block helpers the routines share.
#pragma once
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Img/Img.h"

// ---- the registry pattern ----
// Static objects register themselves under a key when the program starts and unlink at exit.
// The table itself is made on first use, so it exists before the first object registers and
// is torn down after the last one has gone. T has a HashLinks member named node.
template <class T>
struct ImgRegistry {
    Hash<T> table;
    u32 count = 0;

    ImgRegistry() {
        table.maxBuckets = 1024;
    }
    void Add(T* item, u32 hash) {
        if (table.buckets.count == 0) table.Init((i32)((u8*)&item->node - (u8*)item), 8);
        table.Add(item, hash);
        count++;
    }
    void Remove(T* item) {
        table.Remove(item);
        count--;
    }
    template <class Eq>
    T* Find(u32 hash, Eq eq) const {
        if (table.buckets.count == 0) return nullptr;
        return table.FindHashed(hash, eq);
    }
};

// ---- blitters ----
struct ImgBlitter {
    u32 dstFormat;
    u32 srcFormat;
    u32 flags;
    HashLinks node;

    ImgBlitter(u32 dst, u32 src, u32 blitFlags);
    virtual ~ImgBlitter();
    ImgBlitter(const ImgBlitter&) = delete;
    ImgBlitter& operator=(const ImgBlitter&) = delete;

    virtual void Blit(void* dst, const u32* dstPalette, const u8* dstInverse, u32 dstPitch, const void* src,
                      const u32* srcPalette, u32 srcPitch, const ImgSize* size) const = 0;
};

// The hash of a blitter key.
inline u32 ImgBltKeyHash(u32 dst, u32 src, u32 flags) { return ((src << 3 | dst) << 3) | flags; }
ImgBlitter* ImgBltLookup(u32 dst, u32 src, u32 flags);
// Registered blitters (all keys).
u32 ImgBltRegistryCount();
u32 ImgFlipRegistryCount();
u32 ImgAdjRegistryCount();
u32 ImgUnpackRegistryCount();
u32 ImgMipRegistryCount();

// A blitter class holding a plain routine: most routines are functions, registered under
// one or several keys.
typedef void (*ImgBlitProc)(void* dst, const u32* dstPalette, const u8* dstInverse, u32 dstPitch, const void* src,
                            const u32* srcPalette, u32 srcPitch, const ImgSize* size);
struct ImgBlitterProc : ImgBlitter {
    ImgBlitProc proc;
    ImgBlitterProc(u32 dst, u32 src, u32 blitFlags, ImgBlitProc p) : ImgBlitter(dst, src, blitFlags), proc(p) {}
    void Blit(void* dst, const u32* dstPalette, const u8* dstInverse, u32 dstPitch, const void* src,
              const u32* srcPalette, u32 srcPitch, const ImgSize* size) const override {
        proc(dst, dstPalette, dstInverse, dstPitch, src, srcPalette, srcPitch, size);
    }
};

// The files of blit routines; ImgBlt refers to each so that a static link keeps them.
void ImgBltConvLink();
void ImgBltDxtLink();
void ImgBltBlendLink();
void ImgBltBlockLink();
void ImgBltEncLink();
void ImgBltTransLink();

// ---- channel tables ----
struct ImgPrecTablesT {
    u8 w4to5[16], w4to6[16], w4to8[16];
    u8 w5to6[32], w5to8[32], w5to4[32];
    u8 w6to8[64], w6to4[64], w6to5[64];
    u8 q4[256], q5[256], q6[256];
    u32 a4ToTop[16];
};
extern const ImgPrecTablesT ImgPrecTables;
// Blend weights W[k][c] (k 0-15): ImgAlphaTables.w[k][c].
struct ImgAlphaTablesT {
    u32 w[16][256];
};
extern const ImgAlphaTablesT ImgAlphaTables;

inline u32 ImgBlendWeight(u32 alpha) { return (15 * alpha + 128) / 255; }

// ---- little-endian access ----
inline u16 ImgRd16(const void* p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}
inline u32 ImgRd32(const void* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
inline void ImgWr16(void* p, u32 v) {
    u16 w = (u16)v;
    memcpy(p, &w, 2);
}
inline void ImgWr32(void* p, u32 v) { memcpy(p, &v, 4); }

inline u32 ImgArgb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// ---- pixels of the non-block formats ----
// Bytes a pixel of a format that is not block-compressed.
constexpr u32 ImgPixelBytes(u32 f) {
    return f == IMG_FORMAT_ARGB_8888 || f == IMG_FORMAT_XRGB_8888 || f == IMG_FORMAT_R_32F ? 4
           : f == IMG_FORMAT_RGB_888                                                      ? 3
           : f == IMG_FORMAT_AL_44 || f == IMG_FORMAT_AL_8 || f == IMG_FORMAT_L_8 || f == IMG_FORMAT_A_8 ||
                   f == IMG_FORMAT_P_8
               ? 1
               : 2;
}

// Expansion of one pixel to ARGB 8888 and reduction back; palette for P 8 sources,
// inverse palette for P 8 destinations.
u32 ImgPixelExpand(ImgFormat format, const u8* p, const u32* palette);
void ImgPixelReduce(ImgFormat format, u8* p, u32 argb, const u8* inverse);
// The P 8 reduction: the inverse palette's entry for a colour.
inline u8 ImgPalIndexFor(const u8* inverse, u32 argb) {
    if ((argb >> 24) < 128) return inverse[65536];
    u32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return inverse[(u32)ImgPrecTables.q5[r] << 11 | (u32)ImgPrecTables.q6[g] << 5 | ImgPrecTables.q5[b]];
}

// ---- DXT blocks ----
inline bool ImgFmtIsBlock(ImgFormat f) { return f >= IMG_FORMAT_DXT1 && f <= IMG_FORMAT_DXTN; }
constexpr u32 ImgBlockBytes(ImgFormat f) { return (f == IMG_FORMAT_DXT1 || f == IMG_FORMAT_DXTA) ? 8 : 16; }
// Colour entries of a colour block (RGB in the low 24 bits; entry alpha in the top byte only
// for DXT1, where entry 3 of a three-colour block has alpha 0).
void ImgDxtColorPalette(u32 pal[4], u32 c0, u32 c1, bool dxt1);
// The eight values of an interpolated block.
void ImgDxtAlphaValues(u32 values[8], u32 a0, u32 a1);
// The 3-bit code of texel t of an interpolated block.
inline u32 ImgDxtAlphaCode(const u8* block, u32 t) {
    u64 bits = 0;
    memcpy(&bits, block + 2, 6);
    return (u32)(bits >> (3 * t)) & 7;
}
inline u64 ImgDxtAlphaCodes(const u8* block) {
    u64 bits = 0;
    memcpy(&bits, block + 2, 6);
    return bits;
}
// Decodes a block of a block format as the decoding blits do (texel order, ARGB 8888).
void ImgDxtDecodeTexels(ImgFormat format, const u8* block, u32 texels[16]);
// The (type, kind) pair of a block format for the block codec.
void ImgDxtTypeKind(ImgFormat format, u32* type, u32* kind);
// Un-premultiplies a texel: c = min(255, (255 c + a / 2) / a) when a is not 0.
u32 ImgDxtDivideBack(u32 argb);

// Mirrors the texels of one block in place. Kinds: 0 DXT1, 1 DXT2 and DXT3, 2 DXT4, DXT5,
// DXTL and DXTN, 3 DXTA.
void ImgFlipMirrorBlock(u8* block, u32 kind, u32 flipX, u32 flipY);

// The two scaling paths that ImgScaleArgb picks between.
void ImgScaleCubic(void* dst, const u32 dstSize[2], const void* src, const u32 srcSize[2], float filter);
void ImgScaleHalfCubic(void* dst, const u32 dstSize[2], const void* src, const u32 srcSize[2], float filter);

// Calls f(destination block, source block, block column, block row) for every block pair of
// a level of the given size; blocks follow each other in a row, rows step by the pitches.
template <u32 DstBytes, u32 SrcBytes, class F>
void ImgEachBlockPair(void* dst, u32 dstPitch, const void* src, u32 srcPitch, const ImgSize* size, F f) {
    if (size->height == 0) return;
    u32 bw = (size->width + 3) / 4, bh = (size->height + 3) / 4;
    for (u32 by = 0; by < bh; by++) {
        u8* d = (u8*)dst + (u64)by * dstPitch;
        const u8* s = (const u8*)src + (u64)by * srcPitch;
        for (u32 bx = 0; bx < bw; bx++, d += DstBytes, s += SrcBytes) f(d, s, bx, by);
    }
}

// The checks every chain blit makes: palettes where the formats need them (a palette given
// with another format is dropped), at most 12 levels, every level given.
void ImgBltCheckChains(void* const* dstLevels, const u32** dstPalette, ImgFormat dstFormat, void* const* srcLevels,
                       const u32** srcPalette, ImgFormat srcFormat, u32 levels);

// Gathers the 16 texels of block (bx, by) from ARGB 8888 rows, repeating the previous texel
// for positions outside the w x h image.
void ImgDxtGather(u32 texels[16], const u8* src, u32 srcPitch, u32 bx, u32 by, u32 w, u32 h);
