// Render performance counters and their one-second window of snapshots.
#include "Gr/GrPerf.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Time.h"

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
}  // namespace

void GrPerfAdd(u32 counter, u32 amount) {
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
    Snapshot& newest = At(s_count++);
    memcpy(newest.counters, s_counters, sizeof s_counters);
    newest.time = now;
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
