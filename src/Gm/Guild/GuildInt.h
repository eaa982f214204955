// The guild window's parts and rules: the pending operations, the member
// order and menus, the roster's headers, the guest invitations' remaining time and the travel
// rules.
#pragma once
#include <string>
#include <vector>

#include "Gm/GmShell.h"
#include "Gm/Guild/Guild.h"
#include "GuCli/GuCli.h"

enum : u32 {
    GUILD_OP_TYPES = 18,
    GUILD_NAME_CHARS = 32,  // an operation's name, terminator included
    GUILD_SOUND_JOINED = 134892,
    GUILD_TEXT_NONE = 100298,
    GUILD_RANK_INVITED = 1,
    GUILD_RANK_GUEST = 2,
    GUILD_STATUS_HALL = 40,
};

// ---- pending operations: one list while the window is open ----
// Types 1-18. The target is the name for named types, the guild id for type 12, the
// invitation slot for types 4, 5, 7 and 8, and none for 3, 14 and 15. The operation id, or 0
// when the guild client already answered (a local refusal).
void GuildTransactionsCreate();
void GuildTransactionsDestroy();
bool GuildTransactionsExist();
u32 GuildTransactionStart(u32 type, uintptr_t target, const wchar* name);
// Notice 0x100000DC {operation id, result}: the answer told, the record dropped.
void GuildTransactionReply(u32 id, u32 result);
// The answer's texts (exposed for tests): the success text of a type, and the failure text of
// a (type, result) pair, 0 when the pair has none of its own.
u32 GuildOpSuccessText(u32 type);
u32 GuildOpTypeName(u32 type);
u32 GuildOpFailureText(u32 type, u32 result);

// ---- rules ----
// Travel is allowed here when the map's region (second word of its record) is not 1: the home
// map while observing, the current map otherwise.
bool GuildTravelAllowed();
// The player stands in the own guild hall: map type 4 and the own guild's flag 0x4 clear.
bool GuildInOwnHall();
// A guest invitation's remaining time {hours, minutes} at an age in minutes.
void GuildGuestTimeLeft(u32 ageMinutes, u32* hours, u32* minutes);
// The place of a rank's category in the roster (5, 4, 3, 1, 2, then the rest) and its header.
u32 GuildRankPlace(u32 rank);
u32 GuildRankHeader(u32 rank);
// The category `id` in a list's frame list of categories (null without the list); with `make`
// a missing one is added: procedure `proc` (parameter: the id), ordered by the user value
// `place`.
HFrame GuildCategoryOf(HFrame categories, u32 id, bool make, FrProc proc, uintptr_t place);
// Member order: whether member a goes after member b (online first; offline ones with a time
// before those without, by unit, count, then name; the rest by name).
struct GuildMemberKey {
    std::u16string name;  // the character name
    u32 online;
    u32 minutesOffline;  // 0: never seen
    u32 secondsOffline;
};
bool GuildMemberAfter(const GuildMemberKey& a, const GuildMemberKey& b);
// A member's time offline in seconds at the clock `now` (0 without minutes offline).
u32 GuildSecondsOffline(const GuCliMemberData* m, u32 now);

// The member menu's entries for the player (rank) on a member (rank, online, the player
// himself): entry id (operation type, or 19 for a conversation), menu text, group, selectable.
struct GuildMenuEntry {
    u32 id;
    u32 text;
    u32 group;
    bool selectable;
};
struct GuildMenuFacts {
    u32 playerRank;
    u32 memberRank;
    bool online;
    bool self;
    bool leadsAllianceWithOthers;
    u32 memberTotal;
};
std::vector<GuildMenuEntry> GuildMemberMenu(const GuildMenuFacts& f);
// The confirmation text of a menu entry (GUILD_TEXT_NONE: none).
u32 GuildMenuConfirmText(u32 id);
// Whether the row's menu is enabled.
bool GuildMemberMenuEnabled(u32 playerRank, u32 memberRank, bool online, bool self);

// ---- parts ----
u32 GuildPageProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildIncomingPageProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildInvitationListProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildInviteEditProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildInvitationRowProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildRosterPageProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildMemberListProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildMemberCategoryProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildMemberRowProc(const FrMsgRecord* record, void* in, void* out);
// The member row's status: {unit, count} of the time offline ({1, 0} without one), and the
// status text shown for it.
const CodedString* GuildMemberStatusText(u32 online, u32 unit, u32 count);
u32 GuildStatusPageProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildMotdProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildHistoryProc(const FrMsgRecord* record, void* in, void* out);
u32 GuildAlliancePageProc(const FrMsgRecord* record, void* in, void* out);

// Layout helpers: a child's size for an offered size (0 x 0 when missing or hidden), a child
// placed over {x0, y0, x1, y1}, a text's colour.
inline FrSize GuildMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}
inline void GuildPlace(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}
inline void GuildColour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}
// Stacks the shown children given, top to bottom, over the full width; the last one takes
// what is left when `fillLast`.
void GuildStack(HFrame frame, const u32* ids, u32 count, float w, float h, bool fillLast);
float GuildStackHeight(HFrame frame, const u32* ids, u32 count, float w);
// A scrolling view made as child `id` whose content has procedure `listProc`; the content.
HFrame GuildMakeList(HFrame parent, u32 id, u32 viewStyle, FrProc listProc, u32 listStyle);
HFrame GuildButton(HFrame parent, u32 style, u32 id, u32 text, const wchar* name);
// The cape display `tabard` shows the cape (null or out of range, GmCapeIsValid: hidden).
void GuildShowCape(HFrame tabard, const u32* cape);
// A confirmation box as child `id` (buttons texts 25 and 26), its user value the operation.
HFrame GuildConfirm(HFrame parent, u32 id, u32 style, const CodedString* text, u32 operation);
