// Message field codes and the process-wide registry of channels.
//
// Every message between the client and a server is described by a static table of 32-bit
// field codes: codes[0] is the message id, codes[1 ..] its fields. A channel, keyed by
// (protocol id, side), holds the outgoing and incoming formats of one protocol; the modules
// that speak on it register their formats at start-up.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"

// A field code: type in bits 0-3, shift in bits 4-7, n in bits 8-31.
typedef u32 MsgFieldCode;

enum : u32 {
    MSG_TYPE_U32 = 0,         // 4 bytes
    MSG_TYPE_U32_ALT = 1,     // 4 bytes
    MSG_TYPE_U32X2 = 2,       // 8 bytes
    MSG_TYPE_U32X3 = 3,       // 12 bytes
    MSG_TYPE_UINT = 4,        // n = 1-4 bytes, a u32 slot
    MSG_TYPE_BLOB = 5,        // n bytes
    MSG_TYPE_VARBLOB = 6,     // count << shift bytes of the type 11 before it
    MSG_TYPE_STRING = 7,      // UTF-16, fewer than n characters, shift 1
    MSG_TYPE_UINT_ALT = 8,
    MSG_TYPE_BLOB_ALT = 9,
    MSG_TYPE_VARBLOB_ALT = 10,
    MSG_TYPE_COUNT = 11,      // u16 element count, at most n elements of 1 << shift bytes
    MSG_TYPE_REPEAT = 12,     // u8 repeat count of the rest of the format, at most n (1-128)
};

constexpr MsgFieldCode MsgField(u32 type, u32 shift, u32 n) { return type | (shift << 4) | (n << 8); }
// A vector field of 1-3 floats; the precision 0-15 travels only inside the format.
inline MsgFieldCode MsgFieldVec(u32 components, u32 precision) {
    ED_ASSERT(components <= 3 && precision <= 15, "Msg", __LINE__);
    return components | precision << 4;
}
inline u32 MsgFieldType(MsgFieldCode code) { return code & 15; }
inline u32 MsgFieldShift(MsgFieldCode code) { return (code >> 4) & 15; }
inline u32 MsgFieldN(MsgFieldCode code) { return code >> 8; }

enum : u32 {
    MSG_RECORD_MAX_BYTES = 8192,   // largest record of any format
    MSG_FIELD_LIMIT_CLIENT = 512,  // per-field limit of what the client sends
    MSG_FIELD_LIMIT_SERVER = 4096, // per-field limit of what a server sends
    MSG_REPEAT_MAX = 128,
};

// Called with the decoded record (u32 id first, then the slots) and the receiver's user
// data; 0 fails the connection.
typedef int (*MsgHandler)(void* record, void* user);

struct MsgOutFormat {
    const u32* codes;  // codes[0] is the message id
    u32 count;         // codes including codes[0]; 0 = empty entry
};

struct MsgInFormat {
    const u32* codes;
    u32 count;
    MsgHandler handler;
};

struct MsgChannel {
    void (*destroy)(MsgChannel* channel);
    u32 refCount;
    ListLink link;
    u32 protocolId;
    u32 side;
    u32 largestRecord;
    Array<MsgOutFormat> out;
    Array<MsgInFormat> in;
};

void MsgChannelRegister(u32 protocolId, u32 side, const MsgOutFormat* out, u32 outCount,
                        const MsgInFormat* in, u32 inCount);
void MsgChannelUnregister(u32 protocolId, u32 side);
// A reference to the channel and its largest incoming record size; null and 0 when no
// channel has the key.
MsgChannel* MsgChannelAcquire(u32 protocolId, u32 side, u32* largestRecord);
void MsgChannelRelease(MsgChannel* channel);
// Null when the id has no incoming format.
const MsgInFormat* MsgChannelGetInFormat(MsgChannel* channel, u32 messageId);
// An unregistered id is a broken invariant.
const MsgOutFormat* MsgChannelGetOutFormat(MsgChannel* channel, u32 messageId);

// Validates a format against the per-field limit and returns its record size in bytes.
u32 MsgFormatGetSize(const u32* codes, u32 count, u32 limit);

// Internal steps of registration.
MsgChannel* MsgChannelFind(u32 protocolId, u32 side);
MsgChannel* MsgChannelGet(u32 protocolId, u32 side);
void MsgChannelAddOutFormats(MsgChannel* channel, const MsgOutFormat* out, u32 count);
void MsgChannelAddInFormats(MsgChannel* channel, const MsgInFormat* in, u32 count);
