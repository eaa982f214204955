#include "Host/Crash/HostCrash.h"
#include "Support/TestProcess.h"
#include "Support/TestSanitizer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

__attribute__((noinline)) void Inner(HostTrace* trace, u64* here) {
    *here = (u64)__builtin_return_address(0);
    HostTraceCapture(trace, 0);
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void Outer(HostTrace* trace, u64* here) {
    Inner(trace, here);
    __asm__ volatile("" ::: "memory");
}

}  // namespace

TEST(HostCrash, ReadsOnlyReadableMemory) {
    long page = sysconf(_SC_PAGESIZE);
    u8* mem = (u8*)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    for (long i = 0; i < page; ++i) mem[i] = (u8)i;
    ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);

    u8 out[16];
    EXPECT_EQ(HostReadMemory(out, (u64)mem + 32, 16), 1);
    EXPECT_EQ(memcmp(out, mem + 32, 16), 0);
    EXPECT_EQ(HostReadMemory(out, (u64)mem + page, 16), 0);
    EXPECT_EQ(HostReadMemory(out, (u64)mem + page - 8, 16), 0);  // straddles into the guard
    EXPECT_EQ(HostReadMemory(out, 0, 16), 0);
    EXPECT_EQ(HostReadMemory(out, 16, 0), 1);
    munmap(mem, 2 * page);
}

TEST(HostCrash, ContextAndTraceOfTheCaller) {
    HostContext c;
    HostContextCapture(&c);
    // The caller's stack pointer: near this frame (a local's address would not do, since
    // the sanitizer may keep locals on a heap-allocated fake stack).
    u64 frame = (u64)__builtin_frame_address(0);
    EXPECT_LT(frame - c.rsp + 65536, 2 * 65536u);
    EXPECT_EQ(c.cs, 0x33);
    EXPECT_EQ(c.ss, 0x2b);
    EXPECT_NE(c.rip, 0u);

    HostTrace trace;
    u64 intoOuter = 0;
    Outer(&trace, &intoOuter);
    ASSERT_GE(trace.count, 3u);
    // Frame 0 is Inner itself, frame 1 the return into Outer.
    EXPECT_LT(trace.frames[0].pc - (u64)(void*)&Inner, 512u);
    EXPECT_EQ(trace.frames[1].pc, intoOuter);
    EXPECT_LT(trace.frames[0].frame, trace.frames[1].frame);

    HostTrace from;
    HostTraceCapture(&from, trace.frames[1].pc);  // not on this stack now: every frame kept
    EXPECT_GE(from.count, 1u);
}

TEST(HostCrash, NamesSymbolsAndAddresses) {
    char name[256];
    HostSymbolName((u64)(void*)&getpid + 1, name, sizeof name);
    EXPECT_NE(strstr(name, "libc"), nullptr) << name;
    EXPECT_NE(strstr(name, "+0x"), nullptr) << name;
    HostSymbolName(16, name, sizeof name);
    EXPECT_STREQ(name, "");
    char small[6];
    HostSymbolName((u64)(void*)&getpid, small, sizeof small);
    EXPECT_EQ(strlen(small), 5u);

    char exe[260];
    HostExePath(exe, sizeof exe);
    EXPECT_NE(strstr(exe, "test_Host_Crash"), nullptr) << exe;

    char ip[256];
    HostIpAddresses(ip, sizeof ip);
    for (const char* p = ip; *p; ++p) EXPECT_TRUE((*p >= '0' && *p <= '9') || *p == '.' || *p == ' ') << ip;
    EXPECT_EQ(strstr(ip, "127."), nullptr);
    char tiny[4];
    HostIpAddresses(tiny, sizeof tiny);  // no address fits: empty, terminated
    EXPECT_EQ(tiny[0], 0);
}

namespace {
struct Spinner {
    std::atomic<u64> spins{0};
    std::atomic<int> stop{0};
    bool blockSignals = false;
};
void* Spin(void* arg) {
    Spinner* s = (Spinner*)arg;
    if (s->blockSignals) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    while (!s->stop.load()) s->spins.fetch_add(1);
    return nullptr;
}
}  // namespace

TEST(HostCrash, SuspendsAndResumesThreads) {
    Spinner s;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, Spin, &s), 0);
    while (s.spins.load() == 0) sched_yield();

    static HostSuspended slot;
    ASSERT_EQ(HostSuspendThread(t, &slot, 2000), 1);
    EXPECT_EQ(slot.captured, 1u);
    EXPECT_NE(slot.tid, 0u);
    EXPECT_NE(slot.tid, HostThreadId());
    EXPECT_GT(slot.trace.count, 0u);
    // (The thread sanitizer runs the handler later, from its own frames: the trace starts
    // there.)
    if (!kTestUnderTsan) {
        EXPECT_EQ(slot.trace.frames[0].pc, slot.context.rip);
    }
    u64 held = s.spins.load();
    usleep(20000);
    EXPECT_EQ(s.spins.load(), held);  // it does not move while held
    HostResumeThread(&slot);
    while (s.spins.load() == held) sched_yield();
    s.stop = 1;
    pthread_join(t, nullptr);

    // The calling thread is captured directly.
    ASSERT_EQ(HostSuspendThread(pthread_self(), &slot, 10), 1);
    EXPECT_EQ(slot.tid, HostThreadId());
    EXPECT_GT(slot.trace.count, 0u);
    HostResumeThread(&slot);

    // A thread that cannot answer is given up after the time-out and runs on.
    Spinner deaf;
    deaf.blockSignals = true;
    ASSERT_EQ(pthread_create(&t, nullptr, Spin, &deaf), 0);
    while (deaf.spins.load() == 0) sched_yield();
    EXPECT_EQ(HostSuspendThread(t, &slot, 100), 0);
    EXPECT_EQ(slot.captured, 0u);
    HostResumeThread(&slot);
    u64 now = deaf.spins.load();
    while (deaf.spins.load() == now) sched_yield();
    deaf.stop = 1;
    pthread_join(t, nullptr);
}

namespace {
int s_pipe = -1;
int RecordingFilter(HostExceptionPointers* p) {
    u64 words[4] = {p->record->code, p->record->parameterCount, p->record->information[0], p->record->information[1]};
    if (write(s_pipe, words, sizeof words) != (ssize_t)sizeof words) _exit(98);
    return 1;
}

// Runs fault in a forked copy whose crash filter sends the exception record's code,
// parameter count and information words back -> the copy's wait status; *bytes is what
// arrived of the four words.
int RecordFault(const std::function<void()>& fault, u64 words[4], ssize_t* bytes) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    int status = TestFork([&] {
        close(fds[0]);
        s_pipe = fds[1];
        HostCrashInstall(RecordingFilter);
        fault();
        _exit(97);
    });
    close(fds[1]);
    *bytes = read(fds[0], words, 4 * sizeof(u64));
    close(fds[0]);
    return status;
}
}  // namespace

TEST(HostCrash, SignalsBecomeExceptionRecords) {
    struct Case {
        const char* what;
        void (*fault)();
        int signal;
        u64 code, params, info0, info1;
    };
    const Case cases[] = {
        {"write", [] {
             volatile uintptr_t address = 0x40;
             *(volatile int*)address = 1;
         }, SIGSEGV, HOST_EXCEPTION_ACCESS_VIOLATION, 2, 1, 0x40},
        {"read", [] {
             volatile uintptr_t address = 0x80;
             (void)*(volatile int*)address;
         }, SIGSEGV, HOST_EXCEPTION_ACCESS_VIOLATION, 2, 0, 0x80},
        {"divide",
         [] { __asm__ volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx"); },
         SIGFPE, HOST_EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, 0},
        {"illegal", [] { __asm__ volatile("ud2"); }, SIGILL, HOST_EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, 0},
        {"abort", [] { abort(); }, SIGABRT, HOST_EXCEPTION_ABORT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u64 words[4] = {0, 0, 0, 0};
        ssize_t n = 0;
        int status = RecordFault(c.fault, words, &n);
        ASSERT_EQ(n, (ssize_t)sizeof words);
        EXPECT_EQ(words[0], c.code);
        EXPECT_EQ(words[1], c.params);
        EXPECT_EQ(words[2], c.info0);
        EXPECT_EQ(words[3], c.info1);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
    }
}

namespace {
// The handler that was in place before the crash filter: it says which signal reached it.
void HandlerBefore(int sig, siginfo_t*, void*) {
    u64 words[4] = {0xB4F0, (u64)sig, 0, 0};
    if (write(s_pipe, words, sizeof words) != (ssize_t)sizeof words) _exit(98);
    _exit(42);
}
}  // namespace

TEST(HostCrash, LeftSignalsGoToTheHandlersBefore) {
    // As a fuzz target has it: the sanitizer's handlers, then the program's filter, which then
    // leaves the fatal signals to them (and a later install takes none).
    struct Case {
        const char* what;
        void (*fault)();
        int signal;
    };
    const Case cases[] = {
        {"write",
         [] {
             volatile uintptr_t address = 0x40;
             *(volatile int*)address = 1;
         },
         SIGSEGV},
        {"illegal", [] { __asm__ volatile("ud2"); }, SIGILL},
        {"abort", [] { abort(); }, SIGABRT},
    };
    for (const Case& c : cases) {
        for (bool installAgain : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (installAgain ? ", installed again" : ""));
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            int status = TestFork([&] {
                close(fds[0]);
                s_pipe = fds[1];
                struct sigaction sa;
                memset(&sa, 0, sizeof sa);
                sa.sa_sigaction = HandlerBefore;
                sa.sa_flags = SA_SIGINFO;
                sigemptyset(&sa.sa_mask);
                sigaction(c.signal, &sa, nullptr);
                HostCrashInstall(RecordingFilter);
                HostCrashLeaveSignals();
                if (installAgain) HostCrashInstall(RecordingFilter);
                c.fault();
                _exit(97);
            });
            close(fds[1]);
            u64 words[4] = {0, 0, 0, 0};
            ssize_t n = read(fds[0], words, sizeof words);
            close(fds[0]);
            ASSERT_EQ(n, (ssize_t)sizeof words);
            EXPECT_EQ(words[0], 0xB4F0u) << "the filter had the signal";
            EXPECT_EQ(words[1], (u64)c.signal);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 42);
        }
    }
}

namespace {
void* OverflowOnOwnStack(void*) {
    HostCrashThreadInit();
    TestOverflowStack();
    return nullptr;
}

// The alternate stack a thread was given, or null.
void* AltStackOfThisThread() {
    stack_t ss;
    if (sigaltstack(nullptr, &ss) != 0 || (ss.ss_flags & SS_DISABLE)) return nullptr;
    return ss.ss_sp;
}

void* InitAndTell(void* out) {
    HostCrashThreadInit();
    HostCrashThreadInit();  // a second call keeps the stack it has
    void* sp = AltStackOfThisThread();
    u8 byte;
    if (sp && !HostReadMemory(&byte, (u64)sp, 1)) sp = nullptr;
    *(void**)out = sp;
    return nullptr;
}
}  // namespace

TEST(HostCrash, EveryThreadGetsAnAltStackThatEndsWithIt) {
    // A stack overflow on a thread of its own is reported from that thread's alternate stack.
    u64 words[4] = {0, 0, 0, 0};
    ssize_t n = 0;
    int status = RecordFault(
        [] {
            pthread_t t;
            if (pthread_create(&t, nullptr, OverflowOnOwnStack, nullptr) != 0) _exit(96);
            pthread_join(t, nullptr);
        },
        words, &n);
    ASSERT_EQ(n, (ssize_t)sizeof words) << status;
    EXPECT_EQ(words[0], HOST_EXCEPTION_STACK_OVERFLOW);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    // Threads that come and go leave no alternate stacks behind: the process's mapped size
    // does not grow by a stack per thread. (A freed stack's address may soon be mapped
    // again by someone else, so the addresses themselves prove nothing.)
    auto mappedBytes = [] {
        unsigned long long pages = 0;
        FILE* f = fopen("/proc/self/statm", "r");
        if (f) {
            if (fscanf(f, "%llu", &pages) != 1) pages = 0;
            fclose(f);
        }
        return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
    };
    void* sp = nullptr;
    auto oneThread = [&] {
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, nullptr, InitAndTell, &sp), 0);
        pthread_join(t, nullptr);
        ASSERT_NE(sp, nullptr);
    };
    oneThread();  // the thread stack cache and the runtime's own per-thread records settle
    unsigned long long before = mappedBytes();
    // 64 threads: 16 MiB of our stacks if none were released, or, under the address
    // sanitizer, which keeps a small stack of its own per thread, a few MiB of those if
    // they were not handed back.
    for (int i = 0; i < 64; ++i) oneThread();
    // (The thread sanitizer maps records of its own for each thread, as large as a stack.)
    if (!kTestUnderTsan) {
        EXPECT_LT(mappedBytes(), before + 1024 * 1024);
    }
    // The first thread's own stack stays.
    EXPECT_NE(AltStackOfThisThread(), nullptr);
}

TEST(HostCrash, LocalTimeUsesTheOffsetReadWhenAThreadStarts) {
    // In a child with a zone of UTC+5:30, a thread's local time agrees with the runtime's.
    int status = TestFork([] {
        setenv("TZ", "XST-5:30", 1);
        tzset();
        pthread_t t;
        auto body = [](void*) -> void* {
            HostCrashThreadInit();
            for (int attempt = 0; attempt < 100; ++attempt) {
                // The same clock as the crash report's; time() reads a coarser one that can
                // lag a tick behind across a second boundary.
                auto now = [] {
                    timespec ts;
                    clock_gettime(CLOCK_REALTIME, &ts);
                    return ts.tv_sec;
                };
                time_t before = now();
                HostDateTime d;
                HostLocalTimeNow(&d);
                if (now() != before) continue;  // a second boundary passed
                struct tm local;
                localtime_r(&before, &local);
                bool same = d.year == local.tm_year + 1900 && d.month == local.tm_mon + 1 &&
                            d.day == local.tm_mday && d.hour == local.tm_hour && d.minute == local.tm_min &&
                            d.second == local.tm_sec;
                _exit(same && local.tm_gmtoff == 19800 ? 0 : 1);
            }
            _exit(2);
        };
        pthread_create(&t, nullptr, body, nullptr);
        pthread_join(t, nullptr);
        _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
