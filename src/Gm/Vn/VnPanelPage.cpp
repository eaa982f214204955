// The pages over the player's inventory panel (the merchant's sell page and the customizer's
// page): an exit button, the page's own button, the detail entry of the selected item, the
// panel and a help text.
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"

namespace {

enum : u32 { BTN_EXIT = 0, BUTTON = 1, DETAIL = 2, PANEL = 3, HELP = 4 };

}  // namespace

void VnPanelPageCreate(HFrame f, const wchar* button, u32 buttonText, u32 helpText, FrProc entry, const VnPlayerInventoryParam& panel,
                       const wchar* form) {
    VnButton(f, 0x20000, BTN_EXIT, 967, u"BtnExit");
    VnButton(f, 0x20002, BUTTON, buttonText, button);
    FrCreate(f, (u32)VN_ITEM_DETAIL | (u32)FR_STYLE_HIDDEN, DETAIL, entry, 0, u"ItemDetail");
    FrCreate(f, 0, PANEL, VnPlayerInventoryProc, (uintptr_t)&panel, u"PlayerInventory");
    VnText(f, CtlTextProc, 0x40000, HELP, helpText, u"TxtHelp");
    FrApplyLayout(f, form);
    FrRegisterNotice(f, VN_NOTICE_RESULT);
    FrRegisterNotice(f, VN_NOTICE_DONE);
}

bool VnPanelPageNotified(HFrame f, const FrNotifyRecord* n, u32 selected) {
    if (n->childId == BTN_EXIT) {
        if (n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
        return true;
    }
    if (n->childId == PANEL && n->code == 6) {
        if (selected && (u32)(uintptr_t)n->in == selected)
            if (HFrame b = FrGetChild(f, BUTTON); b && FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
        return true;
    }
    return false;
}

void VnPanelPageArrange(HFrame f, float w, float h) {
    const u32 buttons[2] = {BTN_EXIT, BUTTON};
    const VnPlace rows[3] = {{HELP, 20}, {PANEL, 0}, {DETAIL, 150}};
    VnArrangeColumn(f, w, h, buttons, 2, rows, 3);
}
