// What the player can do with another agent, and doing it: six core actions (indices 0-5,
// list entries 24-29) and the extra entry 3 that every list ends with. The game view
// performs an agent's default action when it is clicked; the actions drop-down lists them.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

enum : u32 {
    GM_CORE_ACTION_NONE = 6,      // no default action
    GM_CORE_ACTION_EXTRA = 3,     // the entry every list ends with
    GM_CORE_ACTION_FIRST_ID = 24, // entry id of core action 0
};

// The agent's entries in list order (emptied first): nothing for an invalid agent or while
// observing; only the extra entry for the own agent or while the own agent is dead.
void GmCoreActionList(u32 agent, Array<u32>* out);
// The agent's default action, 0-5, or 6 for none (the agent must be valid).
u32 GmCoreActionDefault(u32 agent);
// Performs core action index (0-5) on the agent; forced actions are never queued.
void GmCoreActionDo(u32 index, u32 agent, u32 forced);

// 1 while a key bound to game command 148 (queue the order) is held; 0 while observing.
u32 GmIsCommand148Held();


// ---- the actions drop-down ----
// Pushed onto a frame that shows an agent: control requests 70 (the agent; a non-zero one must
// be valid), 71 (a name, shorter than 20 characters), 72 and 73 (two other subjects) say what
// the list is about; the list (child 0) is filled when it opens (its code 6) and the chosen
// entry is performed (its code 7 with the entry id).
u32 GmCoreActionProc(const FrMsgRecord* record, void* in, void* out);
// The list child: it keeps the entries the drop-down adds (request 70 with a
// GmCoreActionItem, 71 with the one shown when there is none).
struct GmCoreActionItem {
    u32 id;
    u32 zero;
    uintptr_t callback;
    u32 zero2;
    const wchar* text;
};
u32 GmCoreActionListProc(const FrMsgRecord* record, void* in, void* out);
// The entries a list frame holds (null for a frame that is no such list).
const Array<GmCoreActionItem>* GmCoreActionListItems(HFrame list);
void GmCoreActionFill(HFrame list);
// Performs an entry (24-29 or 3) of a drop-down on its host frame.
void GmCoreActionPerform(HFrame host, u32 entry);
