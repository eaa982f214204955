// The collapsible group header (a check box and a label) and the toggle that draws itself by
// parts, both controllers of the game's controller template.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

const char kHeaderSrc[] = "UiCtlGroupHeader";
// Upper limit for the side of the square in Toggle::OnMeasure.
const float kToggleMaxSide = 24;

// Header and toggle both use 0x1000, with different meanings, so each style may be tested only on
// its own kind of frame. The last two values are bits of Toggle::state, not styles.
enum : u32 {
    HEADER_STYLE_FLAT = 0x1000,     // no check box, the label disabled
    HEADER_STYLE_NO_MOUSE = 0x2000, // the label takes no mouse input
    TOGGLE_STYLE_PLAIN = 0x1000,    // no face part, no mouse input
    TOGGLE_HOT = 0x1,
    TOGGLE_CHECKED = 0x2,
};

// Joins two children into one control. The check box's codes 7 and 8 reach the parent as code 6
// with 1 or 0, and the label's code 8 as code 7. The open state is kept in the check box alone and
// read back with message 70.
class GroupHeader : public CtlVirtualInstance {
public:
    HFrame Check() const { return FrGetChild(frame, 0); }
    HFrame Label() const { return FrGetChild(frame, 1); }

    void OnCreate(void* in) override {
        // The creation parameter leads to an array whose first word is the label; with no array or
        // a null label the text is simply not set.
        const wchar* const* rec = in ? *(const wchar* const* const*)in : nullptr;
        const wchar* label = rec ? rec[0] : nullptr;
        FrCreate(frame, 0, 0, UiCtlBtnExpandProc, 0, u"CheckOpen");
        const u32 style = 0xA0000;
        HFrame text = FrCreate(frame, style, 1, CtlTextBtnProc, 0, u"TxtName");
        // Message 79 takes the address of the string pointer, not the string itself; message 73
        // below does the same.
        if (label) FrSendMsg(text, 79, &label, nullptr);
        u32 colour = 0xFFFFEAB8, hover = 0xFFFFF5DF, effects = 16;
        FrSendMsg(text, 75, &colour, nullptr);
        FrSendMsg(text, 77, &hover, nullptr);
        FrSendMsg(text, 76, &effects, nullptr);
        FrSetTextStyle(text, 8);
        const u32 headerStyle = FrTestStyle(frame, HEADER_STYLE_FLAT | HEADER_STYLE_NO_MOUSE);
        // The two styles are independent: this one makes the label deaf to the mouse but leaves
        // the check box working.
        if (headerStyle & HEADER_STYLE_NO_MOUSE) FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
        FrApplyLayout(frame, u"UiCtlGroupHeader");
        if (headerStyle & HEADER_STYLE_FLAT) {
            // The check box is hidden rather than left out, so the messages passed on to it still
            // have a child to reach.
            FrShow(Check(), 0);
            FrEnable(text, 0);
        }
    }
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->childId == 0 && (n->code == 7 || n->code == 8)) {
            FrNotifyParent(frame, 6, (void*)(uintptr_t)(n->code == 7 ? 1 : 0), nullptr);
        } else if (n->childId == 1 && n->code == 8) {
            FrNotifyParent(frame, 7, n->in, n->out);
        } else if (n->childId == 1 && n->code == FR_NOTIFY_PRESSED) {
            const FrMouseMsg* m = (const FrMouseMsg*)n->in;
            // A left press on the label is handed to the check box and not reported here. The
            // parent hears of it once the check box sends its own code 7 or 8, so both ways of
            // clicking take one path.
            if (m && m->button == 0) FrSendMsg(Check(), 70, nullptr, nullptr);
        }
    }
    // Keep this range in step with the cases in OnHook.
    static bool HookMessage(u32 m) { return m >= 70 && m <= 73; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 70:
            if (!out) EdAssertFail("out", kHeaderSrc, ED_LINE(70));
            FrSendMsg(Check(), 72, nullptr, out);
            return 0;
        // Copies the label into the caller's array, replacing what it held. The length is asked
        // for first: 5 characters make the array 6 long, terminator included.
        case 71: {
            if (!out) EdAssertFail("out", kHeaderSrc, ED_LINE(71));
            Array<wchar>* copy = (Array<wchar>*)out;
            u32 length = 0;
            FrSendMsg(Label(), 74, nullptr, &length);
            copy->Truncate(0);
            copy->GrowCount(length + 1, true);
            // Taken after the array has grown, since growing may move its data.
            const uintptr_t buffer[2] = {(uintptr_t)copy->data, length + 1};
            FrSendMsg(Label(), 73, (void*)buffer, nullptr);
            return 0;
        }
        case 72: FrSendMsg(Check(), 71, in, nullptr); return 0;
        case 73: {
            if (!in) EdAssertFail("text", kHeaderSrc, ED_LINE(73));
            const wchar* text = (const wchar*)in;
            FrSendMsg(Label(), 79, &text, nullptr);
            return 0;
        }
        default: return -1;
        }
    }
};

// Keeps its own checked and hot bits and draws by asking for numbered parts, so the look is
// supplied by whoever answers those requests. Clicks notify the parent, while the setter messages
// 70 to 72 change state silently.
class Toggle : public CtlVirtualInstance {
public:
    u32 state = 0;
    // Passed along with parts 4 and 5 and not interpreted here.
    u32 value = 0;

    void Redraw() { CtlDraw().clearModels(frame); }
    // Returns early when nothing changes, so repeated messages cost no redraw.
    void SetBit(u32 bit, u32 on) {
        u32 next = on ? (state | bit) : (state & ~bit);
        if (next == state) return;
        state = next;
        Redraw();
    }
    void OnCreate(void* in) override {
        const u32* initial = in ? *(const u32* const*)in : nullptr;
        value = initial ? initial[0] : 0;
        if (FrTestStyle(frame, TOGGLE_STYLE_PLAIN)) FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }
    void OnMouseOver(void* in) override { SetBit(TOGGLE_HOT, (u32)(uintptr_t)in); }
    void OnMouseDown(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Acts on the press, not the release, and only for button 0 over the toggle.
        if (!m || m->button != 0 || !m->over) return;
        state ^= TOGGLE_CHECKED;
        Redraw();
        // Sent after the bit has flipped: 7 means now on, 6 now off. These are the codes
        // UiCtlDropMenuProc acts on when a toggle is its opener.
        FrNotifyParent(frame, (state & TOGGLE_CHECKED) ? 7 : 6, nullptr, nullptr);
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // A square on the shorter side, capped: 40 by 18 gives 18, 100 by 60 gives 24.
        float side = m->w < m->h ? m->w : m->h;
        if (side > kToggleMaxSide) side = kToggleMaxSide;
        *m->wanted = FrSize{side, side};
    }
    void OnDraw(void* in) override {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        const float rect[4] = {0, 0, d->width, d->height};
        const bool checked = (state & TOGGLE_CHECKED) != 0;
        // Layer bits 0x1, 0x2 and 0x4 hold the face, the value part and the hover part. Checked
        // picks part 1 over 2 and 4 over 5, and it suppresses the hover part.
        if ((d->layers & 0x1) && !FrTestStyle(frame, TOGGLE_STYLE_PLAIN))
            CtlDraw().sendDrawText(frame, checked ? 1 : 2, 0, rect, 0, nullptr);
        if (d->layers & 0x2) CtlDraw().sendDrawText(frame, checked ? 4 : 5, value, rect, 1, nullptr);
        if ((d->layers & 0x4) && !checked && ((state & TOGGLE_HOT) || FrIsMouseOver(frame)))
            CtlDraw().sendDrawText(frame, 3, 0, rect, 2, nullptr);
    }
    static bool HookMessage(u32 m) { return m >= 70 && m <= 72; }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        // The argument is a number carried in the pointer, so a null means 0 or off.
        const u32 word = (u32)(uintptr_t)in;
        switch (r->message) {
        case 70: SetBit(TOGGLE_HOT, word); return 0;
        case 71:
            if (value != word) {
                value = word;
                Redraw();
            }
            return 0;
        case 72: SetBit(TOGGLE_CHECKED, word); return 0;
        default: return -1;
        }
    }
};

}  // namespace

u32 UiCtlGroupHeaderProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<GroupHeader>(record, in, out);
}

u32 UiCtlToggleProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<Toggle>(record, in, out);
}
