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

// What the store takes from the interface shell, which stands above the game view: the game's
// controls, its error, message and waiting boxes, the text language, the interface sound and
// the skill icons. Every member is needed; whoever opens stores hands the table over first.
struct StoreShellCalls {
    FrProc view;          // the scrolling view
    FrProc dialog;        // the dialog look, pushed onto a frame
    FrProc button;        // push button, check box and radio button (creation parameter: the label)
    FrProc messageBox;    // the message box's class
    FrProc labelledEdit;  // an edit box with a label on its left (creation parameter: {u32 edit style, label})
    FrProc edit;
    FrProc dropList;
    FrProc netWait;  // the waiting box of a request (its cancel button notifies 7)
    // The error box of a failed request of `kind` with its result and the payment provider's code.
    HFrame (*errorShow)(HFrame parent, u32 childId, u32 kind, u32 result, u32 subCode);
    HFrame (*messageBoxCreate)(HFrame parent, u32 childId, const CodedString* text, u32 plain, u32 checkBox);
    // The text language; whether a language may be the text language (*reason 3: not in the
    // store's regions); the default languages in place of the player's; the player's again.
    u32 (*textLanguage)();
    u32 (*textLanguageAllowed)(u32 language, u32* reason);
    void (*languageUseDefault)();
    void (*languageRevertAll)();
    Handle (*playSound)(const wchar* name, u32 alternate);
    // The file of a skill's icon (the regional one where the account's territory has one), and
    // a new image list of `count` 56 x 56 icon cells.
    u32 (*skillIconFile)(u32 skillId);
    HFrameImageList (*iconImageList)(u32 count, u32 flags);
};
// Hands the store the shell's table (copied; null forgets it).
void StoreInstall(const StoreShellCalls* calls);
