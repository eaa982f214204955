// Shared helpers of the event engine tests: fake clocks, a fixture that runs the dispatcher
// by hand, and a recorder of raised events.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/OsInput.h"
#include "Support/TestAssert.h"

namespace evttest {

// The machine clock (ms) and the frame counter (us); each counter read advances it by one
// microsecond, so a spin always ends.
inline u32 g_ms = 1000;
inline u64 g_us = 1000000;
inline u32 FakeMs() { return g_ms; }
inline u64 FakeUs() { return g_us++; }

// One raised event as a handler saw it.
struct Seen {
    u32 kind;
    u32 origin;
    std::vector<u8> data;
};
inline std::vector<Seen> g_seen;

inline void Record(const EvtDispatchInfo* info, const void* data) {
    Seen s{info->kind, info->origin, {}};
    if (data && info->size) s.data.assign((const u8*)data, (const u8*)data + info->size);
    g_seen.push_back(s);
}

inline std::vector<u32> SeenKinds() {
    std::vector<u32> kinds;
    for (const Seen& s : g_seen) kinds.push_back(s.kind);
    return kinds;
}

inline u32 Word(const Seen& s, u32 index) {
    u32 v = 0;
    if (s.data.size() >= (index + 1) * 4) memcpy(&v, s.data.data() + index * 4, 4);
    return v;
}

inline float Float(const Seen& s, u32 index) {
    float v = 0;
    if (s.data.size() >= (index + 1) * 4) memcpy(&v, s.data.data() + index * 4, 4);
    return v;
}

// Start callback of the tests: records the start and subscribes the recorder to the kinds
// a frame sees.
inline void StartAndWatch(const EvtDispatchInfo* info, const void* data) {
    Record(info, data);
    for (u32 kind : {1u, 2u, 5u, 6u, 7u, 25u, 26u, 28u, 29u, 31u, 32u, 33u, 35u, 37u}) EvtSubscribe(kind, Record, 0);
}

// Runs the dispatcher by hand on fake clocks; no worker pool.
class EvtFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EvtTestUsePool(0);
        EvtTestReset();
        EvtTestSetClocks(FakeMs, FakeUs);
        EvtOsReset();
        OsInputReset();
        g_seen.clear();
        g_ms = 1000;
        g_us = 1000000;
    }
    void TearDown() override {
        // Ends whatever a test left running.
        PropSetThreadContext(nullptr);
        EvtSetFpsLimit(0);
        if (EvtTestUserCount()) {
            EvtLoopQuit();
            for (int i = 0; i < 100 && EvtTestUserCount(); i++) EvtDispatchPass(g_ms, 1 + (i & 1));
        }
        EXPECT_EQ(0u, EvtTestUserCount());
        EvtTestSetClocks(nullptr, nullptr);
        EvtTestReset();
        EvtTestUsePool(1);
    }
    // One pass of worker 1 at the fake clock.
    u32 Pass() { return EvtDispatchPass(g_ms, 1); }
    // Makes a context current on this thread (for calls that act on the caller's context).
    static void Enter(EvtContext* ctx) { PropSetThreadContext(ctx->prop); }
    static void Leave() { PropSetThreadContext(nullptr); }
};

}  // namespace evttest
