// The bag selector: a check button for the equipped items and one for each bag 0-4; a checked
// button shows its group in the inventory panel. The bags' choices are kept in the player's
// preferences; the buttons follow bags being added and removed.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

enum : u32 {
    N_BAG_ADDED = 0x100000E0,
    N_BAG_REMOVED = 0x100000E3,
    PREF_NONE = 93,
};

const u32 kGroups[6] = {VN_GROUP_EQUIPPED, 0, 1, 2, 3, 4};

// The buttons' icon sheet (four states a row, a row per group) and the overlay under the
// pointer, kept while the button class has frames. The sheet is a file of its own beside the
// overlay's: the game buttons' hover glow (134700) is one 32-texel picture that every button
// stretches over its face, not a sheet of cells.
HFrameImageList g_icons;
const u32 kIconsFile = 116977, kHoverFile = 116978;

// The sheet's row of a group; false for a group without an icon.
bool IconRow(u32 group, u32* row) {
    switch (group) {
    case 0:
    case 4: *row = 0; return true;
    case 1:
    case 2:
    case 3: *row = group; return true;
    case VN_GROUP_EQUIPPED: *row = 4; return true;
    default: return false;
    }
}

// The mark part of the check button: the group's icon in the button's state (disabled,
// or checked and held), and the overlay while the pointer is over it.
void DrawIcon(HFrame b, const FrBackgroundRecord* rec) {
    u32 row = 0;
    if (!g_icons || !IconRow((u32)FrGetUserData(b), &row)) return;
    u32 state = 1;
    if (FrIsEnabled(b)) {
        u32 checked = 0, held = 0;
        FrSendMsg(b, 72, nullptr, &checked);
        FrSendMsg(b, 73, nullptr, &held);
        state = (checked ? 2 : 0) + (held ? 1 : 0);
    }
    FrAddImageListQuad(b, rec->rect, g_icons, state + 4 * row, rec->layer, rec->model);
    if (FrIsMouseOver(b)) {
        wchar name[FILE_ID_NAME_CHARS + 1] = {};
        FileMakeIdName(kHoverFile, name);
        const u32 size[2] = {32, 32}, origin[2] = {0, 0};
        FrAddTexture(b, rec->rect, name, size, origin, size, 14, 0x100000, rec->layer, nullptr);
    }
}

bool BagExists(u32 bag) { return ItCliHasPlayerInventory() && ItCliGetBagId((i32)bag) != 0; }
// Bag notices of another agent's inventory (a hero's) leave the selector alone.
bool Own(const void* in) { return ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent(); }

u32 BagButtonProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlBtnProc;
        if (info->style) *info->style |= 0x8000;
        break;
    }
    case FR_MSG_CLASS_FIRST:
        if (!r->frame) g_icons = VnImageListLoad(19, 0, 0, 32, 32, 256, 128, kIconsFile, 20);
        break;
    case FR_MSG_CLASS_END:
        if (!r->frame) {
            HandleCloseSafe(g_icons);
            g_icons = nullptr;
        }
        break;
    case FR_MSG_PAINT:
        if (const FrBackgroundRecord* rec = (const FrBackgroundRecord*)in; rec && rec->part == 1) {
            DrawIcon(r->frame, rec);
            return 0;
        }
        break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{32, 32};
            return 1;
        }
        break;
    case 80:
        if (out) *(FrSize*)out = FrSize{32, 32};
        return 1;
    case 81: FrSetUserData(r->frame, (uintptr_t)in); return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 Checked(HFrame b) {
    u32 on = 0;
    if (b) FrSendMsg(b, 72, nullptr, &on);
    return on;
}

void Label(HFrame b, u32 group) {
    const CodedString* text = nullptr;
    if (group == VN_GROUP_EQUIPPED) {
        text = TextFromId(1042);
    } else if (BagExists(group)) {
        const u32 item = ItCliGetBagItem(group);
        if (item && ItCliItemIsComplete(item)) text = ItCliItemGetName(item, 2, 0);
    }
    GmShellSetTextTip(b, text);
    const float zero[2] = {0, 0};
    if (text) FrSetTipPlacement(b, 10, 3, zero);
}

void MakeButton(HFrame sel, u32 style, u32 group) {
    HFrame b = FrCreate(sel, 0x8000, group, BagButtonProc, 0, nullptr);
    if (!b) return;
    FrSendMsg(b, 81, (void*)(uintptr_t)group, nullptr);
    Label(b, group);
    if (group == VN_GROUP_EQUIPPED) {
        if (style & VN_BAGS_EQUIPPED_SHOWN) FrSendMsg(b, 71, (void*)(uintptr_t)1, nullptr);
        return;
    }
    const bool exists = BagExists(group);
    FrEnable(b, exists);
    if (exists) FrSendMsg(b, 71, (void*)(uintptr_t)PrGetFlag(VnBagPrefId(group)), nullptr);
}

}  // namespace

u32 VnBagPrefId(u32 bag) {
    static const u32 kPrefs[5] = {61, 62, 63, 64, 79};
    return bag < 5 ? kPrefs[bag] : PREF_NONE;
}

u32 VnBagSelectProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        for (u32 g : kGroups) MakeButton(f, r->style, g);
        FrRegisterNotice(f, N_BAG_ADDED);
        FrRegisterNotice(f, N_BAG_REMOVED);
        return 1;
    case 70:
        if (out) *(u32*)out = Checked(FrGetChild(f, (u32)(uintptr_t)in));
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->frame == f || (n->code != 7 && n->code != 8)) break;
        const u32 group = n->childId;
        if (group < 5) PrSetFlag(VnBagPrefId(group), n->code == 7 ? 1 : 0);
        FrNotifyParent(f, n->code == 7 ? 6 : 7, (void*)(uintptr_t)group, nullptr);
        return 1;
    }
    case N_BAG_ADDED: {
        const u32 bag = VnWord(in, 1);
        HFrame b = bag < 5 && Own(in) ? FrGetChild(f, bag) : 0;
        if (!b) return 1;
        FrEnable(b, 1);
        Label(b, bag);
        FrSendMsg(b, 71, (void*)(uintptr_t)1, nullptr);
        FrNotifyParent(f, 6, (void*)(uintptr_t)bag, nullptr);
        return 1;
    }
    case N_BAG_REMOVED: {
        const u32 bag = VnWord(in, 1);
        HFrame b = bag < 5 && Own(in) ? FrGetChild(f, bag) : 0;
        if (!b) return 1;
        const u32 was = Checked(b);
        FrEnable(b, 0);
        if (was) {
            FrSendMsg(b, 71, nullptr, nullptr);
            FrNotifyParent(f, 7, (void*)(uintptr_t)bag, nullptr);
        }
        return 1;
    }
    case FR_MSG_ARRANGE: {
        float x = 0;
        const float h = in ? ((const float*)in)[1] : 32;
        for (u32 g : kGroups)
            if (HFrame b = FrGetChild(f, g)) {
                FrSetRectAnchored(b, FrPoint{x, h > 32 ? h - 32 : 0}, FrSize{32, 32});
                x += 34;
            }
        return 1;
    }
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{6 * 34, 32};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}
