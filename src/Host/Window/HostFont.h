// The built-in bitmap font of the headless windows: one fixed-pitch face drawn from a
// 5 x 9 glyph grid (7 rows above the baseline, 2 below), scaled to any pixel height.
// Text is 8-bit (Windows-1252): printable ASCII and the typographic quotes, bullet and
// dashes (0x91-0x97) have glyphs; other characters are drawn as a hollow box.
#pragma once
#include "Host/Os/OsTypes.h"

// A font as the windows use it: a character height in pixels and a style.
struct HostFont {
    u32 height;     // pixels from the top of the cell to the bottom of the descenders (>= 1)
    u32 bold;       // 1: every stroke one pixel wider, one more pixel per character
    u32 underline;  // 1: a line one grid row below the baseline
};

// Makes a font from a requested height (a negative height is a character height, as the
// font interface takes it; 0 means the default of 13 pixels) and a weight (700 and above
// is bold).
HostFont HostFontMake(i32 height, u32 weight, u32 underline);

// Pixels one character advances.
u32 HostFontAdvance(const HostFont* font);
// Width of the first len characters of text.
u32 HostFontTextWidth(const HostFont* font, const char* text, u32 len);

// A 24-bit top-down pixel buffer (blue, green, red; rows `stride` bytes apart) and the
// rectangle (right and bottom exclusive) that drawing may touch.
struct HostSurface {
    u8* pixels;
    u32 width;
    u32 height;
    u32 stride;
    i32 clipLeft, clipTop, clipRight, clipBottom;
};

// Draws len characters with the cell's top-left corner at (x, y). colour is 0x00RRGGBB
// read as bytes blue, green, red; the background stays as it is.
void HostFontDrawText(HostSurface* surface, const HostFont* font, i32 x, i32 y, u32 colour,
                      const char* text, u32 len);

// The glyph rows of a character: 9 rows of 5 bits, bit 4 the leftmost column. Null for a
// character without a glyph.
const u8* HostFontGlyph(u8 c);
