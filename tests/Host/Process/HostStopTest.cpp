// Stop requests: SIGTERM and SIGINT reach the program's function once, on a thread of its
// own; a second request while it ends ends the process by the signal; a SIGINT the process
// was started with ignored stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Host/Process/HostStop.h"

namespace {

int g_report = -1;  // where the function writes what it got
bool g_endAtOnce;   // the function ends the process (else it keeps ending for ever)

void OnStop(u32 signal, const char* name) {
    std::string text = std::to_string(signal) + " " + name + "\n";
    (void)!write(g_report, text.data(), text.size());
    if (g_endAtOnce) _exit(7);
    for (;;) pause();
}

// A forked copy that installs the handlers (with SIGINT ignored first when asked), says it
// is ready and waits; the test sends it the signals, one after the other with a pause
// between them. -> the wait status and what the function reported.
struct StopRun {
    int status = 0;
    std::string reported;
};
StopRun Stop(const std::vector<int>& signals, bool ignoreInterrupt, bool endAtOnce) {
    int ready[2], report[2];
    EXPECT_EQ(0, pipe(ready));
    EXPECT_EQ(0, pipe(report));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        close(ready[0]);
        close(report[0]);
        g_report = report[1];
        g_endAtOnce = endAtOnce;
        if (ignoreInterrupt) signal(SIGINT, SIG_IGN);
        if (!HostStopInstall(OnStop)) _exit(98);
        (void)!write(ready[1], "R", 1);
        for (;;) pause();
    }
    close(ready[1]);
    close(report[1]);
    char byte = 0;
    EXPECT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    for (int s : signals) {
        kill(pid, s);
        usleep(300 * 1000);
    }
    StopRun run;
    waitpid(pid, &run.status, 0);
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) run.reported.append(buffer, (size_t)n);
    close(report[0]);
    return run;
}

TEST(HostStop, StopSignalsReachTheProgramOnce) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        bool ignoreInterrupt, endAtOnce;
        int exitCode;  // -1: ended by the signal below
        int endSignal;
        std::string reported;
    } cases[] = {
        {"SIGTERM", {SIGTERM}, false, true, 7, 0, "15 SIGTERM\n"},
        {"SIGINT", {SIGINT}, false, true, 7, 0, "2 SIGINT\n"},
        {"a second request while ending", {SIGTERM, SIGINT}, false, false, -1, SIGINT, "15 SIGTERM\n"},
        {"an ignored SIGINT", {SIGINT, SIGTERM}, true, true, 7, 0, "15 SIGTERM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopRun run = Stop(c.signals, c.ignoreInterrupt, c.endAtOnce);
        if (c.exitCode >= 0) {
            ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
            EXPECT_EQ(c.exitCode, WEXITSTATUS(run.status));
        } else {
            ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
            EXPECT_EQ(c.endSignal, WTERMSIG(run.status));
        }
        EXPECT_EQ(c.reported, run.reported);
    }
}

}  // namespace
