// Named threads, the thread list, the shut-down's deadlock wait, the watchdog options and
// the report folder and flags.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Exe/Exe.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "Exe/OsInput.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Support/TestProcess.h"

namespace {

std::atomic<int> g_release{0};
std::atomic<u32> g_seenParameter{0};
char g_seenName[32];

u32 BlockUntilReleased(ExeThreadRecord* record) {
    // The name first: the parameter tells the test that the name is there.
    pthread_getname_np(pthread_self(), g_seenName, sizeof(g_seenName));
    g_seenParameter = record->parameter;
    while (!g_release.load()) usleep(1000);
    return 7;
}

int ListedCount() {
    OsLockEnter(ExeThreadListLock());
    List<ExeThreadRecord>* list = ExeThreadGetList();
    int n = 0;
    for (ExeThreadRecord* r = list->HasNodes() ? list->First() : nullptr; r; r = list->Next(r)) n++;
    OsLockLeave(ExeThreadListLock());
    return n;
}

bool Listed(const std::u16string& name) {
    OsLockEnter(ExeThreadListLock());
    List<ExeThreadRecord>* list = ExeThreadGetList();
    bool found = false;
    for (ExeThreadRecord* r = list->HasNodes() ? list->First() : nullptr; r; r = list->Next(r))
        if (name == r->name) found = true;
    OsLockLeave(ExeThreadListLock());
    return found;
}

// The thread of this process whose name is `name` -> its thread id, 0 when there is none.
pid_t ThreadNamed(const char* name) {
    DIR* dir = opendir("/proc/self/task");
    pid_t found = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (TestReadFile(std::string("/proc/self/task/") + e->d_name + "/comm") == std::string(name) + "\n")
            found = (pid_t)atoi(e->d_name);
    }
    closedir(dir);
    return found;
}

int ProcessThreadCount() {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') n++;
    closedir(dir);
    return n;
}

// The shut-down tests need a process where no other named thread runs.
void StopOtherNamedThreads() {
    ExeIoGetTable()->stopWorkers(0xFFFFFFFFu);
    ExeTimerShutdown(0xFFFFFFFFu);
}

// The report log: in the folder "reports", unless an earlier report already fixed the folder.
std::string ReportLogPath() {
    std::u16string reports = TestClientPath(std::string(TestDataRoot()) + "/reports");
    ExeSetReportDir(reports.c_str());
    wchar folder[260];
    ExeGetReportDir(260, folder);
    return TestPosixPath(folder) + "/Quillfen.log";
}

}  // namespace

TEST(ExeThread, RunsListedWithItsParameterAndCutName) {
    g_release = 0;
    g_seenParameter = 0;  // a value left by an earlier run would end the wait below early
    u32 startedBefore = ExeCounterGet(2);
    int listedBefore = ListedCount();
    ExeThreadHandle* handle = ExeThreadCreate(BlockUntilReleased, 42, u"AVeryLongThreadName");
    while (g_seenParameter.load() != 42) usleep(1000);
    EXPECT_EQ(42u, g_seenParameter.load());
    EXPECT_STREQ("AVeryLongThread", g_seenName);  // 15 characters
    EXPECT_TRUE(Listed(u"AVeryLongThread"));
    EXPECT_EQ(listedBefore + 1, ListedCount());
    EXPECT_EQ(startedBefore + 1, ExeCounterGet(2));
    EXPECT_GE(ExeCounterGet(1), 1u);
    EXPECT_EQ(0u, ExeThreadWait(handle, 10));  // still running
    g_release = 1;
    ExeThreadJoin(handle);
    EXPECT_FALSE(Listed(u"AVeryLongThread"));
    EXPECT_EQ(listedBefore, ListedCount());
}

TEST(ExeThread, ShutdownReportsAThreadThatWillNotEnd) {
    StopOtherNamedThreads();
    std::string logPath = ReportLogPath();
    size_t logBefore = TestFileSize(logPath);
    TestLogCapture capture;
    g_release = 0;
    ExeThreadHandle* handle = ExeThreadCreate(BlockUntilReleased, 1, u"Stuck");
    ExeThreadSetShutdownWait(1, 20);
    ExeThreadShutdown(0xFFFFFFFFu);
    ExeThreadSetShutdownWait(10, 1000);
    EXPECT_EQ(1u, capture.Count("Deadlock on shutdown"));
    std::string report = TestReadFile(logPath).substr(logBefore);
    EXPECT_NE(std::string::npos, report.find("Check Deadlock"));
    EXPECT_NE(std::string::npos, report.find("Stuck"));
    g_release = 1;
    ExeThreadJoin(handle);
}

namespace {
u32 EndSoon(ExeThreadRecord*) {
    usleep(20000);
    return 0;
}
}  // namespace

TEST(ExeThread, ShutdownWaitsForThreadsThatEnd) {
    StopOtherNamedThreads();
    TestLogCapture capture;
    ExeThreadHandle* handle = ExeThreadCreate(EndSoon, 0, u"EndSoon");
    ExeThreadSetShutdownWait(1, 5000);
    ExeThreadShutdown(0xFFFFFFFFu);
    ExeThreadSetShutdownWait(10, 1000);
    EXPECT_EQ(0u, capture.Count("Deadlock on shutdown"));
    EXPECT_EQ(0u, ExeCounterGet(1));
    ExeThreadJoin(handle);
}

TEST(ExeThread, WatchdogOptionsStartItOnce) {
    int threads = ProcessThreadCount();
    ExeWatchdogStart(0, 1);  // clears bit 0, starts nothing
    EXPECT_EQ(0u, ExeWatchdogGetOptions() & 1);
    EXPECT_EQ(threads, ProcessThreadCount());
    ExeWatchdogStart(1, 0);
    EXPECT_EQ(1u, ExeWatchdogGetOptions() & 1);
    EXPECT_EQ(threads + 1, ProcessThreadCount());
    ExeWatchdogStart(1, 0);  // no second watchdog
    EXPECT_EQ(threads + 1, ProcessThreadCount());
    ExeThreadShutdown(0xFFFFFFFFu);  // stops it
    for (int i = 0; i < 100 && ProcessThreadCount() != threads; i++) usleep(1000);
    EXPECT_EQ(threads, ProcessThreadCount());
    ExeWatchdogStart(0, 1);
}

// The watchdog runs at the process's own priority: a real-time class would put a thread of a
// game above every other program of the machine (also where the system allows it, as root).
TEST(ExeThread, TheWatchdogKeepsTheProcesssPriority) {
    ExeWatchdogStart(1, 0);
    pid_t watchdog = 0;
    for (int i = 0; i < 1000 && !(watchdog = ThreadNamed("ExeWatchdog")); i++) usleep(1000);
    ASSERT_NE(0, watchdog);
    EXPECT_EQ(SCHED_OTHER, sched_getscheduler(watchdog));
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), getpriority(PRIO_PROCESS, (id_t)watchdog));
    ExeThreadShutdown(0xFFFFFFFFu);  // stops it
    ExeWatchdogStart(0, 1);
}

// Holding Ctrl, Alt, Shift, D and L asks the watchdog for a report of every thread at its
// next wake-up (every 5 seconds).
TEST(ExeThread, KeyChordAsksTheWatchdogForAReport) {
    std::string logPath = ReportLogPath();
    size_t logBefore = TestFileSize(logPath);
    const u32 keys[] = {0x11, 0x12, 0x10, 'D', 'L'};
    for (u32 key : keys) OsInputQueueMessage(nullptr, WM_KEYDOWN, key, 0);
    ExeWatchdogSetPeriod(50);  // the chord is looked at every 5 s otherwise
    ExeWatchdogStart(1, 0);
    std::string report;
    for (int i = 0; i < 3000 && report.find("Check Deadlock") == std::string::npos; i++) {
        usleep(10 * 1000);
        report = TestReadFile(logPath).substr(logBefore);
    }
    EXPECT_NE(std::string::npos, report.find("Check Deadlock"));
    ExeThreadShutdown(0xFFFFFFFFu);  // stops the watchdog
    ExeWatchdogStart(0, 1);
    ExeWatchdogSetPeriod(5000);
    OsInputReset();
}

// A broken invariant on a worker ends the process with the crash report's exit code 1,
// although that worker's own pass never finishes: the exit does not wait for the pool.
u32 AssertOnWorker(ExeFile*, u32, ExeFileRequestInfo*, uintptr_t*) {
    EdAssertFail("on a worker", "ExeThreadTest", 1);
}

TEST(ExeThreadChild, AssertionOnAWorkerEndsTheProcess) {
    if (!getenv("DM_CHILD")) GTEST_SKIP();
    std::string dir = std::string(TestDataRoot()) + "/worker-assert";
    std::u16string client = TestClientPath(dir);
    ExeSetReportDir(client.c_str());
    EdSetAssertHandler(nullptr);  // the production report
    alarm(30);
    // The notification of a queued read runs on a worker while its request is in progress.
    std::u16string path = TestClientPath(dir + "/data");
    u32 error = 0;
    ExeFile* file = ExeFileOpen(path.c_str(), AssertOnWorker, &error, EXE_FILE_OPEN_WRITE, 0, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, file) << error;
    static char buffer[16];
    ExeFileRead(file, buffer, 0, 0, sizeof buffer, EXE_FILE_IO_NOTIFY, 0);
    for (;;) pause();
}

TEST(ExeThread, AssertionOnAWorkerEndsTheProcess) {
    EXPECT_EQ(1, TestRunSelf("ExeThreadChild.AssertionOnAWorkerEndsTheProcess"));
    // The child's data root is a folder of its own inside this one.
    std::string report;
    if (DIR* d = opendir(TestDataRoot())) {
        while (dirent* e = readdir(d))
            if (!strncmp(e->d_name, "dmtest.", 7))
                report += TestReadFile(std::string(TestDataRoot()) + "/" + e->d_name + "/worker-assert/Quillfen.log");
        closedir(d);
    }
    EXPECT_NE(report.find("Assertion: on a worker\r\nExeThreadTest(1)"), std::string::npos) << report.substr(0, 300);
}

// Children of the two report-folder tests: each needs a process whose folder is unset.
TEST(ExeThreadChild, ReportFolderKeepsTheFirst) {
    if (!getenv("DM_CHILD")) GTEST_SKIP();
    std::string root = TestDataRoot();
    std::u16string first = TestClientPath(root + "/reports/a/b"), second = TestClientPath(root + "/other");
    ExeSetReportDir(first.c_str());
    ExeSetReportDir(second.c_str());
    wchar out[260];
    ExeGetReportDir(260, out);
    EXPECT_EQ(first, std::u16string(out));
    struct stat st;
    EXPECT_EQ(0, stat((root + "/reports/a/b").c_str(), &st));  // created with its parents
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(0, stat((root + "/other").c_str(), &st));
}

// Until the start-up names a folder, reports go to the user data folder it will name: one
// folder from the first instruction on, under the data root.
TEST(ExeThreadChild, ReportFolderDefaultsToTheUserDataFolder) {
    if (!getenv("DM_CHILD")) GTEST_SKIP();
    wchar out[260];
    ExeGetReportDir(260, out);
    EXPECT_EQ(std::string(getenv("DUSKMERE_ROOT")) + "/Documents/Duskmere/", TestPosixPath(out));
    struct stat st;
    EXPECT_EQ(0, stat(TestPosixPath(out).c_str(), &st));  // made when missing
    ExeSetReportDir(u"\\tmp\\ignored");  // kept: the folder is already set
    wchar again[260];
    ExeGetReportDir(260, again);
    EXPECT_EQ(std::u16string(out), std::u16string(again));
}

TEST(ExeThread, ReportFolder) {
    EXPECT_EQ(0, TestRunSelf("ExeThreadChild.ReportFolderKeepsTheFirst"));
    EXPECT_EQ(0, TestRunSelf("ExeThreadChild.ReportFolderDefaultsToTheUserDataFolder"));
}

TEST(ExeThread, ReportFlags) {
    ExeSetReportInfo("Duskmere", 1);
    EXPECT_EQ(1u, ExeGetReportFlags());
    ExeSetReportInfo("Duskmere", 0);
    EXPECT_EQ(0u, ExeGetReportFlags());
}

namespace {
u32 OverflowTheStack(ExeThreadRecord*) {
    TestOverflowStack();
    return 0;
}
}  // namespace

// The child: a named thread overflows its stack. The report folder comes from the parent.
TEST(ExeThreadChild, StackOverflowOnANamedThread) {
    const char* reports = getenv("DM_OVERFLOW_REPORTS");
    if (!getenv("DM_CHILD") || !reports) GTEST_SKIP();
    ExeSetReportDir(TestClientPath(reports).c_str());
    ExeThreadHandle* handle = ExeThreadCreate(OverflowTheStack, 0, u"W9xWorker");
    ExeThreadJoin(handle);
    _exit(97);
}

// A named thread has a signal stack of its own from its first instruction: a stack overflow
// on it ends the process with a crash report, not silently. The child runs without the
// address checker's own per-thread signal stacks, which would hide a missing one.
TEST(ExeThread, StackOverflowOnANamedThreadIsReported) {
    std::string reports = std::string(TestDataRoot()) + "/overflow-reports";
    std::string logPath = reports + "/Quillfen.log";
    unlink(logPath.c_str());
    const char* asan = getenv("ASAN_OPTIONS");
    std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "use_sigaltstack=0";
    int code = TestRunSelf({"--gtest_filter=ExeThreadChild.StackOverflowOnANamedThread"},
                           {"DM_CHILD=1", "DM_OVERFLOW_REPORTS=" + reports, "ASAN_OPTIONS=" + options});
    ASSERT_GT(code, 100) << "the child was not ended by a signal";
    std::string report = TestReadFile(logPath);
    ASSERT_FALSE(report.empty()) << "no report written";
    EXPECT_EQ(0u, report.rfind("*--> Crash <--*\r\nException: c00000fd \r\n", 0)) << report.substr(0, 200);
}
