// Blits from one DXT format into another, block by block, without going through ARGB 8888.
#include "Img/ImgInternal.h"

namespace {

bool FourColor(const u8* colour) { return ImgRd16(colour) > ImgRd16(colour + 2); }

void Dxt3FromDxt1(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<16, 8>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        u64 bits = ~0ull;
        if (!FourColor(s)) {
            u32 idx = ImgRd32(s + 4);
            bits = 0;
            for (u32 t = 0; t < 16; t++)
                if (((idx >> (2 * t)) & 3) != 3) bits |= 15ull << (4 * t);
        }
        ImgWr32(d, (u32)bits);
        ImgWr32(d + 4, (u32)(bits >> 32));
        memcpy(d + 8, s, 8);
    });
}

void Dxt5FromDxt1(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<16, 8>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        if (FourColor(s)) {
            memset(d, 0xFF, 8);
        } else {
            u32 idx = ImgRd32(s + 4), texels[16], half[2];
            for (u32 t = 0; t < 16; t++) texels[t] = ((idx >> (2 * t)) & 3) == 3 ? 0 : 0xFF000000u;
            ImgDxtEncodeAlpha8(half, texels);
            ImgWr32(d, half[0]);
            ImgWr32(d + 4, half[1]);
        }
        memcpy(d + 8, s, 8);
    });
}

void EncodeColorOnly(u8* d, u32 texels[16], u32 type, u32 kind) {
    u32 out[4], words;
    ImgDxtEncodeBlock(out, &words, texels, type, kind);
    if (words != 2) EdAssertFail("", "ImgBlt", __LINE__);
    memcpy(d, out, 8);
}

void Dxt1FromDxt3(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<8, 16>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        u32 a0 = ImgRd32(s), a1 = ImgRd32(s + 4);
        if (a0 == 0xFFFFFFFFu && a1 == 0xFFFFFFFFu) {
            memcpy(d, s + 8, 8);
        } else if (a0 == 0 && a1 == 0) {
            u32 c0 = ImgRd16(s + 8);
            ImgWr32(d, c0 | c0 << 16);
            ImgWr32(d + 4, 0xFFFFFFFFu);
        } else {
            u32 texels[16];
            ImgDxtDecodeBlock(texels, s, 2, 0);
            EncodeColorOnly(d, texels, 1, 0);
        }
    });
}

void Dxt3FromDxt5(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<16, 16>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        u32 v[8];
        ImgDxtAlphaValues(v, s[0], s[1]);
        u64 codes = ImgDxtAlphaCodes(s), bits = 0;
        for (u32 t = 0; t < 16; t++) bits |= (u64)((v[(codes >> (3 * t)) & 7] * 15 + 128) / 255) << (4 * t);
        ImgWr32(d, (u32)bits);
        ImgWr32(d + 4, (u32)(bits >> 32));
        memcpy(d + 8, s + 8, 8);
    });
}

void Dxt1FromDxtl(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<8, 16>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        u32 l0 = s[0], l1 = s[1];
        u32 h0 = s[2] | s[3] << 8 | s[4] << 16, h1 = s[5] | s[6] << 8 | s[7] << 16;
        if ((l0 == 255 && h0 == 0 && h1 == 0) || (l0 <= l1 && h0 == 0xFFFFFF && h1 == 0xFFFFFF)) {
            memcpy(d, s + 8, 8);
        } else if ((l1 == 0 && h0 == 0x249249 && h1 == 0x249249) || (l0 == 0 && h0 == 0 && h1 == 0)) {
            ImgWr32(d, 0x0001);
            ImgWr32(d + 4, 0x55555555u);
        } else {
            u32 texels[16];
            ImgDxtDecodeBlock(texels, s, 3, 0);
            EncodeColorOnly(d, texels, 0, 1);
        }
    });
}

void Dxt1AlphaFromDxt1(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                       const ImgSize* size) {
    ImgEachBlockPair<8, 8>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) {
        u32 dc0 = ImgRd16(d), dc1 = ImgRd16(d + 2), sc0 = ImgRd16(s), sc1 = ImgRd16(s + 2);
        u32 sidx = ImgRd32(s + 4);
        bool dClear = dc0 < dc1 && ImgRd32(d + 4) == 0xFFFFFFFFu, sClear = sc0 < sc1 && sidx == 0xFFFFFFFFu;
        if ((dClear && sClear) || (dc0 > dc1 && sc0 > sc1)) return;
        if (dc0 > dc1) ImgWr32(d, dc1 | dc0 << 16);
        u32 idx = 0;
        if (sc0 <= sc1)
            for (u32 t = 0; t < 16; t++)
                if (((sidx >> (2 * t)) & 3) == 3) idx |= 3u << (2 * t);
        ImgWr32(d + 4, idx);
    });
}

void DxtAlphaHalf(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    ImgEachBlockPair<16, 16>(dst, dstPitch, src, srcPitch, size, [](u8* d, const u8* s, u32, u32) { memcpy(d, s, 8); });
}

ImgBlitterProc s_transBlitters[] = {
    {IMG_FORMAT_DXT3, IMG_FORMAT_DXT1, 0, Dxt3FromDxt1},
    {IMG_FORMAT_DXT5, IMG_FORMAT_DXT1, 0, Dxt5FromDxt1},
    {IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, 0, Dxt1FromDxt3},
    {IMG_FORMAT_DXT3, IMG_FORMAT_DXT5, 0, Dxt3FromDxt5},
    {IMG_FORMAT_DXT1, IMG_FORMAT_DXTL, 0, Dxt1FromDxtl},
    {IMG_FORMAT_DXT1, IMG_FORMAT_DXT1, IMG_BLT_KEEP_COLOR, Dxt1AlphaFromDxt1},
    {IMG_FORMAT_DXT3, IMG_FORMAT_DXT3, IMG_BLT_KEEP_COLOR, DxtAlphaHalf},
    {IMG_FORMAT_DXT5, IMG_FORMAT_DXT5, IMG_BLT_KEEP_COLOR, DxtAlphaHalf},
};

}  // namespace

void ImgBltTransLink() {}
