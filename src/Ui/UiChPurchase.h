// The purchase panel "Purchase" of the character select screen: a picture, a title, a text
// and a button advertising one product the account lacks. Request 70 (u32) hands it the flags
// of the purchase-offer reply; activating it notifies the owner with code 6.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

u32 UiChPurchaseProc(const FrMsgRecord* record, void* in, void* out);

// The offer for an account's two campaign masks and feature values: a store entry, 100 none.
typedef u32 (*UiChFeatureFn)(u32 feature);
u32 UiChPurchaseChooseOffer(u64 mask1, u64 mask2, UiChFeatureFn feature);

// The title and text ids of an offer (0: none), and of a reply's flags over the current ones
// (false when the flags name no text; swapped when the text belongs in the title's place).
void UiChPurchaseOfferTexts(u32 offer, u32* title, u32* text);
bool UiChPurchaseFlagTexts(u32 flags, u64 mask2, u32* first, u32* second, bool* swapped);
// The picture: archive file id and the part of the texture shown {x, y, width, height} of a
// texture of the given side.
void UiChPurchasePicture(u32 flags, u32 offer, u64 mask2, u32* file, u32 part[4], u32* side);

// What the panel holds, for the tests.
struct UiChPurchaseState {
    u32 offer;
    u32 flags;
    u32 file;
};
u32 UiChPurchaseGetState(HFrame frame, UiChPurchaseState* out);
