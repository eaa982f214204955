// The agent protocol on the game channel (protocol 0, side 0): the two messages the client sends
// and the eighteen the server sends, with what each does to the two agent worlds.
//
// The server's messages are checked before they act: a message naming an agent the model does
// not hold, a position off the map, a value no agent can have, or a move that cannot be timed
// is logged and dropped, and the connection stays.
#include <math.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgInternal.h"
#include "Net/Msg/MsgChannel.h"

namespace {

const float kMaxAngle = 3.14159274f;  // pi as the nearest float above it
const float kMinTurnRate = 0.001f;    // slower turns than this could not be timed

// A decoded record: the message code, then one 32-bit word per field (two for a vec2).
struct Fields {
    const u8* p;
    u32 U(u32 word) const {
        u32 v;
        memcpy(&v, p + 4 * word, 4);
        return v;
    }
    float F(u32 word) const {
        float v;
        memcpy(&v, p + 4 * word, 4);
        return v;
    }
    MapPoint Point(u32 word, u32 planeWord) const { return MapPoint{F(word), F(word + 1), U(planeWord), nullptr}; }
};

void Drop(u32 code, u32 agent, const char* reason) {
    LogPrintf(2, "Agent message 0x%02X for agent %u dropped: %s", code, agent, reason);
}

bool OnMap(const MapPoint& p) { return isfinite(p.x) && isfinite(p.y) && AgInBounds(p.x, p.y); }

// Both copies of a live agent, or a log line.
bool FindBoth(u32 code, u32 id, AgAgent** s, AgAgent** c) {
    *s = AgFind(AG_WORLD_SERVER, id);
    *c = AgFind(AG_WORLD_CLIENT, id);
    if (*s && *c && !(*s)->IsRemoved() && !(*c)->IsRemoved()) return true;
    Drop(code, id, "unknown agent");
    return false;
}

// Whether a leg from the agent's present position to the target could be timed at the speed.
bool LegCanBeTimed(const AgAgent* a, const MapPoint& target, float speed) {
    MapPoint from = a->GetPositionAt(a->WorldTime());
    float dx = target.x - from.x, dy = target.y - from.y;
    float squared = dx * dx + dy * dy;
    if (squared <= 1.0f) return true;
    float s = speed * a->speedFactor;
    return s > 0.0f && sqrtf(squared) * 1000.0f / s < 4194304.0f;
}

// A created agent's leg: no faster than the agent's own speed, and from its position at the
// reference time it comes to the leg end at the move end (within the rounding of the end to a
// millisecond), in no more time than a leg may take.
bool LegLeadsToItsEnd(const AgCreateInfo& info) {
    i32 ms = (i32)(info.moveEnd - info.referenceTime);
    if (ms < 0 || ms >= 4194304) return false;
    float s = info.speed * info.factor;
    float v = sqrtf(info.velocity.x * info.velocity.x + info.velocity.y * info.velocity.y);
    if (!(v <= s * 1.001f + 0.001f)) return false;
    float dt = (float)ms * 0.001f;
    float dx = info.position.x + info.velocity.x * dt - info.legEnd.x;
    float dy = info.position.y + info.velocity.y * dt - info.legEnd.y;
    float tolerance = 1.0f + s * 0.002f;
    return dx * dx + dy * dy <= tolerance * tolerance;
}

// A server-world time on another world's clock; 0 stays none.
u32 ToWorldClock(u32 t, u32 worldTime, u32 serverTime) { return t ? AgNotZeroTime(t + (worldTime - serverTime)) : 0; }

// Why the server's new agent cannot be taken, or null.
const char* CreateFault(const AgCreateInfo& info, u32 serverTime) {
    AgContext* ctx = AgGetContext();
    if (info.id == 0 || info.id > AG_MAX_AGENT_ID) return "agent id out of range";
    if (AgFind(AG_WORLD_SERVER, info.id) || AgFind(AG_WORLD_CLIENT, info.id)) return "the agent exists already";
    if (info.slot < 1 || info.slot > 8 || !ctx->slots[info.slot].factory) return "no module takes its extension slot";
    if (!OnMap(info.position)) return "position off the map";
    if (!isfinite(info.direction.x) || !isfinite(info.direction.y)) return "invalid direction";
    if (info.facingMode > 15) return "invalid facing mode";
    if (!(info.speed >= 0.0f && isfinite(info.speed))) return "invalid speed";
    if (!(info.factor >= 0.01f && info.factor <= 1.0f)) return "invalid speed factor";
    if (!(info.radius >= 0.0f && info.radius <= AG_MAX_RADIUS)) return "invalid radius";
    if (!(info.teamRadius >= 0.0f && info.teamRadius <= info.radius)) return "invalid radius";
    if (info.moveEnd) {
        if (!isfinite(info.velocity.x) || !isfinite(info.velocity.y)) return "invalid velocity";
        if (!OnMap(info.finalGoal) || !OnMap(info.legEnd)) return "goal off the map";
        if ((i32)(info.moveEnd - serverTime) < 0) return "the move ended before now";
        if ((i32)(serverTime - info.referenceTime) < 0) return "the position holds after now";
        if (!LegLeadsToItsEnd(info)) return "the move does not lead to its leg end";
    }
    if (info.turnEnd && (i32)(info.turnEnd - serverTime) < 0) return "the turn ended before now";
    return nullptr;
}

// ---- handlers ----

int OnServerTick(void* record, void*) {
    Fields f = {(const u8*)record};
    i32 elapsed = (i32)f.U(1);
    if (elapsed < 0) {
        LogPrintf(2, "Agent message 0x1F dropped: negative tick %d", elapsed);
        return 1;
    }
    AgContext* ctx = AgGetContext();
    AgTimer* server = &ctx->worlds[AG_WORLD_SERVER].timer;
    AgTimer* client = &ctx->worlds[AG_WORLD_CLIENT].timer;
    server->Advance(elapsed);
    ctx->sinceTick = 0;
    ctx->lag = (i32)(server->time - client->time);
    if (ctx->lag < -10000) {
        // The client world ran more than 10 s ahead: its clock jumps half a wrap, so that the
        // next tick finds it far behind and puts it back onto the server's time.
        client->Advance(0x7FFFFFFF);
        ctx->lag = 0;
    }
    if (ctx->lag > 1000) {
        client->Advance(ctx->lag);
        ctx->lag = 0;
    }
    ctx->notify.Flush();
    return 1;
}

int OnTimeReset(void* record, void*) {
    Fields f = {(const u8*)record};
    AgContext* ctx = AgGetContext();
    if (!ctx->notify.IsIdle()) {
        LogPrintf(2, "Agent message 0x20 dropped: notifications are pending");
        return 1;
    }
    u32 t = f.U(1);
    ctx->lag = 0;
    ctx->sinceTick = 0;
    for (u32 world : {AG_WORLD_CLIENT, AG_WORLD_SERVER}) {
        AgTimer* timer = &ctx->worlds[world].timer;
        u32 delta = t - timer->time;
        // The agents' own times move with the clock, as their queued due times do.
        AgShiftWorldTimes(world, delta);
        ctx->track.ShiftTimes(world, delta);
        timer->SetTime(t);
    }
    return 1;
}

int OnAgentCreate(void* record, void*) {
    Fields f = {(const u8*)record};
    AgContext* ctx = AgGetContext();
    AgCreateInfo info;
    info.id = f.U(1);
    info.type = f.U(2);
    info.slot = f.U(3);
    info.flags = f.U(4);
    info.position = f.Point(5, 7);
    info.direction = Vec2{f.F(8), f.F(9)};
    info.facingMode = f.U(10);
    info.speed = f.F(11);
    info.factor = f.F(12);
    info.radius = f.F(13);
    info.team = f.U(14);
    info.teamRadius = f.F(15);
    info.moveEnd = f.U(16);
    info.turnEnd = f.U(17);
    info.referenceTime = f.U(18);
    info.detourCount = f.U(19);
    info.velocity = Vec2{f.F(20), f.F(21)};
    info.finalGoal = f.Point(22, 24);
    info.goalAgent = f.U(25);
    info.legEnd = f.Point(26, 28);

    const u32 id = info.id;
    // A record that waits for the delivery of its removal is no live agent: the removal is
    // delivered (and the record deleted) before the id is taken to exist.
    bool pending = false;
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        const AgAgent* old = AgFind(world, id);
        pending = pending || (old && old->IsRemoved());
    }
    if (pending) ctx->notify.Flush();
    u32 serverTime = ctx->worlds[AG_WORLD_SERVER].timer.time;
    const char* fault = CreateFault(info, serverTime);
    if (fault) {
        Drop(0x21, id, fault);
        return 1;
    }
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        AgCreateInfo copy = info;
        u32 worldTime = ctx->worlds[world].timer.time;
        copy.moveEnd = ToWorldClock(info.moveEnd, worldTime, serverTime);
        copy.turnEnd = ToWorldClock(info.turnEnd, worldTime, serverTime);
        void* block = MemAlloc(sizeof(AgAgent), MEM_FLAG_ZERO, "AgMsg", __LINE__);
        AgAgent* agent = new (block) AgAgent();
        agent->Init(world, copy);
        ED_ASSERT(agent->IsPlaced() && OnMap(agent->position), "AgMsg", __LINE__);
    }
    ctx->notify.Flush();
    return 1;
}

int OnAgentRemove(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    if (FindBoth(0x22, f.U(1), &s, &c)) {
        s->Remove();
        c->Remove();
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentEvent(void* record, void*) {
    Fields f = {(const u8*)record};
    u32 id = f.U(1);
    if (id == 0) {
        AgRemoveAllAgents(false);
        return 1;
    }
    AgAgent* s = AgFind(AG_WORLD_SERVER, id);
    if (!s) return 1;
    AgContext* ctx = AgGetContext();
    ctx->notify.Post(AG_NOTIFY_EVENT, s, s, f.U(2));
    ctx->notify.Flush();
    return 1;
}

int OnPositionCheck(void* record, void*) {
    Fields f = {(const u8*)record};
    u32 id = f.U(1);
    AgAgent* s = AgFind(AG_WORLD_SERVER, id);
    if (!s) {
        Drop(0x24, id, "unknown agent");
        return 1;
    }
    if (s->PositionChecksum() != f.U(2) && !AgGetContext()->syncWarningsOff)
        LogPrintf(2, "Agent %u position out of sync with server", id);
    return 1;
}

int OnAgentSetType(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    if (FindBoth(0x25, f.U(1), &s, &c)) {
        s->SetType(f.U(2));
        c->SetType(f.U(2));
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentSetDirection(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    Vec2 v = {f.F(2), f.F(3)};
    if (!isfinite(v.x) || !isfinite(v.y)) {
        Drop(0x26, f.U(1), "invalid direction");
    } else if (FindBoth(0x26, f.U(1), &s, &c)) {
        s->SetDirection(v, f.U(4));
        if (!AgGetContext()->track.IsLocal(s->id)) c->SetDirection(v, f.U(4));
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentSetFlags(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    if (FindBoth(0x27, f.U(1), &s, &c)) {
        s->SetFlags(f.U(2) & 0xFF);
        c->SetFlags(f.U(2) & 0xFF);
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentSetSpeed(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    float speed = f.F(2);
    if (!(speed >= 0.0f && isfinite(speed))) {
        Drop(0x28, f.U(1), "invalid speed");
    } else if (FindBoth(0x28, f.U(1), &s, &c)) {
        // A running move restarts at the new speed.
        bool timed = true;
        for (AgAgent* a : {s, c})
            if (a->IsPlaced() && AgPointIsValid(a->finalGoal)) timed = timed && LegCanBeTimed(a, a->finalGoal, speed);
        if (!timed) {
            Drop(0x28, s->id, "the move cannot be timed at that speed");
        } else {
            s->SetSpeed(speed);
            c->SetSpeed(speed);
        }
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentStop(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    if (FindBoth(0x29, f.U(1), &s, &c)) {
        s->Stop();
        c->Stop();
    }
    AgGetContext()->notify.Flush();
    return 1;
}

void Move(u32 code, const Fields& f, u32 goal) {
    AgAgent *s, *c;
    MapPoint target = f.Point(2, 4);
    if (!OnMap(target)) {
        Drop(code, f.U(1), "target off the map");
    } else if (FindBoth(code, f.U(1), &s, &c)) {
        if (LegCanBeTimed(s, target, s->speed)) {
            s->MoveTo(target, goal, f.U(5));
        } else {
            Drop(code, s->id, "the move cannot be timed");
        }
    }
    AgGetContext()->notify.Flush();
}

int OnAgentMove(void* record, void*) {
    Move(0x2A, Fields{(const u8*)record}, 0);
    return 1;
}

int OnAgentMoveToAgent(void* record, void*) {
    Fields f = {(const u8*)record};
    Move(0x2B, f, f.U(6));
    return 1;
}

int OnAgentSetSpeedFactor(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    float factor = f.F(2);
    u32 mode = f.U(3);
    if (!(factor >= 0.01f && factor <= 1.0f) || mode > 15) {
        Drop(0x2C, f.U(1), "invalid speed factor");
    } else if (FindBoth(0x2C, f.U(1), &s, &c)) {
        s->SetSpeedFactor(factor, mode);
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentPlace(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    MapPoint p = f.Point(2, 4);
    if (!OnMap(p)) {
        Drop(0x2D, f.U(1), "position off the map");
    } else if (FindBoth(0x2D, f.U(1), &s, &c)) {
        AgGetContext()->track.Unmark(s->id);
        s->Place(p);
        c->Place(p);
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentStopRotate(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    if (FindBoth(0x2E, f.U(1), &s, &c)) {
        s->StopRotate();
        if (!AgGetContext()->track.IsLocal(s->id)) c->StopRotate();
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentRotate(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    float angle = f.F(2), rate = f.F(3);
    if (isnan(angle) || (isfinite(angle) && fabsf(angle) > kMaxAngle)) {
        Drop(0x2F, f.U(1), "invalid angle");
    } else if (!(rate >= kMinTurnRate && isfinite(rate))) {
        Drop(0x2F, f.U(1), "invalid turn rate");
    } else if (FindBoth(0x2F, f.U(1), &s, &c)) {
        s->RotateTo(angle, rate);
        if (!AgGetContext()->track.IsLocal(s->id)) c->RotateTo(angle, rate);
    }
    AgGetContext()->notify.Flush();
    return 1;
}

int OnAgentSetTeam(void* record, void*) {
    Fields f = {(const u8*)record};
    AgAgent *s, *c;
    if (FindBoth(0x30, f.U(1), &s, &c)) {
        s->SetTeam(f.U(2));
        c->SetTeam(f.U(2));
    }
    AgGetContext()->notify.Flush();
    return 1;
}

// Messages about agents while no map is loaded (before the first, after the world was left)
// have no ground to stand on: dropped.
template <int (*Handler)(void*, void*)>
int WithMap(void* record, void* user) {
    if (!AgGetContext()->boundsSet) {
        Fields f = {(const u8*)record};
        Drop(f.U(0), f.U(1), "no map is loaded");
        return 1;
    }
    return Handler(record, user);
}

// ---- formats ----

const u32 kU32 = 0x404, kU16 = 0x204, kU8 = 0x104;
const u32 kVec1 = MsgFieldVec(1, 0), kVec1Fine = MsgFieldVec(1, 2);
const u32 kVec2 = MsgFieldVec(2, 0), kVec2Fine = MsgFieldVec(2, 1);

const u32 kOut0C[] = {0x0C};
const u32 kOut0D[] = {0x0D};
const u32 kIn1F[] = {0x1F, kU32};
const u32 kIn20[] = {0x20, kU32};
const u32 kIn21[] = {0x21, kU32, kU32, kU8,  kU8,  kVec2Fine, kU16,  kVec2,     kU8,  kVec1Fine, kVec1,     kU32,
                     kU32, kU32, kU32, kU32, kU32, kU32,      kVec2, kVec2Fine, kU16, kU32,      kVec2Fine, kU16};
const u32 kIn22[] = {0x22, kU32};
const u32 kIn23[] = {0x23, kU32, kU32};
const u32 kIn24[] = {0x24, kU32, kU32};
const u32 kIn25[] = {0x25, kU32, kU32};
const u32 kIn26[] = {0x26, kU32, kVec2, kU8};
const u32 kIn27[] = {0x27, kU32, kU8};
const u32 kIn28[] = {0x28, kU32, kVec1Fine};
const u32 kIn29[] = {0x29, kU32};
const u32 kIn2A[] = {0x2A, kU32, kVec2Fine, kU16, kU16};
const u32 kIn2B[] = {0x2B, kU32, kVec2Fine, kU16, kU16, kU32};
const u32 kIn2C[] = {0x2C, kU32, kVec1, kU8};
const u32 kIn2D[] = {0x2D, kU32, kVec2Fine, kU16};
const u32 kIn2E[] = {0x2E, kU32};
const u32 kIn2F[] = {0x2F, kU32, kU32, kU32};
const u32 kIn30[] = {0x30, kU32, kU32};

#define AG_FORMAT(codes) codes, (u32)(sizeof codes / sizeof codes[0])
const MsgOutFormat kOut[] = {{AG_FORMAT(kOut0C)}, {AG_FORMAT(kOut0D)}};
const MsgInFormat kIn[] = {
    {AG_FORMAT(kIn1F), OnServerTick},
    {AG_FORMAT(kIn20), OnTimeReset},
    {AG_FORMAT(kIn21), WithMap<OnAgentCreate>},
    {AG_FORMAT(kIn22), WithMap<OnAgentRemove>},
    {AG_FORMAT(kIn23), WithMap<OnAgentEvent>},
    {AG_FORMAT(kIn24), WithMap<OnPositionCheck>},
    {AG_FORMAT(kIn25), WithMap<OnAgentSetType>},
    {AG_FORMAT(kIn26), WithMap<OnAgentSetDirection>},
    {AG_FORMAT(kIn27), WithMap<OnAgentSetFlags>},
    {AG_FORMAT(kIn28), WithMap<OnAgentSetSpeed>},
    {AG_FORMAT(kIn29), WithMap<OnAgentStop>},
    {AG_FORMAT(kIn2A), WithMap<OnAgentMove>},
    {AG_FORMAT(kIn2B), WithMap<OnAgentMoveToAgent>},
    {AG_FORMAT(kIn2C), WithMap<OnAgentSetSpeedFactor>},
    {AG_FORMAT(kIn2D), WithMap<OnAgentPlace>},
    {AG_FORMAT(kIn2E), WithMap<OnAgentStopRotate>},
    {AG_FORMAT(kIn2F), WithMap<OnAgentRotate>},
    {AG_FORMAT(kIn30), WithMap<OnAgentSetTeam>},
};
#undef AG_FORMAT

struct AgMsgRegistration {
    AgMsgRegistration() { AgMsgRegister(); }
} s_msgRegistration;

}  // namespace

void AgMsgRegister() {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    bool present = channel && MsgChannelGetInFormat(channel, 0x21) != nullptr;
    if (channel) MsgChannelRelease(channel);
    if (!present) MsgChannelRegister(0, 0, kOut, 2, kIn, (u32)(sizeof kIn / sizeof kIn[0]));
}
