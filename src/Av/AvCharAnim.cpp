// Character animation tables and the shared per-model look-up cache.
#include "Av/AvCharAnim.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Mdl/Mdl.h"

namespace {

// Finds which of a model's sequences shows an action in a stance, and shares the answers among all
// holders of the same model file. Acquire finds a table by name in g_tables or builds one,
// grouping the model's sequence ids into sorted runs; Lookup searches families, alternates and
// stance fallbacks through Compute and caches the run it finds. References decide lifetime: one
// belongs to the map and the others to callers. A table left with only the map's reference waits
// on g_idle until Sweep, which runs inside Acquire and Release, or Shutdown frees it.
const char kAvCharAnimSrc[] = "AvCharAnim";
const u32 N = AV_CHAR_ANIM_NO_FAMILY;
const u32 D = AV_CHAR_ANIM_DIRECT;
const u32 kNameChars = 260;
const u32 kMaxRuns = 65535;
const u16 kNone = 255;
const u32 kSweepMs = 15000;
const u32 kIdleMs = 60000;
// Equals kLetters['u' - 'a'] and must follow any change to that table.
const u32 kLetterU = 19;

// {family 1, family 2, priority, held, sets 0x20, keeps 0x20, own stance only, play flags}
const AvCharAnimRow kRows[AV_CHAR_ANIM_ACTIONS] = {
    {{0x33E48DF5, N}, 0, 0, 0, 0, 0, 0},          {{0x33E48D3C, N}, 0, 0, 0, 0, 0, 0},
    {{0x33E46F23, N}, 0, 0, 0, 0, 0, 0},          {{0x3712868A, N}, 1, 0, 0, 1, 0, 0},
    {{0x372F7BDC, N}, 16, 0, 0, 0, 0, 4},         {{0x370D234D, 0x33E3FEA7}, 16, 0, 0, 0, 0, 4},
    {{0x33E46E31, N}, 16, 0, 0, 0, 0, 4},         {{0x37128598, N}, 17, 0, 0, 1, 0, 4},
    {{0x31B7057B, N}, 24, 0, 0, 0, 0, 4},         {{0x372F7CCE, N}, 24, 0, 0, 0, 0, 4},
    {{0x300025FB, N}, 24, 0, 0, 0, 0, 4},         {{0x370D243F, N}, 24, 0, 0, 0, 0, 4},
    {{D, N}, 32, 0x2, 0, 0, 0, 4},                {{D, N}, 32, 0x2, 0, 0, 0, 0},
    {{0x3001CE8E, N}, 48, 0, 0, 0, 0, 4},         {{0x30022D0D, N}, 48, 0, 0, 0, 0, 4},
    {{0x33BBD495, N}, 48, 0, 0, 0, 0, 4},         {{0x365BE353, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x337428C9, N}, 64, 0x8, 0, 0, 0, 0},       {{0x3712C1C2, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x372C6088, N}, 64, 0x8, 0, 0, 0, 0},       {{0x365BD0E4, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x37136D6F, N}, 64, 0x8, 0, 0, 0, 0},       {{0x372D0C35, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x365BEA51, N}, 64, 0x8, 0, 0, 0, 0},       {{0x304ED229, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x304FEF53, N}, 64, 0x8, 0, 0, 0, 0},       {{0x371386DC, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x372D25A2, N}, 64, 0x8, 0, 0, 0, 0},       {{0x35A3BF31, 0x00000000}, 64, 0x8, 0, 0, 0, 0},
    {{0x365BF223, 0x37316AC3}, 64, 0x8, 0, 0, 0, 0}, {{0x36FF1A97, N}, 64, 0x8, 0, 0, 0, 0},
    {{0x304FEF10, N}, 64, 0x8, 0, 0, 0, 0},       {{0x35B1C59C, N}, 80, 0, 0, 0, 0, 4},
    {{0x33D7112B, 0x300F0B66}, 80, 0x400, 0, 0, 0, 4}, {{0x3712868A, N}, 272, 0, 1, 0, 0, 0},
    {{0x30321B82, N}, 272, 0x1, 0, 0, 0, 0},      {{0x3158BD67, N}, 272, 0x1, 0, 0, 0, 0},
    {{0x36557AF2, N}, 272, 0x1, 0, 0, 0, 0},      {{0x3719E6E0, N}, 272, 0x1, 0, 0, 0, 0},
    {{0x305EA15B, N}, 272, 0, 0, 0, 0, 0},        {{0x337C96C1, N}, 288, 0, 1, 0, 0, 4},
    {{0x3001DCFE, N}, 288, 0, 1, 0, 0, 4},        {{0x3011E7B1, N}, 288, 0, 1, 0, 0, 4},
    {{0x34D2901F, N}, 288, 0, 1, 0, 1, 4},        {{D, N}, 288, 0, 0, 0, 0, 4},
    {{0x34249693, N}, 288, 0x1, 0, 0, 0, 4},      {{0x35621277, N}, 288, 0x1, 0, 0, 0, 4},
    {{0x30398267, N}, 288, 0x1, 0, 0, 0, 4},      {{0x3160244C, N}, 288, 0x1, 0, 0, 0, 4},
    {{0x305009BE, N}, 288, 0x1, 0, 0, 0, 4},      {{0x3176ABA3, N}, 288, 0x1, 0, 0, 0, 4},
    {{0x37306E37, 0x30500FF1}, 288, 0x1, 0, 0, 0, 4}, {{0x338019B5, N}, 384, 0, 0, 0, 0, 4},
    {{0x36738A6D, N}, 384, 0, 0, 0, 0, 4},        {{0x338019B5, 0x36D2D133}, 512, 0x410, 0, 0, 0, 4},
    {{0x3001EFF5, N}, 513, 0x410, 0, 0, 0, 4},    {{0x33E47BF0, N}, 512, 0x410, 0, 0, 0, 0},
    {{0x33D7112B, 0x300F0B66}, 513, 0x410, 0, 0, 0, 4}, {{D, N}, 768, 0, 0, 0, 0, 4},
    {{D, N}, 768, 0, 0, 0, 0, 0},                 {{0x30213BC4, N}, 1280, 0, 0, 0, 0, 7},
    {{0x30213BC4, N}, 1280, 0x400, 0, 0, 0, 4},
};

// Letters a-z as they enter sequence ids (j and k share 9, q and v 15, x and z 21).
const u8 kLetters[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

// order[0] is the stance itself, so the real fallbacks start at 1. Only 8 of the 12 stances are
// ranked here; Compute tries the other four afterwards in table order.
struct Stance {
    char letter;
    u8 order[8];
};
const Stance kStances[AV_CHAR_ANIM_STANCES] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}},  {'s', {1, 9, 5, 0, 3, 4, 8, 7}}, {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}},  {'b', {4, 1, 2, 9, 0, 3, 8, 7}}, {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}},  {'r', {7, 1, 2, 8, 9, 0, 4, 3}}, {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}},  {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// A run counts as an extra stand only when its id is listed here and also passes the remainder
// test in AvCharAnimAcquireFrom.
const u32 kExtraStands[6] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// Neighbouring sequences of one id, kept as the first index in the model and a count: ids {A, A,
// B} give {A, 0, 2} and {B, 2, 1}.
struct Run {
    u32 id, first, count;
};

// The hash and the equality must agree on which names are the same, so change both functions
// together or the map will miss entries.
struct NameHash {
    size_t operator()(const std::u16string& s) const { return StrHashIW(s.c_str()); }
};
struct NameEq {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return StrCmpIW(a.c_str(), b.c_str()) == 0;
    }
};

}  // namespace

struct AvCharAnim {
    // 2 when built, 1 while idle; reaching 0 in Drop deletes the table.
    u32 refs = 0;
    // The key in g_tables, which Drop needs to erase the entry.
    std::u16string name;
    std::vector<Run> runs;
    // One entry per stance and action, 12 * 63 = 756 in all, each an index into runs. Changing or
    // reordering runs after the first look-up would make these point at the wrong sequences.
    u16 cache[AV_CHAR_ANIM_STANCES * AV_CHAR_ANIM_ACTIONS] = {};
    std::vector<u32> keys;
    std::vector<u32> extras;
    // Set when the last caller lets go, and read only while the table is on g_idle.
    u32 releaseMs = 0;
};

namespace {

std::unordered_map<std::u16string, AvCharAnim*, NameHash, NameEq> g_tables;
std::vector<AvCharAnim*> g_idle;  // oldest first
u32 g_lastSweep;

// Erases the map entry before the delete because the key is read from the table itself. It does
// not touch g_idle, so a caller must take the table off that list before the count can reach 0.
void Drop(AvCharAnim* t) {
    if (t->refs == 0) {
        EdAssertFail("", kAvCharAnimSrc, ED_LINE(1));
        return;
    }
    if (--t->refs) return;
    g_tables.erase(t->name);
    delete t;
}

// There is no timer: idle tables go only when someone acquires or releases, and at most every 15
// seconds. A table released at 10000 ms is still kept at 70000 and can go from 70001. The unsigned
// differences stay right when the clock wraps.
void Sweep() {
    u32 now = TimeGetMs();
    if (g_idle.empty() || now - g_lastSweep < kSweepMs) return;
    g_lastSweep = now;
    for (size_t i = 0; i < g_idle.size();) {
        AvCharAnim* t = g_idle[i];
        if (now - t->releaseMs > kIdleMs) {
            g_idle.erase(g_idle.begin() + (long)i);
            Drop(t);
        } else {
            i++;
        }
    }
}

// The run of a sequence id, by bisection over the runs (ascending by id).
i32 FindRun(const AvCharAnim* t, u32 id) {
    // lower_bound stops at the first run not below the id, so if one id has two runs the earlier
    // one answers.
    auto it = std::lower_bound(t->runs.begin(), t->runs.end(), id, [](const Run& r, u32 v) { return r.id < v; });
    if (it == t->runs.end() || it->id != id) return -1;
    return (i32)(it - t->runs.begin());
}

i32 TryStance(const AvCharAnim* t, u32 family, u32 stance) {
    return FindRun(t, AvSeqLetterId(family, kLetters[kStances[stance].letter - 'a']));
}

// The run answering (stance, action), -1 when none.
i32 Compute(const AvCharAnim* t, u32 stance, u32 action) {
    const AvCharAnimRow& row = kRows[action];
    // The first family is exhausted, with its alternates and every stance allowed, before the
    // second is tried: a distant stance of family 1 beats the exact stance of family 2.
    for (u32 f = 0; f < 2; f++) {
        u32 family = row.family[f];
        if (family == N || family == D) continue;
        for (u32 i = 0; i < 3; i++) {
            u32 alt = AvSeqGetAlternate(family, i);
            if (i && alt == N) continue;
            // An ownStance row tries family 1 in the stance itself and nothing else; its
            // alternates (i = 1 and 2) still get the full fallback order.
            u32 n = (i == 0 && row.ownStance) ? 1 : 8;
            bool tried[AV_CHAR_ANIM_STANCES] = {};
            for (u32 k = 0; k < n; k++) {
                u32 s = kStances[stance].order[k];
                tried[s] = true;
                i32 run = TryStance(t, alt, s);
                if (run >= 0) return run;
            }
            if (n != 8) continue;
            // Last resort, the stances missing from the order. For stance 6 the ranked ones are 6,
            // 3, 4, 0, 1, 8, 7, 9, which leaves 2, 5, 10 and 11.
            for (u32 s = 0; s < AV_CHAR_ANIM_STANCES; s++) {
                if (tried[s]) continue;
                i32 run = TryStance(t, alt, s);
                if (run >= 0) return run;
            }
        }
    }
    return -1;
}

}  // namespace

const AvCharAnimRow* AvCharAnimGetRow(u32 action) { return action < AV_CHAR_ANIM_ACTIONS ? &kRows[action] : nullptr; }

u32 AvCharAnimLetterIndex(char letter) { return letter >= 'a' && letter <= 'z' ? kLetters[letter - 'a'] : N; }

u32 AvCharAnimStanceLetter(u32 stance) {
    return stance < AV_CHAR_ANIM_STANCES ? kLetters[kStances[stance].letter - 'a'] : N;
}

u32 AvCharAnimStanceFallback(u32 stance, u32 i) {
    return stance < AV_CHAR_ANIM_STANCES && i < 8 ? kStances[stance].order[i] : N;
}

AvCharAnim* AvCharAnimAcquireFrom(const wchar* name, const u32* ids, u32 idCount, const u32* keys, u32 keyCount,
                                  u32 collectExtraStands) {
    Sweep();
    std::u16string key(name ? name : u"");
    // Cut to the length AvCharAnimAcquire can read, so both ways in give a long name the same key.
    if (key.size() > kNameChars) key.resize(kNameChars);
    auto found = g_tables.find(key);
    if (found != g_tables.end()) {
        // For a known name the ids, keys and collectExtraStands passed in are ignored: the call
        // that built the table settled them.
        AvCharAnim* t = found->second;
        auto idle = std::find(g_idle.begin(), g_idle.end(), t);
        // A revived table must leave the idle list, or a later Sweep would drop a reference that a
        // caller now holds.
        if (idle != g_idle.end()) g_idle.erase(idle);
        t->refs++;
        return t;
    }
    auto* t = new AvCharAnim;
    t->name = key;
    t->keys.assign(keys, keys + keyCount);
    std::sort(t->keys.begin(), t->keys.end());
    for (u32 i = 0; i < idCount; i++) {
        // Only neighbours are merged, so first + n stays a true model index for each n below
        // count.
        if (!t->runs.empty() && t->runs.back().id == ids[i]) {
            t->runs.back().count++;
            continue;
        }
        t->runs.push_back({ids[i], i, 1});
    }
    // Bisection needs the runs by id; a model's sequences come in that order already.
    std::stable_sort(t->runs.begin(), t->runs.end(), [](const Run& a, const Run& b) { return a.id < b.id; });
    // Cache entries are 16 bits wide, so a run's index has to fit in one.
    if (t->runs.size() > kMaxRuns) EdAssertFail("", kAvCharAnimSrc, ED_LINE(2));
    if (collectExtraStands)
        for (const Run& r : t->runs)
            if ((r.id - 0x30000000u) % 23 == 4 && std::find(kExtraStands, kExtraStands + 6, r.id) != kExtraStands + 6)
                t->extras.push_back(r.id);
    // One reference for the map and one for the caller.
    t->refs = 2;
    g_tables[key] = t;
    return t;
}

AvCharAnim* AvCharAnimAcquire(HModel model, u32 collectExtraStands) {
    wchar name[kNameChars + 1] = {};
    ModelGetFileName(model, kNameChars + 1, name);
    // These arrays can go at the end of the call, since the table copies what it needs from them.
    // They are read even when the table already exists.
    Array<u32> ids, keys;
    ModelGetSequenceIds(model, &ids);
    ModelGetLinkKeys(model, &keys);
    return AvCharAnimAcquireFrom(name, ids.data, ids.count, keys.data, keys.count, collectExtraStands);
}

void AvCharAnimRelease(AvCharAnim* t) {
    Sweep();
    if (!t) return;
    if (t->refs < 2) {
        // Only the cache's own reference is left: no caller holds the table.
        EdAssertFail("", kAvCharAnimSrc, ED_LINE(4));
        return;
    }
    // At least 2 references were counted above, so this cannot delete the table and reading
    // t->refs afterwards is valid.
    Drop(t);
    if (t->refs == 1) {
        t->releaseMs = TimeGetMs();
        g_idle.push_back(t);
    }
}

void AvCharAnimShutdown() {
    std::vector<AvCharAnim*> idle;
    // Only idle tables go. One still held stays in the map and joins the emptied idle list at its
    // own release.
    idle.swap(g_idle);
    for (AvCharAnim* t : idle) {
        if (t->refs != 1) EdAssertFail("", kAvCharAnimSrc, ED_LINE(3));
        Drop(t);
    }
    g_lastSweep = 0;
}

u32 AvCharAnimLookup(AvCharAnim* t, u32 stance, u32 action, u32* id, u32* index) {
    *id = N;
    *index = 0;
    if (!t || stance >= AV_CHAR_ANIM_STANCES || action >= AV_CHAR_ANIM_ACTIONS) {
        LogPrintf(2, "Character animation: stance %u action %u outside the tables", stance, action);
        return 0;
    }
    // Laid out action by action: stance 5 of action 57 is entry 5 + 57 * 12 = 689. The reference
    // lets the result be written back below.
    u16& entry = t->cache[stance + action * AV_CHAR_ANIM_STANCES];
    if (entry == kNone) return 0;
    i32 run = entry;
    if (!entry) {
        run = Compute(t, stance, action);
        // Run 0 reads as "not yet computed" and run 255 as "none": neither can be remembered.
        if (run < 0)
            entry = kNone;
        else if (run != 0 && run != kNone)
            entry = (u16)run;
        if (run < 0) return 0;
    }
    // The cache remembers the run and not the index, so each call draws again: first 40 with count
    // 3 gives 40, 41 or 42.
    const Run& r = t->runs[(size_t)run];
    *id = r.id;
    *index = r.count == 1 ? r.first : r.first + RandomU32() % r.count;
    return 1;
}

u32 AvCharAnimFindFamily(AvCharAnim* t, u32 stance, u32 family, u32* index) {
    *index = 0;
    if (!t || stance >= AV_CHAR_ANIM_STANCES) return 0;
    // order[0] is the stance itself, hence 1 and 2 here. Stance 3 tries h, b, w and then u.
    // Results are not cached, as the family is the caller's and not an action's.
    const u32 letters[4] = {AvCharAnimStanceLetter(stance), AvCharAnimStanceLetter(kStances[stance].order[1]),
                            AvCharAnimStanceLetter(kStances[stance].order[2]), kLetterU};
    for (u32 letter : letters) {
        i32 run = FindRun(t, AvSeqLetterId(family, letter));
        if (run >= 0) {
            *index = t->runs[(size_t)run].first;
            return 1;
        }
    }
    return 0;
}

i32 AvCharAnimRandomExtraStand(AvCharAnim* t) {
    if (!t || t->extras.empty()) return -1;
    // Some listed ids have the top bit set and come back negative, so callers must compare with -1
    // exactly and not test for below 0.
    return (i32)t->extras[RandomU32() % t->extras.size()];
}

u32 AvCharAnimHasAttachPoint(AvCharAnim* t, u32 key) {
    return t && std::binary_search(t->keys.begin(), t->keys.end(), key) ? 1 : 0;
}

u32 AvCharAnimTestCount() { return (u32)g_tables.size(); }
u32 AvCharAnimTestRefs(const AvCharAnim* t) { return t ? t->refs : 0; }
