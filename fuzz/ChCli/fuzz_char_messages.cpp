// Whatever a game server may send as character and gadget messages, as the decoded records the stubs
// receive (counts and strings included that the message layer would never let through),
// mixed with the player's own attribute changes and the windows' queries. The input is a
// sequence of steps:
//   op < 0xF0: message (op picks the format among the character messages), u16 length, that
//              many record bytes
//   0xF0 u8 agent, u8 attribute: the player raises the attribute; 0xF1: lowers it
//   0xF2: the session ends (the character client is reset)
//   0xF3 u8 which, u16 length, bytes: a gadget message (which picks among 0x10A-0x118)
// After every step the windows' queries must answer. Nothing may end the process.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/CharMsgInt.h"
#include "ChCli/GdCli.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "Net/Msg/MsgChannel.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

EvtContext* g_ctx;

struct Input {
    const u8* p;
    const u8* end;
    bool Has(size_t n) const { return (size_t)(end - p) >= n; }
    u32 Take(size_t n) {
        u32 v = 0;
        for (size_t i = 0; i < n; i++) v |= (u32)p[i] << (8 * i);
        p += n;
        return v;
    }
};

void CheckAt(bool ok, int line) {
    if (ok) return;
    fprintf(stderr, "fuzz_char_messages: check at line %d failed\n", line);
    __builtin_trap();
}
#define Check(ok) CheckAt(ok, __LINE__)

void Deliver(Input* in, const MsgInFormat& f) {
    if (!in->Has(2)) return;
    u32 length = in->Take(2);
    if (!in->Has(length)) length = (u32)(in->end - in->p);
    // The record exactly as large as the message layer would hand it over.
    std::vector<u8> record(MsgFormatGetSize(f.codes, f.count, MSG_FIELD_LIMIT_SERVER), 0);
    memcpy(record.data(), &f.codes[0], 4);
    memcpy(record.data() + 4, in->p, length < record.size() - 4 ? length : record.size() - 4);
    in->p += length;
    Check(f.handler(record.data(), nullptr) == 1);
}

void GadgetMessage(Input* in) {
    if (!in->Has(1)) return;
    u32 code = 0x10A + in->Take(1) % 15;
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    const MsgInFormat* f = MsgChannelGetInFormat(ch, code);
    Check(f != nullptr);
    Deliver(in, *f);
    MsgChannelRelease(ch);
}

// The windows' reads of everything the messages may have changed.
void Queries() {
    ChCliContext* c = ChCliGetCtx();
    for (u32 i = 0; i < c->attributes.size(); i++) {
        u32 agent = c->attributes[i]->agent, index = 0, points = ChCliGetAttributePoints(agent);
        Check(points < 0x80000000u);
        while (const ChCliAttribute* a = ChCliAttribNextOwn(agent, &index)) Check(a->attribute < CHCLI_ATTRIBUTES);
    }
    for (u32 p = 0; p < c->players.size(); p++) {
        ChCliPlayerGetName(p);
        ChCliPlayerGetAgentId(p);
        // The look-up answers the lowest player from 1 on with the name: player 0 may hold a
        // name too (message 0x58 stores one) but is never the answer.
        if (const wchar* name = ChCliPlayerFindAccountName(p)) {
            u32 found = ChCliPlayerFindByName(name);
            Check(p == 0 || (found >= 1 && found <= p));
            if (found) Check(StrCmpW(ChCliPlayerFindAccountName(found), name) == 0);
        }
    }
    u32 cursor = 0;
    while (ChCliTitleEnum(&cursor) != 0xFFFFFFFF) {
    }
    cursor = 0;
    ChCliTextListItem item;
    while (ChCliTextListEnum(&cursor, &item)) Check(item.text != nullptr);
    for (u32 s = 0; s < CHCLI_STATS; s++) ChCliGetStat(s);
    for (u32 k = 0; k < GdCliGetKindCount(); k++) Check(GdCliGetKind(k) != nullptr);
    u32 words = 0;
    const u32* size = ChCliGetExploredSize();
    ChCliGetExploredBits(&words);
    Check((u64)size[0] * size[1] / 32 == words);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    EvtTestUsePool(0);
    g_ctx = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(g_ctx);
    EvtDispatchPass(TimeGetMsReal(), 1);
    // The preference store is loaded before any game session (messages 0xB6 and 0xE0 set it).
    PropSetThreadContext(g_ctx->prop);
    PrLoad();
    PropSetThreadContext(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    PropSetThreadContext(g_ctx->prop);
    Input in = {data, data + size};
    while (in.Has(1)) {
        u32 op = in.Take(1);
        if (op < 0xF0) {
            Deliver(&in, g_charMsgIn[op % CHARMSG_IN_COUNT]);
        } else if ((op == 0xF0 || op == 0xF1) && in.Has(2)) {
            u32 agent = in.Take(1), attribute = in.Take(1) % CHCLI_ATTRIBUTES;
            if (ChCliAttribFind(agent)) {
                if (op == 0xF0)
                    ChCliAttribRaise(agent, attribute);
                else
                    ChCliAttribLower(agent, attribute);
            }
        } else if (op == 0xF2) {
            ChCliReset();
        } else if (op == 0xF3) {
            GadgetMessage(&in);
        }
        Queries();
        TextBufferRecycle();
    }
    ChCliReset();
    // The avatar layer keeps character data for agents the messages named, and the figures
    // they placed, even while it is not running; its end frees them, as a session's end does.
    AvCharDataShutdown();
    AvMannequinShutdown();
    TextBufferRecycle();
    PropSetThreadContext(nullptr);
    return 0;
}
