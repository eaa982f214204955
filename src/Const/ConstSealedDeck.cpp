// Sealed-deck pools: the per-profession lists, the counts and the seeded draws.
#include "Const/ConstSealedDeck.h"

#include "Base/Rtl/Random.h"
#include "Const/ConstInternal.h"

namespace {

// Turns one seed into a repeatable selection of skill ids per profession, and answers whether a
// given skill belongs to that selection. The seed is first expanded into a normal and an elite
// seed for each profession, and each of those drives its own draw over that profession's lists.
// Building and membership testing share the same draw routine, so list order, count arithmetic and
// the sequence of random calls must stay identical on both paths. The public entry points without
// a data argument run over one static table filled at startup.
const char kConstSealedDeckSrc[] = "ConstSealedDeck";

// The order in which professions take their seeds and are drawn.
const u32 s_professionOrder[SEALED_PROFESSIONS] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

// Indexed by profession - 1. Together with the normal counts a profession yields 20 to 25 skills,
// not always 20: profession 2 gives 4 + 19 = 23.
const u8 s_eliteCount20[SEALED_PROFESSIONS] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
const u8 s_normalCount20[SEALED_PROFESSIONS] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17};

}  // namespace

// The lists' skill ids are game content that this build does not carry: every entry is
// the empty mark 3422, at the lists' sizes.

namespace {
struct ListSizes {
    u32 normal, a, b, elite, fixed;
};
// Row 0 is a placeholder so that a profession number indexes the table directly.
const ListSizes s_listSizes[SEALED_PROFESSIONS + 1] = {
    {0, 0, 0, 0, 0},      {102, 0, 0, 36, 1}, {102, 0, 0, 35, 2}, {104, 0, 0, 35, 1},
    {100, 5, 0, 34, 1},   {101, 0, 0, 32, 1}, {107, 0, 0, 35, 1}, {69, 9, 5, 24, 1},
    {65, 19, 0, 25, 1},   {68, 0, 0, 15, 1},  {67, 0, 0, 15, 1},
};
// Must be at least the largest size in the table above (107, profession 6), since every list
// points into one shared array of this length.
enum : u32 { SEALED_MAX_LIST = 107 };

// The lists hold pointers into this object's own array, so a copy would still point at the source
// object.
struct CompiledLists {
    u32 empty[SEALED_MAX_LIST];
    SealedDeckData data;
    CompiledLists() : data() {
        for (u32& id : empty) id = CONST_SKILL_NONE;
        for (u32 p = 1; p <= SEALED_PROFESSIONS; ++p) {
            const ListSizes& s = s_listSizes[p];
            data.professions[p] = {{empty, s.normal}, {empty, s.a}, {empty, s.b}, {empty, s.elite}, {empty, s.fixed}};
        }
        data.common[0] = data.common[1] = CONST_SKILL_NONE;
    }
};

const CompiledLists s_compiled;

}  // namespace

const SealedDeckData* SealedDeckGetData() { return &s_compiled.data; }

bool ConstSealedDeckIsMap(u32 map) { return map == 796 || (map >= 823 && map <= 836); }
bool ConstSealedDeckIsMapB(u32 map) { return map >= 721 && map <= 725; }

u32 SealedEliteCount(u32 packSize, u32 profession) {
    CONST_CHECK(profession >= 1 && profession <= SEALED_PROFESSIONS, kConstSealedDeckSrc);
    // Other pack sizes split a quarter to elites, rounded down, and the rest to normals: 30 gives
    // 7 and 23.
    return packSize == SEALED_PACK_SIZE ? s_eliteCount20[profession - 1] : packSize / 4;
}

u32 SealedNormalCount(u32 packSize, u32 profession) {
    CONST_CHECK(profession >= 1 && profession <= SEALED_PROFESSIONS, kConstSealedDeckSrc);
    return packSize == SEALED_PACK_SIZE ? s_normalCount20[profession - 1] : packSize - packSize / 4;
}

u32 SealedAppendFixed(Array<u32>* out, const SealedList& list) {
    u32 n = 0;
    for (u32 i = 0; i < list.count; ++i) {
        // Only fixed lists are filtered this way; Draw passes the empty mark through like any
        // other id.
        if (list.ids[i] == CONST_SKILL_NONE) continue;
        out->Add(list.ids[i]);
        ++n;
    }
    return n;
}

u32 SealedCountFixed(const SealedList& list) {
    u32 n = 0;
    for (u32 i = 0; i < list.count; ++i) n += list.ids[i] != CONST_SKILL_NONE ? 1 : 0;
    return n;
}

bool SealedListHas(const SealedList& list, u32 skill) {
    for (u32 i = 0; i < list.count; ++i) {
        if (list.ids[i] == skill) return true;
    }
    return false;
}

namespace {

// One draw of the picker: the skills chosen go to out (when given); stops early and answers
// true when the wanted skill (when given) is chosen.
bool Draw(Array<u32>* out, const u32* wanted, const SealedList& pool, const SealedList& a,
          const SealedList& b, u32 seed, i32 count) {
    // The result depends on the exact sequence of random calls, so an added, dropped or reordered
    // call changes the later picks for that seed.
    RandomStream random;
    random.Seed(seed);
    Array<u32> work;
    work.Construct();
    bool found = false;
    const SealedList* guaranteed[2] = {&a, &b};
    for (const SealedList* g : guaranteed) {
        if (g->count == 0) continue;
        // The guaranteed picks are made even if count is 0 or less; count may then go negative,
        // which the loop below treats as done.
        u32 r = random.Next() % g->count;
        if (out) out->Add(g->ids[r]);
        if (wanted && g->ids[r] == *wanted) found = true;
        --count;
        // The entries not picked compete again with the main pool. For profession 7, lists of 9
        // and 5 leave 8 + 4, which join 69 normals: with a count of 17, the other 15 come from 81
        // entries.
        for (u32 i = 0; i < g->count; ++i) {
            if (i != r) work.Add(g->ids[i]);
        }
        // Without a wanted skill found stays false, so a building call is never cut short here.
        if (found) break;
    }
    if (!found) {
        for (u32 i = 0; i < pool.count; ++i) work.Add(pool.ids[i]);
        bool worth = true;
        if (wanted) {
            worth = false;
            // If the wanted skill is not among the remaining entries, no draw can find it and the
            // loop is skipped.
            for (u32 i = 0; i < work.count; ++i) worth = worth || work.data[i] == *wanted;
        }
        // Each pick removes its entry, so a count above the number of entries ends early with
        // fewer skills.
        for (; worth && count > 0 && work.count > 0; --count) {
            u32 r = random.Next() % work.count;
            u32 id = work.data[r];
            if (out) out->Add(id);
            // Closing the gap by shifting keeps the order; moving the last entry into the hole
            // would make later indexes select other skills.
            for (u32 i = r + 1; i < work.count; ++i) work.data[i - 1] = work.data[i];
            --work.count;
            if (wanted && id == *wanted) {
                found = true;
                break;
            }
        }
    }
    work.FreeStorage();
    return found;
}

}  // namespace

void SealedPick(Array<u32>* out, const SealedList& pool, const SealedList& a, const SealedList& b,
                u32 seed, i32 count) {
    CONST_CHECK(out != nullptr, kConstSealedDeckSrc);
    Draw(out, nullptr, pool, a, b, seed, count);
}

bool SealedWouldPick(u32 skill, const SealedList& pool, const SealedList& a, const SealedList& b,
                     u32 seed, i32 count) {
    return Draw(nullptr, &skill, pool, a, b, seed, count);
}

namespace {

// The normal and elite seeds of professions 1-10.
void DrawSeeds(u32 seed, u32* normal, u32* elite) {
    RandomStream random;
    random.Seed(seed);
    // All normal seeds are taken before the first elite seed, in the order table's sequence. Index
    // 0 of both arrays stays unset.
    for (u32 i = 0; i < SEALED_PROFESSIONS; ++i) normal[s_professionOrder[i]] = random.Next();
    for (u32 i = 0; i < SEALED_PROFESSIONS; ++i) elite[s_professionOrder[i]] = random.Next();
}

const SealedList s_noList = {nullptr, 0};

}  // namespace

void SealedDeckBuildFrom(const SealedDeckData* data, Array<u32>* out, u32 seed, u32 packSize,
                         u32 profession, u32 noElites) {
    CONST_CHECK(data != nullptr && out != nullptr, kConstSealedDeckSrc);
    if (seed == 0) return;
    u32 normalSeeds[SEALED_PROFESSIONS + 1], eliteSeeds[SEALED_PROFESSIONS + 1];
    // Seeds are drawn for all professions even when one is requested, so its part matches its part
    // of the full pool.
    DrawSeeds(seed, normalSeeds, eliteSeeds);
    for (u32 p : s_professionOrder) {
        if (p != profession && profession != SEALED_ALL_PROFESSIONS) continue;
        const SealedProfessionLists& lists = data->professions[p];
        i32 e = (i32)SealedEliteCount(packSize, p);
        i32 f = (i32)SealedNormalCount(packSize, p);
        i32 g = (i32)SealedAppendFixed(out, lists.fixed);
        // Fixed skills use up normal slots: a count of 17 with one fixed skill leaves 16 to draw.
        Draw(out, nullptr, lists.normal, lists.guaranteedA, lists.guaranteedB, normalSeeds[p], f - g);
        // Elites have their own seed, so leaving them out does not alter the normal picks.
        if (!noElites) Draw(out, nullptr, lists.elite, s_noList, s_noList, eliteSeeds[p], e);
    }
    // Profession 0 matches nothing in the loop, so it yields just these two.
    if (profession == SEALED_ALL_PROFESSIONS || profession == 0) {
        out->Add(data->common[0]);
        out->Add(data->common[1]);
    }
}

bool SealedDeckContainsIn(const SealedDeckData* data, u32 skill, u32 seed, u32 profession, u32 elite) {
    CONST_CHECK(data != nullptr, kConstSealedDeckSrc);
    // Seed 0 accepts every skill, whereas building with seed 0 appends nothing.
    if (seed == 0) return true;
    if (profession == 0) return skill == data->common[0] || skill == data->common[1];
    // Also rejects SEALED_ALL_PROFESSIONS, and keeps the array accesses below in range.
    if (profession > SEALED_PROFESSIONS) return false;
    u32 normalSeeds[SEALED_PROFESSIONS + 1], eliteSeeds[SEALED_PROFESSIONS + 1];
    DrawSeeds(seed, normalSeeds, eliteSeeds);
    const SealedProfessionLists& lists = data->professions[profession];
    // The flag selects which draw is tested; with it set, the fixed and normal lists are not
    // consulted.
    if (elite) {
        return Draw(nullptr, &skill, lists.elite, s_noList, s_noList, eliteSeeds[profession],
                    (i32)SealedEliteCount(SEALED_PACK_SIZE, profession));
    }
    if (SealedListHas(lists.fixed, skill)) return true;
    // Has to equal the count the build passes to its normal draw, or the two would disagree about
    // the last picks.
    i32 count = (i32)SealedNormalCount(SEALED_PACK_SIZE, profession) - (i32)SealedCountFixed(lists.fixed);
    return Draw(nullptr, &skill, lists.normal, lists.guaranteedA, lists.guaranteedB,
                normalSeeds[profession], count);
}

void SealedDeckBuild(Array<u32>* out, u32 seed, u32 packSize, u32 profession, u32 noElites) {
    SealedDeckBuildFrom(&s_compiled.data, out, seed, packSize, profession, noElites);
}

bool SealedDeckContains(u32 skill, u32 seed, u32 profession, u32 elite) {
    return SealedDeckContainsIn(&s_compiled.data, skill, seed, profession, elite);
}
