// Blits of the block formats that neither blend nor compress: decoders, the alpha inserts
// from DXTA and the block copies.
#include "Img/ImgInternal.h"

namespace {

template <u32 S, u32 D>
void Decode(void* dst, const u32*, const u8* inverse, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
            const ImgSize* size) {
    const u32 w = size->width, h = size->height, bytes = ImgBlockBytes(S);
    // Destination steps are counted in whole bytes per pixel, so D has to be a format of at least
    // 8 bits that is not block-compressed.
    const u32 dstBpp = ImgFmtGetBits(D) / 8;
    u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
    const u8* srow = (const u8*)src;
    // The source pitch moves by a row of blocks, while the destination pitch is applied to each
    // pixel row.
    for (u32 by = 0; by < bh; by++, srow += srcPitch) {
        const u8* block = srow;
        for (u32 bx = 0; bx < bw; bx++, block += bytes) {
            u32 texels[16];
            ImgDxtDecodeTexels(S, block, texels);
            // A block always decodes to 16 texels, but only those inside the image are written. At
            // width 6 the second block stores just its columns 0 and 1, which keeps the writes
            // within the row.
            for (u32 y = 0; y < 4 && by * 4 + y < h; y++) {
                u8* drow = (u8*)dst + (u64)(by * 4 + y) * dstPitch;
                for (u32 x = 0; x < 4 && bx * 4 + x < w; x++) {
                    u8* p = drow + (u64)(bx * 4 + x) * dstBpp;
                    // None of the destinations registered below is P 8, so the inverse map goes
                    // unread by the reduction.
                    if (D == IMG_FORMAT_ARGB_8888) ImgWr32(p, texels[4 * y + x]);
                    else ImgPixelReduce(D, p, texels[4 * y + x], inverse);
                }
            }
        }
    }
}

template <u32 Bytes>
void CopyBlocks(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                const ImgSize* size) {
    if (size->height == 0) return;
    // Partial blocks are copied whole: at width 10 and 8 bytes a block, a row is 3 * 8 = 24 bytes.
    u32 row = (size->width + 3) / 4 * Bytes, rows = (size->height + 3) / 4;
    if (dstPitch == row && srcPitch == row) {
        MemCopy(dst, src, row * rows);
        return;
    }
    for (u32 y = 0; y < rows; y++) MemCopy((u8*)dst + (u64)y * dstPitch, (const u8*)src + (u64)y * srcPitch, row);
}

void Dxt3AlphaFromDxta(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                       const ImgSize* size) {
    ImgEachBlockPair<16, 8>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        u32 v[8];
        ImgDxtAlphaValues(v, s[0], s[1]);
        u64 codes = ImgDxtAlphaCodes(s), bits = 0;
        // Rounds each alpha to the nearest of 16 levels and packs it into its own 4 bits, texel 0
        // lowest. Alpha 8 gives 248 / 255 = 0, alpha 9 gives 263 / 255 = 1, and 255 gives 15.
        for (u32 t = 0; t < 16; t++) bits |= (u64)((15 * v[(codes >> (3 * t)) & 7] + 128) / 255) << (4 * t);
        // Only the first 8 bytes are written, which leaves the colour half of the destination as
        // it was.
        ImgWr32(d, (u32)bits);
        ImgWr32(d + 4, (u32)(bits >> 32));
    });
}

void Dxt5AlphaFromDxta(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                       const ImgSize* size) {
    // A DXTA block has the same layout as the alpha half of a DXT5 block, so the bytes move over
    // without decoding or loss. The colour half is not touched.
    ImgEachBlockPair<16, 8>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) { memcpy(d, s, 8); });
}

void Dxt5FromDxta(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<16, 8>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        memcpy(d, s, 8);
        // The first colour is 0xFFFF, white, and the second 0xFFFE, so the first is the greater.
        // The zero indices below then pick white for all 16 texels, matching how an alpha-only
        // pixel expands.
        ImgWr32(d + 8, 0xFFFEFFFFu);
        ImgWr32(d + 12, 0);
    });
}

// Decode takes the source format first, the reverse of the macro and of Convert, so the arguments
// are swapped here on purpose.
#define DEC(d, s) ImgBlitterProc(IMG_FORMAT_##d, IMG_FORMAT_##s, 0, Decode<IMG_FORMAT_##s, IMG_FORMAT_##d>)

// DXTA into DXT5 has two rows: with the keep-colour flag only the alpha half changes, with no
// flags the colours are reset as well. The DXTA and DXTL copies under the blend flag replace the
// destination outright.
ImgBlitterProc s_dxtBlitters[] = {
    DEC(ARGB_8888, DXT1),
    DEC(ARGB_8888, DXT2),
    DEC(ARGB_8888, DXT3),
    DEC(ARGB_8888, DXT4),
    DEC(ARGB_8888, DXT5),
    DEC(ARGB_8888, DXTA),
    DEC(ARGB_8888, DXTL),
    DEC(ARGB_8888, DXTN),
    DEC(ARGB_4444, DXT2),
    DEC(ARGB_4444, DXT3),
    DEC(ARGB_4444, DXT4),
    DEC(ARGB_4444, DXT5),
    DEC(ARGB_4444, DXTA),
    DEC(ARGB_1555, DXT1),
    DEC(RGB_565, DXT1),
    DEC(L_8, DXT1),
    DEC(A_8, DXT1),
    DEC(RGB_565, DXTL),
    {IMG_FORMAT_DXT3, IMG_FORMAT_DXTA, IMG_BLT_KEEP_COLOR, Dxt3AlphaFromDxta},
    {IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, IMG_BLT_KEEP_COLOR, Dxt5AlphaFromDxta},
    {IMG_FORMAT_DXT5, IMG_FORMAT_DXTA, 0, Dxt5FromDxta},
    {IMG_FORMAT_DXT1, IMG_FORMAT_DXT1, 0, CopyBlocks<8>},
    {IMG_FORMAT_DXTA, IMG_FORMAT_DXTA, 0, CopyBlocks<8>},
    {IMG_FORMAT_DXTA, IMG_FORMAT_DXTA, IMG_BLT_BLEND, CopyBlocks<8>},
    {IMG_FORMAT_DXT2, IMG_FORMAT_DXT2, 0, CopyBlocks<16>},
    {IMG_FORMAT_DXT3, IMG_FORMAT_DXT3, 0, CopyBlocks<16>},
    {IMG_FORMAT_DXT4, IMG_FORMAT_DXT4, 0, CopyBlocks<16>},
    {IMG_FORMAT_DXT5, IMG_FORMAT_DXT5, 0, CopyBlocks<16>},
    {IMG_FORMAT_DXTL, IMG_FORMAT_DXTL, 0, CopyBlocks<16>},
    {IMG_FORMAT_DXTL, IMG_FORMAT_DXTL, IMG_BLT_BLEND, CopyBlocks<16>},
    {IMG_FORMAT_DXTN, IMG_FORMAT_DXTN, 0, CopyBlocks<16>},
};

}  // namespace

// Ties the table above to the registry in a static link, so it must stay in this file.
void ImgBltDxtLink() {}
