// Party records: their pool, the lookup by PartyId, the derived member list with its two
// sorted indexes, the queries, the present players and the minions.
#include <stdlib.h>

#include <new>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "PyCli/PyCliInt.h"

namespace {

// Party records are found through PyCliPartyLookup, where id 0 stands for the own party. The plain
// queries read the player, henchman, hero and minion arrays directly, while the member queries go
// through Members, which first rebuilds the derived list and its indexes if the record is dirty.
// Code that changes one of the source arrays must therefore set dirty, as the minion functions do,
// or member queries keep answering from the old list. Entry pointers handed out point into the
// record's arrays and are good only until those arrays change.
const char kSrc[] = "PyCliParty";
const char kPoolLabel[] = "PartyClient::Party";

// Compares instead of subtracting because keys are full-range u32: 0 - 0xFFFFFFFF wraps to 1,
// which would sort 0 after the largest key.
int CompareKey(const void* a, const void* b) {
    u32 x = ((const PyCliKeyPos*)a)->key, y = ((const PyCliKeyPos*)b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The position is the count before the append, so it names the slot the entry is about to take.
// The index pair goes in unsorted; Rebuild sorts once all members are in.
void AddMember(PyCliPartyRec* p, u32 kind, u32 key) {
    u32 position = p->members.count;
    p->members.Add({position, kind, key});
    (kind == PYCLI_MEMBER_PLAYER ? p->byPlayer : p->byAgent).Add({key, position});
}

// Member order is each player followed by the heroes he owns, then henchmen, then minions. With
// players 7 and 9, hero 40 owned by 9, henchman 50 and minion 60, the members are 7, 9, 40, 50, 60
// at positions 0 to 4; byPlayer holds (7,0), (9,1) and byAgent (40,2), (50,3), (60,4).
void Rebuild(PyCliPartyRec* p) {
    p->members.Truncate(0);
    p->byAgent.Truncate(0);
    p->byPlayer.Truncate(0);
    u32 total = p->players.count + p->henchmen.count + p->heroes.count + p->minions.count;
    p->members.Reserve(total, 0);
    for (u32 i = 0; i < p->players.count; i++) {
        u32 player = p->players.data[i].player;
        AddMember(p, PYCLI_MEMBER_PLAYER, player);
        // A hero whose owner is not among the players gets no member entry, although the hero
        // count still includes it.
        for (u32 k = 0; k < p->heroes.count; k++)
            if (p->heroes.data[k].owner == player) AddMember(p, PYCLI_MEMBER_AGENT, p->heroes.data[k].agentId);
    }
    for (u32 i = 0; i < p->henchmen.count; i++) AddMember(p, PYCLI_MEMBER_AGENT, p->henchmen.data[i].agentId);
    for (u32 i = 0; i < p->minions.count; i++) AddMember(p, PYCLI_MEMBER_AGENT, p->minions.data[i]);
    // FindMember's binary search depends on this order. The positions travel with their keys, so
    // sorting leaves the member list itself untouched.
    if (p->byAgent.count) qsort(p->byAgent.data, p->byAgent.count, sizeof(PyCliKeyPos), CompareKey);
    if (p->byPlayer.count) qsort(p->byPlayer.data, p->byPlayer.count, sizeof(PyCliKeyPos), CompareKey);
    p->dirty = 0;
}

// The rebuild refills the arrays, so a member pointer kept from an earlier query may afterwards
// show another member or dangle.
PyCliPartyRec* Members(u32 partyId) {
    PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    if (p && p->dirty) Rebuild(p);
    return p;
}

// Finds the first key not less than the wanted one. For 50 in 40, 50, 60: mid 1 sets hi to 1, mid
// 0 sets lo to 1, and slot 1 matches. An empty index ends at once with lo equal to count, which
// must be tested before the slot is read.
const PyCliMemberEntry* FindMember(const PyCliPartyRec* p, const Array<PyCliKeyPos>& index, u32 key) {
    u32 lo = 0, hi = index.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (index.data[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    if (lo == index.count || index.data[lo].key != key) return nullptr;
    return p->members.AtConst(index.data[lo].position);
}

template <class T>
const T* EntryAt(const Array<T>& a, u32 i) {
    return i < a.count ? a.data + i : nullptr;
}

}  // namespace

// ---- records ----

PyCliPartyRec* PyCliPartyLookup(PyCliCtx* c, u32 partyId) {
    // The own party may be absent, so id 0 can give null too.
    if (partyId == 0) return c->own;
    return partyId < c->parties.count ? c->parties.data[partyId] : nullptr;
}

// The new record is in neither the table nor a list; the caller has to store it.
PyCliPartyRec* PyCliPartyNew(PyCliCtx* c, u32 partyId) {
    void* block = c->pool.Alloc(sizeof(PyCliPartyRec), kPoolLabel);
    PyCliPartyRec* p = new (block) PyCliPartyRec();
    p->id = partyId;
    p->players.InitGrow21();
    p->henchmen.growStep = 4;
    p->heroes.growStep = 10;
    p->members.InitGrow21();
    p->byAgent.InitGrow32();
    p->byPlayer.InitGrow32();
    ListLink::InitInNode(p, offsetof(PyCliPartyRec, link));
    return p;
}

// Unlinking comes first because the link lives inside the record. The destructor is called by hand
// since the record was built in a pool block. The table slot and c->own are not touched here, so
// the caller must see that neither still points to the record.
void PyCliPartyFree(PyCliCtx* c, PyCliPartyRec* p) {
    if (p->inList == PYCLI_LIST_INCOMING) c->incoming.list.Unlink(p);
    if (p->inList == PYCLI_LIST_OUTGOING) c->outgoing.list.Unlink(p);
    p->~PyCliPartyRec();
    c->pool.Free(p);
}

// The table is indexed by id: storing id 5 with a count of 3 grows the count to 6. Lookup takes a
// null slot for an unknown party, so the slots opened between must be null. A record already in
// the slot is replaced, not freed.
void PyCliPartyStore(PyCliCtx* c, PyCliPartyRec* p) {
    if (p->id >= c->parties.count) c->parties.GrowCount(p->id + 1, true);
    c->parties.data[p->id] = p;
}

// Notices name the own party as 0, which PyCliPartyLookup resolves back to it.
u32 PyCliPartyNoticeId(const PyCliCtx* c, const PyCliPartyRec* p) { return p == c->own ? 0 : p->id; }

i32 PyCliPartyPlayerIndex(const PyCliPartyRec* p, u32 player) {
    for (u32 i = 0; i < p->players.count; i++)
        if (p->players.data[i].player == player) return (i32)i;
    return -1;
}

// ---- queries ----

u32 PyCliGetParty() {
    PyCliCtx* c = PyCliGetCtx();
    return c->own ? c->own->id : 0;
}

u32 PyCliPartyGetPlayerCount(u32 partyId) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? p->players.count : 0;
}
u32 PyCliPartyGetHenchmanCount(u32 partyId) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? p->henchmen.count : 0;
}
u32 PyCliPartyGetHeroCount(u32 partyId) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? p->heroes.count : 0;
}
u32 PyCliPartyGetMinionCount(u32 partyId) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? p->minions.count : 0;
}
const PyCliPlayerEntry* PyCliPartyGetPlayer(u32 partyId, u32 i) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? EntryAt(p->players, i) : nullptr;
}
const PyCliHenchmanEntry* PyCliPartyGetHenchman(u32 partyId, u32 i) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? EntryAt(p->henchmen, i) : nullptr;
}
const PyCliHeroEntry* PyCliPartyGetHero(u32 partyId, u32 i) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? EntryAt(p->heroes, i) : nullptr;
}
const u32* PyCliPartyGetMinion(u32 partyId, u32 i) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? EntryAt(p->minions, i) : nullptr;
}
u32 PyCliPartyGetExtraCount(u32 partyId) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    return p ? p->extraCount : 0;
}

// The index is 0 both on a miss and for the first player, so only the return value tells them
// apart.
u32 PyCliPartyFindPlayer(u32 partyId, u32 player, u32* index) {
    if (index) *index = 0;
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    i32 k = p ? PyCliPartyPlayerIndex(p, player) : -1;
    if (k < 0) return 0;
    if (index) *index = (u32)k;
    return 1;
}

u32 PyCliPartyFindHenchman(u32 partyId, u32 agentId, u32* index) {
    if (index) *index = 0;
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    if (!p) return 0;
    for (u32 i = 0; i < p->henchmen.count; i++) {
        if (p->henchmen.data[i].agentId != agentId) continue;
        if (index) *index = i;
        return 1;
    }
    return 0;
}

u32 PyCliPartyFindHero(u32 partyId, u32 agentId, u32* owner) {
    if (owner) *owner = 0;
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    if (!p) return 0;
    for (u32 i = 0; i < p->heroes.count; i++) {
        if (p->heroes.data[i].agentId != agentId) continue;
        if (owner) *owner = p->heroes.data[i].owner;
        return 1;
    }
    return 0;
}

u32 PyCliPartyIsPlayerMarked(u32 partyId, u32 player) {
    const PyCliPartyRec* p = PyCliPartyLookup(PyCliGetCtx(), partyId);
    // An unknown party answers 1, unlike an unknown player in a known party, who answers 0.
    if (!p) return 1;
    i32 k = PyCliPartyPlayerIndex(p, player);
    // A window asks about the player it shows, who may have left the party (or be gone from
    // its description anew) before the window followed: that player is not marked.
    if (k < 0) {
        LogPrintf(2, "%s: party %u holds no player %u; asked whether marked", kSrc, partyId, player);
        return 0;
    }
    // The mark is bit 1 of status: 2 or 3 gives 1, while 1 or 4 gives 0.
    return (p->players.data[k].status >> 1) & 1;
}

const PyCliMemberEntry* PyCliPartyGetMember(u32 partyId, u32 i) {
    const PyCliPartyRec* p = Members(partyId);
    return p ? EntryAt(p->members, i) : nullptr;
}

const PyCliMemberEntry* PyCliPartyFindMemberByAgent(u32 partyId, u32 agentId) {
    const PyCliPartyRec* p = Members(partyId);
    return p ? FindMember(p, p->byAgent, agentId) : nullptr;
}

const PyCliMemberEntry* PyCliPartyFindMemberByPlayer(u32 partyId, u32 player) {
    const PyCliPartyRec* p = Members(partyId);
    return p ? FindMember(p, p->byPlayer, player) : nullptr;
}

namespace {

// Appends to the caller's array without clearing it.
void ListIds(const PyCliPartyList& l, Array<u32>* out) {
    if (!l.list.HasNodes()) return;
    for (PyCliPartyRec* p = l.list.First(); p; p = l.list.Next(p)) out->Add(p->id);
}

}  // namespace

void PyCliListIncomingParties(Array<u32>* out) { ListIds(PyCliGetCtx()->incoming, out); }
void PyCliListOutgoingParties(Array<u32>* out) { ListIds(PyCliGetCtx()->outgoing, out); }

u32 PyCliIsPlayerInOutgoing(u32 player) {
    const PyCliPartyList& l = PyCliGetCtx()->outgoing;
    if (!l.list.HasNodes()) return 0;
    for (PyCliPartyRec* p = l.list.First(); p; p = l.list.Next(p))
        if (PyCliPartyPlayerIndex(p, player) >= 0) return 1;
    return 0;
}

// ---- present players ----
// The list keeps player numbers rather than positions in the own party's player entries, so
// that it follows the players when entries are removed or the party is described anew.

void PyCliPresentRemove(PyCliCtx* c, u32 player, bool* wasNewest) {
    if (wasNewest) *wasNewest = false;
    for (u32 i = 0; i < c->present.count; i++) {
        if (c->present.data[i] != player) continue;
        // Newest means last in the list; this has to be decided before the removal changes the
        // count.
        if (wasNewest) *wasNewest = i + 1 == c->present.count;
        c->present.RemoveAt(i);
        return;
    }
}

// Counts back from the newest: with 7, 9, 4 in the list, 0 gives player 4 and 2 gives player 7.
// Null can also mean a listed player without an entry in the own party, so it does not prove the
// end of the list.
const PyCliPlayerEntry* PyCliGetPresentPlayer(u32 i) {
    PyCliCtx* c = PyCliGetCtx();
    if (i >= c->present.count || !c->own) return nullptr;
    i32 k = PyCliPartyPlayerIndex(c->own, c->present.data[c->present.count - 1 - i]);
    return k < 0 ? nullptr : c->own->players.data + k;
}

// A nonzero agentId moves the player to the newest place. Zero takes him out, and if he was the
// newest, the notice also names his successor: clearing 9 from 7, 9 posts {7, agent of 7, 9},
// while clearing 7 posts {0, 0, 7}.
void PyCliSetPlayerAgent(u32 player, u32 agentId) {
    PyCliCtx* c = PyCliGetCtx();
    if (!c->own) return;
    i32 k = PyCliPartyPlayerIndex(c->own, player);
    if (k < 0) return;
    PyCliPlayerEntry& e = c->own->players.data[k];
    u32 old = e.agentId;
    e.agentId = agentId;
    bool wasNewest = false;
    if (old) PyCliPresentRemove(c, player, &wasNewest);
    PyCliPresentNotice n = {0, 0, player};
    if (agentId) {
        PyCliPresentRemove(c, player, nullptr);  // never twice in the list
        c->present.Add(player);
        n = {player, agentId, 0};
    } else if (wasNewest && c->present.count) {
        const PyCliPlayerEntry* newest = PyCliGetPresentPlayer(0);
        n.player = c->present.data[c->present.count - 1];
        n.agentId = newest ? newest->agentId : 0;
    }
    PyCliPost(PYCLI_NOTICE_PRESENT_PLAYER, &n);
}

// ---- minions ----

void PyCliPartyAddMinion(u32 partyId, u32 agentId) {
    PyCliCtx* c = PyCliGetCtx();
    PyCliPartyRec* p = PyCliPartyLookup(c, partyId);
    if (!p) {
        // Checked before a record is made, because the table grows to the largest id stored.
        if (partyId >= PYCLI_PARTY_ID_LIMIT) {
            LogPrintf(2, "PyCli: minion %u of party %u dropped: no such party id", agentId, partyId);
            return;
        }
        p = PyCliPartyNew(c, partyId);
        PyCliPartyStore(c, p);
    }
    // A minion already listed ends the call with no notice and no refresh.
    for (u32 i = 0; i < p->minions.count; i++)
        if (p->minions.data[i] == agentId) return;
    p->minions.Add(agentId);
    // Set before the notice goes out, so that a member query made in response already rebuilds
    // with the new minion.
    p->dirty = 1;
    PyCliEntryNotice n = {PyCliPartyNoticeId(c, p), p->minions.data + p->minions.count - 1};
    PyCliPost(PYCLI_NOTICE_MINION_ADDED, &n);
    AvRefreshCharPartyFlag(agentId);
}

// One match is enough, since adding refuses duplicates. The refresh at the end runs even when the
// party or the minion was not found.
void PyCliPartyRemoveMinion(u32 partyId, u32 agentId) {
    PyCliCtx* c = PyCliGetCtx();
    PyCliPartyRec* p = PyCliPartyLookup(c, partyId);
    if (p) {
        for (u32 i = 0; i < p->minions.count; i++) {
            if (p->minions.data[i] != agentId) continue;
            p->minions.RemoveAt(i);
            p->dirty = 1;
            PyCliPostPair(PYCLI_NOTICE_MINION_REMOVED, PyCliPartyNoticeId(c, p), agentId);
            break;
        }
    }
    AvRefreshCharPartyFlag(agentId);
}
