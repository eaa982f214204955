// Account storage ("InvAccount"): one tab per storage pane (a bag of the player's inventory
// shown by the bag control), the gold in storage, and the buttons that move gold between the
// character and the storage.
#include <bit>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Builds the account storage window and carries its gold and item traffic. InvAccountProc keeps an
// Account record in its frame parameter, and Create fills the window with a page control, a gold
// control and two buttons. A button press goes through AskAmount, whose amount dialog answers as a
// child notification that OnChild turns into Move; gold notices then bring EnableButtons up to
// date. InvAccountPagesProc sits on the page control, installs InvAccountTabProc as the tab skin
// and answers the questions the tabs send up, so a tab holds no state of its own. The tab icons
// are shared and counted by user.
const char kSrc[] = "InvAccount";

// MATERIAL_PAGE equals PANES on purpose of the numbering: storage pages take 0 to 13, so the
// material page is the next free page number and the loops below PANES cannot reach it.
enum : u32 {
    N_GOLD = 0x100000E9,
    N_STORAGE_GOLD = 0x100000EA,
    CHILD_PAGES = 0,
    CHILD_GOLD = 1,
    CHILD_DEPOSIT = 2,
    CHILD_WITHDRAW = 3,
    CHILD_DEPOSIT_AMOUNT = 4,
    CHILD_WITHDRAW_AMOUNT = 5,
    PANES = 14,
    MATERIAL_PAGE = 14,
    PREF_PAGE = 20,
    FEATURE_PANES = 100,
};

// The record is allocated on create and freed on destroy. bonus is reduced to 0 or 1, and usable
// is the pane count at creation time; TabDraw works that count out anew instead of reading it
// here.
struct Account {
    HFrame frame;
    u32 bonus;
    u32 usable;
};

Account* Of(const FrMsgRecord* r) { return (Account*)*r->param; }

// Both tables are indexed by the row that InvAccountTabLook works out. The icon cells do not run
// in row order: row 4 takes cell 8, while row 8 takes cell 4.
const u32 kCells[13] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12};
const u32 kTips[13] = {47760, 47761, 47762, 47763, 87534, 87535, 87536, 87537, 87538, 100282, 100283, 100284, 100285};

HFrame Button(HFrame parent, u32 id, u32 text) {
    HFrame b = FrCreate(parent, 0x20300, id, InvButtonProc(), 0, nullptr);
    if (!b) return 0;
    FrSetProcFlags(b, InvButtonProc(), 1, 0);
    CtlBtnSetText(b, TextFromId(text));
    return b;
}

// With no player inventory both amounts count as 0, which disables both buttons. Otherwise each
// direction needs gold at its source and room at its target. The gold control is sent the stored
// amount in the same pass, so the display and the buttons agree.
void EnableButtons(Account* a) {
    const bool known = ItCliHasPlayerInventory();
    const u32 carried = known ? ItCliGetGoldCharacter() : 0, stored = known ? ItCliGetGoldStorage() : 0;
    if (HFrame b = FrGetChild(a->frame, CHILD_DEPOSIT)) FrEnable(b, carried && stored < GM_GOLD_STORAGE_MAX);
    if (HFrame b = FrGetChild(a->frame, CHILD_WITHDRAW)) FrEnable(b, stored && carried < GM_GOLD_CARRIED_MAX);
    if (HFrame g = FrGetChild(a->frame, CHILD_GOLD)) FrSendMsg(g, 70, (void*)(uintptr_t)stored, nullptr);
}

// Moves an amount of gold: positive into storage, negative out of it, within what can move.
void Move(i64 amount) {
    if (!ItCliHasPlayerInventory() || !amount) return;
    const i64 carried = ItCliGetGoldCharacter(), stored = ItCliGetGoldStorage();
    // The limit is read again here because the gold may have changed while the amount dialog was
    // open. A larger amount is refused whole, not cut down to the limit.
    const i64 most = amount > 0 ? GmGoldMaxDeposit() : GmGoldMaxWithdraw();
    const i64 size = amount > 0 ? amount : -amount;
    if (size > most) {
        LogPrintf(2, "%s: %lld gold is more than can move (%lld)", kSrc, (long long)size, (long long)most);
        return;
    }
    // One signed amount serves both directions. With 500 carried and 200 stored, an amount of -50
    // gives 550 carried and 150 stored. The 64-bit values keep the signs right until the final
    // casts.
    ItCliSetGold((u32)(carried - amount), (u32)(stored + amount));
}

void AskAmount(Account* a, bool deposit) {
    const u32 m = deposit ? GmGoldMaxDeposit() : GmGoldMaxWithdraw();
    if (!m) return;  // the button was pressed as the gold changed: nothing can move
    // A single piece of gold leaves nothing to choose, so it moves without a dialog.
    if (m == 1) return Move(deposit ? 1 : -1);
    const u32 id = deposit ? CHILD_DEPOSIT_AMOUNT : CHILD_WITHDRAW_AMOUNT;
    // An open dialog for the same direction is replaced, so its child id stays unique. The other
    // direction has its own id and is not touched.
    if (HFrame old = FrGetChild(a->frame, id)) FrDestroy(old);
    GmGoldSplitCreate(a->frame, deposit ? 0x1000 : 0x2000, id, TextFromId(deposit ? 798 : 801),
                      TextFromId(deposit ? 797 : 800));
}

void Create(Account* a, const StorageOpenRecord* record) {
    HFrame f = a->frame;
    // The record may be null, which means neither the bonus pane nor the material page.
    a->bonus = record && record->bonus ? 1 : 0;
    a->usable = InvAccountUsablePanes(a->bonus);
    const bool materials = record && record->materials;
    FrProc pagesProc = GmShellOr(GmShell().pages, CtlPageProc);
    HFrame pages = FrCreate(f, 0x22300, CHILD_PAGES, pagesProc, a->bonus, nullptr);
    if (pages) FrPushProc(pages, InvAccountPagesProc, 0);
    // The gold control exists only when the shell supplies a procedure for it. EnableButtons and
    // Place both look the child up and skip it when it is missing.
    if (FrProc gold = GmShell().gold)
        if (HFrame g = FrCreate(f, 0x10300, CHILD_GOLD, gold, 0, nullptr))
            if (GmShell().border) FrPushProc(g, GmShell().border, 0);
    Button(f, CHILD_DEPOSIT, 796);
    Button(f, CHILD_WITHDRAW, 799);
    u32 n = ItCliHasPlayerInventory() ? ItCliGetStorageBagCount() : 0;
    if (n > PANES) {
        LogPrintf(2, "%s: %u storage panes, %u shown", kSrc, n, (u32)PANES);
        n = PANES;
    }
    if (pages) {
        // Several tabs, or a material page, use the style without a title. A lone storage pane
        // gets a text title instead.
        const u32 style = materials || n > 1 ? 0x1000 : 0;
        const wchar* title = style ? nullptr : TextFromId(18434);
        for (u32 i = 0; i < n; i++) {
            // A pane without slots gets no page, yet later panes keep their own index as page
            // number, so the numbers may have gaps.
            if (!ItCliGetBagSlotCount(i + INV_BAG_STORAGE_FIRST)) continue;
            CtlPageAddPage(pages, title, style, (i32)i, InvBagProc, i + INV_BAG_STORAGE_FIRST);
            // A pane beyond the usable count still gets its page and its real bag, but is sent the
            // same message as the placeholders below.
            if (i >= a->usable) CtlSendMsg71Param(pages, i);
        }
        // Placeholders keep fourteen tabs; a count of none shows no pane.
        for (u32 i = n; i < PANES && n; i++) {
            CtlPageAddPage(pages, title, style, (i32)i, InvBagProc, 0);
            CtlSendMsg71Param(pages, i);
        }
        if (materials) CtlPageAddPage(pages, title, 0x1000, (i32)MATERIAL_PAGE, InvElementBagProc, INV_BAG_MATERIALS);
        // The remembered page is restored only if it is below the pane count or is the material
        // page while that is shown. Otherwise the page control keeps its own choice.
        const u32 selected = PrGetNumber(PREF_PAGE);
        if (selected < n || (materials && selected == MATERIAL_PAGE)) CtlSendMsg77Param(pages, selected);
    }
    FrSetMouseFlags(f, 8, 0);
    FrRegisterNotice(f, N_GOLD);
    FrRegisterNotice(f, N_STORAGE_GOLD);
    // The notices report later changes, so the first state has to be set by hand.
    EnableButtons(a);
}

// Code 6 has a different payload for each child: the page number to remember, the gold control's
// record, or the amount entered in a dialog.
void OnChild(Account* a, const FrNotifyRecord* n) {
    switch (n->childId) {
    case CHILD_PAGES:
        if (n->code == 6) PrSetNumber(PREF_PAGE, (u32)(uintptr_t)n->in);
        break;
    case CHILD_GOLD:
        if (n->code == 6 && n->in && ((const u32*)n->in)[4]) AskAmount(a, false);
        break;
    case CHILD_DEPOSIT:
    case CHILD_WITHDRAW:
        if (n->code == 6) AskAmount(a, n->childId == CHILD_DEPOSIT);
        break;
    case CHILD_DEPOSIT_AMOUNT:
    case CHILD_WITHDRAW_AMOUNT:
        if (n->code == 6) {
            // The amount passes through u32 before it is widened, so it cannot be negative here
            // and the sign comes from the child id alone.
            const i64 amount = (u32)(uintptr_t)n->in;
            Move(n->childId == CHILD_DEPOSIT_AMOUNT ? amount : -amount);
        }
        break;
    default: break;
    }
}

// A width or height of 0 means "not given": its mode bit stays clear. A missing child leaves the
// area as it was, so the next child can take that room.
FrPlaceSize Place(HFrame f, u32 id, u32 flags, FrRect* area, float w = 0, float h = 0) {
    FrPlaceSize s{};
    if (w) s.mode |= 0x1, s.w = w;
    if (h) s.mode |= 0x8, s.h = h;
    if (HFrame c = FrGetChild(f, id)) FrLayoutPlace(c, flags, area, &s);
    return s;
}

// All calls share one area, so their order is the layout: gold, deposit, withdraw, and last the
// pages, which are placed in what remains with no size of their own.
void Arrange(Account* a, float w, float h) {
    FrRect area{0, 0, w, h};
    const float line = FrGetTextLineHeight(a->frame);
    Place(a->frame, CHILD_GOLD, 274, &area, 0, 24);
    FrRectInset(0x10, &area, line / 2);
    Place(a->frame, CHILD_DEPOSIT, 274, &area, 120);
    Place(a->frame, CHILD_WITHDRAW, 274, &area, 120);
    FrRectInset(0x10, &area, line);
    Place(a->frame, CHILD_PAGES, 274, &area);
}

// ---- the tabs ----

u32 TabIndex(HFrame tab) {
    u32 index = INV_BAG_NONE;
    FrNotifyParent(tab, 18, nullptr, &index);
    return index;
}

u32 TabBonus(HFrame tab) {
    u32 bonus = 0;
    FrNotifyParent(tab, 36, nullptr, &bonus);
    return bonus;
}

// The tabs' icons, shared by all tabs.
HFrameImageList g_tabIcons = nullptr;
u32 g_tabUsers = 0;

// Each tab acquires once on create and releases once on destroy. Only the step from 0 to 1 loads
// the image list, and only the step from 1 to 0 closes it.
void TabIconsAcquire() {
    if (g_tabUsers++) return;
    const u32 cell[2] = {32, 32}, size[2] = {256, 256};
    g_tabIcons = FrImageListLoad(17, 7, 18, cell, size, InvFileName(277149).name, 18);
}

void TabIconsRelease() {
    // The test for zero comes before the decrement, so an unmatched release cannot wrap the
    // unsigned count.
    if (!g_tabUsers || --g_tabUsers) return;
    HandleCloseSafe(g_tabIcons);
    g_tabIcons = nullptr;
}

// The icon in a square of the tab's smaller side, faded on a pane the account may not use; the
// tooltip follows the look.
void TabDraw(HFrame tab, const FrDrawRecord* d) {
    const u32 t = TabIndex(tab), bonus = TabBonus(tab);
    const u32 usable = InvAccountUsablePanes(bonus);
    u32 cell = 0, tip = 0;
    if (!InvAccountTabLook(t, bonus, usable, &cell, &tip)) return;
    // For a tab of 43 by 32 the side is 32, and the icon spans 10 to 42 across and -4 to 28
    // upwards.
    const float side = d->width < d->height ? d->width : d->height;
    const float rect[4] = {10, -4, 10 + side, -4 + side};
    if (g_tabIcons) FrAddImageListQuad(tab, rect, g_tabIcons, cell, 5, nullptr);
    // The material page has number 14 and the usable count never exceeds 14, so it would always
    // pass the first test. Its cell, 17, exempts it from the fade.
    if (t >= usable && cell != 17) FrFade(tab, 0, FrGetOpacity(tab), 0.5f, 0.5f);
    const float offset[2] = {0, 0};
    GmShellSetTextTip(tab, TextFromId(tip));
    FrSetTipPlacement(tab, 10, 5, offset);
}

}  // namespace

// Bit 0 of the mask is ignored because one pane is counted in any case. Mask 0xF gives 1 + 3 = 4
// panes, 12 purchased count as 9, and the bonus adds 1: 14 in all, the same as PANES. The least
// result is 1.
u32 InvStorageUsablePanes(u32 campaignMask, u32 purchased, u32 bonus) {
    u32 campaigns = 1 + (u32)std::popcount(campaignMask & ~1u);
    if (campaigns > 4) campaigns = 4;
    return campaigns + (purchased > 9 ? 9 : purchased) + (bonus ? 1 : 0);
}

u32 InvAccountUsablePanes(u32 bonus) {
    return InvStorageUsablePanes(MsCliGetAccountCampaignMask(), AcctCliGetFeatureCount(FEATURE_PANES), bonus);
}

// Chooses the icon and tooltip of a tab. When it returns false, cell and tip are left unwritten,
// so callers must test the result.
bool InvAccountTabLook(u32 tab, u32 bonus, u32 usable, u32* cell, u32* tip) {
    if (tab == MATERIAL_PAGE) {
        *cell = 17, *tip = 18435;
        return true;
    }
    u32 row = tab;
    // The bonus pane is the last usable one, and the locked panes after it move back a row. With
    // the bonus and 5 usable panes, tab 3 uses row 3, tab 4 has the bonus look and tab 5 uses row
    // 4.
    if (bonus && usable && tab == usable - 1) {
        *cell = 16, *tip = 100279;
        return true;
    }
    if (bonus && usable && tab > usable - 1) row = tab - 1;
    // The tables have thirteen rows: a fourteenth pane without the bonus one has no look.
    if (row >= 13) return false;
    *cell = kCells[row], *tip = kTips[row];
    return true;
}

// Serves the tabs' notifications: 18 asks for the page number, 36 for the bonus flag, and 9 hands
// over a dropped item. Everything else goes on to the default handler.
u32 InvAccountPagesProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 18 && n->out) {
            i32 page = -1;
            FrSendMsg(r->frame, 75, (void*)(uintptr_t)n->childId, &page);
            *(u32*)n->out = (u32)page;
            return 1;
        }
        if (n->code == 36 && n->out) {
            *(u32*)n->out = (u32)(uintptr_t)*r->param;
            return 1;
        }
        // The tab's child id is turned into a page and the page into its content frame, which then
        // gets the two words as message 70. On a storage page, InvBagProc moves the item to any
        // position of that bag.
        if (n->code == 9 && n->in) {
            i32 page = -1;
            FrSendMsg(r->frame, 75, (void*)(uintptr_t)n->childId, &page);
            HFrame content = 0;
            if (page >= 0) FrSendMsg(r->frame, 74, (void*)(uintptr_t)page, &content);
            if (content) FrSendMsg(content, 70, n->in, nullptr);
            return 1;
        }
    }
    if (r->message == FR_MSG_CREATE) *r->param = in ? *(const uintptr_t*)in : 0;
    if (r->message == 78) {
        // The default handler runs first, so the skin set afterwards is not overwritten by it.
        const u32 result = FrDefProc(r, in, out);
        if (out) ((CtlPageMetrics*)out)->tabSkin = InvAccountTabProc;
        return result;
    }
    return FrDefProc(r, in, out);
}

u32 InvAccountTabProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 result = FrDefProc(r, in, out);
        TabIconsAcquire();
        FrSetMouseFlags(r->frame, 8, 0);
        return result;
    }
    case FR_MSG_DESTROY: TabIconsRelease(); break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && r->frame) TabDraw(r->frame, d);
        break;
    case 19:
        if (out) {
            float* insets = (float*)out;
            insets[0] = insets[1] = insets[2] = insets[3] = 0;
            return 0;
        }
        break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{43, 32};
            return 1;
        }
        break;
    case 40:
        // The answer is written for a refusal too, as 0. Only an item drag with complete item data
        // is taken, and the material tab also refuses element 41.
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->accepted) {
            const u32 x = d->payload ? *(const u32*)d->payload : 0;
            bool take = d->value == INV_DRAG_ITEM && ItCliItemIsComplete(x);
            if (take && TabIndex(r->frame) == MATERIAL_PAGE && ItCliItemGetElement(x) == 41) take = false;
            *(i32*)d->accepted = take ? (i32)INV_ACCEPT_WINDOW : 0;
            return 1;
        }
        break;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d) {
            // Bit 2 of the modifiers asks for a split: modifiers of 4 give 1. The flag travels as
            // the second word beside the item id.
            const u32 split = (d->modifiers >> 2) & 1;
            if (split) CtlSendMsg70(r->frame);
            u32 words[2] = {d->payload ? *(const u32*)d->payload : 0, split};
            FrNotifyParent(r->frame, 9, words, nullptr);
            // A drop ends the hover, so the timer must not fire afterwards.
            FrKillTimer(r->frame, 0);
            return 1;
        }
        break;
    // A drag over the tab starts a half-second timer, and a null input stops it. When the timer
    // fires it is killed first, so the tab gets its message once per hover.
    case 39:
        if (in) FrSetTimer(r->frame, 0, 0.5f);
        else FrKillTimer(r->frame, 0);
        return 1;
    case FR_MSG_TIMER:
        if (const FrTimerMsg* t = (const FrTimerMsg*)in; t && t->id == 0) {
            FrKillTimer(r->frame, 0);
            CtlSendMsg70(r->frame);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The record is null before create and after destroy, so the handlers that use it test it first.
u32 InvAccountProc(const FrMsgRecord* r, void* in, void* out) {
    Account* a = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        a = (Account*)MemAlloc(sizeof(Account), MEM_FLAG_ZERO, kSrc, ED_LINE(300));
        // The frame and the parameter are set before Create, so a message that arrives while the
        // children are being built finds the record.
        a->frame = r->frame;
        *r->param = (uintptr_t)a;
        Create(a, in ? *(const StorageOpenRecord* const*)in : nullptr);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (a) {
            MemFree(a);
            *r->param = 0;
        }
        return 1;
    case 38:
        // Gold dropped on the window counts as a deposit and takes the same path as the button,
        // including the amount dialog.
        if (const FrDragMsg* d = (const FrDragMsg*)in; a && d && d->value == INV_DRAG_GOLD) {
            AskAmount(a, true);
            return 1;
        }
        break;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->accepted && d->value == INV_DRAG_GOLD) {
            *(i32*)d->accepted = GmGoldMaxDeposit() ? (i32)INV_ACCEPT_WINDOW : 0;
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; a && n && n->frame != r->frame) {
            OnChild(a, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (a && in) Arrange(a, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case N_GOLD:
    case N_STORAGE_GOLD:
        if (a) EnableButtons(a);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
