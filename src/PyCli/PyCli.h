// The party client: the player's own party and every other party the party service
// describes (players, henchmen, heroes, minions), the invitation lists, the party state
// flags, the battle-guide entries, the registration list and the party-search table. The
// party, search and battle windows read it through the queries and act through the requests
// below; every change is told by a notice. A party is addressed by its PartyId; 0 addresses
// the own party, and every notice reports the own party as 0. Game thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    PYCLI_NAME_CHARS = 20,          // character names (wstr[20])
    PYCLI_BATTLE_NAME_CHARS = 32,   // battle entry names and search texts (wstr[32])
    PYCLI_JOIN_TEXT_CHARS = 64,     // join texts (wstr[64])
    PYCLI_SERVER_TEXT_CHARS = 122,  // server texts (wstr[122])
    PYCLI_MAP_NONE = 877,           // the map of PyCliRegister
    PYCLI_ERROR_CODES = 80,         // codes of the first error table
    PYCLI_RESULT_CODES = 8,         // codes of the second result table

    // Request codes of the first error table as the local checks compute them.
    PYCLI_CODE_SENT = 80,
    PYCLI_CODE_PENDING = 2,
    PYCLI_CODE_NOT_NOW = 42,
    PYCLI_CODE_LEADER_ONLY = 55,

    // Flags of the party state.
    PYCLI_FLAG_LOBBY_PENDING = 0x1,
    PYCLI_FLAG_WITHDRAW_PENDING = 0x2,
    PYCLI_FLAG_JOIN_PENDING = 0x4,
    PYCLI_FLAG_REGISTRATION_MARK = 0x8,
    PYCLI_FLAG_HARD_MODE = 0x10,
    PYCLI_FLAG_OFFER = 0x20,
    PYCLI_FLAG_LOBBY_OPEN = 0x40,
    PYCLI_FLAG_LEADER = 0x80,
    PYCLI_FLAG_OBSERVED_PARTY = 0x100,
    PYCLI_FLAGS_PENDING = 0x7,

    // Kinds of a member entry.
    PYCLI_MEMBER_PLAYER = 0,
    PYCLI_MEMBER_AGENT = 1,

    // Notices (payload records in the comments; a party id is 0 for the own party).
    PYCLI_NOTICE_MESSAGE_BOX = 0x100000A7,       // {const CodedString* text}: the mission client's message box
    PYCLI_NOTICE_OWN_PARTY = 0x10000111,         // PyCliPair {party id as received, leader}
    PYCLI_NOTICE_PRESENT_PLAYER = 0x10000112,    // PyCliPresentNotice
    PYCLI_NOTICE_BATTLE_ENTRIES = 0x10000113,    // none
    PYCLI_NOTICE_LOBBY_REFUSED = 0x10000114,     // PyCliErrorNotice
    PYCLI_NOTICE_LOBBY = 0x10000115,             // {u32 open}
    PYCLI_NOTICE_ERROR = 0x10000116,             // PyCliErrorNotice
    PYCLI_NOTICE_HARD_MODE = 0x10000117,         // {u32 on}
    PYCLI_NOTICE_HENCHMAN_ADDED = 0x10000118,    // PyCliEntryNotice (PyCliHenchmanEntry)
    PYCLI_NOTICE_HENCHMAN_REMOVED = 0x10000119,  // PyCliPair {party id, agent id}
    PYCLI_NOTICE_HENCHMEN_CLEARED = 0x1000011A,  // {u32 party id}
    PYCLI_NOTICE_HERO_ADDED = 0x1000011B,        // PyCliEntryNotice (PyCliHeroEntry)
    PYCLI_NOTICE_HERO_REMOVED = 0x1000011C,      // PyCliHeroRemovedNotice
    PYCLI_NOTICE_INCOMING_ADDED = 0x1000011D,    // {u32 party id}
    PYCLI_NOTICE_OUTGOING_ADDED = 0x1000011E,    // {u32 party id}
    PYCLI_NOTICE_LEADER = 0x1000011F,            // none
    PYCLI_NOTICE_PLAYER_ADDED = 0x10000120,      // PyCliEntryNotice (PyCliPlayerEntry)
    PYCLI_NOTICE_PLAYER_STATUS0_SET = 0x10000121,
    PYCLI_NOTICE_PLAYER_STATUS2_CLEARED = 0x10000122,
    PYCLI_NOTICE_PLAYER_STATUS0_CLEARED = 0x10000123,
    PYCLI_NOTICE_PLAYER_STATUS2_SET = 0x10000124,
    PYCLI_NOTICE_PLAYER_REMOVED = 0x10000125,     // PyCliPair {party id, player number}
    PYCLI_NOTICE_PLAYER_MARK = 0x10000126,        // PyCliEntryNotice (PyCliPlayerEntry)
    PYCLI_NOTICE_BUSY = 0x10000127,               // {u32 busy}
    PYCLI_NOTICE_OBSERVED_PARTY = 0x10000128,     // none
    PYCLI_NOTICE_WITHDRAW_REFUSED = 0x10000129,   // PyCliErrorNotice
    PYCLI_NOTICE_SERVER_TEXT = 0x1000012A,        // PyCliTextNotice
    PYCLI_NOTICE_REGISTRATION_LIST = 0x1000012B,  // {const PyCliRegistrationList*}
    PYCLI_NOTICE_OFFER = 0x1000012C,              // none
    PYCLI_NOTICE_REGISTERED = 0x1000012D,         // {u32 registered}
    PYCLI_NOTICE_LIST_REMOVED = 0x1000012E,       // PyCliPair {party id, reason 0-3}
    PYCLI_NOTICE_EXTRA_COUNT = 0x1000012F,        // PyCliPair {party id, count}
    PYCLI_NOTICE_JOIN_RESULT = 0x10000137,        // PyCliJoinNotice
    PYCLI_NOTICE_MINION_ADDED = 0x10000138,       // PyCliEntryNotice (u32 agent id)
    PYCLI_NOTICE_MINION_REMOVED = 0x10000139,     // PyCliPair {party id, agent id}
    PYCLI_NOTICE_RESULT = 0x1000013B,             // PyCliErrorNotice {code 0-7, text}

    // Notices of the search table.
    PYCLI_NOTICE_SEARCH_ADDED = 0x10000130,     // {const PyCliSearchEntry*}
    PYCLI_NOTICE_SEARCH_OWN = 0x10000131,       // {u32 own entry id}
    PYCLI_NOTICE_SEARCH_REMOVED = 0x10000132,   // {u32 entry id}
    PYCLI_NOTICE_SEARCH_CHANGED = 0x10000133,   // PyCliSearchChangedNotice
    PYCLI_NOTICE_SEARCH_INCOMING = 0x10000134,  // {u32 entry id}: that entry asked the own one
    PYCLI_NOTICE_SEARCH_ENDED = 0x10000135,     // {u32 entry id}: a request between it and the own entry ended
    PYCLI_NOTICE_SEARCH_OUTGOING = 0x10000136,  // {u32 entry id}: the own entry asked that one
};

// Entries of a party.
struct PyCliPlayerEntry {
    u32 player;   // the character client's player number
    u32 agentId;  // the player's character in the current instance, 0 until reported
    u32 status;   // bit 0, bit 1 the mark, bit 2
};
struct PyCliHenchmanEntry {
    u32 agentId;
    wchar name[PYCLI_NAME_CHARS];
    u32 valueA;
    u32 valueB;
};
struct PyCliHeroEntry {
    u32 agentId;
    u32 owner;  // player number of the hero's owner
    u32 valueA;
    u32 reserved[2];
    u32 valueB;
};
struct PyCliMemberEntry {
    u32 position;  // its own position in the member list
    u32 kind;      // PYCLI_MEMBER_*
    u32 key;       // player number (players), agent id (heroes, henchmen, minions)
};
struct PyCliBattleEntry {
    u32 index;
    u32 type;
    wchar name[PYCLI_BATTLE_NAME_CHARS];
    u32 value;
    u32 smallValue;
    u32 key;  // 0 none; for types 6-8 a tournament of the mission client
};
struct PyCliRegistrationTriple {
    u32 values[3];
};
struct PyCliRegistrationList {
    Array<u32> values;
    Array<PyCliRegistrationTriple> triples;
};
struct PyCliSearchEntry {
    u32 id;
    u32 category;
    u32 valueB;
    u32 district;
    u32 region;
    u32 valueC;
    u32 valueD;
    wchar text[PYCLI_BATTLE_NAME_CHARS];
    wchar leaderName[PYCLI_NAME_CHARS];
    u32 valueE;
    u32 valueF;
    u32 valueG;
    u32 valueH;
};

// Notice payloads.
struct PyCliPair {
    u32 a;
    u32 b;
};
struct PyCliEntryNotice {
    u32 partyId;
    const void* entry;  // valid during the notice only
};
struct PyCliErrorNotice {
    u32 code;
    const CodedString* text;
};
struct PyCliJoinNotice {
    u32 code;
    u32 kind;
    const CodedString* text;
};
struct PyCliTextNotice {
    const wchar* text;
    u32 flag;
    u32 value;
};
struct PyCliPresentNotice {
    u32 player;
    u32 agentId;
    u32 clearedPlayer;
};
struct PyCliHeroRemovedNotice {
    u32 partyId;
    u32 agentId;
    u32 owner;
    u32 valueA;
};
struct PyCliSearchChangedNotice {
    const PyCliSearchEntry* entry;
    u32 mask;  // 0 replaced, 1 values C and D, 2 value B, 4 category
};

// What the party client asks of the mission client, which sits above it and registers these
// when it starts; unset, there is no map and no tournament.
struct PyCliMissionCalls {
    u32 (*getMapId)();
    bool (*tournamentExists)(u32 key);
    u32 (*tournamentEntryValue)(u32 key);
    void (*tournamentUpdateNotice)();
};
void PyCliSetMissionCalls(const PyCliMissionCalls& calls);

// ---- queries (0 or null for a party the client does not hold) ----
u32 PyCliGetParty();
u32 PyCliPartyGetPlayerCount(u32 partyId);
u32 PyCliPartyGetHenchmanCount(u32 partyId);
u32 PyCliPartyGetHeroCount(u32 partyId);
u32 PyCliPartyGetMinionCount(u32 partyId);
const PyCliPlayerEntry* PyCliPartyGetPlayer(u32 partyId, u32 i);
const PyCliHenchmanEntry* PyCliPartyGetHenchman(u32 partyId, u32 i);
const PyCliHeroEntry* PyCliPartyGetHero(u32 partyId, u32 i);
const u32* PyCliPartyGetMinion(u32 partyId, u32 i);
u32 PyCliPartyGetExtraCount(u32 partyId);
u32 PyCliPartyFindPlayer(u32 partyId, u32 player, u32* index);
u32 PyCliPartyFindHenchman(u32 partyId, u32 agentId, u32* index);
u32 PyCliPartyFindHero(u32 partyId, u32 agentId, u32* owner);
// The player's mark (status bit 1); 1 for a party the client does not hold, 0 (logged) for a
// player the party does not hold.
u32 PyCliPartyIsPlayerMarked(u32 partyId, u32 player);
const PyCliMemberEntry* PyCliPartyGetMember(u32 partyId, u32 i);
const PyCliMemberEntry* PyCliPartyFindMemberByAgent(u32 partyId, u32 agentId);
const PyCliMemberEntry* PyCliPartyFindMemberByPlayer(u32 partyId, u32 player);
// Whether a character is in the player's own party: an NPC by its agent (player 0), a player
// by its player number.
u32 PyCliIsOwnPartyMember(u32 agent, u32 player);
const PyCliPlayerEntry* PyCliGetPresentPlayer(u32 i);  // 0 = the newest
void PyCliListIncomingParties(Array<u32>* out);
void PyCliListOutgoingParties(Array<u32>* out);
u32 PyCliIsPlayerInOutgoing(u32 player);
bool PyCliIsLeader();
bool PyCliIsHardMode();
bool PyCliIsInLobby();
bool PyCliHasObservedParty();
bool PyCliIsBusy();
bool PyCliIsRegistered();
bool PyCliIsRegistrationLocked();
bool PyCliIsRequestPending();
u32 PyCliGetFlags();
u32 PyCliGetStatusWord();
const PyCliBattleEntry* PyCliGetBattleEntry(u32 index);
const PyCliBattleEntry* PyCliNextBattleEntry(u32* cursor);

// ---- requests (each sends at most one message; the own party must exist where noted) ----
void PyCliOpenLobby();   // own party
void PyCliCloseLobby();  // own party
void PyCliRequestRegistrationList();
void PyCliSetHardMode(u8 on);                        // own party
void PyCliAcceptParty(u32 partyId);                  // own party; the party must be incoming
void PyCliCancelPartyInvite(u32 partyId);            // own party; the party must be outgoing
void PyCliDeclineParty(u32 partyId);                 // own party; the party must be incoming
void PyCliInvitePlayer(u32 player);                  // own party
void PyCliAddHenchman(u32 agentId);                  // own party
void PyCliInviteByName(const wchar* name);           // own party
void PyCliLeaveParty();                              // own party
void PyCliWithdrawRegistration();                    // own party
void PyCliJoinBattle(u32 index, const wchar* text);  // own party
void PyCliJoinBattleByKey(u32 key);                  // own party
void PyCliRegister(u8 option);
void PyCliRegisterForMap(u32 mapId, u32 value, u8 option);
void PyCliAcceptOffer();
void PyCliKickPlayer(u32 player);     // own party
void PyCliKickHenchman(u32 agentId);  // own party
void PyCliSetMarked(u8 on);           // own party
void PyCliTravelGuildHall(const u8 guildId[16], u8 option);
void PyCliTravelMap(u32 mapId, u8 region, u16 district, u8 language, u8 option);
void PyCliTravelDefault(u8 option);

// ---- the character client's and the agent view's calls ----
void PyCliSetPlayerAgent(u32 player, u32 agentId);
void PyCliPartyAddMinion(u32 partyId, u32 agentId);
void PyCliPartyRemoveMinion(u32 partyId, u32 agentId);

// ---- texts of the two code tables ----
const CodedString* PyCliErrorText(u32 code);
const CodedString* PyCliResultText(u32 code);

// ---- the party-search table ----
u32 PyCliSearchGetOwnId();
const PyCliSearchEntry* PyCliSearchFindEntry(u32 id);
const PyCliSearchEntry* PyCliSearchNextEntry(u32* cursor);
u32 PyCliSearchHasIncoming(u32 id);
u32 PyCliSearchHasOutgoing(u32 id);
void PyCliSearchPost(u8 category, const wchar* text, u32 id);
void PyCliSearchWithdraw();
void PyCliSearchRequest(u32 id);
void PyCliSearchCancelRequest(u32 id);
void PyCliSearchSetCategory(u8 category);

// Drops what the party service sent in the game-server session (the status word stays).
void PyCliReset();

// Context of property slot 19 and the formats of the game channel; a static initialiser
// calls both before start-up (a channel made again after the session dropped it needs
// PyCliRegisterFormats once more).
void PyCliRegisterContext();
void PyCliRegisterFormats();
