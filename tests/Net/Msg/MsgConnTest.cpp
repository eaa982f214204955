// Message connections without a socket: encoding of records and word arrays into the send
// buffer, buffering and flushing, the streaming decoder over arbitrary block splits, and the
// failures a peer can cause.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Net/Msg/MsgConn.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u8> Bytes;

// ---- records ----

struct Rec {
    Bytes b;
    Rec& U32(u32 v) {
        for (int k = 0; k < 4; k++) b.push_back((u8)(v >> (8 * k)));
        return *this;
    }
    Rec& Raw(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Rec& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // A UTF-16 string in a slot of n characters, zero-terminated.
    Rec& Str(const std::u16string& s, u32 n) {
        for (char16_t c : s) {
            b.push_back((u8)c);
            b.push_back((u8)(c >> 8));
        }
        return Zeros(2 * (n - s.size()));
    }
};

Bytes Le16(u32 v) { return {(u8)v, (u8)(v >> 8)}; }
Bytes Le32(u32 v) { return {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Utf16(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back((u8)c);
        out.push_back((u8)(c >> 8));
    }
    return out;
}

// ---- the test protocol: what the client sends and the same formats received ----

enum : u32 { PROTO = 0x50 };

const u32 kOne[] = {1, MsgField(0, 0, 0)};
const u32 kAll[] = {2,
                    MsgField(0, 0, 0),
                    MsgField(1, 0, 0),
                    MsgField(2, 0, 0),
                    MsgField(3, 0, 0),
                    MsgField(4, 0, 2),
                    MsgField(8, 0, 3),
                    MsgField(5, 0, 3),
                    MsgField(7, 1, 8),
                    MsgField(11, 1, 4),
                    MsgField(6, 0, 0),
                    MsgField(11, 0, 5),
                    MsgField(10, 0, 0),
                    MsgField(9, 0, 1)};
const u32 kGroup[] = {3, MsgField(0, 0, 0), MsgField(12, 0, 3), MsgField(4, 0, 1), MsgField(7, 1, 4)};
const u32 kEmpty[] = {4};
const u32 kBig[] = {5, MsgField(5, 0, 500)};
const u32 kStr32[] = {6, MsgField(7, 1, 32)};
const u32 kCount16[] = {7, MsgField(11, 2, 16), MsgField(6, 0, 0)};

// Incoming twins carry the id with bit 15 set, as the client writes it.
u32 inOne[2], inAll[14], inGroup[5], inEmpty[1], inBig[2], inStr32[2], inCount16[3];

std::vector<Bytes> g_records;
int g_handlerResult = 1;
std::map<u32, u32> g_sizes;

int Capture(void* record, void* user) {
    u32 id;
    memcpy(&id, record, 4);
    const u8* r = (const u8*)record;
    g_records.push_back(Bytes(r, r + g_sizes[id]));
    if (user) (*(int*)user)++;
    return g_handlerResult;
}

template <size_t N>
void Twin(u32 (&dst)[N], const u32 (&src)[N]) {
    memcpy(dst, src, sizeof(src));
    dst[0] |= 0x8000;
    g_sizes[dst[0]] = MsgFormatGetSize(dst, N, 4096);
}

class MsgConnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Twin(inOne, kOne);
        Twin(inAll, kAll);
        Twin(inGroup, kGroup);
        Twin(inEmpty, kEmpty);
        Twin(inBig, kBig);
        Twin(inStr32, kStr32);
        Twin(inCount16, kCount16);
        const MsgOutFormat outs[] = {{kOne, 2},   {kAll, 14},  {kGroup, 5},   {kEmpty, 1},
                                     {kBig, 2},   {kStr32, 2}, {kCount16, 3}};
        const MsgInFormat ins[] = {{inOne, 2, Capture},   {inAll, 14, Capture},  {inGroup, 5, Capture},
                                   {inEmpty, 1, Capture}, {inBig, 2, Capture},   {inStr32, 2, Capture},
                                   {inCount16, 3, Capture}};
        MsgChannelRegister(PROTO, 0, outs, 7, ins, 7);
    }
    static void TearDownTestSuite() { MsgChannelUnregister(PROTO, 0); }
    void SetUp() override {
        g_records.clear();
        g_handlerResult = 1;
    }
    void TearDown() override {
        for (MsgConn* c : conns_) MsgConnDestroy(c, 0, 0);
    }

    // A connection past the handshake: its key is zero, so the nonce is the session key.
    MsgConn* Established(u8 nonceByte = 0x5A) {
        MsgConn* c = MsgConnAlloc(nullptr, PROTO);
        conns_.push_back(c);
        u8 packet[22] = {1, 22};
        memset(packet + 2, nonceByte, 20);
        EXPECT_EQ(1, MsgConnReceive(c, packet, 22, nullptr));
        EXPECT_EQ((u32)MSG_STATE_ESTABLISHED, c->state);
        return c;
    }
    static Bytes Pending(MsgConn* c) { return Bytes(c->sendBuffer, c->sendBuffer + c->sendPos); }
    // Encrypts plain stream bytes as the server would for this connection.
    static Bytes Encrypt(MsgConn* c, const Bytes& plain) {
        MsgCipherState s = c->recvCipher;
        Bytes out(plain.size());
        MsgRc4Crypt(&s, (u32)plain.size(), plain.data(), out.data());
        return out;
    }

    std::vector<MsgConn*> conns_;
};

// A record holding every field type, and its encoding.
Rec AllRecord() {
    return Rec()
        .U32(2)
        .U32(0x11223344)
        .U32(0x55667788)
        .U32(1)
        .U32(2)
        .U32(3)
        .U32(4)
        .U32(5)
        .U32(0xABCD)
        .U32(0x123456)
        .Raw({9, 8, 7})
        .Str(u"hi!", 8)
        .U32(3)
        .Raw({1, 2, 3, 4, 5, 6, 0xEE, 0xEE})  // 3 of 4 two-byte elements
        .U32(0)
        .Zeros(5)
        .Raw({0x42});
}
Bytes AllWire() {
    return Cat({Le16(0x8002), Le32(0x11223344), Le32(0x55667788), Le32(1), Le32(2), Le32(3), Le32(4), Le32(5),
                Le16(0xABCD), {0x56, 0x34, 0x12}, {9, 8, 7}, Le16(3), Utf16(u"hi!"), Le16(3), {1, 2, 3, 4, 5, 6},
                Le16(0), {0x42}});
}

TEST_F(MsgConnTest, RecordsAndWordsEncodeByteExact) {
    MsgConn* c = Established();
    Rec all = AllRecord();
    MsgConnSend(c, (u32)all.b.size(), all.b.data());
    EXPECT_EQ(AllWire(), Pending(c));

    MsgConn* w = Established();
    static const char16_t hi[] = u"hi!";
    static const u8 fixed[] = {9, 8, 7}, blob[] = {1, 2, 3, 4, 5, 6}, last[] = {0x42};
    const uintptr_t words[] = {2,    0x11223344, 0x55667788, 1, 2, 3, 4, 5, 0xABCD, 0x123456, (uintptr_t)fixed,
                               (uintptr_t)hi, 3, (uintptr_t)blob, 0, 0, (uintptr_t)last};
    MsgConnSendWords(w, words, sizeof(words) / sizeof(words[0]));
    EXPECT_EQ(AllWire(), Pending(w));
}

TEST_F(MsgConnTest, IdOnlyAndRepeatGroups) {
    struct Case {
        const char* name;
        Rec record;
        Bytes wire;
    } cases[] = {
        {"id only", Rec().U32(4), Le16(0x8004)},
        {"group of 2 of 3", Rec().U32(3).U32(7).U32(2).U32(1).Str(u"ab", 4).U32(2).Str(u"c", 4).Zeros(12),
         Cat({Le16(0x8003), Le32(7), {2}, {1}, Le16(2), Utf16(u"ab"), {2}, Le16(1), Utf16(u"c")})},
        {"full group", Rec().U32(3).U32(7).U32(3).U32(1).Str(u"", 4).U32(2).Str(u"", 4).U32(3).Str(u"xyz", 4),
         Cat({Le16(0x8003), Le32(7), {3}, {1}, Le16(0), {2}, Le16(0), {3}, Le16(3), Utf16(u"xyz")})},
        {"empty group", Rec().U32(3).U32(7).U32(0).Zeros(36), Cat({Le16(0x8003), Le32(7), {0}})},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        MsgConn* c = Established();
        MsgConnSend(c, (u32)k.record.b.size(), k.record.b.data());
        EXPECT_EQ(k.wire, Pending(c));
    }
    // The words form of a group: the count, then the group's words count times.
    MsgConn* w = Established();
    static const char16_t ab[] = u"ab", cc[] = u"c";
    const uintptr_t words[] = {3, 7, 2, 1, (uintptr_t)ab, 2, (uintptr_t)cc};
    MsgConnSendWords(w, words, 7);
    EXPECT_EQ(cases[1].wire, Pending(w));
    MsgConn* z = Established();
    const uintptr_t zero[] = {3, 7, 0};
    MsgConnSendWords(z, zero, 3);
    EXPECT_EQ(cases[3].wire, Pending(z));
}

TEST_F(MsgConnTest, RecordThatDoesNotMatchItsFormatIsFatal) {
    MsgConn* c = Established();
    Rec ok = Rec().U32(1).U32(5);
    MsgConnSend(c, 8, ok.b.data());
    EXPECT_EQ(Cat({Le16(0x8001), Le32(5)}), Pending(c));
    Rec longer = Rec().U32(1).U32(5).U32(6);
    try {
        EdAssertCatcher catcher;
        MsgConnSend(c, 12, longer.b.data());
        ADD_FAILURE() << "no assertion";
    } catch (const EdAssertion& a) {
        EXPECT_EQ("MsgDefErr: 32769", a.expression);
        EXPECT_EQ("MsgConn", a.file);
    }
    // A record too short for its slot is never read past its end.
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, 6, ok.b.data()), "MsgConn");
    // Word arrays: one word too many or too few.
    const uintptr_t extra[] = {1, 5, 6};
    EXPECT_ED_ASSERT_IN(MsgConnSendWords(c, extra, 3), "MsgConn");
    EXPECT_ED_ASSERT_IN(MsgConnSendWords(c, extra, 1), "MsgConn");
}

TEST_F(MsgConnTest, SenderErrorsAreBrokenInvariants) {
    MsgConn* c = Established();
    Rec overCount = Rec().U32(7).U32(17).Zeros(64);
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, (u32)overCount.b.size(), overCount.b.data()), "MsgConn");
    Rec noTerminator = Rec().U32(6);
    for (int k = 0; k < 32; k++) noTerminator.b.insert(noTerminator.b.end(), {'a', 0});
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, (u32)noTerminator.b.size(), noTerminator.b.data()), "MsgConn");
    Rec overRepeat = Rec().U32(3).U32(7).U32(4).Zeros(36);
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, (u32)overRepeat.b.size(), overRepeat.b.data()), "MsgConn");
    Rec unknown = Rec().U32(9);
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, 4, unknown.b.data()), "MsgChannel");
    EXPECT_ED_ASSERT_IN(MsgConnSend(nullptr, 4, unknown.b.data()), "MsgConn");
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, 4, nullptr), "MsgConn");
    EXPECT_ED_ASSERT_IN(MsgConnSend(c, 3, unknown.b.data()), "MsgConn");
    EXPECT_ED_ASSERT_IN(MsgConnSendWords(c, nullptr, 1), "MsgConn");
}

TEST_F(MsgConnTest, NothingIsSentDuringTheHandshake) {
    MsgConn* c = MsgConnAlloc(nullptr, PROTO);
    conns_.push_back(c);
    Rec one = Rec().U32(1).U32(5);
    MsgConnSend(c, 8, one.b.data());
    const uintptr_t words[] = {1, 5};
    MsgConnSendWords(c, words, 2);
    EXPECT_EQ(0u, c->sendPos);
    // A flush outside the established state is a program error.
    EXPECT_ED_ASSERT_IN(MsgConnFlush(c), "MsgConn");
}

TEST_F(MsgConnTest, FullBufferIsFlushedAtItsLastByte) {
    MsgConn* c = Established();
    // Two messages of 502 bytes and 76 of 6 bytes make 1460.
    Rec big = Rec().U32(5).Zeros(500);
    MsgConnSend(c, (u32)big.b.size(), big.b.data());
    MsgConnSend(c, (u32)big.b.size(), big.b.data());
    EXPECT_EQ(1004u, c->sendPos);
    Rec one = Rec().U32(1).U32(0);
    for (int k = 0; k < 76; k++) MsgConnSend(c, 8, one.b.data());
    EXPECT_EQ(1460u, 1004u + 76 * 6);
    EXPECT_EQ(0u, c->sendPos);  // flushed exactly at the end of the last write
    EXPECT_EQ(1460u % 256, c->sendCipher.i);
    MsgConnSend(c, 8, one.b.data());
    EXPECT_EQ(6u, c->sendPos);
    // A message may straddle a flush: 1458 + 6 bytes leave 4 in the next buffer.
    MsgConn* d = Established();
    for (int k = 0; k < 243; k++) MsgConnSend(d, 8, one.b.data());
    EXPECT_EQ(1458u, d->sendPos);
    MsgConnSend(d, 8, one.b.data());
    EXPECT_EQ(4u, d->sendPos);
    EXPECT_EQ(Bytes({0, 0, 0, 0}), Pending(d));
}

// ---- decoding ----

// A stream of several messages of every kind, as a server would send them.
Bytes ServerStream() {
    return Cat({AllWire(), Le16(0x8004), Cat({Le16(0x8003), Le32(7), {2}, {1}, Le16(2), Utf16(u"ab"), {2}, Le16(1), Utf16(u"c")}),
                Cat({Le16(0x8001), Le32(0xDEADBEEF)}), Cat({Le16(0x8003), Le32(9), {0}}), Cat({Le16(0x8006), Le16(31),
                Utf16(std::u16string(31, u'q'))}), Cat({Le16(0x8007), Le16(16), Bytes(64, 0x77)})});
}

TEST_F(MsgConnTest, DecodesTheSameMessagesAtEverySplit) {
    Bytes plain = ServerStream();
    MsgConn* base = Established();
    int calls = 0;
    ASSERT_EQ(1, MsgConnReceive(base, Encrypt(base, plain).data(), (u32)plain.size(), &calls));
    ASSERT_EQ(7, calls);
    std::vector<Bytes> expected = g_records;

    // The record of the all-types message holds what was sent, slot by slot.
    Bytes all = expected[0];
    Rec want = AllRecord();
    want.b[0] = 0x02;
    want.b[1] = 0x80;
    // The blob element that was not sent stays as the fresh buffer had it.
    ASSERT_EQ(0xEE, want.b[69]);
    want.b[69] = want.b[70] = 0;
    EXPECT_EQ(want.b, all);

    for (size_t split = 0; split <= plain.size(); split++) {
        g_records.clear();
        MsgConn* c = Established();
        Bytes enc = Encrypt(c, plain);
        ASSERT_EQ(1, MsgConnReceive(c, enc.data(), (u32)split, nullptr));
        ASSERT_EQ(1, MsgConnReceive(c, enc.data() + split, (u32)(enc.size() - split), nullptr));
        ASSERT_EQ(expected, g_records) << "split at " << split;
        MsgConnDestroy(c, 0, 0);
        conns_.pop_back();
    }
    // Random splits into many blocks, single bytes included.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; round++) {
        g_records.clear();
        MsgConn* c = Established();
        Bytes enc = Encrypt(c, plain);
        size_t at = 0;
        while (at < enc.size()) {
            size_t k = std::min(enc.size() - at, (size_t)(rng() % 9));
            ASSERT_EQ(1, MsgConnReceive(c, enc.data() + at, (u32)k, nullptr));
            at += k;
        }
        ASSERT_EQ(expected, g_records) << "round " << round;
        MsgConnDestroy(c, 0, 0);
        conns_.pop_back();
    }
}

TEST_F(MsgConnTest, LimitsAtTheirMaximumAndOne) {
    struct Case {
        const char* name;
        Bytes plain;
        int result;
        size_t records;
    } cases[] = {
        {"string of 31 in 32", Cat({Le16(0x8006), Le16(31), Utf16(std::u16string(31, u'z'))}), 1, 1},
        {"string of 32 in 32", Cat({Le16(0x8006), Le16(32), Utf16(std::u16string(32, u'z'))}), 0, 0},
        {"count of n", Cat({Le16(0x8007), Le16(16), Bytes(64, 1)}), 1, 1},
        {"count of n + 1", Cat({Le16(0x8007), Le16(17), Bytes(68, 1)}), 0, 0},
        {"repeat of n", Cat({Le16(0x8003), Le32(1), {3}, {1}, Le16(0), {1}, Le16(0), {1}, Le16(0)}), 1, 1},
        {"repeat of n + 1", Cat({Le16(0x8003), Le32(1), {4}}), 0, 0},
        {"repeat of 0", Cat({Le16(0x8003), Le32(1), {0}}), 1, 1},
        {"unknown id", Cat({Le16(0x8008), Le32(0)}), 0, 0},
        {"id without bit 15", Cat({Le16(0x0001), Le32(0)}), 0, 0},
        {"truncated message waits", Cat({Le16(0x8001), {1, 2}}), 1, 0},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        g_records.clear();
        MsgConn* c = Established();
        // A peer's fault is left to the owner, which closes the connection: nothing is logged.
        TestLogCapture log;
        EXPECT_EQ(k.result, MsgConnReceive(c, Encrypt(c, k.plain).data(), (u32)k.plain.size(), nullptr));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(k.records, g_records.size());
        if (k.result == 0) {
            // Receiving stops for good.
            Bytes more = Cat({Le16(0x8004)});
            EXPECT_EQ(0, MsgConnReceive(c, more.data(), 2, nullptr));
            EXPECT_EQ(k.records, g_records.size());
        }
    }
    // The string's record holds the characters and a terminating zero.
    g_records.clear();
    MsgConn* c = Established();
    Bytes first = Cat({Le16(0x8006), Le16(31), Utf16(std::u16string(31, u'z'))});
    Bytes second = Cat({Le16(0x8006), Le16(2), Utf16(u"ab")});
    Bytes both = Cat({first, second});
    ASSERT_EQ(1, MsgConnReceive(c, Encrypt(c, both).data(), (u32)both.size(), nullptr));
    ASSERT_EQ(2u, g_records.size());
    const Bytes& r = g_records[1];
    EXPECT_EQ(Bytes({'a', 0, 'b', 0, 0, 0}), Bytes(r.begin() + 4, r.begin() + 10));
    // Past the terminator the slot keeps what the longer string left there.
    EXPECT_EQ(Bytes({'z', 0}), Bytes(r.begin() + 10, r.begin() + 12));
    // A repeat count of 0 delivers its record at once, with the count.
    g_records.clear();
    Bytes empty = Cat({Le16(0x8003), Le32(1), {0}});
    ASSERT_EQ(1, MsgConnReceive(c, Encrypt(c, empty).data(), (u32)empty.size(), nullptr));
    ASSERT_EQ(1u, g_records.size());
    EXPECT_EQ(Bytes({0, 0, 0, 0}), Bytes(g_records[0].begin() + 8, g_records[0].begin() + 12));
}

TEST_F(MsgConnTest, HandlerThatRefusesEndsReceiving) {
    MsgConn* c = Established();
    g_handlerResult = 0;
    Bytes two = Cat({Le16(0x8004), Le16(0x8004)});
    EXPECT_EQ(0, MsgConnReceive(c, Encrypt(c, two).data(), 4, nullptr));
    EXPECT_EQ(1u, g_records.size());
    g_handlerResult = 1;
    EXPECT_EQ(0, MsgConnReceive(c, two.data(), 2, nullptr));
    EXPECT_EQ(1u, g_records.size());
}

TEST_F(MsgConnTest, LargeBlocksDecodeAcrossDecryptionChunks) {
    // 20 messages of 502 bytes in one 10040-byte block.
    Bytes plain;
    for (int k = 0; k < 20; k++) {
        plain = Cat({plain, Le16(0x8005), Bytes(500, (u8)k)});
    }
    MsgConn* c = Established();
    ASSERT_EQ(1, MsgConnReceive(c, Encrypt(c, plain).data(), (u32)plain.size(), nullptr));
    ASSERT_EQ(20u, g_records.size());
    for (int k = 0; k < 20; k++) EXPECT_EQ(Bytes(500, (u8)k), Bytes(g_records[k].begin() + 4, g_records[k].end()));
}

TEST_F(MsgConnTest, ConnectionTableEntryIsCleared) {
    PropContext* ctx = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropContext* old = PropGetThreadContext();
    PropSetThreadContext(ctx);
    auto* table = (Array<MsgConn*>*)PropGet(PROP_SLOT_CONNECTIONS);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(0u, table->count);
    MsgConn* c = MsgConnAlloc(nullptr, PROTO);
    table->Add(nullptr);
    table->Add(c);
    EXPECT_ED_ASSERT_IN(MsgPropRemoveConn(c, 0), "MsgConn");  // the entry is not c
    EXPECT_ED_ASSERT_IN(MsgPropRemoveConn(c, 2), "MsgConn");  // beyond the table
    MsgConnDestroy(c, 0, 1);
    EXPECT_EQ(nullptr, table->data[1]);
    PropSetThreadContext(old);
    PropContextDestroy(ctx);
}

TEST(MsgConnAlloc, UnknownProtocolGivesNull) { EXPECT_EQ(nullptr, MsgConnAlloc(nullptr, 0x7123)); }

}  // namespace
