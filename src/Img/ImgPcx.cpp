// PCX pictures and DCX files (a mip chain of PCX pages).
#include "Img/ImgInternal.h"

namespace {

const u32 kDcxMagic = 987654321;

struct PcxInfo {
    ImgFormat format;
    u32 width, height, planes;
    bool palette;
};

bool PcxRead(const u8* p, u32 bytes, PcxInfo* info) {
    if (bytes <= 127) return false;
    if (p[0] != 10 || p[1] <= 4 || p[2] != 1 || p[3] != 8) return false;
    u32 x0 = ImgRd16(p + 4), y0 = ImgRd16(p + 6), x1 = ImgRd16(p + 8), y1 = ImgRd16(p + 10);
    if (x1 < x0 || y1 < y0 || p[64] != 0) return false;
    u32 planes = p[65];
    if (planes != 1 && planes != 3) return false;
    u32 w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (ImgRd16(p + 66) != w) return false;
    u32 paletteInfo = ImgRd16(p + 68);
    if (paletteInfo != 1 && paletteInfo != 2) return false;
    bool pal = planes == 1 && paletteInfo == 1;
    if (pal && (bytes < 897 || p[bytes - 769] != 12)) return false;
    // Every plane line is packed on its own and a count byte repeats at most 63 times, so a
    // line of w bytes takes at least 2w / 63 bytes (rounded up) of the data.
    u64 line = ((u64)w * 2 + 62) / 63;
    if ((u64)(pal ? 897 : 128) + (u64)planes * h * line > bytes) return false;
    info->format = planes == 3 ? IMG_FORMAT_RGB_888 : pal ? IMG_FORMAT_P_8 : IMG_FORMAT_L_8;
    info->width = w;
    info->height = h;
    info->planes = planes;
    info->palette = pal;
    return true;
}

void PcxDecodePage(const u8* p, u32 bytes, const PcxInfo& info, u8* out, u32* palette) {
    u64 end = info.palette ? bytes - 769 : bytes;
    u64 at = 128;
    auto next = [&]() -> u32 { return at < end ? p[at++] : (at++, 0u); };
    const u32 bpp = info.planes;
    for (u32 y = 0; y < info.height; y++)
        for (u32 plane = 0; plane < info.planes; plane++) {
            u32 byte = info.planes == 1 ? 0 : 2 - plane;
            u8* row = out + (u64)y * info.width * bpp + byte;
            u32 x = 0;
            while (x < info.width) {
                u32 v = next();
                u32 count = 1;
                if (v >= 192) {
                    count = v & 63;
                    v = next();
                }
                // A run that does not fit in the line is cut at its end.
                for (u32 i = 0; i < count && x < info.width; i++) row[(u64)x++ * bpp] = (u8)v;
            }
        }
    if (palette && info.palette) {
        const u8* q = p + bytes - 768;
        for (u32 i = 0; i < 256; i++) palette[i] = 0xFF000000u | (u32)q[3 * i] << 16 | (u32)q[3 * i + 1] << 8 | q[3 * i + 2];
    }
}

bool PcxWritePage(const u8* pixels, const u32* palette, ImgFormat format, u32 w, u32 h, Array<u8>* out) {
    u32 planes = format == IMG_FORMAT_RGB_888 ? 3 : 1;
    if (format != IMG_FORMAT_RGB_888 && format != IMG_FORMAT_L_8 && format != IMG_FORMAT_P_8) return false;
    if (format == IMG_FORMAT_P_8 && !palette) return false;
    if (w == 0 || h == 0 || w > 65535 || h > 65536) return false;
    bool eight = planes == 1;
    u32 table[256];
    for (u32 i = 0; i < 256; i++) table[i] = format == IMG_FORMAT_P_8 ? palette[i] : i * 0x010101u;
    u64 worst = 128 + (u64)w * h * planes * 2 + 769;
    if (worst > 0x7FFFFFFE - (u64)out->count) return false;
    u32 start = out->count;
    out->Reserve(start + (u32)worst, start);
    u8* p = out->data + start;
    memset(p, 0, 128);
    p[0] = 10;
    p[1] = 5;
    p[2] = 1;
    p[3] = 8;
    ImgWr16(p + 8, w - 1);
    ImgWr16(p + 10, h - 1);
    ImgWr16(p + 12, 72);
    ImgWr16(p + 14, 72);
    if (eight)
        for (u32 i = 0; i < 16; i++) {
            u32 c = table[240 + i];
            p[16 + 3 * i] = (u8)(c >> 16);
            p[17 + 3 * i] = (u8)(c >> 8);
            p[18 + 3 * i] = (u8)c;
        }
    p[65] = (u8)planes;
    ImgWr16(p + 66, w);
    ImgWr16(p + 68, format == IMG_FORMAT_L_8 ? 2 : 1);
    u8* at = p + 128;
    for (u32 y = 0; y < h; y++)
        for (u32 plane = 0; plane < planes; plane++) {
            const u8* row = pixels + (u64)y * w * planes + (planes == 1 ? 0 : 2 - plane);
            u32 x = 0;
            while (x < w) {
                u8 v = row[(u64)x * planes];
                u32 run = 1;
                while (x + run < w && run < 63 && row[(u64)(x + run) * planes] == v) run++;
                if (run > 1 || v >= 192) *at++ = (u8)(192 + run);
                *at++ = v;
                x += run;
            }
        }
    if (eight) {
        *at++ = 12;
        for (u32 i = 0; i < 256; i++) {
            *at++ = (u8)(table[i] >> 16);
            *at++ = (u8)(table[i] >> 8);
            *at++ = (u8)table[i];
        }
    }
    out->count = (u32)(at - out->data);
    return true;
}

// The pages of a DCX file: offsets up to the first 0 or 1024 entries.
u32 DcxPages(const u8* p, u32 bytes, u32* offsets) {
    u32 n = 0;
    while (n < 1024) {
        u64 at = 4 + 4ull * n;
        if (at + 4 > bytes) return 0;
        u32 off = ImgRd32(p + at);
        if (off == 0) break;
        offsets[n++] = off;
    }
    return n;
}

}  // namespace

u32 ImgPcxProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels) {
    PcxInfo info;
    if (!data || !PcxRead((const u8*)data, bytes, &info)) return 0;
    *format = info.format;
    *size = {info.width, info.height};
    *levels = 1;
    return 1;
}

u32 ImgPcxDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette) {
    PcxInfo info;
    if (!PcxRead((const u8*)data, bytes, &info)) return 0;
    PcxDecodePage((const u8*)data, bytes, info, (u8*)levelTable[0], palette);
    return 1;
}

u32 ImgPcxEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out) {
    if (levels != 1) return 0;
    u32 start = out->count;
    if (PcxWritePage((const u8*)levelTable[0], palette, format, size->width, size->height, out)) return 1;
    out->count = start;
    return 0;
}

u32 ImgDcxProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels) {
    const u8* p = (const u8*)data;
    if (!p || bytes < 12 || ImgRd32(p) != kDcxMagic) return 0;
    u32 offsets[1024];
    u32 pages = DcxPages(p, bytes, offsets);
    if (pages == 0) return 0;
    PcxInfo first = {};
    for (u32 i = 0; i < pages; i++) {
        if (i && offsets[i] <= offsets[i - 1]) return 0;
        u64 begin = offsets[i], end = i + 1 < pages ? offsets[i + 1] : bytes;
        if (begin < 4 + 4ull * pages || end > bytes || begin >= end) return 0;
        PcxInfo info;
        if (!PcxRead(p + begin, (u32)(end - begin), &info)) return 0;
        if (i == 0) first = info;
        u32 w = i < 32 && first.width >> i ? first.width >> i : 1, h = i < 32 && first.height >> i ? first.height >> i : 1;
        if (info.format != first.format || info.width != w || info.height != h) return 0;
    }
    *format = first.format;
    *size = {first.width, first.height};
    // Pages beyond the full chain of the first page's size have no level to go to.
    u32 full = ImgLevelCount(size);
    *levels = pages < full ? pages : full;
    return 1;
}

u32 ImgDcxDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette) {
    const u8* p = (const u8*)data;
    u32 offsets[1024];
    u32 pages = DcxPages(p, bytes, offsets);
    for (u32 i = 0; i < levels && i < pages; i++) {
        u64 begin = offsets[i], end = i + 1 < pages ? offsets[i + 1] : bytes;
        PcxInfo info;
        if (begin >= end || end > bytes || !PcxRead(p + begin, (u32)(end - begin), &info)) return 0;
        u32 w = i < 32 && size->width >> i ? size->width >> i : 1, h = i < 32 && size->height >> i ? size->height >> i : 1;
        if (info.width != w || info.height != h || info.format != format) return 0;
        PcxDecodePage(p + begin, (u32)(end - begin), info, (u8*)levelTable[i], palette);
    }
    return 1;
}

u32 ImgDcxEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out) {
    if (levels < 1 || levels > 1024) return 0;
    u32 start = out->count;
    u32 table = 4 + 4 * levels + (levels < 1024 ? 4 : 0);
    out->Reserve(start + table, start + table);
    memset(out->data + start, 0, table);
    ImgWr32(out->data + start, kDcxMagic);
    u32 w = size->width, h = size->height;
    for (u32 i = 0; i < levels; i++) {
        u32 offset = out->count - start;
        if (!PcxWritePage((const u8*)levelTable[i], palette, format, w, h, out)) {
            out->count = start;
            return 0;
        }
        ImgWr32(out->data + start + 4 + 4 * i, offset);
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    return 1;
}
