// Probes arbitrary bytes with one picture codec and, when it accepts them, decodes them into
// a freshly allocated chain the way the image front end does.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Img/Img.h"

typedef u32 (*FuzzProbe)(const void*, u32, ImgFormat*, ImgSize*, u32*);
typedef u32 (*FuzzDecode)(const void*, u32, ImgFormat, const ImgSize*, u32, void* const*, u32*);

inline void FuzzPicture(const uint8_t* data, size_t size, FuzzProbe probe, FuzzDecode decode) {
    // An exact-size copy, so that a read past the end is reported.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    ImgFormat f;
    ImgSize s;
    u32 levels;
    if (probe(copy, (u32)size, &f, &s, &levels)) {
        if (f >= IMG_FORMAT_COUNT || levels == 0 || levels > ImgLevelCount(&s)) abort();
        // The front end refuses chains the heap cannot hold; the fuzzer keeps to small ones.
        if (ImgChainBytes(f, &s, 0, 1) <= (4u << 20)) {
            u32* palette = nullptr;
            void* chain = ImgChainAlloc(f, &s, 0, &palette);
            void* table[IMG_MAX_LEVELS];
            ImgChainLevels(chain, table);
            decode(copy, (u32)size, f, &s, levels, table, palette);
            ImgChainFree(chain);
        }
    }
    free(copy);
}
