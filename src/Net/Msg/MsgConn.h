// Message connections: one client connection to a server over a platform socket.
//
// Senders hand a connection a message record (u32 id first, then one slot per field) or a
// word array; it encodes the message with the channel's outgoing format into its 1460-byte
// send buffer, encrypts and hands the bytes to the socket when flushed. Every received block
// is decrypted and decoded, across arbitrary block splits, into records that reach the
// incoming format's handler. Before any of that, the handshake agrees the session key.
#pragma once
#include "Base/Crypt/CptRc4.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"
#include "Host/Os/OsEndian.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgFlush.h"

struct ExeSocket;

enum : u32 {
    MSG_SEND_BUFFER_BYTES = 1460,
    MSG_KEY_BYTES = 20,
    MSG_DH_PARAMS_BYTES = 136,
    MSG_DH_VALUE_BYTES = 64,
    MSG_HANDSHAKE_MAX_BYTES = 255,

    MSG_STATE_HANDSHAKE = 1,
    MSG_STATE_ESTABLISHED = 2,

    // Handshake packet kinds.
    MSG_HS_CLIENT_VALUE = 0,
    MSG_HS_SERVER_NONCE = 1,
    MSG_HS_NOTICE = 2,
    MSG_HS_NONCE_PACKET_BYTES = 22,
    MSG_HS_NOTICE_MIN_BYTES = 6,
};

// callback(user data, 0) announces an established connection (0 refuses it); any other call
// carries the value of a server notice, after which the connection fails.
typedef int (*MsgConnCallback)(void* user, u32 value);

// One direction's RC4 state.
typedef CptRc4State MsgCipherState;

// Least-significant-bit-first reader over the current received block.
struct MsgBitReader {
    const u8* pos;
    const u8* end;
    u32 bits;   // held bits, least significant first
    u32 count;  // number of held bits
};

struct MsgConn {
    ExeSocket* socket;
    u32 protocolId;
    MsgChannel* channel;
    ListLink flushLink;
    MsgFlushList* flushList;

    // Decoder state.
    const MsgInFormat* format;  // null: the next bytes begin a message id
    u32 codePos;                // index of the current field code
    u32 repeatStart;            // index of the first code of the repeat group (0: none)
    u32 repeatsLeft;            // copies of the group still due, this one included
    u32 progress;               // bytes of the current field done
    u32 fieldBytes;             // bytes of the current field (blobs and strings)
    u32 slotBytes;              // record slot of the current field
    u32 fieldOpen;              // the current field's length has been read
    u32 countBytes;             // blob bytes announced by the type-11 field just read
    u32 countSlot;              // slot bytes of that blob

    u32 receiving;  // 1 until a received block fails
    u32 recordPos;
    u32 sendPos;
    MsgBitReader reader;
    MsgRateLimit limiter;
    u32 state;
    MsgConnCallback callback;
    u8 key[MSG_KEY_BYTES];
    MsgCipherState recvCipher;
    MsgCipherState sendCipher;
    u8 sendBuffer[MSG_SEND_BUFFER_BYTES];

    // A server handshake packet that arrived cut by the end of a block.
    u32 handshakeHeld;
    u8 handshakeBytes[MSG_HANDSHAKE_MAX_BYTES];

    u32 recordBytes;  // room of the record buffer that follows this header
    u8* Record() { return (u8*)(this + 1); }
};

// ---- connections ----
MsgConn* MsgConnAlloc(ExeSocket* socket, u32 protocolId);
MsgConn* MsgConnCreate(ExeSocket* socket, u32 protocolId, MsgConnCallback callback, u32 paramLength,
                       const void* params, u32 keyLength, const void* key);
void MsgConnDestroy(MsgConn* conn, u32 closeSocket, u32 tableIndex);
void MsgConnResetCodec(MsgConn* conn);
void MsgPropRemoveConn(MsgConn* conn, u32 index);
void MsgConnSetSocketOption(MsgConn* conn, u32 value);

// ---- sending ----
void MsgConnSend(MsgConn* conn, u32 recordBytes, const void* record);
// words[0] is the message id, then one word per field (pointers for blobs and strings).
void MsgConnSendWords(MsgConn* conn, const uintptr_t* words, u32 wordCount);
void MsgConnWrite(MsgConn* conn, u32 n, const void* bytes);
void MsgConnFlush(MsgConn* conn);
void MsgConnFlushIfPending(MsgConn* conn);
// Reports a record that does not match its format ("MsgDefErr: %u").
[[noreturn]] void MsgDefError(u32 idWord);

// ---- receiving ----
// 0: the connection must be closed; 1: it lives on.
int MsgConnReceive(MsgConn* conn, const void* bytes, u32 n, void* user);
int MsgConnDecode(MsgConn* conn, void* user);
int MsgBitReaderRead(MsgBitReader* reader, u32 bits, u32 mask, void* out, u32 outBytes);

// ---- handshake and stream cipher ----
const u8* MsgGetDhParams(u32* length);
void MsgConnSetKey(MsgConn* conn, u32 length, const void* bytes);
struct BigNum;
void MsgDhCompute(u32 paramLength, const void* params, u32 seedLength, const void* seed,
                  BigNum* sharedSecret, BigNum* publicValue);
void MsgConnSendHandshake(MsgConn* conn, u32 paramLength, const void* params);
u32 MsgConnOnHandshakePacket(MsgConn* conn, void* user, u32 available, const u8* packet);
int MsgConnOnServerNonce(MsgConn* conn, void* user, const u8* packet);
int MsgConnOnHandshakeNotify(MsgConn* conn, void* user, const u8* packet);
void MsgKeyXor(u32 lengthA, const void* a, u32 lengthB, const void* b, u32 lengthOut, void* out);
void MsgRc4KeySetup(MsgCipherState* state, u32 keyLength, const void* key);
void MsgRc4Crypt(MsgCipherState* state, u32 n, const void* in, void* out);
