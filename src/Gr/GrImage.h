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

// Converts the rectangle src {x0, y0, x1, y1} of the source to dstPos in the destination
// over min(both full chains, levelLimit) levels. Positions, sizes and edges must be
// multiples of the destination format's block size and sizes powers of two.
void GrImageBltRect(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, const u32 dstPos[2],
                    const u32 dstSize[2], void* const* srcLevels, const u32* srcPalette, ImgFormat srcFormat,
                    const u32 srcRect[4], const u32 srcSize[2], u32 levelLimit, u32 flags);

struct GrImageMipArgs {
    ImgFormat format;
    const u32* size;
    u32 firstLevel;  // not 0
    u32 levelCount;  // 0, or above the full chain: the full chain
    float filter;
};
// Regenerates levels first .. count - 1, each scaled from the level above.
void GrImageGenerateMips(void* const* levels, const u32* palette, const GrImageMipArgs* args);

// 1 when one of the readers recognises the data, with the picture's size as the file
// declares it; nothing is decoded or allocated (callers check their own limits first).
u32 GrImageProbe(u32 bytes, const void* data, u32 size[2]);
// 1 with a level block of the full chain for the picture's format and size; a palettized
// picture whose palette is not asked for comes out as RGB 888 or ARGB 8888.
u32 GrImageDecode(u32 bytes, const void* data, void** pixels, u32** palette, ImgFormat* format, u32 size[2],
                  u32* levels);
// 1 with a cube block (six faces of the full chain) when the data is a DDS cube map, else
// 0 with the outputs reset.
u32 GrImageDecodeCube(u32 bytes, const void* data, void** cube, ImgFormat* format, u32 size[2], u32* levels);
u32 GrImageLoadFile(const wchar* name, void** pixels, u32** palette, ImgFormat* format, u32 size[2], u32* levels);
// The writer chosen by the name's extension; levels is a level table.
u32 GrImageEncode(Array<u8>* out, const wchar* name, void* const* levels, const u32* palette, ImgFormat format,
                  const u32 size[2], u32 levelLimit);
// Encodes by extension and writes the whole file: 1 once it is on the disk, 0 when it could not
// be written whole (the partly written file is removed).
u32 GrImageSave(const wchar* name, void* const* levels, const u32* palette, ImgFormat format, const u32 size[2],
                u32 levelLimit);
// The full mip chain of a downloaded one-level ATEX texture, as an ATEX file.
u32 GrImageExpandAtex(u32 bytes, const void* data, Array<u8>* out, AtexBloatJob** job);
