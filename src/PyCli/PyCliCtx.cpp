// The party client's context in property slot 19: its life and reset, the state flags, the
// busy counter, the error and result texts and the battle-guide entries.
#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "PyCli/PyCliInt.h"

namespace {

// Keeps the party client's one PyCliCtx in a property slot and offers the shared helpers that work
// on it. CreateSlot builds it, PyCliGetCtx hands it out, and both PyCliReset and DestroySlot go
// through PyCliStateClear to give the party state back. Changes leave as notices through the
// PyCliPost helpers. Calls to the mission client run through s_missionCalls, whose pointers are
// null until PyCliSetMissionCalls fills them; until then the lookups fall back to "no map" and "no
// tournament".
PyCliMissionCalls s_missionCalls = {};

const char kSrc[] = "PyCliParty";

void InitList(PyCliPartyList* l) {
    l->list.Construct();
    // The links sit inside PyCliPartyRec, so the list must know their offset before the first
    // record is linked.
    l->list.SetLinkOffset((i32)offsetof(PyCliPartyRec, link));
    l->count = 0;
}

void* CreateSlot() {
    void* block = MemAlloc(sizeof(PyCliCtx), MEM_FLAG_ZERO, kSrc, __LINE__);
    // The empty parentheses value-initialise the context, so plain members such as busy, own and
    // receiving start at zero.
    PyCliCtx* c = new (block) PyCliCtx();
    InitList(&c->incoming);
    InitList(&c->outgoing);
    c->registrationList.triples.InitGrow21();
    return c;
}

void DestroySlot(void* object) {
    PyCliCtx* c = (PyCliCtx*)object;
    PyCliSearchFree(&c->search);
    c->registrationList.values.FreeStorage();
    c->registrationList.triples.FreeStorage();
    // Runs before the destructor because the party records are blocks of the context's pool, which
    // must still exist while they are freed.
    PyCliStateClear(c);
    c->~PyCliCtx();
    MemFree(c);
}

// The context factory of slot 19 and the formats, both before start-up; the character
// client hands over the agents of party players and asks who is in the own party.
struct PyCliStatic {
    PyCliStatic() {
        PyCliRegisterContext();
        PyCliRegisterFormats();
        ChCliSetPartyAgentHook(PyCliSetPlayerAgent);
        ChCliSetPartyMemberHook(PyCliIsOwnPartyMember);
        ChCliSetPartyMinionHooks(PyCliPartyAddMinion, PyCliPartyRemoveMinion);
    }
} s_static;

// The first error table (100298: no text of its own) and the second result table.
const u32 kErrorTexts[PYCLI_ERROR_CODES] = {
    59896, 63117,  100298, 2582,  2583,  2584,  62668, 55090, 55091,  2585,   2587,  2588,  2589,  62670, 2590,  2591,
    59836, 59837,  61676,  59897, 64065, 64066, 64067, 61677, 59898,  59838,  59899, 61678, 59900, 64903, 68607, 80958,
    2592,  100298, 2593,   2594,  2595,  2596,  2597,  2598,  100298, 100298, 2599,  2600,  75274, 77637, 2601,  2602,
    2603,  2604,   2605,   2606,  2607,  2608,  2609,  2610,  2611,   2612,   2613,  2614,  2615,  57807, 57808, 2616,
    51802, 2617,   51803,  2618,  57809, 2619,  82876, 83575, 83576,  85987,  88098, 88099, 89153, 89154, 89155, 89156,
};
const u32 kResultTexts[PYCLI_RESULT_CODES] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};
const u32 kGenericErrorText = 2599;  // the text of code 42

}  // namespace

void PyCliRegisterContext() {
    PropSetCreator(PROP_SLOT_PARTY, CreateSlot);
    PropSetDestroyer(PROP_SLOT_PARTY, DestroySlot);
}

PyCliCtx* PyCliGetCtx() {
    PyCliCtx* c = (PyCliCtx*)PropGet(PROP_SLOT_PARTY);
    ED_ASSERT(c != nullptr, kSrc, __LINE__);
    return c;
}

void PyCliPost(u32 code, const void* payload) { FrPostNotice(code, (void*)payload, nullptr); }

void PyCliPostWord(u32 code, u32 value) {
    // The payload is the address of a local, valid only until this returns.
    u32 payload = value;
    FrPostNotice(code, &payload, nullptr);
}

void PyCliPostPair(u32 code, u32 a, u32 b) {
    PyCliPair payload = {a, b};
    FrPostNotice(code, &payload, nullptr);
}

// ---- life ----

void PyCliStateClear(PyCliCtx* c) {
    // Zeroed directly instead of through PyCliBusyLeave, so no busy notice goes out from here.
    c->busy = 0;
    c->own = nullptr;
    c->flags = 0;
    c->registration = 0;
    // A party still being described is handed to PyCliPartyStore only when its description ends,
    // so it is freed through its own pointer.
    if (c->receiving) PyCliPartyFree(c, c->receiving);
    c->receiving = nullptr;
    for (u32 i = 0; i < c->parties.count; i++)
        if (c->parties.data[i]) PyCliPartyFree(c, c->parties.data[i]);
    c->parties.FreeStorage();
    // The counts are kept beside the lists, not derived from them, and need their own reset.
    c->incoming.count = 0;
    c->outgoing.count = 0;
    PyCliBattleFreeAll(c);
    c->battles.FreeStorage();
    // Rebuilt in place once the records are freed, so that the context can take new parties after
    // a reset.
    c->pool.Destruct();
    c->pool.Construct();
    c->present.FreeStorage();
}

void PyCliReset() {
    PyCliCtx* c = PyCliGetCtx();
    PyCliStateClear(c);
    PyCliSearchClear(&c->search);
    c->registrationList.values.FreeStorage();
    c->registrationList.triples.FreeStorage();
    // Drops PYCLI_CTX_LIST_CACHED together with the list it speaks for.
    c->ctxFlags = 0;
}

// ---- flags ----

u32 PyCliGetFlags() { return PyCliGetCtx()->flags; }
u32 PyCliGetStatusWord() { return PyCliGetCtx()->status; }
bool PyCliIsLeader() { return (PyCliGetCtx()->flags & PYCLI_FLAG_LEADER) != 0; }
bool PyCliIsHardMode() { return (PyCliGetCtx()->flags & PYCLI_FLAG_HARD_MODE) != 0; }
bool PyCliIsInLobby() { return (PyCliGetCtx()->flags & PYCLI_FLAG_LOBBY_OPEN) != 0; }
bool PyCliHasObservedParty() { return (PyCliGetCtx()->flags & PYCLI_FLAG_OBSERVED_PARTY) != 0; }
bool PyCliIsBusy() { return PyCliGetCtx()->busy != 0; }
bool PyCliIsRegistered() { return PyCliGetCtx()->registration != 0; }
bool PyCliIsRequestPending() { return (PyCliGetCtx()->flags & PYCLI_FLAGS_PENDING) != 0; }

bool PyCliIsRegistrationLocked() {
    PyCliCtx* c = PyCliGetCtx();
    // Either source is enough: registration state 3 from On1DB or bit 0 of the status word from
    // On1BF.
    return c->registration == 3 || (c->status & 1);
}

// ---- busy counter ----

void PyCliBusyEnter(PyCliCtx* c) {
    // Only the step from 0 to 1 is told. Enter, enter, leave, leave posts 1 at the first call and
    // 0 at the last.
    if (c->busy++ == 0) PyCliPostWord(PYCLI_NOTICE_BUSY, 1);
}

void PyCliBusyLeave(PyCliCtx* c) {
    // A leave without an enter would wrap the unsigned counter and leave the client busy.
    ED_ASSERT(c->busy != 0, kSrc, __LINE__);
    if (--c->busy == 0) PyCliPostWord(PYCLI_NOTICE_BUSY, 0);
}

// ---- texts ----

const CodedString* PyCliErrorText(u32 code) {
    u32 id = code < PYCLI_ERROR_CODES ? kErrorTexts[code] : TEXT_ID_NONE;
    // Codes past the table and entries without a text of their own share the generic text.
    if (id == TEXT_ID_NONE) return TextFromId(kGenericErrorText);
    if (code == 46 || code == 47 || code == 68) {
        // Numbers of the current map's row (none outside a map).
        u32 mapId = s_missionCalls.getMapId ? s_missionCalls.getMapId() : CONST_MAP_COUNT;
        const ConstMissionRec* row = mapId < CONST_MAP_COUNT ? ConstMissionGet(mapId) : nullptr;
        u32 w7 = row ? row->values[7] : 0, w8 = row ? row->values[8] : 0;
        u32 w12 = row ? row->values[12] : 0, w13 = row ? row->values[13] : 0;
        // Arguments run as key and value pairs closed by 0. With w7 = 8 and w8 = 3, key 1 gets 5;
        // without a map row it gets 0.
        if (code == 68) return TextFormat(id, 1u, w7 - w8, 0u);
        return TextFormat(id, 1u, w12, 2u, w13, 0u);
    }
    if (code == 70) return TextFormat(id, 10u, TextFromId(82779), 0u);
    return TextFromId(id);
}

const CodedString* PyCliResultText(u32 code) {
    // No fallback here, unlike PyCliErrorText: callers check the range first, as On1E7 and On1E8
    // do.
    ED_ASSERT(code < PYCLI_RESULT_CODES, kSrc, __LINE__);
    return TextFromId(kResultTexts[code]);
}

void PyCliPostError(u32 notice, u32 code) {
    const CodedString* text = PyCliErrorText(code);
    CommCliPostText(10, text);
    PyCliErrorNotice n = {code, text};
    PyCliPost(notice, &n);
}

void PyCliJoinResult(u32 code) {
    PyCliGetCtx()->flags &= ~PYCLI_FLAG_JOIN_PENDING;
    // kResultTexts lists codes 0 to 7, so 8 names none of them; On1E7 puts a real result code in
    // this place.
    PyCliJoinNotice n = {code, 8, PyCliErrorText(code)};
    PyCliPost(PYCLI_NOTICE_JOIN_RESULT, &n);
}

// ---- battle entries ----

void PyCliBattleStore(PyCliCtx* c, const PyCliBattleEntry& e) {
    // Index 5 in an empty array makes the count 6 and leaves slots 0 to 4 without an entry, which
    // is why readers test for null.
    if (e.index >= c->battles.count) c->battles.GrowCount(e.index + 1, true);
    PyCliBattleEntry*& slot = c->battles.data[e.index];
    // A repeated index replaces its entry, so a pointer from PyCliGetBattleEntry ends here.
    MemFree(slot);
    slot = (PyCliBattleEntry*)MemAlloc(sizeof(PyCliBattleEntry), 0, kSrc, __LINE__);
    *slot = e;
}

void PyCliBattleFreeAll(PyCliCtx* c) {
    for (u32 i = 0; i < c->battles.count; i++) MemFree(c->battles.data[i]);
    c->battles.Truncate(0);
}

namespace {

bool BattleIsValid(const PyCliBattleEntry* e) {
    bool tournamentType = e->type >= 6 && e->type <= 8;
    // Types 6 to 8 need a tournament key, other types may go without. With a key the tournament
    // must exist, and its entry value must be 0 for type 6 and nonzero for 7 and 8.
    if (e->key == 0) return !tournamentType;
    if (!s_missionCalls.tournamentExists || !s_missionCalls.tournamentExists(e->key)) return false;
    if (e->type == 6) return s_missionCalls.tournamentEntryValue(e->key) == 0;
    if (e->type == 7 || e->type == 8) return s_missionCalls.tournamentEntryValue(e->key) != 0;
    return true;
}

}  // namespace

const PyCliBattleEntry* PyCliGetBattleEntry(u32 index) {
    PyCliCtx* c = PyCliGetCtx();
    return index < c->battles.count ? c->battles.data[index] : nullptr;
}

const PyCliBattleEntry* PyCliNextBattleEntry(u32* cursor) {
    PyCliCtx* c = PyCliGetCtx();
    while (*cursor < c->battles.count) {
        // The cursor starts at 0 and moves past the entry returned. With slot 1 empty, the calls
        // yield slot 0 (cursor 1), then slot 2 (cursor 3).
        const PyCliBattleEntry* e = c->battles.data[(*cursor)++];
        if (e && BattleIsValid(e)) return e;
    }
    return nullptr;
}

void PyCliSetMissionCalls(const PyCliMissionCalls& calls) { s_missionCalls = calls; }

void PyCliMissionTournamentUpdate() {
    if (s_missionCalls.tournamentUpdateNotice) s_missionCalls.tournamentUpdateNotice();
}

u32 PyCliIsOwnPartyMember(u32 agent, u32 player) {
    u32 party = PyCliGetParty();
    if (!party) return 0;
    // The agent counts only when the player number is 0.
    return (player ? PyCliPartyFindMemberByPlayer(party, player) : PyCliPartyFindMemberByAgent(party, agent)) ? 1 : 0;
}
