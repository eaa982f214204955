// The crafter's page: the offers in a list, each with what it costs in gold, skill points and
// elements and what the player holds of them; how many the player can make; and the craft
// request naming the exact element stacks to use, smallest first.
#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Shows craft offers and turns the chosen one into a merchant request. The page procedure hands
// general messages to VnPageMessage with the hooks in kParts; Create builds the element cache and
// one entry per offered item, and a selection fills the detail entry. Entries work out their costs
// from a formula and ask the page for the cache by notification, so the page holds the single
// copy. Inventory notices update that cache first and then refresh the entries whose formula uses
// the changed element. The detail entry reports whether crafting is possible, which drives the
// craft button.
const char kSrc[] = "VnCraft";

enum : u32 {
    KIND = 3,
    BTN_CRAFT = 0,
    BTN_EXIT = 1,
    LIST = 2,
    GOLD = 3,
    DETAIL = 4,
    HELP = 5,
    GOLD_LABEL = 6,
    MESSAGE = 7,
    // the entry's children
    ENTRY_FORMULA = 4,
    ENTRY_GOLD = 5,
    ENTRY_QUANTITY = 6,
    ENTRY_POINTS = 7,
    // notifications an entry asks its page
    ASK_CACHE = 12,
    // Item kinds from this value up have no formula and must not be looked up in the constant
    // table.
    KIND_NONE = 1498,
    STAT_UNSPENT = 13,
    N_STAT = 0x10000066,
    // The limit is for one whole request, shared by the formula's elements.
    STACKS_MAX = 16,
    // an element slot's children and styles
    SLOT_TEXT = 0,
    SLOT_ICON = 1,
    SLOT_DETAIL = 0x1000,
    SLOT_TIP = 0x2000,
    // the skill-point display's children
    POINTS_TEXT = 0,
    POINTS_ICON = 1,
    POINTS_ICON_FILE = 329774,
    ELEMENT_SHEET_FILE = 143027,
};

// One sheet serves every element slot. It is loaded and closed with the slot class; if loading
// failed, slots are created without an icon child.
HFrameImageList g_elementSheet;

// When set, this source answers every formula query in place of the constant table.
bool (*g_formulas)(u32 itemKind, VnCraftFormula* out) = nullptr;

struct Page {
    HFrame frame;
    // Set by Craft after a request has been sent.
    u32 pending;
    // Owned by the page: made in Create, destroyed in Release. Entries borrow it for a single
    // calculation and do not store it.
    VnElementCache* cache;
};

// Both outputs are cleared before any check, so a caller that ignores the result works with an
// empty formula and zero units rather than stale values.
bool Formula(u32 item, VnCraftFormula* f, u32* units) {
    *f = VnCraftFormula{};
    *units = 0;
    if (!VnKnown(item)) return false;
    const u32 kind = ItCliItemGetKind(item);
    if (kind >= KIND_NONE) return false;
    *units = ItCliGetItemData(item)->word;
    return VnCraftGetFormula(kind, f);
}

// The answer is written through the out pointer while the notification runs. If nobody answers,
// the result is null, and the cost code then counts every element as not held.
const VnElementCache* CacheOf(HFrame entry) {
    VnElementCache* cache = nullptr;
    FrNotifyParent(entry, ASK_CACHE, nullptr, &cache);
    return cache;
}

// Widening the first factor keeps the product in 64 bits: quantity 10, units 5 and count 250 give
// 12500. The index is not checked here, so callers stay below both f.count and 4.
u64 Need(const VnCraftFormula& f, u32 i, u32 units, u64 count) { return (u64)f.needs[i].quantity * units * count; }

// ---- the entry ----

// The tooltip of a cost the player may lack: `line`, and what is missing when held < need.
void CostTip(HFrame f, const CodedString* line, u64 need, u64 held) {
    // The shortage is computed only when held is below need, so the unsigned subtraction cannot
    // wrap: need 100 and held 60 report 40. The closing 0 ends the parameter list.
    GmShellSetTextTip(f, held < need ? TextFormat(974, (u32)TEXT_PARAM_CODED1, line, (u32)TEXT_PARAM_NUM1,
                                                  (u32)std::min<u64>(need - held, 0xFFFFFFFF), 0u)
                                     : TextFormat(973, (u32)TEXT_PARAM_CODED1, line, 0u));
}

// An element slot of an offer's formula: the element's icon and, on a detail entry, the
// need; message 70 {element kind, need, held}.
u32 ElementSlotProc(const FrMsgRecord* r, void* in, void* out) {
    // Messages without a frame concern the slot class as a whole. The sheet pointer is reset after
    // closing, so a later first use of the class loads it again.
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST && !g_elementSheet)
            g_elementSheet = VnImageListLoad(19, 1, 0, 16, 16, 128, 128, ELEMENT_SHEET_FILE, VN_ELEMENT_KINDS);
        else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_elementSheet);
            g_elementSheet = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_CREATE:
        // Only detail entries have the number, so the code for message 70 and for layout has to
        // test that this child exists.
        if (r->style & SLOT_DETAIL) FrCreate(r->frame, 0x20300, SLOT_TEXT, CtlTextProc, 0, nullptr);
        if (g_elementSheet) {
            const uintptr_t pair[2] = {(uintptr_t)g_elementSheet, 0};
            FrCreate(r->frame, 0, SLOT_ICON, CtlImageListProc, (uintptr_t)pair, nullptr);
        }
        FrSetMouseFlags(r->frame, (r->style & SLOT_TIP) ? 16 : 0, 0xFFFFFFFF);
        break;
    case 70: {
        const u32* w = (const u32*)in;
        if (!w) return 1;
        const u32 kind = w[0], need = w[1], held = w[2];
        // A kind without a cell gives -1, which hides the icon. The cell number itself travels in
        // the pointer argument, not an address.
        const i32 cell = VnElementCell(kind);
        if (HFrame icon = FrGetChild(r->frame, SLOT_ICON)) {
            FrShow(icon, cell >= 0);
            if (cell >= 0) FrSendMsg(icon, 72, (void*)(uintptr_t)cell, nullptr);
        }
        if (HFrame t = FrGetChild(r->frame, SLOT_TEXT)) {
            CtlTextSetText(t, TextFormat(4, (u32)TEXT_PARAM_NUM1, need, 0u));
            VnSetColor(t, held < need ? 0xFFFC423B : 0xFFFFEAB8);
        }
        // This build's item tables name no element: its line says text 3.
        if (r->style & SLOT_TIP)
            CostTip(r->frame, TextFormat(2506, (u32)TEXT_PARAM_NUM1, need, (u32)TEXT_PARAM_CODED1, TextFromId(3), 0u),
                    need, held);
        return 1;
    }
    case FR_MSG_ARRANGE:
        if (in) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            // Centres the 16 unit icon, so a slot 20 high puts it at 2; the number starts at 18,
            // leaving 2 units between them.
            if (HFrame icon = FrGetChild(r->frame, SLOT_ICON))
                FrSetRectAnchored(icon, FrPoint{0, h > 16 ? (h - 16) / 2 : 0}, FrSize{16, 16});
            if (HFrame t = FrGetChild(r->frame, SLOT_TEXT))
                FrSetRectAnchored(t, FrPoint{18, 0}, FrSize{w > 18 ? w - 18 : 0, h});
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The skill points an offer costs: the count beside the skill-point icon; message 70 {count}.
u32 SkillPointProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE:
        if (HFrame t = FrCreate(r->frame, 0, POINTS_TEXT, CtlTextMlProc, 0, nullptr)) {
            const u32 colour = 0xFFFFFFFF;
            FrSendMsg(t, 77, (void*)&colour, nullptr);
        }
        VnImage(r->frame, 0, POINTS_ICON, POINTS_ICON_FILE, 16);
        break;
    case 70: {
        // Here the payload is the count itself, unlike the element slot, which receives an array.
        // The held points are read anew each time, so the entry must resend the message when the
        // stat changes.
        const u32 count = (u32)(uintptr_t)in, held = ChCliGetStat(STAT_UNSPENT);
        if (HFrame t = FrGetChild(r->frame, POINTS_TEXT)) {
            CtlTextMlSetText(t, TextFormat(4, (u32)TEXT_PARAM_NUM1, count, 0u));
            const u32 colour = held < count ? 0xFFFF0000 : 0xFFFFFFFF;
            FrSendMsg(t, 77, (void*)&colour, nullptr);
        }
        CostTip(r->frame, TextFormat(2506, (u32)TEXT_PARAM_NUM1, count, (u32)TEXT_PARAM_CODED1, TextFromId(69952), 0u),
                count, held);
        return 1;
    }
    case FR_MSG_ARRANGE:
        if (in) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            if (HFrame t = FrGetChild(r->frame, POINTS_TEXT))
                FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{w > 18 ? w - 18 : 0, h});
            if (HFrame icon = FrGetChild(r->frame, POINTS_ICON))
                FrSetRectAnchored(icon, FrPoint{w > 16 ? w - 16 : 0, h > 16 ? (h - 16) / 2 : 0}, FrSize{16, 16});
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Totals are formed in 64 bits and capped at 0xFFFFFFFF on their way to the displays, so a large
// total shows as the maximum instead of wrapping to a small one.
void ShowCosts(HFrame e, const VnCraftFormula& f, u32 units, u32 count) {
    const u64 gold = (u64)count * f.gold, points = (u64)count * f.points;
    if (HFrame g = FrGetChild(e, ENTRY_GOLD))
        FrSendMsg(g, 70, (void*)(uintptr_t)(gold > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)gold), nullptr);
    if (HFrame s = FrGetChild(e, ENTRY_POINTS)) {
        // Tests the cost per craft, so the display stays hidden for offers that need no skill
        // points.
        FrShow(s, f.points != 0);
        FrSendMsg(s, 70, (void*)(uintptr_t)std::min<u64>(points, 0xFFFFFFFF), nullptr);
    }
    const VnElementCache* cache = CacheOf(e);
    HFrame formula = FrGetChild(e, ENTRY_FORMULA);
    for (u32 i = 0; i < 4 && formula; i++) {
        HFrame slot = FrGetChild(formula, i);
        if (!slot) continue;
        // The four slots are permanent children; those past the formula's length are hidden, not
        // destroyed, and return when another item needs them.
        FrShow(slot, i < f.count);
        if (i >= f.count) continue;
        const u64 need = Need(f, i, units, count);
        const u32 kind = f.needs[i].kind;
        const u32 held = cache && kind < VN_ELEMENT_KINDS ? VnElementCacheGetTotal(cache, kind) : 0;
        const u32 fill[3] = {kind, (u32)std::min<u64>(need, 0xFFFFFFFF), held};
        FrSendMsg(slot, 70, (void*)fill, nullptr);
    }
}

// Entries without a quantity field count as 1, and so does a field that yields 0, so costs are
// never multiplied by zero.
u32 Quantity(HFrame e) {
    u32 q = 1;
    if (HFrame edit = FrGetChild(e, ENTRY_QUANTITY)) FrSendMsg(edit, 70, nullptr, &q);
    return q ? q : 1;
}

// A full refresh is for a new item: it puts the quantity back to 1 and reports even an unchanged
// state. A partial one follows changes in gold, points or elements and keeps the chosen quantity.
void Refresh(HFrame e, bool full) {
    VnItemData* d = VnItemOf(e);
    if (!d || !d->item) return;
    VnItemRefreshBase(e);
    VnCraftFormula f;
    u32 units = 0;
    Formula(d->item, &f, &units);
    const u32 flags = VnFlags(d->item);
    // The affordable number is only the start; the cap is 250 with flag 0x80000 and 10 without.
    // With 5000 gold at 200 each the first figure is 25, and an ordinary item ends at 10.
    u32 m = VnCraftMaximum(f, units, ItCliGetGoldCharacter(), ChCliGetStat(STAT_UNSPENT), CacheOf(e));
    if (flags & 0x2) m = 1;
    else m = std::min<u32>(m, (flags & 0x80000) ? 250 : 10);
    u32 count = 1;
    if (HFrame edit = FrGetChild(e, ENTRY_QUANTITY)) {
        // The field's limit stays at least 1 even when nothing can be made, and it is set before
        // the quantity is read back below.
        FrSendMsg(edit, 72, (void*)(uintptr_t)(m ? m : 1), nullptr);
        FrShow(edit, m > 1);
        if (full) FrSendMsg(edit, 73, (void*)(uintptr_t)1, nullptr);
        count = full ? 1 : Quantity(e);
    }
    ShowCosts(e, f, units, count);
    const u32 craftable = m != 0;
    // Partial refreshes report only when the state flips, which spares the page repeated notices.
    // The report goes out as code 9 from the detail entry, and OnChild enables or disables the
    // craft button from it.
    if (full || craftable != d->reported) {
        d->reported = craftable;
        if (HFrame image = FrGetChild(e, VN_ITEM_IMAGE)) FrClearModels(image);
        if (FrTestStyle(e, VN_ITEM_DETAIL)) FrNotifyParent(e, 9, (void*)(uintptr_t)craftable, nullptr);
    }
}

bool Uses(HFrame e, u32 element) {
    VnItemData* d = VnItemOf(e);
    if (!d || !d->item) return false;
    // VN_ELEMENT_KINDS is one past the last element and stands for an unknown one, so every entry
    // that has an item answers yes.
    if (element == VN_ELEMENT_KINDS) return true;
    VnCraftFormula f;
    u32 units = 0;
    Formula(d->item, &f, &units);
    for (u32 i = 0; i < f.count && i < 4; i++)
        if (f.needs[i].kind == element) return true;
    return false;
}

// ---- the page ----

void Craft(Page* p) {
    HFrame detail = FrGetChild(p->frame, DETAIL);
    u32 item = 0, count = 1;
    if (detail) FrSendMsg(detail, 74, nullptr, &item);
    // This test must come before message 77, because the entry asserts that it holds an item when
    // asked for its quantity.
    if (!item) return;
    FrSendMsg(detail, 77, nullptr, &count);
    VnCraftFormula f;
    u32 units = 0;
    Formula(item, &f, &units);
    u32 stacks[STACKS_MAX], taken = 0;
    for (u32 i = 0; i < f.count && i < 4; i++) {
        const u64 need = Need(f, i, units, count);
        u64 sum = 0;
        i32 cursor = 0;
        while (need && sum < need) {
            const u32 stack = VnElementCacheNext(p->cache, f.needs[i].kind, &cursor);
            if (!stack) break;
            // Checked before writing, so exactly 16 stacks still pass and a seventeenth stops the
            // craft. Returning here leaves nothing sent and pending untouched.
            if (taken == STACKS_MAX) {
                VnMessageBox(p->frame, MESSAGE, TextFromId(976));
                return;
            }
            stacks[taken++] = stack;
            sum += ItCliItemExists(stack) ? ItCliItemGetQuantity(stack) : 0;
        }
    }
    const u64 gold = (u64)count * f.gold;
    const u32 bytes[1] = {VnByteQuantity(count)};
    ChCliMerchantRequest(KIND, gold > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)gold, taken, taken ? stacks : nullptr, nullptr,
                         0, 1, &item, bytes);
    p->pending = 1;
}

// Takes the cache's own verdict as changed, so the cache is already up to date when entries
// recalculate, and items that did not affect it cost nothing.
void ElementChanged(Page* p, u32 item, u32 changed) {
    if (!changed) return;
    // An item that is no longer known, or has no valid element, maps to VN_ELEMENT_KINDS, which
    // makes every filled entry refresh instead of missing a change.
    const u32 element = VnKnown(item) ? ItCliItemGetElement(item) : (u32)VN_ELEMENT_KINDS;
    const u32 kind = element < VN_ELEMENT_KINDS ? element : (u32)VN_ELEMENT_KINDS;
    if (HFrame detail = FrGetChild(p->frame, DETAIL)) FrSendMsg(detail, 78, (void*)(uintptr_t)kind, nullptr);
    if (HFrame list = VnListOf(p->frame, LIST))
        for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e;
             e = FrGetRelative(list, FR_REL_NEXT_CREATED, e))
            FrSendMsg(e, 78, (void*)(uintptr_t)kind, nullptr);
}

void Create(Page* p, const VnOpenRecord* rec) {
    HFrame f = p->frame;
    for (u32 code : {(u32)VN_NOTICE_RESULT, (u32)VN_NOTICE_DONE, (u32)ITCLI_NOTICE_ITEM_PLACED,
                     (u32)ITCLI_NOTICE_ITEM_TAKEN, (u32)ITCLI_NOTICE_ITEM_CHANGED})
        FrRegisterNotice(f, code);
    // Must precede the entries, since an entry created with an item refreshes at once and asks the
    // page for this cache.
    p->cache = VnElementCacheCreate();
    HFrame list = VnListPageCreate(f, u"BtnCraft", 972, 975, VnCraftItemProc, 0x10000, u"VnCraft");
    // Without a record of this page's kind the page still exists, with an empty list.
    if (!rec || rec->kind != KIND) return;
    VnAddRecordItems(list, rec, 0, VnCraftItemProc, kSrc, "list", "offers");
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    // An entry's question for the cache, straight or passed up through the list.
    const FrNotifyRecord* inner = n->childId == LIST && n->code == 6 && n->in ? (const FrNotifyRecord*)n->in : nullptr;
    // Cache questions are answered before the switch on the child, because they can come from the
    // detail directly or from a list entry wrapped in the list's code 6.
    if (n->code == ASK_CACHE && n->out) {
        *(VnElementCache**)n->out = p->cache;
        return;
    }
    if (inner && inner->code == ASK_CACHE && inner->out) {
        *(VnElementCache**)inner->out = p->cache;
        return;
    }
    switch (n->childId) {
    case BTN_CRAFT:
        if (n->code == 6) Craft(p);
        break;
    case BTN_EXIT:
        if (n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
        break;
    case LIST: VnDetailFollowsList(f, n, LIST, DETAIL, BTN_CRAFT); break;
    case DETAIL:
        // The payload is the craftable state as a number in a pointer, so non-null means the
        // button may be used.
        if (n->code == 9)
            if (HFrame b = FrGetChild(f, BTN_CRAFT)) FrEnable(b, n->in != nullptr);
        break;
    default: break;
    }
}

bool Own(const void* in) { return ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent(); }

void Release(Page* p) { VnElementCacheDestroy(p->cache); }

// The reserved 155 equals the height a detail entry asks for when measured; change both together.
void Arrange(HFrame f, float w, float h) { VnListPageArrange(f, w, h, 155); }

const VnPageParts<Page> kParts = {kSrc, Create, Release, OnChild, Arrange, u"VnCraft", KIND, MESSAGE, VN_SOUND_COLLECT};

}  // namespace

// An installed source decides alone, including for kinds past the table's range. The table path
// fills gold and points and leaves the element count at 0, so no slots show and no stacks are
// sent.
bool VnCraftGetFormula(u32 itemKind, VnCraftFormula* out) {
    *out = VnCraftFormula{};
    if (g_formulas) return g_formulas(itemKind, out);
    if (itemKind >= KIND_NONE) return false;
    // The constant table gives the costs; its element requirements are not in this build's
    // tables.
    const ConstItemRec5* r = ConstItemGetRec5(itemKind);
    out->gold = r->values[1];
    out->points = r->values[2];
    return true;
}

// Passing null returns to the constant table. Entries already on screen keep their costs until
// their next refresh.
void VnCraftSetFormulaSource(bool (*source)(u32 itemKind, VnCraftFormula* out)) { g_formulas = source; }

// Cells follow the element kinds except that 38 and 40 trade places; 39 stays at 39.
i32 VnElementCell(u32 kind) {
    if (kind == 38) return 40;
    if (kind == 40) return 38;
    return kind < VN_ELEMENT_KINDS ? (i32)kind : -1;
}

// Takes the smallest quotient over all costs. Gold 1000 at 200 allows 5, points 3 at 1 allow 3,
// and 120 held of an element needing 50 allow 2, so the answer is 2. A formula without costs
// returns 0xFFFFFFFF, so callers have to apply their own cap.
u32 VnCraftMaximum(const VnCraftFormula& f, u32 units, u32 gold, u32 points, const VnElementCache* cache) {
    u64 m = 0xFFFFFFFFull;
    if (f.gold) m = std::min<u64>(m, gold / f.gold);
    if (f.points) m = std::min<u64>(m, points / f.points);
    for (u32 i = 0; i < f.count && i < 4; i++) {
        const u64 need = (u64)f.needs[i].quantity * units;
        // Skipping a zero need also keeps the division below from dividing by zero.
        if (!need) continue;
        const u32 held =
            cache && f.needs[i].kind < VN_ELEMENT_KINDS ? VnElementCacheGetTotal(cache, f.needs[i].kind) : 0;
        m = std::min<u64>(m, held / need);
    }
    return (u32)m;
}

u32 VnCraftItemProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The base entry is created first because VnItemOf and the refresh at the end of this case
        // rely on its data; its result is what creation returns.
        const u32 result = VnItemProc(r, in, out);
        HFrame f = r->frame;
        const bool detail = r->style & VN_ITEM_DETAIL;
        if (HFrame formula = FrCreate(f, 0x3300, ENTRY_FORMULA, CtlDefProc, 0, u"Formula"))
            for (u32 i = 0; i < 4; i++)
                FrCreate(formula, 0x301 | SLOT_TIP | (detail ? (u32)SLOT_DETAIL : 0), i, ElementSlotProc, 0, nullptr);
        FrCreate(f, GM_GOLD_RED_CARRIED | 0x300, ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        FrCreate(f, 0x301, ENTRY_POINTS, SkillPointProc, 0, u"SkillPoint");
        if (detail) FrCreate(f, 0x301, ENTRY_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        FrRegisterNotice(f, N_STAT);
        FrRegisterNotice(f, ITCLI_NOTICE_GOLD);
        // Comes after the children, as Refresh fills only those that already exist.
        if (VnItemData* d = VnItemOf(f); d && d->item) Refresh(f, true);
        return result;
    }
    case VN_MSG_REFRESH: Refresh(r->frame, in != nullptr); return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // A new quantity changes the shown totals but not the maximum, so ShowCosts is enough and
        // the edit field is not touched while in use.
        if (n && n->frame != r->frame && n->childId == ENTRY_QUANTITY && n->code == 6) {
            VnItemData* d = VnItemOf(r->frame);
            VnCraftFormula f;
            u32 units = 0;
            if (d && d->item && Formula(d->item, &f, &units)) ShowCosts(r->frame, f, units, (u32)(uintptr_t)n->in);
            return 1;
        }
        break;
    }
    case 77: {
        VnItemData* d = VnItemOf(r->frame);
        // Only entries with the detail style have a quantity field, so message 77 belongs to them
        // and needs an item and an out pointer.
        ED_ASSERT(d && d->item && out && FrGetChild(r->frame, ENTRY_QUANTITY), kSrc, ED_LINE(330));
        *(u32*)out = Quantity(r->frame);
        return 1;
    }
    case 78:
        if (Uses(r->frame, (u32)(uintptr_t)in)) Refresh(r->frame, false);
        return 1;
    case N_STAT:
        if ((u32)(uintptr_t)in == STAT_UNSPENT) Refresh(r->frame, false);
        return 1;
    case ITCLI_NOTICE_GOLD:
        // List entries skip gold changes; the detail is the one with a quantity limit and a
        // craftable report to keep current.
        if (FrTestStyle(r->frame, VN_ITEM_DETAIL)) Refresh(r->frame, false);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            VnArrangeEntry(r->frame, w, h, ENTRY_GOLD, ENTRY_POINTS, ENTRY_QUANTITY);
            if (HFrame formula = FrGetChild(r->frame, ENTRY_FORMULA)) {
                FrSetRectAnchored(formula, FrPoint{44, 0}, FrSize{w > 154 ? w - 154 : 0, 20});
                // Slots are 36 wide at steps of 40, so the fourth spans 120 to 156 within the
                // strip.
                for (u32 i = 0; i < 4; i++)
                    if (HFrame s = FrGetChild(formula, i))
                        FrSetRectAnchored(s, FrPoint{(float)i * 40, 0}, FrSize{36, 20});
            }
        }
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w > 0 ? m->w : 260, (r->style & VN_ITEM_DETAIL) ? 155.0f : 56.0f};
            return 1;
        }
        break;
    default: break;
    }
    return VnItemProc(r, in, out);
}

u32 VnCraftPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case ITCLI_NOTICE_ITEM_PLACED:
        // The cache call is an argument and so runs before ElementChanged starts. Word 1 is the
        // item; notices whose word 2 is 5 or more are ignored, here and on removal, so both sides
        // must keep the same bound.
        if (p && Own(in) && VnWord(in, 2) < 5)
            ElementChanged(p, VnWord(in, 1), VnElementCacheAdd(p->cache, VnWord(in, 1)));
        return 1;
    case ITCLI_NOTICE_ITEM_TAKEN:
        if (p && Own(in) && VnWord(in, 2) < 5)
            ElementChanged(p, VnWord(in, 1), VnElementCacheRemove(p->cache, VnWord(in, 1)));
        return 1;
    case ITCLI_NOTICE_ITEM_CHANGED:
        // This notice has the item in word 0 and is not tested for ownership; the cache's return
        // value decides whether anything is refreshed.
        if (p) ElementChanged(p, VnWord(in, 0), VnElementCacheUpdate(p->cache, VnWord(in, 0)));
        return 1;
    default:
        if (VnPageMessage(kParts, r, in)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}
