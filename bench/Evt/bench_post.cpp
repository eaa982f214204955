// Posting from another thread and dispatching on the context's thread: the event engine's
// block queue (raw and through EvtPost with a subscriber) beside a plain mutex and
// condition-variable queue of byte vectors. Counters: posts per second and the mean
// latency from post to handling in microseconds.
#include <benchmark/benchmark.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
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

const u32 kPosts = 100000;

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

void Report(benchmark::State& state, const Totals& totals, u64 iterations) {
    state.counters["posts/s"] = benchmark::Counter((double)iterations * kPosts, benchmark::Counter::kIsRate);
    state.counters["latency_us"] = totals.received ? (double)totals.latencyNs / (double)totals.received / 1000.0 : 0;
}

void BM_EvtQueue(benchmark::State& state) {
    Totals totals;
    for (auto _ : state) {
        EvtQueue q;
        EvtQueueInit(&q);
        std::thread producer([&] {
            for (u32 i = 0; i < kPosts; i++) {
                Payload p = {i, NowNs(), {}};
                const void* piece = &p;
                u32 size = sizeof p;
                EvtQueuePutPosted(&q, 1, 0, 1, &piece, &size);
            }
        });
        u32 got = 0;
        while (got < kPosts) {
            EvtQueueReader r;
            EvtQueueTake(&q, &r);
            u32 kind, size, live;
            while (const void* d = EvtQueueReaderNext(&r, &kind, &size, &live)) {
                totals.Take((const u8*)d + 12);
                got++;
            }
            EvtQueueReaderEnd(&r);
        }
        producer.join();
        EvtQueueDestroy(&q);
    }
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
    for (auto _ : state) {
        EvtContext* ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetThreadContext(ctx->prop);
        EvtSubscribe(EVT_POSTED, OnPosted, 0);
        EvtDrainLiveQueue(ctx);  // the start event (its clock is not needed here)
        g_handled = 0;
        std::thread producer([&] {
            for (u32 i = 0; i < kPosts; i++) {
                Payload p = {i, NowNs(), {}};
                EvtPost(ctx, 0, 1, &p, sizeof p);
            }
        });
        while (g_handled < kPosts) EvtDrainLiveQueue(ctx);
        producer.join();
        PropSetThreadContext(nullptr);
        EvtContextFinish(ctx);
        EvtTestReset();
    }
    Report(state, totals, state.iterations());
}
BENCHMARK(BM_EvtPostDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: a deque of byte vectors under a mutex, with a condition variable.
void BM_MutexCondvarQueue(benchmark::State& state) {
    Totals totals;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::vector<u8>> q;
        std::thread producer([&] {
            for (u32 i = 0; i < kPosts; i++) {
                Payload p = {i, NowNs(), {}};
                std::vector<u8> bytes((const u8*)&p, (const u8*)&p + sizeof p);
                {
                    std::lock_guard<std::mutex> lock(m);
                    q.push_back(std::move(bytes));
                }
                cv.notify_one();
            }
        });
        u32 got = 0;
        while (got < kPosts) {
            std::deque<std::vector<u8>> batch;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return !q.empty(); });
                batch.swap(q);
            }
            for (auto& bytes : batch) {
                totals.Take(bytes.data());
                got++;
            }
        }
        producer.join();
    }
    Report(state, totals, state.iterations());
}
BENCHMARK(BM_MutexCondvarQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
