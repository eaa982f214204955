// Mip chains and cubes in one heap block: allocation, resizing and validation.
#include "Img/ImgInternal.h"

namespace {

const u32 kCubeHeader = 24;

u32 Slots(u32 n) { return n + 5 > 12 ? n + 5 : 12; }

u32 LevelsFor(const ImgSize* size, u32 levels) {
    u32 full = ImgLevelCount(size);
    u32 n = levels == 0 || levels > full ? full : levels;
    if (n == 0) EdAssertFail("", "ImgMem", __LINE__);
    return n;
}

void CheckUnit(const ImgSize* unit) {
    if (unit->width == 0 || (unit->width & (unit->width - 1)) || unit->height == 0 ||
        (unit->height & (unit->height - 1)))
        EdAssertFail("", "ImgMem", __LINE__);
}

// Offsets of the n levels after a header; returns the total.
u64 Layout(u32 bits, const ImgSize* unit, const ImgSize* size, u32 n, u64 header, u64* offsets) {
    u64 at = header;
    for (u32 i = n; i-- > 0;) {
        if (offsets) offsets[i] = at;
        at = (at + ImgLevelSizeRaw(bits, unit, size, i) + 3) & ~(u64)3;
    }
    return at;
}

u32* Table(const void* chain) { return (u32*)chain; }

void WriteTable(void* chain, u32 slots, u32 n, const u64* offsets) {
    u32* table = Table(chain);
    for (u32 i = 0; i < slots; i++) table[i] = i < n ? (u32)offsets[i] : 0;
}

u32 CountLevels(const void* chain) {
    const u32* table = Table(chain);
    u32 n = 0;
    while (n < IMG_MAX_LEVELS && table[n]) n++;
    return n;
}

u64 Checked(u64 total) {
    if (total > IMG_MAX_CHAIN_BYTES) EdAssertFail("", "ImgMem", __LINE__);
    return total;
}

void* AllocRaw(u32 bits, const ImgSize* unit, const ImgSize* size, u32 n, u32 palette) {
    u32 slots = Slots(n);
    u64 offsets[IMG_MAX_LEVELS];
    u64 total = Checked(Layout(bits, unit, size, n, (u64)slots * 4 + (palette ? 1024 : 0), offsets));
    void* block = MemAlloc((u32)total, 0, "ImgMem", __LINE__);
    WriteTable(block, slots, n, offsets);
    return block;
}

// Checks one chain laid out at face (the block address for a plain chain); the usable
// size test belongs to the caller.
bool LevelsMatch(const u8* face, u32 slots, u32 n, const u64* offsets) {
    const u32* table = (const u32*)face;
    for (u32 i = 0; i < n; i++)
        if (table[i] != offsets[i]) return false;
    for (u32 i = n; i < slots; i++)
        if (table[i] != 0) return false;
    return true;
}

}  // namespace

u64 ImgChainBytes(ImgFormat format, const ImgSize* size, u32 levels, u32 withPalette) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMem", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 n = LevelsFor(size, levels);
    bool pal = withPalette && (ImgFmtGetFlags(format) & IMG_FMT_PALETTE);
    return Layout(ImgFmtGetBits(format), &unit, size, n, (u64)Slots(n) * 4 + (pal ? 1024 : 0), nullptr);
}

void* ImgChainAlloc(ImgFormat format, const ImgSize* size, u32 levels, u32** palette) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMem", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 n = LevelsFor(size, levels);
    bool pal = palette && (ImgFmtGetFlags(format) & IMG_FMT_PALETTE);
    void* block = AllocRaw(ImgFmtGetBits(format), &unit, size, n, pal);
    if (palette) *palette = pal ? (u32*)((u8*)block + Slots(n) * 4) : nullptr;
    return block;
}

void* ImgCubeAlloc(ImgFormat format, const ImgSize* size, u32 levels) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMem", __LINE__);
    if (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) EdAssertFail("", "ImgMem", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 n = LevelsFor(size, levels);
    u32 slots = Slots(n);
    u64 offsets[IMG_MAX_LEVELS];
    u64 face = Layout(ImgFmtGetBits(format), &unit, size, n, (u64)slots * 4, offsets);
    u64 total = Checked(kCubeHeader + 6 * face);
    u8* block = (u8*)MemAlloc((u32)total, 0, "ImgMem", __LINE__);
    for (u32 f = 0; f < 6; f++) {
        Table(block)[f] = (u32)(kCubeHeader + f * face);
        WriteTable(block + kCubeHeader + f * face, slots, n, offsets);
    }
    return block;
}

void ImgChainFree(void* block) { MemFree(block); }

u32 ImgChainLevels(void* chain, void** out) {
    u32 n = CountLevels(chain);
    for (u32 i = 0; i < n; i++) out[i] = (u8*)chain + Table(chain)[i];
    return n;
}

void* ImgCubeFace(void* cube, u32 face) {
    if (face >= 6) EdAssertFail("", "ImgMem", __LINE__);
    return (u8*)cube + Table(cube)[face];
}

void* ImgChainResizeRaw(void* chain, u32 bits, const ImgSize* unit, const ImgSize* newSize, u32 newLevels) {
    CheckUnit(unit);
    u32* table = Table(chain);
    if (table[0] == 0) EdAssertFail("", "ImgMem", __LINE__);
    u32 n = CountLevels(chain);
    u32 n2 = LevelsFor(newSize, newLevels);
    if (n2 == n) return chain;

    u32 slots = table[n - 1] / 4;
    if (slots >= n2 + 1) {
        u64 offsets[IMG_MAX_LEVELS];
        u64 total = Checked(Layout(bits, unit, newSize, n2, (u64)slots * 4, offsets));
        if (MemRealloc(chain, (u32)total, MEM_FLAG_INPLACE, "ImgMem", __LINE__)) {
            WriteTable(chain, slots, n2, offsets);
            return chain;
        }
    }

    void* fresh = AllocRaw(bits, unit, newSize, n2, 0);
    u32* newTable = Table(fresh);
    if (n2 > n) {
        for (u32 i = n2 - n; i < n2; i++)
            MemCopy((u8*)fresh + newTable[i], (u8*)chain + table[i - (n2 - n)],
                    (u32)ImgLevelSizeRaw(bits, unit, newSize, i));
    } else {
        for (u32 i = 0; i < n2; i++)
            MemCopy((u8*)fresh + newTable[i], (u8*)chain + table[i + (n - n2)],
                    (u32)ImgLevelSizeRaw(bits, unit, newSize, i));
    }
    MemFree(chain);
    return fresh;
}

void* ImgChainResize(void* chain, ImgFormat format, const ImgSize* newSize, u32 newLevels) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMem", __LINE__);
    if (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) EdAssertFail("", "ImgMem", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    return ImgChainResizeRaw(chain, ImgFmtGetBits(format), &unit, newSize, newLevels);
}

u32 ImgChainValidate(const void* block, ImgFormat format, const ImgSize* size, u32 levels, u32 hasPalette) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMem", __LINE__);
    if (!block) return 0;
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 n = LevelsFor(size, levels);
    u32 p = hasPalette && (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) ? 1024 : 0;
    u32 usable = MemSize(block);
    if (usable <= 4 * n + 4) return 0;
    const u32* table = Table(block);
    if (table[n - 1] < p) return 0;
    u32 slots = (table[n - 1] - p) / 4;
    if (slots <= n) EdAssertFail("", "ImgMem", __LINE__);
    u64 offsets[IMG_MAX_LEVELS];
    u64 total = Layout(ImgFmtGetBits(format), &unit, size, n, (u64)slots * 4 + p, offsets);
    if (usable < total || usable > total + 4096) return 0;
    return LevelsMatch((const u8*)block, slots, n, offsets) ? 1 : 0;
}

u32 ImgCubeValidate(const void* block, ImgFormat format, const ImgSize* size, u32 levels) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMem", __LINE__);
    if (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) EdAssertFail("", "ImgMem", __LINE__);
    if (!block) return 0;
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 n = LevelsFor(size, levels);
    u32 usable = MemSize(block);
    if (usable <= 4 * n + 28) return 0;
    const u8* face0 = (const u8*)block + kCubeHeader;
    u32 slots = ((const u32*)face0)[n - 1] / 4;
    if (slots <= n) EdAssertFail("", "ImgMem", __LINE__);
    u64 offsets[IMG_MAX_LEVELS];
    u64 face = Layout(ImgFmtGetBits(format), &unit, size, n, (u64)slots * 4, offsets);
    u64 total = kCubeHeader + 6 * face;
    if (usable < total || usable > total + 4096) return 0;
    for (u32 f = 0; f < 6; f++) {
        if (Table(block)[f] != kCubeHeader + f * face) return 0;
        if (!LevelsMatch((const u8*)block + kCubeHeader + f * face, slots, n, offsets)) return 0;
    }
    return 1;
}
