// The connection handshake and the stream cipher: a Diffie-Hellman exchange over a fixed
// 512-bit group whose server value is stored in the client, mixed with the server's nonce
// into the session key, from which both directions key RC4 states with one permutation.
#include <string.h>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/GmEntropy.h"
#include "Base/Rtl/EdError.h"
#include "Exe/Exe.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Agrees on a session key with the server and prepares the ciphers of both directions. The field
// conn->key changes its meaning on the way: it starts as the seed for the private exponent, then
// holds the shared secret, and becomes the session key once the server's nonce is mixed in.
// MsgConnCreate runs the first two steps and sends the public value; MsgConnOnHandshakePacket
// takes the answer and finishes the third. The steps must keep this order, since each one
// overwrites the key that the step before it left.
const char kHandshakeSrc[] = "MsgHandshake";

// The parameter block: u32 version 1, u32 generator, the prime and the server's public value
// (64 bytes each, little-endian). The prime is a 512-bit safe prime.
const u8 s_dhParams[MSG_DH_PARAMS_BYTES] = {
    0x01, 0x00, 0x00, 0x00,  // version
    0x02, 0x00, 0x00, 0x00,  // generator
    // prime
    0x3F, 0x91, 0xC3, 0xFF, 0x5E, 0xFC, 0xFA, 0x8A, 0x37, 0xBE, 0xC1, 0xA3, 0x0D, 0x04, 0xF6, 0x8C,
    0xEE, 0x95, 0x6B, 0x0E, 0xA6, 0xD0, 0xAF, 0x13, 0x55, 0xEE, 0xD0, 0xB6, 0xE2, 0x90, 0xC3, 0xB6,
    0xE7, 0xA9, 0x7E, 0x23, 0x17, 0x16, 0xE5, 0x22, 0xD8, 0x17, 0xBD, 0x3E, 0x7C, 0x64, 0x33, 0x8B,
    0x22, 0x61, 0xEF, 0xCA, 0x26, 0x81, 0x72, 0xDA, 0x30, 0xA1, 0xD8, 0x44, 0x5A, 0xE7, 0x8B, 0xD2,
    // server public value
    0x8C, 0x56, 0x12, 0x54, 0x9F, 0xE5, 0x53, 0xDE, 0xAE, 0x55, 0x05, 0x20, 0x66, 0x6D, 0x2E, 0xB3,
    0x10, 0xA0, 0x39, 0x6A, 0x20, 0xA9, 0x84, 0x8A, 0xDA, 0x11, 0xFE, 0xC5, 0xE1, 0x20, 0x58, 0x79,
    0x25, 0x46, 0xEF, 0xE1, 0xC2, 0x64, 0xB8, 0x93, 0x74, 0x32, 0xB4, 0x85, 0x06, 0x13, 0x8E, 0xF3,
    0xA0, 0x3D, 0x80, 0x55, 0xE5, 0xD0, 0xF2, 0xE5, 0x6F, 0x94, 0xC9, 0xAF, 0x41, 0x45, 0x2B, 0x77,
};

}  // namespace

const u8* MsgGetDhParams(u32* length) {
    // The length is optional. The returned block is static, so the caller must not free it.
    if (length) *length = MSG_DH_PARAMS_BYTES;
    return s_dhParams;
}

void MsgConnSetKey(MsgConn* conn, u32 length, const void* bytes) {
    if (length) {
        // Longer keys are cut to MSG_KEY_BYTES; a shorter one replaces only the first bytes and
        // leaves the rest of conn->key as it was.
        memcpy(conn->key, bytes, length < MSG_KEY_BYTES ? length : MSG_KEY_BYTES);
        return;
    }
    GmEntropyMix(MSG_KEY_BYTES, conn->key);
}

void MsgDhCompute(u32 paramLength, const void* params, u32 seedLength, const void* seed,
                  BigNum* sharedSecret, BigNum* publicValue) {
    // Both results are emptied before the parameters are checked, so a rejected block leaves them
    // at count 0 and not with old values.
    sharedSecret->SetCount(0);
    publicValue->SetCount(0);
    const u8* block = (const u8*)params;
    if (paramLength != MSG_DH_PARAMS_BYTES || !block || OsLoadLe32(block) != 1) return;
    BigNum p, y, g, s, x;
    // The prime follows two 4-byte words, so it starts at byte 8; the server's value starts at 8 +
    // 64 = 72.
    p.ConstructBytes(MSG_DH_VALUE_BYTES, block + 8);
    y.ConstructBytes(MSG_DH_VALUE_BYTES, block + 72);
    g.ConstructU32(OsLoadLe32(block + 4));
    s.ConstructBytes(seedLength, seed);
    x.Construct();
    BigNum::Random(&x, 512, &s);
    // Raising the server's value to our exponent gives the secret, and raising the generator to
    // the same exponent gives the value the server needs to reach that secret too.
    BigNum::ModExp(sharedSecret, &y, &x, &p);
    BigNum::ModExp(publicValue, &g, &x, &p);
}

void MsgConnSendHandshake(MsgConn* conn, u32 paramLength, const void* params) {
    BigNum secret, publicValue;
    secret.Construct();
    publicValue.Construct();
    MsgDhCompute(paramLength, params, MSG_KEY_BYTES, conn->key, &secret, &publicValue);
    // The key was the seed until here. Clearing it first pads a secret shorter than MSG_KEY_BYTES
    // with zeros, so no seed bytes remain behind it.
    memset(conn->key, 0, MSG_KEY_BYTES);
    u32 n = 0;
    const u8* bytes = secret.GetBytes(&n);
    if (n) memcpy(conn->key, bytes, n < MSG_KEY_BYTES ? n : MSG_KEY_BYTES);
    // A connection without a socket still gets its key from the secret; only the sending is
    // skipped.
    if (!conn->socket) return;
    const u8* value = publicValue.GetBytes(&n);
    ED_ASSERT(n <= MSG_DH_VALUE_BYTES, kHandshakeSrc, __LINE__);
    u8 packet[2 + MSG_DH_VALUE_BYTES];
    packet[0] = MSG_HS_CLIENT_VALUE;
    // The length byte counts the two header bytes as well: a 64-byte value gives 66.
    packet[1] = (u8)(n + 2);
    if (n) memcpy(packet + 2, value, n);
    ExeSocketSend(conn->socket, packet, n + 2);
}

MsgConn* MsgConnCreate(ExeSocket* socket, u32 protocolId, MsgConnCallback callback, u32 paramLength,
                       const void* params, u32 keyLength, const void* key) {
    MsgConn* conn = MsgConnAlloc(socket, protocolId);
    if (!conn) return nullptr;
    conn->callback = callback;
    // The key must be set before the handshake is sent, which uses it as its seed.
    MsgConnSetKey(conn, keyLength, key);
    MsgConnSendHandshake(conn, paramLength, params);
    return conn;
}

void MsgKeyXor(u32 lengthA, const void* a, u32 lengthB, const void* b, u32 lengthOut, void* out) {
    ED_ASSERT(lengthA == MSG_KEY_BYTES && lengthB == MSG_KEY_BYTES && lengthOut == MSG_KEY_BYTES, kHandshakeSrc,
              __LINE__);
    const u8* pa = (const u8*)a;
    const u8* pb = (const u8*)b;
    u8* o = (u8*)out;
    for (u32 k = 0; k < MSG_KEY_BYTES; k++) o[k] = pa[k] ^ pb[k];
}

namespace {

int MsgConnCall(MsgConn* conn, void* user, u32 value) {
    // Without a callback the answer is 1, so a valid nonce packet is still accepted.
    return conn->callback ? conn->callback(user, value) : 1;
}

}  // namespace

int MsgConnOnServerNonce(MsgConn* conn, void* user, const u8* packet) {
    if (conn->state != MSG_STATE_HANDSHAKE || packet[1] != MSG_HS_NONCE_PACKET_BYTES) return 0;
    u8 sessionKey[MSG_KEY_BYTES];
    MsgKeyXor(MSG_KEY_BYTES, packet + 2, MSG_KEY_BYTES, conn->key, MSG_KEY_BYTES, sessionKey);
    memcpy(conn->key, sessionKey, MSG_KEY_BYTES);
    conn->state = MSG_STATE_ESTABLISHED;
    // The key schedule runs once and is copied; from then on each direction advances its own
    // state.
    MsgRc4KeySetup(&conn->recvCipher, MSG_KEY_BYTES, conn->key);
    conn->sendCipher = conn->recvCipher;
    // The state and both ciphers are ready before the callback hears of it; its result decides
    // whether the packet counts as handled.
    return MsgConnCall(conn, user, 0);
}

int MsgConnOnHandshakeNotify(MsgConn* conn, void* user, const u8* packet) {
    if (conn->state == MSG_STATE_HANDSHAKE && packet[1] >= MSG_HS_NOTICE_MIN_BYTES) {
        u32 value = OsLoadLe32(packet + 2);
        MsgConnCall(conn, user, value);
    }
    // The callback's answer is ignored, so a notice makes MsgConnOnHandshakePacket return 0.
    return 0;
}

u32 MsgConnOnHandshakePacket(MsgConn* conn, void* user, u32 available, const u8* packet) {
    // Two bytes must be present before the length byte may be read. A packet that announces 10
    // bytes when 6 are available gives 0.
    if (available < 2 || packet[1] > available || packet[0] >= 3) return 0;
    int result = 0;
    switch (packet[0]) {
    case MSG_HS_SERVER_NONCE:
        result = MsgConnOnServerNonce(conn, user, packet);
        break;
    case MSG_HS_NOTICE:
        result = MsgConnOnHandshakeNotify(conn, user, packet);
        break;
    default:
        break;
    }
    return result ? packet[1] : 0;
}

// ---- RC4 ----

namespace {

// The shift must be 1 to 31, as a shift of 0 would also shift right by 32, which is undefined.
inline u32 MsgRol(u32 v, u32 s) { return (v << s) | (v >> (32 - s)); }

}  // namespace

void MsgRc4KeySetup(MsgCipherState* state, u32 keyLength, const void* key) {
    ED_ASSERT(keyLength <= MSG_KEY_BYTES, kHandshakeSrc, __LINE__);
    if (keyLength > MSG_KEY_BYTES) keyLength = MSG_KEY_BYTES;
    u32 w[5] = {0, 0, 0, 0, 0};
    const u8* k = (const u8*)key;
    // Packs the key little-endian: byte 5 lands in bits 8 to 15 of w[1]. Bytes missing from a
    // short key count as zero.
    for (u32 b = 0; b < keyLength; b++) w[b / 4] ^= (u32)k[b] << (8 * (b % 4));

    const u32 A = 0x67452301u, B = 0xEFCDAB89u, C = 0x98BADCFEu;
    u32 t0 = MsgRol(A, 5) + w[0] + 0xB7103887u;
    u32 t1 = MsgRol(t0, 5) + w[1] + ((MsgRol(B, 30) & A) ^ C) + 0x6AB4CE0Fu;
    u32 t2 = MsgRol(t1, 5) + w[2] + (((MsgRol(B, 30) ^ MsgRol(A, 30)) & t0) ^ MsgRol(B, 30)) + 0xF33D5697u;
    u32 t3 = MsgRol(A, 3) + w[3] + MsgRol(t0, 30) + (t1 ^ t2 ^ MsgRol(B, 30)) + 0x6ED9EBA1u;
    u32 m[5];
    m[0] = w[0] + MsgRol(A, 28);
    m[1] = w[1] + MsgRol(B, 28);
    m[2] = w[2] + t2;
    m[3] = w[3] + w[4] + t1 + MsgRol(t3, 5) + (t2 ^ MsgRol(B, 28) ^ MsgRol(A, 30)) + 0x6ED9EBA1u;
    m[4] = w[4] + t3;

    u8 rc4Key[MSG_KEY_BYTES];
    // Unpacks the mixed words in the same byte order, so byte 5 comes from bits 8 to 15 of m[1].
    for (u32 b = 0; b < MSG_KEY_BYTES; b++) rc4Key[b] = (u8)(m[b / 4] >> (8 * (b % 4)));
    CptRc4Init(state, rc4Key, MSG_KEY_BYTES);
}

// RC4 advances its state with the bytes it processes, so each direction must pass its data in
// stream order and only once.
void MsgRc4Crypt(MsgCipherState* state, u32 n, const void* in, void* out) { CptRc4Crypt(state, n, in, out); }
