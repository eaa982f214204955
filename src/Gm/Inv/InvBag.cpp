// The bag control: one item slot per position of one of the player's bags, laid out in a grid,
// kept current from the item client's notices; it turns its slots' gestures into moves, equips
// and item uses.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Text/ConstKey.h"
#include "TrdCli/TrdCli.h"

namespace {

// Runs one bag as a grid of slot children. ReadItems copies the bag's item ids into a list,
// MakeSlots creates a child for each position, and RefreshSlot pushes one entry to its slot; the
// notices update the list first and the slots after it. Slot gestures arrive through OnNotify and
// OnSlot, which hand them to the item client, post a notice or start a held drag. The column, size
// and cell functions are shared by measuring and arranging, so both see the same grid.
const char kSrc[] = "InvBag";

enum : u32 {
    N_BAG_RESET = 0x100000E1,
    N_BAGS_SWAPPED = 0x100000E2,
    N_BAG_REMOVED = 0x100000E3,
    N_BAG_RESIZED = 0x100000E4,
    N_ITEM_PLACED = 0x100000EB,
    N_ITEM_TAKEN = 0x100000EE,
    N_OFFERED = 0x10000101,
    N_WITHDRAWN = 0x10000102,
    N_ITEM_CHANGED = 0x10000103,
    N_PREFERENCE = 0x1000013E,
    N_EQUIP_AGENT = 0x1000019B,
    N_EQUIP = 0x1000019C,
    CHILD_USE = 0,
    CHILD_BAG_EQUIP = 1,
    FIRST_SLOT = 2,
    STYLE_NO_PANEL = 0x1000,
    STYLE_WIDE = 0x2000,
    STYLE_STACKED = 0x4000,
    KEY_BAG_FIRST = 178,
    SOUND_DYE = 91633,
    SOUND_KIT = 91621,
};

// The index in items is the slot position and 0 marks an empty position. The child id of a slot is
// its position plus FIRST_SLOT, as ids 0 and 1 belong to the confirmation dialogs.
struct Bag {
    u32 bag;
    HFrame frame;
    Array<u32> items;
};

Bag* Of(const FrMsgRecord* r) { return (Bag*)*r->param; }
bool Known(u32 item) { return item && ItCliItemIsComplete(item); }

HFrame SlotAt(const Bag* b, u32 p) { return FrGetChild(b->frame, p + FIRST_SLOT); }

void ReadItems(Bag* b) {
    b->items.Reserve(0, 0);
    if (ItCliHasPlayerInventory()) ItCliInvGetBagItems(b->bag, &b->items);
}

void RefreshSlot(Bag* b, u32 p) {
    HFrame slot = SlotAt(b, p);
    if (!slot || p >= b->items.count) return;
    const u32 item = b->items.data[p];
    FrSendMsg(slot, 82, (void*)(uintptr_t)item, nullptr);
    // No item of the item client is marked: every slot takes the plain options.
    u32 options = 0xA05;
    // A deferred item adds one bit to the plain options: 0xA05 becomes 0xA45.
    if (InvIsDeferred(item)) options |= 0x40;
    FrSendMsg(slot, 80, (void*)(uintptr_t)options, nullptr);
}

// Items may already be on offer when the control is created, and the offer notices tell only of
// later changes, so the current offer is read once here.
void DimOffered(Bag* b) {
    u32 gold = 0, count = 0;
    const TrdCliItem* offered = nullptr;
    TrdCliGetOwnOffer(&gold, &count, &offered);
    for (u32 i = 0; i < count && offered; i++)
        for (u32 p = 0; p < b->items.count; p++)
            if (b->items.data[p] && b->items.data[p] == offered[i].itemId)
                FrSendMsg(SlotAt(b, p), 83, (void*)(uintptr_t)1, nullptr);
}

void MakeSlots(Bag* b) {
    for (u32 p = 0; p < b->items.count; p++) {
        FrCreate(b->frame, 0, p + FIRST_SLOT, InvSlotProc, 0, nullptr);
        RefreshSlot(b, p);
    }
}

void Title(Bag* b) {
    // Only bags 0 to 4 get a title and a key. The key entries follow the bag number, so bag 2
    // looks up entry 180.
    if (b->bag > 4 || !ItCliHasPlayerInventory()) return;
    const u32 provider = ItCliGetBagItem(b->bag);
    if (Known(provider)) FrSetTitle(b->frame, ItCliItemGetName(provider, 2, 0));
    u32 index = 0, key = 0;
    if (FrKeyMapFind(b->bag + KEY_BAG_FIRST, &index, &key)) FrSetTitleKey(b->frame, ConstKeyGetName(key));
}

// Whether a bag notice names this control's bag of the player's own inventory.
bool Mine(const Bag* b, const void* in, u32 bagWord) { return InvIsOwnBagNotice(b->bag, in, bagWord); }

// The old slots go before ReadItems, because the old item count tells which children exist. The
// parent is notified last, since it may destroy this control in answer.
void Rebuild(Bag* b) {
    for (u32 p = 0; p < b->items.count; p++)
        if (HFrame slot = SlotAt(b, p)) FrDestroy(slot);
    ReadItems(b);
    MakeSlots(b);
    FrInvalidateLayout(b->frame);
    FrUpdateLayout(b->frame);
    FrNotifyParent(b->frame, 7, nullptr, nullptr);
}

void PositionNotice(Bag* b, const void* in, bool placed) {
    u32 p = 0;
    // The position is checked against the item count before it is used as an index.
    if (!Mine(b, in, 2) || !InvNoticePosition(kSrc, b->bag, b->items.count, in, &p)) return;
    b->items.data[p] = placed ? InvWord(in, 1) : 0;
    RefreshSlot(b, p);
}

// A file of 0 starts the drag without a texture. The texture is tinted only on request and only if
// the item's colour is not plain.
void HeldDrag(HFrame slot, u32 kind, u32 file, u32 flags, bool tint, u32 item) {
    HGrTexture texture = file ? GrTextureLoad(InvFileName(file).name, flags) : nullptr;
    if (texture && tint) {
        u32 extra = 0;
        const u32 colour = ItCliItemGetColor(item, &extra);
        const u32 itemFlags = ItCliGetItemData(item)->flags;
        if (!ConstItemColorIsPlain(colour, itemFlags)) {
            ConstColorTransform t{};
            ConstItemColorGet(colour, itemFlags, 0, &t);
            GrTextureAdjustColor(texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
        }
    }
    const InvHeldDrag held = {kind, texture};
    FrSendMsg(slot, 77, (void*)&held, nullptr);
    // This closes the local handle as soon as the message returns, so a slot that needs the
    // texture longer must take its own hold during message 77.
    HandleCloseSafe(texture);
}

// Uses item x of the bag (found from the last position backwards) by its type.
void UseItem(Bag* b, u32 x) {
    if (!Known(x)) EdAssertFail("item", kSrc, ED_LINE(200));
    // p stays one past the position it tests, so 0 means the item is no longer in the bag and
    // nothing happens.
    u32 p = b->items.count;
    while (p && b->items.data[p - 1] != x) p--;
    if (!p) return;
    HFrame slot = SlotAt(b, p - 1);
    if (!slot) return;
    // Some types are activated at once, while others become a held drag that still needs a target.
    // Types not listed do nothing.
    switch (ItCliGetItemData(x)->type) {
    case 8: HeldDrag(slot, INV_DRAG_UPGRADE, 111825, 4, false, x); break;
    case 9:
    case 31:
    case 33:
    case 34:
    case 43: ItCliActivateItem(x); break;
    case 10:
        HeldDrag(slot, INV_DRAG_DYE, 9079, 68, true, x);
        GmShellPlaySound(SOUND_DYE);
        break;
    case 21: HeldDrag(slot, INV_DRAG_HELD_ITEM, 9079, 4, false, x); break;
    case 29:
        // Usages 7 and 10 return directly and so skip the kit sound below.
        switch (ItCliItemGetUsage(x)) {
        case 10: LogPrintf(2, "InvBag: kit %u without a kit kind dropped", x); return;
        case 1: HeldDrag(slot, INV_DRAG_KIT, 152353, 4, false, x); break;
        case 2:
        case 3:
        case 6: HeldDrag(slot, INV_DRAG_SALVAGE, 0, 0, false, x); break;
        case 7: ItCliActivateItem(x); return;
        default: HeldDrag(slot, INV_DRAG_KIT, 111825, 4, false, x); break;
        }
        GmShellPlaySound(SOUND_KIT);
        break;
    default: break;
    }
}

void OnSlot(Bag* b, u32 p, const FrNotifyRecord* n) {
    switch (n->code) {
    case 6:
        // A second word above 17 is replaced by 0 before it reaches the item client.
        if (const u32* w = (const u32*)n->in; w && Known(w[0]))
            ItCliItemActionTo(w[0], w[1] <= 17 ? w[1] : 0, (i32)b->bag, p);
        break;
    case 8:
        if (p < b->items.count && b->items.data[p]) {
            const u32 x = b->items.data[p];
            if (!Known(x)) break;
            // The order of the tests decides: the use flag comes first, then equipping, then the
            // bag type. An item that is both usable and equippable is therefore used.
            if (ItCliGetItemData(x)->flags & 0x1000000) {
                // A deferred item is not used yet. InvConfirm opens a child whose code 6 comes
                // back through OnNotify, which carries out the use.
                if (InvIsDeferred(x)) InvConfirm(b->frame, CHILD_USE, x, 0, 6);
                else UseItem(b, x);
            } else if (ItCliItemCanEquip(x)) {
                u32 agent = ChCliGetPlayerAgentId();
                FrPostNotice(N_EQUIP_AGENT, nullptr, &agent);
                u32 words[2] = {x, agent};
                FrPostNotice(N_EQUIP, words, nullptr);
            } else if (ItCliGetItemData(x)->type == 3) {
                u32 provided = INV_BAG_NONE, used = 0;
                ItCliItemGetBagInfo(x, &provided, &used);
                // A bag item that already provides a bag is left alone.
                if (provided != INV_BAG_NONE) break;
                if (InvIsDeferred(x)) InvConfirm(b->frame, CHILD_BAG_EQUIP, x, 0, 3);
                else ItCliUseBagItem(x, -1);
            }
        }
        break;
    case 10:
        if (const u32* w = (const u32*)n->in; w && Known(w[0])) InvPostMove(w[0], b->bag, p, InvSplitFlag(w[0], w[1]));
        break;
    case 12: FrNotifyParent(b->frame, 6, nullptr, nullptr); break;
    default: break;
    }
}

void OnNotify(Bag* b, const FrNotifyRecord* n) {
    const u32 item = (u32)(uintptr_t)n->in;
    if (n->childId == CHILD_USE && n->code == 6) {
        // The item may have gone or changed while the question was open, so the checks are made
        // again before acting.
        if (!Known(item)) return;
        ItCliUseItem(item);
        UseItem(b, item);
        return;
    }
    if (n->childId == CHILD_BAG_EQUIP && n->code == 6) {
        if (!Known(item) || ItCliGetItemData(item)->type != 3) return;
        u32 provided = INV_BAG_NONE, used = 0;
        ItCliItemGetBagInfo(item, &provided, &used);
        if (provided == INV_BAG_NONE) ItCliUseBagItem(item, -1);
        return;
    }
    if (n->childId >= FIRST_SLOT) OnSlot(b, n->childId - FIRST_SLOT, n);
}

// Adds up the slots of all lower-numbered bags. The stacked grid uses the sum to find the column
// where this bag carries on.
u32 Preceding(u32 bag) {
    u32 sum = 0;
    for (u32 i = 0; i < bag && i < ITCLI_BAG_PLACES; i++) sum += ItCliGetBagSlotCount(i);
    return sum;
}

// Measuring and arranging derive columns and first column alike. When measuring, measured must be
// non-null; when arranging it is not used.
void Grid(Bag* b, u32 style, float w, float h, bool arrange, FrSize* measured) {
    const u32 n = InvBagColumns(style, w);
    const u32 first = InvBagFirstColumn(style, ItCliHasPlayerInventory() ? Preceding(b->bag) : 0, n);
    if (!arrange) {
        *measured = InvBagMeasure(style, b->items.count, n, first);
        return;
    }
    for (u32 p = 0; p < b->items.count; p++)
        if (HFrame slot = SlotAt(b, p)) {
            const FrPoint at = InvBagCell(style, p, n, first, h);
            FrSetRectAnchored(slot, at, FrSize{39, 48});
        }
}

}  // namespace

u32 InvBagColumns(u32 style, float width) {
    if (!(style & STYLE_WIDE)) return 5;
    // The factor is 1/41, one column's width. A width of 300 gives 7 columns; a width of 100 gives
    // 2, which is raised to the minimum of 5.
    const u32 n = width > 0 ? (u32)(width * 0.024390243f) : 0;
    return n < 5 ? 5 : n;
}

// With 20 slots before it and 7 columns, a stacked bag starts in column 6. Zero columns give 0,
// which avoids a division by zero.
u32 InvBagFirstColumn(u32 style, u32 preceding, u32 columns) {
    return (style & STYLE_STACKED) && columns ? preceding % columns : 0;
}

FrSize InvBagMeasure(u32 style, u32 count, u32 columns, u32 first) {
    // Slots that fill up the previous bag's last row are not counted. With 10 slots, 7 columns and
    // first column 6, one slot goes there and 9 remain, which makes 2 rows and a stacked height of
    // 100.
    const i32 rest = (i32)count - (first ? (i32)(columns - first) : 0);
    const u32 rows = rest > 0 ? ((u32)rest + columns - 1) / columns : 0;
    float h = (float)rows * 50 + ((style & STYLE_STACKED) ? 0.0f : 6.0f);
    // A bag with no rows of its own reports 1 instead of 0, the value ArrangeBags looks for in the
    // stacked grid.
    if (!rows) h = 1;
    return FrSize{(float)columns * 41 + 6, h};
}

FrPoint InvBagCell(u32 style, u32 position, u32 columns, u32 first, float height) {
    const float margin = (style & STYLE_STACKED) ? (first ? 0.0f : 2.0f) : 4.0f;
    // With a first column set, row 0 lies above this frame, in the previous bag's last row. At
    // height 100, 7 columns and first column 6, position 0 is at x 250 and y 100, and position 1
    // is at x 4 and y 50.
    const float top = first ? height - margin : height - margin - 48;
    u32 row = 0, column = 0;
    if (first && position < columns - first) {
        column = first + position;
    } else {
        const u32 q = position - (first ? columns - first : 0);
        row = q / columns + (first ? 1 : 0);
        column = q % columns;
    }
    return FrPoint{(float)column * 41 + 4, top - (float)row * 50};
}

u32 InvBagProc(const FrMsgRecord* r, void* in, void* out) {
    Bag* b = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        b = (Bag*)MemAlloc(sizeof(Bag), MEM_FLAG_ZERO, kSrc, ED_LINE(250));
        new (b) Bag{};
        b->frame = r->frame;
        b->bag = in ? (u32) * (const uintptr_t*)in : 0;
        *r->param = (uintptr_t)b;
        // A number outside the inventory's bags is logged and replaced by INV_BAG_NONE, and
        // creation goes on.
        if (b->bag >= ITCLI_BAG_PLACES) {
            LogPrintf(2, "InvBag: bag %u is no bag of an inventory", b->bag);
            b->bag = INV_BAG_NONE;
        }
        ReadItems(b);
        MakeSlots(b);
        Title(b);
        static const u32 kNotices[] = {N_BAG_RESIZED, N_ITEM_PLACED,  N_ITEM_TAKEN, N_ITEM_CHANGED,
                                       N_OFFERED,     N_WITHDRAWN,    N_PREFERENCE, FR_NOTICE_KEY_MAP,
                                       N_BAG_RESET,   N_BAGS_SWAPPED, N_BAG_REMOVED};
        for (u32 code : kNotices) FrRegisterNotice(r->frame, code);
        // This has to follow MakeSlots, because it sends its marks to the slot children.
        DimOffered(b);
        if (!(r->style & STYLE_NO_PANEL) && GmShell().bagPanel) FrPushProc(r->frame, GmShell().bagPanel, 0);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (b) {
            b->~Bag();
            MemFree(b);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && (d->layers & 0x20) && !(r->style & STYLE_STACKED))
            InvDrawBagBackground(r->frame, d);
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; b && n && n->frame != r->frame) {
            OnNotify(b, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (b && in) Grid(b, r->style, ((const float*)in)[0], ((const float*)in)[1], true, nullptr);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; b && m && m->wanted)
            Grid(b, r->style, m->w, m->h, false, m->wanted);
        return 1;
    case FR_NOTICE_KEY_MAP:
        // The break lets the default handler see the key map notice as well.
        if (b) Title(b);
        break;
    case 70:
        if (const u32* w = (const u32*)in; b && w && Known(w[0]))
            InvPostMove(w[0], b->bag, INV_POSITION_ANY, InvSplitFlag(w[0], w[1]));
        return 1;
    case N_BAG_RESET:
        // A reset keeps the slot children and only refreshes their contents. A resize makes them
        // anew.
        if (b && Mine(b, in, 1)) {
            ReadItems(b);
            for (u32 p = 0; p < b->items.count; p++) RefreshSlot(b, p);
        }
        return 1;
    case N_BAGS_SWAPPED:
        // Either of the two bags may be this one. The control destroys itself, leaving its owner
        // to create a new one.
        if (b && in && ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent() &&
            (InvWord(in, 1) == b->bag || InvWord(in, 2) == b->bag))
            FrDestroy(r->frame);
        return 1;
    case N_BAG_REMOVED:
        if (b && Mine(b, in, 1)) FrDestroy(r->frame);
        return 1;
    case N_BAG_RESIZED:
        if (b && Mine(b, in, 1)) Rebuild(b);
        return 1;
    case N_ITEM_PLACED:
    case N_ITEM_TAKEN:
        if (b) PositionNotice(b, in, r->message == N_ITEM_PLACED);
        return 1;
    case N_OFFERED:
    case N_WITHDRAWN:
        if (b && in)
            for (u32 p = 0; p < b->items.count; p++)
                if (b->items.data[p] && b->items.data[p] == InvWord(in, 0))
                    FrSendMsg(SlotAt(b, p), 83, (void*)(uintptr_t)(r->message == N_OFFERED ? 1 : 0), nullptr);
        return 1;
    case N_ITEM_CHANGED:
        if (b && in) {
            const u32 item = InvWord(in, 0);
            // The list is read again before the search, so the comparison uses the bag's current
            // items.
            ReadItems(b);
            for (u32 p = 0; p < b->items.count; p++)
                if (b->items.data[p] == item) RefreshSlot(b, p);
        }
        return 1;
    case N_PREFERENCE:
        // For this preference the items stay the same, so clearing the slots' layers is enough and
        // no list is read.
        if (b && InvWord(in, 0) == 88)
            for (u32 p = 0; p < b->items.count; p++)
                if (HFrame slot = SlotAt(b, p)) FrClearLayers(slot, 0xFFFFFFFF);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
