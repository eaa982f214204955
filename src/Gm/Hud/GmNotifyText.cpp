// A notify text: one line of light text on the display that stays long enough to be read
// (at least 4 s) and fades away, one timed item among the others.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"

namespace {

const char kSrc[] = "GmNotifyText";

enum : u32 { C_TEXT = 0, CODE_TEXT_LAID_OUT = 6, TIMER_SHOW = 0 };

struct NotifyText {
    HFrame frame;
    float seconds;  // the reading time, 0 until the text is laid out
    float shown;    // the timer's length once shown
};

NotifyText* Of(const FrMsgRecord* r) { return r->param ? (NotifyText*)*r->param : nullptr; }

void Show(NotifyText* o) {
    FrFade(o->frame, 0, 0, 1, 1);
    o->shown = o->seconds + 1 > 4 ? o->seconds + 1 : 4;
    FrSetTimer(o->frame, TIMER_SHOW, o->shown);
}

void TextLaidOut(NotifyText* o, HFrame text) {
    if (o->seconds != 0) return;
    Array<wchar> shown;
    CtlTextGetText(text, &shown);
    o->seconds = GmTextReadSeconds(shown.count ? shown.data : u"");
    if (GmHudItemIsCurrent(o->frame)) Show(o);
}

}  // namespace

u32 GmNotifyTextProc(const FrMsgRecord* record, void* in, void* out) {
    NotifyText* o = Of(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const wchar* const* notice = in ? *(const wchar* const* const*)in : nullptr;
        const wchar* text = notice ? notice[0] : nullptr;
        if (!text || !text[0]) EdAssertFail("text && *text", kSrc, ED_LINE(48));
        o = new (MemAlloc(sizeof(NotifyText), 0, kSrc, ED_LINE(49))) NotifyText{frame, 0, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        FrSetOpacity(frame, 0);
        if (!text || !text[0]) break;
        const uintptr_t param = (uintptr_t)text;
        if (HFrame t = FrCreate(frame, 0x24300, C_TEXT, CtlTextProc, 0, nullptr)) {
            FrSetTextStyle(t, 8);
            FrSendMsg(t, 75, (void*)(uintptr_t)8, nullptr);
            const u32 colour = 0xFFF0F0F0;  // (240, 240, 240, 255)
            FrSendMsg(t, 74, (void*)&colour, nullptr);
            FrSendMsg(t, 76, (void*)param, nullptr);
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (o && n && n->childId == C_TEXT && n->code == CODE_TEXT_LAID_OUT) TextLaidOut(o, n->frame);
        break;
    }
    case 70:
        if (o && o->seconds != 0) Show(o);
        return 0;
    case 71:
        if (out) *(u32*)out = 0;
        if (o) GmHudItemFinish(frame, 0);
        return 0;
    case FR_MSG_TIMER:
        if (o && in && ((const FrTimerMsg*)in)->id == TIMER_SHOW) GmHudItemFinish(frame, 1);
        return 0;
    case GM_HUD_ITEM_QUERY:
        if (o && out) ((float*)out)[0] = o->seconds, ((float*)out)[1] = o->shown;
        return 0;
    case FR_MSG_ARRANGE:
        if (HFrame t = FrGetChild(frame, C_TEXT))
            FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        if (HFrame t = FrGetChild(frame, C_TEXT)) FrGetLayoutSize(&size, t, FrSize{m->w, 10000});
        *m->wanted = size;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
