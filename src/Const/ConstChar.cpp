// Character constants: appearance counts and splits, profession texts, countries and the
// weekly rotations.
#include "Const/ConstChar.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstInternal.h"

namespace {

const char kConstCharSrc[] = "ConstChar";

// Option counts [field slot][source][sex][profession 1-10]; field slots 0, 1, 2, 7. The
// hair and skin colour counts follow from the splits below and are the same for both sexes.
const u8 s_counts[4][CHAR_SOURCES][2][CHAR_PROFESSIONS] = {
    // field 0
    {{{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
     {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
     {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}}},
    // field 1: hair colour
    {{{8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
     {{8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
     {{16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}}},
    // field 2
    {{{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
     {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
     {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}}},
    // field 7: skin colour
    {{{8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
     {{7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
     {{8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}}},
};

// Each total counts the unified indexes, not the options, because some options of the later
// sources share an index with an earlier one. Profession 2 has 7 base colours, 4 from source 1 and
// 16 from source 2, so 27, although source 1 lists 8.
const u8 s_hairTotals[CHAR_PROFESSIONS] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
const u8 s_skinTotals[CHAR_PROFESSIONS] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
// Indexed by sex first. The largest, 32 for profession 4 and sex 1, is 11 + 10 + 11 and exactly
// fills the stored range 0-31.
const u8 s_field2Totals[2][CHAR_PROFESSIONS] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                                {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};

void CheckProfession(u32 profession) {
    CONST_CHECK(profession >= 1 && profession <= CHAR_PROFESSIONS, kConstCharSrc);
}

// slot is the row in s_counts, not the field number: field 7 sits in slot 3. Nothing is checked
// here, so callers validate the arguments first.
u32 Count(u32 slot, u32 source, u32 profession, u32 sex) {
    return s_counts[slot][source][sex][profession - 1];
}

}  // namespace

u32 ConstCharGetAppearanceCount(u32 field, u32 source, u32 profession, u32 sex) {
    CONST_CHECK(field <= 7 && source < CHAR_SOURCES && sex <= 1, kConstCharSrc);
    CheckProfession(profession);
    switch (field) {
    case 0: return Count(0, source, profession, sex);
    case 1: return Count(1, source, profession, sex);
    case 2: return Count(2, source, profession, sex);
    case 7: return Count(3, source, profession, sex);
    default: return 0;
    }
}

u32 ConstCharGetHairColorTotal(u32 profession) {
    CheckProfession(profession);
    return s_hairTotals[profession - 1];
}

u32 ConstCharGetSkinColorTotal(u32 profession) {
    CheckProfession(profession);
    return s_skinTotals[profession - 1];
}

u32 ConstCharGetField2Total(u32 profession, u32 sex) {
    CheckProfession(profession);
    CONST_CHECK(sex <= 1, kConstCharSrc);
    return s_field2Totals[sex][profession - 1];
}

namespace {

u32 ReadStored(u32 unified) { return unified > 31 ? 0 : unified; }

// A run of unified indexes [first, first + count) mapped onto the given locals of a source.
bool SplitRun(u32 i, u32 first, u32 count, const u8* locals, u32 source, u32* local, u32* out) {
    // On a miss both outputs stay untouched, which lets callers chain runs with ||.
    if (i < first || i >= first + count) return false;
    *local = locals ? locals[i - first] : i - first;
    *out = source;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Hair colour.

void ConstCharSplitHairColor(u32 unified, u32 profession, u32* local, u32* source) {
    CheckProfession(profession);
    CONST_CHECK(local != nullptr && source != nullptr, kConstCharSrc);
    u32 i = ReadStored(unified);
    // The base set owns the lowest indexes. Sex 0 serves for both sexes, as their hair counts are
    // equal. Professions 7-10 have a base count of 0 and never return here.
    if (i < Count(1, 0, profession, 0)) {
        *local = i;
        *source = 0;
        return;
    }
    // Locals of source 1 that own a unified index, per profession. For profession 2, unified 9 is
    // entry 9 - 7 = 2 of p2, so local 6, and j2[6] in the join gives 9 back. A change here must be
    // matched in the join tables, the run bounds and s_hairTotals.
    static const u8 p2[] = {0, 1, 6, 7}, p3[] = {0, 1, 3}, p4[] = {8}, p5[] = {0, 2, 3, 5, 6, 7}, p6[] = {0, 4, 5, 7};
    bool done = false;
    switch (profession) {
    // Profession 1 has no source 1 run: all eight of those colours join onto base indexes.
    case 1: done = SplitRun(i, 8, 16, nullptr, 2, local, source); break;
    case 2: done = SplitRun(i, 7, 4, p2, 1, local, source) || SplitRun(i, 11, 16, nullptr, 2, local, source); break;
    case 3: done = SplitRun(i, 5, 3, p3, 1, local, source) || SplitRun(i, 8, 16, nullptr, 2, local, source); break;
    case 4: done = SplitRun(i, 11, 1, p4, 1, local, source) || SplitRun(i, 12, 16, nullptr, 2, local, source); break;
    case 5: done = SplitRun(i, 8, 6, p5, 1, local, source) || SplitRun(i, 14, 16, nullptr, 2, local, source); break;
    case 6: done = SplitRun(i, 10, 4, p6, 1, local, source) || SplitRun(i, 14, 16, nullptr, 2, local, source); break;
    // Professions 7 and 8 have options in source 1 alone, so the index is already the local one;
    // no upper bound is applied.
    case 7:
    case 8:
        *local = i;
        *source = 1;
        done = true;
        break;
    default:
        *local = i;
        *source = 2;
        done = true;
        break;
    }
    // Reached with an index past the last run, such as 24 for profession 1, whose runs end at 23.
    // Only local is written.
    if (!done) *local = i;
}

// Several pairs can join to one value, so a join followed by a split may name another source:
// local 2 of source 1 for profession 2 joins to 4, which splits into base local 4.
u32 ConstCharJoinHairColor(u32 local, u32 source, u32 profession) {
    CheckProfession(profession);
    CONST_CHECK(source < CHAR_SOURCES, kConstCharSrc);
    if (source == 0 || profession > 6) return local;
    if (source == 2) {
        // Start of each source 2 run in the split: the base count plus the source 1 options that
        // own an index. Profession 5 has 8 + 6 = 14.
        static const u8 offsets[6] = {8, 11, 8, 12, 14, 14};
        return local + offsets[profession - 1];
    }
    // Indexed by the source 1 local. Entries below the base count reuse a base colour; the others
    // must agree with p2-p6 in the split. Each length equals the profession's source 1 hair count.
    static const u8 j1[] = {5, 2, 0, 6, 3, 1, 4, 7}, j2[] = {7, 8, 4, 0, 2, 3, 9, 10}, j3[] = {5, 6, 3, 7, 1},
                    j4[] = {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9}, j5[] = {8, 7, 9, 10, 5, 11, 12, 13},
                    j6[] = {10, 0, 4, 2, 11, 12, 1, 13, 6, 5};
    static const u8* const tables[6] = {j1, j2, j3, j4, j5, j6};
    static const u8 sizes[6] = {sizeof(j1), sizeof(j2), sizeof(j3), sizeof(j4), sizeof(j5), sizeof(j6)};
    CONST_CHECK(local < sizes[profession - 1], kConstCharSrc);
    return tables[profession - 1][local];
}

// ---------------------------------------------------------------------------------------
// Skin colour.

void ConstCharSplitSkinColor(u32 unified, u32 profession, u32* local, u32* source) {
    CheckProfession(profession);
    CONST_CHECK(local != nullptr && source != nullptr, kConstCharSrc);
    u32 i = ReadStored(unified);
    if (i < Count(3, 0, profession, 0)) {
        *local = i;
        *source = 0;
        return;
    }
    static const u8 p1[] = {0, 1, 2, 3, 4, 6};  // 8-13: 13 is local 6
    bool done = false;
    switch (profession) {
    // p1 skips local 5, which the join folds onto base index 0. Professions 1 and 2 share the
    // list, with runs starting at 8 and 7.
    case 1: done = SplitRun(i, 8, 6, p1, 1, local, source) || SplitRun(i, 14, 8, nullptr, 2, local, source); break;
    case 2: done = SplitRun(i, 7, 6, p1, 1, local, source) || SplitRun(i, 13, 8, nullptr, 2, local, source); break;
    case 3:
    case 4: done = SplitRun(i, 7, 5, nullptr, 1, local, source) || SplitRun(i, 12, 8, nullptr, 2, local, source); break;
    // The source 2 run has 7 entries although 8 colours are counted: local 7 shares unified 6, the
    // first source 1 colour.
    case 5: done = SplitRun(i, 6, 5, nullptr, 1, local, source) || SplitRun(i, 11, 7, nullptr, 2, local, source); break;
    case 6: done = SplitRun(i, 9, 5, nullptr, 1, local, source) || SplitRun(i, 14, 8, nullptr, 2, local, source); break;
    case 7:
    case 8:
        *local = i;
        *source = 1;
        done = true;
        break;
    default:
        *local = i;
        *source = 2;
        done = true;
        break;
    }
    if (!done) *local = i;
}

// For professions 1-6, local 5 of source 1 shares index 0 with the base set, so splitting the
// result names source 0. local must lie below the source's option count; it is not checked here.
u32 ConstCharJoinSkinColor(u32 local, u32 source, u32 profession) {
    CheckProfession(profession);
    CONST_CHECK(source < CHAR_SOURCES, kConstCharSrc);
    u32 l = local;
    if (source == 0 || profession > 6) return l;
    switch (profession) {
    case 1:
        // Locals past 5 move down by one because 5 takes no place of its own: local 4 gives 12 and
        // local 6 gives 13.
        if (source == 1) return l < 5 ? l + 8 : l == 5 ? 0 : l + 7;
        return l + 14;
    case 2:
        if (source == 1) return l < 5 ? l + 7 : l == 5 ? 0 : l + 6;
        return l + 13;
    case 3:
    case 4:
        if (source == 1) return l == 5 ? 0 : l + 7;
        return l + 12;
    case 5:
        if (source == 1) return l == 5 ? 0 : l + 6;
        return l == 7 ? 6 : l + 11;
    default:
        if (source == 1) return l == 5 ? 0 : l + 9;
        return l + 14;
    }
}

// ---------------------------------------------------------------------------------------
// Field 2.

void ConstCharSplitField2(u32 unified, u32 profession, u32 sex, u32* local, u32* source) {
    CheckProfession(profession);
    CONST_CHECK(sex <= 1, kConstCharSrc);
    CONST_CHECK(local != nullptr && source != nullptr, kConstCharSrc);
    u32 i = ReadStored(unified);
    // Unlike the colours, these counts depend on sex. The general case below builds its runs from
    // them; the special cases exist because some of their locals share an index.
    u32 c0 = Count(2, 0, profession, sex), c1 = Count(2, 1, profession, sex), c2 = Count(2, 2, profession, sex);
    if (i < c0) {
        *local = i;
        *source = 0;
        return;
    }
    bool done = false;
    if (profession == 1 && sex == 0) {
        // Local 1 is left out because the join folds it onto index 0. Unified 19 is 9 + 9 + 1, so
        // entry 1 of the list: local 2 of source 2.
        static const u8 s2[] = {0, 2, 3, 4, 5, 6, 7, 8};
        done = SplitRun(i, c0, c1, nullptr, 1, local, source) || SplitRun(i, c0 + c1, 8, s2, 2, local, source);
    } else if (profession == 3 && sex == 0) {
        static const u8 s1[] = {1, 2, 3, 4, 5, 6, 7}, s2[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Local 0 of both later sources shares base index 0, so both runs start at local 1.
        done = SplitRun(i, 12, 7, s1, 1, local, source) || SplitRun(i, 19, 9, s2, 2, local, source);
    } else if (profession == 3 && sex == 1) {
        // Local 6 of source 1 and local 3 of source 2 are left out, as both join to index 4.
        static const u8 s1[] = {0, 1, 2, 3, 4, 5, 7, 8, 9}, s2[] = {0, 1, 2, 4, 5, 6, 7};
        done = SplitRun(i, 10, 9, s1, 1, local, source) || SplitRun(i, 19, 7, s2, 2, local, source);
    } else {
        // An empty run matches nothing, so professions 7-10 need no case of their own: for
        // profession 9, c0 and c1 are 0 and source 2 starts at index 0.
        done = SplitRun(i, c0, c1, nullptr, 1, local, source) || SplitRun(i, c0 + c1, c2, nullptr, 2, local, source);
    }
    if (!done) *local = i;
}

u32 ConstCharJoinField2(u32 local, u32 source, u32 profession, u32 sex) {
    CheckProfession(profession);
    CONST_CHECK(source < CHAR_SOURCES && sex <= 1, kConstCharSrc);
    u32 l = local;
    if (source == 0) return l;
    // This and the profession 3 cases mirror the local lists in the split and must change together
    // with them.
    if (profession == 1 && source == 2 && sex == 0) return l == 0 ? 18 : l == 1 ? 0 : l + 17;
    if (profession == 3 && source == 1) {
        if (sex == 0) return l == 0 ? 0 : l + 11;
        return l < 6 ? l + 10 : l == 6 ? 4 : l + 9;
    }
    if (profession == 3 && source == 2) {
        if (sex == 0) return l == 0 ? 0 : l + 18;
        return l < 3 ? l + 19 : l == 3 ? 4 : l + 18;
    }
    // The lists follow each other without gaps, so the offset is the size of the earlier ones.
    // Profession 4, sex 1, source 2, local 10 gives 11 + 10 + 10 = 31.
    u32 before = Count(2, 0, profession, sex);
    if (source == 2) before += Count(2, 1, profession, sex);
    return l + before;
}

// ---------------------------------------------------------------------------------------
// Profession and further texts.

namespace {

// Indexed by the profession itself, 0 included, so these tables have 11 entries where the
// appearance tables have 10.
const u32 s_professionNames[11] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
const u32 s_professionAbbrevs[11] = {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 31553, 31554};
const u32 s_professionTextD[11] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
// Runs parallel to the appearance sources: 7 and 8, which have options in source 1 only, give 2; 9
// and 10, in source 2 only, give 3.
const u8 s_campaigns[11] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};

}  // namespace

u32 ConstCharProfessionNameId(u32 profession) {
    CONST_CHECK(profession <= CHAR_PROFESSIONS, kConstCharSrc);
    return s_professionNames[profession];
}
u32 ConstCharProfessionNameIdOrNone(u32 profession) {
    if (profession <= CHAR_PROFESSIONS) return s_professionNames[profession];
    LogPrintf(2, "ConstChar: unknown profession %u reads as none", profession);
    return s_professionNames[0];
}
u32 ConstCharProfessionAbbrevId(u32 profession) {
    CONST_CHECK(profession <= CHAR_PROFESSIONS, kConstCharSrc);
    return s_professionAbbrevs[profession];
}
u32 ConstCharProfessionCampaign(u32 profession) {
    CONST_CHECK(profession <= CHAR_PROFESSIONS, kConstCharSrc);
    return s_campaigns[profession];
}
u32 ConstCharProfessionTextD(u32 profession) {
    CONST_CHECK(profession <= CHAR_PROFESSIONS, kConstCharSrc);
    return s_professionTextD[profession];
}

namespace {

// Only the first ids of the longer tables are known; the others name no string yet.
const u32 N = CONST_TEXT_NONE;
// A valid index can still yield CONST_TEXT_NONE, here and in the kind tables, so callers have to
// expect it.
const u32 s_professionPrefixes[14] = {2001, N, N, N, N, N, N, N, N, N, N, N, N, N};
const u32 s_professionTexts[14] = {2014, N, N, N, N, N, N, N, N, N, N, N, N, N};
const u32 s_factionNames[4] = {27709, 27710, 27711, 95122};
const u32 s_kindNames[12] = {2039, 2028, N, N, N, N, N, N, N, N, N, N};
const u32 s_kindSuffixes[12] = {2408, 2397, N, N, N, N, N, N, N, N, N, N};
// The ids are not in the order of the kinds (kind 2 gives 33635), so arithmetic cannot replace the
// table.
const u32 s_rewardKinds[3] = {33633, 33635, 33634};

}  // namespace

u32 ConstCharGetTypeNameId(u32 index) {
    CONST_CHECK(index < 9, kConstCharSrc);
    return 24968 + 2 * index;
}
u32 ConstCharGetProfessionPrefixId(u32 index) {
    CONST_CHECK(index < 14, kConstCharSrc);
    return s_professionPrefixes[index];
}
u32 ConstCharGetProfessionTextId(u32 index) {
    CONST_CHECK(index < 14, kConstCharSrc);
    return s_professionTexts[index];
}
u32 ConstCharFactionNameId(u32 index) {
    CONST_CHECK(index < 4, kConstCharSrc);
    return s_factionNames[index];
}
u32 ConstCharGetKindNameId(u32 index) {
    CONST_CHECK(index < 12, kConstCharSrc);
    return s_kindNames[index];
}
u32 ConstCharGetKindSuffixId(u32 index) {
    CONST_CHECK(index < 12, kConstCharSrc);
    return s_kindSuffixes[index];
}
u32 ConstCharRewardKindText(u32 kind) {
    CONST_CHECK(kind >= 1 && kind <= 3, kConstCharSrc);
    return s_rewardKinds[kind - 1];
}

namespace {

// A four-character code as the word whose bytes in memory (little-endian) spell it, as the
// agents' team codes come from the server: "cnon" is 0x6E6F6E63.
constexpr u32 Tag(char a, char b, char c, char d) {
    // The cast to u8 keeps a negative char from sign-extending over the other bytes, and the cast
    // to u32 keeps the shift by 24 out of signed arithmetic.
    return (u32)(u8)a | ((u32)(u8)b << 8) | ((u32)(u8)c << 16) | ((u32)(u8)d << 24);
}

}  // namespace

bool ConstCharIsNoneTag(u32 tag) { return tag == Tag('c', 'n', 'o', 'n') || tag == Tag('n', 'n', 'o', 'n'); }

u32 ConstCharKindToModelSlot(u32 kind) {
    CONST_CHECK(kind <= 7, kConstCharSrc);
    return 28 + kind;
}

// ---------------------------------------------------------------------------------------
// Weekly rotations.

namespace {

// The order is the schedule: week n takes entry n % 9 here and n % 6 below, so the pair of picks
// repeats every 18 weeks.
const u32 s_weeklyA[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
const u32 s_weeklyB[6] = {28, 9, 14, 92, 6, 30};

// 10080 is the minutes of a week. 222660 minutes are 154 days and 15 hours, and 2001-01-01 was a
// Monday, so the week changes on Mondays at 15:00 of the clock that the minutes count. Minute
// 232740 starts week 1, which picks 130 from A and 9 from B.
u32 WeekAt(u32 minutes2001) { return (minutes2001 - 222660u) / 10080u; }

}  // namespace

u32 ConstWeeklyPickAAt(u32 minutes2001) { return s_weeklyA[WeekAt(minutes2001) % 9]; }
u32 ConstWeeklyPickBAt(u32 minutes2001) { return s_weeklyB[WeekAt(minutes2001) % 6]; }
u32 ConstWeeklyPickA() { return ConstWeeklyPickAAt(TimeGetMinutes2001()); }
u32 ConstWeeklyPickB() { return ConstWeeklyPickBAt(TimeGetMinutes2001()); }

// ---------------------------------------------------------------------------------------
// Countries. Only the ends of the list are known; the other codes are empty and their
// names are the texts from 203 on.

namespace {

const wchar* const s_knownFirst[6] = {u"AF", u"AL", u"DZ", u"AD", u"AR", u"AU"};
// A non-null pointer to an empty string, so that a null code means only an index out of range.
const wchar s_noCode[] = {0};

}  // namespace

const wchar* ConstCountryGetCode(u32 index) {
    if (index >= CHAR_COUNTRIES) return nullptr;
    if (index < 6) return s_knownFirst[index];
    if (index == CHAR_COUNTRIES - 2) return u"ZM";
    if (index == CHAR_COUNTRIES - 1) return u"ZW";
    return s_noCode;
}

// The name ids run in step with the codes: index 3, AD, is text 206, and the last index, 195, is
// 398.
u32 ConstCountryGetNameId(u32 index) { return index < CHAR_COUNTRIES ? 203 + index : (u32)CONST_TEXT_NONE; }
