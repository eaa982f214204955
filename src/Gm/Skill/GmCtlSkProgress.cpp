// The progress cell: a skill icon with a bar beside or below it that fills over a skill's
// activation, then glows as the activation finishes or is interrupted.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Gm/Skill/GmSkill.h"

namespace {

// Runs the progress cell as a frame procedure, with its state in a Progress object hung on the
// frame's param slot. Messages 74 and 75 set the skill and start the bar, 70 and 71 finish it, 72
// interrupts it and 73 reads the skill back. Icon, bar and glows are child frames looked up by id
// at each use, so a cell lacking one simply skips that work. Each glow is a frame with its own
// procedure, which fades it in and then out on a timer.
const char kSrc[] = "GmCtlSkProgress";

enum : u32 {
    STYLE_NO_ICON = 0x1000,
    C_ICON = 0,
    C_FINISHED = 1,
    C_BROKEN = 2,
    C_BROKEN_SLOW = 3,
    C_BAR = 4,
    BAR_VALUE = 72,
    BAR_RATE = 73,
    BAR_MAXIMUM = 74,
    BAR_LABEL = 76,
    BAR_FLASH = 80,
    BAR_PULSE = 81,
    BAR_MODE = 82,
};

// Made on create and freed on destroy. A skill of 0 means none; barBelow is set by OnRect and read
// by Arrange.
struct Progress {
    HFrame frame;
    u32 skill;
    u32 barBelow;
};

// Null before create and after destroy, so handlers test it before use.
Progress* Of(const FrMsgRecord* r) { return (Progress*)*r->param; }

HFrame Icon(const Progress* o) { return FrGetChild(o->frame, C_ICON); }
HFrame Bar(const Progress* o) { return FrGetChild(o->frame, C_BAR); }

void ToBar(const Progress* o, u32 request, uintptr_t value) {
    if (HFrame bar = Bar(o)) FrSendMsg(bar, request, (void*)value, nullptr);
}

// The rate goes by address, unlike the values ToBar packs into the pointer itself, and that
// address is good only during the call.
void SetRate(const Progress* o, float rate) {
    if (HFrame bar = Bar(o)) FrSendMsg(bar, BAR_RATE, &rate, nullptr);
}

struct Glow {
    u32 child;
    i32 z;
    u32 file;
    float fadeIn, peak, fadeOut;
};
const Glow kGlows[3] = {
    {C_FINISHED, 4, 155927, 0.2f, 0.8f, 1.1f},
    {C_BROKEN, 3, 155929, 0.2f, 1.0f, 0.7f},
    {C_BROKEN_SLOW, 2, 155931, 1.3f, 0.7f, 2.5f},
};

// The glow children's texture names live as long as the process.
wchar g_glowNames[3][FILE_ID_NAME_CHARS];

void AddGlow(Progress* o, u32 which) {
    HFrame icon = Icon(o);
    if (!icon) return;
    const Glow& g = kGlows[which];
    // An earlier glow may still be fading under this id; it goes first so that FrGetChild finds
    // just the new one.
    if (HFrame old = FrGetChild(o->frame, g.child)) FrDestroy(old);
    FileMakeIdStreamName(g.file, 0, g_glowNames[which]);
    // This lives on the stack; the glow copies it during create. Only the texture name is kept by
    // pointer, hence the static buffers.
    GmCtlSkGlowParam param{g_glowNames[which], 16, 16, {8, 4, 8, 4}, g.fadeIn, g.peak, g.fadeOut};
    HFrame glow = FrCreate(o->frame, 0, g.child, GmCtlSkGlowProc, (uintptr_t)&param, nullptr);
    if (!glow) return;
    FrSetZOrder(glow, g.z);
    // A new glow has no rectangle yet; the next Arrange lays it over the icon.
    FrInvalidateLayout(o->frame);
}

void SetSkill(Progress* o, u32 skill) {
    if (skill > GM_SKILL_MAX) {
        LogPrintf(2, "GmCtlSkProgress: unknown skill %u; shown as none", skill);
        skill = 0;
    }
    // Compared after an unknown id has become 0, so such an id on an empty cell changes nothing.
    if (skill == o->skill) return;
    if (HFrame icon = Icon(o)) {
        FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
        if (skill) {
            const GmTipSkillParam tip{skill, 0, 1, 0, 0};
            FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
        } else {
            FrClearTip(icon);
        }
    }
    // A skill whose record names no text (0, or the tables' no-text id) gets no label rather
    // than the unrelated string 0.
    const u32 name = skill ? ConstSkillGet(skill)->nameId : 0;
    ToBar(o, BAR_LABEL, (uintptr_t)(name && name != TEXT_ID_NONE ? TextFromId(name) : nullptr));
    o->skill = skill;
}

// A null pointer leaves the bar as it is, and a negative time counts as 0. The maximum is in
// milliseconds, rounded up: 1.5 seconds gives 1500, with a rate of 1000 to go with it.
void Start(Progress* o, const float* seconds) {
    if (!seconds) return;
    const float s = *seconds > 0 ? *seconds : 0;
    ToBar(o, BAR_MAXIMUM, (uintptr_t)(u32)ceilf(s * 1000));
    ToBar(o, BAR_VALUE, 0);
    SetRate(o, 1000);
    ToBar(o, BAR_MODE, 3);
}

void Finish(Progress* o) {
    AddGlow(o, 0);
    ToBar(o, BAR_MODE, 2);
    ToBar(o, BAR_PULSE, 0);
}

// Sets the rate to 0, then adds two glows at once: a brief one in front and a slow one behind that
// lasts 1.3 + 2.5 = 3.8 seconds.
void Interrupt(Progress* o) {
    SetRate(o, 0);
    AddGlow(o, 1);
    AddGlow(o, 2);
    ToBar(o, BAR_MODE, 0);
    ToBar(o, BAR_FLASH, 0);
}

// Places the icon as a square against the edge y = H, the glows exactly over it, and the bar by
// the cell's shape. Without an icon the side is 0, so in a wide cell the bar gets the full width.
void Arrange(Progress* o, float W, float H) {
    HFrame icon = Icon(o), bar = Bar(o);
    const float s = icon ? (W < H ? W : H) : 0;
    float b = 0;
    if (bar) {
        FrSize layout;
        FrGetLayoutSize(&layout, bar, FrSize{W, H});
        b = layout.h;
    }
    if (icon) FrSetRectAnchored(icon, FrPoint{0, H - s}, FrSize{s, s});
    float bx, by, bw, bh;
    // A cell less than 1.2 times as wide as high puts the bar outside its own rectangle: at 40 by
    // 40 with a bar 10 high, it spans y 40 to 50 if below, else -10 to 0. Testing H first avoids
    // dividing by zero.
    if (H > 0 && W / H < 1.2f) {
        bx = 0, bw = s, bh = b;
        by = o->barBelow ? H : H - s - b;
    } else {
        // Wide cells put the bar beside the icon, centred and no higher than the cell: 200 by 40
        // with a bar 10 high gives x 40, width 160, y 15.
        bx = s, bw = W - s, bh = b < H ? b : H;
        by = H / 2 - bh / 2;
    }
    if (bar) FrSetRectAnchored(bar, FrPoint{bx, by}, FrSize{bw, bh});
    for (u32 id : {(u32)C_FINISHED, (u32)C_BROKEN, (u32)C_BROKEN_SLOW})
        if (HFrame glow = FrGetChild(o->frame, id)) FrSetRectAnchored(glow, FrPoint{0, H - s}, FrSize{s, s});
    if (icon) {
        // The offset runs from the icon's corner to the bar's. With barBelow the bar's height is
        // added to reach its far edge: 40 + 10 = 50 in the square example, against -10 otherwise.
        float offset[2] = {bx - 0, by - (H - s)};
        u32 anchor = 10;
        if (o->barBelow) {
            anchor = 3;
            offset[1] += bh;
        }
        FrSetTipPlacement(icon, anchor, 3, offset);
    }
}

// Chooses the bar's side by the screen half that holds the cell's centre, and asks for a new
// layout only when the side changes, not at each move.
void OnRect(Progress* o) {
    FrPoint position;
    FrSize size;
    FrGetGeometry(o->frame, &position, &size, nullptr, nullptr);
    FrPoint centre;
    FrMapPoint(&centre, o->frame, FrPoint{size.w / 2, size.h / 2}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    const u32 below = centre.y < screen.h / 2 ? 1 : 0;
    if (below == o->barBelow) return;
    o->barBelow = below;
    FrInvalidateLayout(o->frame);
}

}  // namespace

u32 GmCtlSkProgressProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(178));
        Progress* o = new (MemAlloc(sizeof(Progress), 0, kSrc, ED_LINE(179))) Progress{frame, 0, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        if (!(record->style & STYLE_NO_ICON))
            if (HFrame icon = FrCreate(frame, 256, C_ICON, GmCtlSkImageProc, 0, nullptr)) FrSetZOrder(icon, 1);
        const GmShellCalls& shell = GmShell();
        // The shell may supply no bar procedure; the cell then works without a bar.
        if (shell.progressBar)
            if (HFrame bar = FrCreate(frame, 256, C_BAR, shell.progressBar, 0, nullptr)) {
                FrSetZOrder(bar, 0);
                FrSetMouseFlags(bar, 0, 0xFFFFFFFF);
                FrSendMsg(bar, BAR_MODE, (void*)(uintptr_t)3, nullptr);
            }
        break;
    }
    case FR_MSG_DESTROY:
        if (Progress* o = Of(record)) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) break;
        // A press goes to the parent as code 7 with its data, and the bar's code 6 goes up without
        // data. The parent's answer is returned in both cases.
        if (n->code == FR_NOTIFY_PRESSED) return FrNotifyParent(frame, 7, n->in, n->out);
        if (n->code == 6 && n->childId == C_BAR) return FrNotifyParent(frame, 6, nullptr, nullptr);
        break;
    }
    case FR_MSG_RECT_CHANGED:
        if (Progress* o = Of(record)) OnRect(o);
        break;
    case FR_MSG_ARRANGE:
        if (Progress* o = Of(record); o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case 70:
        if (Progress* o = Of(record)) Finish(o);
        return 1;
    case 71:
        if (Progress* o = Of(record)) {
            Finish(o);
            // Maximum and value both become 1, so the bar is full wherever it stood.
            ToBar(o, BAR_MAXIMUM, 1);
            ToBar(o, BAR_VALUE, 1);
        }
        return 1;
    case 72:
        if (Progress* o = Of(record)) Interrupt(o);
        return 1;
    case 73:
        if (!out) EdAssertFail("out", kSrc, ED_LINE(224));
        *(u32*)out = Of(record) ? Of(record)->skill : 0;
        return 1;
    case 74:
        if (Progress* o = Of(record)) SetSkill(o, (u32)(uintptr_t)in);
        return 1;
    case 75:
        if (Progress* o = Of(record)) Start(o, (const float*)in);
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

namespace {

// Holds its own copy of the parameters, since the timer and drawing need them after create has
// returned.
struct GlowObject {
    HFrame frame;
    GmCtlSkGlowParam param;
};

}  // namespace

u32 GmCtlSkGlowProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    GlowObject* o = (GlowObject*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // On create, in points to the value given to FrCreate, which is itself a pointer to the
        // parameters; hence the two steps.
        const GmCtlSkGlowParam* p = in ? *(const GmCtlSkGlowParam* const*)in : nullptr;
        if (!p) EdAssertFail("param", "GmCtlSkGlow", ED_LINE(252));
        o = new (MemAlloc(sizeof(GlowObject), 0, "GmCtlSkGlow", ED_LINE(253))) GlowObject{frame, *p};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        FrFade(frame, FR_FADE_FROM_START, 0, p->peak, p->fadeIn);
        // An infinite fadeOut sets no timer, so such a glow stays at its peak until its frame is
        // destroyed. Otherwise the timer runs out as the fade-in ends.
        if (!isinf(p->fadeOut)) FrSetTimer(frame, 0, p->fadeIn);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_TIMER:
        // Starts from the present opacity, so there is no jump if the fade-in has not quite
        // reached its peak.
        if (o && in && ((const FrTimerMsg*)in)->id == 0)
            FrFade(frame, FR_FADE_DESTROY, FrGetOpacity(frame), 0, o->param.fadeOut);
        return 0;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Draws only in the pass with layer bit 0x20, so the glow is not added again in other
        // passes.
        if (o && d && (d->layers & 0x20)) {
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {o->param.width, o->param.height};
            FrAddNineSlice(frame, rect, o->param.margins, o->param.texture, size, 7, 0, 5, nullptr);
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
