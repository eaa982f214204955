// The party redirect popup (the game view's child 90 "DlgRedirect"): tells the party of the
// server's redirect offer and gives the leader the button that accepts it.
#include "Gm/Pt/PtInt.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

enum : u32 { C_BUTTON = 0, C_TEXT = 1 };

// Runs at creation and again on every leader notice, so text and button follow a change of leader
// while the popup is open. The leader gets text 1224 and the button; everyone else gets 1225 and
// no button.
void Refresh(HFrame f) {
    const u32 leader = PyCliIsLeader() ? 1 : 0;
    if (HFrame text = FrGetChild(f, C_TEXT)) CtlTextSetText(text, TextFromId(leader ? 1224 : 1225));
    if (HFrame button = FrGetChild(f, C_BUTTON)) FrShow(button, leader);
    FrShow(f, 1);
    FrInvalidateLayout(f);
}

}  // namespace

u32 PtRedirect(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        FrPushProc(f, PtProc(&GmShellCalls::tip), 0);
        if (HFrame b = FrCreate(f, 0x220000, C_BUTTON, PtProc(&GmShellCalls::button), 0, u"BtnRedirect"))
            CtlBtnSetText(b, TextFromId(1226));
        if (HFrame t = FrCreate(f, 0x24000, C_TEXT, CtlTextProc, 0, u"TxtRedirect"))
            CtlTextSetText(t, TextFromId(1224));
        // Needs both children to exist, since it finds them by id; it also replaces the leader's
        // wording set just above if this player doesn't lead.
        Refresh(f);
        FrRegisterNotice(f, PYCLI_NOTICE_LEADER);
        FrApplyLayout(f, u"PtRedirect");
        break;
    case PYCLI_NOTICE_LEADER: Refresh(f); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId == C_BUTTON && n->code == 6) PyCliAcceptOffer();
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        // Without the form's layout: the text above, the button under it.
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        // The two messages carry different records: arranging passes two floats, measuring a
        // CtlMeasureMsg.
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        HFrame text = FrGetChild(f, C_TEXT), button = FrGetChild(f, C_BUTTON);
        const FrSize ts = PtMeasure(text, w, 0), bs = PtMeasure(button, 0, 0);
        if (!arrange) {
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, ts.h + bs.h};
            return 0;
        }
        const float h = ((const float*)in)[1];
        // y runs upwards, so the text hangs from h and the button stands on 0. With w 200, a text
        // 40 high and a button 80 by 20, the measured height is 60; the text then spans 20 to 60
        // and the button 60 to 140 across.
        PtPlace(text, 0, h - ts.h, w, h);
        PtPlace(button, (w - bs.w) / 2, 0, (w + bs.w) / 2, bs.h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
