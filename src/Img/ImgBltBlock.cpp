// Blends between two block formats, block by block: opaque and transparent source blocks
// are copied or skipped, mixed ones are blended texel by texel and re-encoded.
#include "Img/ImgInternal.h"

namespace {

const ImgAlphaTablesT& BlockA = ImgAlphaTables;

// These formats store a 4-bit alpha for each texel; the other 16-byte formats blended here store
// two end values and 3-bit codes.
constexpr bool Explicit(u32 f) { return f == IMG_FORMAT_DXT2 || f == IMG_FORMAT_DXT3; }
// The colours of these formats are already multiplied by alpha, so a source must not be weighted
// again and a destination is divided back before blending.
constexpr bool Premultiplied(u32 f) { return f == IMG_FORMAT_DXT2 || f == IMG_FORMAT_DXT4; }

// MIXED is the fallback: it costs a full blend, so a block that fits neither shortcut still gets
// the general treatment.
enum Coverage { MIXED, OPAQUE, TRANSPARENT };

Coverage ExplicitCoverage(const u8* b) {
    u32 a0 = ImgRd32(b), a1 = ImgRd32(b + 4);
    if (a0 == 0xFFFFFFFFu && a1 == 0xFFFFFFFFu) return OPAQUE;
    if (a0 == 0 && a1 == 0) return TRANSPARENT;
    return MIXED;
}

Coverage InterpolatedCoverage(const u8* b) {
    u32 v0 = b[0], v1 = b[1];
    u64 codes = ImgDxtAlphaCodes(b);
    // The codes are 16 fields of 3 bits, and the constants repeat one code in all of them. Code 0
    // picks the first end value and code 1 the second. Code 7 means 255 only when the first value
    // is not above the second, hence the v1 >= v0 test. Uniform blocks written with other codes
    // come out as MIXED.
    const u64 all0 = 0, all1 = 0x249249249249ull, all7 = 0xFFFFFFFFFFFFull;
    if ((v0 == 255 && codes == all0) || (v1 >= v0 && codes == all7)) return OPAQUE;
    if ((v1 == 0 && codes == all1) || (v0 == 0 && codes == all0)) return TRANSPARENT;
    return MIXED;
}

// The 16 alphas of the first half of a 16-byte block.
void Alphas(u32 f, const u8* b, u32 alpha[16]) {
    if (Explicit(f)) {
        u64 bits = (u64)ImgRd32(b + 4) << 32 | ImgRd32(b);
        // Multiplying by 17 spreads 0 to 15 over 0 to 255: 8 becomes 136 and 15 becomes 255.
        for (u32 t = 0; t < 16; t++) alpha[t] = (u32)((bits >> (4 * t)) & 15) * 17;
    } else {
        u32 v[8];
        ImgDxtAlphaValues(v, b[0], b[1]);
        u64 codes = ImgDxtAlphaCodes(b);
        for (u32 t = 0; t < 16; t++) alpha[t] = v[(codes >> (3 * t)) & 7];
    }
}

// The straight ARGB texels of a destination block.
void DecodeDestination(u32 f, const u8* b, u32 texels[16]) {
    // A DXT1 block is 8 bytes with no alpha half, so the offsets used below do not apply to it.
    if (f == IMG_FORMAT_DXT1) {
        ImgDxtDecodeBlock(texels, b, 1, 0);
        return;
    }
    u32 alpha[16], pal[4];
    Alphas(f, b, alpha);
    ImgDxtColorPalette(pal, ImgRd16(b + 8), ImgRd16(b + 10), false);
    u32 idx = ImgRd32(b + 12);
    for (u32 t = 0; t < 16; t++) {
        // The alpha half supplies the top byte, replacing whatever the colour palette holds there.
        u32 c = (pal[(idx >> (2 * t)) & 3] & 0xFFFFFFu) | alpha[t] << 24;
        texels[t] = Premultiplied(f) ? ImgDxtDivideBack(c) : c;
    }
}

void EncodeBlock(u32 f, u8* block, u32 texels[16]) {
    u32 type, kind, out[4], words;
    ImgDxtTypeKind(f, &type, &kind);
    ImgDxtEncodeBlock(out, &words, texels, type, kind);
    // The length comes from the encoder: a DXT1 block is half the size of the others, and a fixed
    // 16 bytes would run into the next block.
    memcpy(block, out, words * 4);
}

// A 16-byte source block over a destination block.
template <u32 D, u32 S, u32 Flags>
void BlendBlock(u8* d, const u8* s) {
    Coverage cover = Explicit(S) ? ExplicitCoverage(s) : InterpolatedCoverage(s);
    if (cover == TRANSPARENT) return;
    if (cover == OPAQUE) {
        if (D == IMG_FORMAT_DXT1) {
            // This pair is registered only with flags 3, which keep the destination's alpha. When
            // the first colour is not above the second, index 3 means transparent, so the block
            // goes on to the texel blend instead of losing that.
            if (D == IMG_FORMAT_DXT1 && S == IMG_FORMAT_DXT5 && !(ImgRd16(d) > ImgRd16(d + 2))) {
                // Only a four-colour destination takes the colour half as it is.
            } else {
                memcpy(d, s + 8, 8);
                return;
            }
        } else {
            // Flags 1 replace the whole block, flags 3 the colour half and flags 5 the alpha half.
            // At full alpha premultiplied and straight colours are equal, so a DXT2 block can be
            // copied into a DXT3 one.
            if (Flags == 1) memcpy(d, s, 16);
            else if (Flags == 3) memcpy(d + 8, s + 8, 8);
            else memcpy(d, s, 8);
            return;
        }
    }

    u32 alpha[16], pal[4], dst[16];
    Alphas(S, s, alpha);
    ImgDxtColorPalette(pal, ImgRd16(s + 8), ImgRd16(s + 10), false);
    u32 idx = ImgRd32(s + 12);
    DecodeDestination(D, d, dst);
    for (u32 t = 0; t < 16; t++) {
        u32 as = alpha[t];
        // Dividing by 17 recovers the stored 4-bit alpha exactly, 136 giving 8, and that serves
        // directly as the weight.
        u32 k = Explicit(S) ? as / 17 : ImgBlendWeight(as);
        u32 sc = pal[(idx >> (2 * t)) & 3], dc = dst[t], ad = dc >> 24;
        u32 colour = 0;
        if (Flags == 5) {
            colour = dc & 0xFFFFFFu;
        } else {
            for (u32 sh = 0; sh < 24; sh += 8) {
                u32 c = (sc >> sh) & 0xFF;
                u32 term = Premultiplied(S) ? c : BlockA.w[k][c];
                u32 sum = term + BlockA.w[15 - k][(dc >> sh) & 0xFF];
                // A premultiplied source term is added unweighted, so the sum can pass 255: terms
                // of 200 and 100 store 255. Without the clamp the carry would reach the next
                // channel.
                colour |= (sum > 255 ? 255 : sum) << sh;
            }
        }
        u32 a = Flags == 3 ? ad : (as > ad ? as : ad);
        dst[t] = colour | a << 24;
    }
    EncodeBlock(D, d, dst);
}

// DXT1 over DXT1.
template <u32 Flags>
void BlendDxt1Block(u8* d, const u8* s) {
    u32 c0 = ImgRd16(s), c1 = ImgRd16(s + 2), idx = ImgRd32(s + 4);
    bool four = c0 > c1;
    // When the first colour is not above the second, index 3 is transparent. All bits set means
    // index 3 in all 16 texels, so there is nothing to draw.
    if (!four && idx == 0xFFFFFFFFu) return;
    // A four-colour block has no transparent texel and can replace the destination whole, but only
    // when the destination's alpha need not be kept.
    if (Flags == 1 && four) {
        memcpy(d, s, 8);
        return;
    }
    u32 src[16], dst[16];
    ImgDxtDecodeBlock(src, s, 1, 0);
    ImgDxtDecodeBlock(dst, d, 1, 0);
    for (u32 t = 0; t < 16; t++) {
        bool transparent = !four && ((idx >> (2 * t)) & 3) == 3;
        if (transparent) continue;
        // DXT1 alpha is either 0 or 255, so a visible texel replaces the colour without any
        // weighting. Flags 3 keep the destination's top byte.
        dst[t] = Flags == 1 ? src[t] : (src[t] & 0xFFFFFFu) | (dst[t] & 0xFF000000u);
    }
    EncodeBlock(IMG_FORMAT_DXT1, d, dst);
}

template <u32 D, u32 S, u32 Flags>
void Blit(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
          const ImgSize* size) {
    if (size->height == 0) return;
    const u32 dBytes = ImgBlockBytes(D), sBytes = ImgBlockBytes(S);
    // Sizes round up to whole blocks and there is no clipping inside them, so the texels of an
    // edge block beyond the image are blended as well. Both pitches span a row of blocks.
    u32 bw = (size->width + 3) / 4, bh = (size->height + 3) / 4;
    for (u32 by = 0; by < bh; by++) {
        u8* d = (u8*)dst + (u64)by * dstPitch;
        const u8* s = (const u8*)src + (u64)by * srcPitch;
        for (u32 bx = 0; bx < bw; bx++, d += dBytes, s += sBytes) {
            if (S == IMG_FORMAT_DXT1) BlendDxt1Block<Flags>(d, s);
            else BlendBlock<D, S, Flags>(d, s);
        }
    }
}

#define BK(d, s, f) ImgBlitterProc(IMG_FORMAT_##d, IMG_FORMAT_##s, f, Blit<IMG_FORMAT_##d, IMG_FORMAT_##s, f>)

// Pairs not listed go through ARGB 8888 in two steps. DXT5 over DXT1 with flags 1, for instance,
// is decoded first and then blended by the routine for ARGB 8888 sources.
ImgBlitterProc s_blockBlitters[] = {
    BK(DXT1, DXT1, 1), BK(DXT1, DXT1, 3), BK(DXT2, DXT2, 1), BK(DXT2, DXT2, 3), BK(DXT3, DXT3, 1),
    BK(DXT3, DXT3, 3), BK(DXT4, DXT4, 1), BK(DXT4, DXT4, 3), BK(DXT5, DXT5, 1), BK(DXT5, DXT5, 3),
    BK(DXT5, DXT5, 5), BK(DXT3, DXT2, 1), BK(DXT3, DXT2, 3), BK(DXT1, DXT2, 1), BK(DXT1, DXT3, 1),
    BK(DXT1, DXT5, 3),
};

}  // namespace

// Keeps the block table above in a static link, so it must remain in this file.
void ImgBltBlockLink() {}
