// The interface's text settings: the language row and the text-size level, and the interface
// scale they give. The font table and cache join these once the graphics core's fonts land.
#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

namespace {
u32 g_language = 0;
i32 g_level = 0;
}  // namespace

void FrFontSetLanguage(u32 language) { g_language = language; }
void FrFontSetLevel(i32 level) { g_level = level; }
i32 FrFontGetLevel() { return g_level; }
u32 FrFontGetLanguage() { return g_language; }

float FrFontScale() {
    if (g_level < -9) EdAssertFail("", "FrFont", __LINE__);
    if (g_level < 0) return 1.0f + 0.1f * (float)g_level;
    // Without registered font arrays every row and level share the built-in font.
    return 1.0f;
}

float FrTextStyleLineHeight(u32) {
    // The built-in glyphs' 14-pixel line serves every style until the font table is filled.
    return 14.0f * FrGetPixelUnit();
}
