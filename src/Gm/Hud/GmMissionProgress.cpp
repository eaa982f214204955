// The mission progress panel: one bar per progress entry the mission client keeps for the
// current instance, each with its caption and tooltip; entries fade in as they appear and out
// as they end. Bars stack downward (or upward) in a wide panel and stand side by side in a
// narrow one.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmMissionProgress";

enum : u32 {
    NOTICE_ADDED = 0x100000AB,
    NOTICE_REMOVED = 0x100000AC,
    NOTICE_CHANGED = 0x100000AD,
    // Children of an item. C_CONTROL below is also 0, which does not clash because its parent is
    // the bar, not the item.
    C_BAR = 0,
    C_CAPTION = 1,
    C_CONTROL = 0,
    // The integer form of kBarMax. The control is given this maximum in message 74 and Load scales
    // fractions by kBarMax, so the two must stay equal.
    BAR_MAX = 2048,
    SPRING_MAP = 467,
    BACKGROUND_FILE = 143005,
};

const float kBarMax = 2048, kStackGap = 3, kSideGap = 2, kBarLeast = 150, kBarThickness = 16, kSmoothing = 0.5f;

// `param` points at the frame's own word, where the create handler stores the object. Until then,
// and again after the destroy handler, the word is zero and this answers null, so the handlers
// test `o` before using it.
template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

// A notice without a payload reads as 0xFFFFFFFF, not 0, because 0 could be taken for a real entry
// index.
u32 Word(const void* in) { return in ? *(const u32*)in : 0xFFFFFFFF; }

// The entry of an index, when the mission client holds one with a caption.
bool Entry(u32 index, MsCliProgressInfo* out) {
    if (!MsCliProgressGet(index, out)) {
        LogPrintf(2, "GmMissionProgress: no progress entry %u", index);
        return false;
    }
    if (!out->text || !TextIsValidCoded(out->text)) {
        LogPrintf(2, "GmMissionProgress: progress entry %u has no caption", index);
        return false;
    }
    // A bad second text costs the entry just its tooltip: the pointer is cleared in the caller's
    // copy and the entry still counts as present.
    if (out->text2 && !TextIsValidCoded(out->text2)) out->text2 = nullptr;
    return true;
}

FrSize Size(HFrame frame) {
    FrPoint at;
    FrSize size;
    FrGetGeometry(frame, &at, &size, nullptr, nullptr);
    return size;
}

// ---- the bar ----

struct Bar {
    HFrame frame;
    u32 index;
    u32 vertical;
    // Used on SPRING_MAP: all three are in fractions of the full bar, and `velocity` is in
    // fractions per second.
    float shown, target, velocity;
};

// Reads the entry afresh and passes it to the control. When the control or the entry is missing,
// the bar keeps what it last showed.
void Load(Bar* o) {
    HFrame control = FrGetChild(o->frame, C_CONTROL);
    MsCliProgressInfo e;
    if (!control || !Entry(o->index, &e)) return;
    if (MsCliGetMapId() != SPRING_MAP) {
        // The fraction becomes a whole number on the control's scale: 0.25 gives 512 of 2048.
        // Negative values are raised to 0 first, since the cast to u32 would turn them into huge
        // numbers. Values above 1 are not limited here.
        FrSendMsg(control, 72, (void*)(uintptr_t)(u32)lroundf((e.value > 0 ? e.value : 0) * kBarMax), nullptr);
        float rate = e.rate * kBarMax;
        FrSendMsg(control, 73, &rate, nullptr);
    } else {
        // Here the entry's value just sets the goal, and the control gets the smoothed `shown`.
        // Message 73 with the rate is not sent on this map, as Spring supplies the movement.
        o->target = e.value;
        FrSendMsg(control, 72, (void*)(uintptr_t)(u32)lroundf((o->shown > 0 ? o->shown : 0) * kBarMax), nullptr);
    }
    FrSendMsg(control, 82, (void*)(uintptr_t)(u32)e.style, nullptr);
    FrSendMsg(control, 81, &e.wordA, nullptr);
    FrSendMsg(control, 80, &e.wordB, nullptr);
}

// One step of a critically damped spring, with `e` approximating exp(-x) so that long frames stay
// stable. From shown 0, target 1, velocity 0 and dt 0.25: omega is 4, x is 1, e is 0.375 and temp
// is -1, which gives velocity 1.5 and shown 0.25. A dt of 0 changes nothing.
void Spring(Bar* o, float dt) {
    const float omega = 2 / kSmoothing, x = omega * dt;
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = o->shown - o->target;
    const float temp = (o->velocity + omega * change) * dt;
    o->velocity = (o->velocity - omega * temp) * e;
    o->shown = o->target + (change + temp) * e;
    // Sends the new `shown` and also fetches the target again, so a value that changed meanwhile
    // steers the next step.
    Load(o);
}

// ---- the item: a caption over its bar ----

struct Item {
    HFrame frame;
    u32 index;
    u32 vertical;
    // Which half of the screen the item's centre lies in, 0 or 1. Both start at 2, which matches
    // neither, so the first ItemRect takes effect.
    u32 upper, left;
};

void Texts(Item* o) {
    MsCliProgressInfo e;
    if (!Entry(o->index, &e)) return;
    if (HFrame caption = FrGetChild(o->frame, C_CAPTION)) CtlTextSetText(caption, e.text);
    const GmShellCalls& shell = GmShell();
    if (e.text2 && shell.tipText) {
        u32 n = 0;
        while (e.text2[n]) n++;
        // The length is in bytes and includes the terminator: five characters give 6 *
        // sizeof(wchar).
        FrSetTip(o->frame, 0, shell.tipText, e.text2, (n + 1) * sizeof(wchar));
    } else {
        // Needed when an entry loses its second text, or the old tooltip would stay on the frame.
        FrClearTip(o->frame);
    }
}

// The two placement codes swap between the left and right halves of the screen. The starting value
// 2 counts as left until ItemRect has run.
void TipPlacement(const Item* o) {
    const float offset[2] = {0, 0};
    FrSetTipPlacement(o->frame, o->left ? 12 : 10, o->left ? 10 : 12, offset);
}

void ItemRect(Item* o) {
    const FrSize size = Size(o->frame);
    FrPoint centre;
    FrMapPoint(&centre, o->frame, FrPoint{size.w / 2, size.h / 2}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    // Heights grow upward, so a centre above half the screen height is in the upper half.
    const u32 left = centre.x<screen.w / 2, upper = centre.y> screen.h / 2;
    if (left == o->left && upper == o->upper) return;
    o->left = left, o->upper = upper;
    TipPlacement(o);
    FrInvalidateLayout(o->frame);
}

// ArrangePanel sends the orientation on every arrange. The early return for an unchanged value
// matters: without it each arrange would invalidate the layout again.
void Orientation(Item* o, u32 vertical) {
    if (vertical > 1) EdAssertFail("orientation <= 1", kSrc, ED_LINE(140));
    if (vertical == o->vertical) return;
    o->vertical = vertical;
    // The bar keeps its own copy of the orientation and measures by it, so it has to be told
    // before the item is laid out again.
    if (HFrame bar = FrGetChild(o->frame, C_BAR)) FrSendMsg(bar, 70, (void*)(uintptr_t)vertical, nullptr);
    if (HFrame caption = FrGetChild(o->frame, C_CAPTION)) FrShow(caption, vertical ? 0 : 1);
    FrInvalidateLayout(o->frame);
}

// An upright item is as wide as its bar and takes the full height offered. A flat one takes the
// full width, and its height is the sum of both parts: a caption of 14 over a bar of 16 gives 30.
FrSize MeasureItem(const Item* o, float w, float h) {
    HFrame bar = FrGetChild(o->frame, C_BAR), caption = FrGetChild(o->frame, C_CAPTION);
    FrSize b{0, 0}, c{0, 0};
    if (bar) FrGetLayoutSize(&b, bar, FrSize{w, h});
    if (o->vertical) return FrSize{b.w, h};
    if (caption) FrGetLayoutSize(&c, caption, FrSize{w, h});
    return FrSize{w, c.h + b.h};
}

void ArrangeItem(const Item* o, float w, float h) {
    FrRect area{0, 0, w, h};
    HFrame caption = FrGetChild(o->frame, C_CAPTION);
    // An upright item skips this step, so its bar is placed in the untouched rectangle.
    if (!o->vertical && caption) FrLayoutPlace(caption, 276, &area, nullptr);
    if (HFrame bar = FrGetChild(o->frame, C_BAR)) FrLayoutPlace(bar, 96, &area, nullptr);
}

// ---- the panel ----

struct Panel {
    HFrame frame;
    u32 upper, left;
};

// The code uses `m` as x, y, width and height, followed by the width and height of the surrounding
// area. With x 10 and width 100 in an area 800 wide, the centre 60 is below 400, so the panel
// counts as left.
void PanelRect(Panel* o, const float* m) {
    const u32 upper = m[5] / 2 < m[1] + m[3] / 2, left = m[0] + m[2] / 2 < m[4] / 2;
    if (upper == o->upper && left == o->left) return;
    o->upper = upper, o->left = left;
    FrInvalidateLayout(o->frame);
}

void ArrangePanel(Panel* o, float w, float h) {
    // A square panel counts as narrow and sets its bars side by side.
    const bool stacked = w > h;
    // The running corner starts at the screen side the panel is on, so the first entry lies at the
    // outer edge and later ones grow inward.
    float x = o->left ? 0 : w, y = o->upper ? h : 0;
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c)) {
        // Must come before the measuring below, because the orientation decides which size the
        // item reports.
        FrSendMsg(c, 70, (void*)(uintptr_t)(stacked ? 0 : 1), nullptr);
        FrSize s;
        FrGetLayoutSize(&s, c, FrSize{w, h});
        if (stacked) {
            const float cx = o->left ? 0 : w - s.w;
            const float cy = o->upper ? y - s.h : y;
            FrSetRectAnchored(c, FrPoint{cx, cy}, s);
            // In an upper panel 300 high with items of 30, the first stands at 270 and the next at
            // 267 - 30 = 237. In a lower one they stand at 0 and 33.
            y = o->upper ? cy - kStackGap : y + s.h + kStackGap;
        } else {
            const float cy = o->upper ? h - s.h : 0;
            const float cx = o->left ? x : x - s.w;
            FrSetRectAnchored(c, FrPoint{cx, cy}, s);
            // On the left, `x` is the next item's left edge; on the right it is the next item's
            // right edge. In a right-hand panel 100 wide with items of 16, they stand at 84 and
            // then at 82 - 16 = 66.
            x = o->left ? x + s.w + kSideGap : cx - kSideGap;
        }
    }
}

void Added(Panel* o, const void* in) {
    const u32 index = Word(in);
    // The child id is the entry's index. An index that still has an item reuses it and just fades
    // it in again.
    HFrame item = FrGetChild(o->frame, index);
    if (!item) {
        MsCliProgressInfo e;
        if (!Entry(index, &e)) return;
        item = FrCreate(o->frame, 256, index, GmMissionProgressItemProc, index, nullptr);
        if (!item) return;
        // Keeps a new item from showing at full strength before its fade begins.
        FrSetOpacity(item, 0);
        FrInvalidateLayout(o->frame);
    }
    FrFade(item, 0, 0, 1, 0.2f);
}

}  // namespace

u32 GmMissionProgressBarProc(const FrMsgRecord* record, void* in, void* out) {
    Bar* o = Of<Bar>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(230));
        // The members not named here start at zero: the bar is horizontal, and on SPRING_MAP it
        // grows from empty.
        o = new (MemAlloc(sizeof(Bar), 0, kSrc, ED_LINE(231)))
            Bar{record->frame, in ? (u32) * (const uintptr_t*)in : 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        const GmShellCalls& shell = GmShell();
        if (shell.colourBar)
            if (HFrame control = FrCreate(record->frame, 128, C_CONTROL, shell.colourBar, 0, nullptr))
                FrSendMsg(control, 74, (void*)(uintptr_t)BAR_MAX, nullptr);
        // Has to follow the creation of the control, since Load does nothing without one.
        Load(o);
        FrRegisterNotice(record->frame, NOTICE_CHANGED);
        if (MsCliGetMapId() == SPRING_MAP) FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70: {
        // The orientation travels in the pointer value itself; `in` is not an address here and
        // must not be read through.
        const u32 vertical = (u32)(uintptr_t)in;
        if (vertical > 1) EdAssertFail("orientation <= 1", kSrc, ED_LINE(250));
        if (o && vertical != o->vertical) {
            o->vertical = vertical;
            FrInvalidateLayout(record->frame);
        }
        return 1;
    }
    case NOTICE_CHANGED:
        // The notice names one entry but reaches every bar, so each compares the index with its
        // own.
        if (o && Word(in) == o->index) Load(o);
        return 0;
    case FR_NOTICE_TICK:
        if (o && in) Spring(o, *(const float*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (in)
            if (HFrame control = FrGetChild(record->frame, C_CONTROL))
                FrSetRectAnchored(control, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            // The length is at least 150 and the thickness 16: a flat bar offered a width of 90
            // asks for 150 by 16, and one offered 400 asks for 400 by 16.
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = o->vertical ? FrSize{kBarThickness, m->h > kBarLeast ? m->h : kBarLeast}
                                     : FrSize{m->w > kBarLeast ? m->w : kBarLeast, kBarThickness};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmMissionProgressItemProc(const FrMsgRecord* record, void* in, void* out) {
    Item* o = Of<Item>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(290));
        const u32 index = in ? (u32) * (const uintptr_t*)in : 0;
        o = new (MemAlloc(sizeof(Item), 0, kSrc, ED_LINE(292))) Item{record->frame, index, 0, 2, 2};
        *record->param = (uintptr_t)o;
        // The index is handed on as the creation value, and the bar looks up the entry for itself.
        FrCreate(record->frame, 0x300, C_BAR, GmMissionProgressBarProc, index, nullptr);
        if (HFrame caption = FrCreate(record->frame, 0x80300, C_CAPTION, CtlTextProc, 0, nullptr))
            FrSetMouseFlags(caption, 0, 0xFFFFFFFF);
        TipPlacement(o);
        // Runs after the caption child exists, because Texts writes into that child.
        Texts(o);
        FrRegisterNotice(record->frame, NOTICE_CHANGED);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70:
        if (o) Orientation(o, (u32)(uintptr_t)in);
        return 1;
    case NOTICE_CHANGED:
        if (o && Word(in) == o->index) Texts(o);
        return 0;
    case FR_MSG_RECT_CHANGED:
        if (o) ItemRect(o);
        break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // The item's panel lies on the background layer: the caret's layer 7 would show it only
        // in the focused item's blink.
        if (d && (d->layers & 0x1)) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(BACKGROUND_FILE, name);
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {32, 32};
            FrAddNineSliceThirds(record->frame, rect, name, size, 7, 0, 0, nullptr);
        }
        break;
    }
    case FR_MSG_ARRANGE:
        if (o && in) ArrangeItem(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = MeasureItem(o, m->w, m->h);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmMissionProgressProc(const FrMsgRecord* record, void* in, void* out) {
    Panel* o = Of<Panel>(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(350));
        // The panel counts as upper left until the first rectangle message says otherwise.
        o = new (MemAlloc(sizeof(Panel), 0, kSrc, ED_LINE(351))) Panel{record->frame, 1, 1};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        FrRegisterNotice(record->frame, NOTICE_ADDED);
        FrRegisterNotice(record->frame, NOTICE_REMOVED);
        break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_ADDED:
        if (o) Added(o, in);
        return 0;
    case NOTICE_REMOVED:
        // The item is destroyed when its fade ends. Until then it is still a child, so
        // ArrangePanel keeps its room. A null payload gives the id 0xFFFFFFFF.
        if (HFrame item = FrGetChild(record->frame, Word(in))) FrFade(item, FR_FADE_DESTROY, 1, 0, 0.4f);
        return 0;
    case FR_MSG_RECT_CHANGED:
        if (o && in) PanelRect(o, (const float*)in);
        break;
    case FR_MSG_ARRANGE:
        if (o && in) ArrangePanel(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        // Asks for all the room offered. ArrangePanel then picks the direction of the bars from
        // the shape it receives.
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = FrSize{m->w, m->h};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
