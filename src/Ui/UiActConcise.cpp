// The offer of concise skill texts, shown once after a login while flag preference 37 is set:
// one skill's description in both forms, and the choice of the form skill descriptions use.
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiAccount.h"

namespace {

// Builds a dialog that shows one example skill's description in the concise and the full form,
// each with its own button. A button's notification leads to Choose, which stores the preference,
// withdraws the offer, tells the parent and closes the dialog. Measuring and arranging walk the
// same five children and have to agree on the gaps between them.
enum : u32 {
    ID_QUESTION = 2,
    ID_CONCISE_TEXT = 3,
    ID_FULL_TEXT = 4,
    EXAMPLE_SKILL = 345,
    FLAG_USE_CONCISE = 50,
    MIN_WIDTH = 400,
};

// A skill without a record falls back to TEXT_ID_NONE, so the texts can still be formatted.
const CodedString* SkillName() {
    const ConstSkillRec* skill = ConstSkillGet(EXAMPLE_SKILL);
    return TextFromId(skill ? skill->nameId : TEXT_ID_NONE);
}

// A missing child counts as 0 by 0, which lets the callers add and compare sizes without checks.
FrSize SizeAt(HFrame child, float width) {
    FrSize size{0, 0};
    if (child) FrGetLayoutSize(&size, child, FrSize{width, 0});
    return size;
}

// Both preferences are written before the parent is told, so its handler already finds the new
// values.
void Choose(HFrame dialog, bool concise) {
    PrSetFlag(FLAG_USE_CONCISE, concise ? 1 : 0);
    PrSetFlag(PR_FLAG_CONCISE_SKILL_OFFER, 0);
    FrNotifyParent(dialog, concise ? 6 : 7, nullptr, nullptr);
    // The parent may have destroyed the dialog while handling the notification, hence the test
    // before destroying it here.
    if (FrIsValid(dialog) && !FrIsDestroying(dialog)) FrDestroy(dialog);
}

}  // namespace

u32 UiActConciseOfferProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame d = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        FrCreate(d, 0x20300, UI_CONCISE_USE, UiCtlBtnProc, (uintptr_t)TextFromId(81865), nullptr);
        FrCreate(d, 0x20300, UI_CONCISE_KEEP, UiCtlBtnProc, (uintptr_t)TextFromId(81866), nullptr);
        FrCreate(d, 0x300, ID_QUESTION, CtlTextMlProc, (uintptr_t)TextFromId(81867), nullptr);
        FrCreate(d, 0x300, ID_CONCISE_TEXT, CtlTextMlProc,
                 (uintptr_t)TextFormat(81868, 10u, SkillName(), 11u, SkillDescriptionText(EXAMPLE_SKILL, 1), 0u), nullptr);
        FrCreate(d, 0x300, ID_FULL_TEXT, CtlTextMlProc,
                 (uintptr_t)TextFormat(81869, 10u, SkillName(), 11u, SkillDescriptionText(EXAMPLE_SKILL, 0), 0u), nullptr);
        break;
    case FR_MSG_CREATED: FrPushProc(d, UiCtlDlgProc, 0); break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Notifications from the text children, and other codes from the buttons, are dropped
        // here.
        if (n->code == 6 && (n->childId == UI_CONCISE_USE || n->childId == UI_CONCISE_KEEP))
            Choose(d, n->childId == UI_CONCISE_USE);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float line = FrGetTextLineHeight(d);
        float w = MIN_WIDTH;
        for (u32 id : {(u32)UI_CONCISE_USE, (u32)UI_CONCISE_KEEP}) {
            // Buttons are measured with width 0 to learn the width they need themselves; the texts
            // below are given the width found so far and can still widen it.
            const FrSize s = SizeAt(FrGetChild(d, id), 0);
            if (s.w > w) w = s.w;
        }
        for (u32 id : {ID_CONCISE_TEXT, ID_FULL_TEXT, ID_QUESTION}) {
            const FrSize s = SizeAt(FrGetChild(d, id), w);
            if (s.w > w) w = s.w;
        }
        // The 6 lines are the sum of the gaps in the arrange table, 2 + 1 + 2 + 1 + 0; a change
        // there must be made here too. Heights are taken after the width is settled, because
        // wrapped text changes height with it.
        float h = 6 * line;
        for (u32 id : {(u32)UI_CONCISE_USE, (u32)UI_CONCISE_KEEP, (u32)ID_CONCISE_TEXT, (u32)ID_FULL_TEXT, (u32)ID_QUESTION})
            h += SizeAt(FrGetChild(d, id), w).h;
        if (m->wanted) *m->wanted = FrSize{w, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        const float line = FrGetTextLineHeight(d), w = size[0];
        // Starts at the top edge and works down, y growing upwards. With a height of 300, a line
        // of 10 and a question 40 high, the question sits at y 260 and the full text begins below
        // 240.
        float y = size[1];
        const struct {
            u32 id;
            float gapAfter;
        } order[] = {{ID_QUESTION, 2}, {ID_FULL_TEXT, 1}, {UI_CONCISE_KEEP, 2}, {ID_CONCISE_TEXT, 1}, {UI_CONCISE_USE, 0}};
        // Each description stands directly above the button that chooses it. A missing child is
        // skipped along with its gap.
        for (const auto& o : order) {
            HFrame c = FrGetChild(d, o.id);
            if (!c) continue;
            const FrSize s = SizeAt(c, w);
            y -= s.h;
            FrSetRectAnchored(c, FrPoint{0, y}, FrSize{w, s.h});
            y -= o.gapAfter * line;
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
