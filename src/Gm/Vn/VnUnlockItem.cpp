// The item unlock page: the unlockable items of one category, picked with a row of category
// buttons, in groups (by profession for category 0) with a detail entry of the selected item;
// an item unlocks for the account for reward points, or free under a covering feature.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnUnlockItem";

// The ids from CAT_FIRST to CAT_LAST must span exactly as many children as kCategories has
// entries, because a button's category is looked up as kCategories[id - CAT_FIRST]: child 11 gives
// index 2, category 2.
enum : u32 {
    KIND = 15,
    SUMMARY = 0,
    BTN_UNLOCK = 1,
    BTN_DONE = 2,
    RESULT = 3,
    DETAIL = 4,
    LIST = 5,
    BALANCE = 6,
    COST = 7,
    HELP = 8,
    CAT_FIRST = 9,
    CAT_LAST = 20,
    N_FEATURES = 0x10000001,
    N_STAT = 0x10000066,
    N_LIST = 0x100000B5,
    N_REPLACED = 0x100000B9,
    // The list request keeps this value in the top byte and the category in the low 24 bits, so
    // category 27 is sent as 0x0F00001B.
    REQUEST_LIST = 0x0F000000,
    UNLOCK_TYPE = 8,
    // Stands for an unknown item. It has no cost kind and is one above the highest category a
    // button accepts (45).
    CATEGORY_NONE = 46,
    NO_HEADER = 11,  // the group key of a list without headers
    // The group's children and its notifications to the page.
    G_HEADER = 0,
    G_LIST = 1,
    G_ACTED = 8,
    G_CLEARED = 9,
    G_SELECTED = 10,
    // The entry's tag.
    E_TAG = 4,
};

const u32 kCategories[12] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};  // children 9-20

// ---- item facts (the item must be known) ----

u32 Cost(u32 item) { return VnKnown(item) ? ItCliItemGetMod266(item) : 0; }
u32 Category(u32 item) { return VnKnown(item) ? ItCliUpgradeGetTargetGroup(item) : (u32)CATEGORY_NONE; }
bool Unlockable(u32 item) { return VnKnown(item) && ItCliGetItemData(item)->type == UNLOCK_TYPE; }

// ---- the category button ----

void CategoryTip(HFrame f, u32 category) {
    // Either name may be missing, and the tip then shows the other one alone: category 22 has just
    // the second name, category 40 just the first. With both present they are joined by text
    // 54506.
    u32 first = VN_NO_TEXT, second = VN_NO_TEXT;
    VnUnlockCategoryNames(category, &first, &second);
    const CodedString* a =
        first != VN_NO_TEXT ? TextFormat(54505, (u32)TEXT_PARAM_CODED1, TextFromId(first), 0u) : nullptr;
    const CodedString* b =
        second != VN_NO_TEXT ? TextFormat(54505, (u32)TEXT_PARAM_CODED1, TextFromId(second), 0u) : nullptr;
    GmShellSetTextTip(
        f, a && b ? TextFormat(54506, (u32)TEXT_PARAM_CODED1, a, (u32)TEXT_PARAM_CODED1 + 1, b, 0u) : (a ? a : b));
}

VnIconButtonClass g_categories = {"VnUnlockCategoryButton", 152635,      24,      152636,  CATEGORY_NONE,
                                  VnUnlockCategoryCell,     CategoryTip, nullptr, nullptr, nullptr};

// ---- the item entry ----

u32 EntryProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The tag starts hidden; VN_MSG_REFRESH decides whether to show it, once the entry has its
        // item.
        if (HFrame tag = FrCreate(r->frame, 0x88000, E_TAG, CtlTextProc, 0, u"TxtTag")) {
            CtlTextSetText(tag, TextFromId(1076));
            FrShow(tag, 0);
        }
        // The base handler runs before the name is looked up, since this procedure does not create
        // the VN_ITEM_NAME child itself. Its result is kept so that it can still be returned after
        // the colour is set.
        const u32 result = VnItemProc(r, in, out);
        const u32 plain = 0xFFF0F0F0;  // the name is a marked-up text: its colour is request 77
        if (HFrame name = FrGetChild(r->frame, VN_ITEM_NAME)) FrSendMsg(name, 77, (void*)&plain, nullptr);
        return result;
    }
    case VN_MSG_REFRESH: {
        const VnItemData* d = VnItemOf(r->frame);
        // A selected or listed item that costs nothing counts as already unlocked; an entry
        // without an item does not.
        const bool unlocked = d && d->item && Cost(d->item) == 0;
        if (HFrame tag = FrGetChild(r->frame, E_TAG)) FrShow(tag, unlocked);
        const bool detail = FrTestStyle(r->frame, VN_ITEM_DETAIL) != 0;
        static const wchar* const kLayouts[4] = {u"VnUnlockItem-Item", u"VnUnlockItem-Item-Detail",
                                                 u"VnUnlockItem-Item-Unlocked", u"VnUnlockItem-Item-Unlocked-Detail"};
        // The table index is 2 for unlocked plus 1 for the detail style, so an unlocked item in
        // the detail entry uses index 3. Reordering kLayouts breaks this sum.
        FrApplyLayout(r->frame, kLayouts[(unlocked ? 2 : 0) + (detail ? 1 : 0)]);
        VnItemRefreshBase(r->frame);
        return 1;
    }
    case VN_MSG_NAME_FLAGS:
        // An item the account has already shows its name without the colour.
        if (const VnItemData* d = VnItemOf(r->frame); in && d && d->item && Cost(d->item) == 0) *(u32*)in &= ~1u;
        return 1;
    case VN_MSG_SET_TIP:
        if (const VnItemData* d = VnItemOf(r->frame)) {
            const u32 tip[2] = {d->item, 95};
            FrSetTip(r->frame, 0, GmTipItemProc, tip, sizeof tip);
        }
        return 1;
    case FR_MSG_ARRANGE:
        if (in) VnArrangeEntry(r->frame, ((const float*)in)[0], ((const float*)in)[1], E_TAG, 0xFFFF, 0xFFFF);
        return 1;
    default: break;
    }
    return VnItemProc(r, in, out);
}

// ---- a group of items (creation parameter: a profession 0-10, or 11 for no header) ----

HFrame GroupList(HFrame g) { return FrGetChild(g, G_LIST); }

// Returns 0 both without a list and without a selection, so item id 0 can't stand for a real item
// here.
u32 GroupSelection(HFrame g) {
    u32 id = 0;
    HFrame list = GroupList(g);
    return list && CtlFrameListGetSelection(list, &id) ? id : 0;
}

void GroupAdd(HFrame g, u32 item) {
    HFrame list = GroupList(g);
    // The item id is also the id of its child frame, so looking up the child finds duplicates.
    // Adding an item twice leaves the first entry untouched.
    if (!list || FrGetChild(list, item)) return;
    CtlFrameListAddItem(list, 0, item, EntryProc, (uintptr_t)&item);
}

// The item list is made for all groups, the header for all but NO_HEADER. A headerless group
// returns early, so its list is never collapsed.
void GroupCreate(HFrame g, u32 key) {
    FrCreate(g, 0x300, G_LIST, CtlFrameListSelectProc, 0, u"ListItems");
    if (key == NO_HEADER) return;
    const u32 nameId = key == 0 ? 61766 : ConstCharProfessionNameId(key);
    const wchar* label[1] = {TextFromId(nameId)};
    // The shell may supply its own header procedure, which gets the label at creation. Without
    // one, a plain text control takes the label afterwards, and the function returns before the
    // expand step, so that group is not collapsed here.
    const FrProc header = GmShell().groupHeader;
    HFrame h = FrCreate(g, 0x300, G_HEADER, header ? header : CtlTextProc, header ? (uintptr_t)label : 0, u"Header");
    if (!h) return;
    if (!header) return CtlTextSetText(h, label[0]);
    const u32 agent = ChCliGetPlayerAgentId();
    // Group 0 starts open, as does the group of the player's primary profession. While there is no
    // player agent, the profession groups start closed.
    const bool expanded = key == 0 || (agent && key == ChCliAgentGetPrimaryProfession(agent));
    // The header and the list hold their open state separately, so both are set here; later
    // changes come from the header as notification 6 and go through GroupExpand.
    FrSendMsg(h, 72, (void*)(uintptr_t)expanded, nullptr);
    if (HFrame list = GroupList(g)) FrShow(list, expanded);
}

// A hidden list adds nothing to the group's measured height, so the owner must lay out again too,
// or the groups after this one would keep their old places.
void GroupExpand(HFrame g, bool expanded) {
    if (HFrame list = GroupList(g)) FrShow(list, expanded);
    FrUpdateLayout(g);
    if (HFrame owner = FrGetParent(g)) FrInvalidateLayout(owner);
}

// The list's notifications become the group's: an entry acted on at once, the selection
// cleared, an item selected (the group asks its owner to select it first).
void GroupNotified(HFrame g, const FrNotifyRecord* n) {
    if (n->childId == G_HEADER && n->code == 6) return GroupExpand(g, n->in != nullptr);
    if (n->childId != G_LIST) return;
    // Code 6 from the list wraps a notification of one of its entries, so the inner record has to
    // be examined: its code 8 means the entry was acted on.
    if (n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
        FrNotifyParent(g, G_ACTED, nullptr, nullptr);
    } else if (n->code == 7) {
        FrNotifyParent(g, G_CLEARED, nullptr, nullptr);
    } else if (n->code == 8) {
        const u32 item = (u32)(uintptr_t)n->in;
        // The owner has to select this group before G_SELECTED goes out, because the page answers
        // that by asking the selected group for its item. The first notification may lead to the
        // group's destruction, hence the validity test before the second.
        FrNotifyParent(g, 7, nullptr, nullptr);
        if (FrIsValid(g)) FrNotifyParent(g, G_SELECTED, (void*)(uintptr_t)item, nullptr);
    }
}

// An item replaced by another keeps its place and, when it was selected, the selection.
void GroupReplace(HFrame g, u32 old, u32 item) {
    // The replacement notice reaches all groups; those that don't hold the old item stop here.
    HFrame list = GroupList(g);
    if (!list || !old || !FrGetChild(list, old)) return;
    u32 before = 0, after = 0;
    // The place is remembered by a neighbour, which must be found before the old entry is removed.
    // The following item is used when none precedes; for a sole entry both stay 0 and no move is
    // needed.
    CtlFrameListFindItem(list, 1, old, nullptr, &before);
    if (!before) CtlFrameListFindItem(list, 0, old, nullptr, &after);
    // Read before the removal, after which the old item could no longer be reported as selected.
    const bool selected = GroupSelection(g) == old;
    FrSendMsg(list, 72, (void*)(uintptr_t)old, nullptr);
    // A new item of 0 makes this a plain removal.
    if (!item || !FrIsValid(list)) return;
    if (!Unlockable(item)) {
        LogPrintf(2, "VnUnlockItem: replacing item %u is no unlockable item; dropped", item);
        return;
    }
    GroupAdd(g, item);
    if (!FrGetChild(list, item)) return;
    if (before) CtlFrameListMoveItem(list, item, 0, before);
    else if (after) CtlFrameListMoveItem(list, item, 1, after);
    // The new entry is selected through the list, so the page learns of it by the usual
    // notifications. A hidden entry is left unselected.
    if (selected && FrIsShown(FrGetChild(list, item))) FrSendMsg(list, 88, (void*)(uintptr_t)item, nullptr);
}

// The header is placed first and the list gets the area that remains; GroupMeasure must count the
// same children.
void GroupArrange(HFrame g, float w, float h) {
    FrRect r{0, 0, w, h};
    if (HFrame header = FrGetChild(g, G_HEADER)) VnLayoutPlace(header, 0x114, &r, nullptr);
    HFrame list = GroupList(g);
    if (list && FrIsShown(list)) VnLayoutPlace(list, 0x60, &r, nullptr);
}

// The width is passed through and the heights are summed: a header of 20 over a list of 100 wants
// 120, and 20 once the list is collapsed.
void GroupMeasure(HFrame g, const CtlMeasureMsg* m) {
    FrSize size{m->w, 0}, part;
    if (HFrame header = FrGetChild(g, G_HEADER)) {
        FrGetLayoutSize(&part, header, FrSize{m->w, m->h});
        size.h += part.h;
    }
    HFrame list = GroupList(g);
    if (list && FrIsShown(list)) {
        FrGetLayoutSize(&part, list, FrSize{m->w, m->h});
        size.h += part.h;
    }
    *m->wanted = size;
}

// Serves as the link between page and items: request 72 adds the item whose id in points to, and
// 74 writes the selected item to out, which must not be null. The creation parameter arrives
// through a pointer; without it the group gets no header.
u32 GroupProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE:
        GroupCreate(r->frame, in ? (u32) * (const uintptr_t*)in : (u32)NO_HEADER);
        FrRegisterNotice(r->frame, N_REPLACED);
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != r->frame) GroupNotified(r->frame, n);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) GroupArrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            GroupMeasure(r->frame, m);
            return 1;
        }
        break;
    case 70:
        if (HFrame list = GroupList(r->frame)) FrSendMsg(list, 86, nullptr, nullptr);
        return 1;
    case 72:
        if (in) GroupAdd(r->frame, *(const u32*)in);
        return 1;
    case 74:
        ED_ASSERT(out, kSrc, ED_LINE(230));
        *(u32*)out = GroupSelection(r->frame);
        return 1;
    case N_REPLACED:
        // The notice carries three words: the page kind, the old item and the new one.
        // Replacements meant for another kind are ignored.
        if (VnWord(in, 0) == KIND) GroupReplace(r->frame, VnWord(in, 1), VnWord(in, 2));
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

struct ItemList {
    u32 kind, count;
    const u32* items;
};

using Page = VnUnlockPage;

// Initialised by position, so the order must match the fields of VnUnlockIds. DETAIL and LIST are
// not among them; this page creates and places those two itself.
const VnUnlockIds kIds = {KIND, SUMMARY, BTN_UNLOCK, BTN_DONE, RESULT, BALANCE, COST, HELP, CAT_FIRST, CAT_LAST};

HFrame Child(Page* p, u32 id) { return FrGetChild(p->frame, id); }

// The selected item of the selected group (0: none).
u32 Selected(Page* p) {
    // Selection has two levels: the outer list knows the group, and the group knows the item. An
    // absent group frame leaves the result 0.
    HFrame list = VnListOf(p->frame, LIST);
    u32 group = 0, item = 0;
    if (!list || !CtlFrameListGetSelection(list, &group)) return 0;
    if (HFrame g = FrGetChild(list, group)) FrSendMsg(g, 74, nullptr, &item);
    return item;
}

void Refresh(Page* p) {
    const u32 item = Selected(p);
    // The last argument is true just for a selected item with a cost, so an already unlocked one
    // counts like no selection.
    VnUnlockRefreshButton(p, kIds, item && Cost(item));
}

void ShowCost(Page* p, u32 costKind, u32 cost) { VnUnlockShowCost(p->frame, kIds, costKind, cost); }

void ResetSelection(Page* p) {
    ShowCost(p, VN_COST_NONE, 0);
    if (HFrame d = Child(p, DETAIL)) {
        FrSendMsg(d, 72, nullptr, nullptr);
        FrShow(d, 0);
    }
    Refresh(p);
}

void ItemSelected(Page* p, u32 item) {
    const u32 cost = Cost(item);
    // An item without cost shows no price but still fills the detail entry. Otherwise category 0
    // gives cost kind 0 and category 27 gives kind 1.
    const u32 kind = cost && Unlockable(item) ? VnUnlockItemCostKind(Category(item)) : (u32)VN_COST_NONE;
    ShowCost(p, kind, cost);
    if (HFrame d = Child(p, DETAIL)) {
        FrSendMsg(d, 75, &item, nullptr);
        FrShow(d, 1);
    }
    // The detail entry takes room from the list, so the page is laid out again; Arrange may yet
    // hide the entry if too little height is left.
    FrInvalidateLayout(p->frame);
    Refresh(p);
}

void RemoveGroups(Page* p) {
    if (HFrame list = VnListOf(p->frame, LIST)) FrSendMsg(list, 70, nullptr, nullptr);
}

// Files an item under its group: one group without header for a category other than 0, else
// the group of its profession (none: 0).
void AddItem(Page* p, u32 item) {
    HFrame list = VnListOf(p->frame, LIST);
    if (!list) return;
    if (!Unlockable(item)) {
        LogPrintf(2, "VnUnlockItem: item %u is no unlockable item; dropped", item);
        return;
    }
    const u32 category = Category(item);
    if (VnUnlockItemCostKind(category) == VN_COST_NONE) {
        LogPrintf(2, "VnUnlockItem: item %u of category %u no button offers; dropped", item, category);
        return;
    }
    // For category 27 the key is 0 and the parameter 11: one group without header. For category 0
    // and profession 3 both are 3. Key 0 serves the headerless group and the group without
    // profession alike, which relies on a list holding one category.
    u32 key = 0, param = NO_HEADER;
    if (category == 0) {
        param = ItCliItemGetProfession(item);
        // The value one past the last profession is folded into group 0; anything larger is
        // dropped.
        if (param == CHAR_PROFESSIONS + 1) param = 0;
        if (param > CHAR_PROFESSIONS) {
            LogPrintf(2, "VnUnlockItem: item %u of profession %u dropped", item, param);
            return;
        }
        key = param;
    }
    HFrame g = FrGetChild(list, key);
    // The group is created by its first item and reused by later ones, so groups without items
    // never appear.
    if (!g) g = CtlFrameListAddItem(list, 0x300, key, GroupProc, param);
    if (g) FrSendMsg(g, 72, &item, nullptr);
}

void ListArrived(Page* p, const ItemList* n) {
    if (!n || n->kind != KIND) return;
    // The old groups go before the new list is checked, so a rejected list leaves the page empty
    // rather than showing the previous category. A count of 0 with null items is a valid empty
    // list.
    RemoveGroups(p);
    ResetSelection(p);
    if (n->count > VN_LIST_MAX || (n->count && !n->items)) {
        LogPrintf(2, "VnUnlockItem: a list of %u items dropped", n->count);
        return;
    }
    for (u32 i = 0; i < n->count && FrIsValid(p->frame); i++) AddItem(p, n->items[i]);
    Refresh(p);
}

void CategoryChosen(Page* p, HFrame button) {
    u32 category = 0;
    FrSendMsg(button, 81, nullptr, &category);
    // The page is emptied at once and stays so until the answer arrives as N_LIST, which
    // ListArrived turns into groups.
    RemoveGroups(p);
    ResetSelection(p);
    ChCliSendNpcRequest(REQUEST_LIST | (category & 0xFFFFFF));
}

void Unlock(Page* p) {
    const u32 item = Selected(p);
    // Callers must ensure that an item is selected and no request is pending. The pending mark set
    // below makes a second call fail this check.
    ED_ASSERT(!p->pending && item, kSrc, ED_LINE(370));
    const u32 quantity[1] = {1};
    ChCliMerchantRequest(KIND, 0, 0, nullptr, nullptr, 0, 1, &item, quantity);
    p->pending = 1;
    Refresh(p);
}

// The groups' notifications, carried by the list: an entry acted on presses the unlock button
// (when it can be pressed), a cleared selection resets the display, a selection shows it.
void GroupNotice(Page* p, const FrNotifyRecord* g) {
    if (g->code == G_ACTED) {
        HFrame b = Child(p, BTN_UNLOCK);
        // Acting on an entry goes through the button instead of calling Unlock directly, so
        // whatever disables the button blocks this path too.
        if (b && FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
    } else if (g->code == G_CLEARED) {
        ResetSelection(p);
    } else if (g->code == G_SELECTED) {
        ItemSelected(p, (u32)(uintptr_t)g->in);
    }
}

void Create(Page* p, const VnOpenRecord* rec) {
    ED_ASSERT(rec && rec->kind == KIND, kSrc, ED_LINE(390));
    HFrame f = p->frame;
    VnUnlockCreateTop(f, kIds, 1072);
    if (HFrame d = FrCreate(f, 0x1100, DETAIL, EntryProc, 0, u"ItemDetail")) FrShow(d, 0);
    VnListView(f, LIST, CtlFrameListSelectProc, 0x18000, u"ListGroups");
    VnUnlockCreateBottom(f, kIds, 1073);
    // Counts down from child 20 to child 9, so the first category's button is made last, when the
    // other buttons exist.
    for (u32 id = CAT_LAST + 1; id-- > CAT_FIRST;) {
        HFrame b = FrCreate(f, id == CAT_LAST ? 0xC0000 : 0x40000, id, VnUnlockCategoryButtonProc, 0, u"BtnCategory");
        if (!b) continue;
        // The button gets its category before request 71 reaches it, since CategoryChosen reads
        // the category back from the button.
        FrSendMsg(b, 82, (void*)(uintptr_t)kCategories[id - CAT_FIRST], nullptr);
        if (id == CAT_FIRST) FrSendMsg(b, 71, (void*)(uintptr_t)1, nullptr);
    }
    Refresh(p);
    for (u32 code :
         {(u32)N_FEATURES, (u32)N_STAT, (u32)VN_NOTICE_RESULT, (u32)N_LIST, (u32)VN_NOTICE_DONE, (u32)N_REPLACED})
        FrRegisterNotice(f, code);
}

void Arrange(Page* p, float w, float h) {
    if (w <= 0 || h <= 0) return;
    FrRect r{};
    VnUnlockArrangeTop(p->frame, kIds, w, h, &r);
    HFrame summary = Child(p, SUMMARY), detail = Child(p, DETAIL);
    // Keeps the area as it was before the summary, so that the space can be reclaimed if the
    // detail entry needs it.
    const FrRect beforeSummary = r;
    if (summary) {
        // Starts at 1, so a summary that does not answer the request is hidden as empty.
        u32 none = 1;
        FrSendMsg(summary, 70, nullptr, &none);
        FrShow(summary, none == 0);
        if (!none) {
            VnLayoutPlace(summary, 0x121, &r, nullptr);
            VnRectInset(0x1, &r, 2);
        }
    }
    u32 item = 0;
    if (detail) FrSendMsg(detail, 74, nullptr, &item);
    if (item) {  // an empty detail entry stays hidden; one with an item shows where it fits
        FrShow(detail, 1);
        FrRect rest = r;
        VnLayoutPlace(detail, 0x121, &rest, nullptr);
        VnRectInset(0x1, &rest, 8);
        // The list must keep at least 60 of height. Say the detail entry and its gap take 108:
        // with 150 free below the summary, 42 remain, so the summary is hidden; if 190 were free
        // before it, 82 now remain and the detail entry stays.
        if (rest.y1 - rest.y0 < 60 && summary && FrIsShown(summary)) {
            FrShow(summary, 0);
            r = rest = beforeSummary;
            VnLayoutPlace(detail, 0x121, &rest, nullptr);
            VnRectInset(0x1, &rest, 8);
        }
        // If even that is too little, the detail entry is hidden and the list gets the area
        // computed without it. The work is done on a copy, so r still holds that area.
        if (rest.y1 - rest.y0 < 60) FrShow(detail, 0);
        else r = rest;
    }
    if (HFrame view = Child(p, LIST)) VnLayoutPlace(view, 0x60, &r, nullptr);
}

// A selection climbs from the item list to its group, which renames it G_SELECTED, then to the
// outer list, which wraps it in code 6 for the page. The category buttons are direct children, so
// their code 7 arrives unwrapped.
void Notified(Page* p, const FrNotifyRecord* n) {
    if (n->childId == LIST && n->code == 6 && n->in) GroupNotice(p, (const FrNotifyRecord*)n->in);
    else if (n->childId >= CAT_FIRST && n->childId <= CAT_LAST && n->code == 7) CategoryChosen(p, n->frame);
}

// The shared page handler reaches this page through these functions; they are listed by position
// and must follow the field order of VnUnlockCalls.
const VnUnlockCalls kCalls = {Create, Refresh, Arrange, Unlock, Notified};

}  // namespace

// Cells are the even numbers in the order of this table: category 15 at index 3 gives 6. The order
// differs from kCategories, where 12 comes before 22 and 40, so the two tables can't be merged. An
// unknown category gets cell 0, the same as category 0.
u32 VnUnlockCategoryCell(u32 category) {
    for (u32 i = 0; i < 12; i++) {
        static const u32 kOrder[12] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 40, 12, 22};
        if (kOrder[i] == category) return 2 * i;
    }
    return 0;
}

void VnUnlockCategoryNames(u32 category, u32* first, u32* second) {
    // A row holds the category, its first name and its second name. Both outputs are reset first,
    // so an unknown category yields VN_NO_TEXT twice.
    static const u32 kNames[12][3] = {{0, 8629, 53717},   {27, 8628, 8640},        {2, 8624, 8636},
                                      {15, 8626, 8638},   {5, 8625, 8637},         {26, 8627, 8639},
                                      {32, 21694, 21697}, {35, 39535, 39539},      {36, 39536, 39540},
                                      {12, 39659, 39661}, {22, VN_NO_TEXT, 39660}, {40, 39906, VN_NO_TEXT}};
    *first = *second = VN_NO_TEXT;
    for (const auto& row : kNames)
        if (row[0] == category) *first = row[1], *second = row[2];
}

// Besides choosing the cost kind, this is the filter AddItem uses: a category missing from the
// switch has its items dropped. A new category button therefore needs a case here as well as
// entries in the order and name tables.
u32 VnUnlockItemCostKind(u32 category) {
    switch (category) {
    case 0: return 0;
    case 2:
    case 5:
    case 12:
    case 15:
    case 22:
    case 24:
    case 26:
    case 27:
    case 32:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41: return 1;
    default: return VN_COST_NONE;
    }
}

u32 VnUnlockCategoryButtonProc(const FrMsgRecord* r, void* in, void* out) {
    // The bound keeps CATEGORY_NONE, 46, from being assigned to a button as a real category.
    if (r->frame && r->message == 82) ED_ASSERT((u32)(uintptr_t)in <= 45, kSrc, ED_LINE(500));
    return VnIconButtonProc(&g_categories, r, in, out);
}

u32 VnUnlockItemPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    // The list notice is handled here because the shared handler's call table has no entry for it;
    // without page data it is swallowed. Messages the shared handler declines go to the default
    // procedure.
    case N_LIST:
        if (p) ListArrived(p, (const ItemList*)in);
        return 1;
    case N_REPLACED: return 1;  // each group answers for its own items
    default:
        if (VnUnlockPageMessage(kIds, kCalls, r, in)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}
