// The pixel format table and the operations that read it.
#include "Img/ImgInternal.h"

namespace {

struct FormatRow {
    const wchar* name;
    u32 bits;
    u32 alphaBits;
    u32 flags;
    ImgChannelBits channels;
};

const FormatRow s_formats[IMG_FORMAT_COUNT] = {
    {u"ARGB 8888", 32, 8, 0x0B2, {8, 8, 8, 8}},
    {u"XRGB 8888", 32, 8, 0x012, {8, 8, 8, 0}},
    {u"ARGB 4444", 16, 4, 0x0B2, {4, 4, 4, 4}},
    {u"ARGB 1555", 16, 1, 0x072, {5, 5, 5, 1}},
    {u"RGB 888", 24, 0, 0x012, {8, 8, 8, 0}},
    {u"RGB 565", 16, 0, 0x012, {5, 6, 5, 0}},
    {u"RGB 555", 16, 0, 0x012, {5, 5, 5, 0}},
    {u"R 32F", 32, 0, 0x100, {0, 0, 32, 0}},
    {u"AL 88", 16, 8, 0x1A4, {0, 0, 8, 8}},
    {u"AL 44", 8, 4, 0x1A4, {0, 0, 4, 4}},
    {u"AL 8", 8, 8, 0x1A4, {0, 0, 8, 0}},
    {u"L 8", 8, 0, 0x104, {0, 0, 8, 0}},
    {u"A 8", 8, 8, 0x0A2, {0, 0, 0, 8}},
    {u"P 8", 8, 1, 0x078, {0, 0, 0, 0}},
    {u"VU 88", 16, 0, 0x400, {0, 0, 0, 0}},
    {u"DXT1", 4, 1, 0x071, {0, 0, 0, 0}},
    {u"DXT2", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXT3", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXT4", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXT5", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXTA", 4, 4, 0x0A1, {0, 0, 0, 0}},
    {u"DXTL", 8, 0, 0x011, {0, 0, 0, 0}},
    {u"DXTN", 8, 0, 0x201, {0, 0, 0, 0}},
};

const FormatRow& Row(ImgFormat format, int line) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgFmt", line);
    return s_formats[format];
}

u32 FieldMask(u32 width, u32 shift) {
    if (width == 0 || width >= 32) return 0;
    return ((1u << width) - 1) << shift;
}

// One channel widened to 8 bits.
u32 Widen(u32 v, u32 width) {
    switch (width) {
    case 0: return 255;
    case 1: return v ? 255 : 0;
    case 4: return v * 17;
    case 5: return (v << 3) | (v >> 2);
    case 6: return (v << 2) | (v >> 4);
    default: return v & 0xFF;
    }
}

// One 8-bit channel narrowed to its width.
u32 Narrow(u32 v, u32 width) {
    switch (width) {
    case 0: return 0;
    case 1: return v >> 7;
    case 4: return ImgPrecTables.q4[v];
    case 5: return ImgPrecTables.q5[v];
    case 6: return ImgPrecTables.q6[v];
    default: return v;
    }
}

}  // namespace

u32 ImgFmtGetFlags(ImgFormat format) { return Row(format, __LINE__).flags; }

u32 ImgFmtGetBits(ImgFormat format) { return Row(format, __LINE__).bits; }

u32 ImgFmtGetAlphaBits(ImgFormat format) { return Row(format, __LINE__).alphaBits; }

const wchar* ImgFmtGetName(ImgFormat format) { return Row(format, __LINE__).name; }

void ImgFmtGetBlockSize(ImgSize* out, ImgFormat format) {
    u32 unit = (Row(format, __LINE__).flags & IMG_FMT_BLOCK) ? 4 : 1;
    out->width = unit;
    out->height = unit;
}

void ImgFmtGetMasks(ImgChannelMasks* out, ImgFormat format) {
    const FormatRow& row = Row(format, __LINE__);
    if (format == IMG_FORMAT_AL_8) {
        *out = {0, 0, 0xFF, 0xFF};
        return;
    }
    if (format == IMG_FORMAT_VU_88) {
        *out = {0, 0xFF00, 0xFF, 0};
        return;
    }
    u32 b = row.channels.blue, g = row.channels.green, r = row.channels.red, a = row.channels.alpha;
    out->blue = FieldMask(b, 0);
    out->green = FieldMask(g, b);
    out->red = FieldMask(r, b + g);
    out->alpha = FieldMask(a, b + g + r);
}

ImgFormat ImgFmtFindByMasks(const ImgChannelMasks* masks, u32 luminance) {
    u32 family = luminance ? IMG_FMT_LUMINANCE : IMG_FMT_PACKED;
    for (ImgFormat f = 0; f < IMG_FORMAT_COUNT; f++) {
        if (!(s_formats[f].flags & family)) continue;
        ImgChannelMasks m;
        ImgFmtGetMasks(&m, f);
        if (m.blue == masks->blue && m.green == masks->green && m.red == masks->red && m.alpha == masks->alpha)
            return f;
    }
    return IMG_FORMAT_NONE;
}

u32 ImgFmtConvertPixel(ImgFormat dstFormat, ImgFormat srcFormat, u32 value) {
    const FormatRow& dst = Row(dstFormat, __LINE__);
    const FormatRow& src = Row(srcFormat, __LINE__);
    const u32 usable = IMG_FMT_PACKED | IMG_FMT_LUMINANCE;
    if (!(dst.flags & usable) || !(src.flags & usable)) EdAssertFail("", "ImgFmt", __LINE__);

    // 1. Unpack to 8 bits a channel, in the order blue, green, red, alpha.
    u32 ch[4];
    const u8* w = &src.channels.blue;
    u32 shift = 0;
    for (u32 i = 0; i < 4; i++) {
        u32 width = w[i];
        u32 field = width && width < 32 ? (value >> shift) & ((1u << width) - 1) : 0;
        ch[i] = Widen(field, width);
        shift += width;
    }
    if (srcFormat == IMG_FORMAT_AL_8) ch[3] = ch[2] = value & 0xFF;

    // 2. Fold luminance.
    bool srcLum = (src.flags & IMG_FMT_LUMINANCE) != 0, dstLum = (dst.flags & IMG_FMT_LUMINANCE) != 0;
    if (srcLum && !dstLum) {
        ch[0] = ch[1] = ch[2];
    } else if (dstLum && !srcLum) {
        ch[0] = ch[1] = ch[2] = (ch[0] + ch[1] + ch[2]) / 3;
    }

    // 3. Pack at the destination's offsets.
    const u8* dw = &dst.channels.blue;
    u32 out = 0;
    shift = 0;
    for (u32 i = 0; i < 4; i++) {
        u32 width = dw[i];
        if (width && width < 32) out |= Narrow(ch[i], width) << shift;
        shift += width;
    }
    return out;
}
