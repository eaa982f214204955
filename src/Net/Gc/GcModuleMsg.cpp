// The game-service client modules' message frame: their format tables registered on the game
// channel, each format measured against its record, and their requests sent on the game
// connection.
#include "Net/Gc/GcModuleMsg.h"

#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Checks a module's format tables against the sizes of its record structs, hands them to the game
// channel, and sends the module's records on the game connection. GcModuleRegister turns each
// entry into the channel's own format type after Fits has measured it: the encoded size must equal
// the record's, or be no smaller once a repeat field occurs. Sending looks the connection up on
// each call, so nothing here holds on to it.
bool Fits(const u32* codes, u32 count, u32 limit, u32 recordBytes) {
    u32 size = MsgFormatGetSize(codes, count, limit);
    bool repeat = false;
    for (u32 k = 1; k < count; k++) repeat |= MsgFieldType(codes[k]) == MSG_TYPE_REPEAT;
    return repeat ? size >= recordBytes : size == recordBytes;
}

}  // namespace

void GcModuleRegister(const char* src, const GcModuleOutFormat* out, u32 outCount, const GcModuleInFormat* in,
                      u32 inCount) {
    Array<MsgOutFormat> outFormats;
    Array<MsgInFormat> inFormats;
    outFormats.ConstructSized(outCount);
    inFormats.ConstructSized(inCount);
    for (u32 i = 0; i < outCount; i++) {
        const GcModuleOutFormat& f = out[i];
        // Requests sent as words have no record, so a size of 0 skips the check; incoming formats
        // are measured without exception.
        if (f.recordBytes) ED_ASSERT(Fits(f.codes, f.count, MSG_FIELD_LIMIT_CLIENT, f.recordBytes), src, __LINE__);
        outFormats.data[i] = {f.codes, f.count};
    }
    for (u32 i = 0; i < inCount; i++) {
        const GcModuleInFormat& f = in[i];
        ED_ASSERT(Fits(f.codes, f.count, MSG_FIELD_LIMIT_SERVER, f.recordBytes), src, __LINE__);
        inFormats.data[i] = {f.codes, f.count, f.handler};
    }
    MsgChannelRegister(0, 0, outFormats.data, outCount, inFormats.data, inCount);
}

MsgConn* GcModuleGameConn(const char* module, u32 code) {
    MsgConn* conn = GcGetGameConn();
    if (!conn) LogPrintf(2, "%s: no game connection, message 0x%X not sent", module, code);
    return conn;
}

bool GcModuleSend(const char* module, const void* record, u32 bytes) {
    u32 code;
    // The record must hold at least the four bytes of its code, which is read here for the log
    // line.
    memcpy(&code, record, 4);
    MsgConn* conn = GcModuleGameConn(module, code);
    if (!conn) return false;
    MsgConnSend(conn, bytes, record);
    return true;
}
