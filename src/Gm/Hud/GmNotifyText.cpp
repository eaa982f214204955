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

enum : u32 { C_TEXT = 0, CODE_TEXT_LAID_OUT = 6 };

struct NotifyText {
    HFrame frame;
    // Both times start at zero when the state is created; Show reads the seconds from here and
    // passes the same struct on to GmHudItemStart.
    GmHudItemTimes times;  // the reading time known once the text is laid out
};

NotifyText* Of(const FrMsgRecord* r) { return r->param ? (NotifyText*)*r->param : nullptr; }

// Reached through kTimed. The stay is the reading time plus one second, with a floor of 4: 2.5 s
// gives 3.5 and so becomes 4, while 6 s gives 7.
void Show(void* item) {
    NotifyText* o = (NotifyText*)item;
    const float length = o->times.seconds + 1;
    GmHudItemStart(o->frame, &o->times, length > 4 ? length : 4);
}

const GmHudItemKind kTimed{C_TEXT, CODE_TEXT_LAID_OUT, CtlTextGetText, 0, Show, nullptr, 0};

}  // namespace

u32 GmNotifyTextProc(const FrMsgRecord* record, void* in, void* out) {
    NotifyText* o = Of(record);
    HFrame frame = record->frame;
    // The shared timed-item handler sees the message first, and a nonzero result ends it here.
    // During creation there is no state yet, so it gets null for both the item and its times.
    if (GmHudItemMsg(record, in, out, kTimed, o, o ? &o->times : nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const wchar* const* notice = in ? *(const wchar* const* const*)in : nullptr;
        const wchar* text = notice ? notice[0] : nullptr;
        if (!text || !text[0]) EdAssertFail("text && *text", kSrc, ED_LINE(48));
        o = new (MemAlloc(sizeof(NotifyText), 0, kSrc, ED_LINE(49))) NotifyText{frame, {0, 0}};
        *record->param = (uintptr_t)o;
        // The state is already in the param slot here, so an empty text that leaves at the check
        // below still has something for the destroy message to free.
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        // The line starts fully transparent, so creating it shows nothing yet.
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
            // The state was built by placement new in MemAlloc memory, so it goes back through
            // MemFree and not through delete.
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame t = FrGetChild(frame, C_TEXT))
            FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        // The width is the one offered, but the height limit of 10000 is as good as none, so a
        // wrapped text reports its full height. Without a text child the answer is 0 by 0.
        if (HFrame t = FrGetChild(frame, C_TEXT)) FrGetLayoutSize(&size, t, FrSize{m->w, 10000});
        *m->wanted = size;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
