// The party channel on the game connection: 27 requests (0x9F-0xB9) and 52 server messages
// (0x1B4-0x1E8). A handler stub reads its decoded record (the message code, then every field
// in a 4-byte slot, strings in buffers of their largest size) and does the work on the party
// model. A message naming a party, player, entry or index the model cannot take is logged and
// dropped; no party message fails the connection.
#include <string.h>

#include <vector>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Net/Gc/GcModuleMsg.h"
#include "PyCli/PyCliInt.h"
#include "Text/Text.h"

namespace {

// Turns server messages into changes of the shared PyCliCtx, and client calls into request records
// for the game connection. The kIn table joins a message's format, its record type and its stub; a
// stub casts the record, changes the model and then, as a rule, posts a notice for the windows. A
// full party description is bracketed: On1D4 opens it, the member messages fill c->receiving
// without notices, and On1D5 stores it or merges it into the party already held. The senders at
// the end fill a record, code first, and pass it whole to GcModuleSend. PyCliRegisterFormats makes
// both tables known to the connection.
const char kSrc[] = "PyCliParty";
const char kModule[] = "PyCli";

// ---- request records ----

struct ReqName {
    // The code leads this record as it does every other request and message record here; the
    // members after it follow the order of the format words.
    u32 code;
    wchar name[PYCLI_NAME_CHARS];
};
struct ReqJoin {
    u32 code;
    u32 index;
    wchar text[PYCLI_JOIN_TEXT_CHARS];
};
struct ReqMap {
    u32 code;
    u32 mapId;
    u32 value;
    u32 option;
};
// The id comes after the text, in the order of kOutB1, while PyCliSendSearchPost fills the members
// by name.
struct ReqSearchPost {
    u32 code;
    u32 category;
    wchar text[PYCLI_BATTLE_NAME_CHARS];
    u32 id;
};
// The guild id is raw bytes, not a 4-byte slot, and is copied as a block of 16.
struct ReqGuildHall {
    u32 code;
    u8 guildId[16];
    u32 option;
};
struct ReqTravel {
    u32 code;
    u32 mapId;
    u32 region;
    u32 district;
    u32 language;
    u32 option;
};

// ---- server message records ----

using namespace GcModuleRecords;

// Shared by 0x1B5 and 0x1B7, whose formats list the same fields; the two differ only in whether a
// notice may follow.
struct RecBattle {
    u32 code;
    u32 index;
    u32 type;
    wchar name[PYCLI_BATTLE_NAME_CHARS];
    u32 value;
    u32 smallValue;
    u32 key;
};
// Shared by two messages with different meanings: 0x1BD carries a plain value first, 0x1DB the
// registration state.
struct RecValueFlagText {
    u32 code;
    u32 value;
    u32 flag;
    wchar text[PYCLI_SERVER_TEXT_CHARS];
};
struct RecHenchman {
    u32 code;
    u32 partyId;
    u32 agentId;
    wchar name[PYCLI_NAME_CHARS];
    u32 a;
    u32 b;
};
struct RecText {
    u32 code;
    wchar text[PYCLI_SERVER_TEXT_CHARS];
};
// Both arrays have room for 16 elements, and the count before each tells how many are filled.
// On1D9 limits the counts to that room before it reads.
struct RecRegistrationList {
    u32 code;
    u32 valueCount;
    u16 values[16];
    u32 tripleCount;
    u32 triples[16][3];
};
// Members stand in the order of kIn1DF, which is not the order in which On1DF fills a
// PyCliSearchEntry; the copy therefore goes member by member.
struct RecSearchEntry {
    u32 code;
    u32 id;
    u32 district;
    u32 region;
    u32 c;
    u32 d;
    u32 category;
    u32 b;
    wchar text[PYCLI_BATTLE_NAME_CHARS];
    wchar leaderName[PYCLI_NAME_CHARS];
    u32 e;
    u32 f;
    u32 g;
    u32 h;
};

PyCliCtx* Ctx() { return PyCliGetCtx(); }

int Drop(u32 code, const char* why, u32 value) {
    LogPrintf(2, "PyCli: message 0x%X dropped: %s %u", code, why, value);
    // The same result as a handled message, so a handler can end with "return Drop(...)" and the
    // connection goes on.
    return 1;
}

// The party a member message for `partyId` fills: the party being received when its id
// matches, else the party the client holds (null when none).
PyCliPartyRec* Target(PyCliCtx* c, u32 partyId) {
    // Both may exist under one id when a held party is described again. With party 7 held and 7
    // being received, a henchman for 7 goes into the new description, and the held record stays as
    // it is until On1D5.
    if (c->receiving && c->receiving->id == partyId) return c->receiving;
    return PyCliPartyLookup(c, partyId);
}

// Drops the present players that are no player of the own party any more.
void PrunePresent(PyCliCtx* c) {
    // Runs from the end so that a removal moves no element still to be checked. Without an own
    // party the whole list empties.
    for (u32 i = c->present.count; i-- > 0;)
        if (!c->own || PyCliPartyPlayerIndex(c->own, c->present.data[i]) < 0) c->present.RemoveAt(i);
}

// ---- own party, leader, lobby ----

int On1B4(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    PyCliCtx* c = Ctx();
    PyCliPartyRec* own = c->own;
    // Party 0 means "keep the own party" and changes only the leader flag. Any other id must name
    // a filled slot of the parties array; otherwise the message is dropped before a flag is
    // touched.
    if (m->a != 0) own = m->a < c->parties.count ? c->parties.data[m->a] : nullptr;
    if (!own) return Drop(m->code, "no such party", m->a);
    c->flags &= ~PYCLI_FLAGS_PENDING;
    c->own = own;
    if (m->b) c->flags |= PYCLI_FLAG_LEADER;
    else c->flags &= ~PYCLI_FLAG_LEADER;
    // Must follow the change of c->own, since the present players are checked against the new
    // party.
    PrunePresent(c);
    AvRefreshAllCharPartyFlags();
    // Passes the id as the message gave it, so receivers get 0 when the own party stayed the same.
    PyCliPostPair(PYCLI_NOTICE_OWN_PARTY, m->a, m->b);
    // Told here only when the client is leader; On1CC posts the same notice for both outcomes.
    if (m->b) PyCliPost(PYCLI_NOTICE_LEADER, nullptr);
    return 1;
}

int OnBattle(const RecBattle* m, bool notify) {
    PyCliBattleEntry e;
    // Clears the entry first, so that whatever the message does not fill is stored as zero.
    memset(&e, 0, sizeof e);
    e.index = m->index;
    e.type = m->type;
    StrCopyW(e.name, m->name, PYCLI_BATTLE_NAME_CHARS);
    e.value = m->value;
    e.smallValue = m->smallValue;
    e.key = m->key;
    PyCliBattleStore(Ctx(), e);
    // Type 6 entries are stored without a notice even when one is asked for.
    if (notify && e.type != 6) PyCliPost(PYCLI_NOTICE_BATTLE_ENTRIES, nullptr);
    return 1;
}
int On1B5(void* r, void*) { return OnBattle((const RecBattle*)r, true); }
// Stores quietly. A run of these can be closed by one 0x1B8, which changes nothing itself and only
// posts the notice.
int On1B7(void* r, void*) { return OnBattle((const RecBattle*)r, false); }

int On1B6(void*, void*) {
    PyCliBattleFreeAll(Ctx());
    PyCliPost(PYCLI_NOTICE_BATTLE_ENTRIES, nullptr);
    return 1;
}

int On1B8(void*, void*) {
    PyCliPost(PYCLI_NOTICE_BATTLE_ENTRIES, nullptr);
    return 1;
}

int On1B9(void* r, void*) {
    const RecWord* m = (const RecWord*)r;
    PyCliCtx* c = Ctx();
    if (m->value >= c->battles.count) return Drop(m->code, "no such battle entry", m->value);
    MemFree(c->battles.data[m->value]);
    // The slot is emptied, not removed, so the entries behind it keep their indexes. The null also
    // keeps a later PyCliBattleStore or PyCliBattleFreeAll from freeing the old entry twice.
    c->battles.data[m->value] = nullptr;
    PyCliPost(PYCLI_NOTICE_BATTLE_ENTRIES, nullptr);
    return 1;
}

int On1BA(void* r, void*) {
    // The request is over before the refusal is posted, so a receiver that reads the flags no
    // longer sees it pending.
    Ctx()->flags &= ~PYCLI_FLAG_LOBBY_PENDING;
    PyCliPostError(PYCLI_NOTICE_LOBBY_REFUSED, ((RecWord*)r)->value);
    return 1;
}

// The open lobby holds one count of the busy counter: a repeated open or close message
// neither counts twice nor leaves a count behind.
int On1BB(void*, void*) {
    PyCliCtx* c = Ctx();
    // Tested before the next line sets the flag, as afterwards a first opening would look like a
    // repeated one.
    if (!(c->flags & PYCLI_FLAG_LOBBY_OPEN)) PyCliBusyEnter(c);
    c->flags = (c->flags & ~PYCLI_FLAG_LOBBY_PENDING) | PYCLI_FLAG_LOBBY_OPEN;
    PyCliPostWord(PYCLI_NOTICE_LOBBY, 1);
    return 1;
}

int On1BC(void*, void*) {
    PyCliCtx* c = Ctx();
    // Remembered before the flags are cleared; only a lobby that was open holds a busy count to
    // give back.
    bool wasOpen = (c->flags & PYCLI_FLAG_LOBBY_OPEN) != 0;
    PyCliBattleFreeAll(c);
    c->flags &= ~(PYCLI_FLAG_LOBBY_PENDING | PYCLI_FLAG_LOBBY_OPEN);
    PyCliPost(PYCLI_NOTICE_BATTLE_ENTRIES, nullptr);
    PyCliPostWord(PYCLI_NOTICE_LOBBY, 0);
    // Last, so that receivers hear of the closed lobby before the busy state may end.
    if (wasOpen) PyCliBusyLeave(c);
    return 1;
}

int On1BD(void* r, void*) {
    const RecValueFlagText* m = (const RecValueFlagText*)r;
    PyCliCtx* c = Ctx();
    if (m->flag) c->flags |= PYCLI_FLAG_REGISTRATION_MARK;
    else c->flags &= ~PYCLI_FLAG_REGISTRATION_MARK;
    // The text points into the message record, not into a copy, and the flag goes before the
    // value, the reverse of the record's order.
    PyCliTextNotice n = {m->text, m->flag, m->value};
    PyCliPost(PYCLI_NOTICE_SERVER_TEXT, &n);
    return 1;
}

int On1BE(void* r, void*) {
    PyCliPostError(PYCLI_NOTICE_ERROR, ((RecWord*)r)->value);
    return 1;
}

int On1BF(void* r, void*) {
    // Stored before the mission client is called, so that a status query made from that call gets
    // the new word.
    Ctx()->status = ((RecWord*)r)->value;
    PyCliMissionTournamentUpdate();
    return 1;
}

int On1C0(void* r, void*) {
    u32 on = ((RecWord*)r)->value;
    PyCliCtx* c = Ctx();
    if (on) c->flags |= PYCLI_FLAG_HARD_MODE;
    else c->flags &= ~PYCLI_FLAG_HARD_MODE;
    PyCliPostWord(PYCLI_NOTICE_HARD_MODE, on);
    return 1;
}

// ---- henchmen and heroes ----

int On1C1(void* r, void*) {
    const RecHenchman* m = (const RecHenchman*)r;
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = Target(c, m->partyId);
    if (!p) return 1;
    // An agent already listed is ignored, which keeps agent ids unique among the henchmen. Heroes
    // and players are added without such a check.
    for (u32 i = 0; i < p->henchmen.count; i++)
        if (p->henchmen.data[i].agentId == m->agentId) return 1;
    PyCliHenchmanEntry e;
    memset(&e, 0, sizeof e);
    e.agentId = m->agentId;
    StrCopyW(e.name, m->name, PYCLI_NAME_CHARS);
    e.valueA = m->a;
    e.valueB = m->b;
    p->henchmen.Add(e);
    // Marks the derived arrays (members, byAgent, byPlayer) as out of date. Each change to the
    // players, henchmen or heroes in these handlers must set it.
    p->dirty = 1;
    // A party still being described is not announced member by member; On1D5 settles what is told
    // once it is whole.
    if (p == c->receiving) return 1;
    AvRefreshCharPartyFlag(m->agentId);
    // The entry's address is taken after Add, since adding may move the array. A later change to
    // the henchmen can make it stale.
    PyCliEntryNotice n = {PyCliPartyNoticeId(c, p), p->henchmen.data + p->henchmen.count - 1};
    PyCliPost(PYCLI_NOTICE_HENCHMAN_ADDED, &n);
    return 1;
}

int On1C2(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    PyCliCtx* c = Ctx();
    // Looks only among the parties held. Unlike On1C1 it does not reach into a description in
    // progress.
    PyCliPartyRec* p = PyCliPartyLookup(c, m->a);
    if (!p) return 1;
    for (u32 i = 0; i < p->henchmen.count; i++) {
        if (p->henchmen.data[i].agentId != m->b) continue;
        p->henchmen.RemoveAt(i);
        p->dirty = 1;
        AvRefreshCharPartyFlag(m->b);
        PyCliPostPair(PYCLI_NOTICE_HENCHMAN_REMOVED, PyCliPartyNoticeId(c, p), m->b);
        // One match is enough, because On1C1 admits each agent id once.
        break;
    }
    return 1;
}

int On1C3(void* r, void*) {
    u32 partyId = ((RecWord*)r)->value;
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = PyCliPartyLookup(c, partyId);
    if (!p) return 1;
    p->henchmen.Truncate(0);
    p->dirty = 1;
    AvRefreshAllCharPartyFlags();
    // One notice stands for the whole list; no removal is posted for the single henchmen.
    PyCliPostWord(PYCLI_NOTICE_HENCHMEN_CLEARED, PyCliPartyNoticeId(c, p));
    return 1;
}

int On1C4(void* r, void*) {
    const Rec5* m = (const Rec5*)r;  // party, owner, hero agent, A, B
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = Target(c, m->a);
    if (!p) return 1;
    // The message names the owner before the agent, the entry the agent before the owner. Owner 5,
    // agent 90, A 2 and B 20 become {90, 5, 2, {0, 0}, 20}.
    PyCliHeroEntry e = {m->c, m->b, m->d, {0, 0}, m->e};
    p->heroes.Add(e);
    p->dirty = 1;
    if (p == c->receiving) return 1;
    AvRefreshCharPartyFlag(m->c);
    PyCliEntryNotice n = {PyCliPartyNoticeId(c, p), p->heroes.data + p->heroes.count - 1};
    PyCliPost(PYCLI_NOTICE_HERO_ADDED, &n);
    return 1;
}

int On1C5(void* r, void*) {
    const Rec3* m = (const Rec3*)r;  // party, owner, hero agent
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = PyCliPartyLookup(c, m->a);
    bool removed = false;
    u32 valueA = 0;
    if (p) {
        for (u32 i = 0; i < p->heroes.count; i++) {
            if (p->heroes.data[i].agentId != m->c) continue;
            // Read before the removal because the notice further down still needs it.
            valueA = p->heroes.data[i].valueA;
            p->heroes.RemoveAt(i);
            removed = true;
            break;
        }
        p->dirty = 1;
    }
    // Runs even when the party or the hero was not found, so the agent's party flag is refreshed
    // in each case.
    AvRefreshCharPartyFlag(m->c);
    // A hero with valueA 0 leaves without a notice. TellChanges applies the same test, so both
    // ways of losing a hero tell the windows alike.
    if (removed && valueA) {
        PyCliHeroRemovedNotice n = {PyCliPartyNoticeId(c, p), m->c, m->b, valueA};
        PyCliPost(PYCLI_NOTICE_HERO_REMOVED, &n);
    }
    return 1;
}

// ---- invitation lists ----

int LinkParty(const RecWord* m, u32 list, u32 notice) {
    PyCliCtx* c = Ctx();
    // Id 0 is refused here instead of being passed to the lookup, so the message must name its
    // party outright.
    PyCliPartyRec* p = m->value ? PyCliPartyLookup(c, m->value) : nullptr;
    if (!p) return Drop(m->code, "no such party", m->value);
    // A record has a single link and so can be in one list at a time. Linking it again would
    // overwrite the neighbours it already has.
    if (p->inList != PYCLI_LIST_NONE) return Drop(m->code, "party already listed", m->value);
    PyCliPartyList& l = list == PYCLI_LIST_INCOMING ? c->incoming : c->outgoing;
    l.list.LinkLast(p);
    l.count++;
    // Kept in step with the link: this word is how UnlinkParty knows which list holds the record.
    p->inList = list;
    PyCliPostWord(notice, PyCliPartyNoticeId(c, p));
    return 1;
}
int On1C7(void* r, void*) { return LinkParty((const RecWord*)r, PYCLI_LIST_INCOMING, PYCLI_NOTICE_INCOMING_ADDED); }
int On1C6(void* r, void*) { return LinkParty((const RecWord*)r, PYCLI_LIST_OUTGOING, PYCLI_NOTICE_OUTGOING_ADDED); }

int UnlinkParty(const RecWord* m, u32 list, u32 reason) {
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = m->value ? PyCliPartyLookup(c, m->value) : nullptr;
    if (!p) return Drop(m->code, "no such party", m->value);
    // Also refuses a party that is in the other list, as unlinking it would lower the wrong count.
    if (p->inList != list) return Drop(m->code, "party not in the list", m->value);
    PyCliPartyList& l = list == PYCLI_LIST_INCOMING ? c->incoming : c->outgoing;
    l.list.Unlink(p);
    l.count--;
    p->inList = PYCLI_LIST_NONE;
    PyCliPostPair(PYCLI_NOTICE_LIST_REMOVED, PyCliPartyNoticeId(c, p), reason);
    return 1;
}
// The last argument tells receivers how the party left: 0 and 2 (0x1C9, 0x1CA) take it out of the
// incoming list, 1 and 3 (0x1C8, 0x1CB) out of the outgoing one.
int On1C9(void* r, void*) { return UnlinkParty((const RecWord*)r, PYCLI_LIST_INCOMING, 0); }
int On1C8(void* r, void*) { return UnlinkParty((const RecWord*)r, PYCLI_LIST_OUTGOING, 1); }
int On1CB(void* r, void*) { return UnlinkParty((const RecWord*)r, PYCLI_LIST_OUTGOING, 3); }
int On1CA(void* r, void*) { return UnlinkParty((const RecWord*)r, PYCLI_LIST_INCOMING, 2); }

int On1CC(void* r, void*) {
    PyCliCtx* c = Ctx();
    if (((RecWord*)r)->value) c->flags |= PYCLI_FLAG_LEADER;
    else c->flags &= ~PYCLI_FLAG_LEADER;
    // Posted for gain and loss alike and without a payload; receivers ask PyCliIsLeader for the
    // outcome.
    PyCliPost(PYCLI_NOTICE_LEADER, nullptr);
    return 1;
}

// ---- players ----

// The player entry a status message names; null (the message dropped) when the party or the
// player is not held. A missing party is dropped silently where `partyOptional`.
PyCliPlayerEntry* StatusTarget(const Rec2* m, PyCliPartyRec** party, bool partyOptional) {
    PyCliCtx* c = Ctx();
    // Only held parties are looked at, so a status message does not change a party still being
    // received. *party is written on success alone, and callers must test the result before using
    // it.
    PyCliPartyRec* p = PyCliPartyLookup(c, m->a);
    if (!p) {
        if (!partyOptional) Drop(m->code, "no such party", m->a);
        return nullptr;
    }
    i32 k = PyCliPartyPlayerIndex(p, m->b);
    if (k < 0) {
        Drop(m->code, "no such player", m->b);
        return nullptr;
    }
    *party = p;
    // Points into the players array and holds only until that array changes.
    return p->players.data + k;
}

int SetStatus(void* r, u32 bit, bool on, bool partyOptional, u32 notice) {
    PyCliPartyRec* p = nullptr;
    // Reads the record as Rec2 even for 0x1D3, whose Rec3 begins with the same code, party and
    // player.
    PyCliPlayerEntry* e = StatusTarget((const Rec2*)r, &p, partyOptional);
    if (!e) return 1;
    // Changes the one bit given and leaves the others. Status 5 with bit 4 cleared becomes 1.
    if (on) e->status |= bit;
    else e->status &= ~bit;
    PyCliEntryNotice n = {PyCliPartyNoticeId(Ctx(), p), e};
    PyCliPost(notice, &n);
    return 1;
}
int On1D0(void* r, void*) { return SetStatus(r, 1, true, false, PYCLI_NOTICE_PLAYER_STATUS0_SET); }
// The only status message that accepts an unknown party in silence; the other four log it.
int On1D1(void* r, void*) { return SetStatus(r, 1, false, true, PYCLI_NOTICE_PLAYER_STATUS0_CLEARED); }
int On1CE(void* r, void*) { return SetStatus(r, 4, false, false, PYCLI_NOTICE_PLAYER_STATUS2_CLEARED); }
int On1CF(void* r, void*) { return SetStatus(r, 4, true, false, PYCLI_NOTICE_PLAYER_STATUS2_SET); }
// One message for both directions: a nonzero third field sets bit 2, zero clears it, and the
// notice is the same.
int On1D3(void* r, void*) { return SetStatus(r, 2, ((const Rec3*)r)->c != 0, false, PYCLI_NOTICE_PLAYER_MARK); }

int On1CD(void* r, void*) {
    const Rec3* m = (const Rec3*)r;  // party, player, bits
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = Target(c, m->a);
    if (!p) return Drop(m->code, "no such party", m->a);
    // Keeps the two low bits of what was sent, so 7 is stored as 3. Bit 4 starts clear and comes
    // only through 0x1CF.
    p->players.Add({m->b, 0, m->c & 3});
    p->dirty = 1;
    if (p == c->receiving) return 1;
    PyCliEntryNotice n = {PyCliPartyNoticeId(c, p), p->players.data + p->players.count - 1};
    PyCliPost(PYCLI_NOTICE_PLAYER_ADDED, &n);
    return 1;
}

int On1D2(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = PyCliPartyLookup(c, m->a);
    if (!p) return 1;
    i32 k = PyCliPartyPlayerIndex(p, m->b);
    if (k < 0) return Drop(m->code, "no such player", m->b);
    p->players.RemoveAt((u32)k);
    p->dirty = 1;
    // On1CD does not refuse a repeated player, so another entry for the same number may remain.
    // The player leaves the present list only when the last one is gone.
    if (p == c->own && PyCliPartyPlayerIndex(p, m->b) < 0) PyCliPresentRemove(c, m->b, nullptr);
    // Members are stored by player number but the flags are refreshed by agent; a player without
    // an agent has none to refresh.
    if (u32 agent = ChCliPlayerGetAgentId(m->b)) AvRefreshCharPartyFlag(agent);
    PyCliPostPair(PYCLI_NOTICE_PLAYER_REMOVED, PyCliPartyNoticeId(c, p), m->b);
    return 1;
}

// ---- describing a party ----

int On1D4(void* r, void*) {
    const RecWord* m = (const RecWord*)r;
    PyCliCtx* c = Ctx();
    // The description under way goes on; the second one is not queued, and members sent for it go
    // to a held party of that id, if there is one.
    if (c->receiving) return Drop(m->code, "a party is already being received; party", m->value);
    c->receiving = PyCliPartyNew(c, m->value);
    return 1;
}

// Takes a copy of the entries, since On1D5 overwrites the array and still has to compare the old
// members with the new.
template <class T>
std::vector<T> Entries(const Array<T>& a) {
    return std::vector<T>(a.data, a.data + a.count);
}

// A plain linear search. keyOf picks the number that identifies an entry: the player number for
// players, the agent id for henchmen and heroes.
template <class T, class K>
bool Lists(const T* data, u32 count, u32 key, K keyOf) {
    for (u32 i = 0; i < count; i++)
        if (keyOf(data[i]) == key) return true;
    return false;
}

// A party the client holds, described again whole: its windows are told of every member that
// left and every one that came, as the single member messages tell them, so that no roster
// keeps a row of a member who is gone.
void TellChanges(PyCliCtx* c, PyCliPartyRec* p, const std::vector<PyCliPlayerEntry>& players,
                 const std::vector<PyCliHenchmanEntry>& henchmen, const std::vector<PyCliHeroEntry>& heroes) {
    // The vectors hold the members from before, the record already those after. Departures are
    // told first, then arrivals.
    const u32 id = PyCliPartyNoticeId(c, p);
    auto player = [](const PyCliPlayerEntry& e) { return e.player; };
    auto henchman = [](const PyCliHenchmanEntry& e) { return e.agentId; };
    auto hero = [](const PyCliHeroEntry& e) { return e.agentId; };
    // With players 4 and 5 before and 5 and 6 after, 4 is posted as removed and 6 as added. Player
    // 5 stands in both lists and gets no notice.
    for (const PyCliPlayerEntry& e : players)
        if (!Lists(p->players.data, p->players.count, e.player, player))
            PyCliPostPair(PYCLI_NOTICE_PLAYER_REMOVED, id, e.player);
    for (const PyCliHenchmanEntry& e : henchmen)
        if (!Lists(p->henchmen.data, p->henchmen.count, e.agentId, henchman))
            PyCliPostPair(PYCLI_NOTICE_HENCHMAN_REMOVED, id, e.agentId);
    // Heroes with valueA 0 are skipped, as in On1C5.
    for (const PyCliHeroEntry& e : heroes)
        if (e.valueA && !Lists(p->heroes.data, p->heroes.count, e.agentId, hero)) {
            PyCliHeroRemovedNotice n = {id, e.agentId, e.owner, e.valueA};
            PyCliPost(PYCLI_NOTICE_HERO_REMOVED, &n);
        }
    // The entries are read by index: a window told of one may ask the party anything.
    for (u32 i = 0; i < p->players.count; i++)
        if (!Lists(players.data(), (u32)players.size(), p->players.data[i].player, player)) {
            PyCliEntryNotice n = {id, p->players.data + i};
            PyCliPost(PYCLI_NOTICE_PLAYER_ADDED, &n);
        }
    for (u32 i = 0; i < p->henchmen.count; i++)
        if (!Lists(henchmen.data(), (u32)henchmen.size(), p->henchmen.data[i].agentId, henchman)) {
            PyCliEntryNotice n = {id, p->henchmen.data + i};
            PyCliPost(PYCLI_NOTICE_HENCHMAN_ADDED, &n);
        }
    // New heroes are told whatever their valueA, just as On1C4 does; the test on it applies to
    // removals only.
    for (u32 i = 0; i < p->heroes.count; i++)
        if (!Lists(heroes.data(), (u32)heroes.size(), p->heroes.data[i].agentId, hero)) {
            PyCliEntryNotice n = {id, p->heroes.data + i};
            PyCliPost(PYCLI_NOTICE_HERO_ADDED, &n);
        }
}

int On1D5(void* r, void*) {
    const RecWord* m = (const RecWord*)r;
    PyCliCtx* c = Ctx();
    PyCliPartyRec* got = c->receiving;
    if (!got) return Drop(m->code, "no party is being received; party", m->value);
    // The closing message must name the party On1D4 opened. On a mismatch the description stays
    // open and can still be closed by the right id.
    if (got->id != m->value) return Drop(m->code, "another party is being received; party", m->value);
    PyCliPartyRec* held = PyCliPartyLookup(c, m->value);
    // The new members move into the old record instead of the new record taking its place, so
    // c->own and the invitation list link keep pointing at a live party.
    if (held && held != got) {
        // Copied before CopyFrom overwrites them; TellChanges needs the old members.
        const std::vector<PyCliPlayerEntry> players = Entries(held->players);
        const std::vector<PyCliHenchmanEntry> henchmen = Entries(held->henchmen);
        const std::vector<PyCliHeroEntry> heroes = Entries(held->heroes);
        // The record keeps its minions, extra count and list membership.
        held->players.CopyFrom(got->players);
        held->henchmen.CopyFrom(got->henchmen);
        held->heroes.CopyFrom(got->heroes);
        held->dirty = 1;
        // The held record now has its own copies, so the received one can go back to the pool.
        PyCliPartyFree(c, got);
        // Some of the own party's players may have left with this description, and the present
        // list must not keep them.
        if (held == c->own) PrunePresent(c);
        // Cleared before TellChanges posts, so no receiver finds c->receiving pointing at the
        // freed record.
        c->receiving = nullptr;
        AvRefreshAllCharPartyFlags();
        TellChanges(c, held, players, henchmen, heroes);
        return 1;
    }
    // A party not held before is stored as it is, and its members get no notices of their own.
    PyCliPartyStore(c, got);
    c->receiving = nullptr;
    AvRefreshAllCharPartyFlags();
    return 1;
}

int On1D6(void* r, void*) {
    const CodedString* text = ((RecText*)r)->text;
    // The mission client's message box decodes the text as it stands: one that does not parse
    // would end the decoder.
    if (!TextIsValidCoded(text)) return Drop(0x1D6, "message box text is no coded string; its first word", text[0]);
    // The payload is the address of the pointer, not the text itself, so the receiver has to
    // follow it once more.
    PyCliPost(PYCLI_NOTICE_MESSAGE_BOX, &text);
    return 1;
}

int On1D7(void*, void*) {
    Ctx()->flags |= PYCLI_FLAG_OBSERVED_PARTY;
    PyCliPost(PYCLI_NOTICE_OBSERVED_PARTY, nullptr);
    return 1;
}

int On1DA(void*, void*) {
    Ctx()->flags |= PYCLI_FLAG_OFFER;
    PyCliPost(PYCLI_NOTICE_OFFER, nullptr);
    return 1;
}

// ---- registration ----

int On1D8(void* r, void*) {
    // Cleared before the error is posted, so that the refused withdrawal no longer counts as
    // pending.
    Ctx()->flags &= ~PYCLI_FLAG_WITHDRAW_PENDING;
    PyCliPostError(PYCLI_NOTICE_WITHDRAW_REFUSED, ((RecWord*)r)->value);
    return 1;
}

int On1D9(void* r, void*) {
    const RecRegistrationList* m = (const RecRegistrationList*)r;
    PyCliCtx* c = Ctx();
    PyCliRegistrationList& l = c->registrationList;
    c->ctxFlags |= PYCLI_CTX_LIST_CACHED;
    // The record has room for 16 of each, so a larger count is cut: 20 triples sent, 16 read.
    u32 values = m->valueCount < 16 ? m->valueCount : 16;
    u32 triples = m->tripleCount < 16 ? m->tripleCount : 16;
    // Replaces the cached list whole; nothing of an earlier list is kept.
    l.values.SetAlloc(values, values);
    for (u32 i = 0; i < values; i++) l.values.data[i] = m->values[i];
    l.triples.SetAlloc(triples, triples);
    // One triple is three u32, 12 bytes.
    for (u32 i = 0; i < triples; i++) memcpy(l.triples.data[i].values, m->triples[i], 12);
    // As with the message box, receivers get the address of a pointer. It leads to the cached
    // list, not to the message record.
    const PyCliRegistrationList* list = &l;
    PyCliPost(PYCLI_NOTICE_REGISTRATION_LIST, &list);
    return 1;
}

int On1DB(void* r, void*) {
    const RecValueFlagText* m = (const RecValueFlagText*)r;  // state, flag, text
    u32 state = m->value, flag = m->flag;
    PyCliCtx* c = Ctx();
    // Done before the comparison with the old state, so that an unchanged state still ends a
    // waiting withdrawal or join.
    c->flags &= ~(PYCLI_FLAG_WITHDRAW_PENDING | PYCLI_FLAG_JOIN_PENDING);
    // The mark needs a registration as well as the flag: state 0 clears it whatever the flag says.
    if (state && flag) c->flags |= PYCLI_FLAG_REGISTRATION_MARK;
    else c->flags &= ~PYCLI_FLAG_REGISTRATION_MARK;
    // A repeated state posts nothing and takes no second busy count.
    if (state == c->registration) return 1;
    // The registration holds one busy count for as long as the state is nonzero: 0 to 1 takes it,
    // 1 to 3 only stores the new state, 3 to 0 gives it back.
    if (c->registration == 0) {
        PyCliBusyEnter(c);
        PyCliPostWord(PYCLI_NOTICE_REGISTERED, 1);
        // The text goes out only when a registration begins; with a later change of state it is
        // not posted.
        if (m->text[0]) {
            PyCliTextNotice n = {m->text, flag, 0};
            PyCliPost(PYCLI_NOTICE_SERVER_TEXT, &n);
        }
    } else if (state == 0) {
        PyCliPostWord(PYCLI_NOTICE_REGISTERED, 0);
        PyCliBusyLeave(c);
    }
    // Stored after the notices, so PyCliIsRegistered called from one of them still gives the old
    // answer. The mission client's update comes afterwards and finds the new state.
    c->registration = state;
    PyCliMissionTournamentUpdate();
    return 1;
}

int On1DC(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    PyCliCtx* c = Ctx();
    PyCliPartyRec* p = PyCliPartyLookup(c, m->a);
    if (!p) return 1;
    // No dirty mark is needed, because this number is not part of the member lists.
    p->extraCount = m->b;
    PyCliPostPair(PYCLI_NOTICE_EXTRA_COUNT, PyCliPartyNoticeId(c, p), m->b);
    return 1;
}

int On1E5(void* r, void*) {
    // The code indexes the error texts, in contrast to 0x1E7, whose code indexes the result texts.
    PyCliJoinResult(((RecWord*)r)->value);
    return 1;
}

int On1E6(void* r, void*) {
    Ctx()->flags &= ~PYCLI_FLAG_JOIN_PENDING;
    // The server sends the finished text, so no table is asked. The 8 is the same "no result code"
    // that PyCliJoinResult uses.
    PyCliJoinNotice n = {PYCLI_CODE_SENT, 8, ((RecText*)r)->text};
    PyCliPost(PYCLI_NOTICE_JOIN_RESULT, &n);
    return 1;
}

int On1E7(void* r, void*) {
    u32 code = ((RecWord*)r)->value;
    // Cleared before the range check: even an unknown code is an answer and must not leave the
    // join pending.
    Ctx()->flags &= ~PYCLI_FLAG_JOIN_PENDING;
    // PyCliResultText asserts on codes past its table, so the check has to come first.
    if (code >= PYCLI_RESULT_CODES) return Drop(0x1E7, "no such result code", code);
    PyCliJoinNotice n = {PYCLI_CODE_SENT, code, PyCliResultText(code)};
    PyCliPost(PYCLI_NOTICE_JOIN_RESULT, &n);
    return 1;
}

int On1E8(void* r, void*) {
    u32 code = ((RecWord*)r)->value;
    if (code >= PYCLI_RESULT_CODES) return Drop(0x1E8, "no such result code", code);
    // Posts a result on its own and leaves the pending join as it is, unlike 0x1E7.
    PyCliErrorNotice n = {code, PyCliResultText(code)};
    PyCliPost(PYCLI_NOTICE_RESULT, &n);
    return 1;
}

// ---- the search table ----

int On1DD(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    // The first id is the entry that asks, the second the one being asked; swapped, the request
    // would count in the wrong direction.
    PyCliSearchOnRequestAdded(m->a, m->b);
    return 1;
}
int On1DE(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    PyCliSearchOnRequestRemoved(m->a, m->b);
    return 1;
}
int On1DF(void* r, void*) {
    const RecSearchEntry* m = (const RecSearchEntry*)r;
    PyCliSearchEntry e;
    // Zeroes the whole entry, the text buffers included, before the members are filled one by one.
    memset(&e, 0, sizeof e);
    e.id = m->id;
    e.category = m->category;
    e.valueB = m->b;
    e.district = m->district;
    e.region = m->region;
    e.valueC = m->c;
    e.valueD = m->d;
    StrCopyW(e.text, m->text, PYCLI_BATTLE_NAME_CHARS);
    StrCopyW(e.leaderName, m->leaderName, PYCLI_NAME_CHARS);
    e.valueE = m->e;
    e.valueF = m->f;
    e.valueG = m->g;
    e.valueH = m->h;
    PyCliSearchOnEntry(e);
    return 1;
}
int On1E0(void* r, void*) {
    PyCliSearchOnOwn(((RecWord*)r)->value);
    return 1;
}
int On1E1(void* r, void*) {
    PyCliSearchOnRemoved(((RecWord*)r)->value);
    return 1;
}
int On1E2(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    PyCliSearchOnValues(m->a, m->b, m->c);
    return 1;
}
int On1E4(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    PyCliSearchOnCategory(m->a, m->b, m->c);
    return 1;
}

// ---- the formats ----

const u32 kOut9F[] = {0x9F};
// A format array opens with the message code, followed by a word for each member of the request
// record in the same order. Array and struct have to be changed together.
const u32 kOutAB[] = {0xAB, 0x104, 0x4017};
const u32 kOutA0[] = {0xA0};
const u32 kOutA1[] = {0xA1};
const u32 kOutA2[] = {0xA2, 0x104};
const u32 kOutA3[] = {0xA3, 0x204};
const u32 kOutA4[] = {0xA4, 0x204};
const u32 kOutA5[] = {0xA5, 0x204};
const u32 kOutA6[] = {0xA6, 0x204};
const u32 kOutA7[] = {0xA7, 0x204};
const u32 kOutA8[] = {0xA8, 0x1417};
const u32 kOutA9[] = {0xA9};
const u32 kOutAC[] = {0xAC, 0x104};
const u32 kOutAD[] = {0xAD, 0x204, 0x404, 0x104};
const u32 kOutAE[] = {0xAE};
const u32 kOutAA[] = {0xAA};
const u32 kOutAF[] = {0xAF, 0x204};
const u32 kOutB0[] = {0xB0, 0x204};
const u32 kOutB1[] = {0xB1, 0x104, 0x2017, 0x204};
const u32 kOutB2[] = {0xB2};
const u32 kOutB3[] = {0xB3, 0x204};
const u32 kOutB4[] = {0xB4, 0x204};
const u32 kOutB5[] = {0xB5, 0x104};
const u32 kOutB6[] = {0xB6, 0x104};
const u32 kOutB7[] = {0xB7, 0x1005, 0x104};
const u32 kOutB8[] = {0xB8, 0x204, 0x104, 0x204, 0x104, 0x104};
const u32 kOutB9[] = {0xB9, 0x104};

const u32 kIn1B4[] = {0x1B4, 0x204, 0x104};
// The same words as kIn1B7, because both messages are read through RecBattle; a change to one
// needs the other too.
const u32 kIn1B5[] = {0x1B5, 0x104, 0x104, 0x2017, 0x404, 0x104, 0x404};
const u32 kIn1B6[] = {0x1B6};
const u32 kIn1B7[] = {0x1B7, 0x104, 0x104, 0x2017, 0x404, 0x104, 0x404};
const u32 kIn1B8[] = {0x1B8};
const u32 kIn1B9[] = {0x1B9, 0x104};
const u32 kIn1BA[] = {0x1BA, 0x104};
const u32 kIn1BB[] = {0x1BB};
const u32 kIn1BC[] = {0x1BC};
const u32 kIn1BD[] = {0x1BD, 0x204, 0x104, 0x7A17};
const u32 kIn1BE[] = {0x1BE, 0x104};
const u32 kIn1BF[] = {0x1BF, 0x404};
const u32 kIn1C0[] = {0x1C0, 0x104};
const u32 kIn1C1[] = {0x1C1, 0x204, 0x204, 0x1417, 0x104, 0x104};
const u32 kIn1C2[] = {0x1C2, 0x204, 0x204};
const u32 kIn1C3[] = {0x1C3, 0x204};
const u32 kIn1C4[] = {0x1C4, 0x204, 0x204, 0x204, 0x104, 0x104};
const u32 kIn1C5[] = {0x1C5, 0x204, 0x204, 0x204};
const u32 kIn1C7[] = {0x1C7, 0x204};
const u32 kIn1C6[] = {0x1C6, 0x204};
const u32 kIn1C9[] = {0x1C9, 0x204};
const u32 kIn1C8[] = {0x1C8, 0x204};
const u32 kIn1CB[] = {0x1CB, 0x204};
const u32 kIn1CA[] = {0x1CA, 0x204};
const u32 kIn1CC[] = {0x1CC, 0x104};
const u32 kIn1D0[] = {0x1D0, 0x204, 0x204};
const u32 kIn1D1[] = {0x1D1, 0x204, 0x204};
const u32 kIn1CD[] = {0x1CD, 0x204, 0x204, 0x104};
const u32 kIn1CE[] = {0x1CE, 0x204, 0x204};
const u32 kIn1CF[] = {0x1CF, 0x204, 0x204};
const u32 kIn1D2[] = {0x1D2, 0x204, 0x204};
// One word more than the other status messages, for the on or off value that On1D3 reads.
const u32 kIn1D3[] = {0x1D3, 0x204, 0x204, 0x104};
const u32 kIn1D4[] = {0x1D4, 0x204};
const u32 kIn1D5[] = {0x1D5, 0x204};
const u32 kIn1D6[] = {0x1D6, 0x7A17};
const u32 kIn1D7[] = {0x1D7};
const u32 kIn1DA[] = {0x1DA};
const u32 kIn1D8[] = {0x1D8, 0x104};
// Here the words do not pair off with the members one to one: they describe two counted arrays,
// which the record holds as a count followed by its elements.
const u32 kIn1D9[] = {0x1D9, 0x101B, 0x6, 0x100C, 0x404, 0x404, 0x404};
const u32 kIn1DB[] = {0x1DB, 0x104, 0x104, 0x7A17};
const u32 kIn1DC[] = {0x1DC, 0x204, 0x104};
const u32 kIn1DD[] = {0x1DD, 0x204, 0x204};
const u32 kIn1DE[] = {0x1DE, 0x204, 0x204};
// Thirteen words after the code for the thirteen members of RecSearchEntry, both texts side by
// side in the middle.
const u32 kIn1DF[] = {0x1DF, 0x204,  0x204,  0x104, 0x104, 0x104, 0x104,
                      0x104, 0x2017, 0x1417, 0x104, 0x104, 0x104, 0x404};
const u32 kIn1E0[] = {0x1E0, 0x204};
const u32 kIn1E1[] = {0x1E1, 0x204};
const u32 kIn1E2[] = {0x1E2, 0x204, 0x104, 0x104};
const u32 kIn1E4[] = {0x1E4, 0x204, 0x104, 0x104};
const u32 kIn1E5[] = {0x1E5, 0x104};
const u32 kIn1E6[] = {0x1E6, 0x7A17};
const u32 kIn1E7[] = {0x1E7, 0x104};
const u32 kIn1E8[] = {0x1E8, 0x104};

const GcModuleOutFormat kOut[] = {
    GcModuleOut<RecEmpty>(kOut9F),      GcModuleOut<ReqJoin>(kOutAB),   GcModuleOut<RecEmpty>(kOutA0),
    GcModuleOut<RecEmpty>(kOutA1),      GcModuleOut<RecWord>(kOutA2),   GcModuleOut<RecWord>(kOutA3),
    GcModuleOut<RecWord>(kOutA4),       GcModuleOut<RecWord>(kOutA5),   GcModuleOut<RecWord>(kOutA6),
    GcModuleOut<RecWord>(kOutA7),       GcModuleOut<ReqName>(kOutA8),   GcModuleOut<RecEmpty>(kOutA9),
    GcModuleOut<RecWord>(kOutAC),       GcModuleOut<ReqMap>(kOutAD),    GcModuleOut<RecEmpty>(kOutAE),
    GcModuleOut<RecEmpty>(kOutAA),      GcModuleOut<RecWord>(kOutAF),   GcModuleOut<RecWord>(kOutB0),
    GcModuleOut<ReqSearchPost>(kOutB1), GcModuleOut<RecEmpty>(kOutB2),  GcModuleOut<RecWord>(kOutB3),
    GcModuleOut<RecWord>(kOutB4),       GcModuleOut<RecWord>(kOutB5),   GcModuleOut<RecWord>(kOutB6),
    GcModuleOut<ReqGuildHall>(kOutB7),  GcModuleOut<ReqTravel>(kOutB8), GcModuleOut<RecWord>(kOutB9),
};
// The type in angle brackets must be the one the stub casts to. The stubs take void*, so the
// compiler does not notice when the two disagree.
const GcModuleInFormat kIn[] = {
    GcModuleIn<Rec2>(kIn1B4, On1B4),
    GcModuleIn<RecBattle>(kIn1B5, On1B5),
    GcModuleIn<RecEmpty>(kIn1B6, On1B6),
    GcModuleIn<RecBattle>(kIn1B7, On1B7),
    GcModuleIn<RecEmpty>(kIn1B8, On1B8),
    GcModuleIn<RecWord>(kIn1B9, On1B9),
    GcModuleIn<RecWord>(kIn1BA, On1BA),
    GcModuleIn<RecEmpty>(kIn1BB, On1BB),
    GcModuleIn<RecEmpty>(kIn1BC, On1BC),
    GcModuleIn<RecValueFlagText>(kIn1BD, On1BD),
    GcModuleIn<RecWord>(kIn1BE, On1BE),
    GcModuleIn<RecWord>(kIn1BF, On1BF),
    GcModuleIn<RecWord>(kIn1C0, On1C0),
    GcModuleIn<RecHenchman>(kIn1C1, On1C1),
    GcModuleIn<Rec2>(kIn1C2, On1C2),
    GcModuleIn<RecWord>(kIn1C3, On1C3),
    GcModuleIn<Rec5>(kIn1C4, On1C4),
    GcModuleIn<Rec3>(kIn1C5, On1C5),
    GcModuleIn<RecWord>(kIn1C7, On1C7),
    GcModuleIn<RecWord>(kIn1C6, On1C6),
    GcModuleIn<RecWord>(kIn1C9, On1C9),
    GcModuleIn<RecWord>(kIn1C8, On1C8),
    GcModuleIn<RecWord>(kIn1CB, On1CB),
    GcModuleIn<RecWord>(kIn1CA, On1CA),
    GcModuleIn<RecWord>(kIn1CC, On1CC),
    GcModuleIn<Rec2>(kIn1D0, On1D0),
    GcModuleIn<Rec2>(kIn1D1, On1D1),
    GcModuleIn<Rec3>(kIn1CD, On1CD),
    GcModuleIn<Rec2>(kIn1CE, On1CE),
    GcModuleIn<Rec2>(kIn1CF, On1CF),
    GcModuleIn<Rec2>(kIn1D2, On1D2),
    GcModuleIn<Rec3>(kIn1D3, On1D3),
    GcModuleIn<RecWord>(kIn1D4, On1D4),
    GcModuleIn<RecWord>(kIn1D5, On1D5),
    GcModuleIn<RecText>(kIn1D6, On1D6),
    GcModuleIn<RecEmpty>(kIn1D7, On1D7),
    GcModuleIn<RecEmpty>(kIn1DA, On1DA),
    GcModuleIn<RecWord>(kIn1D8, On1D8),
    GcModuleIn<RecRegistrationList>(kIn1D9, On1D9),
    GcModuleIn<RecValueFlagText>(kIn1DB, On1DB),
    GcModuleIn<Rec2>(kIn1DC, On1DC),
    GcModuleIn<Rec2>(kIn1DD, On1DD),
    GcModuleIn<Rec2>(kIn1DE, On1DE),
    GcModuleIn<RecSearchEntry>(kIn1DF, On1DF),
    GcModuleIn<RecWord>(kIn1E0, On1E0),
    GcModuleIn<RecWord>(kIn1E1, On1E1),
    GcModuleIn<Rec3>(kIn1E2, On1E2),
    GcModuleIn<Rec3>(kIn1E4, On1E4),
    GcModuleIn<RecWord>(kIn1E5, On1E5),
    GcModuleIn<RecText>(kIn1E6, On1E6),
    GcModuleIn<RecWord>(kIn1E7, On1E7),
    GcModuleIn<RecWord>(kIn1E8, On1E8),
};
// Catches a row lost from or added to the tables. A new message needs a format array, a row and a
// higher number here.
static_assert(sizeof(kOut) / sizeof(kOut[0]) == 27, "27 requests");
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 52, "52 server messages");

}  // namespace

void PyCliRegisterFormats() { GcModuleRegister(kSrc, kOut, kIn); }

// ---- senders ----

bool PyCliSendEmpty(u32 code) {
    RecEmpty r = {code};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendWord(u32 code, u32 value) {
    RecWord r = {code, value};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendName(u32 code, const wchar* name) {
    ReqName r;
    // The whole record is handed over, so the characters behind a short name are zeroed instead of
    // holding what was on the stack.
    memset(&r, 0, sizeof r);
    r.code = code;
    StrCopyW(r.name, name, PYCLI_NAME_CHARS);
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendJoin(u32 index, const wchar* text) {
    ReqJoin r;
    memset(&r, 0, sizeof r);
    r.code = 0xAB;
    r.index = index;
    StrCopyW(r.text, text, PYCLI_JOIN_TEXT_CHARS);
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendRegister(u32 mapId, u32 value, u32 option) {
    // Without a map another request is sent, one that carries only the option; value is not used
    // then.
    if (mapId == PYCLI_MAP_NONE) return PyCliSendWord(0xAC, option);
    ReqMap r = {0xAD, mapId, value, option};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendSearchPost(u32 category, const wchar* text, u32 id) {
    ReqSearchPost r;
    memset(&r, 0, sizeof r);
    r.code = 0xB1;
    r.category = category;
    StrCopyW(r.text, text, PYCLI_BATTLE_NAME_CHARS);
    r.id = id;
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendGuildHall(const u8 guildId[16], u32 option) {
    ReqGuildHall r;
    // No memset here, as each member is assigned and the id fills its 16 bytes completely.
    r.code = 0xB7;
    memcpy(r.guildId, guildId, 16);
    r.option = option;
    return GcModuleSend(kModule, &r, sizeof r);
}

bool PyCliSendTravelMap(u32 mapId, u32 region, u32 district, u32 language, u32 option) {
    // Filled by position, so the order of these values must stay that of ReqTravel and kOutB8; as
    // all are u32, a swap would compile unnoticed.
    ReqTravel r = {0xB8, mapId, region, district, language, option};
    return GcModuleSend(kModule, &r, sizeof r);
}
