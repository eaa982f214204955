// Render performance counters with their one-second window of snapshots, and the
// performance graphs.
#include "Gr/GrPerf.h"

#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Gr/GrDev.h"
#include "Img/Img.h"

namespace {
struct Snapshot {
    u32 counters[GR_PERF_COUNTERS];
    u32 time;
};

enum : u32 { WINDOW_SLOTS = 1024 };

u32 s_counters[GR_PERF_COUNTERS];
// The window, oldest first, as a ring.
Snapshot s_ring[WINDOW_SLOTS];
u32 s_first;
u32 s_count;

Snapshot& At(u32 i) { return s_ring[(s_first + i) % WINDOW_SLOTS]; }

void Begin() {
    if (s_count) return;
    memset(&s_ring[0], 0, sizeof s_ring[0]);
    s_ring[0].time = TimeGetMs();
    s_first = 0;
    s_count = 1;
}

wchar* DupW(const wchar* s) { return s ? StrDupW(s) : nullptr; }
}  // namespace

void GrPerfAdd(u32 counter, u32 amount) {
    bool backEnd = counter == GR_PERF_DRAW_CALLS || counter == GR_PERF_BINDS_PASS0 || counter == GR_PERF_BINDS ||
                   (counter >= GR_PERF_GEOSET_VERTICES && counter <= GR_PERF_FRAME_BYTES);
    if (!backEnd) EdAssertFail("", "GrPerf", __LINE__);
    s_counters[counter] += amount;
}

void IGrPerfAdd(u32 counter, u32 amount) {
    ED_ASSERT(counter < GR_PERF_COUNTERS, "GrPerf", __LINE__);
    s_counters[counter] += amount;
}

void GrPerfEndFrame() {
    Begin();
    s_counters[GR_PERF_FRAMES] += 1;
    u32 now = TimeGetMs();
    if (s_count == WINDOW_SLOTS) {
        s_first = (s_first + 1) % WINDOW_SLOTS;
        s_count--;
    }
    u32 previousFrames = At(s_count - 1).counters[GR_PERF_FRAMES];
    Snapshot& newest = At(s_count++);
    memcpy(newest.counters, s_counters, sizeof s_counters);
    newest.time = now;
    if (newest.counters[GR_PERF_FRAMES] != previousFrames + 1) EdAssertFail("", "GrPerf", __LINE__);
    while (s_count >= 2 && now - At(1).time >= 1000) {
        s_first = (s_first + 1) % WINDOW_SLOTS;
        s_count--;
    }
}

u32 GrPerfGetCounter(u32 counter, u32 statistic) {
    ED_ASSERT(counter < GR_PERF_COUNTERS && statistic < GR_PERF_STATISTICS, "GrPerf", __LINE__);
    Begin();
    const Snapshot& oldest = At(0);
    const Snapshot& newest = At(s_count - 1);
    switch (statistic) {
    case 0: {
        // A window of one snapshot holds no frame: the average is then 0.
        u32 d = newest.counters[counter] - oldest.counters[counter];
        u32 f = newest.counters[GR_PERF_FRAMES] - oldest.counters[GR_PERF_FRAMES];
        return f ? (d + f / 2) / f : 0;
    }
    case 1:
        return s_counters[counter] - newest.counters[counter];
    case 2:
        return s_count >= 2 ? newest.counters[counter] - At(s_count - 2).counters[counter] : 0;
    case 3:
        return newest.counters[counter] - oldest.counters[counter];
    default:
        return newest.counters[counter];
    }
}

void GrPerfReportSlowBlit(const char* file, u32 line, const wchar* caller, u32 dstFormat, u32 srcFormat,
                          u32 flags) {
    DbgPrintEmpty("%s: No direct blitter for conversion from %s to %s%s%s%s", caller,
                  ImgFmtGetName((ImgFormat)srcFormat), ImgFmtGetName((ImgFormat)dstFormat),
                  (flags & 1) ? " (blending)" : "", (flags & 4) ? " (preserve rgb)" : "",
                  (flags & 2) ? " (preserve alpha)" : "");
}

// ---- graphs ----

CIGrPerfGraph::~CIGrPerfGraph() {
    GrIdUnregister(this);
    MemFree(title);
    for (u32 i = 0; i < seriesCount; i++) MemFree(names[i]);
    MemFree(names);
    MemFree(colours);
    for (u32 i = 0; i < labelCount; i++) MemFree(labels[i]);
    MemFree(samples);
}

CIGrPerfGraph* IGrPerfGraphCreate(const wchar* title, u32 seriesCount, const wchar* const names[],
                                  const u32 colours[], const f32 range[2], u32 labelCount,
                                  const wchar* const labels[]) {
    auto* g = new (MemAlloc(sizeof(CIGrPerfGraph), 0, "GrPerf", __LINE__)) CIGrPerfGraph();
    GrIdRegister(g, GR_KIND_PERF_GRAPH);
    g->title = DupW(title);
    g->seriesCount = seriesCount;
    g->names = (wchar**)MemAlloc(seriesCount * (u32)sizeof(wchar*) + 1, MEM_FLAG_ZERO, "GrPerf", __LINE__);
    g->colours = (u32*)MemAlloc(seriesCount * 4 + 1, MEM_FLAG_ZERO, "GrPerf", __LINE__);
    g->samples = (f32*)MemAlloc(seriesCount * 4 + 1, MEM_FLAG_ZERO, "GrPerf", __LINE__);
    for (u32 i = 0; i < seriesCount; i++) {
        g->names[i] = DupW(names[i]);
        g->colours[i] = colours[i];
    }
    if (range) {
        g->range[0] = range[0];
        g->range[1] = range[1];
    }
    g->labelCount = labelCount < GR_PERF_GRAPH_MAX_LABELS ? labelCount : GR_PERF_GRAPH_MAX_LABELS;
    for (u32 i = 0; i < g->labelCount; i++) g->labels[i] = DupW(labels[i]);
    GrRef(g);
    return g;
}

HGrPerfGraph GrPerfGraphCreate(const wchar* title, u32 seriesCount, const wchar* const names[], const u32 colours[],
                               const f32 range[2], u32 labelCount, const wchar* const labels[]) {
    if (!title || !names || !colours || !seriesCount || labelCount > GR_PERF_GRAPH_MAX_LABELS ||
        (labelCount && !labels))
        EdAssertFail("", "GrPerf", __LINE__);
    CIGrPerfGraph* g = IGrPerfGraphCreate(title, seriesCount, names, colours, range, labelCount, labels);
    HGrPerfGraph h = HandleCreate(g, "HGrPerfGraph", GR_KEY_PERF_GRAPH, nullptr, nullptr);
    GrRelease(g);
    return h;
}

void IGrPerfGraphAddSample(CIGrPerfGraph* g, const f32 samples[]) {
    memcpy(g->samples, samples, 4ull * g->seriesCount);
    GrDevRecord* dev = GrDevGetDefault();
    if (!dev) return;
    auto* rec = (DdiPerfHudData*)GrDevAppend(dev, 2, sizeof(DdiPerfHudData), DDI_OP_PERF_HUD_DATA);
    rec->graphId = g->id;
    rec->samples = g->samples;
}

void GrPerfGraphAddSample(HGrPerfGraph graph, const f32 samples[]) {
    IGrPerfGraphAddSample(GrCast<CIGrPerfGraph>(graph, GR_KIND_PERF_GRAPH), samples);
}

void GrPerfGraphGetData(u32 graphId, const wchar** title, u32* seriesCount, const wchar* const** names,
                        const u32** colours, f32 range[2], u32* labelCount, const wchar* const** labels,
                        u32* toggles) {
    if (!GrIdTest(GR_KIND_PERF_GRAPH, graphId)) {
        *seriesCount = 0;
        *labelCount = 0;
        return;
    }
    auto* g = GrLookup<CIGrPerfGraph>(GR_KIND_PERF_GRAPH, graphId);
    *title = g->title;
    *seriesCount = g->seriesCount;
    *names = g->names;
    *colours = g->colours;
    range[0] = g->range[0];
    range[1] = g->range[1];
    *labelCount = g->labelCount;
    *labels = g->labels;
    *toggles = g->toggles;
}

void GrPerfGraphSetBackEndWord(u32 graphId, u32 value) {
    GrLookup<CIGrPerfGraph>(GR_KIND_PERF_GRAPH, graphId)->toggles = value;
}
