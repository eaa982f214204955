// The placement handle: while the player rearranges the interface, a frame laid over one
// movable window that outlines it, shows its title, lets the player drag or resize it through
// the framework's border handling, nudges it by a pixel with the arrow keys, and keeps the
// result in the window's placement preference.
#include <algorithm>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

const char kSrc[] = "UiCtlPlace";

struct PlaceHandle {
    u32 waiting;
    u32 targetId;
    u32 pressed;
    HFrame frame;
    u32 windowPref;
    PrWindowRecord created;
};

PlaceHandle* Object(const FrMsgRecord* record) { return record->param ? (PlaceHandle*)*record->param : nullptr; }

HFrame Target(const PlaceHandle* h) {
    HFrame parent = FrGetParent(h->frame);
    return parent ? FrGetChild(parent, h->targetId) : 0;
}

// One axis of a placement: the low and high edge in the parent, as the framework lays it.
void PlacedAxis(bool lowAnchor, bool highAnchor, float v1, float v2, float extent, float* lo, float* hi) {
    float a, b;
    if (lowAnchor && highAnchor) a = v1, b = std::max(v1, extent - v2);
    else if (lowAnchor) a = v1, b = v2;
    else if (highAnchor) a = extent - v1, b = extent - v2;
    else a = extent / 2 - v1, b = extent / 2 + v2;
    *lo = std::min(a, b);
    *hi = b;
}

// Where the target stands: its placement as last set (a nudge or a drag may not have been laid
// out yet), falling back to the laid-out rectangle for an axis whose size comes from measuring
// or for a frame placed by its form.
void TargetRect(HFrame target, FrPoint* pos, FrSize* size, FrSize* parent) {
    FrGetGeometry(target, pos, size, parent, nullptr);
    FrPlacement p;
    FrGetPlacement(target, &p);
    if (p.flags & 0x1) return;
    float x0, x1, y0, y1;
    PlacedAxis(p.flags & 0x2, p.flags & 0x8, p.x1, p.x2, parent->w, &x0, &x1);
    PlacedAxis(p.flags & 0x4, p.flags & 0x10, p.y1, p.y2, parent->h, &y0, &y1);
    if (x1 > x0) pos->x = x0, size->w = x1 - x0;
    if (y1 > y0) pos->y = y0, size->h = y1 - y0;
}

u32 Anchor(HFrame target, FrPoint pos, FrSize size, FrSize parent) {
    const float p[2] = {pos.x, pos.y}, s[2] = {size.w, size.h}, P[2] = {parent.w, parent.h};
    return PrWindowAnchor(p, s, P, FrTestStyle(target, 0x800) ? 1 : 0);
}

void StopWaiting(PlaceHandle* h) {
    if (!h->waiting) return;
    h->waiting = 0;
    FrUnregisterNotice(h->frame, FR_NOTICE_TICK);
}

void StartWaiting(PlaceHandle* h) {
    if (h->waiting) return;
    h->waiting = 1;
    FrRegisterNotice(h->frame, FR_NOTICE_TICK);
}

void Synchronise(PlaceHandle* h) {
    HFrame target = Target(h);
    FrPoint pos;
    FrSize size, parent;
    if (target) TargetRect(target, &pos, &size, &parent);
    if (!target || (size.w <= 0 && size.h <= 0)) {
        StartWaiting(h);
        return;
    }
    FrSetRectAnchoredFlags(h->frame, pos, size, Anchor(target, pos, size, parent));
    StopWaiting(h);
}

void StorePlacement(PlaceHandle* h) {
    HFrame target = Target(h);
    if (!target) return;
    FrPlacement p;
    FrGetPlacement(target, &p);
    const PrFramePlacement placement{p.flags, {p.x1, p.y1, p.x2, p.y2}};
    PrWindowRecord record;
    PrGetWindowForFrame(h->windowPref, &placement, &record);
    PrSetWindow(h->windowPref, &record);
}

void Nudge(PlaceHandle* h, u32 key) {
    HFrame target = Target(h);
    if (!target) return;
    float u = FrGetPixelUnit();
    FrPoint pos;
    FrSize size, parent;
    TargetRect(target, &pos, &size, &parent);
    if (key == 28) pos.y -= u;
    else if (key == 31) pos.y += u;
    else if (key == 29) pos.x -= u;
    else pos.x += u;
    u32 bits = Anchor(target, pos, size, parent);
    FrSetRectAnchoredFlags(target, pos, size, bits);
    FrSetRectAnchoredFlags(h->frame, pos, size, bits);
    StorePlacement(h);
}

void OnPartsChanged(PlaceHandle* h, const u32* msg) {
    HFrame target = Target(h);
    if (!target) return;
    u32 pressed = msg[2];
    if (pressed) FrSetFocus(h->frame);
    if ((msg[0] & 1) && pressed == 12) {
        // A double press on the body puts the window back where customising found it.
        PrWindowRecord record = h->created;
        record.flags = (record.flags & ~PR_WINDOW_ON) | PrGetWindowFlag(h->windowPref);
        PrSetWindow(h->windowPref, &record);
    }
    h->pressed = pressed;
    FrClearLayers(h->frame, 0x1);
}

// The handle was moved or resized: the target follows, at the size its layout allows, with the
// edge opposite the dragged one kept still. Only the player's drag of a resize point (parts 4 to
// 11) or the body (12) moves the target: the handle's own layout (laid over its window when it
// is made or synchronised) leaves the window where its form or its owner puts it, so customising
// without moving a window does not pin it to where it happened to stand.
void OnRectChanged(PlaceHandle* h, const float* m) {
    HFrame target = Target(h);
    if (h->waiting || !target || h->pressed < 4 || h->pressed > 12) return;
    const FrPoint offered{m[0], m[1]};
    const FrSize offeredSize{m[2], m[3]}, parent{m[4], m[5]};
    FrSize size;
    FrGetLayoutSize(&size, target, offeredSize);
    if (size.w == 0) size.w = offeredSize.w;
    if (size.h == 0) size.h = offeredSize.h;
    FrPoint pos = offered;
    u32 part = h->pressed;
    if (part == 4 || part == 7 || part == 11) pos.x = offered.x + offeredSize.w - size.w;
    if (!(part == 4 || part == 5 || part == 8)) pos.y = offered.y + offeredSize.h - size.h;
    FrSetRectAnchoredFlags(target, pos, size, Anchor(target, pos, size, parent));
    FrClearLayers(h->frame, 0x1);
}

// The eight resize points of a w by h rectangle, parts 4 to 11.
void ResizePoints(float w, float h, float out[8][2]) {
    const float points[8][2] = {{0, h}, {w, h}, {w, 0}, {0, 0}, {w / 2, h}, {w, h / 2}, {w / 2, 0}, {0, h / 2}};
    std::copy(&points[0][0], &points[0][0] + 16, &out[0][0]);
}

void Draw(PlaceHandle* h, const FrDrawRecord* d) {
    HFrame target = Target(h);
    if (!target) return;
    FrRect t, own;
    FrGetFrameRect(&t, target);
    FrGetClientRect(&own, h->frame);
    if (d->layers & 0x1) {
        u32 focus = FrHasFocus(h->frame);
        u32 colour = focus ? 0xFF00FFFFu : d->hot ? 0xFFFFFFFFu : 0xFFC8C8C8u;
        const float mapped[4] = {t.x0 - own.x0, t.y0 - own.y0, t.x1 - own.x0, t.y1 - own.y0};
        FrAddOutline(h->frame, mapped, colour, 0xFFFFFFFFu, 0, nullptr);
        float dw = (t.x1 - t.x0) - d->width, dh = (t.y1 - t.y0) - d->height;
        if (dw * dw + dh * dh > 64) {
            const float whole[4] = {0, 0, d->width, d->height};
            FrAddOutline(h->frame, whole, colour, 0x0F0F0F0Fu, 0, nullptr);
        }
        if (focus) {
            float points[8][2];
            ResizePoints(d->width, d->height, points);
            for (const auto& p : points) {
                const float square[4] = {p[0] - 4, p[1] - 4, p[0] + 4, p[1] + 4};
                FrAddOutline(h->frame, square, colour, 0xFFFFFFFFu, 0, nullptr);
            }
        }
    }
    if (d->layers & 0x8) {
        const wchar* title = FrGetTitle(target);
        const float rect[4] = {1, 1, d->width + 1, d->height + 1};
        if (title && *title) FrAddText(h->frame, title, 0xFFFFFFFFu, rect, 0, -1, 64, 0xFF00FFFFu, nullptr, nullptr, 3);
    }
}

void Create(const FrMsgRecord* record, const void* in) {
    if (*record->param) {
        EdAssertFail("!object", kSrc, ED_LINE(162));
        return;
    }
    const u32* words = in ? (const u32*)*(const uintptr_t*)in : nullptr;
    PlaceHandle* h = new (MemAlloc(sizeof(PlaceHandle), 0, kSrc, ED_LINE(166))) PlaceHandle{};
    h->frame = record->frame;
    h->targetId = words ? words[0] : 0;
    h->windowPref = words ? words[1] : 0;
    *record->param = (uintptr_t)h;
    if (h->windowPref >= PR_WINDOW_COUNT) {
        EdAssertFail("window < 102", kSrc, ED_LINE(172));
        h->windowPref = 0;
    }
    PrGetWindow(h->windowPref, &h->created);
    Synchronise(h);
    FrRegisterNotice(h->frame, UI_CTL_NOTICE_CUSTOMISE_END);
    FrRegisterNotice(h->frame, UI_CTL_NOTICE_CUSTOMISE_PAGE);
    FrRegisterNotice(h->frame, PR_NOTICE_WINDOW);
}

u32 HitPart(float x, float y, float w, float h) {
    float points[8][2];
    ResizePoints(w, h, points);
    for (u32 i = 0; i < 8; i++)
        if (x >= points[i][0] - 4 && x <= points[i][0] + 4 && y >= points[i][1] - 4 && y <= points[i][1] + 4)
            return 4 + i;
    return x >= 0 && x <= w && y >= 0 && y <= h ? 12 : 0;
}

}  // namespace

u32 UiCtlPlaceProc(const FrMsgRecord* record, void* in, void* out) {
    PlaceHandle* h = Object(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (in && ((FrClassInfo*)in)->style) *((FrClassInfo*)in)->style |= FR_STYLE_POPUP;
        break;
    case FR_MSG_CREATE: Create(record, in); break;
    case FR_MSG_DESTROY:
        if (!h) {
            EdAssertFail("object", kSrc, ED_LINE(197));
            break;
        }
        MemFree(h);
        *record->param = 0;
        break;
    case FR_MSG_DRAW:
        if (h && in) Draw(h, (const FrDrawRecord*)in);
        break;
    case FR_MSG_HIT_FRAME: {
        struct HitMsg {
            float x, y, w, h;
            u32* result;
        };
        const HitMsg* m = (const HitMsg*)in;
        if (u32 part = HitPart(m->x, m->y, m->w, m->h)) *m->result = part;
        break;
    }
    case FR_MSG_KEY_DOWN:
        if (h && in) {
            u32 key = ((const CtlKeyMsg*)in)->key;
            if (key >= 28 && key <= 31) Nudge(h, key);
        }
        break;
    case FR_MSG_FOCUS: FrClearModels(record->frame); break;
    case 41:
        if (h && in) OnPartsChanged(h, (const u32*)in);
        break;
    case FR_MSG_RECT_CHANGED:
        if (h && in) OnRectChanged(h, (const float*)in);
        break;
    case 57:
    case 59:
        if (h) {
            Synchronise(h);
            StorePlacement(h);
        }
        break;
    case FR_NOTICE_TICK:
        if (!h || !h->waiting) {
            EdAssertFail("waiting", kSrc, ED_LINE(236));
            break;
        }
        Synchronise(h);
        break;
    case PR_NOTICE_WINDOW: {
        const PrNoticeRecord* n = (const PrNoticeRecord*)in;
        if (h && n && n->id == h->windowPref && !h->waiting) StartWaiting(h);
        break;
    }
    case UI_CTL_NOTICE_CUSTOMISE_END: FrDestroy(record->frame); return 0;
    case UI_CTL_NOTICE_CUSTOMISE_PAGE: FrShow(record->frame, in && *(const u32*)in ? 1 : 0); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
