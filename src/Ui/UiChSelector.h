// The character select screen's selector strip "Selector" (its child 21): one card per slot in
// a card list, each character's card showing a live head-and-shoulders portrait of its model
// over a backdrop of the region of its last location; empty slots show the plain card.
//
// Requests: 70 {UiChSelectorSlot} add a slot at the end; 71 remove all slots; 72 {name or
// null} select that slot's card (null: none); 73 (out i32) the selected card, -1 none; 74
// {name} that character was deleted: its card turns plain; 75 {old name, new name} renamed.
// Notification to the select screen: 7 {UiChSelectorNotice} a card was chosen.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Net/Gc/Gc.h"

class UiChModel;

struct UiChSelectorSlot {
    const GcCharacterSummary* summary;  // null: an empty slot
    UiChModel* model;
};
struct UiChSelectorNotice {
    const wchar* name;  // null for an empty slot
    u32 activated;
    u32 index;
};

u32 UiChSelectorProc(const FrMsgRecord* record, void* in, void* out);

// The backdrop picture of a region kind (0-26; any other kind: that of kind 0).
u32 UiChSelectorBackdropFile(u32 kind);
// The region kind whose backdrop a character's card shows.
u32 UiChSelectorRegionKind(const GcCharacterSummary* summary);

// What the strip holds, for the tests.
struct UiChSelectorState {
    u32 slots;
    u32 characters;
    u32 portraits;     // 1 when portraits are rendered
    u32 nextTarget;    // the index of the target handed out last
    u32 rendered;      // portraits rendered so far
};
u32 UiChSelectorGetState(HFrame frame, UiChSelectorState* out);
// The texture of portrait target 0-7, or null.
HGrTexture UiChSelectorTarget(HFrame frame, u32 index);
