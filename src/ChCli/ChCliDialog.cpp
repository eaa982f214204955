// The messages that hand data to the windows: plain notices, dialogue value lists and pages,
// service windows, the text list, titled entries, titles and statistics.
#include <algorithm>
#include <cstring>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "ChCliDialog";

// The argument order is the notice's layout, one 32-bit word each. Signed values keep their bit
// pattern, but a float would be truncated by the cast and has to go through FloatBits. The array
// is local, so a receiver must not keep its address.
template <class... W>
void Post(u32 code, W... words) {
    u32 n[] = {(u32)words...};
    FrPostNotice(code, n, nullptr);
}

// Keeps the float's bit pattern: 1.0f gives 0x3F800000, where a plain cast would give 1.
u32 FloatBits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

const wchar* Ptr(const std::u16string& s) { return (const wchar*)s.c_str(); }

void Append(std::vector<u32>* list, u32 count, const u32* values) { list->insert(list->end(), values, values + count); }

// Room for more values in a dialogue list, whose show message the server may never send.
bool ListRoom(u32 code, const std::vector<u32>& list, u32 count) {
    // The whole batch is tested before anything is appended, so a message's values are taken
    // together or dropped together.
    if (list.size() + count <= CHCLI_LIST_LIMIT) return true;
    CharMsgDrop(code, "dialogue value list beyond its limit");
    return false;
}

// The entries are kept ascending by id. For an absent id the result is the place where inserting
// it keeps that order, so callers must still compare the id.
std::vector<ChCliTitledEntry>::iterator FindTitled(ChCliContext* c, u32 id) {
    return std::lower_bound(c->titledEntries.begin(), c->titledEntries.end(), id,
                            [](const ChCliTitledEntry& e, u32 k) { return e.id < k; });
}

// The pointer leads into the vector and is void after the next insertion or clearing.
ChCliTitledEntry* Titled(ChCliContext* c, u32 id) {
    auto it = FindTitled(c, id);
    return it != c->titledEntries.end() && it->id == id ? &*it : nullptr;
}

// The deferred half of ChCliMsgOnStatAdd. Changed values are all copied to the published set
// before the first notice goes out, so a receiver that reads another stat already sees the new
// set. A stat whose additions cancelled out causes no notice.
void StatsPublish() {
    ChCliContext* c = ChCliGetCtx();
    if (c->statUpdatePending != 1) EdAssertFail("", kSrc, ED_LINE(55));
    // Lowered before the notices, so that an addition made while they are handled queues a fresh
    // call.
    c->statUpdatePending--;
    u32 changed[CHCLI_STATS], count = 0;
    for (u32 i = 0; i < CHCLI_STATS; i++)
        if (c->statPending[i] != c->statPublished[i]) {
            c->statPublished[i] = c->statPending[i];
            changed[count++] = i;
        }
    for (u32 k = 0; k < count; k++) {
        u32 i = changed[k];
        FrPostNotice(CHCLI_NOTICE_STAT, (void*)(uintptr_t)i, nullptr);
        if (i == 9) {
            u32 v = c->statPublished[9];
            // From 16 up the result is 15, up to 10 it is 5, and 11 to 15 give 10; a value of 12
            // therefore posts 12 and 10.
            u32 r = v >= 16 ? 15 : v <= 10 ? 5 : 10;
            ChCliPostChatText(10, TextFormat(84410, 1u, v, 2u, r, 0u));
        }
    }
}

}  // namespace

// ---- plain notices ----

void ChCliMsgOnNotice70(u32 a, u32 b) { Post(0x10000070, a, b); }
// The agent arrives first but is posted last.
void ChCliMsgOnNotice72(u32 agent, u32 a, u32 b) { Post(0x10000072, a, b, agent); }

void ChCliMsgOnNotice73(const MapPoint* p, u32 a, u32 b) {
    Post(0x10000073, a, b, FloatBits(p->x), FloatBits(p->y), p->plane, 0);
}

// The notice carries both the scaled and the raw value: v = 25 posts a, the bits of 5.0f, 25 and
// 0.
void ChCliMsgOnNotice34(u32 v, u32 a) { Post(0x10000034, a, FloatBits((float)v * 0.2f), v, 0); }

void ChCliMsgOnTimedMessage(u32 flags, const wchar* text, u32 seconds, u32 a, u32 b) {
    if (flags & 0x10000000) return (void)CharMsgDrop(0x7A, "flag bit 28 set");
    struct {
        u32 flags;
        const wchar* text;
        u32 a;
        u32 ms;
        u32 b;
    } n{flags, text, a, seconds * 1000 + 500, b};
    FrPostNotice(0x100000DE, &n, nullptr);
}

void ChCliMsgOnTimedMessageEnd(u32 value) { Post(0x100000DF, value); }

// Passes on the message's own record without a copy; the cast only removes const for the notice
// argument.
void ChCliMsgOnServerMessage(const ChCliServerMessage* m) { FrPostNotice(0x100000A0, (void*)m, nullptr); }

void ChCliMsgOnNotice9B(u32 a, u32 b, u32 count, const i32 (*pairs)[2]) {
    struct {
        u32 a, b, count;
        const i32 (*pairs)[2];
    } n{a, b, count, pairs};
    FrPostNotice(0x1000009B, &n, nullptr);
}

void ChCliMsgOnNotice9C(const i32* pair, u32 b) { Post(0x1000009C, pair[0], pair[1], b); }

void ChCliMsgOnScoreText(u32 a, const wchar* t1, u32 b, const wchar* t2, u32 c) {
    ChCliScoreTextNotice n{a, t1, b, t2, c};
    FrPostNotice(0x10000157, &n, nullptr);
}

void ChCliMsgOnNoticeB8(u32 v) { Post(0x100000B8, v); }
void ChCliMsgOnNoticeB9(u32 a, u32 b) { Post(0x100000B9, 15, a, b); }
void ChCliMsgOnNotice53() { FrPostNotice(0x10000053, nullptr, nullptr); }
void ChCliMsgOnNoticeBA(u32 a, u32 b) { Post(0x100000BA, a, b); }

void ChCliMsgOnNotice6D(const wchar* text, u32 v) {
    struct {
        u32 v;
        const wchar* text;
    } n{v, text};
    FrPostNotice(0x1000006D, &n, nullptr);
}

// ---- dialogue value lists and pages ----

void ChCliMsgOnDialogTextA(u32 count, const u32* values) {
    // Values gather in list A over any number of messages until a message that shows them posts
    // the list and empties it.
    ChCliContext* c = ChCliGetCtx();
    if (ListRoom(0x84, c->dialogA, count)) Append(&c->dialogA, count, values);
}

void ChCliMsgOnDialogTextB(u32 count, const u32* values) {
    ChCliContext* c = ChCliGetCtx();
    if (ListRoom(0xD9, c->dialogB, count)) Append(&c->dialogB, count, values);
}

void ChCliMsgOnValueList(u32 toB, u32 count, const u32* values) {
    ChCliContext* c = ChCliGetCtx();
    // A non-zero selector means list B. The values join those from the single-list messages, in
    // order of arrival.
    std::vector<u32>& list = toB ? c->dialogB : c->dialogA;
    if (ListRoom(0xE1, list, count)) Append(&list, count, values);
}

// Uses list A alone; values gathered in list B stay for a later message. The clearing follows the
// notice because the record points into the list's storage.
void ChCliMsgOnDialogShowB5(u32 v) {
    ChCliContext* c = ChCliGetCtx();
    struct {
        u32 v, count;
        const u32* values;
    } n{v, (u32)c->dialogA.size(), c->dialogA.data()};
    FrPostNotice(0x100000B5, &n, nullptr);
    c->dialogA.clear();
}

// Entry i of list A belongs to entry i of list B under one shared count, so three values against
// two cannot be paired and no notice is posted. Both lists are emptied in either case, so
// leftovers cannot mix with the next dialogue.
void ChCliMsgOnDialogShowB6(u32 v) {
    ChCliContext* c = ChCliGetCtx();
    if (c->dialogA.size() != c->dialogB.size()) {
        CharMsgDrop(0x86, "value lists of different lengths");
    } else {
        struct {
            u32 v, count;
            const u32 *a, *b;
        } n{v, (u32)c->dialogA.size(), c->dialogA.data(), c->dialogB.data()};
        FrPostNotice(0x100000B6, &n, nullptr);
    }
    c->dialogA.clear();
    c->dialogB.clear();
}

// Each list has its own count here, so their lengths may differ.
void ChCliMsgOnDialogShowB7(u32 v) {
    ChCliContext* c = ChCliGetCtx();
    struct {
        u32 v, countA;
        const u32* a;
        u32 countB;
        const u32* b;
    } n{v, (u32)c->dialogA.size(), c->dialogA.data(), (u32)c->dialogB.size(), c->dialogB.data()};
    FrPostNotice(0x100000B7, &n, nullptr);
    c->dialogA.clear();
    c->dialogB.clear();
}

// The record puts list B before list A, the reverse of the B7 notice; the receiver depends on that
// order.
void ChCliMsgOnDialogShow52() {
    ChCliContext* c = ChCliGetCtx();
    struct {
        u32 countB;
        const u32* b;
        u32 countA;
        const u32* a;
    } n{(u32)c->dialogB.size(), c->dialogB.data(), (u32)c->dialogA.size(), c->dialogA.data()};
    FrPostNotice(0x10000052, &n, nullptr);
    c->dialogA.clear();
    c->dialogB.clear();
}

void ChCliMsgOnDialogOptionAdd(u32 v, u32 a, u32 b, u32 d) {
    ChCliContext* c = ChCliGetCtx();
    if (c->dialogOptions.size() >= CHCLI_LIST_LIMIT) return (void)CharMsgDrop(0x99, "too many dialogue options");
    // The message fills the first four words of an option; the other four are zero.
    c->dialogOptions.push_back(ChCliDialogOption{{v, a, b, d, 0, 0, 0, 0}});
}

void ChCliMsgOnDialogOptions(u32 v, const wchar* text) {
    ChCliContext* c = ChCliGetCtx();
    struct {
        const wchar* text;
        u32 count;
        const ChCliDialogOption* options;
        u32 v;
    } n{text, (u32)c->dialogOptions.size(), c->dialogOptions.data(), v};
    FrPostNotice(0x10000151, &n, nullptr);
    // Swapping with an empty vector gives the storage back too, which clear() would not do. It has
    // to follow the notice, which points at the options.
    std::vector<ChCliDialogOption>().swap(c->dialogOptions);
}

// ---- service windows ----

namespace {

// Every service window notice: the message's fields in a zero-filled record with the dialogue
// agent and its pending flag; afterwards the flag is clear.
void PostWindow(ChCliServiceRecord r) {
    // The record is a by-value copy, so whatever the caller put in agent and fresh is overwritten
    // here. The first window after a dialogue agent message goes out with fresh = 1; later ones
    // carry the same agent with 0.
    ChCliContext* c = ChCliGetCtx();
    r.agent = c->dialogAgent;
    r.fresh = c->dialogAgentPending;
    FrPostNotice(0x100000B2, &r, nullptr);
    c->dialogAgentPending = 0;
}

ChCliServiceRecord ServiceRecord(u32 kind) {
    ChCliServiceRecord r{};
    r.kind = kind;
    return r;
}

}  // namespace

// Must come before the window it belongs to. Naming the same agent again raises the pending flag
// again.
void ChCliMsgOnDialogAgent(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    c->dialogAgent = agent;
    c->dialogAgentPending = 1;
}

void ChCliMsgOnServiceWindow(u32 kind, u32 value) {
    ChCliServiceRecord r = ServiceRecord(kind);
    r.value = value;
    PostWindow(r);
}

// The first value is the wanted item, the rest the list; word4 is the price factor 1.0.
void ChCliMsgOnServiceWindowText(u32 kind, const wchar* text) {
    ChCliContext* c = ChCliGetCtx();
    // Needed before the size is reduced by one, which would wrap on an empty list, and before the
    // first element is read.
    if (c->dialogA.empty()) return (void)CharMsgDrop(0xC6, "value list A empty");
    ChCliServiceRecord r = ServiceRecord(kind);
    const float one = 1.0f;
    std::memcpy(&r.word4, &one, sizeof r.word4);
    // With list A as {7, 20, 21} the wanted item is 7, the items are {20, 21} and both counts are
    // 2.
    r.word5 = r.itemWords = (u32)c->dialogA.size() - 1;
    r.items = c->dialogA.data() + 1;
    r.text = text;
    r.wanted = c->dialogA[0];
    PostWindow(r);
    // The record's items point into list A, so it may be emptied only after the posting.
    c->dialogA.clear();
}

void ChCliMsgOnServiceWindowValue(u32 v, u32 value) { Post(0x100000B3, v, value); }

// The elements come straight from the message, so list A is neither read nor emptied, unlike in
// the other list windows.
void ChCliMsgOnServiceWindowList(u32 kind, u32 value, u32 count, const u32* elements) {
    ChCliServiceRecord r = ServiceRecord(kind);
    r.value = value;
    r.word4 = r.itemWords = count;
    r.items = elements;
    PostWindow(r);
}

void ChCliMsgOnServiceWindowPair(u32 kind, u32 a, u32 b) {
    ChCliServiceRecord r = ServiceRecord(kind);
    r.word4 = a;
    r.word5 = b;
    PostWindow(r);
}

void ChCliMsgOnServiceWindowByte(u32 kind, u32 v) {
    ChCliServiceRecord r = ServiceRecord(kind);
    r.word4 = v;
    PostWindow(r);
}

// All of list A is the item list, with no wanted item split off; an empty list is posted with
// count 0.
void ChCliMsgOnServiceWindowItems(u32 kind, u32 value) {
    ChCliContext* c = ChCliGetCtx();
    ChCliServiceRecord r = ServiceRecord(kind);
    r.word4 = value;
    r.word5 = r.itemWords = (u32)c->dialogA.size();
    r.items = c->dialogA.data();
    PostWindow(r);
    c->dialogA.clear();
}

// The trainer's list: each value a skill with its flag in the top bit, posted as {skill, flag}
// pairs.
void ChCliMsgOnServiceWindowKind(u32 kind) {
    ChCliContext* c = ChCliGetCtx();
    if (kind == 10) {
        std::vector<u32> entries;
        for (u32 v : c->dialogA) {
            // 0x80000005 becomes the pair {5, 1}, and 5 becomes {5, 0}.
            entries.push_back(v & 0x7FFFFFFF);
            entries.push_back(v >> 31);
        }
        ChCliServiceRecord r = ServiceRecord(10);
        // word4 counts skills while itemWords counts words: three skills give 3 and 6.
        r.word4 = (u32)c->dialogA.size();
        r.items = entries.data();
        r.itemWords = (u32)entries.size();
        PostWindow(r);
    }
    // The list is emptied for other kinds as well, although they post no window.
    c->dialogA.clear();
}

// The trader's pages: {category, batch size}.
void ChCliMsgOnServiceWindowKind12(u32 kind, u32 value, u32 a, u32) {
    // Other kinds are ignored without a log entry.
    if (kind != 12 && kind != 13) return;
    ChCliServiceRecord r = ServiceRecord(kind);
    r.word4 = value;
    r.word5 = a;
    PostWindow(r);
}

// ---- the text list and titled entries ----

void ChCliMsgOnListClearNotice() { Post(0x10000145, 0, 0, 1); }

void ChCliMsgOnListAddText(const wchar* text, u32 value) {
    ChCliContext* c = ChCliGetCtx();
    // Equal texts are not merged; each message adds an entry until the limit.
    if (c->textList.size() >= CHCLI_LIST_LIMIT) return (void)CharMsgDrop(0xBA, "text list full");
    c->textList.push_back(ChCliTextEntry{value, (const char16_t*)text});
    struct {
        const wchar* text;
        u32 value;
    } n{text, value};
    FrPostNotice(0x10000146, &n, nullptr);
}

// Empties the stored list before the notice, so a receiver that enumerates it finds nothing.
void ChCliMsgOnListNotice() {
    std::vector<ChCliTextEntry>().swap(ChCliGetCtx()->textList);
    FrPostNotice(0x10000147, nullptr, nullptr);
}

// Drops the text list and the titled entries together and sets the last reported point back to
// infinity, before the notice tells the windows.
void ChCliMsgOnClearList13() {
    ChCliContext* c = ChCliGetCtx();
    std::vector<ChCliTextEntry>().swap(c->textList);
    std::vector<ChCliTitledEntry>().swap(c->titledEntries);
    ChCliResetLastReported(c);
    FrPostNotice(0x10000013, nullptr, nullptr);
}

void ChCliMsgOnTitledEntryAdd(u32 id, u32 value, const wchar* text) {
    ChCliContext* c = ChCliGetCtx();
    auto it = FindTitled(c, id);
    // The first entry under an id wins. This test precedes the limit, so a repeat on a full table
    // is not reported.
    if (it != c->titledEntries.end() && it->id == id) return;
    if (c->titledEntries.size() >= CHCLI_LIST_LIMIT) return (void)CharMsgDrop(0xBC, "titled entries full");
    // The insertion may move the storage, so the iterator is taken anew; the notice then uses the
    // stored text, not the message's.
    it = c->titledEntries.insert(it, ChCliTitledEntry{id, (const char16_t*)text, value});
    struct {
        u32 id;
        const wchar* text;
        u32 value;
    } n{id, Ptr(it->text), value};
    FrPostNotice(0x10000154, &n, nullptr);
}

// Marks the entry by setting bit 1 of its value (4 becomes 6) and keeps it in the table. Lookup
// and enumeration therefore still return it, and adding the same id again has no effect.
void ChCliMsgOnTitledEntryRemove(u32 id) {
    ChCliTitledEntry* e = Titled(ChCliGetCtx(), id);
    if (!e) return;
    e->value |= 2;
    Post(0x10000155, id);
}

void ChCliMsgOnTitledEntryText(u32 id, const wchar* text) {
    ChCliTitledEntry* e = Titled(ChCliGetCtx(), id);
    if (!e) return;
    e->text = (const char16_t*)text;
    Post(0x10000156, id);
}

// The caller starts with a cursor of 0 and passes it back unchanged between calls. At the end the
// item is blanked and the result is 0. The text points into the stored entry and must not outlive
// a change of the list.
u32 ChCliTextListEnum(u32* cursor, ChCliTextListItem* out) {
    ChCliContext* c = ChCliGetCtx();
    if (*cursor >= c->textList.size()) {
        *out = ChCliTextListItem{nullptr, 0};
        return 0;
    }
    const ChCliTextEntry& e = c->textList[(*cursor)++];
    *out = ChCliTextListItem{Ptr(e.text), e.value};
    return 1;
}

// Returns ids in ascending order, marked entries included; 0xFFFFFFFF ends the walk and leaves the
// cursor where it is.
u32 ChCliTitledEntryEnum(u32* cursor) {
    ChCliContext* c = ChCliGetCtx();
    return *cursor < c->titledEntries.size() ? c->titledEntries[(*cursor)++].id : 0xFFFFFFFF;
}

u32 ChCliGetTitledEntry(u32 id, ChCliTextListItem* out) {
    ChCliTitledEntry* e = Titled(ChCliGetCtx(), id);
    if (!e) return 0;
    *out = ChCliTextListItem{Ptr(e->text), e->value};
    return 1;
}

// ---- statistics and values ----

void ChCliMsgOnStats(const u32* values) {
    // A full set overwrites pending and published values alike, so additions not yet published are
    // discarded and a queued StatsPublish finds no difference left.
    ChCliContext* c = ChCliGetCtx();
    for (u32 i = 0; i < CHCLI_STATS; i++) {
        u32 old = c->statPublished[i];
        c->statPending[i] = c->statPublished[i] = values[i];
        // A stat that was 0 is filled silently: 0 to 40 posts nothing, while 40 to 50 and 40 to 0
        // do.
        if (old && old != values[i]) FrPostNotice(CHCLI_NOTICE_STAT, (void*)(uintptr_t)i, nullptr);
    }
}

// This value and the next three are stored first and announced without a payload, so receivers
// fetch them through the matching getters.
void ChCliMsgOnStatValue67(u32 v) {
    ChCliGetCtx()->statValues[0] = v;
    FrPostNotice(0x10000067, nullptr, nullptr);
}
void ChCliMsgOnStatValue68(u32 v) {
    ChCliGetCtx()->statValues[1] = v;
    FrPostNotice(0x10000068, nullptr, nullptr);
}
void ChCliMsgOnStatValue69(u32 v) {
    ChCliGetCtx()->statValues[2] = v;
    FrPostNotice(0x10000069, nullptr, nullptr);
}
void ChCliMsgOnStatValue6A(u32 v) {
    ChCliGetCtx()->statValues[3] = v;
    FrPostNotice(0x1000006A, nullptr, nullptr);
}

void ChCliMsgOnStatAdd(u32 stat, u32 delta) {
    ChCliContext* c = ChCliGetCtx();
    if (stat >= CHCLI_STATS) return (void)CharMsgDrop(0xEF, "stat beyond 14");
    // Unsigned addition wraps, so a decrease arrives as its two's complement: 10 plus 0xFFFFFFFF
    // is 9.
    c->statPending[stat] += delta;
    // One deferred call covers all additions made before it runs; without this test StatsPublish
    // would run again with its flag already lowered and assert.
    if (c->statUpdatePending) return;
    c->statUpdatePending = 1;
    AvCallDeferred(StatsPublish);
}

void ChCliMsgOnModeBits(u32 bits, u32 mask) {
    ChCliContext* c = ChCliGetCtx();
    // The mask clears the old bits and the new bits are ORed in as they come: mode 0x50 with mask
    // 0x10 and bits 0 becomes 0x40. Only the low eight bits are kept.
    c->mode = (bits | (c->mode & ~mask)) & 0xFF;
    Post(0x1000006B, mask, c->mode);
}

void ChCliMsgOnNotice6C(u32 a, u32 b) {
    ChCliContext* c = ChCliGetCtx();
    c->pairA = a;
    c->pairB = b;
    Post(0x1000006C, a, b);
}

namespace {

// The titles' texts and rank names are shown inside other texts (the rank line, the bar's
// label, the tip): a text the server sends must be a coded string that stays within the
// nesting limit there. An absent (empty) text passes.
bool TitleTextValid(const wchar* text) { return !text || !text[0] || TextIsValidCodedNested(text, 2); }

}  // namespace

void ChCliMsgOnNamedEntry(u32 n, const u32* rank, const wchar* name) {
    ChCliContext* c = ChCliGetCtx();
    // Number and text are checked before the table grows, so a rejected message leaves it
    // unchanged. Growing to a high number fills the gap with default tracks.
    if (n >= CHCLI_TITLE_LIMIT) return (void)CharMsgDrop(0xF4, "title track beyond the table's limit");
    if (!TitleTextValid(name)) return (void)CharMsgDrop(0xF4, "the rank name is no coded string");
    if (n >= c->titleTracks.size()) c->titleTracks.resize(n + 1);
    c->titleTracks[n] = ChCliTitleTrack{rank[0], rank[1], (const char16_t*)name};
}

void ChCliMsgOnRecord65(u32 n, const u32* words, const wchar* t1, const wchar* t2) {
    ChCliContext* c = ChCliGetCtx();
    if (n >= CHCLI_TITLE_LIMIT) return (void)CharMsgDrop(0xF7, "title beyond the table's limit");
    if (!TitleTextValid(t1) || !TitleTextValid(t2)) return (void)CharMsgDrop(0xF7, "a title text is no coded string");
    if (n >= c->titles.size()) c->titles.resize(n + 1);
    // Taken after the resize, which may move the titles.
    ChCliTitle& t = c->titles[n];
    memcpy(t.words, words, sizeof t.words);
    t.text1 = (const char16_t*)t1;
    t.text2 = (const char16_t*)t2;
    FrPostNotice(0x10000065, (void*)(uintptr_t)n, nullptr);
}

void ChCliMsgOnRecordValue65(u32 n, u32 value) {
    ChCliContext* c = ChCliGetCtx();
    // Updates only a title whose second text is present. A number outside the table or an unfilled
    // gap is ignored, and the table does not grow for it.
    if (n >= c->titles.size() || c->titles[n].text2.empty()) return;
    c->titles[n].words[1] = value;
    FrPostNotice(0x10000065, (void*)(uintptr_t)n, nullptr);
}

// Answers the published value; an addition still waiting for StatsPublish does not show yet.
u32 ChCliGetStat(u32 stat) {
    if (stat >= CHCLI_STATS) EdAssertFail("stat <= 14", kSrc, ED_LINE(433));
    return ChCliGetCtx()->statPublished[stat];
}

u32 ChCliGetStatValue67() { return ChCliGetCtx()->statValues[0]; }
u32 ChCliGetStatValue68() { return ChCliGetCtx()->statValues[1]; }
u32 ChCliGetStatValue69() { return ChCliGetCtx()->statValues[2]; }
u32 ChCliGetStatValue6A() { return ChCliGetCtx()->statValues[3]; }
u32 ChCliGetModeBits() { return ChCliGetCtx()->mode; }

u32 ChCliTestModeBit(u32 bit) {
    // The mode holds eight bits, so valid bit numbers are 0 to 7.
    if (bit > 7) EdAssertFail("", kSrc, ED_LINE(444));
    return (ChCliGetCtx()->mode >> bit) & 1;
}

u32 ChCliGetPairValueA() { return ChCliGetCtx()->pairA; }
u32 ChCliGetPairValueB() { return ChCliGetCtx()->pairB; }

u32 ChCliGetTitleValue(u32 n) {
    ChCliContext* c = ChCliGetCtx();
    return n < c->titles.size() ? c->titles[n].words[1] : 0;
}

// Skips titles whose value is 0 and returns the title's number, not its position among those
// returned. The cursor ends past the returned title; 0xFFFFFFFF means none is left.
u32 ChCliTitleEnum(u32* cursor) {
    ChCliContext* c = ChCliGetCtx();
    while (*cursor < c->titles.size()) {
        u32 n = (*cursor)++;
        if (c->titles[n].words[1]) return n;
    }
    return 0xFFFFFFFF;
}

const wchar* ChCliTitleRankText(u32 rankFlags, u32 rankValue) {
    // With bit 0 set the rank value counts tenths: 125 is formatted from 12 and 5. Otherwise it is
    // shown whole.
    if (rankFlags & 1) return TextFormat(33145, 1u, rankValue / 10, 2u, rankValue % 10, 0u);
    return TextFormat(4, 1u, rankValue, 0u);
}

// Null means the number is beyond the table; a gap in it gives an empty name. Without the rank the
// result points into the table, so it is void once the table grows or the track is replaced.
const wchar* ChCliGetNamedEntryName(u32 n, u32 flag, u32 withRank) {
    ChCliContext* c = ChCliGetCtx();
    if (n >= c->titleTracks.size()) return nullptr;
    const ChCliTitleTrack& t = c->titleTracks[n];
    const wchar* name = (const wchar*)t.name.c_str();
    if (!withRank) return name;
    return TextConcatFormat(TextFromId(flag ? 10 : 11), 33146, 10u, name, 11u,
                            ChCliTitleRankText(t.rankFlags, t.rankValue), 0u);
}

// Hands out the table's own words, which move when a later title enlarges the table.
const u32* ChCliGetTitle(u32 n) {
    ChCliContext* c = ChCliGetCtx();
    return n < c->titles.size() ? c->titles[n].words : nullptr;
}

// On a 0 result neither output is written, so callers have to test it before using them.
u32 ChCliGetTitleTrack(u32 n, u32* points, u32* flags) {
    ChCliContext* c = ChCliGetCtx();
    if (n >= c->titleTracks.size()) return 0;
    *points = c->titleTracks[n].rankValue;
    *flags = c->titleTracks[n].rankFlags;
    return 1;
}

const wchar* ChCliGetTitleText1(u32 n) {
    ChCliContext* c = ChCliGetCtx();
    return n < c->titles.size() ? Ptr(c->titles[n].text1) : nullptr;
}

const wchar* ChCliGetTitleText2(u32 n) {
    ChCliContext* c = ChCliGetCtx();
    return n < c->titles.size() ? Ptr(c->titles[n].text2) : nullptr;
}
