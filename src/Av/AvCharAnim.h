// Character animation tables: the actions a character avatar shows with their sequence
// families, priorities and flags, the weapon stances with their letters and fallback orders,
// and the per-model table (shared by every avatar with that model file) that caches which
// sequence answers each (stance, action). Game thread only.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "Mdl/Mdl.h"

enum : u32 {
    AV_CHAR_ANIM_ACTIONS = 63,  // actions 0-62; 63 is none
    AV_CHAR_ANIM_STANCES = 12,
    AV_CHAR_ANIM_NO_FAMILY = 0xFFFFFFFF,
    AV_CHAR_ANIM_DIRECT = 0xFFFFFFFE,  // the caller gives the sequence; never looked up
};

// One action's row.
struct AvCharAnimRow {
    u32 family[2];    // AV_CHAR_ANIM_NO_FAMILY or AV_CHAR_ANIM_DIRECT where none is looked up
    u32 priority;
    u32 held;         // action flags held while the action is current
    u8 setsFlag20;    // the action sets action flag 0x20 (the next attack uses action 44)
    u8 keepsFlag20;   // 0x20 survives the start of this action
    u8 ownStance;     // family 1 (not its alternates) only in the stance asked for
    u8 playFlags;     // passed to the model when the action's sequence starts
};
// The row of action 0-62; null for any other.
const AvCharAnimRow* AvCharAnimGetRow(u32 action);
// A stance's letter index (as it enters a sequence id), and its i-th fallback stance
// (i = 0 is the stance itself); 0xFFFFFFFF outside the tables.
u32 AvCharAnimStanceLetter(u32 stance);
u32 AvCharAnimStanceFallback(u32 stance, u32 i);
// The letter index of a lower-case letter a-z.
u32 AvCharAnimLetterIndex(char letter);

struct AvCharAnim;
// The table of the model's file (built from its sequences and link locations when no avatar
// holds one), with one more reference.
AvCharAnim* AvCharAnimAcquire(HModel model, u32 collectExtraStands);
// As AvCharAnimAcquire, from a model's file name, its sequence ids in model order and its link
// location keys.
AvCharAnim* AvCharAnimAcquireFrom(const wchar* name, const u32* ids, u32 idCount, const u32* keys, u32 keyCount,
                                  u32 collectExtraStands);
void AvCharAnimRelease(AvCharAnim* table);
// Frees every table no avatar holds (the avatar layer's end).
void AvCharAnimShutdown();

// The sequence of an action in a stance: 1 with its id and index, else 0 with id -1, index 0.
// A family with several sequences of one id answers one of them at random on each call.
u32 AvCharAnimLookup(AvCharAnim* table, u32 stance, u32 action, u32* id, u32* index);
// The first sequence of a family in the stance, its two first fallbacks or letter u.
u32 AvCharAnimFindFamily(AvCharAnim* table, u32 stance, u32 family, u32* index);
// One of the model's extra stands chosen at random, -1 when it has none (or they were not
// collected).
i32 AvCharAnimRandomExtraStand(AvCharAnim* table);
u32 AvCharAnimHasAttachPoint(AvCharAnim* table, u32 key);

// Test seam: tables the cache holds, and a table's references.
u32 AvCharAnimTestCount();
u32 AvCharAnimTestRefs(const AvCharAnim* table);
