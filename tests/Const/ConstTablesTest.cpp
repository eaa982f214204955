// Constant tables: the rules that live in the accessors, over the compiled tables and over
// small tables built here where the compiled content is not carried.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Const/ConstInternal.h"
#include "Support/TestAssert.h"

namespace {

// The value runs in a straight line from low at rank 0 to high at rank 15, rounded to nearest:
// rank 7 of 0 to 10 is 4.67, so 5, and rank 8 is 5.33, also 5. Ranks above 15 go on along the line
// (rank 20 of 10 to 25 gives 30), and a negative result becomes 0, as with -15 for rank 3 of -20
// to 5.
TEST(ConstSkill, ScaleAtRank) {
    struct {
        u32 rank;
        i32 low, high;
        u32 want;
    } cases[] = {
        {12, 5, 20, 17}, {0, 5, 20, 5},   {15, 5, 20, 20},  {15, 20, 5, 5},   {7, 0, 10, 5},
        {8, 0, 10, 5},   {3, -20, 5, 0},  {15, -3, -1, 0},  {20, 10, 25, 30}, {1, 0, 1, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.want, ConstSkillScale(c.rank, c.low, c.high)) << c.rank << " " << c.low << " " << c.high;
    }
}

TEST(ConstSkill, ScaleValuesAndTypeGroups) {
    const i32 want[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
    for (u32 i = 0; i < 19; ++i) EXPECT_EQ(want[i], ConstSkillGetScaleValue(i));
    // Counting over all 64 types and then naming four members shows that no other type below 64 is
    // a group.
    u32 groups = 0;
    for (u32 t = 0; t < 64; ++t) groups += ConstSkillIsTypeGroup(t) ? 1 : 0;
    EXPECT_EQ(4u, groups);
    EXPECT_TRUE(ConstSkillIsTypeGroup(3) && ConstSkillIsTypeGroup(15) && ConstSkillIsTypeGroup(16) &&
                ConstSkillIsTypeGroup(20));
    // A record's id equals its index; 3421 is the last key, as 3422 asserts in KeysOutOfRange.
    EXPECT_EQ(100u, ConstSkillGet(100)->id);
    EXPECT_EQ(3421u, ConstSkillGet(3421)->id);
}

TEST(ConstSkill, BarConflicts) {
    // 1 plain, 2 may appear twice, 3 and 4 elite, 5-8 limited, 9 category 5, 10 category 6,
    // 11 elite and twice.
    ConstSkillRec table[12] = {};
    // The id must equal the index, because the bars below name skills by their place in this
    // table.
    for (u32 i = 0; i < 12; ++i) table[i].id = i;
    table[2].flags = SKILL_FLAG_TWICE;
    table[3].flags = table[4].flags = SKILL_FLAG_ELITE;
    for (u32 i = 5; i <= 8; ++i) table[i].flags = SKILL_FLAG_LIMITED;
    table[9].category = 5;
    table[10].category = 6;
    table[11].flags = SKILL_FLAG_ELITE | SKILL_FLAG_TWICE;
    const u32 N = CONST_SKILL_NONE;
    // The result is a mask with bit i set when the skill in bar slot i conflicts with placing the
    // new skill in the given slot. An elite or limited skill already in that slot is about to be
    // replaced and does not count, while the same skill or the opposing category is reported even
    // there. Limited skills fit up to three with the new one: with 8, 6 and 7 in slots 1, 5 and 7,
    // the scan from the top keeps 7 and 6 and reports slot 1.
    struct {
        const char* what;
        u32 skill;
        u32 bar[8];
        u32 slot;
        u32 want;
    } cases[] = {
        {"empty bar", 1, {N, N, N, N, N, N, N, N}, 0, 0},
        {"same skill", 1, {N, N, N, 1, N, N, N, N}, 0, 1u << 3},
        {"same skill, its own slot", 1, {N, N, N, 1, N, N, N, N}, 3, 1u << 3},
        {"twice allowed", 2, {N, N, N, 2, N, N, N, N}, 0, 0},
        {"second elite", 3, {N, N, 4, N, N, N, N, N}, 0, 1u << 2},
        {"elite replacing elite", 3, {N, N, 4, N, N, N, N, N}, 2, 0},
        {"elite twice still elite", 11, {11, N, N, N, N, N, N, N}, 5, 1u << 0},
        {"two limited fit", 5, {N, N, N, N, N, N, 6, 7}, 0, 0},
        {"third limited from the top", 5, {N, 8, N, N, N, 6, N, 7}, 0, 1u << 1},
        {"limited in the target slot not counted", 5, {8, N, N, N, N, 6, N, 7}, 0, 0},
        {"categories 5 and 6", 9, {N, N, N, N, 10, N, N, N}, 0, 1u << 4},
        {"categories 6 and 5", 10, {N, 9, N, N, N, N, N, N}, 1, 1u << 1},
        {"category 5 twice", 9, {N, 9, N, N, N, N, N, N}, 0, 1u << 1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.want, ConstSkillBarConflictsIn(table, 12, c.skill, c.bar, c.slot)) << c.what;
    }
    // A bar entry beyond the 12 records must assert, even though the skill being placed is a plain
    // one.
    u32 bad[8] = {N, N, 5000, N, N, N, N, N};
    EXPECT_ED_ASSERT_IN(ConstSkillBarConflictsIn(table, 12, 1, bad, 0), "ConstSkill");
    u32 empty[8] = {N, N, N, N, N, N, N, N};
    EXPECT_EQ(0u, ConstSkillBarConflicts(0, empty, 0));
}

TEST(ConstStore, GroupsByType) {
    ConstStoreRec table[6] = {};
    const u8 types[6] = {3, 1, 3, 2, 1, 3};
    for (u32 i = 0; i < 6; ++i) {
        table[i].id = i;
        table[i].type = types[i];
    }
    // The groups point into this array of pointers, so it has to live as long as they are read.
    // Six groups are the most that six records can need, one for each type.
    const ConstStoreRec* sorted[6];
    ConstStoreGroup groups[6];
    ASSERT_EQ(3u, ConstStoreBuildGroups(table, 6, sorted, groups));
    // Types 3, 1, 3, 2, 1, 3 sort into ids 1 and 4, then 3, then 0, 2 and 5, giving sizes 2, 1 and
    // 3. The last pointer is inclusive, hence the + 1 and the <= below.
    const u32 sizes[3] = {2, 1, 3};
    for (u32 g = 0; g < 3; ++g) {
        EXPECT_EQ(sizes[g], (u32)(groups[g].last - groups[g].first + 1));
        for (auto p = groups[g].first; p <= groups[g].last; ++p) EXPECT_EQ(g + 1, (*p)->type);
    }
    // The compiled entries form one group of all 100.
    ASSERT_EQ(1u, ConstStoreGetGroupCount());
    EXPECT_EQ(100, ConstStoreGetGroup(0).last - ConstStoreGetGroup(0).first + 1);
    EXPECT_ED_ASSERT_IN(ConstStoreGetGroup(1), "ConstStore");

    // With a at 0 or 1 the kind is 1 for the types tried. With a at 2 the type decides, and types
    // without a kind of their own, here 0 and 9, give 2.
    struct {
        u32 a, type, want;
    } kinds[] = {{0, 2, 1}, {1, 3, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 0, 2}, {2, 9, 2}};
    for (auto& k : kinds) EXPECT_EQ(k.want, ConstStoreMapKind(k.a, k.type)) << k.a << " " << k.type;
}

TEST(ConstAttrib, CursorWalk) {
    // The walk relies on records sorted by profession, so that equal ones are adjacent. The cases
    // ask for a run at the start, in the middle and at the end, and for keys that fall before,
    // between and after the runs.
    const u32 professions[7] = {1, 1, 2, 4, 4, 4, 9};
    ConstAttribRec recs[7] = {};
    const ConstAttribRec* sorted[7];
    for (u32 i = 0; i < 7; ++i) {
        recs[i].profession = professions[i];
        recs[i].attribute = 10 + i;
        sorted[i] = &recs[i];
    }
    struct {
        u32 profession;
        std::vector<u32> want;
    } cases[] = {{1, {10, 11}}, {4, {13, 14, 15}}, {9, {16}}, {3, {}}, {0, {}}, {10, {}}};
    for (auto& c : cases) {
        u32 cursor = 0;
        std::vector<u32> got;
        // The bound exceeds the seven records, so a cursor that failed to advance would end in a
        // failed comparison and not in an endless loop.
        for (int guard = 0; guard < 10; ++guard) {
            const ConstAttribRec* r = ConstAttribNextIn(sorted, 7, c.profession, &cursor);
            if (!r) break;
            got.push_back(r->attribute);
        }
        EXPECT_EQ(c.want, got) << c.profession;
        EXPECT_EQ(nullptr, ConstAttribNextIn(sorted, 7, c.profession, &cursor));  // stays at the end
    }
    // Compiled table: no attribute of profession 5.
    u32 cursor = 0;
    // 51 is the answer for no further attribute. It is not a usable key, as the next check shows,
    // so callers must test for it before looking up a name.
    EXPECT_EQ(51u, ConstAttribNextOfProfession(5, &cursor));
    EXPECT_ED_ASSERT_IN(ConstAttribGetNameId(51), "ConstAttrib");
}

TEST(ConstWorld, WalkByKeyAndGrids) {
    ConstWorldMapRec recs[5] = {{2, {}}, {2, {}}, {5, {}}, {7, {}}, {7, {}}};
    const ConstWorldMapRec* sorted[5];
    for (u32 i = 0; i < 5; ++i) sorted[i] = &recs[i];
    // The cursor carries the position from one call to the next: the first call skips to key 7,
    // the second takes its neighbour and the third finds the end. It must go back to 0 before
    // another key is looked up.
    u32 cursor = 0;
    EXPECT_EQ(&recs[3], ConstWorldMapNextIn(sorted, 5, 7, &cursor));
    EXPECT_EQ(&recs[4], ConstWorldMapNextIn(sorted, 5, 7, &cursor));
    EXPECT_EQ(nullptr, ConstWorldMapNextIn(sorted, 5, 7, &cursor));
    cursor = 0;
    EXPECT_EQ(nullptr, ConstWorldMapNextIn(sorted, 5, 3, &cursor));

    EXPECT_EQ(174u, ConstWorldGetMapFileCount());
    // An index past the end wraps round: 174 files make index 174 the same as 0, and likewise 9
    // for the pairs. These accessors do not assert on such an index.
    EXPECT_EQ(ConstWorldGetMapFileId(0), ConstWorldGetMapFileId(174));
    EXPECT_EQ(ConstWorldGetPair(0), ConstWorldGetPair(9));
    EXPECT_EQ(9u, ConstWorldGetPairCount());
    EXPECT_EQ(32u, ConstWorldGetValue32Count());
    // Rows 7 and 8 have no grid cells: none, whatever the cell.
    EXPECT_EQ(nullptr, ConstWorldMapGetTileA(7, 1000, 1000));
    EXPECT_EQ(nullptr, ConstWorldMapGetTileC(8, 5, 5));
    EXPECT_ED_ASSERT_IN(ConstWorldMapGetTileB(9, 0, 0), "ConstWorldMap");

    ConstWorldRec rows[9] = {};
    // The two words at CONST_WORLD_GRID_B are the width and then the height of the grid.
    rows[2].values[CONST_WORLD_GRID_B] = 3;  // grid B of row 2: 3 x 2
    rows[2].values[CONST_WORLD_GRID_B + 1] = 2;
    rows[2].values[1] = 1;  // grid A's words do not count for B
    const wchar* names[6] = {u"a", u"b", u"c", u"d", u"e", u"f"};
    ConstWorldGridNames grids[9] = {};
    grids[2] = {names, 6};
    // The last two arguments are column and row, and names lie row by row: cell (2, 1) is 1 * 3 +
    // 2 = 5, and cell (1, 0) below is 1. Column 3 is outside the width and asserts.
    EXPECT_EQ(names[5], ConstWorldTileIn(rows, grids, 1, 2, 2, 1));
    EXPECT_EQ(names[1], ConstWorldTileIn(rows, grids, 1, 2, 1, 0));
    EXPECT_ED_ASSERT_IN(ConstWorldTileIn(rows, grids, 1, 2, 3, 0), "ConstWorldMap");
    // The name count is checked apart from the grid size: cell (2, 1) still lies within 3 x 2, but
    // its index 5 is not below 4.
    grids[2].count = 4;  // fewer names than cells
    EXPECT_ED_ASSERT_IN(ConstWorldTileIn(rows, grids, 1, 2, 2, 1), "ConstWorldMap");
}

TEST(ConstEula, PageNumberChecked) {
    for (u32 p = 0; p < 7; ++p) EXPECT_EQ(p, ConstEulaGet(p)->page);
    EXPECT_ED_ASSERT_IN(ConstEulaGet(7), "ConstEula");
    // Each record carries its own page number, which the accessor compares with the index asked
    // for. All seven are made valid first, so that entry 4 alone is out of step.
    ConstEulaRec bad[7] = {};
    for (u32 p = 0; p < 7; ++p) bad[p].page = p;
    bad[4].page = 5;
    EXPECT_ED_ASSERT_IN(ConstEulaGetIn(bad, 4), "ConstEula");
}

TEST(ConstAccount, CodeRules) {
    // Some types share a text: 2 with 44, 3 with 45, and 0 with 131. Type 131 is still accepted,
    // while 132 asserts.
    struct {
        u32 type, want;
    } types[] = {{0, 100298}, {1, 2073},  {2, 2074},  {44, 2074},  {3, 2075},
                 {45, 2075},  {4, 2077},  {5, 2076},  {36, 78987}, {131, 100298}};
    for (auto& t : types) EXPECT_EQ(t.want, ConstAccountGetTextId(t.type)) << t.type;
    EXPECT_ED_ASSERT_IN(ConstAccountGetTextId(132), "ConstAccount");

    // Codes 79 to 82 share their three texts and differ only in the number. Code 97 has those
    // texts with number 0, and 98 gets the same answers as 77.
    struct {
        u32 code, kind, b, c, number;
    } codes[] = {{77, 81955, 81953, 81954, 0},       {78, 82404, 82799, 82800, 0},
                 {79, 82405, 81953, 81954, 345011},  {80, 82405, 81953, 81954, 344388},
                 {81, 82405, 81953, 81954, 359267},  {82, 82405, 81953, 81954, 359265},
                 {97, 82405, 81953, 81954, 0},       {98, 81955, 81953, 81954, 0}};
    for (auto& c : codes) {
        EXPECT_EQ(c.kind, ConstAccountGetKindTextId(c.code)) << c.code;
        EXPECT_EQ(c.b, ConstAccountGetTextB(c.code)) << c.code;
        EXPECT_EQ(c.c, ConstAccountGetTextC(c.code)) << c.code;
        EXPECT_EQ(c.number, ConstAccountGetNumber(c.code)) << c.code;
    }
    EXPECT_EQ(82764u, ConstAccountGetRecA(3, 79));
    EXPECT_EQ(82766u, ConstAccountGetRecC(3, 79));
    EXPECT_EQ(88083u, ConstAccountGetRecC(0, 81));
    EXPECT_EQ(88082u, ConstAccountGetRecC(9, 82));
    EXPECT_ED_ASSERT_IN(ConstAccountGetRecB(10, 0), "ConstAccount");
    // A code without a list gives null and does not assert, so callers have to check the pointer.
    EXPECT_NE(nullptr, ConstAccountGetListCode(60));
    EXPECT_EQ(nullptr, ConstAccountGetListCode(61));
}

TEST(ConstCostume, FindAndComposite) {
    // Three costumes of two cell rows of 11 columns: the search reads the first row only.
    u32 cells[3][2][11] = {};
    // This cell lies 11 + 4 = 15 places into the first costume, beyond the 11 columns that are
    // searched.
    cells[0][1][4] = 77;  // second row: ignored
    cells[1][0][4] = 77;
    cells[2][0][4] = 77;
    // The answer is the costume's index plus one, for the first match: costumes 1 and 2 both hold
    // 77 in column 4, and the result is 2. That leaves 0 free to mean not found, as for key 78.
    EXPECT_EQ(2u, ConstCostumeFindIn(&cells[0][0][0], 3, 22, 77, 4));
    EXPECT_EQ(0u, ConstCostumeFindIn(&cells[0][0][0], 3, 22, 78, 4));
    // Column 11 asserts although a costume is 22 cells wide, since only the first row's columns 0
    // to 10 are valid.
    EXPECT_ED_ASSERT_IN(ConstCostumeFindIn(&cells[0][0][0], 3, 22, 77, 11), "ConstCostume");
    EXPECT_ED_ASSERT_IN(ConstCostumeGetValue(0), "ConstCostume");
    EXPECT_ED_ASSERT_IN(ConstCostumeGetValueB(60), "ConstCostume");
    EXPECT_EQ(1u, ConstCostumeFind(0, 0));  // zero cells: the first row matches key 0

    ConstCompositeRect rects[4] = {{0, 0, 128, 128}, {128, 0, 256, 128}, {256, 0, 384, 128}, {384, 0, 512, 256}};
    ConstCompositeLayer layers[132] = {};
    // Layers are laid out as layer * 12 + side * 6 + texture, here entry 20. Eleven layers of two
    // sides and six textures make up the 132 entries.
    ConstCompositeLayer& l = layers[1 * 12 + 1 * 6 + 2];  // layer 1, side 1, texture 2
    l.rects = rects;
    // Nine offsets bound eight columns: column c owns the rects from offsets[c] up to, but not
    // including, offsets[c + 1]. Column 2 gets rects 1 and 2, column 5 gets rect 3, and column 0
    // runs from 0 to 0 and is empty.
    const u16 offsets[9] = {0, 0, 1, 3, 3, 3, 4, 4, 4};
    for (u32 i = 0; i < 9; ++i) l.offsets[i] = offsets[i];
    // Starts at a value no case expects, so a count that was never written would show.
    u32 count = 99;
    EXPECT_EQ(&rects[1], ConstCompositeRectsIn(layers, 1, 1, 2, 2, &count));
    EXPECT_EQ(2u, count);
    ConstCompositeRectsIn(layers, 1, 1, 2, 0, &count);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(&rects[3], ConstCompositeRectsIn(layers, 1, 1, 2, 5, &count));
    EXPECT_EQ(1u, count);
    EXPECT_ED_ASSERT_IN(ConstCompositeRectsIn(layers, 11, 0, 0, 0, &count), "ConstComposite");
    EXPECT_ED_ASSERT_IN(ConstCompositeRectsIn(layers, 0, 0, 0, 8, &count), "ConstComposite");
}

TEST(ConstTables, GivenValuesAndKeys) {
    const u32 itemTexts[14] = {2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2165, 2166, 53231, 53649, 92318};
    for (u32 i = 0; i < 14; ++i) EXPECT_EQ(itemTexts[i], ConstItemGetTextId(i));
    const u32 costs[15] = {1000,   10000, 100000, 50000, 100000, 100000, 25000, 50000,
                           100000, 10000, 25000,  10000, 10000,  10000,  10000};
    for (u32 i = 0; i < 15; ++i) {
        // Preset to 7 so that the 0 expected below must have been written by the call.
        u32 second = 7;
        EXPECT_EQ(costs[i], ConstGuildGetCost(i, &second));
        EXPECT_EQ(0u, second);
    }
    // In these four tables the first value repeats the key, and each is read at its last valid
    // key; KeysOutOfRange asks for the next one.
    EXPECT_EQ(2076u, ConstEffectGet(2076)->values[0]);
    EXPECT_EQ(7u, ConstNpcBangGet(7)->values[0]);
    EXPECT_EQ(43u, ConstAuraGet(43)->values[0]);
    EXPECT_EQ(10u, ConstGlowGet(10)->glow);
    const u32 lists[6] = {362, 15, 168, 183, 123, 24};
    for (u32 c = 0; c < 6; ++c) {
        u32 n = 0;
        ConstMissionGetChapterList(c, &n);
        EXPECT_EQ(lists[c], n);
    }
    const u32 manifests[3] = {4711, 3649, 109};
    for (u32 m = 0; m < 3; ++m) {
        u32 n = 0;
        ConstManifestGet(m, &n);
        EXPECT_EQ(manifests[m], n);
    }
    EXPECT_EQ(379763u, ConstManifestGetTotal());
    EXPECT_EQ(41844u, ConstChapterGetTextA(0));
    EXPECT_EQ(2153u, ConstChapterGetTextB(0));
    EXPECT_EQ(2154u, ConstChapterGetNameId(0));
    const ConstGlyphRange* r = ConstFontGetRanges();
    EXPECT_EQ(0x21u, r[0].first);
    EXPECT_EQ(0x7Fu, r[0].end);
    EXPECT_EQ(0xFF01u, r[12].first);
    EXPECT_EQ(0xFFE7u, r[12].end);
    // An entry past the end gives null here and no assert, unlike ConstGuildGetCost, which asserts
    // on key 15.
    EXPECT_EQ(nullptr, ConstGuildGetEntry(8));
    EXPECT_NE(nullptr, ConstGuildGetEntry(7));
    EXPECT_EQ(100298u, ConstObserveGetTextId(50));
    u32 companion = 1;
    // 5, 10 and 5 are the highest keys the grid accepts, and the first key starts at 1, not 0. The
    // companion is optional: the last call passes null.
    EXPECT_EQ(0u, ConstItemGetGrid(5, 10, 5, &companion));
    EXPECT_EQ(0u, companion);
    EXPECT_EQ(0u, ConstItemGetGrid(1, 0, 0, nullptr));
}

TEST(ConstTables, KeysOutOfRange) {
    struct {
        const char* file;
        std::function<void()> call;
    } cases[] = {
        {"ConstMission", [] { ConstMissionGetChapterRec(6); }},
        {"ConstMission", [] { ConstMissionGet(877); }},
        {"ConstSkill", [] { ConstSkillGet(3422); }},
        {"ConstSkill", [] { ConstSkillGetScaleValue(19); }},
        {"ConstFont", [] { ConstFontGet(120); }},
        {"ConstTxtStyle", [] { ConstTxtStyleGet(15); }},
        {"ConstChapter", [] { ConstChapterGetTextA(6); }},
        {"ConstItem", [] { ConstItemGetTextId(14); }},
        {"ConstItem", [] { ConstItemGetDyeColor(14, 0); }},
        {"ConstItem", [] { ConstItemGetDyeColor(0, 50); }},
        {"ConstItem", [] { ConstItemGetValueA(549); }},
        {"ConstItem", [] { ConstItemGetValueB(354); }},
        {"ConstItem", [] { ConstItemGetRec5(1498); }},
        {"ConstItem", [] { ConstItemGetType(41); }},
        {"ConstItem", [] { ConstItemGetSubTable(33); }},
        {"ConstItem", [] { ConstItemGetGrid(0, 0, 0, nullptr); }},
        {"ConstItem", [] { ConstItemGetGrid(6, 0, 0, nullptr); }},
        {"ConstItem", [] { ConstItemGetGrid(1, 11, 0, nullptr); }},
        {"ConstItem", [] { ConstItemGetGrid(1, 0, 6, nullptr); }},
        {"ConstStore", [] { ConstStoreGet(100); }},
        {"ConstTitle", [] { ConstTitleGet(48); }},
        {"ConstHero", [] { ConstHeroGet(38); }},
        {"ConstItemPvp", [] { ConstItemPvpGetUpgrade(340); }},
        {"ConstItemPvp", [] { ConstItemPvpGetItem(390); }},
        {"ConstWorld", [] { ConstWorldGet(9); }},
        {"ConstFeat", [] { ConstFeatGet(13); }},
        {"ConstTournament", [] { ConstTournamentGet(32); }},
        {"ConstObserve", [] { ConstObserveGet(10); }},
        {"ConstGuild", [] { ConstGuildGetCost(15, nullptr); }},
        {"ConstEffect", [] { ConstEffectGet(2077); }},
        {"ConstNpcBang", [] { ConstNpcBangGet(8); }},
        {"ConstAura", [] { ConstAuraGet(44); }},
        {"ConstGlow", [] { ConstGlowGet(11); }},
        {"ConstManifest", [] { u32 n; ConstManifestGet(3, &n); }},
        {"ConstStreak", [] { ConstStreakGet(12); }},
        {"ConstComposite", [] { ConstCompositeGetValue(20); }},
        {"ConstComposite", [] { ConstCompositeGetValueB(6); }},
        {"ConstComposite", [] { ConstCompositeGetSize(6); }},
    };
    // The calls are wrapped in functions so that each one runs inside its own assert check. Many
    // rows share a file name, so the trace adds the row's index to tell which one failed.
    for (auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_ED_ASSERT_IN(c.call(), c.file);
    }
}

}  // namespace

namespace {

// The program's own figure regions: every profession and sex gives each of the eight
// components a region in the main and skin areas, on the 128-unit grid, inside the area, and
// no two components of one area overlap (a dye of one would spill into another).
TEST(ConstTables, CompositeRegionsCoverEveryComponentOnTheGridWithoutOverlap) {
    for (u32 layer = 0; layer < 11; layer++)
        for (u32 side = 0; side < 2; side++)
            for (u32 texture = 0; texture < 2; texture++) {
                const ConstCompositeSize* size = ConstCompositeGetSize(texture);
                // Starts empty for each area, because regions of different layers, sides or
                // textures may use the same coordinates.
                std::vector<ConstCompositeRect> seen;
                for (u32 column = 0; column < 8; column++) {
                    u32 n = 0;
                    const ConstCompositeRect* r = ConstCompositeGetRects(layer, side, texture, column, &n);
                    EXPECT_GT(n, 0u) << layer << " " << side << " " << texture << " " << column;
                    for (u32 i = 0; i < n; i++) {
                        const ConstCompositeRect& a = r[i];
                        // Corners must be multiples of 128, and the next check wants a region that
                        // is not empty and stays within the size of its texture.
                        EXPECT_TRUE(a.x0 % 128 == 0 && a.y0 % 128 == 0 && a.x1 % 128 == 0 && a.y1 % 128 == 0);
                        EXPECT_TRUE(a.x0 < a.x1 && a.y0 < a.y1 && a.x1 <= size->width && a.y1 <= size->height);
                        // The far edges count as outside, so neighbours may touch: x from 0 to 128
                        // and from 128 to 256 do not overlap, since 128 < 128 is false.
                        for (const ConstCompositeRect& b : seen)
                            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                                << layer << " " << side << " " << texture << " " << column;
                    }
                    // Added only once the column is finished, so a component's rects are compared
                    // with those of earlier components and not with each other.
                    seen.insert(seen.end(), r, r + n);
                }
            }
}

}  // namespace
