// The message box: a marked-up message in a scrolling view, up to four buttons, an optional
// check box and icon. The answer reaches the parent as a notification, after which the box
// closes itself unless told to stay.
#include <algorithm>

#include "Engine/Controls/CtlInt.h"
#include "Evt/Evt.h"

namespace {

// Style bits decide which children Create makes, and the children are then found by fixed ids: 0
// to 3 are icon, text, cancel button and check box, and 4 to 6 are further buttons. OnChild turns
// a child's notification into a code for the parent, and Answer then destroys the box unless
// STYLE_STAY is set. The box may therefore be gone after a notification, so DlgMsgProc tests
// FrIsValid before going on. The icon image list is shared by the boxes and held until it is
// replaced or the shutdown event arrives.
enum : u32 {
    STYLE_CANCEL_FIRST = 0x1000,
    STYLE_CHECK = 0x2000,
    STYLE_THREE = 0x4000,
    STYLE_OK_ID5 = 0x8000,
    STYLE_TWO = 0x10000,
    STYLE_ICON_2 = 0x20000,
    STYLE_ICON_1 = 0x40000,
    STYLE_ICON_0 = 0x80000,
    STYLE_STAY = 0x100000,
    STYLE_WIDE = 0x400000,
    STYLE_ICONS = STYLE_ICON_2 | STYLE_ICON_1 | STYLE_ICON_0,
};
enum : u32 { ID_ICON = 0, ID_TEXT = 1, ID_CANCEL = 2, ID_CHECK = 3 };
// CANCEL adds 0x2000 to PLAIN and DEFAULT adds 0x4000; BOTH carries the two bits, 0x220300 +
// 0x6000 = 0x226300, for a box with a single button.
enum : u32 {
    BUTTON_PLAIN = 0x220300,
    BUTTON_CANCEL = 0x222300,
    BUTTON_DEFAULT = 0x224300,
    BUTTON_BOTH = 0x226300,
};

HFrameImageList g_icons = nullptr;
bool g_subscribed = false;
void (*g_subscribe)(u32 kind, EvtHandler handler, i32 priority) = EvtSubscribe;

void OnShutdown(const EvtDispatchInfo*, const void*) {
    HandleCloseSafe(g_icons);
    g_icons = nullptr;
}

void Button(HFrame box, u32 id, u32 style) { FrCreate(box, style, id, CtlBtnProc, 0, nullptr); }

// Makes one to three buttons. STYLE_OK_ID5 together with STYLE_CANCEL_FIRST is tested first and
// wins over the other styles. STYLE_TWO or STYLE_THREE alone still gives one button: it takes
// both, 0x14000, to get ids 6 and 4, and adding STYLE_CANCEL_FIRST, 0x15000, gives 6, 4 and 2.
void CreateButtons(HFrame box, u32 style) {
    bool both = (style & STYLE_TWO) && (style & STYLE_THREE);
    if ((style & STYLE_OK_ID5) && (style & STYLE_CANCEL_FIRST)) {
        Button(box, 5, BUTTON_DEFAULT);
        Button(box, ID_CANCEL, BUTTON_CANCEL);
    } else if (!both) {
        Button(box, (style & STYLE_OK_ID5) ? 5u : (u32)ID_CANCEL, BUTTON_BOTH);
    } else if (style & STYLE_CANCEL_FIRST) {
        Button(box, 6, BUTTON_DEFAULT);
        Button(box, 4, BUTTON_PLAIN);
        Button(box, ID_CANCEL, BUTTON_CANCEL);
    } else {
        Button(box, 6, BUTTON_DEFAULT);
        Button(box, 4, BUTTON_CANCEL);
    }
}

// If several icon bits are set the highest cell wins.
u32 IconCell(u32 style) { return (style & STYLE_ICON_2) ? 2 : (style & STYLE_ICON_1) ? 1 : 0; }

HFrame TextContent(HFrame box) {
    HFrame view = FrGetChild(box, ID_TEXT);
    return view ? CtlViewGetContent(view) : 0;
}

void Create(HFrame box, u32 style, const wchar* text) {
    if (style & STYLE_ICONS) FrCreate(box, 0, ID_ICON, CtlImgProc, 0, nullptr);
    CtlViewChildDesc desc{0, CtlTextMlProc, 0};
    const CtlViewChildDesc* p = &desc;
    FrCreate(box, 0x20300, ID_TEXT, CtlViewProc, (uintptr_t)p, nullptr);
    CreateButtons(box, style);
    if (style & STYLE_CHECK) FrCreate(box, 0x8300, ID_CHECK, CtlBtnProc, 0, nullptr);
    if (text && TextContent(box)) CtlTextMlSetText(TextContent(box), text);
    HFrame icon = FrGetChild(box, ID_ICON);
    if (g_icons && icon) {
        float size[2] = {0, 0}, extent[2] = {0, 0}, origin[2] = {0, 0};
        u32 cell = IconCell(style);
        FrImageListGetCellSize(size, g_icons);
        HGrMaterial material = FrImageListGetCellUv(g_icons, cell, extent, origin);
        CtlImgSetImageMsg msg{material, extent[0], extent[1], origin[0], origin[1], size[0], size[1]};
        FrSendMsg(icon, 72, &msg, nullptr);
        // This reference is closed as soon as the message has been sent, so the icon must hold its
        // own if it keeps the material.
        HandleCloseSafe(material);
    }
}

const u32 kButtonOrder[4] = {ID_CANCEL, 5, 4, 6};

// Lays the parts out in area (apply) or measures them (running sizes). Returns the size.
FrSize Layout(HFrame box, u32 style, FrRect area, bool apply) {
    // Both modes have to take space in the same order, buttons, icon, check box, then text, or the
    // measured size would not fit the arrangement. rowSize is filled in only when measuring, so
    // the width returned while arranging leaves the button row out.
    FrSize whole{0, 0};
    FrRect row = area;
    FrSize rowSize{0, 0};
    float tallest = 0;
    for (u32 id : kButtonOrder) {
        HFrame b = FrGetChild(box, id);
        if (!b) continue;
        FrPlaceSize size{4, 120, 0, 0, 0, 0, 0};
        if (apply) FrLayoutPlace(b, 137, &row, &size);
        else FrLayoutFlowStep(b, 137, &row, &rowSize, &size);
        tallest = std::max(tallest, size.outH);
    }
    FrRectInset(0x1, &area, tallest);
    whole.h += tallest;
    whole.w = std::max(whole.w, rowSize.w);
    HFrame icon = FrGetChild(box, ID_ICON);
    float iconHeight = 0, side = 0;
    if (icon) {
        FrPlaceSize size{9, 56, 56, 0, 0, 0, 0};
        FrSize s{0, 0};
        if (apply) FrLayoutPlace(icon, 148, &area, &size);
        else FrLayoutFlowStep(icon, 148, &area, &s, &size);
        if (!apply) FrRectInset(0x4, &area, size.outW);
        FrRectInset(0x4, &area, 10);
        iconHeight = size.outH;
        side = size.outW + 10;
    }
    float gap = 14, checkRoom = 0;
    HFrame check = FrGetChild(box, ID_CHECK);
    if (check) {
        FrRectInset(0x1, &area, 10);
        FrPlaceSize size{};
        FrSize s{0, 0};
        if (apply) FrLayoutPlace(check, 261, &area, &size);
        else {
            FrLayoutFlowStep(check, 261, &area, &s, &size);
            FrRectInset(0x1, &area, size.outH);
        }
        checkRoom = 10 + size.outH;
        whole.w = std::max(whole.w, side + size.outW);
        gap = 16;
    }
    FrRectInset(0x1, &area, gap);
    FrRectInset(0x10, &area, 10);
    if (icon) FrRectInset(0x8, &area, 20);
    HFrame view = FrGetChild(box, ID_TEXT);
    FrPlaceSize size{};
    if (view) {
        FrSize s{0, 0};
        if (apply) FrLayoutPlace(view, 276, &area, &size);
        else FrLayoutFlowStep(view, 276, &area, &s, &size);
    }
    whole.w = std::max(whole.w, side + size.outW + (icon ? 20 : 0));
    // Icon and text stand side by side, so the taller one counts. With buttons 30 high, a check
    // box of 20 and text of 100 beside an icon of 56, the height is 30 + (10 + 20) + 16 + 10 + 100
    // = 186.
    whole.h += checkRoom + gap + 10 + std::max(size.outH, iconHeight);
    return whole;
}

void Answer(HFrame box, u32 style, u32 code, void* in) {
    FrNotifyParent(box, code, in, nullptr);
    // The parent may destroy the box while handling the notification, so the handle is tested
    // before it is used again.
    if (FrIsValid(box) && !(style & STYLE_STAY)) FrDestroy(box);
}

// Text code 7 answers the box with 6 and passes its data on. The check box reports 8 with 1 or 0
// and leaves the box open. From the other children only code 6 counts, mapped through kCodes: id 2
// gives 7, 4 gives 9, 5 gives 10 and 6 gives 11, while a 0 in the table means no answer.
void OnChild(HFrame box, u32 style, const FrNotifyRecord* n) {
    switch (n->childId) {
    case ID_TEXT:
        if (n->code == 7) Answer(box, style, 6, n->in);
        return;
    case ID_CHECK:
        if (n->code == 7 || n->code == 8) FrNotifyParent(box, 8, (void*)(uintptr_t)(n->code == 7 ? 1 : 0), nullptr);
        return;
    default: break;
    }
    if (n->code != 6) return;
    static const u32 kCodes[7] = {0, 0, 7, 0, 9, 10, 11};
    if (n->childId < 7 && kCodes[n->childId]) Answer(box, style, kCodes[n->childId], nullptr);
}

}  // namespace

u32 DlgMsgProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame box = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlDefGroupProc;
        *info->style |= 0x30;
        break;
    }
    case FR_MSG_CREATE: Create(box, r->style, in ? *(const wchar* const*)in : nullptr); break;
    case FR_MSG_CREATED: {
        // Both skins start out null, so a box whose skin request goes unanswered gets none pushed.
        // The loop below takes in id 3, so the check box gets the button skin too.
        DlgMsgSkin skin{nullptr, nullptr};
        FrSendMsg(box, 70, nullptr, &skin);
        for (u32 id = 2; id <= 6; id++) {
            HFrame child = FrGetChild(box, id);
            if (child && skin.button) FrPushProc(child, skin.button, 0);
        }
        HFrame text = FrGetChild(box, ID_TEXT);
        if (text && skin.text) FrPushProc(text, skin.text, 0);
        break;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        Layout(box, r->style, FrRect{0, 0, size[0], size[1]}, true);
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The layout is measured at 360 or 560 wide, plus 40 for an icon, but the size asked for
        // is the one Layout returns, raised to at least 330 by 130.
        float width = (r->style & STYLE_WIDE) ? 560 : 360;
        if (r->style & STYLE_ICONS) width += 40;
        FrSize s = Layout(box, r->style, FrRect{0, 0, width, m->h}, false);
        *m->wanted = FrSize{std::max(s.w, 330.0f), std::max(s.h, 130.0f)};
        break;
    }
    case FR_MSG_NOTIFY:
        OnChild(box, r->style, (const FrNotifyRecord*)in);
        if (!FrIsValid(box)) return 0;
        break;
    case 71:
        ED_ASSERT(out, "DlgMsg", ED_LINE(211));
        ED_ASSERT(r->style & STYLE_CHECK, "DlgMsg", ED_LINE(212));
        *(u32*)out = CtlSendMsg72Get(FrGetChild(box, ID_CHECK));
        break;
    case 72:
        if (TextContent(box)) CtlTextMlSetText(TextContent(box), (const wchar*)in);
        CtlClearModels(box);
        break;
    case 73:
    case 76:
    case 77:
    case 78: {
        static const u32 kIds[4] = {ID_CANCEL, 4, 5, 6};
        // 73 stands apart from its siblings and is mapped by hand; the others index kIds from 75,
        // so 76 gives id 4, 77 gives 5 and 78 gives 6.
        u32 id = r->message == 73 ? ID_CANCEL : kIds[r->message - 75];
        HFrame b = FrGetChild(box, id);
        if (b && in) CtlBtnSetText(b, (const wchar*)in);
        CtlClearModels(box);
        break;
    }
    case 74:
        ED_ASSERT(r->style & STYLE_CHECK, "DlgMsg", ED_LINE(239));
        CtlSendMsg71Param(FrGetChild(box, ID_CHECK), (uintptr_t)in);
        break;
    case 75: {
        HFrame check = FrGetChild(box, ID_CHECK);
        if (check && in) CtlBtnSetText(check, (const wchar*)in);
        break;
    }
    case 79: {
        HFrame icon = FrGetChild(box, ID_ICON);
        if (icon) FrSendMsg(icon, 72, in, nullptr);
        CtlClearModels(box);
        break;
    }
    default: break;
    }
    if (!FrIsValid(box)) return 0;
    return FrDefProc(r, in, out);
}

// Takes a reference of its own, so the caller keeps its handle. Create reads the list once, so
// boxes already open keep the icon they have. The shutdown handler is subscribed on the first call
// and not again on later ones.
void DlgMsgSetIconImageList(HFrameImageList list) {
    ED_ASSERT(list, "DlgMsg", ED_LINE(720));
    HandleCloseSafe(g_icons);
    g_icons = HandleDuplicate(list);
    if (!g_subscribed) {
        g_subscribed = true;
        g_subscribe(EVT_SHUTDOWN, OnShutdown, 0);
    }
}

// Null puts EvtSubscribe back. Clearing g_subscribed makes the next DlgMsgSetIconImageList
// subscribe again, through the new function.
void DlgMsgSetSubscribeForTests(void (*subscribe)(u32 kind, EvtHandler handler, i32 priority)) {
    g_subscribe = subscribe ? subscribe : EvtSubscribe;
    g_subscribed = false;
}
