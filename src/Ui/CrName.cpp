// The creation's name page: a label over the shell's character-name entry, which applies the
// naming rules; the page hands the entry's verdict to the creation context and its name to the
// screen (request 70).
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiInt.h"
#include "Ui/UiNameCreator.h"

namespace {

// The page stacks a label above a name entry, and OnMeasure and OnArrange must agree on that
// stacking. When the entry reports a change, OnNotify asks it for its verdict and stores the
// answer in the context. Request 70 passes straight through to the entry, so the page keeps no
// copy of the name.
enum : u32 {
    ID_LABEL = 0,
    ID_ENTRY = 1,
    LABEL_TEXT = 359,
    LABEL_COLOUR = 0xFFB8EAFF,
    SOUND_TYPING = 175328,
};
const float kGap = 4;

class CrNamePage : public UiCtlInstance {
public:
    CrContext* context = nullptr;

    static void OnClassQuery(FrClassInfo* info) {
        *info->base = UiArtPanelProc;
        *info->style = 0;
    }

    HFrame Entry() const { return FrGetChild(frame, ID_ENTRY); }

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        FrPushProc(frame, CtlDefProc, 0);
        HFrame label = FrCreate(frame, 0x300, ID_LABEL, CtlTextProc, (uintptr_t)TextFromId(LABEL_TEXT), nullptr);
        FrSetTextStyle(label, 7);
        u32 colour = LABEL_COLOUR;
        FrSendMsg(label, 74, &colour, nullptr);
        HFrame entry = FrCreate(frame, 0x300, ID_ENTRY, UiNameCreatorProc, UI_NAME_CHARACTER, nullptr);
        // Gives the entry the keyboard at once, so typing works without a click.
        FrSetFocus(entry);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != ID_ENTRY || n->code != 6 || !context) return;
        UiPlaySound(UiIdName(SOUND_TYPING), 0);
        // Starts at 0, so the name counts as not valid if the entry writes no answer.
        u32 valid = 0;
        FrSendMsg(Entry(), 72, nullptr, &valid);
        CrContextSetNameValid(context, valid);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        HFrame label = FrGetChild(frame, ID_LABEL), entry = Entry();
        if (!size || !label || !entry) return;
        FrRect area{0, 0, size[0], size[1]};
        FrPlaceSize place{};
        // The label goes first because its resulting height decides what is left: at 20 high, the
        // area shrinks by 24 before the entry is placed.
        FrPlaceRect(label, 276, &area, &place, 1);
        FrRectInset(0x10, &area, place.outH + kGap);
        FrPlaceSize rest{};
        FrPlaceRect(entry, 304, &area, &rest, 1);
    }

    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return;
        // A missing child counts as zero size. A 120 by 20 label over a 200 by 30 entry asks for
        // 200 by 54.
        FrSize label{}, entry{};
        if (HFrame f = FrGetChild(frame, ID_LABEL)) FrGetPreferredSize(&label, f);
        if (HFrame f = Entry()) FrGetPreferredSize(&entry, f);
        *m->wanted = FrSize{label.w > entry.w ? label.w : entry.w, label.h + kGap + entry.h};
    }

    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void* out) {
        // Both pointers are handed on, so the entry fills the caller's buffer directly; with no
        // entry the result is 0 and the buffer is untouched.
        if (HFrame entry = Entry()) return FrSendMsg(entry, 70, in, out);
        return 0;
    }
};

}  // namespace

u32 CrNameProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CrNamePage>(record, in, out);
}
