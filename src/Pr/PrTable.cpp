// The preference tables: every key with its storage key, scope, range rule and default, the
// value lists of the list numbers, and the suggested graphics values.
#include "Base/Rtl/EdError.h"
#include "Exe/OsSysInfo.h"
#include "Pr/PrInternal.h"
#include "Text/ConstKey.h"
#include "Text/Lang.h"

// Holds the constant rows behind the preferences and turns storage keys, stored codes and raw
// numbers into row positions and usable values. A row's position is its id, so the rows must stay
// in id order, while the key column is a separate numbering that the lookups map back to a
// position. Defaults, range rules and value lists meet in the number rows, where a default may be
// a marker that is resolved through the list or the language rule. The key indexes are built from
// the rows on first use. The graphics suggestion alone reads the shared store, from which it takes
// the device services.
enum : u32 {
    A = PR_SCOPE_ACCOUNT,
    C = PR_SCOPE_CHARACTER,
    L = PR_SCOPE_LOCAL,
    SUGGESTED = PR_DEFAULT_SUGGESTED,
};

// The last column is a position in the values, not a value: UiScale's 1 selects 0, because
// 0xFFFFFFFF sits at position 0. The count tells how many of the five slots are real; the rest are
// zero-filled.
const PrEnumRow g_prEnums[PR_ENUM_COUNT] = {
    {u"CharSortOrder", 3, {0, 1, 2}, 7, 0},
    {u"MultiSample", 5, {0, 1, 2, 3, 4}, 3, 0},
    {u"Reflections", 4, {0, 1, 2, 3}, 0, SUGGESTED},
    {u"ShaderQuality", 4, {0, 1, 2, 3}, 6, 3},
    {u"ShadowQuality", 5, {0, 1, 2, 3, 4}, 2, SUGGESTED},
    {u"TerrainQuality", 5, {0, 1, 2, 3, 4}, 1, SUGGESTED},
    {u"UiScale", 4, {0xFFFFFFFFu, 0, 1, 2}, 5, 1},
    {u"FpsLimit", 4, {0, 1, 2, 3}, 8, 0},
};

// Each key must be unique and below PR_FLAG_KEY_LIMIT, since the key index stores by it without a
// check. Keys may have gaps: 0 and 23, for example, belong to no row.
const PrFlagRow g_prFlags[PR_FLAG_COUNT] = {
    {nullptr, 72, A, 0}, {nullptr, 73, A, 0}, {nullptr, 17, A, 0}, {nullptr, 16, A, 0},    // 0-3
    {nullptr, 31, A, 0}, {nullptr, 35, A, 0}, {nullptr, 18, A, 0}, {nullptr, 19, A, 0},    // 4-7
    {nullptr, 20, A, 0}, {nullptr, 21, A, 0}, {nullptr, 22, A, 0}, {nullptr, 36, C, 1},    // 8-11
    {nullptr, 58, C, 1}, {nullptr, 10, C, 1}, {nullptr, 11, C, 1}, {nullptr, 12, C, 1},    // 12-15
    {nullptr, 13, C, 1}, {nullptr, 48, A, 0}, {nullptr, 76, A, 1},                         // 16-18
    {u"LanguageAudioMatchText", 49, L, 1}, {u"AutoHideUi", 40, L, 0},                     // 19-20
    {nullptr, 9, A, 1}, {nullptr, 5, A, 0}, {nullptr, 3, A, 1}, {nullptr, 47, A, 1},       // 21-24
    {nullptr, 38, A, 0}, {nullptr, 37, A, 0}, {nullptr, 63, A, 0}, {nullptr, 64, A, 0},    // 25-28
    {nullptr, 65, A, 0}, {nullptr, 66, A, 0}, {nullptr, 67, A, 0}, {nullptr, 68, A, 0},    // 29-32
    {nullptr, 69, A, 0}, {nullptr, 70, A, 0}, {nullptr, 71, A, 0}, {nullptr, 30, A, 0},    // 33-36
    {nullptr, 79, A, 0}, {nullptr, 53, A, 0}, {nullptr, 54, A, 0}, {nullptr, 55, A, 0},    // 37-40
    {nullptr, 56, A, 0}, {nullptr, 57, A, 0}, {nullptr, 52, A, 0},                         // 41-43
    {u"PostProcess", 1, L, SUGGESTED}, {u"EmailAddress", 15, L, 1}, {u"Windowed", 2, L, 0},  // 44-46
    {nullptr, 4, A, 1}, {nullptr, 6, C, 1}, {nullptr, 7, C, 0}, {nullptr, 77, A, 1},       // 47-50
    {nullptr, 43, A, 0}, {nullptr, 42, A, 0}, {nullptr, 50, A, 0},                         // 51-53
    {u"SoundEax", 34, L, 0}, {u"SoundGlobalFocus", 39, L, 0}, {u"SoundHardware3d", 33, L, 0},  // 54-56
    {nullptr, 60, A, 1}, {nullptr, 75, A, 1}, {nullptr, 14, A, 1}, {nullptr, 78, A, 0},    // 57-60
    {nullptr, 25, A, 1}, {nullptr, 26, A, 1}, {nullptr, 27, A, 1}, {nullptr, 28, A, 1},    // 61-64
    {u"VerticalSync", 29, L, 1}, {nullptr, 8, A, 0},                                      // 65-66
    {u"WarnOnUrlLaunchGeneric", 61, L, 1}, {u"WarnOnUrlLaunchWiki", 62, L, 1},            // 67-68
    {nullptr, 41, A, 0}, {nullptr, 74, A, 1},                                             // 69-70
    {u"MarketplaceDelistWarning", 80, L, 1}, {u"MarketplaceOverdraftWarning", 81, L, 1},  // 71-72
    {u"SealedC0", 82, L, 1}, {u"SealedC1", 83, L, 1}, {u"SealedC2", 84, L, 1},            // 73-75
    {u"SealedC3", 85, L, 1}, {u"SealedC4", 86, L, 1}, {u"SoundOptimizeStereo", 87, L, 0},  // 76-78
    {nullptr, 88, A, 1}, {u"PortalAuth", 89, L, 0}, {u"DisablePortal", 90, L, 0},         // 79-81
    {u"PlayerResolution", 91, L, 0}, {u"WindowedFullscreen", 92, L, 0}, {u"NoLod", 93, L, 0},  // 82-84
    {nullptr, 94, A, 0}, {nullptr, 95, A, 0}, {nullptr, 96, A, 0}, {nullptr, 97, A, 0},    // 85-88
    {nullptr, 98, A, 0}, {nullptr, 99, A, 0}, {nullptr, 100, A, 0}, {nullptr, 101, A, 0},  // 89-92
};

const PrStringRow g_prStrings[PR_STRING_COUNT] = {
    {u"Email", 0, 0, L},
    {u"SlotOrder", 1, 1, A},
    {u"SecurityCharacterName", 1, 2, L},
};

// MAX as a maximum switches the upper check off, since no u32 exceeds it. SYSTEM and FIRST are
// markers that PrNumberDefault resolves, so neither can serve as a literal default.
enum : u32 {
    NONE = PR_RULE_NONE,
    RANGE = PR_RULE_RANGE,
    LIST = PR_RULE_LIST,
    MAX = 0xFFFFFFFFu,
    SYSTEM = PR_DEFAULT_SYSTEM_LANGUAGE,
    FIRST = PR_DEFAULT_FIRST_LISTED,
};

// The key identifies a stored number, not the name: two names appear twice, with keys 29 and 30,
// then 31 and 32. LIST rows leave minimum and maximum at 0 because PrApplyRange does not read them
// for that rule.
const PrNumberRow g_prNumbers[PR_NUMBER_COUNT] = {
    {u"AutoTournPartySort", 0, 27, A, LIST, 0, 0, FIRST},
    {u"ChatState", 0, 16, L, RANGE, 0, MAX, 0},
    {u"ChatTab", 0, 14, L, RANGE, 0, MAX, 0},
    {u"DistrictLastVisitedLanguage", 0, 29, A, NONE, 0, 0, 18},
    {u"DistrictLastVisitedLanguage", 0, 30, A, NONE, 0, 0, 7},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, A, NONE, 0, 0, 18},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, A, NONE, 0, 0, 7},
    {u"FloaterScale", 1, 21, L, RANGE, 0, 100, 50},
    {u"FullscreenGamma", 0, 15, L, RANGE, 0, 229376, 0},
    {u"InventoryBag", 1, 12, L, RANGE, 0, 5, 1},
    {u"Language", 1, 0, L, PR_RULE_LANGUAGE, 0, 0, SYSTEM},
    {u"LanguageAudio", 1, 20, L, PR_RULE_AUDIO, 0, 0, SYSTEM},
    {u"LastDevice", 1, 13, L, RANGE, 0, 65535, 0},
    {u"Refresh", 0, 1, L, RANGE, 0, MAX, 0},
    {u"ScreenSizeX", 0, 2, L, RANGE, 640, MAX, 1024},
    {u"ScreenSizeY", 0, 3, L, RANGE, 480, MAX, 768},
    {u"SkillListFilterRarity", 0, 24, A, LIST, 0, 0, FIRST},
    {u"SkillListSortMethod", 0, 25, A, LIST, 0, 0, FIRST},
    {u"SkillListViewMode", 0, 26, A, LIST, 0, 0, FIRST},
    {u"SoundQuality", 1, 17, L, RANGE, 0, 4, 2},
    {u"StorageBagPage", 0, 23, L, RANGE, 0, 14, 0},  // fourteen panes and the materials
    {u"Territory", 0, 22, L, RANGE, 0, 6, 0},
    {u"TextureLod", 0, 4, L, RANGE, 0, 2, SUGGESTED},
    {u"TexFilterMode", 0, 28, L, RANGE, 0, MAX, 0},
    {u"VolBackground", 1, 9, L, RANGE, 0, 100, 75},
    {u"VolDialog", 1, 18, L, RANGE, 0, 100, 75},
    {u"VolEffect", 1, 10, L, RANGE, 0, 100, 75},
    {u"VolMusic", 1, 11, L, RANGE, 0, 100, 75},
    {u"VolUi", 1, 19, L, RANGE, 0, 100, 75},
    {u"Vote", 0, 33, A, RANGE, 0, MAX, 0},
    {u"WindowPosX", 0, 5, L, RANGE, 0, 2147483647, 0},
    {u"WindowPosY", 0, 6, L, RANGE, 0, 2147483647, 0},
    {u"WindowSizeX", 0, 7, L, RANGE, 20, MAX, 1024},
    {u"WindowSizeY", 0, 8, L, RANGE, 20, MAX, 768},
    {u"SealedSeed", 0, 34, L, RANGE, 0, MAX, 0},
    {u"SealedCount", 0, 35, L, RANGE, 0, MAX, 0},
    {u"CameraFov", 0, 36, L, RANGE, 50, 100, 75},
    {u"CameraRotationSpeed", 0, 37, L, RANGE, 25, 175, 100},
    {u"ScreenBorderless", 0, 38, L, RANGE, 0, MAX, 0},
    {u"VolMaster", 1, 39, L, RANGE, 0, MAX, 100},
    {u"ClockMode", 1, 40, A, RANGE, 0, 2, 0},
};

namespace {

// Window storage keys by id; every window is stored with the account except 70 (local)
// and 93 (character); ids 0-50 have the default bit (default flags 3, the others 2).
constexpr u8 s_windowKeys[PR_WINDOW_COUNT] = {
    49, 50, 55, 44, 3,  58, 103, 0,  77, 78, 7,  82, 5,  48, 56, 76, 54, 53, 57, 59, 10,
    6,  60, 4,  45, 61, 29, 62,  11, 13, 12, 8,  63, 9,  1,  14, 15, 28, 18, 19, 20, 90,
    21, 22, 23, 47, 24, 25, 80,  26, 27, 68, 69, 70, 31, 17, 39, 81, 32, 33, 93, 89, 34,
    42, 35, 46, 36, 91, 51, 65,  66, 85, 30, 16, 84, 86, 87, 88, 79, 37, 64, 38, 92, 52,
    83, 71, 72, 73, 74, 75, 40,  67, 43, 94, 95, 96, 97, 98, 99, 100, 101, 102,
};

// For example, id 70 gives key 66, local scope and flags 2, while id 50 is the last to get flags
// 3.
constexpr PrWindowRow MakeWindowRow(u32 id) {
    u32 scope = id == 70 ? L : id == 93 ? C : A;
    return {s_windowKeys[id], scope, id <= 50 ? 3u : 2u};
}

}  // namespace

// The list must run through the last id. A row left out at the end would be zero-filled and take
// key 0, which belongs to window 7.
const PrWindowRow g_prWindows[PR_WINDOW_COUNT] = {
#define W(i) MakeWindowRow(i)
    W(0),  W(1),  W(2),  W(3),  W(4),  W(5),  W(6),  W(7),  W(8),  W(9),  W(10), W(11), W(12), W(13), W(14),
    W(15), W(16), W(17), W(18), W(19), W(20), W(21), W(22), W(23), W(24), W(25), W(26), W(27), W(28), W(29),
    W(30), W(31), W(32), W(33), W(34), W(35), W(36), W(37), W(38), W(39), W(40), W(41), W(42), W(43), W(44),
    W(45), W(46), W(47), W(48), W(49), W(50), W(51), W(52), W(53), W(54), W(55), W(56), W(57), W(58), W(59),
    W(60), W(61), W(62), W(63), W(64), W(65), W(66), W(67), W(68), W(69), W(70), W(71), W(72), W(73), W(74),
    W(75), W(76), W(77), W(78), W(79), W(80), W(81), W(82), W(83), W(84), W(85), W(86), W(87), W(88), W(89),
    W(90), W(91), W(92), W(93), W(94), W(95), W(96), W(97), W(98), W(99), W(100), W(101),
#undef W
};

// ---- storage keys ----

template <typename Row, u32 N, u32 LIMIT>
struct PrKeyIndex {
    // A signed byte holds -1 and rows up to 127; the largest table indexed here has 102 rows.
    i8 rowOfKey[LIMIT];
    // Unused keys must be set to -1 first, or they would read as row 0. If two rows shared a key,
    // the later one would replace the earlier.
    explicit PrKeyIndex(const Row (&rows)[N]) {
        for (u32 k = 0; k < LIMIT; k++) rowOfKey[k] = -1;
        for (u32 i = 0; i < N; i++) rowOfKey[rows[i].key] = (i8)i;
    }
    // The limit check comes before the array read, so a key beyond the table gives -1, just as a
    // gap does.
    i32 Find(u32 key) const { return key < LIMIT ? rowOfKey[key] : -1; }
};

// Key 72 gives flag 0, and the unused key 0 gives -1. The index is built on the first call and
// kept.
i32 PrFlagByKey(u32 key) {
    static const PrKeyIndex<PrFlagRow, PR_FLAG_COUNT, PR_FLAG_KEY_LIMIT> index(g_prFlags);
    return index.Find(key);
}

// Keys 0 to 40 are all in use, so -1 comes back only for keys from 41 up. Key 0 gives row 10,
// Language.
i32 PrNumberByKey(u32 key) {
    static const PrKeyIndex<PrNumberRow, PR_NUMBER_COUNT, PR_NUMBER_KEY_LIMIT> index(g_prNumbers);
    return index.Find(key);
}

i32 PrWindowByKey(u32 key) {
    static const PrKeyIndex<PrWindowRow, PR_WINDOW_COUNT, PR_WINDOW_KEY_LIMIT> index(g_prWindows);
    return index.Find(key);
}

// ---- value lists ----

namespace {

// In each list the first pair matters beyond its order: its value is the default and the fallback
// for an unknown code, and its code is the fallback for an unknown value. Here that is value 1,
// stored as code 0.
const PrListPair s_listAutoTourn[] = {{1, 0}, {0, 1}};
const PrListPair s_listRarity[] = {{2, 2}, {0, 0}, {1, 1}};
// Values and codes part ways from 3 on: value 3 is stored as 7, and 4 to 7 as 3 to 6.
const PrListPair s_listSort[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
const PrListPair s_listView[] = {{2, 2}, {0, 0}, {1, 1}};

}  // namespace

// The counts are written by hand and must follow the array lengths. The count is set on each path,
// so callers can loop on it even when the list is null.
const PrListPair* PrValueList(u32 id, u32* count) {
    switch (id) {
    case PR_NUMBER_AUTO_TOURN_PARTY_SORT: *count = 2; return s_listAutoTourn;
    case PR_NUMBER_SKILL_LIST_FILTER_RARITY: *count = 3; return s_listRarity;
    case PR_NUMBER_SKILL_LIST_SORT_METHOD: *count = 8; return s_listSort;
    case PR_NUMBER_SKILL_LIST_VIEW_MODE: *count = 3; return s_listView;
    default: *count = 0; return nullptr;
    }
}

u32 PrNumberToCode(u32 id, u32 value) {
    u32 count;
    const PrListPair* list = PrValueList(id, &count);
    for (u32 i = 0; i < count; i++)
        if (list[i].value == value) return list[i].code;
    // Reached by a value that is not in the list, which takes the first code, and by numbers
    // without a list, whose count of 0 skips the loop.
    return list ? list[0].code : value;
}

// Undoes PrNumberToCode for listed values: sort code 7 becomes value 3. An unknown sort code such
// as 8 becomes the first value, 0.
u32 PrNumberFromCode(u32 id, u32 code) {
    u32 count;
    const PrListPair* list = PrValueList(id, &count);
    if (!list) return code;
    for (u32 i = 0; i < count; i++)
        if (list[i].code == code) return list[i].value;
    return list[0].value;
}

// ---- range rules ----

namespace {

// The system language replaces only values outside 0 to 10 and 17. A value within them that is not
// a text language goes straight to 0.
u32 LanguageRule(u32 value) {
    u32 language = (value == 17 || value <= 10) ? value : OsGetDefaultLanguage();
    return LangIsTextLanguage(language) ? language : 0;
}

// Unlike the text rule, any value that is not an audio language tries the system language before
// falling to 0.
u32 AudioLanguageRule(u32 value) {
    if (LangIsAudioLanguage(value)) return value;
    u32 system = OsGetDefaultLanguage();
    return LangIsAudioLanguage(system) ? system : 0;
}

}  // namespace

u32 PrApplyRange(u32 id, u32 value) {
    const PrNumberRow& row = g_prNumbers[id];
    switch (row.rule) {
    // An excess is not clamped to the maximum: FloaterScale 101 becomes 0, neither 100 nor its
    // default 50.
    case PR_RULE_RANGE: return value < row.minimum || value > row.maximum ? row.minimum : value;
    case PR_RULE_LANGUAGE: return LanguageRule(value);
    case PR_RULE_AUDIO: return AudioLanguageRule(value);
    default: return value;
    }
}

u32 PrNumberDefault(u32 id) {
    u32 value = g_prNumbers[id].defaultValue;
    // This marker is valid only on a number with a value list, since the first pair is read
    // without a null check. AutoTournPartySort yields 1.
    if (value == PR_DEFAULT_FIRST_LISTED) {
        u32 count;
        return PrValueList(id, &count)[0].value;
    }
    // The system language passes through the row's own rule, so an unsupported one becomes 0.
    if (value == PR_DEFAULT_SYSTEM_LANGUAGE) return PrApplyRange(id, OsGetDefaultLanguage());
    if (value == PR_DEFAULT_SUGGESTED) return 0;  // replaced by the suggestion at load
    return value;
}

void PrWindowDefault(u32 id, PrWindowRecord* out) { *out = {g_prWindows[id].defaultFlags, 0, 0, 0, 0}; }

const u32* PrDefaultKeyMap() { return ConstKeyGetTable(); }

// ---- suggested graphics values ----

void PrSuggestGraphics(u32 useDevice, PrGraphicsSuggestion* out) {
    ED_ASSERT(out, "PrApi", __LINE__);
    const PrServices& s = g_pr.services;
    u32 caps = 0, memory = 0;
    // Enumeration fills only caps and memory, so on that path v and q keep these values.
    i32 v = 1, q = 1;
    if (useDevice) {
        if (s.deviceGetSetting) {
            caps = s.deviceGetSetting(nullptr, 19);
            memory = s.deviceGetSetting(nullptr, 25);
            v = (i32)s.deviceGetSetting(nullptr, 20);
            q = (i32)s.deviceGetSetting(nullptr, 21);
        }
    } else if (!s.deviceEnumAdapter || !s.deviceEnumAdapter(0, 0, 0, nullptr, &caps, &memory)) {
        // Drops whatever a failed call left behind, so the choices below fall to their lowest
        // level.
        caps = memory = 0;
    }
    // Rounds to the nearest whole unit of 1048576: 33030144, which is 31.5 units, gives 32. The
    // sum is 64-bit because a memory value near the u32 limit would wrap to almost nothing.
    u64 m = ((u64)memory + 524288) / 1048576;
    bool pixelShaders = (caps & 0x100) != 0;
    bool bit15 = (caps & 0x8000) != 0;
    bool both = bit15 && (caps & 0x800000) != 0;

    // With enough memory and the caps bit, q of 0 or less gives 1, q of 1 gives 2 and anything
    // higher gives 3.
    out->reflections = (pixelShaders && m >= 32) ? (q <= 0 ? 1 : q > 1 ? 3 : 2) : 0;
    // Level 3 needs m above 32 as well as bit15; at exactly 32 the result is 2.
    out->terrainQuality = (m > 15 && pixelShaders && (v || q)) ? ((m <= 32 || !bit15) ? 2 : 3) : 1;
    // The bound is strict here, so m of 32 allows reflections but keeps shadows at 1.
    out->shadowQuality = (m > 32 && q > 0) ? 2 : 1;
    out->postProcess = (both && m >= 64 && v > 0) ? 1 : 0;
    // This scale runs the other way, with less memory giving a higher number: 8 gives 2, 16 gives
    // 1 and 17 gives 0.
    out->textureLod = m <= 8 ? 2 : m <= 16 ? 1 : 0;
    // Needs v above 1, so it can be set only from the device's own settings, never by enumeration.
    out->sixth = (both && v > 1) ? 1 : 0;
}
