// Stop requests: the signal handler only writes the signal's number into a pipe; a watcher
// thread reads it and calls the program's function, where anything may be done.
#include "Host/Process/HostStop.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// Passes the first SIGTERM or SIGINT from a handler through a pipe to a detached thread, which
// calls the stored function and ends. HostStopInstall sets up the pipe, then the thread, then the
// handlers, so that a signal finds its reader in place. A signal added here also needs its name in
// Watch, which reports anything but SIGTERM as "SIGINT".
const int kSignals[] = {SIGTERM, SIGINT};

int s_pipe[2] = {-1, -1};
std::atomic<HostStopProc> s_proc{nullptr};
std::atomic<u32> s_requests{0};

void OnStopSignal(int signal) {
    int saved = errno;
    // Both signals share one count, so a SIGINT after a SIGTERM is already the second request.
    if (s_requests.fetch_add(1) == 0) {
        unsigned char byte = (unsigned char)signal;
        (void)!write(s_pipe[1], &byte, 1);
    } else {
        // Asked again while ending: the signal's own action, at once.
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
        // The signal is blocked while its handler runs, so this one takes effect as the handler
        // returns.
        raise(signal);
    }
    errno = saved;
}

void* Watch(void*) {
    unsigned char byte = 0;
    for (;;) {
        ssize_t n = read(s_pipe[0], &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return nullptr;
    }
    if (HostStopProc proc = s_proc.load()) proc(byte, byte == SIGTERM ? "SIGTERM" : "SIGINT");
    return nullptr;
}

}  // namespace

u32 HostStopInstall(HostStopProc proc) {
    s_proc.store(proc);
    // An open pipe marks the installation as done; the failures below reset it to -1, so a later
    // call can try again.
    if (s_pipe[0] >= 0) return 1;
    if (pipe2(s_pipe, O_CLOEXEC) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return 0;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int started = pthread_create(&thread, &attr, Watch, nullptr);
    pthread_attr_destroy(&attr);
    if (started != 0) {
        close(s_pipe[0]);
        close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
        return 0;
    }
    pthread_setname_np(thread, "HostStop");
    for (int signal : kSignals) {
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction on = {};
        on.sa_handler = OnStopSignal;
        sigemptyset(&on.sa_mask);
        // Blocking calls that the signal interrupts are resumed where the system allows it,
        // instead of failing with EINTR.
        on.sa_flags = SA_RESTART;
        sigaction(signal, &on, nullptr);
    }
    return 1;
}
