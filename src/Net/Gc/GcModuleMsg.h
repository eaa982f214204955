// The message frame every game-service client module builds on: the plain shapes of decoded
// and request records, the module's format tables with the size of the record each format
// describes, their registration on the game channel (protocol 0, side 0), and the sender that
// hands a request record to the game connection.
#pragma once
#include "Base/Rtl/Types.h"
#include "Net/Msg/MsgChannel.h"

struct MsgConn;

// Records that are the message code and up to five 4-byte slots, as handlers receive them and
// senders build them, under the short names a module's message file takes in with
// `using namespace GcModuleRecords;`.
namespace GcModuleRecords {
struct RecEmpty {
    u32 code;
};
struct RecWord {
    u32 code;
    u32 value;
};
struct Rec2 {
    u32 code;
    u32 a;
    u32 b;
};
struct Rec3 {
    u32 code;
    u32 a;
    u32 b;
    u32 c;
};
struct Rec4 {
    u32 code;
    u32 a;
    u32 b;
    u32 c;
    u32 d;
};
struct Rec5 {
    u32 code;
    u32 a;
    u32 b;
    u32 c;
    u32 d;
    u32 e;
};
}  // namespace GcModuleRecords

// A format of a module's table with the size of its record in bytes. A request whose
// recordBytes is 0 goes out as words (MsgConnSendWords) and has no record to measure.
struct GcModuleOutFormat {
    const u32* codes;  // codes[0] is the message code
    u32 count;
    u32 recordBytes;
};
struct GcModuleInFormat {
    const u32* codes;
    u32 count;
    MsgHandler handler;
    u32 recordBytes;
};
// The table entries of a field list (a u32 array) and the record it describes.
template <class Record, u32 N>
constexpr GcModuleOutFormat GcModuleOut(const u32 (&codes)[N]) {
    return {codes, N, (u32)sizeof(Record)};
}
template <class Record, u32 N>
constexpr GcModuleInFormat GcModuleIn(const u32 (&codes)[N], MsgHandler handler) {
    return {codes, N, handler, (u32)sizeof(Record)};
}

// Adds a module's formats to the game channel. Each format must encode exactly its record, or
// at least its record when it holds a repeat group (measured with room for one group more);
// one that does not is a broken invariant of the module's tables, asserted under src.
void GcModuleRegister(const char* src, const GcModuleOutFormat* out, u32 outCount, const GcModuleInFormat* in,
                      u32 inCount);
template <u32 OutCount, u32 InCount>
void GcModuleRegister(const char* src, const GcModuleOutFormat (&out)[OutCount],
                      const GcModuleInFormat (&in)[InCount]) {
    GcModuleRegister(src, out, OutCount, in, InCount);
}

// The game connection for a request of the module (its name in the log line); null, logged at
// level 2, when there is none.
MsgConn* GcModuleGameConn(const char* module, u32 code);
// Sends a request record (the code in its first word) on the game connection: false, with
// nothing sent, when there is no game connection.
bool GcModuleSend(const char* module, const void* record, u32 bytes);
