#include "Support/TestProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/TestEnv.h"

extern char** environ;

namespace {

// A forked copy leaves through _exit or a fatal signal: what it still holds is no leak.
int s_forkedCopy;

}  // namespace

extern "C" int __lsan_is_turned_off() { return s_forkedCopy; }

namespace {

// Whether one of the added entries sets the variable of the environment entry.
bool Replaced(const std::vector<std::string>& env, const char* entry) {
    const char* eq = strchr(entry, '=');
    std::string name(entry, eq ? (size_t)(eq - entry) : strlen(entry));
    for (const std::string& add : env)
        if (add.size() > name.size() && add.compare(0, name.size(), name) == 0 && add[name.size()] == '=') return true;
    return false;
}

}  // namespace

int TestRunSelf(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outPath,
                const std::function<void()>& prepare) {
    // Everything the child needs is built before the fork.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        if (!Replaced(env, *e)) entries.push_back(*e);
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {"test"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* out = outPath.empty() ? "/dev/null" : outPath.c_str();
    int outFlags = outPath.empty() ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;

    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return 100;
    if (pid == 0) {
        int fd = outPath == "-" ? -1 : open(out, outFlags | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (prepare) prepare();
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 100;
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

int TestRunSelf(const char* filter, bool verbose) {
    return TestRunSelf({std::string("--gtest_filter=") + filter},
                       {"DM_CHILD=1", std::string("TMPDIR=") + TestDataRoot()}, verbose ? "-" : "");
}

bool TestIsChild() { return getenv("DM_CHILD") != nullptr; }

int TestFork(const std::function<void()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        s_forkedCopy = 1;
        body();
        _exit(99);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

namespace {

// Each call holds a buffer the compiler cannot drop; the depth never reaches its bound.
__attribute__((noinline)) int Recurse(volatile int* depth, int bound) {
    volatile char pad[512];
    pad[0] = (char)*depth;
    *depth = *depth + 1;
    if (*depth == bound) return pad[0];
    return Recurse(depth, bound) + pad[0];
}

}  // namespace

void TestOverflowStack() {
    volatile int depth = 0;
    Recurse(&depth, -1);
}
