// The item slot: one bag position, strip slot or equipment slot. It shows its item over a
// background cell, lifts the item into a drag, answers every drag of the inventory with an
// accept value, reports moves and equips to its parent, and sends the item-on-item requests
// (upgrade, dye, kit, salvage kit) itself.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"

namespace {

// Runs one inventory cell on top of the item image control. Messages set item, kind, mask and
// options, and a change that shows ends in Refresh, which recomputes the state bits. A press that
// moves far enough lifts the item and starts a drag. The slot under the pointer answers the accept
// query, reports a hover after a delay and acts on the drop, through its parent or by a request,
// with a confirmation first for deferred targets. The source slot sets the cursor and ends the
// lifted look. All slots share one counted background sheet.
const char kSrc[] = "InvSlot";

enum : u32 {
    NOTICE_ITEM_TAKEN = 0x100000EE,
    NOTICE_REDRAW = 0x10000171,
    NOTICE_DYE = 0x1000018F,
    NOTICE_SALVAGE = 0x100000FF,
    NOTICE_UPGRADE = 0x100001A0,
    // The kind of a new slot; neither ComputeState nor the draw case gives it a background cell.
    KIND_NONE = 15,
    CURSOR_HAND = 134684,
    CURSOR_REFUSED = 89820,
    SOUND_DYE = 91632,
    SOUND_USE = 91622,
    SOUND_APPLY = 144762,
    // Child ids of the three confirmations; OnChild reads the id to know which request was
    // confirmed.
    CHILD_SALVAGE = 1,
    CHILD_USE = 2,
    CHILD_DYE = 3,
    // Bits of Slot::press. PRESSED alone can still become a click or a drag; DRAGGING rules out a
    // click on release and a second start.
    PRESSED = 1,
    DRAGGING = 2,
};

// Zeroed on create, kept in the frame's param and freed on destroy. An item of 0 means the slot is
// empty.
struct Slot {
    u32 kind;
    float pressX, pressY;
    // Owned by the slot: duplicated in message 77, closed when the drag ends or the slot is
    // destroyed.
    HGrTexture dragImage;
    // Equipment slot bits served here; EquipsHere needs an overlap with the item's own mask, so 0
    // equips nothing.
    u32 mask;
    HFrame frame;
    u32 item;
    u32 options;
    u32 press;
    u32 highlight;
    u32 dimmed;
    // Item that the last accept query considered for a move here, or 0. The hover timer reads it.
    u32 candidate;
    u32 state;
};

// slots counts the live slot frames; list is the sheet loaded for the first of them.
struct ImageList {
    u32 slots = 0;
    HFrameImageList list = nullptr;
};
ImageList g_images;

Slot* Of(const FrMsgRecord* r) { return (Slot*)*r->param; }

// An item the slot may read: in use with its details.
bool Known(u32 item) { return item && ItCliItemIsComplete(item); }

// An item that is not known reads as type 46 and as no flag bits, so callers may test either
// without looking first.
u32 Type(u32 item) { return Known(item) ? ItCliGetItemData(item)->type : 46u; }
u32 Flags(u32 item) { return Known(item) ? ItCliGetItemData(item)->flags : 0u; }

// The bag an item provides, INV_BAG_NONE for none.
u32 Provides(u32 item, u32* used = nullptr) {
    // These start values are the answer for an item that provides no bag or is not known.
    u32 place = INV_BAG_NONE, count = 0;
    if (Known(item)) ItCliItemGetBagInfo(item, &place, &count);
    if (used) *used = count;
    return place;
}

bool CanEquip(u32 item) { return Known(item) && ItCliItemCanEquip(item); }

// Accept and Drop both ask here, so the answer during the drag and the action on release follow
// one rule.
bool EquipsHere(const Slot* s, u32 x) {
    return CanEquip(x) && (ItCliItemGetEquipSlotMask(x) & s->mask) && !(s->options & INV_SLOT_LOCKED);
}

// Option bits move to other places in the state: 0x20 and 0x40 become 0x40 and 0x80, so together
// they add 0xC0. The low bits are set only while 0x1000, for lifted or dimmed, is clear.
u32 ComputeState(const Slot* s) {
    const u32 o = s->options;
    u32 st = 0;
    if (o & 0x800) st |= 0x20;
    if (o & 0x20) st |= 0x40;
    if (o & 0x40) st |= 0x80;
    if (o & 0x80) st |= 0x100;
    if (s->highlight || (o & 0x400)) st |= 0x800;
    if ((o & INV_SLOT_LIFTED) || s->dimmed) st |= 0x1000;
    // Kinds 13 and 16 show their cell behind an item too, the others only in an empty slot. The
    // draw case tests the same conditions, so the two must change together.
    if (!(st & 0x1000)) {
        if (o & INV_SLOT_SPECIAL) st |= 6;
        else if (s->kind == 13 || s->kind == 16) st |= 3;
        else if (!s->item && s->kind != KIND_NONE) st |= 1;
    }
    return st;
}

// Needed after a change of item, kind, options, highlight or dimmed, or the image keeps its old
// look.
void Refresh(Slot* s) {
    s->state = ComputeState(s);
    FrSendMsg(s->frame, 73, (void*)(uintptr_t)s->state, nullptr);
    FrClearModels(s->frame);
}

void RefreshCursor(Slot* s) {
    if (s->item) FrSetCursorImage(s->frame, InvFileName(CURSOR_HAND).name, FrPoint{7, 14});
    else FrResetCursor(s->frame);
}

// Only a count rising from 0 loads the sheet. Cells of 52 by 64 in 260 by 256 make 5 columns and 4
// rows, 20 cells.
void LoadImages() {
    if (g_images.slots++ || g_images.list) return;
    const u32 cell[2] = {52, 64}, size[2] = {260, 256};
    g_images.list = FrImageListLoad(19, 7, 0, cell, size, InvFileName(InvSlotSheetFile()).name, 20);
}

// Pairs with LoadImages, once per created slot. The test for 0 keeps the unsigned count from
// wrapping, and the null list lets a later first slot load again.
void ReleaseImages() {
    if (!g_images.slots || --g_images.slots) return;
    HandleCloseSafe(g_images.list);
    g_images.list = nullptr;
}

FrPoint ToParent(HFrame f, float x, float y) {
    FrPoint p{};
    FrMapPoint(&p, f, FrPoint{x, y}, FrGetParent(f));
    return p;
}

// The accept value of a drag over the slot; the drop candidate is set for a move.
u32 Accept(Slot* s, u32 kind, u32 x) {
    const u32 S = s->item;
    // Cleared on each query, so an item refused early leaves no candidate of an earlier drag to
    // the timer.
    s->candidate = 0;
    if (kind == INV_DRAG_PAGE) return S ? 0 : (u32)INV_ACCEPT_MOVE;
    // A slot that shows a bag in use takes the drags of items on items without effect; moves
    // and equips may still answer otherwise.
    const bool inUse = Provides(S) != INV_BAG_NONE;
    // The answer when an item or bag drag is not taken for itself: ABSORB over a bag in use, which
    // makes Drop do nothing, else 0.
    u32 base = 0;
    switch (kind) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG: base = inUse ? (u32)INV_ACCEPT_ABSORB : 0; break;
    case INV_DRAG_UPGRADE:
    case INV_DRAG_DYE:
    case INV_DRAG_KIT:
    case INV_DRAG_SALVAGE:
        if (inUse) return INV_ACCEPT_ABSORB;
        break;
    default: return 0;
    }
    if (!Known(x)) return base;
    // Bag 4 takes just items that can be equipped.
    const bool bag4 = Provides(S) == 4;
    switch (kind) {
    case INV_DRAG_ITEM:
        // Equipping is tested before moving, so a slot that could do both equips.
        if (EquipsHere(s, x)) return INV_ACCEPT_EQUIP;
        if (!(s->options & INV_SLOT_ITEMS)) return base;
        if (x == S) return 0;
        if (S && (s->options & INV_SLOT_NO_EQUIPPED) && ItCliItemGetEquippedSlot(x) != ITCLI_SLOT_NONE) return 0;
        // Set before the bag 4 test: even when the answer is 0, the hover timer needs the item to
        // know that this bag must not open.
        s->candidate = x;
        return bag4 && !CanEquip(x) ? 0 : (u32)INV_ACCEPT_MOVE;
    case INV_DRAG_BAG: {
        if (x == S) return 0;
        u32 used = 0;
        Provides(x, &used);
        // An empty bag needs EMPTY_BAGS and one with contents FULL_BAGS; with EMPTY_BAGS alone, a
        // bag holding 3 items gets base.
        if (!(((s->options & INV_SLOT_EMPTY_BAGS) && !used) || ((s->options & INV_SLOT_FULL_BAGS) && used)))
            return base;
        s->candidate = x;
        return bag4 && !CanEquip(x) ? 0 : (u32)INV_ACCEPT_MOVE;
    }
    case INV_DRAG_UPGRADE:
        if (!Known(S) || S == x || !ItCliItemCanApplyUpgrade(S, x)) return 0;
        // A component flagged 0x4000000 needs a target flagged 0x8000000 as well; without that
        // flag ItCliItemCanApplyUpgrade has decided.
        return !(Flags(x) & 0x4000000) || (Flags(S) & 0x8000000) ? (u32)INV_ACCEPT_APPLY : 0;
    case INV_DRAG_DYE: {
        // The dye window's rule: not flagged 0x200, not a dye, in the player's own inventory.
        const bool dyeable = Known(S) && !(Flags(S) & 0x200) && Type(S) != 10 && ItCliHasPlayerInventory() &&
                             ItCliItemGetOwnerAgent(S) == ItCliGetInventoryAgent();
        return dyeable ? (u32)INV_ACCEPT_DYE : 0;
    }
    case INV_DRAG_KIT: return Known(S) && S != x ? (u32)INV_ACCEPT_USE : 0;
    case INV_DRAG_SALVAGE: {
        if (!Known(S) || !Known(x) || S == x) return 0;
        const u32 k = ItCliItemGetUsage(x), F = Flags(S), t = Type(S);
        if ((F & 0x10000000) || t == 3 || t == 9 || t == 18 || t == 29 || t == 31) return 0;
        if (ItCliUpgradeGetTargetGroup(S) != 46) return 0;
        // With g true the target passes both tests below. With g false it needs one of the
        // 0x4110000 bits and must lack 0x800000.
        const bool g = ItCliItemGetKind(S) != ITCLI_KIND_NONE && k != 6 && !(F & (0x100 | 0x1000));
        if ((F & 0x800000) && !g) return 0;
        if (!(F & 0x4110000) && !g) return 0;
        // With k other than 3, target flags 0x10000 give SALVAGE. With g true, flags 0 give
        // SALVAGE_KIT, and 0x20000 gives SALVAGE because 0x420000 contains that bit.
        if (k == 3 || (g && !(F & 0x4110000) && !(F & 0x420000))) return INV_ACCEPT_SALVAGE_KIT;
        return INV_ACCEPT_SALVAGE;
    }
    default: return 0;
    }
}

void Apply(u32 x, u32 S) {
    if (!Known(x) || !Known(S)) return;
    const u32 flags = Flags(S);
    GmShellPlaySound(InvApplySound(ItCliUpgradeGetTargetGroup(S), flags));
    // The first matching bit wins: flags 0x110000 give 0, 0x100000 gives 1, 0x4000000 gives 2, and
    // none of them 3.
    const u32 cls = (flags & 0x10000) ? 0 : (flags & 0x100000) ? 1 : (flags & 0x4000000) ? 2 : 3;
    u32 words[4] = {0, cls, S, x};
    FrPostNotice(NOTICE_UPGRADE, words, nullptr);
}

void Dye(u32 dye, u32 S) {
    if (!Known(dye) || !Known(S)) return;
    // A type without an equipment slot is dyed at once; the others go out as a notice, with no
    // sound from here.
    if (ItCliTypeGetEquipSlot(Type(S)) == ITCLI_SLOT_NONE) {
        ItCliUseItemOn(S, 1, &dye);
        GmShellPlaySound(SOUND_DYE);
        return;
    }
    u32 words[2] = {dye, S};
    FrPostNotice(NOTICE_DYE, words, nullptr);
}

// Runs straight from the drop or later from a confirmation, when either item may have gone, so
// both are tested here.
void UseOn(u32 kit, u32 S) {
    if (!Known(kit) || !Known(S)) return;
    ItCliApplyItemTo(kit, S);
    GmShellPlaySound(SOUND_USE);
}

void Salvage(u32 kit, u32 S) {
    if (!Known(kit) || !Known(S)) return;
    const ItCliInvId owner = ItCliItemGetOwnerAgent(S);
    // The request names the inventory that holds the target, so a target without one is logged and
    // nothing is sent.
    if (!owner) {
        LogPrintf(2, "InvSlot: the salvage target %u lies in no inventory", S);
        return;
    }
    // The target comes first here, while Dye puts the applied item first.
    u32 words[2] = {S, kit};
    FrPostNotice(NOTICE_SALVAGE, words, nullptr);
    ItCliApplyItemForAgent(kit, owner, S);
    GmShellPlaySound(SOUND_USE);
}

// Acts by drag kind and tests for equipping again; ABSORB is the one accept value it looks for. A
// missing payload reads as item 0, which the request helpers refuse through Known.
void Drop(Slot* s, const FrDragMsg* d) {
    const u32 x = d->payload ? *(const u32*)d->payload : 0;
    const u32 S = s->item;
    const i32 accepted = d->accepted ? *(const i32*)d->accepted : 0;
    if (accepted == (i32)INV_ACCEPT_ABSORB) return;
    switch (d->value) {
    case INV_DRAG_PAGE:
        if (d->payload) FrNotifyParent(s->frame, 6, (void*)d->payload, nullptr);
        break;
    case INV_DRAG_ITEM:
        if (EquipsHere(s, x)) {
            FrNotifyParent(s->frame, 11, (void*)(uintptr_t)x, nullptr);
        } else if (s->options & INV_SLOT_ITEMS) {
            // Bit 2 of the modifiers goes along as 0 or 1: modifiers 4 give 1, modifiers 3 give 0.
            // The bag strip hands it to InvSplitFlag.
            u32 words[2] = {x, (d->modifiers >> 2) & 1};
            FrNotifyParent(s->frame, 10, words, nullptr);
        }
        break;
    case INV_DRAG_BAG: {
        u32 words[2] = {x, (d->modifiers >> 2) & 1};
        FrNotifyParent(s->frame, 10, words, nullptr);
        break;
    }
    case INV_DRAG_UPGRADE:
        if (S != x) Apply(x, S);
        break;
    case INV_DRAG_DYE:
        if (S == x) break;
        // For a deferred target the dye waits in a confirmation child, and OnChild calls Dye once
        // that child sends code 6.
        if (InvIsDeferred(S)) InvConfirm(s->frame, CHILD_DYE, x, S, 8);
        else Dye(x, S);
        break;
    case INV_DRAG_KIT:
        if (S == x) break;
        if (!InvIsDeferred(S)) UseOn(x, S);
        else if (HFrame c = InvConfirm(s->frame, CHILD_USE, x, S, 7))
            FrSendMsg(c, 73, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        break;
    case INV_DRAG_SALVAGE:
        if (S == x) break;
        if (!InvIsDeferred(S)) Salvage(x, S);
        else if (HFrame c = InvConfirm(s->frame, CHILD_SALVAGE, x, S, 7))
            FrSendMsg(c, 73, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        break;
    default: break;
    }
}

void SourceCursor(Slot* s, const FrDragMsg* d) {
    // In this message accepted holds the value itself; Drop and the accept query use it as an
    // address.
    const u32 value = (u32)d->accepted;
    auto image = [s](u32 file) { FrSetCursorImage(s->frame, InvFileName(file).name, FrPoint{0, 0}); };
    auto refused = [s] { FrSetCursor(s->frame, InvFileName(CURSOR_REFUSED).name); };
    switch (d->value) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG: InvItemDragCursor(s->frame, value != 0); break;
    case INV_DRAG_UPGRADE:
    case INV_DRAG_DYE:
    case INV_DRAG_KIT:
    case INV_DRAG_HELD_ITEM:
        image(9085);
        // Only a drag begun by message 77 can have a texture of its own; those of StartDrag keep
        // the image set above.
        if (s->dragImage) FrSetCursorTexture(s->frame, s->dragImage);
        if (!value) refused();
        break;
    case INV_DRAG_SALVAGE:
        image(value == INV_ACCEPT_SALVAGE ? 265534 : 111825);
        // ABSORB is spared the refusal cursor, though it has no image of its own.
        if (value != INV_ACCEPT_ABSORB && value != INV_ACCEPT_SALVAGE_KIT && value != INV_ACCEPT_SALVAGE) refused();
        break;
    default: EdAssertFail("drag kind of the inventory", kSrc, ED_LINE(300));
    }
}

// The slot's own drag ended, or its item left the bag while lifted.
void EndOwnDrag(Slot* s, bool notify) {
    // LIFTED must go before Refresh, or the state keeps 0x1000 and the background stays hidden.
    s->options &= ~(u32)INV_SLOT_LIFTED;
    s->press = 0;
    Refresh(s);
    HandleCloseSafe(s->dragImage);
    // Message 77 asserts that no image is held when the next drag begins.
    s->dragImage = nullptr;
    FrCursorDetachFrame();
    RefreshCursor(s);
    if (notify) FrNotifyParent(s->frame, 12, nullptr, nullptr);
}

// InvLiftItem chooses the drag kind, and with it the rule by which Accept judges the item over
// other slots.
void StartDrag(Slot* s) {
    const u32 kind = InvLiftItem(s->item);
    // Set before the drag begins, so that further mouse moves start no second one.
    s->press |= DRAGGING;
    s->options |= INV_SLOT_LIFTED;
    Refresh(s);
    FrDragBegin(s->frame, 0, 0, kind, &s->item, sizeof s->item);
}

// The item to apply comes in the notify; the target is the slot's item at that moment.
void OnChild(Slot* s, const FrNotifyRecord* n) {
    if (n->code != 6) return;
    const u32 x = (u32)(uintptr_t)n->in;
    switch (n->childId) {
    case CHILD_SALVAGE: Salvage(x, s->item); break;
    case CHILD_USE: UseOn(x, s->item); break;
    case CHILD_DYE: Dye(x, s->item); break;
    default: break;
    }
}

}  // namespace

// Category 15 gives 144767 with flag 0x10000 and 144768 with 0x100000; with both, the first wins.
// An unlisted category, or neither flag, gives SOUND_APPLY.
u32 InvApplySound(u32 category, u32 flags) {
    static const u32 kSounds[][3] = {{2, 144763, 144764},  {5, 144765, 144766},  {15, 144767, 144768},
                                     {26, 144769, 144770}, {27, 144771, 144772}, {32, 144771, 144772},
                                     {35, 144770, 144770}, {36, 144770, 144770}};
    for (const auto& row : kSounds)
        if (row[0] == category) {
            if (flags & 0x10000) return row[1];
            if (flags & 0x100000) return row[2];
        }
    return SOUND_APPLY;
}

// The proc is tested first because the query number means something to slot procs only. On a null
// argument or another frame the result is 0 and out stays untouched.
u32 InvSlotGetLook(HFrame slot, InvSlotLook* out) {
    if (!slot || !out || !(FrHasProc(slot, InvSlotProc) || FrHasProc(slot, InvElementSlotProc))) return 0;
    return FrSendMsg(slot, INV_QUERY_STATE, nullptr, out);
}

u32 InvSlotProc(const FrMsgRecord* r, void* in, void* out) {
    Slot* s = Of(r);
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        // What the switch leaves to FrDefProc goes on to this control, such as messages 73 to 75
        // that the slot sends to its own frame.
        if (in) *((FrClassInfo*)in)->base = GmCtlItemImageProc;
        break;
    case FR_MSG_CREATE: {
        s = (Slot*)MemAlloc(sizeof(Slot), MEM_FLAG_ZERO, kSrc, ED_LINE(330));
        s->frame = r->frame;
        s->kind = KIND_NONE;
        *r->param = (uintptr_t)s;
        LoadImages();
        FrRegisterNotice(r->frame, NOTICE_REDRAW);
        FrRegisterNotice(r->frame, NOTICE_ITEM_TAKEN);
        FrSetMouseFlags(r->frame, 8, 0);
        // The base control handles its create here, so Refresh, which sends it message 73, has to
        // wait until after.
        const u32 r1 = FrDefProc(r, in, out);
        Refresh(s);
        return r1;
    }
    case FR_MSG_DESTROY:
        if (s) {
            HandleCloseSafe(s->dragImage);
            MemFree(s);
            *r->param = 0;
            ReleaseImages();
        }
        break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in;
            s && d && (d->layers & 0x20) && g_images.list && !(s->options & (INV_SLOT_LIFTED | INV_SLOT_SPECIAL)) &&
            !s->dimmed && s->kind != KIND_NONE && (s->kind == 13 || s->kind == 16 || !s->item)) {
            const float rect[4] = {0, 0, d->width, d->height};
            FrAddImageListQuad(r->frame, rect, g_images.list, s->kind, 0, nullptr);
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0) {
            // A double press on a filled slot is reported as code 8 and does not set PRESSED, so
            // its release is no click as well.
            if ((m->doublePress & 1) && s->item) {
                FrPoint p = ToParent(r->frame, m->x, m->y);
                FrNotifyParent(r->frame, 8, &p, nullptr);
            } else if (!(m->doublePress & 1)) {
                s->pressX = m->x, s->pressY = m->y;
                s->press |= PRESSED;
            }
            return 1;
        }
        break;
    case FR_MSG_MOUSE_MOVE:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && (s->press & PRESSED) && !(s->press & DRAGGING)) {
            const float dx = m->x - s->pressX, dy = m->y - s->pressY;
            // A drag needs 3 units of movement, compared squared: 2 by 2 gives 8 and waits, 3 by 0
            // gives 9 and starts.
            if (dx * dx + dy * dy >= 9 && s->item && !(s->options & INV_SLOT_LOCKED)) StartDrag(s);
            return 1;
        }
        break;
    case FR_MSG_MOUSE_UP:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0) {
            // Worked out before press is cleared; a release off the slot or after a drag is no
            // click.
            const bool click = (s->press & PRESSED) && !(s->press & DRAGGING) && m->over;
            s->press = 0;
            if (click) {
                FrPoint p = ToParent(r->frame, m->x, m->y);
                FrNotifyParent(r->frame, 7, &p, nullptr);
            }
            return 1;
        }
        break;
    // Messages 36 and 37 concern the slot the drag came from, 38 to 40 the slot under the pointer.
    case 36:
        if (s) EndOwnDrag(s, true);
        return 1;
    case 37:
        if (s && in) SourceCursor(s, (const FrDragMsg*)in);
        return 1;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d) {
            const HFrame f = r->frame;
            Drop(s, d);
            // The parent may destroy this slot while it handles the drop, so the frame is tested
            // and the state fetched again.
            if (FrIsValid(f) && (s = Of(r)) && s->highlight) {
                s->highlight = 0;
                Refresh(s);
            }
            return 1;
        }
        break;
    case 39:
        if (!s) break;
        // Entering starts half a second of hover; leaving stops it and takes off the highlight
        // that the accept query set.
        if (in) {
            FrSetTimer(r->frame, 0, 0.5f);
        } else {
            FrKillTimer(r->frame, 0);
            if (s->highlight) {
                s->highlight = 0;
                Refresh(s);
            }
        }
        return 1;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d) {
            const u32 x = d->payload ? *(const u32*)d->payload : 0;
            const u32 value = Accept(s, d->value, x);
            if (d->accepted) *(i32*)d->accepted = (i32)value;
            const u32 highlight = value ? 1 : 0;
            if (highlight != s->highlight) {
                s->highlight = highlight;
                Refresh(s);
            }
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (s && in && ((const FrNotifyRecord*)in)->frame != r->frame) {
            OnChild(s, (const FrNotifyRecord*)in);
            return 1;
        }
        break;
    case FR_MSG_TIMER:
        if (const FrTimerMsg* t = (const FrTimerMsg*)in; s && t && t->id == 0) {
            // Stopped at once, so one hover reports once. The bag strip passes code 9 on to open
            // the bag.
            FrKillTimer(r->frame, 0);
            if (Provides(s->item) == 4 && s->candidate && !CanEquip(s->candidate)) return 1;
            FrNotifyParent(r->frame, 9, (void*)(uintptr_t)s->item, nullptr);
            return 1;
        }
        break;
    case 77:
        if (const InvHeldDrag* h = (const InvHeldDrag*)in; s && h) {
            if (s->dragImage) EdAssertFail("no drag image held", kSrc, ED_LINE(420));
            // The slot takes a duplicate, so it can close its handle without touching the
            // sender's.
            s->dragImage = h->texture ? HandleDuplicate(h->texture) : nullptr;
            s->options |= INV_SLOT_LIFTED;
            Refresh(s);
            FrDragBegin(r->frame, 0, 1, h->kind, &s->item, sizeof s->item);
        }
        return 1;
    case 78:
        if (!s) return 1;
        if (!g_images.list) EdAssertFail("the slot backgrounds are loaded", kSrc, ED_LINE(430));
        s->kind = (u32)(uintptr_t)in;
        Refresh(s);
        return 1;
    case 79:
        if (s) s->mask = (u32)(uintptr_t)in;
        return 1;
    case 80:
        // LIFTED belongs to the running drag: it is left out of the comparison and kept, so a
        // parent that repeats its options during a drag changes nothing.
        if (s && (u32)(uintptr_t)in != (s->options & ~(u32)INV_SLOT_LIFTED)) {
            s->options = (u32)(uintptr_t)in | (s->options & INV_SLOT_LIFTED);
            Refresh(s);
        }
        return 1;
    case 81: FrSendMsg(r->frame, 74, in, nullptr); return 1;
    case 82:
        // Setting the same item again does nothing; a new one also drops dimmed, which was set for
        // the old item.
        if (const u32 item = (u32)(uintptr_t)in; s && item != s->item) {
            s->item = item;
            const GmItemImageSet set = {0, item, 0};
            FrSendMsg(r->frame, 75, (void*)&set, nullptr);
            s->dimmed = 0;
            Refresh(s);
            RefreshCursor(s);
        }
        return 1;
    case 83:
        if (s && s->dimmed != (in ? 1u : 0u)) {
            s->dimmed = in ? 1 : 0;
            Refresh(s);
        }
        return 1;
    case INV_QUERY_STATE:
        if (s && out)
            *(InvSlotLook*)out = {s->kind,      s->item,   s->options,   s->state,
                                  s->highlight, s->dimmed, s->candidate, s->mask};
        return 1;
    case NOTICE_ITEM_TAKEN:
        // The test for a nonzero item keeps empty slots from matching a notice about 0. The parent
        // gets no code 12 from EndOwnDrag here.
        if (s && InvWord(in, 1) == s->item && s->item && (s->options & INV_SLOT_LIFTED)) {
            EndOwnDrag(s, false);
            FrDragCancel();
        }
        return 1;
    case NOTICE_REDRAW:
        // This notice carries the item as the value itself, not as a word behind a pointer.
        if (s && (u32)(uintptr_t)in == s->item && s->item) FrClearModels(r->frame);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
