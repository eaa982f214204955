// Whatever a game server may send on the item channel, as the decoded records the handlers
// receive (counts and strings included that the message layer would never let through),
// mixed with the item agents and the server's clock, which come as the game server's agent
// messages through the message layer into the agent model over an open map, and with the
// windows' name queries. The input is a sequence of steps:
//   op < 0xF0: message (op mod 56 picks the format), u16 length, that many record bytes
//   0xF0 u16 ms: the server's tick, the server world's clock runs on
//   0xF1 u16 agent, u32 item: an item agent is created; 0xF2 u16 agent: it is removed
//   0xF3 u32 item, u8 flags, u8 quantity, u8 quality: the item's texts are read
//   0xF4: the session ends
// After every step the records must hold together: every item in a bag slot is that slot's,
// every item an inventory holds is in use. Nothing may end the process.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/MapSection.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "ItCli/ItCliInt.h"
#include "Mdl/MdlInt.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Text/Text.h"

namespace {

EvtContext* g_ctx;
MsgConn* g_reader;

const u32 kCodes[56] = {0x138, 0x139, 0x13A, 0x13B, 0x13C, 0x13D, 0x13E, 0x13F, 0x140, 0x141, 0x142, 0x143,
                        0x144, 0x145, 0x146, 0x147, 0x148, 0x149, 0x14A, 0x14B, 0x14C, 0x14E, 0x14F, 0x150,
                        0x151, 0x152, 0x153, 0x154, 0x155, 0x157, 0x158, 0x159, 0x15A, 0x15B, 0x15C, 0x15D,
                        0x15E, 0x15F, 0x161, 0x160, 0x162, 0x163, 0x164, 0x165, 0x166, 0x167, 0x168, 0x169,
                        0x16A, 0x16B, 0x16C, 0x16D, 0x16E, 0x16F, 0x170, 0x171};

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

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The records hold together.
void CheckModel(ItCliCtx* c) {
    for (u32 i = 0; i < c->bags.table.count; i++) {
        CBag* bag = c->bags.table.data[i];
        if (!bag) continue;
        u32 used = 0;
        for (u32 s = 0; s < bag->slots.count; s++) {
            CItem* item = bag->slots.data[s];
            if (!item) continue;
            used++;
            Check(ItCliItemFind(c, item->id) == item);
            Check(item->container == bag && item->slot == s);
        }
        Check(used == bag->used);
        if (bag->provider) Check(ItCliItemFind(c, bag->provider->id) == bag->provider);
    }
    for (u32 id = 0; id < c->items.count; id++) {
        CItem* item = c->items.data[id];
        if (!item) continue;
        if (item->container) Check(*item->container->slots.At(item->slot) == item);
    }
    for (ItCliInventory* inv = c->inventories.First(); inv; inv = c->inventories.Next(inv)) {
        if (inv->held) Check(ItCliItemFind(c, inv->held->id) == inv->held);
        for (auto& set : inv->sets)
            for (CItem* item : set)
                if (item) Check(ItCliItemFind(c, item->id) == item);
        for (CBag* bag : inv->bags)
            if (bag) Check(bag->owner == inv);
    }
}

void Message(Input* in, u32 op) {
    if (!in->Has(2)) return;
    u32 length = in->Take(2);
    if (!in->Has(length)) length = (u32)(in->end - in->p);
    u32 code = kCodes[op % 56];
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    const MsgInFormat* f = MsgChannelGetInFormat(ch, code);
    // The record exactly as large as the message layer would hand it over.
    std::vector<u8> record(MsgFormatGetSize(f->codes, f->count, MSG_FIELD_LIMIT_SERVER), 0);
    memcpy(record.data(), &code, 4);
    memcpy(record.data() + 4, in->p, length < record.size() - 4 ? length : record.size() - 4);
    in->p += length;
    Check(f->handler(record.data(), nullptr) == 1);
    MsgChannelRelease(ch);
}

// Little-endian bytes.
struct Out {
    std::vector<u8> bytes;
    Out& Put(u32 v, int n) {
        for (int k = 0; k < n; k++) bytes.push_back((u8)(v >> (8 * k)));
        return *this;
    }
    Out& F(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return Put(v, 4);
    }
};

// An open, flat map of (0, 0) - (4096, 4096) as a map file holds it, loaded through the map
// module: the chunk file's mark and kind, then the header chunk and the map parameters' chunk
// (mark, version, rectangle, flags, guid), both of level 2.
void LoadFlatMap() {
    Out o;
    o.Put('f', 1).Put('f', 1).Put('q', 1).Put('f', 1).Put(3, 1);
    o.Put(0x20000000, 4).Put(8, 4).Put(0x39871124, 4).Put(3, 4);
    o.Put(0x2000000C, 4).Put(41, 4).Put(0x5943EEEF, 4).Put(2, 1).F(0).F(0).F(4096).F(4096).Put(0x03000001, 4);
    o.Put(1, 4).Put(2, 4).Put(3, 4).Put(4, 4);
    Array<u8> bytes;
    bytes.Construct();
    for (u8 b : o.bytes) bytes.Add(b);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapInstance* map = MapLoadFile(u"flat.map", MAP_TYPE_CLIENT, &bytes, &progress);
    bytes.FreeStorage();
    Check(map != nullptr);
    MapSetCurrent(map);
}

// An agent message on the wire as the game server writes it (the message code, then each
// field in its size, a vector as its floats), decoded by the message layer into the agent
// model's handler.
void SendAgentMessage(const Out& message) {
    g_reader->reader.pos = message.bytes.data();
    g_reader->reader.end = message.bytes.data() + message.bytes.size();
    Check(MsgConnDecode(g_reader, nullptr) == 1 && g_reader->reader.pos == g_reader->reader.end);
    g_reader->reader.pos = g_reader->reader.end = nullptr;
}

// A standing item agent in the middle of the map, its type the item's id: id, type, slot,
// flags; position and plane; direction and facing mode; speed, speed factor, radius, team and
// team radius; move end, turn end, reference time and detours; velocity, goal with its plane,
// goal agent, leg end with its plane.
void CreateItemAgent(u32 agent, u32 item) {
    Out w;
    w.Put(0x21, 2).Put(agent, 4).Put(item, 4).Put(AG_SLOT_ITEM, 1).Put(0, 1);
    w.F(2048).F(2048).Put(0, 2);
    w.F(1).F(0).Put(1, 1);
    w.F(100).F(1).F(10).Put(0, 4).F(5);
    w.Put(0, 4).Put(0, 4).Put(0, 4).Put(0, 4);
    w.F(0).F(0).F(0).F(0).Put(0, 2).Put(0, 4).F(0).F(0).Put(0, 2);
    SendAgentMessage(w);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    // The game always has its archive; item avatars open their models from it.
    std::u16string path = FuzzScratchPath("dm_fuzz_itcli", ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    Check(archive != nullptr);
    FileArchiveSetDefault(archive);
    FileArchiveSetAutoFlush(archive, 0);
    EvtTestUsePool(0);
    // Bound, as the game's own context: interactive, so that the map can make its terrain.
    g_ctx = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(g_ctx);
    EvtDispatchPass(TimeGetMsReal(), 1);
    // An open map in the game's context; the agent model takes its bounds.
    PropSetThreadContext(g_ctx->prop);
    LoadFlatMap();
    float rect[4];
    AgSetMapBounds(MapGetRect(rect));
    AgMsgRegister();
    g_reader = MsgConnAlloc(nullptr, 0);
    Check(g_reader != nullptr);
    g_reader->state = MSG_STATE_ESTABLISHED;
    PropSetThreadContext(nullptr);
    atexit([] {
        PropSetThreadContext(g_ctx->prop);
        AgRemoveAllAgents(true);
        MsgConnDestroy(g_reader, 0, 0);
        MapSetCurrent(nullptr);
        PropSetThreadContext(nullptr);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    PropSetThreadContext(g_ctx->prop);
    ItCliCtx* c = ItCliGetCtx();
    Input in = {data, data + size};
    while (in.Has(1)) {
        u32 op = in.Take(1);
        if (op < 0xF0) {
            Message(&in, op);
        } else if (op == 0xF0 && in.Has(2)) {
            SendAgentMessage(Out().Put(0x1F, 2).Put(in.Take(2), 4));
        } else if (op == 0xF1 && in.Has(6)) {
            u32 agent = in.Take(2), item = in.Take(4);
            CreateItemAgent(agent, item);
        } else if (op == 0xF2 && in.Has(2)) {
            SendAgentMessage(Out().Put(0x22, 2).Put(in.Take(2), 4));
        } else if (op == 0xF3 && in.Has(7)) {
            u32 id = in.Take(4), flags = in.Take(1), quantity = in.Take(1), quality = in.Take(1);
            CItem* item = ItCliItemFind(c, id);
            if (item && (item->state & ITEM_STATE_COMPLETE)) {
                const CodedString *name = nullptr, *description = nullptr;
                ItCliItemGetNameAndDesc(id, flags, quantity, quality, &name, &description);
                ItCliItemGetDescription(id, flags, quality);
                Check(TextIsValidCoded(ItCliItemGetName(id, flags, quantity)));
            }
        } else if (op == 0xF4) {
            ItCliReset();
        }
        CheckModel(c);
        TextBufferRecycle();
    }
    AgRemoveAllAgents(true);
    ItCliReset();
    TextBufferRecycle();
    // The item avatars' models leave their files in the model cache.
    ModelFileCacheFlush();
    PropSetThreadContext(nullptr);
    return 0;
}
