// The guild client's parts as they call each other.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "GuCli/GuCli.h"

// Lays out the state that the guild client's parts share and declares the calls they make on each
// other. A single GuCliCtx holds every part, and most functions here take it as their first
// argument, while the public queries fetch it with GuCliGetCtx. Guild records are indexed by guild
// id, invitations and members by slot number, and hashes serve the lookups by identifier or name.
// Code that changes a part must keep its arrays, hashes and counters in step.
struct GuCliGuildTable {
    Array<GuCliGuild*> byId;
    Pool pool;
    Hash<GuCliGuild> byGuid;
    u32 markedId;  // kept across clears
};

// The list and byGuid hold the same entries, and a leader sits at the head of the list. The own
// entry is in neither, so code that walks the list must treat it separately.
struct GuCliAlliance {
    GuCliAllianceEntry* own;
    List<GuCliAllianceEntry> list;
    Hash<GuCliAllianceEntry> byGuid;
};

struct GuCliLocationList {
    Array<GuCliLocationEntry> entries;
    u32 kindCounts[2];
    // Set to 1 when the context is created, although the rest of the list starts at zero.
    u32 complete;
    u32 endByte;
    u32 endWord;
};

// A used slot holds an entry; an emptied one holds null and has its number in free. Each counter
// equals the number of held entries of its kind, and kind indexes counts directly, so it must stay
// below GUCLI_INVITE_KINDS.
struct GuCliInvitations {
    Array<GuCliInvitation*> slots;  // slot 0 reserved
    Array<u32> free;                // freed slots, the last freed on top
    u32 counts[GUCLI_INVITE_KINDS];
};

struct GuCliMembers {
    Array<GuCliMember*> slots;  // slot 0 reserved
    Array<u32> free;
    Hash<GuCliMember> byName;
    u32 count;
    u32 kindCounts[GUCLI_MEMBER_KINDS];
};

// One bit per field, so several can be noted at once: 0x5 stands for display and status together.
// valueA has no bit.
enum : u32 {
    GUCLI_PENDING_DISPLAY = 0x1,
    GUCLI_PENDING_NOTE = 0x2,
    GUCLI_PENDING_STATUS = 0x4,
    GUCLI_PENDING_KIND = 0x8,
};

struct GuCliPendingUpdate {
    u32 flags;
    wchar displayName[GUCLI_PERSON_CHARS];
    wchar note[GUCLI_NOTE_CHARS];
    u32 valueA;
    u32 kind;
    u32 status;
};

// Built in zeroed memory, so a member whose empty state is not zero, such as hallMap, must be set
// in Create. What the parts own is freed in Destroy before the destructor runs.
struct GuCliCtx {
    GuCliAlliance alliance;
    wchar characterName[GUCLI_PERSON_CHARS];
    u32 infoComplete;
    // 0 means no guild. GuCliGuildFind puts this value in place of an id of 0.
    u32 playerGuildId;
    // Survives GuCliInstanceBegin and GuCliReset, which zero the id and the rank but not this.
    u8 playerGuid[16];
    u32 hallMap;
    wchar motd[GUCLI_MOTD_CHARS];
    wchar author[GUCLI_PERSON_CHARS];
    u32 rank;
    u32 travelWord;
    GuCliLocationList locations;
    Array<GuCliHistoryEntry*> history;
    GuCliGuildTable guilds;
    GuCliInvitations invitations;
    GuCliMembers members;
    // The one part held by pointer, null at creation.
    GuCliPendingUpdate* pending;
};

GuCliCtx* GuCliGetCtx();
// The payload's shape depends on the code: an added alliance entry or invitation comes as the
// address of a pointer, GuCliPostWord sends the address of a u32, and the cleared notices send
// null.
void GuCliPost(u32 code, const void* payload);
void GuCliPostWord(u32 code, u32 value);
void GuCliClearAll(GuCliCtx* c);
// The player's guild state emptied (messages 0x11C and 0x134).
void GuCliLeaveGuild(GuCliCtx* c);

// Guild records.
GuCliGuild* GuCliGuildFind(GuCliCtx* c, u32 id);  // by id; 0 is the player's guild
GuCliGuild* GuCliGuildFindGuid(GuCliCtx* c, const u8 guid[16]);
GuCliGuild* GuCliGuildSetShort(GuCliCtx* c, u32 id, const u8 guid[16], const wchar* name, const wchar* tag, u32 level,
                               const u32 cape[GUCLI_CAPE_FIELDS], u32 allegiance, u32 score, u32 flagByte);
// The three numbers come in the order C, B, A. All are u32, so swapped arguments would compile
// unnoticed.
GuCliGuild* GuCliGuildSetFull(GuCliCtx* c, u32 id, const u8 guid[16], const wchar* name, const wchar* tag, u32 level,
                              u32 territory, const u32 cape[GUCLI_CAPE_FIELDS], u32 allegiance, u32 score, u32 numberC,
                              u32 numberB, u32 numberA, u32 flagByte);
// Leaves the table usable for new records, while GuCliGuildTableFree also destroys its hash and
// pool.
void GuCliGuildTableClear(GuCliCtx* c);
void GuCliGuildTableFree(GuCliCtx* c);

// The alliance.
void GuCliAllianceInit(GuCliAlliance* a);
void GuCliAllianceAdd(GuCliCtx* c, u32 id, const u8 guid[16], u32 relation, u32 value);
// Takes an entry from the list, not the own one, and frees it, so the pointer is dead afterwards.
void GuCliAllianceRemove(GuCliCtx* c, GuCliAllianceEntry* e);
void GuCliAllianceClear(GuCliCtx* c);
// The guild's record must be in the table already. Posts no notice.
void GuCliAllianceSetOwn(GuCliCtx* c, u32 id);
void GuCliAllianceFree(GuCliCtx* c);     // every entry, the own one too; posts the emptied list
void GuCliAllianceRelease(GuCliCtx* c);  // the same without a notice (the context's end)
GuCliAllianceEntry* GuCliAllianceFindGuid(GuCliCtx* c, const u8 guid[16]);
void GuCliAllianceMarkGuild(GuCliCtx* c, GuCliGuild* g);

// The location list.
bool GuCliLocationAdd(GuCliCtx* c, u32 key, u32 value, const wchar* name, const wchar* tag, u32 kind, u32 word,
                      const u32 cape[GUCLI_CAPE_FIELDS]);
void GuCliLocationComplete(GuCliCtx* c, u32 word, u32 value);
void GuCliLocationFree(GuCliLocationList* l);

// The history.
void GuCliHistoryAdd(GuCliCtx* c, u32 time, const wchar* text);
void GuCliHistoryClear(GuCliCtx* c);

// Invitations.
void GuCliInvitationAdd(GuCliCtx* c, const u8 guid[16], u32 kind, u32 value1, u32 value2, u32 now, const wchar* inviter,
                        const wchar* guildName, const wchar* tag);
void GuCliInvitationRemove(GuCliCtx* c, const u8 guid[16], u32 kind);
void GuCliInvitationRemoveKind(GuCliCtx* c, u32 kind);
// The same removal as GuCliInvitationRemoveKind, but without a notice for each slot.
void GuCliInvitationDropKind(GuCliCtx* c, u32 kind);
void GuCliInvitationClear(GuCliCtx* c);
void GuCliInvitationFree(GuCliCtx* c);

// Members.
void GuCliMembersInit(GuCliMembers* m);
void GuCliMemberAdd(GuCliCtx* c, const wchar* name, const wchar* displayName, const wchar* sponsor, const wchar* note,
                    u32 valueA, u32 now, u32 date, u32 status, u32 kind);
void GuCliMemberRemove(GuCliCtx* c, const wchar* name);
void GuCliMembersClear(GuCliCtx* c);
void GuCliMembersFree(GuCliCtx* c);
GuCliPendingUpdate* GuCliPendingGet(GuCliCtx* c);
void GuCliPendingApply(GuCliCtx* c, const wchar* name);
void GuCliPendingFree(GuCliCtx* c);

// Senders: false (nothing sent) without a game connection.
bool GuCliSendNameRequest(u32 code, u32 t, const wchar* name);
bool GuCliSendInvite(u32 t, const wchar* name, u32 kind);
bool GuCliSendInvitationAnswer(u32 code, u32 t, const u8 guid[16], u32 kind);
bool GuCliSendGuildIndex(u32 t, u32 guildId);
bool GuCliSendTransactionOnly(u32 code, u32 t);
bool GuCliSendMotd(u32 t, const wchar* text);
bool GuCliSendNamedC6(u32 t, u32 kind, const wchar* name);
