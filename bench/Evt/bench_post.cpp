// Posting from another thread and dispatching on the context's thread: the event engine's
// block queue (raw and through EvtPost with a subscriber) beside a plain mutex and
// condition-variable queue that copies the same bytes into one buffer. Every consumer waits
// the same way when it finds nothing: on one kind of doorbell, a mutex and condition
// variable that the producer rings after each post, so no side spins and both pay the
// same for waking. Counters: posts per second and the mean latency from post to handling in
// microseconds.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Evt/EvtInternal.h"

namespace {

using Clock = std::chrono::steady_clock;

u64 NowNs() { return (u64)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The payload every post carries: a sequence number, the post time and padding.
struct Payload {
    u64 sequence;
    u64 postedNs;
    u8 pad[16];
};

const u32 kPosts = BenchSize(100000u, 2000u);

struct Totals {
    u64 received = 0;
    u64 latencyNs = 0;
    void Take(const void* data) {
        Payload p;
        memcpy(&p, data, sizeof p);
        latencyNs += NowNs() - p.postedNs;
        received++;
    }
};

// What every consumer waits on when its queue is empty: a condition variable that the
// producer signals after each post.
struct Doorbell {
    std::mutex m;
    std::condition_variable cv;
    u32 rung = 0;
    void Ring() {
        {
            std::lock_guard<std::mutex> lock(m);
            rung++;
        }
        cv.notify_one();
    }
    u32 Count() {
        std::lock_guard<std::mutex> lock(m);
        return rung;
    }
    // Waits until a ring after the count seen.
    void WaitPast(u32 seen) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return rung != seen; });
    }
};

void Report(benchmark::State& state, const Totals& totals, u64 iterations) {
    state.counters["posts/s"] = benchmark::Counter((double)iterations * kPosts, benchmark::Counter::kIsRate);
    state.counters["latency_us"] = totals.received ? (double)totals.latencyNs / (double)totals.received / 1000.0 : 0;
}

// The queues live across the iterations, as a context's queue does: each run measures the
// steady stream, not the first growth of an empty queue.
void BM_EvtQueue(benchmark::State& state) {
    Totals totals;
    EvtQueue q;
    EvtQueueInit(&q);
    for (auto _ : state) {
        Doorbell bell;
        std::thread producer([&] {
            for (u32 i = 0; i < kPosts; i++) {
                Payload p = {i, NowNs(), {}};
                const void* piece = &p;
                u32 size = sizeof p;
                EvtQueuePutPosted(&q, 1, 0, 1, &piece, &size);
                bell.Ring();
            }
        });
        u32 got = 0;
        while (got < kPosts) {
            u32 seen = bell.Count();
            u32 before = got;
            EvtQueueReader r;
            EvtQueueTake(&q, &r);
            u32 kind, size, live;
            while (const void* d = EvtQueueReaderNext(&r, &kind, &size, &live)) {
                totals.Take((const u8*)d + 12);
                got++;
            }
            EvtQueueReaderEnd(&r);
            if (got == before) bell.WaitPast(seen);
        }
        producer.join();
    }
    EvtQueueDestroy(&q);
    Report(state, totals, state.iterations());
}
BENCHMARK(BM_EvtQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

Totals* g_totals;
u32 g_handled;
void OnPosted(const EvtDispatchInfo*, const void* data) {
    g_totals->Take((const u8*)data + 12);
    g_handled++;
}

void BM_EvtPostDispatch(benchmark::State& state) {
    EvtTestUsePool(0);
    Totals totals;
    g_totals = &totals;
    EvtContext* ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    PropSetThreadContext(ctx->prop);
    EvtSubscribe(EVT_POSTED, OnPosted, 0);
    EvtDrainLiveQueue(ctx);  // the start event (its clock is not needed here)
    for (auto _ : state) {
        g_handled = 0;
        Doorbell bell;
        std::thread producer([&] {
            for (u32 i = 0; i < kPosts; i++) {
                Payload p = {i, NowNs(), {}};
                EvtPost(ctx, 0, 1, &p, sizeof p);
                bell.Ring();
            }
        });
        while (g_handled < kPosts) {
            u32 seen = bell.Count();
            u32 before = g_handled;
            EvtDrainLiveQueue(ctx);
            if (g_handled == before) bell.WaitPast(seen);
        }
        producer.join();
    }
    PropSetThreadContext(nullptr);
    EvtContextFinish(ctx);
    EvtTestReset();
    Report(state, totals, state.iterations());
}
BENCHMARK(BM_EvtPostDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same bytes, each post with its size in front, copied into one byte
// buffer under a mutex; the consumer swaps the buffer for its own (both keep their
// capacity), reads the posts in place, and waits on the doorbell when it found none.
void BM_MutexCondvarQueue(benchmark::State& state) {
    Totals totals;
    std::mutex m;
    std::vector<u8> shared, batch;
    for (auto _ : state) {
        Doorbell bell;
        std::thread producer([&] {
            for (u32 i = 0; i < kPosts; i++) {
                Payload p = {i, NowNs(), {}};
                u32 size = sizeof p;
                {
                    std::lock_guard<std::mutex> lock(m);
                    size_t at = shared.size();
                    shared.resize(at + 4 + size);
                    memcpy(shared.data() + at, &size, 4);
                    memcpy(shared.data() + at + 4, &p, size);
                }
                bell.Ring();
            }
        });
        u32 got = 0;
        while (got < kPosts) {
            u32 seen = bell.Count();
            batch.clear();
            {
                std::lock_guard<std::mutex> lock(m);
                shared.swap(batch);
            }
            if (batch.empty()) {
                bell.WaitPast(seen);
                continue;
            }
            for (size_t at = 0; at < batch.size();) {
                u32 size;
                memcpy(&size, batch.data() + at, 4);
                totals.Take(batch.data() + at + 4);
                at += 4 + size;
                got++;
            }
        }
        producer.join();
    }
    Report(state, totals, state.iterations());
}
BENCHMARK(BM_MutexCondvarQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
