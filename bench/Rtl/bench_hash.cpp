// The string hash and the byte-table hash against std::hash, and the intrusive hash table
// against std::unordered_map on the same keys.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"

namespace {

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
    std::u16string s(a.begin(), a.end());
    for (auto _ : state) benchmark::DoNotOptimize(StrHashW(s.c_str()));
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

BENCHMARK(BM_StrHashA)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StdHashString)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StrHashW)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StrHashIW)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_StdHashU16String)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_HashBytes)->Arg(8)->Arg(32)->Arg(256);

// ---- tables keyed by 32-bit values ----

struct IdItem {
    u32 key;
    HashLinks node;
};

std::vector<u32> RandomKeys(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> keys(n);
    for (u32& k : keys) k = rng();
    return keys;
}

// range(0): items; range(1): bucket limit (0 = the default limit of 1024).
void BM_HashInsertU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<u32> keys = RandomKeys(n, 2);
    std::vector<IdItem> items(n);
    for (size_t i = 0; i < n; i++) items[i].key = keys[i];
    for (auto _ : state) {
        Hash<IdItem, HashKeyValueU32> h;
        if (state.range(1)) h.maxBuckets = (u32)state.range(1);
        h.Init((i32)offsetof(IdItem, node), 8);
        for (IdItem& it : items) h.Add(&it, HashKeyValueU32::HashOf(it.key));
        benchmark::DoNotOptimize(h.buckets.count);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)n);
}

void BM_StdMapInsertU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<u32> keys = RandomKeys(n, 2);
    std::vector<IdItem> items(n);
    for (size_t i = 0; i < n; i++) items[i].key = keys[i];
    for (auto _ : state) {
        std::unordered_map<u32, IdItem*> m;
        for (IdItem& it : items) m.emplace(it.key, &it);
        benchmark::DoNotOptimize(m.bucket_count());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)n);
}

void BM_HashFindU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<u32> keys = RandomKeys(n, 2);
    std::vector<IdItem> items(n);
    Hash<IdItem, HashKeyValueU32> h;
    if (state.range(1)) h.maxBuckets = (u32)state.range(1);
    h.Init((i32)offsetof(IdItem, node), 8);
    for (size_t i = 0; i < n; i++) {
        items[i].key = keys[i];
        h.Add(&items[i], HashKeyValueU32::HashOf(keys[i]));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.Find(keys[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_StdMapFindU32(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<u32> keys = RandomKeys(n, 2);
    std::vector<IdItem> items(n);
    std::unordered_map<u32, IdItem*> m;
    for (size_t i = 0; i < n; i++) {
        items[i].key = keys[i];
        m.emplace(keys[i], &items[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(keys[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

BENCHMARK(BM_HashInsertU32)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1 << 17});
BENCHMARK(BM_StdMapInsertU32)->Args({1000, 0})->Args({100000, 0});
BENCHMARK(BM_HashFindU32)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1 << 17});
BENCHMARK(BM_StdMapFindU32)->Args({1000, 0})->Args({100000, 0});

// ---- tables keyed by UTF-16 names ----

struct NameItem {
    const wchar* key;
    HashLinks node;
};

std::vector<std::u16string> RandomNames(size_t n) {
    std::vector<std::u16string> names(n);
    for (size_t i = 0; i < n; i++) {
        std::string a = RandomText(6 + i % 20, (u32)i + 10);
        names[i].assign(a.begin(), a.end());
        names[i] += u"_" + std::u16string(1, (char16_t)('0' + i % 10));
        names[i] += std::u16string(std::to_string(i).begin(), std::to_string(i).end());
    }
    return names;
}

void BM_HashFindName(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    std::vector<std::u16string> names = RandomNames(n);
    std::vector<NameItem> items(n);
    Hash<NameItem, HashKeyNameW> h;
    h.Init((i32)offsetof(NameItem, node), 8);
    for (size_t i = 0; i < n; i++) {
        items[i].key = names[i].c_str();
        h.Add(&items[i], HashKeyNameW::HashOf(items[i].key));
    }
    size_t i = 0;
    for (auto _ : state) {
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
        m.emplace(std::u16string_view(names[i]), &items[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(std::u16string_view(names[i].c_str())));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

BENCHMARK(BM_HashFindName)->Arg(1000)->Arg(20000);
BENCHMARK(BM_StdMapFindName)->Arg(1000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
