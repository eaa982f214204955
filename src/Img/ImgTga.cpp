// TGA pictures: colour-mapped, true-colour and grey, plain or run-length packed.
#include "Img/ImgInternal.h"

namespace {

const char kSignature[18] = "TRUEVISION-XFILE.";

struct Header {
    u32 idLength, mapType, type, first, mapLength, mapBits, width, height, depth, desc;
    u32 mapBytes, pixelBytes;
};

void ReadHeader(const u8* p, Header* h) {
    h->idLength = p[0];
    h->mapType = p[1];
    h->type = p[2];
    h->first = ImgRd16(p + 3);
    h->mapLength = ImgRd16(p + 5);
    h->mapBits = p[7];
    h->width = ImgRd16(p + 12);
    h->height = ImgRd16(p + 14);
    h->depth = p[16];
    h->desc = p[17];
    h->mapBytes = (h->mapType & 1) ? h->mapLength * ((h->mapBits + 7) / 8) : 0;
    h->pixelBytes = (h->depth + 7) / 8;
}

bool HasFooter(const u8* p, u32 bytes) {
    if (bytes <= 26) return false;
    const u8* s = p + bytes - 18;
    for (u32 i = 0; i < 18; i++) {
        u8 a = s[i], b = (u8)kSignature[i];
        if (a >= 'a' && a <= 'z') a -= 32;
        if (a != b) return false;
    }
    return true;
}

// Where the image data ends: at the footer, or earlier at a footer offset that points into
// the data.
u64 DataEnd(const u8* p, u32 bytes) {
    if (!HasFooter(p, bytes)) return bytes;
    u64 end = bytes - 26;
    for (u32 i = 0; i < 2; i++) {
        u32 off = ImgRd32(p + bytes - 26 + 4 * i);
        if (off && off < end) end = off;
    }
    return end;
}

}  // namespace

u32 ImgTgaProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels) {
    const u8* p = (const u8*)data;
    if (!p || bytes < 18) return 0;
    Header h;
    ReadHeader(p, &h);
    // Only the low three bits and the packing bit carry a type.
    if (h.type & ~0x0Fu) return 0;
    u32 kind = h.type & 7, alpha = h.desc & 15;
    bool packed = (h.type & 8) != 0;
    if (kind == 1) {
        if (!(h.mapType & 1) || h.depth != 8) return 0;
    } else if (kind == 2) {
        if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) return 0;
    } else if (kind == 3) {
        if (h.depth != 8) return 0;
    } else {
        return 0;
    }
    if (alpha > h.depth || alpha > 8) return 0;
    if ((h.depth == 15 || h.depth == 16 || h.depth == 24) && alpha > 1) return 0;
    if (h.mapType & 1) {
        if (h.mapLength == 0 || h.first + h.mapLength > 256) return 0;
        if (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32) return 0;
    }
    // A picture without pixels cannot be held.
    if (h.width == 0 || h.height == 0) return 0;
    u64 headEnd = 18ull + h.idLength + h.mapBytes;
    u64 dataEnd = headEnd + (packed ? 0 : (u64)h.width * h.height * h.pixelBytes);
    if (dataEnd > bytes) return 0;
    if (HasFooter(p, bytes)) {
        if (dataEnd + 26 > bytes) return 0;
        const u8* f = p + bytes - 26;
        for (u32 i = 0; i < 2; i++) {
            u32 off = ImgRd32(f + 4 * i);
            if (off && (off >= bytes || off < dataEnd)) return 0;
        }
    }
    if (packed) {
        // A packet of one header byte and one pixel stands for at most 128 pixels: packed
        // data too short to cover the picture even so is not a picture of that size.
        u64 end = DataEnd(p, bytes);
        u64 packets = end > headEnd ? (end - headEnd) / (1 + h.pixelBytes) : 0;
        if ((u64)h.width * h.height > packets * 128) return 0;
    }
    ImgFormat fmt;
    if (kind == 1) fmt = IMG_FORMAT_P_8;
    else if (h.depth == 8) fmt = alpha == 8 ? IMG_FORMAT_A_8 : IMG_FORMAT_L_8;
    else if (h.depth == 15) fmt = IMG_FORMAT_RGB_555;
    else if (h.depth == 16) fmt = alpha ? IMG_FORMAT_ARGB_1555 : IMG_FORMAT_RGB_555;
    else if (h.depth == 24) fmt = IMG_FORMAT_RGB_888;
    else fmt = IMG_FORMAT_ARGB_8888;
    *format = fmt;
    *size = {h.width, h.height};
    *levels = 1;
    return 1;
}

u32 ImgTgaDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette) {
    const u8* p = (const u8*)data;
    if (bytes < 18) return 0;
    Header h;
    ReadHeader(p, &h);
    u64 at = 18ull + h.idLength;
    if (palette && (h.mapType & 1)) {
        for (u32 i = 0; i < 256; i++) palette[i] = 0xFF000000u;
        u32 eb = (h.mapBits + 7) / 8;
        for (u32 j = 0; j < h.mapLength && h.first + j < 256; j++) {
            u64 e = at + (u64)j * eb;
            if (e + eb > bytes) break;
            const u8* q = p + e;
            u32 c;
            if (h.mapBits <= 16) {
                u32 v = ImgRd16(q);
                c = (u32)ImgPrecTables.w5to8[(v >> 10) & 31] << 16 | (u32)ImgPrecTables.w5to8[(v >> 5) & 31] << 8 |
                    ImgPrecTables.w5to8[v & 31];
                c |= h.mapBits == 16 && !(v & 0x8000) ? 0 : 0xFF000000u;
            } else if (h.mapBits == 24) {
                c = 0xFF000000u | (u32)q[2] << 16 | (u32)q[1] << 8 | q[0];
            } else {
                c = ImgRd32(q);
            }
            palette[h.first + j] = c;
        }
    }
    at += h.mapBytes;
    u64 end = DataEnd(p, bytes);
    const u32 w = size->width, ht = size->height, pb = h.pixelBytes;
    u8* out = (u8*)levelTable[0];
    memset(out, 0, (size_t)w * ht * pb);
    bool topDown = (h.desc & 0x20) != 0, rightToLeft = (h.desc & 0x10) != 0;
    auto place = [&](u64 n) {
        u64 row = n / w, col = n % w;
        if (!topDown) row = ht - 1 - row;
        if (rightToLeft) col = w - 1 - col;
        return out + (row * w + col) * pb;
    };
    const u64 total = (u64)w * ht;
    if (!(h.type & 8)) {
        for (u64 n = 0; n < total && at + pb <= end; n++, at += pb) memcpy(place(n), p + at, pb);
        return 1;
    }
    // One packet stream over the whole picture; packets may cross rows.
    u64 n = 0;
    while (n < total && at < end) {
        u32 head = p[at++];
        u32 count = head >= 128 ? head - 127 : head + 1;
        if (head >= 128) {
            if (at + pb > end) break;
            for (u32 i = 0; i < count && n < total; i++) memcpy(place(n++), p + at, pb);
            at += pb;
        } else {
            for (u32 i = 0; i < count && n < total && at + pb <= end; i++, at += pb) memcpy(place(n++), p + at, pb);
        }
    }
    return 1;
}

u32 ImgTgaEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out) {
    u32 depth;
    switch (format) {
    case IMG_FORMAT_ARGB_8888: depth = 32; break;
    case IMG_FORMAT_ARGB_1555: depth = 16; break;
    case IMG_FORMAT_RGB_888: depth = 24; break;
    case IMG_FORMAT_RGB_555: depth = 16; break;
    case IMG_FORMAT_L_8:
    case IMG_FORMAT_A_8:
    case IMG_FORMAT_P_8: depth = 8; break;
    default: return 0;
    }
    if (levels != 1 || size->width == 0 || size->height == 0 || size->width > 65535 || size->height > 65535) return 0;
    if (format == IMG_FORMAT_P_8 && !palette) return 0;
    const u32 w = size->width, h = size->height, pb = depth / 8;
    const u8* pixels = (const u8*)levelTable[0];
    bool mapAlpha = format == IMG_FORMAT_P_8 && ImgPalHasAlpha(palette);
    u64 plain = (u64)w * h * pb;
    u64 worst = 18 + 1024 + plain + plain / 128 + 1 + 26;
    if (worst > 0x7FFFFFFE - (u64)out->count) return 0;
    u32 start = out->count;
    out->Reserve(start + (u32)worst, start);
    u8* head = out->data + start;
    memset(head, 0, 18);
    u32 type = format == IMG_FORMAT_P_8 ? 1 : pb == 1 ? 3 : 2;
    head[1] = format == IMG_FORMAT_P_8 ? 1 : 0;
    ImgWr16(head + 5, format == IMG_FORMAT_P_8 ? 256 : 0);
    head[7] = format == IMG_FORMAT_P_8 ? (mapAlpha ? 32 : 24) : 0;
    ImgWr16(head + 12, w);
    ImgWr16(head + 14, h);
    head[16] = (u8)depth;
    head[17] = (u8)(format == IMG_FORMAT_P_8 ? 8 : ImgFmtGetAlphaBits(format));
    u8* at = head + 18;
    if (format == IMG_FORMAT_P_8)
        for (u32 i = 0; i < 256; i++) {
            u32 c = palette[i];
            *at++ = (u8)c;
            *at++ = (u8)(c >> 8);
            *at++ = (u8)(c >> 16);
            if (mapAlpha) *at++ = (u8)(c >> 24);
        }

    // Pixels bottom-up, packed when that is smaller.
    auto pixel = [&](u64 n) { return pixels + ((u64)(h - 1 - n / w) * w + n % w) * pb; };
    u8* packed = at;
    u64 total = (u64)w * h, n = 0;
    while (n < total) {
        u64 run = 1;
        while (n + run < total && run < 128 && memcmp(pixel(n + run), pixel(n), pb) == 0) run++;
        if (run >= 2) {
            *at++ = (u8)(128 + run - 1);
            memcpy(at, pixel(n), pb);
            at += pb;
            n += run;
            continue;
        }
        u8* raw = at++;
        u32 count = 0;
        while (n < total && count < 128) {
            if (n + 1 < total && memcmp(pixel(n + 1), pixel(n), pb) == 0) break;
            memcpy(at, pixel(n), pb);
            at += pb;
            n++;
            count++;
        }
        *raw = (u8)(count - 1);
    }
    if ((u64)(at - packed) < plain) {
        head[2] = (u8)(type | 8);
    } else {
        head[2] = (u8)type;
        at = packed;
        for (u64 i = 0; i < total; i++, at += pb) memcpy(at, pixel(i), pb);
    }
    memset(at, 0, 8);
    memcpy(at + 8, kSignature, 18);
    at += 26;
    out->count = (u32)(at - out->data);
    return 1;
}
