// End to end against an independent server: a Python script (peer/msg_peer.py) with its own
// big-integer arithmetic and RC4 listens on loopback, performs the handshake with a client
// connection over the socket back end, checks every byte the client sends and answers with
// messages cut into many small segments.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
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
#include "Net/Msg/MsgConn.h"

extern char** environ;

namespace {

typedef std::vector<u8> Bytes;

enum : u32 { PEER_PROTO = 0x53 };

// What the client sends.
const u32 kHello[] = {1, MsgField(0, 0, 0), MsgField(7, 1, 16), MsgField(11, 0, 300), MsgField(6, 0, 0),
                      MsgField(12, 0, 4), MsgField(4, 0, 2)};
const u32 kBulk[] = {2, MsgField(5, 0, 400)};
const u32 kBye[] = {3};
// What the server sends.
const u32 kGreeting[] = {0x10, MsgField(0, 0, 0), MsgField(7, 1, 32)};
const u32 kData[] = {0x11, MsgField(11, 0, 4000), MsgField(6, 0, 0)};
const u32 kPairs[] = {0x12, MsgField(12, 0, 5), MsgField(2, 0, 0)};
const u32 kDone[] = {0x13};

struct Session {
    std::mutex m;
    std::condition_variable cv;
    MsgConn* conn = nullptr;
    bool connected = false;
    bool established = false;
    bool closed = false;
    bool done = false;
    std::vector<u32> notices;
    std::vector<Bytes> records;

    bool WaitFor(const std::function<bool()>& pred, int ms = 30000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
    }
};

Session* g_session = nullptr;
Bytes g_params;

int Keep(void* record, void* user, u32 bytes) {
    Session* s = (Session*)user;
    const u8* r = (const u8*)record;
    s->records.push_back(Bytes(r, r + bytes));
    return 1;
}
int OnGreeting(void* record, void* user) { return Keep(record, user, 4 + 4 + 64); }
int OnData(void* record, void* user) { return Keep(record, user, 4 + 4 + 4000); }
int OnPairs(void* record, void* user) { return Keep(record, user, 4 + 4 + 5 * 8); }
int OnDone(void* record, void* user) {
    ((Session*)user)->done = true;
    return Keep(record, user, 4);
}

// The handshake's outcome, on the socket thread with the session lock held.
int OnHandshake(void* user, u32 value) {
    Session* s = (Session*)user;
    if (value == 0) {
        s->established = true;
    } else {
        s->notices.push_back(value);
    }
    return 1;
}

u32 Notify(ExeSocket* socket, u32 code, void* notification, uintptr_t* userWord) {
    Session* s = g_session;
    u32 result = 1;
    std::lock_guard<std::mutex> lock(s->m);
    switch (code) {
    case EXE_SOCKET_CONNECTED:
        s->connected = true;
        s->conn = MsgConnCreate(socket, PEER_PROTO, OnHandshake, (u32)g_params.size(), g_params.data(), 0, nullptr);
        result = s->conn ? 1 : 0;
        break;
    case EXE_SOCKET_RECEIVED: {
        auto* note = (ExeSocketReceiveNote*)notification;
        note->consumed = note->held;
        result = s->conn ? (u32)MsgConnReceive(s->conn, note->buffer, note->held, s) : 0;
        break;
    }
    case EXE_SOCKET_CLOSED:
        s->closed = true;
        // The owner destroys the socket with its connection.
        if (s->conn) {
            MsgConnDestroy(s->conn, 1, 0);
            s->conn = nullptr;
        } else {
            ExeSocketClose(socket);
        }
        break;
    default:
        break;
    }
    (void)userWord;
    s->cv.notify_all();
    return result;
}

// ---- the peer process ----

struct Peer {
    pid_t pid = -1;
    int out = -1;
    std::string text;
    ~Peer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    // Reads the peer's output until a line is complete or ms pass.
    std::string ReadLine(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl = text.find('\n');
            if (nl != std::string::npos) {
                std::string line = text.substr(0, nl);
                text.erase(0, nl + 1);
                return line;
            }
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0) return "";
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, left) != 1) return "";
            char buf[4096];
            ssize_t n = read(out, buf, sizeof(buf));
            if (n <= 0) return "";
            text.append(buf, (size_t)n);
        }
    }
    // The exit status, waiting up to ms; -1 on time-out.
    int Wait(int ms) {
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            usleep(10000);
        }
        return -1;
    }
};

std::string PeerScript() {
    // The folder is given by the build: __FILE__ can be relative to the build folder.
    return std::string(DM_MSG_PEER_DIR) + "/msg_peer.py";
}

bool StartPeer(Peer* peer, const char* mode, u16* port) {
    if (peer->out >= 0) close(peer->out);
    peer->out = -1;
    peer->text.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string script = PeerScript();
    // The system's interpreter when there is one: a version manager's shim in front of it
    // on the search path can take a second to start.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    char* argv[] = {(char*)python, (char*)script.c_str(), (char*)mode, nullptr};
    int rc = posix_spawnp(&peer->pid, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    peer->out = fds[0];
    if (rc != 0) {
        peer->pid = -1;
        return false;
    }
    std::string line = peer->ReadLine(30000);
    unsigned p = 0;
    char hex[300] = {};
    if (sscanf(line.c_str(), "PORT %u PARAMS %299s", &p, hex) != 2 || strlen(hex) != 272) {
        ADD_FAILURE() << "peer said: " << line;
        return false;
    }
    g_params.clear();
    for (int k = 0; k < 272; k += 2) g_params.push_back((u8)std::stoi(std::string(hex + k, 2), nullptr, 16));
    *port = (u16)p;
    return true;
}

class MsgPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const MsgOutFormat outs[] = {{kHello, 7}, {kBulk, 2}, {kBye, 1}};
        const MsgInFormat ins[] = {
            {kGreeting, 3, OnGreeting}, {kData, 3, OnData}, {kPairs, 3, OnPairs}, {kDone, 1, OnDone}};
        MsgChannelRegister(PEER_PROTO, 0, outs, 3, ins, 4);
    }
    static void TearDownTestSuite() { MsgChannelUnregister(PEER_PROTO, 0); }
    void SetUp() override { g_session = &session_; }
    void TearDown() override {
        // A connection still open is shut down; its socket's close notice destroys both.
        ExeSocket* open = nullptr;
        {
            std::lock_guard<std::mutex> lock(session_.m);
            if (session_.conn) open = session_.conn->socket;
        }
        if (open) {
            ExeSocketShutdown(open, 1);
            session_.WaitFor([&] { return session_.closed; }, 5000);
        }
        {
            std::lock_guard<std::mutex> lock(session_.m);
            if (session_.conn) MsgConnDestroy(session_.conn, 0, 0);
            session_.conn = nullptr;
        }
        W9xSocketShutdown();
        g_session = nullptr;
    }

    // Starts the peer in a mode and connects the client to it.
    void Connect(const char* mode) {
        u16 port = 0;
        ASSERT_TRUE(StartPeer(&peer_, mode, &port)) << "python3 and " << PeerScript();
        ExeAddress to{};
        to.family = EXE_ADDR_FAMILY_INET;
        to.ip = htonl(0x7F000001);
        ExeAddrSetPort(port, &to);
        u32 id = 0;
        ExeSocketConnect(&id, &to, Notify, 0, 0, nullptr, 0, 0, 0, 0, 0);
        ASSERT_TRUE(session_.WaitFor([&] { return session_.connected || session_.closed; }));
    }

    Session session_;
    Peer peer_;
};

Bytes PeerLe32(u32 v) { return {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}; }
Bytes Utf16Slot(const std::u16string& s, u32 n) {
    Bytes out;
    for (char16_t c : s) out.insert(out.end(), {(u8)c, (u8)(c >> 8)});
    out.resize(2 * n, 0);
    return out;
}
Bytes PeerCat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(MsgPeerTest, HandshakeAndEncryptedMessagesBothWays) {
    Connect("exchange");
    ASSERT_TRUE(session_.WaitFor([&] { return session_.established || session_.closed; }));
    {
        std::lock_guard<std::mutex> lock(session_.m);
        ASSERT_TRUE(session_.established);
        MsgConn* c = session_.conn;
        MsgConnSetSocketOption(c, 0);
        // Message 1 as a record: id, u32, a 16-character string slot, a count of 260 and its
        // 300-byte slot, a repeat count of 3 and room for 4 two-byte integers.
        Bytes blob(300, 0);
        for (int k = 0; k < 260; k++) blob[k] = (u8)((k * 3) & 255);
        Bytes hello = PeerCat({PeerLe32(1), PeerLe32(0x01020304), Utf16Slot(u"Grüße, Welt", 16), PeerLe32(260), blob, PeerLe32(3),
                           PeerLe32(0x0102), PeerLe32(0xFFFF), PeerLe32(7), PeerLe32(0x5555)});
        MsgConnSend(c, (u32)hello.size(), hello.data());
        for (int k = 0; k < 10; k++) {
            Bytes bulk = PeerLe32(2);
            for (int j = 0; j < 400; j++) bulk.push_back((u8)((k + j) & 255));
            MsgConnSend(c, (u32)bulk.size(), bulk.data());
        }
        const uintptr_t bye[] = {3};
        MsgConnSendWords(c, bye, 1);
        MsgConnFlushIfPending(c);
    }
    ASSERT_TRUE(session_.WaitFor([&] { return session_.done || session_.closed; }));
    {
        std::lock_guard<std::mutex> lock(session_.m);
        ASSERT_TRUE(session_.done);
        ASSERT_EQ(4u, session_.records.size());
        EXPECT_EQ(PeerCat({PeerLe32(0x10), PeerLe32(0xCAFEBABE), Utf16Slot(u"héllo wörld, ünïcode ✓", 32)}), session_.records[0]);
        Bytes data = PeerCat({PeerLe32(0x11), PeerLe32(3000)});
        for (int k = 0; k < 3000; k++) data.push_back((u8)((k * 7 + 1) & 255));
        data.resize(4008, 0);
        EXPECT_EQ(data, session_.records[1]);
        Bytes pairs = PeerCat({PeerLe32(0x12), PeerLe32(3), PeerLe32(1), PeerLe32(2), PeerLe32(3), PeerLe32(4), PeerLe32(5), PeerLe32(6)});
        // The two copies beyond the count keep what the record buffer held before.
        EXPECT_EQ(pairs, Bytes(session_.records[2].begin(), session_.records[2].begin() + 32));
        const uintptr_t bye[] = {3};
        MsgConnSendWords(session_.conn, bye, 1);
        MsgConnFlushIfPending(session_.conn);
    }
    EXPECT_EQ("OK", peer_.ReadLine(30000));
    EXPECT_EQ(0, peer_.Wait(30000));
    EXPECT_TRUE(session_.WaitFor([&] { return session_.closed; }));
}

TEST_F(MsgPeerTest, HostileAnswersCloseTheConnection) {
    struct Case {
        const char* mode;
        std::vector<u32> notices;
        bool established;
    } cases[] = {
        {"notice", {0x1234}, false},
        {"badlen", {}, false},
        {"overcount", {}, true},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.mode);
        Connect(k.mode);
        ASSERT_TRUE(session_.WaitFor([&] { return session_.closed; }));
        EXPECT_EQ("CLOSED", peer_.ReadLine(30000));
        EXPECT_EQ(0, peer_.Wait(30000));
        std::lock_guard<std::mutex> lock(session_.m);
        EXPECT_EQ(k.notices, session_.notices);
        EXPECT_EQ(k.established, session_.established);
        EXPECT_TRUE(session_.records.empty());
        session_.connected = session_.established = session_.closed = false;
        session_.notices.clear();
    }
}

}  // namespace
