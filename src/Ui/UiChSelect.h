// The character select screen "UiCharSelect" (child 1 of the pre-game screen): the account's
// characters in their slots, the selected one's play, create, delete and rename buttons, the
// on-line status to enter with, and the account's slot count.
//
// Requests: 70 (out i32) the selected slot; 71 {name} select it and press play; 72 {name}
// select it quietly; 73 rebuild the list.
// Notifications to the parent: 6 edit the account; 7 {const ActCharacterEntry* or null,
// UiChModel* or null} one slot, in display order (null/null: an empty slot); 8 (u32 slot)
// create a character there; 9 the slots are about to be rebuilt; 10 {name} a character was
// deleted; 11 log out; 13 {old name, new name} renamed; 14 {UiChPlayRecord} play; 15 {name,
// empty for none} the selection changed.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

u32 UiChSelectProc(const FrMsgRecord* record, void* in, void* out);

// What the screen holds, for the tests.
struct UiChSelectState {
    u32 characters;
    u32 slotCount;
    u32 flags;  // 1: the account has no playable campaign; 2: the selected character is restricted
    i32 selectedSlot;
    wchar selected[64];
    u32 restrictionText;  // the text id of the character restriction shown, 0 none
};
u32 UiChSelectGetState(HFrame frame, UiChSelectState* out);
