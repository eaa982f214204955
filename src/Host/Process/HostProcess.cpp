// Programs started with posix_spawn. A program whose handle was let go before it ended is
// reaped by a later call of this module, so it does not stay behind as a zombie.
#include "Host/Process/HostProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsCmdLine.h"
#include "Host/Os/OsUtf8.h"
#include "Host/Path/HostPath.h"

// Turns a command-line text into an argument array, starts it as a child with optional pipes for
// its standard handles, and later waits for it, kills it or lets it go. Both start functions go
// through Start, which splits the line, converts the folder, spawns and wraps the pid in a heap
// block that HostProcessClose frees. HostProcessQuoteArgument is the inverse of the splitter, so a
// change to the quoting rules in one must be matched in the other. A child closed while it still
// runs leaves its pid in a locked table, which the next Start sweeps.
extern char** environ;

struct HostProcess {
    pid_t pid;
    // Set once the pid has been reaped; from then on the system may give the number to another
    // process, so neither kill nor waitpid may use it.
    u32 ended;
    // Valid only once ended is 1. Repeated waits return this copy, since the system hands out a
    // child's status just once.
    u32 exitCode;
};

enum : u32 { kMaxOrphans = 64 };

namespace {

// Guards s_orphans, which Start and HostProcessClose may touch from different threads.
pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
pid_t s_orphans[kMaxOrphans];  // let go before they ended
// Below 0 there is no override and the effective user decides.
std::atomic<i32> s_adminAnswer{-1};

void ReapOrphans() {
    pthread_mutex_lock(&s_lock);
    for (u32 i = 0; i < kMaxOrphans; i++) {
        // Free slots must not reach waitpid: a pid of 0 means any child in the caller's process
        // group, and would take an exit status that a HostProcessWait still needs.
        if (s_orphans[i] <= 0) continue;
        int status;
        pid_t r = waitpid(s_orphans[i], &status, WNOHANG);
        // ECHILD means the child was reaped elsewhere, so its slot is freed too; a return of 0
        // means it still runs and keeps the slot.
        if (r == s_orphans[i] || (r < 0 && errno == ECHILD)) s_orphans[i] = 0;
    }
    pthread_mutex_unlock(&s_lock);
}

}  // namespace

// Collects each argument as UTF-16 in arg, then converts it into the unused rest of out. The
// pointers in argv lead into out, so out must live as long as argv is used.
u32 HostProcessSplitCommandLine(const wchar* line, char* out, u32 outBytes, char** argv, u32 maxArgs) {
    if (!line || !out || !argv || outBytes == 0 || maxArgs == 0) return 0;
    u32 argc = 0, used = 0;
    wchar arg[HOST_PATH_BYTES * 4];
    const wchar* p = line;
    // One slot of argv is kept back for the closing null: with maxArgs 3, two arguments are taken
    // and the rest of the line is left unread.
    while (argc + 1 < maxArgs) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        u32 n = 0;
        if (argc == 0) {
            // The program's name: quotes delimit it, backslashes are path separators.
            if (*p == '"') {
                for (p++; *p && *p != '"'; p++)
                    if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = *p;
                if (*p == '"') p++;
            } else {
                for (; *p && *p != ' ' && *p != '\t'; p++)
                    if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = *p;
            }
        } else {
            bool quoted = false;
            while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
                // Backslashes are counted first because their meaning depends on whether a quote
                // follows. In a\\\"b the three of them give one backslash (3 / 2) and, the count
                // being odd, a literal quote: a\"b.
                u32 slashes = 0;
                while (*p == '\\') slashes++, p++;
                if (*p == '"') {
                    for (u32 i = 0; i < slashes / 2; i++)
                        if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = '\\';
                    // After an even count the quote groups, except when it is doubled inside
                    // quotes: "a""b" gives a"b, and the argument stays quoted until the last
                    // quote.
                    if (slashes % 2) {
                        if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = '"';
                    } else if (quoted && p[1] == '"') {
                        if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = '"';  // "" inside quotes
                        p++;
                    } else {
                        quoted = !quoted;
                    }
                    p++;
                } else {
                    for (u32 i = 0; i < slashes; i++)
                        if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = '\\';
                    // After a run of backslashes the next character may be the end or an unquoted
                    // blank; it is left in place for the loop condition, which ends the argument
                    // there.
                    if (*p && (quoted || (*p != ' ' && *p != '\t'))) {
                        if (n + 1 < sizeof arg / sizeof arg[0]) arg[n++] = *p;
                        p++;
                    }
                }
            }
        }
        arg[n] = 0;
        // Only the program's name goes through the path conversion; the other arguments keep their
        // backslashes, as they need not be paths.
        u32 room = outBytes - used;
        u32 len = argc == 0 ? HostPathToPosix(arg, out + used, room) ? (u32)strlen(out + used) : 0
                            : (StrUtf8FromW(out + used, arg, room), (u32)strlen(out + used));
        if (argc == 0 && !len) return 0;
        argv[argc++] = out + used;
        used += len + 1;
        // A text that ends in the last byte of out already counts as not fitting, so room is at
        // least 1 on the next turn.
        if (used >= outBytes) return 0;
    }
    argv[argc] = nullptr;
    return argc;
}

// Counts in n whether or not a character is stored, so a call with a null out measures and a
// second call writes.
u32 HostProcessQuoteArgument(const char* arg, wchar* out, u32 outChars) {
    if (!arg) arg = "";
    // An empty argument needs its quotes, or the splitter would skip it as blank space.
    bool quote = !*arg;
    for (const char* p = arg; *p; p++) quote = quote || *p == ' ' || *p == '\t' || *p == '"';
    u32 n = 0;
    auto put = [&](wchar c) {
        if (out && n + 1 < outChars) out[n] = c;
        n++;
    };
    if (quote) put('"');
    u32 slashes = 0;
    for (const u8* p = (const u8*)arg; *p;) {
        u32 c = OsUtf8Decode(&p);
        if (c == '\\') {
            slashes++;
            put('\\');
            continue;
        }
        // The run's own backslashes are already out. With two of them, three more are added, and
        // the splitter reads five and a quote as two backslashes and a literal quote.
        if (c == '"' && quote) {
            for (u32 i = 0; i < slashes + 1; i++) put('\\');  // doubles them, and escapes the quote
        }
        slashes = 0;
        wchar units[2];
        for (u32 i = 0, k = OsUtf16Put(c, units); i < k; i++) put(units[i]);
    }
    if (quote) {
        for (u32 i = 0; i < slashes; i++) put('\\');  // before the closing quote they count double
        put('"');
    }
    // When the text and its terminator do not fit, out is emptied rather than left with a cut
    // argument.
    if (out && outChars) out[n < outChars ? n : 0] = 0;
    return n;
}

wchar* HostProcessOwnArguments() {
    // Starts at 1 for the terminator. The first pass adds a blank and the quoted length per
    // argument, which is what the second pass writes.
    u32 chars = 1;
    for (u32 i = 1; const char* arg = OsGetArgument(i); i++) chars += 1 + HostProcessQuoteArgument(arg, nullptr, 0);
    wchar* line = (wchar*)MemAlloc(chars * sizeof(wchar), 0, "HostProcess", __LINE__);
    u32 n = 0;
    for (u32 i = 1; const char* arg = OsGetArgument(i); i++) {
        line[n++] = ' ';
        n += HostProcessQuoteArgument(arg, line + n, chars - n);
    }
    line[n] = 0;
    return line;
}

struct HostPipe {
    int fd;
};

u32 HostPipeCreate(HostPipe** readEnd, HostPipe** writeEnd) {
    int fds[2];
    // Close-on-exec keeps both ends out of spawned programs, apart from the copies that Start
    // makes with dup2. A child holding a stray write end would keep the reader from seeing the end
    // of the data.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        HostSetLastError(HostErrorFromErrno(errno, nullptr));
        return 0;
    }
    *readEnd = (HostPipe*)MemAlloc(sizeof(HostPipe), 0, "HostProcess", __LINE__);
    *writeEnd = (HostPipe*)MemAlloc(sizeof(HostPipe), 0, "HostProcess", __LINE__);
    (*readEnd)->fd = fds[0];
    (*writeEnd)->fd = fds[1];
    return 1;
}

u32 HostPipeRead(HostPipe* pipe, void* out, u32 bytes) {
    for (;;) {
        ssize_t n = read(pipe->fd, out, bytes);
        if (n >= 0) return (u32)n;
        if (errno != EINTR) return 0;
    }
}

void HostPipeClose(HostPipe* pipe) {
    if (!pipe) return;
    close(pipe->fd);
    MemFree(pipe);
}

// The killed child still has to be reaped, by HostProcessWait or by way of HostProcessClose.
void HostProcessTerminate(HostProcess* process) {
    if (process && !process->ended) kill(process->pid, SIGKILL);
}

namespace {

u32 Start(const wchar* commandLine, const wchar* directory, u32 flags, HostPipe* const pipes[3], HostProcess** out);

}  // namespace

u32 HostProcessStartPiped(const wchar* commandLine, const wchar* directory, HostPipe* input, HostPipe* output,
                          HostPipe* error, HostProcess** out) {
    HostPipe* const pipes[3] = {input, output, error};
    return Start(commandLine, directory, 0, pipes, out);
}

u32 HostProcessStart(const wchar* commandLine, const wchar* directory, u32 flags, HostProcess** out) {
    HostPipe* const none[3] = {nullptr, nullptr, nullptr};
    return Start(commandLine, directory, flags, none, out);
}

namespace {

u32 Start(const wchar* commandLine, const wchar* directory, u32 flags, HostPipe* const pipes[3], HostProcess** out) {
    if (out) *out = nullptr;
    ReapOrphans();
    enum : u32 { kArgBytes = 64 * 1024, kMaxArgs = 1024 };
    char* buffer = (char*)MemAlloc(kArgBytes, 0, "HostProcess", __LINE__);
    char** argv = (char**)MemAlloc(kMaxArgs * sizeof(char*), 0, "HostProcess", __LINE__);
    u32 argc = commandLine ? HostProcessSplitCommandLine(commandLine, buffer, kArgBytes, argv, kMaxArgs) : 0;
    u32 result = 0;
    char dir[HOST_PATH_BYTES];
    if (!argc) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
    } else if (directory && !HostPathToPosix(directory, dir, sizeof dir)) {
        HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (directory) posix_spawn_file_actions_addchdir_np(&actions, dir);
        // The child's copy made by dup2 has no close-on-exec flag, so it survives the exec. A null
        // entry leaves the inherited handle in place.
        for (int i = 0; i < 3; i++)
            if (pipes[i]) posix_spawn_file_actions_adddup2(&actions, pipes[i]->fd, i);
        pid_t pid;
        // A name without a folder is looked for along the search path, as the system does.
        int rc = strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ)
                                      : posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number instead of setting errno, so rc is what gets
        // translated.
        if (rc != 0) {
            HostSetLastError(HostErrorFromErrno(rc, argv[0]));
        } else {
            if (flags & HOST_PROCESS_IDLE) setpriority(PRIO_PROCESS, (id_t)pid, 19);
            HostProcess* p = (HostProcess*)MemAlloc(sizeof(HostProcess), MEM_FLAG_ZERO, "HostProcess", __LINE__);
            p->pid = pid;
            // With no caller to keep the handle, the block is closed at once, which hands a
            // running child to the orphan table.
            if (out)
                *out = p;
            else
                HostProcessClose(p);
            HostSetLastError(HOST_ERROR_SUCCESS);
            result = 1;
        }
    }
    MemFree(argv);
    MemFree(buffer);
    return result;
}

}  // namespace

u32 HostProcessWait(HostProcess* process, u32 timeoutMs, u32* exitCode) {
    if (!process) return 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!process->ended) {
        int status;
        // Without a limit the call blocks in waitpid; otherwise it polls every 2 ms, and a timeout
        // of 0 makes a single check.
        pid_t r = waitpid(process->pid, &status, timeoutMs == HOST_PROCESS_INFINITE ? 0 : WNOHANG);
        if (r == process->pid) {
            process->ended = 1;
            // A normal end gives the program's own code; an end by SIGKILL (9) gives 128 + 9 =
            // 137.
            process->exitCode = WIFEXITED(status) ? (u32)WEXITSTATUS(status) : 128u + (u32)WTERMSIG(status);
            break;
        }
        if (r < 0 && errno != EINTR) {
            process->ended = 1;  // reaped elsewhere: its code is lost
            process->exitCode = 0xFFFFFFFFu;
            break;
        }
        if (r == 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The seconds carry the difference when the millisecond part has become smaller: from
            // 5.900 s to 6.100 s is 1000 + 100 - 900 = 200.
            u64 elapsed = (u64)(now.tv_sec - start.tv_sec) * 1000 + (u64)(now.tv_nsec / 1000000) -
                          (u64)(start.tv_nsec / 1000000);
            if (elapsed >= timeoutMs) return 0;
            struct timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (exitCode) *exitCode = process->exitCode;
    return 1;
}

void HostProcessClose(HostProcess* process) {
    if (!process) return;
    if (!process->ended) {
        int status;
        // This call reaps a child that has already ended. A return of 0 means it still runs, and
        // its pid is noted for ReapOrphans before the block is freed.
        if (waitpid(process->pid, &status, WNOHANG) == 0) {
            pthread_mutex_lock(&s_lock);
            for (u32 i = 0; i < kMaxOrphans; i++)
                if (s_orphans[i] <= 0) {
                    s_orphans[i] = process->pid;
                    break;
                }
            pthread_mutex_unlock(&s_lock);
        }
    }
    MemFree(process);
}

u32 HostProcessIsAdmin() {
    // Relaxed order is enough, as the value stands alone and guards no other data.
    i32 answer = s_adminAnswer.load(std::memory_order_relaxed);
    if (answer >= 0) return (u32)answer;
    return geteuid() == 0 ? 1 : 0;
}

void HostProcessSetAdminForTest(i32 answer) {
    s_adminAnswer.store(answer < 0 ? -1 : answer ? 1 : 0, std::memory_order_relaxed);
}
