// The socket back end against loopback peers that the tests start: connect with initial
// bytes, received bytes and partial consumption, orderly close, reset, refused connects,
// aborted connects, unsent bytes kept in order, send confirmations and refusal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Exe/W9xSock.h"

namespace {

// ---- the peer side ----

struct Listener {
    // Stays -1 until a socket is made, so the destructor closes only what was opened.
    int fd = -1;
    ExeAddress address{};
    ~Listener() {
        if (fd >= 0) close(fd);
    }
};

// Binds to the loopback address with port 0, so the system picks a free port, and reads the chosen
// port back with getsockname. A failed ASSERT leaves only this function, not the test that called
// it.
void Listen(Listener* l, int backlog = 16) {
    l->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(l->fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(l->fd, (sockaddr*)&a, sizeof(a)));
    socklen_t n = sizeof(a);
    ASSERT_EQ(0, getsockname(l->fd, (sockaddr*)&a, &n));
    ASSERT_EQ(0, listen(l->fd, backlog));
    // Relies on ExeAddress being at least as large as sockaddr_in and starting with the same
    // layout; Stall casts it back the same way.
    memcpy(&l->address, &a, sizeof(a));
}

// Gives -1 when nobody connects in time, so a failed connect ends the test instead of hanging it
// in accept.
int AcceptWithin(int listenFd, int ms) {
    pollfd p = {listenFd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Reads until n bytes arrived, the peer closed or ms passed.
std::string ReadBytes(int fd, size_t n, int ms) {
    std::string out;
    // One deadline covers all the reads, so bytes that trickle in cannot extend the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) != 1) break;
        char buf[65536];
        // Never asks for more than is still missing, so later bytes stay in the system for the
        // next call.
        size_t want = n - out.size() < sizeof(buf) ? n - out.size() : sizeof(buf);
        ssize_t got = recv(fd, buf, want, 0);
        if (got <= 0) break;
        out.append(buf, (size_t)got);
    }
    return out;
}

// 1 when the peer's side sees the end of the stream (or a reset) within ms.
bool SeesEnd(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char c;
    // 0 is an orderly end and -1 a reset. If data is waiting instead, one byte of it is consumed
    // and the answer is false.
    return recv(fd, &c, 1, 0) <= 0;
}

void SendAll(int fd, const std::string& s) { ASSERT_EQ((ssize_t)s.size(), send(fd, s.data(), s.size(), MSG_NOSIGNAL)); }

// ---- the client side: what the notify procedure saw ----

enum Consume { CONSUME_ALL, CONSUME_ALL_BUT_LAST, CONSUME_NONE };

// What one connection reported, shared by the socket thread, which writes it in SockNotify, and
// the test, which waits on it. The mutex guards the recorded part. The settings from consume down
// are read without it in places, so set them before connecting. The object's address is the
// connection's user value, so it must outlive the last notification.
struct Client {
    std::mutex m;
    std::condition_variable cv;
    std::vector<u32> codes;
    ExeSocket* socket = nullptr;
    ExeSocketConnectNote connectNote{};
    std::string consumed;
    // Every receive buffer as it was shown, including bytes left unconsumed and so shown again.
    std::vector<std::string> views;
    std::vector<ExeSocketSendNote> confirmations;
    Consume consume = CONSUME_ALL;
    // Returned from the connected notification; 0 refuses the connection.
    u32 connectResult = 1;
    std::string sendOnConnect;
    // When false, the socket stays valid after the closed notification and the test itself must
    // call ExeSocketClose.
    bool destroyOnClose = true;
    bool destroyOnConnect = false;
    bool confirmOnConnect = false;

    // Takes no lock, so the caller must hold the mutex or be a WaitFor condition.
    size_t Count(u32 code) {
        size_t n = 0;
        for (u32 c : codes) n += c == code;
        return n;
    }
    // The condition runs with the mutex held and must not lock it again. False means that the time
    // ran out.
    bool WaitFor(const std::function<bool()>& pred, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
    }
    bool WaitCode(u32 code, int ms = 5000) {
        return WaitFor([&] { return Count(code) > 0; }, ms);
    }
};

// The notification procedure of the tests. The two connect outcomes carry the Client in their
// note; it is stored in the user word, and later notifications find it there. It first acts on the
// socket as the settings ask, then records the event.
u32 SockNotify(ExeSocket* socket, u32 code, void* notification, uintptr_t* userWord) {
    Client* c;
    if (code == EXE_SOCKET_CONNECTED || code == EXE_SOCKET_CONNECT_FAILED) {
        c = (Client*)((ExeSocketConnectNote*)notification)->user;
        *userWord = (uintptr_t)c;
    } else {
        c = (Client*)*userWord;
    }
    // Sends and destroys from inside the notification, as owners do (the settings they read
    // do not change once the connect has started).
    if (code == EXE_SOCKET_CONNECTED) {
        if (!c->sendOnConnect.empty()) {
            EXPECT_EQ(1u, ExeSocketSend(socket, c->sendOnConnect.data(), (u32)c->sendOnConnect.size()));
        }
        if (c->confirmOnConnect) {
            // The user value 33 lets the confirmation test tell this send from its own.
            EXPECT_EQ(1u, ExeIoGetTable()->socketSendConfirm(socket, "cc", 2, 33));
        }
        if (c->destroyOnConnect) ExeSocketClose(socket);
    }
    // After this the pointer may only be compared or stored, not used for another call.
    if (code == EXE_SOCKET_CLOSED && c->destroyOnClose) ExeSocketClose(socket);
    // Recorded and announced under the lock: once a waiter sees the code, the client may go.
    std::lock_guard<std::mutex> lock(c->m);
    u32 result = 1;
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED:
        // A failed connect has no socket to hand over, only the note.
        EXPECT_EQ(nullptr, socket);
        c->connectNote = *(ExeSocketConnectNote*)notification;
        break;
    case EXE_SOCKET_CONNECTED:
        c->socket = socket;
        c->connectNote = *(ExeSocketConnectNote*)notification;
        result = c->connectResult;
        break;
    case EXE_SOCKET_RECEIVED: {
        auto* note = (ExeSocketReceiveNote*)notification;
        // The bytes are copied out, so the test can look at them after the notification has
        // returned.
        std::string view((const char*)note->buffer, note->held);
        c->views.push_back(view);
        // With CONSUME_ALL_BUT_LAST a view of "abcdef" takes 5 and leaves the "f". That mode needs
        // at least one held byte, as 0 - 1 would wrap.
        u32 take = c->consume == CONSUME_ALL ? note->held
                 : c->consume == CONSUME_ALL_BUT_LAST ? note->held - 1 : 0;
        c->consumed += view.substr(0, take);
        // Tells the socket how many bytes to drop from the front; the rest is shown again with the
        // next arrival.
        note->consumed = take;
        break;
    }
    case EXE_SOCKET_SEND_CONFIRMED:
        c->confirmations.push_back(*(ExeSocketSendNote*)notification);
        break;
    }
    c->codes.push_back(code);
    c->cv.notify_all();
    return result;
}

// Behaves like SockNotify but has another address, which is what ExeSocketAbortConnects selects
// by.
u32 OtherNotify(ExeSocket* socket, u32 code, void* notification, uintptr_t* userWord) {
    return SockNotify(socket, code, notification, userWord);
}

// Starts a connect with the Client as user value and returns the immediate result. The socket id
// must be set whatever the result, even when no system socket could be made.
u32 Connect(Client* c, const ExeAddress& to, const std::string& initial = "", u32* id = nullptr,
            ExeSocketNotifyProc proc = SockNotify) {
    u32 socketId = 0;
    u32 r = ExeSocketConnect(&socketId, &to, proc, 0, (uintptr_t)c, initial.empty() ? nullptr : initial.data(),
                             (u32)initial.size(), 0, 0, 0, 0);
    EXPECT_NE(0u, socketId);
    if (id) *id = socketId;
    return r;
}

// A listener whose accept queue is full: further connects stay under way.
struct Stalled {
    Listener l;
    int filler = -1;
    ~Stalled() {
        if (filler >= 0) close(filler);
    }
};

// With a backlog of 0 the one filler connection, which nobody accepts, takes up the queue. The
// connect does not block, so the poll waits until the filler is really established; only then do
// later connects hang.
void Stall(Stalled* s) {
    Listen(&s->l, 0);
    s->filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(s->filler, (const sockaddr*)&s->l.address, sizeof(sockaddr_in));
    pollfd p = {s->filler, POLLOUT, 0};
    ASSERT_EQ(1, poll(&p, 1, 2000));
}

// ---- tests ----

// Every test leaves the socket thread stopped, as the process's shut-down does.
class W9xSockTest : public ::testing::Test {
protected:
    // Runs when the test body's locals are already gone, so a test should see its Client's last
    // notification before it returns.
    void TearDown() override { W9xSocketShutdown(); }
};

TEST_F(W9xSockTest, InitialBytesGoFirstThenReceiveAndOrderlyClose) {
    Listener l;
    Listen(&l);
    Client c;
    c.sendOnConnect = "+sent-on-connect";
    u32 r = Connect(&c, l.address, "HELLO");
    // Both values mean that the connect is under way: finished at once or still pending.
    EXPECT_TRUE(r == 0 || r == W9X_WSAEWOULDBLOCK) << r;
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    EXPECT_EQ((uintptr_t)&c, c.connectNote.user);
    EXPECT_EQ((u32)'H', c.connectNote.firstByte);
    EXPECT_EQ(0, ExeAddrCompare(&l.address, &c.connectNote.peer));
    EXPECT_EQ(EXE_ADDR_FAMILY_INET, c.connectNote.peer.family);
    EXPECT_EQ(1u, ExeSocketSend(c.socket, "+later", 6));
    // Fixes the order: initial bytes, then those sent inside the connected notification, then
    // those sent afterwards from the test's thread.
    std::string expect = "HELLO+sent-on-connect+later";
    EXPECT_EQ(expect, ReadBytes(peer, expect.size(), 5000));

    SendAll(peer, "from the peer");
    // Waits for the total of 13 bytes rather than for one notification, since TCP may deliver them
    // in pieces.
    ASSERT_TRUE(c.WaitFor([&] { return c.consumed.size() == 13; }));
    EXPECT_EQ("from the peer", c.consumed);

    close(peer);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    std::lock_guard<std::mutex> lock(c.m);
    EXPECT_EQ(1u, c.Count(EXE_SOCKET_CONNECTED));
    EXPECT_EQ(1u, c.Count(EXE_SOCKET_CLOSED));
    EXPECT_EQ(EXE_SOCKET_CLOSED, c.codes.back());
}

TEST_F(W9xSockTest, UnconsumedBytesComeBackAtTheBufferStart) {
    Listener l;
    Listen(&l);
    Client c;
    c.consume = CONSUME_ALL_BUT_LAST;
    c.destroyOnClose = false;
    Connect(&c, l.address);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    SendAll(peer, "abcdef");
    // Five of the six bytes are taken and "f" stays behind.
    ASSERT_TRUE(c.WaitFor([&] { return c.consumed.size() == 5; }));
    SendAll(peer, "gh");
    // The next view is "fgh", of which "f" and "g" are taken, so the total reaches 7.
    ASSERT_TRUE(c.WaitFor([&] { return c.consumed.size() == 7; }));
    {
        std::lock_guard<std::mutex> lock(c.m);
        EXPECT_EQ("abcdefg", c.consumed);
        // Each view starts with the byte the previous one left.
        for (size_t i = 1; i < c.views.size(); i++)
            EXPECT_EQ(c.views[i - 1].back(), c.views[i][0]) << i;
        EXPECT_EQ("fgh", c.views.back());
    }
    // Shutting down from this side also ends in a closed notification, and the peer sees the end
    // of the stream.
    ExeSocketShutdown(c.socket, 1);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    EXPECT_TRUE(SeesEnd(peer, 5000));
    // After the close notification the socket refuses bytes; its owner destroys it.
    EXPECT_EQ(0u, ExeSocketSend(c.socket, "x", 1));
    ExeSocketClose(c.socket);
    close(peer);
}

TEST_F(W9xSockTest, UndrainedFullBufferEndsTheConnection) {
    Listener l;
    Listen(&l);
    Client c;
    c.consume = CONSUME_NONE;
    Connect(&c, l.address);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    // Nothing is consumed, so the held bytes grow until the buffer is full. The 100 bytes beyond
    // it find no room, and the connection is closed after a last view of exactly the buffer size.
    SendAll(peer, std::string(W9X_SOCKET_RECEIVE_BYTES + 100, 'z'));
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    EXPECT_TRUE(SeesEnd(peer, 5000));
    std::lock_guard<std::mutex> lock(c.m);
    ASSERT_FALSE(c.views.empty());
    EXPECT_EQ((size_t)W9X_SOCKET_RECEIVE_BYTES, c.views.back().size());
    close(peer);
}

TEST_F(W9xSockTest, PeerResetClosesWithoutHarm) {
    Listener l;
    Listen(&l);
    Client c;
    c.destroyOnClose = false;  // this test sends until it sees the close
    Connect(&c, l.address);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    // Lingering for zero seconds makes close send a reset instead of an orderly end.
    linger hard = {1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    close(peer);
    // Sends into the reset connection must neither raise a signal nor fail the call.
    for (int i = 0; i < 20; i++) {
        // The reset arrives at some point during these sends: until it is noticed a send answers
        // 1, afterwards 0.
        u32 r = ExeSocketSend(c.socket, "data", 4);
        if (r == 0) break;  // already closed
        usleep(1000);
    }
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    EXPECT_EQ(0u, ExeSocketSend(c.socket, "late", 4));
    ExeSocketClose(c.socket);
    std::lock_guard<std::mutex> lock(c.m);
    EXPECT_EQ(1u, c.Count(EXE_SOCKET_CLOSED));
}

TEST_F(W9xSockTest, RefusedConnectFailsOnceWithTheUserValue) {
    ExeAddress to;
    {
        // Closing this listener at the end of the block leaves an address that was valid a moment
        // ago but refuses connects.
        Listener gone;
        Listen(&gone);
        to = gone.address;
    }  // nothing listens there any more
    Client c;
    Connect(&c, to, "Q");
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECT_FAILED));
    // Leaves time for a wrong second notification to arrive before the count is checked.
    usleep(20000);
    std::lock_guard<std::mutex> lock(c.m);
    EXPECT_EQ(1u, c.codes.size());
    EXPECT_EQ((uintptr_t)&c, c.connectNote.user);
    EXPECT_EQ((u32)'Q', c.connectNote.firstByte);
    ExeAddress zero{};
    // The peer address is filled in only for a connect that succeeds; here it has to be all zero.
    EXPECT_EQ(0, memcmp(&zero, &c.connectNote.peer, sizeof(zero)));
}

TEST_F(W9xSockTest, SocketThatCannotBeMadeFailsOnTheSocketThread) {
    Listener l;
    Listen(&l);
    Client warm;  // the socket thread is running before descriptors run out
    Connect(&warm, l.address);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(warm.WaitCode(EXE_SOCKET_CONNECTED));
    close(peer);
    // This connection must be over before the free descriptor is looked up, or one released later
    // would leave a usable number below the limit.
    ASSERT_TRUE(warm.WaitCode(EXE_SOCKET_CLOSED));
    // dup returns the lowest free descriptor. If that is 7, then 0 to 6 are in use, and a limit of
    // 7 lets no new one be opened.
    int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    rlimit tight = saved;
    tight.rlim_cur = (rlim_t)lowest;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tight));
    Client c;
    u32 r = Connect(&c, l.address, "x");
    // Restored before any check, so that a failing check cannot leave the process without
    // descriptors.
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
    EXPECT_EQ(10024u, r);  // too many open sockets
    // The error comes back from the call and is also reported through the notification, exactly
    // once.
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECT_FAILED));
    usleep(20000);
    std::lock_guard<std::mutex> lock(c.m);
    EXPECT_EQ(1u, c.codes.size());
    EXPECT_EQ((u32)'x', c.connectNote.firstByte);
}

TEST_F(W9xSockTest, AbortFailsConnectingSocketsOfTheProcedureOnly) {
    Stalled s;
    Stall(&s);
    Listener open;
    Listen(&open);

    Client done;  // connected: the abort finds nothing to do
    Connect(&done, open.address);
    int peer = AcceptWithin(open.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(done.WaitCode(EXE_SOCKET_CONNECTED));

    // The first two use SockNotify and the other two OtherNotify, and all four hang on the full
    // queue.
    Client a, b, other, single;
    u32 singleId = 0;
    Connect(&a, s.l.address);
    Connect(&b, s.l.address);
    Connect(&other, s.l.address, "", nullptr, OtherNotify);
    Connect(&single, s.l.address, "", &singleId, OtherNotify);

    // An id of 0 means every connecting socket of the given procedure; a nonzero id, as for the
    // single one below, picks just that socket.
    ExeSocketAbortConnects(SockNotify, 0);
    ASSERT_TRUE(a.WaitCode(EXE_SOCKET_CONNECT_FAILED));
    ASSERT_TRUE(b.WaitCode(EXE_SOCKET_CONNECT_FAILED));
    ExeSocketAbortConnects(OtherNotify, singleId);
    ASSERT_TRUE(single.WaitCode(EXE_SOCKET_CONNECT_FAILED));
    usleep(20000);
    {
        std::lock_guard<std::mutex> la(a.m);
        EXPECT_EQ(1u, a.codes.size());
        std::lock_guard<std::mutex> lb(b.m);
        EXPECT_EQ(1u, b.codes.size());
        std::lock_guard<std::mutex> lo(other.m);
        // This one shares its procedure with the aborted single socket but has another id, so it
        // must have heard nothing yet.
        EXPECT_TRUE(other.codes.empty());
        std::lock_guard<std::mutex> ld(done.m);
        EXPECT_EQ(std::vector<u32>{EXE_SOCKET_CONNECTED}, done.codes);
    }
    // Also ends the last pending connect before its Client goes out of scope.
    ExeSocketAbortConnects(OtherNotify, 0);
    ASSERT_TRUE(other.WaitCode(EXE_SOCKET_CONNECT_FAILED));

    // The connected socket still works.
    EXPECT_EQ(1u, ExeSocketSend(done.socket, "ok", 2));
    EXPECT_EQ("ok", ReadBytes(peer, 2, 5000));
    close(peer);
    ASSERT_TRUE(done.WaitCode(EXE_SOCKET_CLOSED));
}

TEST_F(W9xSockTest, DestroyFromTheConnectNotificationIsQuiet) {
    Listener l;
    Listen(&l);
    Client c;
    c.destroyOnConnect = true;
    Connect(&c, l.address, "never sent");
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    // The socket is gone: the peer sees the end, no initial bytes, no further notification.
    EXPECT_EQ("", ReadBytes(peer, 10, 5000));
    usleep(20000);
    std::lock_guard<std::mutex> lock(c.m);
    // Closing the socket from inside its own connected notification must not bring a closed
    // notification after it.
    EXPECT_EQ(std::vector<u32>{EXE_SOCKET_CONNECTED}, c.codes);
    close(peer);
}

TEST_F(W9xSockTest, BytesThatWouldBlockStayInOrder) {
    Listener l;
    Listen(&l);
    Client c;
    c.destroyOnClose = false;
    u32 socketId = 0;
    // Small system buffers so that direct sends block early.
    ExeSocketConnect(&socketId, &l.address, SockNotify, 0, (uintptr_t)&c, nullptr, 0, 0, 0, 4096, 4096);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    std::string all;
    // Sends 2000 chunks of 600 bytes, 1.2 million in all, while the peer reads nothing, so most of
    // them have to be queued on this side.
    for (u32 i = 0; i < 2000; i++) {
        char chunk[600];
        // Each chunk starts 7 higher than the one before (0, 7, 14), so swapped or lost chunks
        // change the result.
        for (u32 j = 0; j < sizeof(chunk); j++) chunk[j] = (char)((i * 7 + j) & 0xFF);
        all.append(chunk, sizeof(chunk));
        // A send counts as accepted even when the system takes none of it at that moment.
        ASSERT_EQ(1u, ExeSocketSend(c.socket, chunk, sizeof(chunk)));
    }
    std::string got = ReadBytes(peer, all.size(), 20000);
    EXPECT_EQ(all.size(), got.size());
    // Compared as a plain truth value, so a failure does not print both long strings.
    EXPECT_TRUE(all == got);
    ExeSocketShutdown(c.socket, 1);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    ExeSocketClose(c.socket);
    close(peer);
}

TEST_F(W9xSockTest, SendConfirmationsArriveInOrder) {
    const ExeIoTable* table = ExeIoGetTable();
    ASSERT_NE(nullptr, table->socketSendConfirm);
    Listener l;
    Listen(&l);
    Client c;
    c.destroyOnClose = false;
    c.confirmOnConnect = true;  // asked before the connected bit is set
    Connect(&c, l.address);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    // Static, because the confirmation hands back the caller's own pointer, which is compared
    // below.
    static const char first[] = "one";
    static const char second[] = "two!";
    EXPECT_EQ(1u, table->socketSendConfirm(c.socket, first, 3, 11));
    EXPECT_EQ(1u, table->socketSendConfirm(c.socket, second, 4, 22));
    // Two sends from here and the one made inside the connected notification.
    ASSERT_TRUE(c.WaitFor([&] { return c.confirmations.size() == 3; }));
    {
        std::lock_guard<std::mutex> lock(c.m);
        EXPECT_EQ(33u, c.confirmations[0].user);
        EXPECT_EQ(11u, c.confirmations[1].user);
        EXPECT_EQ((const void*)first, c.confirmations[1].data);
        EXPECT_EQ(3u, c.confirmations[1].count);
        EXPECT_EQ(22u, c.confirmations[2].user);
        EXPECT_EQ(4u, c.confirmations[2].count);
    }
    EXPECT_EQ("ccone" "two!", ReadBytes(peer, 9, 5000));
    ExeSocketShutdown(c.socket, 1);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    ExeSocketClose(c.socket);
    close(peer);
}

TEST_F(W9xSockTest, RefusingTheConnectionClosesIt) {
    Listener l;
    Listen(&l);
    Client c;
    // Refusing still gives a full pair of notifications, connected and then closed, and the closed
    // one destroys the socket as usual.
    c.connectResult = 0;
    Connect(&c, l.address);
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    EXPECT_TRUE(SeesEnd(peer, 5000));
    usleep(20000);
    std::lock_guard<std::mutex> lock(c.m);
    EXPECT_EQ((std::vector<u32>{EXE_SOCKET_CONNECTED, EXE_SOCKET_CLOSED}), c.codes);
    close(peer);
}

TEST_F(W9xSockTest, ThreadStopsAndStartsAgain) {
    Listener l;
    Listen(&l);
    // Stopping is allowed before this test has connected anything; the connect below must then
    // start the thread by itself.
    W9xSocketShutdown();
    W9xSocketShutdown();  // a second stop finds nothing to do
    Client c;
    Connect(&c, l.address, "again");
    int peer = AcceptWithin(l.fd, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CONNECTED));
    EXPECT_EQ("again", ReadBytes(peer, 5, 5000));
    close(peer);
    ASSERT_TRUE(c.WaitCode(EXE_SOCKET_CLOSED));
    // TearDown stops it once more, which relies on a repeated stop doing nothing.
    W9xSocketShutdown();
}

}  // namespace
