// The handshake and the stream cipher: key mixing and RC4, the Diffie-Hellman values, and
// the server's handshake packets as blocks deliver them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Net/Msg/MsgConn.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u8> Bytes;

Bytes Hex(const char* hex) {
    Bytes out;
    for (size_t k = 0; hex[k] && hex[k + 1]; k += 2) out.push_back((u8)std::stoi(std::string(hex + k, 2), nullptr, 16));
    return out;
}

Bytes KeyStream(MsgCipherState* s, size_t n) {
    Bytes zero(n, 0), out(n);
    MsgRc4Crypt(s, (u32)n, zero.data(), out.data());
    return out;
}

TEST(MsgRc4, GeneratorMatchesTheStandardVector) {
    // The standard key schedule over "Key", set up here, then the connection's generator.
    MsgCipherState s;
    for (int k = 0; k < 256; k++) s.s[k] = (u8)k;
    const char* key = "Key";
    u32 j = 0;
    for (int k = 0; k < 256; k++) {
        j = (j + s.s[k] + (u8)key[k % 3]) & 255;
        std::swap(s.s[k], s.s[j]);
    }
    s.i = s.j = 0;
    MsgCipherState copy = s;
    const char* plain = "Plaintext";
    u8 out[9];
    MsgRc4Crypt(&s, 9, plain, out);
    EXPECT_EQ(Hex("BBF316E8D940AF0AD3"), Bytes(out, out + 9));
    // In place and in pieces: 10 then 5 bytes are the 15 at once.
    Bytes whole = KeyStream(&copy, 15);
    MsgRc4Crypt(&s, 0, out, out);  // nothing
    MsgCipherState a, b;
    MsgRc4KeySetup(&a, 3, key);
    b = a;
    Bytes once = KeyStream(&a, 15);
    Bytes first = KeyStream(&b, 10), second = KeyStream(&b, 5);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(once, first);
    EXPECT_EQ(15u, whole.size());
}

TEST(MsgRc4, KeyMixingBeforeTheSchedule) {
    // Expected streams computed independently from the mixing rule.
    struct Case {
        Bytes key;
        const char* stream;
    } cases[] = {
        {Hex("0102030405060708090a0b0c0d0e0f1011121314"), "0d69cf3f14c0be8ca85ea4b3a7bc5bf7"},
        {Bytes(), "4d6809a707f14f10e44498b2de1d6067"},
        {Hex("ffffffffff"), "ea6a5598133c8354d047807a9fba75b4"},
    };
    for (auto& c : cases) {
        MsgCipherState s;
        MsgRc4KeySetup(&s, (u32)c.key.size(), c.key.data());
        EXPECT_EQ(Hex(c.stream), KeyStream(&s, 16)) << c.stream;
    }
    u8 longKey[21] = {};
    MsgCipherState s;
    EXPECT_ED_ASSERT_IN(MsgRc4KeySetup(&s, 21, longKey), "MsgHandshake");
}

TEST(MsgKeyXor, TwentyBytesOnly) {
    u8 a[20], b[20], out[20];
    for (int k = 0; k < 20; k++) {
        a[k] = (u8)k;
        b[k] = (u8)(0xF0 + k);
    }
    MsgKeyXor(20, a, 20, b, 20, out);
    for (int k = 0; k < 20; k++) EXPECT_EQ((u8)(k ^ (0xF0 + k)), out[k]);
    EXPECT_ED_ASSERT_IN(MsgKeyXor(19, a, 20, b, 20, out), "MsgHandshake");
    EXPECT_ED_ASSERT_IN(MsgKeyXor(20, a, 20, b, 21, out), "MsgHandshake");
}

// A toy group inside the 136-byte block: p = 1000003, g = 2, server private value 12345.
u64 PowMod(u64 b, u64 e, u64 m) {
    u64 r = 1;
    b %= m;
    while (e) {
        if (e & 1) r = r * b % m;
        b = b * b % m;
        e >>= 1;
    }
    return r;
}
Bytes ToyParams(u32 version = 1) {
    Bytes block(136, 0);
    const u64 p = 1000003, y = 12345;
    u32 serverValue = (u32)PowMod(2, y, p);
    memcpy(block.data(), &version, 4);
    u32 g = 2;
    memcpy(block.data() + 4, &g, 4);
    u32 p32 = (u32)p;
    memcpy(block.data() + 8, &p32, 4);
    memcpy(block.data() + 72, &serverValue, 4);
    return block;
}
u64 Value(const BigNum& n) {
    u64 v = 0;
    for (u32 k = n.Count(); k-- > 0;) v = (v << 32) | n.Limbs()[k];
    return v;
}

TEST(MsgDh, SharedSecretAgreesWithTheServerSide) {
    Bytes params = ToyParams();
    u8 seed[20];
    for (int k = 0; k < 20; k++) seed[k] = (u8)(k * 7 + 1);
    BigNum secret, pub, secret2, pub2;
    MsgDhCompute(136, params.data(), 20, seed, &secret, &pub);
    ASSERT_NE(0u, pub.Count());
    // The server computes the secret from the client's value and its private value.
    EXPECT_EQ(PowMod(Value(pub), 12345, 1000003), Value(secret));
    EXPECT_LT(Value(pub), 1000003u);
    // Same seed, same values; another seed, another value.
    MsgDhCompute(136, params.data(), 20, seed, &secret2, &pub2);
    EXPECT_EQ(Value(pub), Value(pub2));
    seed[0] ^= 1;
    MsgDhCompute(136, params.data(), 20, seed, &secret2, &pub2);
    EXPECT_NE(Value(pub), Value(pub2));
}

TEST(MsgDh, BadParameterBlockComputesNothing) {
    Bytes good = ToyParams(), old = ToyParams(2);
    u8 seed[20] = {1};
    BigNum secret, pub;
    MsgDhCompute(135, good.data(), 20, seed, &secret, &pub);
    EXPECT_EQ(0u, secret.Count());
    EXPECT_EQ(0u, pub.Count());
    MsgDhCompute(136, old.data(), 20, seed, &secret, &pub);
    EXPECT_EQ(0u, secret.Count());
    EXPECT_EQ(0u, pub.Count());
}

TEST(MsgDh, StoredParameterBlock) {
    u32 length = 0;
    const u8* block = MsgGetDhParams(&length);
    ASSERT_EQ(136u, length);
    u32 version, g;
    memcpy(&version, block, 4);
    memcpy(&g, block + 4, 4);
    EXPECT_EQ(1u, version);
    EXPECT_EQ(2u, g);
    EXPECT_EQ(0xD2, block[8 + 63]);  // a full 512-bit prime
    u8 seed[20] = {9, 9, 9};
    BigNum secret, pub, p;
    MsgDhCompute(length, block, 20, seed, &secret, &pub);
    p.ConstructBytes(64, block + 8);
    EXPECT_LT(BigNum::Compare(&pub, &p), 0);
    EXPECT_GT(pub.Count(), 8u);
    EXPECT_GT(secret.Count(), 8u);
}

// ---- packets ----

enum : u32 { HANDSHAKE_PROTO = 0x52 };
const u32 kIdOnly[] = {0x8004};
std::vector<u32> g_calls;
int g_messages = 0;
int g_callbackResult = 1;
int Count(void*, void*) {
    g_messages++;
    return 1;
}
int Callback(void* user, u32 value) {
    EXPECT_EQ((void*)&g_calls, user);
    g_calls.push_back(value);
    return g_callbackResult;
}

class MsgHandshakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const MsgInFormat ins[] = {{kIdOnly, 1, Count}};
        MsgChannelRegister(HANDSHAKE_PROTO, 0, nullptr, 0, ins, 1);
    }
    static void TearDownTestSuite() { MsgChannelUnregister(HANDSHAKE_PROTO, 0); }
    void SetUp() override {
        g_calls.clear();
        g_messages = 0;
        g_callbackResult = 1;
        params_ = ToyParams();
        for (int k = 0; k < 20; k++) seed_[k] = (u8)(100 + k);
        conn_ = MsgConnCreate(nullptr, HANDSHAKE_PROTO, Callback, 136, params_.data(), 20, seed_);
    }
    void TearDown() override { MsgConnDestroy(conn_, 0, 0); }
    int Feed(const Bytes& b) { return MsgConnReceive(conn_, b.data(), (u32)b.size(), &g_calls); }
    Bytes NoncePacket(u8 length = 22) {
        Bytes p = {1, length};
        for (int k = 0; k < 20; k++) p.push_back((u8)(0xA0 + k));
        return p;
    }
    // The low 20 bytes of the shared secret.
    Bytes SharedSecret() {
        BigNum secret, pub;
        MsgDhCompute(136, params_.data(), 20, seed_, &secret, &pub);
        Bytes key(20, 0);
        u32 n;
        const u8* bytes = secret.GetBytes(&n);
        memcpy(key.data(), bytes, n < 20 ? n : 20);
        return key;
    }
    // The session key the server derives: nonce XOR the low 20 bytes of the shared secret.
    Bytes SessionKey() {
        Bytes key = SharedSecret();
        for (int k = 0; k < 20; k++) key[k] ^= (u8)(0xA0 + k);
        return key;
    }
    Bytes Stream(const Bytes& plain) {
        Bytes key = SessionKey();
        MsgCipherState s;
        MsgRc4KeySetup(&s, 20, key.data());
        Bytes out(plain.size());
        MsgRc4Crypt(&s, (u32)plain.size(), plain.data(), out.data());
        return out;
    }

    Bytes params_;
    u8 seed_[20];
    MsgConn* conn_ = nullptr;
};

TEST_F(MsgHandshakeTest, KeyPacketFollowedByStreamBytesInOneBlock) {
    Bytes block = NoncePacket();
    Bytes stream = Stream({0x04, 0x80, 0x04, 0x80});
    block.insert(block.end(), stream.begin(), stream.end());
    EXPECT_EQ(1, Feed(block));
    EXPECT_EQ((u32)MSG_STATE_ESTABLISHED, conn_->state);
    EXPECT_EQ(std::vector<u32>{0}, g_calls);
    EXPECT_EQ(2, g_messages);
    EXPECT_EQ(SessionKey(), Bytes(conn_->key, conn_->key + 20));
    // The send state, unused yet, is the state both directions started from.
    MsgCipherState fresh;
    Bytes key = SessionKey();
    MsgRc4KeySetup(&fresh, 20, key.data());
    EXPECT_EQ(0u, conn_->sendCipher.i);
    EXPECT_EQ(0u, conn_->sendCipher.j);
    EXPECT_EQ(0, memcmp(fresh.s, conn_->sendCipher.s, 256));
}

TEST_F(MsgHandshakeTest, PacketCutAcrossBlocksIsHeldUntilWhole) {
    Bytes block = NoncePacket();
    Bytes stream = Stream({0x04, 0x80});
    block.insert(block.end(), stream.begin(), stream.end());
    for (size_t k = 0; k < block.size(); k++) {
        ASSERT_EQ(1, MsgConnReceive(conn_, block.data() + k, 1, &g_calls)) << k;
    }
    EXPECT_EQ(std::vector<u32>{0}, g_calls);
    EXPECT_EQ(1, g_messages);
}

TEST_F(MsgHandshakeTest, RefusedPackets) {
    struct Case {
        const char* name;
        Bytes block;
        std::vector<u32> calls;
    } cases[] = {
        {"key packet of 23 bytes", [&] { Bytes p = NoncePacket(23); p.push_back(0); return p; }(), {}},
        {"key packet of 21 bytes", [&] { Bytes p = NoncePacket(21); p.pop_back(); return p; }(), {}},
        {"client kind", {0, 4, 1, 2}, {}},
        {"kind 3", {3, 2}, {}},
        {"length 0", {1, 0}, {}},
        {"short notice", {2, 5, 7, 0, 0}, {}},
        {"notice", {2, 6, 7, 0, 0, 0}, {7}},
        {"long notice", {2, 8, 0x10, 0x27, 0, 0, 9, 9}, {10000}},
        {"notice cut short", {2, 6, 7, 0}, {}},  // held: refused only once it is whole
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgConnDestroy(conn_, 0, 0);
        conn_ = MsgConnCreate(nullptr, HANDSHAKE_PROTO, Callback, 136, params_.data(), 20, seed_);
        g_calls.clear();
        TestLogCapture log;
        int result = Feed(c.block);
        EXPECT_TRUE(log.Lines().empty());  // the owner closes the connection; nothing is logged
        if (std::string(c.name) == "notice cut short") {
            EXPECT_EQ(1, result);
            EXPECT_EQ(0, Feed({0, 0}));
            EXPECT_EQ(std::vector<u32>{7}, g_calls);
            continue;
        }
        EXPECT_EQ(0, result);
        EXPECT_EQ(c.calls, g_calls);
        EXPECT_EQ((u32)MSG_STATE_HANDSHAKE, conn_->state);
        // A failed connection refuses every later block.
        EXPECT_EQ(0, Feed(NoncePacket()));
    }
}

TEST_F(MsgHandshakeTest, CallbackMayRefuseTheEstablishedConnection) {
    g_callbackResult = 0;
    EXPECT_EQ(0, Feed(NoncePacket()));
    EXPECT_EQ(std::vector<u32>{0}, g_calls);
}

TEST_F(MsgHandshakeTest, KeyIsTheSharedSecretUntilTheServerNonce) {
    EXPECT_EQ(SharedSecret(), Bytes(conn_->key, conn_->key + 20));
    // A bad parameter block leaves an all-zero key.
    MsgConn* bad = MsgConnCreate(nullptr, HANDSHAKE_PROTO, Callback, 100, params_.data(), 20, seed_);
    EXPECT_EQ(Bytes(20, 0), Bytes(bad->key, bad->key + 20));
    MsgConnDestroy(bad, 0, 0);
}

TEST_F(MsgHandshakeTest, SeedFromTheEntropyPool) {
    MsgConn* a = MsgConnAlloc(nullptr, HANDSHAKE_PROTO);
    MsgConn* b = MsgConnAlloc(nullptr, HANDSHAKE_PROTO);
    MsgConnSetKey(a, 0, nullptr);
    MsgConnSetKey(b, 0, nullptr);
    EXPECT_NE(Bytes(a->key, a->key + 20), Bytes(b->key, b->key + 20));
    EXPECT_NE(Bytes(20, 0), Bytes(a->key, a->key + 20));
    // A longer key is cut to 20 bytes, a shorter one leaves the rest.
    u8 many[30];
    for (int k = 0; k < 30; k++) many[k] = (u8)k;
    MsgConnSetKey(a, 30, many);
    EXPECT_EQ(Bytes(many, many + 20), Bytes(a->key, a->key + 20));
    u8 few[3] = {0xEE, 0xEE, 0xEE};
    MsgConnSetKey(a, 3, few);
    EXPECT_EQ(Bytes({0xEE, 0xEE, 0xEE, 3}), Bytes(a->key, a->key + 4));
    MsgConnDestroy(a, 0, 0);
    MsgConnDestroy(b, 0, 0);
}

}  // namespace
