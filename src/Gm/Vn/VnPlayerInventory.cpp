// The vendor inventory panel: the carried gold, the bag selector and one list with a group per
// item source (the equipped items, bags 0-4), each a header and a sub-list of the page's item
// entries. It keeps one shown item selected whenever there is one, follows the inventory's
// notices, and tells its page what the player selected.
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Mirrors the player's equipment and bags as entries whose child id is the item id, so an item is
// found by asking the sub-lists and no separate table is kept. Fill adds the items present at
// creation; after that, inventory notices lead to Add, Remove and Refilter, and the bag selector
// to ShowGroup. All of them share the one selection in Panel, which changes hands through Select
// and is moved by Pick when its entry is about to go. Select tells the page with code 8. Since a
// page may react by closing the window, code that follows a notification has to check the frame
// before going on.
const char kSrc[] = "VnPlayerInventory";

enum : u32 {
    CHILD_BAGS = 0,
    CHILD_GOLD = 1,
    CHILD_LIST = 2,
    CHILD_GOLD_LABEL = 3,
    NONE = 0xFFFFFFFF,
    TYPE_BAG = 6,
};

// The order in which the groups' headers and sub-lists are created and in which GroupOf searches
// them.
const u32 kOrder[6] = {VN_GROUP_EQUIPPED, 0, 1, 2, 3, 4};
const u32 kNotices[5] = {ITCLI_NOTICE_ITEM_PLACED, ITCLI_NOTICE_ITEM_EQUIPPED, ITCLI_NOTICE_ITEM_TAKEN,
                         ITCLI_NOTICE_ITEM_UNEQUIPPED, ITCLI_NOTICE_ITEM_CHANGED};

struct Panel {
    HFrame frame;
    // Called with an item and `context`; a nonzero result hides the item. Null hides nothing.
    u32 (*filter)(u32, u32);
    u32 context;
    // Null makes the entries plain VnItemProc ones.
    FrProc entry;
    u32 group;  // NONE: nothing selected
    // 0 when nothing is selected; `group` is then NONE.
    u32 item;
    u32 creating;
};

// Headers and sub-lists are children of the same list, so their ids must not meet: headers take 0
// to 5, sub-lists 7 to 12. Bag 2, for example, has header 3 and sub-list 10.
u32 HeaderId(u32 g) { return g == VN_GROUP_EQUIPPED ? 0 : g + 1; }
u32 SubId(u32 g) { return g == VN_GROUP_EQUIPPED ? 7 : g + 8; }
// The groups form a ring: equipped, 0, 1, 2, 3, 4 and back to equipped. PrevGroup walks it the
// other way.
u32 NextGroup(u32 g) { return g == VN_GROUP_EQUIPPED ? 0 : g == 4 ? VN_GROUP_EQUIPPED : g + 1; }
u32 PrevGroup(u32 g) { return g == VN_GROUP_EQUIPPED ? 4 : g == 0 ? VN_GROUP_EQUIPPED : g - 1; }
bool IsGroup(u32 g) { return g == VN_GROUP_EQUIPPED || g < 5; }

HFrame List(Panel* p) { return VnListOf(p->frame, CHILD_LIST); }
HFrame Sub(Panel* p, u32 g) {
    HFrame list = List(p);
    return list ? FrGetChild(list, SubId(g)) : 0;
}
// Item 0 gives null, so Select can ask for the old entry even when nothing was selected.
HFrame Entry(Panel* p, u32 g, u32 item) {
    HFrame sub = Sub(p, g);
    return sub && item ? FrGetChild(sub, item) : 0;
}
// The bag selector holds the answer; without it each group counts as hidden.
bool GroupShown(Panel* p, u32 g) {
    u32 on = 0;
    if (HFrame bags = FrGetChild(p->frame, CHILD_BAGS)) FrSendMsg(bags, 70, (void*)(uintptr_t)g, &on);
    return on != 0;
}
// Notices can concern other inventories too; only those of the player's own may change the panel.
bool Own(const void* in) { return ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent(); }

// The group an item of the player's lies in (NONE outside bags 0-4 and the equipment).
u32 GroupOf(Panel* p, u32 item) {
    for (u32 g : kOrder)
        if (Entry(p, g, item)) return g;
    return NONE;
}

void UpdateHeader(Panel* p, u32 g) {
    HFrame list = List(p);
    HFrame header = list ? FrGetChild(list, HeaderId(g)) : 0;
    if (!header) return;
    const CodedString* name = nullptr;
    if (g == VN_GROUP_EQUIPPED) {
        name = TextFromId(1042);
    } else {
        const u32 bagItem = ItCliHasPlayerInventory() ? ItCliGetBagItem(g) : 0;
        // A bag slot that is empty, or whose item data is not complete yet, keeps the header text
        // it has.
        if (!bagItem || !ItCliItemIsComplete(bagItem)) return;
        name = ItCliItemGetName(bagItem, 2, 0);
    }
    HFrame first = 0;
    // Looks for a visible entry, not just any: a group whose items are all filtered out gets the
    // same 1041 wording as an empty one.
    if (HFrame sub = Sub(p, g)) CtlFrameListFindVisibleItem(sub, 2, 0, &first, nullptr);
    CtlTextSetText(header, first ? name : TextFormat(1041, (u32)TEXT_PARAM_CODED1, name, 0u));
}

void Select(Panel* p, u32 g, u32 item) {
    // Selecting the same entry again does nothing, so the page gets no second notification.
    if (item && p->item == item && p->group == g) return;
    if (!item && !p->item) return;
    if (HFrame old = Entry(p, p->group, p->item)) FrSendMsg(old, 70, nullptr, nullptr);
    HFrame f = p->frame;
    if (item) {
        p->group = g;
        p->item = item;
        HFrame e = Entry(p, g, item);
        // The page is told the item the entry itself reports through message 73; the id passed in
        // is used when there is no entry to ask.
        u32 shown = item;
        if (e) {
            FrSendMsg(e, 71, nullptr, nullptr);
            FrSendMsg(e, 73, nullptr, &shown);
        }
        FrNotifyParent(f, 8, &shown, nullptr);
    } else {
        p->group = NONE;
        p->item = 0;
        // A null pointer tells the page that nothing is selected any more.
        FrNotifyParent(f, 8, nullptr, nullptr);
    }
}

// The first (or last) shown entry of a shown group after (before) an entry, or from the start.
u32 Find(Panel* p, u32 g, u32 after, bool forward) {
    if (!GroupShown(p, g)) return 0;
    HFrame sub = Sub(p, g);
    if (!sub) return 0;
    u32 id = 0;
    // When `after` is not an entry of this sub-list, neither search runs and the result is 0, so
    // callers must ask while the entry still exists.
    if (after && FrGetChild(sub, after)) CtlFrameListFindVisibleItem(sub, forward ? 0 : 1, after, nullptr, &id);
    else if (!after) CtlFrameListFindVisibleItem(sub, forward ? 2 : 3, 0, nullptr, &id);
    return id;
}

// Moves the selection to the nearest shown entry, first forward, then backward. With an item of
// bag 3 selected it tries the rest of bag 3 and bag 4, then the earlier part of bag 3, bags 2, 1,
// 0, the equipment and bag 4. With nothing selected, the forward pass starts at the equipment and
// covers all the groups.
void Pick(Panel* p) {
    const u32 start = p->item ? p->group : VN_GROUP_EQUIPPED;
    u32 g = start;
    u32 found = Find(p, g, p->item, true);
    while (!found) {
        g = NextGroup(g);
        if (g == VN_GROUP_EQUIPPED) break;
        found = Find(p, g, 0, true);
    }
    if (found) return Select(p, g, found);
    // Nothing was selected and nothing can be, so the page need not be told.
    if (!p->item) return;
    g = p->group;
    found = Find(p, g, p->item, false);
    while (!found) {
        g = PrevGroup(g);
        if (g == p->group) break;
        found = Find(p, g, 0, false);
    }
    if (found) return Select(p, g, found);
    Select(p, NONE, 0);
}

void Add(Panel* p, u32 g, u32 item) {
    if (!item || !ItCliItemExists(item)) return;
    // VnKnown is asked first because the type is read from the item's data. Bags themselves are
    // not listed.
    if (VnKnown(item) && ItCliGetItemData(item)->type == TYPE_BAG) return;
    HFrame sub = Sub(p, g);
    if (!sub) return;
    HFrame f = p->frame;
    if (FrGetChild(sub, item)) {
        // Select ignores a repeat of the current item and group. Forgetting the selection here
        // lets the new entry be selected and highlighted below.
        if (p->item == item && p->group == g) p->item = 0, p->group = NONE;
        FrSendMsg(sub, 72, (void*)(uintptr_t)item, nullptr);
    }
    const u32 param[1] = {item};
    // The entry receives a pointer to the item id, which is what VnItemProc reads on creation.
    HFrame e = CtlFrameListAddItem(sub, 0, item, p->entry ? p->entry : VnItemProc, (uintptr_t)param);
    if (e && p->filter && p->filter(item, p->context)) FrShow(e, 0);
    // Follows the filter step, since the header text depends on whether a visible entry is left.
    UpdateHeader(p, g);
    if (!p->item && e && FrIsShown(e) && GroupShown(p, g)) Select(p, g, item);
    // Select notifies the page, which may destroy this panel and free `p` with it; hence the check
    // through the local copy of the frame.
    if (!FrIsValid(f)) return;
    FrNotifyParent(f, 7, (void*)(uintptr_t)item, nullptr);
}

void Remove(Panel* p, u32 g, u32 item) {
    HFrame sub = Sub(p, g);
    if (!sub || !FrGetChild(sub, item)) return;
    // Done while the entry still exists, because Pick looks for its neighbours starting from it.
    if (p->item == item && p->group == g) Pick(p);
    if (p->item == item && p->group == g) p->item = 0, p->group = NONE;  // nothing else to pick
    if (!FrIsValid(p->frame)) return;
    // Asked again, as the page's reaction to the new selection may already have removed the entry.
    if (FrGetChild(sub, item)) FrSendMsg(sub, 72, (void*)(uintptr_t)item, nullptr);
    UpdateHeader(p, g);
}

void ShowGroup(Panel* p, u32 g, bool show) {
    HFrame list = List(p);
    if (!list || !IsGroup(g)) return;
    // Each record is a child id and its visibility; header and sub-list are switched together.
    const uintptr_t header[2] = {HeaderId(g), show}, sub[2] = {SubId(g), show};
    FrSendMsg(list, 85, (void*)header, nullptr);
    FrSendMsg(list, 85, (void*)sub, nullptr);
    if (show) {
        UpdateHeader(p, g);
        if (!p->item) Pick(p);
    } else if (p->item && p->group == g) {
        // The selection may not stay in a hidden group, so it moves to another one or is cleared.
        Pick(p);
        if (p->item && p->group == g) Select(p, NONE, 0);
    }
}

void Refilter(Panel* p, u32 item) {
    const u32 g = GroupOf(p, item);
    // Equipped items are filtered once, when added; later changes do not show or hide them.
    if (g == NONE || g == VN_GROUP_EQUIPPED) return;
    HFrame e = Entry(p, g, item);
    const bool hide = p->filter && p->filter(item, p->context);
    // Stops when the entry's visibility already matches the filter's answer.
    if (!e || FrIsShown(e) == !hide) return;
    HFrame sub = Sub(p, g);
    if (hide && p->item == item) {
        // Picks before hiding, so that the search can start from an entry that is still visible.
        Pick(p);
        if (p->item == item) Select(p, NONE, 0);
    }
    const uintptr_t rec[2] = {item, hide ? 0u : 1u};
    FrSendMsg(sub, 85, (void*)rec, nullptr);
    UpdateHeader(p, g);
    if (!hide && !p->item && GroupShown(p, g)) Select(p, g, item);
}

void Fill(Panel* p) {
    // Without an inventory the groups stay empty; later notices add the items.
    if (!ItCliHasPlayerInventory()) return;
    const ItCliInvId inventory = ItCliGetInventoryAgent();
    // The equipment goes in first, so when its group is shown its first shown item becomes the
    // initial selection.
    for (u32 slot = 0; slot < 9; slot++) {
        const u32 item = ItCliGetEquippedItem(inventory, slot, nullptr);
        if (item) Add(p, VN_GROUP_EQUIPPED, item);
    }
    for (u32 bag = 0; bag < 5; bag++) {
        Array<u32> ids;
        ItCliInvGetBagItems(bag, &ids);
        for (u32 i = 0; i < ids.count; i++)
            if (ids.data[i]) Add(p, bag, ids.data[i]);
    }
}

void Create(Panel* p, const VnPlayerInventoryParam* param) {
    HFrame f = p->frame;
    // The zeroed memory would mean bag 0 here, so the empty selection has to be set explicitly.
    p->group = NONE;
    p->creating = 1;
    for (u32 code : kNotices) FrRegisterNotice(f, code);
    if (param) p->filter = param->filter, p->context = param->context, p->entry = param->entry;
    FrCreate(f, param ? param->selectStyle : 0, CHILD_BAGS, VnBagSelectProc, 0, u"BagSelect");
    FrCreate(f, GM_GOLD_NO_DRAG | GM_GOLD_CARRIED, CHILD_GOLD, GmGoldProc, 0, u"GoldInv");
    HFrame list = VnListView(f, CHILD_LIST, CtlFrameListProc, 0, u"ListItems");
    if (HFrame t = VnText(f, CtlTextProc, 0x10000, CHILD_GOLD_LABEL, 1043, u"TxtGold")) VnSetColor(t, 0xFFFFEAB8);
    const FrProc header = GmShellOr(GmShell().headerText, CtlTextProc);
    for (u32 g : kOrder) {
        if (!list) break;
        CtlFrameListAddItem(list, 0xA4000, HeaderId(g), header, 0);
        CtlFrameListAddItem(list, 0, SubId(g), CtlFrameListProc, 0);
    }
    // Sets each group to the bag selector's state before the items arrive.
    for (u32 g : kOrder) ShowGroup(p, g, GroupShown(p, g));
    Fill(p);
    FrApplyLayout(f, u"VnPlayerInventory");
    p->creating = 0;
}

void OnList(Panel* p, const FrNotifyRecord* n) {
    // A sub-list passes its entry's notification up through the list: {sub-list, 6, {entry,
    // code}}.
    if (n->code != 6 || !n->in) return;
    const FrNotifyRecord* outer = (const FrNotifyRecord*)n->in;
    if (outer->code != 6 || !outer->in) return;
    const FrNotifyRecord* inner = (const FrNotifyRecord*)outer->in;
    u32 g = NONE;
    // A press on item 42 in bag 1 arrives with sub-list id 9, which gives group 1; the inner child
    // id 42 is the item. Code 7, a single press, selects it, and code 8, a double press, goes to
    // the page as code 6.
    for (u32 k : kOrder)
        if (SubId(k) == outer->childId) g = k;
    if (g == NONE) return;
    if (inner->code == 7) Select(p, g, inner->childId);
    else if (inner->code == 8) FrNotifyParent(p->frame, 6, (void*)(uintptr_t)inner->childId, nullptr);
}

void Arrange(HFrame f, float w, float h) {
    const float gap = 4, row = 32;
    if (HFrame b = FrGetChild(f, CHILD_BAGS)) FrSetRectAnchored(b, FrPoint{0, h > row ? h - row : 0}, FrSize{w, row});
    if (HFrame t = FrGetChild(f, CHILD_GOLD_LABEL)) FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{w / 2, 20});
    if (HFrame g = FrGetChild(f, CHILD_GOLD)) FrSetRectAnchored(g, FrPoint{w / 2, 0}, FrSize{w / 2, 20});
    // The list gets what the selector row, the gold line and two gaps leave: 300 high gives 300 -
    // 60 = 240, from 24 up to 264.
    const float listH = h - row - gap - 20 - gap;
    if (HFrame l = FrGetChild(f, CHILD_LIST))
        FrSetRectAnchored(l, FrPoint{0, 20 + gap}, FrSize{w, listH > 0 ? listH : 0});
}

}  // namespace

u32 VnPlayerInventoryProc(const FrMsgRecord* r, void* in, void* out) {
    Panel* p = (Panel*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (Panel*)MemAlloc(sizeof(Panel), MEM_FLAG_ZERO, kSrc, ED_LINE(250));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        Create(p, in ? *(const VnPlayerInventoryParam* const*)in : nullptr);
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    // Answers with the frame of an item's entry, or null when the item is not listed.
    case 70:
        if (out) {
            const u32 item = (u32)(uintptr_t)in;
            const u32 g = p ? GroupOf(p, item) : NONE;
            *(HFrame*)out = g != NONE ? Entry(p, g, item) : 0;
        }
        return 1;
    // Answers 1 only for an item that is listed and whose entry is shown.
    case 71:
        if (out) {
            const u32 item = (u32)(uintptr_t)in;
            const u32 g = p ? GroupOf(p, item) : NONE;
            HFrame e = g != NONE ? Entry(p, g, item) : 0;
            *(u32*)out = e && FrIsShown(e) ? 1 : 0;
        }
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Only notifications from child frames are handled here; the panel's own go to the default
        // handler.
        if (!p || !n || n->frame == r->frame) break;
        if (n->childId == CHILD_BAGS && (n->code == 6 || n->code == 7))
            ShowGroup(p, (u32)(uintptr_t)n->in, n->code == 6);
        else if (n->childId == CHILD_LIST) OnList(p, n);
        return 1;
    }
    case ITCLI_NOTICE_ITEM_PLACED:
        // Word 1 is the item and word 2 the bag; places beyond bag 4 have no group here.
        if (p && Own(in) && VnWord(in, 2) < 5) Add(p, VnWord(in, 2), VnWord(in, 1));
        return 1;
    case ITCLI_NOTICE_ITEM_EQUIPPED:
        if (p && Own(in)) Add(p, VN_GROUP_EQUIPPED, VnWord(in, 1));
        return 1;
    case ITCLI_NOTICE_ITEM_TAKEN:
        if (p && Own(in) && VnWord(in, 2) < 5) Remove(p, VnWord(in, 2), VnWord(in, 1));
        return 1;
    case ITCLI_NOTICE_ITEM_UNEQUIPPED:
        if (p && Own(in)) Remove(p, VN_GROUP_EQUIPPED, VnWord(in, 1));
        return 1;
    case ITCLI_NOTICE_ITEM_CHANGED:
        // No owner test is needed: an item that is not listed has no group, and Refilter returns.
        if (p) Refilter(p, VnWord(in, 0));
        return 1;
    case FR_MSG_ARRANGE:
        // The fixed arrangement applies only when no form lays the panel out.
        if (in && !FrApplyLayout(r->frame, u"VnPlayerInventory"))
            Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
