// The string hash and the byte-table hash against std::hash, and the intrusive hash table
// against std::unordered_map with the same key type on the same keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "BenchHarness.h"

namespace {

// Measures string hashes on random lowercase text, then inserts and finds in the intrusive hash
// table, with a standard library counterpart for comparison. Fixed seeds give both sides of a pair
// the same text, keys and lookup order. The tables link items through a node inside the item
// itself, so the item vectors are filled to full size first and must not be resized while a table
// refers to them. InitSized prepares the integer tables before the first Add, and the name table
// starts small instead.
std::string RandomText(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (char& c : s) c = (char)('a' + rng() % 26);
    return s;
}

// ---- string hashes ----

void BM_StrHashA(benchmark::State& state) {
    std::string s = RandomText((size_t)state.range(0), 1);
    for (auto _ : state) benchmark::DoNotOptimize(StrHashA(s.c_str()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_StrHashW(benchmark::State& state) {
    std::string a = RandomText((size_t)state.range(0), 1);
    // Widens each letter to one UTF-16 unit, so the wide hashes see the same letters as the narrow
    // ones.
    std::u16string s(a.begin(), a.end());
    for (auto _ : state) benchmark::DoNotOptimize(StrHashW(s.c_str()));
    // Two bytes per unit: 8 characters count as 16 bytes, so compare wide and narrow hashes by
    // time per call rather than by bytes per second.
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0) * 2);
}

void BM_StrHashIW(benchmark::State& state) {
    std::string a = RandomText((size_t)state.range(0), 1);
    std::u16string s(a.begin(), a.end());
    for (auto _ : state) benchmark::DoNotOptimize(StrHashIW(s.c_str()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0) * 2);
}

void BM_HashBytes(benchmark::State& state) {
    std::string s = RandomText((size_t)state.range(0), 1);
    // Gets the length as an argument, so unlike the terminated-string hashes it has no end to look
    // for.
    for (auto _ : state) benchmark::DoNotOptimize(HashBase::HashBytes(s.data(), (u32)s.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

// Baseline: the standard library's string hash (it also needs the length first, as the
// terminated-string hashes find it while hashing).
void BM_StdHashString(benchmark::State& state) {
    std::string s = RandomText((size_t)state.range(0), 1);
    std::hash<std::string_view> h;
    for (auto _ : state) benchmark::DoNotOptimize(h(std::string_view(s.c_str())));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_StdHashU16String(benchmark::State& state) {
    std::string a = RandomText((size_t)state.range(0), 1);
    std::u16string s(a.begin(), a.end());
    std::hash<std::u16string_view> h;
    for (auto _ : state) benchmark::DoNotOptimize(h(std::u16string_view(s.c_str())));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0) * 2);
}

// The lengths match across the registrations, so BM_StrHashA can be read against BM_StdHashString,
// and the two wide hashes against BM_StdHashU16String.
BENCHMARK(BM_StrHashA)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StdHashString)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StrHashW)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StrHashIW)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StdHashU16String)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_HashBytes)->Arg(8)->Arg(32)->Arg(256);

// ---- tables keyed by 32-bit values ----

struct IdItem {
    u32 key;
    // The table's links for this item. Init receives the offset of this field, and the item must
    // stay at its address while it is linked.
    HashLinks node;
};

std::vector<u32> RandomKeys(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> keys(n);
    for (u32& k : keys) k = rng();
    return keys;
}

// Both tables are sized for the items before the inserts: ours gets as many buckets as
// items, as far as its bucket limit allows; the standard map reserves the item count.
// range(0): items; range(1): bucket limit (0 = the default limit of 1024). With the default
// limit a table of 100k or 1M items keeps 1024 buckets, and finds walk chains of about
// items / 1024.
void InitSized(Hash<IdItem, HashKeyValueU32>* h, size_t n, u32 limit) {
    // The limit must be raised before the bucket count is worked out from it. For 100,000 items
    // the default gives 1024 buckets and chains of about 98; a limit of 1 << 20 gives 100,000
    // buckets and about one item in each.
    if (limit) h->maxBuckets = limit;
    u32 buckets = n < h->maxBuckets ? (u32)n : h->maxBuckets;
    h->Init((i32)offsetof(IdItem, node), buckets);
}

std::vector<IdItem> ItemsFor(const std::vector<u32>& keys) {
    std::vector<IdItem> items(keys.size());
    for (size_t i = 0; i < keys.size(); i++) items[i].key = keys[i];
    return items;
}

void BM_HashInsertU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<IdItem> items = ItemsFor(RandomKeys(n, 2));
    for (auto _ : state) {
        // Built and destroyed inside the timed loop, as the map is in the counterpart, so both
        // results include the teardown.
        Hash<IdItem, HashKeyValueU32> h;
        InitSized(&h, n, (u32)state.range(1));
        // The caller supplies the hash to Add, while Find takes the key alone, so the value has to
        // come from the table's own key type.
        for (IdItem& it : items) h.Add(&it, HashKeyValueU32::HashOf(it.key));
        benchmark::DoNotOptimize(h.buckets.count);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)n);
}

void BM_StdUnorderedMapReservedInsertU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<IdItem> items = ItemsFor(RandomKeys(n, 2));
    for (auto _ : state) {
        std::unordered_map<u32, IdItem*> m;
        // Reserving avoids rehashing during the inserts. The map still allocates a node per entry,
        // which the intrusive table does not need.
        m.reserve(n);
        // emplace ignores a key that is already present. Random 32-bit keys can repeat: among a
        // million, about 116 equal pairs are expected, so the map may end up slightly smaller than
        // n.
        for (IdItem& it : items) m.emplace(it.key, &it);
        benchmark::DoNotOptimize(m.bucket_count());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)n);
}

// Finds of every key in a shuffled order.
std::vector<u32> Shuffled(std::vector<u32> keys) {
    // The fixed seed gives both find benchmarks the same order. Shuffling keeps lookups from
    // walking the items in memory order, which would flatter the caches. The argument is a copy,
    // so the caller's keys keep their order.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    return keys;
}

void BM_HashFindU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<u32> keys = RandomKeys(n, 2);
    std::vector<IdItem> items = ItemsFor(keys);
    Hash<IdItem, HashKeyValueU32> h;
    InitSized(&h, n, (u32)state.range(1));
    for (IdItem& it : items) h.Add(&it, HashKeyValueU32::HashOf(it.key));
    std::vector<u32> order = Shuffled(keys);
    size_t i = 0;
    for (auto _ : state) {
        // The keys looked up are the ones inserted, so this times successful finds and says
        // nothing about misses.
        benchmark::DoNotOptimize(h.Find(order[i]));
        // Wraps with a compare, which costs less inside the timed loop than a modulo would.
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_StdUnorderedMapReservedFindU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<u32> keys = RandomKeys(n, 2);
    std::vector<IdItem> items = ItemsFor(keys);
    std::unordered_map<u32, IdItem*> m;
    m.reserve(n);
    for (IdItem& it : items) m.emplace(it.key, &it);
    std::vector<u32> order = Shuffled(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(order[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// The short run's sizes are small enough for one pass under the sanitizers.
const int64_t kHundredThousand = BenchSize<int64_t>(100000, 2000), kMillion = BenchSize<int64_t>(1000000, 3000),
              kBuckets = BenchSize<int64_t>(1 << 20, 1 << 12);
// The first three rows keep the default limit, so a million items share 1024 buckets at about 977
// to a chain. The last two raise the limit to get about one item per bucket, the fairer match for
// the reserved map.
BENCHMARK(BM_HashInsertU32)
    ->Args({1000, 0})
    ->Args({kHundredThousand, 0})
    ->Args({kMillion, 0})
    ->Args({kHundredThousand, kBuckets})
    ->Args({kMillion, kBuckets});
BENCHMARK(BM_StdUnorderedMapReservedInsertU32)->Arg(1000)->Arg(kHundredThousand)->Arg(kMillion);
BENCHMARK(BM_HashFindU32)
    ->Args({1000, 0})
    ->Args({kHundredThousand, 0})
    ->Args({kMillion, 0})
    ->Args({kHundredThousand, kBuckets})
    ->Args({kMillion, kBuckets});
BENCHMARK(BM_StdUnorderedMapReservedFindU32)->Arg(1000)->Arg(kHundredThousand)->Arg(kMillion);

// ---- tables keyed by UTF-16 names ----

struct NameItem {
    // Borrowed from a string in the names vector, which must outlive the table and stay unchanged.
    const wchar* key;
    HashLinks node;
};

std::vector<std::u16string> RandomNames(size_t n) {
    std::vector<std::u16string> names(n);
    for (size_t i = 0; i < n; i++) {
        // Name 23 gets 6 + 23 % 20 = 9 letters, then _3, then 23. The index at the end makes the
        // names distinct whatever the random letters are.
        std::string a = RandomText(6 + i % 20, (u32)i + 10);
        names[i].assign(a.begin(), a.end());
        names[i] += std::u16string{u'_', (char16_t)('0' + i % 10)};
        std::string digits = std::to_string(i);
        names[i].append(digits.begin(), digits.end());
    }
    return names;
}

void BM_HashFindName(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<std::u16string> names = RandomNames(n);
    std::vector<NameItem> items(n);
    Hash<NameItem, HashKeyNameW> h;
    // Starts with 8 buckets whatever the item count, unlike InitSized. The inserts happen before
    // the timed loop, so their cost is not measured.
    h.Init((i32)offsetof(NameItem, node), 8);
    for (size_t i = 0; i < n; i++) {
        items[i].key = names[i].c_str();
        h.Add(&items[i], HashKeyNameW::HashOf(items[i].key));
    }
    size_t i = 0;
    for (auto _ : state) {
        // Names are looked up in the order they were inserted, without the shuffle of the integer
        // finds; the map below uses the same order.
        benchmark::DoNotOptimize(h.Find(names[i].c_str()));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// Baseline: case-sensitive, so it does less work than the name table's
// case-insensitive hash and compare.
void BM_StdMapFindName(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<std::u16string> names = RandomNames(n);
    std::vector<NameItem> items(n);
    std::unordered_map<std::u16string_view, NameItem*> m;
    for (size_t i = 0; i < n; i++) {
        items[i].key = names[i].c_str();
        // The view points into names and owns nothing, so the strings must outlive the map.
        m.emplace(std::u16string_view(names[i]), &items[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        // Building the view from the bare pointer measures the length again on each find, so the
        // map too starts from a terminated string.
        benchmark::DoNotOptimize(m.find(std::u16string_view(names[i].c_str())));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

BENCHMARK(BM_HashFindName)->Arg(1000)->Arg(BenchSize(20000, 1500));
BENCHMARK(BM_StdMapFindName)->Arg(1000)->Arg(BenchSize(20000, 1500));

}  // namespace
