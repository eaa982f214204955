// Name plates: an agent's name over its head, with an optional description below, a status
// mark, a background, and an opacity that falls with the distance from the camera unless
// the player has turned that off.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Gm/At/AtInt.h"
#include "Gm/Gm.h"
#include "Pr/Pr.h"

namespace {

// Keeps a plate of two text lines, child 0 for the name and child 1 for the description. Init
// creates both children and Update refills them through the same helpers, while Measure, Arrange
// and Draw each ask whether the description is shown and change the layout to match. The object's
// flags carry the mark and background choices from the notices to Draw. Opacity is recomputed on
// each tick, but only while the plate is registered for ticks, which depends on a player
// preference.
const char kSrc[] = "AtName.cpp";

const float kMaxWidth = 400;

enum : u32 {
    NOTICE_STATUS = 0x10000009,
    NOTICE_UPDATE = 0x1000001C,
    NOTICE_FLAG_PREF = 0x1000013E,
    PREF_NO_FADE = 60,
    FILE_MARK = 379423,
    FILE_PANEL = 143005,
    TEXT_STYLE = 0x300,
};

class AtName : public AtAvoid {
public:
    explicit AtName(HFrame f) : AtAvoid(f) {}
};

bool HasText(const wchar* s) { return s && s[0]; }

void SetLine(HFrame line, const wchar* text, u32 colour, u32 style, const u32* options) {
    CtlTextMlSetText(line, text);
    // A colour whose top byte is zero counts as not given, and no colour is sent to the line.
    if (colour >> 24) FrSendMsg(line, 77, &colour, nullptr);
    if (options) FrSendMsg(line, 79, (void*)(uintptr_t)(*options | 0x10), nullptr);
    FrSetTextStyle(line, style);
}

void SetDescription(HFrame plate, const AtNameDesc* d) {
    HFrame line = FrGetChild(plate, 1);
    const bool shown = HasText(d->description);
    if (shown) SetLine(line, d->description, (u32)d->descColour, (u32)d->descStyle, nullptr);
    // An empty description is hidden and its child kept, because Update and Measure assert that
    // both children exist.
    FrShow(line, shown ? 1 : 0);
}

void SetFlags(AtName* at, const AtNameDesc* d) {
    // The order is read as signed so that negative layers compare properly: -2 and above get the
    // dark background, -3 does not.
    const i32 z = (i32)(u32)d->zOrder;
    FrSetZOrder(at->frame, z);
    at->flags = z >= -2 ? at->flags | AT_DARK_BACKGROUND : at->flags & ~AT_DARK_BACKGROUND;
    at->flags = d->background ? at->flags | AT_BACKGROUND : at->flags & ~AT_BACKGROUND;
    at->flags = d->interactive ? at->flags | AT_INTERACTIVE : at->flags & ~AT_INTERACTIVE;
}

void ApplyFade(AtName* at) {
    // With an invalid agent there is no position to measure from, so the opacity stays as it last
    // was.
    if (!AtAgentValid(at->agent)) return;
    Vec3 eye, target, p;
    float fov;
    GmCamGetCamera(&eye, &target, &fov);
    AvGetPosition(&p, at->agent);
    const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
    // Works on the squared distance, which saves a root. Fading starts at 1000 units and is
    // complete at 3000, where f reaches 1. At 2000, f is 0.375 and g 0.625, for an opacity of
    // about 0.83; the lowest is 0.55.
    const float f = (dx * dx + dy * dy + dz * dz - 1000000.0f) * 1.25e-7f;
    const float g = f >= 1 ? 0 : 1 - (f > 0 ? f : 0);
    FrSetOpacity(at->frame, 0.55f + 0.45f * g);
}

// Runs at creation and again when the preference changes. Without ticks nothing else would restore
// the opacity, so it is set to full here; with them, the fade is applied at once instead of
// waiting for the next tick.
void FadeRegistration(AtName* at) {
    if (PrGetFlag(PREF_NO_FADE)) {
        FrUnregisterNotice(at->frame, FR_NOTICE_TICK);
        FrSetOpacity(at->frame, 1.0f);
        return;
    }
    FrRegisterNotice(at->frame, FR_NOTICE_TICK);
    ApplyFade(at);
}

void Init(AtName* at, const AtNameDesc* d) {
    at->agent = (u32)d->agent;
    HFrame name = FrCreate(at->frame, TEXT_STYLE, 0, CtlTextMlProc, 0, nullptr);
    HFrame desc = FrCreate(at->frame, TEXT_STYLE, 1, CtlTextMlProc, 0, nullptr);
    FrSetMouseFlags(name, 0, ~0u);
    FrSetMouseFlags(desc, 0, ~0u);
    if (!d->name) EdAssertFail("d->name", kSrc, ED_LINE(120));
    const u32 options = (u32)d->nameOptions;
    SetLine(name, d->name, (u32)d->nameColour, (u32)d->nameStyle, &options);
    SetDescription(at->frame, d);
    SetFlags(at, d);
    // Takes the mark's starting state from the top status bit; later changes arrive with
    // NOTICE_STATUS.
    if (AvGetStatusFlags(at->agent) & 0x80000000u) at->flags |= AT_MARK;
    // The avoidance step shows the plate once its agent is on screen.
    at->Hide();
    FadeRegistration(at);
    FrRegisterNotice(at->frame, NOTICE_UPDATE);
    FrRegisterNotice(at->frame, NOTICE_FLAG_PREF);
}

void Update(AtName* at, const AtNameDesc* d) {
    HFrame name = FrGetChild(at->frame, 0), desc = FrGetChild(at->frame, 1);
    // An update must supply a name, as creation does; only the description may be empty.
    if (!name || !desc || !d || !d->name) EdAssertFail("name && desc && d->name", kSrc, ED_LINE(160));
    const u32 options = (u32)d->nameOptions;
    SetLine(name, d->name, (u32)d->nameColour, (u32)d->nameStyle, &options);
    SetDescription(at->frame, d);
    SetFlags(at, d);
    // The mark has layer 0x20 to itself, which is cleared along with the background's only when
    // the mark is set.
    FrClearLayers(at->frame, (at->flags & AT_MARK) ? 0x21 : 0x01);
}

void Measure(HFrame frame, const CtlMeasureMsg* m) {
    HFrame name = FrGetChild(frame, 0), desc = FrGetChild(frame, 1);
    if (!name || !desc) {
        LogPrintf(2, "AtName with no name or desc; child codes:");
        if (name) LogPrintf(2, "%u", FrGetChildId(name));
        if (desc) LogPrintf(2, "%u", FrGetChildId(desc));
        EdAssertFail("name && desc", kSrc, ED_LINE(200));
    }
    const float a = m->w < kMaxWidth ? m->w : kMaxWidth;
    FrSize n, ds{0, 0};
    FrGetLayoutSize(&n, name, FrSize{a, m->h});
    // A hidden description leaves ds at zero, which also drops the gap of 5. A name of 80 by 14
    // over a description of 100 by 12 asks for 102 by 32.
    if (FrIsShown(desc)) FrGetLayoutSize(&ds, desc, FrSize{a, m->h});
    *m->wanted = FrSize{(n.w > ds.w ? n.w : ds.w) + 2, n.h + ds.h + (ds.h != 0 ? 5.0f : 0.0f) + 1};
}

void Arrange(HFrame frame, const float* size) {
    const float w = size[0], h = size[1];
    HFrame name = FrGetChild(frame, 0), desc = FrGetChild(frame, 1);
    if (!name || !desc) return;
    FrSize n;
    FrGetLayoutSize(&n, name, FrSize{w - 2 < kMaxWidth ? w - 2 : kMaxWidth, h - 1});
    // Mirrors the sums in Measure, so both must change together: at height 32 a name 14 high sits
    // at y 17, and the description gets 32 - 14 - 1 - 5 = 12 from y 1.
    FrSetRectAnchored(name, FrPoint{1, h - n.h - 1}, n);
    if (FrIsShown(desc)) FrSetRectAnchored(desc, FrPoint{1, 1}, FrSize{w - 2, h - n.h - 1 - 5});
}

void Draw(AtName* at, const FrMsgRecord* r, void* in, void* out) {
    const FrDrawRecord* d = (const FrDrawRecord*)in;
    const float x0 = 0, y0 = 0, x1 = d->width, y1 = d->height;
    if ((at->flags & AT_MARK) && (d->layers & 0x20)) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(FILE_MARK, name);
        // A square just past the plate's right edge, 10 units larger than the plate is high: a
        // height of 32 gives 42 by 42. It is drawn whether or not the plate has a background.
        const float rect[4] = {x1 - 2, y0 - 3, x1 + (y1 - y0) + 8, y1 + 7};
        const u32 size[2] = {32, 32}, origin[2] = {0, 0};
        FrAddTexture(at->frame, rect, name, size, origin, size, 7, 0, 5, nullptr);
    }
    if (!(at->flags & AT_BACKGROUND)) return;
    HFrame desc = FrGetChild(at->frame, 1);
    // Two lines get the panel texture, reaching 7 units beyond the sides and 9 beyond the top and
    // bottom; a name alone leaves its background to AtBaseHandle.
    if (desc && FrIsShown(desc)) {
        if (!(d->layers & 0x01)) return;
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(FILE_PANEL, name);
        const float rect[4] = {x0 - 7, y0 - 9, x1 + 7, y1 + 9};
        const u32 size[2] = {32, 32};
        FrAddNineSliceThirds(at->frame, rect, name, size, 7, 0, 0, nullptr);
        return;
    }
    AtBaseHandle(at, r, in, out);
}

}  // namespace

u32 AtNameProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return 0;
    AtName* at = static_cast<AtName*>(AtFind(r->frame));
    switch (r->message) {
    case FR_MSG_CREATE: {
        at = new AtName(r->frame);
        Init(at, (const AtNameDesc*)*(const uintptr_t*)in);
        return 0;
    }
    case FR_MSG_DESTROY: delete at; return 0;
    default: break;
    }
    if (!at) return 0;
    switch (r->message) {
    case FR_MSG_DRAW: Draw(at, r, in, out); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The text children may go only together with the plate, since the other methods look them
        // up by id.
        if (n->code == FR_NOTIFY_DESTROYED && !FrIsDestroying(r->frame))
            EdAssertFail("FrIsDestroying(frame)", kSrc, ED_LINE(250));
        return 0;
    }
    case FR_MSG_ARRANGE: Arrange(r->frame, (const float*)in); return 0;
    case FR_MSG_MEASURE: Measure(r->frame, (const CtlMeasureMsg*)in); return 0;
    case FR_NOTICE_TICK: ApplyFade(at); return 0;
    case NOTICE_STATUS: {
        const u32* w = (const u32*)in;
        if (w[0] != at->agent) EdAssertFail("agent == at->agent", kSrc, ED_LINE(270));
        at->flags = (w[1] & 0x80000000u) ? at->flags | AT_MARK : at->flags & ~AT_MARK;
        // Only the mark depends on this bit, so the background layer is left as it is.
        FrClearLayers(r->frame, 0x20);
        return 0;
    }
    case NOTICE_UPDATE: Update(at, (const AtNameDesc*)in); return 0;
    case NOTICE_FLAG_PREF:
        // The notice carries the number of the changed preference, and the others do not concern
        // the plate.
        if (in && *(const u32*)in == PREF_NO_FADE) FadeRegistration(at);
        return 0;
    default: return AtBaseHandle(at, r, in, out);
    }
}
