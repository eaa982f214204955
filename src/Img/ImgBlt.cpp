// The blitter registry and the chain blit.
#include "Img/ImgInternal.h"

namespace {

// The registry is a local static, so the first blitter to register builds it, whatever order the
// files' static objects start in. Because it is finished before that blitter's constructor ends,
// it is also destroyed after the static blitters, whose destructors still call Remove on it.
ImgRegistry<ImgBlitter>& BltRegistry() {
    static ImgRegistry<ImgBlitter> registry;
    return registry;
}

// The routines live in files of their own; naming each here keeps all of them in a
// statically linked program whenever the registry is used.
void (*const s_routineFiles[])() = {ImgBltConvLink, ImgBltDxtLink,   ImgBltBlendLink,
                                    ImgBltBlockLink, ImgBltEncLink, ImgBltTransLink};

void LinkRoutines() {
    // The initializer of a local static runs once, so later lookups skip the loop.
    static bool linked = [] {
        for (auto link : s_routineFiles) link();
        return true;
    }();
    (void)linked;
}

}  // namespace

// The links are set up before Add puts the object into the table. The key is the exact triple of
// destination, source and flags.
ImgBlitter::ImgBlitter(u32 dst, u32 src, u32 blitFlags) : dstFormat(dst), srcFormat(src), flags(blitFlags) {
    HashLinks::Init(&node);
    BltRegistry().Add(this, ImgBltKeyHash(dst, src, blitFlags));
}

ImgBlitter::~ImgBlitter() { BltRegistry().Remove(this); }

// The hash only narrows the search. The comparison of all three fields decides, since different
// triples may share a hash. Flags must match exactly: a routine registered with flags 1 is not
// found for flags 3.
ImgBlitter* ImgBltLookup(u32 dst, u32 src, u32 flags) {
    LinkRoutines();
    return BltRegistry().Find(ImgBltKeyHash(dst, src, flags), [&](const ImgBlitter* b) {
        return b->dstFormat == dst && b->srcFormat == src && b->flags == flags;
    });
}

u32 ImgBltRegistryCount() {
    LinkRoutines();
    return BltRegistry().count;
}

void ImgBltFindBlitters(ImgFormat dstFormat, ImgFormat srcFormat, u32 flags, u32 palettesEqual,
                        ImgBlitter** first, ImgBlitter** second) {
    *first = nullptr;
    *second = nullptr;
    // Equal formats with different palettes must not use the direct copy, which would carry over
    // indices that mean other colours. A P 8 to P 8 copy then goes through ARGB 8888, while a
    // blend may stay direct because its routine reads both palettes.
    if (dstFormat != srcFormat || (flags & IMG_BLT_BLEND) || palettesEqual) {
        *first = ImgBltLookup(dstFormat, srcFormat, flags);
        if (*first) return;
    }
    *first = ImgBltLookup(IMG_FORMAT_ARGB_8888, srcFormat, 0);
    *second = ImgBltLookup(dstFormat, IMG_FORMAT_ARGB_8888, flags);
    if (!*first || !*second) EdAssertFail("", "ImgBlt", __LINE__);
}

void ImgBltChainPitches(ImgFormat format, u32 width, u32 levels, u32* pitches) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgBlt", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 bits = ImgFmtGetBits(format);
    for (u32 i = 0; i < levels; i++) {
        // A shift by 32 or more is undefined in C++, so such levels take width 0, which the next
        // line raises to 1.
        u32 w = i >= 32 ? 0 : width >> i;
        if (w == 0) w = 1;
        // Widths round up to whole units. With 4 by 4 units at 4 bits a pixel, width 10 becomes 12
        // and the pitch is 12 * 4 * 4 / 8 = 24 bytes, three blocks of 8.
        u64 rounded = ((u64)w + unit.width - 1) / unit.width * unit.width;
        pitches[i] = (u32)(rounded * unit.height * bits / 8);
    }
}

// Clears the caller's palette pointer for a format without a palette. Two such formats then
// compare as having equal palettes in ImgBltChain.
void ImgBltCheckChains(void* const* dstLevels, const u32** dstPalette, ImgFormat dstFormat, void* const* srcLevels,
                       const u32** srcPalette, ImgFormat srcFormat, u32 levels) {
    if (dstFormat >= IMG_FORMAT_COUNT || srcFormat >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgBlt", __LINE__);
    if (!(ImgFmtGetFlags(dstFormat) & IMG_FMT_PALETTE)) *dstPalette = nullptr;
    else if (!*dstPalette) EdAssertFail("", "ImgBlt", __LINE__);
    if (!(ImgFmtGetFlags(srcFormat) & IMG_FMT_PALETTE)) *srcPalette = nullptr;
    else if (!*srcPalette) EdAssertFail("", "ImgBlt", __LINE__);
    // ImgBltChain holds its default pitches in arrays of 12, so this limit must not exceed their
    // size.
    if (levels > 12) EdAssertFail("", "ImgBlt", __LINE__);
    for (u32 i = 0; i < levels; i++)
        if (!dstLevels[i] || !srcLevels[i]) EdAssertFail("", "ImgBlt", __LINE__);
}

void ImgBltChain(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, const u32* dstPitches,
                 void* const* srcLevels, const u32* srcPalette, ImgFormat srcFormat, const u32* srcPitches,
                 const ImgSize* size, u32 levels, u32 flags, u32* steps) {
    ImgBltCheckChains(dstLevels, &dstPalette, dstFormat, srcLevels, &srcPalette, srcFormat, levels);

    u32 dstDefault[12], srcDefault[12];
    if (!dstPitches) {
        ImgBltChainPitches(dstFormat, size->width, levels, dstDefault);
        dstPitches = dstDefault;
    }
    if (!srcPitches) {
        ImgBltChainPitches(srcFormat, size->width, levels, srcDefault);
        srcPitches = srcDefault;
    }

    ImgBlitter* first;
    ImgBlitter* second;
    ImgBltFindBlitters(dstFormat, srcFormat, flags, dstPalette == srcPalette, &first, &second);
    u8* temp = nullptr;
    if (second) {
        // One buffer sized for the largest level serves them all. The product is taken in 64 bits
        // and checked before it is narrowed; 1024 by 1024 needs 4194304 bytes.
        u64 bytes = (u64)size->width * size->height * 4;
        if (bytes > 0x7FFFFFFE) EdAssertFail("", "ImgBlt", __LINE__);
        temp = (u8*)MemAlloc((u32)bytes, 0, "ImgBlt", __LINE__);
    }
    u8* inverse = dstPalette ? ImgPalBuildMap(dstPalette) : nullptr;

    ImgSize level = *size;
    for (u32 i = 0; i < levels; i++) {
        if (!second) {
            first->Blit(dstLevels[i], dstPalette, inverse, dstPitches[i], srcLevels[i], srcPalette, srcPitches[i],
                        &level);
        } else {
            first->Blit(temp, nullptr, nullptr, level.width * 4, srcLevels[i], srcPalette, srcPitches[i], &level);
            second->Blit(dstLevels[i], dstPalette, inverse, dstPitches[i], temp, nullptr, level.width * 4, &level);
        }
        // Each side halves but stops at 1, so 8 by 2 goes on to 4 by 1, 2 by 1 and 1 by 1.
        level.width = level.width > 1 ? level.width >> 1 : 1;
        level.height = level.height > 1 ? level.height >> 1 : 1;
    }

    if (inverse) ImgPalFreeMap(inverse);
    MemFree(temp);
    if (steps) *steps = second ? 2 : 1;
}
