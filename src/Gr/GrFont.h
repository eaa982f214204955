// Fonts and text models: a line of text laid out on the CPU, rasterised into coverage
// strips, converted into ARGB 4444 pages copied into shared texture sheets, and shown as a
// model of one quad per strip. Glyphs come in ranges of codes: the built-in font's data or
// a file read at the first use of one of its glyphs and dropped again after disuse.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Gr/FntGlyph.h"
#include "Gr/GrInt.h"

struct GrFontMetrics {
    u32 cellWidth;
    u32 lineHeight;
};

struct GrFontDesc {
    u32 flags;
    u8 level0, level1, level2, level3;
    u32 letterSpacing;
    u32 spaceAdvance;
    u32 threshold;
};

enum : u32 {
    GR_FONT_BOLD = 0x001,
    GR_FONT_ACCELERATORS = 0x002,
    GR_FONT_STRIKE = 0x080,
    GR_FONT_UNDERLINE = 0x100,

    GR_FONT_RANGE_LOADED = 0,
    GR_FONT_RANGE_MISSING = 1,
    GR_FONT_RANGE_ADDED = 2,
    GR_FONT_RANGE_BUILTIN = 3,
    GR_FONT_RANGE_UNLOADED = 4,
};

struct CIGrFont : HandleObject {
    struct Range {
        u32 state;
        wchar* name;
        u16 first;
        u32 lastUse;
        u16 last;  // exclusive
        Array<u8> data;
        FntGlyphTable table;
    };

    u32 dirty = 1;
    GrFontMetrics metrics = {};
    GrFontDesc desc = {};
    Array<Range*> ranges;
    Range* recent = nullptr;
    Range* previous = nullptr;
    ListLink link;

    ~CIGrFont() override;
};

HGrFont GrFontCreate(u32 autoLevels, const GrFontMetrics* metrics);
HGrFont GrFontCreateBuiltin();
void GrFontAddRange(HGrFont font, u32 first, u32 last, const wchar* source);
HGrModel GrFontBuildModel(HGrFont font, const wchar* text, u32 length, f32 size, const f32 origin[3],
                          const f32 clip[4], const u8 colour[4], u32 flags);
void GrFontMeasureText(HGrFont font, const wchar* text, u32 length, f32 maxWidth, f32 size, u32 flags, u32* count,
                       f32* width);
void GrFontGetMetrics(GrFontMetrics* out, HGrFont font);
// Per-frame housekeeping of the fonts: the device's frame end and a device's destruction.
void GrFontEndFrame();
// Unloads the ranges of every font unused for more than five minutes.
void GrFontPurgeRanges();

// ---- inside the core ----
CIGrFont* IGrFontFromHandle(HGrFont font);
// The glyph of a code (loading its range when needed), or null.
FntGlyph* IGrFontFindGlyph(CIGrFont* font, u32 code, CIGrFont::Range** range);
// The number of sheets of the text page cache (0 without fonts).
u32 IGrFontSheetCount();
