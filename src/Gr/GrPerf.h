// Render performance counters: 18 counters, a snapshot at every frame end, and statistics
// over the snapshots of the last second.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    GR_PERF_COUNTERS = 18,
    GR_PERF_STATISTICS = 5,
    GR_PERF_FRAMES = 4,  // the counter of frames
};

// counter += amount.
void GrPerfAdd(u32 counter, u32 amount);
// Counts the frame, takes a snapshot and keeps those of the last second.
void GrPerfEndFrame();
// Statistic 0 average per frame, 1 since the last frame end, 2 the last frame's amount,
// 3 the total over the window, 4 the total since start.
u32 GrPerfGetCounter(u32 counter, u32 statistic);
