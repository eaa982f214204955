// The worker pool: waiting on request ids, id wrap, draining at stop, the timer role, the
// main wait, the function table's fixed slots, counters and error codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Exe/Exe.h"
#include "Exe/ExeQuit.h"
#include "Exe/ExeTime.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestLeaks.h"
#include "Support/TestLog.h"

namespace {

std::atomic<int> g_workerRelease{0};
std::atomic<int> g_blocked{0};
std::atomic<int> g_requeues{0};
std::atomic<int> g_workerNotified{0};

u32 BlockingNotify(ExeFile*, u32, ExeFileRequestInfo* info, uintptr_t*) {
    if (info->user == 1) {
        g_blocked++;
        while (!g_workerRelease.load()) usleep(500);
    }
    g_workerNotified++;
    return 0;
}

u32 RequeueNotify(ExeFile* file, u32, ExeFileRequestInfo*, uintptr_t*) {
    if (++g_requeues < 50) {
        usleep(200);
        ExeFileMarker(file, 1, 0);
    }
    return 0;
}

ExeFile* OpenTemp(const char* name, ExeFileNotifyProc notify) {
    std::string posix = std::string(TestDataRoot()) + "/" + name;
    wchar path[1024];
    HostPathFromPosix(posix.c_str(), path, 1024);
    u32 error = 99;
    ExeFile* file = ExeFileOpen(path, notify, &error, EXE_FILE_OPEN_WRITE, 0, 0, nullptr, nullptr);
    EXPECT_EQ(0u, error);
    return file;
}

}  // namespace

TEST(ExeWorker, WaitOnRequestIds) {
    g_workerRelease = 0;
    g_blocked = 0;
    g_workerNotified = 0;
    ExeFile* file = OpenTemp("wait.dat", BlockingNotify);
    ASSERT_NE(nullptr, file);
    // Two requests hold both workers in their notify procedure; the third stays pending.
    u32 a = ExeFileMarker(file, 1, 1);
    u32 b = ExeFileMarker(file, 1, 1);
    while (g_blocked.load() < 2) usleep(500);
    u32 c = ExeFileMarker(file, 1, 2);
    EXPECT_EQ(0u, ExeIoWait(file, a, 0));   // running
    EXPECT_EQ(0u, ExeIoWait(file, c, 0));   // pending: a pure test
    EXPECT_EQ(0u, ExeIoWait(file, c, 20));  // times out
    EXPECT_EQ(1u, ExeIoWait(file, 0x7654321u, 0xFFFFFFFFu));  // no such id
    g_workerRelease = 1;
    EXPECT_EQ(1u, ExeIoWait(file, c, 0xFFFFFFFFu));
    EXPECT_EQ(1u, ExeIoWait(file, a, 0xFFFFFFFFu));
    EXPECT_EQ(1u, ExeIoWait(file, b, 0xFFFFFFFFu));
    EXPECT_EQ(1u, ExeIoWait(file, b, 0));  // done
    EXPECT_EQ(3, g_workerNotified.load());
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeWorker, RequestIdsWrapToOne) {
    ExeFile* file = OpenTemp("ids.dat", BlockingNotify);
    ASSERT_NE(nullptr, file);
    W9xSetRequestCounter(0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFFu, ExeFileMarker(file, 0, 0));
    EXPECT_EQ(1u, ExeFileMarker(file, 0, 0));
    EXPECT_EQ(2u, ExeFileMarker(file, 0, 0));
    EXPECT_EQ(1u, ExeIoWait(file, 2, 0xFFFFFFFFu));
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeWorker, StopDrainsRequestsQueuedByNotifyProcedures) {
    g_requeues = 0;
    ExeFile* file = OpenTemp("drain.dat", RequeueNotify);
    ASSERT_NE(nullptr, file);
    ExeFileMarker(file, 1, 0);
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    EXPECT_EQ(50, g_requeues.load());
    // A stopped pool refuses requests.
    // The refused request is never freed: the assertion ends the process.
    EXPECT_ED_ASSERT_IN(
        {
            TestLeakChecksOff leakChecksOff;
            ExeFileMarker(file, 0, 0);
        },
        "W9xThread");
    // Its main wait returns at once: its events are gone.
    EXPECT_EQ(0u, ExeMainWait());
    ExeIoStartWorkers();
    u32 id = ExeFileMarker(file, 0, 0);
    EXPECT_EQ(1u, ExeIoWait(file, id, 0xFFFFFFFFu));
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeWorker, MainWaitEndsOnQuit) {
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeIoStartWorkers();
    std::thread quitter([] {
        usleep(20000);
        ExeMainQuit();
    });
    ExeMainWait();
    quitter.join();

    // A quit signalled before the wait is kept, even when the pool is started again.
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeIoStartWorkers();
    ExeMainQuit();
    ExeIoStartWorkers();
    ExeMainWait();
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeIoStartWorkers();
}

// The pool's stop waits for its requests a bounded time, as the process's end does: a request
// that never ends (a worker that holds the game and does not let go) is left to itself, and
// the pool goes on once it ends.
TEST(ExeWorker, StoppingThePoolWaitsForItsRequestsABoundedTime) {
    g_workerRelease = 0;
    g_blocked = 0;
    ExeFile* file = OpenTemp("held.dat", BlockingNotify);
    ASSERT_NE(nullptr, file);
    u32 held = ExeFileMarker(file, 1, 1);
    while (g_blocked.load() < 1) usleep(500);
    {
        TestLogCapture log;
        ExeIoGetTable()->stopWorkers(300);
        EXPECT_TRUE(log.Contains("did not end within 300 ms")) << "said in the log";
    }
    g_workerRelease = 1;
    EXPECT_EQ(1u, ExeIoWait(file, held, 0xFFFFFFFFu));
    ExeIoStartWorkers();
    EXPECT_EQ(1u, ExeIoWait(file, ExeFileMarker(file, 0, 0), 0xFFFFFFFFu)) << "the pool goes on";
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    g_workerRelease = 0;
}

// Until a quit is asked the first thread waits for the game's end for as long as the game
// runs; once asked, for a bounded time only: a game thread that does not end (a driver or a
// connection holds it) does not hold the program's end, which a stop request could then never
// bring. A game that ends within the bound ends the wait as before.
TEST(ExeWorker, OnceAQuitIsAskedTheMainWaitHasABound) {
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeIoStartWorkers();
    ExeMainSetQuitWait(200);
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        usleep(300000);
        asked = true;
        ExeMainQuitAsked();
    });
    EXPECT_EQ(1u, ExeMainWait()) << "the game never ended";
    EXPECT_TRUE(asked.load()) << "not before the quit was asked";
    asker.join();

    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeIoStartWorkers();
    ExeMainSetQuitWait(60000);
    std::thread game([] {
        ExeMainQuitAsked();
        usleep(100000);
        ExeMainQuit();
    });
    EXPECT_EQ(0u, ExeMainWait()) << "the game ended";
    game.join();
    ExeMainSetQuitWait(0);
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeIoStartWorkers();
}

namespace {
std::mutex g_procMutex;
std::set<u32> g_procWorkers;
std::atomic<int> g_procCalls{0};
std::atomic<int> g_procFlagSeen{-1};
std::atomic<int> g_procInside{0};
std::atomic<int> g_procOverlap{0};
u32 TickProc(u32, u32 worker) {
    if (g_procInside.fetch_add(1) != 0) g_procOverlap++;
    usleep(200);
    g_procInside.fetch_sub(1);
    {
        std::lock_guard<std::mutex> lock(g_procMutex);
        g_procWorkers.insert(worker);
    }
    g_procFlagSeen = (int)ExeIoGetWorkerFlag();
    g_procCalls++;
    return 2;
}
u32 Returns7(u32, u32) { return 7; }
u32 Returns3(u32, u32) { return 3; }
}  // namespace

TEST(ExeWorker, TimerProceduresRunOnTheWorkers) {
    ExeIoAddTimerProc(TickProc);
    // Queued requests keep both workers busy meanwhile.
    ExeFile* file = OpenTemp("role.dat", BlockingNotify);
    ASSERT_NE(nullptr, file);
    for (int i = 0; i < 200; i++) ExeFileMarker(file, 1, 2);
    for (int i = 0; i < 30000 && g_procCalls.load() < 20; i++) usleep(1000);
    EXPECT_EQ(1u, ExeIoWait(file, ExeFileMarker(file, 0, 0), 0xFFFFFFFFu));
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ExeIoRemoveTimerProc(TickProc);
    EXPECT_GE(g_procCalls.load(), 20);
    EXPECT_EQ(0, g_procFlagSeen.load());  // the worker flag is clear while they run
    EXPECT_EQ(0, g_procOverlap.load());   // one worker at a time holds the timer role
    std::lock_guard<std::mutex> lock(g_procMutex);
    for (u32 w : g_procWorkers) EXPECT_TRUE(w == 1 || w == 2) << w;
}

TEST(ExeWorker, RunTimerProcsReturnsTheSmallestWait) {
    EXPECT_EQ(0xFFFFFFFFu, ExeIoRunTimerProcs(0, 1));
    ExeIoAddTimerProc(Returns7);
    ExeIoAddTimerProc(Returns3);
    ExeIoAddTimerProc(Returns3);
    EXPECT_EQ(3u, ExeIoRunTimerProcs(0, 1));
    ExeIoRemoveTimerProc(Returns3);
    EXPECT_EQ(3u, ExeIoRunTimerProcs(0, 1));  // added twice, removed once
    ExeIoRemoveTimerProc(Returns3);
    EXPECT_EQ(7u, ExeIoRunTimerProcs(0, 1));
    ExeIoRemoveTimerProc(Returns7);
    EXPECT_EQ(0xFFFFFFFFu, ExeIoRunTimerProcs(0, 1));
    ExeIoSetWorkerFlag(0);  // this thread is no worker
}

TEST(ExeWorker, FixedTableSlots) {
    const ExeIoTable* table = ExeIoGetTable();
    const void* const* slots = (const void* const*)table;
    for (u32 i = 0; i < EXE_IO_TABLE_SLOTS; i++)
        if (i < 18 || i == 24 || i > 26) {
            EXPECT_NE(nullptr, slots[i]) << "slot " << i;
        }
    EXPECT_EQ(1u, table->returnsOne());
    EXPECT_EQ(0u, table->returnsZero());
    table->nothing25();
    table->nothing28();
    table->nothing29(5);
    struct Case {
        void (*call)();
        const char* expression;
    } cases[] = {
        {[] { ExeIoGetTable()->notImplemented(); }, "Not implemented"},
        {[] { ExeIoGetTable()->socketSetNotifyProc(); }, "SocketSetNotifyProc"},
    };
    for (const Case& c : cases) {
        EdAssertCatcher catcher;
        bool thrown = false;
        try {
            c.call();
        } catch (const EdAssertion& a) {
            thrown = true;
            EXPECT_EQ(c.expression, a.expression);
        }
        EXPECT_TRUE(thrown) << c.expression;
    }
}

TEST(ExeWorker, Counters) {
    ExeCounterGet(16);
    EXPECT_ED_ASSERT_IN(ExeCounterGet(17), "ExeIo");
}

TEST(ExeWorker, WindowsErrorCodes) {
    struct Case {
        u32 windowsError;
        u32 code;
        bool logged;
    } cases[] = {
        {0, 0, false},   {2, 2, false},    {3, 3, false},    {53, 3, false},   {67, 3, false},
        {123, 3, false}, {1231, 3, false}, {1232, 3, false}, {1351, 3, false}, {5, 4, false},
        {80, 4, false},  {183, 4, false},  {32, 5, false},   {6, 3, true},     {112, 3, true},
    };
    {
        TestLogCapture capture;
        for (const Case& c : cases) {
            capture.Clear();
            EXPECT_EQ(c.code, ExeWin32ErrorCodeFrom(c.windowsError)) << c.windowsError;
            EXPECT_EQ(c.logged, capture.Contains("Unexpected Win32 error [")) << c.windowsError;
        }
    }
    HostSetLastError(32);
    EXPECT_EQ(5u, ExeWin32ErrorCode());
    HostSetLastError(0);
}

TEST(ExeWorker, FpuPrecision) {
    u32 start = ExeFpuGetPrecision();
    u32 other = start == 0x300 ? 0x000 : 0x300;
    EXPECT_EQ(start, ExeFpuSetPrecision(other));
    EXPECT_EQ(other, ExeFpuGetPrecision());
    EXPECT_EQ(other, ExeFpuSetPrecision(other));  // unchanged: returns the bits
    EXPECT_EQ(other, ExeFpuSetPrecision(start));
    EXPECT_EQ(start, ExeFpuGetPrecision());
}
