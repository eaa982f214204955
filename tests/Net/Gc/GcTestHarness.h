// The session tests' fixture: a data archive, the game's event context run by hand on a fake
// clock, the loopback servers, the portal test library and the notices the session posts.
#pragma once
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Ag.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Evt/EvtTestUtil.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeLookup.h"
#include "Exe/OsInput.h"
#include "Exe/W9xSock.h"
#include "Gr/GrPerf.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Gc/GcTestServer.h"
#include "Net/Gc/portal/GcTestPortal.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestWait.h"

namespace gctest {

using evttest::FakeMs;
using evttest::FakeUs;
using evttest::g_ms;
using evttest::g_us;

struct Notice {
    u32 code;
    std::string data;
    template <class T>
    T As() const {
        T v;
        memset((void*)&v, 0, sizeof v);
        memcpy((void*)&v, data.data(), std::min(sizeof v, data.size()));
        return v;
    }
    u32 Word(size_t i) const {
        u32 v = 0;
        if (data.size() >= 4 * (i + 1)) memcpy(&v, data.data() + 4 * i, 4);
        return v;
    }
};

inline std::vector<Notice> g_notices;
inline u32 g_port;
inline bool g_started;
inline bool g_startResult;

inline void RecordNotice(const EvtDispatchInfo* info, const void* data) {
    u32 code, size;
    memcpy(&code, data, 4);
    memcpy(&size, (const u8*)data + 8, 4);
    g_notices.push_back({code, std::string((const char*)data + 12, size)});
}

inline void OnDraw(const EvtDispatchInfo*, const void*) { GcFlush(); }

// The session runs from a successful start until ShutSession.
inline bool g_sessionUp;

// Shuts the running session down (in the game's context), once.
inline void ShutSession() {
    if (!g_sessionUp) return;
    g_sessionUp = false;
    GcShutdown();
}

// A context that ends on its own (a quit from the window system) shuts its session down first,
// as the client's own shutdown handler does: the session's threads keep naming the context
// until then.
inline void OnShutdown(const EvtDispatchInfo*, const void*) { ShutSession(); }

inline void OnStart(const EvtDispatchInfo*, const void*) {
    g_startResult = GcStart(g_port);
    g_sessionUp = g_startResult;
    g_started = true;
    EvtSubscribe(EVT_POSTED, RecordNotice, 0);
    EvtSubscribe(EVT_DRAW, OnDraw, 0);
    EvtSubscribe(EVT_SHUTDOWN, OnShutdown, 0);
}

inline std::string ReadAll(const std::string& path) { return TestReadFile(path); }

class GcFixture : public ::testing::Test {
protected:
    EvtContext* ctx_ = nullptr;
    HArchive archive_ = nullptr;
    DhKey key_;
    std::unique_ptr<Server> auth_;
    std::unique_ptr<Server> game_;
    std::string folder_;

    void SetUp() override {
        ParamParseText(u"");
        EvtTestUsePool(0);
        EvtTestReset();
        EvtTestSetClocks(FakeMs, FakeUs);
        g_ms = 1000;
        g_us = 1000000;
        g_notices.clear();
        g_started = false;
        g_sessionUp = false;
        // Input or a quit left by an earlier test's window would end this test's context.
        OsInputReset();
        std::string posix = std::string(TestDataRoot()) + "/Gc.dat";
        unlink(posix.c_str());
        u32 error = 0;
        archive_ = FileArchiveOpen(TestClientPath(posix).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, archive_);
        FileArchiveSetDefault(archive_);
        folder_ = std::string(TestDataRoot()) + "/program";
        mkdir(folder_.c_str(), 0700);
        GcPortalTestSetFolder(TestClientPath(folder_).c_str());
        key_ = MakeDhKey();
        GcTestSetDhParams((const u8*)key_.params.data(), (u32)key_.params.size());
        GcServices services = {AgSetConnection, GrPerfGetCounter};
        GcSetServices(&services);
        GcAuthResetStore();
        ExeAddrHostMapClear();
    }

    void TearDown() override {
        if (ctx_) Stop();
        auth_.reset();
        game_.reset();
        W9xSocketShutdown();
        EvtTestSetClocks(nullptr, nullptr);
        EvtTestReset();
        EvtTestUsePool(1);
        GcTestSetDhParams(nullptr, 0);
        GcPortalTestSetFolder(nullptr);
        GcSetServices(nullptr);
        if (archive_) HandleClose(archive_);
        for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    }

    // Servers on 127.0.0.1 (authentication) and 127.0.0.2 (game) on one port, and the
    // authentication host name mapped to the first.
    void StartServers() {
        // The port is free on 127.0.0.1 but may be taken on 127.0.0.2 by another test's
        // socket running beside this one: try again with another port.
        for (int attempt = 0; attempt < 20; attempt++) {
            game_.reset();
            auth_ = std::make_unique<Server>("127.0.0.1", 0, Table::AuthClient, Table::AuthServer, key_);
            ASSERT_TRUE(auth_->Listening());
            g_port = auth_->Port();
            game_ = std::make_unique<Server>("127.0.0.2", g_port, Table::GameClient, Table::GameServer, key_);
            if (game_->Listening()) break;
        }
        ASSERT_TRUE(game_->Listening());
        u32 ip = htonl(0x7F000001);
        ExeAddrHostMapSet("Auth1.quillfen.com.", &ip, 1);
        ExeAddrHostMapSet("Auth1.quillfen.com", &ip, 1);
    }

    // Both servers, the authentication server answering with on, and a session that has
    // its hello.
    void StartConnected(std::function<void(Peer&, const Message&)> on) {
        StartServers();
        Script s;
        s.onMessage = std::move(on);
        auth_->SetScript(s);
        Start();
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
    }

    // Stores the portal test library as archive file 376457.
    void StoreLibrary() {
        std::string bytes = ReadAll(GC_TEST_PORTAL_PATH);
        ASSERT_GT(bytes.size(), 1000u);
        u32 error = 0;
        HFile f = FileOpenId(376457, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        FileWrite(f, bytes.data(), (u32)bytes.size());
        HandleClose(f);
    }

    // The loaded test library's own controls (the library loaded from `path`, by default
    // the one beside the program).
    void* PortalSymbol(const char* name, const std::string& path = "") {
        void* h = dlopen((path.empty() ? folder_ + "/DmLoginClient.dll" : path).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return nullptr;
        void* s = dlsym(h, name);
        dlclose(h);
        return s;
    }
    void SetPortalScript(const PortalTestScript& script) {
        auto set = (void (*)(const PortalTestScript*))PortalSymbol("PortalTestSetScript");
        ASSERT_NE(nullptr, set);
        set(&script);
    }
    std::string PortalCalls() { return PortalCallsAt(""); }
    std::string PortalCallsAt(const std::string& path) {
        auto calls = (const char* (*)())PortalSymbol("PortalTestCalls", path);
        return calls ? calls() : "<no library>";
    }

    void Start() {
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, OnStart, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(1u, EvtContextSchedule(ctx_));
        ASSERT_TRUE(PumpUntil([] { return g_started; }));
    }

    void Stop() {
        In([] { ShutSession(); });
        EvtLoopQuit();
        for (int i = 0; i < 100 && EvtTestUserCount(); i++) EvtDispatchPass(g_ms, 1);
        ctx_ = nullptr;
        EvtTestReset();
    }

    // One pass of the game's context; the clock moves by a millisecond, unless the test
    // holds it (holdClock_): how many passes a wait takes depends on the machine's speed, so
    // a test of the times between its own steps moves the clock by Advance alone.
    void Pump() {
        if (!holdClock_) g_ms += 1;
        EvtDispatchPass(g_ms, 1);
    }
    bool holdClock_ = false;
    // Pumps until the condition holds, for up to ms (TestDeadline).
    bool PumpUntil(const std::function<bool()>& pred, int ms = 10000) {
        TestDeadline until{ms};
        while (!until.Passed()) {
            Pump();
            if (pred()) return true;
            usleep(200);
        }
        return false;
    }
    // Moves the clock on and lets the context see it.
    void Advance(u32 ms) {
        g_ms += ms;
        EvtDispatchPass(g_ms, 1);
    }
    template <class F>
    void In(F f) {
        PropSetThreadContext(ctx_->prop);
        f();
        PropSetThreadContext(nullptr);
    }

    const Notice* Find(u32 code, size_t from = 0) {
        for (size_t k = from; k < g_notices.size(); k++)
            if (g_notices[k].code == code) return &g_notices[k];
        return nullptr;
    }
    bool PumpUntilNotice(u32 code, int ms = 10000) {
        return PumpUntil([&] { return Find(code) != nullptr; }, ms);
    }

    std::shared_ptr<Peer> AuthPeer(size_t i = 0) {
        auto lock = auth_->Lock();
        return i < auth_->peers.size() ? auth_->peers[i] : nullptr;
    }
    std::shared_ptr<Peer> GamePeer(size_t i = 0) {
        auto lock = game_->Lock();
        return i < game_->peers.size() ? game_->peers[i] : nullptr;
    }
    // The index of the server's newest peer (the server thread adds peers under its lock).
    size_t LastPeer(Server* s) {
        auto lock = s->Lock();
        return s->peers.size() - 1;
    }
    // The server's newest peer, or null.
    std::shared_ptr<Peer> NewestPeer(Server* s) {
        auto lock = s->Lock();
        return s->peers.empty() ? nullptr : s->peers.back();
    }
    // Pumps until the server's peer i received a message of that id.
    bool PumpUntilGot(Server* s, u32 id, size_t peer = 0, int ms = 10000) {
        return PumpUntil(
            [&] {
                auto lock = s->Lock();
                return peer < s->peers.size() && s->peers[peer]->Find(id) >= 0;
            },
            ms);
    }
    Message Got(Server* s, u32 id, size_t peer = 0) {
        auto lock = s->Lock();
        const Peer& p = *s->peers.at(peer);
        int k = p.Find(id);
        return k >= 0 ? p.got[k] : Message{0xFFFFFFFF, {}};
    }
    size_t Count(Server* s, u32 id, size_t peer = 0) {
        auto lock = s->Lock();
        size_t n = 0;
        if (peer < s->peers.size())
            for (const Message& m : s->peers[peer]->got) n += m.id == id;
        return n;
    }
};

// The server's usual answers: the hello after the opening messages.
inline void AnswerHello(Peer& p, const Message& m) {
    if (m.id == 2) p.Send(1, {0x5A17, 7, 0, 0});
}

}  // namespace gctest
