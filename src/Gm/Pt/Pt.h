// The party windows: the party window the game view makes as its child 89 ("Party": the
// formation panel in an outpost, the own party's roster in an instance, the parties of an
// observed match), with the roster of a party, its member entries and party entries, the
// party's buttons and the join requests; the party search, the battle guide and the minion
// roster of the window table; the observer's overlay of the match's parties and the redirect
// popup; and the small rules they share (party sizes, member keys, the party notices).
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the party window with the game view (done at the shell's start).
void PtInstall();

// The party window (child 89 and the observed-party windows 134 of the view).
u32 PtFrame(const FrMsgRecord* record, void* in, void* out);
// Its contents: the formation panel, the roster of a party (creation parameter the party, 0 the
// own one), the join requests panel.
u32 PtFormation(const FrMsgRecord* record, void* in, void* out);
u32 PtRoster(const FrMsgRecord* record, void* in, void* out);
u32 PtJoin(const FrMsgRecord* record, void* in, void* out);
// The observer's view: a bar of team buttons over the chosen team's roster (request 70 the
// roster's height, 71 show a party, 72 show the team after a party).
u32 PtObserve(const FrMsgRecord* record, void* in, void* out);
u32 PtObserveSwitch(const FrMsgRecord* record, void* in, void* out);
// The redirect popup (the view's child 90 "DlgRedirect").
u32 PtRedirect(const FrMsgRecord* record, void* in, void* out);
// The observed parties overlay: the holder (the observer's view child 88) and its list of
// one roster column per party of the match.
u32 PtObservedPartiesHud(const FrMsgRecord* record, void* in, void* out);
u32 PtObservedPartiesList(const FrMsgRecord* record, void* in, void* out);

// The party search window (window-table row "PartySearch"), the battle guide ("PartyBattle")
// and the minion roster ("PartyMinions").
u32 PartySearch(const FrMsgRecord* record, void* in, void* out);
u32 PartyBattle(const FrMsgRecord* record, void* in, void* out);
u32 PartyMinions(const FrMsgRecord* record, void* in, void* out);
// The list of a minion by its character flags: 2 for 0x4000, else 1 for 0x100, else 0 (not
// listed); the compact roster lists only minions that also have 0x400.
u32 PtMinionList(u32 flags, bool compact);

// ---- the shared rules ----
// A roster's selection: {category, selected, id}; categories 2 henchman (agent), 3 hero
// (member key of owner and hero agent), 4 incoming and 5 outgoing party request (party id),
// 9 player (player number). All zero: none.
struct PartySelection {
    u32 category, selected, id;
};
enum : u32 {
    PT_SELECT_HENCHMAN = 2,
    PT_SELECT_HERO = 3,
    PT_SELECT_INCOMING = 4,
    PT_SELECT_OUTGOING = 5,
    PT_SELECT_PLAYER = 9,
    PT_KEY_VALUE_MAX = 0xFFFE,
};

// Players + heroes + henchmen + the further members the server counts; without henchmen.
u32 PtGetPartySize(u32 party);
u32 PtPartySizeWithoutHenchmen(u32 party);
// The current map's maximum party size, minimum size to enter without a question, and
// maximum number of players (0 without a map).
u32 PtGetMaxPartySize();
u32 PtGetMinPartySize();
u32 PtGetMaxPlayers();
// Whether `count` stays below, or within, a map's limit. A limit of 0 is a map record that
// names none (this build's map table carries no records yet) and limits nothing.
inline bool PtBelowLimit(u32 count, u32 limit) { return limit == 0 || count < limit; }
inline bool PtWithinLimit(u32 count, u32 limit) { return limit == 0 || count <= limit; }
// The name of the party's first player (null when it has none).
const wchar* PtGetPartyLeaderName(u32 party);
// The team's name, numbered (text 2655) when the team has a data word; null when none.
const wchar* PtGetTeamName(u32 party);
// An agent that could join the own party: a player not in it and not asked yet (its number
// written out), or a henchman not in it (0 written out).
u32 PtIsInvitable(u32 agent, u32* player);
u32 PtMapAllowsFormation();
u32 PtMapHasEnterButton();
u32 PtIsQueueOutpost();
u32 PtInTerritory2();
// The party-search categories in display order (5 past the last), and their names.
u32 PtSearchCategoryAt(u32 position);
u32 PtSearchCategoryNameId(u32 category);
// The party notices: henchman added, removed and cleared, hero added and removed, player added
// and removed, the further member count; each record begins with the party (0 the own).
u32 PtIsPartyNotice(u32 code);
void PtRegisterPartyNotices(HFrame frame);
// A member key of two values up to 0xFFFE (high, low); a value beyond it gives key 0.
u32 PtMakeKey(u32 a, u32 b);
void PtSplitKey(u32 key, u32* a, u32* b);
// The style of a member's status bar by the style of its entry.
u32 PtMemberStatusStyle(HFrame frame);
// The member status bar: the agent status with room for a coarse pixel grid.
u32 PtAgentStatusProc(const FrMsgRecord* record, void* in, void* out);
// The decoration colour of a team (0xAARRGGBB, alpha 190); teams above 7 take team 7's.
u32 PtTeamColour(u32 team);
