/*
 * Runs chosen tests in a forked copy of this executable and folds its exit code or ending signal
 * into one number.
 */
#include "Support/TestChild.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Support/TestEnv.h"

int TestRunSelf(const char* filter, bool verbose) {
    std::string argument = std::string("--gtest_filter=") + filter;
    // Puts output buffered so far ahead of the child's.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!verbose) {
            int fd = open("/dev/null", O_WRONLY);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        setenv("DM_CHILD", "1", 1);
        setenv("TMPDIR", TestDataRoot(), 1);
        execl("/proc/self/exe", "test", argument.c_str(), (char*)nullptr);
        // Reached only when execl fails; _exit skips the exit handlers inherited from the parent.
        _exit(99);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 100;
    // Signal 11, for example, gives 111.
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

bool TestIsChild() { return getenv("DM_CHILD") != nullptr; }
