// DDS textures with their mip levels and cube faces, and the raw writer.
#include "Img/ImgInternal.h"

namespace {

// Reads and writes DDS textures held in memory. The probe checks the header, works out format,
// size, level count and kind, and cuts the level count to what the data can hold. The decoders
// take those results and copy the levels lying one after another behind the header, for one
// surface or six cube faces. They read nothing but the header size again, so they rely on data
// that has passed the probe. The writers append to an output array, either a header with its
// levels or the bare pixels of one level.
const u32 DDSD_CAPS = 0x1;
const u32 DDSD_HEIGHT = 0x2;
const u32 DDSD_WIDTH = 0x4;
const u32 DDSD_PITCH = 0x8;
const u32 DDSD_PIXELFORMAT = 0x1000;
const u32 DDSD_MIPMAPCOUNT = 0x20000;
const u32 DDSD_LINEARSIZE = 0x80000;
const u32 DDPF_ALPHAPIXELS = 0x1;
const u32 DDPF_ALPHA = 0x2;
const u32 DDPF_FOURCC = 0x4;
const u32 DDPF_RGB = 0x40;
const u32 DDPF_LUMINANCE = 0x20000;
const u32 DDPF_BUMPDUDV = 0x80000;
const u32 DDSCAPS2_CUBEMAP = 0x200;
const u32 DDSCAPS2_ALL_FACES = 0xFC00;
const u32 DDSCAPS2_VOLUME = 0x200000;

// The order follows the format numbers from IMG_FORMAT_DXT1 on: the probe adds the index and the
// encoder subtracts it, so names and formats must stay in step.
const char* const kBlockNames[8] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

// Packs the first character into the lowest byte, so "DXT1" gives 0x31545844. The casts to u8 stop
// a negative char from spreading sign bits.
u32 DdsFourCC(const char* s) { return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24; }

u64 LevelsBytes(ImgFormat f, const ImgSize* size, u32 levels) {
    u64 total = 0;
    for (u32 i = 0; i < levels; i++) total += ImgLevelSize(f, size, i);
    return total;
}

}  // namespace

// Returns 1 on success, or 0 with the outputs untouched. The kind is 0 for a plain texture, 1 for
// a volume and 2 for a cube with all six faces.
u32 ImgDdsProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels, u32* kind) {
    const u8* p = (const u8*)data;
    if (!p || bytes < 128 || memcmp(p, "DDS ", 4) != 0) return 0;
    u32 headerSize = ImgRd32(p + 4), flags = ImgRd32(p + 8);
    if (headerSize < 124 && headerSize != 120) return 0;
    u32 need = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    if ((flags & need) != need) return 0;
    if ((flags & DDSD_MIPMAPCOUNT) && ImgRd32(p + 28) == 0) return 0;
    if (ImgRd32(p + 76) != 32) return 0;
    u32 pf = ImgRd32(p + 80), fourcc = ImgRd32(p + 84);
    // The flag and the code must agree: both present or both absent.
    if (((pf & DDPF_FOURCC) != 0) != (fourcc != 0)) return 0;
    u32 caps2 = ImgRd32(p + 112), k;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_ALL_FACES) != DDSCAPS2_ALL_FACES) return 0;
        k = 2;
    } else {
        k = (caps2 & DDSCAPS2_VOLUME) ? 1 : 0;
    }
    ImgFormat f = IMG_FORMAT_NONE;
    u32 bits = ImgRd32(p + 88);
    if (pf & DDPF_FOURCC) {
        for (u32 i = 0; i < 8; i++)
            if (fourcc == DdsFourCC(kBlockNames[i])) f = IMG_FORMAT_DXT1 + i;
    } else if (pf & DDPF_BUMPDUDV) {
        if (bits == 16 && ImgRd32(p + 92) == 0xFF && ImgRd32(p + 96) == 0xFF00) f = IMG_FORMAT_VU_88;
    } else {
        ImgChannelMasks m = {ImgRd32(p + 100), ImgRd32(p + 96), ImgRd32(p + 92), 0};
        // Masks that the flags rule out are dropped: alpha-only data keeps just alpha, and
        // luminance data keeps its grey mask in red.
        if (pf & DDPF_ALPHA) m.red = m.green = m.blue = 0;
        if (pf & DDPF_LUMINANCE) m.green = m.blue = 0;
        if (pf & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) m.alpha = ImgRd32(p + 104);
        u32 lum = (pf & DDPF_LUMINANCE) ? 1 : 0;
        f = ImgFmtFindByMasks(&m, lum);
        // Formats that share masks differ in size: a 24-bit file with the masks of
        // XRGB 8888 holds RGB 888 pixels.
        if (f != IMG_FORMAT_NONE && ImgFmtGetBits(f) != bits)
            for (ImgFormat g = f + 1; g < IMG_FORMAT_COUNT; g++) {
                ImgChannelMasks gm;
                ImgFmtGetMasks(&gm, g);
                u32 family = lum ? IMG_FMT_LUMINANCE : IMG_FMT_PACKED;
                if ((ImgFmtGetFlags(g) & family) && ImgFmtGetBits(g) == bits && gm.blue == m.blue &&
                    gm.green == m.green && gm.red == m.red && gm.alpha == m.alpha) {
                    f = g;
                    break;
                }
            }
    }
    if (f == IMG_FORMAT_NONE) return 0;
    // The header stores the height before the width.
    ImgSize s = {ImgRd32(p + 16), ImgRd32(p + 12)};
    // Empty textures hold nothing.
    if (s.width == 0 || s.height == 0) return 0;
    u32 n = (flags & DDSD_MIPMAPCOUNT) ? ImgRd32(p + 28) : 1;
    u32 full = ImgLevelCount(&s);
    if (n > full) n = full;
    // Widened before adding, because a header size near the top of u32 would wrap to a small
    // start. Levels are then dropped from the small end until the rest fits: an 8x8 DXT1 chain
    // takes 32 + 8 + 8 + 8 bytes, so a 168-byte file with a 124-byte header keeps two levels. For
    // a cube this measures one face.
    u64 start = (u64)headerSize + 4;
    while (n > 0 && start + LevelsBytes(f, &s, n) > bytes) n--;
    if (n == 0) return 0;
    *format = f;
    *size = s;
    *levels = n;
    // This output may be null; the other three may not.
    if (kind) *kind = k;
    return 1;
}

// Each entry of levelTable needs room for ImgLevelSize bytes. On a return of 0, levels before the
// one that did not fit have already been copied.
u32 ImgDdsDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette) {
    if (palette) EdAssertFail("", "ImgDds", __LINE__);
    const u8* p = (const u8*)data;
    u64 at = (u64)ImgRd32(p + 4) + 4;
    for (u32 i = 0; i < levels; i++) {
        u64 n = ImgLevelSize(format, size, i);
        if (at + n > bytes) return 0;
        memcpy(levelTable[i], p + at, (size_t)n);
        at += n;
    }
    return 1;
}

// Each face holds its whole level chain before the next face starts. The loop runs on past the end
// of the data, so the cube is completely written even when the result is 0.
u32 ImgDdsDecodeCube(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels, void* cube) {
    const u8* p = (const u8*)data;
    u64 at = (u64)ImgRd32(p + 4) + 4;
    u32 ok = 1;
    for (u32 f = 0; f < 6; f++) {
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(ImgCubeFace(cube, f), table);
        for (u32 i = 0; i < levels; i++) {
            u64 n = ImgLevelSize(format, size, i);
            // Faces the data does not hold are left black.
            if (at + n > bytes) {
                memset(table[i], 0, (size_t)n);
                ok = 0;
            } else {
                memcpy(table[i], p + at, (size_t)n);
            }
            // Stepping over a missing level leaves the position past the end, so all later levels
            // count as missing too, even smaller ones.
            at += n;
        }
    }
    return ok;
}

u32 ImgDdsEncode(void* const* levelTable, ImgFormat format, const ImgSize* size, u32 levels, Array<u8>* out) {
    if (format >= IMG_FORMAT_COUNT || (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) || levels == 0) return 0;
    u64 total = 128 + LevelsBytes(format, size, levels);
    if (total > 0x7FFFFFFE - (u64)out->count) return 0;
    // Kept as an offset because growing the array may move its data.
    u32 start = out->count;
    out->Reserve(start + (u32)total, start + (u32)total);
    u8* p = out->data + start;
    memset(p, 0, 128);
    u32 fl = ImgFmtGetFlags(format);
    bool block = (fl & IMG_FMT_BLOCK) != 0;
    memcpy(p, "DDS ", 4);
    ImgWr32(p + 4, 124);
    ImgWr32(p + 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | (block ? DDSD_LINEARSIZE : DDSD_PITCH) |
                       (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
    ImgWr32(p + 12, size->height);
    ImgWr32(p + 16, size->width);
    // Block formats record the bytes of level 0, others the bytes of a row: 256 pixels of 32 bits
    // give 1024.
    ImgWr32(p + 20, block ? (u32)ImgLevelSize(format, size, 0) : (u32)((u64)size->width * ImgFmtGetBits(format) / 8));
    if (levels > 1) ImgWr32(p + 28, levels);
    ImgWr32(p + 76, 32);
    u32 pf;
    // The first match decides. Only the last case combines flags: colour with alpha gives 0x41.
    if (block) pf = DDPF_FOURCC;
    else if (fl & IMG_FMT_SIGNED) pf = DDPF_BUMPDUDV;
    else if ((fl & IMG_FMT_ALPHA) && !(fl & (IMG_FMT_COLOR | IMG_FMT_GREY))) pf = DDPF_ALPHA;
    else
        pf = ((fl & IMG_FMT_COLOR) ? DDPF_RGB : 0) | ((fl & IMG_FMT_ALPHA) ? DDPF_ALPHAPIXELS : 0) |
             ((fl & IMG_FMT_GREY) ? DDPF_LUMINANCE : 0);
    ImgWr32(p + 80, pf);
    if (block) {
        ImgWr32(p + 84, DdsFourCC(kBlockNames[format - IMG_FORMAT_DXT1]));
    } else {
        ImgChannelMasks m;
        ImgFmtGetMasks(&m, format);
        ImgWr32(p + 88, ImgFmtGetBits(format));
        ImgWr32(p + 92, m.red);
        ImgWr32(p + 96, m.green);
        ImgWr32(p + 100, m.blue);
        ImgWr32(p + 104, m.alpha);
    }
    ImgWr32(p + 108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    u8* at = p + 128;
    for (u32 i = 0; i < levels; i++) {
        u64 n = ImgLevelSize(format, size, i);
        memcpy(at, levelTable[i], (size_t)n);
        at += n;
    }
    return 1;
}

// Appends the pixels without any header, so a reader has to know size and format already.
u32 ImgRawEncode(void* const* levelTable, ImgFormat format, const ImgSize* size, u32 levels, Array<u8>* out) {
    if (format >= IMG_FORMAT_COUNT || levels != 1 || (ImgFmtGetFlags(format) & IMG_FMT_PALETTE)) return 0;
    u64 n = (u64)size->width * size->height * ImgFmtGetBits(format) / 8;
    if (n > 0x7FFFFFFE - (u64)out->count) return 0;
    u32 start = out->count;
    out->Reserve(start + (u32)n, start + (u32)n);
    memcpy(out->data + start, levelTable[0], (size_t)n);
    return 1;
}
