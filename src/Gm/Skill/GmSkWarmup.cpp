// The activation window beside the skill bar: while the player's own character activates a
// skill that takes 1.5 seconds or more, a bar with the skill's name fills over the activation
// and then glows and fades as the activation finishes or is interrupted.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkill.h"

namespace {

// Keeps one progress bar per long activation as a child frame of the window, and reacts to notices
// about the player's own agent. A start notice moves the shared id counter on and creates a bar
// under the new id. A finish or interrupt notice looks the bar up by that same id, starts its
// closing effect and moves the counter on again. Bars that are fading out therefore keep their old
// ids, and several can overlap in the same area.
const char kSrc[] = "GmSkWarmup";

enum : u32 {
    FIRST_ID = 0x1000000,
    LAST_ID = 0x1FFFFFE,
    STYLE_BAR = 0x1080,
    NOTICE_FINISHED = 0x10000024,
    NOTICE_INTERRUPTED = 0x10000026,
    NOTICE_STARTED = 0x10000027,
    CODE_FULL = 6,
};

const float kShortest = 1.5f;

struct Warmup {
    HFrame frame;
    u32 current;
    i32 nextZ;
};

Warmup* Of(const FrMsgRecord* r) { return r->param ? (Warmup*)*r->param : nullptr; }

// Ids run from FIRST_ID to LAST_ID and then wrap: after 0x1FFFFFE comes 0x1000000.
void Advance(Warmup* o) { o->current = o->current >= LAST_ID ? (u32)FIRST_ID : o->current + 1; }

void FadeOut(HFrame child, float seconds) { FrFade(child, FR_FADE_FROM_START | FR_FADE_DESTROY, 1, 0, seconds); }

// The first word of the notice is the agent id. Zero is refused on its own, so it cannot match a
// player id of zero.
bool Own(const void* in) { return in && ((const u32*)in)[0] && ((const u32*)in)[0] == ChCliGetPlayerAgentId(); }

void Started(Warmup* o, const void* in) {
    const u32* w = (const u32*)in;
    float seconds;
    // The third word holds the bits of a float, so they are copied rather than converted as a
    // number.
    memcpy(&seconds, &w[2], sizeof seconds);
    // Written as a negated comparison so that a NaN duration is refused too. A refused start
    // leaves the counter alone.
    if (!(seconds >= kShortest)) return;
    Advance(o);
    HFrame child = FrCreate(o->frame, STYLE_BAR, o->current, GmCtlSkProgressProc, 0, nullptr);
    if (!child) return;
    FrSendMsg(child, 74, (void*)(uintptr_t)w[1], nullptr);
    FrSendMsg(child, 75, &seconds, nullptr);
    FrSetZOrder(child, o->nextZ++);
    FrFade(child, FR_FADE_FROM_START, 0, 1, 1.0f);
    FrInvalidateLayout(o->frame);
}

// A skill too short for a bar normally finds no child here, and only the counter moves.
void Ended(Warmup* o, u32 request, float fade) {
    if (HFrame child = FrGetChild(o->frame, o->current)) {
        FrSendMsg(child, request, nullptr, nullptr);
        FadeOut(child, fade);
    }
    // Moving on keeps a repeated end notice from reaching the bar that is already fading.
    Advance(o);
}

}  // namespace

u32 GmSkWarmupProc(const FrMsgRecord* record, void* in, void* out) {
    Warmup* o = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(70));
        o = new (MemAlloc(sizeof(Warmup), 0, kSrc, ED_LINE(71))) Warmup{record->frame, FIRST_ID, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        for (u32 code : {(u32)NOTICE_FINISHED, (u32)NOTICE_INTERRUPTED, (u32)NOTICE_STARTED})
            FrRegisterNotice(record->frame, code);
        break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_STARTED:
        if (o && Own(in)) Started(o, in);
        return 0;
    case NOTICE_FINISHED:
        if (o && Own(in)) Ended(o, 70, 1.0f);
        return 0;
    case NOTICE_INTERRUPTED:
        if (o && Own(in)) Ended(o, 72, 2.0f);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Goes by the sender's id, not by current, because the bar that filled may be older than
        // the newest one. The counter stays, so a later finish notice can still find this bar if
        // it is the current one.
        if (n && n->code == CODE_FULL && n->childId >= FIRST_ID && n->childId <= LAST_ID)
            if (HFrame child = FrGetChild(record->frame, n->childId)) FadeOut(child, 1.0f);
        break;
    }
    case GM_SK_REQUEST_SET_IDS:
        // Started advances before creating, so setting LAST_ID here gives the next bar FIRST_ID.
        if (o && in) o->current = *(const u32*)in;
        return 1;
    case FR_MSG_ARRANGE:
        if (in) {
            const float* size = (const float*)in;
            for (HFrame c = FrGetRelative(record->frame, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(record->frame, FR_REL_NEXT_CREATED, c))
                FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{size[0], size[1]});
        }
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            // The height is 8% of the width, at most the offered height but at least 20: 300 x 100
            // gives 24, 200 x 100 gives 20 instead of 16.
            float h = 0.08f * m->w < m->h ? 0.08f * m->w : m->h;
            if (h < 20) h = 20;
            *m->wanted = FrSize{m->w, h};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
