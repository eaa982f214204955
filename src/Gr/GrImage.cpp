// The image front end: decoding by probing every codec, encoding by extension, level-wise
// format conversion and resampling.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrImage.h"
#include "Gr/GrPerf.h"

namespace {

ImgSize Size(const u32 s[2]) { return {s[0], s[1]}; }

u32 FullLevels(const u32 size[2], u32 limit) {
    u32 n = GrImageLevelCount(size);
    return limit && limit < n ? limit : n;
}

bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

bool MissingPalette(ImgFormat format, const u32* palette) {
    return (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) && !palette;
}

}  // namespace

u32 GrImageLevelCount(const u32 size[2]) {
    ImgSize s = Size(size);
    return ImgLevelCount(&s);
}

void* GrImageAllocate(ImgFormat format, const u32 size[2], u32 levels, u32** palette) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "GrImage", __LINE__);
    ImgSize s = Size(size);
    u32* pal = nullptr;
    void* block = ImgChainAlloc(format, &s, levels, &pal);
    if (palette) *palette = pal;
    return block;
}

void GrImageFree(void* block) { ImgChainFree(block); }

void GrImageBlt(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, void* const* srcLevels,
                const u32* srcPalette, ImgFormat srcFormat, const u32 size[2], u32 levelLimit, u32 flags) {
    if (dstFormat >= IMG_FORMAT_COUNT || srcFormat >= IMG_FORMAT_COUNT) EdAssertFail("", "GrImage", __LINE__);
    if (MissingPalette(dstFormat, dstPalette) || MissingPalette(srcFormat, srcPalette))
        EdAssertFail("", "GrImage", __LINE__);
    u32 levels = FullLevels(size, levelLimit);
    // A chain blit takes at most twelve levels; longer chains go in parts.
    u32 steps = 0;
    for (u32 first = 0; first < levels; first += 12) {
        u32 n = levels - first < 12 ? levels - first : 12;
        ImgSize s = {size[0] >> first ? size[0] >> first : 1, size[1] >> first ? size[1] >> first : 1};
        ImgBltChain(dstLevels + first, dstPalette, dstFormat, nullptr, srcLevels + first, srcPalette, srcFormat,
                    nullptr, &s, n, flags, &steps);
    }
    if (steps > 1) GrPerfReportSlowBlit("GrImage", __LINE__, u"GrImageBlt()", dstFormat, srcFormat, flags);
}

void GrImageBltRect(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, const u32 dstPos[2],
                    const u32 dstSize[2], void* const* srcLevels, const u32* srcPalette, ImgFormat srcFormat,
                    const u32 srcRect[4], const u32 srcSize[2], u32 levelLimit, u32 flags) {
    if (dstFormat >= IMG_FORMAT_COUNT || srcFormat >= IMG_FORMAT_COUNT) EdAssertFail("", "GrImage", __LINE__);
    if (MissingPalette(dstFormat, dstPalette) || MissingPalette(srcFormat, srcPalette))
        EdAssertFail("", "GrImage", __LINE__);
    if (!PowerOfTwo(dstSize[0]) || !PowerOfTwo(dstSize[1]) || !PowerOfTwo(srcSize[0]) || !PowerOfTwo(srcSize[1]))
        EdAssertFail("", "GrImage", __LINE__);
    // Both images are aligned to the destination format's blocks.
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, dstFormat);
    const u32 xs[] = {dstPos[0], dstSize[0], srcRect[0], srcRect[2], srcSize[0]};
    const u32 ys[] = {dstPos[1], dstSize[1], srcRect[1], srcRect[3], srcSize[1]};
    for (u32 i = 0; i < 5; i++)
        if (xs[i] % unit.width || ys[i] % unit.height) EdAssertFail("", "GrImage", __LINE__);
    u32 levels = GrImageLevelCount(dstSize);
    u32 srcLevelsFull = GrImageLevelCount(srcSize);
    if (srcLevelsFull < levels) levels = srcLevelsFull;
    if (levelLimit && levelLimit < levels) levels = levelLimit;
    u32 dstPitches[IMG_MAX_LEVELS], srcPitches[IMG_MAX_LEVELS];
    ImgBltChainPitches(dstFormat, dstSize[0], levels, dstPitches);
    ImgBltChainPitches(srcFormat, srcSize[0], levels, srcPitches);
    ImgPoint p = {dstPos[0], dstPos[1]};
    ImgSize ds = Size(dstSize), ss = Size(srcSize);
    ImgRect r = {srcRect[0], srcRect[1], srcRect[2], srcRect[3]};
    u32 steps = 0;
    ImgBltRect(dstLevels, dstPalette, dstFormat, &p, &ds, dstPitches, srcLevels, srcPalette, srcFormat, &r, &ss,
               srcPitches, levels, flags, &steps);
    if (steps > 1) GrPerfReportSlowBlit("GrImage", __LINE__, u"GrImageBlt()", dstFormat, srcFormat, flags);
}

void GrImageGenerateMips(void* const* levels, const u32* palette, const GrImageMipArgs* a) {
    if (a->format >= IMG_FORMAT_COUNT || a->firstLevel == 0) EdAssertFail("", "GrImage", __LINE__);
    u32 full = GrImageLevelCount(a->size);
    u32 count = a->levelCount == 0 || a->levelCount > full ? full : a->levelCount;
    if (a->firstLevel >= count) return;
    auto levelSize = [&](u32 i, u32 out[2]) {
        out[0] = a->size[0] >> i ? a->size[0] >> i : 1;
        out[1] = a->size[1] >> i ? a->size[1] >> i : 1;
    };
    void* argb[IMG_MAX_LEVELS];
    void* block = nullptr;
    if (a->format == IMG_FORMAT_ARGB_8888) {
        for (u32 i = 0; i < count; i++) argb[i] = levels[i];
    } else {
        // The levels above the first new one go to ARGB 8888 and the chain is scaled there.
        block = GrImageAllocate(IMG_FORMAT_ARGB_8888, a->size, count, nullptr);
        ImgChainLevels(block, argb);
        GrImageBlt(argb, nullptr, IMG_FORMAT_ARGB_8888, levels, palette, a->format, a->size, a->firstLevel, 0);
    }
    for (u32 i = a->firstLevel; i < count; i++) {
        u32 ds[2], ss[2];
        levelSize(i, ds);
        levelSize(i - 1, ss);
        ImgScaleArgb(argb[i], ds, argb[i - 1], ss, a->filter);
    }
    if (block) {
        u32 first[2];
        levelSize(a->firstLevel, first);
        GrImageBlt(levels + a->firstLevel, palette, a->format, argb + a->firstLevel, nullptr, IMG_FORMAT_ARGB_8888,
                   first, count - a->firstLevel, 0);
        GrImageFree(block);
    }
}

void GrImageResample(void* dstPixels, const u32* dstPalette, const GrImageResampleArgs* a) {
    if (a->dstFormat >= IMG_FORMAT_COUNT || a->srcFormat >= IMG_FORMAT_COUNT) EdAssertFail("", "GrImage", __LINE__);
    if (!a->dstSize[0] || !a->dstSize[1] || !a->srcSize[0] || !a->srcSize[1]) EdAssertFail("", "GrImage", __LINE__);
    ImgSize ds = Size(a->dstSize), ss = Size(a->srcSize);
    const void* src = a->srcPixels;
    void* srcTemp = nullptr;
    if (a->srcFormat != IMG_FORMAT_ARGB_8888) {
        srcTemp = MemAlloc((u32)((u64)ss.width * ss.height * 4), 0, "GrImage", __LINE__);
        void* dst = srcTemp;
        void* level = (void*)a->srcPixels;
        ImgBltChain(&dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &level, a->srcPalette, a->srcFormat, nullptr, &ss,
                    1, 0, nullptr);
        src = srcTemp;
    }
    void* out = dstPixels;
    void* dstTemp = nullptr;
    if (a->dstFormat != IMG_FORMAT_ARGB_8888) out = dstTemp = MemAlloc((u32)((u64)ds.width * ds.height * 4), 0, "GrImage", __LINE__);
    ImgScaleArgb(out, a->dstSize, src, a->srcSize, a->filter);
    if (dstTemp) {
        void* level = dstPixels;
        ImgBltChain(&level, dstPalette, a->dstFormat, nullptr, &dstTemp, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &ds,
                    1, 0, nullptr);
    }
    MemFree(dstTemp);
    MemFree(srcTemp);
}

namespace {

typedef u32 (*Decoder)(const void*, u32, ImgFormat, const ImgSize*, u32, void* const*, u32*);

// The readers' probes in their order: the decoder of the first that recognises the data.
Decoder Probe(u32 bytes, const void* data, ImgFormat* f, ImgSize* s, u32* n) {
    u32 kind;
    if (ImgAtexProbe(data, bytes, f, s, n)) return ImgAtexDecode;
    if (ImgDdsProbe(data, bytes, f, s, n, &kind)) return ImgDdsDecode;
    if (ImgBmpProbe(data, bytes, f, s, n)) return ImgBmpDecode;
    if (ImgDcxProbe(data, bytes, f, s, n)) return ImgDcxDecode;
    if (ImgPcxProbe(data, bytes, f, s, n)) return ImgPcxDecode;
    if (ImgPsdProbe(data, bytes, f, s, n)) return ImgPsdDecode;
    if (ImgTgaProbe(data, bytes, f, s, n)) return ImgTgaDecode;
    return nullptr;
}

}  // namespace

u32 GrImageProbe(u32 bytes, const void* data, u32 size[2]) {
    size[0] = size[1] = 0;
    if (!data || !bytes) return 0;
    ImgFormat f;
    ImgSize s;
    u32 n;
    if (!Probe(bytes, data, &f, &s, &n)) return 0;
    size[0] = s.width;
    size[1] = s.height;
    return 1;
}

u32 GrImageDecode(u32 bytes, const void* data, void** pixels, u32** palette, ImgFormat* format, u32 size[2],
                  u32* levels) {
    if (palette && !pixels) {
        EdAssertFail("", "GrImage", __LINE__);
    }
    if (pixels) *pixels = nullptr;
    if (palette) *palette = nullptr;
    if (format) *format = IMG_FORMAT_NONE;
    if (size) size[0] = size[1] = 0;
    if (levels) *levels = 0;
    if (!data || !bytes) return 0;

    ImgFormat f;
    ImgSize s;
    u32 n;
    Decoder decode = Probe(bytes, data, &f, &s, &n);
    if (!decode) return 0;

    bool paletted = (ImgFmtGetFlags(f) & IMG_FMT_PALETTE) != 0;
    ImgFormat reported = f;
    if (pixels || paletted) {
        // Sizes come from the file: a chain the heap cannot hold is refused, not allocated.
        u64 need = ImgChainBytes(f, &s, 0, 1);
        if (paletted && !palette) need += ImgChainBytes(IMG_FORMAT_ARGB_8888, &s, 0, 0);
        if (need > IMG_MAX_CHAIN_BYTES) {
            LogPrintf(2, "GrImageDecode: picture of %u x %u is too large", s.width, s.height);
            return 0;
        }
        u32* pal = nullptr;
        void* block = ImgChainAlloc(f, &s, 0, &pal);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        decode(data, bytes, f, &s, n, table, palette ? pal : (paletted ? pal : nullptr));
        if (paletted && !palette) {
            reported = ImgPalHasAlpha(pal) ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_RGB_888;
            void* expanded = ImgChainAlloc(reported, &s, 0, nullptr);
            void* dst[IMG_MAX_LEVELS];
            ImgChainLevels(expanded, dst);
            u32 sz[2] = {s.width, s.height};
            GrImageBlt(dst, nullptr, reported, table, pal, f, sz, n, 0);
            ImgChainFree(block);
            block = expanded;
            pal = nullptr;
        }
        if (pixels) *pixels = block;
        else ImgChainFree(block);
        if (palette) *palette = pal;
    }
    if (format) *format = reported;
    if (size) {
        size[0] = s.width;
        size[1] = s.height;
    }
    if (levels) *levels = n;
    return 1;
}

u32 GrImageDecodeCube(u32 bytes, const void* data, void** cube, ImgFormat* format, u32 size[2], u32* levels) {
    *cube = nullptr;
    *format = IMG_FORMAT_NONE;
    size[0] = size[1] = 0;
    *levels = 0;
    ImgFormat f;
    ImgSize s;
    u32 n, kind;
    if (!data || !ImgDdsProbe(data, bytes, &f, &s, &n, &kind) || kind != 2) return 0;
    if ((ImgFmtGetFlags(f) & IMG_FMT_PALETTE) || 6 * ImgChainBytes(f, &s, 0, 0) > IMG_MAX_CHAIN_BYTES) return 0;
    void* block = ImgCubeAlloc(f, &s, 0);
    ImgDdsDecodeCube(data, bytes, f, &s, n, block);
    *cube = block;
    *format = f;
    size[0] = s.width;
    size[1] = s.height;
    *levels = n;
    return 1;
}

u32 GrImageLoadFile(const wchar* name, void** pixels, u32** palette, ImgFormat* format, u32 size[2], u32* levels) {
    u32 error = 0;
    HFile file = FileOpen(name, FILE_OPEN_READ, &error);
    if (!file) {
        GrImageDecode(0, nullptr, pixels, palette, format, size, levels);
        return 0;
    }
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    u32 ok = GrImageDecode(bytes, data, pixels, palette, format, size, levels);
    FileUnlockData(file, data);
    HandleClose(file);
    return ok;
}

u32 GrImageEncode(Array<u8>* out, const wchar* name, void* const* levels, const u32* palette, ImgFormat format,
                  const u32 size[2], u32 levelLimit) {
    // The extension: the text after the last "." of the file part.
    const wchar* file = name;
    for (const wchar* c = name; *c; c++)
        if (*c == u'\\' || *c == u'/') file = c + 1;
    const wchar* ext = file;
    for (const wchar* c = file; *c; c++)
        if (*c == u'.') ext = c + 1;

    typedef u32 (*Writer)(void* const*, const u32*, ImgFormat, const ImgSize*, u32, Array<u8>*);
    struct Entry {
        const wchar* ext;
        Writer writer;
    };
    static const Entry writers[] = {
        {u"atex", ImgAtexWriteAtex},
        {u"attx", ImgAtexWriteAttx},
        {u"bmp", ImgBmpWriteBmp},
        {u"dcx", ImgDcxEncode},
        {u"dds", [](void* const* l, const u32*, ImgFormat f, const ImgSize* s, u32 n, Array<u8>* o) {
             return ImgDdsEncode(l, f, s, n, o);
         }},
        {u"jpg", ImgJpegEncode},
        {u"pcx", ImgPcxEncode},
        {u"psd", ImgPsdEncode},
        {u"raw", [](void* const* l, const u32*, ImgFormat f, const ImgSize* s, u32 n, Array<u8>* o) {
             return ImgRawEncode(l, f, s, n, o);
         }},
        {u"rle", ImgBmpWriteRle},
        {u"tga", ImgTgaEncode},
    };
    for (const Entry& e : writers) {
        if (StrCmpIW(ext, e.ext) != 0) continue;
        out->count = 0;
        out->growStep = 65536;
        ImgSize s = Size(size);
        return e.writer(levels, palette, format, &s, FullLevels(size, levelLimit), out);
    }
    return 0;
}

u32 GrImageSave(const wchar* name, void* const* levels, const u32* palette, ImgFormat format, const u32 size[2],
                u32 levelLimit) {
    Array<u8> bytes;
    bytes.growStep = 256;
    if (!GrImageEncode(&bytes, name, levels, palette, format, size, levelLimit)) return 0;
    HFile file = FileOpen(name, FILE_OPEN_WRITE, nullptr);
    if (!file) return 0;
    if (!FileWrite(file, bytes.data, bytes.count)) {
        HandleClose(file);
        return 0;
    }
    // The write runs in the background: the picture is saved once it has reached the disk. What
    // part of it did is no picture, and goes.
    u32 ok = FileWaitWritten(file);
    HandleClose(file);
    if (!ok) FileDelete(name, nullptr);
    return ok;
}

namespace {

// What the ATEX bloater calls back.
u32 FrontDecode(u32 bytes, const void* data, void** pixels, u32** palette, ImgFormat* format, ImgSize* size,
                u32* levels) {
    u32 s[2];
    u32 ok = GrImageDecode(bytes, data, pixels, palette, format, s, levels);
    *size = {s[0], s[1]};
    return ok;
}
u32 FrontLevelCount(const ImgSize* size) { return ImgLevelCount(size); }
void* FrontAllocate(ImgFormat format, const ImgSize* size, u32 levels, u32** palette) {
    u32 s[2] = {size->width, size->height};
    return GrImageAllocate(format, s, levels, palette);
}
void FrontBlt(void* const* dst, const u32* dstPalette, ImgFormat dstFormat, void* const* src, const u32* srcPalette,
              ImgFormat srcFormat, const ImgSize* size, u32 levelLimit, u32 flags) {
    u32 s[2] = {size->width, size->height};
    GrImageBlt(dst, dstPalette, dstFormat, src, srcPalette, srcFormat, s, levelLimit, flags);
}
void FrontResample(void* dstPixels, ImgFormat dstFormat, const ImgSize* dstSize, const void* srcPixels,
                   ImgFormat srcFormat, const ImgSize* srcSize, float filter) {
    u32 ds[2] = {dstSize->width, dstSize->height}, ss[2] = {srcSize->width, srcSize->height};
    GrImageResampleArgs a = {dstFormat, ds, srcPixels, nullptr, srcFormat, ss, filter};
    GrImageResample(dstPixels, nullptr, &a);
}
u32 FrontEncode(Array<u8>* out, const wchar* name, void* const* levels, const u32* palette, ImgFormat format,
                const ImgSize* size, u32 levelLimit) {
    u32 s[2] = {size->width, size->height};
    return GrImageEncode(out, name, levels, palette, format, s, levelLimit);
}

const ImgAtexFrontEnd s_frontEnd = {FrontDecode, FrontLevelCount, FrontAllocate, GrImageFree,
                                    FrontBlt,    FrontResample,   FrontEncode};

// The bloater reaches the front end through this registration, made at start-up.
struct Register {
    Register() { ImgAtexSetFrontEnd(&s_frontEnd); }
} s_register;

}  // namespace

u32 GrImageExpandAtex(u32 bytes, const void* data, Array<u8>* out, AtexBloatJob** job) {
    if (!data || bytes < 4 || memcmp(data, "ATEX", 4) != 0) return 0;
    return ImgAtexBloat(bytes, data, out, job);
}
