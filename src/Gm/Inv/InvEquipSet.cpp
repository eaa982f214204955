// The equipment-set options ("InvEquipSet"): an explanation and four check boxes, each bound
// to the flag preference of one equipment set.
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Lets the player switch four preference flags through check boxes whose child ids 1 to 4 map to
// preferences 13 to 16. The flags are read once, after the boxes are made, and each later check or
// uncheck is written straight back. The window keeps no copy of them, so there is nothing to save
// when it closes.
enum : u32 { PREF_FIRST_SET = 13, SETS = 4 };

}  // namespace

u32 InvEquipSetProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        *r->param = (uintptr_t)r->frame;
        FrSetTitle(r->frame, TextFromId(1161));
        if (HFrame text = FrCreate(r->frame, 0, 0, CtlTextProc, 0, u"Text")) CtlTextSetText(text, TextFromId(1162));
        static const wchar* const kNames[SETS] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};
        for (u32 n = 1; n <= SETS; n++)
            if (HFrame box = FrCreate(r->frame, 0x8000, n, InvButtonProc(), 0, kNames[n - 1]))
                CtlBtnSetText(box, TextFormat(1163, (u32)TEXT_PARAM_NUM1, n, 0u));
        // When the named layout cannot be applied, rows 26 apart are set by hand: the text (id 0)
        // at y 108, box 4 at y 4.
        if (!FrApplyLayout(r->frame, u"Inventory-EquipSet"))
            for (u32 id = 0; id <= SETS; id++)
                if (HFrame c = FrGetChild(r->frame, id))
                    FrSetRectAnchored(c, FrPoint{4, 4 + (float)(SETS - id) * 26}, FrSize{220, 24});
        for (u32 n = 1; n <= SETS; n++)
            if (HFrame box = FrGetChild(r->frame, n)) CtlSendMsg71Param(box, PrGetFlag(PREF_FIRST_SET + n - 1));
        break;
    }
    case FR_MSG_DESTROY: *r->param = 0; break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{228, 4 + (SETS + 1) * 26};
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        // Code 7 sets the flag and 8 clears it. The id range keeps the text child from writing a
        // preference.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            n && n->frame != r->frame && n->childId >= 1 && n->childId <= SETS && (n->code == 7 || n->code == 8))
            PrSetFlag(PREF_FIRST_SET + n->childId - 1, n->code == 7 ? 1 : 0);
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}
