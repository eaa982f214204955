// Collision and detours: each moving agent predicts when it next crosses a cell of its world's
// grid, touches an obstacle of the path map or touches another agent, and its timer runs the
// matching check when that time comes. A blocked agent steps aside up to six times, and
// otherwise stops; touching the agent it heads for counts as arriving.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/AgInternal.h"

namespace {

const char kCollideSrc[] = "AgAgent";

// Obstacle times beyond this many seconds are no contact.
const float kObstacleNever = 536870.9375f;
// Contacts and cell crossings are looked at again after a minute at the latest.
const float kRecheckMs = 60000.0f;
const u32 kMaxDetours = 6;

float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Seconds until two circles C apart (squared) meet, for the relative position r, relative
// velocity w: D = r.r, W = w.w, dot = r.w; infinite when they never do.
float TimeToContact(float D, float W, float dot, float C) {
    if (W == 0.0f) return INFINITY;
    ED_ASSERT(D - C >= 0.0f, kCollideSrc, __LINE__);
    float disc = dot * dot - W * (D - C);
    if (disc > 0.0f) {
        float t = (-dot - sqrtf(disc)) / W;
        if (t >= 0.0f) return t;
    }
    return INFINITY;
}

// Contact delays: at most a minute, rounded up, at least 1 ms.
u32 ContactMs(float seconds) {
    u32 ms = MathCeilToUInt(fminf(seconds * 1000.0f, kRecheckMs));
    return ms ? ms : 1;
}

// Iterates the ids of a query result in ascending order.
i32 NextId(const BitArray* set, i32 after) {
    u32 from = (u32)(after + 1);
    return set->FindSet(from / 32, ~0u << (from % 32));
}

float ContactDistSq(const AgAgent* a, const AgAgent* b) {
    if (a->slot != b->slot) return (a->radius + b->radius) * (a->radius + b->radius);
    if (a->team == b->team && a->team != 0 && a->goalAgent != b->id && b->goalAgent != a->id) {
        float m = 2.0f * fminf(a->teamRadius, b->teamRadius);
        return m * m;
    }
    float d = a->radius + b->radius + AgGetContext()->slots[a->slot].spacing;
    return d * d;
}

// The occupancy rectangle in world units.
void CellBox(const AgCellRect& r, float box[4]) {
    box[0] = (float)r.x0 * AG_CELL_SIZE;
    box[1] = (float)r.y0 * AG_CELL_SIZE;
    box[2] = (float)r.x1 * AG_CELL_SIZE;
    box[3] = (float)r.y1 * AG_CELL_SIZE;
}

}  // namespace

bool AgAgent::UpdateCells(u32 t, const MapPoint& p) {
    nextCellTime = 0;
    AgGrid* grid = &AgGetWorld(world)->grid;
    bool usable = AgPointIsValid(p) && IsPlaced();
    float reach = Reach();
    AgCellRect cells = usable ? AgGridCellRect(grid, p.x, p.y, reach) : AgCellRect{};
    AgCellRect occupied = usable && !(flags & AG_FLAG_NOT_OCCUPYING) ? cells : AgCellRect{};
    bool changed = AgGridMove(grid, 0, id, &occupancy, occupied);
    changed = AgGridMove(grid, 1, id, &contact, cells) || changed;
    if (!usable) return changed;
    u32 best = AG_TIME_NEVER;
    for (int axis = 0; axis < 2; axis++) {
        float v = axis == 0 ? velocity.x : velocity.y;
        if (v == 0.0f) continue;
        float at = axis == 0 ? p.x : p.y;
        // A position held at the map's bounds goes no further that way.
        const float* bounds = AgGetContext()->bounds;
        if (v > 0.0f ? at >= bounds[axis + 2] : at <= bounds[axis]) continue;
        int gridLow = axis == 0 ? grid->rect.x0 : grid->rect.y0;
        int gridHigh = axis == 0 ? grid->rect.x1 : grid->rect.y1;
        float d = INFINITY;
        for (int layer = 0; layer < 2; layer++) {
            if (layer == 0 && (flags & AG_FLAG_NOT_OCCUPYING)) continue;
            const AgCellRect& r = layer == 0 ? occupancy : contact;
            int low = axis == 0 ? r.x0 : r.y0;
            int high = axis == 0 ? r.x1 : r.y1;
            // A rectangle already at the grid's edge has no boundary ahead to cross.
            if (v > 0.0f ? high == gridHigh : low == gridLow) continue;
            float dl = v > 0.0f ? (float)high * AG_CELL_SIZE - (at + reach) : (at - reach) - (float)low * AG_CELL_SIZE;
            d = fminf(d, dl);
        }
        if (d == INFINITY) continue;
        d = fmaxf(d, 0.0f);
        u32 time = ContactMs(d / fabsf(v));
        if (time < best) best = time;
    }
    if (best < AG_TIME_NEVER) nextCellTime = AgNotZeroTime(t + best);
    return changed;
}

bool AgAgent::CheckObstacles(u32 t, const MapPoint& p) {
    if ((velocity.x == 0.0f && velocity.y == 0.0f) || !(flags & AG_FLAG_SOLID)) {
        nextObstacleTime = 0;
        return false;
    }
    bool acted = false;
    u32 ms;
    for (;;) {
        float box[4];
        CellBox(occupancy, box);
        Vec2 h = {};
        float q = 0;
        float s = MapTraceObstacles(&p, &velocity, radius, box, &h, &q);
        ED_ASSERT(s >= 0.0f, kCollideSrc, __LINE__);
        ms = s > kObstacleNever ? (u32)AG_TIME_NEVER : (u32)floorf(s * 1000.0f + 0.5f);
        if (ms != 0) break;
        // Touching now.
        acted = true;
        float C = (q + radius) * (q + radius);
        float gx = finalGoal.x - h.x, gy = finalGoal.y - h.y;
        if (!(flags & AG_FLAG_KEEP_GOING) && gx * gx + gy * gy < C) {
            // The goal lies behind the obstacle.
            PostToken(AG_NOTIFY_MOVE_STOPPED, &moveToken);
            StopAt(p);
            continue;
        }
        if (detourCount++ < kMaxDetours) {
            MapPoint step = FindSidestep(p, h, C);
            if (AgPointIsValid(step)) {
                StartLeg(step, 1, 0);
                UpdateCells(t, p);
                continue;
            }
        }
        nextObstacleTime = 0;
        return true;
    }
    nextObstacleTime = ms == AG_TIME_NEVER ? 0 : AgNotZeroTime(t + ms);
    return acted;
}

MapPoint AgAgent::FindSidestep(const MapPoint& p, Vec2 h, float contactSq) {
    if (!AgPointIsValid(finalGoal) || (finalGoal.x == p.x && finalGoal.y == p.y)) return AgInvalidPoint();
    float gx = finalGoal.x - h.x, gy = finalGoal.y - h.y;
    if (gx * gx + gy * gy < contactSq) return AgInvalidPoint();
    Vec2 n = AgFastNormalized(Vec2{finalGoal.y - p.y, p.x - finalGoal.x});
    float side = Dot(n, Vec2{h.x - p.x, h.y - p.y});
    float r = contactSq;
    MathFastSqrt(&r);
    if (side > r + 1.0f) return AgInvalidPoint();
    Vec2 dir = side >= 0.0f ? AgFastNormalized(Vec2{-velocity.y, velocity.x})
                            : AgFastNormalized(Vec2{velocity.y, -velocity.x});
    float length = r + 10.0f - fabsf(side);
    MapPoint candidate = {p.x + dir.x * length, p.y + dir.y * length, p.plane, nullptr};
    if (!MapIsPointOnPath(&candidate)) return AgInvalidPoint();
    if (!CanMoveTo(p, candidate)) return AgInvalidPoint();
    Vec2 way = {candidate.x - p.x, candidate.y - p.y};
    u32 count = 0;
    MapPoint points[4];
    MapTraceDirection(&p, &way, 1, 4, &count, points);
    for (u32 i = 0; i < count; i++)
        if (points[i].plane != p.plane) return AgInvalidPoint();
    return candidate;
}

bool AgAgent::CanMoveTo(const MapPoint& from, const MapPoint& to) {
    u32 t = WorldTime();
    Vec2 a = {to.x - from.x, to.y - from.y};
    float aa = Dot(a, a);
    BitArray* set = AgQueryBegin();
    AgGridQuery(&AgGetWorld(world)->grid, 0, occupancy, set);
    bool free = true;
    for (i32 b = NextId(set, -1); b >= 0 && free; b = NextId(set, b)) {
        if ((u32)b == id) continue;
        AgAgent* other = AgFind(world, (u32)b);
        ED_ASSERT(other && !(other->flags & AG_FLAG_NOT_OCCUPYING), kCollideSrc, __LINE__);
        MapPoint o = other->GetPositionAt(t);
        Vec2 v = {o.x - from.x, o.y - from.y};
        float vv = Dot(v, v);
        float dot = Dot(a, v);
        if (dot > 0.0f && dot * dot > 0.25f * aa * vv && vv <= ContactDistSq(this, other)) free = false;
    }
    AgQueryEnd();
    if (!free) return false;
    Vec2 u = AgFastNormalized(a);
    float s = speed * speedFactor;
    Vec2 v = {u.x * s, u.y * s};
    float box[4];
    CellBox(occupancy, box);
    Vec2 h;
    float q;
    float seconds = MapTraceObstacles(&from, &v, radius, box, &h, &q);
    ED_ASSERT(seconds >= 0.0f, kCollideSrc, __LINE__);
    return seconds >= 0.0005f;
}

bool AgAgent::CheckContacts(u32 t, const MapPoint& p, bool forced, bool placing) {
    u32 limit = AG_TIME_NEVER;
    if (!forced && nextContactTime) {
        ED_ASSERT((i32)(nextContactTime - t) > 0, kCollideSrc, __LINE__);
        limit = nextContactTime - t;
    }
    bool acted = false;
    AgGrid* grid = &AgGetWorld(world)->grid;
    bool restart = true;
    while (restart) {
        restart = false;
        BitArray* set = AgQueryBegin();
        AgGridQuery(grid, 0, contact, set);
        for (i32 b = NextId(set, -1); b >= 0; b = NextId(set, b)) {
            if ((u32)b == id) continue;
            AgAgent* other = AgFind(world, (u32)b);
            ED_ASSERT(b != 0 && other && !(other->flags & AG_FLAG_NOT_OCCUPYING), kCollideSrc, __LINE__);
            MapPoint o = other->GetPositionAt(t);
            Vec2 r = {o.x - p.x, o.y - p.y};
            Vec2 w = {other->velocity.x - velocity.x, other->velocity.y - velocity.y};
            float D = Dot(r, r), W = Dot(w, w), dot = Dot(r, w);
            if (!(dot <= 0.0f || placing)) continue;
            if (!IsMoving() || !(flags & AG_FLAG_SOLID) || !(other->flags & AG_FLAG_SOLID)) continue;
            if (o.x == p.x && o.y == p.y) continue;
            // Within 60 degrees ahead.
            float ahead = Dot(velocity, r);
            if (!(ahead > 0.0f && ahead * ahead > 0.25f * Dot(velocity, velocity) * D)) continue;
            float C = ContactDistSq(other, this);
            if (D <= C) {
                if ((u32)b != goalAgent) {
                    bool onGoal = AgPointIsValid(finalGoal) && finalGoal.x == p.x && finalGoal.y == p.y;
                    if (!onGoal && detourCount++ < kMaxDetours) {
                        MapPoint step = FindSidestep(p, Vec2{o.x, o.y}, C);
                        if (AgPointIsValid(step)) {
                            StartLeg(step, 1, 0);
                            CheckObstacles(t, p);
                            UpdateCells(t, p);
                            acted = restart = true;
                            break;
                        }
                    }
                    PostToken(AG_NOTIFY_MOVE_STOPPED, &moveToken);
                } else {
                    PostToken(AG_NOTIFY_MOVE_ARRIVED, &moveToken);
                }
                StopAt(p);
                acted = restart = true;
                break;
            }
            float s = TimeToContact(D, W, dot, C);
            if (s * 1000.0f < (float)limit) limit = ContactMs(s);
        }
        AgQueryEnd();
    }
    nextContactTime = limit == AG_TIME_NEVER ? 0 : AgNotZeroTime(t + limit);
    return acted;
}

void AgAgent::WakeNeighbours(u32 t, const MapPoint& p, bool forced, bool placing) {
    if ((flags & AG_FLAG_NOT_OCCUPYING) && !forced) return;
    BitArray* set = AgQueryBegin();
    AgGridQuery(&AgGetWorld(world)->grid, 1, occupancy, set);
    for (i32 b = NextId(set, -1); b >= 0; b = NextId(set, b)) {
        if ((u32)b == id) continue;
        AgAgent* other = AgFind(world, (u32)b);
        ED_ASSERT(other != nullptr, kCollideSrc, __LINE__);
        MapPoint o = other->GetPositionAt(t);
        Vec2 r = {p.x - o.x, p.y - o.y};
        Vec2 w = {velocity.x - other->velocity.x, velocity.y - other->velocity.y};
        float D = Dot(r, r), W = Dot(w, w), dot = Dot(r, w);
        if (!(dot <= 0.0f || placing)) continue;
        if (!other->IsMoving() || !(flags & AG_FLAG_SOLID) || !(other->flags & AG_FLAG_SOLID)) continue;
        if (o.x == p.x && o.y == p.y) continue;
        float C = ContactDistSq(this, other);
        float s = D <= C ? 0.0f : TimeToContact(D, W, dot, C);
        bool wake;
        if (!other->nextContactTime) wake = isfinite(s);
        else wake = s < (float)(i32)(other->nextContactTime - t) * 0.001f;
        if (!wake) continue;
        other->nextContactTime = AgNotZeroTime(t + ContactMs(s));
        other->Reschedule(t);
    }
    AgQueryEnd();
}
