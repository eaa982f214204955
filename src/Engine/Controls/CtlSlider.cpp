// The slider: an integer value between a minimum and a maximum, chosen with a knob on a
// track. The knob can be dragged, the track clicked to step towards the pointer with
// auto-repeat, and the arrow keys step by one.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlInt.h"

namespace {

// The two constants belong to different words: STYLE_VERTICAL is read from the frame's style,
// FLAG_DRAGGING from the object's flags.
enum : u32 { STYLE_VERTICAL = 0x2000, FLAG_DRAGGING = 0x1 };
const float kFirstRepeat = 0.25f;

struct CtlSliderObject {
    u32 flags = 0;
    float grab = 0;
    HFrame frame = 0;
    i32 minimum = 0, maximum = 0;
    // Where the knob is, as a fraction from 0 to 1. The integer value is derived from it, so a
    // drag can rest between two values.
    float position = 0;
    // The fraction that a press on the track steps towards; it moves with the held pointer.
    float target = 0;
    float knobWidth = 0, knobHeight = 0;
    // How far the knob can travel, the frame's size less the knob's. Draw sets it, so it is 0
    // before the first draw.
    float trackX = 0, trackY = 0;
    // Owned by this object: closed when Draw replaces it and when the control is destroyed.
    HGrModel knob = nullptr;
    u32 vertical = 0;
};

CtlSliderObject* Object(const FrMsgRecord* r) {
    CtlSliderObject* d = CtlGet<CtlSliderObject>(r);
    ED_ASSERT(d, "CtlSlider", ED_LINE(570));
    return d;
}

float Span(const CtlSliderObject* d) { return (float)(d->maximum - d->minimum); }
// The offset from the minimum is rounded before the minimum is added, so the unsigned rounding
// sees no negative number. In -10 to 10, position 0.75 gives 15 - 10 = 5.
i32 Value(const CtlSliderObject* d) { return (i32)MathRoundToUInt(Span(d) * d->position) + d->minimum; }
float Step(const CtlSliderObject* d) { return 1.0f / Span(d); }
float TrackLength(const CtlSliderObject* d) { return d->vertical ? d->trackY : d->trackX; }
float KnobLength(const CtlSliderObject* d) { return d->vertical ? d->knobHeight : d->knobWidth; }
float KnobAcross(const CtlSliderObject* d) { return d->vertical ? d->knobWidth : d->knobHeight; }
float Along(const CtlSliderObject* d, const FrMouseMsg* m) { return d->vertical ? m->y : m->x; }
float Across(const CtlSliderObject* d, const FrMouseMsg* m) { return d->vertical ? m->x : m->y; }

// Places the knob by the rounded value, so it jumps from value to value while position moves
// smoothly. With a span of 4 and a track of 200, position 0.3 is value 1 and the knob stands at
// 50.
void MoveKnob(CtlSliderObject* d) {
    float offset = (float)(Value(d) - d->minimum) * TrackLength(d) / Span(d);
    float rows[3][4] = {{1, 0, 0, d->vertical ? 0 : offset}, {0, 1, 0, d->vertical ? offset : 0}, {0, 0, 1, 0}};
    CtlDraw().modelSetTransform(d->knob, rows);
}

void SetPosition(CtlSliderObject* d, float p, bool notify) {
    p = std::clamp(p, 0.0f, 1.0f);
    if (p == d->position) return;
    i32 before = Value(d);
    d->position = p;
    // An existing model is just moved, without a repaint. Without one the knob layer is cleared,
    // so that the next Draw makes it.
    if (d->knob) MoveKnob(d);
    else CtlClearLayers(d->frame, 0x20);
    // The parent hears of a new integer value, not of each small change in position. This comes
    // last because the parent may destroy the frame in answer.
    if (notify && Value(d) != before) FrNotifyParent(d->frame, 7, (void*)(intptr_t)Value(d), nullptr);
}

// The position under a coordinate along the track.
float FromPoint(const CtlSliderObject* d, float along) {
    // Half the knob is taken off so that its middle lands under the pointer. With a knob of 8 and
    // a track of 200, a press at 104 gives 100 / 200 = 0.5.
    float a = along - KnobLength(d) / 2;
    float p = TrackLength(d) > 0 ? a / TrackLength(d) : 0;
    // Written as a negation so that a NaN also ends up as 0.
    if (!(p > 0)) return 0;
    return p >= 1 ? 1 : p;
}

// One step towards the target; true when taken.
bool StepTowards(CtlSliderObject* d) {
    float next = d->target > d->position ? d->position + Step(d) : d->position - Step(d);
    next = std::clamp(next, 0.0f, 1.0f);
    // A step must bring the knob closer, or it would swing back and forth around the target. From
    // 0.5 with steps of 0.25 and a target of 0.6, the next stop 0.75 is further away, so it is
    // refused.
    if (!(std::fabs(next - d->target) < std::fabs(d->position - d->target))) return false;
    SetPosition(d, next, true);
    return true;
}

// Asks through a message, so a procedure that handles request 73 earlier can give other sizes than
// the default answer in CtlSliderProc.
CtlSliderMetrics Metrics(HFrame frame) {
    CtlSliderMetrics m{0, 0, 0};
    FrSendMsg(frame, 73, nullptr, &m);
    return m;
}

void Draw(CtlSliderObject* d, const CtlDrawMsg* msg) {
    HFrame frame = d->frame;
    CtlSliderMetrics m = Metrics(frame);
    float W = msg->width, H = msg->height;
    // The sizes are stored whichever layers are asked for, since the mouse handling reads them.
    d->knobWidth = m.knobWidth, d->knobHeight = m.knobHeight;
    d->trackX = W - m.knobWidth, d->trackY = H - m.knobHeight;
    if (msg->layers & 0x20) {
        HandleCloseSafe(d->knob);
        d->knob = nullptr;
        float rect[4];
        if (d->vertical) {
            rect[0] = W / 2 - m.knobWidth / 2, rect[1] = 0, rect[2] = W / 2 + m.knobWidth / 2, rect[3] = m.knobHeight;
        } else {
            rect[0] = 0, rect[1] = H / 2 - m.knobHeight / 2, rect[2] = m.knobWidth, rect[3] = H / 2 + m.knobHeight / 2;
        }
        // The model stays in a local until the frame is known to have survived the call, because d
        // goes with the frame.
        HGrModel model = nullptr;
        CtlDraw().sendDrawText(frame, 2, 0, rect, 5, &model);
        if (!FrIsValid(frame)) return;
        d->knob = model;
        // The knob was drawn at the track's start, so it has to be moved to its value.
        if (d->knob) MoveKnob(d);
    }
    if (msg->layers & 0x10) {
        float t = m.trackThickness;
        float rect[4];
        if (d->vertical) rect[0] = W / 2 - t / 2, rect[1] = 0, rect[2] = W / 2 + t / 2, rect[3] = H;
        else rect[0] = 0, rect[1] = H / 2 - t / 2, rect[2] = W, rect[3] = H / 2 + t / 2;
        CtlDraw().sendDrawText(frame, 1, 0, rect, 4, nullptr);
    }
}

void Paint(HFrame frame, const CtlDrawPartMsg* part) {
    // A disabled slider draws its knob in the colour of the track.
    u32 colour = part->part == 1 ? 0xFFC8C8C8u : FrIsEnabled(frame) ? 0xFF808080u : 0xFFC8C8C8u;
    CtlAddColourQuad(frame, part->rect, colour, part->layer, part->model);
}

void Press(CtlSliderObject* d, const FrMouseMsg* m) {
    HFrame frame = d->frame;
    // The parent is told of the press before anything moves, and if it destroys the frame the
    // press ends here.
    FrNotifyParent(frame, 6, nullptr, nullptr);
    if (!FrIsValid(frame)) return;
    float along = Along(d, m), across = Across(d, m);
    float knobLow = d->position * TrackLength(d);
    bool onKnob = along >= knobLow && along < knobLow + KnobLength(d) && across >= 0 && across < KnobAcross(d);
    if (onKnob) {
        // Measured from the middle of the knob, because FromPoint centres the knob on the
        // coordinate it is given.
        d->grab = along - (knobLow + KnobLength(d) / 2);
        SetPosition(d, FromPoint(d, along - d->grab), true);
        d->flags |= FLAG_DRAGGING;
    } else {
        d->target = FromPoint(d, along);
        // The first step is taken at once and the timer is set for the next. When no step brings
        // the knob closer, no repeat starts.
        if (StepTowards(d) && FrIsValid(frame)) FrSetTimer(frame, 0, kFirstRepeat);
    }
}

void Release(CtlSliderObject* d, const FrMouseMsg* m) {
    HFrame frame = d->frame;
    if (d->flags & FLAG_DRAGGING) {
        float p = FromPoint(d, Along(d, m) - d->grab);
        // The drag ends on a whole value: with a span of 4, 0.3 becomes 1 / 4 = 0.25. No change is
        // reported here, as the notification below carries the final value.
        SetPosition(d, (float)MathRoundToUInt(p * Span(d)) / Span(d), false);
        d->flags &= ~FLAG_DRAGGING;
    } else {
        FrKillTimer(frame, 0);
    }
    FrNotifyParent(frame, 8, (void*)(intptr_t)Value(d), nullptr);
}

}  // namespace

u32 CtlSliderProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; return FrDefProc(r, in, out);
    case FR_MSG_CREATE: {
        CtlSliderObject* d = CtlNew<CtlSliderObject>("CtlSlider", ED_LINE(563));
        d->frame = frame;
        d->vertical = (r->style & STYLE_VERTICAL) ? 1 : 0;
        // The creation argument points to a pointer to the two limits. If either is null the range
        // stays 0 to 0 until request 70 sets it.
        const i32* range = in ? *(const i32* const*)in : nullptr;
        if (range) d->minimum = range[0], d->maximum = range[1];
        *r->param = (uintptr_t)d;
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY: {
        CtlSliderObject* d = CtlGet<CtlSliderObject>(r);
        // The knob has to be closed while the object still exists, as its handle is stored there.
        if (d) HandleCloseSafe(d->knob);
        CtlDelete(d);
        *r->param = 0;
        return FrDefProc(r, in, out);
    }
    default: break;
    }
    if (!frame) return FrDefProc(r, in, out);
    CtlSliderObject* d = Object(r);
    switch (r->message) {
    case FR_MSG_DRAW: Draw(d, (const CtlDrawMsg*)in); break;
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part == 1 || part->part == 2) {
            Paint(frame, part);
            return 0;
        }
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        if (((const FrMouseMsg*)in)->button == 0) Press(d, (const FrMouseMsg*)in);
        break;
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // During a drag the knob follows the pointer directly. With the button held on the track
        // just the target moves, and the timer does the stepping.
        if (d->flags & FLAG_DRAGGING) SetPosition(d, FromPoint(d, Along(d, m) - d->grab), true);
        else if (m->held & 1) d->target = FromPoint(d, Along(d, m));
        break;
    }
    case FR_MSG_MOUSE_UP:
        if (((const FrMouseMsg*)in)->button == 0) Release(d, (const FrMouseMsg*)in);
        break;
    case FR_MSG_TIMER:
        // The delay equals one step, 1 / Span, so crossing the whole track takes about the same
        // time for a small range as for a large one.
        if (((const FrTimerMsg*)in)->id == 0 && StepTowards(d) && FrIsValid(frame)) FrSetTimer(frame, 0, Step(d));
        break;
    case FR_MSG_KEY_DOWN: {
        u32 key = ((const CtlKeyMsg*)in)->key;
        if (key == 28 || key == 30) SetPosition(d, d->position + Step(d), true);
        else if (key == 29 || key == 31) SetPosition(d, d->position - Step(d), true);
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        CtlSliderMetrics m = Metrics(frame);
        float b = std::max(m.trackThickness, d->vertical ? m.knobWidth : m.knobHeight);
        // The wanted length grows with the number of values: a thickness of 16 and a span of 10
        // ask for 80.
        float length = b * Span(d) / 2;
        *msg->wanted = d->vertical ? FrSize{b, length} : FrSize{length, b};
        break;
    }
    case FR_MSG_TEXT_STYLE: FrUpdateLayout(frame); break;
    case 70: {
        const i32* range = (const i32*)in;
        // The position is kept as a fraction, so the value changes with the range: 5 in 0 to 10
        // becomes 50 in 0 to 100. The parent is not told and must send request 71 to restore a
        // value.
        d->minimum = range[0], d->maximum = range[1];
        CtlClearLayers(frame, 0x20);
        FrUpdateLayout(frame);
        break;
    }
    case 71: {
        i32 v = (i32)(intptr_t)in;
        ED_ASSERT(d->minimum <= v, "CtlSlider", ED_LINE(394));
        ED_ASSERT(v <= d->maximum, "CtlSlider", ED_LINE(395));
        // A value set from outside is not reported back to the parent.
        SetPosition(d, (float)(v - d->minimum) / Span(d), false);
        break;
    }
    case 72:
        ED_ASSERT(out, "CtlSlider", ED_LINE(385));
        *(i32*)out = Value(d);
        break;
    case 73:
        *(CtlSliderMetrics*)out = CtlSliderMetrics{4, 16, 8};
        return 0;
    default: break;
    }
    // The branches above may have notified a parent that destroyed the frame, so it must still
    // exist before the default handling.
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}
