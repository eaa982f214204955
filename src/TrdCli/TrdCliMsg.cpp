// The trade channel on the game connection: requests 0-7 and server messages 0-9, the lowest
// codes of the game channel. A handler stub hands its decoded record's fields to the body
// in TrdCliSess.cpp; a field the session cannot take is logged and the message dropped.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgConn.h"
#include "TrdCli/TrdCliInt.h"

namespace {

const char kSrc[] = "TrdCliSess";

struct RecEmpty {
    u32 code;
};
struct RecWord {
    u32 code;
    u32 value;
};
struct RecPair {
    u32 code;
    u32 a;
    u32 b;
};

// Requests, in the order of the outgoing table.
const u32 kOut1[] = {1};
const u32 kOut0[] = {0, 0x404};
const u32 kOut7[] = {7};
const u32 kOut2[] = {2, 0x404, 0x104};
const u32 kOut4[] = {4};
const u32 kOut5[] = {5, 0x404, 0x104};
const u32 kOut6[] = {6};
const u32 kOut3[] = {3, 0x404};

// Server messages, in the order of the incoming table.
const u32 kIn1[] = {1, 0x104};
const u32 kIn9[] = {9};
const u32 kIn3[] = {3, 0x404};
const u32 kIn4[] = {4, 0x404, 0x104};
const u32 kIn0[] = {0, 0x404};
const u32 kIn5[] = {5, 0x404};
const u32 kIn6[] = {6};
const u32 kIn7[] = {7};
const u32 kIn8[] = {8};
const u32 kIn2[] = {2, 0x104, 0x404};

int On1(void* r, void*) {
    TrdCliOnResult(((RecWord*)r)->value);
    return 1;
}
int On9(void*, void*) {
    TrdCliOnCompleted();
    return 1;
}
int On3(void* r, void*) {
    TrdCliOnPartnerGold(((RecWord*)r)->value);
    return 1;
}
int On4(void* r, void*) {
    const RecPair* m = (const RecPair*)r;
    TrdCliOnPartnerItem(m->a, m->b);
    return 1;
}
int On0(void* r, void*) {
    TrdCliOnOffered(((RecWord*)r)->value);
    return 1;
}
int On5(void* r, void*) {
    TrdCliOnOpened(((RecWord*)r)->value);
    return 1;
}
int On6(void*, void*) {
    TrdCliOnPartnerMove();
    return 1;
}
int On7(void*, void*) {
    TrdCliOnPartnerChanged(true);
    return 1;
}
int On8(void*, void*) {
    TrdCliOnPartnerChanged(false);
    return 1;
}
int On2(void* r, void*) {
    const RecPair* m = (const RecPair*)r;
    // The first field is always 0 from a well-behaved server.
    if (m->a != 0) {
        LogPrintf(2, "TrdCli: message 2 dropped: first field %u", m->a);
        return 1;
    }
    TrdCliOnValue(m->b);
    return 1;
}

struct OutEntry {
    const u32* codes;
    u32 count;
    u32 recordBytes;
};
struct InEntry {
    const u32* codes;
    u32 count;
    MsgHandler handler;
    u32 recordBytes;
};
#define TRD_OUT(name, record) \
    { name, sizeof(name) / sizeof(u32), sizeof(record) }
#define TRD_IN(name, handler, record) \
    { name, sizeof(name) / sizeof(u32), handler, sizeof(record) }
const OutEntry kOut[] = {
    TRD_OUT(kOut1, RecEmpty), TRD_OUT(kOut0, RecWord), TRD_OUT(kOut7, RecEmpty), TRD_OUT(kOut2, RecPair),
    TRD_OUT(kOut4, RecEmpty), TRD_OUT(kOut5, RecPair), TRD_OUT(kOut6, RecEmpty), TRD_OUT(kOut3, RecWord),
};
const InEntry kIn[] = {
    TRD_IN(kIn1, On1, RecWord),  TRD_IN(kIn9, On9, RecEmpty), TRD_IN(kIn3, On3, RecWord),  TRD_IN(kIn4, On4, RecPair),
    TRD_IN(kIn0, On0, RecWord),  TRD_IN(kIn5, On5, RecWord),  TRD_IN(kIn6, On6, RecEmpty), TRD_IN(kIn7, On7, RecEmpty),
    TRD_IN(kIn8, On8, RecEmpty), TRD_IN(kIn2, On2, RecPair),
};
#undef TRD_OUT
#undef TRD_IN
const u32 kOutCount = sizeof(kOut) / sizeof(kOut[0]);
const u32 kInCount = sizeof(kIn) / sizeof(kIn[0]);
static_assert(sizeof(kOut) / sizeof(kOut[0]) == 8, "8 requests");
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 10, "10 server messages");

bool Send(const void* record, u32 bytes) {
    MsgConn* conn = GcGetGameConn();
    if (!conn) {
        u32 code;
        memcpy(&code, record, 4);
        LogPrintf(2, "TrdCli: no game connection, message %u not sent", code);
        return false;
    }
    MsgConnSend(conn, bytes, record);
    return true;
}

}  // namespace

void TrdCliRegisterFormats() {
    MsgOutFormat out[kOutCount];
    MsgInFormat in[kInCount];
    for (u32 i = 0; i < kOutCount; i++) {
        ED_ASSERT(MsgFormatGetSize(kOut[i].codes, kOut[i].count, MSG_FIELD_LIMIT_CLIENT) == kOut[i].recordBytes, kSrc,
                  __LINE__);
        out[i] = {kOut[i].codes, kOut[i].count};
    }
    for (u32 i = 0; i < kInCount; i++) {
        ED_ASSERT(MsgFormatGetSize(kIn[i].codes, kIn[i].count, MSG_FIELD_LIMIT_SERVER) == kIn[i].recordBytes, kSrc,
                  __LINE__);
        in[i] = {kIn[i].codes, kIn[i].count, kIn[i].handler};
    }
    MsgChannelRegister(0, 0, out, kOutCount, in, kInCount);
}

bool TrdCliSendEmpty(u32 code) {
    RecEmpty r = {code};
    return Send(&r, sizeof r);
}

bool TrdCliSendWord(u32 code, u32 value) {
    RecWord r = {code, value};
    return Send(&r, sizeof r);
}

bool TrdCliSendItem(u32 code, u32 itemId, u32 quantity) {
    RecPair r = {code, itemId, quantity};
    return Send(&r, sizeof r);
}
