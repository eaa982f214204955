// The library's own threads: a named thread that runs a routine every given number of
// milliseconds or each time it is woken, and the non-blocking loader built on it.
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrTypes.h"

struct HostThread;

namespace WAVR {

class SoundI;
class SystemI;
struct CreateSoundExInfo;

class WavrThread {
public:
    typedef void (*Routine)(void* parameter);

    virtual ~WavrThread() = default;
    // Priority classes 0, 1, 2, 3, -1, -2; other values give 37. The stack size is not
    // passed on: threads get the system's default stack.
    int initThread(const char* name, Routine routine, void* parameter, int priority, int stackSize,
                   bool useWakeSemaphore, int sleepPeriodMs);
    int closeThread();
    int wakeupThread();
    bool isRunning() const { return mRunning; }
    const char* name() const { return mName; }

    // Run when no routine is given.
    virtual int threadFunc() { return OK; }

    // Freed at stop.
    void* ownedBlock = nullptr;

private:
    static void Entry(void* self);
    void run();

    HostThread* mHandle = nullptr;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStarted{false};
    Routine mRoutine = nullptr;
    void* mParameter = nullptr;
    char mName[256] = {};
    Semaphore mWakeSemaphore = nullptr;
    Semaphore mEndSemaphore = nullptr;
    int mSleepPeriod = 0;
};

// Completion entry: a routine called after every loader pass.
struct AsyncCallback {
    LinkedListNode node;
    int (*routine)(void* parameter);
    void* parameter;
};

typedef int (*NonBlockCallback)(SoundI* sound, int result);

// What a sound keeps for the loader.
struct AsyncData {
    LinkedListNode node;  // in the loader's waiting list
    class AsyncThread* thread = nullptr;
    int operation = 0;    // 1 open, 5 re-position a stream
    uint16_t name[256] = {};
    const void* data = nullptr;  // memory images and user data
    uint32_t mode = 0;
    bool hasExInfo = false;
    alignas(16) unsigned char exInfo[256] = {};  // copy of the caller's extended information
    int fileResult = 0;
    int subsound = 0;
    NonBlockCallback callback = nullptr;
    void* userData = nullptr;
    std::atomic<bool> busy{false};  // the loader is working on the sound
};

class AsyncThread : public WavrThread {
public:
    // The first loader of the process, created and started when there is none.
    static int getAsyncThread(SoundI* sound, AsyncThread** out);
    static int shutDown();
    static int releaseIdle();

    int reallyRelease();
    int queueSound(SoundI* sound);
    int addCallback(AsyncCallback* cb);
    int removeCallback(AsyncCallback* cb);
    bool isBusy() const { return mBusy; }
    // Whether the calling thread runs the completion callback of the sound's pass: a release
    // from there does not wait for the pass.
    static bool inCompletionOf(const SoundI* sound);
    // Tells the pass whose completion callback released the sound to leave it alone.
    static void completionReleased(const SoundI* sound);

    int threadFunc() override;

    bool ownedBySound = false;
    bool releaseWhenIdle = false;

private:
    LinkedListNode mListNode;  // process-wide list
    LinkedListNode mWaiting;
    LinkedListNode mCallbacks;
    CriticalSection* mLock = nullptr;
    std::atomic<bool> mBusy{false};
    bool mThreadRunning = false;
};

}  // namespace WAVR
