// The quest log, the map markers, the map ping, the explored map with its run-length coded
// transfer, and the progress bit sets, with the queries the quest log, compass and world map
// read them through and the quest log's requests.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

namespace {

// The map value of a quest without a marker; it is stored together with infinite coordinates.
enum : u32 { MAP_NONE = 877 };

const u16 kEmpty[1] = {0};

const wchar* Ptr(const std::u16string& s) { return (const wchar*)s.c_str(); }
std::u16string Copy(const wchar* t) { return t ? std::u16string((const char16_t*)t) : std::u16string(); }
// A quest's short texts (its name, second and location texts) are coded strings that the quest
// log and the notices put into texts of their own; one that is no coded string is kept empty
// (the windows show the blank text) and logged. The description and log text are shown as
// they are, and a text that is no coded string shows empty there.
std::u16string CodedCopy(u32 code, u32 quest, const char* which, const wchar* t) {
    // Null and empty texts are accepted as they are and not logged, because a quest may lack any
    // of them.
    if (!t || !t[0] || TextIsValidCoded(t)) return Copy(t);
    LogPrintf(2, "ChCli: message 0x%X: the %s of quest %u is no coded string: it is left empty", code, which, quest);
    return std::u16string();
}
// Notices are arrays of u32, so a coordinate travels as its raw float bits and the listener has to
// copy them back into a float.
u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// Binary search, which relies on the quests being sorted by ascending id. FindOrInsert keeps that
// order by inserting at the position returned here.
std::vector<ChCliQuest>::iterator Lower(ChCliContext* c, u32 id) {
    return std::lower_bound(c->quests.begin(), c->quests.end(), id, [](const ChCliQuest& q, u32 k) { return q.id < k; });
}

// The pointer refers into the quest vector, so adding or removing a quest invalidates it.
ChCliQuest* Quest(u32 id) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, id);
    return it != c->quests.end() && it->id == id ? &*it : nullptr;
}

ChCliQuest* QuestOrDrop(u32 code, u32 id) {
    ChCliQuest* q = Quest(id);
    if (!q) CharMsgDrop(code, "no such quest");
    return q;
}

// Flags are used only for a new quest; an existing one keeps what it has, and the caller must
// overwrite them if it wants otherwise. The limit is tested after the lookup, so a full log still
// accepts updates to quests it already holds.
ChCliQuest* FindOrInsert(u32 code, u32 id, u32 flags) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, id);
    if (it != c->quests.end() && it->id == id) return &*it;
    if (c->quests.size() >= CHCLI_QUEST_LIMIT) {
        CharMsgDrop(code, "quest log full");
        return nullptr;
    }
    ChCliQuest q{};
    q.id = id;
    q.flags = flags;
    // Infinite coordinates mean no marker yet. ChCliQuestSetActive tests for them, so a zero
    // default would pass for a real place.
    q.marker = MapPoint{INFINITY, INFINITY, 0, nullptr};
    q.map = MAP_NONE;
    return &*c->quests.insert(it, std::move(q));
}

// {quest id, x, y, plane, 0, map, flags}
void PostQuest(u32 code, const ChCliQuest* q, u32 map, u32 flags) {
    u32 n[7] = {q->id, Bits(q->marker.x), Bits(q->marker.y), q->marker.plane, 0, map, flags};
    FrPostNotice(code, n, nullptr);
}

void SetMarker(ChCliQuest* q, const MapPoint* p, u32 map) {
    q->marker = MapPoint{p->x, p->y, p->plane, nullptr};
    q->map = map;
}

// Bit 37 is bit 5 of word 1. A bit beyond the stored words reads as 0, which lets the sets drop
// trailing zero words without changing any answer.
bool TestBit(const std::vector<u32>& set, u32 bit) { return bit / 32 < set.size() && (set[bit / 32] >> (bit % 32) & 1); }

// Grows the set to hold the bit, so memory follows the highest bit number, not the number of bits
// set.
void SetBit(std::vector<u32>* set, u32 bit) {
    if (bit / 32 >= set->size()) set->resize(bit / 32 + 1, 0);
    (*set)[bit / 32] |= 1u << (bit % 32);
}

// A bit beyond the set is already clear. Trailing zero words are removed afterwards, the same form
// SetFrom leaves, so the word count ends at the last word with a bit set.
void ClearBit(std::vector<u32>* set, u32 bit) {
    if (bit / 32 >= set->size()) return;
    (*set)[bit / 32] &= ~(1u << (bit % 32));
    while (!set->empty() && !set->back()) set->pop_back();
}

// The words, without trailing zero words.
void SetFrom(std::vector<u32>* set, u32 bytes, const u32* words) {
    // The size is in bytes and only whole words are taken: 10 bytes give two words.
    set->assign(words, words + bytes / 4);
    while (!set->empty() && !set->back()) set->pop_back();
}

// A list record's notice: {0, count, entry} with the entry {4, a, c, b}, and what follows.
void PostList(u32 code, bool any, u32 a, u32 b, u32 c, const u32* tail = nullptr, u32 tailWords = 0) {
    // The entry holds c before b, unlike the argument order. When any is false the notice has
    // count 0 and a null entry, so listeners must check the count first.
    u32 entry[4] = {4, a, c, b};
    struct {
        u32 zero, count;
        const u32* entry;
        u32 tail[2];
    } n{0, any ? 1u : 0u, any ? entry : nullptr, {0, 0}};
    // The notice has room for two tail words, so tailWords must not exceed 2; words not given stay
    // 0.
    for (u32 i = 0; i < tailWords; i++) n.tail[i] = tail[i];
    FrPostNotice(code, &n, nullptr);
}

void RemoveQuest(u32 id) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, id);
    if (it != c->quests.end() && it->id == id) {
        c->quests.erase(it);
        // Clears the active quest with the record, so activeQuest doesn't go on naming a quest
        // that is gone.
        if (c->activeQuest == id) c->activeQuest = 0;
    }
    // Posted even if the quest was not in the log, so a listener must cope with an id it doesn't
    // know.
    FrPostNotice(0x1000014C, &id, nullptr);
}

// A marker keeps the icon id it was given; the views draw no icon for one that names no file.
void NoteIcon(u32 code, u32 marker, u32 icon) {
    if (icon == 0 || icon > FILE_ID_NAME_MAX_ID)
        LogPrintf(2, "ChCli: message 0x%X: marker %u names icon %u, which is no file: it shows no icon", code, marker,
                  icon);
}

// A marker's id is also its index in the table. An unused slot holds id 0, so comparing the stored
// id tells used from free, and id 0 is refused outright.
ChCliMarkerRecord* Marker(u32 id) {
    ChCliContext* c = ChCliGetCtx();
    return id && id < c->markers.size() && c->markers[id].marker.id == id ? &c->markers[id] : nullptr;
}

// Rebuilds the bit grid from bands of 16 rows. Each band has a two-byte length, low byte first,
// then run lengths that alternate between clear and set bits, beginning with clear. Missing bands,
// and rows past the last full 16, stay clear.
void ExploredDecode(ChCliContext* c) {
    u32 width = c->transferWidth, height = c->transferHeight;
    c->exploredSize[0] = width;
    c->exploredSize[1] = height;
    c->explored.assign((size_t)width * height / 32, 0);
    const u8* data = c->transfer.data();
    u32 size = c->transferSize, at = 0;
    for (u32 k = 0; k < height / 16 && at + 2 <= size; k++) {
        u32 length = data[at] | (u32)data[at + 1] << 8;
        // The band's end is cut to the transfer, so a length that claims too much can't read past
        // the data.
        u32 p = at + 2, end = std::min(at + 2 + length, size);
        // A band fills only its own words. At width 64, band 1 covers words 32 up to but not
        // including 64, and surplus runs stop at that limit.
        size_t word = (size_t)width * 16 * k / 32, limit = (size_t)width * 16 * (k + 1) / 32;
        u32 bits = 0, filled = 0, value = 0;
        bool first = true;
        while (p < end && word < limit) {
            // Only the first run may be empty, for a band that begins with set bits; later runs
            // are stored as length minus one. The bytes 0, 4 mean no clear bits, then five set
            // ones.
            u32 run = first ? 0 : 1;
            first = false;
            for (;;) {
                if (p >= end) break;
                u8 b = data[p++];
                run += b;
                // A byte of 255 continues the run into the next byte: as a first run, 255 then 4
                // is 259 bits; later in the band the same bytes give 260.
                if (b != 255) break;
            }
            for (u32 i = 0; i < run && word < limit; i++) {
                // Bits fill a word from the lowest up, matching the j % 32 order in SetRun. A word
                // is stored only once all 32 bits are there.
                bits |= value << filled;
                if (++filled == 32) {
                    c->explored[word++] = bits;
                    bits = 0;
                    filled = 0;
                }
            }
            value ^= 1;
        }
        // The next band is found from the stored length, not from where decoding stopped, so a
        // band with surplus or too little data doesn't shift those after it.
        at = std::max(end, at + 2);
    }
}

// Works on bit positions counted along the rows. The caller must keep the row and first + count
// inside the grid, as nothing is checked here.
void SetRun(ChCliContext* c, u32 first, u32 row, u32 count) {
    u32 width = c->exploredSize[0];
    for (u32 i = 0; i < count; i++) {
        size_t j = (size_t)row * width + first + i;
        c->explored[j / 32] |= 1u << (j % 32);
    }
}

}  // namespace

// ---- quests ----

void ChCliMsgOnQuestAdd(u32 id, const MapPoint* position, u32 map, u32 flags, const wchar* name, const wchar* second,
                        const wchar* third, u32 value) {
    ChCliQuest* q = FindOrInsert(0x49, id, flags);
    if (!q) return;
    q->name = CodedCopy(0x49, id, "name", name);
    q->second = CodedCopy(0x49, id, "second text", second);
    q->third = CodedCopy(0x49, id, "location text", third);
    SetMarker(q, position, map);
    q->value = value;
    // A quest added by this message also becomes the active one, which ChCliMsgOnQuestAddFlagged
    // does not do.
    ChCliGetCtx()->activeQuest = id;
    PostQuest(0x10000148, q, map, flags);
}

void ChCliMsgOnQuestAddFlagged(u32 id, u32 flags, const wchar* name, const wchar* second, const wchar* third,
                               u32 value) {
    // Bit 0 marks a quest whose description and log text have arrived through
    // ChCliMsgOnQuestSetTexts, so a message that brings neither may not claim it.
    if (flags & 1) return (void)CharMsgDrop(0x50, "flag bit 0 set");
    ChCliQuest* q = FindOrInsert(0x50, id, flags);
    if (!q) return;
    // Overwrites the flags of an existing quest as well. With bit 0 gone, ChCliGetQuestDetails
    // returns 0 until the texts are sent again.
    q->flags = flags;
    q->name = CodedCopy(0x50, id, "name", name);
    q->second = CodedCopy(0x50, id, "second text", second);
    q->third = CodedCopy(0x50, id, "location text", third);
    q->marker = MapPoint{INFINITY, INFINITY, 0, nullptr};
    q->map = MAP_NONE;
    q->value = value;
    PostQuest(0x10000148, q, MAP_NONE, flags);
}

void ChCliMsgOnQuestComplete(u32 id) {
    // SetBit grows the set up to the given id, so this limit also bounds its memory.
    if (id >= CHCLI_QUEST_ID_LIMIT) return (void)CharMsgDrop(0x4A, "quest id beyond the completed quests' limit");
    // The bit is set before the removal is announced, so a listener that asks
    // ChCliTestCompletedQuest already gets the new state.
    SetBit(&ChCliGetCtx()->completedQuests, id);
    RemoveQuest(id);
}

void ChCliMsgOnQuestCompletedBits(u32 bytes, const u32* words) { SetFrom(&ChCliGetCtx()->completedQuests, bytes, words); }

void ChCliMsgOnQuestSetTexts(u32 id, const wchar* description, const wchar* log) {
    ChCliQuest* q = QuestOrDrop(0x4C, id);
    if (!q) return;
    // From here on ChCliGetQuestDetails answers for this quest and ChCliMsgOnQuestSetLog is
    // accepted. The notice carries 0 as its map, not the quest's stored map.
    q->flags |= 1;
    q->description = Copy(description);
    q->log = Copy(log);
    PostQuest(0x10000149, q, 0, q->flags);
}

void ChCliMsgOnQuestSetLog(u32 id, const wchar* log) {
    ChCliQuest* q = QuestOrDrop(0x54, id);
    // A new log text is ignored, without a message in the log, until the full texts have arrived
    // once.
    if (!q || !(q->flags & 1)) return;
    q->log = Copy(log);
    PostQuest(0x10000149, q, 0, q->flags);
}

void ChCliMsgOnQuestSetMarker(u32 id, const MapPoint* position, u32 map) {
    ChCliQuest* q = QuestOrDrop(0x4D, id);
    if (!q) return;
    q->flags |= 2;
    SetMarker(q, position, map);
    PostQuest(0x1000014E, q, map, q->flags);
}

void ChCliMsgOnQuestMoveMarker(u32 id, const MapPoint* position, u32 map) {
    ChCliQuest* q = QuestOrDrop(0x51, id);
    if (!q) return;
    SetMarker(q, position, map);
    // The marker is stored for any quest, but listeners hear of it only for the active one; others
    // show the new place when they are next read.
    if (ChCliGetCtx()->activeQuest == id) PostQuest(0x1000014B, q, map, q->flags);
}

void ChCliMsgOnQuestSetActive(u32 id, const MapPoint* position, u32 map) {
    ChCliQuest* q = QuestOrDrop(0x53, id);
    if (!q) return;
    ChCliGetCtx()->activeQuest = id;
    SetMarker(q, position, map);
    PostQuest(0x1000014D, q, map, q->flags);
}

void ChCliMsgOnQuestRemove(u32 id) { RemoveQuest(id); }

void ChCliMsgOnNotice14F(u32 a, u32 b, u32 c) { PostList(0x1000014F, a || b || c, a, b, c); }
void ChCliMsgOnNotice150(u32 a, u32 b, u32 c) { PostList(0x10000150, a || b || c, a, b, c); }

void ChCliMsgOnNotice152(u32 f1, u32 f2, u32 a, u32 b, u32 c) {
    // The two values are cut to their low two bits and sent in reverse order, f2 before f1.
    u32 tail[2] = {f2 & 3, f1 & 3};
    PostList(0x10000152, a || c, a, b, c, tail, 2);
}

void ChCliMsgOnTableValue(u32 bit, u32 a, u32 b) {
    SetBit(&ChCliGetCtx()->valueBits, bit);
    // Count is 1 here even if a and b are both zero, because the bit itself is the news.
    PostList(0x10000153, true, a, b, 0);
}

void ChCliMsgOnValueArray(u32 bytes, const u32* words) { SetFrom(&ChCliGetCtx()->valueBits, bytes, words); }

void ChCliMsgOnBitNoticeBF(u32 bit, u32 value) {
    SetBit(&ChCliGetCtx()->progress[4], bit);
    u32 n[2] = {bit, value};
    FrPostNotice(0x100000BF, n, nullptr);
}

void ChCliMsgOnProgressBits(u32 b0, const u32* w0, u32 b1, const u32* w1, u32 b2, const u32* w2, u32 b3,
                            const u32* w3, u32 b4, const u32* w4) {
    ChCliContext* c = ChCliGetCtx();
    const u32 bytes[5] = {b0, b1, b2, b3, b4};
    const u32* words[5] = {w0, w1, w2, w3, w4};
    // Each of the five sets is replaced, not merged, and the single notice comes after the last,
    // so listeners don't see a mixture of old and new sets.
    for (u32 i = 0; i < 5; i++) SetFrom(&c->progress[i], bytes[i], words[i]);
    FrPostNotice(0x100000C4, nullptr, nullptr);
}

void ChCliMsgOnProgressBit(u32 bit, u32 flags) {
    ChCliContext* c = ChCliGetCtx();
    // Flag 4 picks sets 2 and 3 instead of 0 and 1. Flags 1 and 2 then give the new state of the
    // first and second set of the pair, and an absent flag clears the bit. Flags 1 sets the bit in
    // set 0 and clears it in set 1, so ChCliTestProgressBitP01 returns 2.
    std::vector<u32>* pair = flags & 4 ? &c->progress[2] : &c->progress[0];
    for (u32 k = 0; k < 2; k++) {
        if (flags >> k & 1)
            SetBit(&pair[k], bit);
        else
            ClearBit(&pair[k], bit);
    }
    FrPostNotice(0x100000C4, nullptr, nullptr);
}

void ChCliMsgOnMapPing(const MapPoint* p) {
    ChCliContext* c = ChCliGetCtx();
    c->mapPing = MapPoint{p->x, p->y, p->plane, nullptr};
    u32 n[4] = {Bits(p->x), Bits(p->y), p->plane, 0};
    FrPostNotice(0x1000009E, n, nullptr);
}

// ---- markers ----

void ChCliMsgOnMarkerAdd(u32 id, const MapPoint* p, u32 team, u32 flags, u32 icon, const wchar* name) {
    ChCliContext* c = ChCliGetCtx();
    // Id 0 marks an unused slot, so it can't be a marker. The upper limit keeps one message from
    // growing the table without bound.
    if (id == 0 || id >= CHCLI_MARKER_LIMIT) return (void)CharMsgDrop(0x8D, "marker id");
    if (id >= c->markers.size()) c->markers.resize(id + 1);
    ChCliMarkerRecord& r = c->markers[id];
    // The name pointer inside the marker stays null. The text lives in the record beside it, and
    // ChCliGetMarker sets the pointer on each query, because growing the table can move the
    // strings.
    r.marker = ChCliMarker{id, p->x, p->y, p->plane, 0, team, flags, icon, nullptr};
    r.name = Copy(name);
    NoteIcon(0x8D, id, icon);
    FrPostNotice(0x1000008E, (void*)(uintptr_t)id, nullptr);
}

void ChCliMsgOnMarkerRemove(u32 id) {
    ChCliMarkerRecord* r = Marker(id);
    if (!r) return;
    // The views that follow the observed marker keep their last place while it is gone.
    if (ChCliObserverMarker(ChCliGetCtx()->observer) == id)
        LogPrintf(2, "ChCli: message 0x8F removes marker %u, which the view follows: the view stays", id);
    *r = ChCliMarkerRecord{};
    // Adding, changing and removing post the same notice with only the id; a listener finds out
    // which by calling ChCliGetMarker, which returns 0 for a removed marker.
    FrPostNotice(0x1000008E, (void*)(uintptr_t)id, nullptr);
}

void ChCliMsgOnMarkerSetByte(u32 id, u32 team) {
    ChCliMarkerRecord* r = Marker(id);
    if (!r) return;
    r->marker.team = team;
    FrPostNotice(0x1000008E, (void*)(uintptr_t)id, nullptr);
}

void ChCliMsgOnMarkerSetValue(u32 id, u32 icon) {
    ChCliMarkerRecord* r = Marker(id);
    if (!r) return;
    r->marker.icon = icon;
    NoteIcon(0x91, id, icon);
    FrPostNotice(0x1000008E, (void*)(uintptr_t)id, nullptr);
}

// ---- the explored map ----

void ChCliMsgOnDataBegin(const u32* size, u32 bytes) {
    ChCliContext* c = ChCliGetCtx();
    u32 width = size[0], height = size[1];
    // A width divisible by 32 makes each row start on a word boundary, so ExploredDecode loses no
    // bits when it divides by 32.
    if (width % 32 || width > CHCLI_EXPLORED_SIDE_LIMIT || height > CHCLI_EXPLORED_SIDE_LIMIT)
        return (void)CharMsgDrop(0x8B, "explored map size");
    if (bytes > CHCLI_TRANSFER_LIMIT) return (void)CharMsgDrop(0x8B, "explored map transfer too large");
    c->transferWidth = width;
    c->transferHeight = height;
    // A new transfer replaces an unfinished one. The current explored map stays readable until the
    // new data is complete.
    c->transfer.assign(bytes, 0);
    c->transfer.shrink_to_fit();
    c->transferSize = bytes;
    c->transferReceived = 0;
    // With no bytes to wait for, no chunk would ever trigger the decoding, so it runs at once and
    // leaves a fully clear map of the new size.
    if (bytes == 0) ExploredDecode(c);
}

void ChCliMsgOnDataChunk(u32 count, const u32* words) {
    ChCliContext* c = ChCliGetCtx();
    if (c->transferReceived >= c->transferSize) return (void)CharMsgDrop(0x8A, "no explored map bytes outstanding");
    // Chunks come in whole words but the transfer may end inside one: with 10 bytes outstanding,
    // three words supply 12 and the last 2 are left out.
    u32 n = std::min(4 * count, c->transferSize - c->transferReceived);
    memcpy(c->transfer.data() + c->transferReceived, words, n);
    c->transferReceived += n;
    if (c->transferReceived < c->transferSize) return;
    // Decoding reads the buffer and its size, so both are released only afterwards. Setting the
    // counters to 0 makes further chunks fail the first test.
    ExploredDecode(c);
    std::vector<u8>().swap(c->transfer);
    c->transferSize = c->transferReceived = 0;
}

void ChCliMsgOnDataProgress(const u32* position) {
    ChCliContext* c = ChCliGetCtx();
    if (c->explored.empty()) return;
    u32 x = position[0], y = position[1], width = c->exploredSize[0], height = c->exploredSize[1];
    if (x >= width || y >= height) return (void)CharMsgDrop(0x8C, "progress outside the explored grid");
    // Marks the cell and its neighbours, a 3 by 3 block cut at the edges. At x = 5 the columns are
    // 4 to 6, at x = 0 they are 0 and 1.
    u32 first = x ? x - 1 : 0, last = std::min(x + 2, width);
    // At the top or bottom edge a row appears twice, which is harmless because SetRun only sets
    // bits.
    const u32 rows[3] = {y ? y - 1 : 0, y, std::min(y + 1, height - 1)};
    for (u32 row : rows) SetRun(c, first, row, last - first);
    FrPostNotice(0x1000008D, nullptr, nullptr);
}

// ---- queries and requests ----

u32 ChCliQuestEnum(u32* cursor) {
    // The cursor is an index, so don't add or remove quests during an enumeration: after a removal
    // in front of the cursor, the next quest would be skipped. 0xFFFFFFFF marks the end.
    ChCliContext* c = ChCliGetCtx();
    return *cursor < c->quests.size() ? c->quests[(*cursor)++].id : 0xFFFFFFFF;
}

// The texts are borrowed from the quest and end when it or the quest list changes. For an unknown
// id they point to an empty string, so a caller may show them without testing the result.
u32 ChCliGetQuestTexts(u32 id, ChCliQuestTexts* out) {
    ChCliQuest* q = Quest(id);
    if (!q) {
        *out = ChCliQuestTexts{(const wchar*)kEmpty, (const wchar*)kEmpty, 0};
        return 0;
    }
    *out = ChCliQuestTexts{Ptr(q->name), Ptr(q->second), q->flags};
    return 1;
}

u32 ChCliGetQuestDetails(u32 id, ChCliQuestDetails* out) {
    ChCliQuest* q = Quest(id);
    // Needs bit 0 of the flags, so a caller that gets 0 for a quest in the log can ask for the
    // texts with ChCliQuestRequestDetails.
    if (!q || !(q->flags & 1)) return 0;
    *out = ChCliQuestDetails{Ptr(q->description), Ptr(q->log), Ptr(q->third), q->value};
    return 1;
}

u32 ChCliGetActiveQuest(u32* quest, MapPoint* position, u32* map) {
    ChCliContext* c = ChCliGetCtx();
    // The stored id is looked up again, so 0 and the 0xFFFFFFFF set by ChCliQuestClearActive both
    // read as no active quest when no quest has that id. Each output pointer may be null.
    ChCliQuest* q = c->activeQuest ? Quest(c->activeQuest) : nullptr;
    if (quest) *quest = q ? q->id : 0;
    if (position) *position = q ? q->marker : MapPoint{INFINITY, INFINITY, 0, nullptr};
    if (map) *map = q ? q->map : MAP_NONE;
    return q != nullptr;
}

void ChCliQuestSetActive(u32 id) {
    ChCliQuest* q = Quest(id);
    if (!q) return;
    ChCliGetCtx()->activeQuest = id;
    // Without a marker there is no place to announce, so only the request goes out, with 1 as its
    // second argument; with one, the listeners are told first and the request carries 0.
    if (isinf(q->marker.x) && isinf(q->marker.y)) {
        CharMsgSend16(id, 1);
        return;
    }
    PostQuest(0x1000014B, q, q->map, q->flags);
    CharMsgSend16(id, 0);
}

void ChCliQuestClearActive() {
    ChCliGetCtx()->activeQuest = 0xFFFFFFFF;
    FrPostNotice(0x1000014A, nullptr, nullptr);
    CharMsgSend14();
}

void ChCliQuestSend12(u32 id) {
    if (Quest(id)) CharMsgSend12(id);
}

void ChCliQuestRequestDetails(u32 id) {
    if (Quest(id)) CharMsgSend13(id);
}

u32 ChCliGetMarker(u32 id, ChCliMarker* out) {
    ChCliMarkerRecord* r = Marker(id);
    if (!r) {
        *out = ChCliMarker{};
        return 0;
    }
    *out = r->marker;
    // A marker without a name gives null, not an empty string. The pointer borrows from the record
    // and ends when the marker or the table changes.
    out->name = r->name.empty() ? nullptr : Ptr(r->name);
    return 1;
}

u32 ChCliMarkerEnum(u32* cursor, ChCliMarker* out) {
    ChCliContext* c = ChCliGetCtx();
    // Free slots, slot 0 among them, are stepped over. They also reset the output, so after a
    // result of 0 it doesn't hold the last marker found.
    while (*cursor < c->markers.size())
        if (ChCliGetMarker((*cursor)++, out)) return 1;
    return 0;
}

void ChCliGetMapPing(MapPoint* out) { *out = ChCliGetCtx()->mapPing; }

const u32* ChCliGetExploredSize() { return ChCliGetCtx()->exploredSize; }

// Lends the grid as words, row after row with the lowest bit first. Decoding a new transfer may
// move it, so fetch the pointer again after each change.
const u32* ChCliGetExploredBits(u32* words) {
    ChCliContext* c = ChCliGetCtx();
    *words = (u32)c->explored.size();
    return c->explored.data();
}

const u32* ChCliGetProgressBits4(u32* words) {
    ChCliContext* c = ChCliGetCtx();
    *words = (u32)c->progress[4].size();
    return c->progress[4].data();
}

u32 ChCliTestProgressBitP01(u32 bit) {
    ChCliContext* c = ChCliGetCtx();
    // Combines two sets into one number from 0 to 3, with set 0 as the high bit: a bit in both
    // sets gives 3, in set 1 alone gives 1.
    return 2 * TestBit(c->progress[0], bit) + TestBit(c->progress[1], bit);
}

u32 ChCliTestProgressBitP23(u32 bit) {
    ChCliContext* c = ChCliGetCtx();
    return 2 * TestBit(c->progress[2], bit) + TestBit(c->progress[3], bit);
}

u32 ChCliTestCompletedQuest(u32 quest) { return TestBit(ChCliGetCtx()->completedQuests, quest); }
// The set number is tested before it indexes the array; an unknown set answers 0, like a clear
// bit.
u32 ChCliTestProgressBit(u32 set, u32 bit) { return set < 5 && TestBit(ChCliGetCtx()->progress[set], bit); }
u32 ChCliTestValueBit(u32 bit) { return TestBit(ChCliGetCtx()->valueBits, bit); }
