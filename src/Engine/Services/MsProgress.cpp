/*
 * Tracks progress through nested steps, each mapped onto a share of the range around it. A caller
 * pushes a share, does the work and pops it, which moves the position to the end of that share;
 * the callback hears of it only through MsProgressNotify.
 */
#include "Engine/Services/MsProgress.h"

#include "Base/Rtl/EdError.h"

namespace {
const char kFile[] = "MsProgress";
}  // namespace

void MsProgressInit(MsProgress* progress, MsProgressProc callback, void* user, float low, float high) {
    progress->callback = callback;
    progress->user = user;
    progress->reported = low;
    progress->current = low;
    progress->notified = low;
    progress->ranges.count = 0;
    progress->ranges.Add({low, high});
}

void MsProgressPush(MsProgress* progress, float fraction) {
    if (!(fraction <= 1.0f)) EdAssertFail("fraction <= 1", kFile, __LINE__);
    if (progress->ranges.count == 0) EdAssertFail("ranges.count", kFile, __LINE__);
    MsProgressRange top = *progress->ranges.Last();
    float low = progress->current;
    // The share is taken of the whole top range, not of what is left: in {0, 1} at 0.2, a fraction
    // of 0.5 gives {0.2, 0.7}.
    progress->ranges.Add({low, low + fraction * (top.high - top.low)});
}

void MsProgressPop(MsProgress* progress) {
    if (progress->ranges.count < 2) EdAssertFail("ranges.count >= 2", kFile, __LINE__);
    MsProgressRange popped = progress->ranges.Pop();
    progress->current = popped.high;
    progress->reported = popped.high;
}

void MsProgressNotify(MsProgress* progress) {
    progress->notified = progress->reported;
    if (progress->callback) progress->callback(0, progress->user, progress->reported);
}

void MsProgressToLow(MsProgress* progress) {
    if (progress->ranges.count == 0) EdAssertFail("ranges.count", kFile, __LINE__);
    progress->current = progress->ranges.Last()->low;
    progress->reported = progress->current;
}
