// A 1,000-row, three-column list: laying it out (every field measured again) and drawing it
// (the visible rows placed and their text runs laid out), in microseconds per step. And the
// decoded texts of 10,000 to 100,000 rows delivered to a list, which grows with the rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "BenchHarness.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"

namespace {

// Fixed-pitch text: 7 units a character, 14 a line, wrapped at the area's width.
void MeasureText(float size[2], HFrame, const wchar* text, u32 length, const float* rect, u32, i32, u32, FrTextOut*) {
    float width = rect[2] - rect[0];
    // An area narrower than one character still takes one a line, which also keeps the next
    // division from dividing by zero. A width of 400 gives 57.
    u32 perLine = width >= 7 ? (u32)(width / 7) : 1;
    // Rounds up, so 60 characters at 57 a line take (60 + 56) / 57 = 2 lines; empty text takes
    // none.
    u32 lines = length ? (length + perLine - 1) / perLine : 0;
    size[0] = (float)std::min(length, perLine) * 7;
    size[1] = (float)lines * 14;
}

// Slots and texts collected by the setText stub until a loop delivers them. The lists share this
// one queue, so it has to be emptied after a delivery, or the next list would be sent texts meant
// for another.
std::vector<std::pair<u32, std::u16string>>& Pending() {
    static std::vector<std::pair<u32, std::u16string>> pending;
    return pending;
}

// Builds the filled list that the layout and draw benchmarks share. Its draw calls stay installed,
// and the delivery benchmark relies on them too.
struct Fixture {
    HFrame list = 0;
    u32 tag = 0;
    Fixture() {
        FrRootCreate();
        FrSetScreenSize(1280, 1024);
        CtlDrawCalls calls = CtlDraw();
        // Keeps a copy of the text, since the row buffers are overwritten for the next row.
        calls.setText = [](HFrame, const wchar* t, u32 slot) { Pending().push_back({slot, std::u16string(t)}); };
        calls.textLineHeight = [](HFrame) { return 14.0f; };
        calls.measureText = MeasureText;
        calls.addText = [](HFrame f, const wchar* t, u32 n, const float* rect, u32, i32, u32, u32, FrTextOut* out,
                           Array<HGrModel>*, u32) {
            float size[2];
            MeasureText(size, f, t, n, rect, 0, 0, 0, out);
            benchmark::DoNotOptimize(size);
        };
        CtlSetDrawCalls(calls);
        // Static, so that the pointer handed to the list stays valid after the constructor
        // returns.
        static const float kFractions[2] = {0.5f, 0.3f};
        static const CtlListColumns kColumns{3, kFractions, nullptr};
        const CtlListColumns* p = &kColumns;
        list = FrCreate(0, 0, 1, CtlListProc, (uintptr_t)p, nullptr);
        FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{400, 600});
        wchar texts[3][48];
        for (int row = 0, rows = BenchSize(1000, 100); row < rows; row++) {
            CtlListFieldDesc fields[3] = {};
            StrPrintfW(texts[0], 48, u"Adventurer number %d of the guild", row);
            StrPrintfW(texts[1], 48, u"Level %d", row % 60);
            StrPrintfW(texts[2], 48, u"%d", row * 7);
            for (int c = 0; c < 3; c++) {
                fields[c].flags = 0x20;
                fields[c].text = texts[c];
            }
            FrSendMsg(list, 70, fields, nullptr);
        }
        // The decoded texts arrive under the slots they were sent with.
        for (size_t i = 0; i < Pending().size(); i++) {
            FrTextArrived a{Pending()[i].first, Pending()[i].second.c_str()};
            FrMsgSend(FrResolve(list), FR_MSG_TEXT_ARRIVED, &a, nullptr);
        }
        // Cleared only after the loop, because each message points into the strings held here.
        Pending().clear();
        FrLayoutPass();
    }
};

// Built on the first call and kept, so the filling is done once, before the caller's timed loop.
Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_ListLayout(benchmark::State& state) {
    Fixture& f = Shared();
    i32 all[2] = {-1, -1};
    for (auto _ : state) {
        FrSendMsg(f.list, 73, all, nullptr);
        FrLayoutPass();
    }
    state.SetLabel("1,000 rows x 3 fields measured and counted per step");
}
BENCHMARK(BM_ListLayout)->Unit(benchmark::kMicrosecond);

void BM_ListDrawScrolled(benchmark::State& state) {
    Fixture& f = Shared();
    u32 first = 0;
    for (auto _ : state) {
        // 37 shares no factor with 950, so every start from 0 to 949 comes up before one repeats;
        // after 925 comes 962 % 950 = 12.
        first = (first + 37) % 950;
        // The row travels in the pointer argument itself, not behind it.
        FrSendMsg(f.list, 86, (void*)(uintptr_t)first, nullptr);
        FrLayoutPass();
        CtlDrawMsg draw{0x3FF, 400, 600};
        FrMsgSend(FrResolve(f.list), FR_MSG_DRAW, &draw, nullptr);
    }
    state.SetLabel("scroll, place and draw the visible rows per step");
}
BENCHMARK(BM_ListDrawScrolled)->Unit(benchmark::kMicrosecond);

void BM_ListDeliverTexts(benchmark::State& state) {
    // Called for its side effects: the frame root and the setText stub that fills the queue.
    Shared();
    const int rows = (int)state.range(0);
    for (auto _ : state) {
        // Creating and filling a new list stays off the clock, so that the delivery loop is what
        // is timed.
        state.PauseTiming();
        HFrame list = FrCreate(0, 0, 2, CtlListProc, 0, nullptr);
        FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{400, 600});
        wchar text[32];
        for (int row = 0; row < rows; row++) {
            CtlListFieldDesc field{};
            StrPrintfW(text, 32, u"Row %d", row);
            field.flags = 0x20;
            field.text = text;
            FrSendMsg(list, 70, &field, nullptr);
        }
        state.ResumeTiming();
        for (size_t i = 0; i < Pending().size(); i++) {
            FrTextArrived a{Pending()[i].first, Pending()[i].second.c_str()};
            FrMsgSend(FrResolve(list), FR_MSG_TEXT_ARRIVED, &a, nullptr);
        }
        // Clean-up is untimed as well; the clock is started again at the end because the next pass
        // begins by pausing it.
        state.PauseTiming();
        Pending().clear();
        FrDestroy(list);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel("decoded texts delivered to their fields");
}
BENCHMARK(BM_ListDeliverTexts)
    ->Arg(BenchSize(10000, 200))
    ->Arg(BenchSize(100000, 1000))
    ->Unit(benchmark::kMillisecond);

}  // namespace
