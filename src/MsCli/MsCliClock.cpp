// The mission clock (a countdown or a running time with a caption) and the 32 progress bars
// whose values the client animates between the server's updates.
#include <string.h>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "MsCli/MsCliInt.h"

namespace {

// Holds at most one clock record in the context, and each bar as one record reachable through two
// arrays: progressSlots finds it by index, progressOrder lists the bars as they were added.
// Adding, removing and clearing must keep both arrays in step, since they share the pointers. The
// clock is worked out on demand from the millisecond time, while bar values move only when
// MsCliProgressTick is called.
const char kSrc[] = "MsCli";

wchar* CopyOrNull(const wchar* text) { return text && text[0] ? StrDupW(text) : nullptr; }

void PostClock(const MsCliClockRec* clock) {
    // The caption is the record's own pointer, not a copy, so a receiver that needs the text later
    // must copy it.
    MsCliClockNotice n = {clock->flags & 1, (clock->flags >> 1) & 1, clock->caption};
    MsCliPost(MSCLI_NOTICE_CLOCK, &n);
}

void PostIndex(u32 code, u32 index) { MsCliPost(code, &index); }

// An index past the end and an empty slot both give null, so callers need a single test.
MsCliProgressRec* Bar(MsCliCtx* c, u32 index) {
    return index < c->progressSlots.count ? c->progressSlots.data[index] : nullptr;
}

void FreeBar(MsCliProgressRec* bar) {
    MemFree(bar->text);
    MemFree(bar->text2);
    MemFree(bar);
}

// A running clock stores its start, a stopped one the elapsed time itself. The unsigned
// subtraction survives the wrap: start 0xFFFFFF00 and now 0x100 give 0x200, or 512 ms.
u32 Elapsed(u32 time, bool running) { return running ? TimeGetMs() - time : time; }

}  // namespace

// ---- the clock ----

void MsCliClockFree(MsCliCtx* c) {
    if (!c->clock) return;
    MemFree(c->clock->caption);
    MemFree(c->clock);
    c->clock = nullptr;
}

void MsCliClockStart(MsCliCtx* c, const wchar* text, u32 flags, u32 elapsed, u32 duration) {
    if (c->clock) {
        MsCliPost(MSCLI_NOTICE_CLOCK_REMOVED, nullptr);
        MsCliClockFree(c);
    }
    MsCliClockRec* clock = (MsCliClockRec*)MemAlloc(sizeof(MsCliClockRec), MEM_FLAG_ZERO, kSrc, __LINE__);
    clock->duration = duration;
    // Running is forced whatever the caller passes, because the time stored next is a start.
    clock->flags = flags | MSCLI_CLOCK_RUNNING;
    // The start is backdated: at 10000 with 3000 elapsed it becomes 7000.
    clock->time = TimeGetMs() - elapsed;
    clock->caption = StrDupW(text);
    c->clock = clock;
    PostClock(clock);
}

void MsCliClockRemove(MsCliCtx* c) {
    if (!c->clock) return;
    MsCliClockFree(c);
    MsCliPost(MSCLI_NOTICE_CLOCK_REMOVED, nullptr);
}

void MsCliClockSetTime(MsCliCtx* c, u32 time) {
    MsCliClockRec* clock = c->clock;
    if (!clock) return;
    if (clock->flags & MSCLI_CLOCK_RUNNING) {
        // The server's time only ever moves the start later. The millisecond clock wraps:
        // the starts are compared by their distance, not as plain numbers.
        u32 start = TimeGetMs() - time;
        // With a stored start of 7000 and now 12000, time 4000 gives start 8000 and is taken; time
        // 6000 gives 6000, a distance of -1000, and is ignored.
        if ((i32)(start - clock->time) <= 0) return;
        clock->time = start;
    } else {
        if (time == clock->time) return;
        clock->time = time;
    }
    PostClock(clock);
}

void MsCliClockStop(MsCliCtx* c, u32 time) {
    if (!c->clock) return;
    // The meaning of time changes from start to elapsed here, so the flag has to be cleared along
    // with it.
    c->clock->time = time;
    c->clock->flags &= ~MSCLI_CLOCK_RUNNING;
}

void MsCliClockSetText(MsCliCtx* c, const wchar* text, u32 flag) {
    MsCliClockRec* clock = c->clock;
    if (!clock) return;
    clock->flags = flag ? clock->flags | 1 : clock->flags & ~1u;
    // The old caption goes before the new one is copied, so text must not point into it.
    MemFree(clock->caption);
    clock->caption = StrDupW(text);
    PostClock(clock);
}

bool MsCliClockGetRemaining(u32* out) {
    const MsCliClockRec* clock = MsCliGetCtx()->clock;
    *out = 0;
    if (!clock) return false;
    u32 elapsed = Elapsed(clock->time, (clock->flags & MSCLI_CLOCK_RUNNING) != 0);
    // Duration 0 counts up and returns the elapsed time. Otherwise 60000 with 45000 elapsed leaves
    // 15000, and an expired countdown returns true with 0.
    if (clock->duration == 0) *out = elapsed;
    else if (elapsed < clock->duration) *out = clock->duration - elapsed;
    return true;
}

// ---- progress bars ----

bool MsCliProgressAdd(MsCliCtx* c, u32 index, const wchar* text, const wchar* text2, i32 style, float rate, float value,
                      u32 wordA, u32 wordB) {
    if (index >= MSCLI_PROGRESS_SLOTS || Bar(c, index)) return false;
    MsCliProgressRec* bar = (MsCliProgressRec*)MemAlloc(sizeof(MsCliProgressRec), MEM_FLAG_ZERO, kSrc, __LINE__);
    bar->style = style;
    bar->wordA = wordA;
    bar->wordB = wordB;
    bar->text = CopyOrNull(text);
    bar->text2 = CopyOrNull(text2);
    bar->index = index;
    bar->rate = rate;
    bar->value = value;
    // Slots skipped below index have to read as null, which is how Bar recognises an empty one.
    c->progressSlots.GrowCount(index + 1, true);
    c->progressSlots.data[index] = bar;
    c->progressOrder.Add(bar);
    PostIndex(MSCLI_NOTICE_PROGRESS_ADDED, index);
    return true;
}

bool MsCliProgressRemove(MsCliCtx* c, u32 index) {
    MsCliProgressRec* bar = Bar(c, index);
    if (!bar) return false;
    // Posted while the bar is still in place, so a receiver can read it with MsCliProgressGet.
    PostIndex(MSCLI_NOTICE_PROGRESS_REMOVING, index);
    // A window may have asked for the bar's removal from inside the notice.
    bar = Bar(c, index);
    if (!bar) return true;
    // Both arrays must drop the pointer before FreeBar, or the next tick would write to freed
    // memory.
    c->progressSlots.data[index] = nullptr;
    for (u32 i = 0; i < c->progressOrder.count; i++) {
        if (c->progressOrder.data[i] == bar) {
            c->progressOrder.RemoveAt(i);
            break;
        }
    }
    FreeBar(bar);
    return true;
}

bool MsCliProgressSet(MsCliCtx* c, u32 index, i32 style, float rate, float value, u32 wordA, u32 wordB) {
    MsCliProgressRec* bar = Bar(c, index);
    if (!bar) return false;
    bar->style = style;
    bar->rate = rate;
    bar->value = value;
    bar->wordA = wordA;
    bar->wordB = wordB;
    PostIndex(MSCLI_NOTICE_PROGRESS_CHANGED, index);
    return true;
}

bool MsCliProgressSetText(MsCliCtx* c, u32 index, const wchar* text, const wchar* text2) {
    MsCliProgressRec* bar = Bar(c, index);
    if (!bar) return false;
    MemFree(bar->text);
    MemFree(bar->text2);
    bar->text = CopyOrNull(text);
    bar->text2 = CopyOrNull(text2);
    PostIndex(MSCLI_NOTICE_PROGRESS_CHANGED, index);
    return true;
}

void MsCliProgressClear(MsCliCtx* c) {
    // The order list has each bar once and no gaps, so freeing through it alone covers the slots
    // too.
    for (u32 i = 0; i < c->progressOrder.count; i++) FreeBar(c->progressOrder.data[i]);
    c->progressOrder.FreeStorage();
    c->progressSlots.FreeStorage();
}

bool MsCliProgressGet(u32 index, MsCliProgressInfo* out) {
    memset(out, 0, sizeof *out);
    const MsCliProgressRec* bar = Bar(MsCliGetCtx(), index);
    if (!bar) return false;
    *out = {bar->index, bar->text, bar->text2, bar->style, bar->rate, bar->value, bar->wordA, bar->wordB};
    return true;
}

void MsCliProgressTick(float seconds) {
    MsCliCtx* c = MsCliGetCtx();
    for (u32 i = 0; i < c->progressOrder.count; i++) {
        MsCliProgressRec* bar = c->progressOrder.data[i];
        float v = bar->value + seconds * bar->rate;
        if (v > 1.0f) v = 1.0f;
        // Written as a negation so that a NaN, which fails every comparison, also becomes 0.
        if (!(v >= 0.0f)) v = 0.0f;
        bar->value = v;
    }
}
