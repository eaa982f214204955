// Agent motion: positions and facings in closed form, the commands that start, change and end
// legs and turns, and the timer that handles whichever of an agent's event times has come.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// Computes an agent's place and facing at a given time from a stored position, velocity and turn
// that hold at referenceTime. UpdateToNow folds the elapsed time into them before a new leg or
// turn starts. A command such as MoveTo starts the leg, looks again at cells, obstacles and
// contacts, and queues the agent for the earliest of its five event times; OnTimer handles what
// has come due and queues the next. Times are 32-bit milliseconds that may wrap, so they are
// compared by signed difference, and 0 means none.
const char kMotionSrc[] = "AgAgent";
const float kPi = 3.14159265f;
const float kTwoPi = 6.28318531f;

// Into [-pi, pi] by adding or subtracting 2 pi once.
float WrapOnce(float a) {
    // Once is enough for the difference of two angles within [-pi, pi], and it yields the shorter
    // way round: 3 - (-3) = 6 becomes about -0.283.
    if (a > kPi) return a - kTwoPi;
    if (a < -kPi) return a + kTwoPi;
    return a;
}

// The signed difference holds across the wrap: for time 0xFFFFFFF0 and t 0x10 it is 32, so the
// time has come.
bool Came(u32 time, u32 t) { return time != 0 && (i32)(t - time) >= 0; }

}  // namespace

// ---- closed form ----

MapPoint AgAgent::GetPositionAt(u32 t) const {
    // From the move end on, the exact leg end is returned, so rounding in the velocity or in the
    // end time leaves no error behind.
    if (moveEnd && (i32)(t - moveEnd) >= 0) return legEnd;
    return InterpolatePosition(t);
}

MapPoint AgAgent::InterpolatePosition(u32 t) const {
    ED_ASSERT(AgPointIsValid(position), kMotionSrc, __LINE__);
    if (moveEnd) ED_ASSERT((i32)(t - moveEnd) <= 0, kMotionSrc, __LINE__);
    float dt = (float)(i32)(t - referenceTime) * 0.001f;
    const float* b = AgGetContext()->bounds;
    float x = position.x + velocity.x * dt;
    float y = position.y + velocity.y * dt;
    x = x < b[0] ? b[0] : x > b[2] ? b[2] : x;
    y = y < b[1] ? b[1] : y > b[3] ? b[3] : y;
    return MapPoint{x, y, position.plane, nullptr};
}

float AgAgent::AngleAt(u32 t) {
    // An infinite facingAngle marks it as out of date; it is worked out from the direction when
    // first needed.
    if (facingAngle == INFINITY) facingAngle = atan2f(direction.y, direction.x);
    if (!turnEnd) return facingAngle;
    // An infinite target stays infinite here, so its sign alone picks the direction of an endless
    // turn.
    float d = WrapOnce(turnTarget - facingAngle);
    float dt = (float)(i32)(t - referenceTime) * 0.001f;
    float a = facingAngle + dt * (d >= 0.0f ? turnRate : -turnRate);
    // fmodf leaves less than one full turn either way, which a single wrap can bring into range.
    return WrapOnce(fmodf(a, kTwoPi));
}

float AgAgent::GetAngleAt(u32 t) {
    // AngleAt does not stop at the turn's end by itself, so a later time is cut back to it.
    if (turnEnd && (i32)(t - turnEnd) > 0) t = turnEnd;
    return AngleAt(t);
}

Vec2 AgAgent::GetFacing(u32 t) {
    if (!turnEnd) return direction;
    float a = GetAngleAt(t);
    return Vec2{cosf(a), sinf(a)};
}

// The leg and the turn share one referenceTime, so both are brought forward together. Both must be
// evaluated before referenceTime moves, since the closed forms measure from the old value.
void AgAgent::UpdateToNow() {
    u32 t = WorldTime();
    if (IsMoving()) position = GetPositionAt(t);
    if (IsTurning()) {
        facingAngle = AngleAt(t);
        direction = Vec2{cosf(facingAngle), sinf(facingAngle)};
    }
    referenceTime = t;
}

// ---- legs ----

bool AgAgent::StartLeg(const MapPoint& target, u32 detour, u32 face) {
    ED_ASSERT(AgPointIsValid(target) && AgPointIsValid(position), kMotionSrc, __LINE__);
    ED_ASSERT(AgInBounds(target.x, target.y), kMotionSrc, __LINE__);
    UpdateToNow();
    if (MapIsPointOnPath(&position)) lastOnPath = position;
    // UpdateToNow has already stored the angle reached, so dropping the turn here leaves the agent
    // facing that way.
    if (!(flags & AG_FLAG_TURN_WHILE_MOVING)) turnEnd = 0, turnRate = 0, turnTarget = 0;
    if (detour) {
        flags |= AG_FLAG_DETOUR;
    } else {
        flags &= ~AG_FLAG_DETOUR;
        detourCount = 0;
    }
    Vec2 d = {target.x - position.x, target.y - position.y};
    float squared = d.x * d.x + d.y * d.y;
    // Within one unit the agent is put on the target at once, but the move still ends 1 ms later,
    // so that the timer handles the arrival as for any other leg. legEnd is not written on this
    // path.
    if (squared <= 1.0f) {
        position = target;
        moveEnd = AgNotZeroTime(referenceTime + 1);
        velocity = Vec2{0, 0};
        return true;
    }
    float s = speed * speedFactor;
    float distance = sqrtf(squared);
    float ms = distance * 1000.0f / s;
    // The negated comparisons also catch NaN and an infinite duration. At speed 300 and factor
    // 0.5, 300 units take 300 * 1000 / 150 = 2000 ms.
    if (!(s > 0.0f) || !(ms < 4194304.0f)) {
        // A leg that cannot be timed (no speed, or longer than the clock's legs may be): the
        // agent stays where it is.
        LogPrintf(2, "Agent %u cannot move %.1f units at %g units a second", id, distance, s);
        StopAt(position);
        PostToken(AG_NOTIFY_MOVE_STOPPED, &moveToken);
        return false;
    }
    legEnd = target;
    moveEnd = AgNotZeroTime(referenceTime + MathFloorToUInt(ms));
    Vec2 u = {d.x / distance, d.y / distance};
    velocity = Vec2{u.x * s, u.y * s};
    // Legs that go on after a detour, and those of attached agents, pass 0 and keep the facing
    // they have.
    if (face) SetDirection(u, facingMode);
    AgGetContext()->track.Note(this);
    for (u32 i = 0; i < attached.count; i++) {
        AgAgent* child = attached.data[i];
        // The goal fields go in before the leg starts: FollowUpdate requires a valid final goal of
        // a moving child, and a leg of under one unit does not set legEnd itself. The child runs
        // from its own position at its own speed.
        child->legEnd = legEnd;
        child->goalAgent = goalAgent;
        child->finalGoal = finalGoal;
        child->StartLeg(target, detour, 0);
        FollowUpdate(child, referenceTime);
    }
    return true;
}

void AgAgent::FollowUpdate(AgAgent* child, u32 t) {
    if (child->IsMoving()) ED_ASSERT(AgPointIsValid(child->finalGoal), kMotionSrc, __LINE__);
    MapPoint p = child->GetPositionAt(t);
    child->UpdateCells(t, p);
    child->CheckObstacles(t, p);
    child->CheckContacts(t, p, true, false);
    // StartLeg queues nothing, so the child's new event times reach the timer only here.
    child->Reschedule(t);
}

// Modes 1 to 8 turn the facing relative to v, which should have unit length as modes 1, 4, 7 and 8
// do not normalize. For v = (1, 0), mode 2 gives (2, -1) scaled to about (0.894, -0.447), and mode
// 5 gives about (-0.707, -0.707). Other modes leave the facing alone.
void AgAgent::SetDirection(Vec2 v, u32 mode) {
    Vec2 left = {v.y, -v.x}, right = {-v.y, v.x};
    Vec2 n;
    switch (mode) {
    case 1: n = v; break;
    case 2: n = AgFastNormalized(Vec2{2 * v.x + left.x, 2 * v.y + left.y}); break;
    case 3: n = AgFastNormalized(Vec2{2 * v.x + right.x, 2 * v.y + right.y}); break;
    case 4: n = Vec2{-v.x, -v.y}; break;
    case 5: n = AgFastNormalized(Vec2{left.x - v.x, left.y - v.y}); break;
    case 6: n = AgFastNormalized(Vec2{right.x - v.x, right.y - v.y}); break;
    case 7: n = left; break;
    case 8: n = right; break;
    default: return;
    }
    facingAngle = INFINITY;
    direction = n;
}

void AgAgent::MoveTo(const MapPoint& target, u32 goal, u32 plane) {
    ED_ASSERT(IsPlaced(), kMotionSrc, __LINE__);
    // This move uses the factor that was set, so OnTimer has nothing left to report.
    flags &= ~AG_FLAG_FACTOR_SET;
    if (plane != AG_PLANE_KEEP) position.plane = plane;
    legEnd = finalGoal = target;
    goalAgent = goal;
    StartLeg(target, 0, 1);
    u32 t = referenceTime;
    MapPoint p = GetPositionAt(t);
    UpdateCells(t, p);
    CheckObstacles(t, p);
    CheckContacts(t, p, true, false);
    WakeNeighbours(t, p, true, false);
    Reschedule(t);
}

// Only stores the values: a running leg keeps its velocity and end time until the next StartLeg
// reads the factor.
void AgAgent::SetSpeedFactor(float factor, u32 mode) {
    ED_ASSERT(factor >= 0.01f && factor <= 1.0f, kMotionSrc, __LINE__);
    ED_ASSERT(mode <= 15 && IsPlaced(), kMotionSrc, __LINE__);
    flags |= AG_FLAG_FACTOR_SET;
    facingMode = mode;
    speedFactor = factor;
}

void AgAgent::SetSpeed(float value) {
    ED_ASSERT(value >= 0.0f, kMotionSrc, __LINE__);
    UpdateToNow();
    speed = value;
    // A valid final goal means a move is under way, since StopAt invalidates it. Starting the move
    // again recomputes velocity and end time; at speed 0 the leg cannot be timed and the agent
    // stops.
    if (IsPlaced() && AgPointIsValid(finalGoal)) MoveTo(finalGoal, goalAgent, AG_PLANE_KEEP);
}

// Posts no notification, because the callers differ in whether the move was stopped or arrived. A
// running turn and nextContactTime are left as they are.
void AgAgent::StopAt(const MapPoint& point) {
    ED_ASSERT(AgPointIsValid(point), kMotionSrc, __LINE__);
    UpdateToNow();
    position = point;
    velocity = Vec2{0, 0};
    legEnd = finalGoal = AgInvalidPoint();
    goalAgent = 0;
    if (MapIsPointOnPath(&point)) lastOnPath = point;
    nextCellTime = nextObstacleTime = moveEnd = 0;
    for (u32 i = 0; i < attached.count; i++) {
        AgAgent* child = attached.data[i];
        child->StopAt(point);
        u32 t = child->referenceTime;
        child->CheckContacts(t, child->GetPositionAt(t), true, false);
        child->Reschedule(t);
    }
    AgGetContext()->track.Note(this);
}

void AgAgent::Stop() {
    if (!IsPlaced()) return;
    PostToken(AG_NOTIFY_MOVE_STOPPED, &moveToken);
    UpdateToNow();
    StopAt(position);
    ED_ASSERT(referenceTime == WorldTime(), kMotionSrc, __LINE__);
    WakeNeighbours(referenceTime, position, true, false);
}

void AgAgent::Place(const MapPoint& point) {
    u32 t = WorldTime();
    // Read before StopAt clears the move. A moving agent's attached agents are handled inside
    // StopAt, so the loop at the end is only for one that stood.
    bool standing = !IsMoving();
    if (!standing) {
        StopAt(point);
    } else {
        position = point;
        if (MapIsPointOnPath(&point)) lastOnPath = point;
        AgGetContext()->track.Note(this);
    }
    UpdateCells(t, point);
    nextObstacleTime = 0;
    CheckContacts(t, point, true, true);
    WakeNeighbours(t, point, true, true);
    Reschedule(t);
    if (standing)
        for (u32 i = 0; i < attached.count; i++) attached.data[i]->Place(point);
}

void AgAgent::SetFlags(u32 value) {
    ED_ASSERT(IsPlaced(), kMotionSrc, __LINE__);
    u32 old = flags;
    // The model's own bits keep their old values; only the others can be changed from outside. Of
    // those, the occupying bit alone decides the grid layers, so other changes need no new cells
    // or contacts.
    flags = (old & AG_FLAGS_MODEL) | (value & ~AG_FLAGS_MODEL);
    if (!((old ^ flags) & AG_FLAG_NOT_OCCUPYING)) return;
    if (!IsMoving()) {
        Place(position);
        return;
    }
    // A moving agent keeps its leg and changes its layers where it is.
    u32 t = WorldTime();
    MapPoint p = GetPositionAt(t);
    UpdateCells(t, p);
    CheckContacts(t, p, true, false);
    WakeNeighbours(t, p, true, false);
    Reschedule(t);
}

void AgAgent::SetTeam(u32 value) {
    team = value;
    // A team change is applied to both worlds' copies, and only the client's reports it.
    if (world == AG_WORLD_CLIENT) AgGetContext()->notify.Post(AG_NOTIFY_TEAM, this, nullptr, value);
}

void AgAgent::PostToken(u32 kind, u32* token) {
    // The server world's copy neither posts nor clears its token. On the client the token goes out
    // with one notification and later ones carry 0.
    if (world != AG_WORLD_CLIENT) return;
    AgGetContext()->notify.Post(kind, this, nullptr, *token);
    *token = 0;
}

// ---- turns ----

void AgAgent::RotateTo(float angle, float rate) {
    ED_ASSERT(IsPlaced(), kMotionSrc, __LINE__);
    if (IsMoving() && !(flags & AG_FLAG_TURN_WHILE_MOVING)) return;
    // The running turn is brought to now before its target and rate change.
    UpdateToNow();
    turnTarget = angle;
    turnRate = rate;
    ComputeTurnEnd();
    Reschedule(referenceTime);
}

// A finite turn takes the shorter way: from 3 to -3 at 1 radian a second is about 0.283 radians,
// so 283 ms. An infinite target still gets an end time, as a turnEnd of 0 would mean no turn.
void AgAgent::ComputeTurnEnd() {
    ED_ASSERT(!IsMoving() || (flags & AG_FLAG_TURN_WHILE_MOVING), kMotionSrc, __LINE__);
    UpdateToNow();
    if (isfinite(turnTarget)) {
        if (facingAngle == INFINITY) facingAngle = atan2f(direction.y, direction.x);
        float d = WrapOnce(turnTarget - facingAngle);
        float ms = fabsf(d) * 1000.0f / turnRate;
        // A turn without a rate (an agent created turning carries none) ends at once.
        turnEnd = referenceTime + (ms < 4194304.0f ? MathFloorToUInt(ms) : 0);
    } else {
        turnEnd = referenceTime + AG_TIME_NEVER;
    }
    turnEnd = AgNotZeroTime(turnEnd);
}

void AgAgent::StopRotate() {
    if (!IsPlaced()) return;
    PostToken(AG_NOTIFY_TURN_STOPPED, &turnToken);
    EndTurn();
}

void AgAgent::EndTurn() {
    // Must come before turnEnd is cleared, so that the angle reached so far is kept.
    UpdateToNow();
    turnEnd = 0;
    turnRate = 0;
    turnTarget = 0;
}

void AgAgent::SetAngle(float a) {
    // Cleared first, unlike in EndTurn: the new angle replaces whatever the turn had reached.
    // UpdateToNow is still needed for a moving agent's position.
    turnEnd = 0;
    UpdateToNow();
    facingAngle = a;
    direction = Vec2{cosf(a), sinf(a)};
}

// ---- the timer ----

void AgAgent::OnTimer() {
    u32 t = DueTime();
    ED_ASSERT(t != 0, kMotionSrc, __LINE__);
    if (flags & AG_FLAG_FACTOR_SET) {
        // The server changed the speed factor without the move that must follow it.
        LogPrintf(2, "Agent %u: speed factor without a move", id);
        flags &= ~AG_FLAG_FACTOR_SET;
    }
    MapPoint p = GetPositionAt(t);
    bool legEnded = false;
    // Equality is enough because Reschedule queues the earliest time itself, so a leg end that
    // comes due is exactly t.
    if (moveEnd && t == moveEnd) {
        OnLegEnd(t, p);
        // OnLegEnd may have moved the agent or begun another leg, so the place is read again.
        p = position;
        legEnded = true;
    }
    if (turnEnd && t == turnEnd) OnTurnEnd(t);
    bool cellsChanged = false;
    // Each check can call for the next: a leg end or a change of cells forces the obstacle check,
    // and either of these or a block forces the contact check. If only a turn ended, the agent is
    // just queued again.
    if (Came(nextCellTime, t) || legEnded) cellsChanged = UpdateCells(t, p);
    bool blocked = false;
    if (Came(nextObstacleTime, t) || legEnded || cellsChanged) blocked = CheckObstacles(t, p);
    bool contactActed;
    if (Came(nextContactTime, t) || legEnded) {
        contactActed = CheckContacts(t, p, true, false);
    } else if (cellsChanged || blocked) {
        contactActed = CheckContacts(t, p, blocked, false);
    } else {
        Reschedule(t);
        return;
    }
    if (legEnded) WakeNeighbours(t, p, true, false);
    else if (cellsChanged || blocked || contactActed) WakeNeighbours(t, p, blocked || contactActed, false);
    Reschedule(t);
}

void AgAgent::OnLegEnd(u32 t, const MapPoint& p) {
    ED_ASSERT(t == moveEnd && AgPointIsValid(p), kMotionSrc, __LINE__);
    ED_ASSERT(AgPointIsValid(legEnd) && AgPointIsValid(finalGoal), kMotionSrc, __LINE__);
    // The end of a detour is no arrival: the agent heads on to its final goal and no token is
    // posted.
    if (flags & AG_FLAG_DETOUR) {
        StartLeg(finalGoal, 0, 0);
        return;
    }
    float dx = finalGoal.x - p.x, dy = finalGoal.y - p.y;
    // The tolerance of one unit allows for a short last leg after a detour, which leaves legEnd at
    // the detour's end.
    ED_ASSERT(dx * dx + dy * dy <= 1.0001f, kMotionSrc, __LINE__);
    StopAt(finalGoal);
    PostToken(AG_NOTIFY_MOVE_ARRIVED, &moveToken);
}

void AgAgent::OnTurnEnd(u32 t) {
    ED_ASSERT(t == turnEnd, kMotionSrc, __LINE__);
    // A finite target is taken exactly, as the end time was rounded down to a millisecond. An
    // endless turn keeps the angle it has, read before SetAngle clears the turn.
    float a = isfinite(turnTarget) ? turnTarget : AngleAt(t);
    SetAngle(a);
    turnRate = 0;
    turnTarget = 0;
    PostToken(AG_NOTIFY_TURN_ENDED, &turnToken);
}

void AgAgent::Reschedule(u32 t) {
    const u32 times[5] = {moveEnd, turnEnd, nextCellTime, nextObstacleTime, nextContactTime};
    i32 c = AG_TIME_NEVER;
    bool any = false;
    for (u32 time : times) {
        if (!time) continue;
        any = true;
        // Overdue times come out negative and win. With t = 1000 and times 1500 and 1200, c is 200
        // and the agent is due at 1200.
        i32 d = (i32)(time - t);
        if (d < c) c = d;
    }
    AgTimer* worldTimer = &AgGetWorld(world)->timer;
    if (any) worldTimer->Schedule(this, AgNotZeroTime(t + (u32)c));
    else worldTimer->Cancel(this);
}

// ---- the lag tracker's resync ----

void AgAgent::CopyFrom(AgAgent* s, bool withFacing) {
    u32 tc = WorldTime(), ts = s->WorldTime();
    if (IsMoving()) Stop();
    // The server copy is read at the client's time, so a client that runs ahead gets the place the
    // agent will have by then.
    MapPoint p = s->GetPositionAt(tc);
    ED_ASSERT(AgPointIsValid(p), kMotionSrc, __LINE__);
    Place(p);
    bool clientAhead = (i32)(tc - ts) >= 0;
    // The move is taken over only if it is still running at the client's time; otherwise the agent
    // stays where it was placed.
    if (s->IsMoving() && clientAhead && (i32)(s->moveEnd - tc) >= 0) {
        // The factor goes in before the move, because StartLeg computes the velocity from it.
        SetSpeedFactor(s->speedFactor, s->facingMode);
        MoveTo(s->finalGoal, s->goalAgent, AG_PLANE_KEEP);
    }
    if (!withFacing) return;
    if (IsMoving()) StopRotate();
    float a = s->GetAngleAt(tc);
    // Comes before the new angle is stored, as it would overwrite that angle with the one from the
    // agent's own running turn.
    UpdateToNow();
    facingAngle = a;
    direction = Vec2{cosf(a), sinf(a)};
    if (s->IsTurning() && clientAhead && (i32)(s->turnEnd - tc) >= 0) RotateTo(s->turnTarget, s->turnRate);
}
