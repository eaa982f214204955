// Render performance counters: 18 counters, a snapshot at every frame end, and statistics
// over the snapshots of the last second. Performance graphs: named series of samples that
// travel to the back end's overlay in the command stream.
#pragma once
#include "Gr/GrInt.h"

enum : u32 {
    GR_PERF_COUNTERS = 18,
    GR_PERF_STATISTICS = 5,

    GR_PERF_RENDER_CALLS = 0,
    GR_PERF_TRANSFORMS = 1,
    GR_PERF_DRAW_CALLS = 2,
    GR_PERF_TEXT_SHEETS = 3,
    GR_PERF_FRAMES = 4,
    GR_PERF_LIGHTS = 5,
    GR_PERF_BINDS_PASS0 = 6,
    GR_PERF_BINDS = 7,
    GR_PERF_MODELS = 8,
    GR_PERF_CLOUD_PARTICLES = 9,
    GR_PERF_PARTS_EXAMINED = 10,
    GR_PERF_PARTS_QUEUED = 11,
    GR_PERF_TRIANGLES = 12,
    GR_PERF_VERTICES = 13,
    GR_PERF_GEOSET_VERTICES = 14,
    GR_PERF_SOFT_SKINNED_VERTICES = 15,
    GR_PERF_TEXTURE_BYTES = 16,
    GR_PERF_FRAME_BYTES = 17,

    GR_PERF_GRAPH_MAX_LABELS = 32,
};

// The back ends' entry (services slot 20): counters 2, 6, 7 and 14-17 only.
void GrPerfAdd(u32 counter, u32 amount);
// The core's own additions, to any counter.
void IGrPerfAdd(u32 counter, u32 amount);
// Counts the frame, takes a snapshot and keeps those of the last second.
void GrPerfEndFrame();
// Statistic 0 average per frame over the window, 1 added since the last frame end, 2 the
// last frame's amount, 3 the total over the window, 4 the total since start.
u32 GrPerfGetCounter(u32 counter, u32 statistic);
// The debug report of a conversion without a direct blitter (to the empty debug print).
void GrPerfReportSlowBlit(const char* file, u32 line, const wchar* caller, u32 dstFormat, u32 srcFormat,
                          u32 flags);

// A performance graph (an id object of kind 7).
struct CIGrPerfGraph : GrIdObject {
    wchar* title = nullptr;
    u32 seriesCount = 0;
    wchar** names = nullptr;
    u32* colours = nullptr;
    f32 range[2] = {0, 0};
    u32 labelCount = 0;
    wchar* labels[GR_PERF_GRAPH_MAX_LABELS] = {};
    u32 toggles = 0xFFFFFFFF;
    f32* samples = nullptr;

    ~CIGrPerfGraph() override;
};

HGrPerfGraph GrPerfGraphCreate(const wchar* title, u32 seriesCount, const wchar* const names[], const u32 colours[],
                               const f32 range[2], u32 labelCount, const wchar* const labels[]);
// The graph object with one reference and no handle; no argument checks.
CIGrPerfGraph* IGrPerfGraphCreate(const wchar* title, u32 seriesCount, const wchar* const names[],
                                  const u32 colours[], const f32 range[2], u32 labelCount,
                                  const wchar* const labels[]);
void GrPerfGraphAddSample(HGrPerfGraph graph, const f32 samples[]);
void IGrPerfGraphAddSample(CIGrPerfGraph* graph, const f32 samples[]);
// Services slots 21 and 22.
void GrPerfGraphGetData(u32 graphId, const wchar** title, u32* seriesCount, const wchar* const** names,
                        const u32** colours, f32 range[2], u32* labelCount, const wchar* const** labels,
                        u32* toggles);
void GrPerfGraphSetBackEndWord(u32 graphId, u32 value);
