// The quest log: the in-game window "Quest" (row 39 of the game view's window table) listing
// the character's quests in collapsible groups, with the current mission's objectives as one
// more entry, the details of the selected entry beside them, and the abandon confirmation.
// Selecting a quest makes it the active quest; selecting the mission entry clears it.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// What the list selects, the detail view shows and the confirmation acts on: kind 0 a quest
// (id its quest id), 1 the mission objectives, 2 nothing (id -1 for both).
struct QuestSelection {
    u32 kind;
    u32 id;
};
enum : u32 {
    QUEST_KIND_QUEST = 0,
    QUEST_KIND_MISSION = 1,
    QUEST_KIND_NONE = 2,
};

// Registers the quest log with the game view's window table (done at the shell's start).
void QuestInstall();

u32 QuestLogProc(const FrMsgRecord* record, void* in, void* out);
