// The guild client: the player's guild (its GuildId, 16-byte identifier, the player's rank,
// the guild hall's map, the message of the day), every guild record the server describes,
// the player's alliance, the location holders of the world map, the guild's history, the
// invitations the player holds and the member roster. The guild window, the world map and
// name labels read it through the queries below; the server's messages change it and each
// change is told by a notice. Guild id 0 in a query means the player's guild. Game thread
// only.
#pragma once
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    GUCLI_NAME_CHARS = 32,    // guild names (wstr[32])
    GUCLI_TAG_CHARS = 5,      // tags as the model keeps them (4 characters)
    GUCLI_PERSON_CHARS = 20,  // character and member names (wstr[20])
    GUCLI_NOTE_CHARS = 64,    // member notes and history texts (wstr[64])
    GUCLI_MOTD_CHARS = 256,   // the message of the day (wstr[256])
    GUCLI_CAPE_FIELDS = 7,
    GUCLI_HALL_NONE = 877,  // no guild hall map
    GUCLI_TERRITORY_NONE = 7,
    GUCLI_ALLEGIANCE_NONE = 4,
    GUCLI_RANK_LEADER = 5,
    GUCLI_LEVEL_CAPE = 20,  // the cape shows from this level
    GUCLI_LEVEL_HALL = 40,  // the guild hall counts from this level

    // Flags of a guild record.
    GUCLI_GUILD_IN_ALLIANCE = 0x1,
    GUCLI_GUILD_FULL = 0x2,
    GUCLI_GUILD_MARK = 0x4,
    GUCLI_GUILD_MARKED = 0x8,

    // Invitation kinds.
    GUCLI_INVITE_ALLIANCE = 0,
    GUCLI_INVITE_GUEST = 1,
    GUCLI_INVITE_MEMBER = 2,
    GUCLI_INVITE_KINDS = 3,
    GUCLI_MEMBER_KINDS = 6,  // 3 member, 4 officer, 5 leader; 1-2 not yet full members

    // Result codes the client itself reports in GUCLI_NOTICE_RESULT.
    GUCLI_RESULT_RANK = 25,
    GUCLI_RESULT_NO_INVITATION = 17,

    // Notices.
    GUCLI_NOTICE_ALLIANCE_ADDED = 0x100000C5,    // {const GuCliAllianceEntry*}
    GUCLI_NOTICE_ALLIANCE_REMOVED = 0x100000C6,  // {u32 guild id}
    GUCLI_NOTICE_ALLIANCE_CLEARED = 0x100000C7,  // none
    GUCLI_NOTICE_JOINED = 0x100000C8,            // GuCliJoinedNotice
    GUCLI_NOTICE_CLEARED = 0x100000C9,           // none: the player's guild state was cleared
    GUCLI_NOTICE_LOCATIONS = 0x100000CA,         // none: a location list is complete
    GUCLI_NOTICE_INFO_COMPLETE = 0x100000CB,     // none
    GUCLI_NOTICE_RANK = 0x100000CC,              // {u32 rank}
    GUCLI_NOTICE_FULL_RECORD = 0x100000CD,       // {u32 guild id}
    GUCLI_NOTICE_SHORT_RECORD = 0x100000CE,      // {u32 guild id}
    GUCLI_NOTICE_NUMBER_C = 0x100000CF,          // {u32 number C}
    GUCLI_NOTICE_HISTORY = 0x100000D0,           // {const GuCliHistoryEntry*}
    GUCLI_NOTICE_ALLEGIANCE = 0x100000D1,        // {u32 code, u32 score}
    GUCLI_NOTICE_INVITATION = 0x100000D2,        // {const GuCliInvitation*}
    GUCLI_NOTICE_INVITATION_GONE = 0x100000D3,   // {u32 slot}
    GUCLI_NOTICE_LEVEL = 0x100000D4,             // {u32 guild id, u32 level}
    GUCLI_NOTICE_MEMBER_ADDED = 0x100000D5,      // {const wchar* name}
    GUCLI_NOTICE_MEMBER_REMOVED = 0x100000D6,    // {u32 slot}
    GUCLI_NOTICE_MEMBER_CHANGED = 0x100000D7,    // GuCliMemberChangedNotice
    GUCLI_NOTICE_HALL = 0x100000D8,              // {u32 hall map id}
    GUCLI_NOTICE_MOTD = 0x100000D9,              // GuCliMotdNotice
    GUCLI_NOTICE_NUMBER_A = 0x100000DA,          // {u32 number A}
    GUCLI_NOTICE_NUMBER_B = 0x100000DB,          // {u32 number B}
    GUCLI_NOTICE_RESULT = 0x100000DC,            // {u32 transaction, u32 result code}
    GUCLI_NOTICE_137 = 0x100000DD,               // none: message 0x137
};

// A guild record.
struct GuCliGuild {
    u8 guid[16];
    u32 id;
    u32 numberA;
    u32 level;
    wchar name[GUCLI_NAME_CHARS];
    u32 numberB;
    u32 allegiance;
    u32 score;
    u32 numberC;
    wchar tag[GUCLI_TAG_CHARS];
    u32 flags;
    u32 cape[GUCLI_CAPE_FIELDS];
    u32 territory;
    HashLinks byGuid;
};

struct GuCliAllianceEntry {
    u32 guildId;
    u32 value;
    u32 relation;  // 3 marks the leader
    u8 guid[16];
    ListLink link;
    HashLinks byGuid;
};

struct GuCliLocationEntry {
    u32 key;
    u32 value;
    u32 kind;  // 0 or 1
    u32 word;
    wchar name[GUCLI_NAME_CHARS];
    wchar tag[GUCLI_TAG_CHARS];
    u32 cape[GUCLI_CAPE_FIELDS];
};

struct GuCliHistoryEntry {
    u32 time;
    wchar text[GUCLI_NOTE_CHARS];  // a coded string
    u32 sequence;
};

struct GuCliInvitation {
    wchar guildName[GUCLI_NAME_CHARS];
    wchar tag[GUCLI_TAG_CHARS];
    wchar inviter[GUCLI_NAME_CHARS];
    u32 value1;
    u32 value2;
    u32 time;  // TimeGetMs at arrival
    u32 slot;
    u32 kind;  // GUCLI_INVITE_*
    u8 guid[16];
};

struct GuCliMemberData {
    wchar name[GUCLI_PERSON_CHARS];  // the key (case-sensitive)
    wchar displayName[GUCLI_PERSON_CHARS];
    wchar sponsor[GUCLI_PERSON_CHARS];
    wchar note[GUCLI_NOTE_CHARS];
    u32 valueA;
    u32 receivedTime;  // TimeGetMs when the record or its status last changed
    u32 date;
    u32 kind;
    u32 status;
    u32 slot;
};

struct GuCliMember {
    GuCliMemberData data;
    HashLinks byName;
};

// Notice payloads.
struct GuCliJoinedNotice {
    const wchar* name;
    const wchar* tag;
    u32 cape[GUCLI_CAPE_FIELDS];
};
struct GuCliMemberChangedNotice {
    const wchar* name;
    u32 previousTime;
    u32 previousStatus;
};
struct GuCliMotdNotice {
    const wchar* text;
    const wchar* author;  // an empty text when the message is empty
};
struct GuCliResultNotice {
    u32 transaction;
    u32 result;
};

// ---- queries ----
u32 GuCliGetPlayerGuildId();
const u8* GuCliGetPlayerGuildGuid();
u32 GuCliGetPlayerRank();
u32 GuCliGetGuildHallMap();
u32 GuCliGetTravelWord();
u32 GuCliIsGuildInfoComplete();
const wchar* GuCliGetGuildCharacterName();
const wchar* GuCliGetMotd();
const wchar* GuCliGetMotdAuthor();
const wchar* GuCliGuildGetName(u32 id);
const wchar* GuCliGuildGetTag(u32 id);
const u32* GuCliGuildGetCape(u32 id);
u32 GuCliGuildGetLevel(u32 id);
void GuCliGuildGetAllegiance(u32 id, u32* code, u32* score);
u32 GuCliGuildGetNumberA(u32 id);
u32 GuCliGuildGetNumberB(u32 id);
u32 GuCliGuildGetNumberC(u32 id);
u32 GuCliGuildGetTerritory(u32 id);
u32 GuCliGuildInAlliance(u32 id);
u32 GuCliGuildHasMark(u32 id);
u32 GuCliGetMarkedGuildId();
u32 GuCliAllianceGetLeaderId();
bool GuCliIsAllianceLeader();
void GuCliGetAllianceAllegiance(u32* code, u32* score);
const u8* GuCliAllianceGetGuildGuid(u32 id);
u32 GuCliAllianceGetRelation(u32 id);
const GuCliAllianceEntry* GuCliAllianceNext(const GuCliAllianceEntry* entry);
const GuCliLocationEntry* GuCliLocationGet(u32 key);
u32 GuCliLocationGetEndByte();
// The u32 of the last location end message: the count the world map compares with a
// contested map's threshold to tell its side.
u32 GuCliGetSideCounter();
const GuCliHistoryEntry* GuCliHistoryGet(u32 index);
const GuCliInvitation* GuCliInvitationGet(u32 slot);
const u8* GuCliInvitationGetGuid(u32 slot);
u32 GuCliInvitationCount(u32 kind);
// The next invitation held in a slot at or after the cursor's (a slot number starting at 0); the
// cursor moves past it; null at the end.
const GuCliInvitation* GuCliInvitationNext(u32* cursor);
const GuCliMemberData* GuCliMemberGet(u32 slot);
const GuCliMember* GuCliMemberNext(u32* cursor);
const GuCliMemberData* GuCliMemberNextData(u32* cursor);
u32 GuCliMemberCountSenior();

// ---- module operations of the mission client ----
// At every instance start: the player's guild id and rank are 0 until the server sends them.
void GuCliInstanceBegin();
// The call that names the own character (the mission client registers it when it starts).
void GuCliSetCharacterNameCall(const wchar* (*name)());
// At the end of a game-server session.
void GuCliReset();
// Before a resumed travel: clears all guild state and posts GUCLI_NOTICE_CLEARED.
void GuCliPrepareTravel();

// ---- requests (t: the guild window's transaction number) ----
void GuCliRequestMemberBA(const wchar* member, u32 t);
void GuCliRequestMemberBB(const wchar* member, u32 t);
void GuCliRequestLeaveGuild(u32 t);
void GuCliInvitationAccept(u32 slot, u32 t);
void GuCliRequestInviteGuild(const wchar* guildName, u32 t);
void GuCliInvitationDecline(u32 slot, u32 t);
void GuCliRequestInviteGuest(const wchar* player, u32 t);
void GuCliRequestInviteMember(const wchar* player, u32 t);
void GuCliRequestMemberBF(const wchar* member, u32 t);
void GuCliRequestAllianceGuild(u32 guildId, u32 t);
void GuCliRequestMemberC1(const wchar* member, u32 t);
void GuCliRequestLeaveAlliance(u32 t);
void GuCliRequestMemberC4(const wchar* member, u32 t);
void GuCliRequestNamedC6Kind0(const wchar* name, u32 t);
void GuCliRequestNamedC6Kind2(const wchar* name, u32 t);
void GuCliSetMotd(const wchar* text, u32 t);

// Context of property slot 15 and the formats of the game channel; a static initialiser
// calls both before start-up (a channel made again after the session dropped it needs
// GuCliRegister once more).
void GuCliContextInit();
void GuCliRegister();
