// The graphics core's image front end: reading pictures of every supported format into level
// blocks, writing them by file extension, converting between pixel formats and resampling,
// over the image library.
#pragma once
#include "Base/Rtl/Array.h"
#include "Img/Img.h"

// Level blocks are the image library's chains (ImgChainAlloc); the conversion functions take
// their level tables (ImgChainLevels).
u32 GrImageLevelCount(const u32 size[2]);
void* GrImageAllocate(ImgFormat format, const u32 size[2], u32 levels, u32** palette);
void GrImageFree(void* block);
void GrImageBlt(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, void* const* srcLevels,
                const u32* srcPalette, ImgFormat srcFormat, const u32 size[2], u32 levelLimit, u32 flags);

struct GrImageResampleArgs {
    ImgFormat dstFormat;
    const u32* dstSize;
    const void* srcPixels;
    const u32* srcPalette;
    ImgFormat srcFormat;
    const u32* srcSize;
    float filter;
};
void GrImageResample(void* dstPixels, const u32* dstPalette, const GrImageResampleArgs* args);

// 1 with a level block of the full chain for the picture's format and size; a palettized
// picture whose palette is not asked for comes out as RGB 888 or ARGB 8888.
u32 GrImageDecode(u32 bytes, const void* data, void** pixels, u32** palette, ImgFormat* format, u32 size[2],
                  u32* levels);
u32 GrImageLoadFile(const wchar* name, void** pixels, u32** palette, ImgFormat* format, u32 size[2], u32* levels);
// The writer chosen by the name's extension; levels is a level table.
u32 GrImageEncode(Array<u8>* out, const wchar* name, void* const* levels, const u32* palette, ImgFormat format,
                  const u32 size[2], u32 levelLimit);
// The full mip chain of a downloaded one-level ATEX texture, as an ATEX file.
u32 GrImageExpandAtex(u32 bytes, const void* data, Array<u8>* out, AtexBloatJob** job);
