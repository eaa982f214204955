// The quest log's parts: the list of groups and entries, and the detail views.
#pragma once
#include <vector>

#include "Gm/GmShell.h"
#include "Gm/Quest/Quest.h"

// Quest ids from 0x7FFFFFFF on would wrap the entries' child ids (id + 0x80000000).
enum : u32 { QUEST_ID_LIMIT = 0x7FFFFFFE };
u32 QuestSelectionValid(const QuestSelection* s);
// The name of a map's row, or null for a map the table does not hold or a row without a name.
const wchar* QuestMapName(u32 map);

// The list (content of the window's list view): 70 add a selection, 71 out the selected one,
// 72 remove one, 73 select one. It notifies 6 (nothing shown) and 7 (in: the selection).
u32 QuestListProc(const FrMsgRecord* record, void* in, void* out);
u32 QuestEntryGroupProc(const FrMsgRecord* record, void* in, void* out);
u32 QuestEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 QuestChallengeEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 QuestMissionEntryProc(const FrMsgRecord* record, void* in, void* out);
// Whether a group title was last left expanded (1 for a title seen for the first time), and
// its new state; kept for the whole run.
u32 QuestGroupIsExpanded(const wchar* title);
void QuestGroupSetExpanded(const wchar* title, u32 expanded);

// The detail views (content of the window's detail view; creation parameter: a pointer to the
// selection). Request 70 writes the selection shown.
u32 QuestChallengeViewProc(const FrMsgRecord* record, void* in, void* out);
u32 QuestMissionViewProc(const FrMsgRecord* record, void* in, void* out);
// An objective line (creation parameter: a pointer to {const wchar* coded text, u32 completed});
// request 70 the completed flag, 71 a new text. Style 4096: no bullet.
u32 QuestTaskProc(const FrMsgRecord* record, void* in, void* out);
struct QuestTaskInit {
    const wchar* text;
    u32 completed;
};
// The lines of a decoded log text: "{s}" starts an objective, "{sc}" a completed one (either
// case); text before the first marker is a line of its own.
struct QuestLogLine {
    const wchar* start;
    u32 length;
    u32 completed;
};
std::vector<QuestLogLine> QuestSplitLog(const wchar* text);
