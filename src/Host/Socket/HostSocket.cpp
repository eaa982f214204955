// Sockets on POSIX, look-ups through getaddrinfo on detached threads.
#include "Host/Socket/HostSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Wraps IPv4 TCP sockets and runs name look-ups on background threads. Calls that fail through
// Fail return -1 and leave a mapped code in a per-thread variable, so the error has to be read on
// the thread that made the call. A non-blocking connection is started by HostSocketConnect,
// reports would-block, and is finished by HostSocketWait for writing. A look-up is started, polled
// and finally cancelled, which also releases it; the caller and the worker thread share its result
// through reference counting.
thread_local int t_error = 0;

int MapErrno(int e) {
    switch (e) {
    case EAGAIN: return HOST_SOCKET_WOULD_BLOCK;
    // A non-blocking connect that has only begun looks the same to the caller as a read with no
    // data yet: wait, then go on.
    case EINPROGRESS: return HOST_SOCKET_WOULD_BLOCK;
    case ECONNRESET:
    case EPIPE: return HOST_SOCKET_RESET;
    case ECONNREFUSED: return HOST_SOCKET_REFUSED;
    case ETIMEDOUT: return HOST_SOCKET_TIMED_OUT;
    default: return HOST_SOCKET_OTHER;
    }
}

// Must directly follow the failed call, before anything else can change errno.
int Fail() {
    t_error = MapErrno(errno);
    return -1;
}

}  // namespace

// Success does not reset the code, so it means something only after a call has reported failure.
int HostSocketLastError() { return t_error; }

intptr_t HostSocketTcp() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Fail();
    return s;
}

void HostSocketClose(intptr_t s) {
    // Negative values are skipped, so the result of a failed HostSocketTcp can be passed here.
    if (s >= 0) close((int)s);
}

int HostSocketSetNonBlocking(intptr_t s, bool on) {
    // The current flags are read first so that only O_NONBLOCK changes.
    int flags = fcntl((int)s, F_GETFL, 0);
    if (flags < 0) return Fail();
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (fcntl((int)s, F_SETFL, flags) < 0) return Fail();
    return 0;
}

bool HostSocketIsNonBlocking(intptr_t s) {
    int flags = fcntl((int)s, F_GETFL, 0);
    return flags >= 0 && (flags & O_NONBLOCK);
}

int HostSocketConnect(intptr_t s, uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address is already in network byte order, as HostSocketParseAddress returns it; only the
    // port is converted.
    a.sin_addr.s_addr = address;
    if (connect((int)s, (sockaddr*)&a, sizeof a) != 0) return Fail();
    return 0;
}

int HostSocketListen(intptr_t s, uint16_t port, int backlog) {
    int one = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt((int)s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind((int)s, (sockaddr*)&a, sizeof a) != 0) return Fail();
    if (listen((int)s, backlog) != 0) return Fail();
    return 0;
}

// Tells which port the system chose after HostSocketListen with port 0. A result of 0 means
// failure and leaves the last error unchanged.
uint16_t HostSocketLocalPort(intptr_t s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname((int)s, (sockaddr*)&a, &n) != 0) return 0;
    return ntohs(a.sin_port);
}

intptr_t HostSocketAccept(intptr_t s) {
    // The accepted socket inherits the listening socket's non-blocking mode.
    int c = accept4((int)s, nullptr, nullptr, SOCK_CLOEXEC | (HostSocketIsNonBlocking(s) ? SOCK_NONBLOCK : 0));
    if (c < 0) return Fail();
    return c;
}

int HostSocketSend(intptr_t s, const void* data, int length) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as a reset, instead
    // of a SIGPIPE that would by default end the process. The count sent can be less than length.
    ssize_t n = send((int)s, data, (size_t)length, MSG_NOSIGNAL);
    if (n < 0) return Fail();
    return (int)n;
}

int HostSocketReceive(intptr_t s, void* buffer, int length) {
    // A result of 0 for a non-zero length means the peer has closed its side.
    ssize_t n = recv((int)s, buffer, (size_t)length, 0);
    if (n < 0) return Fail();
    return (int)n;
}

int HostSocketWait(intptr_t s, bool write, uint32_t timeoutMs) {
    pollfd p{};
    p.fd = (int)s;
    p.events = write ? POLLOUT : POLLIN;
    // A timeout of 0xFFFFFFFF becomes -1, which waits without limit.
    int r = poll(&p, 1, (int)timeoutMs);
    if (r < 0) return Fail();
    if (r == 0) return 0;
    if (write && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT)) {
        t_error = HOST_SOCKET_REFUSED;
        return -1;
    }
    if (write) {
        // A failed connect can make the socket writable too, so writability alone does not prove a
        // connection. SO_ERROR fetches the pending error and clears it.
        int err = 0;
        socklen_t n = sizeof err;
        getsockopt((int)s, SOL_SOCKET, SO_ERROR, &err, &n);
        if (err) {
            t_error = MapErrno(err);
            return -1;
        }
    }
    return 1;
}

uint32_t HostSocketParseAddress(const char* text) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
    return a.s_addr;
}

// ---- look-ups ----

struct HostLookup {
    // 0 while running, 1 when address is valid, -1 when the look-up failed.
    std::atomic<int> state{0};
    std::atomic<uint32_t> address{0};
};

namespace {

std::atomic<HostResolver> s_resolver{nullptr};

}  // namespace

void HostLookupSetResolver(HostResolver resolver) { s_resolver = resolver; }

namespace {

bool SystemResolve(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
    *address = ((sockaddr_in*)result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

}  // namespace

HostLookup* HostLookupStart(const char* name) {
    if (!name) return nullptr;
    auto shared = std::make_shared<HostLookup>();
    // The caller's record keeps the shared state alive; the thread holds its own reference.
    auto* holder = new std::shared_ptr<HostLookup>(shared);
    // The thread may outlive the caller's string, so it works on its own copy; likewise the
    // resolver is fixed now, and a later change does not affect this look-up.
    std::string copy = name;
    HostResolver resolver = s_resolver.load();
    try {
        std::thread([shared, copy, resolver] {
            uint32_t a = 0;
            bool ok = resolver ? resolver(copy.c_str(), &a) : SystemResolve(copy.c_str(), &a);
            // Stored before state, so a poll that sees 1 also sees the finished address.
            shared->address = a;
            shared->state = ok ? 1 : -1;
        }).detach();
    } catch (...) {
        delete holder;
        return nullptr;
    }
    // The handle really points to the heap-allocated shared_ptr, not to a HostLookup, so only
    // HostLookupPoll and HostLookupCancel can make use of it.
    return reinterpret_cast<HostLookup*>(holder);
}

int HostLookupPoll(HostLookup* lookup, uint32_t* address) {
    if (!lookup) return -1;
    auto& shared = *reinterpret_cast<std::shared_ptr<HostLookup>*>(lookup);
    int state = shared->state;
    if (state == 1 && address) *address = shared->address;
    return state;
}

// Does not stop the thread: it drops the caller's reference, and the state is freed once the
// thread lets go as well. The handle is invalid afterwards; null does nothing.
void HostLookupCancel(HostLookup* lookup) { delete reinterpret_cast<std::shared_ptr<HostLookup>*>(lookup); }
