// Where a point lies on the path maps and how a walker gets from one point to another: the
// exact and the tolerant descent of the point-location graph, the best-first search over
// trapezoids (one search node per trapezoid, placed where the walker enters it), and the
// funnel that pulls the found chain of trapezoids tight into a list of corners.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/PathData.h"
#include "Evt/Evt.h"

namespace {

const char kPathFindFile[] = "PathFind";
const u32 kLocatorLimit = 50000;
const u32 kFunnelLimit = 3000;
const float kReach = (float)PATH_LOCATE_REACH;
// The weight of the goal's side in the blended entry points, as single precision gives it.
const float kGoalWeight = 1.0f - 0.9f;

float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}
float FastRecip(float v) {
    MathFastRecip(&v);
    return v;
}
float FastInvSqrt(float v) {
    MathFastInvSqrt(&v);
    return v;
}
float Clamp(float v, float low, float high) {
    if (v < low) v = low;
    if (v > high) v = high;
    return v;
}
float Clamp01(float v) { return Clamp(v, 0, 1); }
u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}
// Positive when p lies to the left of the line from a to b, with y upwards.
float Cross(const Vec2& a, const Vec2& b, const Vec2& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}
float DistSq(const Vec2& a, const Vec2& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// Squared distance from p to the segment a-b (the clamped projection; a zero-length segment
// gives the distance to a).
float SegmentDistSq(const Vec2& p, const Vec2& a, const Vec2& b) {
    Vec2 e = b.Sub(a);
    float ee = e.x * e.x + e.y * e.y;
    if (ee == 0) return DistSq(p, a);
    float t = ((p.x - a.x) * e.x + (p.y - a.y) * e.y) * FastRecip(ee);
    t = Clamp01(t);
    return DistSq(p, a.Add(e.MulScalar(t)));
}

const PathMap* MapOf(const PathContext* context, u32 plane) {
    return plane < context->data->maps.size() ? &context->data->maps[plane] : nullptr;
}

// ---- route search ----

IPath::PathNode* NodeOf(PathContext* c, const PathTrapezoid* t) { return c->slots[t->serial]; }

// Closed nodes are not entered again, so a trapezoid is expanded once per search even if a shorter
// way to it turns up later.
bool CanEnter(PathContext* c, const PathTrapezoid* t) {
    if (!t) return false;
    IPath::PathNode* node = NodeOf(c, t);
    return !node || !node->closed;
}

// Copies the bits of f without conversion; it must run before Push, so that the node is queued
// under its new key.
void SetKey(IPath::PathNode* node) { memcpy(&node->queue.key, &node->f, 4); }

// Keeps one node per trapezoid. A node with a lower f stays as it is; otherwise it leaves the
// queue, if queued, and is filled anew. position.trapezoid must be t, because Expand and
// SearchReset find the trapezoid through it.
void OpenNode(PathContext* c, const PathTrapezoid* t, float g, float f, IPath::PathNode* parent,
              const MapPoint& position) {
    IPath::PathNode* node = NodeOf(c, t);
    if (node) {
        if (node->f < f) return;
        if (node->queue.owner) c->open.Remove(node->queue.position);
    } else {
        node = (IPath::PathNode*)c->nodes.Alloc(sizeof(IPath::PathNode), "IPath::PathNode");
        memset((void*)node, 0, sizeof *node);
        c->slots[t->serial] = node;
        c->allocated.push_back(node);
    }
    node->g = g;
    node->f = f;
    node->parent = parent;
    node->position = position;
    node->closed = 0;
    SetKey(node);
    c->open.Push(node);
}

// Measures to the top and bottom edges at the goal's x, even from inside: for a goal at (5, 5) in
// a square from 0 to 10 both are 5 away. The 0.01 off favours trapezoids at the goal's height,
// here giving 4.99.
float Heuristic(const PathTrapezoid* n, const Vec2& q) {
    Vec2 qb = {Clamp(q.x, n->bottomLeftX, n->bottomRightX), n->bottomY};
    Vec2 qt = {Clamp(q.x, n->topLeftX, n->topRightX), n->topY};
    float hb = FastSqrt(DistSq(q, qb)), ht = FastSqrt(DistSq(q, qt));
    float h = hb < ht ? hb : ht;
    if (n->bottomY <= q.y && q.y <= n->topY) h -= 0.01f;
    return h;
}

// The cost is the length of the straight legs between entry points. An entry at bound or beyond is
// dropped, so longer routes are not found.
void Relax(PathContext* c, IPath::PathNode* from, const PathTrapezoid* t, const MapPoint& position, const Vec2& goal,
           float bound) {
    Vec2 p = {from->position.x, from->position.y};
    float g = from->g + FastSqrt(DistSq({position.x, position.y}, p));
    if (g >= bound) return;
    OpenNode(c, t, g, g + Heuristic(t, goal), from, position);
}

// The entry point on a horizontal edge at y from a to c.
float EdgeCrossingX(const Vec2& p, const Vec2& q, float y, float a, float c) {
    // The line from p to q, extended past q if need be, is followed to the edge and held between a
    // and c: from (0, 0) to (10, 20) it meets y = 5 at x = 2.5, which becomes 4 if a is 4.
    if (q.y != p.y) {
        float t = (y - p.y) * FastRecip(q.y - p.y);
        if (t >= 0) {
            float x = p.x + t * (q.x - p.x);
            if (x < a) x = a;
            if (x > c) x = c;
            return x;
        }
    }
    // The line is level or leads away from the edge, so the entry stays near p with a slight pull
    // to q: p.x = 2, q.x = 12 and an edge from 0 to 10 give 0.9 * 2 + 0.1 * 10 = 2.8.
    auto clampac = [&](float v) { return v < a ? a : (v > c ? c : v); };
    return 0.9f * clampac(p.x) + kGoalWeight * clampac(q.x);
}

Vec2 PortalCrossing(const Vec2& p, const Vec2& q, const Vec2& a, const Vec2& b) {
    Vec2 ab = b.Sub(a);
    float t = 0, u = 0;
    if (MathLineIntersect2(p, q.Sub(p), a, ab, &t, &u) && u >= 0) return a.Add(ab.MulScalar(u < 1 ? u : 1));
    float ll = ab.x * ab.x + ab.y * ab.y;
    if (ll == 0) return a;
    float np = Clamp01(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / ll);
    float nq = Clamp01(((q.x - a.x) * ab.x + (q.y - a.y) * ab.y) / ll);
    return a.Add(ab.MulScalar(0.9f * np + kGoalWeight * nq));
}

// The segment along which a walker leaving t through its left (or right) portal enters m.
void PortalSegment(const PathTrapezoid* t, const PathTrapezoid* m, bool right, Vec2* a, Vec2* b) {
    // a is the lower of the two tops and b the higher of the two bottoms. With t from 0 to 10 in
    // height and m from 4 to 20, a lies at 10 and b at 4. Without an overlap a comes out below b,
    // which Expand tests.
    if (!right) {
        *a = t->topY >= m->topY ? Vec2{m->topRightX, m->topY} : Vec2{t->topLeftX, t->topY};
        *b = t->bottomY > m->bottomY ? Vec2{t->bottomLeftX, t->bottomY} : Vec2{m->bottomRightX, m->bottomY};
    } else {
        *a = t->topY >= m->topY ? Vec2{m->topLeftX, m->topY} : Vec2{t->topRightX, t->topY};
        *b = t->bottomY > m->bottomY ? Vec2{t->bottomRightX, t->bottomY} : Vec2{m->bottomLeftX, m->bottomY};
    }
}

// Neighbours above are entered through their bottom edge, those below through their top edge, over
// the stretch both share, and on the same map. Portals lead to the partner's map and may offer
// several trapezoids.
void Expand(PathContext* c, IPath::PathNode* node, const Vec2& goal, float bound) {
    const PathTrapezoid* t = (const PathTrapezoid*)node->position.trapezoid;
    Vec2 p = {node->position.x, node->position.y};
    u32 plane = node->position.plane;
    for (int k = 0; k < 4; k++) {
        const PathTrapezoid* n = t->neighbours[k];
        if (!CanEnter(c, n)) continue;
        float y, a, cc;
        if (k < 2) {
            y = n->bottomY;
            a = t->topLeftX > n->bottomLeftX ? t->topLeftX : n->bottomLeftX;
            cc = t->topRightX < n->bottomRightX ? t->topRightX : n->bottomRightX;
        } else {
            y = n->topY;
            a = t->bottomLeftX > n->topLeftX ? t->bottomLeftX : n->topLeftX;
            cc = t->bottomRightX < n->topRightX ? t->bottomRightX : n->topRightX;
        }
        MapPoint entry = {EdgeCrossingX(p, goal, y, a, cc), y, plane, n};
        Relax(c, node, n, entry, goal, bound);
    }
    const PathMap* map = MapOf(c, plane);
    for (int side = 0; side < 2; side++) {
        u32 index = side == 0 ? t->leftPortal : t->rightPortal;
        if (index == PATH_NO_PORTAL || !map || index >= map->portalCount) continue;
        const PathPortal* portal = &map->portals[index];
        // The flag closes a portal to routes alone; direction traces look just at the map's state.
        if ((portal->flags & PATH_PORTAL_NO_ROUTE) || (c->states[portal->targetMap] & PATH_MAP_BLOCKED)) continue;
        const PathPortal* partner = portal->partner;
        for (u32 i = 0; i < partner->trapezoidCount; i++) {
            const PathTrapezoid* m = partner->first[i];
            if (!CanEnter(c, m)) continue;
            Vec2 a, b;
            PortalSegment(t, m, side == 1, &a, &b);
            if (a.y < b.y) continue;
            Vec2 at = PortalCrossing(p, goal, a, b);
            MapPoint entry = {at.x, at.y, partner->ownMap, m};
            Relax(c, node, m, entry, goal, bound);
        }
    }
}

// Nodes leave the queue before they are freed. This has to follow the search once the funnel is
// done with the nodes, as a slot left set would make the next search take an old node for its own.
void SearchReset(PathContext* c) {
    while (c->open.Count()) c->open.Remove(c->open.Count() - 1);
    for (IPath::PathNode* node : c->allocated) {
        c->slots[((const PathTrapezoid*)node->position.trapezoid)->serial] = nullptr;
        c->nodes.Free(node);
    }
    c->allocated.clear();
}

// The search links nodes back to the start. Turned round, parent leads to the next node towards
// the goal, as Funnel::Run reads it, and the given node ends with a null parent.
void Reverse(IPath::PathNode* node) {
    IPath::PathNode* previous = nullptr;
    while (node) {
        IPath::PathNode* next = node->parent;
        node->parent = previous;
        previous = node;
        node = next;
    }
}

// ---- point list ----

struct FunnelState {
    Vec2 point;
    u32 plane;
    const PathTrapezoid* trapezoid;
    // Portals pending when this corner was set, counting the one it lies on. If the corner becomes
    // the apex, later ones are discarded.
    u32 crossings;
};

// The funnel is the wedge between leftVector and rightVector, seen from apex. Edges passed on the
// way narrow it; when the sides would cross, or the end lies outside, a corner is written out and
// becomes the new apex.
struct Funnel {
    PathContext* c;
    Vec2 apex;
    u32 apexPlane;
    const PathTrapezoid* apexTrapezoid;
    Vec2 leftVector, rightVector;
    FunnelState left, right;
    Vec2 lastEmitted;
    u32 lastPlane;
    MapPoint start, end;
    MapPoint* out;
    u32 count, limit;
    IPath::PathNode* current;
    u32 plane;  // the map the walk is on

    void Write(const MapPoint& p) {
        if (p.x == lastEmitted.x && p.y == lastEmitted.y && p.plane == lastPlane) return;
        lastEmitted = {p.x, p.y};
        lastPlane = p.plane;
        if (count >= limit) return;
        // A place repeated on another map overwrites the last entry, so a portal passed at a
        // corner gives one point, on the map entered last.
        if (count && out[count - 1].x == p.x && out[count - 1].y == p.y) out[count - 1] = p;
        else out[count++] = p;
    }

    // Runs while apex is still the old one: portals passed since then get the point where the line
    // from apex to s crosses them. A hit more than 0.01 of the length outside moves to that end,
    // so t = 1.2 gives the segment's end.
    void Emit(const FunnelState& s) {
        for (const PathCrossing& r : c->crossings) {
            if (count >= limit) break;
            Vec2 at = r.start;
            float tt = 0, t = 0;
            if ((r.direction.x != 0 || r.direction.y != 0) &&
                MathLineIntersect2(apex, s.point.Sub(apex), r.start, r.direction, &tt, &t)) {
                if (t < -0.01f) at = r.start;
                else if (t > 1.01f) at = r.start.Add(r.direction);
                else at = r.start.Add(r.direction.MulScalar(t));
            }
            Write({at.x, at.y, r.plane, r.trapezoid});
        }
        c->crossings.clear();
        Write({s.point.x, s.point.y, s.plane, s.trapezoid});
    }

    // Pending portals beyond the corner are cut off before Emit writes the rest, and apex changes
    // after it. Zero vectors then leave the funnel open, so the next edge is accepted on both
    // sides.
    void MoveApex(const FunnelState& s) {
        if (c->crossings.size() > s.crossings) c->crossings.resize(s.crossings);
        Emit(s);
        apex = s.point;
        apexPlane = s.plane;
        apexTrapezoid = s.trapezoid;
        leftVector = rightVector = {0, 0};
    }

    void GoTo(const FunnelState& s) {
        current = NodeOf(c, s.trapezoid);
        plane = s.plane;
    }

    void Collapse(const FunnelState& candidateLeft, const FunnelState& candidateRight) {
        FunnelState apexState;
        bool leftMoved = candidateLeft.point.x != left.point.x || candidateLeft.point.y != left.point.y;
        bool rightMoved = candidateRight.point.x != right.point.x || candidateRight.point.y != right.point.y;
        if (leftMoved) {
            if (rightMoved) {
                float dr = DistSq(candidateRight.point, apex), dl = DistSq(candidateLeft.point, apex);
                apexState = dr <= dl ? right : left;
            } else {
                // The left side crossed the right one, which stayed put: the path bends round the
                // right corner. Both sides restart there, and GoTo returns the walk to its
                // trapezoid so that the edges after it are seen from the new apex.
                left = right;
                apexState = left;
                GoTo(apexState);
            }
        } else {
            right = left;
            apexState = right;
            GoTo(apexState);
        }
        MoveApex(apexState);
    }

    void Advance(const Vec2& l, const Vec2& r, const PathTrapezoid* o, IPath::PathNode* next) {
        Vec2 vl = l.Sub(apex), vr = r.Sub(apex);
        FunnelState cl = left, cr = right;
        Vec2 clv = leftVector, crv = rightVector;
        u32 n = (u32)c->crossings.size();
        // A side is taken if it narrows the funnel or keeps it. With apex (0, 0) and left at (-2,
        // 4), a new left (-1, 5) has the turn 6 and is taken; (-5, 5) has -10 and would widen, so
        // the old corner stays.
        if (PathCrossTurn(vl, leftVector) >= 0) {
            cl = {l, plane, o, n};
            clv = vl;
        }
        if (!(PathCrossTurn(vr, rightVector) > 0)) {
            cr = {r, plane, o, n};
            crv = vr;
        }
        // A positive turn from left to right means the sides have crossed. A fresh apex has no
        // direction yet, so its first edge is not tested.
        if ((leftVector.x != 0 || leftVector.y != 0) && PathCrossTurn(clv, crv) > 0) {
            Collapse(cl, cr);
            return;
        }
        left = cl;
        right = cr;
        leftVector = clv;
        rightVector = crv;
        current = next;
    }

    // True when the end point was written.
    bool Finish() {
        Vec2 e = {end.x, end.y};
        Vec2 v = e.Sub(apex);
        // The end is written if it lies between the sides, borders included. Otherwise the corner
        // on the side it lies beyond becomes the apex and the walk resumes there, so the end can
        // be tried several times.
        bool insideLeft = PathCrossTurn(v, leftVector) >= 0;
        if (insideLeft && PathCrossTurn(v, rightVector) <= 0) {
            Emit({e, end.plane, (const PathTrapezoid*)end.trapezoid, 0});
            return true;
        }
        FunnelState s = insideLeft ? right : left;
        left = right = s;
        GoTo(s);
        MoveApex(s);
        return false;
    }

    const PathPortal* PortalTo(u32 index, const PathTrapezoid* o) const {
        const PathMap* map = MapOf(c, plane);
        if (index == PATH_NO_PORTAL || !map || index >= map->portalCount) return nullptr;
        const PathPortal* portal = &map->portals[index];
        const PathPortal* partner = portal->partner;
        for (u32 i = 0; i < partner->trapezoidCount; i++)
            if (partner->first[i] == o) return portal;
        return nullptr;
    }

    void Run(IPath::PathNode* endNode) {
        for (u32 step = 0;; step++) {
            if (step >= kFunnelLimit) {
                if (!EvtIsPlayback())
                    LogPrintf(1, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", MapGetId(), Bits(start.x),
                              Bits(start.y), start.plane, Bits(end.x), Bits(end.y), end.plane);
                return;
            }
            IPath::PathNode* next = current->parent;
            if (!next || current == endNode) {
                if (Finish()) return;
                continue;
            }
            const PathTrapezoid* m = (const PathTrapezoid*)current->position.trapezoid;
            const PathTrapezoid* o = (const PathTrapezoid*)next->position.trapezoid;
            Vec2 l, r;
            // l and r are left and right as the walker sees them: going up, l has the smaller x;
            // going down, the larger; through a left portal, l is the bottom end.
            if (o == m->neighbours[0] || o == m->neighbours[1]) {
                l = {m->topLeftX > o->bottomLeftX ? m->topLeftX : o->bottomLeftX, m->topY};
                r = {m->topRightX < o->bottomRightX ? m->topRightX : o->bottomRightX, m->topY};
            } else if (o == m->neighbours[2] || o == m->neighbours[3]) {
                l = {m->bottomRightX < o->topRightX ? m->bottomRightX : o->topRightX, m->bottomY};
                r = {m->bottomLeftX > o->topLeftX ? m->bottomLeftX : o->topLeftX, m->bottomY};
            } else if (const PathPortal* portal = PortalTo(m->rightPortal, o)) {
                // Changed before the crossing is stored and before Advance, so corners on the
                // portal carry the map being entered.
                plane = portal->targetMap;
                Vec2 t = m->topY >= o->topY ? Vec2{o->topLeftX, o->topY} : Vec2{m->topRightX, m->topY};
                Vec2 b = m->bottomY > o->bottomY ? Vec2{m->bottomRightX, m->bottomY} : Vec2{o->bottomLeftX, o->bottomY};
                c->crossings.push_back({t, b.Sub(t), plane, o});
                l = t;
                r = b;
            } else if (const PathPortal* leftPortal = PortalTo(m->leftPortal, o)) {
                plane = leftPortal->targetMap;
                Vec2 t = m->topY >= o->topY ? Vec2{o->topRightX, o->topY} : Vec2{m->topLeftX, m->topY};
                Vec2 b = m->bottomY > o->bottomY ? Vec2{m->bottomLeftX, m->bottomY} : Vec2{o->bottomRightX, o->bottomY};
                c->crossings.push_back({t, b.Sub(t), plane, o});
                l = b;
                r = t;
            } else {
                // The points written so far remain, and the path ends early.
                if (!EvtIsPlayback()) LogPrintf(1, "Next pathing trapezoid not found");
                return;
            }
            Advance(l, r, o, next);
        }
    }
};

// Needs the search's nodes with their links already reversed, so it runs between Reverse and
// SearchReset. It does not write the start itself.
u32 RunFunnel(PathContext* c, const MapPoint& start, const MapPoint& end, u32 maxPoints, MapPoint* out) {
    Funnel f;
    f.c = c;
    f.apex = {start.x, start.y};
    f.apexPlane = start.plane;
    f.apexTrapezoid = (const PathTrapezoid*)start.trapezoid;
    f.left = f.right = {f.apex, start.plane, f.apexTrapezoid, 0};
    f.leftVector = f.rightVector = {0, 0};
    f.lastEmitted = {INFINITY, INFINITY};
    f.lastPlane = 0xFFFFFFFFu;
    f.start = start;
    f.end = end;
    f.out = out;
    f.count = 0;
    f.limit = maxPoints;
    f.plane = start.plane;
    c->crossings.clear();
    f.current = NodeOf(c, f.apexTrapezoid);
    f.Run(NodeOf(c, (const PathTrapezoid*)end.trapezoid));
    c->crossings.clear();
    return f.count;
}

}  // namespace

bool PathPointInTrapezoid(const Vec2& p, const PathTrapezoid* t) {
    // The top and bottom edges count as outside, the slanted sides as inside. A trapezoid of zero
    // height contains no point.
    if (!(t->bottomY < p.y && p.y < t->topY)) return false;
    return Cross({t->topLeftX, t->topY}, {t->bottomLeftX, t->bottomY}, p) >= 0 &&
           Cross({t->topRightX, t->topY}, {t->bottomRightX, t->bottomY}, p) <= 0;
}

float PathTrapezoidDistSq(const Vec2& p, const PathTrapezoid* t) {
    if (PathPointInTrapezoid(p, t)) return 0;
    Vec2 tl = {t->topLeftX, t->topY}, tr = {t->topRightX, t->topY}, br = {t->bottomRightX, t->bottomY},
         bl = {t->bottomLeftX, t->bottomY};
    const Vec2 edges[4][2] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    float best = INFINITY;
    for (const auto& e : edges) {
        float d = SegmentDistSq(p, e[0], e[1]);
        if (d < best) best = d;
    }
    return best;
}

Vec2 PathNearestInTrapezoid(const Vec2& p, const PathTrapezoid* t) {
    float best = INFINITY;
    Vec2 result = p;
    auto keep = [&](const Vec2& q) {
        float d = DistSq(p, q);
        if (d < best) {
            best = d;
            result = q;
        }
    };
    keep({Clamp(p.x, t->topLeftX, t->topRightX), t->topY});
    keep({Clamp(p.x, t->bottomLeftX, t->bottomRightX), t->bottomY});
    float tl = t->topLeftX, tr = t->topRightX, bl = t->bottomLeftX, br = t->bottomRightX;
    // Drawn in so that side points land inside the slanted border, where the edge is wide enough.
    // For p = (12, 5) and a square from 0 to 10 the right side gives (9.99, 5), nearer than the
    // corners.
    if (tr - tl >= 0.02f) {
        tl += 0.01f;
        tr -= 0.01f;
    }
    if (br - bl >= 0.02f) {
        bl += 0.01f;
        br -= 0.01f;
    }
    const Vec2 sides[2][2] = {{{tr, t->topY}, {br, t->bottomY}}, {{tl, t->topY}, {bl, t->bottomY}}};
    for (const auto& s : sides) {
        Vec2 e = s[1].Sub(s[0]);
        float ee = e.x * e.x + e.y * e.y;
        float u = ee > 0 ? Clamp01(((p.x - s[0].x) * e.x + (p.y - s[0].y) * e.y) / ee) : 0;
        Vec2 q = s[0].Add(e.MulScalar(u));
        q.y = Clamp(q.y, t->bottomY, t->topY);
        keep(q);
    }
    return result;
}

// Positive when b lies counterclockwise of a. Small turns count as straight, so rounding adds no
// bends: (10, 0) and (10, 0.05) give 0.5, but the sine is about 0.005, so 0. From 1 up the value
// is kept: (100, 0) and (100, 0.5) give 50 at the same angle.
float PathCrossTurn(const Vec2& a, const Vec2& b) {
    if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) return 0;
    float c = a.x * b.y - a.y * b.x;
    float m = fabsf(c);
    if (m < 0.01f) return 0;
    if (m < 1) {
        Vec2 na, nb;
        MathNormalize2(&na, a);
        MathNormalize2(&nb, b);
        float n = na.x * nb.y - na.y * nb.x;
        if (n > -0.01f && n < 0.01f) return 0;
    }
    return c;
}

// Two branches are stacked just when the point lies exactly on a node's point or line; the second
// serves if the first ends in a null child. The first leaf reached decides, without a test that
// the point is inside.
const PathTrapezoid* FindTrapezoid(PathContext* context, const MapPoint* point) {
    const PathMap* map = MapOf(context, point->plane);
    if (!map) return nullptr;
    std::vector<const PathLocatorNode*>& stack = context->stack;
    stack.clear();
    stack.push_back(map->root);
    float x = point->x, y = point->y;
    u32 pops = 0;
    while (!stack.empty()) {
        if (++pops >= kLocatorLimit) {
            if (!EvtIsPlayback()) LogPrintf(1, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathLocatorNode* n = stack.back();
        stack.pop_back();
        if (!n) continue;
        if (n->kind == PATH_NODE_LEAF) return n->trapezoid;
        if (n->kind == PATH_NODE_POINT) {
            if (y > n->y) {
                stack.push_back(n->child[0]);
            } else if (y < n->y) {
                stack.push_back(n->child[1]);
            } else if (x > n->x) {
                stack.push_back(n->child[0]);
            } else if (x < n->x) {
                stack.push_back(n->child[1]);
            } else {
                stack.push_back(n->child[1]);
                stack.push_back(n->child[0]);
            }
        } else {
            float s = (y - n->y) * n->dx - (x - n->x) * n->dy;
            if (s > 0) {
                stack.push_back(n->child[1]);
            } else if (s < 0) {
                stack.push_back(n->child[0]);
            } else {
                stack.push_back(n->child[0]);
                stack.push_back(n->child[1]);
            }
        }
    }
    return nullptr;
}

const PathTrapezoid* FindBufferTrapezoid(PathContext* context, const MapPoint* point) {
    const PathMap* map = MapOf(context, point->plane);
    if (!map) return nullptr;
    // Entries left from an earlier descent would hide nodes from this one. That is why the loop
    // ends with break, not return, so that Clear runs.
    if (context->visited.used) EdAssertFail("visited.used == 0", kPathFindFile, __LINE__);
    std::vector<const PathLocatorNode*>& stack = context->stack;
    stack.clear();
    stack.push_back(map->root);
    Vec2 p = {point->x, point->y};
    float best = INFINITY;
    const PathTrapezoid* found = nullptr;
    u32 steps = 0;
    while (!stack.empty()) {
        if (++steps >= kLocatorLimit) {
            if (!EvtIsPlayback()) LogPrintf(1, "Path: FindBufferTrapezoid loop count exceeded");
            found = nullptr;
            break;
        }
        const PathLocatorNode* n = stack.back();
        stack.pop_back();
        if (!n || context->visited.Contains(n->serial)) continue;
        context->visited.AddMany(1, &n->serial);
        if (n->kind == PATH_NODE_POINT) {
            float d = p.y - n->y;
            if (d > kReach) {
                stack.push_back(n->child[0]);
            } else {
                stack.push_back(n->child[1]);
                if (d >= -kReach) stack.push_back(n->child[0]);
            }
        } else if (n->kind == PATH_NODE_LINE) {
            // Divided by the line's length, the cross product is a distance that can be held
            // against kReach: for a line (3, 4) and a product of 10 it is 2.
            float d = ((p.y - n->y) * n->dx - (p.x - n->x) * n->dy) * FastInvSqrt(n->dx * n->dx + n->dy * n->dy);
            if (d > kReach) {
                stack.push_back(n->child[1]);
            } else {
                stack.push_back(n->child[0]);
                if (d >= -kReach) stack.push_back(n->child[1]);
            }
        } else {
            float e = PathTrapezoidDistSq(p, n->trapezoid);
            if (e == 0) {
                found = n->trapezoid;
                break;
            }
            if (e < best && e < kReach * kReach) {
                best = e;
                found = n->trapezoid;
            }
        }
    }
    context->visited.Clear();
    return found;
}

// buffered becomes 1 even if the tolerant search finds nothing.
const PathTrapezoid* PathLocate(PathContext* context, const MapPoint* point, u32* buffered) {
    *buffered = 0;
    const PathTrapezoid* t = FindTrapezoid(context, point);
    if (t) return t;
    *buffered = 1;
    return FindBufferTrapezoid(context, point);
}

// A point found exactly keeps its coordinates; one found with tolerance is moved. On failure out
// holds the input with a null trapezoid.
const PathTrapezoid* PathLocatePoint(PathContext* context, const MapPoint* point, MapPoint* out) {
    *out = *point;
    u32 buffered = 0;
    const PathTrapezoid* t = PathLocate(context, point, &buffered);
    out->trapezoid = t;
    if (t && buffered) {
        Vec2 q = PathNearestInTrapezoid({point->x, point->y}, t);
        out->x = q.x;
        out->y = q.y;
    }
    return t;
}

void PathFindRoute(PathContext* c, const MapPoint* from, const MapPoint* to, float bound, u32 maxPoints, u32* count,
                   MapPoint* points) {
    if (!maxPoints) EdAssertFail("maxPoints", kPathFindFile, __LINE__);
    *count = 0;
    MapPoint start = *from;
    // The start keeps its given coordinates even if it lies just outside, while the goal may be
    // moved.
    const PathTrapezoid* startTrapezoid = FindBufferTrapezoid(c, &start);
    if (!startTrapezoid) return;
    start.trapezoid = startTrapezoid;
    MapPoint goal;
    // A null goal trapezoid does not stop the search, which then runs until the queue is empty.
    const PathTrapezoid* goalTrapezoid = PathLocatePoint(c, to, &goal);
    if (goalTrapezoid == startTrapezoid) {
        points[0] = goal;
        *count = 1;
        return;
    }
    Vec2 q = {goal.x, goal.y};
    OpenNode(c, startTrapezoid, 0, 0, nullptr, start);
    float bestDist = INFINITY;
    const PathTrapezoid* nearest = nullptr;
    u32 nearestPlane = 0;
    IPath::PathNode* reached = nullptr;
    while (c->open.Count()) {
        IPath::PathNode* node = c->open.Top();
        c->open.Remove(0);
        node->closed = 1;
        const PathTrapezoid* t = (const PathTrapezoid*)node->position.trapezoid;
        if (t == goalTrapezoid) {
            reached = node;
            break;
        }
        float e = PathTrapezoidDistSq(q, t);
        if (e < bestDist) {
            bestDist = e;
            nearest = t;
            nearestPlane = node->position.plane;
        }
        Expand(c, node, q, bound);
    }
    if (reached) {
        Reverse(reached);
        *count = RunFunnel(c, start, goal, maxPoints, points);
    } else if (nearest && PathPointInTrapezoid(q, nearest)) {
        // The goal lies in a reached trapezoid other than the one located for it; the route ends
        // there, on that trapezoid's map.
        Reverse(NodeOf(c, nearest));
        MapPoint end = {goal.x, goal.y, nearestPlane, nearest};
        *count = RunFunnel(c, start, end, maxPoints, points);
    } else {
        // This branch returns early and so releases the nodes itself. What remains is a straight
        // trace that ends at a wall or after bound.
        SearchReset(c);
        Vec2 d = q.Sub({start.x, start.y});
        Vec2 unit;
        MathNormalize2(&unit, d);
        PathDirTraceRun(c, from, unit, bound, 1, maxPoints, count, points);
        return;
    }
    SearchReset(c);
}
