// The layout part: relative rules that size and place a frame's children after each
// placement, and the size those rules need when the frame is measured.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

// Places a frame's children in a space whose y grows upwards, each by one rule that ties it to the
// client area or to an earlier entry. FrLayoutArrange and FrLayoutMeasure copy the rules, set up a
// Work and run ArrangeEntry over them in list order; the first moves and sizes the children, the
// second only gathers how far the nine regions grow. Order matters, because a rule can refer only
// to what is already placed. Measuring then adds up the regions by rows and columns to get the
// needed size.
struct FrLayoutEntry {
    u32 key;
    u32 flags;
    u32 reference;
    FrSize a;
    FrSize b;
};

namespace {

// The four edge bits have two uses: with L_CLIENT they choose the region, without it they line the
// entry up with that edge of its reference.
enum : u32 {
    L_ABOVE = 0x1,
    L_RIGHT_OF = 0x2,
    L_LEFT_OF = 0x4,
    L_BELOW = 0x8,
    L_BAND = 0x10,
    L_SPACED = 0x20,
    L_BOTTOM = 0x40,
    L_CENTRE = 0x80,
    L_LEFT = 0x100,
    L_RIGHT = 0x200,
    L_TOP = 0x400,
    L_CLIENT = 0x800,
    L_FILL_W = 0x10000,
    L_FILL_H = 0x20000,
    L_NO_H = 0x40000,
    L_NO_W = 0x80000,
    L_REF_SIZE = 0x100000,
    L_MAX_REF = 0x200000,
    L_MIN_REF = 0x400000,
    L_MAX_A = 0x800000,
    L_MIN_A = 0x1000000,
    L_MOVE_A = 0x2000000,
    L_HIDDEN_NO_ROOM = 0x4000000,
};

struct Placed {
    u32 key;
    FrRect rect;
    u32 regionFlags;
};

// Regions are indexed 3 * row + column, rows running bottom, middle, top and columns centre, left,
// right, so the top right one is 3 * 2 + 2 = 8.
struct Work {
    float W, H;
    FrRect regions[9];
    std::vector<Placed> placed;
};

int Row(u32 f) { return (f & L_BOTTOM) ? 0 : (f & L_TOP) ? 2 : 1; }
int Col(u32 f) { return (f & L_LEFT) ? 1 : (f & L_RIGHT) ? 2 : 0; }

// Each region starts as a point at its anchor, so growing it also takes in the gap before the
// child: one placed from 10 to 50 makes the left region 0 to 50.
void WorkInit(Work& w, FrSize size) {
    w.W = size.w;
    w.H = size.h;
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            float x = col == 1 ? 0 : col == 2 ? w.W : w.W / 2;
            float y = row == 0 ? 0 : row == 2 ? w.H : w.H / 2;
            w.regions[3 * row + col] = FrRect{x, y, x, y};
        }
}

bool NonEmpty(const FrRect& r) { return r.x1 - r.x0 > 0 && r.y1 - r.y0 > 0; }

// A region's width; across the centre column, twice the larger distance from the middle.
float ExtentX(const Work& w, int region) {
    const FrRect& r = w.regions[region];
    if (!NonEmpty(r)) return 0;
    // With W = 200, a region from 60 to 120 reaches 40 and 20 from the middle and needs 2 * 40 =
    // 80 to stay centred.
    if (region % 3 == 0) return 2 * std::max(std::fabs(r.x0 - w.W / 2), std::fabs(r.x1 - w.W / 2));
    return r.x1 - r.x0;
}

float ExtentY(const Work& w, int region) {
    const FrRect& r = w.regions[region];
    if (!NonEmpty(r)) return 0;
    if (region / 3 == 1) return 2 * std::max(std::fabs(r.y0 - w.H / 2), std::fabs(r.y1 - w.H / 2));
    return r.y1 - r.y0;
}

// 0xFFFFFFFF means the entry placed last. Otherwise the search runs backwards, so of several
// entries with the same key the latest counts.
const Placed* FindRef(const Work& w, u32 reference) {
    if (w.placed.empty()) return nullptr;
    if (reference == 0xFFFFFFFFu) return &w.placed.back();
    for (size_t i = w.placed.size(); i-- > 0;)
        if (w.placed[i].key == reference) return &w.placed[i];
    return nullptr;
}

float LineHeight() { return FrGetFontLineHeight(0); }

// Settles the reference rectangle, then the room left for the child, its size and its position. An
// entry without a child is still recorded, with size zero, so later entries can refer to its key.
// Popups and overlays are skipped while measuring.
void ArrangeEntry(FrameRecord* frame, const FrLayoutEntry& e, Work& w, bool apply, bool measuring) {
    HFrame childHandle = FrGetChild(frame->handle, e.key);
    FrameRecord* child = childHandle ? FrResolve(childHandle) : nullptr;
    bool lifted = child && (child->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY));
    if (measuring && lifted) return;
    const u32 f = e.flags;
    const float W = w.W, H = w.H;
    const float s = (f & L_SPACED) ? LineHeight() : 0;
    const FrSize off = (f & L_MOVE_A) ? e.a : FrSize{0, 0};
    const Placed* refEntry = FindRef(w, e.reference);
    FrRect ref = refEntry ? refEntry->rect : FrRect{0, 0, 0, 0};
    u32 refFlags = refEntry ? refEntry->regionFlags : 0;
    // Only the local copy of the reference is stretched, to the far edge of its whole column or
    // row. If it ends at 50 but another region in its column reaches 80, an L_RIGHT_OF entry
    // starts from 80.
    if ((f & L_BAND) && refEntry) {
        int col = Col(refFlags), row = Row(refFlags);
        float minL = INFINITY, maxR = -INFINITY, minB = INFINITY, maxT = -INFINITY;
        for (int i = 0; i < 3; i++) {
            const FrRect& c = w.regions[3 * i + col];
            minL = std::min(minL, c.x0);
            maxR = std::max(maxR, c.x1);
            const FrRect& r = w.regions[3 * row + i];
            minB = std::min(minB, r.y0);
            maxT = std::max(maxT, r.y1);
        }
        float bandL = col == 1 ? 0 : minL, bandR = col == 2 ? W : maxR;
        float bandB = row == 0 ? 0 : minB, bandT = row == 2 ? H : maxT;
        if (f & L_RIGHT_OF) ref.x1 = bandR;
        else if (f & L_LEFT_OF) ref.x0 = bandL;
        if (f & L_ABOVE) ref.y1 = bandT;
        else if (f & L_BELOW) ref.y0 = bandB;
    }
    const float refW = ref.x1 - ref.x0, refH = ref.y1 - ref.y0;
    const float refCx = (ref.x0 + ref.x1) / 2, refCy = (ref.y0 + ref.y1) / 2;
    FrSize size{0, 0};
    bool visible = child && !(child->state & FR_STATE_HIDING_MASK);
    if (child && (visible || !(f & L_HIDDEN_NO_ROOM))) {
        // The field a is a fixed size only without these flags; otherwise it is a maximum, a
        // minimum or an offset. A side left at zero is measured by the child.
        bool fixed = !(f & (L_MAX_A | L_MIN_A | L_MOVE_A));
        FrSize wanted = fixed ? e.a : FrSize{0, 0};
        float aw, ah;
        // The tests run in the same order as those for x below, so the room fits the rule that
        // will place the child. Centred on 60 in a width of 200, it is 2 * min(60, 140) = 120, the
        // widest that stays inside on both sides.
        if (lifted) aw = 1;
        else if (f & L_CLIENT) aw = W;
        else if (f & L_RIGHT_OF) aw = W - ref.x1 - off.w - s;
        else if (f & L_LEFT_OF) aw = ref.x0 + off.w - s;
        else if (f & L_LEFT) aw = W - ref.x0 - off.w;
        else if (f & L_CENTRE) aw = 2 * std::min(off.w + refCx, W - refCx - off.w);
        else if (f & L_RIGHT) aw = ref.x1 + off.w;
        else aw = W;
        aw = std::min(aw, W);
        if (lifted) ah = 1;
        else if (f & L_CLIENT) ah = H;
        else if (f & L_ABOVE) ah = H - ref.y1 - off.h - s;
        else if (f & L_BELOW) ah = ref.y0 + off.h - s;
        else if (f & L_BOTTOM) ah = H - ref.y0 - off.h;
        else if (f & L_CENTRE) ah = 2 * std::min(off.h + refCy, H - refCy - off.h);
        else if (f & L_TOP) ah = ref.y1 + off.h;
        else ah = H;
        ah = std::min(ah, H);
        // Filling waits for the real placement; while measuring it would report all the available
        // space as needed.
        if (apply && (f & L_FILL_W)) wanted.w = aw;
        if (apply && (f & L_FILL_H)) wanted.h = ah;
        bool beside = f & (L_RIGHT_OF | L_LEFT_OF), aboveBelow = f & (L_ABOVE | L_BELOW);
        // With both limits set, a is the minimum and b the maximum. A zero side means no maximum,
        // and the minimum is applied later, so it wins a conflict.
        FrSize maxA = (f & L_MIN_A) ? e.b : e.a;
        if (f & L_MAX_A) {
            if (maxA.w > 0) aw = std::min(aw, maxA.w);
            if (maxA.h > 0) ah = std::min(ah, maxA.h);
        }
        if (f & L_MAX_REF) {
            if (aboveBelow) aw = std::min(aw, refW);
            if (beside) ah = std::min(ah, refH);
        }
        if (f & L_MIN_A) aw = std::max(aw, e.a.w), ah = std::max(ah, e.a.h);
        if (f & L_MIN_REF) {
            if (aboveBelow) aw = std::max(aw, refW);
            if (beside) ah = std::max(ah, refH);
        }
        if (f & L_REF_SIZE) {
            if (beside) wanted.h = refH;
            if (aboveBelow) wanted.w = refW;
        }
        if (wanted.w == 0 || wanted.h == 0) {
            FrSize m;
            FrGetLayoutSize(&m, childHandle, FrSize{aw, ah});
            // The child may be gone after being asked for its size, and its record must not be
            // touched then.
            if (!FrIsValid(childHandle)) return;
            if (wanted.w == 0) wanted.w = m.w;
            if (wanted.h == 0) wanted.h = m.h;
            child->style |= 0x300;
        }
        if (f & L_MIN_A) wanted.w = std::max(wanted.w, e.a.w), wanted.h = std::max(wanted.h, e.a.h);
        if (f & L_MIN_REF) {
            if (aboveBelow) wanted.w = std::max(wanted.w, refW);
            if (beside) wanted.h = std::max(wanted.h, refH);
        }
        if (measuring && (f & L_NO_W)) wanted.w = 0;
        if (measuring && (f & L_NO_H)) wanted.h = 0;
        size = FrSize{std::max(0.0f, wanted.w), std::max(0.0f, wanted.h)};
    }
    float x, y;
    if (f & L_CLIENT) x = (f & L_LEFT) ? 0 : (f & L_RIGHT) ? W - size.w : (W - size.w) / 2;
    else if (f & L_RIGHT_OF) x = ref.x1 + s;
    else if (f & L_LEFT_OF) x = ref.x0 - size.w - s;
    else if (f & L_LEFT) x = ref.x0;
    else if (f & L_CENTRE) x = refCx - size.w / 2;
    else if (f & L_RIGHT) x = ref.x1 - size.w;
    else x = (refFlags & L_LEFT) ? 0 : (refFlags & L_RIGHT) ? W - size.w : (W - size.w) / 2;
    if (f & L_CLIENT) y = (f & L_BOTTOM) ? 0 : (f & L_TOP) ? H - size.h : (H - size.h) / 2;
    else if (f & L_ABOVE) y = ref.y1 + s;
    else if (f & L_BELOW) y = ref.y0 - size.h - s;
    else if (f & L_BOTTOM) y = ref.y0;
    else if (f & L_CENTRE) y = refCy - size.h / 2;
    else if (f & L_TOP) y = ref.y1 - size.h;
    else y = (refFlags & L_BOTTOM) ? 0 : (refFlags & L_TOP) ? H - size.h : (H - size.h) / 2;
    x += off.w;
    y += off.h;
    if (!lifted) {
        // The outer max decides for a child that is too big: with W = 100 and a width of 120, min
        // gives at most -20 and max lifts it to 0.
        x = std::max(0.0f, std::min(x, W - size.w));
        y = std::max(0.0f, std::min(y, H - size.h));
    }
    FrRect rect{x, y, x + size.w, y + size.h};
    // An entry tied to another joins that entry's region, so a chain of neighbours adds up where
    // its first entry was put.
    u32 regionFlags = (f & L_CLIENT) ? f : refFlags;
    FrRect& region = w.regions[3 * Row(regionFlags) + Col(regionFlags)];
    region = FrRect{std::min(region.x0, rect.x0), std::min(region.y0, rect.y0), std::max(region.x1, rect.x1),
                    std::max(region.y1, rect.y1)};
    w.placed.push_back(Placed{e.key, rect, regionFlags & (L_BOTTOM | L_TOP | L_LEFT | L_RIGHT)});
    if (apply && child) {
        FrSetPos(childHandle, FrPoint{x, y});
        FrSetSize(childHandle, size);
    }
}

}  // namespace

// The first entry has nothing to refer to, so it is tied to the client area. The frame is checked
// after the update, before r is used again.
void FrAddLayoutEntry(HFrame frame, u32 key, u32 flags, u32 reference) {
    FrameRecord* r = FrResolve(frame);
    if (r->layout.empty()) flags |= L_CLIENT;
    r->layout.push_back(new FrLayoutEntry{key, flags, reference, {0, 0}, {0, 0}});
    FrUpdateLayout(frame);
    if (FrIsValid(frame)) FrRectQueue(r);
}

void FrLayoutArrange(FrameRecord* frame, FrSize client) {
    if (frame->layout.empty()) return;
    Work w;
    WorkInit(w, client);
    HFrame h = frame->handle;
    // Copied by value, so the loop does not depend on the frame's list staying unchanged while
    // children are placed.
    std::vector<FrLayoutEntry> entries;
    for (const FrLayoutEntry* e : frame->layout) entries.push_back(*e);
    for (const FrLayoutEntry& e : entries) {
        ArrangeEntry(frame, e, w, true, false);
        if (!FrIsValid(h)) return;
    }
}

FrSize FrLayoutMeasure(FrameRecord* frame, FrSize available) {
    if (frame->layout.empty()) return FrSize{0, 0};
    Work w;
    WorkInit(w, available);
    HFrame h = frame->handle;
    std::vector<FrLayoutEntry> entries;
    for (const FrLayoutEntry* e : frame->layout) entries.push_back(*e);
    for (const FrLayoutEntry& e : entries) {
        ArrangeEntry(frame, e, w, false, true);
        if (!FrIsValid(h)) return FrSize{0, 0};
    }
    const float g = LineHeight();
    float needW = 0, needH = 0;
    for (int row = 0; row < 3; row++) {
        int centre = 3 * row, left = centre + 1, right = centre + 2;
        int count = NonEmpty(w.regions[centre]) + NonEmpty(w.regions[left]) + NonEmpty(w.regions[right]);
        if (!count) continue;
        // A used centre stays in the middle, so both sides get the room of the wider one. Centre
        // 100, left 30, right 50 and g = 10 need 100 + 2 * 50 + 2 * 10 = 220; without the centre,
        // 30 + 50 + 10 = 90.
        float width = NonEmpty(w.regions[centre])
                          ? ExtentX(w, centre) + 2 * std::max(ExtentX(w, left), ExtentX(w, right))
                          : ExtentX(w, left) + ExtentX(w, right);
        needW = std::max(needW, width + g * (count - 1));
    }
    for (int col = 0; col < 3; col++) {
        int middle = 3 + col, bottom = col, top = 6 + col;
        int count = NonEmpty(w.regions[middle]) + NonEmpty(w.regions[bottom]) + NonEmpty(w.regions[top]);
        if (!count) continue;
        float height = NonEmpty(w.regions[middle])
                           ? ExtentY(w, middle) + 2 * std::max(ExtentY(w, bottom), ExtentY(w, top))
                           : ExtentY(w, bottom) + ExtentY(w, top);
        needH = std::max(needH, height + g * (count - 1));
    }
    // Entries placed against the client area beside (or above) another region.
    for (size_t i = 0; i < entries.size() && i < w.placed.size(); i++) {
        const FrLayoutEntry& e = entries[i];
        if (!(e.flags & L_CLIENT) || !(e.flags & 0xF)) continue;
        const Placed* ref = nullptr;
        if (e.reference == 0xFFFFFFFFu) {
            if (i > 0) ref = &w.placed[i - 1];
        } else {
            for (size_t j = i; j-- > 0;)
                if (w.placed[j].key == e.reference) {
                    ref = &w.placed[j];
                    break;
                }
        }
        if (!ref) continue;
        int own = 3 * Row(w.placed[i].regionFlags) + Col(w.placed[i].regionFlags);
        int other = 3 * Row(ref->regionFlags) + Col(ref->regionFlags);
        if (e.flags & (L_RIGHT_OF | L_LEFT_OF)) {
            float o = ExtentX(w, own), rf = ExtentX(w, other);
            // The row sums above miss a pair from different rows, which is covered here. A centred
            // one again needs room on both sides: own 100, other 40 and g = 10 give 100 + (40 +
            // 10) * 2 = 200.
            float need = own % 3 == 0 ? o + (rf + g) * 2 : other % 3 == 0 ? rf + (o + g) * 2 : o + rf + g;
            needW = std::max(needW, need);
        }
        if (e.flags & (L_ABOVE | L_BELOW)) {
            float o = ExtentY(w, own), rf = ExtentY(w, other);
            float need = own / 3 == 1 ? o + (rf + g) * 2 : other / 3 == 1 ? rf + (o + g) * 2 : o + rf + g;
            needH = std::max(needH, need);
        }
    }
    return FrSize{needW, needH};
}

// The list owns its entries. Clearing it after the deletes leaves no dangling pointers, and a
// second call does nothing.
void FrLayoutRelease(FrameRecord* frame) {
    for (size_t i = frame->layout.size(); i-- > 0;) delete frame->layout[i];
    frame->layout.clear();
}
