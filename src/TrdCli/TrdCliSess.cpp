// The trade session: its context in property slot 22, the requests with their local checks,
// the results of the pending request and the partner's moves.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Fr/Fr.h"
#include "TrdCli/TrdCliInt.h"

namespace {

// Runs one trade at a time as a small state machine on a shared context. A request checks its
// preconditions, sends its message and only then records its kind in pending, with any values it
// needs in argA and argB. The bare result code that comes back is read against these: 0 commits
// the change and 1 undoes it. No second request goes out while pending is set, so a result can
// only belong to one request. The partner's offer is filled from server messages, and posted
// notices tell the rest of the program what moved.
const char kSrc[] = "TrdCliSess";

void* CreateSlot() {
    void* block = MemAlloc(sizeof(TrdCliCtx), MEM_FLAG_ZERO, kSrc, __LINE__);
    // Flags start clear and partnerName starts null; the first TrdCliSetPartnerName and
    // DestroySlot both hand that pointer to the allocator as it stands.
    TrdCliCtx* c = new (block) TrdCliCtx();
    c->own.items.InitGrow32();
    c->partner.items.InitGrow32();
    return c;
}

void DestroySlot(void* object) {
    TrdCliCtx* c = (TrdCliCtx*)object;
    // partnerName is a raw pointer that the destructor does not release, so it is freed while the
    // context is still alive. The explicit destructor call matches the placement new and must come
    // before the block itself goes.
    MemFree(c->partnerName);
    c->~TrdCliCtx();
    MemFree(c);
}

// The context factory of slot 22 and the formats, both before start-up.
struct TrdCliStatic {
    TrdCliStatic() {
        TrdCliRegisterContext();
        TrdCliRegisterFormats();
    }
} s_static;

void Post(u32 code) { FrPostNotice(code, nullptr, nullptr); }

void PostItem(u32 code, u32 itemId) {
    u32 payload = itemId;
    FrPostNotice(code, &payload, nullptr);
}

void EmptyOffer(TrdCliOffer* offer) {
    offer->gold = 0;
    offer->items.Truncate(0);
}

// Every own item is announced as leaving before the session's state is cleared.
void EndSession(TrdCliCtx* c, u32 notice) {
    for (u32 i = 0; i < c->own.items.count; i++) PostItem(TRDCLI_NOTICE_ITEM_REMOVED, c->own.items.data[i].itemId);
    // With two own items, listeners get two removal notices and then this closing one, while the
    // flags and both offers still hold their old values.
    Post(notice);
    c->flags = 0;
    c->pending = TRDCLI_PENDING_NONE;
    c->argA = c->argB = 0;
    EmptyOffer(&c->own);
    EmptyOffer(&c->partner);
}

}  // namespace

void TrdCliRegisterContext() {
    PropSetCreator(PROP_SLOT_TRADE, CreateSlot);
    PropSetDestroyer(PROP_SLOT_TRADE, DestroySlot);
}

TrdCliCtx* TrdCliGetCtx() {
    TrdCliCtx* c = (TrdCliCtx*)PropGet(PROP_SLOT_TRADE);
    ED_ASSERT(c != nullptr, kSrc, __LINE__);
    return c;
}

// ---- requests ----

u32 TrdCliCancel() {
    TrdCliCtx* c = TrdCliGetCtx();
    // With no trade open there is nothing to cancel, which counts as success, while a busy session
    // answers 0. Sending clears nothing: the session ends on result 2 or on the completion
    // message.
    if (!(c->flags & TRDCLI_FLAG_OPEN)) return 1;
    if (c->pending) return 0;
    if (!TrdCliSendEmpty(1)) return 0;
    c->pending = TRDCLI_PENDING_CANCEL;
    return 1;
}

u32 TrdCliAccept() {
    TrdCliCtx* c = TrdCliGetCtx();
    if (c->pending || !TrdCliSendEmpty(7)) return 0;
    c->pending = TRDCLI_PENDING_ACCEPT;
    // The flag is set on sending, not on the answer. A refusal takes it back in TrdCliOnResult.
    c->flags |= TRDCLI_FLAG_ACCEPTED;
    return 1;
}

u32 TrdCliAddItem(u32 itemId, u32 quantity) {
    TrdCliCtx* c = TrdCliGetCtx();
    if (c->pending) return 0;
    // The request carries the quantity in one byte: a quantity it cannot carry would leave
    // the own offer holding another amount than the server was asked for.
    if (quantity == 0 || quantity > TRDCLI_QUANTITY_MAX) return 0;
    if (!TrdCliSendItem(2, itemId, quantity)) return 0;
    c->pending = TRDCLI_PENDING_ADD_ITEM;
    // The server's result names no item, so the id and quantity wait here; the own offer grows
    // only when result 0 arrives.
    c->argA = itemId;
    c->argB = quantity;
    return 1;
}

u32 TrdCliWithdrawAccept() {
    TrdCliCtx* c = TrdCliGetCtx();
    if (c->pending || !(c->flags & TRDCLI_FLAG_ACCEPTED)) return 0;
    if (!TrdCliSendEmpty(4)) return 0;
    c->pending = TRDCLI_PENDING_WITHDRAW_ACCEPT;
    return 1;
}

u32 TrdCliRemoveItem(u32 itemId) {
    TrdCliCtx* c = TrdCliGetCtx();
    if (c->pending) return 0;
    for (u32 i = 0; i < c->own.items.count; i++) {
        const TrdCliItem& e = c->own.items.data[i];
        if (e.itemId != itemId) continue;
        // The caller gives only the id, and the first matching entry supplies the quantity, so an
        // entry is removed whole. With own entries {7, 3} and {9, 1}, removing 9 sends 9 and 1 and
        // keeps both for the result.
        u32 quantity = e.quantity;
        if (!TrdCliSendItem(5, itemId, quantity)) return 0;
        c->pending = TRDCLI_PENDING_REMOVE_ITEM;
        c->argA = itemId;
        c->argB = quantity;
        return 1;
    }
    return 0;
}

u32 TrdCliWithdrawOffer() {
    TrdCliCtx* c = TrdCliGetCtx();
    if (c->pending || !(c->flags & TRDCLI_FLAG_SUBMITTED)) return 0;
    if (!TrdCliSendEmpty(6)) return 0;
    c->pending = TRDCLI_PENDING_WITHDRAW_OFFER;
    return 1;
}

u32 TrdCliSubmitOffer(u32 gold) {
    TrdCliCtx* c = TrdCliGetCtx();
    if (c->pending || (c->flags & TRDCLI_FLAG_SUBMITTED)) return 0;
    if (!TrdCliSendWord(3, gold)) return 0;
    c->pending = TRDCLI_PENDING_SUBMIT;
    // The gold reaches own.gold only on result 0, but the submitted flag is set at once and blocks
    // a second submission until it is cleared.
    c->argA = gold;
    c->flags |= TRDCLI_FLAG_SUBMITTED;
    return 1;
}

// ---- queries ----

u32 TrdCliIsBusy() { return TrdCliGetCtx()->pending != TRDCLI_PENDING_NONE; }

u32 TrdCliGetFlags() { return TrdCliGetCtx()->flags; }

namespace {

void GetOffer(const TrdCliOffer& offer, u32* gold, u32* count, const TrdCliItem** items) {
    if (gold) *gold = offer.gold;
    if (count) *count = offer.items.count;
    // This points into the live array and is no copy: a later add, removal or reset can change
    // what it shows or leave it stale.
    if (items) *items = offer.items.data;
}

}  // namespace

void TrdCliGetOwnOffer(u32* gold, u32* count, const TrdCliItem** items) {
    GetOffer(TrdCliGetCtx()->own, gold, count, items);
}

void TrdCliGetPartnerOffer(u32* gold, u32* count, const TrdCliItem** items) {
    GetOffer(TrdCliGetCtx()->partner, gold, count, items);
}

void TrdCliSetPartnerName(const wchar* name) {
    TrdCliCtx* c = TrdCliGetCtx();
    if (!name) {
        MemFree(c->partnerName);
        c->partnerName = nullptr;
        return;
    }
    // The count includes the terminator, so a name of 5 characters takes room for 6.
    u32 chars = StrLenW(name) + 1;
    c->partnerName = (wchar*)MemRealloc(c->partnerName, chars * (u32)sizeof(wchar), 0, kSrc, __LINE__);
    StrCopyW(c->partnerName, name, chars);
}

u32 TrdCliIsPartnerName(const wchar* name) {
    const wchar* held = TrdCliGetCtx()->partnerName;
    // A missing name on either side gives 0, so two missing names do not match.
    return held && name && StrCmpW(held, name) == 0;
}

void TrdCliReset() {
    TrdCliCtx* c = TrdCliGetCtx();
    EmptyOffer(&c->own);
    EmptyOffer(&c->partner);
    c->flags = 0;
    c->pending = TRDCLI_PENDING_NONE;
    c->argA = 0;
}

// ---- server messages ----

void TrdCliOnResult(u32 result) {
    TrdCliCtx* c = TrdCliGetCtx();
    // EndSession clears the open flag, so a result that arrives after the trade has ended is
    // dropped and posts no notice.
    if (!(c->flags & TRDCLI_FLAG_OPEN)) return;
    switch (result) {
    case 0:
        switch (c->pending) {
        case TRDCLI_PENDING_ADD_ITEM:
            c->own.items.Add({c->argA, c->argB});
            PostItem(TRDCLI_NOTICE_ITEM_ADDED, c->argA);
            break;
        // Withdrawing the acceptance withdraws the submitted offer too, so TrdCliSubmitOffer can
        // be used again.
        case TRDCLI_PENDING_WITHDRAW_ACCEPT: c->flags &= ~(TRDCLI_FLAG_SUBMITTED | TRDCLI_FLAG_ACCEPTED); break;
        case TRDCLI_PENDING_REMOVE_ITEM:
            for (u32 i = 0; i < c->own.items.count; i++) {
                const TrdCliItem& e = c->own.items.data[i];
                // Adding never merges entries, so one id can occur twice; the quantity picks the
                // entry that was asked for.
                if (e.itemId != c->argA || e.quantity != c->argB) continue;
                c->own.items.RemoveAt(i);
                PostItem(TRDCLI_NOTICE_ITEM_REMOVED, c->argA);
                // Stops at one removal, since the index and e no longer describe the removed
                // entry.
                break;
            }
            break;
        case TRDCLI_PENDING_WITHDRAW_OFFER: c->flags &= ~TRDCLI_FLAG_SUBMITTED; break;
        case TRDCLI_PENDING_SUBMIT: c->own.gold = c->argA; break;
        default: break;
        }
        // Cleared only after the switch, whose cases still read both values.
        c->argA = c->argB = 0;
        c->pending = TRDCLI_PENDING_NONE;
        Post(TRDCLI_NOTICE_DONE);
        break;
    case 1:
        switch (c->pending) {
        case TRDCLI_PENDING_ACCEPT: c->flags &= ~TRDCLI_FLAG_ACCEPTED; break;
        // The own offer was never touched, so only the remembered values are dropped.
        case TRDCLI_PENDING_ADD_ITEM:
        case TRDCLI_PENDING_REMOVE_ITEM: c->argA = c->argB = 0; break;
        case TRDCLI_PENDING_SUBMIT:
            c->flags &= ~TRDCLI_FLAG_SUBMITTED;
            c->argA = 0;
            break;
        default: break;
        }
        c->pending = TRDCLI_PENDING_NONE;
        Post(TRDCLI_NOTICE_REFUSED);
        break;
    case 2: EndSession(c, TRDCLI_NOTICE_CLOSED); break;
    // pending stays set, so the request is still waiting for its answer after this notice.
    case 3: Post(TRDCLI_NOTICE_RESULT_3); break;
    default: break;
    }
}

void TrdCliOnCompleted() { EndSession(TrdCliGetCtx(), TRDCLI_NOTICE_COMPLETED); }

void TrdCliOnPartnerGold(u32 gold) {
    TrdCliGetCtx()->partner.gold = gold;
    Post(TRDCLI_NOTICE_PARTNER_GOLD);
}

void TrdCliOnPartnerItem(u32 itemId, u32 quantity) { TrdCliGetCtx()->partner.items.Add({itemId, quantity}); }

void TrdCliOnOffered(u32 partner) {
    TrdCliGetCtx()->flags |= TRDCLI_FLAG_OPEN;
    TrdCliSendWord(0, partner);
    // The first word tells the two ways of opening apart: 1 here, where request 0 was sent in
    // answer, and 0 in TrdCliOnOpened.
    TrdCliOpenedNotice n = {1, partner};
    FrPostNotice(TRDCLI_NOTICE_OPENED, &n, nullptr);
}

void TrdCliOnOpened(u32 partner) {
    TrdCliGetCtx()->flags |= TRDCLI_FLAG_OPEN;
    TrdCliOpenedNotice n = {0, partner};
    FrPostNotice(TRDCLI_NOTICE_OPENED, &n, nullptr);
}

void TrdCliOnPartnerMove() { Post(TRDCLI_NOTICE_PARTNER_MOVE); }

void TrdCliOnPartnerChanged(bool clearAccept) {
    TrdCliCtx* c = TrdCliGetCtx();
    EmptyOffer(&c->partner);
    // Message 7 voids the own acceptance along with the partner's offer; message 8 comes here with
    // false and keeps it.
    if (clearAccept) c->flags &= ~TRDCLI_FLAG_ACCEPTED;
    Post(TRDCLI_NOTICE_PARTNER_CHANGED);
}

void TrdCliOnValue(u32 value) {
    u32 payload = value;
    FrPostNotice(TRDCLI_NOTICE_VALUE, &payload, nullptr);
}
