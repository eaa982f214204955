// Character constants: appearance option counts per profession and sex, the mapping of a
// stored appearance value onto the option lists of the three sources (the base set and two
// later sets), profession texts, the country list and two weekly rotations.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CHAR_PROFESSIONS = 10,  // 1-10; 0 means none
    CHAR_SOURCES = 3,
    CHAR_COUNTRIES = 196,
    CHAR_FIELD_HAIR_STYLE = 0,
    CHAR_FIELD_HAIR_COLOR = 1,
    CHAR_FIELD_FACE = 2,
    CHAR_FIELD_SKIN_COLOR = 7,
};

// Option count of an appearance field (fields other than 0, 1, 2 and 7 have none).
u32 ConstCharGetAppearanceCount(u32 field, u32 source, u32 profession, u32 sex);

// Unified totals per profession 1-10.
u32 ConstCharGetHairColorTotal(u32 profession);
u32 ConstCharGetSkinColorTotal(u32 profession);
u32 ConstCharGetField2Total(u32 profession, u32 sex);

// Split a stored value (0-31; larger values read as 0) into a source and a local index, and
// join them back. A split that falls outside the lists leaves the source as the caller set it.
void ConstCharSplitHairColor(u32 unified, u32 profession, u32* local, u32* source);
u32 ConstCharJoinHairColor(u32 local, u32 source, u32 profession);
void ConstCharSplitSkinColor(u32 unified, u32 profession, u32* local, u32* source);
u32 ConstCharJoinSkinColor(u32 local, u32 source, u32 profession);
void ConstCharSplitField2(u32 unified, u32 profession, u32 sex, u32* local, u32* source);
u32 ConstCharJoinField2(u32 local, u32 source, u32 profession, u32 sex);

// Profession tables (0-10).
u32 ConstCharProfessionNameId(u32 profession);
// The name of a profession from server data or content: one above 10 reads as profession 0's
// (none), with a log line.
u32 ConstCharProfessionNameIdOrNone(u32 profession);
u32 ConstCharProfessionAbbrevId(u32 profession);
u32 ConstCharProfessionCampaign(u32 profession);
u32 ConstCharProfessionTextD(u32 profession);

// The family's further text tables.
u32 ConstCharGetTypeNameId(u32 index);            // 0-8: 24968 in steps of 2
u32 ConstCharGetProfessionPrefixId(u32 index);    // 0-13
u32 ConstCharGetProfessionTextId(u32 index);      // 0-13
u32 ConstCharFactionNameId(u32 index);            // 0-3
u32 ConstCharGetKindNameId(u32 index);            // 0-11
u32 ConstCharGetKindSuffixId(u32 index);          // 0-11
u32 ConstCharRewardKindText(u32 kind);            // 1-3

// Four-character codes cnon and nnon (0x6E6F6E63 and 0x6E6F6E6E): the teams of the
// non-combatants.
bool ConstCharIsNoneTag(u32 tag);
u32 ConstCharKindToModelSlot(u32 kind);  // 0-7: 28 + kind

// This week's values of the two rotations.
u32 ConstWeeklyPickA();
u32 ConstWeeklyPickB();
// The same at a time given in minutes since 2001-01-01.
u32 ConstWeeklyPickAAt(u32 minutes2001);
u32 ConstWeeklyPickBAt(u32 minutes2001);

// Country list: ISO 3166 code (null for an index of 196 or more) and name text id.
const wchar* ConstCountryGetCode(u32 index);
u32 ConstCountryGetNameId(u32 index);  // 0-195, else 100298
