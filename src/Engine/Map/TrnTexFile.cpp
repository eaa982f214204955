// Terrain texture files: a 256 x 256 DXT3 image, bloated in place on first load with a chunk
// file of a 128 x 128 mosaic of transition tiles (tile-major, for the far blend) and the
// average colour, and a trailer that marks the file as bloated. Files come from the archive:
// a file that does not parse is drawn solid white.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Services/MsPathPack.h"
#include "Gr/GrImage.h"
#include "Host/Os/OsEndian.h"

namespace {

const char kTrnTexFileFile[] = "TrnTexFile";

enum : u32 {
    kBlock = 16,
    kLarge = 256,
    kLargeLevels = 9,
    kSmall = 128,
    kSmallLevels = 4,
    kTrailer = 12,
};

// The transition mosaic: cell k copies the quadrant of code base[k], then blends the one of
// over[k] on top (-1: none). Bits 0 and 1 pick the quadrant's column and row; 0x8000 takes
// it from the copy turned by 180 degrees.
const i32 kBase[16] = {0x8000, 0x8003, 1, 0x8000, 0x8001, 2, 0x8001, 2, 3, 0x8003, 0x8002, 0x8000, 0, 0, 0, 0x8002};
const i32 kOver[16] = {0, -1, -1, -1, -1, -1, 1, 1, -1, 3, -1, 3, -1, 0x8003, 1, 2};

// The opaque white DXT3 block.
const u8 kWhite[kBlock] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

void* Chain(u32 size, u32 levels) {
    const ImgSize s = {size, size};
    return ImgChainAlloc(IMG_FORMAT_DXT3, &s, levels, nullptr);
}

// Fills every block of a square DXT3 chain of the given side with one block.
void FillChain(void* chain, u32 side, const u8 block[kBlock]) {
    void* levels[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels(chain, levels);
    const ImgSize s = {side, side};
    for (u32 l = 0; l < n; l++) {
        u64 bytes = ImgLevelSize(IMG_FORMAT_DXT3, &s, l);
        for (u64 at = 0; at < bytes; at += kBlock) memcpy((u8*)levels[l] + at, block, kBlock);
    }
}

// Turns a 4 x 4 DXT3 block by 180 degrees: texel i becomes texel 15 - i.
void TurnBlock(const u8* in, u8* out) {
    u64 alpha = 0, turned = 0;
    for (u32 i = 0; i < 8; i++) alpha |= (u64)in[i] << (8 * i);
    for (u32 i = 0; i < 16; i++) turned |= ((alpha >> (4 * i)) & 0xF) << (4 * (15 - i));
    for (u32 i = 0; i < 8; i++) out[i] = (u8)(turned >> (8 * i));
    memcpy(out + 8, in + 8, 4);
    u32 idx = OsLoadLe32(in + 12), t = 0;
    for (u32 i = 0; i < 16; i++) t |= ((idx >> (2 * i)) & 3) << (2 * (15 - i));
    OsStoreLe32(out + 12, t);
}

// 5/6/5 to 8 bits per channel by bit replication.
void Expand565(u32 c, u32 out[3]) {
    u32 r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    out[0] = r << 3 | r >> 2;
    out[1] = g << 2 | g >> 4;
    out[2] = b << 3 | b >> 2;
}

u32 AverageColour(const u8* block) {
    u32 c0 = OsLoadLe16(block + 8), c1 = OsLoadLe16(block + 10);
    u32 a[3], b[3];
    Expand565(c0, a);
    Expand565(c1, b);
    u32 index = OsLoadLe32(block + 12) & 3;
    u32 p[3];
    for (u32 i = 0; i < 3; i++) {
        u32 palette[4] = {a[i], b[i], (2 * a[i] + b[i] + 1) / 3, (a[i] + 2 * b[i] + 1) / 3};
        p[i] = palette[index];
    }
    u32 r5 = (p[0] - p[0] / 32 + 4) / 8, g6 = (p[1] - p[1] / 64 + 2) / 4, b5 = (p[2] - p[2] / 32 + 4) / 8;
    return r5 << 11 | g6 << 5 | b5;
}

// Level l of a square DXT3 chain of the given side, reordered tile-major (a 4 x 4 grid of
// tiles, each tile's blocks row-major) or back.
void TileMajor(const u8* src, u8* dst, u32 side, bool toTiles) {
    u32 blocks = side / 4, tile = blocks / 4;
    for (u32 by = 0; by < blocks; by++)
        for (u32 bx = 0; bx < blocks; bx++) {
            u32 linear = by * blocks + bx;
            u32 tiled = ((by / tile) * 4 + bx / tile) * tile * tile + (by % tile) * tile + bx % tile;
            const u8* from = src + kBlock * (toTiles ? linear : tiled);
            u8* to = dst + kBlock * (toTiles ? tiled : linear);
            memcpy(to, from, kBlock);
        }
}

void LogName(u32 level, const char* format, const wchar* name) {
    char text[1024];
    MsNameText(name, text, sizeof text);
    LogPrintf(level, format, text);
}

// Reads a bloated file's parts; false (nothing kept) when they do not parse.
bool ReadBloated(TrnTexture* t, const u8* data, u32 size) {
    u32 at = OsLoadLe32(data + size - kTrailer);
    if (at > size - kTrailer) return false;
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size - kTrailer - at, data + at);
    if (!riff) return false;
    bool ok = false;
    u32 bytes1 = 0, bytes2 = 0;
    const void* chunk1 = RiffLockChunk(riff, 1, &bytes1);
    const void* chunk2 = RiffLockChunk(riff, 2, &bytes2);
    void* small = nullptr;
    void* large = nullptr;
    ImgFormat format;
    u32 dims[2], levels;
    if (chunk1 && chunk2 && bytes2 == 2 && GrImageDecode(bytes1, chunk1, &small, nullptr, &format, dims, &levels) &&
        format == IMG_FORMAT_DXT3 && dims[0] == kSmall && dims[1] == kSmall && levels >= kSmallLevels &&
        GrImageDecode(at, data, &large, nullptr, &format, dims, &levels) && format == IMG_FORMAT_DXT3 &&
        dims[0] == kLarge && dims[1] == kLarge && levels >= 1) {
        if (levels < kLargeLevels) {
            void* table[IMG_MAX_LEVELS];
            ImgChainLevels(large, table);
            const GrImageMipArgs mips = {IMG_FORMAT_DXT3, dims, levels, 0, 0};
            GrImageGenerateMips(table, nullptr, &mips);
        }
        // Keep the first four levels of the mosaic and the whole large chain.
        void* keptSmall = Chain(kSmall, kSmallLevels);
        void* from[IMG_MAX_LEVELS];
        void* to[IMG_MAX_LEVELS];
        ImgChainLevels(small, from);
        ImgChainLevels(keptSmall, to);
        const ImgSize s = {kSmall, kSmall};
        for (u32 l = 0; l < kSmallLevels; l++) memcpy(to[l], from[l], (size_t)ImgLevelSize(IMG_FORMAT_DXT3, &s, l));
        ImgChainFree(small);
        small = nullptr;
        ImgChainFree(t->small);
        ImgChainFree(t->large);
        t->small = keptSmall;
        t->large = large;
        large = nullptr;
        t->average = (u16)OsLoadLe16(chunk2);
        ok = true;
    }
    if (small) ImgChainFree(small);
    if (large) ImgChainFree(large);
    if (chunk1) RiffUnlockChunk(riff, 1);
    if (chunk2) RiffUnlockChunk(riff, 2);
    HandleClose(riff);
    return ok;
}

}  // namespace

bool TrnTextureIsBloated(const void* bytes, u32 size) {
    if (!bytes || size < kTrailer) return false;
    const u8* p = (const u8*)bytes;
    return OsLoadLe32(p + size - 4) == TRN_TEXTURE_TRAILER && OsLoadLe32(p + size - 8) == 0;
}

bool TrnBloatTexture(const void* bytes, u32 size, Array<u8>* out) {
    if (!out) EdAssertFail("out", kTrnTexFileFile, __LINE__);
    out->count = 0;
    void* image = nullptr;
    ImgFormat format;
    u32 dims[2], levels;
    if (!GrImageDecode(size, bytes, &image, nullptr, &format, dims, &levels)) return false;
    if (format != IMG_FORMAT_DXT3 || dims[0] != kLarge || dims[1] != kLarge) {
        ImgChainFree(image);
        return false;
    }
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(image, table);
    const GrImageMipArgs mips = {IMG_FORMAT_DXT3, dims, 1, 0, 0};
    GrImageGenerateMips(table, nullptr, &mips);
    Array<u8> encoded;
    if (!GrImageEncode(&encoded, u"terrain.attx", table, nullptr, IMG_FORMAT_DXT3, dims, 0)) {
        ImgChainFree(image);
        return false;
    }
    u32 n = encoded.count;
    out->GrowCount(n, false);
    memcpy(out->data, encoded.data, n);

    // The copy of level 2 (64 x 64) with each 32 x 32 quadrant turned by 180 degrees.
    const u32 side = 64, blocks = 16;
    void* turned = Chain(side, 0);
    void* turnedLevels[IMG_MAX_LEVELS];
    ImgChainLevels(turned, turnedLevels);
    const u8* level2 = (const u8*)table[2];
    for (u32 by = 0; by < blocks; by++)
        for (u32 bx = 0; bx < blocks; bx++) {
            u32 q = bx / 8 * 8, r = by / 8 * 8;
            u32 tx = q + 7 - (bx - q), ty = r + 7 - (by - r);
            TurnBlock(level2 + kBlock * (by * blocks + bx), (u8*)turnedLevels[0] + kBlock * (ty * blocks + tx));
        }
    const u32 turnedSize[2] = {side, side};
    const GrImageMipArgs turnedMips = {IMG_FORMAT_DXT3, turnedSize, 1, 0, 0};
    GrImageGenerateMips(turnedLevels, nullptr, &turnedMips);
    // Level 2 of the image as a chain of its own, to blit from.
    void* quarter = Chain(side, 0);
    void* quarterLevels[IMG_MAX_LEVELS];
    u32 quarterCount = ImgChainLevels(quarter, quarterLevels);
    for (u32 l = 0; l < quarterCount; l++) {
        const ImgSize s = {side, side};
        memcpy(quarterLevels[l], table[l + 2], (size_t)ImgLevelSize(IMG_FORMAT_DXT3, &s, l));
    }

    // The mosaic.
    void* mosaic = Chain(kSmall, 0);
    void* mosaicLevels[IMG_MAX_LEVELS];
    ImgChainLevels(mosaic, mosaicLevels);
    const u32 mosaicSize[2] = {kSmall, kSmall}, sourceSize[2] = {side, side};
    for (u32 k = 0; k < 16; k++) {
        const u32 pos[2] = {32 * (k % 4), 32 * (k / 4)};
        for (u32 pass = 0; pass < 2; pass++) {
            i32 code = pass ? kOver[k] : kBase[k];
            if (code < 0) continue;
            const u32 rect[4] = {(code & 1) ? 32u : 0u, (code & 2) ? 32u : 0u, (code & 1) ? 64u : 32u,
                                 (code & 2) ? 64u : 32u};
            void* const* source = (code & 0x8000) ? turnedLevels : quarterLevels;
            GrImageBltRect(mosaicLevels, nullptr, IMG_FORMAT_DXT3, pos, mosaicSize, source, nullptr, IMG_FORMAT_DXT3,
                           rect, sourceSize, kSmallLevels, pass ? (u32)IMG_BLT_BLEND : 0u);
        }
    }
    void* tiled = Chain(kSmall, kSmallLevels);
    void* tiledLevels[IMG_MAX_LEVELS];
    ImgChainLevels(tiled, tiledLevels);
    for (u32 l = 0; l < kSmallLevels; l++)
        TileMajor((const u8*)mosaicLevels[l], (u8*)tiledLevels[l], kSmall >> l, true);

    HRiff riff = RiffCreate(7);
    Array<u8> dds;
    const u32 smallSize[2] = {kSmall, kSmall};
    bool ok = GrImageEncode(&dds, u"terrain.dds", tiledLevels, nullptr, IMG_FORMAT_DXT3, smallSize, kSmallLevels) != 0;
    if (ok) {
        Array<u8>* c1 = RiffBeginChunk(riff, 1);
        c1->GrowCount(dds.count, false);
        memcpy(c1->data, dds.data, dds.count);
        RiffEndChunk(riff, 1);
        u8 average[2];
        OsStoreLe16(average, AverageColour((const u8*)table[kLargeLevels - 1]));
        Array<u8>* c2 = RiffBeginChunk(riff, 2);
        c2->GrowCount(2, false);
        memcpy(c2->data, average, 2);
        RiffEndChunk(riff, 2);
        RiffWrite(riff, out);
        u8 trailer[kTrailer];
        OsStoreLe32(trailer, n);
        OsStoreLe32(trailer + 4, 0);
        OsStoreLe32(trailer + 8, TRN_TEXTURE_TRAILER);
        u32 at = out->count;
        out->GrowCount(at + kTrailer, false);
        memcpy(out->data + at, trailer, kTrailer);
    }
    HandleClose(riff);
    ImgChainFree(tiled);
    ImgChainFree(mosaic);
    ImgChainFree(quarter);
    ImgChainFree(turned);
    ImgChainFree(image);
    if (!ok) out->count = 0;
    return ok;
}

void TrnTextureMakeSolid(TrnTexture* texture) {
    ImgChainFree(texture->small);
    ImgChainFree(texture->large);
    texture->small = Chain(kSmall, kSmallLevels);
    texture->large = Chain(kLarge, kLargeLevels);
    FillChain(texture->small, kSmall, kWhite);
    FillChain(texture->large, kLarge, kWhite);
    texture->average = 0xFFFF;
}

bool TrnTextureLoad(TrnTexture* texture, HFile file) {
    u32 size = 0;
    const u8* data = file ? (const u8*)FileLockData(file, &size) : nullptr;
    bool loaded = false;
    if (data && size) {
        if (TrnTextureIsBloated(data, size)) {
            loaded = ReadBloated(texture, data, size);
        } else {
            LogName(1, "Bloating terrain texture: '%s'", texture->name);
            Array<u8> bloated;
            if (TrnBloatTexture(data, size, &bloated)) {
                // The bloated bytes are read from memory; they go back over the file when it
                // can be written, so that later loads find them. A file that cannot be
                // written is bloated again at its next load, never twice in one.
                u32 error = 0;
                if (HFile out = FileOpen(texture->name, FILE_OPEN_READ | FILE_OPEN_WRITE, &error)) {
                    FileWrite(out, bloated.data, bloated.count);
                    HandleClose(out);
                }
                loaded = ReadBloated(texture, bloated.data, bloated.count);
            }
        }
    }
    if (data) FileUnlockData(file, data);
    if (!loaded) TrnTextureMakeSolid(texture);
    return loaded;
}

TrnTexture* TrnTextureCreate(const wchar* name, HFile file) {
    auto* t = (TrnTexture*)MemAlloc(sizeof(TrnTexture), MEM_FLAG_ZERO, kTrnTexFileFile, __LINE__);
    u32 chars = StrLenW(name) + 1;
    t->name = (wchar*)MemAlloc(2 * chars, 0, kTrnTexFileFile, __LINE__);
    memcpy(t->name, name, 2 * chars);
    if (!TrnTextureLoad(t, file)) LogName(2, "Terrain texture '%s' failed to load.Solid texture substituted.", t->name);
    return t;
}

TrnTexture* TrnTextureCreateSolid() {
    auto* t = (TrnTexture*)MemAlloc(sizeof(TrnTexture), MEM_FLAG_ZERO, kTrnTexFileFile, __LINE__);
    static const wchar kName[] = u"SolidWhite";
    t->name = (wchar*)MemAlloc(sizeof kName, 0, kTrnTexFileFile, __LINE__);
    memcpy(t->name, kName, sizeof kName);
    TrnTextureMakeSolid(t);
    return t;
}

void TrnTextureDestroy(TrnTexture* texture) {
    if (!texture) return;
    ImgChainFree(texture->small);
    ImgChainFree(texture->large);
    MemFree(texture->name);
    MemFree(texture);
}
