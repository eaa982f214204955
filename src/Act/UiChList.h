// The character select screen's working list: the account's characters sorted by name and
// padded with empty slots, then put in the player's sort order. The slot order kept between
// runs lives in string preference 1, one byte per name-sorted character (slot position + 1).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Net/Gc/Gc.h"

// One slot: its position (-1 while unassigned) and its character; an empty slot has an
// all-zero summary (no name).
struct UiChListEntry {
    i32 order;
    GcCharacterSummary summary;
};

// The sort orders (preference 0).
enum UiChSortOrder : u32 {
    UI_CH_SORT_SAVED = 0,  // the saved slot order
    UI_CH_SORT_BUILT = 1,  // as built: by name, empty slots last
    UI_CH_SORT_TYPE = 2,   // player-versus-player characters first, each group by name
    UI_CH_SORT_COUNT = 3,
};

// Appends the session's listed characters (deleted ones skipped) to the list, sorts it by name
// and pads it with empty slots to slotCount entries. Returns the number of characters in the
// list, counting entries that were there before.
u32 UiChListBuild(Array<UiChListEntry>* list, u32 slotCount);
// Gives every entry its saved position; entries the saved order does not place take the
// lowest free positions. False when the saved order does not fit the list.
bool UiChListApplySavedOrder(Array<UiChListEntry>* list);
// Puts a character about to be created into the saved order: its slot position (+ 1) goes in
// before the first listed (not deleted) character whose name sorts after its name.
void UiChListInsertNew(const wchar* name, i32 slot);
// Stores the positions of the entries up to the first empty one.
void UiChListSaveOrder(const Array<UiChListEntry>* list);
// After a rename (the session's list already holds the new name): the saved order, which
// belongs to the name-sorted list under the old name, is stored again for the list under the
// new name, so that every character keeps its slot.
void UiChListSaveOrderRenamed(const wchar* oldName, const wchar* newName, u32 slotCount);
// Orders the list by the sort order; the saved order is repaired and written back when it did
// not fit.
void UiChListSort(Array<UiChListEntry>* list, u32 sortOrder);
// 1 when a sorts after b in the by-type order.
u32 UiChSelectCompareByType(const UiChListEntry* a, const UiChListEntry* b);
