// The inventory window: the posse roster, a separator, the equipment pane of the chosen
// character, the bag strip (five bag slots and the trash) and at most one open bag below; the
// open bag is remembered in number preference 9.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// The window keeps the number of the open bag, and Toggle makes and removes that bag's child
// frame. The strip caches the bag item of each place, follows the notices about them, and sorts
// what its slots report: clicks and hovers go up to the window, drops become item requests. A
// hover during a drag swaps the shown bag without destroying the old one at once. The trash asks
// before it destroys an item. The window's parent can report an aggregate view, which limits or
// changes the bag that opens.
const char kSrc[] = "InvWindow";

enum : u32 {
    N_BAG_ADDED = 0x100000E0,
    N_BAGS_SWAPPED = 0x100000E2,
    N_BAG_REMOVED = 0x100000E3,
    // In the window the ids 0 to 4 are the bags themselves, so its other children start at 6.
    CHILD_STRIP = 6,
    CHILD_EQUIPMENT = 7,
    CHILD_SEPARATOR = 8,
    CHILD_ROSTER = 9,
    // This id and the next belong to the strip, whose ids 0 to 4 are its slots; 6 can repeat
    // because the parent differs.
    CHILD_TRASH = 5,
    CHILD_STRIP_CONFIRM = 6,
    PREF_OPEN_BAG = 9,
    KEY_BAG_FIRST = 178,
    STRIP_OPTIONS = 7,
    // A slot draws this kind behind its item too, so the open bag stands out although its place is
    // filled.
    KIND_OPEN = 13,
    KEY_MAP_SIZE = 117,
    TRASH_TEXTURE = 122676,
};

// ---- the window ----

struct Inventory {
    // Bag number 0 to 4, or INV_BAG_NONE; it is tested against 4 before it serves as a child id.
    u32 open;
    HFrame frame;
};

Inventory* InvOf(const FrMsgRecord* r) { return (Inventory*)*r->param; }

// INV_BAG_NONE fails the range test, so callers may pass it without a check of their own.
bool BagExists(u32 bag) { return bag <= 4 && ItCliHasPlayerInventory() && ItCliGetBagItem(bag) != 0; }

// The parent writes its answer through the pointer; with no answer, open stays 0.
u32 AggregateOpen(HFrame frame) {
    u32 open = 0;
    FrNotifyParent(frame, 8, nullptr, &open);
    return open;
}

void Relayout(HFrame frame) {
    FrInvalidateLayout(frame);
    FrUpdateLayout(frame);
}

void Highlight(HFrame frame, u32 bag) {
    if (HFrame strip = FrGetChild(frame, CHILD_STRIP)) FrSendMsg(strip, 70, (void*)(uintptr_t)bag, nullptr);
}

// The open bag goes first, however the call ends. Asking for that same bag or for one that does
// not exist leaves none open, and the preference keeps the last bag opened.
void Toggle(Inventory* v, u32 b) {
    if (v->open <= 4)
        if (HFrame old = FrGetChild(v->frame, v->open)) FrDestroy(old);
    if (b == v->open || !BagExists(b)) {
        v->open = INV_BAG_NONE;
        Highlight(v->frame, INV_BAG_NONE);
        Relayout(v->frame);
        return;
    }
    // Set before the child is made: when a bag child sends code 6, OnChild destroys the bag
    // children other than open.
    v->open = b;
    Highlight(v->frame, b);
    Relayout(v->frame);
    // A bag hidden by the strip's hover path still has its frame, which is shown again instead of
    // being created twice.
    if (HFrame existing = FrGetChild(v->frame, b)) FrShow(existing, 1);
    else FrCreate(v->frame, 0x300, b, InvBagProc, b, nullptr);
    Relayout(v->frame);
    FrNotifyParent(v->frame, 6, (void*)(uintptr_t)b, nullptr);
    // Stored one higher because 0 means nothing remembered: bag 2 is kept as 3.
    PrSetNumber(PREF_OPEN_BAG, b + 1);
}

// Unlike Toggle, this leaves the bag alone when it is open already.
void Show(Inventory* v, u32 b) {
    if (b != v->open) Toggle(v, b);
}

void SelectAgent(Inventory* v, u32 agent) {
    if (HFrame pane = FrGetChild(v->frame, CHILD_EQUIPMENT)) FrSendMsg(pane, 70, (void*)(uintptr_t)agent, nullptr);
    if (!agent) {
        FrSetTitle(v->frame, TextFromId(849));
        return;
    }
    const wchar* name = ChCliAgentGetName(agent);
    FrSetTitle(v->frame, TextFormat(51772, (u32)TEXT_PARAM_CODED1, TextFromId(849), (u32)TEXT_PARAM_CODED1 + 1,
                                    name ? name : TextFromId(3), 0u));
}

void CreateWindow(Inventory* v) {
    FrSetMouseFlags(v->frame, 8, 0);
    // The strip has to exist before the first Show, which highlights one of its slots.
    FrCreate(v->frame, 0x300, CHILD_STRIP, InvBagsProc, 0, nullptr);
    FrCreate(v->frame, 0x300, CHILD_EQUIPMENT, InvEquipmentProc, 0, nullptr);
    FrCreate(v->frame, 0x300, CHILD_SEPARATOR, GmShellOr(GmShell().separator, FrDefProc), 0, nullptr);
    if (GmShell().posseRoster) FrCreate(v->frame, 0x300, CHILD_ROSTER, GmShell().posseRoster, 0, nullptr);
    const u32 stored = PrGetNumber(PREF_OPEN_BAG);
    const u32 remembered = stored ? stored - 1 : INV_BAG_NONE;
    const u32 aggregate = AggregateOpen(v->frame);
    // A stored 0 has become INV_BAG_NONE and opens nothing. Under an aggregate view bag 4 is asked
    // for, whatever was remembered.
    if (remembered <= 4 && !aggregate) Show(v, remembered);
    else if (aggregate) Show(v, 4);
    // Without a roster the player's own equipment is shown.
    u32 agent = ChCliGetPlayerAgentId();
    // The roster can replace the player's agent with its own choice through the out pointer.
    if (HFrame roster = FrGetChild(v->frame, CHILD_ROSTER)) FrSendMsg(roster, 70, nullptr, &agent);
    SelectAgent(v, agent);
    // Keys 178 to 181 open bags 0 to 3; bag 4 has no key.
    for (u32 key = KEY_BAG_FIRST; key <= KEY_BAG_FIRST + 3; key++) FrAddHotKey(v->frame, key, 4);
    FrRegisterNotice(v->frame, N_BAGS_SWAPPED);
    FrRegisterNotice(v->frame, N_BAG_REMOVED);
}

FrPlaceSize Place(HFrame child, u32 flags, FrRect* area) {
    FrPlaceSize s{};
    if (child) FrLayoutPlace(child, flags, area, &s);
    return s;
}

// Each child is fitted into the area the earlier ones left. The order and the gaps of 2, 5 and 8
// must match Measure, or the size asked for would not fit the contents.
void Arrange(Inventory* v, float w, float h) {
    FrRect area{0, 0, w, h};
    float column = 0;
    for (u32 id : {(u32)CHILD_STRIP, (u32)CHILD_EQUIPMENT, (u32)CHILD_SEPARATOR})
        if (HFrame c = FrGetChild(v->frame, id)) {
            FrSize s{};
            FrGetLayoutSize(&s, c, FrSize{w, h});
            column = std::max(column, s.w);
        }
    // Everything above the open bag keeps to the widest of the three children: at a width of 300
    // and a column of 252 it ends at 252. The roster's own width does not count.
    if (area.x1 - area.x0 > column) area.x1 = area.x0 + column;
    Place(FrGetChild(v->frame, CHILD_ROSTER), 274, &area);
    FrRectInset(0x10, &area, 2);
    Place(FrGetChild(v->frame, CHILD_SEPARATOR), 304, &area);
    Place(FrGetChild(v->frame, CHILD_EQUIPMENT), 304, &area);
    FrRectInset(0x10, &area, 5);
    Place(FrGetChild(v->frame, CHILD_STRIP), 304, &area);
    // The open bag may use the full window width again.
    area.x1 = w;
    if (v->open <= 4)
        if (HFrame bag = FrGetChild(v->frame, v->open)) {
            FrRectInset(0x10, &area, 8);
            Place(bag, 274, &area);
        }
}

void Measure(Inventory* v, const CtlMeasureMsg* m) {
    FrRect area{0, 0, m->w, m->h};
    FrSize run{0, 0};
    auto flow = [&](u32 id, u32 flags) {
        if (HFrame c = FrGetChild(v->frame, id)) {
            FrPlaceSize s{};
            FrLayoutFlowStep(c, flags, &area, &run, &s);
        }
    };
    flow(CHILD_ROSTER, 304);
    FrLayoutInsetStep(0x10, &area, 2.0f, &run);
    flow(CHILD_SEPARATOR, 304);
    flow(CHILD_EQUIPMENT, 304);
    FrLayoutInsetStep(0x10, &area, 5.0f, &run);
    flow(CHILD_STRIP, 304);
    // The gap of 8 is counted only when the bag's frame exists, as in Arrange.
    if (v->open <= 4 && FrGetChild(v->frame, v->open)) {
        FrLayoutInsetStep(0x10, &area, 8.0f, &run);
        flow(v->open, 276);
    }
    if (m->wanted) *m->wanted = run;
}

void OnChild(Inventory* v, const FrNotifyRecord* n) {
    const u32 bag = (u32)(uintptr_t)n->in;
    if (n->childId <= 4) {
        if (n->code == 6) {
            // Clears away bags that the hover path had hidden, once a bag child reports with code
            // 6.
            for (u32 id = 0; id <= 4; id++)
                if (id != v->open)
                    if (HFrame f = FrGetChild(v->frame, id)) FrDestroy(f);
        } else if (n->code == 7) {
            Relayout(v->frame);
        }
        return;
    }
    switch (n->childId) {
    case CHILD_STRIP:
        if (n->code == 6) {
            if (bag != 4) FrNotifyParent(v->frame, 7, nullptr, nullptr);
            Show(v, bag);
        } else if (n->code == 7) {
            if (bag == v->open || !BagExists(bag) || AggregateOpen(v->frame)) return;
            // Hidden, not destroyed: the slot where the drag began can lie in this bag, and
            // destroying it would take away the source of the drag.
            if (v->open <= 4)
                if (HFrame f = FrGetChild(v->frame, v->open)) FrShow(f, 0);
            // With no bag open, the Toggle inside Show finds nothing to destroy and leaves the
            // hidden frame alone.
            v->open = INV_BAG_NONE;
            Relayout(v->frame);
            Show(v, bag);
        }
        break;
    case CHILD_EQUIPMENT:
        if (n->code == 6) FrNotifyParent(v->frame, 9, nullptr, nullptr);
        else if (n->code == 7) FrNotifyParent(v->frame, 10, nullptr, nullptr);
        break;
    case CHILD_ROSTER:
        if (n->code == 6) SelectAgent(v, (u32)(uintptr_t)n->in);
        break;
    default: break;
    }
}

// Bag notices about another inventory must not change the player's strip or close the open bag, so
// window and strip both filter with this.
bool PlayerNotice(const void* in) {
    return in && ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent();
}

// ---- the bag strip ----

struct Strip {
    // Bag item in each place, 0 for none; DropOnBag reads it to tell a filled place from an empty
    // one.
    u32 bagItems[5];
    HFrame frame;
    // The place meant for a bag item that waits for its confirmation.
    u32 pending;
};

Strip* StripOf(const FrMsgRecord* r) { return (Strip*)*r->param; }

void RefreshStripSlot(Strip* s, u32 i) {
    HFrame slot = FrGetChild(s->frame, i);
    if (!slot) return;
    FrSendMsg(slot, 82, (void*)(uintptr_t)s->bagItems[i], nullptr);
    FrSendMsg(slot, 80, (void*)(uintptr_t)STRIP_OPTIONS, nullptr);
}

void KeyLabels(Strip* s) {
    // Zeroed, so entries that FrKeyMapGet leaves alone match no bag key.
    u32 map[KEY_MAP_SIZE] = {};
    FrKeyMapGet(KEY_MAP_SIZE, map);
    for (u32 i = 0; i < 4; i++) {
        u32 code = 0;
        // The map leads from key code to action, so it is searched in reverse: 179 found at index
        // 66 labels slot 1 with 66. A code of 0 means no key was found.
        for (u32 k = 0; k < KEY_MAP_SIZE && !code; k++)
            if (map[k] == KEY_BAG_FIRST + i) code = k;
        if (HFrame slot = FrGetChild(s->frame, i)) FrSendMsg(slot, 81, (void*)(uintptr_t)code, nullptr);
    }
    if (HFrame slot = FrGetChild(s->frame, 4)) FrSendMsg(slot, 81, nullptr, nullptr);
}

void CreateStrip(Strip* s) {
    static const wchar* const kNames[6] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5", u"Trash"};
    FrSetMouseFlags(s->frame, 0, 0xFFFFFFFF);
    for (u32 i = 0; i < 5; i++) FrCreate(s->frame, 0, i, InvSlotProc, 0, kNames[i]);
    FrCreate(s->frame, 0, CHILD_TRASH, InvTrashProc, 0, kNames[5]);
    FrApplyLayout(s->frame, u"Inventory-Bags");
    for (u32 i = 0; i < 5; i++) {
        s->bagItems[i] = ItCliHasPlayerInventory() ? ItCliGetBagItem(i) : 0;
        RefreshStripSlot(s, i);
        if (HFrame slot = FrGetChild(s->frame, i)) FrSendMsg(slot, 78, (void*)(uintptr_t)InvStripKind(i), nullptr);
    }
    KeyLabels(s);
    for (u32 code : {(u32)N_BAG_ADDED, (u32)N_BAGS_SWAPPED, (u32)N_BAG_REMOVED, (u32)FR_NOTICE_KEY_MAP})
        FrRegisterNotice(s->frame, code);
}

// The strip's own geometry where the forms give none: six cells in a row.
void ArrangeStrip(Strip* s) {
    // Cells start at 4 and step by 41: cell 5 begins at 209 and ends at 248, within the 252 by 56
    // that the measure message asks for.
    for (u32 i = 0; i <= CHILD_TRASH; i++)
        if (HFrame c = FrGetChild(s->frame, i)) FrSetRectAnchored(c, FrPoint{(float)i * 41 + 4, 4}, FrSize{39, 48});
}

// Sorts a drop on place t by what x is: a bag in use, a loose bag item, an equipped item, or
// another item.
void DropOnBag(Strip* s, u32 t, u32 x, u32 flag) {
    if (!ItCliItemIsComplete(x)) return;
    const u32 split = InvSplitFlag(x, flag);
    if (ItCliGetItemData(x)->type == 3) {
        u32 provided = INV_BAG_NONE, used = 0;
        ItCliItemGetBagInfo(x, &provided, &used);
        if (provided != INV_BAG_NONE) {
            // A bag with contents, or an empty target place, leads to a swap; an empty bag over a
            // filled place is packed into it. Bag 1 holding 5 items and dropped on filled place 2
            // trades places; holding none, it becomes an item in bag 2.
            if (used || !s->bagItems[t]) ItCliSwapBags((i32)provided, (i32)t);
            else ItCliMoveBagItem(x, (i32)t, INV_POSITION_ANY);
            return;
        }
        // From here on x is a bag item not in use: it moves into the bag at t, or takes the place
        // when that is empty.
        if (s->bagItems[t]) {
            InvPostMove(x, t, INV_POSITION_ANY, split);
        } else if (InvIsDeferred(x)) {
            // The confirmation takes a child id of its own: child 0 is the first bag slot.
            InvConfirm(s->frame, CHILD_STRIP_CONFIRM, x, 0, 3);
            // The confirmation brings back only the item, so the target place waits here.
            s->pending = t;
        } else {
            ItCliUseBagItem(x, (i32)t);
        }
        return;
    }
    const u32 slot = ItCliItemGetEquippedSlot(x);
    if (slot == ITCLI_SLOT_NONE) {
        InvPostMove(x, t, INV_POSITION_ANY, split);
        return;
    }
    // Unequipping needs the character, not the inventory, so the owner is translated first; 0
    // means there is none to take the item from.
    const u32 agent = GmItemInventoryToAgent(ItCliItemGetOwnerAgent(x));
    if (!agent) {
        LogPrintf(2, "%s: equipped item %u belongs to no character of the player", kSrc, x);
        return;
    }
    GmItemUnequipToBag(agent, slot, (i32)t, INV_POSITION_ANY);
}

void OnStripChild(Strip* s, const FrNotifyRecord* n) {
    if (n->childId == CHILD_STRIP_CONFIRM) {
        const u32 x = (u32)(uintptr_t)n->in;
        // The item may have gone while the confirmation was open, so it is tested again before
        // use.
        if (n->code == 6 && ItCliItemIsComplete(x) && s->pending <= 4) ItCliUseBagItem(x, (i32)s->pending);
        return;
    }
    if (n->childId > 4) return;
    const u32 i = n->childId;
    switch (n->code) {
    // Slot codes get new numbers for the window: a click, 7, becomes 6, and a hover, 9, becomes 7.
    // Both carry the place number instead of the slot's own data.
    case 7: FrNotifyParent(s->frame, 6, (void*)(uintptr_t)i, nullptr); break;
    case 9: FrNotifyParent(s->frame, 7, (void*)(uintptr_t)i, nullptr); break;
    case 10:
        if (const u32* w = (const u32*)n->in) DropOnBag(s, i, w[0], w[1]);
        break;
    default: break;
    }
}

void StripNotice(Strip* s, u32 code, const void* in) {
    if (!PlayerNotice(in)) return;
    // Word 1 is a place in all three notices. Word 2 is the item for an added bag and the second
    // place for a swap. Each place is checked against 4 before it indexes bagItems.
    const u32 a = InvWord(in, 1);
    switch (code) {
    case N_BAG_ADDED:
        if (a > 4) return;
        s->bagItems[a] = InvWord(in, 2);
        RefreshStripSlot(s, a);
        break;
    case N_BAGS_SWAPPED: {
        const u32 b = InvWord(in, 2);
        if (a > 4 || b > 4) return;
        std::swap(s->bagItems[a], s->bagItems[b]);
        RefreshStripSlot(s, a);
        RefreshStripSlot(s, b);
        break;
    }
    case N_BAG_REMOVED:
        if (a > 4) return;
        s->bagItems[a] = 0;
        RefreshStripSlot(s, a);
        break;
    default: break;
    }
}

// ---- the trash ----

bool TrashTakes(const FrDragMsg* d) {
    const u32 x = d->payload ? *(const u32*)d->payload : 0;
    if (!ItCliItemIsComplete(x)) return false;
    if (d->value == INV_DRAG_ITEM) return true;
    if (d->value != INV_DRAG_BAG) return false;
    u32 provided = INV_BAG_NONE, used = 0;
    ItCliItemGetBagInfo(x, &provided, &used);
    // A bag item not in use passes. A bag in use must be empty and must not be bag 0: bag 2 with 0
    // items passes, while bag 2 with 3 items or bag 0 does not.
    return provided == INV_BAG_NONE || (provided != 0 && used == 0);
}

void TrashDrop(HFrame trash, u32 x) {
    // One question at a time: a new drop replaces the box that is still open.
    if (HFrame old = FrGetChild(trash, 0)) FrDestroy(old);
    const CodedString* text = TextFormat(793, (u32)TEXT_PARAM_CODED1, ItCliItemGetName(x, 255, 0), 0u);
    FrProc box = GmShellOr(GmShell().messageBox, DlgMsgProc);
    HFrame f = FrCreate(trash, 0x289010, 0, box, (uintptr_t)text, nullptr);
    if (!f) return;
    GmViewPushDialogProc(f, 0);
    FrSendMsg(f, 77, (void*)TextFromId(23), nullptr);
    FrSendMsg(f, 73, (void*)TextFromId(24), nullptr);
    // The item travels with the box and is read back from it when the answer comes.
    FrSetUserData(f, x);
}

}  // namespace

u32 InvStripKind(u32 slot) {
    static const u32 kKinds[5] = {10, 12, 11, 11, 12};
    // A number past 4 gets 15, the kind for which a slot draws no background.
    return slot < 5 ? kKinds[slot] : 15;
}

u32 InvWindowProc(const FrMsgRecord* r, void* in, void* out) {
    Inventory* v = InvOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        v = (Inventory*)MemAlloc(sizeof(Inventory), MEM_FLAG_ZERO, kSrc, ED_LINE(300));
        // Zeroed memory would read as bag 0 being open, so this has to be set before CreateWindow
        // runs.
        v->open = INV_BAG_NONE;
        v->frame = r->frame;
        *r->param = (uintptr_t)v;
        CreateWindow(v);
        return 1;
    case FR_MSG_DESTROY:
        if (v) {
            MemFree(v);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_KEY_DOWN:
        if (const u32* key = (const u32*)in; v && key && key[0] >= KEY_BAG_FIRST && key[0] <= KEY_BAG_FIRST + 3) {
            const u32 bag = key[0] - KEY_BAG_FIRST;
            // The key counts as handled even when there is no such bag.
            if (!BagExists(bag)) return 1;
            FrNotifyParent(r->frame, 7, nullptr, nullptr);
            Show(v, bag);
            return 1;
        }
        return 0;
    case 40:
        // Gold from storage is taken (the storage window withdraws it) while some can move.
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->value == INV_DRAG_STORAGE_GOLD && d->accepted)
            *(i32*)d->accepted = GmGoldMaxWithdraw() ? (i32)INV_ACCEPT_WINDOW : 0;
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; v && n && n->frame != r->frame) OnChild(v, n);
        return 1;
    case FR_MSG_ARRANGE:
        if (v && in) Arrange(v, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (v && in) Measure(v, (const CtlMeasureMsg*)in);
        return 1;
    case 70:
        // Swaps the open bag for bag 4 but keeps the old one remembered. With bag 1 open, opening
        // bag 4 stores 5, and the last line writes 2 back; message 71 can then show bag 1 again.
        if (v && v->open <= 4 && v->open != 4) {
            const u32 remembered = v->open;
            Toggle(v, remembered);
            Show(v, 4);
            PrSetNumber(PREF_OPEN_BAG, remembered + 1);
        }
        return 1;
    case 71:
        if (v) {
            const u32 stored = PrGetNumber(PREF_OPEN_BAG);
            if (stored && stored - 1 <= 4) Show(v, stored - 1);
        }
        return 1;
    case 72:
        // Message 72 opens the given bag and 73 toggles it; both do nothing while the parent
        // reports an aggregate view.
        if (v && !AggregateOpen(r->frame)) Show(v, (u32)(uintptr_t)in);
        return 1;
    case 73:
        if (v && !AggregateOpen(r->frame)) Toggle(v, (u32)(uintptr_t)in);
        return 1;
    case N_BAGS_SWAPPED:
        // After a swap the open number stands for another bag, so passing it to Toggle closes the
        // view.
        if (v && PlayerNotice(in) && (InvWord(in, 1) == v->open || InvWord(in, 2) == v->open) && v->open <= 4)
            Toggle(v, v->open);
        return 1;
    case N_BAG_REMOVED:
        if (v && PlayerNotice(in) && InvWord(in, 1) == v->open && v->open <= 4) Toggle(v, v->open);
        return 1;
    default: break;
    }
    return 0;
}

u32 InvBagsProc(const FrMsgRecord* r, void* in, void* out) {
    Strip* s = StripOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        s = (Strip*)MemAlloc(sizeof(Strip), MEM_FLAG_ZERO, kSrc, ED_LINE(360));
        s->frame = r->frame;
        *r->param = (uintptr_t)s;
        CreateStrip(s);
        return 1;
    case FR_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; s && n && n->frame != r->frame) {
            OnStripChild(s, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        // The form's layout comes first; the fixed row of cells is used only when it cannot be
        // applied.
        if (s && !FrApplyLayout(r->frame, u"Inventory-Bags")) ArrangeStrip(s);
        break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{6 * 41 + 6, 56};
            return 1;
        }
        break;
    case FR_NOTICE_KEY_MAP:
        if (s) KeyLabels(s);
        break;
    case 70:
        // The bag in the message gets the open kind and the others their resting kind, so
        // INV_BAG_NONE, which matches no place, resets the whole strip.
        if (s)
            for (u32 i = 0; i < 5; i++)
                if (HFrame slot = FrGetChild(r->frame, i))
                    FrSendMsg(slot, 78, (void*)(uintptr_t)(i == (u32)(uintptr_t)in ? KIND_OPEN : InvStripKind(i)),
                              nullptr);
        return 1;
    case N_BAG_ADDED:
    case N_BAGS_SWAPPED:
    case N_BAG_REMOVED:
        if (s) StripNotice(s, r->message, in);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 InvTrashProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE:
        *r->param = (uintptr_t)r->frame;
        FrSetMouseFlags(r->frame, 8, 0);
        return 1;
    case FR_MSG_DESTROY: *r->param = 0; return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && (d->layers & 0x20)) {
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {32, 32}, origin[2] = {0, 0};
            // On layer 5, the layer whose draw flag (0x20) asks for it: the caret's layer 7 would
            // show it only in the focused trash's blink.
            FrAddTexture(r->frame, rect, InvFileName(TRASH_TEXTURE).name, size, origin, size, 7, 0, 5, nullptr);
        }
        break;
    case 40:
        // A refused drag is answered too, with 0, so no earlier value stays in place.
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->accepted) {
            *(i32*)d->accepted = TrashTakes(d) ? (i32)INV_ACCEPT_DESTROY : 0;
            return 1;
        }
        break;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && (d->value == INV_DRAG_ITEM || d->value == INV_DRAG_BAG)) {
            const u32 x = d->payload ? *(const u32*)d->payload : 0;
            // Asked again on release, since the item or the bag's contents may have changed after
            // the last query.
            if (TrashTakes(d)) TrashDrop(r->frame, x);
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != r->frame && n->childId == 0) {
            // Only code 10 destroys; other answers leave the item alone. It may be gone by then,
            // so its existence is tested first.
            if (n->code == 10) {
                const u32 x = (u32)FrGetUserData(n->frame);
                if (ItCliItemExists(x)) ItCliDestroyItem(x);
            }
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}
