// The trade channel on the game connection: requests 0-7 and server messages 0-9, the lowest
// codes of the game channel. A handler stub hands its decoded record's fields to the body
// in TrdCliSess.cpp; a field the session cannot take is logged and the message dropped.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Net/Gc/GcModuleMsg.h"
#include "TrdCli/TrdCliInt.h"

namespace {

const char kSrc[] = "TrdCliSess";
const char kModule[] = "TrdCli";

using namespace GcModuleRecords;
using RecPair = Rec2;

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

const GcModuleOutFormat kOut[] = {
    GcModuleOut<RecEmpty>(kOut1), GcModuleOut<RecWord>(kOut0),  GcModuleOut<RecEmpty>(kOut7),
    GcModuleOut<RecPair>(kOut2),  GcModuleOut<RecEmpty>(kOut4), GcModuleOut<RecPair>(kOut5),
    GcModuleOut<RecEmpty>(kOut6), GcModuleOut<RecWord>(kOut3),
};
const GcModuleInFormat kIn[] = {
    GcModuleIn<RecWord>(kIn1, On1),  GcModuleIn<RecEmpty>(kIn9, On9), GcModuleIn<RecWord>(kIn3, On3),
    GcModuleIn<RecPair>(kIn4, On4),  GcModuleIn<RecWord>(kIn0, On0),  GcModuleIn<RecWord>(kIn5, On5),
    GcModuleIn<RecEmpty>(kIn6, On6), GcModuleIn<RecEmpty>(kIn7, On7), GcModuleIn<RecEmpty>(kIn8, On8),
    GcModuleIn<RecPair>(kIn2, On2),
};
static_assert(sizeof(kOut) / sizeof(kOut[0]) == 8, "8 requests");
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 10, "10 server messages");

}  // namespace

void TrdCliRegisterFormats() { GcModuleRegister(kSrc, kOut, kIn); }

bool TrdCliSendEmpty(u32 code) {
    RecEmpty r = {code};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool TrdCliSendWord(u32 code, u32 value) {
    RecWord r = {code, value};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool TrdCliSendItem(u32 code, u32 itemId, u32 quantity) {
    RecPair r = {code, itemId, quantity};
    return GcModuleSend(kModule, &r, sizeof r);
}
