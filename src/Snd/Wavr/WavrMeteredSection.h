// A counting semaphore that takes a unit without waking the kernel when one is available:
// a small shared block guarded by a spin lock word, and an auto-reset event for waiters.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace WAVR {

class MeteredSection {
public:
    static constexpr int kErrorInvalidParameter = 87;
    static constexpr int kWaitTimeout = 258;

    // Null (last error 87) for a maximum <= 0, an initial count outside 0..maximum, or a
    // name longer than 128 characters.
    static MeteredSection* create(int initialCount, int maximumCount, const char* name);
    static void close(MeteredSection* section);

    // 0 when a unit was taken, 258 on time-out; timeoutMs -1 waits for ever.
    int enter(int timeoutMs);
    // False (last error 87) for a negative count or one that would pass the maximum.
    bool leave(int count, int* previousCount);

    // The counts, read under the block's lock as every change of them is made.
    int available() const;
    int waiters() const;

    // The last error of the calling thread.
    static int lastError();

private:
    struct SharedBlock {
        std::atomic<int32_t> initialised;
        std::atomic<int32_t> lock;
        int32_t waiters;
        int32_t available;
        int32_t maximum;
    };
    // The wake-up event. Each set wakes one waiter; sets are counted rather than merged,
    // so that waking several waiters at once never strands one of them.
    struct Event {
        std::mutex mutex;
        std::condition_variable cv;
        int pending = 0;
    };

    void acquireLock() const;
    void releaseLock() const;
    void setEvent();
    bool waitEvent(int timeoutMs);

    Event mEvent;
    SharedBlock* mBlock = nullptr;
};

}  // namespace WAVR
