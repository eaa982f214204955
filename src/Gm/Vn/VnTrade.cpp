// The trader's pages: buying and selling at quoted prices. A quote is the server's
// reservation: each page releases it whenever it leaves the quoted state without trading. The
// buy page's stock comes with its prices and, for category 257, a row of profession buttons
// filtering it; the sell page lists the items of the trader's category and asks their prices
// in batches of sixteen.
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/Inv.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Zero is STATE_RECEIVED, so a freshly zeroed page would read as holding a quote; both create
// functions therefore set STATE_CREATED before building children. Values 2 and 3 mean opposite
// things on the two pages: 3 is a requested quote when buying and a requested sale when selling,
// so a state test must use the constants of its own page.
enum : u32 {
    N_STOCK = 0x100000B6,
    N_QUOTE = 0x100000BA,
    STATE_RECEIVED = 0,
    STATE_IDLE = 1,
    STATE_CREATED = 4,
    PRICE_BATCH = 16,
    // the entries' children
    ENTRY_GOLD = 4,
    ENTRY_GOLD_LABEL = 5,
    ENTRY_UNKNOWN = 6,
    ENTRY_COUNT = 7,
};

// The stock and price notice: {kind, count, items, prices}.
struct StockNotice {
    // items and prices run in parallel: prices[i] belongs to items[i], and both hold count
    // elements. Either pointer may be null, so the readers check them before indexing.
    u32 kind, count;
    const u32* items;
    const u32* prices;
};

// A price of 0 stands for "no price yet". A list entry then hides the gold and shows the text in
// its place; any other price swaps them back. The detail panel has no such text, so it stops after
// handing the number to its gold child.
void EntryPrice(HFrame f, u32 price) {
    if (HFrame gold = FrGetChild(f, ENTRY_GOLD)) FrSendMsg(gold, 70, (void*)(uintptr_t)price, nullptr);
    if (FrTestStyle(f, VN_ITEM_DETAIL)) return;
    if (HFrame gold = FrGetChild(f, ENTRY_GOLD)) FrShow(gold, price != 0);
    if (HFrame unknown = FrGetChild(f, ENTRY_UNKNOWN)) FrShow(unknown, price == 0);
}

// A list entry starts with its gold hidden and the text for a missing price visible, the same
// picture EntryPrice draws for 0. The detail panel gets the gold child alone.
void MakeEntryChildren(HFrame f, u32 labelText, u32 unknownText) {
    const bool detail = FrTestStyle(f, VN_ITEM_DETAIL);
    HFrame gold = FrCreate(f, detail ? (u32)GM_GOLD_RED_CARRIED : 0u, ENTRY_GOLD, GmGoldProc, 0, u"Gold");
    if (detail) return;
    if (gold) FrShow(gold, 0);
    VnSetColor(VnText(f, CtlTextProc, 0x8000, ENTRY_GOLD_LABEL, labelText, u"TxtGoldLabel"), 0xFFA0A0A0);
    VnText(f, CtlTextProc, 0x8000, ENTRY_UNKNOWN, unknownText, u"TxtGoldUnknown");
}

// Returns false only when the message carries no size, which lets the callers pass it on to
// VnItemProc. Otherwise the named layout is tried first and the computed arrangement is the
// fallback when it does not apply.
bool ArrangeEntry(const FrMsgRecord* r, const void* in, const wchar* detailLayout, const wchar* listLayout) {
    if (!in) return false;
    const bool detail = r->style & VN_ITEM_DETAIL;
    if (FrApplyLayout(r->frame, detail ? detailLayout : listLayout)) return true;
    // The label before the price, and the text that says there is none yet where the price
    // would stand.
    const float w = ((const float*)in)[0], h = ((const float*)in)[1];
    VnArrangeEntry(r->frame, w, h, ENTRY_GOLD, 0xFFFFFFFF, ENTRY_COUNT, ENTRY_GOLD_LABEL);
    VnArrangeEntry(r->frame, w, h, ENTRY_UNKNOWN, 0xFFFFFFFF, 0xFFFFFFFF, ENTRY_GOLD_LABEL);
    return true;
}

// ==== the buy page ====

enum : u32 {
    BUY_KIND = 12,
    BUY_QUOTE_REQUESTED = 3,
    BUY_REQUESTED = 2,
    B_BACKGROUND = 0,
    B_BUY = 1,
    B_EXIT = 2,
    // The ids from here to B_PROF_LAST must stay contiguous: loops walk them, BuyOnChild tests
    // them as a range, and BuyCreate subtracts B_PROF_FIRST to index its tables. 13 - 3 + 1 gives
    // the eleven elements those tables hold.
    B_PROF_FIRST = 3,
    B_PROF_LAST = 13,
    B_QUOTE = 14,
    B_RESULT = 15,
    B_GOLD = 16,
    B_DETAIL = 17,
    B_LIST = 18,
    B_GOLD_LABEL = 19,
    B_HELP = 20,
    B_HELP_QUOTE = 21,
    CATEGORY_PROFESSIONS = 257,
};

// quoted is set when a quote is requested and price when it arrives; both go back to 0 when the
// page returns to idle. batch is handed to the entries and the detail with message 76, and
// professions is nonzero only when the profession buttons exist.
struct BuyPage {
    HFrame frame;
    u32 quoted;
    u32 price;
    u32 professions;
    u32 batch;
    u32 state;
};

HFrame BuyList(BuyPage* p) { return VnListOf(p->frame, B_LIST); }

// Returns 0 both for a missing list and for no selection, so callers treat item 0 as "nothing
// selected".
u32 Selected(HFrame list) {
    u32 id = 0;
    return list && CtlFrameListGetSelection(list, &id) ? id : 0;
}

// Brings the page to idle from whatever state it is in. The release goes out only for a quote that
// is held or still awaited; a purchase under way or a page just created turns idle silently. The
// controls below are refreshed even when the page was idle already, so a call is also a way to
// redraw them.
void BuyReset(BuyPage* p) {
    HFrame f = p->frame;
    if (p->state != STATE_IDLE) {
        if (p->state == STATE_RECEIVED || p->state == BUY_QUOTE_REQUESTED) ChCliSend51(BUY_KIND);
        p->state = STATE_IDLE;
        p->quoted = p->price = 0;
    }
    if (HFrame b = FrGetChild(f, B_BUY)) FrEnable(b, 0);
    if (HFrame b = FrGetChild(f, B_QUOTE)) {
        FrShow(b, 1);
        // The state is idle by now, so a selected item is all a new quote needs.
        FrEnable(b, Selected(BuyList(p)) != 0);
    }
    if (HFrame d = FrGetChild(f, B_DETAIL)) {
        FrSendMsg(d, 72, nullptr, nullptr);
        FrShow(d, 0);
    }
    if (HFrame t = FrGetChild(f, B_HELP_QUOTE)) FrShow(t, 1);
}

// Sends each entry a show flag and leaves the list's contents alone, so another button can bring
// entries back. Profession 3 shows the items whose own value is 3, while profession 0 shows those
// with 0 or 11. An item VnKnown refuses counts as 0 and so appears under that button only.
void Filter(BuyPage* p, u32 profession) {
    HFrame list = BuyList(p);
    if (!list) return;
    for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e; e = FrGetRelative(list, FR_REL_NEXT_CREATED, e)) {
        const u32 item = FrGetChildId(e);
        const u32 own = VnKnown(item) ? ItCliItemGetProfession(item) : 0;
        const bool show = profession == 0 ? (own == 0 || own == 11) : own == profession;
        CtlSendMsg85Pair(list, item, show);
    }
}

// Replaces the whole list. The reset comes first because a quote may refer to an entry about to be
// destroyed, and the old entries go before the notice is checked, so a dropped stock leaves an
// empty list. A count of 0 passes even with null arrays.
void Stock(BuyPage* p, const StockNotice* n) {
    BuyReset(p);
    HFrame list = BuyList(p);
    if (!list) return;
    FrSendMsg(list, 70, nullptr, nullptr);
    FrDestroyChildren(list);
    if (n->count > VN_LIST_MAX || (n->count && (!n->items || !n->prices))) {
        LogPrintf(2, "VnTrade: a stock of %u items dropped", n->count);
        return;
    }
    for (u32 i = 0; i < n->count; i++) {
        const u32 item = n->items[i];
        // The item id doubles as the child id, so it has to be nonzero and unique within the list.
        // For items {5, 0, 5} one entry is made, with prices[0]; the later duplicate and its price
        // are ignored.
        if (!item || FrGetChild(list, item)) continue;
        const u32 param[1] = {item};
        HFrame e = CtlFrameListAddItem(list, 0, item, VnTradeBuyItemProc, (uintptr_t)param);
        if (!e) continue;
        FrSendMsg(e, 76, (void*)(uintptr_t)p->batch, nullptr);
        FrSendMsg(e, 77, (void*)(uintptr_t)n->prices[i], nullptr);
    }
    if (!p->professions) return;
    const u32 agent = ChCliGetPlayerAgentId();
    // Without a player agent this is 0, the value BuyCreate gives to child 13, so the list then
    // opens on that button's filter.
    const u32 own = agent ? ChCliAgentGetPrimaryProfession(agent) : 0;
    for (u32 id = B_PROF_FIRST; id <= B_PROF_LAST; id++) {
        HFrame b = FrGetChild(p->frame, id);
        // The starting value matches no profession, so a button that leaves it unanswered is
        // passed over. When no button matches, the list stays unfiltered.
        u32 profession = 0xFFFFFFFF;
        if (b) FrSendMsg(b, 81, nullptr, &profession);
        if (b && profession == own) {
            FrSendMsg(b, 71, (void*)(uintptr_t)1, nullptr);
            Filter(p, own);
            return;
        }
    }
}

// An answer counts only while one is awaited, and only for the item asked about. If the player
// asks for item A, selects another and asks for B, a late answer for A fails the second test; with
// nothing awaited it fails the first.
void BuyQuoteArrived(BuyPage* p, u32 item, u32 price) {
    if (p->state != BUY_QUOTE_REQUESTED || item != p->quoted) return;
    HFrame f = p->frame;
    p->state = STATE_RECEIVED;
    p->price = price;
    if (HFrame d = FrGetChild(f, B_DETAIL)) {
        FrSendMsg(d, 75, &item, nullptr);
        FrSendMsg(d, 76, (void*)(uintptr_t)p->batch, nullptr);
        FrSendMsg(d, 77, (void*)(uintptr_t)price, nullptr);
        FrShow(d, 1);
    }
    if (HFrame b = FrGetChild(f, B_QUOTE)) FrShow(b, 0);
    if (HFrame t = FrGetChild(f, B_HELP_QUOTE)) FrShow(t, 0);
    // Gold equal to the price is enough. The page repeats this test on each gold notice while the
    // quote stands, because the balance can change after the quote arrives.
    if (HFrame b = FrGetChild(f, B_BUY)) FrEnable(b, ItCliGetGoldCharacter() >= price);
}

// Builds the children, then lets BuyReset move the page from STATE_CREATED to idle, which sends no
// release because no quote was ever asked for. Notices are registered last, when the state and the
// children they act on are in place.
void BuyCreate(BuyPage* p, const VnOpenRecord* rec) {
    HFrame f = p->frame;
    p->state = STATE_CREATED;
    // word4 carries the category and word5 the batch. A missing record, or one of another kind,
    // gives category 0 and batch 1, and so no profession buttons.
    const u32 category = rec && rec->kind == BUY_KIND ? rec->word4 : 0;
    p->batch = rec && rec->kind == BUY_KIND ? rec->word5 : 1;
    p->professions = category == CATEGORY_PROFESSIONS;
    // The background child exists only when the shell supplies a border procedure, so the
    // arranging code has to cope without it.
    if (GmShell().border)
        if (HFrame bg = FrCreate(f, 0, B_BACKGROUND, GmShell().border, 0, u"QuoteBackground")) FrSetZOrder(bg, -1);
    VnButton(f, 0x20000, B_BUY, 964, u"BtnBuy");
    VnButton(f, 0x20000, B_EXIT, 967, u"BtnExit");
    if (p->professions) {
        // Indexed by child id minus B_PROF_FIRST. The values are not in plain order: child 11 gets
        // 10, child 12 gets 9 and child 13 gets 0.
        static const u32 kProfessions[11] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};  // children 3-13
        static const wchar* const kNames[11] = {u"profBtn0", u"profBtn1", u"profBtn2", u"profBtn3",
                                                u"profBtn4", u"profBtn5", u"profBtn6", u"profBtn7",
                                                u"profBtn8", u"profBtn9", u"profBtn10"};
        // The decrement sits in the test, so the body runs for 13 down to 3. Child 13 is thus
        // created first and child 3 last, and the unsigned id does not pass below zero.
        for (u32 id = B_PROF_LAST + 1; id-- > B_PROF_FIRST;) {
            HFrame b = FrCreate(f, id == B_PROF_LAST ? 0xC0100 : 0x40100, id, VnProfessionButtonProc, 0,
                                kNames[id - B_PROF_FIRST]);
            if (b) FrSendMsg(b, 82, (void*)(uintptr_t)kProfessions[id - B_PROF_FIRST], nullptr);
        }
    }
    VnButton(f, 0x20000, B_QUOTE, 1050, u"BtnRequestQuote");
    FrCreate(f, GM_GOLD_NO_DRAG | GM_GOLD_CARRIED, B_GOLD, GmGoldProc, 0, u"GoldInv");
    FrCreate(f, VN_ITEM_DETAIL, B_DETAIL, VnTradeBuyItemProc, 0, u"ItemDetail");
    VnListView(f, B_LIST, CtlFrameListSelectProc, 0x18000, u"ListItems");
    VnSetColor(VnText(f, CtlTextProc, 0x28000, B_GOLD_LABEL, 1043, u"TxtGoldLabel"), 0xFFFFEAB8);
    VnText(f, CtlTextProc, 0, B_HELP, category == 14 ? 99907 : 1051, u"TxtHelp");
    VnText(f, CtlTextProc, 0, B_HELP_QUOTE, 1052, u"TxtHelpQuote");
    FrApplyLayout(f, u"VnTradeBuy");
    BuyReset(p);
    for (u32 code : {(u32)VN_NOTICE_RESULT, (u32)N_STOCK, (u32)VN_NOTICE_DONE, (u32)N_QUOTE, (u32)ITCLI_NOTICE_GOLD})
        FrRegisterNotice(f, code);
}

void BuyOnChild(BuyPage* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    // The profession buttons are handled apart from the switch, and their other codes are
    // swallowed here. Filtering does not itself touch the page's state or its quote.
    if (n->childId >= B_PROF_FIRST && n->childId <= B_PROF_LAST) {
        if (n->code == 7) {
            u32 profession = 0;
            FrSendMsg(n->frame, 81, nullptr, &profession);
            Filter(p, profession);
        }
        return;
    }
    switch (n->childId) {
    case B_BUY:
        // Buying needs a quote in hand, and the request repeats the quoted price. Leaving
        // STATE_RECEIVED at once makes a second press do nothing until the done or result notice
        // brings the page back to idle.
        if (n->code == 6 && p->state == STATE_RECEIVED && p->quoted) {
            const u32 item[1] = {p->quoted};
            ChCliMerchantRequest(BUY_KIND, p->price, 0, nullptr, nullptr, 0, 1, item, nullptr);
            p->state = BUY_REQUESTED;
            if (HFrame b = FrGetChild(f, B_BUY)) FrEnable(b, 0);
        }
        break;
    case B_EXIT:
        if (n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
        break;
    case B_QUOTE:
        if (n->code == 6 && p->state == STATE_IDLE) {
            // The selection is read when the button is pressed and kept in quoted, because it can
            // move on before the answer arrives.
            const u32 item = Selected(BuyList(p));
            if (!item) break;
            const u32 items[1] = {item};
            ChCliSend52(BUY_KIND, 0, 0, 0, nullptr, 0, 1, items);
            if (HFrame b = FrGetChild(f, B_QUOTE)) FrEnable(b, 0);
            p->state = BUY_QUOTE_REQUESTED;
            p->quoted = item;
        }
        break;
    case B_LIST:
        if (n->code == 7) {
            // A purchase under way is left alone: the done notice still needs quoted and price to
            // update the entry.
            if (p->state != BUY_REQUESTED) BuyReset(p);
        } else if (n->code == 8) {
            // A new selection ends a quote of another item.
            if (p->state != BUY_REQUESTED && p->state != STATE_IDLE && (u32)(uintptr_t)n->in != p->quoted) BuyReset(p);
            // After the reset above, or when no quote was open, the page is idle and the new
            // selection can be quoted. If the quoted item itself is selected again, the state is
            // not idle and the button keeps its setting.
            if (HFrame b = FrGetChild(f, B_QUOTE); b && p->state == STATE_IDLE) FrEnable(b, 1);
        }
        break;
    default: break;
    }
}

// ==== the sell page ====

enum : u32 {
    SELL_KIND = 13,
    SELL_QUOTE_REQUESTED = 2,
    SELL_REQUESTED = 3,
    S_BACKGROUND = 0,
    S_EXIT = 1,
    S_QUOTE = 2,
    S_SELL = 3,
    S_RESULT = 4,
    S_DETAIL = 5,
    S_PANEL = 6,
    S_HELP = 7,
    S_HELP_QUOTE = 8,
    S_CONFIRM = 9,
    STACKABLE = 0x80000,
};

// The page is raw zeroed memory that runs no constructors, so queue is a pointer: SellCreate
// allocates it and the page's destroy message deletes it. creating is 1 while the panel is being
// built and holds back both price requests and resets.
struct SellPage {
    HFrame frame;
    u32 quoted;
    u32 price;
    std::vector<u32>* queue;
    u32 selected;
    u32 batch;
    u32 state;
    u32 creating;
};

// The panel answers message 70 with the entry of an item. The result stays 0 when there is no
// panel or no such entry, which callers take as "not listed".
HFrame PanelEntry(SellPage* p, u32 item) {
    HFrame e = 0;
    if (HFrame panel = FrGetChild(p->frame, S_PANEL)) FrSendMsg(panel, 70, (void*)(uintptr_t)item, &e);
    return e;
}

// The trader deals in whole batches, so the stack must hold at least one: with a batch of 10, a
// stack of 9 cannot be quoted and a stack of 10 can.
bool CanQuote(SellPage* p) {
    return p->state == STATE_IDLE && p->selected && ItCliItemExists(p->selected) &&
           ItCliItemGetQuantity(p->selected) >= p->batch;
}

// The counterpart of BuyReset. The state has to turn idle before the quote button is set, because
// CanQuote refuses every other state. selected is kept, so the same item can be quoted again
// straight away.
void SellReset(SellPage* p) {
    HFrame f = p->frame;
    if (p->state != STATE_IDLE) {
        if (p->state == STATE_RECEIVED || p->state == SELL_QUOTE_REQUESTED) ChCliSend51(SELL_KIND);
        p->state = STATE_IDLE;
        p->quoted = p->price = 0;
    }
    if (HFrame b = FrGetChild(f, S_QUOTE)) {
        FrEnable(b, CanQuote(p));
        FrShow(b, 1);
    }
    if (HFrame b = FrGetChild(f, S_SELL)) FrEnable(b, 0);
    if (HFrame d = FrGetChild(f, S_DETAIL)) {
        FrSendMsg(d, 72, nullptr, nullptr);
        FrShow(d, 0);
    }
    if (HFrame t = FrGetChild(f, S_HELP_QUOTE)) FrShow(t, 1);
}

// Works from the end of the queue, so each step can drop what it sent by shrinking the vector.
// Forty queued items go out as 16, 16 and 8, beginning with elements 24 to 39. items points into
// the vector and is used before the resize.
void Flush(SellPage* p) {
    std::vector<u32>& q = *p->queue;
    while (!q.empty()) {
        const u32 n = q.size() < PRICE_BATCH ? (u32)q.size() : (u32)PRICE_BATCH;
        const u32* items = q.data() + q.size() - n;
        // The second argument is 1 for these list prices; the request for a binding quote in
        // SellOnChild passes 0. The prices come back in the stock notice, not the quote notice.
        ChCliSend52(SELL_KIND, 1, 0, n, items, 0, 0, nullptr);
        q.resize(q.size() - n);
    }
}

// Gives the entry its batch size and queues the item for a price if the panel reports it as shown.
// While the panel is being built items only gather, so that SellCreate can send them in full
// batches; afterwards each one is sent at once.
void Queue(SellPage* p, u32 item) {
    HFrame e = PanelEntry(p, item);
    if (!e) return;
    FrSendMsg(e, 76, (void*)(uintptr_t)p->batch, nullptr);
    FrSendMsg(e, 78, (void*)(uintptr_t)p->batch, nullptr);
    u32 shown = 0;
    if (HFrame panel = FrGetChild(p->frame, S_PANEL)) FrSendMsg(panel, 71, (void*)(uintptr_t)item, &shown);
    if (!shown) return;
    p->queue->push_back(item);
    if (!p->creating) Flush(p);
}

void Unqueue(SellPage* p, u32 item) {
    for (auto it = p->queue->begin(); it != p->queue->end(); ++it)
        if (*it == item) {
            // Erasing invalidates the iterator, so the function leaves right after the first
            // match.
            p->queue->erase(it);
            return;
        }
}

// Reached from the sell button and from the confirmation dialog. The dialog can be answered after
// its quote has ended, so the state is tested again here: if a reset came in between, the page is
// idle and nothing is sent.
void SellNow(SellPage* p) {
    if (p->state != STATE_RECEIVED || !p->quoted) return;
    const u32 item[1] = {p->quoted};
    ChCliMerchantRequest(SELL_KIND, 0, 1, item, nullptr, p->price, 0, nullptr, nullptr);
    p->state = SELL_REQUESTED;
    if (HFrame b = FrGetChild(p->frame, S_SELL)) FrEnable(b, 0);
}

// The entry takes over the price just paid, then the page goes idle. A sale can be noticed through
// the done notice, the item leaving the inventory or its stack shrinking; whichever comes first
// ends SELL_REQUESTED, so the others find another state and the sound plays once.
void SellDone(SellPage* p) {
    const u32 item = p->quoted, price = p->price;
    if (HFrame e = PanelEntry(p, item)) FrSendMsg(e, 77, (void*)(uintptr_t)price, nullptr);
    SellReset(p);
    GmShellPlaySound(VN_SOUND_BUY);
}

// The queue, the state and creating must be set before the panel is created, because the panel's
// notifications lead to Queue and to selected while it is still being built.
void SellCreate(SellPage* p, const VnOpenRecord* rec) {
    HFrame f = p->frame;
    p->queue = new std::vector<u32>();
    p->queue->reserve(32);
    p->state = STATE_CREATED;
    p->creating = 1;
    const bool ok = rec && rec->kind == SELL_KIND;
    // A batch of 0 becomes 1, so quantities are compared and divided by at least one.
    p->batch = ok && rec->word5 ? rec->word5 : 1;
    if (GmShell().border)
        if (HFrame bg = FrCreate(f, 0, S_BACKGROUND, GmShell().border, 0, u"QuoteBackground")) FrSetZOrder(bg, -1);
    VnButton(f, 0x20000, S_EXIT, 967, u"BtnExit");
    VnButton(f, 0x20000, S_QUOTE, 1057, u"BtnRequestQuote");
    VnButton(f, 0x20000, S_SELL, 1045, u"BtnSell");
    FrCreate(f, VN_ITEM_DETAIL, S_DETAIL, VnTradeSellItemProc, 0, u"ItemDetail");
    // Without a record of this kind the category is 0, for which VnTradeSellFilter accepts no
    // item, so the panel has nothing to offer.
    const VnPlayerInventoryParam panel{0, VnTradeSellFilter, ok ? rec->word4 : 0, VnTradeSellItemProc};
    FrCreate(f, 0, S_PANEL, VnPlayerInventoryProc, (uintptr_t)&panel, u"PlayerInventory");
    VnText(f, CtlTextProc, 0, S_HELP, 1058, u"TxtHelp");
    VnText(f, CtlTextProc, 0, S_HELP_QUOTE, 1059, u"TxtHelpQuote");
    FrApplyLayout(f, u"VnTradeSell");
    // Sends the prices gathered during creation in as few requests as possible. Only then is
    // creating cleared, and SellReset sets the quote button from whatever selection the panel
    // reported meanwhile.
    Flush(p);
    p->creating = 0;
    SellReset(p);
    for (u32 code : {(u32)N_STOCK, (u32)N_QUOTE, (u32)VN_NOTICE_RESULT, (u32)VN_NOTICE_DONE,
                     (u32)ITCLI_NOTICE_ITEM_TAKEN, (u32)ITCLI_NOTICE_ITEM_CHANGED})
        FrRegisterNotice(f, code);
}

void SellOnChild(SellPage* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    switch (n->childId) {
    case S_EXIT:
        if (n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
        break;
    case S_QUOTE:
        if (n->code == 6 && p->state == STATE_IDLE && p->selected) {
            const u32 items[1] = {p->selected};
            ChCliSend52(SELL_KIND, 0, 0, 1, items, 0, 0, nullptr);
            if (HFrame b = FrGetChild(f, S_QUOTE)) FrEnable(b, 0);
            p->state = SELL_QUOTE_REQUESTED;
            p->quoted = p->selected;
        }
        break;
    case S_SELL:
        if (n->code == 6 && p->quoted) {
            // Items VnDeferred picks out need a confirmation first; its code 6 leads to SellNow.
            // An earlier dialog is destroyed because the new one takes the same child id.
            if (VnDeferred(p->quoted)) {
                if (HFrame old = FrGetChild(f, S_CONFIRM)) FrDestroy(old);
                const ConfirmRemovalParam param{p->quoted, 0, 9};
                FrCreate(f, 0, S_CONFIRM, MarpConfirmRemovalProc, (uintptr_t)&param, nullptr);
            } else {
                SellNow(p);
            }
        }
        break;
    case S_CONFIRM:
        if (n->code == 6) SellNow(p);
        break;
    case S_PANEL:
        if (n->code == 7) {
            // The panel passes the two codes' values differently: code 7 carries the item id
            // itself in the pointer, while code 8 carries the address of an id, or null when
            // nothing is selected.
            Queue(p, (u32)(uintptr_t)n->in);
        } else if (n->code == 8) {
            p->selected = n->in ? *(const u32*)n->in : 0;
            // Unlike on the buy page, every selection notice ends an open quote, even one for the
            // same item. A sale already requested keeps its item and price.
            if (p->state != SELL_REQUESTED && !p->creating) SellReset(p);
        }
        break;
    default: break;
    }
}

// Accepts only the awaited answer, as BuyQuoteArrived does. Selling costs the player nothing, so
// the sell button is enabled without a look at the gold.
void SellQuoteArrived(SellPage* p, u32 item, u32 price) {
    if (p->state != SELL_QUOTE_REQUESTED || item != p->quoted) return;
    HFrame f = p->frame;
    p->price = price;
    p->state = STATE_RECEIVED;
    if (HFrame d = FrGetChild(f, S_DETAIL)) {
        FrSendMsg(d, 75, &item, nullptr);
        FrSendMsg(d, 76, (void*)(uintptr_t)p->batch, nullptr);
        FrSendMsg(d, 77, (void*)(uintptr_t)price, nullptr);
        FrShow(d, 1);
    }
    if (HFrame b = FrGetChild(f, S_QUOTE)) FrShow(b, 0);
    if (HFrame t = FrGetChild(f, S_HELP_QUOTE)) FrShow(t, 0);
    if (HFrame b = FrGetChild(f, S_SELL)) FrEnable(b, 1);
}

void SellItemLeft(SellPage* p, const void* in) {
    const u32 item = VnWord(in, 1);
    // quoted is 0 when no quote is open, so item 0 must not be allowed to match it.
    if (item && item == p->quoted) {
        if (p->state == STATE_RECEIVED || p->state == SELL_QUOTE_REQUESTED) SellReset(p);
        else if (p->state == SELL_REQUESTED) SellDone(p);
    }
    Unqueue(p, item);
}

void SellItemChanged(SellPage* p, u32 item) {
    if (p->state == STATE_IDLE) {
        if (item == p->selected)
            if (HFrame b = FrGetChild(p->frame, S_QUOTE)) FrEnable(b, CanQuote(p));
        return;
    }
    // Acts only when the quoted stack no longer holds a batch. With a batch of 10, a sale taking a
    // stack from 12 to 2 is finished here, while 25 to 15 is left to the done notice. An item that
    // no longer exists is handled by SellItemLeft.
    if (item != p->quoted || !ItCliItemExists(item) || ItCliItemGetQuantity(item) >= p->batch) return;
    if (p->state == SELL_REQUESTED) SellDone(p);
    else SellReset(p);
}

// The page's column (help, list, detail, the quote's help) over its buttons; the quote's
// background behind the detail and the quote's help, hidden while neither shows.
void ArrangeTrade(HFrame f, float w, float h, u32 exit, u32 second, u32 third, const VnPlace (&rows)[4],
                  u32 background) {
    const u32 buttons[3] = {exit, second, third};
    FrRect placed[4];
    VnArrangeColumn(f, w, h, buttons, 3, rows, 4, placed);
    HFrame bg = FrGetChild(f, background);
    if (!bg) return;
    FrRect area{0, 0, 0, 0};
    // Unites the rectangles of rows 2 and 3, skipping empty ones. The first usable one seeds the
    // area, because uniting with the zero rectangle would stretch it to the origin. For instance
    // {10,200,300,310} and {10,310,300,330} give {10,200,300,330}.
    for (u32 i = 2; i < 4; i++) {
        const FrRect& r = placed[i];
        if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
        if (area.x1 <= area.x0) area = r;
        area = FrRect{area.x0 < r.x0 ? area.x0 : r.x0, area.y0 < r.y0 ? area.y0 : r.y0, area.x1 > r.x1 ? area.x1 : r.x1,
                      area.y1 > r.y1 ? area.y1 : r.y1};
    }
    const bool shown = area.x1 > area.x0;
    // The visibility is changed only when it differs, so repeated arranging does not keep calling
    // FrShow.
    if ((FrIsShown(bg) != 0) != shown) FrShow(bg, shown);
    if (shown) FrSetRectAnchored(bg, FrPoint{area.x0, area.y0}, FrSize{area.x1 - area.x0, area.y1 - area.y0});
}

}  // namespace

// Returns 0 for an item the trader takes and 1 for one to leave out. The VnKnown test has to come
// first, because the item data is dereferenced right after it.
u32 VnTradeSellFilter(u32 item, u32 category) {
    if (!VnKnown(item)) return 1;
    const u32 type = ItCliGetItemData(item)->type, flags = ItCliGetItemData(item)->flags;
    switch (category) {
    case 10: {
        u32 dyes = 0;
        const i32 colour = (i32)ItCliItemGetColor(item, &dyes);
        // Colours 0, 1 and 14 are refused and every other value passes, negative ones included.
        return type == 10 && !(flags & 0x100) && (colour < 0 || (colour >= 2 && colour != 14)) ? 0 : 1;
    }
    case 11: return type == 11 && !(flags & 0x100) && (flags & 0x20) ? 0 : 1;
    case 14: return type == 14 ? 0 : 1;
    case 31: return type == 31 ? 0 : 1;
    case 257: return type == 8 && ItCliUpgradeGetTargetGroup(item) == 0 && !(flags & 0x800000) ? 0 : 1;
    // Categories 11 and 258 split type 11 by flag 0x20: category 11 wants it set and this one
    // wants it clear, so no item belongs to both.
    case 258: return type == 11 && !(flags & (0x100 | 0x20 | 0x20000)) ? 0 : 1;
    default: return 1;
    }
}

// Serves the list entries and the detail panel alike, told apart by VN_ITEM_DETAIL in the style.
// On creation VnItemProc goes first, then the price children are added, and the layout comes last
// so that it finds them.
u32 VnTradeBuyItemProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 result = VnItemProc(r, in, out);
        MakeEntryChildren(r->frame, 1053, 1054);
        FrApplyLayout(r->frame, (r->style & VN_ITEM_DETAIL) ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
        return result;
    }
    case 77: EntryPrice(r->frame, (u32)(uintptr_t)in); return 1;
    case FR_MSG_ARRANGE:
        if (ArrangeEntry(r, in, u"VnTradeBuy-Item-Detail", u"VnTradeBuy-Item")) return 1;
        break;
    default: break;
    }
    return VnItemProc(r, in, out);
}

u32 VnTradeSellItemProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 result = VnItemProc(r, in, out);
        // extra[0] holds the batch size. It starts at 1 so that the entry works before message 78
        // delivers the real value.
        if (VnItemData* d = VnItemOf(r->frame)) d->extra[0] = 1;
        MakeEntryChildren(r->frame, 1062, 1063);
        if (!(r->style & VN_ITEM_DETAIL))
            if (HFrame t = FrCreate(r->frame, 0x20000, ENTRY_COUNT, CtlTextProc, 0, u"TxtQuantity"))
                FrSendMsg(t, 75, (void*)(uintptr_t)16, nullptr);
        // A non-null argument asks the refresh to apply a layout as well; message 78 passes null
        // and leaves the layout as it is.
        if (VnItemData* d = VnItemOf(r->frame); d && d->item) FrSendMsg(r->frame, VN_MSG_REFRESH, (void*)1, nullptr);
        return result;
    }
    case VN_MSG_REFRESH: {
        VnItemRefreshBase(r->frame);
        VnItemData* d = VnItemOf(r->frame);
        if (!d || !d->item || !ItCliItemExists(d->item)) return 1;
        const bool detail = FrTestStyle(r->frame, VN_ITEM_DETAIL);
        if (in)
            FrApplyLayout(r->frame, detail                           ? u"VnTradeSell-Item-Detail"
                                    : (VnFlags(d->item) & STACKABLE) ? u"VnTradeSell-Item"
                                                                     : u"VnTradeSell-Item-NonStackable");
        if (HFrame t = FrGetChild(r->frame, ENTRY_COUNT)) {
            const u32 batch = d->extra[0] ? d->extra[0] : 1, q = ItCliItemGetQuantity(d->item);
            // Whole batches only: 25 items in batches of 10 count as 2, and 7 items as 0, which
            // also gives the text its other colour. The count is hidden for a batch of 1 with
            // fewer than two items.
            const u32 batches = q / batch;
            FrShow(t, batch > 1 || batches > 1);
            CtlTextSetText(t, TextFormat(1044, (u32)TEXT_PARAM_NUM1, batches, 0u));
            VnSetColor(t, q < batch ? 0xFFFC423B : 0xFFFFEAB8);
        }
        return 1;
    }
    case VN_MSG_SET_TIP:
        if (VnItemData* d = VnItemOf(r->frame)) {
            const u32 batch = d->extra[0];
            if (batch < 2) {
                const u32 tip[2] = {d->item, 255};
                FrSetTip(r->frame, 0, GmTipItemProc, tip, sizeof tip);
            } else {
                const u32 tip[3] = {d->item, batch, 255};
                FrSetTip(r->frame, 0, GmTipItemQuantityProc, tip, sizeof tip);
            }
        }
        return 1;
    case 77: EntryPrice(r->frame, (u32)(uintptr_t)in); return 1;
    case 78:
        if (VnItemData* d = VnItemOf(r->frame)) {
            // Both the tip and the count depend on the batch size, so they are rebuilt after it is
            // stored.
            d->extra[0] = (u32)(uintptr_t)in;
            FrSendMsg(r->frame, VN_MSG_SET_TIP, nullptr, nullptr);
            FrSendMsg(r->frame, VN_MSG_REFRESH, nullptr, nullptr);
        }
        return 1;
    case FR_MSG_ARRANGE:
        if (ArrangeEntry(r, in, u"VnTradeSell-Item-Detail", u"VnTradeSell-Item")) return 1;
        break;
    default: break;
    }
    return VnItemProc(r, in, out);
}

u32 VnTradeBuyPageProc(const FrMsgRecord* r, void* in, void* out) {
    BuyPage* p = (BuyPage*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (BuyPage*)MemAlloc(sizeof(BuyPage), MEM_FLAG_ZERO, "VnTrade", ED_LINE(520));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        // The page is already stored in the frame's parameter, so notifications sent by children
        // during creation find it.
        BuyCreate(p, VnRecordOf(in));
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            if (p->state == STATE_RECEIVED || p->state == BUY_QUOTE_REQUESTED) ChCliSend51(BUY_KIND);
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (p && n && n->frame != r->frame) {
            BuyOnChild(p, n);
            return 1;
        }
        break;
    }
    case 70:
        if (p) BuyReset(p);
        break;
    case N_STOCK:
        if (p && in && ((const StockNotice*)in)->kind == BUY_KIND) Stock(p, (const StockNotice*)in);
        return 1;
    case N_QUOTE:
        if (p) BuyQuoteArrived(p, VnWord(in, 0), VnWord(in, 1));
        return 1;
    case ITCLI_NOTICE_GOLD:
        if (p && p->state == STATE_RECEIVED)
            if (HFrame b = FrGetChild(r->frame, B_BUY)) FrEnable(b, ItCliGetGoldCharacter() >= p->price);
        return 1;
    case VN_NOTICE_DONE:
        // Only a purchase this page is waiting for counts. The entry gets the price paid before
        // BuyReset clears quoted and price.
        if (p && VnWord(in, 0) == BUY_KIND && p->state == BUY_REQUESTED) {
            if (HFrame list = BuyList(p))
                if (HFrame e = FrGetChild(list, p->quoted)) FrSendMsg(e, 77, (void*)(uintptr_t)p->price, nullptr);
            BuyReset(p);
            GmShellPlaySound(VN_SOUND_BUY);
        }
        return 1;
    case VN_NOTICE_RESULT:
        if (p && VnWord(in, 0) == BUY_KIND && (p->state == BUY_REQUESTED || p->state == BUY_QUOTE_REQUESTED)) {
            const u32 result = VnWord(in, 1);
            // This has to run while quoted still names the item; it is cleared just below.
            if (result == 10)
                if (HFrame list = BuyList(p); list && FrGetChild(list, p->quoted))
                    FrSendMsg(list, 72, (void*)(uintptr_t)p->quoted, nullptr);
            // The quote is already gone on the server's side: no release.
            p->state = STATE_IDLE;
            p->quoted = p->price = 0;
            VnResultBox(r->frame, B_RESULT, BUY_KIND, result);
            BuyReset(p);
        }
        return 1;
    case FR_MSG_ARRANGE:
        if (in && !FrApplyLayout(r->frame, u"VnTradeBuy")) {
            const VnPlace rows[4] = {{B_HELP, 20}, {B_LIST, 0}, {B_DETAIL, 110}, {B_HELP_QUOTE, 20}};
            ArrangeTrade(r->frame, ((const float*)in)[0], ((const float*)in)[1], B_EXIT, B_BUY, B_QUOTE, rows,
                         B_BACKGROUND);
            // Fallback row of profession buttons: 32 wide with a gap of 2, so they start at 6, 40,
            // 74 and so on. A missing button leaves no hole, since x moves only for those that
            // exist.
            float x = 6;
            for (u32 id = B_PROF_FIRST; id <= B_PROF_LAST; id++)
                if (HFrame b = FrGetChild(r->frame, id)) {
                    FrSetRectAnchored(b, FrPoint{x, ((const float*)in)[1] - 60}, FrSize{32, 32});
                    x += 34;
                }
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 VnTradeSellPageProc(const FrMsgRecord* r, void* in, void* out) {
    SellPage* p = (SellPage*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (SellPage*)MemAlloc(sizeof(SellPage), MEM_FLAG_ZERO, "VnTrade", ED_LINE(600));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        SellCreate(p, VnRecordOf(in));
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            if (p->state == STATE_RECEIVED || p->state == SELL_QUOTE_REQUESTED) ChCliSend51(SELL_KIND);
            // MemFree runs no destructor, so the queue has to be deleted separately, before the
            // page that points to it.
            delete p->queue;
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (p && n && n->frame != r->frame) SellOnChild(p, n);
        break;
    }
    case 70:
        if (p) SellReset(p);
        break;
    case N_STOCK:
        if (p && in && ((const StockNotice*)in)->kind == SELL_KIND) {
            const StockNotice* n = (const StockNotice*)in;
            // Null arrays end the loop at once. A list that is too long is cut at VN_LIST_MAX,
            // where the buy page drops it whole, and prices for items no longer in the panel are
            // skipped.
            for (u32 i = 0; n->items && n->prices && i < n->count && i < VN_LIST_MAX; i++)
                if (HFrame e = PanelEntry(p, n->items[i])) FrSendMsg(e, 77, (void*)(uintptr_t)n->prices[i], nullptr);
        }
        break;
    case N_QUOTE:
        if (p) SellQuoteArrived(p, VnWord(in, 0), VnWord(in, 1));
        break;
    case VN_NOTICE_DONE:
        if (p && VnWord(in, 0) == SELL_KIND && p->state == SELL_REQUESTED) SellDone(p);
        break;
    case VN_NOTICE_RESULT:
        if (p && VnWord(in, 0) == SELL_KIND && (p->state == SELL_QUOTE_REQUESTED || p->state == SELL_REQUESTED)) {
            // Going idle by hand makes the SellReset below skip the release, as on the buy page;
            // it then only refreshes the controls.
            p->state = STATE_IDLE;
            p->quoted = p->price = 0;
            VnResultBox(r->frame, S_RESULT, SELL_KIND, VnWord(in, 1));
            SellReset(p);
        }
        break;
    case ITCLI_NOTICE_ITEM_TAKEN:
        // Notices about inventories other than the player's own are ignored.
        if (p && ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent()) SellItemLeft(p, in);
        break;
    case ITCLI_NOTICE_ITEM_CHANGED:
        if (p) SellItemChanged(p, VnWord(in, 0));
        break;
    case FR_MSG_ARRANGE:
        if (in && !FrApplyLayout(r->frame, u"VnTradeSell")) {
            const VnPlace rows[4] = {{S_HELP, 20}, {S_PANEL, 0}, {S_DETAIL, 110}, {S_HELP_QUOTE, 20}};
            ArrangeTrade(r->frame, ((const float*)in)[0], ((const float*)in)[1], S_EXIT, S_SELL, S_QUOTE, rows,
                         S_BACKGROUND);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
