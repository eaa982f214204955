// Blending blits: the one blending rule over non-block destinations, and over block
// destinations by decoding, blending and re-encoding each block.
#include "Img/ImgInternal.h"

namespace {

const ImgAlphaTablesT& A = ImgAlphaTables;

// Source over destination, both ARGB 8888.
inline u32 BlendPixel(u32 s, u32 d, u32 flags) {
    u32 as = s >> 24, ad = d >> 24;
    // The source takes weight k and the destination 15 - k, so the two weights add up to 15.
    u32 k = ImgBlendWeight(as);
    u32 out;
    if (flags & IMG_BLT_KEEP_COLOR) {
        out = d & 0xFFFFFFu;
    } else {
        out = 0;
        // The sum is or-ed in without a clamp. The two table entries must therefore stay within
        // 255 together, or a carry would spill into the next channel.
        for (u32 sh = 0; sh < 24; sh += 8)
            out |= (A.w[k][(s >> sh) & 0xFF] + A.w[15 - k][(d >> sh) & 0xFF]) << sh;
    }
    // Unless the destination's alpha is kept, the larger of the two wins: source 64 over
    // destination 200 gives 200, and the alpha never drops.
    u32 alpha = (flags & IMG_BLT_KEEP_ALPHA) ? ad : (as > ad ? as : ad);
    return out | alpha << 24;
}


// A destination pixel as the blend sees it: XRGB keeps its top byte as alpha.
inline u32 Load(u32 f, const u8* p, const u32* palette) {
    // ImgPixelExpand would force this top byte to 255, and as a source the pixel would then always
    // blend at the weight of full alpha.
    if (f == IMG_FORMAT_XRGB_8888) return ImgRd32(p);
    return ImgPixelExpand(f, p, palette);
}

// D <- S with flags 1, S ARGB 8888 or D itself.
template <u32 D, u32 S>
void Blend(void* dst, const u32* dstPalette, const u8* dstInverse, u32 dstPitch, const void* src,
           const u32* srcPalette, u32 srcPitch, const ImgSize* size) {
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    for (u32 y = 0; y < size->height; y++, d += dstPitch, s += srcPitch) {
        u8* dp = d;
        const u8* sp = s;
        for (u32 x = 0; x < size->width; x++, dp += ImgPixelBytes(D), sp += ImgPixelBytes(S)) {
            // The destination pixel is read before it is overwritten. Each side is expanded with
            // its own palette, which matters only for P 8.
            u32 c = BlendPixel(Load(S, sp, srcPalette), Load(D, dp, dstPalette), IMG_BLT_BLEND);
            // The 32-bit formats store the result whole, so XRGB keeps the merged alpha in its top
            // byte. For the others ImgPixelReduce narrows the colour, and P 8 needs the inverse
            // map there.
            if (D == IMG_FORMAT_ARGB_8888 || D == IMG_FORMAT_XRGB_8888) ImgWr32(dp, c);
            else ImgPixelReduce(D, dp, c, dstInverse);
        }
    }
}

// P 8 onto P 8: the source colour when it is opaque enough, else the destination's.
void BlendPalette(void* dst, const u32* dstPalette, const u8* dstInverse, u32 dstPitch, const void* src,
                  const u32* srcPalette, u32 srcPitch, const ImgSize* size) {
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    for (u32 y = 0; y < size->height; y++, d += dstPitch, s += srcPitch)
        for (u32 x = 0; x < size->width; x++) {
            u32 sc = srcPalette[s[x]];
            // There is no partial mixing: alpha 127 keeps the destination and 128 takes the
            // source. Source indices are turned into colours first because the two palettes may
            // differ.
            u32 c = (sc >> 24) >= 128 ? sc : dstPalette[d[x]];
            // The kept colour goes through the map too, so the index written is the one the map
            // gives for that colour and need not be the one read.
            d[x] = ImgPalIndexFor(dstInverse, c);
        }
}

// Block destination D from ARGB 8888 (or ARGB 4444 widened), flags 1, 3 or 5.
template <u32 D, u32 S, u32 Flags>
void BlendBlocks(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                 const ImgSize* size) {
    u32 type, kind;
    ImgDxtTypeKind(D, &type, &kind);
    const u32 bytes = ImgBlockBytes(D), w = size->width, h = size->height;
    // Partial blocks count as whole ones: width 10 gives 3 blocks.
    u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
    if (h == 0) return;
    for (u32 by = 0; by < bh; by++) {
        // The destination pitch spans a row of blocks, while the source pitch below spans a single
        // row of pixels.
        u8* block = (u8*)dst + (u64)by * dstPitch;
        for (u32 bx = 0; bx < bw; bx++, block += bytes) {
            u32 texels[16];
            // All 16 texels are decoded even at the edges. Those outside the image are not blended
            // but go back into the encoder with their decoded values.
            ImgDxtDecodeBlock(texels, block, type, kind);
            // With height 6 the second row of blocks blends only its rows 0 and 1. Without the
            // bounds the source would be read past its end.
            for (u32 y = 0; y < 4 && by * 4 + y < h; y++) {
                const u8* row = (const u8*)src + (u64)(by * 4 + y) * srcPitch;
                for (u32 x = 0; x < 4 && bx * 4 + x < w; x++) {
                    u32 s;
                    if (S == IMG_FORMAT_ARGB_4444) s = ImgPixelExpand(S, row + (bx * 4 + x) * 2, nullptr);
                    else s = ImgRd32(row + (u64)(bx * 4 + x) * 4);
                    texels[4 * y + x] = BlendPixel(s, texels[4 * y + x], Flags);
                }
            }
            u32 out[4], words;
            // The encoder reports its output length in 32-bit words, so the copy below fits both
            // block sizes.
            ImgDxtEncodeBlock(out, &words, texels, type, kind);
            memcpy(block, out, words * 4);
        }
    }
}

// BL registers a pair under the blend flag alone. Since a lookup compares flags exactly, any other
// combination needs a row of its own, as BB gives for 3 and 5.
#define BL(d, s) ImgBlitterProc(IMG_FORMAT_##d, IMG_FORMAT_##s, IMG_BLT_BLEND, Blend<IMG_FORMAT_##d, IMG_FORMAT_##s>)
#define BB(d, s, f) ImgBlitterProc(IMG_FORMAT_##d, IMG_FORMAT_##s, f, BlendBlocks<IMG_FORMAT_##d, IMG_FORMAT_##s, f>)

ImgBlitterProc s_blitters[] = {
    BL(ARGB_8888, ARGB_8888),
    BL(XRGB_8888, XRGB_8888),
    BL(XRGB_8888, ARGB_8888),
    BL(ARGB_4444, ARGB_8888),
    BL(ARGB_1555, ARGB_8888),
    BL(RGB_888, ARGB_8888),
    BL(RGB_565, ARGB_8888),
    BL(RGB_555, ARGB_8888),
    BL(AL_88, ARGB_8888),
    BL(AL_44, ARGB_8888),
    BL(AL_8, ARGB_8888),
    BL(L_8, ARGB_8888),
    BL(A_8, ARGB_8888),
    BL(P_8, ARGB_8888),
    BL(ARGB_4444, ARGB_4444),
    BL(ARGB_1555, ARGB_1555),
    BL(AL_88, AL_88),
    BL(AL_44, AL_44),
    BL(AL_8, AL_8),
    BL(A_8, A_8),
    {IMG_FORMAT_P_8, IMG_FORMAT_P_8, IMG_BLT_BLEND, BlendPalette},
    BB(DXT1, ARGB_8888, 1),
    BB(DXT2, ARGB_8888, 1),
    BB(DXT3, ARGB_8888, 1),
    BB(DXT4, ARGB_8888, 1),
    BB(DXT5, ARGB_8888, 1),
    BB(DXTA, ARGB_8888, 1),
    BB(DXTL, ARGB_8888, 1),
    BB(DXT1, ARGB_8888, 3),
    BB(DXT2, ARGB_8888, 3),
    BB(DXT3, ARGB_8888, 3),
    BB(DXT4, ARGB_8888, 3),
    BB(DXT5, ARGB_8888, 3),
    BB(DXTA, ARGB_8888, 3),
    BB(DXTL, ARGB_8888, 3),
    BB(DXT5, ARGB_4444, 1),
    // Blending into the alpha alone (the cape painter's borders and patterns).
    BB(DXT5, ARGB_8888, 5),
};

}  // namespace

// The reference to this function from the registry's file is what brings this object file, and the
// table above, into a static link. It has to stay in the same file as the table.
void ImgBltBlendLink() {}
