// BMP pictures: plain, bit fields and RLE8.
#include "Img/ImgInternal.h"

namespace {

struct BmpInfo {
    u32 infoSize, offset, width, height, bits, compression, imageSize;
    u64 paletteStart;
    ImgFormat format;
};

bool BmpRead(const u8* p, u32 bytes, BmpInfo* b) {
    if (bytes < 30) return false;
    b->infoSize = ImgRd32(p + 14);
    if (b->infoSize <= 15 || 14ull + b->infoSize > bytes) return false;
    if (p[0] != 0x42 || p[1] != 0x4D) return false;
    if (ImgRd32(p + 2) != bytes || ImgRd32(p + 6) != 0) return false;
    b->offset = ImgRd32(p + 10);
    if (b->offset < 14ull + b->infoSize) return false;
    if (ImgRd16(p + 26) != 1) return false;
    b->bits = ImgRd16(p + 28);
    if (b->bits != 8 && b->bits != 16 && b->bits != 24 && b->bits != 32) return false;
    b->width = ImgRd32(p + 18);
    b->height = ImgRd32(p + 22);
    // Empty pictures and negative (top-down) heights are not read.
    if (b->width == 0 || b->height == 0 || b->width >= 0x80000000u || b->height >= 0x80000000u) return false;
    b->compression = 0;
    b->imageSize = 0;
    u32 colours = 0;
    if (b->infoSize >= 40) {
        b->compression = ImgRd32(p + 30);
        if (b->compression != 0 && b->compression != 3 && !(b->compression == 1 && b->bits == 8)) return false;
        b->imageSize = ImgRd32(p + 34);
        colours = ImgRd32(p + 46);
    }
    b->paletteStart = 14ull + b->infoSize;
    if (b->compression == 3) {
        if (bytes <= 65) return false;
        ImgChannelMasks m = {ImgRd32(p + 62), ImgRd32(p + 58), ImgRd32(p + 54),
                             b->infoSize >= 56 ? ImgRd32(p + 66) : 0};
        if (b->infoSize == 40) b->paletteStart += 12;
        b->format = ImgFmtFindByMasks(&m, 0);
        if (b->format == IMG_FORMAT_NONE) {
            if (b->bits == 8 && !m.red && !m.green && !m.blue && !m.alpha && colours) b->format = IMG_FORMAT_P_8;
            else return false;
        } else if (ImgFmtGetBits(b->format) > b->bits) {
            return false;
        }
    } else {
        b->format = b->bits == 8 ? IMG_FORMAT_P_8 : b->bits == 16 ? IMG_FORMAT_RGB_555 : IMG_FORMAT_RGB_888;
    }
    if (b->format == IMG_FORMAT_P_8) {
        if (b->infoSize < 40 || b->paletteStart + 4ull * colours > b->offset) return false;
    }
    if ((u64)bytes < (u64)b->imageSize + b->offset) return false;
    u64 row = ((u64)b->width * b->bits / 8 + 3) & ~3ull;
    if (b->compression != 1 && b->imageSize != 0) {
        if (b->imageSize < row * b->height) return false;
    }
    // The pixels must be in the file: plain rows byte for byte (the last row's padding may
    // be missing), run-length data at most 255 pixels for each two bytes.
    if (b->offset > bytes) return false;
    u64 data = bytes - (u64)b->offset;
    if (b->compression != 1) {
        if ((u64)b->offset + row * (b->height - 1) + (u64)b->width * b->bits / 8 > bytes) return false;
    } else if ((u64)b->width * b->height > data / 2 * 255) {
        return false;
    }
    return true;
}

}  // namespace

u32 ImgBmpProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels) {
    BmpInfo b;
    if (!data || !BmpRead((const u8*)data, bytes, &b)) return 0;
    *format = b.format;
    *size = {b.width, b.height};
    *levels = 1;
    return 1;
}

u32 ImgBmpDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette) {
    const u8* p = (const u8*)data;
    BmpInfo b;
    if (!BmpRead(p, bytes, &b)) return 0;
    if (palette) {
        u64 area = b.offset > b.paletteStart ? b.offset - b.paletteStart : 0;
        u32 n = area > 1027 ? 256 : (u32)(area / 4);
        for (u32 i = 0; i < 256; i++) {
            const u8* e = p + b.paletteStart + 4ull * i;
            palette[i] = i < n ? 0xFF000000u | (u32)e[2] << 16 | (u32)e[1] << 8 | e[0] : 0xFF000000u;
        }
    }
    const u32 w = size->width, h = size->height, bpp = ImgFmtGetBits(format) / 8;
    u8* out = (u8*)levelTable[0];
    u64 at = b.offset;
    auto byte = [&]() -> u32 { return at < bytes ? p[at++] : (at++, 0u); };
    if (b.compression != 1) {
        u32 filePixel = b.bits / 8;
        u64 row = ((u64)w * filePixel + 3) & ~3ull;
        for (u32 y = 0; y < h; y++) {
            u8* dst = out + (u64)(h - 1 - y) * w * bpp;
            u64 src = b.offset + (u64)y * row;
            if (filePixel == bpp && src + (u64)w * bpp <= bytes) {
                memcpy(dst, p + src, (size_t)w * bpp);
                continue;
            }
            for (u32 x = 0; x < w; x++)
                for (u32 k = 0; k < bpp; k++) {
                    u64 o = src + (u64)x * filePixel + k;
                    dst[(u64)x * bpp + k] = o < bytes ? p[o] : 0;
                }
        }
        return 1;
    }
    // RLE8, rows bottom-up.
    u32 x = 0, y = 0;
    bool filled = false;  // the current row was just filled completely by data
    auto put = [&](u32 v) {
        if (y < h && x < w) {
            out[(u64)(h - 1 - y) * w + x++] = (u8)v;
            filled = x == w;
        }
    };
    auto fill = [&](u32 v, u32 toX) {
        while (x < toX && x < w) out[(u64)(h - 1 - y) * w + x++] = (u8)v;
    };
    while (y < h) {
        u32 n = byte(), v = byte();
        if (n > 0) {
            for (u32 i = 0; i < n; i++) put(v);
        } else if (v == 0) {
            if (!(filled && x == w)) fill(255, w);
            x = 0;
            y++;
            filled = false;
        } else if (v == 1) {
            while (y < h) {
                fill(255, w);
                x = 0;
                y++;
            }
        } else if (v == 2) {
            // A delta skips pixels (set to 0): dx along the row, dy rows up.
            u32 dx = byte(), dy = byte();
            u64 target = (u64)y * w + x + (u64)dy * w + dx;
            while (y < h && (u64)y * w + x < target) {
                if (x == w) {
                    x = 0;
                    y++;
                    continue;
                }
                out[(u64)(h - 1 - y) * w + x++] = 0;
            }
            filled = false;
        } else {
            for (u32 i = 0; i < v; i++) put(byte());
            if (v & 1) byte();
        }
    }
    return 1;
}

u32 ImgBmpEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 u32 useRle8, Array<u8>* out) {
    bool fields = format == IMG_FORMAT_XRGB_8888 || format == IMG_FORMAT_RGB_565;
    if (!fields && format != IMG_FORMAT_RGB_888 && format != IMG_FORMAT_RGB_555 && format != IMG_FORMAT_P_8) return 0;
    if (levels != 1 || (format == IMG_FORMAT_P_8 && !palette)) return 0;
    const u32 w = size->width, h = size->height, bpp = ImgFmtGetBits(format) / 8;
    if (w >= 0x80000000u || h >= 0x80000000u) return 0;
    u64 row = ((u64)w * bpp + 3) & ~3ull;
    u64 header = 14 + 40 + (fields ? 12 : 0) + (format == IMG_FORMAT_P_8 ? 1024 : 0);
    u64 dataOffset = (header + 3) & ~3ull;
    u64 plain = row * h;
    // RLE8 worst case: two bytes a pixel plus the row ends.
    u64 rleWorst = format == IMG_FORMAT_P_8 && useRle8 ? ((u64)w * 2 + 2) * h : 0;
    u64 worst = dataOffset + (plain > rleWorst ? plain : rleWorst);
    if (worst > 0x7FFFFFFE - (u64)out->count) return 0;
    u32 start = out->count;
    out->Reserve(start + (u32)worst, start);
    u8* p = out->data + start;
    memset(p, 0, (size_t)dataOffset);
    p[0] = 0x42;
    p[1] = 0x4D;
    ImgWr32(p + 14, 40);
    ImgWr32(p + 18, w);
    ImgWr32(p + 22, h);
    ImgWr16(p + 26, 1);
    ImgWr16(p + 28, bpp * 8);
    ImgWr32(p + 30, fields ? 3 : 0);
    u8* at = p + 54;
    if (fields) {
        ImgChannelMasks m;
        ImgFmtGetMasks(&m, format);
        ImgWr32(at, m.red);
        ImgWr32(at + 4, m.green);
        ImgWr32(at + 8, m.blue);
        at += 12;
    }
    if (format == IMG_FORMAT_P_8) {
        ImgWr32(p + 46, 256);
        ImgWr32(p + 50, 256);
        for (u32 i = 0; i < 256; i++, at += 4) {
            at[0] = (u8)palette[i];
            at[1] = (u8)(palette[i] >> 8);
            at[2] = (u8)(palette[i] >> 16);
            at[3] = 0;
        }
    }
    const u8* pixels = (const u8*)levelTable[0];
    // RLE8 data starts right after the palette, plain rows at the header rounded up to 4.
    u8* data = p + header;
    u64 size8 = 0;
    bool packed = false;
    if (format == IMG_FORMAT_P_8 && useRle8) {
        u8* q = data;
        for (u32 y = 0; y < h; y++) {
            const u8* r = pixels + (u64)(h - 1 - y) * w;
            u32 x = 0, litStart = 0, litCount = 0;
            auto flushLiteral = [&] {
                if (litCount >= 3) {
                    *q++ = 0;
                    *q++ = (u8)litCount;
                    memcpy(q, r + litStart, litCount);
                    q += litCount;
                    if (litCount & 1) *q++ = 0;
                } else {
                    for (u32 i = 0; i < litCount; i++) {
                        *q++ = 1;
                        *q++ = r[litStart + i];
                    }
                }
                litCount = 0;
            };
            while (x < w) {
                u32 run = 1;
                while (x + run < w && run < 255 && r[x + run] == r[x]) run++;
                if (run >= 4) {
                    flushLiteral();
                    *q++ = (u8)run;
                    *q++ = r[x];
                    x += run;
                    continue;
                }
                for (u32 i = 0; i < run; i++) {
                    if (litCount == 0) litStart = x + i;
                    litCount++;
                    if (litCount == 254) flushLiteral();
                }
                x += run;
            }
            flushLiteral();
            *q++ = 0;
            *q++ = (u8)(y + 1 == h ? 1 : 0);
        }
        size8 = (u64)(q - data);
        packed = size8 < plain;
    }
    if (packed) {
        ImgWr32(p + 30, 1);
        dataOffset = header;
    } else {
        memset(p + header, 0, (size_t)(dataOffset - header));
        data = p + dataOffset;
        for (u32 y = 0; y < h; y++) {
            u8* dst = data + (u64)y * row;
            memcpy(dst, pixels + (u64)(h - 1 - y) * w * bpp, (size_t)w * bpp);
            memset(dst + (u64)w * bpp, 0, (size_t)(row - (u64)w * bpp));
        }
        size8 = plain;
    }
    u32 fileSize = (u32)(dataOffset + size8);
    ImgWr32(p + 2, fileSize);
    ImgWr32(p + 10, (u32)dataOffset);
    ImgWr32(p + 34, (u32)size8);
    out->count = start + fileSize;
    return 1;
}

u32 ImgBmpWriteBmp(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                   Array<u8>* out) {
    return ImgBmpEncode(levelTable, palette, format, size, levels, 0, out);
}

u32 ImgBmpWriteRle(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                   Array<u8>* out) {
    return ImgBmpEncode(levelTable, palette, format, size, levels, 1, out);
}
