// The communication-text channel on the game connection: one request, one server message.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "CommCli/CommCli.h"
#include "CommCli/CommCliInt.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgConn.h"

namespace {

const char kSrc[] = "CommCli";

// Handed to MsgConnSend as raw memory, so its fields must keep the order and size that kOutChat
// describes; CommCliMsgRegister asserts the size.
struct ChatRecord {
    u32 code;
    u32 target;
    wchar text[COMMCLI_CHAT_CHARS];
};

struct RerouteRecord {
    u32 code;
    u32 index;
};

const u32 kOutChat[] = {COMMCLI_MSG_CHAT, 0x10, 0x8A17};
const u32 kInReroute[] = {COMMCLI_MSG_REROUTE, 0x404};

// The index goes on exactly as received, because CommCliRerouteChat itself ignores one of 16 or
// more and an empty slot.
int OnReroute(void* record, void*) {
    const RerouteRecord* r = (const RerouteRecord*)record;
    CommCliRerouteChat(r->index);
    return 1;
}

// The counts 3 and 2 are the lengths of the format arrays and change with them, here and in the
// asserts below.
const MsgOutFormat kOut[] = {{kOutChat, 3}};
const MsgInFormat kIn[] = {{kInReroute, 2, OnReroute}};

}  // namespace

void CommCliMsgRegister() {
    ED_ASSERT(MsgFormatGetSize(kOutChat, 3, MSG_FIELD_LIMIT_CLIENT) == sizeof(ChatRecord), kSrc, __LINE__);
    ED_ASSERT(MsgFormatGetSize(kInReroute, 2, MSG_FIELD_LIMIT_SERVER) == sizeof(RerouteRecord), kSrc, __LINE__);
    MsgChannelRegister(0, 0, kOut, 1, kIn, 1);
}

// CommCliSendChat stores the line only on true, so a dropped line takes no history slot.
bool CommCliSendLine(u32 target, const wchar* text) {
    MsgConn* conn = GcGetGameConn();
    if (!conn) {
        LogPrintf(2, "CommCli: no game connection, chat line dropped");
        return false;
    }
    ChatRecord r;
    // The whole record is passed on whatever the text's length, so the unused tail must not hold
    // stack leftovers.
    memset(&r, 0, sizeof r);
    r.code = COMMCLI_MSG_CHAT;
    r.target = target;
    StrCopyW(r.text, text, COMMCLI_CHAT_CHARS);
    MsgConnSend(conn, sizeof r, &r);
    return true;
}
