// Placement: the deferred layout pass, the frame, client and clip rectangles, measuring, hit
// testing, point conversion, the pixel grid and the rectangle placement helpers.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
// Works out where frames lie, from their placements and their parents' rectangles, with y growing
// upward. Setters change a placement or a limit and queue the frame; FrLayoutPass then takes
// frames from the front until the queue is empty, computes each rectangle, applies it and arranges
// the content. A changed client or clip rectangle queues the children, so changes run from parent
// to child. Sizes left at 0 come from the form or from measuring. The g_sizing stack shows which
// frame is asking for a measurement, so that frame can be arranged again when the measured content
// changes.
#define FR_FAIL() EdAssertFail("", "FrRect", __LINE__)

namespace {

// Holds bare pointers: FrRectRelease must take a frame out before it is freed. Each frame keeps
// its place in queueAt, which a list leaves good when others go.
std::list<FrameRecord*> g_queue;
// The frames handling their arrangement or measurement right now, innermost last.
std::vector<HFrame> g_sizing;

// Marks `r` as sizing for the life of the scope; the frame may go away meanwhile.
class SizingScope {
public:
    explicit SizingScope(FrameRecord* r) { g_sizing.push_back(r->handle); }
    ~SizingScope() { g_sizing.pop_back(); }
    // A copy would pop g_sizing twice.
    SizingScope(const SizingScope&) = delete;
    SizingScope& operator=(const SizingScope&) = delete;
};

bool Sizing(HFrame frame) { return std::find(g_sizing.begin(), g_sizing.end(), frame) != g_sizing.end(); }

// A frame measured while another arranges or measures itself lends that frame its size.
void NoteMeasurer(FrameRecord* r) {
    // A frame that measures itself isn't its own measurer. Just the latest measurer is kept.
    if (!g_sizing.empty() && g_sizing.back() != r->handle) r->rect.measuredBy = g_sizing.back();
}

// The frames that used the frame's measured size arrange again, and so on up through the
// frames whose own measured size was used: a text whose words or font come late reaches the
// same places as one that was there at the first arrangement. A frame still arranging or
// measuring itself is left alone; what it measures from now on is already the new size.
// The outermost is queued first: its arrangement places the inner ones at their new size
// before they arrange.
void TellMeasurers(FrameRecord* r) {
    std::vector<FrameRecord*> chain;
    HFrame by = r->rect.measuredBy;
    r->rect.measuredBy = 0;
    while (by && FrIsValid(by) && !Sizing(by)) {
        FrameRecord* m = FrResolve(by);
        chain.push_back(m);
        by = m->rect.measuredBy;
        // Cleared on the way up, so links that form a ring end the walk; the next measuring sets
        // them again.
        m->rect.measuredBy = 0;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        FrSetStateFlags(*it, FR_STATE_LAYOUT_DIRTY, 0, 0);
        FrRectQueue(*it);
    }
}

// Smaller changes count as none, so rounding noise doesn't queue the children again and again.
const float kTolerance = 0.1f;

FrSize Extent() {
    FrSize e;
    FrGetScreenExtent(&e);
    return e;
}

FrRect ExtentRect() {
    FrSize e = Extent();
    return FrRect{0, 0, e.w, e.h};
}

float Width(const FrRect& r) { return r.x1 - r.x0; }
float Height(const FrRect& r) { return r.y1 - r.y0; }

bool Differs(const FrRect& a, const FrRect& b) {
    return std::fabs(a.x0 - b.x0) >= kTolerance || std::fabs(a.y0 - b.y0) >= kTolerance ||
           std::fabs(a.x1 - b.x1) >= kTolerance || std::fabs(a.y1 - b.y1) >= kTolerance;
}

// Such frames are clipped by the screen, not by a parent.
bool LiftedOut(const FrameRecord* r) { return !r->rel.parent || (r->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY)); }

FrSize ParentClientSize(const FrameRecord* r) {
    if (!r->rel.parent) return Extent();
    const FrRect& c = r->rel.parent->rect.client;
    return FrSize{Width(c), Height(c)};
}

// One axis of the placement rectangle: (low, high) from the two values and the two anchors.
void Axis(bool lowAnchor, bool highAnchor, float v1, float v2, float extent, float* lo, float* hi) {
    // For an extent of 100: both anchors with 10 and 20 give 10 to 80; low with 10 and 30 gives 10
    // to 30; high with 30 and 10 gives 70 to 90; none with 20 and 20 gives 30 to 70. If the ends
    // cross, the size is 0 at the high end, and Compute finds one by other means.
    float a, b;
    if (lowAnchor && highAnchor) {
        a = v1;
        // In a parent too small for both distances the rectangle is empty at v1.
        b = std::max(v1, extent - v2);
    } else if (lowAnchor) {
        a = v1;
        b = v2;
    } else if (highAnchor) {
        a = extent - v1;
        b = extent - v2;
    } else {
        a = extent / 2 - v1;
        b = extent / 2 + v2;
    }
    *lo = std::min(a, b);
    *hi = b;
}

FrRect PlacementRect(const FrPlacement& p, FrSize parent) {
    // Bits 0x2 and 0x8 anchor to the left and right, 0x4 and 0x10 to the bottom and top. So 6 is
    // bottom left and 0x12 top left.
    FrRect r;
    Axis(p.flags & 0x2, p.flags & 0x8, p.x1, p.x2, parent.w, &r.x0, &r.x1);
    Axis(p.flags & 0x4, p.flags & 0x10, p.y1, p.y2, parent.h, &r.y0, &r.y1);
    return r;
}

FrRect Insets(FrameRecord* r) {
    // A frame that doesn't answer has no insets. The handler can destroy the frame, so Apply and
    // Measure check the handle afterwards.
    float in[4] = {0, 0, 0, 0};
    FrMsgSend(r, FR_MSG_INSETS, nullptr, in);
    return FrRect{in[0], in[1], in[2], in[3]};
}

// The frame rectangle shrunk by insets; an edge never crosses the opposite one.
FrRect Shrink(const FrRect& f, const FrRect& in) {
    FrRect c;
    c.x0 = f.x0 + in.x0;
    c.x1 = f.x1 - in.x1;
    if (c.x0 > f.x1) c.x0 = f.x1;
    // A frame from 0 to 10 with insets 8 and 6 gives 8 to 4, which becomes an empty 8 to 8.
    if (c.x1 < c.x0) c.x1 = c.x0;
    c.y0 = f.y0 + in.y0;
    c.y1 = f.y1 - in.y1;
    if (c.y0 > f.y1) c.y0 = f.y1;
    if (c.y1 < c.y0) c.y1 = c.y0;
    return c;
}

// Rectangles that just touch, as 0 to 10 and 10 to 20, don't overlap.
bool Overlaps(const FrRect& a, const FrRect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

FrRect Intersect(const FrRect& a, const FrRect& b) {
    FrRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // Rectangles that lie apart give an empty one, not an inverted one: 0 to 10 and 20 to 30 give
    // 20 to 20.
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

void QueueChildren(FrameRecord* r) {
    for (FrameRecord* c : r->rel.created) FrRectQueue(c);
}

FrSize Measure(FrameRecord* r, FrSize available);

FrRect Compute(FrameRecord* r) {
    FrameRecord* parent = r->rel.parent;
    if (!parent) return ExtentRect();
    if (r->style & 0x80) return parent->rect.client;
    FrSize P = ParentClientSize(r);
    const FrPlacement& p = r->rect.placement;
    FrRect pr = PlacementRect(p, P);
    float w = Width(pr), h = Height(pr);
    // An axis with size 0 is automatic: the form is asked first, then Measure, and each fills only
    // an axis still at 0.
    if (w == 0 || h == 0) {
        FrSize fs = FrFormSize(r, FrSize{std::round(P.w), std::round(P.h)});
        if (w == 0) w = fs.w;
        if (h == 0) h = fs.h;
    }
    if (w == 0 || h == 0) {
        FrSize e = Extent();
        HFrame handle = r->handle;
        FrSize m = Measure(r, FrSize{w != 0 ? w : e.w, h != 0 ? h : e.h});
        // The empty result is dropped by FrLayoutPass, which checks the handle too.
        if (!FrIsValid(handle)) return FrRect{};
        if (w == 0) w = m.w;
        if (h == 0) h = m.h;
    }
    FrIntSize min;
    FrGetMinSize(&min, r->handle);
    w = std::max(w, (float)min.w);
    h = std::max(h, (float)min.h);
    float x, y;
    if (p.flags & 0x1) {
        if (FrFormHasControl(r)) {
            const FrRect& pc = parent->rect.client;
            FrSize e = Extent();
            FrPoint origin{std::round(pc.x0), std::round(e.h - pc.y1)};
            FrPoint fp =
                FrFormPos(r, origin, FrSize{std::round(P.w), std::round(P.h)}, FrSize{std::round(w), std::round(h)});
            x = fp.x;
            // The form counts y from the top: in a parent 600 high, form y 100 and height 50 give
            // 450.
            y = P.h - fp.y - h;
        } else {
            x = y = 0;
        }
    } else {
        x = pr.x0;
        y = pr.y0;
        // With equal values pr.y0 is the top edge, so the frame must hang down from it: 580 with a
        // found height of 100 starts at 480.
        if ((p.flags & 0x10) && Height(pr) == 0) y -= h;
    }
    // Both style bits together centre the frame on the screen and override the position found
    // above.
    if ((r->style & 0x30) == 0x30) {
        FrSize e = Extent();
        x = (e.w - w) / 2;
        y = (e.h - h) / 2;
    } else {
        x += parent->rect.offsetX + parent->rect.client.x0;
        y += parent->rect.offsetY + parent->rect.client.y0;
    }
    FrRect out{x, y, x + w, y + h};
    if (out.x1 < out.x0) std::swap(out.x0, out.x1);
    if (out.y1 < out.y0) std::swap(out.y0, out.y1);
    return out;
}

// Returns false when the frame went away.
bool Apply(FrameRecord* r, FrRect R) {
    HFrame handle = r->handle;
    FrRectPart& rp = r->rect;
    if (r->style & FR_STYLE_POPUP) {
        FrSize e = Extent();
        if (Width(R) > e.w) R.x1 = R.x0 + e.w;
        if (Height(R) > e.h) R.y1 = R.y0 + e.h;
        // An oversized frame was cut to the screen above, so a shift is enough here: 700 to 900 on
        // an 800 wide screen becomes 600 to 800.
        if (R.x1 > e.w) R.x0 -= R.x1 - e.w, R.x1 = e.w;
        if (R.x0 < 0) R.x1 -= R.x0, R.x0 = 0;
        if (R.y1 > e.h) R.y0 -= R.y1 - e.h, R.y1 = e.h;
        if (R.y0 < 0) R.y1 -= R.y0, R.y0 = 0;
    }
    bool frameChanged = Differs(R, rp.frame);
    const FrRect oldFrame = rp.frame;
    if (frameChanged) rp.frame = R;
    if (Overlaps(R, FrParentClipOnGrid(r))) FrSetStateFlags(r, 0, FR_STATE_CLIPPED, 0);
    else FrSetStateFlags(r, FR_STATE_CLIPPED, 0, 0);
    FrRect in = Insets(r);
    if (!FrIsValid(handle)) return false;
    FrRect client = Shrink(rp.frame, in);
    bool clientChanged = Differs(client, rp.client);
    const FrRect oldClient = rp.client;
    if (clientChanged) rp.client = client;
    FrRect clip;
    // This clip is for the children: a plain frame passes its parent's on, so a child may reach
    // outside it; style 0x40 or a child offset cuts it to the client.
    if (LiftedOut(r)) clip = ExtentRect();
    else if ((r->style & 0x40) || (r->state & FR_STATE_CHILD_OFFSET))
        clip = Intersect(r->rel.parent->rect.clip, rp.client);
    else clip = r->rel.parent->rect.clip;
    bool clipChanged = Differs(clip, rp.clip);
    if (clipChanged) rp.clip = clip;
    // Content: a new size redraws, a move or a new clip only moves the models.
    if (frameChanged || clientChanged || clipChanged) {
        bool resized = Width(rp.frame) != Width(oldFrame) || Height(rp.frame) != Height(oldFrame) ||
                       Width(rp.client) != Width(oldClient) || Height(rp.client) != Height(oldClient);
        FrContentInvalidate(r, resized ? 0 : 1, 0);
    }
    if (clientChanged || clipChanged) QueueChildren(r);
    if (clientChanged || (r->state & FR_STATE_LAYOUT_DIRTY)) {
        // Cleared before the message, so a new request from inside the handler survives.
        FrSetStateFlags(r, 0, FR_STATE_LAYOUT_DIRTY, 0);
        float msg[6] = {Width(rp.client),           Height(rp.client),          rp.frame.x0 - rp.client.x0,
                        rp.frame.y0 - rp.client.y0, rp.frame.x1 - rp.client.x0, rp.frame.y1 - rp.client.y0};
        {
            // Frames measured by the handler note this frame as their measurer.
            SizingScope sizing(r);
            FrMsgSend(r, FR_MSG_ARRANGE, msg, nullptr);
        }
        if (!FrIsValid(handle)) return false;
    }
    // A frame not placed yet gets the message even without a change; the root gets none.
    if (r->rel.parent && (frameChanged || !(r->state & FR_STATE_PLACED))) {
        const FrRect& pc = r->rel.parent->rect.client;
        float msg[6] = {rp.frame.x0 - pc.x0, rp.frame.y0 - pc.y0, Width(rp.frame),
                        Height(rp.frame),    Width(pc),           Height(pc)};
        FrMsgSend(r, FR_MSG_RECT_CHANGED, msg, nullptr);
        if (!FrIsValid(handle)) return false;
    }
    return true;
}

FrSize Measure(FrameRecord* r, FrSize available) {
    HFrame handle = r->handle;
    // Must come before the scope below: once this frame is innermost, the outer one that asked
    // would no longer be noted.
    NoteMeasurer(r);
    SizingScope sizing(r);
    FrIntSize min;
    FrGetMinSize(&min, handle);
    // Zero or less means no limit.
    available.w = available.w > 0 ? std::max(available.w, (float)min.w) : 100000.0f;
    available.h = available.h > 0 ? std::max(available.h, (float)min.h) : 100000.0f;
    FrRect in = Insets(r);
    if (!FrIsValid(handle)) return FrSize{0, 0};
    // The insets are taken off here and added back at the end: 200 with insets of 10 offers 180,
    // and a wanted 50 comes back as 70.
    available.w = std::max(0.0f, available.w - in.x0 - in.x1);
    available.h = std::max(0.0f, available.h - in.y0 - in.y1);
    FrSize wanted{0, 0};
    struct {
        float w, h;
        FrSize* wanted;
    } msg{available.w, available.h, &wanted};
    FrMsgSend(r, FR_MSG_MEASURE, &msg, nullptr);
    if (!FrIsValid(handle)) return FrSize{0, 0};
    // Each axis the message left at 0 goes to the form's default, then to the layout.
    if (wanted.w == 0 || wanted.h == 0) {
        FrSize d = FrFormDefaultSize(r);
        if (wanted.w == 0) wanted.w = std::min(d.w, available.w);
        if (wanted.h == 0) wanted.h = std::min(d.h, available.h);
    }
    if (wanted.w == 0 || wanted.h == 0) {
        FrSize m = FrLayoutMeasure(r, available);
        if (!FrIsValid(handle)) return FrSize{0, 0};
        if (wanted.w == 0) wanted.w = m.w;
        if (wanted.h == 0) wanted.h = m.h;
    }
    return FrSize{wanted.w + in.x0 + in.x1, wanted.h + in.y0 + in.y1};
}

FrameRecord* Resolve0(HFrame frame) { return frame ? FrResolve(frame) : FrGetRoot(); }

void SetAxis(FrPlacement& p, bool lowAnchor, bool highAnchor, float v, float* a, float* b) {
    // A negative size becomes 1, while 0 is kept and makes the axis automatic.
    if (v < 0) v = 1.0f;
    // Between two anchors the parent decides the size, so a set size has no effect.
    if (lowAnchor && highAnchor) return;
    if (lowAnchor) {
        *b = *a + v;
    } else if (highAnchor) {
        *a = *b + v;
    } else {
        // Keeps the centre: values 10 and 30 in an extent of 100 span 40 to 80; size 60 makes them
        // 20 and 40, which span 30 to 90, still around 60.
        float c = (*b - *a) / 2;
        *a = v / 2 - c;
        *b = v / 2 + c;
    }
    (void)p;
}

}  // namespace

// ---- queue and pass ----

void FrRectQueue(FrameRecord* r) {
    // A frame queued again moves to the end and is in the queue once.
    if (r->rect.queued) g_queue.erase(r->rect.queueAt);
    r->rect.queueAt = g_queue.insert(g_queue.end(), r);
    r->rect.queued = true;
}

void FrRectRelease(FrameRecord* r) {
    if (!r->rect.queued) return;
    g_queue.erase(r->rect.queueAt);
    r->rect.queued = false;
}

void FrLayoutPass() {
    while (!g_queue.empty()) {
        FrameRecord* r = g_queue.front();
        g_queue.pop_front();
        // Cleared before any message, so the frame can be queued again during its own turn.
        r->rect.queued = false;
        // Dropped, not kept waiting: the parent's Apply queues its children when its client or
        // clip rectangle changes.
        if (r->rel.parent && !(r->rel.parent->state & FR_STATE_PLACED)) continue;
        HFrame handle = r->handle;
        FrRect R = Compute(r);
        if (!FrIsValid(handle)) continue;
        if (!Apply(r, R)) continue;
        {
            SizingScope sizing(r);
            FrLayoutArrange(r, FrSize{Width(r->rect.client), Height(r->rect.client)});
        }
        if (!FrIsValid(handle)) continue;
        FrSetStateFlags(r, FR_STATE_PLACED, 0, 0);
    }
}

FrRect FrParentClipOnGrid(FrameRecord* r) {
    if (LiftedOut(r)) return ExtentRect();
    FrRect c = r->rel.parent->rect.clip;
    float u = FrGetPixelUnit();
    // Edges go outward to whole pixels, with 0.01 pixel of slack for rounding noise. With a unit
    // of 0.5, a low edge at 10.3 becomes 10, while one at 10.498 becomes 10.5.
    return FrRect{std::floor(c.x0 / u + 0.01f) * u, std::floor(c.y0 / u + 0.01f) * u, std::ceil(c.x1 / u - 0.01f) * u,
                  std::ceil(c.y1 / u - 0.01f) * u};
}

FrRect FrOwnClipOnGrid(FrameRecord* r) {
    const FrRect& c = r->rect.clip;
    float u = FrGetPixelUnit();
    return FrRect{std::floor(c.x0 / u + 0.01f) * u, std::floor(c.y0 / u + 0.01f) * u, std::ceil(c.x1 / u - 0.01f) * u,
                  std::ceil(c.y1 / u - 0.01f) * u};
}

u32 FrHitTest(FrameRecord* r, FrPoint p) {
    // Widening to the grid moves an edge outward by less than a pixel, or inward by at most
    // 0.01 pixel: only points near an edge need the exact grid.
    bool inside;
    if (LiftedOut(r)) {
        FrRect e = ExtentRect();
        inside = p.x >= e.x0 && p.x < e.x1 && p.y >= e.y0 && p.y < e.y1;
    } else {
        const FrRect& c = r->rel.parent->rect.clip;
        float u = FrGetPixelUnit(), in = 0.02f * u;
        if (p.x < c.x0 - u || p.x >= c.x1 + u || p.y < c.y0 - u || p.y >= c.y1 + u) return 0;
        if (p.x >= c.x0 + in && p.x < c.x1 - in && p.y >= c.y0 + in && p.y < c.y1 - in) {
            inside = true;
        } else {
            FrRect clip = FrParentClipOnGrid(r);
            inside = p.x >= clip.x0 && p.x < clip.x1 && p.y >= clip.y0 && p.y < clip.y1;
        }
    }
    if (!inside) return 0;
    const FrRect& f = r->rect.frame;
    u32 result = (p.x >= f.x0 && p.x < f.x1 && p.y >= f.y0 && p.y < f.y1) ? 1 : 0;
    HFrame handle = r->handle;
    struct {
        float x, y, w, h;
        u32* result;
    } msg{p.x - f.x0, p.y - f.y0, Width(f), Height(f), &result};
    // Sent even when the point misses the frame, so a handler can claim it or replace 1 by a part
    // code.
    FrMsgSend(r, FR_MSG_HIT_FRAME, &msg, nullptr);
    // Asked only while the result is still 1, so a part code from the first message stands.
    if (result == 1 && FrIsValid(handle)) {
        const FrRect& c = r->rect.client;
        msg = {p.x - c.x0, p.y - c.y0, Width(c), Height(c), &result};
        FrMsgSend(r, FR_MSG_HIT_CLIENT, &msg, nullptr);
    }
    return result;
}

// ---- placement API ----

void FrSetPlacement(HFrame frame, const FrPlacement* placement) {
    FrameRecord* r = FrResolve(frame);
    r->rect.placement = *placement;
    FrRectQueue(r);
}

void FrGetPlacement(HFrame frame, FrPlacement* placement) { *placement = FrResolve(frame)->rect.placement; }

void FrSetRectAnchoredFlags(HFrame frame, FrPoint pos, FrSize size, u32 flags) {
    FrameRecord* r = FrResolve(frame);
    if (!r->rel.parent) return;
    FrSize P = ParentClientSize(r);
    // The inverse of Axis for the parent's present size: without anchors, position 10 and size 20
    // in 100 give 40 and -20, which Axis turns back into 10 to 30.
    auto axis = [](bool lo, bool hi, float p, float s, float W, float* v1, float* v2) {
        if (lo && hi) *v1 = p, *v2 = W - p - s;
        else if (lo) *v1 = p, *v2 = p + s;
        else if (hi) *v1 = W - p, *v2 = W - p - s;
        else *v1 = W / 2 - p, *v2 = p + s - W / 2;
    };
    FrPlacement& pl = r->rect.placement;
    pl.flags = flags;
    axis(flags & 0x2, flags & 0x8, pos.x, size.w, P.w, &pl.x1, &pl.x2);
    axis(flags & 0x4, flags & 0x10, pos.y, size.h, P.h, &pl.y1, &pl.y2);
    FrRectQueue(r);
}

void FrSetRectAnchored(HFrame frame, FrPoint pos, FrSize size) { FrSetRectAnchoredFlags(frame, pos, size, 6); }

namespace {
FrSize PlacementSize(FrameRecord* r) {
    FrRect pr = PlacementRect(r->rect.placement, ParentClientSize(r));
    return FrSize{Width(pr), Height(pr)};
}
}  // namespace

void FrSetPos(HFrame frame, FrPoint point) {
    FrameRecord* r = FrResolve(frame);
    FrSetRectAnchoredFlags(frame, point, PlacementSize(r), 6);
}

void FrSetPosTopLeft(HFrame frame, FrPoint point) {
    FrameRecord* r = FrResolve(frame);
    FrSize s = PlacementSize(r);
    // The y values are distances down from the parent's top, bottom edge first: point (5, 10) and
    // size 100 by 30 give 5, 40, 105, 10. An automatic height stays automatic, as both y values
    // are then equal.
    r->rect.placement = FrPlacement{0x12, point.x, point.y + s.h, point.x + s.w, point.y};
    FrRectQueue(r);
}

void FrSetWidth(HFrame frame, float w) {
    FrameRecord* r = FrResolve(frame);
    FrPlacement& p = r->rect.placement;
    SetAxis(p, p.flags & 0x2, p.flags & 0x8, w, &p.x1, &p.x2);
    FrRectQueue(r);
}

void FrSetHeight(HFrame frame, float h) {
    FrameRecord* r = FrResolve(frame);
    FrPlacement& p = r->rect.placement;
    SetAxis(p, p.flags & 0x4, p.flags & 0x10, h, &p.y1, &p.y2);
    FrRectQueue(r);
}

void FrSetSize(HFrame frame, FrSize size) {
    FrSetWidth(frame, size.w);
    FrSetHeight(frame, size.h);
}

namespace {
// Keeps a pair as 16-bit values; a change queues the frame.
void SetPair(FrameRecord* r, const FrIntSize* size, i16* w, i16* h) {
    i16 nw = (i16)size->w, nh = (i16)size->h;
    if (nw == *w && nh == *h) return;
    *w = nw;
    *h = nh;
    FrRectQueue(r);
}
}  // namespace

void FrSetMinSize(HFrame frame, const FrIntSize* size) {
    FrameRecord* r = FrResolve(frame);
    SetPair(r, size, &r->rect.minW, &r->rect.minH);
}

void FrSetExtraExtent(HFrame frame, const FrIntSize* size) {
    FrameRecord* r = FrResolve(frame);
    SetPair(r, size, &r->rect.extraW, &r->rect.extraH);
}

void FrGetMinSize(FrIntSize* out, HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    out->w = r->rect.minW;
    out->h = r->rect.minH;
    // A 0 leaves that axis to the form's minimum.
    if (out->w == 0 || out->h == 0) {
        FrSize f = FrFormMinSize(r);
        if (out->w == 0) out->w = (i32)f.w;
        if (out->h == 0) out->h = (i32)f.h;
    }
}

void FrSetChildOffset(HFrame frame, const FrPoint* offset) {
    FrameRecord* r = FrResolve(frame);
    i16 x = (i16)MathRoundToInt(offset->x), y = (i16)MathRoundToInt(offset->y);
    if ((r->state & FR_STATE_CHILD_OFFSET) && x == r->rect.offsetX && y == r->rect.offsetY) return;
    r->rect.offsetX = x;
    r->rect.offsetY = y;
    // The first offset changes how Apply clips the children, so the frame itself must run again;
    // later ones move just the children.
    if (!(r->state & FR_STATE_CHILD_OFFSET)) {
        FrSetStateFlags(r, FR_STATE_CHILD_OFFSET, 0, 0);
        FrRectQueue(r);
    }
    QueueChildren(r);
}

void FrInvalidateLayout(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    FrSetStateFlags(r, FR_STATE_LAYOUT_DIRTY, 0, 0);
    FrRectQueue(r);
}

void FrUpdateLayout(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    TellMeasurers(r);
    if (r->rel.parent) {
        if (r->style & 0x200) FrUpdateLayout(r->rel.parent->handle);
        // The parent's update can destroy this frame.
        if (!FrIsValid(frame)) return;
        if (r->style & 0x100) {
            FrSetStateFlags(r->rel.parent, FR_STATE_LAYOUT_DIRTY, 0, 0);
            FrRectQueue(r->rel.parent);
        }
    }
    FrMsgNotify(r, FR_NOTIFY_RESIZED, nullptr, nullptr);
    if (!FrIsValid(frame)) return;
    FrSize ps = PlacementSize(r);
    FrSize fs = FrFormSize(r, FrSize{0, 0});
    // Queued just when an axis gets no size from the placement or the form, since that one depends
    // on the content.
    if ((ps.w == 0 && fs.w == 0) || (ps.h == 0 && fs.h == 0)) FrRectQueue(r);
}

void FrReplaceAll() {
    std::vector<FrameRecord*> stack{FrGetRoot()};
    while (!stack.empty()) {
        FrameRecord* r = stack.back();
        stack.pop_back();
        FrSetStateFlags(r, 0, FR_STATE_PLACED, 0);
        r->rect.client = r->rect.clip = r->rect.frame = FrRect{};
        FrRectQueue(r);
        // Parents must be queued before their children, because the pass drops a child whose
        // parent isn't placed.
        stack.insert(stack.end(), r->rel.created.rbegin(), r->rel.created.rend());
    }
}

// ---- reading ----

void FrGetGeometry(HFrame frame, FrPoint* position, FrSize* size, FrSize* parentSize, u32* flags) {
    FrameRecord* r = Resolve0(frame);
    // Reads the last layout pass; queued changes don't show yet.
    const FrRect& f = r->rect.frame;
    if (position) {
        if (r->rel.parent)
            *position = FrPoint{f.x0 - r->rel.parent->rect.client.x0, f.y0 - r->rel.parent->rect.client.y0};
        else *position = FrPoint{0, 0};
    }
    if (size) *size = FrSize{Width(f), Height(f)};
    if (parentSize) *parentSize = ParentClientSize(r);
    if (flags) *flags = r->rect.placement.flags;
}

void FrGetInsets(FrRect* out, HFrame frame) { *out = Insets(FrResolve(frame)); }
void FrGetClipRect(FrRect* out, HFrame frame) { *out = FrResolve(frame)->rect.clip; }
void FrGetFrameRect(FrRect* out, HFrame frame) { *out = FrResolve(frame)->rect.frame; }
void FrGetClientRect(FrRect* out, HFrame frame) { *out = FrResolve(frame)->rect.client; }

// Called from an arrangement or measurement, this also notes that frame as the measurer.
void FrGetLayoutSize(FrSize* out, HFrame frame, FrSize available) { *out = Measure(FrResolve(frame), available); }
void FrGetPreferredSize(FrSize* out, HFrame frame) { FrGetLayoutSize(out, frame, FrSize{0, 0}); }

void FrMapPoint(FrPoint* out, HFrame from, FrPoint point, HFrame to) {
    FrameRecord* a = Resolve0(from);
    FrameRecord* b = Resolve0(to);
    if (a == b) {
        *out = FrPoint{0, 0};
        FR_FAIL();
    }
    *out = FrPoint{point.x + a->rect.client.x0 - b->rect.client.x0, point.y + a->rect.client.y0 - b->rect.client.y0};
}

void FrFromNormalized(FrPoint* out, HFrame frame, FrPoint p) {
    const FrRect& c = FrResolve(frame)->rect.client;
    *out = FrPoint{(p.x + 1) / 2 * Width(c), (p.y + 1) / 2 * Height(c)};
}

float FrRoundCoord(float v) {
    float u = FrGetPixelUnit();
    // Rounds up to the grid with 0.01 pixel of slack: with a unit of 0.5, 10.1 gives 10.5 and
    // 10.004 gives 10.
    return std::ceil(v / u - 0.01f) * u;
}

void FrSnapPoint(FrPoint* out, FrPoint p) {
    float u = FrGetPixelUnit();
    *out = FrPoint{std::round(p.x / u) * u, std::round(p.y / u) * u};
}

// ---- placing rectangles inside an area ----

void FrRectInset(u32 flags, FrRect* rect, float amount) {
    if (!rect) FR_FAIL();
    if (!(flags & 0x1D)) FR_FAIL();
    // Each edge stops at the opposite one, so the rectangle can become empty but not inverted.
    if (flags & 0x1) rect->y0 = std::min(rect->y0 + amount, rect->y1);
    if (flags & 0x4) rect->x0 = std::min(rect->x0 + amount, rect->x1);
    if (flags & 0x8) rect->x1 = std::max(rect->x1 - amount, rect->x0);
    if (flags & 0x10) rect->y1 = std::max(rect->y1 - amount, rect->y0);
}

void FrPlaceRect(HFrame frame, u32 flags, FrRect* area, FrPlaceSize* size, u32 apply) {
    if (!frame || !area) FR_FAIL();
    if (area->x1 < area->x0 || area->y1 < area->y0) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    FrPlaceSize zero{};
    if (!size) size = &zero;
    if (size->mode >= 64) FR_FAIL();
    u32 mode = size->mode;
    float aw = Width(*area), ah = Height(*area);
    bool wSet = (mode & 0x1) || (flags & 0x20);
    bool hSet = (mode & 0x8) || (flags & 0x40);
    FrSize measured{0, 0};
    // Skipped when both sizes are settled, which saves the measuring messages.
    if (!(wSet && hSet)) measured = Measure(r, FrSize{(mode & 0x1) ? size->w : aw, (mode & 0x8) ? size->h : ah});
    float w, h;
    // Stretching comes first, then exact, at most, at least and measured. For size 100 and
    // measured 140, mode 2 gives 100 and mode 4 gives 140.
    if (flags & 0x20) w = aw;
    else if (mode & 0x1) w = size->w;
    else if (mode & 0x2) w = std::min(size->w, measured.w);
    else if (mode & 0x4) w = std::max(size->w, measured.w);
    else w = measured.w;
    if (flags & 0x40) h = ah;
    else if (mode & 0x8) h = size->h;
    else if (mode & 0x10) h = std::min(size->h, measured.h);
    else if (mode & 0x20) h = std::max(size->h, measured.h);
    else h = measured.h;
    float x, y;
    if (flags & 0x24) x = area->x0;
    else if (flags & 0x8) x = area->x1 - w;
    else if (flags & 0x2) x = area->x0 + (aw - w) / 2;
    else EdAssertFail("No horizontal placement flags were specified.", "FrRect", __LINE__);
    if (flags & 0x41) y = area->y0;
    else if (flags & 0x10) y = area->y1 - h;
    else if (flags & 0x2) y = area->y0 + (ah - h) / 2;
    else EdAssertFail("No vertical placement flags were specified.", "FrRect", __LINE__);
    if (apply) FrSetRectAnchored(frame, FrPoint{x, y}, FrSize{w, h});
    // Takes the used width from the area for the next frame. A stretched one leaves no width;
    // otherwise a left or right flag is needed, as FrRectInset fails on 0.
    if (flags & 0x80) {
        if (flags & 0x20) area->x0 = area->x1 = (area->x0 + area->x1) / 2;
        else FrRectInset(flags & 0xC, area, w);
    }
    if (flags & 0x100) {
        if (flags & 0x40) area->y0 = area->y1 = (area->y0 + area->y1) / 2;
        else FrRectInset(flags & 0x11, area, h);
    }
    size->outX = x;
    size->outY = y;
    size->outW = w;
    size->outH = h;
}

void FrLayoutPlace(HFrame frame, u32 flags, FrRect* area, FrPlaceSize* size) {
    FrPlaceRect(frame, flags, area, size, 1);
}

void FrLayoutFlowStep(HFrame frame, u32 flags, FrRect* area, FrSize* running, FrPlaceSize* size) {
    FrPlaceSize local{};
    if (!size) size = &local;
    FrPlaceRect(frame, flags, area, size, 0);
    // Sizes add up along the axis the frames use up; across it the largest counts: 40 by 20 and 60
    // by 30 with 0x80 give 100 by 30.
    running->w = (flags & 0x80) ? running->w + size->outW : std::max(running->w, size->outW);
    running->h = (flags & 0x100) ? running->h + size->outH : std::max(running->h, size->outH);
}

void FrLayoutInsetStep(u32 flags, FrRect* rect, float amount, FrSize* running) {
    // What the inset takes from the area is room the measured content needs.
    float w = Width(*rect), h = Height(*rect);
    FrRectInset(flags, rect, amount);
    // Counts what was really taken: an inset of 10 in a width of 5 adds 5.
    running->w += w - Width(*rect);
    running->h += h - Height(*rect);
}
