// The icon check buttons: the profession button (a profession's icon, its name as the tooltip;
// the trader's buy page and the skill unlock page filter with a row of them) and, on the same
// body, the item unlock page's category button.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

// Runs for background part 0 only. The button's user data goes through the class's cell function
// to find the icon, and the cell after it holds the pressed look: profession 5 gives cell 4, or 5
// while the button is held down. A list that is not loaded is skipped.
void Draw(const VnIconButtonClass* c, HFrame f, const FrBackgroundRecord* rec) {
    if (!rec || rec->part != 0) return;
    u32 pressed = 0, checked = 0;
    FrSendMsg(f, 73, nullptr, &pressed);
    FrSendMsg(f, 72, nullptr, &checked);
    if (c->icons)
        FrAddImageListQuad(f, rec->rect, c->icons, c->cell((u32)FrGetUserData(f)) + (pressed ? 1 : 0), 0, nullptr);
    if (checked && c->checked) FrAddImageListQuad(f, rec->rect, c->checked, 0, 1, nullptr);
    if (FrIsMouseOver(f) && c->hover) FrAddImageListQuad(f, rec->rect, c->hover, 0, 2, nullptr);
}

void ProfessionTip(HFrame f, u32 profession) {
    // A number above CHAR_PROFESSIONS takes the name of profession 0.
    GmShellSetTextTip(f, TextFromId(ConstCharProfessionNameId(profession > CHAR_PROFESSIONS ? 0 : profession)));
}

// The 22 cells are eleven pairs, enough for cell 20, the highest that VnProfessionCell returns,
// and its pressed twin 21.
VnIconButtonClass g_professions = {"VnProfessionButton", 152638,        22,      152639,  11,
                                   VnProfessionCell,     ProfessionTip, nullptr, nullptr, nullptr};

}  // namespace

// Class messages come without a frame and must be handled first, since everything below uses
// r->frame. The image lists live in c, so all buttons of one class share a single set.
u32 VnIconButtonProc(VnIconButtonClass* c, const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_QUERY) {
            *((FrClassInfo*)in)->base = CtlBtnProc;
        } else if (r->message == FR_MSG_CLASS_FIRST) {
            // A second load without an end in between would overwrite handles that are still open.
            ED_ASSERT(!c->icons, c->src, ED_LINE(60));
            c->icons = VnImageListLoad(0, 7, 18, 32, 32, 256, 128, c->iconFile, c->iconCells);
            c->checked = VnImageListLoad(17, 7, 18, 32, 32, 32, 32, 152641, 1);
            c->hover = VnImageListLoad(21, 14, 0x100000, 32, 32, 32, 32, c->hoverFile, 1);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(c->icons);
            HandleCloseSafe(c->checked);
            HandleCloseSafe(c->hover);
            // Cleared so that a later first message passes the assert above.
            c->icons = c->checked = c->hover = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_CREATE: {
        const float zero[2] = {0, 0};
        FrSetTipPlacement(r->frame, 8, 1, zero);
        // Only the value is set here; the tooltip waits for message 82.
        FrSetUserData(r->frame, c->initial);
        break;
    }
    case FR_MSG_PAINT: Draw(c, r->frame, (const FrBackgroundRecord*)in); break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{32, 32};
            return 1;
        }
        break;
    case 81:
        ED_ASSERT(out, c->src, ED_LINE(90));
        *(u32*)out = (u32)FrGetUserData(r->frame);
        return 1;
    case 82:
        // Stored first, because painting derives the icon cell from the user data.
        FrSetUserData(r->frame, (u32)(uintptr_t)in);
        c->setTip(r->frame, (u32)(uintptr_t)in);
        FrClearModels(r->frame);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Results are even because Draw adds one for the pressed look. The cells do not follow the
// profession numbers: 4 is at 8, 3 at 10, 10 at 16 and 9 at 18.
u32 VnProfessionCell(u32 profession) {
    switch (profession) {
    case 1: return 0;
    case 2: return 2;
    case 5: return 4;
    case 6: return 6;
    case 4: return 8;
    case 3: return 10;
    case 7: return 12;
    case 8: return 14;
    case 10: return 16;
    case 9: return 18;
    default: return 20;  // 0 and 11: none
    }
}

u32 VnProfessionButtonProc(const FrMsgRecord* r, void* in, void* out) {
    return VnIconButtonProc(&g_professions, r, in, out);
}
