// The join requests panel of the formation panel: the parties that asked to join the own
// one, with an accept and a decline button for the leader.
#include "Gm/Pt/PtInt.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

enum : u32 { C_VIEW = 0, C_ACCEPT = 1, C_DECLINE = 2 };

// One result of 0 covers a missing view or roster, no selection and a selection of another
// category. The record starts zeroed, so a roster that does not answer counts as nothing selected.
u32 SelectedParty(HFrame f) {
    PartySelection s{};
    HFrame view = FrGetChild(f, C_VIEW);
    HFrame roster = view ? CtlViewGetContent(view) : 0;
    if (roster) FrSendMsg(roster, 70, nullptr, &s);
    if (!s.selected || s.category != PT_SELECT_INCOMING || !s.id) return 0;
    return s.id;
}

// Shows the buttons to the leader only and enables them only while a request is selected. The flag
// is brought to 0 or 1 because it is compared with FrIsShown.
void Refresh(HFrame f) {
    const u32 leader = PyCliIsLeader() ? 1 : 0;
    bool changed = false;
    for (u32 id : {(u32)C_ACCEPT, (u32)C_DECLINE})
        if (HFrame b = FrGetChild(f, id)) {
            if (FrIsShown(b) != leader) {
                FrShow(b, leader);
                changed = true;
            }
            FrEnable(b, leader && SelectedParty(f) != 0);
        }
    // Only a change of visibility moves anything, since hidden buttons take no room; enabling
    // needs no new layout.
    if (changed) FrInvalidateLayout(f);
}

void Disable(HFrame f) {
    for (u32 id : {(u32)C_ACCEPT, (u32)C_DECLINE})
        if (HFrame b = FrGetChild(f, id)) FrEnable(b, 0);
}

}  // namespace

u32 PtJoin(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        for (u32 id : {(u32)C_ACCEPT, (u32)C_DECLINE})
            if (HFrame b = FrCreate(f, 0x20300, id, PtProc(&GmShellCalls::button), 0, nullptr)) {
                FrSetProcFlags(b, PtProc(&GmShellCalls::button), 1, 0);
                CtlBtnSetText(b, TextFromId(id == C_ACCEPT ? 1219 : 1220));
                // Disabled until Refresh finds a selected request.
                FrEnable(b, 0);
            }
        // The roster view: the incoming requests only; the roster selects the first one itself.
        if (HFrame view = FrCreate(f, 0x20200, C_VIEW, PtProc(&GmShellCalls::view), 0, nullptr)) {
            const CtlViewChildDesc content{0x8000, PtRoster, 0};
            CtlViewSetContent(view, &content);
        }
        FrRegisterNotice(f, PYCLI_NOTICE_LEADER);
        // Runs after the view is filled, so a selection the roster made while being created is
        // already counted.
        Refresh(f);
        break;
    }
    case PYCLI_NOTICE_LEADER: Refresh(f); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        if (n->childId == C_VIEW && n->code == 6) {
            FrNotifyParent(f, 6, n->in, nullptr);
        } else if (n->childId == C_VIEW && n->code == 7) {
            Refresh(f);
        } else if ((n->childId == C_ACCEPT || n->childId == C_DECLINE) && n->code == 6) {
            // The selection is read at the click and not remembered, so the answer goes to the
            // request selected at that moment.
            const u32 party = SelectedParty(f);
            if (party) {
                if (n->childId == C_ACCEPT) PyCliAcceptParty(party);
                else PyCliDeclineParty(party);
            }
            // Both buttons go off after a click, which stops a second answer to the same request.
            // A new selection or a leader notice lets Refresh enable them again.
            Disable(f);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        // Measuring and arranging share the arithmetic. The input is {width, height} when
        // arranging and a CtlMeasureMsg when measuring, where the height counts as 0.
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        const float h = arrange ? ((const float*)in)[1] : 0;
        HFrame decline = FrGetChild(f, C_DECLINE), accept = FrGetChild(f, C_ACCEPT), view = FrGetChild(f, C_VIEW);
        const FrSize ds = PtMeasure(decline, 100, 0), as = PtMeasure(accept, 100, 0);
        const float row = ds.h > as.h ? ds.h : as.h;
        // Each button is at least 100 wide. In a width of 300, a decline button measuring 80 takes
        // 200 to 300, and an accept button of 130 takes 70 to 200.
        const float dw = ds.w > 100 ? ds.w : 100, aw = as.w > 100 ? as.w : 100;
        if (arrange) {
            // PtMeasure gives 0 for hidden buttons, so for anyone but the leader the row vanishes
            // and the view gets the full height.
            if (row > 0) {
                PtPlace(decline, w - dw, h - row, w, h);
                PtPlace(accept, w - dw - aw, h - row, w - dw, h);
            }
            PtPlace(view, 0, 0, w, h - row);
        } else {
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, row + PtMeasure(view, w, 0).h};
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
