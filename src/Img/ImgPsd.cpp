// PSD pictures: the composite image of grey, indexed and RGB files, raw or PackBits.
#include "Img/ImgInternal.h"

namespace {

inline u32 Be16(const u8* p) { return (u32)p[0] << 8 | p[1]; }
inline u32 Be32(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }
inline void PutBe16(u8* p, u32 v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}
inline void PutBe32(u8* p, u32 v) {
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

// Bytes past the end of the data read as 0.
struct Cursor {
    const u8* p;
    u64 bytes, at;
    u32 Byte() { return at < bytes ? p[at++] : (at++, 0); }
    u32 U16() {
        u32 v = Byte() << 8;
        return v | Byte();
    }
    u32 U32() {
        u32 v = U16() << 16;
        return v | U16();
    }
};

// The byte of a pixel that channel c fills.
u32 ChannelByte(u32 c, u32 channels) {
    if (channels == 1) return 0;
    static const u32 order[4] = {2, 1, 0, 3};
    return order[c];
}

// The channels the decoder fills: at most four, one for the one-byte formats.
u32 UsedChannels(ImgFormat format, u32 channels) {
    if (ImgFmtGetBits(format) == 8) return 1;
    return channels < 4 ? channels : 4;
}

// Whether the sections lie inside the data, the compression is one the decoder reads, and
// the composite image's bytes can hold the declared size: raw planes byte for byte, PackBits
// rows (their table inside the data) at most 128 bytes for each two of their own.
bool HoldsPicture(const u8* p, u32 bytes, ImgFormat format, u32 width, u32 height, u32 channels) {
    u64 at = 26;
    for (u32 section = 0; section < 3; section++) {
        if (at + 4 > bytes) return false;
        at += 4 + (u64)Be32(p + at);
    }
    if (at + 2 > bytes) return false;
    u32 compression = Be16(p + at);
    at += 2;
    u64 used = UsedChannels(format, channels), plane = (u64)width * height;
    if (compression == 0) return at + used * plane <= bytes;
    if (compression != 1) return false;
    u64 rows = (u64)channels * height;
    if (rows * 2 > bytes - at) return false;
    // The packed rows of the channels read, as the table gives them, must be in the data and
    // be long enough to code their pixels.
    u64 packed = 0;
    for (u64 r = 0; r < used * height; r++) packed += Be16(p + at + 2 * r);
    u64 least = used * height * 2 * (((u64)width + 127) / 128);
    return packed >= least && at + rows * 2 + packed <= bytes;
}

}  // namespace

u32 ImgPsdProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels) {
    const u8* p = (const u8*)data;
    if (!p || bytes <= 25) return 0;
    if (memcmp(p, "8BPS", 4) != 0 || Be16(p + 4) != 1 || Be16(p + 22) != 8) return 0;
    u32 channels = Be16(p + 12), height = Be32(p + 14), width = Be32(p + 18), mode = Be16(p + 24);
    ImgFormat f;
    if (mode == 1) f = IMG_FORMAT_L_8;
    else if (mode == 2 && channels == 1) f = IMG_FORMAT_P_8;
    else if (mode == 3 && channels >= 4) f = IMG_FORMAT_ARGB_8888;
    else if (mode == 3 && channels == 3) f = IMG_FORMAT_RGB_888;
    else return 0;
    // A picture without pixels or without a channel has nothing to read.
    if (width == 0 || height == 0 || channels == 0) return 0;
    if (!HoldsPicture(p, bytes, f, width, height, channels)) return 0;
    *format = f;
    *size = {width, height};
    *levels = 1;
    return 1;
}

u32 ImgPsdDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette) {
    Cursor c = {(const u8*)data, bytes, 12};
    u32 channels = c.U16();
    c.at = 26;
    u32 modeBytes = c.U32();
    if (palette && format == IMG_FORMAT_P_8) {
        // The three tables of 256 entries; a shorter block leaves the rest black.
        for (u32 i = 0; i < 256; i++) {
            u64 r = c.at + i, g = c.at + 256 + i, b = c.at + 512 + i;
            auto at = [&](u64 o) { return o < c.at + modeBytes && o < bytes ? (u32)c.p[o] : 0u; };
            palette[i] = 0xFF000000u | at(r) << 16 | at(g) << 8 | at(b);
        }
    }
    c.at += modeBytes;
    c.at += c.U32();  // image resources
    c.at += c.U32();  // layers and masks
    u32 compression = c.U16();

    const u32 w = size->width, h = size->height, bpp = ImgFmtGetBits(format) / 8;
    u8* out = (u8*)levelTable[0];
    memset(out, 0, (size_t)w * h * bpp);
    u32 used = UsedChannels(format, channels);
    if (compression == 0) {
        for (u32 ch = 0; ch < used; ch++) {
            u32 byte = ChannelByte(ch, bpp == 1 ? 1 : channels);
            for (u64 i = 0; i < (u64)w * h; i++) out[i * bpp + byte] = (u8)c.Byte();
        }
    } else if (compression == 1) {
        // Row byte counts for every row of every channel, then the packed rows.
        u64 table = c.at, rows = (u64)channels * h;
        u64 rowStart = table + rows * 2;
        for (u32 ch = 0; ch < used; ch++) {
            u32 byte = ChannelByte(ch, bpp == 1 ? 1 : channels);
            for (u32 y = 0; y < h; y++) {
                Cursor count = {c.p, bytes, table + ((u64)ch * h + y) * 2};
                u64 length = count.U16();
                Cursor row = {c.p, rowStart + length < bytes ? rowStart + length : bytes, rowStart};
                u8* dst = out + (u64)y * w * bpp + byte;
                u32 x = 0;
                while (x < w && row.at < row.bytes) {
                    u32 n = row.Byte();
                    if (n < 128) {
                        for (u32 i = 0; i <= n; i++) {
                            u32 v = row.Byte();
                            if (x < w) dst[(u64)x++ * bpp] = (u8)v;
                        }
                    } else if (n > 128) {
                        u32 v = row.Byte();
                        for (u32 i = 0; i < 257 - n && x < w; i++) dst[(u64)x++ * bpp] = (u8)v;
                    }
                }
                rowStart += length;
            }
        }
    }
    return 1;
}

u32 ImgPsdEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out) {
    u32 channels, mode;
    switch (format) {
    case IMG_FORMAT_ARGB_8888: channels = 4, mode = 3; break;
    case IMG_FORMAT_RGB_888: channels = 3, mode = 3; break;
    case IMG_FORMAT_L_8: channels = 1, mode = 1; break;
    case IMG_FORMAT_P_8: channels = 1, mode = 2; break;
    default: return 0;
    }
    if (levels != 1 || (format == IMG_FORMAT_P_8 && !palette)) return 0;
    const u32 w = size->width, h = size->height;
    u64 planes = (u64)w * h * channels;
    u64 total = 40 + (format == IMG_FORMAT_P_8 ? 768 : 0) + planes;
    if (total > 0x7FFFFFFE - (u64)out->count) return 0;
    u32 start = out->count;
    out->Reserve(start + (u32)total, start + (u32)total);
    u8* p = out->data + start;
    memset(p, 0, 40);
    memcpy(p, "8BPS", 4);
    PutBe16(p + 4, 1);
    PutBe16(p + 12, channels);
    PutBe32(p + 14, h);
    PutBe32(p + 18, w);
    PutBe16(p + 22, 8);
    PutBe16(p + 24, mode);
    u8* at = p + 26;
    PutBe32(at, format == IMG_FORMAT_P_8 ? 768 : 0);
    at += 4;
    if (format == IMG_FORMAT_P_8) {
        for (u32 i = 0; i < 256; i++) {
            at[i] = (u8)(palette[i] >> 16);
            at[256 + i] = (u8)(palette[i] >> 8);
            at[512 + i] = (u8)palette[i];
        }
        at += 768;
    }
    memset(at, 0, 10);  // empty resources and layers, raw composite image
    at += 8;
    at += 2;
    const u8* pixels = (const u8*)levelTable[0];
    for (u32 ch = 0; ch < channels; ch++) {
        u32 byte = ChannelByte(ch, channels);
        for (u64 i = 0; i < (u64)w * h; i++) *at++ = pixels[i * channels + byte];
    }
    return 1;
}
