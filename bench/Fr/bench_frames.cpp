// A tree of 2,000 frames: one layout pass, one draw cycle, and mouse moves routed through it.
// Trees at scale: a chain nested 10,000 to 100,000 deep placed, drawn and destroyed, and a
// frame with up to 80,000 children destroyed; each grows in time with the number of frames.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchHarness.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTrans.h"

namespace {

HGrMaterial g_material = nullptr;

// Every frame draws one quad as its background.
u32 Proc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_DRAW && (((const FrDrawRecord*)in)->layers & 1)) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const float rect[4] = {0, 0, d->width, d->height}, a[2] = {0, 0}, b[2] = {1, 1};
        HGrModel m = FrModelQuad(rect, g_material, a, b);
        FrAddModels(r->frame, 1, &m, 0);
        HandleClose(m);
        return 0;
    }
    return FrDefProc(r, in, out);
}

// Root, 40 windows of 49 children each: 1,961 frames, plus a bar of 39 buttons.
struct Tree {
    Tree() {
        FrSetCycleCalls(FrCycleCalls{
            [](HGrDevice) {}, [](HGrDevice) {}, [](HGrDevice) {}, [](HGrDevice) {},
            []() { return EvtClientSize{1280, 1024}; }, [](u32, EvtHandler, i32) {}, [](u32, EvtHandler) {}, nullptr,
            [](HGrDevice, HGrTexture, const i32*) {}});
        FrStartup((HGrDevice)1);
        g_material = FrColourMaterial(0xFFFFFFFFu, 7, 0, 0, 0);
        for (int w = 0, windows = BenchSize(40, 4); w < windows; w++) {
            HFrame win = FrCreate(0, 0, w + 1, Proc, 0, nullptr);
            FrSetRectAnchored(win, FrPoint{(float)(w % 8) * 150, (float)(w / 8) * 190}, FrSize{140, 180});
            for (int c = 0; c < 49; c++) {
                HFrame ch = FrCreate(win, 0, c + 1, Proc, 0, nullptr);
                FrSetRectAnchored(ch, FrPoint{(float)(c % 7) * 20, (float)(c / 7) * 25}, FrSize{18, 22});
                FrSetMouseFlags(ch, 0x1, 0);
            }
        }
        HFrame bar = FrCreate(0, 0, 100, Proc, 0, nullptr);
        FrSetRectAnchored(bar, FrPoint{0, 980}, FrSize{1280, 40});
        for (int b = 0; b < 38; b++) {
            HFrame btn = FrCreate(bar, 0, b + 1, Proc, 0, nullptr);
            FrSetRectAnchored(btn, FrPoint{(float)b * 33, 2}, FrSize{30, 36});
        }
        FrLayoutPass();
    }
    ~Tree() {
        FrShutdown();
        HandleClose(g_material);
        GrTransShutdown();
    }
};

void Tick() {
    u32 ms = 16;
    EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
    FrOnTick(&info, &ms);
}

void BM_LayoutPass(benchmark::State& state) {
    Tree tree;
    state.counters["frames"] = (double)FrLiveFrameCount();
    for (auto _ : state) {
        FrReplaceAll();
        FrLayoutPass();
    }
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond);

void BM_DrawCycle(benchmark::State& state) {
    Tree tree;
    EvtDrawRecord record{};
    EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
    Tick();
    // The mouse rests over a button: each draw after a change rebuilds the drawing order and
    // hit-tests it again.
    FrMouseEvent e{5, 0, 0.5f, 0.5f, 0, 0};
    EvtDispatchInfo move{EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, nullptr, nullptr};
    FrOnMouseMove(&move, &e);
    for (auto _ : state) {
        FrCacheReset();  // as after any visibility change
        FrOnDraw(&draw, nullptr);
    }
}
BENCHMARK(BM_DrawCycle)->Unit(benchmark::kMicrosecond);

// A draw cycle in which every frame draws again: 2,000 content rebuilds, each making a quad.
void BM_DrawCycleRedrawAll(benchmark::State& state) {
    Tree tree;
    EvtDrawRecord record{};
    EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
    Tick();
    FrOnDraw(&draw, nullptr);
    std::vector<HFrame> frames;
    for (FrameRecord* r : FrCacheGetDrawList()) frames.push_back(r->handle);
    state.counters["drawn"] = (double)frames.size();
    for (auto _ : state) {
        for (HFrame f : frames) FrClearModels(f);
        FrOnDraw(&draw, nullptr);
    }
}
BENCHMARK(BM_DrawCycleRedrawAll)->Unit(benchmark::kMicrosecond);

void BM_RouteMoves(benchmark::State& state) {
    const int kMoves = BenchSize(100000, 500);
    Tree tree;
    FrSize ext;
    FrGetScreenExtent(&ext);
    u32 i = 0;
    for (auto _ : state) {
        for (int n = 0; n < kMoves; n++, i++) {
            FrMouseEvent e{5, 0, (float)(i % 997) / 997.0f, (float)(i % 1009) / 1009.0f, 0, 0};
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, nullptr, nullptr};
            FrOnMouseMove(&info, &e);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_RouteMoves)->Unit(benchmark::kMillisecond);

// Each frame a child of the one before, one unit inside it.
void BM_DeepChain(benchmark::State& state) {
    Tree tree;
    EvtDrawRecord record{};
    EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
    const int depth = (int)state.range(0);
    for (auto _ : state) {
        HFrame parent = 0, top = 0;
        for (int i = 0; i < depth; i++) {
            HFrame f = FrCreate(parent, 0, 1, Proc, 0, nullptr);
            FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{500, 500});
            if (!top) top = f;
            parent = f;
        }
        FrLayoutPass();
        Tick();
        FrOnDraw(&draw, nullptr);
        FrDestroy(top);
        Tick();
    }
    state.SetItemsProcessed(state.iterations() * depth);
    state.SetLabel("frames created, placed, drawn and destroyed");
}
BENCHMARK(BM_DeepChain)
    ->Arg(BenchSize(10000, 100))
    ->Arg(BenchSize(40000, 200))
    ->Arg(BenchSize(100000, 400))
    ->Unit(benchmark::kMillisecond);

void BM_DestroyManyChildren(benchmark::State& state) {
    Tree tree;
    const int count = (int)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        HFrame parent = FrCreate(0, 0, 500, Proc, 0, nullptr);
        for (int i = 0; i < count; i++) FrCreate(parent, 0, (u32)(i % 3), Proc, 0, nullptr);
        state.ResumeTiming();
        FrDestroy(parent);
        state.PauseTiming();
        Tick();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DestroyManyChildren)
    ->Arg(BenchSize(20000, 200))
    ->Arg(BenchSize(80000, 400))
    ->Unit(benchmark::kMillisecond);

}  // namespace
