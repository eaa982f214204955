// The agent protocol's handlers under whatever a server may send, over an open map. The input is
// a list of pieces, each led by a control byte: below 0x80, the next (byte + 1) bytes continue the
// plain message stream that the game channel's decoder turns into records for the handlers (a
// stream it cannot read starts over); 0x80-0xEF, a client frame of (byte - 0x80) x 16 ms; from
// 0xF0 on, a local command on the lowest valid agent, its values from the next four bytes.
// Extension callbacks read the agents they hear of. Nothing may end the process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "../FuzzMapSounds.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Exe/Exe.h"
#include "Net/Msg/MsgConn.h"

namespace {

PropContext* s_context = nullptr;
MsgConn* s_reader = nullptr;
float s_rect[4];

// A module that looks at the agents it hears of, as the character client does.
void Callback(const AgNotifyRecord* record, i32) {
    if (record->kind == AG_NOTIFY_REMOVED || !AgIsAgentValid(record->agent)) return;
    MapPoint p;
    Vec2 v;
    AgGetPosition(&p, record->agent);
    AgGetDirection(&v, record->agent);
    AgGetVelocity(&v, record->agent);
}
int s_object;
void Factory(u32, u32, u32, AgNotifyCallback* callback, void** object, float*, u32*) {
    *callback = Callback;
    *object = &s_object;
}

void FreshModel() {
    AgContextDestroy(PropGet(PROP_SLOT_AGENT));
    PropSet(PROP_SLOT_AGENT, AgContextCreate());
    AgSetMapBounds(s_rect);
    for (u32 slot : {1u, 2u, 3u, 5u}) AgRegisterExtension(slot, Factory);
}

u32 FirstValid() {
    const Array<AgAgent*>& agents = AgGetWorld(AG_WORLD_CLIENT)->agents;
    for (u32 id = 1; id < agents.count; id++)
        if (AgIsAgentValid(id)) return id;
    return 0;
}

void LocalCommand(u8 what, const u8* v) {
    u32 id = FirstValid();
    if (!id) return;
    const float* b = AgGetContext()->bounds;
    float fx = v[0] / 255.0f, fy = v[1] / 255.0f;
    MapPoint target = {b[0] + (b[2] - b[0]) * fx, b[1] + (b[3] - b[1]) * fy, 0, nullptr};
    switch (what & 7) {
    case 0: AgMoveTo(id, &target, 0.01f + 0.99f * (v[2] / 255.0f), v[3] & 15, v[3]); break;
    case 1: AgRotateTo(id, v[3], (fx * 2.0f - 1.0f) * 3.14f, 0.001f + v[2]); break;
    case 2: AgStopMove(id, v[3]); break;
    case 3: AgStopRotate(id, v[3]); break;
    case 4: {
        Vec2 d = {fx - 0.5f, fy - 0.5f};
        AgSetDirection(id, &d, v[3] & 15);
        break;
    }
    case 5: AgEndLocalControl(id); break;
    case 6: AgResyncClientWorld(); break;
    default: AgRemoveAllAgents(true); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    s_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(s_context);
    MapSoundsSetOps(&fuzzmap::kSilent);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const float extent[2] = {12288, 12288};
    MapSetCurrent(MapDataCreate(MAP_TYPE_CLIENT, extent, &progress));
    MapGetRect(s_rect);
    AgMsgRegister();
    s_reader = MsgConnAlloc(nullptr, 0);
    if (!s_reader) __builtin_trap();
    s_reader->state = MSG_STATE_ESTABLISHED;
    atexit([] {
        AgRemoveAllAgents(true);
        MsgConnDestroy(s_reader, 0, 0);
        MapSetCurrent(nullptr);
        PropSetThreadContext(nullptr);
        PropContextDestroy(s_context);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshModel();
    MsgConnResetCodec(s_reader);
    size_t at = 0;
    while (at < size) {
        u8 c = data[at++];
        if (c < 0x80) {
            size_t n = (size_t)c + 1;
            if (n > size - at) n = size - at;
            s_reader->reader.pos = data + at;
            s_reader->reader.end = data + at + n;
            if (!MsgConnDecode(s_reader, nullptr)) MsgConnResetCodec(s_reader);
            s_reader->reader.pos = s_reader->reader.end = nullptr;
            at += n;
        } else if (c < 0xF0) {
            AgAdvanceTime((i32)(c - 0x80) * 16);
        } else if (size - at >= 4) {
            LocalCommand(c, data + at);
            at += 4;
        } else {
            break;
        }
    }
    AgRemoveAllAgents(true);
    return 0;
}
