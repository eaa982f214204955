// Typing 10,000 characters into a multi-line edit box (a line feed every 60), drawing the box
// after every character: one step is one character typed and one draw. Text is measured by a
// fixed-advance layout (8 units a character, 16 a line), so the figure is the edit's own work.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "BenchHarness.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Gr/GrTrans.h"

namespace {

// Measures what an edit control costs per keystroke by sending it a character message and a draw
// message in turn, with nothing rendered. Box swaps the drawing callbacks for stubs, and the two
// that lay out text both end in Layout, so measuring and drawing wrap the text alike. The stubs
// are installed before the frames are created, and Box's destructor puts the earlier table back.
const float kAdvance = 8, kLine = 16;

// Walks the text once, ending a line at a line feed or after fit characters, and steps y down from
// rect[3], the top edge. In a rect 400 wide fit is 50, so 59 letters make lines of 50 and 9, and
// size becomes 400 by 32.
void Layout(const wchar* text, u32 length, const float* rect, FrTextOut* out, float size[2]) {
    float w = rect[2] - rect[0];
    // At least one character has to fit, or a narrow rect would give n = 0 for a letter and the
    // loop would never advance.
    u32 fit = w >= kAdvance ? (u32)(w / kAdvance) : 1;
    float y = rect[3], widest = 0;
    u32 i = 0, lines = 0;
    while (i < length) {
        u32 n = 0;
        while (i + n < length && n < fit && text[i + n] != '\n') n++;
        if (out && (out->flags & 4))
            out->lines->Add(FrTextLine{text + i, n, n, {rect[0], y - kLine, rect[0] + n * kAdvance, y}});
        widest = std::max(widest, n * kAdvance);
        i += n;
        // The line feed is skipped without counting in the width. One at the very end adds no
        // further line, so two letters and a line feed are one line high.
        if (i < length && text[i] == '\n') i++;
        y -= kLine;
        lines++;
    }
    if (out && (out->flags & 2)) *out->consumed = length;
    size[0] = widest;
    size[1] = lines * kLine;
}

struct Box {
    HFrame edit = 0;
    CtlDrawCalls saved;
    Box() {
        FrSetCycleCalls(FrCycleCalls{[](HGrDevice) {}, [](HGrDevice) {}, [](HGrDevice) {}, [](HGrDevice) {},
                                     []() {
                                         return EvtClientSize{1280, 1024};
                                     },
                                     [](u32, EvtHandler, i32) {}, [](u32, EvtHandler) {}, nullptr,
                                     [](HGrDevice, HGrTexture, const i32*) {}});
        FrStartup((HGrDevice)1);
        // The box's own work is measured: its text and quads are laid out by the fixed metrics
        // above and drawn nowhere.
        CtlDrawCalls calls = CtlDraw();
        calls.setText = [](HFrame, const wchar*, u32) {};
        calls.addText = [](HFrame f, const wchar* t, u32 n, const float* rect, u32, i32, u32, u32, FrTextOut* out,
                           Array<HGrModel>*, u32) {
            float size[2];
            Layout(t, n, rect, out, size);
        };
        calls.clearModels = [](HFrame) {};
        calls.clearLayers = [](HFrame, u32) {};
        calls.sendDrawText = [](HFrame, u32, u32, const float*, u32, HGrModel* model) -> u32 {
            if (model) *model = nullptr;
            return 0;
        };
        calls.addMaterialQuad = [](HFrame, const float*, HGrMaterial, const float*, const float*, u32,
                                   HGrModel* model) {
            if (model) *model = nullptr;
        };
        calls.buildColorMaterial = [](u32, u32) -> HGrMaterial { return nullptr; };
        calls.solidProc = nullptr;
        calls.textLineHeight = [](HFrame) { return kLine; };
        calls.measureText = [](float size[2], HFrame, const wchar* t, u32 n, const float* rect, u32, i32, u32,
                               FrTextOut* out) { Layout(t, n, rect, out, size); };
        // The table that was active is kept for the destructor.
        saved = CtlSetDrawCalls(calls);
        HFrame parent = FrCreate(0, 0, 1, CtlDefProc, 0, nullptr);
        FrSetRectAnchored(parent, FrPoint{0, 0}, FrSize{600, 400});
        edit = FrCreate(parent, 0x80000, 1, CtlEditProc, 0, nullptr);
        FrSetRectAnchored(edit, FrPoint{10, 10}, FrSize{408, 308});
        FrLayoutPass();
    }
    ~Box() {
        CtlSetDrawCalls(saved);
        FrShutdown();
        GrTransShutdown();
    }
};

void BM_EditTyping10000(benchmark::State& state) {
    const u32 steps = BenchSize(10000u, 120u);
    Box box;
    CtlDrawMsg draw{0xFFFFFFFFu, 400, 300};
    u8 rec[12] = {};
    for (auto _ : state) {
        // Emptying the box first makes each iteration grow the text from nothing to the same
        // length.
        CtlEditSetText(box.edit, u"");
        for (u32 i = 0; i < steps; i++) {
            wchar c = (i % 60 == 59) ? u'\n' : (wchar)(u'a' + i % 26);
            // The character goes in low byte first; the other ten bytes stay zero.
            rec[0] = (u8)(c & 0xFF);
            rec[1] = (u8)(c >> 8);
            FrMsgSend(FrResolve(box.edit), FR_MSG_CHAR, rec, nullptr);
            FrMsgSend(FrResolve(box.edit), FR_MSG_DRAW, &draw, nullptr);
        }
    }
    // Multiplied by the iterations, divided by the time and inverted, this gives seconds per step:
    // 50 ms for 10,000 steps reads as 5 µs.
    state.counters["step"] =
        benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EditTyping10000)->Unit(benchmark::kMillisecond);

}  // namespace
