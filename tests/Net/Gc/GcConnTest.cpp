// The connection manager's retries and addresses, and the session's small state: latency,
// features, territory, language.
#include "Net/Gc/GcTestHarness.h"
#include "Base/Rtl/Time.h"
#include "Support/TestLog.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace gctest;

namespace {

// A loopback port nothing listens on.
u16 DeadPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    bind(fd, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

class GcConnTest : public GcFixture {
protected:
    void TearDown() override {
        GcConnSetAuthServer(u"");  // the fixed address goes
        GcFixture::TearDown();
    }
};

}  // namespace

TEST_F(GcConnTest, AuthenticationConnectRetriesOnceThenReportsUnreachable) {
    g_port = DeadPort();
    u32 ip = htonl(0x7F000001);
    ExeAddrHostMapSet("Auth1.quillfen.com.", &ip, 1);
    TestLogCapture log;
    Start();
    ASSERT_TRUE(PumpUntil([&] {
        i32 status = 0;
        In([&] { status = GcGetAuthError(); });
        return status == GC_RESULT_AUTH_UNREACHABLE;
    }));
    EXPECT_EQ(1u, log.Count("Retrying auth server connection"));
    // A request asks for a connection again and ends with the same answer.
    In([] { GcStoreNotify(); });
    ASSERT_TRUE(PumpUntilNotice(62));
    EXPECT_EQ((u32)GC_RESULT_AUTH_UNREACHABLE, Find(62)->Word(0));
    EXPECT_EQ(2u, log.Count("Retrying auth server connection"));
}

TEST_F(GcConnTest, NoAuthenticationAddressEndsRequestsWith26) {
    g_port = DeadPort();  // the host name is not mapped: the look-up finds nothing
    Start();
    In([] { GcStoreNotify(); });
    ASSERT_TRUE(PumpUntilNotice(62));
    EXPECT_EQ((u32)GC_RESULT_NO_AUTH_ADDRESS, Find(62)->Word(0));
}

TEST_F(GcConnTest, FixedAuthenticationServerIsUsedWithoutLookUp) {
    StartServers();
    ExeAddrHostMapClear();
    Script s;
    s.onMessage = AnswerHello;
    auth_->SetScript(s);
    std::string port = std::to_string(g_port);
    std::u16string text = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
    TestLogCapture log;
    GcConnSetAuthServer(text.c_str());
    EXPECT_TRUE(log.Has(1, "AuthSrv (127.0.0.1:" + std::to_string(g_port) + ")"));
    Start();
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
}

TEST_F(GcConnTest, GameConnectRetriesTwiceThenFails) {
    StartConnected(AnswerHello);
    TestLogCapture log;
    ExeAddress nowhere = {};
    nowhere.family = EXE_ADDR_FAMILY_INET;
    nowhere.ip = htonl(0x7F000003);
    In([&] { GcConnectGame(1, 2, &nowhere, 3, 4, 5); });
    ASSERT_TRUE(PumpUntilNotice(30));
    EXPECT_EQ((u32)GC_RESULT_GAME_CONNECT_FAILED, Find(30)->Word(0));
    EXPECT_EQ(2u, log.Count("Retrying game server connection"));
}

TEST_F(GcConnTest, SessionStateWithoutServer) {
    g_port = DeadPort();
    Start();
    In([] {
        u32 last = 9, average = 9;
        EXPECT_EQ(0u, GcGetLatency(&last, &average));
        EXPECT_EQ(0u, last);
        GcAddLatency(5001);
        EXPECT_EQ(0u, GcGetLatency(&last, &average));
        GcAddLatency(100);
        GcAddLatency(201);
        EXPECT_EQ(150u, GcGetLatency(&last, &average));
        EXPECT_EQ(201u, last);

        const u32 features[3] = {0x00070009, 0x00030002, 0x00050004};
        g_gc.accountType = 10;
        GcSetMasks(1ull << 62, 0, 3, features);
        EXPECT_EQ(3, GcGetAccountFeature(2));
        EXPECT_EQ(7, GcGetAccountFeature(9));
        EXPECT_EQ(0, GcGetAccountFeature(3));
        EXPECT_EQ((1ull << 62) | 0x2D, GcGetCampaignMask(1));
        EXPECT_EQ(0u, GcGetCampaignMask2(1));

        GcSetTerritory(4);
        GcSetTerritory(-3);
        EXPECT_EQ(4, GcGetTerritory());
        GcSetLanguage(11);
        EXPECT_EQ(0u, GcGetLanguage());
        i32 hello = 0;
        EXPECT_NE(0, GcGetAuthStatus(&hello));
        EXPECT_EQ(-1, hello);
        EXPECT_EQ(-1, GcGetDataFileState());
    });
}

TEST_F(GcConnTest, LanguageGoesToTheServerOncePerChange) {
    StartConnected(AnswerHello);
    In([] {
        GcSetLanguage(3);
        GcSetLanguage(3);
        EXPECT_EQ(0, GcSetOnlineStatus(2));
    });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 14));
    EXPECT_EQ(1u, Count(auth_.get(), 22));
    EXPECT_EQ(3u, Got(auth_.get(), 22).v[0].n);
}

// The client id kept in the archive: a record of another computer is kept from its third
// generation on, an older one is replaced by a new id one generation on; the remembered
// address is used for just under twelve hours.
TEST_F(GcConnTest, ClientIdAndRememberedAddressInTheArchive) {
    auto write = [](u32 stream, const std::string& bytes) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdStreamName(2, stream, name);
        u32 error = 0;
        HFile f = FileOpen(name, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        FileWrite(f, bytes.data(), (u32)bytes.size());
        HandleClose(f);
    };
    auto read = [](u32 stream) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdStreamName(2, stream, name);
        u32 error = 0;
        HFile f = FileOpen(name, FILE_OPEN_READ, &error);
        if (!f) return std::string("<none>");
        u32 n = 0;
        const void* p = FileLockData(f, &n);
        std::string s((const char*)p, n);
        FileUnlockData(f, p);
        HandleClose(f);
        return s;
    };
    const std::string id(16, '\x7C');
    struct Case {
        u32 generation;
        bool kept;
    } cases[] = {{3, true}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generation);
        write(1, id + Le32(c.generation) + Le32(0xBADBAD));  // another computer's hash
        GcAuthResetStore();
        u8 out[16];
        GcGetClientId(out);
        EXPECT_EQ(c.kept, std::string((const char*)out, 16) == id);
        std::string stored = read(1);
        ASSERT_EQ(24u, stored.size());
        EXPECT_EQ(c.kept ? c.generation : c.generation + 1, (u32)(u8)stored[16]);
    }
    ExeAddress address = {};
    address.family = EXE_ADDR_FAMILY_INET;
    address.ip = htonl(0x0A000001);
    std::string record((const char*)&address, sizeof address);
    // An address 43199 seconds old is kept. The clock can move on by a second or more between
    // the stamp and the check, and then the address is rightly too old: such an attempt proves
    // nothing and is repeated.
    bool kept = false;
    for (int attempt = 0; attempt < 10; attempt++) {
        const u32 now = TimeGetSeconds2001();
        write(2, record + Le32(now - 43199));
        GcAuthResetStore();
        kept = memcmp(&address, GcAuthGetRememberedAddress(), sizeof address) == 0;
        if (kept || TimeGetSeconds2001() == now) break;
    }
    EXPECT_TRUE(kept);
    write(2, record + Le32(TimeGetSeconds2001() - 43201));
    GcAuthResetStore();
    EXPECT_EQ(0u, GcAuthGetRememberedAddress()->ip);
}

namespace {

// Holds the look-up thread inside another look-up's callback until opened, so the session's
// own look-up waits behind it.
struct LookupGate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    bool left = false;
};

void HoldLookups(uintptr_t user, const wchar*, u32, const ExeAddress*) {
    LookupGate* gate = (LookupGate*)user;
    std::unique_lock<std::mutex> lock(gate->m);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->open; });
    gate->left = true;
    gate->cv.notify_all();
}

void HoldLookupThread(LookupGate* gate) {
    u32 id = 0;
    ExeAddrLookup(&id, HoldLookups, u"Auth1.quillfen.com", 1, (uintptr_t)gate);
    std::unique_lock<std::mutex> lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
}

// Opens the gate and waits until the held callback has left it.
void OpenGate(LookupGate* gate) {
    std::unique_lock<std::mutex> lock(gate->m);
    gate->open = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->left; });
}

}  // namespace

// Sessions whose look-up is still waiting when they end: stopped by the caller, or ended by
// their own context (a quit from the window system). The late answer must reach no finished
// context, and a new session started at once still finds its server.
TEST_F(GcConnTest, LookUpStillRunningWhenTheSessionEndsReachesNoFinishedContext) {
    StartServers();
    Script hello;
    hello.onMessage = AnswerHello;
    auth_->SetScript(hello);
    for (bool ownEnd : {false, true}) {
        SCOPED_TRACE(ownEnd ? "the context ends on its own" : "stopped");
        LookupGate gate;
        HoldLookupThread(&gate);
        g_notices.clear();
        g_started = false;
        Start();
        i32 status = 0;
        In([&] { status = GcConnGetStatus(); });
        EXPECT_EQ(GC_STATUS_CONNECTING, status) << "the session's look-up waits behind the held one";
        // Shutting the session down waits for its look-up: the gate opens meanwhile.
        std::thread opener([&] {
            usleep(100000);
            OpenGate(&gate);
        });
        if (ownEnd) {
            In([] { EvtContextStop(); });
            for (int i = 0; i < 100 && EvtTestUserCount(); i++) Pump();
            EXPECT_EQ(0u, EvtTestUserCount()) << "the context has ended";
            ctx_ = nullptr;
            EvtTestReset();
        } else {
            Stop();
        }
        opener.join();
        // The look-up thread has answered everything asked before this look-up.
        LookupGate after;
        HoldLookupThread(&after);
        OpenGate(&after);
    }
    g_notices.clear();
    g_started = false;
    Start();
    EXPECT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
}
