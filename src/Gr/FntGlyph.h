// Glyph processing: run-length coded glyph bitmaps and their reader, the glyph table of a
// range, coverage histograms and band profiles, the colour tables and effect converters
// that turn 8-bit coverage into packed pixels, and the strips, pages and quads of a text
// image. Glyph data from range files is untrusted: every reader call is bounded by the end
// of the data and reports malformed glyphs instead of reading past them.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

// The 16 coverage levels of the glyph coding.
extern const u8 g_fntLevels[16];

// Reads one glyph: its header at Open, then its pixels run by run.
struct FntRleReader {
    const u8* data = nullptr;
    const u8* end = nullptr;
    u32 nibble = 0;  // nibbles taken from data
    u32 top = 0, width = 0, height = 0;
    u32 left = 0;   // pixels left in the glyph
    u32 level = 0;  // of the current run
    u32 run = 0;    // pixels left in the current run
    u32 mode = 0;
    u32 first = 1;
    u32 bad = 0;  // the glyph is malformed (runs past its data, unknown mode, run too long)

    // Reads the header and the first run: 0 when the glyph is malformed.
    u32 Open(const u8* glyph, const u8* dataEnd);
    // The level of the next pixel; 0 when none is left.
    u32 NextPixel();
    // The current run, consumed whole: its level and length.
    void NextRun(u32* runLevel, u32* length);
    // Skips n pixels (0xFFFFFFFF: to the end).
    void Skip(u32 n);
    // The byte after the glyph.
    const u8* End() const { return data + (nibble + 1) / 2; }

private:
    u32 Nibble();
    u32 Number();
    u32 RunLength();
    void ReadRun();
};

// A glyph's band profile: per quarter of the line height the first inked column and the
// inked width; glyphs without one are laid out as plain boxes.
struct FntProfile {
    u32 left[4];
    u32 width[4];
    u32 hasProfile;
};

struct FntGlyph {
    u32 offset;
    FntProfile profile;
    u32 range;
    u16 code;  // 0: an empty slot
    u32 next;  // the next glyph of the chain, 0 for none
};

// Glyphs by character code: home slot code & mask, collisions chained to slots appended at
// the end.
struct FntGlyphTable {
    Array<FntGlyph> glyphs;
    u32 mask = 2047;

    // Room for n codes (mask: n - 1 rounded up to a power of two minus 1).
    void Size(u32 n);
    void Insert(const FntGlyph& glyph);
    FntGlyph* Find(u32 code);
    void Clear() { glyphs.FreeStorage(); }
};

// The byte size of the glyph at offset (0 when it is malformed or runs past size), filling
// the glyph's offset and range.
u32 FntGlyphParse(const u8* data, u32 size, u32 offset, u32 range, FntGlyph* glyph);
// Combines the glyph's coverage into a destination of destWidth columns by maximum: glyph
// column j goes to column x + j (columns outside [0, destWidth) are left out), line rows
// [rowStart, rowEnd) to destination rows 0 ..; returns the first column written, or -1.
i32 FntGlyphBlit(const FntGlyph* glyph, const u8* data, u32 size, u8* dest, u32 pitch, i32 x, u32 destWidth,
                 u32 rowStart, u32 rowEnd);
// The glyph's header: top row, width and height.
void FntGlyphHeader(const FntGlyph* glyph, const u8* data, u32 size, u32* top, u32* width, u32* height);

struct FntHistogram {
    u32 counts[256];
    // Counts the pixels of every glyph of the data by level: 0 when a glyph is malformed.
    u32 Build(const u8* data, u32 size);
    u32 Percentile(u32 from, u32 to, u32 percent) const;
    u32 Peak(u32 from, u32 to) const;
};

// The band profile of a letter (pixels of level >= threshold) or the plain box of any other
// glyph.
void FntProfileBuild(FntGlyph* glyph, const u8* data, u32 size, u32 lineHeight, u32 threshold, u32 letter);

// ---- colour tables and converters ----

// The packing of an ARGB 8888 value into the pixel format of the text pages.
typedef u32 (*FntPackFn)(u32 argb);
void FntSetPack(FntPackFn pack);

enum : u32 { FNT_TABLE_ROWS = 17 };
// The cached table of 17 x 256 packed pixels for a key (its age reset to 0).
const u32* FntColorTableGet(u32 bytesPerPixel, const u8 colour[4], const u8 levels01[2], const u8 levels23[2]);
// Ages the glyph colour tables once per frame (0), or frees them all (1).
void FntColorTablesAge(u32 freeAll);
u32 FntColorTableCount();

// Converts coverage levels into packed pixels with the effects (masked with 0x7D).
void FontConvert(void* const destLevels[], const u32 destPos[2], u32 destWidth, const u8* const srcLevels[],
                 const u32 srcSize[2], u32 levelCount, u32 effects, const u32* table, u32 bytesPerPixel);

// ---- strips, pages and quads ----

struct FntBandLayout {
    u32 stripW = 4, stripH = 4;
    u32 levelCount = 1;
    u32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the visible window of the text image
    u32 imageW = 2, imageH = 1;
    Array<u8> buffer;
    u8* levels[9] = {};

    void Init(f32 size, const f32 origin[3], const f32 clip[4], const u32 textSize[2]);
    // Page count, full and last page sizes and level counts.
    void Pages(u32* count, u32 full[2], u32 last[2], u32* fullLevels, u32* lastLevels) const;
    // Strip k: its size, window {start, y0, end, y1} and last column; 0 when there is none.
    u32 Strip(u32 k, u32 size[2], i32 window[4], i32* lastColumn) const;
    void StripPlace(u32 k, u32* page, u32 pos[2]) const;
    u32 PerPage() const { return stripH >= 256 ? 1 : 256 / stripH; }
    // Zeroes level 0 for a strip of that size.
    u8* Clear(const u32 size[2]);
};

// One quad per strip, vertices {x, y, z, u, v} grouped by page; pageStarts gets pages + 1
// vertex starts.
void FntBuildTextGeometry(const f32 origin[3], const f32 clip[4], f32 size, u32 lineHeight,
                          const FntBandLayout& layout, u32 stripCount, Array<f32>* vertices, Array<u16>* indices,
                          Array<u32>* pageStarts);

// The built-in font: 94 glyphs for codes 33..126, metrics {18, 21}.
extern const u8 g_fntBuiltinFont[];
enum : u32 { FNT_BUILTIN_BYTES = 4293, FNT_BUILTIN_FIRST = 33, FNT_BUILTIN_GLYPHS = 94 };
