// The session end to end against the loopback servers: the road from start to play and back
// through the portal test library, and the same road with a refusing, a dropping and a silent
// server; the portal library's answers; the update of archive file 10.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/Crc.h"
#include "Net/Gc/GcTestHarness.h"
#include "Support/TestLog.h"
#include "Support/TestText.h"

using namespace gctest;

namespace {

const u8 kToken[16] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xAF};
const u8 kUser[16] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F};

PortalTestScript OneAccount() {
    PortalTestScript s = {};
    s.accountCount = 1;
    memcpy(s.token, kToken, 16);
    memcpy(s.userId, kUser, 16);
    return s;
}

std::string Bytes16(const u8* p) { return std::string((const char*)p, 16); }

// The authentication server's answers to a login: a character, the account state and data,
// the login result and the end of the request.
void AnswerLogin(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (m.id != 56) return;
    u32 serial = (u32)m.v[0].n;
    std::string characterId(16, '\x11');
    p.Send(7, {serial, V::Bytes(characterId), 9, u"Hero", V::Bytes("look")});
    p.Send(20, {serial, 3});
    p.Send(22, {serial, V::Bytes("prefs")});
    std::string features = Le32(0x00050002) + Le32(0x00090001);
    p.Send(17, {serial, 2, 77, V::Bytes(std::string("\x01\0\0\0\0\0\0\x40", 8)), V::Bytes(std::string(8, '\0')),
                V::Bytes(std::string(16, '\x22')), V::Bytes(characterId), 4, V::Bytes(features), 1, 5});
    p.Send(3, {serial, 0});
}

void AnswerPlay(Peer& p, const Message& m) {
    AnswerLogin(p, m);
    if (m.id == 41) {
        std::string address = std::string("\x02\x00\x00\x00\x7F\x00\x00\x02", 8) + std::string(16, '\0');
        p.Send(9, {m.v[0].n, 21, 22, V::Bytes(address), 23});
    }
}

class GcSession : public GcFixture {
protected:
    void StartLoggedOut(Script auth) {
        StartServers();
        auth_->SetScript(std::move(auth));
        StoreLibrary();
        Start();
        ASSERT_TRUE(g_startResult);
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
    }
    void Login(const PortalTestScript& script) {
        SetPortalScript(script);
        In([] { GcLoginWithPortal(u"Player@Example.com", u"secret", u"Hero", u"Second"); });
    }
};

}  // namespace

TEST_F(GcSession, LogsInPlaysAndLeaves) {
    Script auth;
    auth.onMessage = AnswerPlay;
    StartLoggedOut(auth);
    Script game;
    game.onMessage = [](Peer& p, const Message& m) {
        if (m.id == 9) p.Close();  // the goodbye
    };
    game_->SetScript(game);

    // The opening: the header, the names, the build and client id, a heartbeat, the check
    // of archive file 10 (absent: CRC 0), the hello's notice.
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 35));
    {
        auto lock = auth_->Lock();
        Peer& p = *auth_->peers[0];
        EXPECT_EQ(std::string("\x00\x04\x0C\x00\xF5\x8F\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00", 16), p.header);
        ASSERT_GE(p.got.size(), 4u);
        EXPECT_EQ(1u, p.got[0].id);
        EXPECT_EQ(2u, p.got[1].id);
        EXPECT_EQ(36853u, p.got[1].v[0].n);
        u8 clientId[16];
        In([&] { GcGetClientId(clientId); });
        EXPECT_EQ(Bytes16(clientId), p.got[1].v[1].bytes);
        EXPECT_EQ(0u, p.got[2].id);
        EXPECT_EQ(1u, p.got[2].v[0].n & 1);
        EXPECT_EQ(35u, p.got[3].id);
        EXPECT_EQ(0u, p.got[3].v[0].n);
    }
    EXPECT_EQ(7u, Find(GC_NOTICE_HELLO)->Word(0));
    i32 hello = 0;
    In([&] { EXPECT_EQ(0, GcGetAuthStatus(&hello)); });
    EXPECT_EQ(7, hello);

    // Login through the portal library: one game account, its token, the login message.
    Login(OneAccount());
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGGED_IN));
    GcLoginResult login = Find(GC_NOTICE_LOGIN)->As<GcLoginResult>();
    EXPECT_EQ(0, login.result);
    EXPECT_EQ(std::u16string(u"Player@Example.com"), std::u16string(login.accountName));
    EXPECT_EQ(std::u16string(u"Hero"), std::u16string(login.characterName));
    EXPECT_EQ(std::u16string(u"Second"), std::u16string(login.secondName));
    EXPECT_EQ(2, login.accountTerritory);
    EXPECT_EQ(77u, login.loginValue);
    EXPECT_EQ(3u, login.accountState);
    EXPECT_EQ(4u, login.accountType);
    EXPECT_EQ(5u, login.renameCount);
    EXPECT_EQ(1u, login.flag);
    EXPECT_EQ(1u, Find(GC_NOTICE_LOGGED_IN)->Word(0));
    EXPECT_EQ(3u, Find(GC_NOTICE_ACCOUNT_STATE)->Word(0));
    EXPECT_NE(std::string::npos, PortalCalls().find("Login(Player@Example.com,secret,en)"));
    EXPECT_NE(std::string::npos, PortalCalls().find("RequestGameToken(dm1,Game Account One)"));
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 15));
    {
        Message m = Got(auth_.get(), 56);
        EXPECT_EQ(Bytes16(kUser), m.v[1].bytes);
        EXPECT_EQ(Bytes16(kToken), m.v[2].bytes);
        EXPECT_EQ(std::u16string(u"Hero"), m.v[3].text);
        EXPECT_EQ(std::u16string(u"Second"), m.v[4].text);
        Message info = Got(auth_.get(), 15);
        EXPECT_EQ(92u, info.v[0].bytes.size());
        EXPECT_EQ(3, info.v[0].bytes[0]);
    }
    In([&] {
        EXPECT_TRUE(GcIsLoggedIn());
        EXPECT_EQ(2, GcGetTerritory());
        EXPECT_EQ(5, GcGetAccountFeature(2));
        EXPECT_EQ(9, GcGetAccountFeature(1));
        EXPECT_EQ(0, GcGetAccountFeature(3));
        EXPECT_EQ(0x4000000000000001ull, GcGetCampaignMask(0));
        EXPECT_EQ(0x400000000000003Full, GcGetCampaignMask(1));
        GcCharacterSummary c;
        GcGetCharacterSummary(nullptr, &c);
        EXPECT_EQ(9u, c.value);
        EXPECT_EQ(4u, c.appearanceBytes);
        Array<u8> data;
        GcGetAccountData(&data);
        EXPECT_EQ("prefs", std::string((const char*)data.data, data.count));
        data.FreeStorage();
    });

    // Play: the play request names the game server; the game connection opens with its header.
    In([] { GcPlayDefault(); });
    ASSERT_TRUE(PumpUntilNotice(29));
    GcPlayResult play = Find(29)->As<GcPlayResult>();
    EXPECT_EQ(0, play.result);
    EXPECT_EQ(21u, play.kind);
    EXPECT_EQ(11u, Got(auth_.get(), 41).v[1].n);
    ExeAddress address = play.address;
    In([&] { GcConnectGame(101, 102, &address, 103, 104, 105); });
    ASSERT_TRUE(PumpUntilNotice(30));
    EXPECT_EQ(0u, Find(30)->Word(0));
    In([] { EXPECT_NE(nullptr, AgGetConnection()); });
    {
        auto lock = game_->Lock();
        const std::string& h = game_->peers.at(0)->header;
        EXPECT_EQ(std::string("\x00\x05\x0C\x00\xF5\x8F\x00\x00\x01\x00\x00\x00", 12), h.substr(0, 12));
        EXPECT_EQ(Le32(101) + Le32(102) + Le32(103), h.substr(12, 12));
        EXPECT_EQ(std::string(16, '\x22'), h.substr(24, 16));
        EXPECT_EQ(std::string(16, '\x11'), h.substr(40, 16));
        EXPECT_EQ(Le32(104) + Le32(105), h.substr(56, 8));
        game_->peers[0]->Send(12, {});
        game_->peers[0]->Send(13, {123});
    }
    ASSERT_TRUE(PumpUntilGot(game_.get(), 11));
    EXPECT_EQ(40u, Got(game_.get(), 11).v[0].n);
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LATENCY));
    u32 last = 0, average = 0;
    In([&] { GcGetLatency(&last, &average); });
    EXPECT_EQ(123u, last);

    // The heartbeat every 120 s on the clock.
    size_t beats = Count(auth_.get(), 0);
    Advance(120000);
    ASSERT_TRUE(PumpUntil([&] { return Count(auth_.get(), 0) == beats + 1; }));

    // Leaving: the goodbye, the server closes, the closed notice with "disconnected by the
    // client", and the agent model loses the connection.
    In([] { EXPECT_NE(0, GcDisconnectGame()); });
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_GAME_CLOSED));
    EXPECT_EQ(1u, Find(GC_NOTICE_GAME_CLOSED)->Word(0));
    EXPECT_TRUE(PumpUntil([&] {
        bool none = false;
        In([&] { none = AgGetConnection() == nullptr; });
        return none;
    }));
    EXPECT_EQ(1u, Count(game_.get(), 9));
}

// What reaches the user interface when the road is cut: the server's refusal, a dropped
// connection, or a server that never answers and is given up by the user.
TEST_F(GcSession, LoginThatDoesNotSucceed) {
    struct Case {
        const char* name;
        std::function<void(Peer&, const Message&)> server;
        i32 result;
    } cases[] = {
        {"refused",
         [](Peer& p, const Message& m) {
             AnswerHello(p, m);
             if (m.id == 56) p.Send(3, {m.v[0].n, 17});
         },
         17},
        {"dropped",
         [](Peer& p, const Message& m) {
             AnswerHello(p, m);
             if (m.id == 56) p.Close();
         },
         GC_RESULT_CONNECTION_LOST},
        {"silent", [](Peer& p, const Message& m) { AnswerHello(p, m); }, GC_RESULT_CANCELLED},
        // Lists of different lengths fail the connection, whatever request they answer.
        {"lists of different lengths",
         [](Peer& p, const Message& m) {
             AnswerHello(p, m);
             if (m.id == 56) p.Send(31, {m.v[0].n, V::Bytes(Le32(1)), V::Bytes(Le32(1) + Le32(2))});
         },
         GC_RESULT_CONNECTION_LOST},
        {"lists of different lengths for no request",
         [](Peer& p, const Message& m) {
             AnswerHello(p, m);
             if (m.id == 56) p.Send(31, {m.v[0].n + 1000, V::Bytes(""), V::Bytes(Le32(7))});
         },
         GC_RESULT_CONNECTION_LOST},
    };
    StartServers();
    StoreLibrary();
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.onMessage = c.server;
        auth_->SetScript(s);
        g_notices.clear();
        Login(OneAccount());
        if (c.result == GC_RESULT_CANCELLED) {
            // The server keeps the connection: the heartbeat goes on while the login waits.
            ASSERT_TRUE(PumpUntil([&] { return Count(auth_.get(), 56, LastPeer(auth_.get())) == 1; }));
            size_t peer = LastPeer(auth_.get());
            size_t beats = Count(auth_.get(), 0, peer);
            Advance(120000);
            ASSERT_TRUE(PumpUntil([&] { return Count(auth_.get(), 0, peer) == beats + 1; }));
            EXPECT_EQ(nullptr, Find(GC_NOTICE_LOGIN));
            In([] { GcCancelRequest(1); });
            EXPECT_NE(std::string::npos, PortalCalls().find("CancelLogin(1)"));
            ASSERT_TRUE(PumpUntil([&] {
                auto lock = auth_->Lock();
                return auth_->peers[peer]->closed;
            }));
        }
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGGED_IN));
        EXPECT_EQ(c.result, Find(GC_NOTICE_LOGIN)->As<GcLoginResult>().result);
        EXPECT_EQ(0u, Find(GC_NOTICE_LOGGED_IN)->Word(0));
        In([] { EXPECT_FALSE(GcIsLoggedIn()); });
    }
}

// A game server that never answers the goodbye is closed by the client after 4 s.
TEST_F(GcSession, GameServerThatNeverClosesIsClosedAfterFourSeconds) {
    Script auth;
    auth.onMessage = AnswerPlay;
    StartLoggedOut(auth);
    Login(OneAccount());
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    ExeAddress address = {};
    address.family = EXE_ADDR_FAMILY_INET;
    address.ip = htonl(0x7F000002);
    In([&] { GcConnectGame(1, 2, &address, 3, 4, 5); });
    ASSERT_TRUE(PumpUntilNotice(30));
    In([] { GcDisconnectGame(); });
    In([] { EXPECT_EQ(1, GcDisconnectGame()); });  // one goodbye, one timer
    ASSERT_TRUE(PumpUntilGot(game_.get(), 9));
    Advance(3000);
    for (int i = 0; i < 50; i++) Pump();
    EXPECT_EQ(nullptr, Find(GC_NOTICE_GAME_CLOSED));
    Advance(1000);
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_GAME_CLOSED));
    EXPECT_EQ(1u, Count(game_.get(), 9));
}

// The portal library's answers as the login result's codes.
TEST_F(GcSession, PortalAnswers) {
    struct Case {
        const char* name;
        std::function<void(PortalTestScript&)> edit;
        i32 result;
        u32 notice;
    } cases[] = {
        {"error 42", [](PortalTestScript& s) { s.loginStatus[0] = 42; }, GC_RESULT_PORTAL_ERROR_42, GC_NOTICE_LOGIN},
        {"other error", [](PortalTestScript& s) { s.loginStatus[0] = 61; }, 61, GC_NOTICE_LOGIN},
        {"no account", [](PortalTestScript& s) { s.accountCount = 0; }, GC_RESULT_PORTAL_NO_ACCOUNT, GC_NOTICE_LOGIN},
        {"no account, error", [](PortalTestScript& s) { s.accountCount = 0, s.listStatus[0] = 3; },
         GC_RESULT_PORTAL_NO_ACCOUNT_ERROR, GC_NOTICE_LOGIN},
        {"several", [](PortalTestScript& s) { s.accountCount = 3; }, GC_RESULT_PORTAL_MANY_ACCOUNTS, GC_NOTICE_LOGIN},
        {"unknown 9", [](PortalTestScript& s) { s.unknownCode = 9; }, GC_RESULT_PORTAL_UNKNOWN, GC_NOTICE_LOGIN},
        {"unknown 3", [](PortalTestScript& s) { s.unknownCode = 3; }, GC_RESULT_PORTAL_UNKNOWN, GC_NOTICE_LOGIN},
        {"token error", [](PortalTestScript& s) { s.tokenStatus[0] = 12; }, 12, GC_NOTICE_LOGIN},
        {"second step", [](PortalTestScript& s) { s.secondStep = 0x5151; }, 0x5151, GC_NOTICE_SECOND_STEP},
        {"from a thread", [](PortalTestScript& s) { s.threaded = 1, s.accountCount = 2; },
         GC_RESULT_PORTAL_MANY_ACCOUNTS, GC_NOTICE_LOGIN},
    };
    Script auth;
    auth.onMessage = AnswerHello;
    StartLoggedOut(auth);
    TestLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_notices.clear();
        PortalTestScript s = OneAccount();
        c.edit(s);
        Login(s);
        ASSERT_TRUE(PumpUntilNotice(c.notice));
        if (c.notice == GC_NOTICE_LOGIN)
            EXPECT_EQ(c.result, Find(c.notice)->As<GcLoginResult>().result);
        else
            EXPECT_EQ((u32)c.result, Find(c.notice)->Word(0));
    }
    EXPECT_TRUE(log.Has(2, "Unknown PortalNotify code = PORTAL_NOTIFY_AUTH_PORTAL_ID"));
    EXPECT_TRUE(log.Has(2, "Unknown PortalNotify code = PORTAL_NOTIFY_UNKNOWN_CODE"));
    EXPECT_TRUE(log.Has(2, "Too many Dm1 accounts associated with this portal account (n=3)"));
    EXPECT_TRUE(log.Has(2, "No Dm1 account associated with this portal account"));
    // Several game accounts: the user's choice asks for its token.
    g_notices.clear();
    PortalTestScript s = OneAccount();
    s.accountCount = 2;
    Login(s);
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    In([] { GcSelectGameAccount(u"Game Account Two"); });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 56));
    EXPECT_NE(std::string::npos, PortalCalls().find("RequestGameToken(dm1,Game Account Two)"));
}

// The session keeps the whole list of game accounts a portal login reports, in the library's
// order, whether the library answers on the game thread or from one of its own; the next login
// replaces it.
TEST_F(GcSession, PortalGameAccountList) {
    Script auth;
    auth.onMessage = AnswerHello;
    StartLoggedOut(auth);
    auto names = [this] {
        std::vector<std::string> out;
        In([&] {
            GcPortalAccounts list{};
            GcGetPortalAccounts(&list);
            for (u32 i = 0; i < list.count; i++) out.push_back(TestNarrow(list.names[i]));
        });
        return out;
    };
    EXPECT_TRUE(names().empty());
    struct Case {
        u32 count;
        u32 threaded;
        std::vector<std::string> expected;
    } cases[] = {
        {3, 0, {"Game Account One", "Game Account Two", "Game Account Three"}},
        {4, 1, {"Game Account One", "Game Account Two", "Game Account Three", "Four"}},
        {0, 0, {}},
        {2, 1, {"Game Account One", "Game Account Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        g_notices.clear();
        PortalTestScript s = OneAccount();
        s.accountCount = c.count;
        s.threaded = c.threaded;
        Login(s);
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
        EXPECT_EQ(c.expected, names());
    }
}

// Without the library in the archive the session still connects, and every login reports 248.
TEST_F(GcSession, WithoutPortalLibraryLoginsReportNotReady) {
    StartServers();
    Script auth;
    auth.onMessage = AnswerHello;
    auth_->SetScript(auth);
    TestLogCapture log;
    Start();
    EXPECT_TRUE(g_startResult);
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
    EXPECT_TRUE(log.Has(1, "Portal initialized = 0"));
    In([] { GcLoginWithPortal(u"a@b.c", u"pw", nullptr, u""); });
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    EXPECT_EQ(GC_RESULT_PORTAL_NOT_READY, Find(GC_NOTICE_LOGIN)->As<GcLoginResult>().result);
}

// The library is written beside the program, owner-only, and left alone when it is the same.
TEST_F(GcSession, PortalLibraryIsWrittenOnceAndOwnerOnly) {
    StartServers();
    StoreLibrary();
    TestLogCapture log;
    Start();
    EXPECT_TRUE(log.Has(1, "Portal initialized = 1"));
    std::string path = folder_ + "/DmLoginClient.dll";
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(ReadAll(GC_TEST_PORTAL_PATH), ReadAll(path));
    EXPECT_NE(std::string::npos, PortalCalls().find("Initialize(6112)"));
    Stop();
    // A second start finds the same bytes: the file is not written again.
    struct timespec before = st.st_mtim;
    usleep(20000);
    Start();
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(before.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(before.tv_nsec, st.st_mtim.tv_nsec);
}

// The names of a folder's entries (not "." and "..") that begin with the prefix.
std::vector<std::string> Entries(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    closedir(d);
    return names;
}

u32 Mode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// When the library cannot be written beside the program (its folder is missing), its copy
// goes to the user's own temporary folder, made the user's alone, never to the system's
// shared one (TMPDIR), where links at every name the copy can take lead elsewhere.
TEST_F(GcSession, ThePortalLibraryCopyGoesToTheUsersOwnTemporaryFolder) {
    StartServers();
    StoreLibrary();
    std::string root = TestDataRoot(), shared = root + "/shared-tmp", aside = root + "/aside", own = root + "/Temp";
    mkdir(shared.c_str(), 0777);
    mkdir(aside.c_str(), 0777);
    char name[32];
    for (u32 k = 0; k < 0x10000; k++) {
        snprintf(name, sizeof name, "/DmA%04X.dll", k);
        ASSERT_EQ(0, symlink((aside + name).c_str(), (shared + name).c_str()));
    }
    GcPortalTestSetFolder(TestClientPath(root + "/no-such-folder").c_str());
    const char* tmp = getenv("TMPDIR");
    std::string savedTmp = tmp ? tmp : "";
    setenv("TMPDIR", shared.c_str(), 1);
    TestLogCapture log;
    Start();
    if (tmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_TRUE(log.Has(1, "Portal initialized = 1"));
    EXPECT_TRUE(Entries(aside, "").empty()) << "written through a link";
    EXPECT_EQ(S_IFDIR | 0700u, Mode(own));
    std::vector<std::string> copies = Entries(own, "DmA");
    ASSERT_EQ(1u, copies.size());
    std::string copy = own + "/" + copies[0];
    EXPECT_EQ(S_IFREG | 0600u, Mode(copy));
    EXPECT_EQ(ReadAll(GC_TEST_PORTAL_PATH), ReadAll(copy));
    EXPECT_NE(std::string::npos, PortalCallsAt(copy).find("Initialize(6112)"));
    // The copy is the session's: it goes when the library is unloaded.
    Stop();
    EXPECT_TRUE(Entries(own, "DmA").empty());
}

// The temporary copy is written only to a name where nothing lies: links planted at its names
// lead nothing anywhere, and it takes the one name left free.
TEST(GcPortalCopy, IsNeverWrittenThroughALink) {
    std::string dir = std::string(TestDataRoot()) + "/copy", aside = dir + "-aside";
    mkdir(dir.c_str(), 0700);
    mkdir(aside.c_str(), 0700);
    char name[32];
    for (u32 k = 0; k < 0x10000; k++) {
        snprintf(name, sizeof name, "/DmA%04X.dll", k);
        ASSERT_EQ(0, symlink((aside + name).c_str(), (dir + name).c_str()));
    }
    const std::string bytes = "library";
    wchar path[260];
    u32 error = 0;
    EXPECT_FALSE(GcPortalWriteTemporary(TestClientPath(dir).c_str(), bytes.data(), (u32)bytes.size(), path, &error));
    EXPECT_TRUE(Entries(aside, "").empty()) << "written through a link";
    unlink((dir + "/DmA1234.dll").c_str());
    ASSERT_TRUE(GcPortalWriteTemporary(TestClientPath(dir).c_str(), bytes.data(), (u32)bytes.size(), path, &error));
    EXPECT_EQ(TestClientPath(dir + "/DmA1234.dll"), std::u16string(path));
    EXPECT_EQ(S_IFREG | 0600u, Mode(dir + "/DmA1234.dll"));
    EXPECT_EQ(bytes, ReadAll(dir + "/DmA1234.dll"));
    EXPECT_TRUE(Entries(aside, "").empty()) << "written through a link";
}

// Archive file 10 follows the server's update: a good one is stored, a bad one leaves the
// file as it was, an empty one deletes it; each ends with notice 51.
TEST_F(GcSession, DataFileUpdate) {
    StartConnected(AnswerHello);
    std::string content(3000, '\0');
    for (size_t k = 0; k < content.size(); k++) content[k] = (char)("update"[k % 6] + k / 500);
    std::string packed(content.size(), '\0');
    u32 packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, content.data(), (u32)content.size(), nullptr, 0, 0);
    packed.resize(packedBytes);
    u32 crc = CrcUpdate(0, content.data(), (u32)content.size());
    struct Case {
        const char* name;
        std::string transfer;
        const char* expected;  // archive file 10 afterwards, null: absent
    } cases[] = {
        {"good", Le32((u32)content.size()) + Le32(crc) + packed, "content"},
        {"bad CRC", Le32((u32)content.size()) + Le32(crc ^ 1) + packed, "content"},
        {"too large", Le32(40000) + Le32(crc) + packed, "content"},
        {"packed larger than its size", Le32(10) + Le32(crc) + packed, "content"},
        {"empty", Le32(0) + Le32(0), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_notices.clear();
        {
            auto lock = auth_->Lock();
            Peer& p = *auth_->peers[0];
            for (size_t at = 0; at < c.transfer.size(); at += 1000) p.Send(23, {V::Bytes(c.transfer.substr(at, 1000))});
            p.Send(23, {V::Bytes("")});
        }
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_DATA_FILE));
        In([] { EXPECT_EQ(0, GcGetDataFileState()); });
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(10, name);
        u32 error = 0;
        HFile f = FileOpen(name, FILE_OPEN_READ, &error);
        if (!c.expected) {
            EXPECT_EQ(nullptr, f);
            continue;
        }
        ASSERT_NE(nullptr, f);
        u32 n = 0;
        const void* data = FileLockData(f, &n);
        EXPECT_EQ(content, std::string((const char*)data, n));
        FileUnlockData(f, data);
        HandleClose(f);
    }
}

// After the login the account data is the server's copy: storing the same bytes twice sends
// one upload, deleting the played character forgets it before the reply.
TEST_F(GcSession, AccountDataAndCharacterAfterLogin) {
    Script auth;
    auth.onMessage = [](Peer& p, const Message& m) {
        AnswerLogin(p, m);
        if (m.id == 32 || m.id == 7) p.Send(3, {m.v[0].n, 0});
    };
    StartLoggedOut(auth);
    Login(OneAccount());
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    std::string block(100, '\x42');
    In([&] {
        EXPECT_TRUE(GcStoreAccountData((u32)block.size(), block.data()));
        EXPECT_TRUE(GcStoreAccountData((u32)block.size(), block.data()));
    });
    ASSERT_TRUE(PumpUntilNotice(21));
    In([&] { EXPECT_TRUE(GcStoreAccountData((u32)block.size(), block.data())); });
    for (int i = 0; i < 20; i++) Pump();
    EXPECT_EQ(1u, Count(auth_.get(), 33));
    EXPECT_EQ(100u, Got(auth_.get(), 33).v[1].n);
    In([] {
        GcDeleteCharacter(u"Hero");
        GcCharacterSummary c;
        GcGetCharacterSummary(nullptr, &c);
        EXPECT_EQ(0, c.name[0]);
        EXPECT_FALSE(GcIsLoggedIn());
    });
    ASSERT_TRUE(PumpUntilNotice(33));
}
