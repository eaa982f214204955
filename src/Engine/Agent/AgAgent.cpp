// An agent's life: its creation in one world, its removal, and the deletion of its record when
// the removal has been delivered.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgInternal.h"

namespace {

const char kAgentSrc[] = "AgAgent";

// The raw bit pattern rather than a rounded number, so two floats match only when every bit does:
// 0.0 and -0.0 give different words.
u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

}  // namespace

// Infinity in both x and y marks "no position"; the plane plays no part in the test below, and a
// point with one finite coordinate still counts as valid.
MapPoint AgInvalidPoint() { return MapPoint{INFINITY, INFINITY, 0, nullptr}; }

bool AgPointIsValid(const MapPoint& p) { return !(p.x == INFINITY && p.y == INFINITY); }

// Exact comparison without tolerance; the fourth member is ignored, so points that differ only
// there are equal.
bool AgPointsEqual(const MapPoint& a, const MapPoint& b) { return a.x == b.x && a.y == b.y && a.plane == b.plane; }

void AgAgent::Schedule(AgTimerObject* object, u32 due) { AgGetWorld(AG_WORLD_SERVER)->timer.Schedule(object, due); }

void AgAgent::ScheduleClient(AgTimerObject* object, u32 due) {
    AgGetWorld(AG_WORLD_CLIENT)->timer.Schedule(object, due);
}

u32 AgAgent::WorldTime() const { return AgGetWorld(world)->timer.time; }

// Each agent carries half its slot's spacing, so two agents of one slot together keep all of it:
// radii 10 and 10 with spacing 4 give 12 + 12 = 24.
float AgAgent::Reach() const { return radius + AgGetContext()->slots[slot].spacing * 0.5f; }

// Built from the stored position, not the one at the current time. A standing agent's velocity of
// (0, 0) adds nothing to the result.
u32 AgAgent::PositionChecksum() const {
    return Bits(position.x) ^ Bits(position.y) ^ position.plane ^ Bits(velocity.x) ^ Bits(velocity.y);
}

void AgAgent::Init(u32 worldIndex, const AgCreateInfo& info) {
    AgContext* ctx = AgGetContext();
    id = info.id;
    timer.q.tieBreak = id;  // agents due together fire in id order
    reserved = 0;
    type = info.type;
    slot = info.slot;
    // Only the low eight bits are taken from the creator: 0x1A5 becomes 0xA5.
    flags = info.flags & 0xFF;
    world = worldIndex;
    attached.Construct();
    parent = nullptr;
    nextCellTime = nextObstacleTime = nextContactTime = moveEnd = turnEnd = 0;
    moveToken = turnToken = 0;
    referenceTime = 0;
    speed = info.speed;
    speedFactor = info.factor;
    detourCount = 0;
    lastOnPath = position = legEnd = finalGoal = AgInvalidPoint();
    goalAgent = 0;
    reservedCounter = 0;
    velocity = Vec2{0, 0};
    facingAngle = INFINITY;
    direction = info.direction;
    facingMode = info.facingMode;
    turnRate = turnTarget = 0;
    radius = info.radius;
    team = info.team;
    teamRadius = info.teamRadius;
    occupancy = contact = AgCellRect{};
    ED_ASSERT(teamRadius <= radius, kAgentSrc, __LINE__);

    // The table is indexed by agent id, so id 5 needs a count of at least 6. An id may be in use
    // once per world.
    Array<AgAgent*>& agents = ctx->worlds[world].agents;
    agents.GrowCount(id + 1, true);
    ED_ASSERT(agents.data[id] == nullptr, kAgentSrc, __LINE__);
    agents.data[id] = this;
    ctx->track.Register(id);

    // Only the server copy calls the factory, so a module is asked for one object per agent, not
    // one per world. The extension is set before the creation notice is posted, which needs its
    // callback.
    if (world == AG_WORLD_SERVER) {
        ED_ASSERT(slot <= 8, kAgentSrc, __LINE__);
        const AgExtensionSlot& record = ctx->slots[slot];
        ED_ASSERT(record.factory != nullptr, kAgentSrc, __LINE__);
        AgNotifyCallback callback = nullptr;
        void* object = nullptr;
        float floats[3] = {0, 0, 0};
        u32 words[3] = {0, 0, 0};
        record.factory(id, type, 0, &callback, &object, floats, words);
        ED_ASSERT(floats[0] == 0 && floats[2] == 0, kAgentSrc, __LINE__);
        ctx->notify.SetExtension(id, callback, object);
        ctx->notify.Post(AG_NOTIFY_CREATED, this, nullptr, 0);
    }

    // An agent without a position ends here: it is in the table, but has no cells, due times or
    // placed flag.
    if (!AgPointIsValid(info.position)) return;
    flags |= AG_FLAG_PLACED;
    position = lastOnPath = info.position;
    referenceTime = info.referenceTime;
    // An end time of 0 means no move; velocity then stays zero and the goals stay invalid.
    if (info.moveEnd) {
        detourCount = info.detourCount;
        velocity = info.velocity;
        legEnd = info.legEnd;
        finalGoal = info.finalGoal;
        goalAgent = info.goalAgent;
        moveEnd = info.moveEnd;
        if (!AgPointsEqual(legEnd, finalGoal)) flags |= AG_FLAG_DETOUR;
    }
    if (info.turnEnd) turnEnd = info.turnEnd;

    // The given position holds for the reference time, so the cells are worked out from where the
    // agent is now.
    u32 t = WorldTime();
    MapPoint p = GetPositionAt(t);
    UpdateCells(t, p);
    // Both checks fall due at once. Zero stands for "not set", so at world time 0 they get 1.
    nextObstacleTime = nextContactTime = t ? t : 1;
    WakeNeighbours(t, p, true, false);
    Reschedule(t);
}

// A second call does nothing. The record itself stays in the table until the destructor runs, and
// attached agents are stopped and detached, not removed.
void AgAgent::Remove() {
    if (IsRemoved()) return;
    for (u32 i = 0; i < attached.count; i++) {
        AgAgent* child = attached.data[i];
        ED_ASSERT(child->parent == this, kAgentSrc, __LINE__);
        child->Stop();
        child->parent = nullptr;
    }
    attached.count = 0;
    if (parent) {
        u32 i = 0;
        while (i < parent->attached.count && parent->attached.data[i] != this) i++;
        ED_ASSERT(i < parent->attached.count, kAgentSrc, __LINE__);
        parent->attached.RemoveAtUnordered(i);
        parent = nullptr;
    }
    // The position is taken while the placed flag still stands, because the flag decides whether
    // it is computed for the current time or read as stored.
    MapPoint p = IsPlaced() ? GetPositionAt(WorldTime()) : position;
    flags &= ~AG_FLAG_PLACED;
    Place(p);
    if (world == AG_WORLD_SERVER) AgGetContext()->notify.Post(AG_NOTIFY_REMOVED, this, nullptr, 0);
    flags |= AG_FLAG_REMOVED;
}

// Remove must have run first. This undoes Init's registrations: the extension, the table entry and
// the tracker's hold on the id.
AgAgent::~AgAgent() {
    AgContext* ctx = AgGetContext();
    ED_ASSERT(IsRemoved() && !IsPlaced(), kAgentSrc, __LINE__);
    ED_ASSERT(attached.count == 0 && parent == nullptr, kAgentSrc, __LINE__);
    ctx->notify.ClearExtension(id);
    Array<AgAgent*>& agents = ctx->worlds[world].agents;
    ED_ASSERT(id < agents.count && agents.data[id] == this, kAgentSrc, __LINE__);
    agents.data[id] = nullptr;
    ctx->track.Release(id);
    attached.FreeStorage();
    // The timer node lies inside this object, so an entry left in the queue would point to freed
    // memory.
    ctx->worlds[world].timer.Cancel(this);
}

// Moves the agents' stored times by delta, so moves keep their length. Unsigned wrap allows going
// back: delta 0xFFFFFFF6 turns 100 into 90. The world's clock and the keys of queued timers are
// not changed here.
void AgShiftWorldTimes(u32 worldIndex, u32 delta) {
    AgWorld* w = AgGetWorld(worldIndex);
    for (u32 i = 0; i < w->agents.count; i++) {
        AgAgent* a = w->agents.data[i];
        if (!a) continue;
        a->referenceTime += delta;
        // Zero entries are skipped, since adding delta would turn "not set" into a real time; a
        // sum that wraps to 0 must not read as "not set" either.
        for (u32* time : {&a->moveEnd, &a->turnEnd, &a->nextCellTime, &a->nextObstacleTime, &a->nextContactTime})
            if (*time) *time = AgNotZeroTime(*time + delta);
    }
}
