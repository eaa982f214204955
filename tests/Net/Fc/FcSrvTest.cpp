// The file-server client against loopback servers: the bytes on the wire, the choice of
// server, pacing, keep-alive and idle time-outs, and the server messages it refuses.
#include <gtest/gtest.h>

#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcTestHarness.h"
#include "Support/TestLog.h"

using namespace fctest;

namespace {

std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string Wire(uint8_t seq, uint8_t type, const std::string& payload) {
    size_t n = 4 + payload.size();
    return std::string{(char)seq, (char)type, (char)(n & 0xFF), (char)(n >> 8)} + payload;
}

using FcSrv = FcFixture;

TEST_F(FcSrv, WireBytesOfOneDownload) {
    FileServer* a = AddServer(0);
    std::string content = Bytes(1, 3000);
    std::string table = Table({{0x2001, 0x2001, {}}});
    Serve(a, 0x1101, table, {{0x2001, content}});
    Start();
    u32 id = Request({0x2001});
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(content, Read(0x2001));
    // The file's acknowledgement may leave after the request is done.
    ASSERT_TRUE(a->WaitFor([&] {
        size_t acks = 0;
        for (auto& m : a->conns.at(0)->got) acks += m.type == 7;
        return acks == 2;
    }));

    u32 tableBytes = (u32)Whole(0x1101, table).packed.size();
    u32 fileBytes = (u32)Whole(0x2001, content).packed.size();
    std::string head = std::string("\x01\x00\x00\x00\x00\xF1\x00\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 21) +
                       Wire(0xF1, 0x10, Le32(4) + Le32(16384)) +  // the window at selection
                       Wire(0xF2, 0x03, Le32(0x1101) + Le32(0));  // the dependency table
    std::string tail = Wire(0xF3, 0x03, Le32(0x2001) + Le32(0)) + Wire(0xF3, 0x07, Le32(fileBytes));
    // The table's acknowledgement goes on its own under the table's sequence; or, when the
    // table is taken in and the file asked for before the receiving thread sends it, ahead
    // of the file's request under that request's sequence.
    std::string alone = head + Wire(0xF2, 0x07, Le32(tableBytes)) + tail;
    std::string carried = head + Wire(0xF3, 0x07, Le32(tableBytes)) + tail;
    auto lock = a->Lock();
    std::string raw = Hex(a->conns.at(0)->raw);
    EXPECT_TRUE(raw == Hex(alone) || raw == Hex(carried)) << raw << "\nexpected\n" << Hex(alone);
}

}  // namespace

namespace {

std::string Random(uint32_t seed, size_t n) {
    std::string s(n, '\0');
    uint32_t x = seed | 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)x;
    }
    return s;
}

// The windows the client sent on connection i.
std::vector<uint32_t> Windows(FileServer* s, size_t i = 0) {
    std::vector<uint32_t> w;
    for (auto& m : s->conns.at(i)->got)
        if (m.type == 16) w.push_back(Get32(m.payload, 4));
    return w;
}

// Call under the server's lock.
size_t Count(FileServer* s, uint8_t type, size_t i = 0) {
    size_t n = 0;
    if (i < s->conns.size())
        for (auto& m : s->conns[i]->got) n += m.type == type;
    return n;
}

bool Closed(FileServer* s, size_t i) {
    return s->WaitFor([&] { return i < s->conns.size() && !s->conns[i]->open; });
}

TEST_F(FcSrv, WindowFollowsResponseTimesInSlowMode) {
    FileServer* a = AddServer(0);
    std::string table = Table({{0x2001, 0x2001, {}}});
    std::string content = Random(7, 10 * 512);
    Serve(a, 0x1101, table, {{0x2001, content}});
    Write(0x1101, table);
    a->SetStepped(true);
    Start();
    ASSERT_TRUE(WaitCurrent(a));
    In([] { FcSetMode(FC_MODE_SLOW | 1); });
    u32 id = Request({0x2001}, 1);
    ASSERT_TRUE(a->WaitFor([&] { return a->Requested(0x2001) == 1; }));
    // Each step answers the client's latest sequence after the given time; the client
    // acknowledges every 512 bytes until its window grows.
    u32 times[] = {1100, 1100, 1100, 1100, 400, 400, 400, 400};
    for (u32 k = 0; k < 8; k++) {
        Advance(times[k]);
        a->Step();
        if (k < 7) {
            ASSERT_TRUE(a->WaitFor([&] { return Count(a, 7) >= k + 1; }));
        }
    }
    ASSERT_TRUE(a->WaitFor([&] {
        for (auto& m : a->conns[0]->got)
            if (m.type == 16 && Get32(m.payload, 4) == 1024) return true;
        return false;
    }));
    // 16384 at selection, 512 for the slow mode, never below 512, then doubled.
    {
        auto lock = a->Lock();
        EXPECT_EQ((std::vector<uint32_t>{16384, 512, 1024}), Windows(a));
    }
    a->SetStepped(false);
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(content, Read(0x2001));
}

}  // namespace

namespace {

// Waits until server s saw the hello on connection i.
bool Hello(FileServer* s, size_t i = 0) {
    return s->WaitFor([&] { return i < s->conns.size() && s->conns[i]->helloSeen; });
}

// Two servers in two groups, both connected, their announcements held.
struct FcSrvTwo : FcFixture {
    FileServer* a = nullptr;
    FileServer* b = nullptr;
    void StartHeld() {
        a = AddServer(0);
        b = AddServer(1);
        a->HoldInfo(true);
        b->HoldInfo(true);
        Start();
        ASSERT_TRUE(Hello(a) && Hello(b));
    }
};

TEST_F(FcSrvTwo, FastServerIsChosenAtOnce) {
    StartHeld();
    Advance(150);
    a->ReleaseInfo();
    ASSERT_TRUE(WaitCurrent(a));
    // B had not answered yet: the choice did not wait for it, and B's connection goes.
    ASSERT_TRUE(Closed(b, 0));
    auto lock = b->Lock();
    EXPECT_FALSE(b->conns[0]->infoSent);
}

// A is tried 30 s before B, whose name resolves only at the second look-up pass.
struct FcSrvStaggered : FcFixture {
    FileServer* a = nullptr;
    FileServer* b = nullptr;
    void StartStaggered() {
        a = AddServer(0);
        b = AddServer(1);
        ExeAddrHostMapSet("File2.quillfen.com", nullptr, 0);
        a->HoldInfo(true);
        b->HoldInfo(true);
        Start();
        ASSERT_TRUE(Hello(a));
        u32 address = htonl(0x7F000003);
        ExeAddrHostMapSet("File2.quillfen.com", &address, 1);
        Advance(30000);
        ASSERT_TRUE(Hello(b));
    }
};

TEST_F(FcSrvStaggered, SlowServerWaitsUntilEveryGroupIsSettled) {
    TestLogCapture log;
    StartStaggered();
    Advance(50);
    a->ReleaseInfo();  // about 30050 ms: B's group has not settled
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("127.0.0.2 ready"); }));
    Advance(50);
    b->ReleaseInfo();  // about 100 ms: chosen at once
    ASSERT_TRUE(WaitCurrent(b));
    EXPECT_TRUE(Closed(a, 0));
}

TEST_F(FcSrvTwo, FastestReadyServerIsChosenOnceEveryGroupIsSettled) {
    TestLogCapture log;
    StartHeld();
    Advance(250);
    b->ReleaseInfo();  // about 250 ms: A's group has not answered yet
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("127.0.0.3 ready"); }));
    Advance(500);
    a->ReleaseInfo();  // about 750 ms: every group is settled, and B is the faster
    ASSERT_TRUE(WaitCurrent(b));
    EXPECT_TRUE(Closed(a, 0));
}

TEST_F(FcSrv, RefusingServerIsNeverChosen) {
    FileServer* a = AddServer(0);
    FileServer* b = AddServer(1);
    a->SetRefuse(true);
    b->HoldInfo(true);
    Start();
    ASSERT_TRUE(Hello(a) && Hello(b));
    ASSERT_TRUE(Closed(a, 0));
    b->ReleaseInfo();
    ASSERT_TRUE(WaitCurrent(b));
}

TEST_F(FcSrv, TwoNamesOfOneAddressShareOneServer) {
    FileServer* a = AddServer(0);
    u32 address = htonl(0x7F000002);
    ExeAddrHostMapSet("File2.quillfen.com", &address, 1);  // group 1, the same server
    std::string table = Table({{0x2001, 0x2001, {}}});
    Serve(a, 0x1101, table, {{0x2001, Bytes(3, 100)}});
    Start();
    ASSERT_TRUE(WaitDone(Request({0x2001}, 1)));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->conns.size());
}

TEST_F(FcSrv, KeepAliveAndIdleTimeouts) {
    FileServer* a = AddServer(0);
    std::string table = Table({{0x2001, 0x2001, {}}, {0x2002, 0x2002, {}}});
    Serve(a, 0x1101, table, {{0x2001, Bytes(3, 100)}, {0x2002, Bytes(4, 100)}});
    Write(0x1101, table);
    Start();
    ASSERT_TRUE(WaitCurrent(a));
    ASSERT_TRUE(WaitDone(Request({0x2001}, 1)));
    // The file's acknowledgement may leave after the request is done: the quiet time counts
    // from it.
    ASSERT_TRUE(a->WaitFor([&] { return Count(a, 7) == 1; }));
    // Five minutes without sending: a keep-alive carrying the current sequence.
    Advance(300000);
    ASSERT_TRUE(a->WaitFor([&] { return Count(a, 8) == 1; }));
    {
        auto lock = a->Lock();
        const Msg& m = a->conns[0]->got.back();
        EXPECT_EQ(8, m.type);
        EXPECT_EQ(0xF2, m.sequence);
        EXPECT_EQ(0u, m.payload.size());
    }
    // Six minutes without hearing from the server: the connection goes.
    Advance(60000);
    ASSERT_TRUE(Closed(a, 0));
    // With a file in flight the server may stay silent for 30 s only. The client tries the
    // server again 10 s after it noticed the loss.
    ASSERT_TRUE(AdvanceUntil(10001, [&] {
        return a->WaitFor([&] { return a->conns.size() == 2 && Count(a, 16, 1) == 1; }, 1000);
    }));
    a->SetStalled(true);
    Request({0x2002}, 1);
    ASSERT_TRUE(a->WaitFor([&] { return a->Requested(0x2002) == 1; }));
    Advance(30000);
    ASSERT_TRUE(Closed(a, 1));
}

}  // namespace

namespace {

std::string M(uint8_t type, const std::string& payload, uint8_t seq = 0xF1) { return Wire(seq, type, payload); }
std::string Header(uint32_t fileId, uint32_t unpacked, uint32_t packed) {
    return M(5, Le32(fileId) + Le32(unpacked) + Le32(packed) + Le32(0x1234));
}
std::string Info(uint32_t table, uint32_t info) { return M(2, Le32(7) + Le32(table) + Le32(info) + std::string(16, '\0')); }

TEST(FcSrvMessages, WhatTheCurrentServerMaySend) {
    struct Case {
        const char* what;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"accepted, ignored", M(1, Le32(0)), true},
        {"accepted, too short", M(1, "abc"), false},
        {"type 9, ignored", M(9, ""), true},
        {"info", Info(0x1101, 0x1106), true},
        {"info with the replacement info file", M(2, Le32(7) + Le32(0x1101) + Le32(0x1106) + std::string(12, '\0') + Le32(0x1107)), true},
        {"info naming file 0", Info(0x1101, 0), false},
        {"info naming no table", Info(0, 0x1106), false},
        {"info too short", M(2, std::string(27, '\0')), false},
        {"refused", M(4, ""), false},
        {"unknown type", M(3, Le32(1) + Le32(0)), false},
        {"length below 4", std::string("\xF1\x01\x03\x00", 4), false},
        {"length above 32772", std::string("\xF1\x01\x05\x80", 4) + std::string(32769, '\0'), false},
        {"sequence two ahead", M(1, Le32(0), 0xF3), false},
        {"sequence ahead of what was sent", M(1, Le32(0), 0xF2), false},
        {"file header and part of the data", Header(0x2001, 100, 100) + M(6, std::string(60, 'x')), true},
        {"file of 0 bytes", Header(0x2001, 0, 0), false},
        {"packed size 0", Header(0x2001, 10, 0), false},
        {"unpacked size above the limit", Header(0x2001, 0x3F00001, 10), false},
        {"file id 0", Header(0, 10, 10), false},
        {"second header during a transfer", Header(0x2001, 100, 100) + Header(0x2002, 100, 100), false},
        {"data without a header", M(6, "abc"), false},
        {"empty data", Header(0x2001, 100, 100) + M(6, ""), false},
        {"data past the announced size", Header(0x2001, 10, 10) + M(6, std::string(11, 'x')), false},
        {"long data gathered across reads", Header(0x2001, 40000, 40000) + M(6, std::string(20000, 'y')), true},
        {"cancel reply without a cancel", M(15, Le32(0x2001)), true},
        {"cancel reply too short", M(15, ""), false},
        {"a whole file nobody asked for", Header(0x2001, 3, 3) + M(6, "abc"), false},
    };
    TestLogCapture log;
    for (const Case& c : cases) {
        for (u32 piece : {1u, 7u, 1460u, 65536u}) {
            EXPECT_EQ(c.kept ? 1u : 0u, FcSrvTestReceive((const u8*)c.bytes.data(), (u32)c.bytes.size(), piece))
                << c.what << " in pieces of " << piece;
        }
    }
}

}  // namespace
