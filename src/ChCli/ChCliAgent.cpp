// The character client's agent objects: the factory and callback of extension slot 1 and the
// client-side movement of the player's own character.
#include "ChCli/ChCliAgent.h"

#include <math.h>

#include <algorithm>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/CharData.h"
#include "ChCli/CharMsg.h"
#include "Engine/Agent/AgAgent.h"
#include "Fr/Fr.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "ChCliBase";
const float kTurnSpeed = 2.0943952f;  // radians a second at rate 1 (a third of a turn)
// One more than CHCLI_MOVE_POINTS: TakePoints hands one point out to be walked to at once and has
// room to queue eight.
const u32 kMaxFound = 9;

// Infinity in both x and y marks an empty slot in the point queue; the first empty slot ends the
// route in OnMoveArrived.
const MapPoint kNoPoint = {INFINITY, INFINITY, 0, nullptr};

bool IsFree(const MapPoint& p) { return isinf(p.x) && isinf(p.y); }

// A zero vector comes back as zero instead of being divided by its length.
Vec2 Normalise(Vec2 v) {
    float len = sqrtf(v.x * v.x + v.y * v.y);
    return len > 0 ? Vec2{v.x / len, v.y / len} : Vec2{0, 0};
}

bool IsZero(Vec2 v) { return v.x == 0 && v.y == 0; }

Vec2 Velocity(u32 agent) {
    Vec2 v;
    AgGetVelocity(&v, agent);
    return v;
}

MapPoint Position(u32 agent) {
    MapPoint p;
    AgGetPosition(&p, agent);
    return p;
}

// The object made by Factory belongs to this callback, which deletes it once the agent is removed.
// OnRemoved goes first because it still reads the object's type and status.
void Callback(const AgNotifyRecord* r, i32) {
    ChCliAgentObject* o = (ChCliAgentObject*)r->object;
    if (!o) EdAssertFail("", kSrc, ED_LINE(50));
    if (r->kind != AG_NOTIFY_CREATED && r->agent != o->agent) EdAssertFail("", kSrc, ED_LINE(51));
    switch (r->kind) {
    case AG_NOTIFY_CREATED: o->OnCreated(); break;
    case AG_NOTIFY_REMOVED:
        o->OnRemoved();
        delete o;
        break;
    case AG_NOTIFY_EVENT: o->OnEvent(r->value); break;
    case AG_NOTIFY_TEAM: AvCharRefreshAllegiance(o->agent); break;
    case AG_NOTIFY_MOVE_STOPPED: o->OnMoveStopped(); break;
    case AG_NOTIFY_MOVE_ARRIVED: o->OnMoveArrived(r->value); break;
    default: break;  // turn ends need nothing here
    }
}

// What the character avatars read of the character and item clients.
u32 ItemType(u32 item, u32* type) {
    // For an unknown item `*type` is left untouched, so the caller must look at the result first.
    if (!ItCliItemExists(item)) return 0;
    *type = ItCliGetItemData(item)->type;
    return 1;
}

// The table is indexed by agent id and may be shorter than the id; the readers below turn the null
// into 0.
const ChCliAgentRecord* Record(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    return agent < c->agentRecords.size() ? &c->agentRecords[agent] : nullptr;
}

u32 ModelOverride(u32 agent) {
    const ChCliAgentRecord* r = Record(agent);
    return r ? r->modelOverride : 0;
}

u32 ModelPart(u32 agent, u32 part) {
    const ChCliAgentRecord* r = Record(agent);
    return r && part < 5 ? r->parts[part] : 0;
}

u32 ModelPartColour(u32 agent, u32 part) {
    const ChCliAgentRecord* r = Record(agent);
    return r && part < 5 ? r->partColours[part] : 0;
}

u32 Remembered(u32 agent) { return ChCliFindRemembered(agent) ? 1 : 0; }

// The group value of the group a player belongs to (the player its group link names).
u32 PlayerGroup(u32 player) {
    ChCliContext* c = ChCliGetCtx();
    u32 link = ChCliPlayerGetGroupLink(player);
    return link < c->players.size() ? c->players[link].groupValue : 0;
}

const wchar* EntryName(u32 entry, u32 variant) { return ChCliGetNamedEntryName(entry, variant, 0); }

// The entries are matched to the struct's fields by position alone, so their order must follow
// AvCharServices; two of them are left null.
const AvCharServices kAvatarServices = {
    ChCliGetOwnPlayerNumber, ChCliGetCharTypeWords, ModelOverride, ModelPart, ModelPartColour,
    ChCliAgentGetEquipped,   ItemType,              nullptr,       nullptr,   Remembered, PlayerGroup, ChCliAgentGetName,
    ChCliPlayerGetValue,     EntryName,
};

void Factory(u32 agent, u32 type, u32, AgNotifyCallback* callback, void** object, float*, u32*) {
    *object = new ChCliAgentObject(agent, type);
    *callback = Callback;
}

}  // namespace

void ChCliAgentRegister() {
    AgRegisterExtension(AG_SLOT_CHARACTER, Factory);
    AvCharSetServices(&kAvatarServices);
}

const ChCliRememberedAgent* ChCliFindRemembered(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    // The search relies on `remembered` being sorted by ascending agent id. It finds the first
    // entry not below the id, hence the equality test afterwards.
    auto it = std::lower_bound(c->remembered.begin(), c->remembered.end(), agent,
                               [](const ChCliRememberedAgent& r, u32 a) { return r.agent < a; });
    return it != c->remembered.end() && it->agent == agent ? &*it : nullptr;
}

ChCliAgentObject* ChCliAgentFind(u32 agent) {
    u32 slot = 0;
    void* object = nullptr;
    // The slot is checked before the cast because the extension pointer is untyped.
    if (!AgGetExtension(agent, &slot, &object) || slot != AG_SLOT_CHARACTER) return nullptr;
    return (ChCliAgentObject*)object;
}

ChCliAgentObject* ChCliGetOwnAgentObject() { return ChCliGetCtx()->ownAgent; }

MapPoint ChCliGetLastReported() { return ChCliGetCtx()->lastReported; }

ChCliAgentObject::ChCliAgentObject(u32 agentId, u32 typeCode) : agent(agentId), type(typeCode) {
    // The point slots have no initial value of their own, and only infinite coordinates read as
    // empty.
    ClearMovePoints();
    ChCliContext* c = ChCliGetCtx();
    // Takes over flags already held for this agent id, so that SetServerFlags later sees only real
    // changes.
    if (agent < c->agentPools.size()) serverFlags = c->agentPools[agent].flags;
    c->agentObjects.push_back(this);
}

ChCliAgentObject::~ChCliAgentObject() {
    // The context may be gone already when the thread's properties are torn down.
    ChCliContext* c = (ChCliContext*)PropGet(PROP_SLOT_CHARACTER);
    if (!c) return;
    auto it = std::find(c->agentObjects.begin(), c->agentObjects.end(), this);
    if (it != c->agentObjects.end()) c->agentObjects.erase(it);
    // Leaves no dangling pointer behind when the object is deleted without OnRemoved having run.
    if (c->ownAgent == this) c->ownAgent = nullptr;
}

void ChCliAgentObject::ClearMovePoints() {
    moveToken = 0;
    for (MapPoint& p : points) p = kNoPoint;
}

// ---- notifications ----

void ChCliAgentObject::OnCreated() {
    AgGetDirection(&direction, agent);
    ChCliContext* c = ChCliGetCtx();
    // The top four bits give the kind and the rest the number: 0x30000005 is kind 3, number 5.
    u32 kind = type >> 28, number = type & 0x0FFFFFFF;
    // Covers the case where the own player number is known before the agent appears; OnEvent
    // covers the number arriving with the agent's event.
    if (kind == 3 && number == c->ownPlayerNumber) {
        c->ownAgent = this;
        status |= CHCLI_AGENT_OWN;
        if (AgGetTeam(agent) != c->ownTeamCode)
            LogPrintf(2, "ChCli: own character %u on team %u, not %u", agent, AgGetTeam(agent), c->ownTeamCode);
    }
    if (kind == 2) {
        // The number indexes `npcs` below. A rejected agent keeps this object but gets no avatar.
        if (number >= c->npcs.size()) {
            ChCliReject("agent creation", "NPC type beyond the NPC records");
            return;
        }
        AvCreateNpc(agent, type);
        u32 flags = c->npcs[number].type.flags;
        if (flags & 0x10) status |= CHCLI_AGENT_NPC_FLAG4;
        if (flags & 0x20) status |= CHCLI_AGENT_NPC_FLAG5;
        if (flags & 0x1000) status |= CHCLI_AGENT_NO_TURN;
        if (AvMapGetInstanceType() == 1 && ChCliFindRemembered(agent)) status |= CHCLI_AGENT_REMEMBERED;
    } else if (kind == 3) {
        AvCreatePlayer(agent, type, number);
    } else {
        ChCliReject("agent creation", "type code neither an NPC nor a player");
    }
}

void ChCliAgentObject::OnRemoved() {
    ChCliContext* c = ChCliGetCtx();
    if (c->ownAgent == this) {
        c->ownAgent = nullptr;
        ChCliResetLastReported(c);
    }
    u32 player = (type >> 28) == 3;
    // The records of an agent that is gone are dropped unless it is remembered; an NPC flagged
    // so keeps them in outposts and towns.
    if (agent < c->agentRecords.size() && !player &&
        (!(status & CHCLI_AGENT_NPC_FLAG4) || AvMapGetInstanceType() != 0) && !ChCliFindRemembered(agent))
        c->agentRecords[agent] = ChCliAgentRecord();
    // Character data is reset only for players of another team; for the own team's players it
    // stays.
    if (player && AgGetTeam(agent) != c->ownTeamCode) AvResetCharData(agent);
    AvDestroyCharacter(agent);
}

void ChCliAgentObject::OnEvent(u32 bits) {
    ChCliContext* c = ChCliGetCtx();
    u32 number = type & 0x0FFFFFFF;
    if (bits & 2) {
        c->titledEntries.clear();
        ChCliResetLastReported(c);
        // The texts take the grammar of the character now played.
        if ((type >> 28) == 3 && number < c->players.size())
            TextSetPlayerFemale(CharDataUnpackField(6, c->players[number].type.packed));
        else
            ChCliReject("own character grammar", "no player record of the agent");
    }
    if (bits & 1) {
        if ((type >> 28) == 3) {
            status |= CHCLI_AGENT_OWN;
            c->ownPlayerNumber = number;
            // The previous own character loses the bit, otherwise two objects would pass the
            // ownership tests in Turn, QueueFace and QueueTrack.
            if (c->ownAgent && c->ownAgent != this) c->ownAgent->status &= ~CHCLI_AGENT_OWN;
            c->ownAgent = this;
            if (AgGetTeam(agent) != c->ownTeamCode)
                LogPrintf(2, "ChCli: own character %u on team %u, not %u", agent, AgGetTeam(agent), c->ownTeamCode);
        } else {
            ChCliReject("own character event", "the agent is no player");
        }
    }
    // Both notices wait until the changes above are done, so with both bits set even the first
    // one's handlers find the new own agent.
    if (bits & 2) FrPostNotice(0x10000013, nullptr, nullptr);
    if ((bits & 1) && (type >> 28) == 3) FrPostNotice(0x10000021, (void*)(uintptr_t)number, nullptr);
    AvSetPlayerAgent(agent);
}

// The rest of the route is dropped, and the character may now turn to its facing goal, which
// FaceUpdate puts off while it moves.
void ChCliAgentObject::OnMoveStopped() {
    ClearMovePoints();
    QueueFace();
}

void ChCliAgentObject::OnMoveArrived(u32 token) {
    // Only the latest move's token continues the route. Any other token, or an empty queue, ends
    // it and queues the facing update.
    if (token != moveToken || IsFree(points[0])) {
        ClearMovePoints();
        QueueFace();
        return;
    }
    float speed = speedFactor;
    // A directional move slows down on legs that stray from its goal. With goal (1, 0) and a next
    // leg along (0.6, 0.8) the factor is 0.6; sideways or backward legs get the floor of 0.33.
    // Point to point moves have a zero goal and keep the full speedFactor.
    if (!IsZero(moveGoal)) {
        MapPoint at = Position(agent);
        Vec2 d = Normalise(Vec2{points[0].x - at.x, points[0].y - at.y});
        float s = std::clamp(d.x * moveGoal.x + d.y * moveGoal.y, 0.33f, 1.0f);
        speed = s * speedFactor;
    }
    moveToken++;
    AgMoveTo(agent, &points[0], speed, queuedMoveMode, moveToken);
    // The shift follows the call, which is handed points[0]. The freed last slot must be marked
    // empty, or the last point would be walked to again.
    for (u32 i = 0; i + 1 < CHCLI_MOVE_POINTS; i++) points[i] = points[i + 1];
    points[CHCLI_MOVE_POINTS - 1] = kNoPoint;
}

// ---- movement ----

u32 ChCliAgentObject::TakePoints(const MapPoint& start, MapPoint* found, u32 count, MapPoint* first, u32* rest) {
    if (count > kMaxFound) count = kMaxFound;
    u32 skip = 0;
    // Drops leading points practically at the start, which would make for a move of no length. The
    // scan ends at the first point farther off or on another plane, so later points near the start
    // are kept.
    while (skip < count && found[skip].plane == start.plane &&
           MapGetPathDistance(&found[skip], &start, 1.0f, true) <= 1.0f)
        skip++;
    // Also taken for a count of 0. The queue is still unchanged here, so a failed request leaves
    // the current route alone.
    if (skip == count) return 0;
    *first = found[skip];
    u32 n = count - skip - 1;
    if (n > CHCLI_MOVE_POINTS) EdAssertFail("", kSrc, ED_LINE(163));
    // With count 4 and skip 1, found[1] becomes `first`, found[2] and found[3] fill slots 0 and 1,
    // `*rest` is 2 and the other six slots are emptied.
    for (u32 i = 0; i < CHCLI_MOVE_POINTS; i++) points[i] = i < n ? found[skip + 1 + i] : kNoPoint;
    *rest = n;
    return 1;
}

// The map is traced along `trace`, while `goal` is the heading that is kept and that sets the
// speed. When no usable point is found it returns 0 before any state changes. A dead, immobile or
// held character only gives up local control, which still counts as 1.
u32 ChCliAgentObject::MoveInDirection(const MapPoint& start, Vec2 goal, Vec2 trace, u32 mode) {
    ChCliContext* c = ChCliGetCtx();
    if ((serverFlags & (CHCLI_SERVER_IMMOBILE | CHCLI_SERVER_DEAD)) || (status & CHCLI_AGENT_HELD)) {
        AgEndLocalControl(agent);
    } else {
        MapPoint found[kMaxFound];
        u32 count = 0;
        MapTraceDirection(&start, &trace, 0, kMaxFound, &count, found);
        MapPoint first;
        u32 rest = 0;
        if (!count || !TakePoints(start, found, count, &first, &rest)) return 0;
        float dx = goal.x - moveGoal.x, dy = goal.y - moveGoal.y;
        // For unit vectors 0.0003 is a squared difference of about one degree. Smaller changes are
        // not stored, so slow drift adds up against the old goal until it passes the limit.
        if (dx * dx + dy * dy >= 0.0003f || mode != moveMode) {
            moveGoal = goal;
            moveMode = mode;
            AgSetDirection(agent, &goal, mode);
        }
        // A mode outside 1 to 8 keeps the factor of the move before.
        if (mode >= 1 && mode <= 3)
            speedFactor = 1.0f;
        else if (mode >= 4 && mode <= 6)
            speedFactor = 0.66f;
        else if (mode == 7 || mode == 8)
            speedFactor = 0.75f;
        Vec2 d = Normalise(Vec2{first.x - start.x, first.y - start.y});
        // Must follow the update of moveGoal above. The added 0.01 gives full speed from a dot
        // product of 0.99, roughly 8 degrees off; a first leg at a right angle in mode 4 gets 0.33
        // * 0.66, about 0.22.
        float s = std::clamp(d.x * moveGoal.x + d.y * moveGoal.y + 0.01f, 0.33f, 1.0f);
        // With 0 here TrackUpdate does not turn the facing goal along the path.
        queuedMoveMode = 0;
        // The new token makes an arrival still under way from the previous move count as stale in
        // OnMoveArrived.
        moveToken++;
        AgMoveTo(agent, &first, s * speedFactor, 0, moveToken);
    }
    // The last reported position is kept once per context, for the own character, so no other
    // object may take this path.
    if (c->ownAgent != this) EdAssertFail("", kSrc, ED_LINE(196));
    ChCliResetLastReported(c);
    return 1;
}

u32 ChCliAgentObject::MoveToPoint(const MapPoint& target) {
    ChCliContext* c = ChCliGetCtx();
    MapPoint at = Position(agent);
    // At the very same spot the difference is (0, 0), which would wipe out the facing goal. Facing
    // is set before the checks below, so a character that cannot walk still gets it.
    if (target.x != at.x || target.y != at.y) SetFacingGoal(Normalise(Vec2{target.x - at.x, target.y - at.y}));
    KeepTracking();
    if ((serverFlags & CHCLI_SERVER_IMMOBILE) || (status & CHCLI_AGENT_HELD)) {
        // A target within one unit of walking distance starts no move, yet the result is 1.
        AgEndLocalControl(agent);
    } else if (MapGetPathDistance(&at, &target, 1.0f, true) > 1.0f) {
        MapPoint found[kMaxFound];
        u32 count = 0;
        MapFindPath(&at, &target, 10000.0f, kMaxFound, &count, found);
        MapPoint first;
        u32 rest = 0;
        if (!count || !TakePoints(at, found, count, &first, &rest)) return 0;
        // The zero goal switches off the slowing on bends in OnMoveArrived, and queuedMoveMode 1
        // lets TrackUpdate keep the facing goal on the path.
        moveGoal = Vec2{0, 0};
        moveMode = 1;
        queuedMoveMode = 1;
        speedFactor = 1.0f;
        moveToken++;
        AgMoveTo(agent, &first, 1.0f, 1, moveToken);
    }
    if (c->ownAgent != this) EdAssertFail("", kSrc, ED_LINE(222));
    ChCliResetLastReported(c);
    return 1;
}

void ChCliAgentObject::StopMove() {
    AgEndLocalControl(agent);
    // With the queue empty, a late arrival cannot take up the old route again.
    ClearMovePoints();
    KeepTracking();
    if (ChCliGetCtx()->ownAgent == this) FrPostNotice(0x1000004F, nullptr, nullptr);
}

// The vector need not be of unit length, since FaceUpdate takes only its angle; TrackUpdate passes
// a raw velocity.
void ChCliAgentObject::SetFacingGoal(Vec2 v) {
    direction = v;
    QueueFace();
}

void ChCliAgentObject::SetAutoFace(u32 flag) {
    if (flag) {
        status |= CHCLI_AGENT_AUTO_FACE;
        QueueFace();
    } else {
        // An update already pending is left in the timer; FaceUpdate sees the cleared bit and does
        // nothing.
        status &= ~CHCLI_AGENT_AUTO_FACE;
    }
}

// The sign of `rate` gives the direction of the turn and its size the speed; 0 ends the turn.
void ChCliAgentObject::Turn(float rate) {
    if ((serverFlags & CHCLI_SERVER_DEAD) || (status & CHCLI_AGENT_HELD) || !(status & CHCLI_AGENT_OWN)) {
        // Cleared even when the turn is refused, because FaceUpdate keeps putting itself off while
        // turnRate is not 0.
        turnRate = 0;
        return;
    }
    if (status & CHCLI_AGENT_NO_TURN) return;
    turnRate = rate;
    float angle, r;
    // The end of a turn is reported as the heading reached, at rate 1.
    if (rate == 0) {
        Vec2 d;
        AgGetDirection(&d, agent);
        angle = atan2f(d.y, d.x);
        r = 1.0f;
        AgStopRotate(agent, 0);
    } else {
        // An infinite angle means turning with no end heading until Turn(0). A rate of -0.5 gives
        // -infinity and r = 0.5, about 1.05 radians a second.
        angle = rate > 0 ? INFINITY : -INFINITY;
        r = rate > 0 ? rate : -rate;
        AgRotateTo(agent, 0, angle, r * kTurnSpeed);
    }
    // Sent only while standing, and only if it differs from the last message; FaceUpdate records
    // what it sends in the same two fields.
    if (IsZero(Velocity(agent)) && (angle != sentAngle || r != sentRate)) {
        CharMsgSend46(angle, r);
        sentAngle = angle;
        sentRate = r;
    }
}

void ChCliAgentObject::SetEquipped(u32 slot, u32 item) {
    if (slot >= 9) return;
    equipped[slot] = item;
    if (slot == 0) {
        // The item's record comes by the item service's own message, which may not have come
        // yet: such a weapon counts as one of no type until it is equipped again.
        const ItCliItemData* d = item && ItCliItemExists(item) ? ItCliGetItemData(item) : nullptr;
        // 46 is also the initial value, so an empty slot 0 and an item without a record read the
        // same.
        weaponType = d ? d->type : 46;
    }
}

void ChCliAgentObject::SetServerFlags(u32 flags) {
    u32 changed = flags ^ serverFlags;
    // Stored before the calls below, since QueueFace tests serverFlags and would refuse a
    // character just revived.
    serverFlags = flags;
    // Only flags that changed count: going from 0x10 to 0x110 leaves 0x100, so the death branch is
    // not run again.
    if (changed & CHCLI_SERVER_DEAD) {
        if (flags & CHCLI_SERVER_DEAD) {
            AgStopMove(agent, 0);
            Turn(0);
        } else {
            QueueFace();
        }
    }
    if ((changed & CHCLI_SERVER_IMMOBILE) && (flags & CHCLI_SERVER_IMMOBILE)) AgStopMove(agent, 0);
}

void ChCliAgentObject::OnUpdateValue(u32 code, u32 second, u32 value) {
    switch (code) {
    case 4:
    case 50:
        if (second && AgIsAgentValid(second)) {
            // The position is copied, so the mark stays where the other agent stood even if that
            // agent moves or is removed.
            marked = Position(second);
            markTime = AgGetServerTime();
            if (!markTime) markTime = 1;
        }
        effectValue = 0;
        break;
    case 8:
        if (value) {
            status |= CHCLI_AGENT_HELD;
            Turn(0);
        } else {
            // The bit must go before QueueFace, which refuses a held character.
            status &= ~CHCLI_AGENT_HELD;
            QueueFace();
        }
        break;
    case 13: value13 = value; break;
    case 60: effectValue = 0; break;
    default: break;
    }
}

void ChCliAgentObject::OnEffectValue(u32 code, u32 value) {
    // Each of these codes is one above a code that clears the value in OnUpdateValue: 4, 50 and
    // 60.
    if (code == 5 || code == 51 || code == 61) effectValue = value;
}

// A mark taken at server time 0 is stored as 1: the signed difference keeps it recent.
u32 ChCliAgentObject::IsMarkRecent() const { return markTime && (i32)(AgGetServerTime() - markTime) < 2500 ? 1 : 0; }

// ---- timed updates ----

void ChCliAgentObject::QueueFace() {
    // One update at a time: further calls neither add another nor delay it. FaceUpdate reads
    // `direction` when it runs, so the latest goal wins.
    if ((serverFlags & CHCLI_SERVER_DEAD) || (status & CHCLI_AGENT_HELD) || !(status & CHCLI_AGENT_OWN) ||
        (pending & CHCLI_PENDING_FACE))
        return;
    // Must come before the new bit and time are set, because the heap's time can only be matched
    // against the updates it was queued for.
    if (IsQueued()) FollowQueuedTime(DueTime());
    pending |= CHCLI_PENDING_FACE;
    faceDue = AgGetServerTime() + CHCLI_FACE_DELAY;
    Reschedule();
}

void ChCliAgentObject::QueueTrack() {
    // Unlike QueueFace, this lets a held character through.
    if ((serverFlags & CHCLI_SERVER_DEAD) || !(status & CHCLI_AGENT_OWN) || (pending & CHCLI_PENDING_TRACK)) return;
    if (IsQueued()) FollowQueuedTime(DueTime());
    pending |= CHCLI_PENDING_TRACK;
    trackDue = AgGetServerTime() + CHCLI_TRACK_DELAY;
    Reschedule();
}

void ChCliAgentObject::KeepTracking() {
    // Restarts the two seconds for which TrackUpdate keeps queueing itself.
    trackTime = AgGetServerTime();
    QueueTrack();
}

void ChCliAgentObject::Reschedule() {
    if (!pending) {
        // Nothing is left to wait for, so the node is taken out of the heap that holds it.
        if (IsQueued()) ((PriQ<AgTimerNode>*)timer.q.owner)->Remove(timer.q.position);
        return;
    }
    u32 due = 0;
    bool any = false;
    if (pending & CHCLI_PENDING_FACE) {
        due = faceDue;
        any = true;
    }
    // The signed difference orders times across the wrap of the 32-bit clock: trackDue 0x10 counts
    // as later than faceDue 0xFFFFFFF0, where a plain comparison would pick it first.
    if ((pending & CHCLI_PENDING_TRACK) && (!any || (i32)(trackDue - due) < 0)) due = trackDue;
    AgAgent::Schedule(this, due);
}

// A change of the server's clock moves the queued time in the timer heap but not the times
// kept here: the earliest pending one is the heap's time (`queued`), and the other moves with
// it. Left behind, a kept time could lie before the clock, and the next update queued beside
// it would ask the timer for a time already past.
void ChCliAgentObject::FollowQueuedTime(u32 queued) {
    u32 earliest = 0;
    bool any = false;
    if (pending & CHCLI_PENDING_FACE) {
        earliest = faceDue;
        any = true;
    }
    if ((pending & CHCLI_PENDING_TRACK) && (!any || (i32)(trackDue - earliest) < 0)) {
        earliest = trackDue;
        any = true;
    }
    if (any && earliest != queued) {
        // With faceDue 1250, trackDue 1100 and a queued time of 5100 the shift is 4000, giving
        // 5250 and 5100. Unsigned wrap makes backward shifts work too. A time that is not pending
        // may move along freely, as it is set anew when queued.
        const u32 shift = queued - earliest;
        faceDue += shift;
        trackDue += shift;
    }
}

void ChCliAgentObject::OnTimer() {
    u32 now = DueTime();
    FollowQueuedTime(now);
    if ((pending & CHCLI_PENDING_FACE) && faceDue == now) {
        // Cleared before the update runs, because FaceUpdate may queue itself again and QueueFace
        // ignores a request whose bit is still set. The same holds for the track bit below.
        pending &= ~CHCLI_PENDING_FACE;
        FaceUpdate();
    }
    if ((pending & CHCLI_PENDING_TRACK) && trackDue == now) {
        pending &= ~CHCLI_PENDING_TRACK;
        TrackUpdate();
    }
    // Puts the timer on whatever is still pending or was queued again by the updates.
    Reschedule();
}

void ChCliAgentObject::FaceUpdate() {
    // In these cases the update is dropped for good, until something calls QueueFace again.
    if ((status & CHCLI_AGENT_NO_TURN) || IsZero(direction) || !(status & CHCLI_AGENT_AUTO_FACE)) return;
    // These states pass, so the update is tried again after the delay. For a dead or held
    // character QueueFace refuses, and the retry comes from SetServerFlags or OnUpdateValue when
    // the state ends.
    if ((serverFlags & CHCLI_SERVER_DEAD) || (status & CHCLI_AGENT_HELD) || turnRate != 0 || !IsZero(Velocity(agent))) {
        QueueFace();
        return;
    }
    float goal = atan2f(direction.y, direction.x);
    Vec2 d;
    AgGetDirection(&d, agent);
    // The difference is brought into -pi to pi so that the shorter way is measured: goal 3.0 and
    // heading -3.0 give 6.0, which becomes about -0.28.
    float diff = goal - atan2f(d.y, d.x);
    while (diff > (float)M_PI) diff -= 2 * (float)M_PI;
    while (diff < -(float)M_PI) diff += 2 * (float)M_PI;
    // The factor is 1 / kTurnSpeed, so t is the turn's length in seconds at rate 1. Below half a
    // second the rate is 2t, which stretches each such turn to half a second: 30 degrees give t =
    // 0.25 and rate 0.5. Turns under about 6 degrees are skipped.
    float t = fabsf(diff) * 0.47746482f;
    float rate = 1.0f;
    if (t < 0.5f) {
        rate = 2 * t;
        if (rate < 0.1f) return;
    }
    AgRotateTo(agent, 0, goal, rate * kTurnSpeed);
    CharMsgSend46(goal, rate);
    sentAngle = goal;
    sentRate = rate;
}

void ChCliAgentObject::TrackUpdate() {
    // Only a point to point move drags the facing goal along; a directional move keeps the goal it
    // was given.
    if (!(serverFlags & CHCLI_SERVER_DEAD) && queuedMoveMode == 1) {
        Vec2 v = Velocity(agent);
        if (!IsZero(v)) {
            SetFacingGoal(v);
            trackTime = AgGetServerTime();
        }
    }
    // Goes on while the character walks a path, as trackTime is renewed above, and for two seconds
    // after the last renewal.
    if (AgGetServerTime() - trackTime < 2000) QueueTrack();
}

// ---- character queries by agent ----

const ChCliCharTypeRecord* ChCliAgentGetCharRecord(u32 agent) {
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (!o) return nullptr;
    // A type override wins over the agent's own type code; 0 means there is none.
    return ChCliGetCharTypeRecord(o->typeOverride ? o->typeOverride : o->type);
}

u32 ChCliAgentGetTint(u32 agent) {
    const ChCliCharTypeRecord* r = ChCliAgentGetCharRecord(agent);
    return r ? r->words[2] : 0;
}

u32 ChCliAgentGetCharFlags(u32 agent) {
    const ChCliCharTypeRecord* r = ChCliAgentGetCharRecord(agent);
    return r ? r->words[4] : 0;
}

u32 ChCliGetCharTypeWords(u32 typeCode, u32 out[8]) {
    const ChCliCharTypeRecord* r = ChCliGetCharTypeRecord(typeCode);
    // `out` is not written when no record answers.
    if (!r) return 0;
    for (u32 i = 0; i < 8; i++) out[i] = r->words[i];
    return 1;
}
