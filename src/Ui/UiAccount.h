// The account screens: creation (child 1 of the game frame: a start page, the postal address
// page and the e-mail and password page, then one creation request and the address stored
// with it) and the offer of concise skill texts.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// ---- the screen ----
// Notifies the shell 6 when finished (cancelled, or closed after the confirmation).
u32 UiActCreateProc(const FrMsgRecord* record, void* in, void* out);
// The picture of an account page, pushed with a variant: bit 0 chooses one of the two
// pictures, flags 4 and 8 darken it. Drawn over the page's upper 380 units, 8 short of its
// right edge.
u32 ActCreatePageArtProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_ACT_ADDRESS = 0,
    UI_ACT_EMAIL = 5,
    UI_ACT_CANCEL = 7,
    UI_ACT_CREATE = 8,
    UI_ACT_START = 9,
    UI_ACT_NEXT = 11,
    UI_ACT_PREV = 13,
    UI_ACT_TITLE = 14,
    UI_ACT_WAIT = 16,
    UI_ACT_ERROR = 18,
    UI_ACT_DONE = 19,
    // Pages.
    UI_ACT_PAGE_START = 2,
    UI_ACT_PAGE_ADDRESS = 3,
    UI_ACT_PAGE_EMAIL = 5,
    // The start page's choice.
    UI_ACT_START_CREATE = 3,
};
// The current page of a screen (tests).
i32 UiActCreatePage(HFrame screen);

// ---- the e-mail and password page ----
// Notifies 6 when all four rules are met, 7 otherwise. Request 70 (out) copies the e-mail
// (64 characters) and the password (101) into a UiActCredentials.
u32 UiActCrEmailProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_ACT_EMAIL_EDIT = 3,
    UI_ACT_EMAIL_VERIFY = 5,
    UI_ACT_PASSWORD = 7,
    UI_ACT_PASSWORD_VERIFY = 9,
    UI_ACT_EMAIL_ICON_FIRST = 11,  // icons 11-14, texts 16-19 of the four rules
    UI_ACT_EMAIL_RULE_FIRST = 16,
};
struct UiActCredentials {
    wchar email[64];
    wchar password[101];
};
// The four rules: a valid address, the same address again, a password of at least seven
// characters, the same password again.
void UiActEmailRules(const wchar* email, const wchar* emailAgain, const wchar* password, const wchar* passwordAgain,
                     bool met[4]);

// ---- the address page ----
// Notifies 6 when the address is complete after a change by the player, 7 otherwise.
// Request 70 (out) fills a UiActAddress, 71 (in) sets the page from one.
u32 UiActCrAddressProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_ACT_FIRST_NAME = 1,
    UI_ACT_LAST_NAME = 3,
    UI_ACT_ADDRESS1 = 6,
    UI_ACT_ADDRESS2 = 8,
    UI_ACT_CITY = 10,
    UI_ACT_POSTAL = 12,
    UI_ACT_COUNTRY = 14,
    UI_ACT_ADDRESS_ICON = 16,
    UI_ACT_ADDRESS_ERROR = 18,
};
struct UiActAddress {
    u32 result;
    wchar firstName[28];
    wchar lastName[28];
    wchar address1[32];
    wchar address2[32];
    wchar postal[12];
    wchar city[28];
    wchar country[28];
};
// Complete: both names, city and postal code, one address line, and a country chosen ("__"
// none).
bool UiActAddressComplete(const UiActAddress& a, const wchar* countryCode);
// The country list's order: "__", then CA, FR, DE, IT, ES, GB, US, then the rest by their texts
// without regard to case. Whether entry a comes after entry b.
bool UiActCountryAfter(const wchar* codeA, const wchar* textA, const wchar* codeB, const wchar* textB);

// ---- the concise skill text offer ----
// Shown once after a login while flag preference 37 is set: notifies 6 when the concise form
// was chosen, 7 for the full form, and closes.
u32 UiActConciseOfferProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_CONCISE_USE = 0,
    UI_CONCISE_KEEP = 1,
};

// ---- the account edit screen ----
// Child 2 of the game frame; style 0x4000 after a login of an account without territory and
// content. Notifies 6 when cancelled, 7 when the store link of the content was used.
u32 UiActEditProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_EDIT_CANCEL = 7,
    UI_EDIT_NEXT = 10,
    UI_EDIT_TITLE = 13,
    UI_EDIT_NAME = 18,
    UI_EDIT_PASSWORD = 20,
    UI_EDIT_ADDRESS = 21,
    UI_EDIT_CONTENT = 24,
};
// The current state of an edit screen (tests).
i32 UiActEditState(HFrame screen);

// The content lists (the edit screen's "Content"): notifies 6 when the store link was used.
u32 UiActContentProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_CONTENT_MAJOR = 1,  // views whose content lists the entries
    UI_CONTENT_MINOR = 3,
    UI_CONTENT_STORE = 5,
    UI_CONTENT_BILLING = 6,
};
// The play-time texts: remaining minutes as hours:minutes, and the weekday (0 Sunday) of a
// time counted in hours since 1970-01-01.
void UiActFormatMinutes(u32 minutes, wchar* out, u32 chars);
u32 UiActWeekdayOfHours(u32 hours);
