// The guild hall services page: the services a guild hall's keeper offers, those the guild
// already has marked as owned, the selected one in detail with its gold price; "Buy" is
// enabled only for a service the guild lacks and the player can pay, and its tooltip says why
// not otherwise.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// One page object keeps the guild's owned services as bits and the one purchase still waiting for
// an answer; the selection stays in the list and is read again whenever it is needed. Create fills
// the list from the service record, and selections, gold changes and answers then lead back to
// UpdateButton and UpdateDetail. Buy marks a service as pending before it sends the request, and
// the page procedure ends that wait either through Done or with a message box. List rows and the
// detail run the same entry procedure, which takes its service and owned state by messages 73 and
// 72.
const char kSrc[] = "VnHallServices";

// Service numbers double as bit positions, list ids and indexes into kTexts. NONE lies just past
// LAST, so each `s <= LAST` test turns it away and it yields no text, price 0 and not owned.
enum : u32 {
    KIND = 5,
    NONE = 15,
    LAST = 14,
    HELP = 0,
    BTN_BUY = 1,
    BTN_CLOSE = 2,
    LIST = 3,
    DETAIL = 4,
    RESULT = 5,
    CHANNEL = 10,
    TEXT_BOUGHT = 1834,
    TEXT_OWNED = 984,
    TEXT_SHORT = 983,
    // the entry's children
    E_ICON = 0,
    E_OWNED = 1,
    E_NAME = 2,
    E_DESC = 3,
    E_PRICE = 4,
    E_SELECTION = 5,
    // The real cells are 0 to 13, so 14 can mark the lack of one.
    NO_CELL = 14,
};

struct ServiceText {
    u32 name, desc, cell;
};
// Indexed by service number, with row 0 for no service. The cell can't be computed as the number
// less one: service 12 uses cell 13, 13 uses 11 and 14 uses 12.
const ServiceText kTexts[LAST + 1] = {
    {VN_NO_TEXT, VN_NO_TEXT, NO_CELL},
    {986, 987, 0},
    {988, 989, 1},
    {990, 991, 2},
    {992, 993, 3},
    {994, 995, 4},
    {996, 997, 5},
    {998, 999, 6},
    {1000, 1001, 7},
    {1002, 1003, 8},
    {1004, 1005, 9},
    {1006, 1007, 10},
    {79112, 79113, 13},
    {79114, 79115, 11},
    {79116, 79117, 12},
};
ServiceText TextsOf(u32 s) { return s <= LAST ? kTexts[s] : ServiceText{VN_NO_TEXT, VN_NO_TEXT, NO_CELL}; }
const CodedString* NameOf(u32 s) { return TextFromId(TextsOf(s).name); }

// One sheet shared by the entries, held from the class's first message to its last.
HFrameImageList g_icons;

// ---- the service entry (list entries, and the detail with style VN_ITEM_DETAIL) ----

bool IsDetail(HFrame f) { return FrTestStyle(f, VN_ITEM_DETAIL) != 0; }

// The owned label and the price exclude each other. ArrangeRow passes over hidden children, so a
// change of state needs a new layout; a repeated state does not.
void EntrySetOwned(HFrame f, u32 owned) {
    HFrame label = FrGetChild(f, E_OWNED), price = FrGetChild(f, E_PRICE);
    const bool was = label && FrIsShown(label);
    if (label) FrShow(label, owned != 0);
    if (price) FrShow(price, owned == 0);
    if (was != (owned != 0)) FrInvalidateLayout(f);
}

// The name's user data remembers the service shown, so sending the same one again costs nothing.
// An entry without a name child can't change service.
void EntrySetService(HFrame f, u32 s) {
    HFrame name = FrGetChild(f, E_NAME);
    if (!name || (u32)FrGetUserData(name) == s) return;
    FrSetUserData(name, s);
    const ServiceText t = TextsOf(s);
    if (HFrame icon = FrGetChild(f, E_ICON)) {
        if (t.cell != NO_CELL) FrSendMsg(icon, 72, (void*)(uintptr_t)t.cell, nullptr);
        FrShow(icon, t.cell != NO_CELL);
    }
    CtlTextSetText(name, TextFromId(t.name));
    if (HFrame price = FrGetChild(f, E_PRICE)) {
        u32 second = 0;
        FrSendMsg(price, 70, (void*)(uintptr_t)(s <= LAST ? ConstGuildGetCost(s, &second) : 0), nullptr);
    }
    // Rows have no description child; in the detail the text is the content of a view, not the
    // view itself.
    if (HFrame desc = FrGetChild(f, E_DESC))
        if (HFrame text = CtlViewGetContent(desc)) CtlTextSetText(text, TextFromId(t.desc));
    FrInvalidateLayout(f);
}

// `param` holds two words, the service and its owned flag, and is read only here. It is null for
// the detail, which stays empty until UpdateDetail sends it a service.
void EntryCreate(HFrame f, const u32* param) {
    const bool detail = IsDetail(f);
    if (g_icons) {
        uintptr_t pair[2] = {(uintptr_t)g_icons, 0};
        if (HFrame icon = FrCreate(f, 0, E_ICON, CtlImageListProc, (uintptr_t)pair, u"Icon")) FrShow(icon, 0);
    }
    if (HFrame name = FrCreate(f, 0x20000, E_NAME, CtlTextProc, 0, u"TxtName")) {
        // Zeroed user data would read as service 0; NONE says that nothing is shown yet.
        FrSetUserData(name, NONE);
        FrSendMsg(name, 75, (void*)(uintptr_t)64, nullptr);
        if (detail) FrSetTextStyle(name, 7);
    }
    if (HFrame owned = VnText(f, CtlTextProc, 0xA0100, E_OWNED, 981, u"TxtOwned")) {
        FrSetTextStyle(owned, 4);
        FrShow(owned, 0);
    }
    FrCreate(f, GM_GOLD_RED_CARRIED | GM_GOLD_NO_DRAG, E_PRICE, GmGoldProc, 0, u"Gold");
    if (detail) {
        HFrame view = FrCreate(f, 0x20000, E_DESC, GmShellOr(GmShell().view, CtlViewProc), 0, u"Desc");
        const CtlViewChildDesc content{0, CtlTextMlProc, 0};
        if (view) CtlViewSetContent(view, &content);
    } else if (HFrame sel = FrCreate(f, 0, E_SELECTION, GmCtlSelectionProc, 0, nullptr)) {
        FrSetZOrder(sel, -1);
    }
    if (param) {
        EntrySetOwned(f, param[1]);
        EntrySetService(f, param[0]);
    }
}

// The detail has no selection child, so there only the name's colour would change.
void EntrySelected(HFrame f, bool on) {
    if (HFrame sel = FrGetChild(f, E_SELECTION)) FrSendMsg(sel, 71, (void*)(uintptr_t)on, nullptr);
    VnSetColor(FrGetChild(f, E_NAME), on ? 0xFFFFEAB8 : 0xFFF0F0F0);
}

// The row of icon, name, price or owned label, left to right in `area`.
void ArrangeRow(HFrame f, FrRect area, float icon) {
    if (HFrame c = FrGetChild(f, E_ICON); c && FrIsShown(c)) {
        FrPlaceSize s{9, icon, icon, 0, 0, 0, 0};
        FrLayoutPlace(c, 0x86, &area, &s);
    }
    FrRectInset(4, &area, 4);
    // Only the detail's 64 unit icon passes this test; rows use 24 and keep their full width.
    if (icon > 24) FrRectInset(8, &area, 10);
    // Price and label take their place at the right edge before the name, which gets what remains
    // between them and the icon.
    for (u32 id : {(u32)E_PRICE, (u32)E_OWNED})
        if (HFrame c = FrGetChild(f, id); c && FrIsShown(c)) {
            FrPlaceSize s{8, 0, VnLineHeight(c), 0, 0, 0, 0};
            FrLayoutPlace(c, 0x8A, &area, &s);
            FrRectInset(8, &area, 4);
        }
    if (HFrame name = FrGetChild(f, E_NAME)) {
        FrPlaceSize s{8, 0, 2 * VnLineHeight(name), 0, 0, 0, 0};
        FrLayoutPlace(name, 0x22, &area, &s);
    }
}

void EntryArrange(HFrame f, float w, float h) {
    FrRect r{0, 0, w, h};
    if (!IsDetail(f)) {
        if (HFrame sel = FrGetChild(f, E_SELECTION)) {
            // The highlight covers the whole row, so it is placed in a copy before the insets
            // shrink `r`.
            FrRect all = r;
            FrLayoutPlace(sel, 0x60, &all, nullptr);
        }
        FrRectInset(4 | 8, &r, 4);
        FrRectInset(1 | 0x10, &r, 2);
        ArrangeRow(f, r, 24);
        return;
    }
    // The bottom 64 units hold the row; the description fills what is above it.
    FrRect row{0, 0, w, h < 64 ? h : 64};
    ArrangeRow(f, row, 64);
    if (HFrame desc = FrGetChild(f, E_DESC)) {
        FrRect above{0, row.y1, w, h};
        FrRectInset(0x10, &above, VnLineHeight(desc));
        FrLayoutPlace(desc, 0x60, &above, nullptr);
    }
}

u32 ServiceEntryProc(const FrMsgRecord* r, void* in, void* out) {
    // Messages without a frame concern the class as a whole: the icon sheet is loaded before
    // entries use it and closed at the end.
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            // Cells of 64 in a 256 texture make 4 by 4 places, of which 14 are used.
            g_icons = VnImageListLoad(17, 7, 18, 64, 64, 256, 256, 175137, 14);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_icons);
            g_icons = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    // `in` points to the creation parameter, which is itself the pointer to the two words, hence
    // the double step.
    case FR_MSG_CREATE: EntryCreate(r->frame, in ? *(const u32* const*)in : nullptr); break;
    case FR_MSG_INSETS:
        if (out && !IsDetail(r->frame)) {
            float* v = (float*)out;
            v[0] = 0, v[1] = 2, v[2] = 0, v[3] = 2;
            return 1;
        }
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Only button 0 over the entry counts; the parent is told 8 for a double press and 7 for a
        // single one.
        if (m && m->button == 0 && m->over) FrNotifyParent(r->frame, (m->doublePress & 1) ? 8 : 7, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_MOUSE_OVER:
        if (HFrame sel = FrGetChild(r->frame, E_SELECTION)) FrSendMsg(sel, 70, in, nullptr);
        break;
    case FR_MSG_ARRANGE:
        if (in) EntryArrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            float h = 150;
            if (!IsDetail(r->frame)) {
                HFrame name = FrGetChild(r->frame, E_NAME);
                const float two = 2 * VnLineHeight(name);
                // A row fits two name lines or the 24 unit icon, whichever is taller, plus the 2
                // units EntryArrange takes off above and below. A line height of 16 gives 32 + 4 =
                // 36, one of 10 gives 24 + 4 = 28.
                h = (two > 24 ? two : 24) + 4;
            }
            *m->wanted = FrSize{m->w > 0 ? m->w : 240, h};
            return 1;
        }
        break;
    case 70:
    case 71: EntrySelected(r->frame, r->message == 71); return 1;
    case 72: EntrySetOwned(r->frame, (u32)(uintptr_t)in); return 1;
    case 73: EntrySetService(r->frame, (u32)(uintptr_t)in); return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

struct Page {
    HFrame frame;
    u32 owned;    // bit s: the guild has service s
    u32 pending;  // the service bought, NONE while nothing is
};

HFrame List(const Page* p) { return VnListOf(p->frame, LIST); }

// List ids are service numbers. A missing list, no selection and an id out of range all come back
// as NONE.
u32 Selected(const Page* p) {
    HFrame list = List(p);
    u32 id = 0;
    return list && CtlFrameListGetSelection(list, &id) && id <= LAST ? id : (u32)NONE;
}

// The range test comes first so that the shift stays within the word; owned bits 0x12 mean
// services 1 and 4.
bool Owned(const Page* p, u32 s) { return s <= LAST && (p->owned >> s & 1); }
u32 Price(u32 s) {
    u32 second = 0;
    return s <= LAST ? ConstGuildGetCost(s, &second) : 0;
}

// Must run after each change of selection, gold, owned bits or pending purchase. The first test
// that holds decides: waiting or no selection gives no tooltip, then owned, then too little gold.
void UpdateButton(Page* p) {
    HFrame b = FrGetChild(p->frame, BTN_BUY);
    if (!b) return;
    const u32 s = Selected(p);
    if (p->pending != NONE || s == NONE) {
        FrEnable(b, 0);
        GmShellSetTextTip(b, nullptr);
        return;
    }
    if (Owned(p, s)) {
        FrEnable(b, 0);
        GmShellSetTextTip(b, TextFormat(TEXT_OWNED, (u32)TEXT_PARAM_CODED1, NameOf(s), 0u));
        return;
    }
    const u32 gold = ItCliGetGoldCharacter(), price = Price(s);
    if (gold < price) {
        FrEnable(b, 0);
        // The tooltip names the missing amount: 500 carried against a price of 800 gives 300. The
        // test above keeps the subtraction from wrapping.
        GmShellSetTextTip(b, TextFormat(TEXT_SHORT, (u32)TEXT_PARAM_CODED1, NameOf(s), (u32)TEXT_PARAM_CODED1 + 1,
                                        ItCliFormatMoney(price - gold, 0), 0u));
        return;
    }
    FrEnable(b, 1);
    GmShellSetTextTip(b, nullptr);
}

void UpdateDetail(Page* p) {
    HFrame d = FrGetChild(p->frame, DETAIL);
    const u32 s = Selected(p);
    // With no selection the detail keeps the last service it showed.
    if (!d || s == NONE) return;
    FrSendMsg(d, 73, (void*)(uintptr_t)s, nullptr);
    // Sent even when the service is unchanged, because after a purchase only the owned state
    // differs and 73 alone would do nothing.
    FrSendMsg(d, 72, (void*)(uintptr_t)Owned(p, s), nullptr);
}

void Create(Page* p, const VnOpenRecord* rec) {
    // The page object arrives zeroed, and 0 would count as a pending purchase and keep the button
    // off.
    p->pending = NONE;
    HFrame f = p->frame;
    VnText(f, CtlTextProc, 0x100, HELP, 985, u"TxtHelp");
    if (HFrame buy = VnButton(f, 0x20100, BTN_BUY, 982, u"BtnBuy")) {
        const float zero[2] = {0, 0};
        FrSetTipPlacement(buy, 8, 1, zero);
    }
    VnButton(f, 0x20100, BTN_CLOSE, 967, u"BtnClose");
    VnListView(f, LIST, CtlFrameListSelectProc, 0x18000, u"ListServices");
    FrCreate(f, 0x1100 | VN_ITEM_DETAIL, DETAIL, ServiceEntryProc, 0, u"Detail");
    if (rec && rec->kind == KIND) {
        p->owned = rec->word5;
        HFrame list = List(p);
        // Each pass takes the lowest set bit and clears it, also when the service is dropped: 0x16
        // gives services 1, 2 and 4, then ends at 0.
        for (u32 offered = rec->word4; offered && list; offered &= offered - 1) {
            const u32 s = MathLowBit(offered);
            // Only services 1-14 have a keeper; the server's other bits name nothing.
            if (s == 0 || s > LAST) {
                LogPrintf(2, "VnHallServices: offered service %u dropped", s);
                continue;
            }
            const u32 param[2] = {s, p->owned >> s & 1};
            CtlFrameListAddItem(list, 0, s, ServiceEntryProc, (uintptr_t)param);
        }
    }
    UpdateButton(p);
    UpdateDetail(p);
    for (u32 code : {(u32)VN_NOTICE_RESULT, (u32)VN_NOTICE_DONE, (u32)ITCLI_NOTICE_GOLD}) FrRegisterNotice(f, code);
}

void Buy(Page* p) {
    const u32 s = Selected(p);
    // Repeats UpdateButton's conditions, so a request goes out only for a service that can be
    // bought at this moment.
    if (p->pending != NONE || s == NONE || Owned(p, s) || ItCliGetGoldCharacter() < Price(s)) return;
    // Set before sending, because the answer handlers ignore answers while nothing is pending.
    p->pending = s;
    UpdateButton(p);
    ChCliSend3A(s, Price(s), 0, nullptr);
}

// Works from the pending service, not the selection, which may have moved while the request was
// under way. The owned bit and `pending` must change before the detail and the button are
// refreshed, since both read them.
void Done(Page* p) {
    const u32 s = p->pending;
    if (HFrame list = List(p))
        if (HFrame e = FrGetChild(list, s)) FrSendMsg(e, 72, (void*)(uintptr_t)1, nullptr);
    CommCliPostText(CHANNEL, TextFormat(TEXT_BOUGHT, (u32)TEXT_PARAM_CODED1, NameOf(s), 0u));
    p->owned |= 1u << s;
    p->pending = NONE;
    if (Selected(p) == s) UpdateDetail(p);
    UpdateButton(p);
}

void Arrange(HFrame f, float w, float h) {
    if (w <= 0 || h <= 0) return;
    const u32 buttons[2] = {BTN_CLOSE, BTN_BUY};
    FrRect r{};
    VnArrangeHelpAndButtons(f, HELP, buttons, 2, 120, w, h, &r);
    if (HFrame d = FrGetChild(f, DETAIL)) {
        FrSize size{0, 0};
        FrGetLayoutSize(&size, d, FrSize{r.x1 - r.x0, r.y1 - r.y0});
        // The detail shows only if it needs at most half the height left. At 150 tall it fits in
        // 320 (half is 160) but not in 280 (half is 140), and the list then gets all the room.
        const bool room = (r.y1 - r.y0) / 2 >= size.h;
        FrShow(d, room);
        if (room) {
            FrPlaceSize s{8, 0, size.h, 0, 0, 0, 0};
            FrLayoutPlace(d, 0x121, &r, &s);
        }
    }
    if (HFrame list = FrGetChild(f, LIST)) FrLayoutPlace(list, 0x60, &r, nullptr);
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    if (n->childId == BTN_BUY && n->code == 6) {
        Buy(p);
    } else if (n->childId == BTN_CLOSE && n->code == 6) {
        FrNotifyParent(f, 6, nullptr, nullptr);
    } else if (n->childId == LIST && !VnListActedOn(f, n, BTN_BUY) && (n->code == 7 || n->code == 8)) {
        // A double press buys, as the button would when it is enabled; a selection shows.
        UpdateButton(p);
        UpdateDetail(p);
    }
}

// Without a form, Arrange does the whole layout; without a release function, the page object is
// simply freed.
const VnPageParts<Page> kParts = {kSrc, Create, nullptr, OnChild, Arrange, nullptr, KIND, RESULT, 0};

}  // namespace

// Both answers are caught before VnPageMessage, whose shared handling would not run Done. `p` is
// null until the page is created and again once it is destroyed.
u32 VnHallServicesPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case VN_NOTICE_RESULT:
        if (p && VnWord(in, 0) == KIND && p->pending != NONE) {
            // A refused purchase leaves the owned bits alone; clearing `pending` first lets the
            // button come back on for another try.
            p->pending = NONE;
            UpdateButton(p);
            VnResultBox(r->frame, RESULT, KIND, VnWord(in, 1));
        }
        return 1;
    case VN_NOTICE_DONE:
        if (p && VnWord(in, 0) == KIND && p->pending != NONE) Done(p);
        return 1;
    case ITCLI_NOTICE_GOLD:
        if (p) UpdateButton(p);
        return 1;
    default:
        if (VnPageMessage(kParts, r, in)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}
