// The party client's test fixture: the game-service fixture with every party notice
// recorded, pointer payloads copied while they are delivered, and helpers that describe a
// party as the party service does (0x1D4, members, 0x1D5).
#pragma once
#include "MsCli/MsCliTestHarness.h"
#include "PyCli/PyCli.h"

namespace pytest {

using namespace svctest;

// Copies what a party notice carries: words, and the entry, text or list it points at.
inline void CaptureParty(u32 code, void* in) {
    // back() needs a notice already in g_seen, so the record must be appended before this runs;
    // the copied values are then added to it.
    SeenNotice& n = g_seen.back();
    // Entry notices share one shape, a party id and an untyped entry pointer, and the outer code
    // decides the cast. Any code without a case of its own here is read as a player entry, so a
    // new kind of entry needs a case in both switches.
    auto entryWords = [&](const PyCliEntryNotice* m) {
        n.words = {m->partyId};
        switch (code) {
        case PYCLI_NOTICE_HENCHMAN_ADDED: {
            const PyCliHenchmanEntry* e = (const PyCliHenchmanEntry*)m->entry;
            n.words.insert(n.words.end(), {e->agentId, e->valueA, e->valueB});
            n.text = Str(e->name);
            break;
        }
        // The agent comes before the owner here: a hero with agent 20 and owner 1 in party 7 is
        // recorded as {7, 20, 1, A, B}. The Hero() helper takes them the other way round.
        case PYCLI_NOTICE_HERO_ADDED: {
            const PyCliHeroEntry* e = (const PyCliHeroEntry*)m->entry;
            n.words.insert(n.words.end(), {e->agentId, e->owner, e->valueA, e->valueB});
            break;
        }
        case PYCLI_NOTICE_MINION_ADDED: n.words.push_back(*(const u32*)m->entry); break;
        default: {
            const PyCliPlayerEntry* e = (const PyCliPlayerEntry*)m->entry;
            n.words.insert(n.words.end(), {e->player, e->agentId, e->status});
            break;
        }
        }
    };
    switch (code) {
    case PYCLI_NOTICE_HENCHMAN_ADDED:
    case PYCLI_NOTICE_HERO_ADDED:
    case PYCLI_NOTICE_MINION_ADDED:
    case PYCLI_NOTICE_PLAYER_ADDED:
    case PYCLI_NOTICE_PLAYER_STATUS0_SET:
    case PYCLI_NOTICE_PLAYER_STATUS2_CLEARED:
    case PYCLI_NOTICE_PLAYER_STATUS0_CLEARED:
    case PYCLI_NOTICE_PLAYER_STATUS2_SET:
    case PYCLI_NOTICE_PLAYER_MARK: entryWords((const PyCliEntryNotice*)in); break;
    case PYCLI_NOTICE_LOBBY_REFUSED:
    case PYCLI_NOTICE_ERROR:
    case PYCLI_NOTICE_WITHDRAW_REFUSED:
    case PYCLI_NOTICE_RESULT: {
        const PyCliErrorNotice* m = (const PyCliErrorNotice*)in;
        n.words = {m->code};
        n.text = Str(m->text);
        break;
    }
    case PYCLI_NOTICE_JOIN_RESULT: {
        const PyCliJoinNotice* m = (const PyCliJoinNotice*)in;
        n.words = {m->code, m->kind};
        n.text = Str(m->text);
        break;
    }
    case PYCLI_NOTICE_SERVER_TEXT: {
        const PyCliTextNotice* m = (const PyCliTextNotice*)in;
        n.words = {m->flag, m->value};
        n.text = Str(m->text);
        break;
    }
    // The payload is a pointer to the list pointer, hence the extra dereference. Values come
    // first, then three words for each triple, with no counts between them: two values and one
    // triple append five words.
    case PYCLI_NOTICE_REGISTRATION_LIST: {
        const PyCliRegistrationList* l = *(const PyCliRegistrationList* const*)in;
        for (u32 i = 0; i < l->values.count; i++) n.words.push_back(l->values.data[i]);
        for (u32 i = 0; i < l->triples.count; i++)
            n.words.insert(n.words.end(), l->triples.data[i].values, l->triples.data[i].values + 3);
        break;
    }
    // The third word is the low 32 bits of the entry's address. It is an identity to compare and
    // must not be turned back into a pointer.
    case PYCLI_NOTICE_SEARCH_ADDED: {
        const PyCliSearchEntry* e = *(const PyCliSearchEntry* const*)in;
        n.words = {e->id, e->category, (u32)(uintptr_t)e};
        n.text = Str(e->text);
        n.text2 = Str(e->leaderName);
        break;
    }
    // The address word is built as for an added entry, so a test can check that a change names the
    // same object as the earlier addition.
    case PYCLI_NOTICE_SEARCH_CHANGED: {
        const PyCliSearchChangedNotice* m = (const PyCliSearchChangedNotice*)in;
        n.words = {m->entry->id, m->mask, (u32)(uintptr_t)m->entry};
        break;
    }
    case MSCLI_NOTICE_MESSAGE_BOX: n.text = Str(*(const wchar* const*)in); break;
    default: break;
    }
}

// Notices with plain u32 words (code, word count).
inline const u32 kPartyWordNotices[][2] = {
    {PYCLI_NOTICE_OWN_PARTY, 2},
    {PYCLI_NOTICE_PRESENT_PLAYER, 3},
    {PYCLI_NOTICE_BATTLE_ENTRIES, 0},
    {PYCLI_NOTICE_LOBBY, 1},
    {PYCLI_NOTICE_HARD_MODE, 1},
    {PYCLI_NOTICE_HENCHMAN_REMOVED, 2},
    {PYCLI_NOTICE_HENCHMEN_CLEARED, 1},
    {PYCLI_NOTICE_HERO_REMOVED, 4},
    {PYCLI_NOTICE_INCOMING_ADDED, 1},
    {PYCLI_NOTICE_OUTGOING_ADDED, 1},
    {PYCLI_NOTICE_LEADER, 0},
    {PYCLI_NOTICE_PLAYER_REMOVED, 2},
    {PYCLI_NOTICE_BUSY, 1},
    {PYCLI_NOTICE_OBSERVED_PARTY, 0},
    {PYCLI_NOTICE_OFFER, 0},
    {PYCLI_NOTICE_REGISTERED, 1},
    {PYCLI_NOTICE_LIST_REMOVED, 2},
    {PYCLI_NOTICE_EXTRA_COUNT, 2},
    {PYCLI_NOTICE_MINION_REMOVED, 2},
    {PYCLI_NOTICE_SEARCH_OWN, 1},
    {PYCLI_NOTICE_SEARCH_REMOVED, 1},
    {PYCLI_NOTICE_SEARCH_INCOMING, 1},
    {PYCLI_NOTICE_SEARCH_ENDED, 1},
    {PYCLI_NOTICE_SEARCH_OUTGOING, 1},
};
// These are watched without a word count, because their payloads hold pointers that CaptureParty
// has to follow. A code added here needs a case there too, or its default branch copies nothing.
inline const u32 kPartyPointerNotices[] = {
    PYCLI_NOTICE_HENCHMAN_ADDED,
    PYCLI_NOTICE_HERO_ADDED,
    PYCLI_NOTICE_MINION_ADDED,
    PYCLI_NOTICE_PLAYER_ADDED,
    PYCLI_NOTICE_PLAYER_STATUS0_SET,
    PYCLI_NOTICE_PLAYER_STATUS2_CLEARED,
    PYCLI_NOTICE_PLAYER_STATUS0_CLEARED,
    PYCLI_NOTICE_PLAYER_STATUS2_SET,
    PYCLI_NOTICE_PLAYER_MARK,
    PYCLI_NOTICE_LOBBY_REFUSED,
    PYCLI_NOTICE_ERROR,
    PYCLI_NOTICE_WITHDRAW_REFUSED,
    PYCLI_NOTICE_RESULT,
    PYCLI_NOTICE_JOIN_RESULT,
    PYCLI_NOTICE_SERVER_TEXT,
    PYCLI_NOTICE_REGISTRATION_LIST,
    PYCLI_NOTICE_SEARCH_ADDED,
    PYCLI_NOTICE_SEARCH_CHANGED,
};

// A party member of a description.
struct Member {
    // The kind selects the message DescribeWith sends and how a to d are read; a kind above 2
    // sends nothing.
    u32 kind;  // 0 player {player, bits}, 1 henchman {agent, A, B}, 2 hero {owner, agent, A, B}
    u32 a, b, c, d;
};
inline Member Player(u32 player, u32 bits = 0) { return {0, player, bits, 0, 0}; }
inline Member Henchman(u32 agent, u32 a = 0, u32 b = 0) { return {1, agent, a, b, 0}; }
// Owner first, then agent, which is the field order of message 0x1C4.
inline Member Hero(u32 owner, u32 agent, u32 a = 0, u32 b = 0) { return {2, owner, agent, a, b}; }

// Tests derive from this to drive the client with party messages and then read the notices in
// g_seen, the client's state or the messages it sent.
class PyFixture : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        for (const auto& n : kPartyWordNotices) Watch(n[0], n[1]);
        for (u32 code : kPartyPointerNotices) Watch(code);
        Watch(COMMCLI_NOTICE_TEXT);
        Watch(MSCLI_NOTICE_MESSAGE_BOX);
        // The lambda captures nothing, so the global hook holds no reference to a fixture that
        // ends with its test.
        g_noticeHook = [](u32 code, void* in) { CaptureParty(code, in); };
    }

    // The party service describes party `id`.
    template <class Send>
    void DescribeWith(Send send, u32 id, const std::vector<Member>& members) {
        // Members go out in the order given, between the opening and closing messages; an empty
        // list sends just those two. The caller supplies `send`, so the same description can
        // travel by another route than Deliver.
        send(0x1D4, {id});
        for (const Member& m : members) {
            if (m.kind == 0) send(0x1CD, {id, m.a, m.b});
            // Each henchman gets the same fixed name, placed between its agent and its two values:
            // Henchman(20, 5, 6) in party 7 sends {7, 20, "Hench", 5, 6}.
            if (m.kind == 1) send(0x1C1, {id, m.a, u"Hench", m.b, m.c});
            if (m.kind == 2) send(0x1C4, {id, m.a, m.b, m.c, m.d});
        }
        send(0x1D5, {id});
    }
    void Describe(u32 id, const std::vector<Member>& members) {
        DescribeWith([this](u32 m, const Values& v) { Deliver(m, v); }, id, members);
    }
    // Party `id` described and made the own party.
    void OwnParty(u32 id, const std::vector<Member>& members, bool leader = true) {
        Describe(id, members);
        // The party is described before it is named as the own one, so its members have been
        // delivered by then.
        Deliver(0x1B4, {id, leader ? 1u : 0u});
        // Drops the notices of the set-up, so a test sees just what its own steps cause. A test of
        // the description's notices calls Describe instead.
        g_seen.clear();
    }

    std::u16string TextOf(u32 id) {
        std::u16string s;
        // The text is copied inside the call, so the result does not depend on the pointer staying
        // valid afterwards.
        In([&] { s = Str(TextFromId(id)); });
        return s;
    }
    u32 Flags() {
        u32 f = 0;
        In([&] { f = PyCliGetFlags(); });
        return f;
    }
    std::vector<Message> Sent() {
        Sync();
        return GameGot();
    }
};

// Low byte first, then the high byte with its top bit set: 0x1D4 becomes D4 81. Codes must stay
// below 0x8000, since that bit is taken by the mark.
inline std::string Id(u32 code) { return std::string(1, (char)code) + std::string(1, (char)(0x80 | (code >> 8))); }
// Low byte first, so 0x1234 becomes 34 12; bits above the sixteenth are dropped.
inline std::string Le16(u32 v) { return std::string(1, (char)v) + std::string(1, (char)(v >> 8)); }

}  // namespace pytest
