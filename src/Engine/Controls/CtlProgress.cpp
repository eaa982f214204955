// The progress bar: a value between 0 and a maximum drawn as a filled part with an optional
// caption, and a value that can run on its own at a rate per second.
#include <cmath>

#include "Engine/Controls/CtlInt.h"

namespace {

// The two style bits choose a caption made from the value; with neither set, the caption comes
// from request 76. LAYER_BAR is bit 4, the layer number that Paint passes when it draws the bar.
enum : u32 {
    STYLE_PERCENT = 0x2000,
    STYLE_FRACTION = 0x4000,
    LAYER_BAR = 0x10,
    LAYER_CAPTION = 0x40,
};

struct CtlProgressObject {
    HFrame frame = 0;
    u32 value = 0;
    u32 maximum = 100;
    float rate = 0;
    // Seconds that have passed but not yet made a whole step. Tick takes out what each step used,
    // so slow rates lose no time between ticks.
    float accumulator = 0;
    Array<wchar> caption;
    // The text that is drawn. It is filled by FormatCaption or by FR_MSG_TEXT_ARRIVED, while
    // caption keeps the string as request 76 gave it.
    Array<wchar> display;
    CtlProgressObject() {
        caption.InitGrow128();
        display.InitGrow128();
    }
};

CtlProgressObject* Object(const FrMsgRecord* r) {
    CtlProgressObject* d = CtlGet<CtlProgressObject>(r);
    ED_ASSERT(d, "CtlProgress", ED_LINE(118));
    return d;
}

// Request 79's own answer: the layers of the bits cleared (3 the bar, 4 the caption).
void ClearLayers(HFrame frame, u32 bits) {
    u32 mask = ((bits & 3) ? (u32)LAYER_BAR : 0u) | ((bits & 4) ? (u32)LAYER_CAPTION : 0u);
    if (mask) CtlClearLayers(frame, mask);
}

// A change to repaint: request 79 to the frame itself, so that a bar drawn by a procedure above
// this one clears the layers it draws them in (a game bar draws its caption on a layer of its
// own).
void Clear(HFrame frame, u32 bits) {
    // The bits travel in the pointer argument itself, so the receiver must not dereference it.
    if (bits) FrSendMsg(frame, 79, (void*)(uintptr_t)bits, nullptr);
}

// The bar, and with a value caption the caption, are painted again.
void ValueChanged(CtlProgressObject* d, u32 style) {
    Clear(d->frame, (style & (STYLE_PERCENT | STYLE_FRACTION)) ? 7 : 3);
}

void FormatCaption(CtlProgressObject* d, u32 style) {
    wchar buffer[64];
    if (style & STYLE_PERCENT) {
        // The product is taken in 64 bits, since value * 100 can pass 32 bits. Division rounds
        // down, so 199 of 200 shows 99%, and a maximum of 0 shows 0%.
        u64 percent = d->maximum ? (u64)d->value * 100 / d->maximum : 0;
        StrPrintfW(buffer, 64, u"%u%%", (u32)percent);
    } else {
        StrPrintfW(buffer, 64, u"%u / %u", d->value, d->maximum);
    }
    CtlCopyToArray(&d->display, buffer);
}

// Turns elapsed time into whole steps of the value. At rate 2.5 a tick of 0.5 seconds gives 1.25,
// so one step is taken, costing 0.4 seconds, and 0.1 stays in the accumulator.
void Tick(CtlProgressObject* d, float seconds, u32 style) {
    if (d->rate == 0) return;
    // Requests 72 and 74 do not clamp, so the value can lie above the maximum. Such a run skips
    // the counting and ends at once.
    if (d->value <= d->maximum) {
        float speed = std::fabs(d->rate);
        d->accumulator += seconds;
        float steps = std::floor(d->accumulator * speed);
        if (steps < 1) return;
        d->accumulator -= steps / speed;
        // Converting a float too large for the integer type is undefined, so huge step counts are
        // capped first. The sum below is 64-bit so that it cannot wrap before the maximum is
        // applied.
        u64 d64 = steps >= 4294967295.0f ? 0xFFFFFFFFull : (u64)steps;
        if (d->rate > 0) d->value = (u32)std::min<u64>((u64)d->value + d64, d->maximum);
        else d->value = d64 >= d->value ? 0 : d->value - (u32)d64;
        ValueChanged(d, style);
        // The run goes on while the value is strictly between the ends. Reaching 0 or the maximum
        // falls through to the stop below.
        if (d->value > 0 && d->value < d->maximum) return;
    }
    // The rate is cleared before the parent hears of the end, so a new rate it sets in answer is
    // not overwritten. Nothing reads d after the notification.
    d->rate = 0;
    FrNotifyParent(d->frame, 6, nullptr, nullptr);
}

void Paint(HFrame frame, const CtlProgressDrawRecord* rec) {
    float l = rec->rect[0], b = rec->rect[1], r = rec->rect[2], t = rec->rect[3];
    bool vertical = r - l < t - b;
    if (rec->layers & LAYER_BAR) {
        float fraction = rec->maximum ? (float)rec->value / (float)rec->maximum : 0;
        float q[4] = {l, b, r, t};
        // A vertical bar is laid out on its side, filled along x, then turned by the matrix below,
        // which maps (x, y) to (-y, x). A half-full 10 by 100 bar is built as x 0 to 50, y -10 to
        // 0, and lands on x 0 to 10, y 0 to 50.
        if (vertical) q[0] = b, q[1] = -r, q[2] = t, q[3] = -l;
        float filled[4] = {q[0], q[1], q[0] + (q[2] - q[0]) * fraction, q[3]};
        HGrModel model = nullptr;
        CtlDraw().sendDrawText(frame, 1, 0, filled, 4, &model);
        if (model) {
            if (vertical) {
                static const float kQuarterBack[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
                CtlDraw().modelSetTransform(model, kQuarterBack);
            }
            HandleCloseSafe(model);
        }
    }
    // A caption needs a horizontal bar at least 85% of a line high: a line height of 20 needs 17.
    if ((rec->layers & LAYER_CAPTION) && rec->text && !vertical &&
        CtlDraw().textLineHeight(frame) * 0.85f <= t - b) {
        FrTextRecord text{rec->text, 0xFFFFFFFFu, {l, b, r, t}, 21, 16, 0, nullptr, nullptr};
        FrSendMsg(frame, 77, &text, nullptr);
    }
}

}  // namespace

u32 CtlProgressProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: {
        ED_ASSERT(*r->param == 0, "CtlProgress", ED_LINE(99));
        CtlProgressObject* d = CtlNew<CtlProgressObject>("CtlProgress", ED_LINE(100));
        d->frame = frame;
        *r->param = (uintptr_t)d;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(CtlGet<CtlProgressObject>(r));
        *r->param = 0;
        break;
    case FR_MSG_DRAW: {
        CtlProgressObject* d = Object(r);
        const CtlDrawMsg* m = (const CtlDrawMsg*)in;
        // A value caption is rebuilt at every draw, so the code that changes the value has no text
        // to update, just layers to clear.
        if (r->style & (STYLE_PERCENT | STYLE_FRACTION)) FormatCaption(d, r->style);
        CtlProgressDrawRecord rec{m->layers, {0, 0, m->width, m->height}, d->value, d->maximum,
                                  d->display.count >= 2 ? d->display.data : nullptr};
        FrSendMsg(frame, 78, &rec, nullptr);
        break;
    }
    case FR_MSG_TEXT_STYLE:
        Clear(frame, 7);
        FrUpdateLayout(frame);
        break;
    case FR_MSG_TEXT_ARRIVED: {
        CtlProgressObject* d = Object(r);
        CtlCopyToArray(&d->display, ((const FrTextArrived*)in)->text);
        Clear(frame, 4);
        break;
    }
    case FR_NOTICE_LANGUAGE: {
        CtlProgressObject* d = Object(r);
        // Display may hold other text by now, so the stored caption is what gets set again.
        if (d->caption.count) CtlDraw().setText(frame, d->caption.data, 0);
        break;
    }
    case FR_NOTICE_TICK: Tick(Object(r), ((const float*)in)[0], r->style); break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, CtlDraw().textLineHeight(frame) * 1.5f};
        break;
    }
    case 70:
        ED_ASSERT(out, "CtlProgress", ED_LINE(318));
        *(u32*)out = Object(r)->value;
        return 0;
    case 71:
        ED_ASSERT(out, "CtlProgress", ED_LINE(327));
        *(u32*)out = Object(r)->maximum;
        return 0;
    case 72:
    case 74:
    case 75: {
        CtlProgressObject* d = Object(r);
        u32 v = (u32)(uintptr_t)in;
        u32* field = r->message == 74 ? &d->maximum : &d->value;
        // Request 75 gives a percentage of the current maximum, rounded down: 50 with a maximum of
        // 30 stores 15. The maximum must therefore be set first.
        if (r->message == 75) v = (u32)((u64)v * d->maximum / 100);
        if (*field != v) {
            *field = v;
            ValueChanged(d, r->style);
        }
        break;
    }
    case 73: {
        ED_ASSERT(in, "CtlProgress", ED_LINE(347));
        CtlProgressObject* d = Object(r);
        float rate = *(const float*)in;
        // Sending the same rate again keeps the accumulated time, so repeated requests do not hold
        // the value back.
        if (rate != d->rate) {
            d->rate = rate;
            d->accumulator = 0;
            FrRegisterNotice(frame, FR_NOTICE_TICK);
        }
        break;
    }
    case 76: {
        // FormatCaption overwrites display at each draw, so a caption of the caller's own cannot
        // be combined with the percent or fraction style.
        ED_ASSERT(!(r->style & (STYLE_PERCENT | STYLE_FRACTION)), "CtlProgress", ED_LINE(389));
        CtlProgressObject* d = Object(r);
        const wchar* caption = (const wchar*)in;
        if (!caption) {
            d->caption.Truncate(0);
            d->display.Truncate(0);
            Clear(frame, 4);
        } else if (!d->caption.count || StrCmpW(caption, d->caption.data) != 0) {
            CtlCopyToArray(&d->caption, caption);
            CtlDraw().setText(frame, caption, 0);
        }
        break;
    }
    case 77: CtlDrawTextRecord(frame, (const FrTextRecord*)in); break;
    case 78: Paint(frame, (const CtlProgressDrawRecord*)in); break;
    case 79: ClearLayers(frame, (u32)(uintptr_t)in); break;
    default: break;
    }
    // Notifications and sent messages run other code that may destroy the frame, so it is checked
    // before the default handling.
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}
