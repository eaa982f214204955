// What the rest of the client asks of the agent model: the per-frame time advance, positions,
// facings and velocities, extension lookups, and the player's local commands.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Engine/Agent/AgInternal.h"

namespace {

const char kQuerySrc[] = "AgApi";

// The client-world copy of an agent that must exist.
AgAgent* Client(u32 id) {
    const Array<AgAgent*>& agents = AgGetWorld(AG_WORLD_CLIENT)->agents;
    if (id >= agents.count) EdAssertFail("", "Array", ED_LINE(576));
    AgAgent* agent = agents.data[id];
    ED_ASSERT(agent != nullptr, kQuerySrc, __LINE__);
    return agent;
}

}  // namespace

// ---- time and life cycle ----

i32 AgAdvanceTime(i32 ms) {
    ED_ASSERT(ms >= 0, kQuerySrc, __LINE__);
    AgContext* ctx = AgGetContext();
    u32 clientMs = (u32)ms;
    ctx->track.AddElapsed(&clientMs);
    ctx->track.Reconcile();
    ctx->worlds[AG_WORLD_CLIENT].timer.Advance((i32)clientMs);
    return -1;
}

void AgRemoveAllAgents(bool advance) {
    if (advance) AgAdvanceTime(0);
    AgContext* ctx = AgGetContext();
    ctx->removalDepth++;
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        Array<AgAgent*>& agents = ctx->worlds[world].agents;
        for (u32 id = agents.count; id-- > 0;) {
            AgAgent* agent = id < agents.count ? agents.data[id] : nullptr;
            if (agent && !agent->IsRemoved()) agent->Remove();
        }
    }
    if (advance) AgAdvanceTime(0);
    ED_ASSERT(ctx->removalDepth != 0, kQuerySrc, __LINE__);
    ctx->removalDepth--;
}

u32 AgGetServerTime() { return AgGetWorld(AG_WORLD_SERVER)->timer.time; }

void AgSetConnection(MsgConn* conn) { AgGetContext()->track.connection = conn; }

MsgConn* AgGetConnection() { return AgGetContext()->track.connection; }

void AgSuppressSyncWarnings() { AgGetContext()->syncWarningsOff = 1; }

// ---- queries ----

u32 AgIsAgentValid(u32 id) {
    AgAgent* agent = AgFind(AG_WORLD_CLIENT, id);
    return agent && !agent->IsRemoved() ? 1 : 0;
}

MapPoint* AgGetPosition(MapPoint* out, u32 id) {
    AgAgent* agent = Client(id);
    *out = agent->GetPositionAt(agent->WorldTime());
    ED_ASSERT(AgInBounds(out->x, out->y), kQuerySrc, __LINE__);
    return out;
}

Vec2* AgGetPositionXY(Vec2* out, u32 id) {
    MapPoint p;
    AgGetPosition(&p, id);
    *out = Vec2{p.x, p.y};
    return out;
}

Vec2* AgGetDirection(Vec2* out, u32 id) {
    AgAgent* agent = Client(id);
    *out = agent->GetFacing(agent->WorldTime());
    return out;
}

Vec2* AgGetVelocity(Vec2* out, u32 id) {
    *out = Client(id)->velocity;
    return out;
}

u32 AgGetTeam(u32 id) { return Client(id)->team; }

u32 AgGetExtension(u32 id, u32* slot, void** object) {
    AgContext* ctx = AgGetContext();
    AgAgent* agent = AgFind(AG_WORLD_SERVER, id);
    if (!agent) {
        *slot = 0;
        *object = nullptr;
        return 0;
    }
    *slot = agent->slot;
    *object = id < ctx->notify.extensions.count ? ctx->notify.extensions.data[id].object : nullptr;
    return 1;
}

// ---- local commands ----

void AgMoveTo(u32 id, const MapPoint* target, float factor, u32 mode, u32 token) {
    AgAgent* agent = Client(id);
    ED_ASSERT(AgPointIsValid(*target), kQuerySrc, __LINE__);
    ED_ASSERT(factor >= 0.01f && factor <= 1.0f, kQuerySrc, __LINE__);
    ED_ASSERT(AgInBounds(target->x, target->y), kQuerySrc, __LINE__);
    AgGetContext()->track.MarkLocal(id);
    if (!agent->HasSpeedFactor(factor, mode & 15)) agent->SetSpeedFactor(factor, mode & 15);
    agent->moveToken = token;
    agent->MoveTo(*target, 0, AG_PLANE_KEEP);
}

void AgRotateTo(u32 id, u32 token, float angle, float rate) {
    AgAgent* agent = Client(id);
    ED_ASSERT(!isnan(angle) && (!isfinite(angle) || (angle >= -3.14159274f && angle <= 3.14159274f)), kQuerySrc,
              __LINE__);
    ED_ASSERT(rate > 0.0f, kQuerySrc, __LINE__);
    rate = fminf(fmaxf(rate, 0.031415928f), 62.831856f);
    agent->turnToken = token;
    agent->RotateTo(angle, rate);
}

void AgStopMove(u32 id, u32 token) {
    AgAgent* agent = Client(id);
    agent->moveToken = token;
    agent->Stop();
}

void AgStopRotate(u32 id, u32 token) {
    AgAgent* agent = Client(id);
    agent->turnToken = token;
    agent->StopRotate();
}

void AgSetDirection(u32 id, const Vec2* direction, u32 mode) {
    AgAgent* agent = Client(id);
    ED_ASSERT(mode <= 15, kQuerySrc, __LINE__);
    AgGetContext()->track.MarkLocal(id);
    agent->SetDirection(*direction, mode);
}

void AgEndLocalControl(u32 id) { AgGetContext()->track.Unmark(id); }

void AgResyncClientWorld() { AgGetContext()->track.ResyncAll(); }
