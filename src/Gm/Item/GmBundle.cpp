// The bundle button: shown while the player's character holds a bundle in its hands, and
// dropping it when pressed.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "Text/Text.h"

namespace {

// Keeps a single button in step with what the player's character holds. Creation reads the current
// state and later notices change it, both through SetShown, which enables and fades the button. A
// press only requests the drop; the button is hidden by the release notice, not by the press.
const char kSrc[] = "GmBundle";

enum : u32 {
    C_BUTTON = 0,
    NOTICE_HELD = 0x10000031,      // {agent, item}
    NOTICE_RELEASED = 0x10000032,  // {agent}
    TEXT_DROP = 762,
};
const float kFade = 0.15f;

struct Bundle {
    HFrame frame;
    u32 shown;
};

Bundle* Of(const FrMsgRecord* r) { return (Bundle*)*r->param; }

void SetShown(Bundle* b, u32 shown) {
    // A repeated notice stops here, so the fade does not start again on a button already in that
    // state.
    if (shown == b->shown) return;
    b->shown = shown;
    HFrame button = FrGetChild(b->frame, C_BUTTON);
    if (!button) return;
    FrEnable(button, shown);
    FrFade(button, 0, shown ? 0.0f : 1.0f, shown ? 1.0f : 0.0f, kFade);
}

}  // namespace

u32 GmBundleProc(const FrMsgRecord* record, void* in, void* out) {
    Bundle* b = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (b) EdAssertFail("!obj", kSrc, ED_LINE(48));
        b = new (MemAlloc(sizeof(Bundle), MEM_FLAG_ZERO, kSrc, ED_LINE(49))) Bundle{};
        b->frame = record->frame;
        *record->param = (uintptr_t)b;
        FrSetMouseFlags(b->frame, 0, 0xFFFFFFFF);
        const FrProc proc = GmShellOr(GmShell().button, CtlBtnProc);
        if (HFrame button = FrCreate(b->frame, 0x20380, C_BUTTON, proc, 0, u"BtnDrop")) {
            CtlBtnSetText(button, TextFromId(TEXT_DROP));
            // Starts disabled and transparent to match the zeroed shown field. If nothing is held,
            // SetShown returns at once and the button simply stays that way.
            FrEnable(button, 0);
            FrSetOpacity(button, 0);
        }
        const u32 agent = ChCliGetPlayerAgentId();
        SetShown(b, agent && ChCliAgentGetHeldItem(agent) ? 1 : 0);
        FrRegisterNotice(b->frame, NOTICE_HELD);
        FrRegisterNotice(b->frame, NOTICE_RELEASED);
        break;
    }
    case FR_MSG_DESTROY:
        if (b) {
            MemFree(b);
            *record->param = 0;
        }
        break;
    case NOTICE_HELD:
    case NOTICE_RELEASED:
        // Agent 0 is refused first, so a notice cannot match while there is no player agent. The
        // second word is read only for the held notice, as the release notice carries just the
        // agent; a held item of 0 counts as empty hands.
        if (const u32* w = (const u32*)in; b && w && w[0] && w[0] == ChCliGetPlayerAgentId())
            SetShown(b, record->message == NOTICE_HELD && w[1] ? 1 : 0);
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; b && n && n->childId == C_BUTTON && n->code == 6) {
            ChCliDropHeldItem();
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame button = b && in ? FrGetChild(b->frame, C_BUTTON) : 0) {
            FrSize s{0, 0};
            FrGetLayoutSize(&s, button, FrSize{((const float*)in)[0], ((const float*)in)[1]});
            // Uses the full width but only the height that the button asks for.
            FrSetRectAnchored(button, FrPoint{0, 0}, FrSize{((const float*)in)[0], s.h});
        }
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (HFrame button = b && m && m->wanted ? FrGetChild(b->frame, C_BUTTON) : 0) {
            FrSize s{0, 0};
            // Replaces the default answer with the button's size, never narrower than offered: 120
            // wanted in 100 gives 120, while 80 gives 100.
            FrGetLayoutSize(&s, button, FrSize{m->w, m->h});
            *m->wanted = FrSize{s.w > m->w ? s.w : m->w, s.h};
        }
        return r;
    }
    case GM_ITEM_QUERY_STATE:
        if (b && out) *(u32*)out = b->shown;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
