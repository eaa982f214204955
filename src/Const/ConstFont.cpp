// Fonts, text styles and licence-agreement pages. The font and page records are game content
// that this build does not carry: fonts cover no range and every page is numbered, never shown
// and has no files. The text styles are this build's own: the interface's panels are dark, so
// a text drawn in its style's colour must be light to be read at all.
#include "Const/ConstInternal.h"

namespace {

const char SRC_FONT[] = "ConstFont";
const char SRC_STYLE[] = "ConstTxtStyle";
const char SRC_EULA[] = "ConstEula";

const ConstFontRec s_fonts[CONST_FONT_COUNT] = {};

const ConstGlyphRange s_glyphRanges[CONST_FONT_RANGES] = {
    {0x21, 0x7F},     {0xA1, 0xFF},     {0x100, 0x180},   {0x391, 0x460},   {0x2010, 0x266B},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312A}, {0x3131, 0x318F}, {0xAC00, 0xD7A4},
    {0x4E00, 0x9FA6}, {0xF900, 0xFA6B}, {0xFF01, 0xFFE7},
};

// {font, effect flags, red, green, blue}: the body, emphasised and de-emphasised body, the
// controls (plain, disabled, highlighted), the title bar, the two headers, the banners, the
// cinematic caption and three spare styles.
const ConstTxtStyleRec s_txtStyles[15] = {
    {{0, 0, 220, 220, 220}}, {{0, 0, 255, 255, 255}}, {{0, 0, 160, 160, 160}}, {{0, 0, 230, 230, 230}},
    {{0, 0, 128, 128, 128}}, {{0, 0, 255, 235, 160}}, {{0, 0, 220, 220, 220}}, {{0, 0, 240, 240, 240}},
    {{0, 0, 184, 234, 255}}, {{0, 0, 255, 255, 255}}, {{0, 0, 255, 255, 255}}, {{0, 0, 255, 255, 255}},
    {{0, 0, 220, 220, 220}}, {{0, 0, 220, 220, 220}}, {{0, 0, 220, 220, 220}},
};

const ConstEulaRec s_eulaPages[CONST_EULA_PAGES] = {
    {0, 0, {}}, {1, 0, {}}, {2, 0, {}}, {3, 0, {}}, {4, 0, {}}, {5, 0, {}}, {6, 0, {}},
};

}  // namespace

const ConstFontRec* ConstFontGet(u32 font) {
    CONST_CHECK(font < CONST_FONT_COUNT, SRC_FONT);
    return &s_fonts[font];
}

const ConstGlyphRange* ConstFontGetRanges() { return s_glyphRanges; }

const ConstTxtStyleRec* ConstTxtStyleGet(u32 style) {
    CONST_CHECK(style < 15, SRC_STYLE);
    return &s_txtStyles[style];
}

const ConstEulaRec* ConstEulaGetIn(const ConstEulaRec* table, u32 page) {
    CONST_CHECK(page < CONST_EULA_PAGES, SRC_EULA);
    CONST_CHECK(table[page].page == page, SRC_EULA);
    return &table[page];
}

const ConstEulaRec* ConstEulaGet(u32 page) { return ConstEulaGetIn(s_eulaPages, page); }
