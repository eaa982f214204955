// Constant tables: the game's fixed data compiled into the client, read through small
// accessors per table family. Keyed accessors check the key against the table's range (a
// key out of range is a broken invariant) unless noted otherwise; they are pure and may be
// called from any thread. Text ids name strings of the string files; 100298 is the "no
// text" answer.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CONST_TEXT_NONE = 100298,
    CONST_SKILL_COUNT = 3422,
    CONST_SKILL_NONE = 3422,
    CONST_ATTRIB_COUNT = 51,
    CONST_STORE_COUNT = 100,
    CONST_FONT_COUNT = 120,
    CONST_FONT_RANGES = 13,
    CONST_MAP_COUNT = 877,
    CONST_CHAPTER_COUNT = 6,
    CONST_EULA_PAGES = 7,
    CONST_EULA_LANGUAGES = 11,
};

// ---- ConstSkill ----
enum : u32 {
    SKILL_FLAG_ELITE = 0x4,
    SKILL_FLAG_TWICE = 0x10,       // may appear twice on a bar
    SKILL_FLAG_LIMITED = 0x80000,  // a limited group: at most two on a bar
};

struct ConstSkillRec {
    u32 id;  // equal to the record's position
    u32 flags;
    u8 profession;
    u8 attribute;
    u8 category;  // 5 and 6 exclude each other on a bar
    u8 type;
    u32 values[8];
    u32 nameId;
    u32 descId;         // the full description
    u32 descConciseId;  // the concise description
    u32 iconFileId;          // archive file id of the skill's icon (0 none)
    u32 regionalIconFileId;  // the icon shown in territories 5 and 6 (0 none)
    u8 listed;               // 1 for a skill players can take (lists, build templates)
    u32 campaign;            // the campaign mask bit (mod 32) a skill needs to be used
    u16 chargeMax;           // the charge a skill bar slot of the skill collects; 0 none
    // How characters show the skill in use.
    float activation;     // activation time in seconds
    u32 families[2];      // its own animation families (0 none)
    u16 ownEffect;        // effect row shown with it (2077 none)
    u16 effects[5];       // effect rows loaded ahead (2077 none)
    u8 streak;            // the weapon streak of an attack skill (0: the plain one)
    // What the skill windows show and test.
    u32 attackFlags;         // the attack-compatibility mask of attack skills (type 14)
    u8 title = 48;           // the title whose rank the skill scales with; 48 none
    u32 linkedSkill = 3422;  // the counterpart or variant skill; 3422 none
    u8 comboState;           // 0-3
    u8 targetKind;           // 0: needs no target
    u32 targetBits;          // low five bits: the target states the skill asks for
    u8 weaponReq;            // the weapon bits the skill needs; 0 any
    u8 special;              // 1-3 pick the kind mark of the icon
    u8 stat9Value;           // shown with flag 0x1
    u8 energyCostIndex;      // 0-18, into ConstSkillGetScaleValue
    u8 stat4Value;
    u16 adrenalineCost;
    float quarterTime;                    // seconds, shown in quarters
    u32 stat7Word;                        // 0x20000 shows the seventh statistic
    u32 rechargeTime;                     // seconds; 0x7FFFFFFF special
    u32 valueA[2], valueB[2], valueC[2];  // each at rank 0 and at rank 15
};

const ConstSkillRec* ConstSkillGet(u32 skill);
i32 ConstSkillGetScaleValue(u32 index);  // 0-18
bool ConstSkillIsTypeGroup(u32 type);
// Value at attribute rank r from the values at rank 0 (low) and rank 15 (high); below 0 gives 0.
u32 ConstSkillScale(u32 rank, i32 low, i32 high);
// Mask of the bar slots that conflict with skill s placed in slot k of the 8-slot bar.
u32 ConstSkillBarConflicts(u32 skill, const u32* bar, u32 slot);
// The skills sorted by attribute byte and by profession byte (3422 pointers each).
const ConstSkillRec* const* ConstSkillIndexByAttribute();
const ConstSkillRec* const* ConstSkillIndexByProfession();

// ---- ConstMission and ConstChapter ----
struct ConstChapterRec {
    u32 values[5];
};
struct ConstMissionRec {
    u32 values[29];
    u32 nameId;
    u32 descId;
};
const ConstChapterRec* ConstMissionGetChapterRec(u32 chapter);
const u32* ConstMissionGetChapterList(u32 chapter, u32* count);
const ConstMissionRec* ConstMissionGet(u32 map);
u32 ConstChapterGetTextA(u32 chapter);
u32 ConstChapterGetTextB(u32 chapter);
u32 ConstChapterGetNameId(u32 chapter);

// ---- ConstFont and ConstTxtStyle ----
struct ConstFontRec {
    u32 values[4];  // family and style numbers
    u32 sizes[2];
    const wchar* files[CONST_FONT_RANGES];  // archive id names, null where not covered
};
struct ConstGlyphRange {
    u32 first;
    u32 end;  // exclusive
};
struct ConstTxtStyleRec {
    u32 values[7];
};
const ConstFontRec* ConstFontGet(u32 font);
const ConstGlyphRange* ConstFontGetRanges();
const ConstTxtStyleRec* ConstTxtStyleGet(u32 style);

// ---- ConstText ----
enum : u32 {
    CONST_TEXT_SLOTS = 18,  // language slots 0-17
    CONST_TEXT_FILES = 99,  // string files per slot
};
// The string files of a language slot (0-17) in file order, as archive id names of stream
// 0; the slots without string files (11-16) hold null names.
const wchar* const* ConstTextGetFiles(u32 slot);

// ---- ConstEula ----
struct ConstEulaRec {
    u32 page;                                  // equal to the page number
    u32 version;                               // 0: never shown
    const wchar* files[CONST_EULA_LANGUAGES];  // per text language 0-10
};
const ConstEulaRec* ConstEulaGet(u32 page);

// ---- ConstItem ----
struct ConstDyeRec {
    u8 b[5];
};
struct ConstItemRec5 {
    u32 values[5];
};
struct ConstItemTypeRec {
    u32 nameId;
    u32 values[2];
};
// An entry of a sub-table row's list; its fourth value is a file id (0 none).
struct ConstItemSubEntry {
    u32 values[4];
};
struct ConstItemSubRec {
    u32 values[5];                   // index, two values, text id, file id (0 none)
    const ConstItemSubEntry* first;  // the row's entry list, first to end (exclusive)
    const ConstItemSubEntry* end;
};
u32 ConstItemGetTextId(u32 index);                                  // 0-13
const ConstDyeRec* ConstItemGetDyeColor(u32 colour, u32 material);  // 0-13, 0-49
u32 ConstItemGetValueA(u32 index);                                  // 0-548
u32 ConstItemGetValueB(u32 index);                                  // 0-353
const ConstItemRec5* ConstItemGetRec5(u32 index);                   // 0-1497
const ConstItemTypeRec* ConstItemGetType(u32 type);                 // 0-40
const ConstItemSubRec* ConstItemGetSubTable(u32 index);             // 0-32
// Grid cell (a 1-5, b 0-10, c 0-5); companion may be null. The cells are the default items
// (campaign, profession, slot): a composite item id (0 none) and the dye material of its colour.
u32 ConstItemGetGrid(u32 a, u32 b, u32 c, u32* companion);
// This build's starter outfits: the first composite id and the slots each profession fills.
enum : u32 { CONST_STARTER_ITEM_FIRST = 40, CONST_STARTER_ITEM_SLOTS = 4 };
// The dye colour offered for clothing at character creation: 9, 2, 3, 4, 5, 6, 7, 8 for
// indexes 0-7, 0 for any other index.
u32 ConstDyeCreationColor(u32 index);

// ---- ConstStore ----
struct ConstStoreRec {
    u32 id;
    u8 type;
    u8 pad[3];
    u32 values[9];
};
struct ConstStoreGroup {
    const ConstStoreRec* const* first;  // entries of one type, first to last inclusive
    const ConstStoreRec* const* last;
};
const ConstStoreRec* ConstStoreGet(u32 entry);
u32 ConstStoreGetGroupCount();
ConstStoreGroup ConstStoreGetGroup(u32 group);
u32 ConstStoreMapKind(u32 a, u32 type);

// ---- ConstAttrib ----
struct ConstAttribRec {
    u32 profession;
    u32 attribute;
    u32 nameId;
    u32 descId;
    u32 field4;
};
u32 ConstAttribGetProfession(u32 attribute);
u32 ConstAttribGetNameId(u32 attribute);
u32 ConstAttribGetDescId(u32 attribute);
u32 ConstAttribGetField4(u32 attribute);
// 1 for a profession's primary attribute (the record's flag).
u32 ConstAttribIsPrimary(u32 attribute);
// Next attribute of the profession; the cursor starts at 0; 51 at the end.
u32 ConstAttribNextOfProfession(u32 profession, u32* cursor);

// ---- ConstTitle, ConstHero, ConstItemPvp, ConstFeat, ConstStreak ----
struct ConstTitleRec {
    u32 titleId;
    u32 textId;
};
struct ConstHeroRec {
    u32 values[3];
    u32 nameId;
    u32 more[2];
};
// values: in use (non-zero), name text id, item type, three values, item flags, modifier
// count; then the modifier words.
struct ConstPvpUpgradeRec {
    u32 values[8];
    const u32* modifiers;
};
struct ConstPvpItemRec {
    u32 values[10];
};
struct ConstRec4 {
    u32 values[4];
};
const ConstTitleRec* ConstTitleGet(u32 title);                // 0-47
const ConstHeroRec* ConstHeroGet(u32 hero);                   // 0-37
const ConstPvpUpgradeRec* ConstItemPvpGetUpgrade(u32 index);  // 0-339
const ConstPvpItemRec* ConstItemPvpGetItem(u32 index);        // 0-389
const ConstRec4* ConstFeatGet(u32 feat);                      // 0-12
const ConstRec4* ConstStreakGet(u32 streak);                  // 0-11

// ---- ConstWorld and ConstWorldMap ----
// A world row's twelve words: 1-2 the art tiles across and down (grid A), 3-4 the base
// picture grid (grid B), 5 the base picture's texture size, 6-7 the mask texture grid (grid
// C), 8-11 the world rectangle {x0, y0, x1, y1} in map units; word 0 is not read here.
struct ConstWorldRec {
    u32 values[12];
};
enum : u32 { CONST_WORLD_GRID_A = 1, CONST_WORLD_GRID_B = 3, CONST_WORLD_GRID_C = 6 };
struct ConstWorldPair {
    u32 values[2];
};
// The credits rows (209, by chapter): the chapter as the key, then the header, subheader,
// one-column names and two-column names text ids (100298 none).
struct ConstWorldMapRec {
    u32 key;
    u32 values[4];
};
const ConstWorldRec* ConstWorldGet(u32 row);  // 0-8
u32 ConstWorldGetMapFileId(u32 index);        // out of range reads entry 0
u32 ConstWorldGetMapFileCount();
const ConstWorldPair* ConstWorldGetPair(u32 index);
u32 ConstWorldGetPairCount();
u32 ConstWorldGetValue32(u32 index);
u32 ConstWorldGetValue32Count();
// Name of a grid cell; rows 7 and 8 give none (null).
const wchar* ConstWorldMapGetTileA(u32 row, u32 x, u32 y);
const wchar* ConstWorldMapGetTileB(u32 row, u32 x, u32 y);
const wchar* ConstWorldMapGetTileC(u32 row, u32 x, u32 y);
// Next record whose first value is the key; the cursor starts at 0; null at the end.
const ConstWorldMapRec* ConstWorldMapNextByKey(u32 key, u32* cursor);
// A record's index in the table (asserts a record of the table).
u32 ConstWorldMapIndex(const ConstWorldMapRec* record);

// ---- ConstAccount ----
struct ConstAccountRec {
    u32 a;
    u32 b;
    u32 c;
};
u32 ConstAccountGetTextId(u32 type);  // 0-131
u32 ConstAccountGetKindTextId(u32 code);
u32 ConstAccountGetTextB(u32 code);
u32 ConstAccountGetTextC(u32 code);
u32 ConstAccountGetRecA(u32 index, u32 code);  // index 0-9
u32 ConstAccountGetRecB(u32 index, u32 code);
u32 ConstAccountGetRecC(u32 index, u32 code);
u32 ConstAccountGetNumber(u32 code);
const wchar* ConstAccountGetListCode(u32 index);  // 0-60, else null
u32 ConstAccountGetListTextId(u32 index);         // 0-60, else 100298

// ---- ConstTournament, ConstObserve, ConstGuild ----
u32 ConstTournamentGet(u32 index);                // 0-31
u32 ConstObserveGet(u32 index);                   // 0-9
u32 ConstObserveGetTextId(u32 index);             // 1-24 and 100-102, else 100298
u32 ConstGuildGetCost(u32 service, u32* second);  // 0-14; second is always 0
struct ConstGuildEntry {
    u32 values[4];
};
const ConstGuildEntry* ConstGuildGetEntry(u32 index);  // 0-7, else null

// ---- ConstEffect, ConstNpcBang, ConstAura, ConstGlow ----
struct ConstRec3 {
    u32 values[3];
};
struct ConstGlowRec {
    u32 glow;
    u8 rgb[3];
};
// The effect rows: 0 .. CONST_EFFECT_ROWS - 1 (the row count itself stands for none).
enum : u32 { CONST_EFFECT_ROWS = 2077 };
const ConstRec4* ConstEffectGet(u32 effect);  // 0-2076, first value = the effect
const ConstRec4* ConstNpcBangGet(u32 index);  // 0-7
const ConstRec3* ConstAuraGet(u32 aura);      // 0-43
const ConstGlowRec* ConstGlowGet(u32 glow);   // 0-10

// ---- ConstMusic ----
// The music cue table: {music mode, track hash} of cue 0-22 (no range check: the caller
// admits cues below CONST_MUSIC_CUES only).
enum : u32 { CONST_MUSIC_CUES = 23 };
void ConstMusicGet(u32 cue, u32* mode, u32* track);

// ---- ConstManifest ----
const u32* ConstManifestGet(u32 manifest, u32* count);  // 0-2
u32 ConstManifestGetTotal();
const ConstWorldPair* ConstManifestGetPair(u32 index);

// ---- ConstCostume ----
u32 ConstCostumeGetValue(u32 costume);                       // 1-23
u32 ConstCostumeGetCell(u32 costume, u32 part, u32 column);  // 1-23, 0-3, 0-10
u32 ConstCostumeFindA(u32 key, u32 column);                  // 1-based costume, 0 when none
u32 ConstCostumeGetValueB(u32 row);                          // 1-59
u32 ConstCostumeGetCellB(u32 row, u32 column);
u32 ConstCostumeFind(u32 key, u32 column);

// ---- ConstComposite ----
struct ConstCompositeSize {
    u32 width;
    u32 height;
};
struct ConstCompositeRect {
    u32 x0, y0, x1, y1;
};
u32 ConstCompositeGetValue(u32 index);                         // 0-19
u32 ConstCompositeGetValueB(u32 index);                        // 0-5
const ConstCompositeSize* ConstCompositeGetSize(u32 texture);  // 0-5
// Rectangles of one layer column (layer 0-10, side 0-1, texture 0-5, column 0-7).
const ConstCompositeRect* ConstCompositeGetRects(u32 layer, u32 side, u32 texture, u32 column, u32* count);

// ---- test seams ----
// The map and skill records are game content this build does not carry; tests give the rows
// they need (null restores the build's own row).
void ConstMissionTestSet(u32 map, const ConstMissionRec* record);
// A chapter's record and its list of maps (null: the empty record; count 0: the content's
// own list, which is zero-filled).
void ConstMissionTestSetChapter(u32 chapter, const ConstChapterRec* record);
void ConstMissionTestSetChapterList(u32 chapter, u32 count, const u32* maps);
// A world row (null: the empty row) and the cell names of its grids (grid 0-2 for A-C; the
// names are not copied; count 0 or null: none).
void ConstWorldTestSetRow(u32 row, const ConstWorldRec* record);
void ConstWorldTestSetGridNames(u32 grid, u32 row, const wchar* const* names, u32 count);
// The map records, world rows, their grids, the worlds' map lists and attribute, book and skill
// rows from a text a test gives (the program's DUSKMERE_TEST_TABLES file; ConstTestTables.cpp
// tells how it reads) -> the rows applied. Lines that are no row are logged and left out.
u32 ConstTestTablesApply(const char* text, size_t size);
void ConstSkillTestSet(u32 skill, const ConstSkillRec* record);
// An effect row {key, model file, alternate file, value} (null restores the empty row).
void ConstEffectTestSet(u32 effect, const ConstRec4* record);
// The attribute records likewise (null restores the numbered row of profession 0).
void ConstAttribTestSet(u32 attribute, const ConstAttribRec* record);
void ConstItemTestSetSubTable(u32 index, const ConstItemSubRec* record);
void ConstItemTestSetType(u32 type, const ConstItemTypeRec* record);
// A credits row (null: the empty row of key 0).
void ConstWorldMapTestSet(u32 index, const ConstWorldMapRec* record);
void ConstItemPvpTestSetUpgrade(u32 index, const ConstPvpUpgradeRec* record);
// Replaces hero record 0-37 (null: back to empty).
void ConstHeroTestSet(u32 hero, const ConstHeroRec* record);
void ConstItemPvpTestSetItem(u32 index, const ConstPvpItemRec* record);
// The rectangles of one composite layer column (count 0 restores the empty column), and all
// of them back.
void ConstCompositeTestSetRects(u32 layer, u32 side, u32 texture, u32 column, u32 count,
                                const ConstCompositeRect* rects);
void ConstCompositeTestClearRects();
// A costume row's first-column key and its value (the row's aura): table 0 the 23 body
// costumes (part 0), 1 the 59 head costumes; key and value 0 restore the empty row.
void ConstCostumeTestSet(u32 table, u32 row, u32 key, u32 value);
// The cape files: a shape's {base, border} pair (null: the content's own), an emblem's and a pattern's file.
void ConstWorldTestSetCape(u32 shape, const ConstWorldPair* files, u32 emblem, u32 emblemFile, u32 pattern,
                           u32 patternFile);
