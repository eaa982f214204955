// Direction traces: a walker moved from a point along a fixed direction over the path maps,
// straight through trapezoids, their neighbours and open portals, and at a wall either stopped
// (mode 1) or slid along the wall for the rest of the move (mode 0). The result is the list of
// points where the walker's line bends or ends.
#include <math.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/PathData.h"
#include "Evt/Evt.h"

namespace {

// Bounds three loops separately: trapezoids crossed in one straight run, wall pieces followed in
// one slide, and rounds of the two in Run. Reaching it makes the trace fail, so the caller gets a
// count of 0.
const u32 kLimit = 500;
const u32 kResolveLimit = 20;
// Clockwise from the top, the order in which ComputeSides fills sides and hand 0 walks round a
// trapezoid. kNone lies outside the side tables and must be ruled out before indexing.
enum : u32 { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3, kNone = 4 };

const u32 kOpposite[4] = {kBottom, kLeft, kTop, kRight};
// The side of the wall in the trapezoid the wall walk passes into, by hand and side.
const u32 kNeighbourSide[2][4] = {{kLeft, kTop, kRight, kBottom}, {kRight, kBottom, kLeft, kTop}};

// Whether the first overrun of a limit was reported (once in the program's life).
std::atomic<u32> s_reported{0};

u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

struct Side {
    Vec2 start, vector;
};

// The wall piece the walker slides on. It runs clockwise round its trapezoid from start to end, so
// the inside lies to the right of vector; hand 0 slides towards end, hand 1 towards start.
struct Wall {
    u32 hand;
    Vec2 start, end, vector;
    u32 side;
    u32 plane;
    const PathTrapezoid* trapezoid;
};

// A piece of a horizontal edge: a run shared with a neighbour, or a wall.
struct EdgePiece {
    float lo, hi;
    const PathTrapezoid* neighbour;
};

// The pieces of the top (or bottom) edge from left to right.
u32 EdgePieces(const PathTrapezoid* t, bool top, EdgePiece out[5]) {
    float left = top ? t->topLeftX : t->bottomLeftX, right = top ? t->topRightX : t->bottomRightX;
    u32 n = 0;
    float at = left;
    for (int k = 0; k < 2; k++) {
        const PathTrapezoid* nb = t->neighbours[top ? k : 2 + k];
        if (!nb) continue;
        float lo =
            top ? (left > nb->bottomLeftX ? left : nb->bottomLeftX) : (left > nb->topLeftX ? left : nb->topLeftX);
        float hi = top ? (right < nb->bottomRightX ? right : nb->bottomRightX)
                       : (right < nb->topRightX ? right : nb->topRightX);
        if (lo > at) out[n++] = {at, lo, nullptr};
        out[n++] = {lo, hi, nb};
        at = hi > at ? hi : at;
    }
    if (n == 0 || right > at) out[n++] = {at, right, nullptr};
    return n;
}

// position, plane and trapezoid belong together, and sides describes trapezoid, so ComputeSides
// has to run after a change of trapezoid and before the next FindExit. remaining counts distance
// along direction, not along walls.
struct Trace {
    PathContext* c;
    Wall wall;
    float remaining;
    Vec2 direction;
    Side sides[4];
    u32 exitSide;
    u32 plane;
    MapPoint* out;
    u32 count, limit;
    MapPoint start;
    Vec2 position;
    const PathTrapezoid* trapezoid;
    float rect[4];

    void Report(u32 value) {
        // Playback is tested first, so a suppressed report does not use up the single one allowed.
        if (EvtIsPlayback() || s_reported.exchange(1)) return;
        LogPrintf(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", MapGetId(), Bits(start.x),
                  Bits(start.y), start.plane, Bits(direction.x), Bits(direction.y), value);
    }
    void ReportStep() {
        if (EvtIsPlayback()) return;
        LogPrintf(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", MapGetId(), Bits(start.x), Bits(start.y),
                  start.plane, Bits(direction.x), Bits(direction.y));
    }

    // Stores the walker's place unless it repeats the last one. A portal changes the plane but not
    // the position, so a point at the same place with a new plane overwrites the last entry. Once
    // limit is reached, points are dropped while the trace goes on.
    void Push() {
        if (count >= limit) return;
        if (count && out[count - 1].x == position.x && out[count - 1].y == position.y) {
            if (out[count - 1].plane == plane) return;
            out[count - 1] = {position.x, position.y, plane, trapezoid};
            return;
        }
        out[count++] = {position.x, position.y, plane, trapezoid};
    }

    void ComputeSides() {
        const PathTrapezoid* t = trapezoid;
        Vec2 tl = {t->topLeftX, t->topY}, tr = {t->topRightX, t->topY}, br = {t->bottomRightX, t->bottomY},
             bl = {t->bottomLeftX, t->bottomY};
        sides[kTop] = {tl, tr.Sub(tl)};
        sides[kRight] = {tr, br.Sub(tr)};
        sides[kBottom] = {br, bl.Sub(br)};
        sides[kLeft] = {bl, tl.Sub(bl)};
    }

    const PathMap* Map(u32 p) const { return p < c->data->maps.size() ? &c->data->maps[p] : nullptr; }

    // The portal on a side of the current trapezoid that leads into an open map, or null.
    const PathPortal* OpenPortal(const PathTrapezoid* t, u32 p, u32 side) const {
        u32 index = side == kLeft ? t->leftPortal : t->rightPortal;
        const PathMap* map = Map(p);
        // The index is checked against the portal count before use. A blocked target map turns the
        // portal into a wall, for straight runs and slides alike.
        if (index == PATH_NO_PORTAL || !map || index >= map->portalCount) return nullptr;
        const PathPortal* portal = &map->portals[index];
        if (c->states[portal->targetMap] & PATH_MAP_BLOCKED) return nullptr;
        return portal;
    }

    // The exit side from the position along the direction, its point and distance. False when
    // no side can be found (data that breaks the trapezoids' shape).
    bool FindExit(u32* side, Vec2* point, float* distance) {
        // One horizontal side is enough, as the walker cannot leave through the edge it moves away
        // from. PathDirTraceRun sees to it that direction.y is not zero.
        const u32 order[3] = {direction.y > 0 ? kTop : kBottom, kLeft, kRight};
        float best = -INFINITY;
        u32 ties[3];
        u32 tieCount = 0;
        float missBest = INFINITY, missT = 0;
        u32 missSide = kNone;
        for (u32 s : order) {
            // The walker has just come in through this side and stands on it; testing it could
            // send the walker straight back.
            if (exitSide != kNone && s == kOpposite[exitSide]) continue;
            float t = 0, u = 0;
            if (!MathLineIntersect2(position, direction, sides[s].start, sides[s].vector, &t, &u)) continue;
            if (u >= -0.001f && u <= 1.001f) {
                // The largest t wins, not the smallest: a line through a convex shape meets it
                // once at or behind the walker and once ahead, and the later one is the exit. Hits
                // within 0.01 tie, as at corners: 5.0 and then 5.006 leaves two ties.
                if (tieCount == 0 || t > best + 0.01f) {
                    best = t;
                    ties[0] = s;
                    tieCount = 1;
                } else if (fabsf(t - best) <= 0.01f) {
                    ties[tieCount++] = s;
                }
            } else {
                // If the line slips past the ends of the tested sides by rounding, the side missed
                // by the smallest fraction stands in. For u = 1.004 the miss is 0.003.
                float miss = u < -0.001f ? -0.001f - u : u - 1.001f;
                if (miss < missBest) {
                    missBest = miss;
                    missSide = s;
                    missT = t;
                }
            }
        }
        u32 chosen;
        float t;
        if (tieCount == 0) {
            if (missSide == kNone) return false;
            chosen = missSide;
            t = missT;
        } else {
            chosen = ties[0];
            t = best;
        }
        if (tieCount > 1) {
            // A corner: the tied side that leads away from the nearest corner most along the move.
            const PathTrapezoid* tr = trapezoid;
            bool nearTop = fabsf(position.y - tr->topY) <= fabsf(position.y - tr->bottomY);
            float lx = nearTop ? tr->topLeftX : tr->bottomLeftX, rx = nearTop ? tr->topRightX : tr->bottomRightX;
            Vec2 corner = {fabsf(position.x - lx) <= fabsf(position.x - rx) ? lx : rx,
                           nearTop ? tr->topY : tr->bottomY};
            bool level = tr->topY != tr->bottomY;
            float bestDot = -INFINITY;
            for (u32 i = 0; i < tieCount; i++) {
                u32 s = ties[i];
                // level holds when the trapezoid has height. Without height, the left and right
                // sides are passed over; if nothing else is tied, the first tie stays chosen.
                if ((s == kLeft || s == kRight) && !level) continue;
                Vec2 a = sides[s].start, b = sides[s].start.Add(sides[s].vector);
                Vec2 near = (a.x - corner.x) * (a.x - corner.x) + (a.y - corner.y) * (a.y - corner.y) <=
                                    (b.x - corner.x) * (b.x - corner.x) + (b.y - corner.y) * (b.y - corner.y)
                                ? a
                                : b;
                Vec2 far = near.x == a.x && near.y == a.y ? b : a;
                Vec2 away;
                MathNormalize2(&away, far.Sub(near));
                float dot = away.x * direction.x + away.y * direction.y;
                if (dot > bestDot) {
                    bestDot = dot;
                    chosen = s;
                }
            }
        }
        // A negative distance must not carry the walker back or add to remaining.
        if (t < 0) t = 0;
        Vec2 p = position.Add(direction.MulScalar(t));
        Vec2 q = p;
        const PathTrapezoid* tr = trapezoid;
        // The hit is pulled onto the trapezoid. Horizontal exits get the edge's exact y and an x
        // within its ends, since CrossExit looks x up among the edge's pieces: on an edge from 0
        // to 10, 10.02 becomes 10. A side exit too high or low becomes that side's corner.
        if (chosen == kTop || chosen == kBottom) {
            float lo = chosen == kTop ? tr->topLeftX : tr->bottomLeftX,
                  hi = chosen == kTop ? tr->topRightX : tr->bottomRightX;
            q.x = q.x < lo ? lo : (q.x > hi ? hi : q.x);
            q.y = chosen == kTop ? tr->topY : tr->bottomY;
        } else if (q.y > tr->topY) {
            q = {chosen == kLeft ? tr->topLeftX : tr->topRightX, tr->topY};
        } else if (q.y < tr->bottomY) {
            q = {chosen == kLeft ? tr->bottomLeftX : tr->bottomRightX, tr->bottomY};
        }
        *side = chosen;
        *point = q;
        // Once the point has moved, t no longer measures the way to it, so the real length is
        // charged to remaining.
        if (q.x != p.x || q.y != p.y) {
            Vec2 d = q.Sub(position);
            *distance = sqrtf(d.x * d.x + d.y * d.y);
        } else {
            *distance = t;
        }
        return true;
    }

    void SetWall(const Vec2& a, const Vec2& b, u32 side) {
        wall.start = a;
        wall.end = b;
        wall.vector = b.Sub(a);
        wall.side = side;
        wall.plane = plane;
        wall.trapezoid = trapezoid;
        // On a top wall, which runs left to right, direction (0.6, 0.8) gives hand 0 and (-0.6,
        // 0.8) gives hand 1. A move square to the wall falls to hand 1.
        wall.hand = wall.vector.x * direction.x + wall.vector.y * direction.y > 0 ? 0 : 1;
    }

    void EnterNeighbour(const PathTrapezoid* n, bool top) {
        float a = top ? trapezoid->topY : trapezoid->bottomY, b = top ? n->bottomY : n->topY;
        if (fabsf(a - b) >= 0.01f) ReportStep();
        trapezoid = n;
    }

    // Crosses the exit side: false when a wall stops the walker (the wall state is set).
    bool CrossExit(u32 s) {
        const PathTrapezoid* t = trapezoid;
        if (s == kTop || s == kBottom) {
            bool top = s == kTop;
            EdgePiece pieces[5];
            u32 n = EdgePieces(t, top, pieces);
            float x = position.x;
            const EdgePiece* hit = nullptr;
            const EdgePiece* joint = nullptr;
            for (u32 i = 0; i < n; i++) {
                const EdgePiece& p = pieces[i];
                if (!p.neighbour || x < p.lo || x > p.hi) continue;
                if (!hit) {
                    hit = &p;
                } else {
                    joint = &p;  // exactly where two shared runs meet
                }
            }
            // The run ahead is taken: with runs 0-4 and 4-9 and x = 4, a move to the right enters
            // the second, one to the left the first.
            if (joint)
                hit = direction.x > 0 ? (joint->lo > hit->lo ? joint : hit) : (joint->lo > hit->lo ? hit : joint);
            if (hit) {
                EnterNeighbour(hit->neighbour, top);
                return true;
            }
            // Walls come after the shared runs, so a point on the border of both passes through.
            // The wall is cut to its piece, because a slide has to notice where the next opening
            // begins.
            for (u32 i = 0; i < n; i++) {
                const EdgePiece& p = pieces[i];
                if (p.neighbour || x < p.lo || x > p.hi) continue;
                float y = top ? t->topY : t->bottomY;
                if (top) SetWall({p.lo, y}, {p.hi, y}, kTop);
                else SetWall({p.hi, y}, {p.lo, y}, kBottom);
                return false;
            }
            // Outside the edge's own range (a clamped exit point always lies on it).
            float y = top ? t->topY : t->bottomY;
            if (top) SetWall({t->topLeftX, y}, {t->topRightX, y}, kTop);
            else SetWall({t->bottomRightX, y}, {t->bottomLeftX, y}, kBottom);
            return false;
        }
        if (const PathPortal* portal = OpenPortal(t, plane, s)) {
            const PathPortal* partner = portal->partner;
            for (u32 i = 0; i < partner->trapezoidCount; i++) {
                const PathTrapezoid* m = partner->first[i];
                // The partner's side that faces this one.
                Vec2 a = s == kLeft ? Vec2{m->topRightX, m->topY} : Vec2{m->topLeftX, m->topY};
                Vec2 b = s == kLeft ? Vec2{m->bottomRightX, m->bottomY} : Vec2{m->bottomLeftX, m->bottomY};
                Vec2 e = b.Sub(a);
                float ee = e.x * e.x + e.y * e.y;
                // The position as a fraction of the facing side, with one percent of slack at both
                // ends. A gap between the partner's trapezoids leads on to the wall below.
                float u = ee > 0 ? ((position.x - a.x) * e.x + (position.y - a.y) * e.y) / ee : 0;
                if (u < -0.01f || u > 1.01f) continue;
                // Set before Push, which stores both. The portal is recorded even though the line
                // does not bend there.
                plane = partner->ownMap;
                trapezoid = m;
                Push();
                return true;
            }
        }
        if (s == kLeft) SetWall({t->bottomLeftX, t->bottomY}, {t->topLeftX, t->topY}, kLeft);
        else SetWall({t->topRightX, t->topY}, {t->bottomRightX, t->bottomY}, kRight);
        return false;
    }

    // 0 failed, 1 the move ended, 2 a wall stopped it.
    u32 MoveStraight() {
        exitSide = kNone;
        for (u32 i = 0;; i++) {
            if (i >= kLimit) {
                Report(kLimit);
                return 0;
            }
            u32 s;
            Vec2 point;
            float distance;
            if (!FindExit(&s, &point, &distance)) return 0;
            if (remaining >= distance) {
                position = point;
                remaining -= distance;
            } else {
                position = position.Add(direction.MulScalar(remaining));
                remaining = 0;
            }
            // Tested before crossing, so a move ending exactly on an edge stays in its trapezoid
            // and reports no wall.
            if (remaining == 0) break;
            if (!CrossExit(s)) {
                Push();
                return 2;
            }
            ComputeSides();
            exitSide = s;
        }
        // An end beyond the rectangle widened by 1024 is not stored, yet the move counts as ended.
        if (rect[0] - 1024 <= position.x && position.x < rect[2] + 1024 && rect[1] - 1024 <= position.y &&
            position.y < rect[3] + 1024)
            Push();
        return 1;
    }

    // The next side around the trapezoid when the wall ends at a corner.
    static u32 NextSide(u32 hand, u32 side, const PathTrapezoid* t) {
        // An edge shrunk to a point without a neighbour is skipped, so at the tip of a triangle
        // the walk goes from one side straight to the other. Hand 0 goes clockwise, hand 1 the
        // other way.
        bool flatTop = t->topRightX - t->topLeftX == 0 && !t->neighbours[0];
        bool flatBottom = t->bottomRightX - t->bottomLeftX == 0 && !t->neighbours[2];
        if (hand == 0) {
            switch (side) {
            case kTop: return kRight;
            case kRight: return flatBottom ? kLeft : kBottom;
            case kBottom: return kLeft;
            default: return flatTop ? kRight : kTop;
            }
        }
        switch (side) {
        case kTop: return kLeft;
        case kRight: return flatTop ? kLeft : kTop;
        case kBottom: return kRight;
        default: return flatBottom ? kRight : kBottom;
        }
    }

    // Finds the wall piece that continues the wall from the walker: 0 failed, 1 found (in
    // *piece), 2 the walk ends (a piece of nothing).
    u32 ResolveNext(Wall* piece) {
        *piece = wall;
        // For hand 0, say a top wall 0-3 ends at a shared run 3-7. The right side comes first, but
        // its ends are not at x = 3, so the table sends the search back to the top edge. There run
        // 3-7 leads into the neighbour above, whose left side starts at x = 3 and becomes the new
        // wall. The walker's own state stays untouched meanwhile.
        piece->side = NextSide(wall.hand, wall.side, wall.trapezoid);
        for (u32 i = 0; i < kResolveLimit; i++) {
            const PathTrapezoid* t = piece->trapezoid;
            if (!t) return 2;
            u32 s = piece->side;
            bool found = false;
            if (s == kTop || s == kBottom) {
                bool top = s == kTop;
                EdgePiece pieces[5];
                u32 n = EdgePieces(t, top, pieces);
                // Sliding goes along the piece's own direction for hand 0: right on a top edge,
                // left on a bottom edge.
                bool rightwards = (top ? 0u : 1u) == piece->hand;
                float x = position.x;
                const EdgePiece* hit = nullptr;
                for (u32 k = 0; k < n; k++) {
                    const EdgePiece& p = pieces[k];
                    if (x < p.lo || x > p.hi) continue;
                    if (!hit || (rightwards ? p.lo > hit->lo : p.lo < hit->lo)) hit = &p;
                }
                if (!hit) {
                    // Off the edge: the nearer end piece.
                    hit = x < pieces[0].lo ? &pieces[0] : &pieces[n - 1];
                }
                if (hit->neighbour) {
                    piece->trapezoid = hit->neighbour;
                    piece->side = kNeighbourSide[piece->hand][s];
                    continue;
                }
                float y = top ? t->topY : t->bottomY;
                piece->start = top ? Vec2{hit->lo, y} : Vec2{hit->hi, y};
                piece->end = top ? Vec2{hit->hi, y} : Vec2{hit->lo, y};
                found = true;
            } else {
                Vec2 a = s == kLeft ? Vec2{t->bottomLeftX, t->bottomY} : Vec2{t->topRightX, t->topY};
                Vec2 b = s == kLeft ? Vec2{t->topLeftX, t->topY} : Vec2{t->bottomRightX, t->bottomY};
                auto at = [&](const Vec2& e) {
                    return fabsf(position.x - e.x) <= 0.01f && fabsf(position.y - e.y) <= 0.01f;
                };
                if (!at(a) && !at(b)) {
                    piece->side = kNeighbourSide[piece->hand][s];
                    continue;
                }
                if (const PathPortal* portal = OpenPortal(t, piece->plane, s)) {
                    const PathPortal* partner = portal->partner;
                    const PathTrapezoid* chosen = nullptr;
                    const PathTrapezoid* level = nullptr;
                    // True when the slide goes down this side. A partner trapezoid whose bottom is
                    // level with the walker is then taken on sight; otherwise it is held back in
                    // case one with a lower bottom follows.
                    bool atOnce = (s == kLeft && piece->hand == 1) || (s == kRight && piece->hand == 0);
                    for (u32 k = 0; k < partner->trapezoidCount; k++) {
                        const PathTrapezoid* m = partner->first[k];
                        if (m->bottomY == position.y) {
                            if (atOnce) {
                                chosen = m;
                                break;
                            }
                            level = m;
                        } else if (m->bottomY < position.y) {
                            chosen = m;
                            break;
                        }
                    }
                    if (!chosen) chosen = level;
                    if (chosen) {
                        piece->trapezoid = chosen;
                        piece->plane = partner->ownMap;
                        continue;
                    }
                }
                piece->start = a;
                piece->end = b;
                found = true;
            }
            if (found) {
                piece->vector = piece->end.Sub(piece->start);
                if (piece->vector.x == 0 && piece->vector.y == 0) {
                    // A piece of no length: the walk goes on from it.
                    piece->side = NextSide(piece->hand, piece->side, piece->trapezoid);
                    continue;
                }
                return 1;
            }
        }
        Report(kResolveLimit);
        return 0;
    }

    // 0 failed; 1 the trace ended (the distance used up or a stop); 2 the walker left the
    // wall and goes straight on.
    u32 Slide() {
        for (u32 i = 0;; i++) {
            if (i >= kLimit) {
                Report(kLimit);
                return 0;
            }
            // Along the wall towards its end (hand 0) or its start (hand 1), with the part of the
            // move that runs along the wall.
            Vec2 target = wall.hand == 0 ? wall.end : wall.start;
            Vec2 d = target.Sub(position);
            float reach = sqrtf(d.x * d.x + d.y * d.y);
            Vec2 along;
            MathNormalize2(&along, wall.hand == 0 ? wall.vector : wall.vector.MulScalar(-1));
            // share is the cosine between move and wall, and a way along the wall costs its length
            // divided by share. With 10 left and share 0.5, a corner 3 away costs 6 and leaves 4;
            // one 8 away is not reached and the walker ends after 5.
            float share = fabsf(along.x * direction.x + along.y * direction.y);
            if (share > 0 && remaining * share >= reach) {
                position = target;
                remaining -= reach / share;
                if (remaining < 0) remaining = 0;
            } else {
                position = position.Add(along.MulScalar(remaining * share));
                remaining = 0;
            }
            if (remaining == 0) {
                Push();
                return 1;
            }
            Wall piece;
            u32 r = ResolveNext(&piece);
            if (r == 0) return 0;
            if (r == 2) {
                remaining = 0;
                Push();
                return 1;
            }
            // Keep sliding, leave the wall, or stop.
            bool keep;
            bool stop = false;
            Vec2 w = piece.vector;
            // Too short to give a reliable direction, so it is followed without the tests below.
            if (w.x * w.x + w.y * w.y < 0.0001f) {
                keep = true;
            } else {
                MathNormalize2(&w, w);
                // A negative cross product means the move leads inside, off the wall. For a right
                // side, (0, -1): (-0.6, 0.8) gives -0.6 and leaves; (0.8, -0.6) gives 0.8 with a
                // dot of 0.6, so hand 0 slides on; (0.6, 0.8) gives 0.6 with a dot of -0.8 and
                // stops.
                if (w.x * direction.y - w.y * direction.x < 0) {
                    keep = false;
                } else {
                    float dot = w.x * direction.x + w.y * direction.y;
                    if (piece.hand == 1) dot = -dot;
                    if (dot >= 0) {
                        // A wall on another map is not followed; the walker takes over the new
                        // plane and the straight run starts again.
                        keep = piece.plane == plane;
                    } else {
                        keep = false;
                        stop = true;
                    }
                }
            }
            if (keep) {
                Vec2 v = wall.vector, nw = piece.vector;
                plane = piece.plane;
                trapezoid = piece.trapezoid;
                if (v.x * nw.y > v.y * nw.x) Push();
                wall = piece;
                continue;
            }
            plane = piece.plane;
            trapezoid = piece.trapezoid;
            Push();
            if (stop) {
                remaining = 0;
                return 1;
            }
            // The slide changed trapezoid without refreshing sides, which MoveStraight reads next.
            ComputeSides();
            return 2;
        }
    }

    bool Run(u32 mode) {
        if (mode == 1) return MoveStraight() != 0;
        const PathTrapezoid* previous = nullptr;
        for (u32 i = 0; i < kLimit; i++) {
            u32 r = MoveStraight();
            if (r == 0) return false;
            if (remaining == 0) return true;
            // Two runs in a row stopped in the same trapezoid: without this test, run and slide
            // could alternate until the limit fails the trace.
            if (trapezoid == previous) {
                remaining = 0;
                return true;
            }
            previous = trapezoid;
            r = Slide();
            if (r == 0) return false;
            if (remaining == 0) return true;
        }
        Report(kLimit);
        return false;
    }
};

}  // namespace

void PathDirTraceRun(PathContext* context, const MapPoint* start, Vec2 direction, float distance, u32 mode,
                     u32 maxPoints, u32* count, MapPoint* points) {
    *count = 0;
    MapPoint located;
    const PathTrapezoid* t = PathLocatePoint(context, start, &located);
    if (!t) return;
    // Near-axis directions are tilted so that both components are non-zero and no upright or level
    // side is parallel to the move. y becomes 0.001 even from -0.0005, and a zero vector turns
    // into a move to the left.
    if (fabsf(direction.y) < 0.001f) {
        direction.x = direction.x <= 0 ? -0.999999f : 0.999999f;
        direction.y = 0.001f;
    } else if (fabsf(direction.x) < 0.001f) {
        direction.x = 0.001f;
        direction.y = direction.y < 0 ? -0.999999f : 0.999999f;
    }
    Trace trace;
    trace.c = context;
    trace.wall = {};
    trace.remaining = distance;
    trace.direction = direction;
    trace.exitSide = kNone;
    trace.plane = located.plane;
    trace.out = points;
    trace.count = 0;
    trace.limit = maxPoints;
    trace.start = *start;
    trace.position = {located.x, located.y};
    trace.trapezoid = t;
    PathCurrentRect(trace.rect);
    trace.ComputeSides();
    // A failed trace leaves count at 0, whatever was already written to points.
    if (!trace.Run(mode)) return;
    *count = trace.count;
}
