// The target cycler: nearest, next, previous, and the on-screen neighbours to the right and
// left, over the avatars that match a filter and score at most 4500 around the player.
#include <math.h>

#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Gr/GrTrans.h"

namespace {

// Keeps the visited avatars in an intrusive list, with the current target as a pointer into it,
// and moves through them for the five cycling calls. Those calls first go through Begin, which
// resets on a new filter and reads the player's position and facing; Score then rates avatars
// against these shared values. Next and Previous walk the visited list before they take an
// unvisited avatar, while Right and Left compare projected screen positions. The links live inside
// the avatars, so AvTargetForget has to take a visited one out before its memory goes.
const char kAvTargetSrc[] = "AvManager";
const float kPi = 3.14159265f;
const float kLimit = 4500;

struct Cycler {
    AvAgent* current = nullptr;
    u32 filter = 0;
    float px = 0, py = 0;
    float facing = 0;
    List<AvAgent> visited;
};
Cycler* g_cyc;
Cycler& C() {
    if (!g_cyc) g_cyc = new Cycler;
    return *g_cyc;
}

void EnsureOffset(AvAgent* av) {
    Cycler& c = C();
    i32 offset = (i32)((u8*)&av->cycleLink - (u8*)av);
    if (c.visited.linkOffset != offset) c.visited.SetLinkOffset(offset);
}

// 1 with the score when the avatar matches the filter and scores at most the limit.
u32 Score(AvAgent* av, float* score) {
    Cycler& c = C();
    float band = 0;
    if (!av->Matches(c.filter, &band)) return 0;
    float dx = av->position.x - c.px, dy = av->position.y - c.py;
    float d = sqrtf(dx * dx + dy * dy);
    float dir = atan2f(dy, dx);
    if (dir < 0) dir += 2 * kPi;
    float delta = fabsf(c.facing - dir);
    // The shorter way round counts: a facing of 350 degrees and a direction of 10 differ by 340,
    // folded to 20. A half turn adds 10 to the score, so at distance 1000 in band 1 an avatar 90
    // degrees off scores 5 + 750 + 1000 = 1755.
    if (delta > kPi) delta = 2 * kPi - delta;
    *score = delta * (10 / kPi) + band * 750 + d;
    return *score <= kLimit;
}

u32 IsCandidate(AvAgent* av) {
    float s;
    return av && Score(av, &s);
}

u32 Visited(const AvAgent* av) { return ListLink::IsLinkedLink(&av->cycleLink); }

// Resets the link after taking it out, since Visited reads membership from the link itself.
void Unlink(AvAgent* av) {
    ListLink::Unlink(&av->cycleLink);
    av->cycleLink = ListLink();
}

void UnlinkAll() {
    Cycler& c = C();
    while (c.visited.HasNodes()) Unlink(c.visited.First());
}

// Reads the player's avatar; 0 without one.
u32 Begin(u32 filter, u32 reset) {
    Cycler& c = C();
    // The reset comes before the player lookup, so a changed filter empties the cycle even when
    // there is no player.
    if (reset || filter != c.filter) AvTargetReset(filter);
    AvAgent* player = AvManagerFindAvatar(AvManagerGetPlayerAgent());
    if (!player) return 0;
    EnsureOffset(player);
    c.px = player->position.x;
    c.py = player->position.y;
    c.facing = atan2f(player->facing.y, player->facing.x);
    if (c.facing < 0) c.facing += 2 * kPi;
    return 1;
}

// The first still-valid visited entry from av on (forward or backward); invalid ones are
// unlinked on the way.
AvAgent* WalkFrom(AvAgent* av, u32 backward) {
    Cycler& c = C();
    while (av) {
        // The neighbour is read before Unlink clears the links of av. Going backward, the first
        // entry is tested for because its prev link leads to no further node.
        AvAgent* next = backward ? (av == c.visited.First() ? nullptr : c.visited.NodeOf(av->cycleLink.prev))
                                 : c.visited.Next(av);
        if (IsCandidate(av)) return av;
        Unlink(av);
        av = next;
    }
    return nullptr;
}

AvAgent* Step(u32 filter, u32 backward) {
    Cycler& c = C();
    if (!Begin(filter, 0)) return nullptr;
    if (c.current && Visited(c.current)) {
        AvAgent* from = backward ? (c.current == c.visited.First() ? nullptr : c.visited.NodeOf(c.current->cycleLink.prev))
                                 : c.visited.Next(c.current);
        if (AvAgent* found = WalkFrom(from, backward)) return c.current = found;
    }
    AvAgent* best = nullptr;
    float bestScore = backward ? 0 : INFINITY;
    for (u32 i = 0; i < AvManagerSlotCount(); i++) {
        AvAgent* av = AvManagerFindAvatar(i);
        float s;
        if (!av || Visited(av) || !Score(av, &s)) continue;
        if (backward ? s >= bestScore : s <= bestScore) {
            best = av;
            bestScore = s;
        }
    }
    // New entries go on the end being walked towards: with A, B visited and C unvisited, Previous
    // from A gives C, A, B, and Next from C then returns to A.
    if (best) {
        if (backward)
            c.visited.LinkFirst(best);
        else
            c.visited.LinkLast(best);
        return c.current = best;
    }
    if (!c.current || !c.visited.HasNodes()) return c.current = nullptr;
    // No unvisited match is left, so the walk wraps to the other end. The entry found moves behind
    // the current one: A, B, C at C becomes B, C, A, and the following Next gives B.
    AvAgent* found = WalkFrom(backward ? c.visited.Last() : c.visited.First(), backward);
    if (found) {
        Unlink(found);
        if (backward)
            c.visited.LinkFirst(found);
        else
            c.visited.LinkLast(found);
    }
    return c.current = found;
}

// Screen point of an avatar through the view and projection transforms.
GrVec3 Project(const AvAgent* av) {
    GrVec3 p = av->position;
    GrTransTransformPoints(1, 0, 1, &p);
    GrTransTransformPoints(0, 0, 1, &p);
    return p;
}

AvAgent* Side(u32 filter, float s) {
    Cycler& c = C();
    if (!Begin(filter, 0)) return nullptr;
    float cx = 0;
    if (c.current) {
        GrVec3 p = Project(c.current);
        cx = p.z >= 0 && p.z != 0 ? p.x / p.z : 0;
    }
    AvAgent* nearest = nullptr;
    AvAgent* wrap = nullptr;
    // Both bests start at the screen edge in the direction s. From 0.2 going right, 0.5 beats 0.9
    // as nearest; from 0.9 with nothing further right, the leftmost, say -0.6, wins as wrap.
    float bestNear = s, bestWrap = s;
    for (u32 i = 0; i < AvManagerSlotCount(); i++) {
        AvAgent* av = AvManagerFindAvatar(i);
        if (!av || av == c.current || !IsCandidate(av)) continue;
        GrVec3 p = Project(av);
        if (p.z <= 0) continue;
        float sx = p.x / p.z, sy = p.y / p.z;
        if (sx < -1 || sx > 1 || sy < -1 || sy > 1) continue;
        if ((sx - cx) * s > 0) {
            if ((sx - bestNear) * s < 0) {
                nearest = av;
                bestNear = sx;
            }
        } else if ((sx - bestWrap) * s < 0) {
            wrap = av;
            bestWrap = sx;
        }
    }
    AvAgent* answer = nearest ? nearest : wrap;
    if (!answer) return c.current;
    EnsureOffset(answer);
    if (Visited(answer)) Unlink(answer);
    c.visited.LinkLast(answer);
    return c.current = answer;
}

}  // namespace

void AvTargetReset(u32 filter) {
    Cycler& c = C();
    c.current = nullptr;
    c.filter = filter;
    UnlinkAll();
}

AvAgent* AvTargetNearest(u32 filter) {
    Cycler& c = C();
    if (!Begin(filter, 1)) return nullptr;
    AvAgent* best = nullptr;
    float bestScore = kLimit;
    for (u32 i = 0; i < AvManagerSlotCount(); i++) {
        AvAgent* av = AvManagerFindAvatar(i);
        float s;
        if (!av || !Score(av, &s)) continue;
        if (s < bestScore) {
            best = av;
            bestScore = s;
        }
    }
    if (best) c.visited.LinkLast(best);
    return c.current = best;
}

AvAgent* AvTargetNext(u32 filter) { return Step(filter, 0); }
AvAgent* AvTargetPrevious(u32 filter) { return Step(filter, 1); }
AvAgent* AvTargetRight(u32 filter) { return Side(filter, 1); }
AvAgent* AvTargetLeft(u32 filter) { return Side(filter, -1); }

void AvTargetForget(AvAgent* av) {
    Cycler& c = C();
    if (!Visited(av)) {
        EdAssertFail("", kAvTargetSrc, ED_LINE(1));
        return;
    }
    if (av != c.current) {
        Unlink(av);
        return;
    }
    // The neighbour is read while av is still linked. WalkFrom then scores with the player
    // position of the last Begin, as none runs here.
    AvAgent* next = c.visited.Next(av);
    Unlink(av);
    AvAgent* found = WalkFrom(next, 0);
    if (!found && c.visited.HasNodes()) found = WalkFrom(c.visited.First(), 0);
    c.current = found;
}

u32 AvTargetIsVisited(const AvAgent* av) { return g_cyc && Visited(av); }
