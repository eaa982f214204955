// The agent value messages: each reaches the agent's status record (its pools and server
// flags) and, for a character agent, its agent object.
#include <math.h>
#include <string.h>

#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"

namespace {

const float kTurnSpeed = 2.0943952f;

float AsFloat(u32 word) {
    float f;
    memcpy(&f, &word, 4);
    return f;
}

// The agent's status record, the table grown to it; null (logged) beyond the limit.
ChCliAgentPools* Pools(u32 agent, const char* what) {
    ChCliContext* c = ChCliGetCtx();
    if (agent >= CHCLI_AGENT_LIMIT) {
        ChCliReject(what, "agent id beyond the status records' limit");
        return nullptr;
    }
    while (c->agentPools.size() <= agent) {
        ChCliAgentPools p;
        p.Init();
        c->agentPools.push_back(p);
    }
    return &c->agentPools[agent];
}

void FaceAgent(ChCliAgentObject* o, u32 target) {
    if (!AgIsAgentValid(target) || (o->status & CHCLI_AGENT_NO_TURN)) return;
    Vec2 a, b;
    AgGetPositionXY(&a, o->agent);
    AgGetPositionXY(&b, target);
    if (a.x != b.x || a.y != b.y) AgRotateTo(o->agent, 0, atan2f(b.y - a.y, b.x - a.x), kTurnSpeed);
}

void SetFlags(u32 agent, u32 flags, const char* what) {
    ChCliAgentPools* p = Pools(agent, what);
    if (!p) return;
    p->SetFlags(flags);
    if (ChCliAgentObject* o = ChCliAgentFind(agent)) o->SetServerFlags(flags);
}

}  // namespace

void ChCliMsgOnAgentUpdate(u32 code, u32 agent, u32 second, u32 value) {
    ChCliAgentPools* p = Pools(agent, "agent update");
    if (!p) return;
    p->OnUpdate(code, value);
    ChCliContext* c = ChCliGetCtx();
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (o) {
        o->OnUpdateValue(code, second, value);
        if ((code == 4 || code == 50 || code == 60) && second) FaceAgent(o, second);
    }
    if (code == 10) c->effectSource = value;
    if (code == 64) c->update64Agent = agent;
}

void ChCliMsgOnAgentEffect(u32 code, u32 agent, u32 second, u32 value) {
    ChCliAgentPools* p = Pools(agent, "agent effect");
    if (!p) return;
    p->OnEffect(code, AsFloat(value));
    if (ChCliAgentObject* o = ChCliAgentFind(agent)) o->OnEffectValue(code, value);
}

void ChCliMsgOnAgentPair(u32 agent, u32 value, u32 rate) {
    if (ChCliAgentPools* p = Pools(agent, "agent pair")) p->SetPool1(AsFloat(value), AsFloat(rate));
}

void ChCliMsgOnAgentValueF1(u32 agent, u32 flags) { SetFlags(agent, flags, "agent flags"); }
void ChCliMsgOnAgentValueF2(u32 agent, u32 flags) { SetFlags(agent, flags, "agent flags"); }

const ChCliAgentPools* ChCliGetAgentPools(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    return agent < c->agentPools.size() ? &c->agentPools[agent] : nullptr;
}

u32 ChCliGetEffectSource() { return ChCliGetCtx()->effectSource; }
u32 ChCliGetUpdate64Agent() { return ChCliGetCtx()->update64Agent; }
