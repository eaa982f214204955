// The traffic meters: per direction, eight slots of 512 ms that each hold the running byte
// total at their start, so that a rate is the difference of two totals over their time.
#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Time.h"
#include "Host/Os/OsLock.h"
#include "Net/Msg/MsgFlush.h"

namespace {

const char kPerfSrc[] = "MsgPerf";

struct MsgPerfSlot {
    std::atomic<u32> start;
    std::atomic<u32> total;
};
struct MsgPerfMeter {
    std::atomic<u32> current;
    MsgPerfSlot slots[8];
};

MsgPerfMeter s_meters[2];
OsLock s_perfLock = OS_LOCK_STATIC_INIT;

u32 MsgPerfNow() { return TimeGetMs() & ~511u; }

}  // namespace

void MsgPerfAdd(u32 direction, u32 bytes) {
    ED_ASSERT(direction <= 1, kPerfSrc, __LINE__);
    MsgPerfMeter* meter = &s_meters[direction];
    u32 t = MsgPerfNow();
    u32 current = meter->current.load();
    if (meter->slots[current].start.load() != t) {
        OsLockEnter(&s_perfLock);
        // Another thread may have moved on already.
        current = meter->current.load();
        if (meter->slots[current].start.load() != t) {
            u32 k = (current + 1) & 7;
            meter->slots[k].total.exchange(meter->slots[current].total.load());
            meter->slots[k].start.store(t);
            meter->current.store(k);
            current = k;
        }
        OsLockLeave(&s_perfLock);
    }
    meter->slots[current].total.fetch_add(bytes);
}

u32 MsgPerfGetRate(u32 direction) {
    ED_ASSERT(direction <= 1, kPerfSrc, __LINE__);
    MsgPerfMeter* meter = &s_meters[direction];
    OsLockEnter(&s_perfLock);
    u32 t = MsgPerfNow();
    u32 current = meter->current.load();
    u32 rate = 0;
    for (u32 i = 1; i < 8; i++) {
        const MsgPerfSlot* slot = &meter->slots[(current + i) & 7];
        u32 start = slot->start.load();
        if (t - start > 4096) continue;
        if (t != start) {
            // The difference of the running totals, scaled in 64 bits: the product of a
            // 32-bit total and 1000 overflows from 4.3 MB on.
            u32 delta = meter->slots[current].total.load() - slot->total.load();
            rate = (u32)((u64)delta * 1000 / (t - start));
        }
        break;
    }
    OsLockLeave(&s_perfLock);
    return rate;
}
