// The socket back end: a table of non-blocking TCP client sockets watched by the thread
// "W9xSock".
//
// The thread stands in for a window that receives socket events: it keeps a queue of posted
// messages (connect checks, send confirmations, close events and the close of the window)
// and, between them, polls every registered socket. A socket whose connect is under way is
// watched for its completion (the connect event); a connected one for incoming bytes (the
// read event) and, while unsent bytes wait, for room to send (the write event). Events are
// matched to their record by (message number, socket handle) through the table, so events
// of a socket that has left the table are dropped.
//
// Notify procedures run on the socket thread without any lock held. While the thread works
// on a record, a destroy of that record (from the procedure itself or from another thread)
// only takes it out of the table; the thread frees it when it is done with it.
#include "Exe/W9xSock.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Exe/ExeThread.h"
#include "Host/Os/OsLock.h"

enum : u32 {
    SOCK_CONNECTED = 1,
    SOCK_CLOSED = 2,
};

enum : u32 {
    REQUEST_CONNECT = 0,
    REQUEST_CONFIRM = 1,
};

// Window messages of the socket thread.
enum : u32 {
    WM_SOCK_CLOSE = 0x10,
    WM_SOCK_CONNECT_CHECK = 0x400,
    WM_SOCK_CONFIRM = 0x401,
    WM_SOCK_EVENT_FIRST = 0x8000,
    WM_SOCK_EVENT_LAST = 0xBFFF,
};

// Socket events.
enum : u32 {
    EVENT_READ = 1,
    EVENT_WRITE = 2,
    EVENT_CONNECT = 16,
    EVENT_CLOSE = 32,
};

struct W9xSockRequest {
    ListLink link;
    u32 kind;
    uintptr_t user;
    u32 firstByte;      // connect: the first initial byte
    const void* data;   // confirmation
    u32 count;
};

struct ExeSocket {
    OsLock lock;  // guards the request list and the unsent buffer
    List<W9xSockRequest> requests;
    // Bytes waiting for room: unsent.data[unsentStart .. unsent.count). A partial send only
    // moves the start; the sent front is reclaimed when new bytes are appended.
    Array<u8> unsent;
    u32 unsentStart;
    u32 message;
    ExeSocketNotifyProc notify;
    u32 id;
    int fd;
    std::atomic<u32> flags;
    u8 receive[W9X_SOCKET_RECEIVE_BYTES];
    u32 held;
    uintptr_t user;
    std::atomic<u32> watched;    // the connect has been started: the thread polls the socket
    std::atomic<u32> wantWrite;  // unsent bytes wait for room
    u32 destroyPending;          // table lock
};

struct W9xSockEntry {
    u32 id;
    int fd;
    u32 message;
    ExeSocket* record;
    ExeSocketNotifyProc notify;
};

struct W9xSockMsg {
    u32 message;
    uintptr_t wParam;
    u32 lParam;
};

struct W9xPollKey {
    u32 message;
    int fd;
    u32 connected;
};

namespace {

// The table lock guards the table, the counters, the thread and its ready event, and the
// record the thread is working on.
OsLock s_tableLock = OS_LOCK_STATIC_INIT;
Array<W9xSockEntry> s_sockTable;
u32 s_idCounter;
u32 s_messageCounter;
ExeThreadHandle* s_thread;
ExeSocket* s_busy;

// The ready event (manual reset).
pthread_mutex_t s_readyMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_readyCond = PTHREAD_COND_INITIALIZER;
u32 s_readyExists;
u32 s_ready;

// The message queue and the wake-up of the poll: the innermost lock, taken under either of
// the others or none.
pthread_mutex_t s_queueLock = PTHREAD_MUTEX_INITIALIZER;
Array<W9xSockMsg> s_sockQueue;
int s_wakeFd = -1;
u32 s_window;  // the thread takes messages

void SockDestroy(ExeSocket* socket);
u32 Send(ExeSocket* socket, const void* bytes, u32 count);
void Shutdown(ExeSocket* socket, u32 postClose);

// ---- the window ----

// Call under the queue lock.
void WakeLocked() {
    if (s_wakeFd < 0) return;
    u64 one = 1;
    ssize_t written = write(s_wakeFd, &one, sizeof(one));
    (void)written;  // a full counter wakes the thread just the same
}

void WakeThread() {
    pthread_mutex_lock(&s_queueLock);
    WakeLocked();
    pthread_mutex_unlock(&s_queueLock);
}

// Posts a message to the thread; dropped when there is no window.
void PostMsg(u32 message, uintptr_t wParam, u32 lParam) {
    pthread_mutex_lock(&s_queueLock);
    if (s_window) {
        W9xSockMsg msg = {message, wParam, lParam};
        if (s_sockQueue.growStep == 0) s_sockQueue.growStep = 16;
        s_sockQueue.Add(msg);
        WakeLocked();
    }
    pthread_mutex_unlock(&s_queueLock);
}

u32 WsaFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINPROGRESS:
    case EALREADY:
    case EAGAIN:
        return W9X_WSAEWOULDBLOCK;
    case ECONNREFUSED:
        return W9X_WSAECONNREFUSED;
    case ENOTCONN:
        return W9X_WSAENOTCONN;
    case EACCES:
    case EPERM:
        return 10013;
    case EMFILE:
    case ENFILE:
        return 10024;
    case EBADF:
    case ENOTSOCK:
        return 10038;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETUNREACH:
        return 10051;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case ETIMEDOUT:
        return 10060;
    case EHOSTUNREACH:
        return 10065;
    default:
        return 10022;
    }
}

// ---- records and the table ----

ExeSocket* FindById(u32 id) {
    for (u32 i = 0; i < s_sockTable.count; i++)
        if (s_sockTable.data[i].id == id) return s_sockTable.data[i].record;
    return nullptr;
}

ExeSocket* FindByEvent(u32 message, int fd) {
    for (u32 i = 0; i < s_sockTable.count; i++)
        if (s_sockTable.data[i].message == message && s_sockTable.data[i].fd == fd) return s_sockTable.data[i].record;
    return nullptr;
}

// Call under the table lock.
void RemoveEntries(ExeSocket* socket) {
    for (u32 i = s_sockTable.count; i-- > 0;)
        if (s_sockTable.data[i].record == socket) s_sockTable.RemoveAtUnordered(i);
}

void SockFreeRecord(ExeSocket* socket) {
    if (socket->fd >= 0) close(socket->fd);
    socket->fd = -1;
    while (socket->requests.HasNodes()) {
        W9xSockRequest* request = socket->requests.First();
        socket->requests.Unlink(request);
        MemFree(request);
    }
    socket->unsent.FreeStorage();
    OsLockDelete(&socket->lock);
    socket->~ExeSocket();
    MemFree(socket);
}

// The thread takes a record to work on it (call under the table lock).
void BeginWork(ExeSocket* socket) {
    ED_ASSERT(!(socket->flags.load() & SOCK_CLOSED), "W9xSocket", __LINE__);
    s_busy = socket;
}

void EndWork(ExeSocket* socket) {
    OsLockEnter(&s_tableLock);
    s_busy = nullptr;
    u32 destroy = socket->destroyPending;
    OsLockLeave(&s_tableLock);
    if (destroy) SockFreeRecord(socket);
}

// 1 when the record was destroyed while the thread works on it.
u32 Doomed(ExeSocket* socket) {
    OsLockEnter(&s_tableLock);
    u32 doomed = socket->destroyPending;
    OsLockLeave(&s_tableLock);
    return doomed;
}

// ---- the unsent buffer (call under the record's lock) ----

u32 UnsentCount(const ExeSocket* socket) { return socket->unsent.count - socket->unsentStart; }

// Appends bytes behind those waiting. The sent front is dropped first once it is at least as
// long as what still waits, and the block grows at least twofold, so a long run of sends
// into a full connection costs time in proportion to its bytes.
void AppendUnsent(ExeSocket* socket, const u8* bytes, u32 count) {
    Array<u8>* unsent = &socket->unsent;
    u32 waiting = UnsentCount(socket);
    if (socket->unsentStart && socket->unsentStart >= waiting) {
        memmove(unsent->data, unsent->data + socket->unsentStart, waiting);
        unsent->Truncate(waiting);
        socket->unsentStart = 0;
    }
    u32 old = unsent->count;
    u32 need = old + count;
    ED_ASSERT(need >= old, "W9xSocket", __LINE__);
    if (need > unsent->capacity) {
        u32 twice = unsent->capacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : unsent->capacity * 2;
        unsent->SetCapacity(need > twice ? need : twice, old);
    }
    unsent->GrowCount(need, false);
    memcpy(unsent->data + old, bytes, count);
}

// ---- work on one record (socket thread) ----

void DeliverConfirmations(ExeSocket* socket) {
    for (;;) {
        u32 flags = socket->flags.load();
        if (!(flags & SOCK_CONNECTED) || (flags & SOCK_CLOSED) || Doomed(socket)) return;
        OsLockEnter(&socket->lock);
        W9xSockRequest* request = socket->requests.HasNodes() ? socket->requests.First() : nullptr;
        if (request) socket->requests.Unlink(request);
        OsLockLeave(&socket->lock);
        if (!request) return;
        ED_ASSERT(request->kind == REQUEST_CONFIRM, "W9xSocket", __LINE__);
        ExeSocketSendNote note = {request->user, 0, request->data, request->count, 0};
        u32 result = socket->notify(socket, EXE_SOCKET_SEND_CONFIRMED, &note, &socket->user);
        MemFree(request);
        if (result == 0) Shutdown(socket, 0);
    }
}

void CloseProcessing(ExeSocket* socket);

void ConnectCheck(ExeSocket* socket) {
    if (socket->flags.load() & SOCK_CONNECTED) return;
    OsLockEnter(&socket->lock);
    W9xSockRequest* request = nullptr;
    if (socket->requests.HasNodes() && socket->requests.First()->kind == REQUEST_CONNECT) {
        request = socket->requests.First();
        socket->requests.Unlink(request);
    }
    OsLockLeave(&socket->lock);
    if (!request) return;

    int error = 0;
    socklen_t length = sizeof(error);
    if (socket->fd < 0)
        error = EBADF;
    else if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    ExeSocketConnectNote note;
    memset(&note, 0, sizeof(note));
    note.user = request->user;
    note.firstByte = request->firstByte;
    if (error == 0) {
        sockaddr_in peer;
        socklen_t peerLength = sizeof(peer);
        if (getpeername(socket->fd, (sockaddr*)&peer, &peerLength) != 0) {
            error = errno ? errno : ENOTCONN;
        } else {
            note.peer.family = EXE_ADDR_FAMILY_INET;
            note.peer.port = peer.sin_port;
            note.peer.ip = peer.sin_addr.s_addr;
        }
    }
    u32 result;
    if (error == 0)
        result = socket->notify(socket, EXE_SOCKET_CONNECTED, &note, &socket->user);
    else
        result = socket->notify(nullptr, EXE_SOCKET_CONNECT_FAILED, &note, &socket->user);
    MemFree(request);
    if (error != 0) {
        SockDestroy(socket);  // the thread frees it when its work ends
        return;
    }
    if (Doomed(socket)) return;
    socket->flags.fetch_or(SOCK_CONNECTED);
    if (result == 0) {
        Shutdown(socket, 1);
        CloseProcessing(socket);
    }
}

void CloseProcessing(ExeSocket* socket) {
    u32 flags = socket->flags.load();
    if (!(flags & SOCK_CONNECTED)) {
        ConnectCheck(socket);
        return;
    }
    if (flags & SOCK_CLOSED) return;
    DeliverConfirmations(socket);
    if (Doomed(socket)) return;
    OsLockEnter(&s_tableLock);
    RemoveEntries(socket);
    OsLockLeave(&s_tableLock);
    socket->flags.fetch_or(SOCK_CLOSED);
    socket->notify(socket, EXE_SOCKET_CLOSED, nullptr, &socket->user);
}

void ReceiveEvent(ExeSocket* socket) {
    for (;;) {
        if (Doomed(socket) || (socket->flags.load() & SOCK_CLOSED)) return;
        u32 room = W9X_SOCKET_RECEIVE_BYTES - socket->held;
        ssize_t got = recv(socket->fd, socket->receive + socket->held, room, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            Shutdown(socket, 1);
            CloseProcessing(socket);
            return;
        }
        if (got == 0) {
            // The peer closed, or the owner left the buffer full.
            Shutdown(socket, 1);
            CloseProcessing(socket);
            return;
        }
        socket->held += (u32)got;
        ExeSocketReceiveNote note = {0, 0, socket->receive, socket->held, 0};
        u32 result = socket->notify(socket, EXE_SOCKET_RECEIVED, &note, &socket->user);
        if (note.consumed >= socket->held) {
            socket->held = 0;
        } else if (note.consumed) {
            memmove(socket->receive, socket->receive + note.consumed, socket->held - note.consumed);
            socket->held -= note.consumed;
        }
        if (result == 0) {
            Shutdown(socket, 0);
            return;
        }
    }
}

void WriteEvent(ExeSocket* socket) {
    u32 flags = socket->flags.load();
    if (!(flags & SOCK_CONNECTED) || (flags & SOCK_CLOSED)) return;
    u32 failed = 0;
    OsLockEnter(&socket->lock);
    u32 count = UnsentCount(socket);
    if (count) {
        ssize_t sent =
            send(socket->fd, socket->unsent.data + socket->unsentStart, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failed = 1;
            sent = 0;
        }
        if ((u32)sent >= count) {
            socket->unsent.FreeStorage();
            socket->unsentStart = 0;
        } else {
            socket->unsentStart += (u32)sent;
        }
    }
    socket->wantWrite.store(UnsentCount(socket) != 0);
    OsLockLeave(&socket->lock);
    if (failed) {
        Shutdown(socket, 1);
        CloseProcessing(socket);
    }
}

// Runs one event on the record registered under (message, fd).
void SocketEvent(u32 message, int fd, u32 event) {
    OsLockEnter(&s_tableLock);
    ExeSocket* socket = FindByEvent(message, fd);
    if (socket) BeginWork(socket);
    OsLockLeave(&s_tableLock);
    if (!socket) return;
    switch (event) {
    case EVENT_READ:
        ReceiveEvent(socket);
        break;
    case EVENT_WRITE:
        WriteEvent(socket);
        break;
    case EVENT_CONNECT:
        ConnectCheck(socket);
        break;
    case EVENT_CLOSE:
        CloseProcessing(socket);
        break;
    default:
        break;
    }
    EndWork(socket);
}

void HandleMessage(const W9xSockMsg* msg) {
    if (msg->message >= WM_SOCK_EVENT_FIRST && msg->message <= WM_SOCK_EVENT_LAST) {
        SocketEvent(msg->message, (int)msg->wParam, msg->lParam & 0xFFFF);
        return;
    }
    if (msg->message != WM_SOCK_CONNECT_CHECK && msg->message != WM_SOCK_CONFIRM) return;
    OsLockEnter(&s_tableLock);
    ExeSocket* socket = FindById(msg->lParam);
    if (socket) BeginWork(socket);
    OsLockLeave(&s_tableLock);
    if (!socket) return;
    if (msg->message == WM_SOCK_CONNECT_CHECK)
        ConnectCheck(socket);
    else
        DeliverConfirmations(socket);
    EndWork(socket);
}

// ---- the thread ----

u32 SocketThreadMain(ExeThreadRecord* record) {
    (void)record;
    OsLockEnter(&s_tableLock);
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) ExeAssertFormat("CreateWindow %#x", (u32)errno);
    pthread_mutex_lock(&s_queueLock);
    s_wakeFd = wake;
    s_window = 1;
    pthread_mutex_unlock(&s_queueLock);
    pthread_mutex_lock(&s_readyMutex);
    s_ready = 1;
    pthread_cond_broadcast(&s_readyCond);
    pthread_mutex_unlock(&s_readyMutex);
    OsLockLeave(&s_tableLock);

    Array<pollfd> fds;
    Array<W9xPollKey> keys;
    for (;;) {
        // Posted messages first, in order.
        u32 quit = 0;
        for (;;) {
            pthread_mutex_lock(&s_queueLock);
            if (!s_sockQueue.count) {
                pthread_mutex_unlock(&s_queueLock);
                break;
            }
            W9xSockMsg msg = s_sockQueue.data[0];
            s_sockQueue.RemoveAt(0);
            pthread_mutex_unlock(&s_queueLock);
            if (msg.message == WM_SOCK_CLOSE) {
                quit = 1;
                break;
            }
            HandleMessage(&msg);
        }
        if (quit) break;

        fds.Truncate(0);
        keys.Truncate(0);
        pollfd wakeFd = {wake, POLLIN, 0};
        W9xPollKey none = {0, -1, 0};
        fds.Add(wakeFd);
        keys.Add(none);
        OsLockEnter(&s_tableLock);
        for (u32 i = 0; i < s_sockTable.count; i++) {
            const W9xSockEntry* entry = &s_sockTable.data[i];
            ExeSocket* socket = entry->record;
            if (entry->fd < 0 || !socket->watched.load()) continue;
            u32 connected = (socket->flags.load() & SOCK_CONNECTED) != 0;
            short events = POLLOUT;
            if (connected) events = (short)(POLLIN | POLLRDHUP | (socket->wantWrite.load() ? POLLOUT : 0));
            pollfd p = {entry->fd, events, 0};
            W9xPollKey key = {entry->message, entry->fd, connected};
            fds.Add(p);
            keys.Add(key);
        }
        OsLockLeave(&s_tableLock);

        int ready = poll(fds.data, fds.count, -1);
        if (ready <= 0) continue;
        if (fds.data[0].revents) {
            u64 value;
            while (read(wake, &value, sizeof(value)) > 0) {
            }
        }
        for (u32 i = 1; i < fds.count; i++) {
            short revents = fds.data[i].revents;
            if (!revents || (revents & POLLNVAL)) continue;
            const W9xPollKey key = keys.data[i];
            if (!key.connected) {
                if (revents & (POLLOUT | POLLERR | POLLHUP)) SocketEvent(key.message, key.fd, EVENT_CONNECT);
                continue;
            }
            if (revents & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) SocketEvent(key.message, key.fd, EVENT_READ);
            if (revents & POLLOUT) SocketEvent(key.message, key.fd, EVENT_WRITE);
        }
    }

    pthread_mutex_lock(&s_queueLock);
    close(wake);
    s_wakeFd = -1;
    s_window = 0;
    s_sockQueue.FreeStorage();
    pthread_mutex_unlock(&s_queueLock);
    fds.FreeStorage();
    keys.FreeStorage();
    return 0;
}

// Starts the socket thread when it does not run and waits until it takes messages.
void W9xSocketWindow() {
    OsLockEnter(&s_tableLock);
    if (!s_thread) {
        ED_ASSERT(!s_readyExists, "W9xSocket", __LINE__);
        s_readyExists = 1;
        pthread_mutex_lock(&s_readyMutex);
        s_ready = 0;
        pthread_mutex_unlock(&s_readyMutex);
        s_thread = ExeThreadCreate(SocketThreadMain, 0, u"W9xSock");
    }
    OsLockLeave(&s_tableLock);
    pthread_mutex_lock(&s_readyMutex);
    while (!s_ready) pthread_cond_wait(&s_readyCond, &s_readyMutex);
    pthread_mutex_unlock(&s_readyMutex);
}

}  // namespace

void W9xSocketShutdown() {
    OsLockEnter(&s_tableLock);
    pthread_mutex_lock(&s_queueLock);
    if (s_window) {
        W9xSockMsg msg = {WM_SOCK_CLOSE, 0, 0};
        s_sockQueue.Add(msg);
        WakeLocked();
        s_window = 0;  // later posts are dropped
    }
    pthread_mutex_unlock(&s_queueLock);
    ExeThreadHandle* thread = s_thread;
    if (thread) {
        s_thread = nullptr;
        OsLockLeave(&s_tableLock);
        ExeThreadJoin(thread);
        OsLockEnter(&s_tableLock);
    }
    s_readyExists = 0;
    pthread_mutex_lock(&s_readyMutex);
    s_ready = 0;
    pthread_mutex_unlock(&s_readyMutex);
    OsLockLeave(&s_tableLock);
}

// ---- table slots ----

namespace {

u32 Connect(u32* socketId, const void* address, ExeSocketNotifyProc notify, uintptr_t user,
            const void* bytes, u32 count, u32 ignored1, u32 ignored2, u32 ignored3, u32 sendBuffer,
            u32 receiveBuffer) {
    (void)ignored1;
    (void)ignored2;
    (void)ignored3;
    ED_ASSERT(address, "W9xSocket", __LINE__);
    ED_ASSERT(notify, "W9xSocket", __LINE__);
    W9xSocketWindow();

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    u32 createError = fd < 0 ? WsaFromErrno(errno) : 0;
    if (fd >= 0) {
        int size = (int)sendBuffer;
        if (sendBuffer) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        size = (int)receiveBuffer;
        if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }

    void* block = MemAlloc(sizeof(ExeSocket), MEM_FLAG_ZERO, "W9xSocket", __LINE__);
    ExeSocket* socket = new (block) ExeSocket();
    OsLockInit(&socket->lock);
    socket->requests.SetLinkOffset(offsetof(W9xSockRequest, link));
    socket->unsent.growStep = 256;
    socket->notify = notify;
    socket->fd = fd;
    socket->held = 0;
    socket->user = 0;

    OsLockEnter(&s_tableLock);
    if (++s_idCounter == 0) s_idCounter = 1;
    socket->id = s_idCounter;
    socket->message = (s_messageCounter & 0x3FFF) | 0x8000;
    s_messageCounter++;
    if (s_sockTable.growStep == 0 || s_sockTable.capacity == 0) s_sockTable.growStep = 12;
    W9xSockEntry entry = {socket->id, fd, socket->message, socket, notify};
    s_sockTable.Add(entry);
    OsLockLeave(&s_tableLock);
    if (socketId) *socketId = socket->id;

    W9xSockRequest* request =
        (W9xSockRequest*)MemAlloc(sizeof(W9xSockRequest), MEM_FLAG_ZERO, "W9xSocket", __LINE__);
    request->kind = REQUEST_CONNECT;
    request->user = user;
    request->firstByte = (bytes && count) ? *(const u8*)bytes : 0;
    OsLockEnter(&socket->lock);
    socket->requests.LinkLast(request);
    OsLockLeave(&socket->lock);

    // Not connected yet: the initial bytes wait in the unsent buffer.
    if (bytes && count) Send(socket, bytes, count);

    u32 result = createError;
    if (fd >= 0) {
        sockaddr_in to;
        memcpy(&to, address, sizeof(to));
        int rc;
        do {
            rc = connect(fd, (const sockaddr*)&to, sizeof(to));
        } while (rc != 0 && errno == EINTR);
        result = rc == 0 ? 0 : WsaFromErrno(errno);
    }
    socket->watched.store(1);
    // A connect that failed at once (or a socket that could not be made) is reported by a
    // connect check on the socket thread, like every other failure.
    if (result != 0 && result != W9X_WSAEWOULDBLOCK) {
        OsLockEnter(&s_tableLock);
        PostMsg(WM_SOCK_CONNECT_CHECK, 0, socket->id);
        OsLockLeave(&s_tableLock);
    }
    WakeThread();
    return result;
}

void AbortConnects(ExeSocketNotifyProc notify, u32 socketId) {
    OsLockEnter(&s_tableLock);
    if (socketId) {
        PostMsg(WM_SOCK_CONNECT_CHECK, 0, socketId);
    } else {
        for (u32 i = 0; i < s_sockTable.count; i++)
            if (s_sockTable.data[i].notify == notify) PostMsg(WM_SOCK_CONNECT_CHECK, 0, s_sockTable.data[i].id);
    }
    OsLockLeave(&s_tableLock);
}

u32 Send(ExeSocket* socket, const void* bytes, u32 count) {
    ED_ASSERT(socket, "W9xSocket", __LINE__);
    if (socket->flags.load() & SOCK_CLOSED) return 0;
    if (!count) return 1;
    const u8* data = (const u8*)bytes;
    u32 wake = 0;
    OsLockEnter(&socket->lock);
    u32 sent = 0;
    if ((socket->flags.load() & SOCK_CONNECTED) && UnsentCount(socket) == 0 && socket->fd >= 0) {
        ssize_t n = send(socket->fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = n > 0 ? (u32)n : 0;
    }
    if (sent < count) {
        u32 rest = count - sent;
        AppendUnsent(socket, data + sent, rest);
        socket->wantWrite.store(1);
        wake = 1;
    }
    OsLockLeave(&socket->lock);
    if (wake) WakeThread();
    return 1;
}

u32 SendConfirm(ExeSocket* socket, const void* bytes, u32 count, uintptr_t user) {
    u32 result = Send(socket, bytes, count);
    if (result != 1) return result;
    W9xSockRequest* request =
        (W9xSockRequest*)MemAlloc(sizeof(W9xSockRequest), MEM_FLAG_ZERO, "W9xSocket", __LINE__);
    request->kind = REQUEST_CONFIRM;
    request->user = user;
    request->data = bytes;
    request->count = count;
    OsLockEnter(&socket->lock);
    socket->requests.LinkLast(request);
    OsLockLeave(&socket->lock);
    OsLockEnter(&s_tableLock);
    PostMsg(WM_SOCK_CONFIRM, 0, socket->id);
    OsLockLeave(&s_tableLock);
    return 1;
}

void Shutdown(ExeSocket* socket, u32 postClose) {
    ED_ASSERT(socket, "W9xSocket", __LINE__);
    if (socket->fd >= 0) shutdown(socket->fd, SHUT_RDWR);
    if (postClose) PostMsg(socket->message, (uintptr_t)socket->fd, EVENT_CLOSE);
}

void SockDestroy(ExeSocket* socket) {
    ED_ASSERT(socket, "W9xSocket", __LINE__);
    OsLockEnter(&s_tableLock);
    u32 flags = socket->flags.load();
    if ((flags & SOCK_CONNECTED) && !(flags & SOCK_CLOSED)) {
        OsLockLeave(&s_tableLock);
        EdAssertFail("!(connected && !closed)", "W9xSocket", __LINE__);
    }
    RemoveEntries(socket);
    if (s_busy == socket) {
        socket->destroyPending = 1;
        OsLockLeave(&s_tableLock);
        return;
    }
    OsLockLeave(&s_tableLock);
    SockFreeRecord(socket);
}

void SetDelay(ExeSocket* socket, u32 on) {
    ED_ASSERT(socket, "W9xSocket", __LINE__);
    int noDelay = on ? 0 : 1;
    if (socket->fd >= 0) setsockopt(socket->fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

}  // namespace

void W9xSocketFillTable(ExeIoTable* table) {
    table->socketConnect = Connect;
    table->socketAbortConnects = AbortConnects;
    table->socketSend = Send;
    table->socketSendConfirm = SendConfirm;
    table->socketShutdown = Shutdown;
    table->socketClose = SockDestroy;
    table->socketSetDelay = SetDelay;
}
