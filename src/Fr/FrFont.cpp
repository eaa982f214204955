// Fonts: the font table by language row and text-size level, the per-id cache of graphics-core
// fonts built from it, and the interface scale the table gives.
#include <string>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"
#include "Gr/GrFont.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrFont", __LINE__)

namespace {

// One registered font. firstName and firstRange index the shared pools in FontState, where its
// rangeCount items lie back to back; with rangeCount 0 the pools are not read and FontBuild uses
// the builtin font.
struct FontRecord {
    u32 flags = 0;
    u32 desc[2] = {0, 0};  // word 1 = 0: the slot is unregistered
    u32 rangeCount = 0;
    u32 firstName = 0;   // index of the first source name in the name pool
    u32 firstRange = 0;  // index of the first range in the range pool
};
typedef std::vector<FontRecord> FontArray;

// Owns its font handle, which FrFontFlush closes. The height is unscaled, as FrFontGet multiplies
// it by the pixel unit. A null font means the entry is not built yet.
struct CacheEntry {
    HGrFont font = nullptr;
    u32 flags = 0;
    u32 height = 0;
};

struct FontState {
    std::vector<std::vector<FontArray>> table;  // languages -> levels -> fonts by id
    std::vector<std::u16string> names;          // each font's sources back to back
    std::vector<std::pair<u32, u32>> ranges;
    // Indexed by font id alone, so it can hold one language and level at a time and is flushed
    // when either is set.
    std::vector<CacheEntry> cache;
    i32 level = 0;
    u32 language = 0;
};
FontState s_font;

// Falls back to row 0 when the language row is missing or empty, and clamps the level: with 3
// levels, 7 gives level 2 and -3 gives level 0. The result points into the table, so a later
// registration can invalidate it.
const FontArray* TableFind(u32 language, i32 level) {
    if (s_font.table.empty()) return nullptr;
    if (language >= s_font.table.size() || s_font.table[language].empty()) language = 0;
    const auto& levels = s_font.table[language];
    if (levels.empty()) return nullptr;
    size_t l = level < 0 ? 0 : (size_t)level;
    if (l > levels.size() - 1) l = levels.size() - 1;
    return &levels[l];
}

void FontBuild(CacheEntry& e, const FontRecord& r) {
    e.flags = r.flags;
    if (r.rangeCount == 0) {
        e.font = GrFontCreateBuiltin();
        e.height = r.desc[1];
        return;
    }
    const GrFontMetrics metrics{r.desc[0], r.desc[1]};
    e.font = GrFontCreate(0, &metrics);
    for (u32 i = 0; i < r.rangeCount; i++) {
        const std::u16string& name = s_font.names[r.firstName + i];
        if (name.empty()) continue;
        const auto& range = s_font.ranges[r.firstRange + i];
        GrFontAddRange(e.font, range.first, range.second, (const wchar*)name.c_str());
    }
    // The height is read back from the finished font, not taken from the requested desc[1].
    GrFontMetrics m;
    GrFontGetMetrics(&m, e.font);
    e.height = m.lineHeight;
}

}  // namespace

void FrFontRegister(u32 language, u32 level, u32 id, u32 flags, const u32 descriptor[2], u32 rangeCount,
                    const wchar* const sources[], const u32 ranges[][2]) {
    if (!descriptor || descriptor[1] == 0) FR_FAIL();
    if (rangeCount && (!sources || !ranges)) FR_FAIL();
    if (s_font.table.size() <= language) s_font.table.resize(language + 1);
    auto& levels = s_font.table[language];
    if (levels.size() <= level) levels.resize(level + 1);
    FontArray& fonts = levels[level];
    if (fonts.size() <= id) fonts.resize(id + 1);
    FontRecord& r = fonts[id];
    // A slot registered with ranges cannot be registered again; one without ranges can be
    // overwritten.
    if (r.rangeCount) FR_FAIL();
    r.flags = flags;
    r.desc[0] = descriptor[0];
    r.desc[1] = descriptor[1];
    r.rangeCount = rangeCount;
    r.firstName = (u32)s_font.names.size();
    r.firstRange = (u32)s_font.ranges.size();
    for (u32 i = 0; i < rangeCount; i++) {
        // A null source becomes an empty name, which keeps name i paired with range i; FontBuild
        // then skips the pair.
        s_font.names.emplace_back(sources[i] ? (const char16_t*)sources[i] : u"");
        s_font.ranges.emplace_back(ranges[i][0], ranges[i][1]);
    }
}

void FrFontGet(u32 id, HGrFont* outFont, float* outHeight, u32* outFlags) {
    if (id >= s_font.cache.size() || !s_font.cache[id].font) {
        // As n is at most id, this resize also makes slots 0 and n valid for the code below.
        if (id >= s_font.cache.size()) s_font.cache.resize(id + 1);
        const FontArray* fonts = TableFind(s_font.language, s_font.level);
        u32 n = 0;
        if (!fonts || fonts->empty()) {
            if (!s_font.cache[0].font) s_font.cache[0] = CacheEntry{GrFontCreateBuiltin(), 0, 14};
        } else {
            // An unregistered id takes the nearest registered one below it: with ids 0, 1 and 4
            // registered, id 3 yields 1 and id 9 yields 4.
            n = std::min<u32>(id, (u32)fonts->size() - 1);
            while (n > 0 && (*fonts)[n].desc[1] == 0) n--;
            if ((*fonts)[n].desc[1] == 0) FR_FAIL();
            if (!s_font.cache[n].font) FontBuild(s_font.cache[n], (*fonts)[n]);
        }
        // The alias holds its own duplicate, so the flush can close each entry separately. Its
        // flags are 0, not those of font n.
        if (n != id) s_font.cache[id] = CacheEntry{HandleDuplicate(s_font.cache[n].font), 0, s_font.cache[n].height};
    }
    const CacheEntry& e = s_font.cache[id];
    if (outFont) *outFont = HandleDuplicate(e.font);
    if (outHeight) *outHeight = (float)e.height * FrGetPixelUnit();
    if (outFlags) *outFlags = e.flags;
}

void FrFontFlush() {
    for (CacheEntry& e : s_font.cache) HandleCloseSafe(e.font);
    s_font.cache.clear();
}

void FrFontSetLanguage(u32 language) {
    s_font.language = language;
    FrFontFlush();
}

void FrFontSetLevel(i32 level) {
    s_font.level = level;
    FrFontFlush();
}

i32 FrFontGetLevel() { return s_font.level; }
u32 FrFontGetLanguage() { return s_font.language; }

// A negative level shrinks the scale: -3 gives 0.7, and -10, which would give 0, is refused.
// Otherwise the scale is the ratio of the heights of font 0: 21 against a base of 14 gives 1.5.
float FrFontScale() {
    if (s_font.level < -9) FR_FAIL();
    if (s_font.level < 0) return 1.0f + 0.1f * (float)s_font.level;
    const FontArray* a = TableFind(0, 0);
    const FontArray* b = TableFind(s_font.language, s_font.level);
    if (a == b || !a || !b || a->empty() || b->empty()) return 1.0f;
    if ((*a)[0].desc[1] == 0) return 1.0f;
    return (float)(*b)[0].desc[1] / (float)(*a)[0].desc[1];
}

void FrFontTableReset() {
    // The handles are closed first, because assigning a fresh state drops the cache without
    // closing them.
    FrFontFlush();
    s_font = FontState{};
}
