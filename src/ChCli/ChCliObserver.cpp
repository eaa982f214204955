// The observer of a match: it follows an agent or a map marker and every 5 seconds ranks the
// teams on the map by how many of their characters are near the followed point.
#include <algorithm>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "Engine/Agent/AgAgent.h"
#include "Fr/Fr.h"

enum : u32 {
    CHCLI_OBSERVER_PERIOD = 5000,  // ms of server time between updates
    CHCLI_OBSERVER_PENDING = 0x1,
    CHCLI_NOTICE_OBSERVER = 0x1000010B,  // {u32 count, const u32* teams, nearest first}
};

class ChCliObserver : public AgTimerObject {
public:
    struct Weight {
        float weight;
        u32 team;
    };
    std::vector<Weight> weights;  // by ascending team code between updates
    u32 pending = 0;
    u32 due = 0;
    u32 agent = 0;
    u32 marker = 0;

    void Update();
    void OnTimer() override;

private:
    void Reschedule();
    void Stop() {
        pending = 0;
        Reschedule();
    }
};

namespace {

ChCliObserver* Observer() {
    ChCliContext* c = ChCliGetCtx();
    if (!c->observer) c->observer = new ChCliObserver();
    return c->observer;
}

bool ByTeam(const ChCliObserver::Weight& a, const ChCliObserver::Weight& b) { return a.team < b.team; }

}  // namespace

void ChCliObserverFree(ChCliObserver* observer) { delete observer; }

u32 ChCliObserverMarker(const ChCliObserver* observer) { return observer ? observer->marker : 0; }

void ChCliObserver::Update() {
    ChCliContext* c = ChCliGetCtx();
    weights.clear();
    for (const ChCliPlayerRecord& p : c->players) {
        if (!p.agent || !AgIsAgentValid(p.agent)) continue;
        u32 team = AgGetTeam(p.agent);
        if (!team) continue;
        auto it = std::lower_bound(weights.begin(), weights.end(), Weight{0, team}, ByTeam);
        if (it == weights.end() || it->team != team) weights.insert(it, Weight{0, team});
    }
    MapPoint at;
    ChCliMarker m;
    if (agent && AgIsAgentValid(agent)) {
        AgGetPosition(&at, agent);
    } else if (marker) {
        if (!ChCliGetMarker(marker, &m)) {
            LogPrintf(2, "ChCli: observed marker %u is not on the map", marker);
            return Stop();
        }
        at.x = m.x;
        at.y = m.y;
    } else {
        return Stop();  // nothing to follow: no further updates until the next observe message
    }
    u32 target = AvSelectGetTarget();
    for (ChCliAgentObject* o : c->agentObjects) {
        bool counts = (o->status & 0x58) || o->type >> 28 == 3;
        if (!counts || !AgIsAgentValid(o->agent)) continue;
        u32 team = AgGetTeam(o->agent);
        auto it = std::lower_bound(weights.begin(), weights.end(), Weight{0, team}, ByTeam);
        if (it == weights.end() || it->team != team) continue;
        if (o->agent == agent || (target && o->agent == target)) {
            it->weight += 100.0f;
            continue;
        }
        MapPoint p;
        AgGetPosition(&p, o->agent);
        float dx = p.x - at.x, dy = p.y - at.y, d2 = dx * dx + dy * dy;
        it->weight += d2 <= 1562500.0f ? 1.0f : d2 <= 4000000.0f ? 0.5f : 0.25f;
    }
    bool several = weights.size() >= 2;
    if (several)
        std::stable_sort(weights.begin(), weights.end(),
                         [](const Weight& a, const Weight& b) { return a.weight > b.weight; });
    std::vector<u32> teams;
    for (const Weight& w : weights) teams.push_back(w.team);
    struct {
        u32 count;
        const u32* teams;
    } notice = {(u32)teams.size(), teams.data()};
    FrPostNotice(CHCLI_NOTICE_OBSERVER, &notice, nullptr);
    if (several) std::sort(weights.begin(), weights.end(), ByTeam);
    pending |= CHCLI_OBSERVER_PENDING;
    due = AgGetServerTime() + CHCLI_OBSERVER_PERIOD;
    Reschedule();
}

void ChCliObserver::OnTimer() {
    // The update is the observer's only timed work: when the timer fires it is due, even when
    // a clock change moved its time in the heap.
    if (pending & CHCLI_OBSERVER_PENDING) {
        pending &= ~CHCLI_OBSERVER_PENDING;
        Update();
        return;
    }
    Reschedule();
}

void ChCliObserver::Reschedule() {
    if (!pending) {
        if (IsQueued()) ((PriQ<AgTimerNode>*)timer.q.owner)->Remove(timer.q.position);
        return;
    }
    AgAgent::Schedule(this, due);
}

void ChCliObserveAgent(u32 agent) {
    ChCliObserver* o = Observer();
    o->agent = agent;
    o->marker = 0;
    AvSetPlayerAgent(agent);
    o->Update();
}

void ChCliObserveMarker(u32 marker) {
    ChCliObserver* o = Observer();
    o->agent = 0;
    o->marker = marker;
    AvSetObservedMarker(marker);
    o->Update();
}

void ChCliObserverUpdateNow() { Observer()->Update(); }

void ChCliMsgOnObserveAgent(u32 agent, u32 select) {
    ChCliObserveAgent(agent);
    if (!select) return;
    // Only an agent with an avatar can be the selected target.
    if (AvIsAgentValid(agent))
        AvSelectSetTarget(agent);
    else
        LogPrintf(2, "ChCli: observed agent %u has no avatar to select", agent);
}

void ChCliMsgOnSelectTarget(u32 marker, u32) {
    ChCliObserveMarker(marker);
    AvSelectSetTarget(0);
}
