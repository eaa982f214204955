// The trade client: the one trade session the player can have with another player, both
// offers, the partner's name and the one request that may be outstanding. The trade window
// drives it through the requests below; the server answers each request with one result
// message and reports the partner's moves, and every change is told to the windows by a
// notice. Game thread only.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    // Flags of the session.
    TRDCLI_FLAG_OPEN = 0x1,       // a session is open
    TRDCLI_FLAG_SUBMITTED = 0x2,  // the own offer is submitted
    TRDCLI_FLAG_ACCEPTED = 0x4,   // the player has accepted

    // Kinds of the outstanding request.
    TRDCLI_PENDING_NONE = 0,
    TRDCLI_PENDING_CANCEL = 1,
    TRDCLI_PENDING_ACCEPT = 2,
    TRDCLI_PENDING_ADD_ITEM = 3,
    TRDCLI_PENDING_WITHDRAW_ACCEPT = 4,
    TRDCLI_PENDING_REMOVE_ITEM = 5,
    TRDCLI_PENDING_WITHDRAW_OFFER = 6,
    TRDCLI_PENDING_SUBMIT = 7,

    // A request carries the quantity in one byte.
    TRDCLI_QUANTITY_MAX = 255,

    // Notices.
    TRDCLI_NOTICE_ITEM_ADDED = 0x10000101,       // {u32 item id}: an item entered the own offer
    TRDCLI_NOTICE_ITEM_REMOVED = 0x10000102,     // {u32 item id}: an item left the own offer
    TRDCLI_NOTICE_CLOSED = 0x1000015C,           // none: the session was closed
    TRDCLI_NOTICE_PARTNER_GOLD = 0x1000015D,     // none: the partner's gold changed
    TRDCLI_NOTICE_COMPLETED = 0x1000015E,        // none: the trade is done
    TRDCLI_NOTICE_OPENED = 0x1000015F,           // TrdCliOpenedNotice
    TRDCLI_NOTICE_PARTNER_MOVE = 0x10000160,     // none: server message 6
    TRDCLI_NOTICE_PARTNER_CHANGED = 0x10000161,  // none: the partner's offer was emptied
    TRDCLI_NOTICE_RESULT_3 = 0x10000162,         // none: result 3 of the pending request
    TRDCLI_NOTICE_VALUE = 0x10000163,            // {u32 value}: server message 2
    TRDCLI_NOTICE_REFUSED = 0x10000164,          // none: the server refused the pending request
    TRDCLI_NOTICE_DONE = 0x10000165,             // none: the pending request was carried out
};

struct TrdCliOpenedNotice {
    u32 byPartner;  // 1: the partner asked (message 0); 0: the player asked (message 5)
    u32 partner;    // the partner's player number
};

struct TrdCliItem {
    u32 itemId;
    u32 quantity;
};

// Requests: 1 when the message was sent, 0 when refused locally (nothing sent, nothing
// changed). Every request refuses while another is pending.
u32 TrdCliCancel();  // without an open session: 1, nothing sent
u32 TrdCliAccept();
u32 TrdCliAddItem(u32 itemId, u32 quantity);  // a quantity of 0 or above 255 is refused
u32 TrdCliWithdrawAccept();
u32 TrdCliRemoveItem(u32 itemId);
u32 TrdCliWithdrawOffer();
u32 TrdCliSubmitOffer(u32 gold);

// Queries.
u32 TrdCliIsBusy();
u32 TrdCliGetFlags();
// The offer's gold, its number of entries and the entries (valid until the next change).
void TrdCliGetOwnOffer(u32* gold, u32* count, const TrdCliItem** items);
void TrdCliGetPartnerOffer(u32* gold, u32* count, const TrdCliItem** items);
// The partner's name as the trade window keeps it (null clears it).
void TrdCliSetPartnerName(const wchar* name);
u32 TrdCliIsPartnerName(const wchar* name);

// Ends the game-server session: offers emptied, flags and the pending request cleared; the
// partner name stays.
void TrdCliReset();

// Context of property slot 22 and the formats of the game channel; a static initialiser
// calls both before start-up (a channel made again after the session dropped it needs
// TrdCliRegisterFormats once more).
void TrdCliRegisterContext();
void TrdCliRegisterFormats();
