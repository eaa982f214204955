// The progress record of map loading and bloating: a stack of {low, high} ranges, each a
// share of the range below it, a current position and the callback the position is
// reported to. A caller seeds it with one range, normally {0, 1}.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// The map code always reports kind 0.
typedef void (*MsProgressProc)(u32 kind, void* user, float fraction);

struct MsProgressRange {
    float low, high;
};

struct MsProgress {
    MsProgressProc callback = nullptr;  // may be null
    void* user = nullptr;
    float reported = 0;  // the value last handed to the callback (or to be handed)
    float current = 0;
    float notified = 0;
    Array<MsProgressRange> ranges;
};

// Sets the callback and seeds the stack with the range {low, high}.
void MsProgressInit(MsProgress* progress, MsProgressProc callback, void* user, float low = 0, float high = 1);
// Pushes {current, current + fraction x (top high - top low)}; fraction is at most 1.
void MsProgressPush(MsProgress* progress, float fraction);
// Pops the top range (at least two must be held): the current position and the reported
// fraction become its high end.
void MsProgressPop(MsProgress* progress);
// Hands the reported fraction to the callback.
void MsProgressNotify(MsProgress* progress);
// Moves the current position and the reported fraction to the low end of the top range.
void MsProgressToLow(MsProgress* progress);
