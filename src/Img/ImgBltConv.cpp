// Copies and conversions between the formats that are not block-compressed: every format
// reads into ARGB 8888, and ARGB 8888 writes into every format but R 32F.
#include "Base/Rtl/Math.h"
#include "Img/ImgInternal.h"

namespace {

const ImgPrecTablesT& ConvP = ImgPrecTables;

// R 32F: floor(255 f), low 8 bits. A value outside what the floor takes (negative, not a
// number, or beyond 4194303 / 255) saturates to 0 or 255.
u32 FloatLevel(float f) {
    float v = f * 255.0f;
    // Written as a negated test so that a NaN, which fails every comparison, also returns 0.
    if (!(v >= 0.0f)) return 0;
    // The bound is checked before the floor is taken. Between 255 and this bound the value wraps
    // instead of saturating: 0.5 gives 127, but 2.0 gives 510, whose low byte is 254.
    if (v > 4194303.0f) return 255;
    return MathFloorToUInt(v) & 0xFF;
}

// Shared by the templates, where the format is a constant and the switch can fold away, and by
// ImgPixelExpand, where it is chosen at run time. The palette is read only for P 8 and may be null
// for the other formats.
inline __attribute__((always_inline)) u32 Expand(u32 f, const u8* p, const u32* pal) {
    switch (f) {
    case IMG_FORMAT_ARGB_8888: return ImgRd32(p);
    case IMG_FORMAT_XRGB_8888: return ImgRd32(p) | 0xFF000000u;
    case IMG_FORMAT_ARGB_4444: {
        u32 v = ImgRd16(p);
        // Multiplying a 4-bit value by 17 repeats its digit, so 0xA becomes 0xAA and 15 becomes
        // 255.
        return (v >> 12) * 17u << 24 | ((v >> 8) & 15) * 17u << 16 | ((v >> 4) & 15) * 17u << 8 | (v & 15) * 17u;
    }
    case IMG_FORMAT_ARGB_1555: {
        u32 v = ImgRd16(p);
        // The single alpha bit becomes 0 or 255, and the table widens the 5-bit channels.
        return ((v & 0x8000) ? 0xFF000000u : 0) | (u32)ConvP.w5to8[(v >> 10) & 31] << 16 |
               (u32)ConvP.w5to8[(v >> 5) & 31] << 8 | ConvP.w5to8[v & 31];
    }
    case IMG_FORMAT_RGB_888: return 0xFF000000u | (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    case IMG_FORMAT_RGB_565: {
        u32 v = ImgRd16(p);
        return 0xFF000000u | (u32)ConvP.w5to8[v >> 11] << 16 | (u32)ConvP.w6to8[(v >> 5) & 63] << 8 | ConvP.w5to8[v & 31];
    }
    case IMG_FORMAT_RGB_555: {
        u32 v = ImgRd16(p);
        return 0xFF000000u | (u32)ConvP.w5to8[(v >> 10) & 31] << 16 | (u32)ConvP.w5to8[(v >> 5) & 31] << 8 |
               ConvP.w5to8[v & 31];
    }
    case IMG_FORMAT_R_32F: {
        float f32;
        // Copying the bytes avoids reading a float through a pointer that may not be aligned for
        // one.
        memcpy(&f32, p, 4);
        u32 l = FloatLevel(f32);
        return 0xFF000000u | l << 16 | l << 8 | l;
    }
    case IMG_FORMAT_AL_88: {
        u32 l = p[0];
        return (u32)p[1] << 24 | l << 16 | l << 8 | l;
    }
    case IMG_FORMAT_AL_44: {
        // The low half of the byte is the luminance and the high half the alpha.
        u32 l = (p[0] & 15) * 17u, a = (p[0] >> 4) * 17u;
        return a << 24 | l << 16 | l << 8 | l;
    }
    // One byte serves all four channels, alpha included: 0x80 becomes 0x80808080. L 8 differs in
    // that its alpha is always 255.
    case IMG_FORMAT_AL_8: return p[0] * 0x01010101u;
    case IMG_FORMAT_L_8: return 0xFF000000u | p[0] * 0x010101u;
    // An alpha-only pixel reads as white, so blending it lightens the destination towards white.
    case IMG_FORMAT_A_8: return (u32)p[0] << 24 | 0xFFFFFFu;
    case IMG_FORMAT_P_8: return pal[p[0]];
    // Flipping the top bit moves signed bytes to an unsigned range: -128 becomes 0, 0 becomes 128
    // and 127 becomes 255. The first byte goes to red and the second to green, with blue and alpha
    // full.
    case IMG_FORMAT_VU_88: return 0xFF0000FFu | (u32)(p[0] ^ 0x80) << 16 | (u32)(p[1] ^ 0x80) << 8;
    }
    EdAssertFail("", "ImgBlt", __LINE__);
}

// The reverse of Expand, losing whatever the target cannot hold. R 32F and the block formats have
// no case and end in the assertion. The inverse map is used only for P 8, where it is required.
inline __attribute__((always_inline)) void Reduce(u32 f, u8* p, u32 c, const u8* inverse) {
    u32 a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (f) {
    case IMG_FORMAT_ARGB_8888:
    case IMG_FORMAT_XRGB_8888: ImgWr32(p, c); return;
    case IMG_FORMAT_ARGB_4444:
        ImgWr16(p, (u32)ConvP.q4[a] << 12 | (u32)ConvP.q4[r] << 8 | (u32)ConvP.q4[g] << 4 | ConvP.q4[b]);
        return;
    case IMG_FORMAT_ARGB_1555:
        // The alpha is cut at the middle: 127 clears the bit and 128 sets it.
        ImgWr16(p, (a >= 128 ? 0x8000u : 0) | (u32)ConvP.q5[r] << 10 | (u32)ConvP.q5[g] << 5 | ConvP.q5[b]);
        return;
    case IMG_FORMAT_RGB_888:
        // The bytes are written one at a time because a 32-bit store would overwrite the first
        // byte of the next pixel.
        p[0] = (u8)b;
        p[1] = (u8)g;
        p[2] = (u8)r;
        return;
    case IMG_FORMAT_RGB_565: ImgWr16(p, (u32)ConvP.q5[r] << 11 | (u32)ConvP.q6[g] << 5 | ConvP.q5[b]); return;
    case IMG_FORMAT_RGB_555: ImgWr16(p, (u32)ConvP.q5[r] << 10 | (u32)ConvP.q5[g] << 5 | ConvP.q5[b]); return;
    case IMG_FORMAT_AL_88: ImgWr16(p, ImgArgbToAl88(c)); return;
    case IMG_FORMAT_AL_44: p[0] = (u8)ImgArgbToAl44(c); return;
    case IMG_FORMAT_AL_8:
    // Both formats store only the luminance and drop the alpha. AL 8 later reads that same byte
    // back as its alpha.
    case IMG_FORMAT_L_8: p[0] = (u8)ImgArgbToLuminance(c); return;
    case IMG_FORMAT_A_8: p[0] = (u8)a; return;
    case IMG_FORMAT_P_8: p[0] = ImgPalIndexFor(inverse, c); return;
    case IMG_FORMAT_VU_88:
        // Undoes the bias added by Expand. Blue and alpha are dropped.
        p[0] = (u8)(r ^ 0x80);
        p[1] = (u8)(g ^ 0x80);
        return;
    }
    EdAssertFail("", "ImgBlt", __LINE__);
}


template <u32 Bytes>
void Copy(void* dst, const u32*, const u8*, u32 dstPitch, const void* src, const u32*, u32 srcPitch,
          const ImgSize* size) {
    if (size->height == 0) return;
    u32 row = size->width * Bytes;
    // When neither side has padding, the image is one run of bytes and a single copy does it.
    // Eight pixels of 2 bytes make a row of 16; with a pitch of 32 the rows go one by one and the
    // padding is left untouched.
    if (dstPitch == row && srcPitch == row) {
        MemCopy(dst, src, row * size->height);
        return;
    }
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    for (u32 y = 0; y < size->height; y++, d += dstPitch, s += srcPitch) MemCopy(d, s, row);
}

template <u32 D, u32 S>
void Convert(void* dst, const u32*, const u8* dstInverse, u32 dstPitch, const void* src, const u32* srcPalette,
             u32 srcPitch, const ImgSize* size) {
    u32 local[256];
    const u32* pal = nullptr;
    if (S == IMG_FORMAT_P_8) {
        // The source palette must hold 256 entries, since all of them are copied whatever the
        // pixels use. With the copy on the stack, writes through dst cannot change the colours
        // midway, and the loop is free of that aliasing.
        memcpy(local, srcPalette, sizeof local);
        pal = local;
    }
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    for (u32 y = 0; y < size->height; y++, d += dstPitch, s += srcPitch) {
        u8* dp = d;
        const u8* sp = s;
        for (u32 x = 0; x < size->width; x++, dp += ImgPixelBytes(D), sp += ImgPixelBytes(S)) {
            // Expand always yields ARGB 8888, so that destination needs no reduction.
            if (D == IMG_FORMAT_ARGB_8888) ImgWr32(dp, Expand(S, sp, pal));
            else Reduce(D, dp, Expand(S, sp, pal), dstInverse);
        }
    }
}

#define CONV(d, s) ImgBlitterProc(IMG_FORMAT_##d, IMG_FORMAT_##s, 0, Convert<IMG_FORMAT_##d, IMG_FORMAT_##s>)

// Formats without alpha appear under the blend flag as plain copies: Expand gives them alpha 255,
// and an opaque source simply replaces the destination. The P 8 copy moves raw indices, which
// holds only when both sides share a palette; ImgBltFindBlitters checks that before choosing it.
// Its two-step path also depends on the expansions and reductions listed here.
ImgBlitterProc s_convBlitters[] = {
    // Copies.
    {IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_8888, 0, Copy<4>},
    {IMG_FORMAT_XRGB_8888, IMG_FORMAT_XRGB_8888, 0, Copy<4>},
    {IMG_FORMAT_R_32F, IMG_FORMAT_R_32F, 0, Copy<4>},
    {IMG_FORMAT_RGB_888, IMG_FORMAT_RGB_888, 0, Copy<3>},
    {IMG_FORMAT_RGB_888, IMG_FORMAT_RGB_888, IMG_BLT_BLEND, Copy<3>},
    {IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_4444, 0, Copy<2>},
    {IMG_FORMAT_ARGB_1555, IMG_FORMAT_ARGB_1555, 0, Copy<2>},
    {IMG_FORMAT_AL_88, IMG_FORMAT_AL_88, 0, Copy<2>},
    {IMG_FORMAT_RGB_565, IMG_FORMAT_RGB_565, 0, Copy<2>},
    {IMG_FORMAT_RGB_565, IMG_FORMAT_RGB_565, IMG_BLT_BLEND, Copy<2>},
    {IMG_FORMAT_RGB_555, IMG_FORMAT_RGB_555, 0, Copy<2>},
    {IMG_FORMAT_RGB_555, IMG_FORMAT_RGB_555, IMG_BLT_BLEND, Copy<2>},
    {IMG_FORMAT_VU_88, IMG_FORMAT_VU_88, 0, Copy<2>},
    {IMG_FORMAT_VU_88, IMG_FORMAT_VU_88, IMG_BLT_BLEND, Copy<2>},
    {IMG_FORMAT_AL_44, IMG_FORMAT_AL_44, 0, Copy<1>},
    {IMG_FORMAT_AL_8, IMG_FORMAT_AL_8, 0, Copy<1>},
    {IMG_FORMAT_A_8, IMG_FORMAT_A_8, 0, Copy<1>},
    {IMG_FORMAT_P_8, IMG_FORMAT_P_8, 0, Copy<1>},
    {IMG_FORMAT_L_8, IMG_FORMAT_L_8, 0, Copy<1>},
    {IMG_FORMAT_L_8, IMG_FORMAT_L_8, IMG_BLT_BLEND, Copy<1>},
    // Expansions to ARGB 8888.
    CONV(ARGB_8888, XRGB_8888),
    CONV(ARGB_8888, ARGB_4444),
    CONV(ARGB_8888, ARGB_1555),
    CONV(ARGB_8888, RGB_888),
    CONV(ARGB_8888, RGB_565),
    CONV(ARGB_8888, RGB_555),
    CONV(ARGB_8888, R_32F),
    CONV(ARGB_8888, AL_88),
    CONV(ARGB_8888, AL_44),
    CONV(ARGB_8888, AL_8),
    CONV(ARGB_8888, L_8),
    CONV(ARGB_8888, A_8),
    CONV(ARGB_8888, P_8),
    CONV(ARGB_8888, VU_88),
    // Reductions from ARGB 8888.
    CONV(XRGB_8888, ARGB_8888),
    CONV(ARGB_4444, ARGB_8888),
    CONV(ARGB_1555, ARGB_8888),
    CONV(RGB_888, ARGB_8888),
    CONV(RGB_565, ARGB_8888),
    CONV(RGB_555, ARGB_8888),
    CONV(AL_88, ARGB_8888),
    CONV(AL_44, ARGB_8888),
    CONV(AL_8, ARGB_8888),
    CONV(L_8, ARGB_8888),
    CONV(A_8, ARGB_8888),
    CONV(P_8, ARGB_8888),
    CONV(VU_88, ARGB_8888),
    // Direct routines, each equal to the two steps through ARGB 8888.
    CONV(RGB_888, P_8),
    CONV(ARGB_4444, A_8),
    CONV(RGB_565, L_8),
};

}  // namespace

// Entry for callers whose format is known only at run time or that lie in other files, such as the
// blends. The palette matters only for P 8.
u32 ImgPixelExpand(ImgFormat format, const u8* p, const u32* palette) { return Expand(format, p, palette); }

// The inverse map matters only for P 8. For XRGB 8888 the top byte of the colour is stored as
// given, not forced to 255.
void ImgPixelReduce(ImgFormat format, u8* p, u32 argb, const u8* inverse) { Reduce(format, p, argb, inverse); }

// Referenced by the registry so that the conversion table above is linked in; it must remain in
// this file.
void ImgBltConvLink() {}
