// Rendering coded strings: 100,000 strings with numeric, text and nested parameters and
// grammar fix-ups per iteration, from a cached string file (strings per second), beside
// snprintf writing the same display texts from the same parts.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Text/Text.h"
#include "Text/TextInternal.h"

namespace {

const u32 kPerFile = 64;
const u32 kStrings = BenchSize(100000u, 2000u);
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

// The display texts of the first strings, as ASCII, for the reference's check.
std::vector<std::string> g_rendered;
void Keep(void*, const wchar* text) {
    std::string s;
    for (; *text; text++) s += (char)*text;
    g_rendered.push_back(s);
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

// The reference: the same English display texts written with snprintf from the same
// parts (numbers grouped by thousands as the English fix-ups group them).
char* Grouped(u32 n, char* out) {
    char digits[16];
    int len = snprintf(digits, sizeof digits, "%u", n);
    char* at = out;
    for (int k = 0; k < len; k++) {
        *at++ = digits[k];
        if (k + 1 < len && (len - k - 1) % 3 == 0) *at++ = ',';
    }
    *at = 0;
    return out;
}

int Reference(u32 i, char* out, size_t room) {
    char a[16], b[16];
    switch (i % 4) {
        case 0:
            return snprintf(out, room, "the %s gives you %s gold coin%s.", "sword", Grouped(i, a), i == 1 ? "" : "s");
        case 1:
            return snprintf(out, room, "an %s drops %s item%s worth %s.", "apple", Grouped(i % 3, a),
                            i % 3 == 1 ? "" : "s", Grouped(i * 7, b));
        case 2:
            return snprintf(out, room, "Hero of %s", "Ascalon");
        default:
            return snprintf(out, room, "%s has %s point%s and honour", "Ayla", Grouped(i, a), i == 1 ? "" : "s");
    }
}

void BM_SnprintfSameTexts(benchmark::State& state) {
    {
        // Both sides write the same texts.
        Setup s(0);
        g_rendered.clear();
        for (u32 i = 0; i < 1000; i++) TextDecodeString(Build(i), Keep, nullptr);
        TextBufferRecycle();
        char text[160];
        for (u32 i = 0; i < 1000; i++) {
            Reference(i, text, sizeof text);
            if (g_rendered.size() != 1000 || g_rendered[i] != text) {
                state.SkipWithError(("texts differ: " + (i < g_rendered.size() ? g_rendered[i] : "") + " / " + text).c_str());
                return;
            }
        }
    }
    u64 chars = 0;
    char text[160];
    for (auto _ : state) {
        for (u32 i = 0; i < kStrings; i++) chars += (u32)Reference(i, text, sizeof text);
        benchmark::DoNotOptimize(text);
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed((int64_t)state.iterations() * kStrings);
}
BENCHMARK(BM_SnprintfSameTexts)->Unit(benchmark::kMillisecond);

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
