// The trade window: the player's side of a trade with one other player. It asks the trade
// client for one thing at a time (a transaction), follows its notices, and shows the partner's
// offer beside the player's cart and gold.
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"
#include "TrdCli/TrdCli.h"

namespace {

// Turns button, cart and gold actions into requests, and the trade client's notices into changes
// of state and controls. GmTradeProc owns one Trade per frame, and OnNotify starts the requests.
// Begin records a started request and disables the player's controls until a refused or done
// notice reaches Answer, which updates the state, lets Process work through queued removals and
// enables the controls again. Partner notices change the flags and the partner's half
// independently of that. End marks the Trade as ended before the frame is destroyed.
const char kSrc[] = "GmTrade";

enum : u32 {
    C_MODIFY = 0,
    C_CANCEL = 1,
    C_ACCEPT = 2,
    C_PARTNER_OFFER = 3,
    C_PARTNER_MODIFYING = 4,
    C_WARN_MODIFIED = 5,
    C_PLAYER_OFFER = 6,
    C_CART_PARTNER = 7,
    C_CART_PLAYER = 8,
    C_GOLD_PARTNER = 9,
    C_GOLD_PLAYER = 10,
    C_CONFIRM = 11,
    C_PROMPT = 12,
    C_DECLINE = 13,
    C_VIEW = 14,

    // View leads from S_INVITED to S_COMPOSING. A finished submit gives S_SUBMITTED and a finished
    // acceptance S_ACCEPTED, while either withdrawal returns to S_COMPOSING. S_FINAL comes from a
    // notice, and S_ENDING follows a cancel that is done or had no session to end.
    S_INVITED = 0,
    S_COMPOSING = 1,
    S_SUBMITTED = 2,
    S_ACCEPTED = 3,
    S_FINAL = 4,
    S_ENDING = 5,

    // Begin sets one of these and Answer resets it to T_NONE. While it is nonzero no other request
    // may start.
    T_NONE = 0,
    T_CANCEL = 1,
    T_ACCEPT = 2,
    T_WITHDRAW_ACCEPT = 3,
    T_ADD = 4,
    T_REMOVE = 5,
    T_SUBMIT = 6,
    T_WITHDRAW_OFFER = 7,

    // F_CHANGED is set by the partner's first change and stays set, so every later offer carries
    // the warning. F_OFFERED comes with the partner's gold notice and goes with each change.
    F_CHANGED = 0x1,
    F_OFFERED = 0x2,
    CHAT = 10,
    SOUND_CANCELLED = 134907,
    SOUND_COMPLETED = 134909,
};

const char kNoState[] = "No valid case for switch variable 'm_tradeState'";
const char kNoTransaction[] = "No valid case for switch variable 'm_tradeTransaction'";

struct Trade {
    HFrame frame;
    u32 flags;
    u32 value;
    u32 partner;
    // Item ids waiting to be taken out of the offer, oldest first. An entry of 0 names no item: it
    // only asks for the offer to be withdrawn, and the gold field adds it.
    Array<u32> queue;
    u32 state;
    u32 transaction;
    u32 trading;  // past the invitation
    u32 ended;    // the window is going: later notices find nothing to do
};

Trade* Of(const FrMsgRecord* r) { return (Trade*)*r->param; }
HFrame Child(const Trade* t, u32 id) { return FrGetChild(t->frame, id); }

// The partner's name (a coded string); a missing name shows text 3.
const CodedString* PartnerName(const Trade* t) {
    const CodedString* name = ChCliPlayerGetName(t->partner);
    if (!name || !*name) {
        LogPrintf(1, "Trade: no name for player %u", t->partner);
        return TextFromId(3);
    }
    return name;
}

void Enable(const Trade* t, u32 id, u32 on) {
    if (HFrame c = Child(t, id)) FrEnable(c, on);
}

void SetText(HFrame f, const CodedString* text) {
    if (f && text) CtlTextSetText(f, text);
}

HFrame MakeButton(Trade* t, u32 id, const wchar* name, const CodedString* label) {
    const FrProc button = GmShellOr(GmShell().button, CtlBtnProc);
    HFrame b = FrCreate(t->frame, 0x20300, id, button, 0, name);
    if (b && label) CtlBtnSetText(b, label);
    return b;
}

void MakeInvitation(Trade* t) {
    SetText(FrCreate(t->frame, 0x40300, C_PROMPT, CtlTextProc, 0, u"TxtPrompt"),
            TextFormat(1108, (u32)TEXT_PARAM_CODED1, PartnerName(t), 0u));
    MakeButton(t, C_VIEW, u"BtnView", TextFromId(1109));
    MakeButton(t, C_DECLINE, u"BtnDecline", TextFromId(19));
}

void MakeTrading(Trade* t) {
    MakeButton(t, C_MODIFY, u"BtnModify", TextFromId(1107));
    MakeButton(t, C_CANCEL, u"BtnCancel", TextFromId(24));
    MakeButton(t, C_ACCEPT, u"BtnAccept", TextFromId(35));
    SetText(FrCreate(t->frame, 0x20300, C_PARTNER_OFFER, CtlTextProc, 0, u"TxtPartnerOffer"),
            TextFormat(1104, (u32)TEXT_PARAM_CODED1, PartnerName(t), 0u));
    FrCreate(t->frame, GM_GOLD_ONE_FIELD | 0x300, C_GOLD_PARTNER, GmGoldProc, 0, u"GoldPartner");
    // Parameter 1 starts at 0 here; the value notice later writes this text again with the
    // received number.
    SetText(FrCreate(t->frame, 0x24300, C_PARTNER_MODIFYING, CtlTextProc, 0, u"TxtPartnerModifying"),
            TextFormat(73528, (u32)TEXT_PARAM_CODED1, PartnerName(t), 1u, 0u, 0u));
    if (HFrame warn = FrCreate(t->frame, 0x24300, C_WARN_MODIFIED, CtlTextProc, 0, u"TxtWarnModified")) {
        CtlTextSetText(warn, TextFromId(40466));
        // Layout puts the warning over the top of the partner's cart, so the two overlap and need
        // an order.
        FrSetZOrder(warn, 1);
    }
    SetText(FrCreate(t->frame, 0x20300, C_PLAYER_OFFER, CtlTextProc, 0, u"TxtPlayerOffer"), TextFromId(1106));
    FrCreate(t->frame, GM_GOLD_EDIT_CARRIED | 0x300, C_GOLD_PLAYER, GmGoldEditProc, 0, u"GoldEditPlayer");
    FrCreate(t->frame, 0x1300, C_CART_PARTNER, GmTradeCartProc, 0, u"CartPartner");
    FrCreate(t->frame, 0x300, C_CART_PLAYER, GmTradeCartProc, 0, u"CartPlayer");
}

void PartnerSide(Trade* t) {
    // The trading children do not exist yet. The flags are still recorded meanwhile, and View
    // calls this again once the children are made.
    if (t->state == S_INVITED) return;
    const u32 offered = (t->flags & F_OFFERED) ? 1 : 0;
    // Either this text or the partner's heading, gold and cart are visible, never both.
    if (HFrame c = Child(t, C_PARTNER_MODIFYING)) FrShow(c, !offered);
    for (u32 id : {(u32)C_PARTNER_OFFER, (u32)C_GOLD_PARTNER, (u32)C_CART_PARTNER})
        if (HFrame c = Child(t, id)) FrShow(c, offered);
    if (HFrame c = Child(t, C_WARN_MODIFIED)) FrShow(c, offered && (t->flags & F_CHANGED));
    u32 gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &items);
    if (HFrame g = Child(t, C_GOLD_PARTNER)) FrSendMsg(g, 70, (void*)(uintptr_t)gold, nullptr);
    if (HFrame cart = Child(t, C_CART_PARTNER)) {
        // Each call sends the complete offer again, pair by pair after this message, and not just
        // the difference from the last call.
        FrSendMsg(cart, 72, nullptr, nullptr);
        for (u32 i = 0; i < count; i++) {
            const u32 pair[2] = {items[i].itemId, items[i].quantity};
            FrSendMsg(cart, 70, (void*)pair, nullptr);
        }
    }
}

void UpdateAccept(Trade* t) {
    // Accepting needs the player's own offer submitted, a standing partner offer and no request
    // under way. A partner notice that arrives during a request therefore cannot enable the button
    // early.
    Enable(t, C_ACCEPT, t->state == S_SUBMITTED && (t->flags & F_OFFERED) && !t->transaction);
}

void Begin(Trade* t, u32 n) {
    // Callers test for a running request first; two at once would leave Answer unable to tell
    // which one a notice belongs to.
    if (t->transaction) EdAssertFail("one transaction", kSrc, ED_LINE(168));
    t->transaction = n;
    if (t->state == S_INVITED) {
        Enable(t, C_VIEW, 0);
        Enable(t, C_DECLINE, 0);
        return;
    }
    // Message 74 with 1 is also what Controls sends in every trading state except composing, so
    // the cart stays that way until Controls runs again.
    if (HFrame cart = Child(t, C_CART_PLAYER)) FrSendMsg(cart, 74, (void*)1, nullptr);
    for (u32 id : {(u32)C_GOLD_PLAYER, (u32)C_ACCEPT, (u32)C_CANCEL, (u32)C_MODIFY}) Enable(t, id, 0);
}

void Controls(Trade* t) {
    if (t->state == S_INVITED) {
        Enable(t, C_VIEW, 1);
        Enable(t, C_DECLINE, 1);
        return;
    }
    if (HFrame cart = Child(t, C_CART_PLAYER))
        FrSendMsg(cart, 74, (void*)(uintptr_t)(t->state == S_COMPOSING ? 0 : 1), nullptr);
    Enable(t, C_GOLD_PLAYER, t->state == S_COMPOSING);
    Enable(t, C_CANCEL, 1);
    // While composing, the modify button submits the offer; after that it withdraws it or the
    // acceptance. The label follows the same split as the switch in OnNotify.
    const u32 label = t->state == S_COMPOSING                               ? 1107
                      : (t->state == S_SUBMITTED || t->state == S_ACCEPTED) ? 1102
                                                                            : TEXT_ID_NONE;
    if (HFrame m = Child(t, C_MODIFY)) {
        FrEnable(m, 1);
        CtlBtnSetText(m, TextFromId(label));
    }
    UpdateAccept(t);
}

// The quantity of an item in the player's offer as the trade client holds it; 0 when the offer
// does not hold it.
u32 OwnQuantity(u32 item) {
    u32 gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetOwnOffer(&gold, &count, &items);
    for (u32 i = 0; i < count; i++)
        if (items[i].itemId == item) return items[i].quantity;
    return 0;
}

// An item the cart let go of that the offer still holds is shown again: what the cart shows is
// what the partner gets.
void PutBack(Trade* t, u32 item) {
    // The gold field's 0 entry and items no longer in the offer both give 0 and are skipped.
    const u32 quantity = item ? OwnQuantity(item) : 0;
    if (!quantity) return;
    const u32 pair[2] = {item, quantity};
    if (HFrame cart = Child(t, C_CART_PLAYER)) FrSendMsg(cart, 70, (void*)pair, nullptr);
}

// The trading states as the trade client holds them: an acceptance that the partner's change
// cleared there while it waited leaves the offer submitted, and an offer no longer submitted
// there is being composed.
void FollowClient(Trade* t) {
    if (t->transaction || (t->state != S_SUBMITTED && t->state != S_ACCEPTED)) return;
    const u32 flags = TrdCliGetFlags();
    // The order matters: with both client flags cleared, an accepted trade becomes submitted here
    // and composing on the next line, all in one call.
    if (t->state == S_ACCEPTED && !(flags & TRDCLI_FLAG_ACCEPTED)) t->state = S_SUBMITTED;
    if (t->state == S_SUBMITTED && !(flags & TRDCLI_FLAG_SUBMITTED)) t->state = S_COMPOSING;
}

// Starts the request for the first queued removal, or first the withdrawal that lets the offer
// change. A removal of an item the offer does not hold (its addition was refused meanwhile) is
// dropped; when the trade client declines the request, or the trade is past changes, the queue
// is dropped and its items that the offer still holds go back into the cart.
void Process(Trade* t) {
    if (t->transaction) return;
    FollowClient(t);
    // Each pass drops the head, starts a request and returns, or empties the queue, so the loop
    // ends. On return the queue is nonempty only if a request is running, which Answer relies on.
    while (t->queue.count) {
        const u32 first = t->queue.data[0];
        switch (t->state) {
        case S_COMPOSING:
            // A 0 entry has done its work once the state is composing.
            if (!first) {
                t->queue.RemoveAt(0);
                continue;
            }
            if (!OwnQuantity(first)) {
                LogPrintf(2, "Trade: removal of item %u dropped: the offer does not hold it", first);
                t->queue.RemoveAt(0);
                continue;
            }
            // The item stays at the head while the request runs, because Answer reads it from
            // there and then removes it.
            if (TrdCliRemoveItem(first)) return Begin(t, T_REMOVE);
            break;
        case S_SUBMITTED:
            // The queue is kept across the withdrawal. With item 7 queued on a submitted offer,
            // this request goes first; its done answer sets composing and calls Process again,
            // which then asks for the removal of 7.
            if (TrdCliWithdrawOffer()) return Begin(t, T_WITHDRAW_OFFER);
            break;
        case S_ACCEPTED:
            if (TrdCliWithdrawAccept()) return Begin(t, T_WITHDRAW_ACCEPT);
            break;
        default: break;
        }
        // Reached when the client declined the request or the state permits none. The items go
        // back into the cart before the queue is emptied, since afterwards their ids are lost.
        LogPrintf(2, "Trade: %u removals dropped in state %u", t->queue.count, t->state);
        for (u32 i = 0; i < t->queue.count; i++) PutBack(t, t->queue.data[i]);
        t->queue.Truncate(0);
    }
}

void Close(Trade* t) {
    // While the client is busy or a request is pending, closing does nothing and the window stays.
    if (TrdCliIsBusy() || t->transaction) return;
    TrdCliCancel();
    // S_ENDING without a transaction tells the callers to end the window themselves. With an open
    // session, Answer does so once the cancel is done.
    if (!(TrdCliGetFlags() & TRDCLI_FLAG_OPEN)) {
        // No session: nothing was sent and no answer will come.
        t->state = S_ENDING;
        return;
    }
    Begin(t, T_CANCEL);
}

void End(Trade* t, bool completed);

void EndCancelled(Trade* t) {
    // Only a window past the invitation has set the partner's name, so only then is it cleared and
    // the parent told.
    if (t->trading) {
        TrdCliSetPartnerName(nullptr);
        FrNotifyParent(t->frame, 6, nullptr, nullptr);
    }
    End(t, false);
}

void End(Trade* t, bool completed) {
    // Destroying the frame frees t, so the frame is copied first and the sound below depends on
    // the parameter alone.
    const HFrame frame = t->frame;
    t->ended = 1;
    if (!completed) CommCliPostText(CHAT, TextFromId(1113));
    if (FrIsValid(frame)) FrDestroy(frame);
    GmShellPlaySound(completed ? SOUND_COMPLETED : SOUND_CANCELLED);
}

// The items and gold of one offer as a list for the chat.
const CodedString* OfferList(TextArray* list, u32 gold, u32 count, const TrdCliItem* items) {
    TextSetId(list, 1);
    // An item whose description has not come yet has no name to give: it is left out.
    u32 written = 0;
    for (u32 i = 0; i < count; i++) {
        const u32 item = items[i].itemId;
        if (!ItCliItemIsComplete(item)) continue;
        // Counting written items instead of using i keeps a skipped item from leaving a stray
        // separator. Two named items and gold give: item, text 9, item, text 9, money.
        if (written++) TextAppendId(list, 9);
        // Items with this flag are named together with their quantity; others pass 0 and get the
        // plain name.
        const bool counted = (ItCliGetItemData(item)->flags & 0x80000) != 0;
        TextAppendString(list, ItCliItemGetName(item, counted ? 1027 : 1, counted ? items[i].quantity : 0));
    }
    if (gold) {
        if (written) TextAppendId(list, 9);
        TextAppendString(list, ItCliFormatMoney(gold, 0));
    }
    return list->data;
}

void Completed(Trade* t) {
    const CodedString* name = PartnerName(t);
    TextArray copy;
    // The name is copied before the lists are built, so the chat lines do not depend on the
    // returned pointer staying valid through the text calls in between.
    TextAppendString(&copy, name);
    for (u32 side = 0; side < 2; side++) {
        u32 gold = 0, count = 0;
        const TrdCliItem* items = nullptr;
        if (side == 0) TrdCliGetPartnerOffer(&gold, &count, &items);
        else TrdCliGetOwnOffer(&gold, &count, &items);
        // A side that gave neither gold nor items gets no chat line.
        if (!gold && !count) continue;
        TextArray list;
        OfferList(&list, gold, count, items);
        CommCliPostText(CHAT, TextFormat(side == 0 ? 1100 : 1101, (u32)TEXT_PARAM_CODED1, copy.data,
                                         (u32)TEXT_PARAM_CODED1 + 1, list.data, 0u));
        list.FreeStorage();
    }
    copy.FreeStorage();
    TrdCliSetPartnerName(nullptr);
    FrNotifyParent(t->frame, 6, nullptr, nullptr);
    if (FrIsValid(t->frame)) End(t, true);
}

void Accept(Trade* t) {
    u32 gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &items);
    TextArray a, b;
    for (u32 i = 0; i < count; i++) {
        const u32 item = items[i].itemId;
        if (!ItCliItemIsComplete(item)) continue;
        // The extra-line flag is tested first, so an item that also has a custom name is listed
        // only in b.
        TextArray* list = (ItCliGetItemData(item)->flags & ITEM_FLAG_EXTRA_LINE) ? &b
                          : ItCliItemHasCustomName(item)                         ? &a
                                                                                 : nullptr;
        if (!list) continue;
        if (list->count) TextAppendId(list, 2);
        TextAppendString(list, ItCliItemGetName(item, 1, 0));
    }
    // With nothing to point out, the acceptance is sent straight away. Otherwise a box asks first,
    // and the request goes out only when OnNotify gets code 11 from it.
    if (!a.count && !b.count) {
        a.FreeStorage(), b.FreeStorage();
        if (TrdCliAccept()) Begin(t, T_ACCEPT);
        return;
    }
    TextArray message;
    if (a.count) {
        TextAppendFormat(&message, 1110, (u32)TEXT_PARAM_CODED1, a.data, 0u);
        TextAppendId(&message, 2), TextAppendId(&message, 2);
    }
    if (b.count) {
        TextAppendFormat(&message, 77619, (u32)TEXT_PARAM_CODED1, b.data, 0u);
        TextAppendId(&message, 2), TextAppendId(&message, 2);
    }
    TextAppendId(&message, 77620);
    // The box has a fixed child id, so an earlier one has to go before the new one is made.
    if (HFrame old = Child(t, C_CONFIRM)) FrDestroy(old);
    if (HFrame box = FrCreate(t->frame, 0x294030, C_CONFIRM, DlgMsgProc, (uintptr_t)message.data, nullptr)) {
        GmViewPushDialogProc(box, 0);
        FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
        FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
    }
    // The message storage is released only now because its data was handed to the box as the
    // creation parameter.
    a.FreeStorage(), b.FreeStorage(), message.FreeStorage();
}

void View(Trade* t) {
    if (t->state != S_INVITED) {
        LogPrintf(1, "Trade: view in state %u ignored", t->state);
        return;
    }
    // State and flag change before the children are made: Controls and PartnerSide go by the
    // state, and Layout picks its arrangement by the flag.
    t->state = S_COMPOSING;
    t->trading = 1;
    for (u32 id : {(u32)C_PROMPT, (u32)C_DECLINE, (u32)C_VIEW})
        if (HFrame c = Child(t, id)) FrDestroy(c);
    MakeTrading(t);
    TrdCliSetPartnerName(ChCliPlayerFindAccountName(t->partner));
    Controls(t);
    // Catches up with an offer the partner made while the invitation was still showing.
    PartnerSide(t);
    FrInvalidateLayout(t->frame);
    FrNotifyParent(t->frame, 7, nullptr, nullptr);
}

void Answer(Trade* t, bool done) {
    // A notice that answers no request of this window is ignored.
    if (!t->transaction) return;
    HFrame cart = Child(t, C_CART_PLAYER);
    switch (t->transaction) {
    case T_CANCEL:
        if (done) t->state = S_ENDING;
        break;
    case T_ACCEPT:
        if (done) t->state = S_ACCEPTED;
        break;
    case T_WITHDRAW_ACCEPT:
    case T_WITHDRAW_OFFER:
        if (done) t->state = S_COMPOSING;
        break;
    case T_ADD:
        // The cart gets 71 for an accepted addition and 73 for a refused one, the same 73 that
        // OnNotify sends when the request could not even start.
        if (cart) FrSendMsg(cart, done ? 71 : 73, nullptr, nullptr);
        break;
    case T_REMOVE:
        // A refused removal leaves the item in the offer: the cart shows it again.
        if (!done && t->queue.count) PutBack(t, t->queue.data[0]);
        // The head goes whether the removal was done or refused, so a refusal is not tried again.
        if (t->queue.count) t->queue.RemoveAt(0);
        break;
    case T_SUBMIT:
        if (done) t->state = S_SUBMITTED;
        break;
    default: EdAssertFail(kNoTransaction, kSrc, ED_LINE(365));
    }
    // This must be cleared before the calls below, since Process does nothing while a transaction
    // is set.
    t->transaction = T_NONE;
    if (t->state == S_ENDING) return EndCancelled(t);
    Process(t);
    // Entries left over mean that Process has started the next request, so the controls stay
    // disabled until its answer.
    if (t->queue.count) return;
    Controls(t);
}

u32 OnNotify(Trade* t, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_VIEW:
        if (n->code == 6) View(t);
        return 1;
    case C_DECLINE:
    case C_CANCEL:
        if (n->code == 6) Close(t);
        if (FrIsValid(t->frame) && t->state == S_ENDING && !t->transaction) EndCancelled(t);
        return 1;
    case C_MODIFY:
        if (n->code != 6 || TrdCliIsBusy() || t->transaction) return 1;
        switch (t->state) {
        case S_COMPOSING: {
            u32 gold = 0;
            // The amount is read from the edit field at this moment; until a submit, typed gold is
            // known only to that field.
            if (HFrame g = Child(t, C_GOLD_PLAYER)) FrSendMsg(g, 71, nullptr, &gold);
            if (TrdCliSubmitOffer(gold)) Begin(t, T_SUBMIT);
            break;
        }
        case S_SUBMITTED:
            if (TrdCliWithdrawOffer()) Begin(t, T_WITHDRAW_OFFER);
            break;
        case S_ACCEPTED:
            if (TrdCliWithdrawAccept()) Begin(t, T_WITHDRAW_ACCEPT);
            break;
        default: LogPrintf(1, "Trade: %s", kNoState); break;
        }
        return 1;
    case C_ACCEPT:
        if (n->code == 6 && !TrdCliIsBusy() && !t->transaction) Accept(t);
        return 1;
    case C_CONFIRM:
        // The box can stay open after Accept made it, so the busy and transaction tests are
        // repeated here.
        if (n->code == 11 && !TrdCliIsBusy() && !t->transaction && TrdCliAccept()) Begin(t, T_ACCEPT);
        return 1;
    case C_CART_PLAYER:
        if (n->code == 6 && n->in) {
            const u32* pair = (const u32*)n->in;
            HFrame cart = Child(t, C_CART_PLAYER);
            // The tests run left to right, so the client is asked to add the item only when
            // nothing else is under way.
            if (TrdCliIsBusy() || t->transaction || !TrdCliAddItem(pair[0], pair[1])) {
                if (cart) FrSendMsg(cart, 73, nullptr, nullptr);
            } else {
                Begin(t, T_ADD);
            }
        } else if (n->code == 7 && n->in && t->state != S_FINAL) {
            // A removal is queued even during another request; Process then returns at once and
            // Answer picks the entry up later.
            t->queue.Add(((const u32*)n->in)[0]);
            Process(t);
        }
        return 1;
    case C_GOLD_PLAYER:
        // Unlike the cart's notification, n->in carries the amount itself and not a pointer. With
        // 500 offered, entering 300 queues a 0 and so withdraws the offer, while 600 does nothing.
        // A nonempty queue already leads to a withdrawal, so no second entry is needed.
        if (n->code == 6 && t->state != S_COMPOSING && t->state != S_FINAL && !t->queue.count) {
            u32 offered = 0, count = 0;
            const TrdCliItem* items = nullptr;
            TrdCliGetOwnOffer(&offered, &count, &items);
            if ((u32)(uintptr_t)n->in < offered) {
                t->queue.Add(0);
                Process(t);
            }
        }
        return 1;
    default: return 0;
    }
}

// ---- layout ----

FrSize SizeOf(const Trade* t, u32 id, float w, float h) {
    FrSize s{0, 0};
    if (HFrame c = Child(t, id)) FrGetLayoutSize(&s, c, FrSize{w, h});
    return s;
}

float HalfLine(const Trade* t) {
    const FrSize s = SizeOf(t, t->trading ? C_PLAYER_OFFER : C_PROMPT, 1000, 1000);
    // Without a measurable line the height counts as 16, giving a half line of 8.
    return (s.h > 0 ? s.h : 16) / 2;
}

// Places the children from the top (y upward from the bottom edge); measures with place false.
// The invitation: the prompt over the width, then the decline and view buttons. Trading: the
// partner's heading row (offer text and gold), the partner-modifying text, the partner's cart
// with the modified warning over it, half a line, the player's heading row (offer text and gold
// edit), the player's cart, then the cancel and modify buttons and the accept button.
FrSize Layout(Trade* t, float w, float h, bool place) {
    const float half = HalfLine(t), button = 100;
    float y = h, width = 0;
    auto put = [&](u32 id, float x, float top, float cw, float ch) {
        // Callers pass the upper edge, while the anchor is the lower left corner, so the height is
        // subtracted.
        if (HFrame c = Child(t, id); c && place) FrSetRectAnchored(c, FrPoint{x, top - ch}, FrSize{cw, ch});
    };
    auto row = [&](u32 id, float gap) {
        const FrSize s = SizeOf(t, id, w, h);
        // A child without height takes its gap with it.
        if (s.h <= 0) gap = 0;
        y -= gap;
        put(id, 0, y, w, s.h);
        y -= s.h;
        if (s.w > width) width = s.w;
        return s.h;
    };
    auto buttons = [&](std::initializer_list<u32> ids, float gap) {
        float x = 0, tall = 0;
        y -= gap;
        for (u32 id : ids) {
            const FrSize s = SizeOf(t, id, button, h);
            // Buttons are at least 100 wide and grow with their label, each starting where the one
            // before ends.
            const float bw = s.w > button ? s.w : button;
            put(id, x, y, bw, s.h);
            x += bw;
            if (s.h > tall) tall = s.h;
        }
        y -= tall;
        if (x > width) width = x;
    };
    auto heading = [&](u32 text, u32 gold, float gap) {
        const FrSize a = SizeOf(t, text, w, h), b = SizeOf(t, gold, w, h);
        float tall = a.h > b.h ? a.h : b.h;
        if (tall < 14) tall = 14;
        y -= gap;
        // The gold field keeps its measured width at the right edge and the text gets the rest:
        // with w = 300 and gold 80 wide, the text has 220 and the gold starts at x 220.
        put(text, 0, y, w - b.w, tall);
        put(gold, w - b.w, y, b.w, tall);
        y -= tall;
        if (a.w + b.w > width) width = a.w + b.w;
    };
    if (!t->trading) {
        row(C_PROMPT, 0);
        buttons({C_DECLINE, C_VIEW}, half);
    } else {
        heading(C_PARTNER_OFFER, C_GOLD_PARTNER, 0);
        row(C_PARTNER_MODIFYING, 0);
        // The cart's upper edge is saved so that the warning can be laid over it without moving y.
        const float top = y;
        row(C_CART_PARTNER, 0);
        const FrSize warn = SizeOf(t, C_WARN_MODIFIED, w, h);
        put(C_WARN_MODIFIED, 0, top, w, warn.h);
        heading(C_PLAYER_OFFER, C_GOLD_PLAYER, half);
        row(C_CART_PLAYER, 0);
        buttons({C_CANCEL, C_MODIFY, C_ACCEPT}, half);
    }
    // The height is what was used up from the top. For an invitation with h = 1000, a prompt of
    // 16, a half line of 8 and buttons of 24, y ends at 952 and the height is 48.
    return FrSize{width, h - y};
}

}  // namespace

u32 GmTradeProc(const FrMsgRecord* record, void* in, void* out) {
    Trade* t = Of(record);
    if (t && t->ended && record->message != FR_MSG_DESTROY) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->base = CtlDefGroupProc;
        break;
    case FR_MSG_CREATE: {
        if (t) EdAssertFail("!obj", kSrc, ED_LINE(450));
        // Word 0 tells whether the window opens as an invitation and word 1 is the partner.
        // Without a record the window starts trading with partner 0.
        const u32* p = in ? *(const u32* const*)in : nullptr;
        t = new (MemAlloc(sizeof(Trade), MEM_FLAG_ZERO, kSrc, ED_LINE(452))) Trade{};
        t->frame = record->frame;
        t->queue.Construct();  // growth step 64
        t->partner = p ? p[1] : 0;
        *record->param = (uintptr_t)t;
        for (u32 code : {(u32)TRDCLI_NOTICE_CLOSED, (u32)TRDCLI_NOTICE_PARTNER_GOLD, (u32)TRDCLI_NOTICE_COMPLETED})
            FrRegisterNotice(t->frame, code);
        // Registers every code from the first to the last of this run; a notice numbered outside
        // it needs a registration of its own, like the three above.
        for (u32 code = TRDCLI_NOTICE_PARTNER_MOVE; code <= TRDCLI_NOTICE_DONE; code++)
            FrRegisterNotice(t->frame, code);
        if (p && p[0]) {
            t->state = S_INVITED;
            MakeInvitation(t);
        } else {
            t->state = S_COMPOSING;
            t->trading = 1;
            TrdCliSetPartnerName(ChCliPlayerFindAccountName(t->partner));
            MakeTrading(t);
            Controls(t);
            PartnerSide(t);
        }
        FrSetTitle(t->frame, TextFormat(1099, (u32)TEXT_PARAM_CODED1, PartnerName(t), 0u));
        break;
    }
    case FR_MSG_DESTROY:
        if (t) {
            t->queue.FreeStorage();
            t->~Trade();
            MemFree(t);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (t && in) Layout(t, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // A width or height that is not positive counts as unlimited and is replaced by 400 or
        // 1000, so the placing arithmetic has an edge to start from.
        if (t && m && m->wanted) *m->wanted = Layout(t, m->w > 0 ? m->w : 400, m->h > 0 ? m->h : 1000, false);
        return r;
    }
    case FR_MSG_CLOSE_QUERY:
        if (t) {
            Close(t);
            if (FrIsValid(record->frame) && t->state == S_ENDING && !t->transaction) EndCancelled(t);
        }
        // The default handling is skipped, so the window goes away only through EndCancelled,
        // either just above or once the cancel is answered.
        return 0;
    case FR_MSG_NOTIFY:
        if (t && in && OnNotify(t, (const FrNotifyRecord*)in)) return 1;
        break;
    case 70:
        if (t) {
            // Only an invitation has this button, so the message has no effect once trading has
            // begun.
            if (HFrame v = Child(t, C_VIEW)) FrSendMsg(v, 70, nullptr, nullptr);
        }
        return 1;
    case 71:
        if (t && out) *(u32*)out = t->state != S_INVITED;
        return 1;
    case 72:
        if (t && out) *(u32*)out = t->partner;
        return 1;
    case TRDCLI_NOTICE_CLOSED:
        if (t) EndCancelled(t);
        break;
    case TRDCLI_NOTICE_PARTNER_GOLD:
        if (t) {
            t->flags |= F_OFFERED;
            PartnerSide(t);
            if (t->state != S_INVITED) UpdateAccept(t);
        }
        break;
    case TRDCLI_NOTICE_COMPLETED:
        if (t) Completed(t);
        break;
    case TRDCLI_NOTICE_PARTNER_MOVE:
        if (t) CommCliPostText(CHAT, TextFormat(1103, (u32)TEXT_PARAM_CODED1, PartnerName(t), 0u));
        break;
    case TRDCLI_NOTICE_PARTNER_CHANGED:
        if (t) {
            t->flags = (t->flags & ~F_OFFERED) | F_CHANGED;
            if (t->state != S_INVITED) {
                // The player has to accept the changed offer anew. If an acceptance is still
                // waiting for its answer, the state is not S_ACCEPTED yet, and FollowClient
                // corrects it after Answer.
                if (t->state == S_ACCEPTED) t->state = S_SUBMITTED;
                PartnerSide(t);
                UpdateAccept(t);
            }
        }
        break;
    case TRDCLI_NOTICE_RESULT_3:
        // Before the invitation was taken there is no offer to freeze.
        if (t && t->state != S_INVITED) {
            // From here on OnNotify ignores removals from the cart and changes of the gold.
            t->state = S_FINAL;
            if (HFrame cart = Child(t, C_CART_PLAYER)) FrSendMsg(cart, 75, (void*)1, nullptr);
            if (HFrame g = Child(t, C_GOLD_PLAYER)) FrSendMsg(g, 70, nullptr, nullptr);
        }
        break;
    case TRDCLI_NOTICE_VALUE:
        if (t && in) {
            // The value is kept even if the text is not showing. Text 1105 replaces 73528 once the
            // partner has changed an offer.
            t->value = *(const u32*)in;
            if (t->state != S_INVITED && !(t->flags & F_OFFERED))
                SetText(Child(t, C_PARTNER_MODIFYING),
                        TextFormat((t->flags & F_CHANGED) ? 1105 : 73528, (u32)TEXT_PARAM_CODED1, PartnerName(t), 1u,
                                   t->value, 0u));
        }
        break;
    case TRDCLI_NOTICE_REFUSED:
    case TRDCLI_NOTICE_DONE:
        if (t) Answer(t, record->message == TRDCLI_NOTICE_DONE);
        break;
    case GM_ITEM_QUERY_STATE:
        // The caller's buffer must hold three words here: state, transaction and queue length.
        if (t && out) ((u32*)out)[0] = t->state, ((u32*)out)[1] = t->transaction, ((u32*)out)[2] = t->queue.count;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
