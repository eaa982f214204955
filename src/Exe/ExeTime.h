// The smoothed high-resolution clock, worker timer procedures and timer objects; the
// clocks themselves are in Host/Os/OsClock.h.
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Os/OsClock.h"

// A millisecond clock smoothed by the performance counter; one per worker thread.
struct ExeHiResClock {
    u64 frequency;
    u64 counterBase;
    u32 msBase;
    u32 last;
};
void ExeHiResClockInit(ExeHiResClock* clock);
u32 ExeHiResClockNow(ExeHiResClock* clock);

// Worker timer procedures: called by the worker holding the timer role; each returns the
// milliseconds until it wants to run again (0xFFFFFFFF: no need).
typedef u32 (*ExeTimerProc)(u32 now, u32 worker);
void ExeIoAddTimerProc(ExeTimerProc proc);
void ExeIoRemoveTimerProc(ExeTimerProc proc);
u32 ExeIoRunTimerProcs(u32 now, u32 worker);

// The calling thread's worker flag: non-zero on a worker thread except while it runs the
// timer procedures.
u32 ExeIoGetWorkerFlag();
void ExeIoSetWorkerFlag(u32 value);

// Timer objects run by the "ExeTimer" thread. A callback returns its next delay in ms or
// 0xFFFFFFFF for no further run.
struct ExeTimer;
struct PropContext;
typedef u32 (*ExeTimerCallback)(uintptr_t user);
void ExeTimerCreate(ExeTimer** timer, ExeTimerCallback callback, u32 delayMs, uintptr_t user,
                    PropContext* context);
void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags);  // flags bit 0: only earlier
void ExeTimerDestroy(ExeTimer* timer, u32 wait);
void ExeTimerShutdown(u32 timeoutMs);
