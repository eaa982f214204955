// The pages of a list of the merchant's items (the buy page and the crafter's page): the
// page's button, an exit button, the list with a detail entry of the selected item, the gold
// the player carries with its label, and a help text.
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"

namespace {

enum : u32 { BUTTON = 0, BTN_EXIT = 1, LIST = 2, GOLD = 3, DETAIL = 4, HELP = 5, GOLD_LABEL = 6 };

}  // namespace

HFrame VnListPageCreate(HFrame f, const wchar* button, u32 buttonText, u32 helpText, FrProc entry, u32 labelStyle,
                        const wchar* form) {
    VnButton(f, 0x20002, BUTTON, buttonText, button);
    VnButton(f, 0x20000, BTN_EXIT, 967, u"BtnExit");
    HFrame list = VnListView(f, LIST, CtlFrameListSelectProc, 0x18000, u"ListItems");
    FrCreate(f, GM_GOLD_NO_DRAG | GM_GOLD_CARRIED, GOLD, GmGoldProc, 0, u"GoldInv");
    FrCreate(f, (u32)VN_ITEM_DETAIL | (u32)FR_STYLE_HIDDEN, DETAIL, entry, 0, u"Detail");
    VnText(f, CtlTextProc, 0x40000, HELP, helpText, u"TxtHelp");
    VnSetColor(VnText(f, CtlTextProc, labelStyle, GOLD_LABEL, 1043, u"TxtGold"), 0xFFFFEAB8);
    FrApplyLayout(f, form);
    return list;
}

void VnListPageArrange(HFrame f, float w, float h, float detailHeight) {
    const u32 buttons[2] = {BTN_EXIT, BUTTON};
    const VnPlace rows[4] = {{HELP, 20}, {LIST, 0}, {DETAIL, detailHeight}, {GOLD, 20}};
    FrRect placed[4];
    VnArrangeColumn(f, w, h, buttons, 2, rows, 4, placed);
    const FrRect& row = placed[3];
    if (row.x1 <= row.x0) return;
    const FrSize half{(row.x1 - row.x0) / 2, row.y1 - row.y0};
    if (HFrame label = FrGetChild(f, GOLD_LABEL)) FrSetRectAnchored(label, FrPoint{row.x0, row.y0}, half);
    FrSetRectAnchored(FrGetChild(f, GOLD), FrPoint{row.x0 + half.w, row.y0}, half);
}
