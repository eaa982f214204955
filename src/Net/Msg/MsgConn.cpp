// Message connections: encoding into the send buffer, flushing, and the streaming decoder.
#include "Net/Msg/MsgConn.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Exe/Exe.h"

namespace {

const char kConnSrc[] = "MsgConn";

}  // namespace

// Size of the stack buffer that MsgConnReceive decrypts into. It sets only how much is handled per
// pass, because the decoder resumes across any split.
enum : u32 { MSG_DECRYPT_CHUNK = 4096 };

// ---- the connection table of a property context (slot 9) ----

namespace {

// The memory comes from MemAlloc, so the array is built in place and MsgConnTableDestroy has to
// take it down by hand in the reverse order.
void* MsgConnTableCreate() {
    void* block = MemAlloc(sizeof(Array<MsgConn*>), MEM_FLAG_ZERO, kConnSrc, __LINE__);
    Array<MsgConn*>* table = new (block) Array<MsgConn*>();
    table->Construct();
    return table;
}

// Tolerates a null table. Only the array of pointers is released; the connections they point to
// are not destroyed here.
void MsgConnTableDestroy(void* object) {
    Array<MsgConn*>* table = (Array<MsgConn*>*)object;
    if (!table) return;
    table->FreeStorage();
    table->~Array<MsgConn*>();
    MemFree(table);
}

// The constructor of the static instance hooks the table's create and destroy functions into the
// property slot during static initialisation, before PropGet can be expected to yield a table.
struct MsgConnRegister {
    MsgConnRegister() {
        PropSetCreator(PROP_SLOT_CONNECTIONS, MsgConnTableCreate);
        PropSetDestroyer(PROP_SLOT_CONNECTIONS, MsgConnTableDestroy);
    }
} s_connRegister;
}  // namespace

// Clears the entry instead of removing it, so the indices held for the other connections stay
// valid. Anyone walking the table must therefore expect null entries. The index must still belong
// to this very connection.
void MsgPropRemoveConn(MsgConn* conn, u32 index) {
    Array<MsgConn*>* table = (Array<MsgConn*>*)PropGet(PROP_SLOT_CONNECTIONS);
    ED_ASSERT(table != nullptr, kConnSrc, __LINE__);
    ED_ASSERT(index < table->count, kConnSrc, __LINE__);
    ED_ASSERT(table->data[index] == conn, kConnSrc, __LINE__);
    table->data[index] = nullptr;
}

// ---- life cycle ----

void MsgConnResetCodec(MsgConn* conn) {
    // A null format tells MsgConnDecode that the next bytes are a message id, which drops any
    // half-decoded message.
    conn->format = nullptr;
    conn->codePos = 0;
    conn->repeatStart = 0;
    conn->repeatsLeft = 0;
    conn->progress = 0;
    conn->fieldBytes = 0;
    conn->slotBytes = 0;
    conn->fieldOpen = 0;
    conn->countBytes = 0;
    conn->countSlot = 0;
    conn->receiving = 1;
    conn->recordPos = 0;
    // Bytes still waiting in the send buffer are discarded, not sent.
    conn->sendPos = 0;
}

// Builds a connection in the handshake state, where both send functions drop their messages.
// Returns null when no channel is registered for the protocol on side 0.
MsgConn* MsgConnAlloc(ExeSocket* socket, u32 protocolId) {
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(protocolId, 0, &largest);
    if (!channel) return nullptr;
    u32 recordBytes = largest + 3;
    // Header and record buffer share one block: Record() returns the address just past the
    // MsgConn. The buffer is sized from the channel's largest incoming record at this moment, so
    // it does not grow for formats added later.
    void* block = MemAlloc((u32)sizeof(MsgConn) + recordBytes, MEM_FLAG_ZERO, kConnSrc, __LINE__);
    MsgConn* conn = new (block) MsgConn();
    conn->socket = socket;
    conn->protocolId = protocolId;
    // The connection keeps the reference taken by MsgChannelAcquire; MsgConnDestroy gives it back.
    conn->channel = channel;
    ListLink::Init(&conn->flushLink, offsetof(MsgConn, flushLink));
    // Until a flush list is set, sending does not queue the connection, and its bytes leave only
    // when the buffer fills or someone flushes it.
    conn->flushList = nullptr;
    // The reader is cleared here because MsgConnResetCodec does not touch it.
    conn->reader = MsgBitReader{};
    MsgRateLimitInit(&conn->limiter);
    conn->state = MSG_STATE_HANDSHAKE;
    conn->callback = nullptr;
    conn->handshakeHeld = 0;
    conn->recordBytes = recordBytes;
    MsgConnResetCodec(conn);
    return conn;
}

// Nothing is flushed here, so bytes still in the send buffer are lost; flush first if they matter.
// The socket is closed only on request, otherwise it stays open for its owner.
void MsgConnDestroy(MsgConn* conn, u32 closeSocket, u32 tableIndex) {
    ED_ASSERT(conn != nullptr, kConnSrc, __LINE__);
    MsgChannelRelease(conn->channel);
    conn->channel = nullptr;
    if (closeSocket && conn->socket) ExeSocketClose(conn->socket);
    // Index 0 means the connection is in no table, so entry 0 cannot be cleared through this path.
    if (tableIndex) MsgPropRemoveConn(conn, tableIndex);
    MsgRateLimitFree(&conn->limiter);
    // Must come before the memory is freed, or the flush list would keep a link into a dead block.
    ListLink::Unlink(&conn->flushLink);
    conn->~MsgConn();
    MemFree(conn);
}

void MsgConnSetSocketOption(MsgConn* conn, u32 value) {
    if (conn->socket) ExeSocketSetDelay(conn->socket, value);
}

// ---- sending ----

void MsgDefError(u32 idWord) {
    char text[32];
    // The callers in this file pass the id with bit 15 set, so message 5 is reported as 32773
    // (0x8005). The longest text, 11 characters plus 5 digits and the terminator, fits the 32
    // bytes.
    snprintf(text, sizeof(text), "MsgDefErr: %u", idWord & 0xFFFF);
    EdAssertFail(text, kConnSrc, __LINE__);
}

// Encrypts the pending bytes as one run and empties the buffer. The buffer holds plain text until
// this point, so each byte passes through the send cipher once and in order, which a stream cipher
// needs to stay in step with the other end. The connection must be established.
void MsgConnFlush(MsgConn* conn) {
    MsgRateLimitRecord(&conn->limiter, TimeGetMs());
    ED_ASSERT(conn->state == MSG_STATE_ESTABLISHED, kConnSrc, __LINE__);
    u32 n = conn->sendPos;
    u8 encrypted[MSG_SEND_BUFFER_BYTES];
    MsgRc4Crypt(&conn->sendCipher, n, conn->sendBuffer, encrypted);
    // Without a socket the bytes are dropped, though the cipher has already advanced over them.
    if (conn->socket && n) ExeSocketSend(conn->socket, encrypted, n);
    conn->sendPos = 0;
    if (PropIsInteractive()) MsgPerfAdd(MSG_PERF_SENT, n + MSG_PERF_OVERHEAD);
}

void MsgConnFlushIfPending(MsgConn* conn) {
    if (conn->sendPos) MsgConnFlush(conn);
}

// Splits the bytes over as many buffers as they need. With an empty buffer, 3000 bytes go out as
// two flushes of 1460 and leave 80 pending.
void MsgConnWrite(MsgConn* conn, u32 n, const void* bytes) {
    const u8* p = (const u8*)bytes;
    while (n) {
        u32 room = MSG_SEND_BUFFER_BYTES - conn->sendPos;
        u32 k = n < room ? n : room;
        memcpy(conn->sendBuffer + conn->sendPos, p, k);
        conn->sendPos += k;
        p += k;
        n -= k;
        // Flushing as soon as the buffer is full keeps sendPos below the buffer size between
        // calls, so room is never 0 on entry and the loop always advances.
        if (conn->sendPos == MSG_SEND_BUFFER_BYTES) MsgConnFlush(conn);
    }
}

namespace {

inline void MsgPut(MsgConn* conn, const void* bytes, u32 n) {
    // Strictly less: a write that would exactly fill the buffer goes to MsgConnWrite, which
    // flushes it. At sendPos 1456, 4 more bytes make 1460 and take the slow path; at 1455 they are
    // just copied.
    if (conn->sendPos + n < MSG_SEND_BUFFER_BYTES) {
        memcpy(conn->sendBuffer + conn->sendPos, bytes, n);
        conn->sendPos += n;
    } else {
        MsgConnWrite(conn, n, bytes);
    }
}

inline void MsgPutU16(MsgConn* conn, u32 v) {
    u8 b[2];
    OsStoreLe16(b, v);
    MsgPut(conn, b, 2);
}

inline void MsgPutU32(MsgConn* conn, u32 v) {
    u8 b[4];
    OsStoreLe32(b, v);
    MsgPut(conn, b, 4);
}

// Characters of a UTF-16 string before its terminator, looking at no more than max
// characters; max when there is no terminator among them.
u32 MsgStringLength(const u8* chars, u32 max) {
    for (u32 k = 0; k < max; k++) {
        if (chars[2 * k] == 0 && chars[2 * k + 1] == 0) return k;
    }
    return max;
}

void MsgJoinFlushList(MsgConn* conn) {
    // Queues the connection so that its pending bytes are flushed with the rest of the list.
    if (conn->flushList) conn->flushList->conns.LinkLast(conn);
}

}  // namespace

// Walks the format and the record side by side: i is the current field code, pos the current slot.
// Slots have their full fixed size in the record, but only the used part goes on the wire. The
// walk must end exactly at recordBytes. Messages sent before the connection is established are
// dropped silently.
void MsgConnSend(MsgConn* conn, u32 recordBytes, const void* record) {
    ED_ASSERT(conn != nullptr, kConnSrc, __LINE__);
    ED_ASSERT(record != nullptr, kConnSrc, __LINE__);
    ED_ASSERT(recordBytes >= 4, kConnSrc, __LINE__);
    if (conn->state != MSG_STATE_ESTABLISHED) return;
    const u8* rec = (const u8*)record;
    u32 id = OsLoadLe32(rec);
    const MsgOutFormat* format = MsgChannelGetOutFormat(conn->channel, id);
    // The wire id carries bit 15 as a mark: id 5 is sent as 0x8005. The format is looked up with
    // the unmarked id.
    u32 idWord = (id & 0xFFFF) | 0x8000;
    MsgPutU16(conn, idWord);

    const u32* codes = format->codes;
    u32 count = format->count;
    u32 pos = 4;
    u32 end = recordBytes;
    u32 blobBytes = 0, blobSlot = 0;
    u32 groupCode = 0, groupPos = 0, groupMax = 0, copies = 0, copy = 0;
    u32 i = 1;
    // A slot must lie inside the record: a shorter record is a format mismatch, never a read
    // past its end.
    auto need = [&](u32 bytes) {
        // The sum is made in 64 bits so that a large size cannot wrap around and pass the test.
        if ((u64)pos + bytes > end) MsgDefError(idWord);
    };
    for (;;) {
        // End of the codes: either go back for the next copy of the repeat group or finish.
        if (i == count) {
            if (copies) {
                if (++copy < copies) {
                    i = groupCode;
                    continue;
                }
                // Step over the room of the copies that were not sent.
                pos = groupPos + (u32)((u64)(pos - groupPos) * groupMax / copies);
                copies = 0;
            }
            break;
        }
        if (pos >= end) MsgDefError(idWord);
        u32 code = codes[i];
        u32 n = MsgFieldN(code);
        u32 shift = MsgFieldShift(code);
        switch (MsgFieldType(code)) {
        case MSG_TYPE_U32:
        case MSG_TYPE_U32_ALT:
            need(4);
            MsgPut(conn, rec + pos, 4);
            pos += 4;
            break;
        case MSG_TYPE_U32X2:
            need(8);
            MsgPut(conn, rec + pos, 8);
            pos += 8;
            break;
        case MSG_TYPE_U32X3:
            need(12);
            MsgPut(conn, rec + pos, 12);
            pos += 12;
            break;
        case MSG_TYPE_UINT:
        case MSG_TYPE_UINT_ALT:
            need(4);
            // Sends the low n bytes of the little-endian slot: with n = 2, 0x1234 goes out as 34
            // 12. Higher bytes are cut off without an error, while the slot always takes 4 bytes.
            MsgPut(conn, rec + pos, n);
            pos += 4;
            break;
        case MSG_TYPE_BLOB:
        case MSG_TYPE_BLOB_ALT:
            need(n);
            MsgPut(conn, rec + pos, n);
            pos += n;
            break;
        case MSG_TYPE_COUNT: {
            need(4);
            u32 c = OsLoadLe32(rec + pos);
            ED_ASSERT(c <= n, kConnSrc, __LINE__);
            MsgPutU16(conn, c);
            // Remembered for the variable blob that follows. With n = 16 and shift 2, a count of 3
            // sends 12 bytes but steps over a slot of 64.
            blobBytes = c << shift;
            blobSlot = n << shift;
            pos += 4;
            break;
        }
        case MSG_TYPE_VARBLOB:
        case MSG_TYPE_VARBLOB_ALT:
            need(blobSlot);
            MsgPut(conn, rec + pos, blobBytes);
            pos += blobSlot;
            break;
        case MSG_TYPE_STRING: {
            need(2 * n);
            u32 length = MsgStringLength(rec + pos, n);
            // A length equal to n means no terminator was found in the slot. The terminator itself
            // is not sent, since the length travels ahead of the characters.
            ED_ASSERT(length < n, kConnSrc, __LINE__);
            MsgPutU16(conn, length);
            MsgPut(conn, rec + pos, 2 * length);
            pos += 2 * n;
            break;
        }
        case MSG_TYPE_REPEAT: {
            need(4);
            u32 c = OsLoadLe32(rec + pos);
            ED_ASSERT(c <= n, kConnSrc, __LINE__);
            u8 b = (u8)c;
            MsgPut(conn, &b, 1);
            pos += 4;
            if (c == 0) {
                // The rest of the format is skipped.
                pos = end;
                i = count;
                continue;
            }
            // The group runs from the next code to the end of the format, so nothing can follow
            // it.
            groupCode = i + 1;
            groupPos = pos;
            groupMax = n;
            copies = c;
            copy = 0;
            break;
        }
        default:
            MsgDefError(idWord);
        }
        i++;
    }
    // A record longer than its format is as much a mismatch as a shorter one.
    if (pos != end) MsgDefError(idWord);
    MsgJoinFlushList(conn);
}

// Produces the same wire bytes as MsgConnSend from loose words. A vector field takes one word per
// component, and a blob or string takes one pointer, which is read during the call. Only the
// copies actually sent have words, so unlike in a record there is no unused room to step over.
void MsgConnSendWords(MsgConn* conn, const uintptr_t* words, u32 wordCount) {
    ED_ASSERT(conn != nullptr, kConnSrc, __LINE__);
    ED_ASSERT(words != nullptr && wordCount >= 1, kConnSrc, __LINE__);
    if (conn->state != MSG_STATE_ESTABLISHED) return;
    u32 id = (u32)words[0];
    const MsgOutFormat* format = MsgChannelGetOutFormat(conn->channel, id);
    u32 idWord = (id & 0xFFFF) | 0x8000;
    MsgPutU16(conn, idWord);

    const u32* codes = format->codes;
    u32 count = format->count;
    u32 w = 1;
    u32 blobBytes = 0;
    u32 groupCode = 0, copies = 0, copy = 0;
    u32 i = 1;
    auto need = [&](u32 k) {
        if ((u64)w + k > wordCount) MsgDefError(idWord);
    };
    for (;;) {
        if (i == count) {
            if (copies && ++copy < copies) {
                i = groupCode;
                continue;
            }
            break;
        }
        u32 code = codes[i];
        u32 n = MsgFieldN(code);
        u32 shift = MsgFieldShift(code);
        switch (MsgFieldType(code)) {
        case MSG_TYPE_U32:
        case MSG_TYPE_U32_ALT:
            need(1);
            MsgPutU32(conn, (u32)words[w++]);
            break;
        case MSG_TYPE_U32X2:
            need(2);
            MsgPutU32(conn, (u32)words[w++]);
            MsgPutU32(conn, (u32)words[w++]);
            break;
        case MSG_TYPE_U32X3:
            need(3);
            MsgPutU32(conn, (u32)words[w++]);
            MsgPutU32(conn, (u32)words[w++]);
            MsgPutU32(conn, (u32)words[w++]);
            break;
        case MSG_TYPE_UINT:
        case MSG_TYPE_UINT_ALT: {
            need(1);
            u8 b[4];
            OsStoreLe32(b, (u32)words[w++]);
            MsgPut(conn, b, n);
            break;
        }
        case MSG_TYPE_BLOB:
        case MSG_TYPE_BLOB_ALT: {
            need(1);
            const void* bytes = (const void*)words[w++];
            ED_ASSERT(bytes != nullptr, kConnSrc, __LINE__);
            MsgPut(conn, bytes, n);
            break;
        }
        case MSG_TYPE_COUNT: {
            need(1);
            u32 c = (u32)words[w++];
            ED_ASSERT(c <= n, kConnSrc, __LINE__);
            MsgPutU16(conn, c);
            blobBytes = c << shift;
            break;
        }
        case MSG_TYPE_VARBLOB:
        case MSG_TYPE_VARBLOB_ALT: {
            need(1);
            const void* bytes = (const void*)words[w++];
            // The pointer word must be present even when the count is 0, but it may then be null.
            if (blobBytes) {
                ED_ASSERT(bytes != nullptr, kConnSrc, __LINE__);
                MsgPut(conn, bytes, blobBytes);
            }
            break;
        }
        case MSG_TYPE_STRING: {
            need(1);
            const u8* chars = (const u8*)words[w++];
            ED_ASSERT(chars != nullptr, kConnSrc, __LINE__);
            u32 length = MsgStringLength(chars, n);
            ED_ASSERT(length < n, kConnSrc, __LINE__);
            MsgPutU16(conn, length);
            MsgPut(conn, chars, 2 * length);
            break;
        }
        case MSG_TYPE_REPEAT: {
            need(1);
            u32 c = (u32)words[w++];
            ED_ASSERT(c <= n, kConnSrc, __LINE__);
            u8 b = (u8)c;
            MsgPut(conn, &b, 1);
            if (c == 0) {
                // With no copies, the count must be the last word, since the check at the end
                // rejects leftovers.
                i = count;
                continue;
            }
            groupCode = i + 1;
            copies = c;
            copy = 0;
            break;
        }
        default:
            MsgDefError(idWord);
        }
        i++;
    }
    // Catches a caller that passed more words than the format consumes; need catches too few.
    if (w != wordCount) MsgDefError(idWord);
    MsgJoinFlushList(conn);
}

// ---- receiving ----

int MsgBitReaderRead(MsgBitReader* reader, u32 bits, u32 mask, void* out, u32 outBytes) {
    while (reader->count < bits) {
        if (reader->pos >= reader->end) return 0;
        reader->bits |= (u32)*reader->pos++ << reader->count;
        reader->count += 8;
    }
    u32 value = reader->bits & mask;
    u8* o = (u8*)out;
    for (u32 k = 0; k < outBytes; k++) o[k] = (u8)(value >> (8 * k));
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case.
    reader->bits = bits >= 32 ? 0 : reader->bits >> bits;
    reader->count -= bits;
    return 1;
}

namespace {

// Copies the rest of the current field's bytes (total in all) into dst, as far as the block
// goes. 1 when the field is complete.
int MsgDecodeBytes(MsgConn* conn, u8* dst, u32 total) {
    MsgBitReader* r = &conn->reader;
    // Whole bytes still held by the bit reader come first.
    while (conn->progress < total && r->count >= 8) {
        dst[conn->progress++] = (u8)r->bits;
        r->bits >>= 8;
        r->count -= 8;
    }
    u32 want = total - conn->progress;
    // What does not fit in this block is picked up later: progress survives in the connection, and
    // the caller passes the same dst and total again.
    u32 avail = (u32)(r->end - r->pos);
    u32 k = want < avail ? want : avail;
    memcpy(dst + conn->progress, r->pos, k);
    r->pos += k;
    conn->progress += k;
    if (conn->progress < total) return 0;
    // Made ready for the next field. A field of 0 bytes also completes here at once.
    conn->progress = 0;
    return 1;
}

}  // namespace

// Resumable decoder: whenever the block runs dry it returns 1 and continues at the same field on
// the next call, because all its position lives in the connection. codePos and recordPos move on
// only after a field is complete. Returns 0 for an unknown id, a count or length over its limit,
// or a handler that refuses. A return of 1 means the whole block has been consumed.
int MsgConnDecode(MsgConn* conn, void* user) {
    MsgBitReader* r = &conn->reader;
    u8* rec = conn->Record();
    for (;;) {
        if (!conn->format) {
            // The block ended exactly between two messages.
            if (r->pos >= r->end && r->count == 0) return 1;
            u32 id = 0;
            if (!MsgBitReaderRead(r, 16, 0xFFFF, &id, 4)) return 1;
            const MsgInFormat* format = MsgChannelGetInFormat(conn->channel, id);
            if (!format) return 0;
            OsStoreLe32(rec, id);
            conn->format = format;
            conn->recordPos = 4;
            conn->codePos = 1;
            conn->repeatStart = 0;
            conn->repeatsLeft = 0;
            conn->progress = 0;
            conn->fieldOpen = 0;
        }
        const MsgInFormat* format = conn->format;
        const u32* codes = format->codes;
        for (;;) {
            if (conn->codePos >= format->count) {
                // repeatsLeft includes the copy just finished. For a count of 3 it goes 3, 2, 1,
                // and the message is complete when a copy ends with 1 left.
                if (conn->repeatsLeft > 1) {
                    conn->repeatsLeft--;
                    conn->codePos = conn->repeatStart;
                    continue;
                }
                break;
            }
            u32 code = codes[conn->codePos];
            u32 n = MsgFieldN(code);
            u32 shift = MsgFieldShift(code);
            u8* slot = rec + conn->recordPos;
            switch (MsgFieldType(code)) {
            case MSG_TYPE_U32:
            case MSG_TYPE_U32_ALT:
                if (!MsgDecodeBytes(conn, slot, 4)) return 1;
                conn->recordPos += 4;
                break;
            case MSG_TYPE_U32X2:
                if (!MsgDecodeBytes(conn, slot, 8)) return 1;
                conn->recordPos += 8;
                break;
            case MSG_TYPE_U32X3:
                if (!MsgDecodeBytes(conn, slot, 12)) return 1;
                conn->recordPos += 12;
                break;
            case MSG_TYPE_UINT:
            case MSG_TYPE_UINT_ALT:
                // Clears the bytes above n, which the wire does not carry. Only done at the start
                // of the field, since clearing on resumption would wipe the bytes already stored.
                if (conn->progress == 0) OsStoreLe32(slot, 0);
                if (!MsgDecodeBytes(conn, slot, n)) return 1;
                conn->recordPos += 4;
                break;
            case MSG_TYPE_BLOB:
            case MSG_TYPE_BLOB_ALT:
                if (!MsgDecodeBytes(conn, slot, n)) return 1;
                conn->recordPos += n;
                break;
            case MSG_TYPE_COUNT: {
                u32 c = 0;
                if (!MsgBitReaderRead(r, 16, 0xFFFF, &c, 4)) return 1;
                // The slot has room for n elements only, so a larger count would let the blob run
                // over what follows in the record.
                if (c > n) return 0;
                OsStoreLe32(slot, c);
                conn->recordPos += 4;
                conn->countBytes = c << shift;
                conn->countSlot = n << shift;
                break;
            }
            case MSG_TYPE_VARBLOB:
            case MSG_TYPE_VARBLOB_ALT:
                if (!MsgDecodeBytes(conn, slot, conn->countBytes)) return 1;
                // Bytes of the slot beyond countBytes are not cleared and may come from an earlier
                // message, so a handler has to go by the count.
                conn->recordPos += conn->countSlot;
                break;
            case MSG_TYPE_STRING:
                // fieldOpen records that the length has been read. Without it, resuming in the
                // middle of the characters would take two of them for a new length.
                if (!conn->fieldOpen) {
                    u32 length = 0;
                    if (!MsgBitReaderRead(r, 16, 0xFFFF, &length, 4)) return 1;
                    // Leaves room for the terminator added below. With n = 20 a length of 5 stores
                    // 10 bytes, puts the terminator in bytes 10 and 11 and advances by the full
                    // 40.
                    if (length >= n) return 0;
                    conn->fieldBytes = 2 * length;
                    conn->fieldOpen = 1;
                }
                if (!MsgDecodeBytes(conn, slot, conn->fieldBytes)) return 1;
                slot[conn->fieldBytes] = 0;
                slot[conn->fieldBytes + 1] = 0;
                conn->fieldOpen = 0;
                conn->recordPos += 2 * n;
                break;
            case MSG_TYPE_REPEAT: {
                u32 c = 0;
                if (!MsgBitReaderRead(r, 8, 0xFF, &c, 4)) return 1;
                if (c > n) return 0;
                OsStoreLe32(slot, c);
                conn->recordPos += 4;
                if (c == 0) {
                    // An empty group ends the message.
                    conn->codePos = format->count;
                    conn->repeatsLeft = 0;
                    // Goes straight to the end test, skipping the codePos increment below.
                    continue;
                }
                conn->repeatStart = conn->codePos + 1;
                conn->repeatsLeft = c;
                break;
            }
            default:
                // Formats are validated at registration.
                EdAssertFail("bad field type", kConnSrc, __LINE__);
            }
            conn->codePos++;
        }
        // The record buffer is reused for the next message, so the handler must copy what it wants
        // to keep. It must also leave the connection alive, even when it returns 0, since the
        // decoder or its caller still writes to it afterwards.
        if (!format->handler(rec, user)) return 0;
        conn->format = nullptr;
    }
}

namespace {

// Takes the server's handshake packets from the block. A packet cut by the end of the block
// is held until the rest arrives: TCP keeps no packet boundaries. Returns 0 when a packet is
// refused; *bytes and *n are left at the first stream byte after the handshake, or used up.
int MsgConnTakeHandshake(MsgConn* conn, void* user, const u8** bytes, u32* n) {
    // The state is tested on every round because handling a packet can end the handshake; the
    // bytes behind it then belong to the encrypted stream.
    while (conn->state == MSG_STATE_HANDSHAKE && *n) {
        const u8* p = *bytes;
        // The second byte is the packet's total length, header included. A packet that lies whole
        // in the block is handled in place, without copying.
        if (conn->handshakeHeld == 0 && *n >= 2 && p[1] <= *n) {
            u32 used = MsgConnOnHandshakePacket(conn, user, *n, p);
            if (!used) return 0;
            *bytes += used;
            *n -= used;
            continue;
        }
        // An incomplete packet: refuse at once what could never be accepted.
        u8 kind = conn->handshakeHeld ? conn->handshakeBytes[0] : p[0];
        if (kind != MSG_HS_SERVER_NONCE && kind != MSG_HS_NOTICE) return 0;
        u32 held = conn->handshakeHeld;
        // Bytes still missing from the two-byte header. Clamping held to 2 keeps the unsigned
        // subtraction from wrapping once more than the header is held.
        u32 take = 2 - (held < 2 ? held : 2);
        if (take > *n) take = *n;
        memcpy(conn->handshakeBytes + held, p, take);
        held += take;
        p += take;
        *bytes = p;
        *n -= take;
        conn->handshakeHeld = held;
        if (held < 2) return 1;
        u32 length = conn->handshakeBytes[1];
        bool good = kind == MSG_HS_SERVER_NONCE ? length == MSG_HS_NONCE_PACKET_BYTES
                                                : length >= MSG_HS_NOTICE_MIN_BYTES;
        if (!good) return 0;
        // A 22-byte packet arriving as 10 and then 30 bytes: the first block leaves 10 held, the
        // second supplies the missing 12 and leaves 18 for whatever follows. The length is one
        // byte, so it cannot exceed the 255 bytes of handshakeBytes.
        take = length - held;
        if (take > *n) take = *n;
        memcpy(conn->handshakeBytes + held, p, take);
        *bytes += take;
        *n -= take;
        held += take;
        conn->handshakeHeld = held;
        if (held < length) return 1;
        // Cleared before the packet is handled, so that a following packet starts afresh.
        conn->handshakeHeld = 0;
        if (!MsgConnOnHandshakePacket(conn, user, held, conn->handshakeBytes)) return 0;
    }
    return 1;
}

}  // namespace

// Entry point for received bytes. It finishes the handshake first, then decrypts and decodes the
// rest of the same block, so stream bytes sharing a block with the last handshake packet are not
// lost. After a failure receiving stays 0 and every later block is refused.
int MsgConnReceive(MsgConn* conn, const void* bytes, u32 n, void* user) {
    if (PropIsInteractive()) MsgPerfAdd(MSG_PERF_RECEIVED, n + MSG_PERF_OVERHEAD);
    if (!conn->receiving) return 0;
    const u8* p = (const u8*)bytes;
    if (conn->state == MSG_STATE_HANDSHAKE) {
        if (!MsgConnTakeHandshake(conn, user, &p, &n)) {
            conn->receiving = 0;
            return 0;
        }
        // The handshake needs more data and has used up the block.
        if (conn->state == MSG_STATE_HANDSHAKE) return 1;
    }
    u8 plain[MSG_DECRYPT_CHUNK];
    while (n) {
        u32 k = n < MSG_DECRYPT_CHUNK ? n : MSG_DECRYPT_CHUNK;
        // Chunks are decrypted strictly in arrival order, as the cipher state carries over from
        // one to the next. A block of 5000 bytes is handled as 4096 and then 904.
        MsgRc4Crypt(&conn->recvCipher, k, p, plain);
        conn->reader.pos = plain;
        conn->reader.end = plain + k;
        int ok = MsgConnDecode(conn, user);
        // plain lives on the stack, so no pointer into it may outlast the call. Partial fields are
        // already stored in the record or held in the reader's bits.
        conn->reader.pos = nullptr;
        conn->reader.end = nullptr;
        if (!ok) {
            conn->receiving = 0;
            return 0;
        }
        p += k;
        n -= k;
    }
    return 1;
}
