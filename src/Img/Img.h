// The image library: pixel formats, mip chains, the blitter registry with its conversions,
// blends and block transcoders, the DXT block codec, mip generation, rectangle blits,
// scaling and palette mapping, flipping, colour adjustment, alpha unpacking and sampling,
// and the texture and picture codecs (ATEX/ATTX, DDS, TGA, PSD, PCX, DCX, BMP, raw, JPEG).
//
// Broken preconditions are fatal assertions naming the library's source file ("ImgFmt",
// "ImgMem", "ImgBlt" ...); codecs and probes answer 1 or 0.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// ---- pixel formats ----
typedef u32 ImgFormat;
enum : u32 {
    IMG_FORMAT_ARGB_8888 = 0,
    IMG_FORMAT_XRGB_8888 = 1,
    IMG_FORMAT_ARGB_4444 = 2,
    IMG_FORMAT_ARGB_1555 = 3,
    IMG_FORMAT_RGB_888 = 4,
    IMG_FORMAT_RGB_565 = 5,
    IMG_FORMAT_RGB_555 = 6,
    IMG_FORMAT_R_32F = 7,
    IMG_FORMAT_AL_88 = 8,
    IMG_FORMAT_AL_44 = 9,
    IMG_FORMAT_AL_8 = 10,
    IMG_FORMAT_L_8 = 11,
    IMG_FORMAT_A_8 = 12,
    IMG_FORMAT_P_8 = 13,
    IMG_FORMAT_VU_88 = 14,
    IMG_FORMAT_DXT1 = 15,
    IMG_FORMAT_DXT2 = 16,
    IMG_FORMAT_DXT3 = 17,
    IMG_FORMAT_DXT4 = 18,
    IMG_FORMAT_DXT5 = 19,
    IMG_FORMAT_DXTA = 20,
    IMG_FORMAT_DXTL = 21,
    IMG_FORMAT_DXTN = 22,
    IMG_FORMAT_COUNT = 23,
    IMG_FORMAT_NONE = 23,
};

// Format flags.
enum : u32 {
    IMG_FMT_BLOCK = 0x001,
    IMG_FMT_PACKED = 0x002,
    IMG_FMT_LUMINANCE = 0x004,
    IMG_FMT_PALETTE = 0x008,
    IMG_FMT_COLOR = 0x010,
    IMG_FMT_ALPHA = 0x020,
    IMG_FMT_ALPHA_1BIT = 0x040,
    IMG_FMT_ALPHA_FULL = 0x080,
    IMG_FMT_GREY = 0x100,
    IMG_FMT_NORMAL = 0x200,
    IMG_FMT_SIGNED = 0x400,
};

struct ImgSize {
    u32 width;
    u32 height;
};
struct ImgPoint {
    u32 x;
    u32 y;
};
// Right and bottom exclusive.
struct ImgRect {
    u32 left;
    u32 top;
    u32 right;
    u32 bottom;
};
// Channel widths blue, green, red, alpha.
struct ImgChannelBits {
    u8 blue, green, red, alpha;
};
struct ImgChannelMasks {
    u32 blue, green, red, alpha;
};

u32 ImgFmtGetFlags(ImgFormat format);
u32 ImgFmtGetBits(ImgFormat format);
u32 ImgFmtGetAlphaBits(ImgFormat format);
const wchar* ImgFmtGetName(ImgFormat format);
void ImgFmtGetBlockSize(ImgSize* out, ImgFormat format);
void ImgFmtGetMasks(ImgChannelMasks* out, ImgFormat format);
ImgFormat ImgFmtFindByMasks(const ImgChannelMasks* masks, u32 luminance);
u32 ImgFmtConvertPixel(ImgFormat dstFormat, ImgFormat srcFormat, u32 value);

// ---- mip chains ----
// A chain is one heap block: a table of S = max(n + 5, 12) 32-bit slots, slot L holding the
// offset of level L from the block's start (0 ends the table), an optional 256-entry palette,
// then the levels smallest first. A cube is six face offsets (24 bytes) and six such faces.
// The functions that work on levels take plain tables of level addresses; ImgChainLevels
// fills one from a chain.
enum : u32 { IMG_MAX_LEVELS = 40 };

u32 ImgLevelCount(const ImgSize* size);
u64 ImgLevelSize(ImgFormat format, const ImgSize* size, u32 level);
u64 ImgLevelSizeRaw(u32 bits, const ImgSize* unit, const ImgSize* size, u32 level);
// Bytes of the chain that ImgChainAlloc would make (levels as there); a caller checks it
// against the heap's limit (IMG_MAX_CHAIN_BYTES) before allocating for a size that came from
// outside.
enum : u32 { IMG_MAX_CHAIN_BYTES = 0x7FFFFFFE };
u64 ImgChainBytes(ImgFormat format, const ImgSize* size, u32 levels, u32 withPalette);

void* ImgChainAlloc(ImgFormat format, const ImgSize* size, u32 levels, u32** palette);
void* ImgCubeAlloc(ImgFormat format, const ImgSize* size, u32 levels);
void ImgChainFree(void* block);
void* ImgChainResize(void* chain, ImgFormat format, const ImgSize* newSize, u32 newLevels);
void* ImgChainResizeRaw(void* chain, u32 bits, const ImgSize* unit, const ImgSize* newSize, u32 newLevels);
u32 ImgChainValidate(const void* block, ImgFormat format, const ImgSize* size, u32 levels, u32 hasPalette);
u32 ImgCubeValidate(const void* block, ImgFormat format, const ImgSize* size, u32 levels);
// The level addresses of a chain (or of a cube's face) into out[0..]; returns the level count.
u32 ImgChainLevels(void* chain, void** out);
// Face f (0-5) of a cube, laid out as a chain.
void* ImgCubeFace(void* cube, u32 face);

// ---- blits ----
enum : u32 {
    IMG_BLT_BLEND = 1,
    IMG_BLT_KEEP_ALPHA = 2,
    IMG_BLT_KEEP_COLOR = 4,
};

struct ImgBlitter;
void ImgBltFindBlitters(ImgFormat dstFormat, ImgFormat srcFormat, u32 flags, u32 palettesEqual,
                        ImgBlitter** first, ImgBlitter** second);
void ImgBltChainPitches(ImgFormat format, u32 width, u32 levels, u32* pitches);
void ImgBltChain(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, const u32* dstPitches,
                 void* const* srcLevels, const u32* srcPalette, ImgFormat srcFormat, const u32* srcPitches,
                 const ImgSize* size, u32 levels, u32 flags, u32* steps);
void ImgBltRect(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, const ImgPoint* dstPos,
                const ImgSize* dstSize, const u32* dstPitches, void* const* srcLevels, const u32* srcPalette,
                ImgFormat srcFormat, const ImgRect* srcRect, const ImgSize* srcSize, const u32* srcPitches,
                u32 levels, u32 flags, u32* steps);

// Luminance (14443 R + 46649 G + 4701 B) >> 16 and the AL reductions of one ARGB value.
u32 ImgArgbToLuminance(u32 argb);
u32 ImgArgbToAl88(u32 argb);
u32 ImgArgbToAl44(u32 argb);

// ---- DXT block codec ----
void ImgDxtEncodeBlock(u32* out, u32* outWords, u32 texels[16], u32 type, u32 kind);
void ImgDxtDecodeBlock(u32 texels[16], const void* block, u32 type, u32 kind);
void ImgDxtEncodeAlpha4(u32 out[2], const u32 texels[16]);
void ImgDxtDecodeAlpha4(u32 texels[16], const u32 in[2]);
void ImgDxtEncodeAlpha8(u32 out[2], const u32 texels[16]);
void ImgDxtDecodeAlpha8(u32 texels[16], const u32 in[2]);
void ImgDxtEncodeColorBlock(u32 endpoints[2], u32* indices, const u32 texels[16], u32 alphaThreshold);
void ImgDxtUniformAlphaBlock(u32 out[2], u32 alpha);
void ImgDxtUniformColorBlock(u32 out[2], u32 argb, u32 allowThreeColor);

// ---- mips, scaling, palettes ----
void ImgMipGenerate(void* const* levels, ImgFormat format, const ImgSize* size, const u32* pitches, u32 first,
                    u32 end);
void ImgScaleArgb(void* dst, const u32 dstSize[2], const void* src, const u32 srcSize[2], float filter);
u8* ImgPalBuildMap(const u32* palette);
void ImgPalFreeMap(u8* map);
u32 ImgPalHasAlpha(const u32* palette);

// ---- flips ----
struct ImgFlipArgs {
    u32 width;
    u32 height;
    u32 levelCount;
    u32 flipX;
    u32 flipY;
};
void ImgFlipLevels(void* const* levels, ImgFormat format, const ImgFlipArgs* args);

// ---- colour adjustment ----
struct ImgColorMatrix {
    float m[12];  // three rows of four: rows blue, green, red; column 3 the constant

    void SetIdentity();
    void Concat(const ImgColorMatrix& o);
    void BrightnessContrast(float brightness, float contrast);
    void BrightnessContrastRgb(float blue, float green, float red, float contrast);
    void Scale(float blue, float green, float red);
    void HueSaturation(float angle, float saturation, float value);
};
void ImgAdjustLevels(void* const* levels, ImgFormat format, const ImgSize* size, u32 levelCount,
                     const ImgColorMatrix* matrix);

// ---- alpha unpacking and sampling ----
void ImgUnpackLevels(void* const* levels, ImgFormat format, const ImgSize* size, u32 levelCount, u32 mode);
u32 ImgSampleAlpha(const void* pixels, ImgFormat format, const ImgSize* size, const float uv[2]);

// Start-up checks of the constant tables (they also run before main).
void ImgPrecCheckTables();
void ImgAlphaCheckTables();

// ---- codecs ----
// probe (data, bytes, out format, out size, out levels) -> 1 when recognised;
// decode (data, bytes, format, size, levels, level table, palette or null) fills the levels;
// encode (level table, palette, format, size, levels, out bytes) -> 1 with the whole file.
u32 ImgAtexProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels);
u32 ImgAtexDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                  void* const* levelTable, u32* palette);
u32 ImgAtexEncode(void* const* levelTable, ImgFormat format, const ImgSize* size, u32 levels, u32 tag,
                  Array<u8>* out);
u32 ImgAtexWriteAtex(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size,
                     u32 levels, Array<u8>* out);
u32 ImgAtexWriteAttx(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size,
                     u32 levels, Array<u8>* out);
// One bloat, whole (job null) or one step a call (see AtexBloatJob).
struct AtexBloatJob;
u32 ImgAtexBloat(u32 bytes, const void* data, Array<u8>* out, AtexBloatJob** job);

// What the bloater needs of the graphics core's image front end; the front end registers it.
struct ImgAtexFrontEnd {
    u32 (*decode)(u32 bytes, const void* data, void** pixels, u32** palette, ImgFormat* format, ImgSize* size,
                  u32* levels);
    u32 (*levelCount)(const ImgSize* size);
    void* (*allocate)(ImgFormat format, const ImgSize* size, u32 levels, u32** palette);
    void (*free)(void* block);
    void (*blt)(void* const* dst, const u32* dstPalette, ImgFormat dstFormat, void* const* src,
                const u32* srcPalette, ImgFormat srcFormat, const ImgSize* size, u32 levelLimit, u32 flags);
    void (*resample)(void* dstPixels, ImgFormat dstFormat, const ImgSize* dstSize, const void* srcPixels,
                     ImgFormat srcFormat, const ImgSize* srcSize, float filter);
    u32 (*encode)(Array<u8>* out, const wchar* name, void* const* levels, const u32* palette, ImgFormat format,
                  const ImgSize* size, u32 levelLimit);
};
void ImgAtexSetFrontEnd(const ImgAtexFrontEnd* frontEnd);

u32 ImgTgaProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels);
u32 ImgTgaDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette);
u32 ImgTgaEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out);
u32 ImgPsdProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels);
u32 ImgPsdDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette);
u32 ImgPsdEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out);
u32 ImgPcxProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels);
u32 ImgPcxDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette);
u32 ImgPcxEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out);
u32 ImgDcxProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels);
u32 ImgDcxDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette);
u32 ImgDcxEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 Array<u8>* out);
u32 ImgBmpProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels);
u32 ImgBmpDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette);
u32 ImgBmpEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                 u32 useRle8, Array<u8>* out);
u32 ImgBmpWriteBmp(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                   Array<u8>* out);
u32 ImgBmpWriteRle(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                   Array<u8>* out);

// DDS kind: 0 plain, 1 volume (first slice), 2 complete cube map.
u32 ImgDdsProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels, u32* kind);
u32 ImgDdsDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                 void* const* levelTable, u32* palette);
u32 ImgDdsDecodeCube(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels, void* cube);
u32 ImgDdsEncode(void* const* levelTable, ImgFormat format, const ImgSize* size, u32 levels, Array<u8>* out);
u32 ImgRawEncode(void* const* levelTable, ImgFormat format, const ImgSize* size, u32 levels, Array<u8>* out);
u32 ImgJpegEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                  Array<u8>* out);
