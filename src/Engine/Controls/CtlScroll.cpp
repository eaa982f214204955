// The scroll bar: two buttons, a track and a thumb. User actions become notifications to the
// parent, which answers by setting the position; smooth scrolling eases over 0.25 seconds.
#include <algorithm>
#include <cmath>

#include "Engine/Controls/CtlInt.h"

namespace {

// STYLE_REVERSED swaps the end that the thumb starts from and the codes sent to the parent.
// STYLE_BUTTONS_ONLY leaves the track and thumb out of drawing and measuring.
enum : u32 {
    STYLE_HORIZONTAL = 0x2000,
    STYLE_REVERSED = 0x4000,
    STYLE_BUTTONS_ONLY = 0x8000,
};
// Parts as hit by the pointer. PART_FIRST to PART_AFTER must stay consecutive: they index the
// table in PartCode and are tested as a range for auto-repeat. Drawing uses other numbers, 3 for
// the track and 4 for the thumb.
enum : u32 { PART_NONE = 0, PART_FIRST = 1, PART_SECOND = 2, PART_BEFORE = 3, PART_AFTER = 4, PART_THUMB = 5 };

const float kSmoothSeconds = 0.25f;
const float kFirstRepeat = 0.5f;
const float kRepeat = 0.1f;

// An eased movement in progress: the whole signed distance in positions, and the seconds already
// run. It exists from request 75 until the movement ends or a mouse press cancels it.
struct Smooth {
    float distance;
    float elapsed;
};

struct ScrollData {
    u32 hot = PART_NONE;
    HFrame frame = 0;
    float width = 0, height = 0;
    // The last pointer coordinate along the axis while the button is held. The timer tests it
    // again and a held thumb is placed by it.
    float pointer = 0;
    u32 page = 1, position = 0;
    u32 range[2] = {0, 0};
    u32 vertical = 1;
    Smooth* smooth = nullptr;
    // How far along the track the pointer was from the thumb's origin edge when pressed.
    // Subtracting it keeps the thumb from jumping under the pointer.
    float grab = 0;
    u32 style = 0;
    ~ScrollData() { MemFree(smooth); }
};

// Where the parts lie along the bar's axis (a grows with x or y).
struct Geometry {
    float length;       // along the axis
    float button;       // length of each button
    float trackLow, trackHigh;
    float thumb;        // thumb length
    float step;         // units per position step
    float thumbLow, thumbHigh;
};

ScrollData* Data(const FrMsgRecord* r) { return CtlGet<ScrollData>(r); }

// Both ends of the range are included, so 0 to 9 counts 10.
u32 Count(const ScrollData* d) { return d->range[1] - d->range[0] + 1; }

// Steps of the thumb from its origin end for a position.
i64 StepsOf(const ScrollData* d, u32 position) {
    // Reversed, the last reachable position is step 0: with range 0 to 99 and page 10, position 90
    // gives 99 - 90 - 10 + 1 = 0. The 64-bit type lets intermediate results go negative.
    if (d->style & STYLE_REVERSED) return (i64)d->range[1] - position - d->page + 1;
    return (i64)position - d->range[0];
}
// The inverse of StepsOf. The result is not limited to the range, so DragPosition clamps it.
i64 PositionOf(const ScrollData* d, i64 steps) {
    if (d->style & STYLE_REVERSED) return (i64)d->range[1] - d->page + 1 - steps;
    return (i64)d->range[0] + steps;
}

// Asks for the button size through request 70. The zeros stand when nothing fills them in, and
// Measure then uses the bar's thickness.
float ButtonAnswer(HFrame frame) {
    float size[2] = {0, 0};
    FrSendMsg(frame, 70, nullptr, size);
    return size[1];
}

// Works out the layout afresh from the stored size and state, so drawing, hit testing and dragging
// share one geometry. The width and height are those of the last Draw.
Geometry Measure(const ScrollData* d) {
    Geometry g{};
    g.length = d->vertical ? d->height : d->width;
    float thickness = d->vertical ? d->width : d->height;
    float answer = ButtonAnswer(d->frame);
    // Limiting each button to half the length keeps the two from overlapping in a short bar.
    g.button = std::min(g.length / 2, answer != 0 ? answer : thickness);
    g.trackLow = g.button;
    g.trackHigh = g.length - g.button;
    float track = g.trackHigh - g.trackLow;
    u32 count = Count(d);
    if (d->page < count) {
        g.thumb = (float)d->page / (float)count * track;
        // Keeps a small thumb large enough to grab. On a track of 200 with 10 of 100 visible the
        // share is 20, so the thumb becomes 32 and the 90 steps divide the remaining 168. On a
        // track under 64 the thumb takes half.
        if (g.thumb < 32) g.thumb = std::min(track / 2, 32.0f);
        g.step = (track - g.thumb) / (float)(count - d->page);
    } else {
        g.thumb = track;
        g.step = 0;
    }
    float offset = (float)StepsOf(d, d->position) * g.step;
    if (d->hot == PART_THUMB) {
        // A held thumb follows the pointer, kept inside the track.
        float dist = d->vertical ? g.trackHigh - d->pointer : d->pointer - g.trackLow;
        offset = std::clamp(dist - d->grab, 0.0f, std::max(0.0f, track - g.thumb));
    }
    // In a vertical bar step 0 lies at the high end of the track, so the offset is taken downwards
    // in coordinates from there.
    if (d->vertical) {
        g.thumbHigh = g.trackHigh - offset;
        g.thumbLow = g.thumbHigh - g.thumb;
    } else {
        g.thumbLow = g.trackLow + offset;
        g.thumbHigh = g.thumbLow + g.thumb;
    }
    return g;
}

// The buttons are tested before the thumb, and a coordinate outside the bar gives PART_NONE, which
// pauses the repeat when the pointer leaves the ends.
u32 HitTest(const ScrollData* d, float a) {
    Geometry g = Measure(d);
    if (a < 0 || a > g.length) return PART_NONE;
    if (a < g.button) return PART_FIRST;
    if (a >= g.length - g.button) return PART_SECOND;
    if (a >= g.thumbLow && a < g.thumbHigh) return PART_THUMB;
    // The track between the first button and the thumb comes first.
    return a < g.thumbLow ? PART_BEFORE : PART_AFTER;
}

// Converts a pointer coordinate to the nearest position. With trackLow 12, grab 5 and a step of 2,
// a horizontal pointer at 37 gives 20 / 2, so 10 steps. A step of 0, when everything fits, leaves
// the steps at 0 and avoids the division.
u32 DragPosition(const ScrollData* d, float pointer) {
    Geometry g = Measure(d);
    i64 steps = 0;
    if (g.step > 0) {
        float dist = d->vertical ? g.trackHigh - pointer : pointer - g.trackLow;
        steps = (i64)std::lround((dist - d->grab) / g.step);
    }
    return CtlScrollClamp(PositionOf(d, steps), d->page, d->range);
}

// The first and second buttons give 6 and 7, the track before and after the thumb 8 and 9. The
// thumb and no part give 0, as a drag reports code 10 instead.
u32 PartCode(const ScrollData* d, u32 part) {
    static const u32 kCodes[5] = {0, 6, 7, 8, 9};
    u32 code = part >= 1 && part <= 4 ? kCodes[part] : 0;
    // Reversed: 6 and 7 swap, 8 and 9 swap.
    if (code && (d->style & STYLE_REVERSED)) code ^= 1;
    return code;
}

void Notify(HFrame frame, u32 code, uintptr_t in) { FrNotifyParent(frame, code, (void*)in, nullptr); }

void DrawPart(HFrame frame, u32 part, const float rect[4], u32 layer) {
    // An empty rectangle is skipped, as when the two buttons use up the whole length and leave no
    // track.
    if (rect[0] < rect[2] && rect[1] < rect[3]) CtlDraw().sendDrawText(frame, part, 0, rect, layer, nullptr);
}

// Stores the size that later hit tests and drags rely on, then draws the layers asked for. The
// thumb has a layer of its own, so a change of position can clear 0x20 alone and leave the buttons
// and track as they are.
void Draw(ScrollData* d, const CtlDrawMsg* msg) {
    d->width = msg->width;
    d->height = msg->height;
    Geometry g = Measure(d);
    auto rectOf = [&](float lo, float hi, float out[4]) {
        if (d->vertical) {
            out[0] = 0, out[1] = lo, out[2] = d->width, out[3] = hi;
        } else {
            out[0] = lo, out[1] = 0, out[2] = hi, out[3] = d->height;
        }
    };
    float rect[4];
    bool bar = !(d->style & STYLE_BUTTONS_ONLY);
    if ((msg->layers & 0x20) && bar) {
        rectOf(g.thumbLow, g.thumbHigh, rect);
        DrawPart(d->frame, 4, rect, 5);
    }
    if (msg->layers & 0x10) {
        if (bar) {
            rectOf(g.trackLow, g.trackHigh, rect);
            DrawPart(d->frame, 3, rect, 4);
        }
        rectOf(g.length - g.button, g.length, rect);
        DrawPart(d->frame, 2, rect, 4);
        rectOf(0, g.button, rect);
        DrawPart(d->frame, 1, rect, 4);
    }
}

// The part number indexes the colour table, so the caller must have checked that it is 1 to 4.
void PaintPart(HFrame frame, const CtlDrawPartMsg* part) {
    static const u32 kColours[5] = {0, 0xFF606060, 0xFF606060, 0xFFC8C8C8, 0xFF808080};
    HGrMaterial material = CtlDraw().buildColorMaterial(kColours[part->part], 0x3E0);
    static const float kExtent[2] = {1, 1}, kOrigin[2] = {0, 0};
    CtlDraw().addMaterialQuad(frame, part->rect, material, kExtent, kOrigin, part->layer, part->model);
    HandleCloseSafe(material);
}

void SmoothStep(ScrollData* d, float seconds) {
    Smooth* s = d->smooth;
    // Maps 0 to 0.25 seconds onto 0 to 1, fast at first and slowing to a stop: half the time
    // covers 0.75 of the way. The factor 4 is 1 / kSmoothSeconds, so the two must change together.
    auto ease = [](float t) {
        float u = 1 - 4 * t;
        return 1 - u * u;
    };
    // The time is capped because the curve turns back after 0.25 seconds. With a distance of 10,
    // two ticks of 0.125 move 8 and then 2.
    float next = std::min(s->elapsed + seconds, kSmoothSeconds);
    // Rounding the running total keeps the whole movement exact.
    i64 delta = std::lround(s->distance * ease(next)) - std::lround(s->distance * ease(s->elapsed));
    s->elapsed = next;
    HFrame frame = d->frame;
    // The finished movement is freed before the parent is told, since the parent may start a new
    // one from its handler or destroy the frame.
    if (next >= kSmoothSeconds) {
        MemFree(d->smooth);
        d->smooth = nullptr;
    }
    // The position is not changed here. Each delta is added to the current position, so the
    // movement adds up just as far as the parent applies each notification through request 78.
    if (delta != 0) Notify(frame, 10, CtlScrollClamp((i64)d->position + delta, d->page, d->range));
}

// Brings the position back within limits after the page or range has changed, without telling the
// parent.
void Reclamp(ScrollData* d) {
    d->position = CtlScrollClamp(d->position, d->page, d->range);
    CtlClearLayers(d->frame, 0x20);
}

}  // namespace

u32 CtlScrollClamp(i64 value, u32 page, const u32 range[2]) {
    i64 lo = range[0], hi = range[1];
    // When the page covers the whole range there is one valid position, the low end. Otherwise the
    // last one still shows a full page: 0 to 99 with page 10 stops at 90.
    if ((i64)page >= hi - lo + 1) return (u32)lo;
    return (u32)std::clamp(value, lo, hi - (i64)page + 1);
}

void CtlScrollGetRange(HFrame frame, u32 out[2]) { FrSendMsg(frame, 74, nullptr, out); }

u32 CtlScrollCanScroll(HFrame frame) {
    u32 page = CtlSendMsg72Get(frame);
    u32 range[2] = {0, 0};
    CtlScrollGetRange(frame, range);
    // The count is taken in 64 bits so that a range over all of u32 does not wrap to 0.
    return (u64)page < (u64)range[1] - range[0] + 1;
}

u32 CtlScrollProc(const FrMsgRecord* r, void* in, void* out) {
    // No object exists before FR_MSG_CREATE, so d can be null; the branches that read it rely on
    // creation having run.
    ScrollData* d = r->param ? Data(r) : nullptr;
    switch (r->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part >= 1 && part->part <= 4) {
            PaintPart(r->frame, part);
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_DRAW: Draw(d, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE:
        d = CtlNew<ScrollData>("CtlScroll", ED_LINE(160));
        d->frame = r->frame;
        d->style = r->style;
        d->vertical = (r->style & STYLE_HORIZONTAL) ? 0 : 1;
        *r->param = (uintptr_t)d;
        break;
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_KEY_DOWN: {
        u32 code = 0;
        // Keys send the same codes as the mouse, 26 and 27 those of the track and 28 to 31 those
        // of the buttons, so the parent handles both alike.
        switch (((const CtlKeyMsg*)in)->key) {
        case 26: code = 8; break;
        case 27: code = 9; break;
        case 28:
        case 30: code = 6; break;
        case 29:
        case 31: code = 7; break;
        default: break;
        }
        if (code && (d->style & STYLE_REVERSED)) code ^= 1;
        if (code) Notify(r->frame, code, 0);
        break;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->held != 1) break;
        // A press cancels an eased movement, which would otherwise go on moving the bar under the
        // user's hand.
        MemFree(d->smooth);
        d->smooth = nullptr;
        d->pointer = d->vertical ? m->y : m->x;
        d->hot = HitTest(d, d->pointer);
        if (d->hot == PART_THUMB) {
            // The grab is still the old one here, but the values read from this geometry, the
            // track ends and the step, do not depend on it.
            Geometry g = Measure(d);
            float dist = d->vertical ? g.trackHigh - d->pointer : d->pointer - g.trackLow;
            d->grab = dist - (float)StepsOf(d, d->position) * g.step;
        }
        CtlClearModels(r->frame);
        if (d->hot >= PART_FIRST && d->hot <= PART_AFTER) {
            // The frame is copied because the parent may destroy it during the notification; the
            // timer is then not set.
            HFrame frame = r->frame;
            Notify(frame, PartCode(d, d->hot), 0);
            if (FrIsValid(frame)) FrSetTimer(frame, 0, kFirstRepeat);
        }
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!(m->held & 1)) break;
        float now = d->vertical ? m->y : m->x;
        if (d->hot == PART_THUMB) {
            // Both ends of the move are computed the same way, so the parent hears of a drag when
            // it crosses into another position and not at every pixel.
            u32 before = DragPosition(d, d->pointer);
            u32 after = DragPosition(d, now);
            d->pointer = now;
            HFrame frame = r->frame;
            if (before != after) Notify(frame, 10, after);
            if (!FrIsValid(frame)) return 0;
        } else {
            // The timer compares this with the pressed part, so the repeat follows a pointer that
            // moves off the part or back onto it.
            d->pointer = now;
        }
        CtlClearLayers(r->frame, 0x20);
        break;
    }
    case FR_MSG_MOUSE_UP:
        if (((const FrMouseMsg*)in)->button == 0) {
            // With no part held, Measure places the thumb from the stored position again, so it
            // settles on a whole step.
            d->hot = PART_NONE;
            CtlClearModels(r->frame);
            FrKillTimer(r->frame, 0);
        }
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float size[2] = {0, 0};
        FrSendMsg(r->frame, 70, nullptr, size);
        float thickness = size[0] != 0 ? size[0] : 12;
        float length = size[1] != 0 ? 2 * size[1] : 24;
        // A bar with a track takes the length offered but at least that of its two buttons.
        // Buttons alone take exactly their own length.
        if (!(d->style & STYLE_BUTTONS_ONLY)) length = std::max(length, d->vertical ? m->h : m->w);
        *m->wanted = d->vertical ? FrSize{thickness, length} : FrSize{length, thickness};
        break;
    }
    case FR_MSG_TIMER: {
        if (((const FrTimerMsg*)in)->id != 0) break;
        if (d->hot < PART_FIRST || d->hot > PART_AFTER) break;
        HFrame frame = r->frame;
        // Repeats while the pressed part is still under the pointer. When paging brings the thumb
        // there, the hit test no longer matches and paging stops; the timer keeps running in case
        // the pointer moves on.
        if (HitTest(d, d->pointer) == d->hot) Notify(frame, PartCode(d, d->hot), 0);
        if (FrIsValid(frame)) FrSetTimer(frame, 0, kRepeat);
        break;
    }
    case FR_NOTICE_TICK:
        // The tick notice is dropped at the first tick that finds no movement, which covers both a
        // finished and a cancelled one.
        if (!d->smooth) FrUnregisterNotice(r->frame, FR_NOTICE_TICK);
        else SmoothStep(d, ((const float*)in)[0]);
        break;
    case 71:
        ED_ASSERT(out, "CtlScroll", ED_LINE(504));
        *(u32*)out = d->hot;
        return 0;
    case 72:
        ED_ASSERT(out, "CtlScroll", ED_LINE(511));
        *(u32*)out = d->page;
        return 0;
    case 73:
        ED_ASSERT(out, "CtlScroll", ED_LINE(520));
        *(u32*)out = d->position;
        return 0;
    case 74:
        ED_ASSERT(out, "CtlScroll", ED_LINE(529));
        ((u32*)out)[0] = d->range[0];
        ((u32*)out)[1] = d->range[1];
        return 0;
    case 75: {
        // A new distance reuses the block and restarts the time; whatever was left of an earlier
        // movement is dropped.
        if (!d->smooth) d->smooth = (Smooth*)MemAlloc(sizeof(Smooth), 0, "CtlScroll", ED_LINE(540));
        *d->smooth = Smooth{(float)(i32)(uintptr_t)in, 0};
        FrRegisterNotice(r->frame, FR_NOTICE_TICK);
        return 0;
    }
    case 76: {
        const u32* span = (const u32*)in;
        u32 first = span[0], last = span[1];
        ED_ASSERT(first <= last, "CtlScroll", ED_LINE(554));
        bool before = first < d->position;
        bool after = (u64)d->position + d->page < last;
        // Request 76 scrolls a span into view. If it sticks out at both ends or at neither, the
        // page is already as full as it can be and nothing moves.
        if (before != after) {
            // Picks the end that needs the smaller move. With page 10 at position 0, the span 15
            // to 18 fits and goes to 18 - 10 = 8; the span 15 to 40 is longer than a page and goes
            // to its start, 15.
            i64 target = (before != (d->page < last - first)) ? (i64)first : (i64)last - d->page;
            Notify(r->frame, 10, CtlScrollClamp(target, d->page, d->range));
        }
        return 0;
    }
    case 77: {
        u32 page = (u32)(uintptr_t)in;
        // A page of 0 is raised to 1, so the thumb has a share of the track and the clamp leaves
        // the last position reachable.
        d->page = page < 2 ? 1 : page;
        Reclamp(d);
        return 0;
    }
    case 78:
        // Setting the position sends no notification, so a parent can answer code 10 with this
        // request without starting a loop.
        d->position = CtlScrollClamp((i64)(u32)(uintptr_t)in, d->page, d->range);
        CtlClearLayers(r->frame, 0x20);
        return 0;
    case 79: {
        const u32* range = (const u32*)in;
        // The count subtracts the ends as unsigned numbers and the clamp needs them in order, so a
        // reversed range must not get in.
        ED_ASSERT(range[0] <= range[1], "CtlScroll", ED_LINE(610));
        d->range[0] = range[0];
        d->range[1] = range[1];
        Reclamp(d);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
