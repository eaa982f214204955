// The report mail's socket and thread: getaddrinfo, a blocking socket and a pthread that
// a stop cancels.
#include "Exe/OsMail.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "Exe/ExeTime.h"

// Shared by the starter and the mail thread; Start allocates it and only Stop frees it, after the
// join.
struct EdMailThreadHandle {
    pthread_t thread;
    EdMailJob* job;
    std::atomic<u32> exitCode;
    pthread_mutex_t lock;
    pthread_cond_t ended;
};

namespace {

// What a connect stopped in its tracks must give back.
struct Pending {
    int fd;
    addrinfo* addresses;
};

// Runs both on cancellation and on a normal return; -1 and null mark what is not held.
void ReleasePending(void* arg) {
    Pending* pending = (Pending*)arg;
    if (pending->fd >= 0) close(pending->fd);
    if (pending->addresses) freeaddrinfo(pending->addresses);
}

// Tries each IPv4 address in turn and returns the first connected socket, which the caller then
// owns, or -1 when none connects.
int MailConnect(const char* host, u32 port) {
    Pending pending = {-1, nullptr};
    int connected = -1;
    pthread_cleanup_push(ReleasePending, &pending);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, nullptr, &hints, &pending.addresses) == 0) {
        for (addrinfo* a = pending.addresses; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
            pending.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (pending.fd < 0) break;
            sockaddr_in to;
            memcpy(&to, a->ai_addr, sizeof to);
            // The lookup was given no service, so the port is filled in here in network byte
            // order: 80 (0x0050) is stored as bytes 00 50.
            to.sin_port = htons((u16)port);
            if (connect(pending.fd, (const sockaddr*)&to, sizeof to) == 0) {
                connected = pending.fd;
                // Ownership passes to connected; otherwise the cleanup below would close the
                // socket being returned.
                pending.fd = -1;
                break;
            }
            close(pending.fd);
            pending.fd = -1;
        }
    }
    pthread_cleanup_pop(1);
    return connected;
}

// A closed peer must not raise SIGPIPE.
int MailSend(int socket, const void* data, u32 bytes) { return (int)send(socket, data, bytes, MSG_NOSIGNAL); }

// 0 means the peer has closed its side, -1 an error.
int Receive(int socket, void* data, u32 bytes) { return (int)recv(socket, data, bytes, 0); }

void Close(int socket) { close(socket); }

void* ThreadMain(void* arg) {
    EdMailThreadHandle* h = (EdMailThreadHandle*)arg;
    u32 code = EdMailThread(h->job);
    // Storing the code under the lock keeps Wait from missing the broadcast between its check and
    // its sleep.
    pthread_mutex_lock(&h->lock);
    h->exitCode.store(code);
    pthread_cond_broadcast(&h->ended);
    pthread_mutex_unlock(&h->lock);
    return nullptr;
}

EdMailThreadHandle* Start(EdMailJob* job) {
    EdMailThreadHandle* h = (EdMailThreadHandle*)calloc(1, sizeof(EdMailThreadHandle));
    if (!h) return nullptr;
    h->job = job;
    // Set before the thread exists, since a quick thread may store its own code before
    // pthread_create returns.
    h->exitCode.store(ED_MAIL_STILL_ACTIVE);
    pthread_mutex_init(&h->lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&h->ended, &attr);
    pthread_condattr_destroy(&attr);
    if (pthread_create(&h->thread, nullptr, ThreadMain, h) != 0) {
        pthread_cond_destroy(&h->ended);
        pthread_mutex_destroy(&h->lock);
        free(h);
        return nullptr;
    }
    return h;
}

u32 ExitCode(EdMailThreadHandle* handle) { return handle->exitCode.load(); }

// The deadline is absolute, so a spurious wake-up goes back to sleep without extending the wait;
// on a timeout the result is still ED_MAIL_STILL_ACTIVE.
u32 Wait(EdMailThreadHandle* handle, u32 ms) {
    timespec until = ExeTimeDeadline(CLOCK_MONOTONIC, ms);
    pthread_mutex_lock(&handle->lock);
    while (handle->exitCode.load() == ED_MAIL_STILL_ACTIVE)
        if (pthread_cond_timedwait(&handle->ended, &handle->lock, &until) != 0) break;
    u32 code = handle->exitCode.load();
    pthread_mutex_unlock(&handle->lock);
    return code;
}

// Cancels a thread still at work, then frees the handle, which must not be used afterwards.
void Stop(EdMailThreadHandle* h) {
    if (h->exitCode.load() == ED_MAIL_STILL_ACTIVE) pthread_cancel(h->thread);
    // ThreadMain still holds the lock just after storing its code, so the join must come before
    // the lock is destroyed.
    pthread_join(h->thread, nullptr);
    pthread_cond_destroy(&h->ended);
    pthread_mutex_destroy(&h->lock);
    free(h);
}

const EdMailPlatform s_platform = {MailConnect, MailSend, Receive, Close, Start, ExitCode, Wait, Stop};

}  // namespace

const EdMailPlatform* OsMailGetPlatform() { return &s_platform; }
