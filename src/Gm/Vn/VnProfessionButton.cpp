// The profession button: a radio button showing a profession's icon, its name as the tooltip;
// the trader's buy page filters its stock with a row of them.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnProfessionButton";

HFrameImageList g_icons, g_checked, g_hover;

void Draw(HFrame f, const FrBackgroundRecord* rec) {
    if (!rec || rec->part != 0) return;
    const u32 profession = (u32)FrGetUserData(f);
    u32 pressed = 0, checked = 0;
    FrSendMsg(f, 73, nullptr, &pressed);
    FrSendMsg(f, 72, nullptr, &checked);
    if (g_icons)
        FrAddImageListQuad(f, rec->rect, g_icons, VnProfessionCell(profession) + (pressed ? 1 : 0), 0, nullptr);
    if (checked && g_checked) FrAddImageListQuad(f, rec->rect, g_checked, 0, 1, nullptr);
    if (FrIsMouseOver(f) && g_hover) FrAddImageListQuad(f, rec->rect, g_hover, 0, 2, nullptr);
}

void SetProfession(HFrame f, u32 profession) {
    FrSetUserData(f, profession);
    const CodedString* name = TextFromId(ConstCharProfessionNameId(profession > CHAR_PROFESSIONS ? 0 : profession));
    VnSetTextTip(f, name);
    FrClearModels(f);
}

}  // namespace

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
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_QUERY) {
            *((FrClassInfo*)in)->base = CtlBtnProc;
        } else if (r->message == FR_MSG_CLASS_FIRST) {
            ED_ASSERT(!g_icons, kSrc, ED_LINE(60));
            g_icons = VnImageListLoad(0, 7, 18, 32, 32, 256, 128, 152638, 22);
            g_checked = VnImageListLoad(17, 7, 18, 32, 32, 32, 32, 152641, 1);
            g_hover = VnImageListLoad(21, 14, 0x100000, 32, 32, 32, 32, 152639, 1);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_icons);
            HandleCloseSafe(g_checked);
            HandleCloseSafe(g_hover);
            g_icons = g_checked = g_hover = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_CREATE: {
        const float zero[2] = {0, 0};
        FrSetTipPlacement(r->frame, 8, 1, zero);
        FrSetUserData(r->frame, 11);
        break;
    }
    case FR_MSG_PAINT: Draw(r->frame, (const FrBackgroundRecord*)in); break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{32, 32};
            return 1;
        }
        break;
    case 81:
        ED_ASSERT(out, kSrc, ED_LINE(90));
        *(u32*)out = (u32)FrGetUserData(r->frame);
        return 1;
    case 82: SetProfession(r->frame, (u32)(uintptr_t)in); return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
