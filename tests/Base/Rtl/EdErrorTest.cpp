// The crash report, written by forked children that assert, fault or run out of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
// g++ 12 warns of an uninitialized std::function inside <regex> that is not there (its
// bug 105562); the warning is off for that header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Exe/ExeThread.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestProcess.h"
#include "Support/TestSanitizer.h"

namespace {

// The report folder is set once per process (the first folder given stays), so every test
// shares one and starts by removing the report log. Returns its POSIX path.
std::string ReportFolder() {
    static std::string dir;
    if (dir.empty()) {
        dir = std::string(TestDataRoot()) + "/reports";
        mkdir(dir.c_str(), 0755);
        std::u16string w(dir.begin(), dir.end());
        ExeSetReportDir(w.c_str());
    }
    unlink((dir + "/Quillfen.log").c_str());
    return dir;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The text of the section with this header line, up to the next header.
std::string Section(const std::string& report, const std::string& header) {
    size_t at = report.find("*--> " + header + " <--*\r\n");
    if (at == std::string::npos) return "<missing " + header + ">";
    at = report.find("\r\n", at) + 2;
    size_t end = report.find("*--> ", at);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void CheckLineEnds(const std::string& report) {
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\n') {
            ASSERT_GT(i, 0u);
            ASSERT_EQ(report[i - 1], '\r') << "lone line feed at " << i;
        }
    }
}

// Checks the parts every thread section has: registers, code, trace and stack.
// registerDumps: whether the dumps are there (checked only when checkDumps).
void CheckThread(const std::string& report, bool registerDumps, bool checkDumps = true) {
    std::string thread = report.substr(report.find("Thread 0x"));
    EXPECT_NE(thread.find("\r\nrax="), std::string::npos);
    EXPECT_NE(thread.find(" rdi="), std::string::npos);
    EXPECT_NE(thread.find("\r\nrip="), std::string::npos);
    EXPECT_NE(thread.find("\r\ncs="), std::string::npos);
    EXPECT_NE(thread.find(" efl="), std::string::npos);
    auto has = [&](const char* pattern) { return std::regex_search(thread, std::regex(pattern)); };
    EXPECT_TRUE(has("\r\nrax=[0-9a-f]{16} rbx=[0-9a-f]{16} rcx=[0-9a-f]{16} rdx=[0-9a-f]{16} rsi=[0-9a-f]{16} "
                    "rdi=[0-9a-f]{16}\r\n"));
    EXPECT_TRUE(has("\r\nrip=[0-9a-f]{16} rsp=[0-9a-f]{16} rbp=[0-9a-f]{16}\r\n"));
    EXPECT_TRUE(has("\r\ncs=[0-9a-f]{4} ss=[0-9a-f]{4} ds=[0-9a-f]{4} es=[0-9a-f]{4} fs=[0-9a-f]{4} gs=[0-9a-f]{4} "
                    "efl=[0-9a-f]{8}\r\n\r\n"));
    if (checkDumps && registerDumps) {
        // Dump lines: label, offset, address and four words.
        EXPECT_TRUE(has("\r\nr(ax|bx|cx|dx|si|di)(-32|-16| \\+0|\\+16|\\+32|\\+48) [0-9A-F]{16}  "
                        "[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} \r\n"));
        // Six dumps in register order; the sixth is rdi.
        size_t last = 0;
        for (const char* label : {"\r\nrax", "\r\nrbx", "\r\nrcx", "\r\nrdx", "\r\nrsi", "\r\nrdi"}) {
            size_t at = thread.find(std::string(label) + " +0 ");
            size_t any = thread.find(std::string(label) + "-32 ");
            if (at == std::string::npos) at = any;
            if (at == std::string::npos) at = thread.find(std::string(label) + "+16 ");
            // Registers that hold no address have no readable lines; those that do appear in order.
            if (at != std::string::npos) {
                EXPECT_GT(at, last) << label;
                last = at;
            }
        }
    } else if (checkDumps) {
        EXPECT_EQ(thread.find("\r\nrax +0 "), std::string::npos);
        EXPECT_EQ(thread.find("\r\nrax-32 "), std::string::npos);
    }
    // Every line of the dumps and the trace has its layout, with 64-bit addresses; each
    // section ends with a blank line.
    auto checkLines = [&](const std::string& section, const char* pattern, size_t least) {
        std::string text = Section(report, section);
        ASSERT_GE(text.size(), 2u) << section;
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << section;
        std::regex line(pattern);
        size_t lines = 0;
        for (size_t at = 0; at + 2 < text.size();) {
            size_t end = text.find("\r\n", at);
            EXPECT_TRUE(std::regex_match(text.substr(at, end - at), line)) << section << ": " << text.substr(at, end - at);
            at = end + 2;
            lines++;
        }
        EXPECT_GE(lines, least) << section;
    };
    const char* bytes = "[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} ";
    checkLines("Code", (std::string("[0-9A-F]{16}  ") + bytes + "[ -~]{16}").c_str(), 2);
    checkLines("Stack", (std::string("[0-9A-F]{16}  ") + bytes + "[ -~]{16}").c_str(), 10);
    checkLines("Trace", "Pc:[0-9a-f]{16} Fr:[0-9a-f]{16} Rt:[0-9a-f]{16} Arg:[0-9a-f]{16} [0-9a-f]{16} [0-9a-f]{16} [0-9a-f]{16} .*", 2);
}

void CountingDialog(const char* exeName, const char* kind, const char* file, int line, u32 textBytes,
                    char* text) {
    // The dialog stand-in notes what it was shown beside the report.
    std::string note = std::string(kind) + "|" + file + "|" + std::to_string(line) + "|" +
                       std::to_string(textBytes) + "|" + (exeName && *exeName ? "exe" : "none") + "|" +
                       (strstr(text, "*--> Crash <--*") ? "text" : "notext");
    TestWriteFile(std::string(TestDataRoot()) + "/reports/dialog.txt", note);
}

}  // namespace

TEST(EdReport, AssertionReportInAForkedChild) {
    std::string dir = ReportFolder();
    int status = TestFork([&] {
        EdSetReportDialog(CountingDialog);
        LogHistoryReader* startup = LogHistoryOpen(0);
        (void)startup;
        for (int i = 0; i < 5; ++i) LogPrintf(1, "alpha");
        for (const char* t : {"b", "c", "d", "e"}) LogPrintf(2, "%s", t);
        LogPrintf(0, "alpha");
        LogPrintf(1, "two\nlines");
        EdReportAddSection("Extra Info", "first line\r\nsecond line");
        EdAssertFail("", nullptr, 12);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::string report = TestReadFile(dir + "/Quillfen.log");
    ASSERT_FALSE(report.empty());
    CheckLineEnds(report);
    // The program is named by its own file name.
    EXPECT_EQ(
        report.rfind(
            "*--> Crash <--*\r\nAssertion: \r\nEdError(12)\r\nApp: test_Rtl\r\nProgramId: 1\r\nBuild: 36853\r\nWhen: ",
            0),
        0u);
    EXPECT_NE(report.find("\r\nFlags: 0\r\n\r\n*--> System <--*\r\nName: "), std::string::npos);
    std::string system = Section(report, "System");
    EXPECT_NE(system.find("\r\nIpAddr: "), std::string::npos);
    EXPECT_NE(system.find("\r\nProcessors: "), std::string::npos);
    EXPECT_NE(system.find(" bit)\r\n"), std::string::npos);
    EXPECT_NE(report.find("*--> Thread 0x"), std::string::npos);
    CheckThread(report, true);

    // A line repeated in a row shows once; after four other texts it shows again.
    std::string logs = Section(report, "Error Logs");
    EXPECT_EQ(logs, "(1) alpha\r\n(2) b\r\n(2) c\r\n(2) d\r\n(2) e\r\n(0) alpha\r\n(1) two lines\r\n\r\n");
    EXPECT_EQ(Section(report, "Extra Info"), "first line\r\nsecond line\r\n");

    EXPECT_EQ(TestReadFile(dir + "/dialog.txt"), "Assertion|EdError|12|524288|exe|text");
}

TEST(EdReport, AppendsAndNamesTheFileAndLine) {
    std::string dir = ReportFolder();
    for (int round = 0; round < 2; ++round) {
        int status = TestFork([&] {
                EdAssertFail("count < 4", "Widget", 321);
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    std::string report = TestReadFile(dir + "/Quillfen.log");
    EXPECT_EQ(Count(report, "*--> Crash <--*\r\nAssertion: count < 4\r\nWidget(321)\r\n"), 2u);
}

TEST(EdReport, AccessViolationsNameTheAddressAndTheAccess) {
    struct Case {
        bool write;
        const char* line;
    };
    const Case cases[] = {
        {true, "Memory at address 00000010 could not be written\r\n"},
        {false, "Memory at address 00000020 could not be read\r\n"},
    };
    for (const Case& c : cases) {
        std::string dir = ReportFolder();
        int status = TestFork([&] {
            volatile uintptr_t address = c.write ? 0x10 : 0x20;  // hidden from the compiler
            if (c.write)
                *(volatile int*)address = 1;
            else
                (void)*(volatile int*)address;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        std::string report = TestReadFile(dir + "/Quillfen.log");
        CheckLineEnds(report);
        EXPECT_EQ(report.rfind(std::string("*--> Crash <--*\r\nException: c0000005 \r\n") + c.line, 0), 0u) << report.substr(0, 200);
        CheckThread(report, true);
        EXPECT_NE(report.find("*--> Error Logs <--*"), std::string::npos);
    }
}

namespace {

// A tripwire on the heap for children that fault: state 1 makes the next heap call fault
// inside the heap (where the heap may hold its lock); in state 2 any heap call ends the
// child with code 42 (after a real fault inside the heap such a call would hang).
std::atomic<int> s_heapWire;

void HeapWire() {
    int state = s_heapWire.load();
    if (state == 1) {
        s_heapWire = 2;
        volatile uintptr_t address = 0x10;
        *(volatile int*)address = 1;
    } else if (state == 2) {
        static const char msg[] = "the crash report used the heap\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(42);
    }
}

}  // namespace

// The sanitizers that take over the heap (g++ names them by macro, clang by feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ED_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ED_TEST_SANITIZER_HEAP 1
#endif
#endif

#if defined(ED_TEST_SANITIZER_HEAP)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {

void HeapWireMalloc(const volatile void*, size_t) { HeapWire(); }
void HeapWireFree(const volatile void*) { HeapWire(); }
void HeapWireInstall() { __sanitizer_install_malloc_and_free_hooks(HeapWireMalloc, HeapWireFree); }

}  // namespace

#else
// Without the sanitizer's hooks the test program takes the heap entries itself.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
    HeapWire();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    HeapWire();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    HeapWire();
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) HeapWire();
    __libc_free(p);
}
}

namespace {

void HeapWireInstall() {}

}  // namespace

#endif

TEST(EdReport, FaultsAreReportedWithoutTheHeap) {
    // The report of a fault reaches the log file without a heap call, the log history, the
    // extra sections and a section from the thread's exception guard included. The dialog
    // (which needs the heap) is shown only when the fault was not inside the heap.
    struct Case {
        const char* name;
        bool insideHeap;
    };
    const Case cases[] = {{"fault inside the heap", true}, {"fault outside the heap", false}};
    for (const Case& c : cases) {
        std::string dir = ReportFolder();
        static int shown[2];
        ASSERT_EQ(0, pipe(shown));
        int status = TestFork([&] {
            LogHistoryReader* startup = LogHistoryOpen(0);
            (void)startup;
            LogPrintf(2, "before the fault");
            EdReportAddSection("Extra Info", "added at start-up");
            EdSetThreadExceptionGuard([](void*) { EdReportAddSection("Guard Info", "added by the guard"); },
                                      nullptr);
            EdSetReportDialog([](const char*, const char*, const char*, int, u32, char*) {
                (void)!write(shown[1], "D", 1);
            });
            HeapWireInstall();
            if (c.insideHeap) {
                s_heapWire = 1;
                MemFree(MemAlloc(64, 0, "Test", 1));
            } else {
                s_heapWire = 2;
                volatile uintptr_t address = 0x20;
                *(volatile int*)address = 1;
            }
        });
        close(shown[1]);
        char byte = 0;
        EXPECT_EQ(c.insideHeap ? 0 : 1, read(shown[0], &byte, 1)) << c.name;
        close(shown[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << c.name;
        std::string report = TestReadFile(dir + "/Quillfen.log");
        EXPECT_EQ(report.rfind("*--> Crash <--*\r\nException: c0000005 \r\n", 0), 0u) << c.name;
        CheckLineEnds(report);
        CheckThread(report, true);
        EXPECT_EQ(Section(report, "Error Logs"), "(2) before the fault\r\n\r\n") << c.name;
        EXPECT_EQ(Section(report, "Extra Info"), "added at start-up\r\n") << c.name;
        EXPECT_EQ(Section(report, "Guard Info"), "added by the guard\r\n") << c.name;
    }
}

namespace {

// Forks a copy with its standard error in the file errPath; the copy tells the pipe when it
// is about to run body, and `then` runs in this process once it has. Returns the wait status.
int ForkWithStderr(const std::string& errPath, const std::function<void()>& body,
                   const std::function<void(pid_t)>& then) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        (void)!write(ready[1], "R", 1);
        body();
        _exit(99);
    }
    close(ready[1]);
    char byte;
    bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started && then) then(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

// Whatever ends the program in a report says so on standard error in one line, with the
// report's path. A fatal signal that another process sends is reported as such: its sender
// and the signal, not a memory fault at an address that is really the sender's process id.
TEST(EdReport, EveryReportSaysOnStandardErrorWhatHappenedAndWhereItIs) {
    struct Case {
        const char* name;
        std::function<void()> body;
        bool sendSegv;  // the test process sends the copy SIGSEGV
        int exitCode;   // -1: ended by SIGSEGV
        std::string reportStart, said;
    };
    const std::string parent = std::to_string(getpid());
    const Case cases[] = {
        {"assertion", [] { EdAssertFail("count < 4", "Widget", 321); }, false, 1,
         "*--> Crash <--*\r\nAssertion: count < 4\r\nWidget(321)\r\n", "fatal error: count < 4 [Widget(321)]"},
        {"fault",
         [] {
             volatile uintptr_t address = 0x10;
             *(volatile int*)address = 1;
         },
         false, -1, "*--> Crash <--*\r\nException: c0000005 \r\nMemory at address 00000010 could not be written\r\n",
         "crashed: memory at address 0x10 could not be written"},
        {"sent signal",
         [] {
             for (;;) pause();
         },
         true, -1,
         "*--> Crash <--*\r\nException: e0000001 \r\nSignal 11 (SIGSEGV) sent by process " + parent + "\r\nApp: ",
         "ended by signal 11 (SIGSEGV) sent by process " + parent},
    };
    for (const Case& c : cases) {
        std::string dir = ReportFolder();
        std::string err = dir + "/stderr.txt";
        int status = ForkWithStderr(err, c.body, [&](pid_t pid) {
            if (c.sendSegv) kill(pid, SIGSEGV);
        });
        if (c.exitCode < 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": " << status;
            EXPECT_EQ(SIGSEGV, WTERMSIG(status)) << c.name;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.name << ": " << status;
            EXPECT_EQ(c.exitCode, WEXITSTATUS(status)) << c.name;
        }
        std::string report = TestReadFile(dir + "/Quillfen.log");
        EXPECT_EQ(0u, report.rfind(c.reportStart, 0)) << c.name << ": " << report.substr(0, 300);
        if (c.sendSegv) { EXPECT_EQ(std::string::npos, report.find("Memory at address")) << report.substr(0, 300); }
        EXPECT_EQ("Duskmere: " + c.said + "; crash report written to " + dir + "/Quillfen.log\n", TestReadFile(err))
            << c.name;
    }
}

// Without a folder that can hold the report (the data root lies under a plain file) none is
// written, neither in the current folder nor anywhere else, and the line on standard error
// says so.
TEST(EdReport, WithoutAFolderForItNoReportIsWritten) {
    std::string dir = std::string(TestDataRoot()) + "/no-report-folder";
    TestRemoveTree(dir);
    mkdir(dir.c_str(), 0700);
    TestWriteFile(dir + "/plain", "");
    std::string err = dir + ".err";
    int status = ForkWithStderr(
        err,
        [&] {
            if (chdir(dir.c_str()) != 0) _exit(98);
            setenv("DUSKMERE_ROOT", (dir + "/plain/root").c_str(), 1);
            EdSetReportPlatform(nullptr);
            EdAssertFail("count < 4", "Widget", 321);
        },
        nullptr);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(
        "Duskmere: fatal error: count < 4 [Widget(321)]; no crash report: no folder under the data root can "
        "hold it\n",
        TestReadFile(err));
    EXPECT_NE(0, access((dir + "/Quillfen.log").c_str(), F_OK));
}

// A fatal error on worker threads ends the program with one report and status 1, while the
// main thread still uses a table with a static destructor: nothing tears that table down
// under it, and a second thread failing meanwhile writes no second report.
std::vector<int> g_liveTable(4096, 1);

TEST(EdReport, AFatalErrorOnWorkerThreadsEndsTheProgramOnceAndCleanly) {
    std::string dir = ReportFolder();
    std::string err = dir + "/stderr.txt";
    int status = ForkWithStderr(
        err,
        [] {
            static std::atomic<int> ready{0};
            for (int n = 0; n < 2; ++n)
                std::thread([n] {
                    ready.fetch_add(1);
                    while (ready.load() < 2) {
                    }
                    EdAssertFail(n ? "second" : "first", "Worker", 40 + n);
                }).detach();
            volatile long sum = 0;
            for (;;)
                for (int v : g_liveTable) sum = sum + v;
        },
        nullptr);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    std::string report = TestReadFile(dir + "/Quillfen.log");
    EXPECT_EQ(1u, Count(report, "*--> Crash <--*")) << report.substr(0, 400);
    EXPECT_TRUE(std::regex_search(report, std::regex("Assertion: (first|second)\r\nWorker\\(4[01]\\)")))
        << report.substr(0, 400);
    std::string said = TestReadFile(err);
    EXPECT_EQ(1u, Count(said, "\n")) << said;
    EXPECT_EQ(0u, said.rfind("Duskmere: fatal error: ", 0)) << said;
}

// Before the platform layer is in place (the first instructions of the program) a report
// goes where later reports go: the user data folder under the data root.
TEST(EdReport, AnEarlyReportGoesToTheUserDataFolder) {
    std::string folder = std::string(TestDataRoot()) + "/Documents/Duskmere";
    unlink((folder + "/Quillfen.log").c_str());
    int status = TestFork([] {
        EdSetReportPlatform(nullptr);
        EdAssertFail("early", "Start", 1);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(0u,
              TestReadFile(folder + "/Quillfen.log").rfind("*--> Crash <--*\r\nAssertion: early\r\nStart(1)\r\n", 0));
}

TEST(EdReport, StackOverflowIsReportedWithoutRegisterDumps) {
    std::string dir = ReportFolder();
    int status = TestFork(TestOverflowStack);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::string report = TestReadFile(dir + "/Quillfen.log");
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nException: c00000fd \r\n", 0), 0u) << report.substr(0, 200);
    CheckThread(report, false);
}

TEST(EdReport, BreakpointContinuesWithoutReport) {
    std::string dir = ReportFolder();
    volatile int after = 0;
    __asm__ volatile("int3");
    after = 1;
    EXPECT_EQ(after, 1);
    EXPECT_EQ(0u, TestFileSize(dir + "/Quillfen.log"));
    EXPECT_EQ(EdIsCrashMode(), 0u);
}

TEST(EdReport, OutOfMemoryIsReportedOnce) {
    // One thread: the report still lists the log history, although the heap refuses
    // everything.
    std::string dir = ReportFolder();
    int status = TestFork([&] {
        LogHistoryReader* startup = LogHistoryOpen(0);
        (void)startup;
        LogPrintf(2, "before the end");
        ExeHeapSetTestLimit(0);
        MemAlloc(100, 0, "CallerFile", 77);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string report = TestReadFile(dir + "/Quillfen.log");
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nAssertion: Out of memory\r\nCallerFile(77)\r\n", 0), 0u);
    EXPECT_EQ(Section(report, "Error Logs"), "(2) before the end\r\n\r\n");

    // Two threads together: one report; the other thread disappears at once, without
    // unwinding its stack (a destructor there would report through the pipe). The report's
    // dialog waits until the other thread has ended. (The thread sanitizer's join never
    // returns for a thread ended that way.)
    if (kTestUnderTsan) return;
    dir = ReportFolder();
    static int unwound[2];
    ASSERT_EQ(0, pipe(unwound));
    status = TestFork([&] {
        static pthread_barrier_t barrier;
        static pthread_t racers[2];
        pthread_barrier_init(&barrier, nullptr, 3);
        struct Guard {
            ~Guard() { (void)!write(unwound[1], "U", 1); }
        };
        auto racer = [](void*) -> void* {
            Guard guard;
            pthread_barrier_wait(&barrier);
            MemAlloc(64, 0, "Racer", 5);
            return nullptr;
        };
        EdSetReportDialog([](const char*, const char*, const char*, int, u32, char*) {
            pthread_t other = pthread_equal(pthread_self(), racers[0]) ? racers[1] : racers[0];
            pthread_join(other, nullptr);
        });
        pthread_create(&racers[0], nullptr, racer, nullptr);
        pthread_create(&racers[1], nullptr, racer, nullptr);
        ExeHeapSetTestLimit(0);
        pthread_barrier_wait(&barrier);
        for (;;) pause();
    });
    close(unwound[1]);
    char byte;
    EXPECT_EQ(0, read(unwound[0], &byte, 1)) << "a stack was unwound";
    close(unwound[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    report = TestReadFile(dir + "/Quillfen.log");
    EXPECT_EQ(Count(report, "*--> Crash <--*"), 1u);
    EXPECT_EQ(Count(report, "Assertion: Out of memory\r\nRacer(5)\r\n"), 1u);
}

namespace {

struct Parked {
    ExeThreadRecord record;
    std::atomic<u64> spins{0};
};
std::atomic<int> s_stop;

void* Park(void* arg) {
    Parked* p = (Parked*)arg;
    while (!s_stop.load()) p->spins.fetch_add(1);
    return nullptr;
}

}  // namespace

TEST(EdReport, DeadlockReportListsEveryThread) {
    std::string dir = ReportFolder();
    List<ExeThreadRecord> list;
    list.SetLinkOffset(offsetof(ExeThreadRecord, link));
    static Parked threads[2];
    const wchar* names[2] = {u"W9xWorker", u"ExeTimer"};
    s_stop = 0;
    for (int i = 0; i < 2; ++i) {
        threads[i].record = ExeThreadRecord{};
        ListLink::InitInNode(&threads[i].record, offsetof(ExeThreadRecord, link));
        StrCopyW(threads[i].record.name, names[i], 16);
        pthread_create(&threads[i].record.thread, nullptr, Park, &threads[i]);
        list.LinkLast(&threads[i].record);
    }
    while (threads[0].spins.load() == 0 || threads[1].spins.load() == 0) sched_yield();

    EdCheckDeadlock(&list, nullptr);

    // The threads run on after the report.
    u64 before = threads[0].spins.load();
    while (threads[0].spins.load() == before) sched_yield();
    s_stop = 1;
    for (auto& t : threads) pthread_join(t.record.thread, nullptr);
    list.UnlinkAll();

    std::string report = TestReadFile(dir + "/Quillfen.log");
    CheckLineEnds(report);
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nCheck Deadlock\r\nApp: test_Rtl\r\n", 0), 0u);
    size_t worker = report.find("*--> W9xWorkerThread 0x");
    size_t timer = report.find("*--> ExeTimerThread 0x");
    ASSERT_NE(worker, std::string::npos);
    ASSERT_NE(timer, std::string::npos);
    EXPECT_LT(worker, timer);
    EXPECT_EQ(Count(report, "*--> Trace <--*"), 2u);
    EXPECT_EQ(Count(report, "*--> Stack <--*"), 2u);
    EXPECT_EQ(report.find("*--> Error Logs <--*"), std::string::npos);
    // (Under the thread sanitizer the handler that captures a thread runs when its runtime
    // lets it, with registers that need not point at memory.)
    CheckThread(report.substr(timer), true, !kTestUnderTsan);
    EXPECT_EQ(EdIsCrashMode(), 0u);
}

TEST(EdReport, TextsSenderAndCrashMode) {
    EXPECT_STREQ(EdGetReportText(0), "&Send report to Quillfen");
    EXPECT_STREQ(EdGetReportText(8), "Cancel send:%u");
    EdSetReportText(8, "Abbrechen:%u");
    EdSetReportText(10, "ignored");
    EXPECT_STREQ(EdGetReportText(8), "Abbrechen:%u");
    EXPECT_EQ(EdGetReportText(10), nullptr);
    EdSetReportText(8, nullptr);
    EXPECT_STREQ(EdGetReportText(8), "Cancel send:%u");

    EdSetReportSender(u"player@example.com");
    EXPECT_STREQ(EdGetReportSender(), "player@example.com");
    std::u16string longAddress(300, u'a');
    EdSetReportSender(longAddress.c_str());
    EXPECT_EQ(strlen(EdGetReportSender()), 127u);

    EXPECT_EQ(EdIsCrashMode(), 0u);
    int status = TestFork([] {
        EdEnterCrashMode();
        _exit(EdIsCrashMode() == 1 ? 7 : 8);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}
