// The in-game store: a full-screen window of the game screen (its child 4) in which the player
// browses the catalogue, fills a cart, links or creates a store account and pays by card or by
// phone. Every request goes to the back end through the session's store requests.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// The creation parameter of the store frame (passed by address; copied at creation).
struct StoreOpenParams {
    u32 storeContext;  // sent unchanged with the store-open request
    u32 offerFlags;    // the offer flags the cart keeps; featured products follow its bits
    u32 openPromo;     // 1: the promotion page opens as soon as the catalogue has arrived
};

// The frame procedure of "Store". The store closes itself by notifying its parent with code 6;
// the parent then destroys it. Notice 0x1000009A asks it to close.
u32 StoreProc(const FrMsgRecord* record, void* in, void* out);
