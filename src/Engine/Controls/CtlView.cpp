// The scrolling view: one content frame seen through a clipping child, with scroll bars added
// when the content is larger than the view.
#include <algorithm>
#include <cmath>

#include "Engine/Controls/CtlInt.h"
#include "Fr/FrInt.h"

namespace {

// The numbers are child ids of the view, the STYLE_ names bits of its style. Left and right bars
// exclude each other, as do bottom and top, which creation asserts. A direction with neither bit
// gets no bar, and its content is measured at the view's own extent.
enum : u32 {
    ID_CLIP = 0,
    ID_CORNER = 1,
    ID_HBAR = 2,
    ID_VBAR = 3,
    STYLE_KEEP_LOW = 0x2000,
    STYLE_ALIGN_RIGHT = 0x4000,
    STYLE_HBAR_BOTTOM = 0x8000,
    STYLE_VBAR_LEFT = 0x10000,
    STYLE_VBAR_RIGHT = 0x20000,
    STYLE_HBAR_TOP = 0x40000,
    STYLE_BARS_ALWAYS = 0x80000,
};

// Taken off the remaining area after a bar is placed, so content and bar do not touch.
const float kBarGap = 4;
const float kTolerance = 0.1f;

// State of one view, allocated when it is created, kept in its param slot and deleted when it is
// destroyed.
struct ViewData {
    i32 step = 32;
    HFrame frame = 0;
    // Applied by each Arrange. At 0 the bars are still created and placed, only hidden, so they
    // keep their positions.
    u32 barsShown = 1;
    FrSize contentSize{0, 0};  // from the last arrange
};

// The content is child 0 of the clip, not a child of the view. Gives 0 while there is no clip or
// no content, and callers test for that.
HFrame Content(HFrame view) {
    HFrame clip = FrGetChild(view, ID_CLIP);
    return clip ? FrGetChild(clip, 0) : 0;
}

// A bar that does not exist counts as position 0, which is what returns content to its unscrolled
// place once Arrange destroys the bar.
u32 BarPosition(HFrame bar) { return bar ? CtlSendMsg73Get(bar) : 0; }

// The record is zeroed before the bar is tested, so a direction without a bar reports zeros
// instead of leaving the caller's memory unset.
void BarState(HFrame bar, CtlViewScrollInfo* out) {
    *out = CtlViewScrollInfo{0, 0, 0, 0};
    if (!bar) return;
    out->page = CtlSendMsg72Get(bar);
    u32 range[2] = {0, 0};
    CtlScrollGetRange(bar, range);
    out->minimum = range[0];
    out->maximum = range[1];
    out->position = CtlSendMsg73Get(bar);
}

// The view is asked for a skin procedure through its own message. CtlViewProc writes no answer to
// it, so skin stays null and the plain bar is used unless another handler fills it in.
HFrame MakeBar(HFrame view, u32 style, u32 id) {
    FrProc skin = nullptr;
    FrSendMsg(view, CTL_VIEW_BAR_PROC, nullptr, &skin);
    HFrame bar = FrCreate(view, style, id, CtlScrollProc, 0, nullptr);
    if (skin) FrPushProc(bar, skin, 0);
    return bar;
}

// The amount travels in the pointer argument; the cast through intptr_t keeps negative amounts
// negative. Content is not moved here: that happens in CtlViewPlaceContent, which OnBarNotify
// calls for code 10.
void ScrollBarBy(HFrame bar, i32 amount) { FrSendMsg(bar, 75, (void*)(intptr_t)amount, nullptr); }

// Does nothing without a bar or when the position is already set. Otherwise the content has to be
// placed again, because its offset is computed from the bars' positions.
void SetBarPosition(HFrame view, HFrame bar, u32 position) {
    if (!bar || BarPosition(bar) == position) return;
    CtlSendMsg78Param(bar, position);
    CtlViewPlaceContent(view);
}

// Measures the content, decides on the bars, measures again if they took room, then gives the bars
// their ranges and places the clip and the content. Each placement cuts its strip from the area a,
// so the order of the steps decides who gets which space.
void Arrange(ViewData* d, HFrame view, u32 style, float width, float height) {
    HFrame content = Content(view);
    if (!content) return;
    bool vAllowed = style & (STYLE_VBAR_LEFT | STYLE_VBAR_RIGHT);
    bool hAllowed = style & (STYLE_HBAR_BOTTOM | STYLE_HBAR_TOP);
    FrRect a{0, 0, width, height};
    HFrame corner = FrGetChild(view, ID_CORNER);
    bool cornerShown = corner && FrIsShown(corner);
    float top = a.y1;
    // Reserves the corner's height before the view size v is taken, so the bar decisions below see
    // only the room left for content.
    if (cornerShown) FrLayoutPlace(corner, 0x130, &a, nullptr);
    FrSize v{a.x1 - a.x0, a.y1 - a.y0};
    FrSize c;
    // A direction that may scroll is passed as 0 instead of the view's extent, so the result can
    // exceed the view and call for a bar.
    FrGetLayoutSize(&c, content, FrSize{hAllowed ? 0 : v.w, vAllowed ? 0 : v.h});
    FrSize oldSize = d->contentSize;

    HFrame vbar = FrGetChild(view, ID_VBAR);
    // Both bar tests use v from before any bar took room. With a view of 200 by 100 and content of
    // 198 by 300, only a vertical bar is made, although it leaves less than 198 across; the second
    // measurement then fits the content to the reduced width.
    if (vAllowed && ((style & STYLE_BARS_ALWAYS) || c.h > v.h + kTolerance)) {
        if (!vbar) vbar = MakeBar(view, 0x100, ID_VBAR);
        FrShow(vbar, d->barsShown);
        bool left = style & STYLE_VBAR_LEFT;
        FrLayoutPlace(vbar, left ? 0xC4 : 0xC8, &a, nullptr);
        FrRectInset(left ? 0x4 : 0x8, &a, kBarGap);
    } else if (vbar) {
        FrDestroy(vbar);
        vbar = 0;
    }
    HFrame hbar = FrGetChild(view, ID_HBAR);
    if (hAllowed && ((style & STYLE_BARS_ALWAYS) || c.w > v.w + kTolerance)) {
        if (!hbar) hbar = MakeBar(view, 0x2100, ID_HBAR);
        FrShow(hbar, d->barsShown);
        bool bottom = style & STYLE_HBAR_BOTTOM;
        FrLayoutPlace(hbar, bottom ? 0x121 : 0x130, &a, nullptr);
        FrRectInset(bottom ? 0x1 : 0x10, &a, kBarGap);
    } else if (hbar) {
        FrDestroy(hbar);
        hbar = 0;
    }
    if (cornerShown) {
        // The corner spans what the bars left of the width, above the clip.
        a.y1 = top;
        FrLayoutPlace(corner, 0x130, &a, nullptr);
    }
    FrSize now{a.x1 - a.x0, a.y1 - a.y0};
    // Only needed when a bar took room. The limits now follow the bars that exist, not the styles:
    // a direction that may scroll but got no bar is held to the view's extent.
    if (now.w != v.w || now.h != v.h) {
        v = now;
        FrGetLayoutSize(&c, content, FrSize{hbar ? 0 : v.w, vbar ? 0 : v.h});
    }
    // The view's extent is rounded to nearest and the content's up, so a last fraction stays
    // reachable: height 300.2 in a view of 100.4 gives 100 and a range of 0 to 301. Negative sizes
    // are clamped first, since converting them to unsigned is undefined.
    if (vbar) {
        CtlSendMsg77Param(vbar, (u32)std::lround(v.h));
        u32 range[2] = {0, (u32)std::ceil(std::max(0.0f, c.h))};
        FrSendMsg(vbar, 79, range, nullptr);
    }
    if (hbar) {
        CtlSendMsg77Param(hbar, (u32)std::lround(v.w));
        u32 range[2] = {0, (u32)std::ceil(std::max(0.0f, c.w))};
        FrSendMsg(hbar, 79, range, nullptr);
    }
    HFrame clip = FrGetChild(view, ID_CLIP);
    FrLayoutPlace(clip, 0x60, &a, nullptr);
    // With right alignment, content 150 wide in a view of 200 starts at x 50. Wider content starts
    // at 0 and is reached by scrolling.
    float x = ((style & STYLE_ALIGN_RIGHT) && c.w < v.w) ? v.w - c.w : 0;
    // y grows upwards, so v.h - c.h puts the content's top at the view's top: height 300 in a view
    // of 100 gives -200, height 60 gives 40. STYLE_KEEP_LOW leaves shorter content at the bottom
    // instead.
    float y = ((style & STYLE_KEEP_LOW) && c.h < v.h) ? 0 : v.h - c.h;
    FrSetRectAnchored(content, FrPoint{x, y}, c);
    // Bars may have come, gone or received a new range above, so the scroll offset is taken from
    // them again.
    CtlViewPlaceContent(view);
    bool shown = (vbar && FrIsShown(vbar)) || (hbar && FrIsShown(hbar));
    if (shown) FrSetMouseFlags(view, 32, 0);
    else FrSetMouseFlags(view, 0, 32);
    // Stored before the parent is told, so an arrange started by its handler compares with the new
    // size. The parent hears of changes in content size only, not of a view resized around the
    // same content.
    d->contentSize = c;
    if (c.w != oldSize.w || c.h != oldSize.h) {
        CtlViewContentChanged info{c.w, c.h, {}, {}};
        BarState(hbar, &info.horizontal);
        BarState(vbar, &info.vertical);
        FrNotifyParent(view, 0x7FFFFFFF, &info, nullptr);
    }
}

// Codes 6 and 7 move by one step, 8 and 9 by a page less one step, so a strip of the old page
// stays in view: page 100 and step 32 move by 68. Code 10 carries a position, which is written to
// the bar before the content follows it.
void OnBarNotify(HFrame view, ViewData* d, const FrNotifyRecord* n) {
    HFrame bar = n->frame;
    i32 step = d->step;
    switch (n->code) {
    case 6: ScrollBarBy(bar, step); break;
    case 7: ScrollBarBy(bar, -step); break;
    case 8: ScrollBarBy(bar, (i32)CtlSendMsg72Get(bar) - step); break;
    case 9: ScrollBarBy(bar, -((i32)CtlSendMsg72Get(bar) - step)); break;
    case 10:
        CtlSendMsg78Param(bar, (u32)(uintptr_t)n->in);
        CtlViewPlaceContent(view);
        break;
    default: break;
    }
}

}  // namespace

// Turns bar positions into the clip's child offset. Positions count from the left and the top
// while y grows upwards, hence the opposite signs: 40 across and 100 down give (-40, 100).
void CtlViewPlaceContent(HFrame view) {
    HFrame clip = FrGetChild(view, ID_CLIP);
    if (!clip) return;
    FrPoint offset{-(float)BarPosition(FrGetChild(view, ID_HBAR)), (float)BarPosition(FrGetChild(view, ID_VBAR))};
    FrSetChildOffset(clip, &offset);
}

// Content notifies the clip, its direct parent. Codes above 5 are sent on in the view's name, so
// the view's parent gets them as if the view had raised them.
u32 CtlViewClipProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code > 5) FrNotifyParent(FrGetParent(r->frame), n->code, n->in, n->out);
    }
    return FrDefProc(r, in, out);
}

// Cases that break go on to FrDefProc at the end, provided the view still exists. d is null until
// creation has stored the state.
u32 CtlViewProc(const FrMsgRecord* r, void* in, void* out) {
    ViewData* d = r->param ? CtlGet<ViewData>(r) : nullptr;
    HFrame view = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        ED_ASSERT(*r->param == 0, "CtlView", ED_LINE(92));
        ED_ASSERT((r->style & (STYLE_VBAR_LEFT | STYLE_VBAR_RIGHT)) != (STYLE_VBAR_LEFT | STYLE_VBAR_RIGHT), "CtlView",
                  ED_LINE(164));
        ED_ASSERT((r->style & (STYLE_HBAR_BOTTOM | STYLE_HBAR_TOP)) != (STYLE_HBAR_BOTTOM | STYLE_HBAR_TOP), "CtlView",
                  ED_LINE(165));
        d = CtlNew<ViewData>("CtlView", ED_LINE(93));
        d->frame = view;
        *r->param = (uintptr_t)d;
        HFrame clip = FrCreate(view, 0x300, ID_CLIP, CtlViewClipProc, 0, nullptr);
        FrPoint zero{0, 0};
        FrSetChildOffset(clip, &zero);
        FrSetMouseFlags(clip, 0, ~0u);
        // in points to a pointer to the description, and either may be null, giving an empty view.
        // Setting the content sends a message back to this procedure, so the state is stored and
        // the clip created first.
        const CtlViewChildDesc* desc = in ? *(const CtlViewChildDesc* const*)in : nullptr;
        if (desc) CtlViewSetContent(view, desc);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_WHEEL: {
        // The wheel drives the vertical bar, or the horizontal one when there is no vertical. Only
        // the sign of delta counts: zero or less moves forward one step, positive moves back.
        HFrame bar = FrGetChild(view, ID_VBAR);
        if (!bar) bar = FrGetChild(view, ID_HBAR);
        i32 delta = (i32)((const FrMouseMsg*)in)->button;
        if (bar) ScrollBarBy(bar, delta <= 0 ? d->step : -d->step);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == ID_CLIP && n->code > 5) FrNotifyParent(view, n->code, n->in, n->out);
        else if (n->childId == ID_HBAR || n->childId == ID_VBAR) OnBarNotify(view, d, n);
        break;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        Arrange(d, view, r->style, size[0], size[1]);
        break;
    }
    // Asks for the content's size but at most what is offered: content of 250 by 900 offered 300
    // by 200 wants 250 by 200. Without content the wanted size is left untouched.
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        HFrame content = Content(view);
        if (content) {
            FrSize c;
            FrGetLayoutSize(&c, content, FrSize{m->w, m->h});
            *m->wanted = FrSize{std::min(c.w, m->w), std::min(c.h, m->h)};
        }
        break;
    }
    case CTL_VIEW_SHOW_CORNER: {
        HFrame corner = FrGetChild(view, ID_CORNER);
        ED_ASSERT(corner, "CtlView", ED_LINE(639));
        FrShow(corner, (u32)(uintptr_t)in);
        // Arrange reserves room for the corner only while it is shown, so a change of visibility
        // needs a new layout.
        FrInvalidateLayout(view);
        break;
    }
    case CTL_VIEW_SET_VPOS: SetBarPosition(view, FrGetChild(view, ID_VBAR), (u32)(uintptr_t)in); break;
    case CTL_VIEW_SET_HPOS: SetBarPosition(view, FrGetChild(view, ID_HBAR), (u32)(uintptr_t)in); break;
    case CTL_VIEW_SET_CONTENT: {
        const CtlViewChildDesc* desc = (const CtlViewChildDesc*)in;
        HFrame clip = FrGetChild(view, ID_CLIP);
        // Old content goes first because the new one takes the same id 0, where Content looks it
        // up.
        FrDestroyChildren(clip);
        FrCreate(clip, desc->style | 0x300, 0, desc->proc, desc->param, nullptr);
        break;
    }
    case CTL_VIEW_SET_STEP: d->step = (i32)(intptr_t)in; break;
    case CTL_VIEW_SET_CORNER: {
        const CtlViewChildDesc* desc = (const CtlViewChildDesc*)in;
        FrDestroy(FrGetChild(view, ID_CORNER));
        FrCreate(view, desc->style | 0x300, ID_CORNER, desc->proc, desc->param, nullptr);
        break;
    }
    // The rectangle is x0, y0, x1, y1 in content coordinates. Its edges are rounded outwards so
    // that fractions at the border are included.
    case CTL_VIEW_SHOW_RECT: {
        const float* rc = (const float*)in;
        ED_ASSERT(rc[0] <= rc[2] && rc[1] <= rc[3], "CtlView", ED_LINE(543));
        if (HFrame h = FrGetChild(view, ID_HBAR)) {
            u32 span[2] = {(u32)std::max(0.0f, std::floor(rc[0])), (u32)std::max(0.0f, std::ceil(rc[2]))};
            FrSendMsg(h, 76, span, nullptr);
        }
        if (HFrame vb = FrGetChild(view, ID_VBAR)) {
            u32 range[2] = {0, 0};
            CtlScrollGetRange(vb, range);
            float maximum = (float)range[1];
            // The bar counts from the top and y from the bottom, so the span is flipped: with a
            // maximum of 300, y from 40 to 60 becomes 240 to 260.
            u32 span[2] = {(u32)std::max(0.0f, maximum - std::ceil(rc[3])), (u32)std::max(0.0f, maximum - std::floor(rc[1]))};
            FrSendMsg(vb, 76, span, nullptr);
        }
        break;
    }
    case CTL_VIEW_SET_BARS_SHOWN:
        d->barsShown = (u32)(uintptr_t)in;
        FrInvalidateLayout(view);
        break;
    case CTL_VIEW_GET_VINFO: BarState(FrGetChild(view, ID_VBAR), (CtlViewScrollInfo*)out); break;
    case CTL_VIEW_GET_HINFO: BarState(FrGetChild(view, ID_HBAR), (CtlViewScrollInfo*)out); break;
    case CTL_VIEW_GET_CONTENT: *(HFrame*)out = Content(view); break;
    case CTL_VIEW_GET_CORNER: *(HFrame*)out = FrGetChild(view, ID_CORNER); break;
    case CTL_VIEW_BAR_PROC: break;
    case FR_MSG_FOCUS:
        // The content shows the focus the view gained or lost.
        if (HFrame content = Content(view)) FrMsgSend(FrResolve(content), FR_MSG_FOCUS, in, out);
        break;
    default:
        // Requests below the view's own message numbers are answered by the content, whose result
        // is returned directly, so callers can address the view as if it were the content.
        if (r->message >= FR_MSG_FIRST_REQUEST && r->message < CTL_VIEW_SHOW_CORNER) {
            if (HFrame content = Content(view)) return FrSendMsg(content, r->message, in, out);
        }
        break;
    }
    // A handler called above, such as the parent's for a notification, may have destroyed the
    // view; the default procedure must not run on it then.
    if (!FrIsValid(view)) return 0;
    return FrDefProc(r, in, out);
}

// h starts at 0, so a view without a corner, or a message nobody answers, yields 0.
HFrame CtlViewGetCorner(HFrame view) {
    HFrame h = 0;
    FrSendMsg(view, CTL_VIEW_GET_CORNER, nullptr, &h);
    return h;
}
void CtlViewGetHScrollInfo(HFrame view, CtlViewScrollInfo* out) { FrSendMsg(view, CTL_VIEW_GET_HINFO, nullptr, out); }
HFrame CtlViewGetContent(HFrame view) {
    HFrame h = 0;
    FrSendMsg(view, CTL_VIEW_GET_CONTENT, nullptr, &h);
    return h;
}
void CtlViewGetVScrollInfo(HFrame view, CtlViewScrollInfo* out) { FrSendMsg(view, CTL_VIEW_GET_VINFO, nullptr, out); }
void CtlViewSetBarsShown(HFrame view, u32 shown) { FrSendMsg(view, CTL_VIEW_SET_BARS_SHOWN, (void*)(uintptr_t)shown, nullptr); }
// The rectangle must have x0 <= x1 and y0 <= y1, which the handler asserts.
void CtlViewShowRect(HFrame view, const FrRect* rect) { FrSendMsg(view, CTL_VIEW_SHOW_RECT, (void*)rect, nullptr); }
void CtlViewSetCorner(HFrame view, const CtlViewChildDesc* desc) { FrSendMsg(view, CTL_VIEW_SET_CORNER, (void*)desc, nullptr); }
void CtlViewSetHScrollPos(HFrame view, u32 pos) { FrSendMsg(view, CTL_VIEW_SET_HPOS, (void*)(uintptr_t)pos, nullptr); }
void CtlViewSetScrollStep(HFrame view, i32 step) { FrSendMsg(view, CTL_VIEW_SET_STEP, (void*)(intptr_t)step, nullptr); }
void CtlViewSetContent(HFrame view, const CtlViewChildDesc* desc) { FrSendMsg(view, CTL_VIEW_SET_CONTENT, (void*)desc, nullptr); }
void CtlViewSetVScrollPos(HFrame view, u32 pos) { FrSendMsg(view, CTL_VIEW_SET_VPOS, (void*)(uintptr_t)pos, nullptr); }
void CtlViewShowCorner(HFrame view, u32 show) { FrSendMsg(view, CTL_VIEW_SHOW_CORNER, (void*)(uintptr_t)show, nullptr); }
