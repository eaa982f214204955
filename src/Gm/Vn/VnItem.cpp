// The vendor item entry: an item's icon, name and selection highlight (and, as the detail
// entry, its description), the base every vendor page's entries stand on. The page's own entry
// procedure handles its extra children and passes the rest here.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnItem.cpp";

enum : u32 {
    N_ITEM_CHANGED = 0x10000103,
    N_ICON_REBUILT = 0x10000171,
    NAME_FLAGS = 0x4D,
    NAME_FLAGS_QUANTITY = 0x4F,
};

VnItemData* Of(const FrMsgRecord* r) { return (VnItemData*)*r->param; }

u32 IconStyle(u32 item) {
    u32 style = 2;
    if (item && VnInInventory(item)) {
        if (VnEquipped(item)) style = 0x42;
        if (VnDeferred(item)) style |= 0x80;
    }
    return style;
}

void UpdateIcon(HFrame f, u32 item) {
    if (HFrame image = FrGetChild(f, VN_ITEM_IMAGE)) FrSendMsg(image, 73, (void*)(uintptr_t)IconStyle(item), nullptr);
}

void SetTip(HFrame f, u32 item) {
    const u32 tip[2] = {item, 255};
    FrSetTip(f, 0, GmTipItemProc, tip, sizeof tip);
}

void Create(VnItemData* d, u32 style, const void* param) {
    HFrame f = d->frame;
    d->reported = 2;
    const GmItemImageParam image = {2, 0, 0, 0};
    FrCreate(f, 0x300, VN_ITEM_IMAGE, GmCtlItemImageProc, (uintptr_t)&image, u"ImgItem");
    if (HFrame sel = FrCreate(f, 0x300, VN_ITEM_SELECTION, GmCtlSelectionProc, 0, u"Selection")) FrSetZOrder(sel, -1);
    if (style & VN_ITEM_DETAIL) {
        HFrame view = FrCreate(f, 0x20000, VN_ITEM_DESC, GmShellOr(GmShell().view, CtlViewProc), 0, u"TxtDesc");
        if (view) {
            const CtlViewChildDesc content{0x40000, CtlTextMlProc, 0};
            CtlViewSetContent(view, &content);
        }
    }
    if (HFrame name = FrCreate(f, 0x300, VN_ITEM_NAME, CtlTextMlProc, 0, u"TxtName")) {
        FrSetMouseFlags(name, 0, 0xFFFFFFFF);
        FrSendMsg(name, 79, (void*)(uintptr_t)16, nullptr);
        if (style & VN_ITEM_DETAIL) FrSetTextStyle(name, 7);
    }
    FrRegisterNotice(f, N_ITEM_CHANGED);
    FrRegisterNotice(f, N_ICON_REBUILT);
    if (style & VN_ITEM_OWN_LAYOUT) FrApplyLayout(f, (style & VN_ITEM_DETAIL) ? u"VnItem-Detail" : u"VnItem");
    const u32 item = param ? *(const u32*)param : 0;
    if (item) FrSendMsg(f, 75, (void*)&item, nullptr);
}

void SetItem(VnItemData* d, u32 style, u32 item) {
    HFrame f = d->frame;
    d->item = item;
    if (HFrame image = FrGetChild(f, VN_ITEM_IMAGE)) {
        GmItemImageSet set{0, item, 0};
        FrSendMsg(image, 75, &set, nullptr);
    }
    if (!(style & VN_ITEM_DETAIL)) FrSendMsg(f, VN_MSG_SET_TIP, nullptr, nullptr);  // the tooltip
    FrSendMsg(f, VN_MSG_REFRESH, (void*)(uintptr_t)1, nullptr);
}

// An item image draws its picture 10/9 of its frame's height tall (and about 0.9 of that
// height wide) from the frame's bottom edge: the frame whose picture fills a line of height
// `line` and at most `width` without reaching past them, standing at `bottom`, the picture
// centred in the line.
void PlaceIcon(HFrame image, float x, float bottom, float line, float width) {
    const float tall = MathFloorF(line * 0.9f), wide = MathFloorF(width / 0.9f);
    const float h = tall < wide ? tall : wide, drawn = h * 1.1111112f;
    const float gap = line > drawn ? MathFloorF((line - drawn) / 2) : 0;
    FrSetRectAnchored(image, FrPoint{x, bottom + gap}, FrSize{MathFloorF(h * 0.9f + 0.99f), h});
}

// The entry's own arrangement where no form lays it out (y grows upward). A list entry is one
// row: the icon at the left, the name on the row's upper line beside it up to `nameRight`; the
// line below the name is the derived entry's (VnArrangeEntry). A detail entry has the icon and
// the name on its top line and the description below them, down to `descBottom`. The
// selection marks the whole entry.
void Arrange(HFrame f, u32 style, float w, float h, float nameRight, float descBottom) {
    const float icon = 40, gap = 4;
    const bool detail = style & VN_ITEM_DETAIL;
    const float line = detail ? (h < icon ? h : icon) : h;
    // A row's picture stays inside the selection's border, which lies along the row's edges.
    const float inset = !detail && h > 8 ? 2 : 0;
    if (HFrame image = FrGetChild(f, VN_ITEM_IMAGE))
        PlaceIcon(image, 2 * inset, h - line + inset, line - 2 * inset, icon - 2 * inset);
    // The selection's border reaches 2 beyond its frame: inside the entry, where the list's clip
    // and the entries beside it leave it whole.
    if (HFrame sel = FrGetChild(f, VN_ITEM_SELECTION))
        FrSetRectAnchored(sel, FrPoint{2, 2}, FrSize{w > 4 ? w - 4 : 0, h > 4 ? h - 4 : 0});
    const float nameX = icon + gap, nameW = nameRight > nameX ? nameRight - nameX : 0;
    const float nameH = detail ? line : (line > 22 ? MathFloorF(line / 2) : line);
    if (HFrame name = FrGetChild(f, VN_ITEM_NAME))
        FrSetRectAnchored(name, FrPoint{nameX, h - nameH}, FrSize{nameW, nameH});
    if (HFrame desc = FrGetChild(f, VN_ITEM_DESC)) {
        const float top = h - line - gap;
        FrSetRectAnchored(desc, FrPoint{0, descBottom}, FrSize{w, top > descBottom ? top - descBottom : 0});
    }
}

}  // namespace

void VnArrangeEntryForm(HFrame f, const void* in, const wchar* form, const wchar* detailForm, u32 gold, u32 side,
                        u32 bottom) {
    if (!in || FrApplyLayout(f, FrTestStyle(f, VN_ITEM_DETAIL) ? detailForm : form)) return;
    VnArrangeEntry(f, ((const float*)in)[0], ((const float*)in)[1], gold, side, bottom);
}

void VnArrangeEntry(HFrame f, float w, float h, u32 gold, u32 side, u32 bottom, u32 label) {
    const u32 style = FrTestStyle(f, VN_ITEM_DETAIL) ? (u32)VN_ITEM_DETAIL : 0u;
    const float goldW = 110, gap = 4, icon = 40, strip = 24, labelW = 48;
    const float column = w > goldW ? w - goldW : 0;
    HFrame g = FrGetChild(f, gold), s = FrGetChild(f, side), b = FrGetChild(f, bottom), l = FrGetChild(f, label);
    // The label stands before the gold on its line; the name gives way to it.
    const float nameRight = (l && column > labelW ? column - labelW : column) - gap;
    auto placeLabel = [&](float y) {
        if (l) FrSetRectAnchored(l, FrPoint{column > labelW ? column - labelW : 0, y}, FrSize{labelW - gap, 20});
    };
    if (style) {
        // The gold on the name's line at the right, the side text below it, the bottom child
        // at the bottom under the description.
        Arrange(f, style, w, h, g || s || l ? nameRight : w, b ? strip + gap : 0);
        const float line = h < icon ? h : icon;
        if (g) FrSetRectAnchored(g, FrPoint{column, h - line + (line - 20) / 2}, FrSize{w - column, 20});
        placeLabel(h - line + (line - 20) / 2);
        if (s) FrSetRectAnchored(s, FrPoint{column, h - line - 20}, FrSize{w - column, 20});
        // The bottom child (a quantity field) at the right, as wide as it needs.
        const float bottomW = w < 160 ? w : 160;
        if (b) FrSetRectAnchored(b, FrPoint{w - bottomW, 0}, FrSize{bottomW, strip < h ? strip : h});
        return;
    }
    // A row: the gold on the name's line at the right, the side text below it, the bottom child
    // on the line below the name.
    Arrange(f, style, w, h, nameRight, 0);
    const float half = MathFloorF(h / 2), nameX = icon + gap;
    const float goldY = h - half + (half > 20 ? (half - 20) / 2 : 0);
    if (g) FrSetRectAnchored(g, FrPoint{column, goldY}, FrSize{w - column, 20});
    placeLabel(goldY);
    if (s) FrSetRectAnchored(s, FrPoint{column, 0}, FrSize{w - column, half});
    if (b) FrSetRectAnchored(b, FrPoint{nameX, 0}, FrSize{column > nameX + gap ? column - nameX - gap : 0, half});
}

VnItemData* VnItemOf(HFrame entry) {
    VnItemData* d = nullptr;
    if (entry) FrSendMsg(entry, VN_MSG_GET_DATA, nullptr, &d);
    return d;
}

void VnItemRefreshBase(HFrame f) {
    VnItemData* d = VnItemOf(f);
    if (!d) return;
    UpdateIcon(f, d->item);
    const bool detail = FrTestStyle(f, VN_ITEM_DETAIL);
    const u32 flags = d->nameQuantity ? NAME_FLAGS_QUANTITY : NAME_FLAGS;
    u32 nameFlags = flags;
    FrSendMsg(f, VN_MSG_NAME_FLAGS, &nameFlags, nullptr);
    if (!FrIsValid(f)) return;
    const bool complete = d->item && ItCliItemIsComplete(d->item);
    const CodedString* name = nullptr;
    const CodedString* desc = nullptr;
    if (complete) ItCliItemGetNameAndDesc(d->item, nameFlags, d->nameQuantity, 0, &name, &desc);
    if (HFrame t = FrGetChild(f, VN_ITEM_NAME)) CtlTextMlSetText(t, d->item && name ? name : u"");
    if (!detail) return;
    // The texts live until the next build: the name is shown before the description is built
    // again with the flags the entry did not change.
    if (complete && nameFlags != flags) ItCliItemGetNameAndDesc(d->item, flags, d->nameQuantity, 0, &name, &desc);
    if (HFrame view = FrGetChild(f, VN_ITEM_DESC))
        if (HFrame t = CtlViewGetContent(view))
            CtlTextMlSetText(t, d->item ? (desc && desc[0] ? desc : TextFromId(1)) : u"");
}

u32 VnItemProc(const FrMsgRecord* r, void* in, void* out) {
    VnItemData* d = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        d = (VnItemData*)MemAlloc(sizeof(VnItemData), MEM_FLAG_ZERO, kSrc, ED_LINE(120));
        d->frame = r->frame;
        *r->param = (uintptr_t)d;
        Create(d, r->style, in ? *(const void* const*)in : nullptr);
        return 1;
    case FR_MSG_DESTROY:
        if (d) {
            MemFree(d);
            *r->param = 0;
        }
        break;
    case VN_MSG_GET_DATA:
        if (out) *(VnItemData**)out = d;
        return 1;
    case VN_MSG_REFRESH: VnItemRefreshBase(r->frame); return 1;
    case VN_MSG_NAME_FLAGS:
        // The base keeps the flags as they are.
        ED_ASSERT(in, kSrc, ED_LINE(150));
        return 1;
    case VN_MSG_SET_TIP:
        if (d) SetTip(r->frame, d->item);
        return 1;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == 0 && m->over) FrNotifyParent(r->frame, (m->doublePress & 1) ? 8 : 7, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_MOUSE_OVER:
        if (!(r->style & VN_ITEM_DETAIL))
            if (HFrame sel = FrGetChild(r->frame, VN_ITEM_SELECTION)) FrSendMsg(sel, 70, in, nullptr);
        break;
    case FR_MSG_RECT_CHANGED: {
        FrPoint pos, centre, screen, rootCentre;
        FrSize size, parent, root;
        u32 flags = 0;
        FrGetGeometry(r->frame, &pos, &size, &parent, &flags);
        FrMapPoint(&screen, r->frame, FrPoint{size.w / 2, size.h / 2}, 0);
        FrGetScreenExtent(&root);
        rootCentre = FrPoint{root.w / 2, root.h / 2};
        centre = screen;
        const float zero[2] = {0, 0};
        if (centre.x > rootCentre.x) FrSetTipPlacement(r->frame, 3, 12, zero);
        else FrSetTipPlacement(r->frame, 5, 10, zero);
        break;
    }
    case FR_MSG_ARRANGE:
        if (in && !(r->style & VN_ITEM_OWN_LAYOUT &&
                    FrApplyLayout(r->frame, (r->style & VN_ITEM_DETAIL) ? u"VnItem-Detail" : u"VnItem")))
            Arrange(r->frame, r->style, ((const float*)in)[0], ((const float*)in)[1], ((const float*)in)[0], 0);
        return 1;
    case VN_MSG_ARRANGE_BASE:
        if (in) Arrange(r->frame, r->style, ((const float*)in)[0], ((const float*)in)[1], ((const float*)in)[0], 0);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w > 0 ? m->w : 260, (r->style & VN_ITEM_DETAIL) ? 150.0f : 44.0f};
            return 1;
        }
        break;
    case 70:
    case 71:
        if (HFrame sel = FrGetChild(r->frame, VN_ITEM_SELECTION))
            FrSendMsg(sel, 71, (void*)(uintptr_t)(r->message == 71 ? 1 : 0), nullptr);
        return 1;
    case 72:
        if (d) d->item = 0;
        return 1;
    case 73:
    case 74:
        ED_ASSERT(out, kSrc, ED_LINE(180));
        *(u32*)out = d ? d->item : 0;
        return 1;
    case 75:
        if (d && in) SetItem(d, r->style, *(const u32*)in);
        return 1;
    case 76:
        if (d && d->nameQuantity != (u32)(uintptr_t)in) {
            d->nameQuantity = (u32)(uintptr_t)in;
            FrSendMsg(r->frame, VN_MSG_REFRESH, nullptr, nullptr);
        }
        return 1;
    case N_ITEM_CHANGED:
        if (d && d->item && VnWord(in, 0) == d->item) FrSendMsg(r->frame, VN_MSG_REFRESH, nullptr, nullptr);
        return 1;
    case N_ICON_REBUILT:
        if (d && d->item && (u32)(uintptr_t)in == d->item)
            if (HFrame image = FrGetChild(r->frame, VN_ITEM_IMAGE)) {
                UpdateIcon(r->frame, d->item);
                FrClearModels(image);
            }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
