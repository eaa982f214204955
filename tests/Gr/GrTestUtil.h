// Small helpers of the graphics core's tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include <functional>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Gr/GrDev.h"
#include "Gr/GrTestBackEnd.h"
#include "Support/TestAssert.h"

// Runs fn while the heap refuses every block above limit bytes -> false when fn asked for
// one (the heap's out-of-memory assertion, caught). Sizes read from files must be checked
// before anything is allocated for them. The heap reports running out once a process: a
// test stops at the first false (ASSERT).
inline bool GrTestWithinHeapLimit(u32 limit, const std::function<void()>& fn) {
    bool within = true;
    {
        EdAssertCatcher catcher;
        ExeHeapSetTestLimit(limit);
        try {
            fn();
        } catch (const EdAssertion&) {
            within = false;
        }
        ExeHeapSetTestLimit(0xFFFFFFFFu);
    }
    return within;
}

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

// While it lives, disk files opened for reading are not ready yet, as files still on their
// way from the disk: readers that wait for data keep waiting, and a read that must complete
// now (a locked file) still gets the content. Arrive() lets them be ready again.
class GrTestHeldReads {
public:
    GrTestHeldReads() {
        saved_ = FileGetPlatform();
        held_ = *saved_;
        realIsReady() = saved_->diskIsReady;
        held() = true;
        held_.diskIsReady = [](ExeDiskFile* f) -> u32 { return held() ? 0 : realIsReady()(f); };
        FileSetPlatform(&held_);
    }
    ~GrTestHeldReads() {
        FileSetPlatform(saved_);
        held() = false;
    }
    void Arrive() { held() = false; }

private:
    static bool& held() {
        static bool h = false;
        return h;
    }
    static u32 (*&realIsReady())(ExeDiskFile*) {
        static u32 (*f)(ExeDiskFile*) = nullptr;
        return f;
    }
    const FilePlatform* saved_;
    FilePlatform held_;
};

// A test with the recording back end and a default device of its kind. Handles given to
// Keep are closed at the end, newest first.
class GrDeviceTest : public ::testing::Test {
protected:
    GrTestBackEnd be{GR_BACKEND_DX9};
    HGrDevice dev = nullptr;
    std::vector<Handle> handles;

    void SetUp() override {
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetDefault(dev);
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;) HandleCloseSafe(handles[i]);
        HandleClose(dev);
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
};
