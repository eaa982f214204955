// The real program started as a process in a data root of the test's own.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestEnv.h"
#include "Support/TestWait.h"

extern char** environ;

// Starts `command` (its first word the program to run, found on PATH) in the data root
// `root` (made when missing), with DISPLAY set to `display` (unset when empty) and the
// NAME=value entries of `extraEnv` -> its process id, -1 when it did not start. Its standard
// output and error go to the file `output` (/dev/null when empty). DUSKMERE_LOG is unset
// unless `extraEnv` sets it. Unless the environment has its own leak-checker options, the
// program's leak check skips what the OpenGL driver's libraries keep until the process ends
// (their shader caches), through the tests' suppressions file.
inline pid_t MainTestSpawnCommand(const std::vector<std::string>& command, const std::string& root,
                                  const std::string& display = "", const std::string& output = "",
                                  const std::vector<std::string>& extraEnv = {}) {
    mkdir(root.c_str(), 0700);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "DUSKMERE_ROOT=", 14) && strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "DUSKMERE_LOG=", 13))
            env.push_back(*e);
    env.push_back("DUSKMERE_ROOT=" + root);
#ifdef DM_LEAK_SUPPRESSIONS
    if (!getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=suppressions=") + DM_LEAK_SUPPRESSIONS);
#endif
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> copy = command;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string to = output.empty() ? std::string("/dev/null") : output;
    posix_spawn_file_actions_addopen(&actions, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Starts the program with arguments in the data root `root`, as MainTestSpawnCommand.
inline pid_t MainTestSpawn(const std::vector<std::string>& args, const std::string& root,
                           const std::string& display = "", const std::string& output = "",
                           const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> command = {DM_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    return MainTestSpawnCommand(command, root, display, output, extraEnv);
}

// The command that runs `command` with the host names of the file `hosts` (lines of
// "address name") in place of the system's own: in a mount namespace of its own (the user
// namespace makes one without privileges), the file is mounted over /etc/hosts, and the
// command then replaces the shell, keeping its process id.
inline std::vector<std::string> MainTestWithHosts(const std::string& hosts, const std::vector<std::string>& command) {
    std::vector<std::string> wrapped = {
        "unshare", "-rm", "/bin/sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

// Waits for the program's end -> its exit code (100 + the signal when a signal ended it), or
// -1 when it did not end within the time (TestDeadline; it is killed then).
inline int MainTestWait(pid_t pid, int seconds) {
    TestDeadline end{seconds * 1000};
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (end.Passed()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The last line the program leaves on standard error when a failure ends it: what failed,
// the exit status and the log file under the data root `root`.
inline std::string MainTestEndLine(const std::string& what, int status, const std::string& root) {
    return "Duskmere: " + what + " (exit status " + std::to_string(status) + "; details in " + root +
           "/Logs/Duskmere.log)\n";
}

inline bool MainTestEndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Ends a started program that is still running when the test leaves (a failed assertion).
struct MainTestReaper {
    pid_t pid;
    ~MainTestReaper() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The installation recorded for the current user in the data root `root`, as an installer
// leaves it: the program file `path` (a client path).
void MainTestRecordInstallation(const std::string& root, const std::u16string& path);

// The program file put at `path` (a link to the built program where the file system allows
// one, else a copy), so that what it keeps beside itself stays in the test's folder.
bool MainTestInstallProgram(const std::string& path);
