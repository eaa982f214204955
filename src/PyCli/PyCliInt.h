// The party client's parts as they call each other.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "PyCli/PyCli.h"

struct PyCliKeyPos {
    u32 key;
    u32 position;
};

// One party (a block of the state's pool).
struct PyCliPartyRec {
    u32 id;
    Array<PyCliPlayerEntry> players;
    Array<PyCliHenchmanEntry> henchmen;
    Array<PyCliHeroEntry> heroes;
    Array<u32> minions;
    Array<PyCliMemberEntry> members;  // derived
    Array<PyCliKeyPos> byAgent;       // derived, sorted by agent id
    Array<PyCliKeyPos> byPlayer;      // derived, sorted by player number
    u32 extraCount;
    u32 dirty;
    u32 inList;     // PYCLI_LIST_*: the list the record is linked in
    ListLink link;  // incoming or outgoing list
};

enum : u32 {
    PYCLI_LIST_NONE = 0,
    PYCLI_LIST_INCOMING = 1,
    PYCLI_LIST_OUTGOING = 2,
    // Party ids travel as u16: the parties array never grows past this many slots.
    PYCLI_PARTY_ID_LIMIT = 0x10000,
};

struct PyCliPartyList {
    List<PyCliPartyRec> list;
    u32 count;
};

struct PyCliSearchTable {
    u32 ownId;
    Array<u32> outgoing;  // bit n: the own entry asked entry n
    Array<u32> incoming;  // bit n: entry n asked the own entry
    Array<PyCliSearchEntry*> entries;
};

struct PyCliCtx {
    u32 ctxFlags;  // bit 0: a registration list is cached
    // The party state.
    Array<PyCliBattleEntry*> battles;
    u32 flags;
    u32 status;
    PyCliPartyList incoming;
    PyCliPartyList outgoing;
    u32 busy;
    Array<PyCliPartyRec*> parties;
    PyCliPartyRec* receiving;
    PyCliPartyRec* own;
    u32 registration;
    Pool pool;
    // Player numbers of the own party's present players, oldest first.
    Array<u32> present;
    PyCliRegistrationList registrationList;
    PyCliSearchTable search;
};

enum : u32 {
    PYCLI_CTX_LIST_CACHED = 0x1,
};

PyCliCtx* PyCliGetCtx();
void PyCliPost(u32 code, const void* payload);
void PyCliPostWord(u32 code, u32 value);
void PyCliPostPair(u32 code, u32 a, u32 b);

// Parties.
PyCliPartyRec* PyCliPartyLookup(PyCliCtx* c, u32 partyId);
PyCliPartyRec* PyCliPartyNew(PyCliCtx* c, u32 partyId);
void PyCliPartyFree(PyCliCtx* c, PyCliPartyRec* p);
// The parties array holds at least id + 1 slots.
void PyCliPartyStore(PyCliCtx* c, PyCliPartyRec* p);
u32 PyCliPartyNoticeId(const PyCliCtx* c, const PyCliPartyRec* p);
void PyCliStateClear(PyCliCtx* c);
// A player entry of a party by player number: its index, or -1.
i32 PyCliPartyPlayerIndex(const PyCliPartyRec* p, u32 player);
void PyCliPresentRemove(PyCliCtx* c, u32 player, bool* wasNewest);

// Busy counter and error reports.
void PyCliBusyEnter(PyCliCtx* c);
void PyCliBusyLeave(PyCliCtx* c);
void PyCliPostError(u32 notice, u32 code);
void PyCliJoinResult(u32 code);

// Battle entries.
void PyCliBattleStore(PyCliCtx* c, const PyCliBattleEntry& e);
void PyCliBattleFreeAll(PyCliCtx* c);

// The search table.
void PyCliSearchClear(PyCliSearchTable* t);
void PyCliSearchFree(PyCliSearchTable* t);
void PyCliSearchOnEntry(const PyCliSearchEntry& e);
void PyCliSearchOnOwn(u32 id);
void PyCliSearchOnRemoved(u32 id);
void PyCliSearchOnValues(u32 id, u32 c, u32 d);
void PyCliSearchOnCategory(u32 id, u32 category, u32 b);
void PyCliSearchOnRequestAdded(u32 from, u32 to);
void PyCliSearchOnRequestRemoved(u32 from, u32 to);

// Senders: false (nothing sent) without a game connection.
bool PyCliSendEmpty(u32 code);
bool PyCliSendWord(u32 code, u32 value);
bool PyCliSendName(u32 code, const wchar* name);
bool PyCliSendJoin(u32 index, const wchar* text);
bool PyCliSendRegister(u32 mapId, u32 value, u32 option);
bool PyCliSendSearchPost(u32 category, const wchar* text, u32 id);
bool PyCliSendGuildHall(const u8 guildId[16], u32 option);
bool PyCliSendTravelMap(u32 mapId, u32 region, u32 district, u32 language, u32 option);
// The mission client's tournament notice, through the calls it registered.
void PyCliMissionTournamentUpdate();
