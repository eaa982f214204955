// Small helpers of the graphics core's tests.
#pragma once
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

// Runs the test in an interactive context of its own whose engine clock the test moves;
// the thread's context and the machine clock are back at the end.
class GrTestClock {
public:
    explicit GrTestClock(u64 fileTime, u32 ms = 1000) {
        saved_ = PropGetThreadContext();
        ctx_ = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(ctx_);
        clock_ = (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK);
        clock_->fileTime = fileTime;
        clock_->ms = ms;
        TimeUseEngineClock();
    }
    ~GrTestClock() {
        TimeUseSystemClock();
        PropSetThreadContext(saved_);
        PropContextDestroy(ctx_);
    }
    void Advance(u32 ms) {
        clock_->ms += ms;
        clock_->fileTime += (u64)ms * 10000;
    }

private:
    PropContext* saved_;
    PropContext* ctx_;
    TimeEngineClock* clock_;
};
