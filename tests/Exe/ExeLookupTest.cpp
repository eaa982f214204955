// Address records (parse, format, compare, byte layout) and host-name look-ups through the
// host map and the system resolver: one callback per look-up, ports from the name,
// cancellation, shut-down.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

// Packs the four parts and swaps them to network order, so the bytes in memory read a, b, c, d.
// That is the form ExeAddrGetIp returns. The casts come before the shifts because a u8 promotes to
// a signed int, which a part of 128 or more would overflow at 24 bits.
u32 Ip(u8 a, u8 b, u8 c, u8 d) { return htonl(((u32)a << 24) | ((u32)b << 16) | ((u32)c << 8) | d); }

TEST(ExeLookupTest, ParseTable) {
    struct Case {
        const char16_t* text;
        // Wider than a port, so that 65536 can be passed and seen to be refused instead of
        // wrapping to 0.
        u32 defaultPort;
        u32 ok;
        u32 ip;
        u16 port;
    } cases[] = {
        {u"1.2.3.4", 6112, 1, Ip(1, 2, 3, 4), 6112},
        {u"  1.2.3.4:80", 6112, 1, Ip(1, 2, 3, 4), 80},
        {u"\t\r\n1.2.3.4:0x50", 6112, 1, Ip(1, 2, 3, 4), 80},
        {u"10.1", 6112, 1, Ip(10, 1, 0, 0), 6112},
        {u"10", 6112, 1, Ip(10, 0, 0, 0), 6112},
        {u"0x7f.010.0.1", 6112, 1, Ip(127, 8, 0, 1), 6112},
        {u"1.2.3.4 rest", 6112, 1, Ip(1, 2, 3, 4), 6112},
        {u"1.2.3.4:65535", 6112, 1, Ip(1, 2, 3, 4), 65535},
        {u"255.255.255.255", 1, 1, Ip(255, 255, 255, 255), 1},
        {u"1.2.3.4.5", 6112, 0, 0, 0},
        {u"1.2.3.4:0", 6112, 0, 0, 0},
        {u"1.2.3.4:65536", 6112, 0, 0, 0},
        {u"1.2.3.4", 0, 0, 0, 0},
        {u"1.2.3.4", 65536, 0, 0, 0},
        {u"256.1.1.1", 6112, 0, 0, 0},
        {u"0.0.0.0", 6112, 0, 0, 0},
        {u"1..2", 6112, 0, 0, 0},
        {u"1.", 6112, 0, 0, 0},
        {u"1.2.3.4x", 6112, 0, 0, 0},
        {u"1.2,3", 6112, 0, 0, 0},
        {u"08.1.1.1", 6112, 0, 0, 0},
        {u"host.example", 6112, 0, 0, 0},
        {u"", 6112, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ExeAddress a;
        // Junk in the whole record first: the zero checks below then pass only if the parser
        // itself cleared those bytes.
        memset(&a, 0xAB, sizeof(a));
        std::u16string text(c.text);
        std::string shown(text.begin(), text.end());
        EXPECT_EQ(c.ok, ExeAddrParse(&a, c.text, c.defaultPort)) << shown;
        if (c.ok) {
            EXPECT_EQ(EXE_ADDR_FAMILY_INET, a.family) << shown;
            EXPECT_EQ(c.ip, ExeAddrGetIp(&a)) << shown;
            EXPECT_EQ(c.port, ExeAddrGetPort(&a)) << shown;
        }
        ExeAddress zero{};
        if (!c.ok) {
            EXPECT_EQ(0, memcmp(&zero, &a, sizeof(a))) << shown << ": a failed parse leaves the record zeroed";
        } else {
            // After a successful parse the tail of the record must be zero too, as whole records
            // are compared byte by byte in the next test.
            EXPECT_EQ(0, memcmp(zero.zero, a.zero, sizeof(a.zero))) << shown;
        }
    }
}

TEST(ExeLookupTest, RecordBytesAndPortHelpers) {
    ExeAddress a;
    ASSERT_EQ(1u, ExeAddrParse(&a, u"1.2.3.4:80", 6112));
    // The family 2 is stored low byte first, the port high byte first (0, 80), then the address in
    // reading order. The initialiser leaves the other 16 bytes zero.
    const u8 expect[24] = {2, 0, 0, 80, 1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(expect, &a, 24));
    // Two different bytes, so a port stored in the wrong byte order shows up.
    ExeAddrSetPort(0x1234, &a);
    EXPECT_EQ(0x12, ((const u8*)&a)[2]);
    EXPECT_EQ(0x34, ((const u8*)&a)[3]);
    EXPECT_EQ(0x1234, ExeAddrGetPort(&a));
}

TEST(ExeLookupTest, FormatWithAndWithoutPort) {
    ExeAddress a;
    ASSERT_EQ(1u, ExeAddrParse(&a, u"192.168.10.200:6112", 1));
    wchar out[32];
    // The result is the length without the terminator: 14 characters for the address, 19 once
    // ":6112" is added.
    EXPECT_EQ(14u, ExeAddrFormat(&a, out, 32, 0));
    EXPECT_EQ(std::u16string(u"192.168.10.200"), std::u16string(out));
    EXPECT_EQ(19u, ExeAddrFormat(&a, out, 32, 1));
    EXPECT_EQ(std::u16string(u"192.168.10.200:6112"), std::u16string(out));
    // Room for 8 includes the terminator, so the text is cut to the 7 characters "192.168".
    wchar small[8];
    ExeAddrFormat(&a, small, 8, 1);
    EXPECT_EQ(std::u16string(u"192.168"), std::u16string(small));
}

TEST(ExeLookupTest, CompareByStoredWordsThenPorts) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;   // of ExeAddrCompare(a, b)
        u32 equal;  // ExeAddrEqual
    } cases[] = {
        {u"1.2.3.4:80", u"1.2.3.4:80", 0, 1},
        {u"1.2.3.4:80", u"1.2.3.4:81", -1, 1},
        {u"1.2.3.4:256", u"1.2.3.4:1", -1, 1},  // stored port words: 0x0001 vs 0x0100
        {u"1.0.0.2", u"2.0.0.1", 1, 0},         // stored words: 0x02000001 vs 0x01000002
        {u"2.0.0.1", u"1.0.0.2", -1, 0},
        {u"10.0.0.1:1", u"10.0.0.2:65535", -1, 0},
    };
    for (const Case& c : cases) {
        ExeAddress a, b;
        ASSERT_EQ(1u, ExeAddrParse(&a, c.a, 6112));
        ASSERT_EQ(1u, ExeAddrParse(&b, c.b, 6112));
        i32 r = ExeAddrCompare(&a, &b);
        int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
        std::u16string ta(c.a), tb(c.b);
        EXPECT_EQ(c.sign, sign) << std::string(ta.begin(), ta.end()) << " vs " << std::string(tb.begin(), tb.end());
        EXPECT_EQ(c.equal, ExeAddrEqual(&a, &b));
    }
}

// ---- look-ups ----

struct Result {
    // The caller's own value, handed back by the callback; the tests use it to tell which look-up
    // a result answers.
    uintptr_t user;
    std::u16string name;
    // Copied out of the callback's array so a test can read them later. Empty means the look-up
    // failed or was cancelled.
    std::vector<ExeAddress> addresses;
};

// Guards g_results, which callbacks fill from the look-up thread while the test thread waits in
// Take.
std::mutex g_lookupMutex;
std::condition_variable g_cv;
std::vector<Result> g_results;
// The id of the first look-up made through Lookup, 0 until then. HoldThread and Chained call
// ExeAddrLookup directly and do not record theirs.
std::atomic<u32> g_firstId{0};

void LookupRecord(uintptr_t user, const wchar* name, u32 count, const ExeAddress* addresses) {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    Result r{user, name, std::vector<ExeAddress>(addresses, addresses + count)};
    g_results.push_back(r);
    g_cv.notify_all();
}

// Does the same as LookupRecord but is a different function: cancelling matches on the callback,
// so the tests need a second one to tell apart.
void RecordOther(uintptr_t user, const wchar* name, u32 count, const ExeAddress* addresses) {
    LookupRecord(user, name, count, addresses);
}

// Starts a look-up and returns its id. The exchange stores the id only while g_firstId is still 0,
// so later calls leave the first one in place.
u32 Lookup(const char16_t* name, u32 port, uintptr_t user, ExeAddrLookupProc proc = LookupRecord) {
    u32 id = 0;
    ExeAddrLookup(&id, proc, name, port, user);
    u32 expected = 0;
    g_firstId.compare_exchange_strong(expected, id);
    return id;
}

// Waits until n results arrived in all; returns them and clears the list.
std::vector<Result> Take(size_t n) {
    std::unique_lock<std::mutex> lock(g_lookupMutex);
    // Gives up after 10 s and returns whatever has arrived, so callers check the size before they
    // use the results. With n = 0 it does not wait and just empties the list.
    g_cv.wait_for(lock, std::chrono::seconds(10), [&] { return g_results.size() >= n; });
    std::vector<Result> out;
    out.swap(g_results);
    return out;
}

// Goes through the whole list instead of stopping at the first match, so a second callback for the
// same look-up fails the test. The pointer leads into the given vector and lasts no longer than
// it; null means no callback came.
const Result* ByUser(const std::vector<Result>& results, uintptr_t user) {
    const Result* found = nullptr;
    for (const Result& r : results)
        if (r.user == user) {
            EXPECT_EQ(nullptr, found) << "two callbacks for user " << user;
            found = &r;
        }
    return found;
}

class ExeLookupRun : public ::testing::Test {
protected:
    void SetUp() override {
        const u32 game[] = {Ip(10, 0, 0, 7), Ip(10, 0, 0, 9)};
        ExeAddrHostMapSet("game.test", game, 2);
        // An entry without addresses: looking this name up is expected to fail, with a callback
        // that has a count of 0.
        ExeAddrHostMapSet("down.test", nullptr, 0);
        // Drops results an earlier test left behind, which would otherwise count towards the first
        // Take.
        Take(0);
    }
    void TearDown() override {
        // The look-ups are ended first, and only then is the host map they read emptied.
        ExeAddrShutdown(0xFFFFFFFFu);
        ExeAddrHostMapClear();
    }
};

TEST_F(ExeLookupRun, MappedNamesPortsAndIds) {
    // Counter 14 is the number of pending look-ups, counter 15 the number started so far.
    u32 pendingBefore = ExeCounterGet(14);
    u32 startedBefore = ExeCounterGet(15);
    u32 id1 = Lookup(u"GAME.test", 6112, 1);
    u32 id2 = Lookup(u"game.test:8080", 6112, 2);
    u32 id3 = Lookup(u"game.test:0", 6112, 3);
    EXPECT_EQ(3u, g_firstId.load()) << "the first look-up of the process has id 3";
    // Ids go up in steps of two from 3 and so stay odd. None of these is 0, the value that
    // ExeAddrCancel takes for every look-up of a callback.
    EXPECT_EQ(id1 + 2, id2);
    EXPECT_EQ(id2 + 2, id3);
    EXPECT_EQ(1u, id1 & 1);
    auto results = Take(3);
    ASSERT_EQ(3u, results.size());
    struct Want {
        uintptr_t user;
        const char16_t* name;
        u16 port;
    } wants[] = {{1, u"GAME.test", 6112}, {2, u"game.test:8080", 8080}, {3, u"game.test:0", 6112}};
    for (const Want& w : wants) {
        const Result* r = ByUser(results, w.user);
        ASSERT_NE(nullptr, r);
        // The callback gets the name as it was asked for, with its case and port suffix, although
        // the map matched it without regard to either.
        EXPECT_EQ(std::u16string(w.name), r->name);
        ASSERT_EQ(2u, r->addresses.size());
        EXPECT_EQ(Ip(10, 0, 0, 7), ExeAddrGetIp(&r->addresses[0]));
        EXPECT_EQ(Ip(10, 0, 0, 9), ExeAddrGetIp(&r->addresses[1]));
        for (const ExeAddress& a : r->addresses) {
            EXPECT_EQ(EXE_ADDR_FAMILY_INET, a.family);
            EXPECT_EQ(w.port, ExeAddrGetPort(&a));
            u8 zero[16] = {};
            EXPECT_EQ(0, memcmp(zero, a.zero, 16));
        }
    }
    // The pending count drops just after each callback returns.
    for (int i = 0; i < 1000 && ExeCounterGet(14) != pendingBefore; i++) usleep(1000);
    EXPECT_EQ(pendingBefore, ExeCounterGet(14));
    EXPECT_EQ(startedBefore + 3, ExeCounterGet(15));
}

TEST_F(ExeLookupRun, SystemResolverAndFailures) {
    Lookup(u"localhost", 80, 1);
    Lookup(u"127.0.0.1:9", 80, 2);
    Lookup(u"down.test", 80, 3);
    Lookup(u"no-such-host.invalid", 80, 4);
    Lookup(u"", 80, 5);
    Lookup(u"game.test:70000", 80, 6);  // a port that does not fit fails the look-up
    Lookup(u"game.test:-1", 80, 7);
    // A name too long for the request must not be looked up cut short.
    std::string cut(127, 'a');
    const u32 wrong[] = {Ip(10, 6, 6, 6)};
    ExeAddrHostMapSet(cut.c_str(), wrong, 1);
    std::u16string longName = std::u16string(127, u'a') + u".example";
    Lookup(longName.c_str(), 80, 8);
    auto results = Take(8);
    ASSERT_EQ(8u, results.size());
    const Result* local = ByUser(results, 1);
    ASSERT_NE(nullptr, local);
    // The resolver may return several addresses for localhost; only the first is checked.
    ASSERT_GE(local->addresses.size(), 1u);
    EXPECT_EQ(Ip(127, 0, 0, 1), ExeAddrGetIp(&local->addresses[0]));
    EXPECT_EQ(80, ExeAddrGetPort(&local->addresses[0]));
    const Result* numeric = ByUser(results, 2);
    ASSERT_NE(nullptr, numeric);
    ASSERT_EQ(1u, numeric->addresses.size());
    EXPECT_EQ(9, ExeAddrGetPort(&numeric->addresses[0]));
    // A failure is still answered by one callback, with no addresses, whatever its reason: an
    // empty map entry, an unknown or empty name, a bad port or a name that is too long.
    for (uintptr_t user = 3; user <= 8; user++) {
        const Result* r = ByUser(results, user);
        ASSERT_NE(nullptr, r) << user;
        EXPECT_TRUE(r->addresses.empty()) << user;
    }
    // The name asked for had 135 characters (127 plus ".example"). The callback gets it cut to
    // 127, although the look-up failed instead of using the cut name.
    EXPECT_EQ(127u, ByUser(results, 8)->name.size());
}

// A look-up whose callback holds the look-up thread, so that later look-ups stay pending.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Set once the look-up thread is inside Blocking; HoldThread waits for it.
    bool entered = false;
    // Set by Release. Blocking tests the flag and not just the wake-up, so a release that comes
    // before the wait is not lost.
    bool open = false;
};
// Points to a Gate on the test's stack, so Blocking has to be through with it before that test
// returns.
Gate* g_gate;

// Stores no result, so the look-up that holds the thread is not counted by Take.
void Blocking(uintptr_t, const wchar*, u32, const ExeAddress*) {
    std::unique_lock<std::mutex> lock(g_gate->m);
    g_gate->entered = true;
    g_gate->cv.notify_all();
    g_gate->cv.wait(lock, [] { return g_gate->open; });
}

// Returns only once the thread is held. Look-ups started after it queue up behind Blocking until
// Release, which makes cancelling them independent of timing.
void HoldThread(Gate* gate) {
    g_gate = gate;
    u32 id = 0;
    ExeAddrLookup(&id, Blocking, u"game.test", 1, 0);
    std::unique_lock<std::mutex> lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
}

void Release(Gate* gate) {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
    gate->cv.notify_all();
}

TEST_F(ExeLookupRun, CancelFailsEachMatchingLookupOnce) {
    Gate gate;
    HoldThread(&gate);
    Lookup(u"game.test", 1, 1);
    u32 id2 = Lookup(u"game.test", 1, 2);
    Lookup(u"game.test", 1, 3);
    Lookup(u"game.test", 1, 4, RecordOther);
    u32 id5 = Lookup(u"game.test", 1, 5);
    // Cancels user 2 alone. The call with id 0 then takes the other pending look-ups of
    // LookupRecord, users 1, 3 and 5, while user 4 waits on RecordOther and is left to run.
    ExeAddrCancel(LookupRecord, id2);
    ExeAddrCancel(RecordOther, id5);  // the id belongs to another callback: nothing
    ExeAddrCancel(LookupRecord, 0);
    ExeAddrCancel(LookupRecord, 0);  // nothing left to cancel
    Release(&gate);
    auto results = Take(5);
    // The look-up thread works in order: a look-up asked now is answered after anything a
    // cancelled one could still send.
    Lookup(u"game.test", 1, 99);
    auto late = Take(1);
    // Exactly one result here means that no cancelled look-up was answered a second time.
    ASSERT_EQ(1u, late.size());
    EXPECT_EQ(99u, late[0].user);
    ASSERT_EQ(5u, results.size());
    for (uintptr_t user : {1, 2, 3, 5}) {
        const Result* r = ByUser(results, user);
        ASSERT_NE(nullptr, r) << user;
        EXPECT_TRUE(r->addresses.empty()) << user;
    }
    const Result* kept = ByUser(results, 4);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(2u, kept->addresses.size());
}

TEST_F(ExeLookupRun, ShutdownFailsPendingLookupsAndTheThreadStartsAgain) {
    Gate gate;
    HoldThread(&gate);
    Lookup(u"down.test", 1, 1);
    Lookup(u"game.test", 1, 2);
    // Runs on a thread of its own because the shut-down may wait for the look-up thread, which
    // stays held until this test calls Release.
    std::thread stopper([] { ExeAddrShutdown(0xFFFFFFFFu); });
    // Gives the stopper time to get into the shut-down while both look-ups are still pending
    // behind the gate.
    usleep(50000);
    Release(&gate);
    stopper.join();
    auto results = Take(2);
    ASSERT_EQ(2u, results.size());
    ASSERT_NE(nullptr, ByUser(results, 1));
    ASSERT_NE(nullptr, ByUser(results, 2));
    EXPECT_EQ(0u, ExeCounterGet(14));

    Lookup(u"game.test", 1, 3);
    results = Take(1);
    ASSERT_EQ(1u, results.size());
    // Two addresses show that the host map outlives a shut-down and that the new look-up started
    // the thread again.
    EXPECT_EQ(2u, results[0].addresses.size());
    ExeAddrShutdown(0xFFFFFFFFu);
    ExeAddrShutdown(0xFFFFFFFFu);  // not running: nothing to do
}

// A callback may start the next look-up.
void Chained(uintptr_t user, const wchar* name, u32 count, const ExeAddress* addresses) {
    if (user < 3) {
        u32 id = 0;
        ExeAddrLookup(&id, Chained, u"game.test", 1, user + 1);
    }
    LookupRecord(user, name, count, addresses);
}

TEST_F(ExeLookupRun, CallbackStartsAnotherLookup) {
    u32 id = 0;
    ExeAddrLookup(&id, Chained, u"game.test", 1, 1);
    auto results = Take(3);
    ASSERT_EQ(3u, results.size());
    for (uintptr_t user = 1; user <= 3; user++) ASSERT_NE(nullptr, ByUser(results, user));
}

// A hosts file leads the names on its lines to their addresses, with or without the final
// dot of a fully qualified look-up; comments, blank lines and IPv6 lines are passed over, and
// a name on two lines keeps both addresses.
TEST_F(ExeLookupRun, HostsFileMapsItsNames) {
    std::string path = std::string(TestDataRoot()) + "/hosts";
    TestWriteFile(path,
                  "# the test's servers\n"
                  "\n"
                  "10.1.2.3\tFile1.quillfen.com File2.quillfen.com   # two names\r\n"
                  "::1 ip6-localhost File1.quillfen.com\n"
                  "  10.1.2.4 File2.quillfen.com. Auth1.quillfen.com\n"
                  "10.1.2.3 File1.quillfen.com\n");
    // Not empty at first, to show that a successful load clears the reason.
    char why[160] = "unchanged";
    ASSERT_EQ(1u, ExeAddrHostMapLoad(TestClientPath(path).c_str(), why, sizeof why)) << why;
    EXPECT_STREQ("", why);
    Lookup(u"file1.quillfen.com", 6112, 1);
    Lookup(u"File1.quillfen.com.", 80, 2);
    Lookup(u"File2.quillfen.com", 6112, 3);
    Lookup(u"Auth1.quillfen.com.", 6112, 4);
    // Not a name of the file, which has only "ip6-localhost"; the reserved ending .invalid keeps
    // the system resolver from finding it.
    Lookup(u"ip6-localhost.invalid", 6112, 5);
    auto results = Take(5);
    ASSERT_EQ(5u, results.size());
    auto ips = [&](uintptr_t user) {
        std::vector<u32> out;
        if (const Result* r = ByUser(results, user))
            for (const ExeAddress& a : r->addresses) out.push_back(ExeAddrGetIp(&a));
        return out;
    };
    EXPECT_EQ(std::vector<u32>{Ip(10, 1, 2, 3)}, ips(1));
    EXPECT_EQ(std::vector<u32>{Ip(10, 1, 2, 3)}, ips(2));
    EXPECT_EQ(80u, ExeAddrGetPort(&ByUser(results, 2)->addresses.at(0)));
    EXPECT_EQ((std::vector<u32>{Ip(10, 1, 2, 3), Ip(10, 1, 2, 4)}), ips(3));
    EXPECT_EQ(std::vector<u32>{Ip(10, 1, 2, 4)}, ips(4));
    EXPECT_TRUE(ips(5).empty());
}

// A file that cannot be read, or with any line that is not an address and its names, is
// refused whole: nothing of it is mapped, and the reason names the line.
TEST_F(ExeLookupRun, HostsFileWithABadLineMapsNothing) {
    struct Case {
        // A std::string because one case holds a zero byte, which would end a plain C string. Its
        // length of 39 is 19 bytes for the first line and 20 for the second.
        std::string text;
        const char* why;
    } cases[] = {
        {"10.0.0.1 good.test\nserver.test 10.0.0.2\n", "line 2 does not start with an IPv4 address"},
        {"10.0.0.1 good.test\n\n10.0.0.300 bad.test\n", "line 3 does not start with an IPv4 address"},
        {"10.0.0.1 good.test\n10.0.0.2   # no name\n", "line 2 names no host"},
        {"10.0.0.1 good.test\n10.0.0.2 " + std::string(127, 'a') + "\n",
         "line 2 names a host that is too long or has too many addresses"},
        {std::string("10.0.0.1 good.test\n10.0.0.2 zero\0.test\n", 39), "line 2 holds a zero byte"},
    };
    std::string path = std::string(TestDataRoot()) + "/hosts";
    for (const Case& c : cases) {
        // Empties the map before each case, so good.test could only come from the good first line
        // of the file being refused.
        ExeAddrHostMapClear();
        TestWriteFile(path, c.text);
        char why[160] = "";
        EXPECT_EQ(0u, ExeAddrHostMapLoad(TestClientPath(path).c_str(), why, sizeof why)) << c.why;
        EXPECT_STREQ(c.why, why);
        Lookup(u"good.test", 1, 1);
        auto results = Take(1);
        ASSERT_EQ(1u, results.size());
        EXPECT_TRUE(results[0].addresses.empty()) << c.why;
    }
    // Nine addresses for one name are more than an entry keeps.
    std::string many;
    for (int i = 1; i <= 9; i++) many += "10.0.0." + std::to_string(i) + " many.test\n";
    TestWriteFile(path, many);
    char why[160] = "";
    EXPECT_EQ(0u, ExeAddrHostMapLoad(TestClientPath(path).c_str(), why, sizeof why));
    EXPECT_STREQ("line 9 names a host that is too long or has too many addresses", why);
    EXPECT_EQ(0u, ExeAddrHostMapLoad(TestClientPath(path + ".missing").c_str(), why, sizeof why));
    // Error 2 is ENOENT: no such file.
    EXPECT_STREQ("it cannot be read (system error 2)", why);
}

}  // namespace
