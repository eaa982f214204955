// Rendering coded strings: 100,000 strings with numeric, text and nested parameters and
// grammar fix-ups per iteration, from cached in-memory string files (strings per second).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Text/Text.h"
#include "Text/TextInternal.h"

namespace {

const u32 kPerFile = 64;
const u32 kStrings = 100000;
std::vector<u8> g_file;
const wchar g_name[] = {256 + 40, 256, 0};

void Request(u32) {}

void AddRaw(const std::u16string& text) {
    u32 size = 6 + 2 * (u32)text.size();
    u8 head[6] = {(u8)size, (u8)(size >> 8), 0, 0, 16, 0};
    g_file.insert(g_file.end(), head, head + 6);
    for (char16_t c : text) {
        g_file.push_back((u8)c);
        g_file.push_back((u8)(c >> 8));
    }
}

void Sink(void* user, const wchar* text) {
    u32 n = 0;
    while (text[n]) n++;
    *(u64*)user += n;
}

struct Setup {
    PropContext* ctx;
    Setup(u32 language) {
        static const std::u16string texts[] = {
            u"[the] %str1% gives you %num1% gold coin[s].",
            u"[an] %str1% drops %num2% item[s] worth %num1%.",
            u"%str1% has %num1% point[s] and [the] [u]honour",
            u"[an] %str1% and [the] %str2%: %num1%",
            u"sword",
            u"apple",
            u"Hero[f:\"Heroine\"] of %str2%",
            u"Ascalon",
        };
        g_file.clear();
        for (u32 i = 0; i < kPerFile; i++) AddRaw(texts[i % 8]);
        ctx = PropContextCreate(0);
        PropSetThreadContext(ctx);
        TextCacheSetCallback(Request, kPerFile);
        const wchar* names[1] = {g_name};
        TextCacheSetFiles(language, 1, names);
        TextSetLanguage(language);
        // The string file is at hand: every string of it is cached before the runs.
        TextFileLoadBytes(TextGetContext(), language, 0, g_file.data(), (u32)g_file.size());
    }
    ~Setup() {
        PropSetThreadContext(nullptr);
        PropContextDestroy(ctx);
    }
};

const CodedString* Build(u32 i) {
    switch (i % 4) {
        case 0: return TextFormat(0, 10u, TextFromId(4), 1u, i, 0u);
        case 1: return TextFormat(1, 10u, TextFromId(5), 1u, i * 7, 2u, i % 3, 0u);
        case 2: return TextFormat(6, 11u, TextFromId(7), 0u);
        default: return TextFormat(2, 7u, u"Ayla", 1u, i, 0u);
    }
}

void BM_RenderCodedStrings(benchmark::State& state) {
    Setup s((u32)state.range(0));
    u64 chars = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kStrings; i++) {
            TextDecodeString(Build(i), Sink, &chars);
            if (i % 64 == 63) TextBufferRecycle();
        }
        TextTick(16);
        TextBufferRecycle();
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed((int64_t)state.iterations() * kStrings);
}
BENCHMARK(BM_RenderCodedStrings)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// Building alone, for comparison: the part of rendering that is the builders' work.
void BM_BuildCodedStrings(benchmark::State& state) {
    Setup s(0);
    for (auto _ : state) {
        for (u32 i = 0; i < kStrings; i++) {
            benchmark::DoNotOptimize(Build(i));
            if (i % 64 == 63) TextBufferRecycle();
        }
        TextBufferRecycle();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kStrings);
}
BENCHMARK(BM_BuildCodedStrings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
