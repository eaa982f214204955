// Strokes on the compass: the local player's stroke recorded from the mouse and sent in batches
// of map points, the strokes of other party members replayed point by point, a route laid by
// the game view, all fading within five seconds and drawn each frame as smooth ribbons.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Gm/Compass/CompassInt.h"
#include "Gr/GrDyn.h"

namespace {

const char kSrc[] = "CompassCanvas";

enum : u32 {
    ROUTE = 0xFFFFFFFF,
    // A mouse move within this time of the last recorded point overwrites that point instead of
    // adding one. RemotePoints uses the same figure as the gap between replayed points.
    MERGE_MS = 25,
    SEND_MS = 250,
    MAX_SEND = 16,
    // The strokes' vertices are indexed in 16 bits: a frame draws at most this many, the
    // strokes that fit first (a flood of remote points waits for older points to fade).
    MAX_VERTICES = 65536,
};
const u32 kWhite = 0xFFFFFFFFu, kRouteColour = 0xFFFFFF20u, kPingColour = 0xFFFF0000u;

struct Vertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

struct Pt {
    float x, y;
};
Pt operator+(Pt a, Pt b) { return Pt{a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return Pt{a.x - b.x, a.y - b.y}; }
Pt operator*(float k, Pt a) { return Pt{k * a.x, k * a.y}; }

// The unit tangent along v, turned to keep with the previous one (kept when v has no length).
Pt Tangent(Pt v, Pt* previous) {
    const float l = sqrtf(v.x * v.x + v.y * v.y);
    Pt t = l > 0 ? Pt{v.x / l, v.y / l} : *previous;
    // Pair puts its left and right vertices by the sign of t, so without this turn a stroke that
    // doubles back would swap sides and the ribbon would cross itself.
    if (t.x * previous->x + t.y * previous->y < 0) t = Pt{-t.x, -t.y};
    *previous = t;
    return t;
}

// Appends a stroke to the frame's shared buffers pair by pair and joins each pair to the one
// before with two triangles. UpdateStrokes makes a new Ribbon per stroke, so that first keeps a
// stroke's opening pair from being joined to the end of the previous stroke.
struct Ribbon {
    std::vector<Vertex>* vertices;
    std::vector<u16>* indices;
    void Pair(Pt p, Pt t, u32 colour, float v) {
        // t turned a quarter circle. With t of unit length each edge lies 1.92 from the middle
        // line, so the ribbon is 3.84 wide.
        const Pt o = 1.92f * Pt{-t.y, t.x};
        const u32 a = (u32)vertices->size();
        const Pt l = p - o, r = p + o;
        vertices->push_back(Vertex{l.x, l.y, 0, colour, 0, v});
        vertices->push_back(Vertex{r.x, r.y, 0, colour, 0.5f, v});
        if (a < 2 || first) {
            first = false;
            return;
        }
        // b is the left vertex of the previous pair. With a = 4 the indices are 2, 4, 3 and 3, 4,
        // 5. The narrowing to u16 holds because UpdateStrokes keeps the frame within MAX_VERTICES.
        const u32 b = a - 2;
        for (u32 k : {b, b + 2, b + 1, b + 1, b + 2, b + 3}) indices->push_back((u16)k);
    }
    bool first = true;
};

}  // namespace

// Makes an empty stroke under the key (owner, id) and puts it in the table, which holds it until
// FreeStroke. There is no check for an existing key here: callers look it up, free the old stroke
// or take an unused id first.
CompassStroke* CompassCanvas::NewStroke(u32 owner, u32 id, u32 colour) {
    CompassStroke* s = new CompassStroke;
    s->key.words[0] = owner, s->key.words[1] = id;
    s->colour = colour;
    HashLinks::Init(&s->node);
    strokes_.Add(s, HashKey8::HashOf(s->key));
    return s;
}

void CompassCanvas::FreeStroke(CompassStroke* s) {
    strokes_.Remove(s);
    // Owner 0 is the local player, whose ids come from Press and return to its queue. Remote ids
    // are chosen by the sender and are not recycled. The key has to be read before the delete.
    if (s->key.words[0] == 0) freeIds_.push_back(s->key.words[1]);
    delete s;
}

const CompassStroke* CompassCanvas::FindStroke(u32 owner, u32 id) const {
    HashKey8::Arg key{{owner, id}};
    return strokes_.Find(key);
}

u32 CompassCanvas::StrokeCount() const {
    u32 n = 0;
    for (CompassStroke* s = strokes_.First(); s; s = strokes_.allItems.Next(s)) n++;
    return n;
}

// Queued points carry no stroke id: Send puts the whole queue under current_, so the queue may
// hold points of one stroke only.
void CompassCanvas::Queue(float x, float y) { outgoing_.push_back({CompassMapUnit(x), CompassMapUnit(y)}); }

void CompassCanvas::Send() {
    // The request carries at most 16 points: more go in further requests.
    for (size_t at = 0; at < outgoing_.size(); at += MAX_SEND) {
        i32 pairs[MAX_SEND][2];
        // With 20 points queued the first pass sends 16 and the second the remaining 4.
        const u32 count = (u32)std::min<size_t>(MAX_SEND, outgoing_.size() - at);
        for (u32 i = 0; i < count; i++) pairs[i][0] = outgoing_[at + i].first, pairs[i][1] = outgoing_[at + i].second;
        ChCliSend31(current_, count, pairs);
    }
    outgoing_.clear();
}

void CompassCanvas::Press(float x, float y) {
    // Points of the last stroke still wait to be sent under current_. A new stroke would change
    // current_ and they would go out under the wrong id, so the press is ignored until the queue
    // has been sent.
    if (!outgoing_.empty()) return;
    u32 id;
    if (!freeIds_.empty()) {
        // Ids are reused in the order they were freed; a new number is taken only when none is
        // free.
        id = freeIds_.front();
        freeIds_.pop_front();
    } else {
        id = nextId_++;
    }
    CompassStroke* s = NewStroke(0, id, kWhite);
    float w[2];
    ToWorld(x, y, w);
    // The first point is the fixed start, the second the loose end that Move drags along. Neither
    // is queued yet, because a click must send a single point.
    s->points.push_back(CompassStrokePoint{0, 0, w[0], w[1]});
    s->points.push_back(CompassStrokePoint{0, 0, w[0], w[1]});
    lastPointTime_ = CompassNow();
    drawing_ = 1;
    current_ = id;
}

void CompassCanvas::Move(float x, float y) {
    if (!drawing_) return;
    HashKey8::Arg key{{0, current_}};
    CompassStroke* s = strokes_.Find(key);
    if (!s) return;
    float w[2];
    ToWorld(x, y, w);
    const u32 now = CompassNow();
    // Unsigned subtraction, so the test also holds when the clock wraps. A move exactly 25 ms
    // after the last point still overwrites it.
    if (now - lastPointTime_ > MERGE_MS) {
        lastPointTime_ = now;
        // The first added point shows that this is a drag and no click, so the start held back by
        // Press is queued ahead of it.
        if (outgoing_.empty() && s->points.size() == 2) Queue(s->points[0].x, s->points[0].y);
        s->points.push_back(CompassStrokePoint{0, 0, w[0], w[1]});
        Queue(w[0], w[1]);
    } else {
        s->points.back() = CompassStrokePoint{0, 0, w[0], w[1]};
    }
}

void CompassCanvas::Release(float x, float y) {
    if (!drawing_) return;
    drawing_ = 0;
    HashKey8::Arg key{{0, current_}};
    // A stroke whose points have all faded is freed by UpdateStrokes even while the button is
    // down. The lookup then finds nothing, and drawing_ has already been cleared.
    CompassStroke* s = strokes_.Find(key);
    if (!s) return;
    float w[2];
    ToWorld(x, y, w);
    s->points.back() = CompassStrokePoint{0, 0, w[0], w[1]};
    Queue(w[0], w[1]);
    // No point was added by Move, so only the release point is in the queue. It stays there after
    // FreeStroke has given the id back, and the test in Press keeps that id from being reused
    // before the point is sent.
    if (s->points.size() <= 2 && outgoing_.size() == 1) {
        // A click: a ping here, the one point for the others.
        PointPing(w[0], w[1], kPingColour);
        FreeStroke(s);
    }
}

void CompassCanvas::RemotePoints(u32 sender, u32 stroke, u32 count, const i32 (*points)[2]) {
    if (count > MAX_SEND || (count && !points)) {
        LogPrintf(2, "Compass: a stroke of %u points from %u refused", count, sender);
        return;
    }
    // Owner 0 is the local player's and 0xFFFFFFFF the route's: a remote stroke under either
    // would take over their strokes (and a freed one would hand its id to the local player).
    if (sender == 0 || sender == ROUTE) {
        LogPrintf(2, "Compass: a stroke from sender %u refused: no party member has that number", sender);
        return;
    }
    HashKey8::Arg key{{sender, stroke}};
    CompassStroke* s = strokes_.Find(key);
    // The counterpart of the click in Release: one point for an unknown stroke is a ping. One
    // point for a known stroke falls through and extends it.
    if (!s && count == 1) {
        PointPing((float)points[0][0] * 96, (float)points[0][1] * 96, kPingColour);
        return;
    }
    if (!s) s = NewStroke(sender, stroke, kWhite);
    const u32 now = CompassNow();
    // The points of a batch become visible one after another, 25 ms apart: a batch of 16 plays
    // over 400 ms. Their age runs from arrival, not from the moment they appear.
    for (u32 i = 0; i < count; i++)
        s->points.push_back(
            CompassStrokePoint{now + MERGE_MS * (i + 1), 0, (float)points[i][0] * 96, (float)points[i][1] * 96});
}

void CompassCanvas::Route(u32 count, const float* points) {
    HashKey8::Arg key{{ROUTE, ROUTE}};
    // There is one route at a time, so the old one goes first; a count of zero or a null pointer
    // therefore just clears it.
    if (CompassStroke* old = strokes_.Find(key)) FreeStroke(old);
    if (!count || !points) return;
    CompassStroke* s = NewStroke(ROUTE, ROUTE, kRouteColour);
    const u32 now = CompassNow();
    // Each point takes four floats in the input, of which the first two are used. A time of now
    // means no delay, so the whole route shows at once and fades together.
    for (u32 i = 0; i < count; i++) s->points.push_back(CompassStrokePoint{now, 0, points[4 * i], points[4 * i + 1]});
}

void CompassCanvas::UpdateStrokes(u32 elapsed) {
    if (elapsed < countdown_) {
        countdown_ -= elapsed;
    } else {
        countdown_ = SEND_MS - countdown_;
        if (!outgoing_.empty()) Send();
    }
    const float dt = (float)elapsed / 1000;
    const u32 now = CompassNow();
    const float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1], s = fminf(w, h);
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    bool capped = false;
    for (CompassStroke* stroke = strokes_.First(); stroke;) {
        // Taken before the body runs, since FreeStroke may delete the current stroke.
        CompassStroke* next = strokes_.allItems.Next(stroke);
        std::vector<CompassStrokePoint>& pts = stroke->points;
        std::vector<Pt> disc;
        std::vector<float> alphas;
        size_t expired = 0;
        for (size_t i = 0; i < pts.size(); i++) {
            CompassStrokePoint& p = pts[i];
            p.age += dt;
            // The order holds because new points start at age 0 behind the others, all ages grow
            // by the same dt, and Move and Release replace only the last point.
            if (p.age > 5) {
                // Points are appended oldest first, so expired points lead.
                ED_ASSERT(i == expired, kSrc, ED_LINE(1276));
                expired++;
                continue;
            }
            // Turns the offset from the centre by h_ and scales it to the disc, whose middle is 0.
            // With h_ = (0, 1) nothing is turned.
            float rx = ((p.x - centre_[0]) * h_[1] - (p.y - centre_[1]) * h_[0]) * kCompassScale;
            float ry = ((p.x - centre_[0]) * h_[0] + (p.y - centre_[1]) * h_[1]) * kCompassScale;
            const float r = sqrtf(rx * rx + ry * ry);
            // A point out of reach is pulled in along its direction, so the stroke runs along the
            // inner circle instead of leaving the disc.
            if (r > kCompassInner) rx *= kCompassInner / r, ry *= kCompassInner / r;
            disc.push_back(Pt{(rx + 0.5f) * s, (ry + 0.5f) * s});
            // A point not yet due fades in over its last 25 ms: 10 ms ahead gives 0.6, and more
            // than 25 ms ahead is negative and cut to 0. Otherwise age rules: 0.75 at 2.5 seconds,
            // 0 at 5. The signed cast keeps the comparison right when the clock wraps.
            float a = p.time && (i32)(p.time - now) > 0 ? 1 - (float)(p.time - now) * 0.04f
                                                        : 1 - (p.age * 0.2f) * (p.age * 0.2f);
            alphas.push_back(a < 0 ? 0 : a);
        }
        pts.erase(pts.begin(), pts.begin() + (long)expired);
        if (pts.empty()) {
            FreeStroke(stroke);
            stroke = next;
            continue;
        }
        ED_ASSERT(disc.size() == alphas.size(), kSrc, ED_LINE(1340));
        // A stroke of n points takes 8 n - 6 vertices; one that does not fit in what is left
        // draws its oldest points that do.
        const u32 room = (u32)(MAX_VERTICES - vertices.size());
        // With room for 20 vertices n is 3, which takes 18. With room for 6 n is 1, and a single
        // point draws nothing.
        const u32 n = std::min((u32)disc.size(), (room + 6) / 8);
        if (n < disc.size()) capped = true;
        if (n >= 2) {
            Ribbon ribbon{&vertices, &indices};
            Pt previous{1, 0};
            bool first = true;
            for (u32 i = 0; i < n; i++) {
                const u32 colour = (u32)floorf(alphas[i] * 255) << 24 | (stroke->colour & 0xFFFFFFu);
                // The neighbours on both sides of the segment P1 to P2. At the ends of the stroke
                // the nearest point stands in for the missing one.
                const Pt P0 = disc[i ? i - 1 : i], P1 = disc[i], P2 = i + 1 < n ? disc[i + 1] : P1;
                const Pt P3 = i + 2 < n ? disc[i + 2] : P2;
                // U, S and R are the coefficients of a Catmull-Rom curve P1 + tU + t²S + t³R. It
                // passes through P1 at t = 0 and P2 at t = 1, so the ribbon meets every recorded
                // point it draws.
                const Pt U = 0.5f * (P2 - P0);
                const Pt S = P0 - 2.5f * P1 + 2 * P2 - 0.5f * P3;
                const Pt R = 0.5f * (P3 - P0 + 3 * P1 - 3 * P2);
                // Seeds the direction with the stroke's own start, so that Tangent does not turn
                // the first pair round. Two equal first points give no direction and fall back to
                // the x axis.
                if (first) previous = U.x || U.y ? U : Pt{1, 0};
                first = false;
                const Pt T = Tangent(U, &previous);
                // The texture's v runs 0 at the start, 0.25 along the body and 0.5 at the end, so
                // the picture's two ends serve as the caps.
                ribbon.Pair(P1, T, colour, i == 0 ? 0 : i == n - 1 ? 0.5f : 0.25f);
                if (i + 1 >= n) continue;
                for (float t : {0.25f, 0.5f, 0.75f}) {
                    Pt q = P1 + t * (U + t * (S + t * R));
                    const Pt c{0.5f * s, 0.5f * s};
                    const Pt d = q - c;
                    const float l = sqrtf(d.x * d.x + d.y * d.y), limit = kCompassInner * w;
                    // The curve can bulge past the circle even when both its points lie within it,
                    // so the points in between are pulled back too.
                    if (l > limit) q = c + (limit / l) * d;
                    // The tangent is the curve's derivative at t. The three points in between keep
                    // the colour of P1, so the change of alpha falls in the last quarter of the
                    // segment.
                    ribbon.Pair(q, Tangent(U + 2 * t * S + 3 * t * t * R, &previous), colour, 0.25f);
                }
            }
        }
        stroke = next;
    }
    // Logged only when the limit is first reached, not on every frame it lasts.
    if (capped && !capped_)
        LogPrintf(2, "Compass: more stroke points than a frame draws (%u vertices): the newest wait", MAX_VERTICES);
    capped_ = capped;
    vertexCount_ = (u32)vertices.size();
    // The set is rewritten on every call, with no vertices when no stroke is left, so that old
    // ribbons do not stay on screen.
    void* out = GrDynasetLockVertices(strokeSet_, vertexCount_);
    if (vertexCount_) memcpy(out, vertices.data(), vertices.size() * sizeof(Vertex));
    const GrVec3 zero{0, 0, 0}, lo{0, 0, 0}, hi{256, 256, 256};
    GrDynasetUnlockVertices(strokeSet_, vertexCount_ ? &lo : &zero, vertexCount_ ? &hi : &zero);
    GrDynasetSetIndices(strokeSet_, (u32)indices.size(), indices.data());
}
