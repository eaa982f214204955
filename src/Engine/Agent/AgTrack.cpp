// The lag tracker: how fast the client world's clock runs, the lag messages to the server, and
// the reconciliation of the client world with the server's track. For every agent it keeps a
// short history of the motion that matters: the server's for agents the server steers, the
// client's own prediction for agents the player steers.
#include <math.h>
#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgInternal.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Chains timed motion nodes per agent, newest first, in blocks that are reused once old. Note
// feeds it: server motion is recorded for unmarked agents and client motion for local ones, while
// server motion of a local agent is only checked by Matches. A failed check unmarks the agent and
// ResyncAll copies the whole client world from the server. Reconcile then steers the unmarked
// client agents towards their recorded server motion, using Match to choose the moment. AddElapsed
// separately scales elapsed time, carrying its fraction between calls.
const char kTrackSrc[] = "AgTrack";

const u32 kLateMs = 1250;     // without a tick for this long the client is late
const u32 kStoppedMs = 3250;  // ... and from this long on its world stands still
const u32 kRecycleMs = 5001;  // history blocks whose nodes are all this old are reused
const u32 kStaleMs = 3333;    // history older than this is recorded again
// Must stay below kStaleMs: a head old enough for Reconcile to renew is then also too old for
// Record to treat as the same motion.
const u32 kSameMotionMs = 2500;
const u32 kWindowMs = 250;
const float kMatchRadiusSq = 625.0f;  // 25 units

enum : u32 {
    MSG_LAG_BEGINS = 0x0C,
    MSG_LAG_ENDS = 0x0D,
};

float DistSq(const MapPoint& a, const MapPoint& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool InBlock(const AgHistoryBlock* block, const AgHistoryNode* node) {
    return node >= block->nodes && node < block->nodes + AG_HISTORY_BLOCK_NODES;
}

// Without a connection the message is dropped, so the clock logic runs the same way offline.
void Send(MsgConn* conn, u32 code) {
    if (conn) MsgConnSend(conn, sizeof code, &code);
}

// The point of a node's motion at a time inside its segment (start time, end time).
MapPoint PointAt(const AgHistoryNode* node, const MapPoint& end, u32 endTime, u32 time) {
    // An empty or reversed segment yields its end, which also keeps the division below away from
    // zero.
    i32 span = (i32)(endTime - node->time);
    if (span <= 0) return end;
    float f = (float)(i32)(time - node->time) / (float)span;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    return MapPoint{node->position.x + (end.x - node->position.x) * f,
                    node->position.y + (end.y - node->position.y) * f, node->position.plane, nullptr};
}

}  // namespace

void AgTrack::Init() {
    recordCount = 0;
    rateRemainder = 0;
    blocks.SetLinkOffset((i32)offsetof(AgHistoryBlock, link));
    lastLocal = 0;
    previousSinceTick = 0;
    connection = nullptr;
    tracks.Construct();
    tracks.growStep = 9;
}

// Nodes live inside the blocks, so freeing a block ends every chain through it; the track heads
// must not be used afterwards.
void AgTrack::Destroy() {
    while (blocks.HasNodes()) {
        AgHistoryBlock* block = blocks.First();
        blocks.Unlink(block);
        MemFree(block);
    }
    tracks.FreeStorage();
}

void AgTrack::Register(u32 id) {
    tracks.GrowCount(id + 1, true);
    // A reused id must not inherit the local standing of the agent that had it before.
    if (id == lastLocal) lastLocal = 0;
    recordCount++;
}

// Clears the agent's record; its nodes stay in their blocks until those are recycled. When the
// last registered agent goes, all history is freed and the array is constructed again, ready for
// the next Register. The connection is kept.
void AgTrack::Release(u32 id) {
    if (id < tracks.count) tracks.data[id] = AgTrackRecord{};
    ED_ASSERT(recordCount != 0, kTrackSrc, __LINE__);
    if (--recordCount) return;
    rateRemainder = 0;
    lastLocal = 0;
    previousSinceTick = 0;
    Destroy();
    tracks.Construct();
    tracks.growStep = 9;
}

// The last marked agent still counts as local after Unmark, until another is marked, its id is
// registered again or the last record is released.
bool AgTrack::IsLocal(u32 id) const { return (id < tracks.count && tracks.data[id].local) || id == lastLocal; }

void AgTrack::MarkLocal(u32 id) {
    AgTrackRecord* track = tracks.At(id);
    if (track->local) return;
    // The chain so far holds server motion on the server's clock; local history must start empty
    // because it uses the client's.
    track->head = nullptr;
    lastLocal = id;
    track->local = 1;
}

// Leaves lastLocal alone, which ResyncAll relies on to tell the player's latest agent from the
// rest.
void AgTrack::Unmark(u32 id) {
    if (id >= tracks.count) return;
    AgTrackRecord* track = &tracks.data[id];
    if (!track->local) return;
    track->local = 0;
    track->head = nullptr;
}

// ---- the clock rate ----

void AgTrack::AddElapsed(u32* ms) {
    AgContext* ctx = AgGetContext();
    ctx->sinceTick += *ms;
    u32 since = ctx->sinceTick;
    // The rate is in 32nds of real time. From 1250 ms it falls linearly: at 2250 ms it is 32 - 32
    // * 1000 / 2000 = 16, half speed, and at 3250 ms it is 0.
    u32 rate;
    if (since >= kStoppedMs) rate = 0;
    else if (since >= kLateMs) rate = 32 - 32 * (since - kLateMs) / 2000;
    else if (ctx->lag > 250) rate = 33;
    else if (ctx->lag < -50) rate = 31;
    else rate = 32;
    // The remainder carries lost fractions over. At rate 33, steps of 10 ms give 330 / 32 = 10
    // with 10 left over; the fourth such step reaches 360 and yields 11. The 64-bit product cannot
    // overflow.
    u64 acc = rateRemainder + (u64)*ms * rate;
    *ms = (u32)(acc / 32);
    rateRemainder = (u32)(acc % 32);
    // Comparing with the previous call sends each message once per crossing of the limit, not on
    // every step.
    bool late = since >= kLateMs, wasLate = previousSinceTick >= kLateMs;
    if (late && !wasLate) Send(connection, MSG_LAG_BEGINS);
    if (wasLate && !late) Send(connection, MSG_LAG_ENDS);
    previousSinceTick = since;
}

// ---- history ----

AgHistoryNode* AgTrack::NewNode(u32 now) {
    // Blocks are filled in list order, so the last one takes new nodes and the first holds the
    // oldest. A full last block leads to reusing the first if its final node is at least 5001 ms
    // old, otherwise to a new allocation.
    AgHistoryBlock* block = blocks.HasNodes() ? blocks.Last() : nullptr;
    if (!block || block->used == AG_HISTORY_BLOCK_NODES) {
        AgHistoryBlock* oldest = blocks.HasNodes() ? blocks.First() : nullptr;
        if (oldest && (oldest->used == 0 || (i32)(now - oldest->nodes[oldest->used - 1].time) >= (i32)kRecycleMs)) {
            // Nothing may point into the block any more.
            for (AgHistoryBlock* b = blocks.First(); b; b = blocks.Next(b))
                for (u32 i = 0; i < b->used; i++)
                    if (b->nodes[i].next && InBlock(oldest, b->nodes[i].next)) b->nodes[i].next = nullptr;
            // Heads are cut as well as links, so a caller must read track->head again after this
            // call.
            for (u32 i = 0; i < tracks.count; i++)
                if (tracks.data[i].head && InBlock(oldest, tracks.data[i].head)) tracks.data[i].head = nullptr;
            blocks.LinkLast(oldest);
            oldest->used = 0;
            block = oldest;
        } else {
            void* memory = MemAlloc(sizeof(AgHistoryBlock), MEM_FLAG_ZERO, kTrackSrc, __LINE__);
            block = new (memory) AgHistoryBlock();
            ListLink::InitInNode(block, offsetof(AgHistoryBlock, link));
            blocks.LinkLast(block);
        }
    }
    ED_ASSERT(block->used <= AG_HISTORY_BLOCK_NODES - 1, kTrackSrc, __LINE__);
    AgHistoryNode* node = &block->nodes[block->used++];
    // Only time and link are set here; a recycled slot still holds its former motion, so the
    // caller must fill in the other fields.
    node->time = now;
    node->next = nullptr;
    return node;
}

// A node stores only where and when a motion began. Its end is the start of the next newer node
// or, for the head, the track's goal and goalTime.
void AgTrack::Record(AgTrackRecord* track, AgAgent* agent) {
    if (!AgPointIsValid(agent->position)) return;
    u32 now = agent->WorldTime();
    MapPoint p = agent->GetPositionAt(now);
    bool moving = agent->IsMoving();
    MapPoint goal = moving ? agent->legEnd : p;
    u32 goalTime = moving ? agent->moveEnd : now;
    AgHistoryNode* head = track->head;
    if (head && (i32)(now - head->time) <= (i32)kSameMotionMs && AgPointsEqual(goal, track->goal) &&
        head->velocity.x == agent->velocity.x && head->velocity.y == agent->velocity.y && head->speed == agent->speed &&
        head->factor == agent->speedFactor && head->mode == agent->facingMode) {
        // The same motion goes on.
        if (!moving) {
            // Standing on extends the head's segment to now; for a moving agent the goal time
            // stays as first recorded.
            ED_ASSERT(head->velocity.x == 0.0f && head->velocity.y == 0.0f, kTrackSrc, __LINE__);
            track->goal = goal;
            track->goalTime = goalTime;
        }
        return;
    }
    track->goal = goal;
    track->goalTime = goalTime;
    AgHistoryNode* node = NewNode(now);
    // NewNode may have recycled the block the head was in.
    node->next = track->head;
    node->position = p;
    node->velocity = agent->velocity;
    node->speed = agent->speed;
    node->factor = agent->speedFactor;
    node->mode = agent->facingMode;
    track->head = node;
}

// Applies a clock change to the tracks kept on that world's clock: client for local ones, server
// for the others. Goal time and nodes move together, so the segment lengths are unchanged.
void AgTrack::ShiftTimes(u32 world, u32 delta) {
    for (u32 i = 0; i < tracks.count; i++) {
        AgTrackRecord* track = &tracks.data[i];
        if (!track->head || (track->local ? AG_WORLD_CLIENT : AG_WORLD_SERVER) != world) continue;
        track->goalTime += delta;
        for (AgHistoryNode* node = track->head; node; node = node->next) node->time += delta;
    }
}

// ---- local control ----

void AgTrack::Note(AgAgent* agent) {
    if (agent->id >= tracks.count) return;
    AgTrackRecord* track = &tracks.data[agent->id];
    if (!track->local) {
        if (agent->world == AG_WORLD_SERVER) Record(track, agent);
        return;
    }
    if (agent->world == AG_WORLD_CLIENT) {
        Record(track, agent);
        return;
    }
    if (Matches(track, agent)) return;
    // Unmarking first empties the chain, so the server motion starts a fresh one. ResyncAll's own
    // Unmark then returns early for this agent and keeps the new node.
    Unmark(agent->id);
    Record(track, agent);
    ResyncAll();
}

// Decides whether the server's position is compatible with the player's prediction, first against
// the recorded path, then against the present client position. A moving agent in facing mode 9 or
// an invalid position is accepted unchecked.
bool AgTrack::Matches(AgTrackRecord* track, AgAgent* s) {
    ED_ASSERT(track->local && s->world == AG_WORLD_SERVER, kTrackSrc, __LINE__);
    if ((s->IsMoving() && s->facingMode == 9) || !AgPointIsValid(s->position)) return true;
    // A node of the local history whose segment passes within 100 units of where the server
    // has the agent; the oldest such node is kept.
    Vec2 sp = {s->position.x, s->position.y};
    MapPoint end = track->goal;
    AgHistoryNode* matched = nullptr;
    for (AgHistoryNode* node = track->head; node; end = node->position, node = node->next) {
        if (!AgPointIsValid(end)) continue;
        float t = 0;
        Vec2 a = {node->position.x, node->position.y}, b = {end.x, end.y};
        if (MathDistSqPointSegment2T(sp, a, b, &t) >= 100.0f * 100.0f) continue;
        MapPoint closest =
            t >= 0.99f ? end : MapPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, node->position.plane, nullptr};
        // Being near in a straight line is not enough; the map's path distance must also be within
        // 100 units.
        if (MapGetPathDistance(&s->position, &closest, 100.0f, false) <= 100.0f) matched = node;
    }
    if (matched) {
        // History before the confirmed node is dropped, so later server positions cannot match an
        // earlier part of the path.
        matched->next = nullptr;
        return true;
    }
    // No node fits: still accept if the two present positions are within 300 units by path and the
    // server's agent can move to the first point of the path between them.
    AgAgent* c = AgFind(AG_WORLD_CLIENT, s->id);
    if (!c || !AgPointIsValid(c->position)) return false;
    MapPoint sv = s->GetPositionAt(s->WorldTime());
    MapPoint cp = c->GetPositionAt(c->WorldTime());
    if (MapGetPathDistance(&sv, &cp, 300.0f, true) > 300.0f) return false;
    u32 count = 0;
    MapPoint points[4];
    MapFindPath(&sv, &cp, 300.0f, 4, &count, points);
    if (count == 0) return false;
    return s->CanMoveTo(sv, points[0]);
}

void AgTrack::ResyncAll() {
    AgWorld* client = AgGetWorld(AG_WORLD_CLIENT);
    for (u32 id = 0; id < client->agents.count; id++) {
        AgAgent* c = client->agents.data[id];
        if (!c || c->IsRemoved()) continue;
        AgAgent* s = AgFind(AG_WORLD_SERVER, id);
        ED_ASSERT(s != nullptr, kTrackSrc, __LINE__);
        Unmark(id);
        // The flag is false only for the agent marked last, even though Unmark has just cleared
        // its mark.
        c->CopyFrom(s, id != lastLocal);
    }
}

// ---- reconciliation ----

bool AgTrack::Match(u32 now, const MapPoint& p, Vec2 velocity, AgTrackRecord* track, MapPoint* m, MapPoint* g,
                    AgHistoryNode** used) {
    *g = AgInvalidPoint();
    *used = nullptr;
    // Needs a non-empty chain, which Reconcile checks. m receives the point to be at, g the goal
    // to walk on to (invalid if none) and used the node whose speed applies.
    AgHistoryNode* node = track->head;
    // The motion ended over 250 ms ago, for example goal time 1000 at now 1300: only the final
    // point counts, and with no node returned the agent gets no onward goal.
    if ((i32)(now - track->goalTime) > (i32)kWindowMs) {
        *m = AgPointIsValid(track->goal) ? track->goal : node->position;
        return AgPointIsValid(*m);
    }
    // Nodes that begin more than the window after now only give the next segment's end.
    MapPoint end = track->goal;
    u32 endTime = track->goalTime;
    AgHistoryNode* last = nullptr;
    while (node && (i32)(node->time - now) > (i32)kWindowMs) {
        end = node->position;
        endTime = node->time;
        last = node;
        node = node->next;
    }
    // All nodes lie too far ahead, so the oldest one's start is the nearest known point; the loop
    // ran at least once, so last is set.
    if (!node) {
        *m = last->position;
        *used = last;
        return AgPointIsValid(*m);
    }
    float best = kMatchRadiusSq;
    bool close = false;
    bool first = true;
    for (; node; end = node->position, endTime = node->time, node = node->next) {
        bool standing = node->velocity.x == 0.0f && node->velocity.y == 0.0f;
        // Now, held inside the segment: for a node from 1000 to 1400 and now 1500 this is 1400,
        // 100 ms off and still within the window.
        u32 evaluate = (i32)(node->time - now) > 0 ? node->time : (i32)(endTime - now) < 0 ? endTime : now;
        if ((i32)(evaluate - now) > (i32)kWindowMs || (i32)(now - evaluate) > (i32)kWindowMs) break;
        // Until a close match is found, an older node replaces the default only if its evaluation
        // time is not before now. One covering now thus wins over a first node that starts later.
        if (!close && (first || (i32)(evaluate - now) >= 0)) {
            // The default: where the node's motion is at the evaluation time.
            if (evaluate == endTime) {
                *m = end;
            } else {
                float dt = (float)(i32)(evaluate - node->time) * 0.001f;
                *m = MapPoint{node->position.x + node->velocity.x * dt, node->position.y + node->velocity.y * dt,
                              node->position.plane, nullptr};
            }
            *g = standing ? AgInvalidPoint() : end;
            *used = node;
        }
        first = false;
        if (!standing && AgPointIsValid(end)) {
            float length = DistSq(node->position, end);
            float t = 0;
            // A segment shorter than one unit has no useful direction, so t stays 0 and its start
            // time is taken.
            if (length >= 1.0f) {
                Vec2 a = {node->position.x, node->position.y}, b = {end.x, end.y};
                MathDistSqPointSegment2T(Vec2{p.x, p.y}, a, b, &t);
            }
            float span = (float)(i32)(endTime - node->time);
            // Time at which the motion passes nearest to p, relative to now and held to the
            // window. With now 1000, a node from 900 to 1900 and t 0.6, that is 1500, so 500 is
            // cut to 250 and the point is taken at 1250.
            i32 at = (i32)(node->time + (u32)(i32)floorf(span * t + 0.5f) - now);
            if (at > (i32)kWindowMs) at = (i32)kWindowMs;
            if (at < -(i32)kWindowMs) at = -(i32)kWindowMs;
            u32 time = now + (u32)at;
            if ((i32)(time - node->time) >= 0 && (i32)(endTime - time) >= 0) {
                MapPoint q = PointAt(node, end, endTime, time);
                float d = DistSq(q, p);
                // Each hit narrows the radius, so later nodes must be at least as near; on a tie
                // the older node wins.
                if (d <= best) {
                    best = d;
                    *m = q;
                    *g = end;
                    *used = node;
                    close = true;
                }
            }
        } else if (standing) {
            float d = DistSq(node->position, p);
            if (d <= best) {
                best = d;
                *m = node->position;
                *g = AgInvalidPoint();
                *used = node;
                close = true;
            }
        }
        // Older segments end no later than this node's start, so once that is over 250 ms ago none
        // can fall in the window. A standing agent settles for the first close match.
        if ((velocity.x == 0.0f && velocity.y == 0.0f && close) || (i32)(now - node->time) > (i32)kWindowMs) break;
    }
    // Cutting the chain behind the used node keeps later calls from matching motion older than it.
    if (!*used) return false;
    (*used)->next = nullptr;
    return AgPointIsValid(*m);
}

// Local agents are skipped, as their history is the client's own. The others are compared with
// their server history at the client's time.
void AgTrack::Reconcile() {
    AgContext* ctx = AgGetContext();
    u32 now = ctx->worlds[AG_WORLD_CLIENT].timer.time;
    for (u32 id = 0; id < tracks.count; id++) {
        AgTrackRecord* track = &tracks.data[id];
        if (!track->head || track->local) continue;
        AgAgent* c = AgFind(AG_WORLD_CLIENT, id);
        if (!c || c->IsRemoved() || !c->IsPlaced()) continue;
        MapPoint p = c->GetPositionAt(now);
        MapPoint m, g;
        AgHistoryNode* node = nullptr;
        if (!Match(now, p, c->velocity, track, &m, &g, &node)) continue;
        bool goal = AgPointIsValid(g) && node;
        // A point carried forward along a node's motion stays on the map.
        const float* b = ctx->bounds;
        m.x = fminf(fmaxf(m.x, b[0]), b[2]);
        m.y = fminf(fmaxf(m.y, b[1]), b[3]);
        // Beyond 25 units by path the agent is put at the matched point and sent on from there.
        // Within that distance it is not moved, only given a new goal when it differs from its
        // present one.
        if (MapGetPathDistance(&m, &p, 25.0f, false) > 25.0f) {
            c->Place(m);
            if (goal && !AgPointsEqual(g, m)) {
                c->SetSpeedFactor(node->factor, node->mode);
                c->MoveTo(g, 0, AG_PLANE_KEEP);
            }
        } else if (goal && !AgPointsEqual(g, p) && !AgPointsEqual(g, c->finalGoal)) {
            c->SetSpeedFactor(node->factor, node->mode);
            c->MoveTo(g, 0, AG_PLANE_KEEP);
        }
    }
    for (u32 id = 0; id < tracks.count; id++) {
        AgTrackRecord* track = &tracks.data[id];
        if (!track->head) continue;
        AgAgent* copy = AgFind(track->local ? AG_WORLD_CLIENT : AG_WORLD_SERVER, id);
        if (!copy || copy->IsRemoved()) continue;
        // Such a head is past the 2500 ms limit in Record, so a valid position gets a new node
        // even if the motion is unchanged, before the old node's block reaches recycling age.
        if ((i32)(copy->WorldTime() - track->head->time) > (i32)kStaleMs) Record(track, copy);
    }
}
