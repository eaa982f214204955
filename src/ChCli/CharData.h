// The character rules shared with the character service: the packed character word, the
// attribute costs, the experience curve and its inverse, and the values by level. Pure
// functions over constant tables.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CHARDATA_FIELDS = 8,
    CHARDATA_RANK_MAX = 12,
    CHARDATA_COST_NONE = 0xFFFFFFFF,  // the cost of an attribute that cannot be raised
};

// The packed character word: field 0 face, 1 hair colour, 2 hair style, 3 primary profession,
// 4 race, 5 height (signed 4 bits), 6 sex, 7 skin colour.
u32 CharDataPackField(u32 field, u32 value);
u32 CharDataUnpackField(u32 field, u32 word);
// The points that raise an attribute from the rank by one; CHARDATA_COST_NONE at rank 12.
u32 CharDataAttribCost(u32 rank);
// The points that lowering an attribute from the rank gives back; 0 at rank 0.
u32 CharDataAttribRefund(u32 rank);
// The experience at which a level begins.
u32 CharDataXpForLevel(u32 level);
u32 CharDataLevelFromXp(u32 xp);
// The experience at which the level of xp begins and the next one begins.
void CharDataLevelRange(u32 xp, u32* start, u32* end);
// The value of a level; levels above 20 take that of 20.
u32 CharDataLevelValue(u32 level);
