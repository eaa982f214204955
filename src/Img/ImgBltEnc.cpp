// Encoding blits: ARGB 8888 (and ARGB 4444) tiles handed to the block compressor, and the
// partial encoders that rewrite only the alpha or only the colour of existing blocks.
#include "Img/ImgInternal.h"

namespace {

// Gathers block (bx, by) of an ARGB 4444 level, widened.
void Gather4444(u32 texels[16], const u8* src, u32 srcPitch, u32 bx, u32 by, u32 w, u32 h) {
    u32 last = 0;
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 4; x++) {
            u32 px = bx * 4 + x, py = by * 4 + y;
            if (px < w && py < h) last = ImgPixelExpand(IMG_FORMAT_ARGB_4444, src + (u64)py * srcPitch + px * 2, nullptr);
            texels[4 * y + x] = last;
        }
}

template <u32 D, u32 S>
void Encode(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
            const ImgSize* size) {
    u32 type = 3, kind = 0;
    if (D != IMG_FORMAT_DXTN) ImgDxtTypeKind(D, &type, &kind);
    const u32 w = size->width, h = size->height;
    ImgEachBlockPair<ImgBlockBytes(D), 0>(dst, dstPitch, nullptr, 0, size, [&](u8* block, const u8*, u32 bx, u32 by) {
        u32 texels[16], out[4], words;
        if (S == IMG_FORMAT_ARGB_4444) Gather4444(texels, (const u8*)src, srcPitch, bx, by, w, h);
        else ImgDxtGather(texels, (const u8*)src, srcPitch, bx, by, w, h);
        if (D == IMG_FORMAT_DXTN)
            for (u32 t = 0; t < 16; t++) texels[t] = (texels[t] & 0xFF0000u) << 8 | 0x800000u | (texels[t] & 0xFFFFu);
        ImgDxtEncodeBlock(out, &words, texels, type, kind);
        memcpy(block, out, words * 4);
    });
}

// DXT3 or DXT5 alpha half from ARGB 8888; the colour half stays.
template <u32 D>
void EncodeAlphaHalf(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                     const ImgSize* size) {
    const u32 w = size->width, h = size->height;
    ImgEachBlockPair<16, 0>(dst, dstPitch, nullptr, 0, size, [&](u8* block, const u8*, u32 bx, u32 by) {
        u32 texels[16], out[4], words;
        ImgDxtGather(texels, (const u8*)src, srcPitch, bx, by, w, h);
        ImgDxtEncodeBlock(out, &words, texels, D == IMG_FORMAT_DXT3 ? 2 : 3, 0);
        if (words != 4) EdAssertFail("", "ImgBlt", __LINE__);
        memcpy(block, out, 8);
    });
}

// DXT1 from ARGB 8888 keeping the destination's colour (flag 4) or alpha (flag 2).
template <u32 Flags>
void EncodeDxt1Partial(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                       const ImgSize* size) {
    const u32 w = size->width, h = size->height;
    ImgEachBlockPair<8, 0>(dst, dstPitch, nullptr, 0, size, [&](u8* block, const u8*, u32 bx, u32 by) {
        u32 texels[16], out[4], words, last = 0;
        ImgDxtDecodeBlock(texels, block, 1, 0);
        for (u32 t = 0; t < 16; t++) {
            u32 px = bx * 4 + t % 4, py = by * 4 + t / 4;
            if (px < w && py < h) {
                u32 s = ImgRd32((const u8*)src + (u64)py * srcPitch + (u64)px * 4), d = texels[t];
                last = Flags == IMG_BLT_KEEP_COLOR ? (s & 0xFF000000u) | (d & 0xFFFFFFu)
                                                   : (d & 0xFF000000u) | (s & 0xFFFFFFu);
            }
            texels[t] = last;
        }
        ImgDxtEncodeBlock(out, &words, texels, 1, 0);
        if (words != 2) EdAssertFail("", "ImgBlt", __LINE__);
        memcpy(block, out, 8);
    });
}

#define ENC(d, s) ImgBlitterProc(IMG_FORMAT_##d, IMG_FORMAT_##s, 0, Encode<IMG_FORMAT_##d, IMG_FORMAT_##s>)

ImgBlitterProc s_encBlitters[] = {
    ENC(DXT1, ARGB_8888),
    ENC(DXT2, ARGB_8888),
    ENC(DXT3, ARGB_8888),
    ENC(DXT4, ARGB_8888),
    ENC(DXT5, ARGB_8888),
    ENC(DXTA, ARGB_8888),
    ENC(DXTL, ARGB_8888),
    ENC(DXTN, ARGB_8888),
    ENC(DXT5, ARGB_4444),
    {IMG_FORMAT_DXT3, IMG_FORMAT_ARGB_8888, IMG_BLT_KEEP_COLOR, EncodeAlphaHalf<IMG_FORMAT_DXT3>},
    {IMG_FORMAT_DXT5, IMG_FORMAT_ARGB_8888, IMG_BLT_KEEP_COLOR, EncodeAlphaHalf<IMG_FORMAT_DXT5>},
    {IMG_FORMAT_DXT1, IMG_FORMAT_ARGB_8888, IMG_BLT_KEEP_COLOR, EncodeDxt1Partial<IMG_BLT_KEEP_COLOR>},
    {IMG_FORMAT_DXT1, IMG_FORMAT_ARGB_8888, IMG_BLT_KEEP_ALPHA, EncodeDxt1Partial<IMG_BLT_KEEP_ALPHA>},
};

}  // namespace

void ImgBltEncLink() {}
