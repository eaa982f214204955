// The lists of PvP item creation: in item mode the PvP pieces (1-339) that fit a page, headed
// by what the agent wears in the page's slot; in modifier mode the modifiers (1-389) of one
// kind that fit the chosen item type. Rows are filtered by campaign, profession and slot, and
// sorted: the worn row first, then met requirements or unlocked modifiers.
#include <utility>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Keeps a scrolling list of rows and one selected row, and runs the rows themselves. Creation
// fixes the agent, mask and mode but adds no rows: the first accepted filter (request 73) does
// that, by testing each table id and adding a row frame for those that pass. A row copies its
// parameters into an Entry, draws texts and an icon from it, and answers the sort query. A press
// goes from the row to the list as notify 6; the list marks the row with message 71 and tells its
// own parent.
const char kSrc[] = "PvpItemList";

enum : u32 {
    // Both limits are exclusive. Id 0 is not looked up in either table: it stands for the worn
    // item in item mode and for the single stand-alone row in modifier mode.
    ITEMS = 340,
    MODIFIERS = 390,
    CHILD_HEADER = 0,
    CHILD_VIEW = 1,
    // Child ids count per parent: the header and view belong to the list frame, these three to a
    // row, so the equal numbers do not collide.
    CHILD_IMAGE = 0,
    CHILD_NAME = 1,
    CHILD_LINE = 2,
    N_SKILLS = 0x10000030,
    N_PVP_UNLOCKED = 0x100000BD,
    N_EQUIPPED = 0x100000EC,
    N_TAKEN = 0x100000EE,
    N_UNEQUIPPED = 0x100000EF,
    Q_KEY = 0x7FFFFF21,
    PROFESSION_ANY = 11,
    TYPE_ANY = 46,
    SLOT_NONE = 9,
    CATEGORY_NONE = 8,
};

// Campaign 0 is the core every account holds (the mask sets bit 0 with any other).
bool InCampaigns(u32 bit) { return bit == 0 || (bit < 32 && (MsCliGetPvpCampaignMask() >> bit) & 1); }

// ---- the entries ----

struct Entry {
    HFrame frame;
    u32 id;
    // Set only for a piece with an id, so the worn row keeps 0. A piece with 1 stays selectable
    // but is drawn dimmer and sorted later.
    u32 notMet;
    // The inventory item that the id 0 row shows, or 0 when the slot is empty. Rows with an id
    // draw from the tables instead.
    u32 item;
    u32 kind;  // 0 a piece, 1 a modifier
    u32 agent;
    u32 slot;
    u32 locked;
    u32 selected;
};

// The frame's parameter word holds the Entry pointer. Destroying the row zeroes it, which is why
// the handlers test for null.
Entry* EntryOf(const FrMsgRecord* r) { return (Entry*)*r->param; }

// Returns the existing child when there is one, so that EntryTexts can run again on the same row
// without making a second control.
HFrame Text(HFrame parent, u32 id, u32 style) {
    HFrame t = FrGetChild(parent, id);
    if (!t) t = FrCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (t) FrSetMouseFlags(t, 0, 0xFFFFFFFF);
    return t;
}

void Colour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}

// Recomputes all that depends on the account: texts, lock, colours, enabled state and tip. It runs
// at creation and again on unlock notices, on message 72 and when the worn item changes, so it
// must not rely on an earlier result.
void EntryTexts(Entry* e) {
    const CodedString *name = nullptr, *line = nullptr;
    bool owned = true;
    if (e->kind == 1) {
        AcctCliGetPvpItemText(e->id, 0, &name, &line);
        // Id 0 has no table record, so it counts as campaign 0 and as owned.
        const u32 bit = e->id ? ConstItemPvpGetItem(e->id)->values[PVP_MOD_CAMPAIGN] : 0;
        owned = !e->id || InCampaigns(bit);
        // Stored in the entry because the icon style, the selection handler and the sort key read
        // it later.
        e->locked = PvpModifierIsLocked(e->id) ? 1 : 0;
    } else if (e->id) {
        ItCliPvpItemGetTexts(e->id, 0, &name, &line);
        const u32 bit = ConstItemPvpGetUpgrade(e->id)->values[PVP_PIECE_CAMPAIGN];
        owned = InCampaigns(bit);
    } else if (e->item && ItCliItemIsComplete(e->item)) {
        ItCliItemGetTexts(e->item, 256, 0, &name, &line);
    } else {
        // Reached when nothing is worn in the slot, and also while the worn item's data is not yet
        // complete.
        name = TextFromId(410);
    }
    HFrame n = Text(e->frame, CHILD_NAME, 0x20300), l = Text(e->frame, CHILD_LINE, 0x40300);
    // A null text blanks the control; otherwise the line of an item just taken off would stay
    // under the new name.
    for (auto [t, coded] : {std::pair{n, name}, std::pair{l, line}})
        if (t) coded ? CtlTextSetText(t, coded) : CtlTextSetRawText(t, u"");
    if (name) FrSetText(e->frame, name, 1);
    if (line) FrSetText(e->frame, line, 2);
    // A modifier needs both its campaign and its unlock. A piece needs only its campaign, so an
    // unmet requirement does not disable the row.
    const bool usable = e->kind == 1 ? owned && !e->locked : owned;
    Colour(n, usable ? 0xFFB8EAFF : 0xFFFFFFFF);
    u32 second = 0xFFF0F0F0;
    if (!usable) second = 0xFFA0A0A0;
    else if (e->kind == 0 && e->notMet) second = 0xFFACACAC;
    Colour(l, second);
    FrEnable(e->frame, usable);
    // Only an entry with a nonzero id can reach this as not owned, so the lookups below never use
    // record 0.
    if (!owned) {
        const u32 bit = e->kind == 1 ? ConstItemPvpGetItem(e->id)->values[PVP_MOD_CAMPAIGN]
                                     : ConstItemPvpGetUpgrade(e->id)->values[PVP_PIECE_CAMPAIGN];
        GmShellSetTextTip(e->frame,
                          TextFormat(373, (u32)TEXT_PARAM_CODED1, TextFromId(ConstChapterGetNameId(bit)), 0u));
    } else {
        FrClearTip(e->frame);
    }
}

void EntryImage(Entry* e) {
    if (HFrame old = FrGetChild(e->frame, CHILD_IMAGE)) FrDestroy(old);
    // The mode becomes the icon's source: 0 an inventory item, 1 a piece, 2 a modifier. It decides
    // which table the icon reads the id from.
    const u32 mode = e->kind == 1 ? 2 : e->id ? 1 : 0;
    // The record lives on this stack frame only; the icon's create handler copies its fields. A
    // locked modifier gets style 514, which is 2 with the 512 bit added.
    const GmItemImageParam p = {e->kind == 1 && e->locked ? 514u : 2u, 0, e->id ? e->id : e->item, mode};
    if (HFrame image = FrCreate(e->frame, 0, CHILD_IMAGE, GmCtlItemImageProc, (uintptr_t)&p, nullptr))
        FrSetMouseFlags(image, 0, 0xFFFFFFFF);
}

// One procedure serves both kinds; the two public procedures differ only in the kind they pass.
u32 EntryProc(const FrMsgRecord* r, void* in, void* out, u32 kind) {
    Entry* e = EntryOf(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The message carries the address of a pointer to four words, in the order agent, id,
        // item, slot, as Add lays them out.
        const u32* p = in ? *(const u32* const*)in : nullptr;
        e = (Entry*)MemAlloc(sizeof(Entry), MEM_FLAG_ZERO, kSrc, ED_LINE(140));
        e->frame = r->frame;
        e->kind = kind;
        if (p) e->agent = p[0], e->id = p[1], e->item = p[2], e->slot = p[3];
        *r->param = (uintptr_t)e;
        if (kind == 0 && e->id) e->notMet = PvpItemMeetsRequirement(e->agent, e->id) ? 0 : 1;
        FrSetMouseFlags(r->frame, 0, 0);
        EntryTexts(e);
        EntryImage(e);
        FrRegisterNotice(r->frame, N_PVP_UNLOCKED);
        if (kind == 0)
            for (u32 code : {N_EQUIPPED, N_TAKEN, N_UNEQUIPPED}) FrRegisterNotice(r->frame, code);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (e) {
            MemFree(e);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; e && m && m->button == 0) {
            // Sends the row's own id, not its child id. The list turns code 6 into a selection;
            // code 7 marks the second press of a double press.
            FrNotifyParent(r->frame, (m->doublePress & 1) ? 7 : 6, (void*)(uintptr_t)e->id, nullptr);
            return 1;
        }
        break;
    case 54:
        // Passed on as code 8, which the list counts to learn when its rows are ready.
        if (e && (u32)(uintptr_t)in == 6) FrNotifyParent(r->frame, 8, nullptr, nullptr);
        break;
    case 71:
        if (e) {
            // A locked modifier refuses selection: a request of 1 gives 0, and that result goes
            // back through out. The models are cleared only when the state really changes.
            const u32 on = in && !(e->kind == 1 && e->locked) ? 1 : 0;
            if (on != e->selected) {
                e->selected = on;
                FrClearModels(r->frame);
            }
            if (out) *(u32*)out = on;
        }
        return 1;
    case 72:
    case N_PVP_UNLOCKED:
        if (e) EntryTexts(e);
        return 1;
    case N_EQUIPPED:
        // Only the worn row follows equipment, and only for its own agent's inventory and its own
        // slot; a notice about another slot leaves it alone.
        if (e && !e->id && in && e->agent && ItCliNoticeInventory(in) == GmItemAgentToInventory(e->agent) &&
            InvWord(in, 2) == e->slot) {
            e->item = InvWord(in, 1);
            EntryTexts(e);
            EntryImage(e);
        }
        return 1;
    case N_TAKEN:
    case N_UNEQUIPPED:
        // Matched by item id rather than by slot, so the row empties only if the item it shows is
        // the one that went.
        if (e && !e->id && e->item && in && InvWord(in, 1) == e->item) {
            e->item = 0;
            EntryTexts(e);
            EntryImage(e);
        }
        return 1;
    case Q_KEY:
        // The key mirrors what the row shows at this moment, so a sort made after an unlock needs
        // no table of its own.
        if (PvpSortKey* k = (PvpSortKey*)out; e && k) {
            k->id = e->id;
            k->last = e->kind == 1 ? e->locked : e->notMet;
            // Modifiers follow a sort value from the table, pieces their id. Id 0 has no record
            // and uses itself.
            k->order = e->kind == 1 && e->id ? ConstItemPvpGetItem(e->id)->values[PVP_MOD_SORT] : e->id;
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (const float* size = (const float*)in; e && size) {
            // A modifier's picture is half the size of a piece's in each direction, 26 x 32
            // against 52 x 64, with the same proportions.
            const float w = e->kind == 1 ? 26 : 52, h = e->kind == 1 ? 32 : 64;
            if (HFrame image = FrGetChild(r->frame, CHILD_IMAGE))
                FrSetRectAnchored(image, FrPoint{0, size[1] - h}, FrSize{w, h});
            const float line = FrGetTextLineHeight(r->frame);
            // Heights count upwards from the row's bottom. In a piece row 64 high with a text line
            // of 16, top is 56: the name fills 40 to 56 and the second text 0 to 40.
            const float top = size[1] - line / 2;
            if (HFrame n = FrGetChild(r->frame, CHILD_NAME))
                FrSetRectAnchored(n, FrPoint{w + 4, top - line}, FrSize{size[0] - w - 4, line});
            if (HFrame l = FrGetChild(r->frame, CHILD_LINE))
                FrSetRectAnchored(l, FrPoint{w + 4, 0}, FrSize{size[0] - w - 4, top - line});
        }
        return 1;
    case FR_MSG_MEASURE:
        // Takes the offered width and a fixed height. The heights must agree with the picture
        // heights used when arranging.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; e && m && m->wanted) {
            *m->wanted = FrSize{m->w, e->kind == 1 ? 32.0f : 64.0f};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the list ----

struct PvpList {
    u32 agent;
    u32 category;
    u32 mask;
    HFrame frame;
    u32 itemType;
    // Rows really created since the last rebuild; ready counts their code 8 reports against it.
    u32 added;
    u32 profession;
    u32 ready;
    // The id of the selected row, -1 for none. 0 is a real selection, so tests must compare with
    // >= 0.
    i32 selected;
    // 0 for pieces, 1 for modifiers. It is fixed at creation, because the comparison function is
    // chosen from it there.
    u32 mode;
    u32 slot;
};

PvpList* ListOf(const FrMsgRecord* r) { return (PvpList*)*r->param; }

HFrame Rows(const PvpList* l) {
    HFrame view = FrGetChild(l->frame, CHILD_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// Rows use child id = id + 1, so the id 0 row is child 1. Whoever reads a child id back must
// subtract 1, as Select does.
HFrame Row(const PvpList* l, u32 id) {
    HFrame rows = Rows(l);
    return rows ? FrGetChild(rows, id + 1) : 0;
}

// The key starts zeroed, so a frame that does not answer the query still gives a defined value.
PvpSortKey KeyOf(HFrame row) {
    PvpSortKey k{};
    FrSendMsg(row, Q_KEY, nullptr, &k);
    return k;
}

// The arguments are swapped on purpose: the result is 1 when b belongs before a, and 0 for equal
// keys. With a as piece 5 and b as the worn row it gives 1.
u32 CompareItems(HFrame a, HFrame b) { return PvpItemListBefore(0, KeyOf(b), KeyOf(a)) ? 1 : 0; }
u32 CompareModifiers(HFrame a, HFrame b) { return PvpItemListBefore(1, KeyOf(b), KeyOf(a)) ? 1 : 0; }

// A row must pass each test for its mode: a nonzero first value, campaign, mask, profession, then
// slot and page for pieces or the item type for modifiers.
bool Passes(const PvpList* l, u32 id) {
    if (l->mode == 0) {
        const ConstPvpUpgradeRec* r = ConstItemPvpGetUpgrade(id);
        if (!r->values[0] || !InCampaigns(r->values[PVP_PIECE_CAMPAIGN]) || !(r->values[PVP_PIECE_MASK] & l->mask))
            return false;
        const u32 p = r->values[PVP_PIECE_PROFESSION];
        if (p != PROFESSION_ANY && p != l->profession) return false;
        const u32 type = r->values[PVP_PIECE_TYPE];
        // Types above 40 are turned away before the slot lookup. Both slot and page are needed,
        // since pages 0 and 1 share slot 0 in PvpEquipSlotOfPage.
        return type <= 40 && ItCliTypeGetEquipSlot(type) == l->slot && PvpItemPageMatches(l->category, type);
    }
    const ConstPvpItemRec* r = ConstItemPvpGetItem(id);
    if (!r->values[0] || (r->values[PVP_MOD_FLAGS] & 1) || !InCampaigns(r->values[PVP_MOD_CAMPAIGN])) return false;
    if (!(r->values[PVP_MOD_MASK] & l->mask)) return false;
    const u32 p = r->values[PVP_MOD_PROFESSION];
    if (p != PROFESSION_ANY && p != l->profession) return false;
    return PvpModifierFitsType(l->itemType, r->values[PVP_MOD_TYPE]);
}

// True on pages 3 and up when the agent is not the player's own. Rebuild then adds no pieces and
// EquippedRule hides the worn row, which leaves nothing to choose.
bool HeroPage(const PvpList* l) { return l->category >= 3 && l->agent != ChCliGetPlayerAgentId(); }

// Gives 0 for a slot out of range or an agent without an inventory, and checks both before asking
// for the item.
u32 Equipped(const PvpList* l) {
    const ItCliInvId inventory = GmItemAgentToInventory(l->agent);
    if (l->slot >= SLOT_NONE || !ItCliHasInventory(inventory)) return 0;
    return ItCliGetEquippedItem(inventory, l->slot, nullptr);
}

HFrame FirstShown(const PvpList* l) {
    HFrame first = 0;
    if (HFrame rows = Rows(l)) CtlFrameListFindVisibleItem(rows, 2, 0, &first, nullptr);
    return first;
}

void Select(PvpList* l, i32 id, bool notify) {
    if (id == l->selected) return;
    if (l->selected >= 0)
        if (HFrame old = Row(l, (u32)l->selected)) FrSendMsg(old, 71, nullptr, nullptr);
    HFrame row = id >= 0 ? Row(l, (u32)id) : 0;
    // A row that is absent or hidden is replaced by the first one shown. Asking for id 50 when the
    // first shown row is child 8 selects id 7; with no row shown the selection becomes -1.
    if (id >= 0 && !(row && FrIsShown(row))) {
        row = FirstShown(l);
        id = row ? (i32)FrGetChildId(row) - 1 : -1;
        if (id == l->selected) return;
    }
    if (row) FrSendMsg(row, 71, (void*)(uintptr_t)1, nullptr);
    // Stored before the parent is told, so that a parent asking with message 70 from inside its
    // handler reads the new id.
    l->selected = id;
    if (notify) FrNotifyParent(l->frame, 6, (void*)(uintptr_t)(u32)id, nullptr);
}

// Decides whether the worn row is visible. It runs after each item rebuild and again on every
// equipment notice, because the answer depends on what is worn.
void EquippedRule(PvpList* l) {
    if (l->mode != 0 || l->slot >= SLOT_NONE) return;
    HFrame rows = Rows(l), first = Row(l, 0);
    if (!rows || !first) return;
    const u32 q = Equipped(l);
    // An item whose data is incomplete counts as having no flags, so its row stays visible.
    const u32 flags = q && ItCliItemIsComplete(q) ? ItCliGetItemData(q)->flags : 0;
    // Both flag bits must be set. This is the pair that GmCtlItemImageRarityColor gives a colour
    // of its own.
    const bool hide = ((flags & 0x10000000) && (flags & 0x10)) || HeroPage(l);
    CtlSendMsg85Pair(rows, 1, hide ? 0 : 1);
    // Gives the page a starting selection and reports it, but never replaces one already made.
    if (l->selected < 0 && !hide)
        if (HFrame f = FirstShown(l)) Select(l, (i32)FrGetChildId(f) - 1, true);
}

void Add(PvpList* l, u32 id, u32 item) {
    HFrame rows = Rows(l);
    if (!rows) return;
    // Must keep the order agent, id, item, slot, which the row's create handler reads by position.
    const u32 param[4] = {l->agent, id, item, l->slot};
    const u32* pointer = param;
    if (CtlFrameListAddItem(rows, 0, id + 1, l->mode == 0 ? PvpItemEntryProc : PvpModifierEntryProc,
                            (uintptr_t)pointer))
        l->added++;
}

void Rebuild(PvpList* l) {
    // The selection and counts are reset before the old rows go, since they describe rows about to
    // be destroyed. The parent is not told here.
    l->selected = -1;
    l->added = l->ready = 0;
    HFrame rows = Rows(l);
    if (!rows) return;
    FrDestroyChildren(rows);
    if (l->mode == 0) {
        // Added even when the slot is empty: the row then shows its fallback text and fills in
        // when something is equipped.
        Add(l, 0, Equipped(l));
        if (!HeroPage(l))
            for (u32 id = 1; id < ITEMS; id++)
                if (Passes(l, id)) Add(l, id, 0);
        // Comes last because it may select the first shown row, which needs the finished list.
        EquippedRule(l);
        return;
    }
    for (u32 id = 1; id < MODIFIERS; id++)
        if (Passes(l, id)) Add(l, id, 0);
}

void SetFilter(PvpList* l, const PvpListFilter* f) {
    // Professions from 11 and slots from 9 are refused. The list starts with exactly those values,
    // so the first accepted filter never counts as unchanged and builds the rows.
    if (f->profession >= PROFESSION_ANY || f->slot >= SLOT_NONE) {
        LogPrintf(2, "%s: a filter of profession %u and slot %u dropped", kSrc, f->profession, f->slot);
        return;
    }
    // An equal filter keeps rows and selection. The item type is compared only in modifier mode,
    // as pieces are not filtered by it.
    const bool same = f->agent == l->agent && f->profession == l->profession && f->slot == l->slot &&
                      f->category == l->category && (l->mode == 0 || f->itemType == l->itemType);
    if (same) return;
    l->agent = f->agent, l->category = f->category, l->itemType = f->itemType;
    l->profession = f->profession, l->slot = f->slot;
    if (HFrame header = FrGetChild(l->frame, CHILD_HEADER)) {
        // 100298 serves here as the mark for no name. An item type above 40, such as 46 for any,
        // takes it and hides the header in modifier mode.
        const u32 name = l->mode == 0 || l->itemType > 40 ? 100298 : ConstItemGetType(l->itemType)->nameId;
        if (l->mode == 0) {
            CtlTextSetText(header, TextFromId(394));
        } else {
            FrShow(header, name && name != 100298);
            if (name && name != 100298)
                CtlTextSetText(header, TextFormat(54505, (u32)TEXT_PARAM_CODED1, TextFromId(name), 0u));
        }
    }
    Rebuild(l);
    // With no fitting modifier the list still gets one row, id 0. Item mode already has its id 0
    // row from Rebuild.
    if (l->mode == 1 && !l->added) Add(l, 0, 0);
    // The header may just have appeared or gone, which changes the area left for the view.
    FrInvalidateLayout(l->frame);
}

}  // namespace

u32 PvpItemEntryProc(const FrMsgRecord* r, void* in, void* out) { return EntryProc(r, in, out, 0); }
u32 PvpModifierEntryProc(const FrMsgRecord* r, void* in, void* out) { return EntryProc(r, in, out, 1); }

bool PvpItemPageMatches(u32 category, u32 type) {
    // Short rows are filled up with zeros, which the loop skips so that type 0 matches no page.
    static const u8 kTypes[8][5] = {{5, 15, 26, 32, 35}, {2, 22, 27, 28, 36}, {12, 24, 39}, {16}, {7}, {13}, {19}, {4}};
    if (category >= 8) return false;
    for (u8 t : kTypes[category])
        if (t && t == type) return true;
    return false;
}

u32 PvpEquipSlotOfPage(u32 category) {
    // Pages 0 and 1 both lead to slot 0. Unlike PvpItemPageMatches, a page of 8 or more stops the
    // program here.
    static const u32 kSlots[8] = {0, 0, 1, 4, 2, 6, 3, 5};
    if (category >= 8) EdAssertFail("PvP page", kSrc, ED_LINE(390));
    return kSlots[category];
}

// The reverse path for slots whose page holds one type: page 3 gives slot 4, which gives type 16.
// Slots 0 and 1 cover several types and give 46, which any modifier fits.
u32 PvpTypeOfSlot(u32 slot) {
    switch (slot) {
    case 2: return 7;
    case 3: return 19;
    case 4: return 16;
    case 5: return 4;
    case 6: return 13;
    default: return TYPE_ANY;
    }
}

// The first argument is the item's type, the second the modifier's own type code. Codes such as 37
// and 40 cover groups of types: type 22 accepts 37, 40, 41 and 22, but not 38.
bool PvpModifierFitsType(u32 t, u32 c) {
    switch (t) {
    case 2:
    case 5:
    case 15:
    case 27:
    case 32:
    case 35:
    case 36: return c == 37 || c == 38 || c == 40 || c == t;
    case 4:
    case 7:
    case 13:
    case 16:
    case 19: return c == t || c == 0;
    case 12:
    case 24:
    case 39: return c == 39 || c == 40 || c == t;
    case 46: return true;
    case 22:
    case 26: return c == 37 || c == 40 || c == 41 || c == t;
    default: return c == t;
    }
}

bool PvpItemMeetsRequirement(u32 agent, u32 piece) {
    if (!piece || piece >= ITEMS) return true;
    // 51 means no attribute. It is preset so that a piece without a requirement passes, as do id 0
    // and ids out of range.
    u32 attribute = 51, value = 0;
    ItCliPvpItemGetRequirement(piece, &attribute, &value);
    if (attribute >= 51) return true;
    return ChCliGetAttribute(agent, attribute).rank >= value;
}

// Without unlock data every modifier counts as locked. Ids from 390 stop the program.
bool PvpModifierIsLocked(u32 modifier) {
    if (modifier >= MODIFIERS) EdAssertFail("PvP modifier", kSrc, ED_LINE(430));
    const Array<u32>* bits = AcctCliGetPvpUnlockBits();
    return !(bits && AcctCliBitIsSet(bits, modifier));
}

// Worn row first, then entries without the last mark, then by order, with the id to settle ties. A
// usable piece 200 thus precedes an unmet piece 3.
bool PvpItemListBefore(u32 mode, const PvpSortKey& a, const PvpSortKey& b) {
    if (mode == 0 && (a.id == 0) != (b.id == 0)) return a.id == 0;
    if (a.last != b.last) return !a.last;
    return a.order != b.order ? a.order < b.order : a.id < b.id;
}

u32 PvpItemListProc(const FrMsgRecord* r, void* in, void* out) {
    PvpList* l = ListOf(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32* p = in ? *(const u32* const*)in : nullptr;
        l = (PvpList*)MemAlloc(sizeof(PvpList), MEM_FLAG_ZERO, kSrc, ED_LINE(450));
        l->frame = r->frame;
        l->agent = p ? p[0] : 0;
        // Without parameters the mask accepts any record that has at least one mask bit set.
        l->mask = p ? p[1] : 0xFFFFFFFF;
        l->mode = p && p[2] ? 1 : 0;
        l->category = CATEGORY_NONE, l->itemType = TYPE_ANY, l->profession = PROFESSION_ANY;
        l->slot = SLOT_NONE, l->selected = -1;
        *r->param = (uintptr_t)l;
        if (HFrame header = FrCreate(r->frame, 0, CHILD_HEADER, CtlTextProc, 0, nullptr)) FrSetTextStyle(header, 8);
        HFrame view = FrCreate(r->frame, 0x20000, CHILD_VIEW, GmShellOr(GmShell().view, CtlViewProc), 0, nullptr);
        if (view) {
            const CtlViewChildDesc content{0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &content);
            // The comparison is installed before any row exists, because rows arrive only with a
            // filter.
            if (HFrame rows = CtlViewGetContent(view))
                CtlSendMsg84Param(rows, (uintptr_t)(l->mode == 0 ? CompareItems : CompareModifiers));
        }
        FrRegisterNotice(r->frame, N_SKILLS);
        FrRegisterNotice(r->frame, N_PVP_UNLOCKED);
        if (l->mode == 0)
            for (u32 code : {N_EQUIPPED, N_TAKEN, N_UNEQUIPPED}) FrRegisterNotice(r->frame, code);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (l) {
            MemFree(l);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        // Leaves out notifies that name the list's own frame, so only those from other frames are
        // handled here.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; l && n && n->frame != r->frame) {
            if (n->code == 6) Select(l, (i32)(u32)(uintptr_t)n->in, true);
            else if (n->code == 8 && ++l->ready >= l->added) FrSetTimer(r->frame, 0, 0.25f);
            else if (n->code == 9 && n->out) *(u32*)n->out = l->agent;
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        // A visible header takes one text line from the area first; the view gets the rest. If the
        // rows are ready, the timer is set again so the selected row is brought back into view.
        if (const float* size = (const float*)in; l && size) {
            FrRect area{0, 0, size[0], size[1]};
            FrPlaceSize s{};
            if (HFrame header = FrGetChild(r->frame, CHILD_HEADER); header && FrIsShown(header)) {
                FrLayoutPlace(header, 276, &area, &s);
                FrRectInset(0x10, &area, FrGetTextLineHeight(r->frame));
            }
            FrPlaceSize v{};
            if (HFrame view = FrGetChild(r->frame, CHILD_VIEW)) FrLayoutPlace(view, 96, &area, &v);
            if (l->added && l->ready >= l->added) FrSetTimer(r->frame, 0, 0.25f);
        }
        return 1;
    case FR_MSG_TIMER:
        FrKillTimer(r->frame, 0);
        if (HFrame row = l && l->selected >= 0 ? Row(l, (u32)l->selected) : 0) {
            // The selected row's top at the view's top.
            FrPoint at{}, content{};
            FrSize size{}, all{};
            FrGetGeometry(row, &at, &size, nullptr, nullptr);
            FrGetGeometry(Rows(l), &content, &all, nullptr, nullptr);
            // The distance from the content's top down to the row's top. Content 640 high with a
            // row at 448 and 64 high gives 128; a negative result becomes 0.
            const float offset = all.h - (at.y + size.h);
            CtlViewSetVScrollPos(FrGetChild(r->frame, CHILD_VIEW), offset > 0 ? (u32)offset : 0);
        }
        return 1;
    case 70:
        if (out && l) *(i32*)out = l->selected;
        return 1;
    case 71:
        // Answers 1 when no row is shown.
        if (out && l) *(u32*)out = FirstShown(l) ? 0 : 1;
        return 1;
    case 72:
        // Selects without a notify, so an owner that sets the selection does not hear its own
        // request back.
        if (l) Select(l, (i32)(u32)(uintptr_t)in, false);
        return 1;
    case 73:
        if (l && in) SetFilter(l, (const PvpListFilter*)in);
        return 1;
    case 74:
        if (HFrame rows = l ? Rows(l) : 0)
            for (HFrame c = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(rows, FR_REL_NEXT_CREATED, c))
                FrSendMsg(c, 72, nullptr, nullptr);
        return 1;
    case N_SKILLS:
    case N_PVP_UNLOCKED:
        if (HFrame rows = l ? Rows(l) : 0) {
            // Rows register for the unlock notice themselves, so only the skills notice has to be
            // passed on to them.
            if (r->message == N_SKILLS && l->mode == 0)
                for (HFrame c = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); c;
                     c = FrGetRelative(rows, FR_REL_NEXT_CREATED, c))
                    FrSendMsg(c, 72, nullptr, nullptr);
            FrSendMsg(rows, 80, nullptr, nullptr);
        }
        return 1;
    case N_EQUIPPED:
    case N_TAKEN:
    case N_UNEQUIPPED:
        // The rows update their own item; the list only decides again whether the worn row may be
        // seen.
        if (l) EquippedRule(l);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
