// The postal address page of account creation: names, two address lines, postal code, city
// and country. It tells its screen whether the address is complete, reads it out as one
// record and can be filled from one.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiAccount.h"
#include "Ui/UiInt.h"

namespace {

const char kUiActCrAddressSrc[] = "UiActCrAddress";

enum : u32 {
    CELL_MET = 1,
    CELL_UNMET = 3,
    TEX_STATUS = 226040,
    NO_COUNTRY = 0,  // value of entry 0; country i has the value i + 1
};

// Shared by all address pages and counted by g_pages: the first page created loads it and the last
// one destroyed closes it.
HFrameImageList g_status = nullptr;
u32 g_pages = 0;

// One text field: the child id and text id of its label, the child id of its edit, and its size in
// characters. The size includes the terminator, as Fill writes a zero at chars - 1.
struct Field {
    u32 label, labelText, edit, chars;
    const wchar *labelName, *editName;
};
const Field kFields[6] = {
    {0, 45, UI_ACT_FIRST_NAME, 28, u"NameFirstText", u"NameFirstEdit"},
    {2, 46, UI_ACT_LAST_NAME, 28, u"NameLastText", u"NameLastEdit"},
    {5, 47, UI_ACT_ADDRESS1, 32, u"Address1Text", u"Address1Edit"},
    {7, 48, UI_ACT_ADDRESS2, 32, u"Address2Text", u"Address2Edit"},
    {9, 49, UI_ACT_CITY, 28, u"CityText", u"CityEdit"},
    {11, 50, UI_ACT_POSTAL, 12, u"PostalText", u"PostalEdit"},
};

// The position is the sort rank, so the placeholder entry stays on top and these countries precede
// all others.
const wchar* const kFirst[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};

// Gives the rank in kFirst, or -1 for a null code and for a country without a rank.
i32 Priority(const wchar* code) {
    for (u32 i = 0; i < sizeof kFirst / sizeof *kFirst; i++)
        if (code && StrCmpW(code, kFirst[i]) == 0) return (i32)i;
    return -1;
}

// Entry values are one higher than the country index, which leaves 0 for the placeholder: value 1
// is country 0.
const wchar* CodeOf(u32 value) { return value == NO_COUNTRY ? u"__" : ConstCountryGetCode(value - 1); }

u32 CompareEntries(const wchar* textA, u32 valueA, const wchar* textB, u32 valueB) {
    return UiActCountryAfter(CodeOf(valueA), textA, CodeOf(valueB), textB) ? 1 : 0;
}

// The default case serves the postal code, so a new field needs its own case here or it would
// share that buffer.
wchar* FieldOf(UiActAddress* a, u32 edit) {
    switch (edit) {
    case UI_ACT_FIRST_NAME: return a->firstName;
    case UI_ACT_LAST_NAME: return a->lastName;
    case UI_ACT_ADDRESS1: return a->address1;
    case UI_ACT_ADDRESS2: return a->address2;
    case UI_ACT_CITY: return a->city;
    default: return a->postal;
    }
}

// The chosen country is kept by its value: the list sorts its entries again as their texts
// arrive, which moves them under a selection kept by index.
u32 Chosen(HFrame page) {
    HFrame list = FrGetChild(page, UI_ACT_COUNTRY);
    return list ? (u32)FrGetUserData(list) : NO_COUNTRY;
}
void Choose(HFrame page, u32 value) {
    if (HFrame list = FrGetChild(page, UI_ACT_COUNTRY)) FrSetUserData(list, value);
}

// Message 74 fills in the number of entries. The search goes by value because an entry's index
// changes when the list sorts; -1 means no entry has it.
i32 IndexOfValue(HFrame list, u32 value) {
    u32 count = 0;
    FrSendMsg(list, 74, &count, nullptr);
    for (u32 i = 0; i < count; i++)
        if (CtlDropListGetItemValue(list, i) == value) return (i32)i;
    return -1;
}

// Looks up where the chosen value stands now and, if the list shows another entry as selected,
// moves the selection there with message 81. Reading the page can therefore change what the list
// shows.
i32 Selected(HFrame page) {
    HFrame list = FrGetChild(page, UI_ACT_COUNTRY);
    if (!list) return -1;
    const i32 index = IndexOfValue(list, Chosen(page));
    i32 shown = -1;
    FrSendMsg(list, 76, &shown, nullptr);
    if (index >= 0 && index != shown) FrSendMsg(list, 81, (void*)(intptr_t)index, nullptr);
    return index;
}

const wchar* SelectedCode(HFrame page) { return Selected(page) < 0 ? u"__" : CodeOf(Chosen(page)); }

void Read(HFrame page, UiActAddress* a) {
    memset(a, 0, sizeof *a);
    for (const Field& f : kFields) CtlEditGetText(FrGetChild(page, f.edit), f.chars, FieldOf(a, f.edit));
    HFrame list = FrGetChild(page, UI_ACT_COUNTRY);
    const i32 index = Selected(page);
    // The placeholder entry carries NO_COUNTRY, so a page whose player has chosen nothing still
    // finds an index here. That holds only after FillCountries has run; an earlier Read ends in
    // this assertion.
    if (!list || index < 0) EdAssertFail("country selected", kUiActCrAddressSrc, ED_LINE(90));
    // The record keeps the country as the text shown in the list, not as its code, and Fill finds
    // it again by that text.
    CtlDropListGetItemText(list, (u32)index, 28, a->country);
}

// Reads the page, sets the status icon and reports to the parent: 6 for a complete address that
// the player changed, otherwise 7. The creation screen opens the way to the next page on 6 and
// closes it on 7.
void Check(HFrame page) {
    UiActAddress a;
    Read(page, &a);
    const bool complete = UiActAddressComplete(a, SelectedCode(page));
    HFrame icon = FrGetChild(page, UI_ACT_ADDRESS_ICON);
    FrSetUserData(icon, complete ? CELL_MET : CELL_UNMET);
    // Without the image list only the icon's user data is updated.
    if (g_status) {
        const uintptr_t pair[2] = {(uintptr_t)g_status, complete ? CELL_MET : CELL_UNMET};
        FrSendMsg(icon, 73, (void*)pair, nullptr);
    }
    // The page's own changes (filling from a record) keep the player's last change flag.
    const u32 changed = (u32)(uintptr_t)FrGetUserData(page);
    FrNotifyParent(page, complete && changed ? 6 : 7, nullptr, nullptr);
}

void FillCountries(HFrame page) {
    HFrame list = FrGetChild(page, UI_ACT_COUNTRY);
    CtlDropListAddItem(list, TextFromId(79), NO_COUNTRY);
    // The table ends at the first index without a code. Each country gets its index plus one as
    // its value, the form that CodeOf undoes.
    for (u32 i = 0; ConstCountryGetCode(i); i++) CtlDropListAddItem(list, TextFromId(ConstCountryGetNameId(i)), i + 1);
    const float height = 160.0f;
    FrSendMsg(list, 80, (void*)&height, nullptr);
    // Hands the list its comparison after the entries are in; CompareEntries gives 1 when the
    // first entry belongs after the second.
    FrSendMsg(list, 82, (void*)CompareEntries, nullptr);
    FrSendMsg(list, 81, (void*)(intptr_t)0, nullptr);
}

void Create(HFrame page) {
    if (g_pages++ == 0) {
        const u32 cell[2] = {32, 32}, texture[2] = {64, 64};
        g_status = FrImageListLoad(0, 7, 26, cell, texture, UiIdName(TEX_STATUS), 4);
    }
    HFrame explain = FrCreate(page, 0, 4, CtlTextProc, (uintptr_t)TextFromId(44), u"AddressExplainText");
    FrSetTextStyle(explain, 8);
    HFrame border = FrCreate(page, 0, 15, CtlDefProc, 0, u"Border");
    FrSetMouseFlags(border, 0, 0xFFFFFFFF);
    FrSetZOrder(border, -1);
    for (const Field& f : kFields) {
        FrCreate(page, 0, f.label, CtlTextProc, (uintptr_t)TextFromId(f.labelText), f.labelName);
        HFrame edit = FrCreate(page, 0, f.edit, UiCtlEditProc, 0, f.editName);
        // Message numbers depend on the control: 74 gives an edit its size, but asks a drop list
        // for its number of entries.
        FrSendMsg(edit, 74, (void*)(uintptr_t)f.chars, nullptr);
    }
    FrCreate(page, 0, 13, CtlTextProc, (uintptr_t)TextFromId(51), u"CountryText");
    HFrame list = FrCreate(page, 4096, UI_ACT_COUNTRY, UiCtlDropListProc, 0, u"CountryDroplist");
    // Set before the entries exist, so that Chosen has a defined value from the start.
    FrSetUserData(list, NO_COUNTRY);
    FrCreate(page, 0x2000, UI_ACT_ADDRESS_ERROR, CtlTextProc, (uintptr_t)TextFromId(43), u"ErrorAddress");
    HFrame icon = FrCreate(page, 0x300, UI_ACT_ADDRESS_ICON, CtlImageListProc, 0, u"ErrorAddressImg");
    FrSetUserData(icon, CELL_UNMET);
    FrApplyLayout(page, u"ActCrAddress");
    FillCountries(page);
}

void Fill(HFrame page, const UiActAddress* a) {
    for (const Field& f : kFields) {
        // The caller's record is const, so the terminator is forced into a copy. A 28-character
        // field gets its zero at index 27, which bounds a text that arrived without one.
        UiActAddress copy = *a;
        wchar* text = FieldOf(&copy, f.edit);
        text[f.chars - 1] = 0;
        CtlEditSetText(FrGetChild(page, f.edit), text);
    }
    HFrame list = FrGetChild(page, UI_ACT_COUNTRY);
    u32 count = 0;
    FrSendMsg(list, 74, &count, nullptr);
    wchar country[28];
    StrCopyW(country, a->country, 28);
    for (u32 i = 0; i < count; i++) {
        wchar text[64];
        CtlDropListGetItemText(list, i, 64, text);
        // Compared without regard to case, and the first match is taken. If no entry matches, the
        // earlier choice stays.
        if (StrCmpIW(text, country) == 0) {
            Choose(page, CtlDropListGetItemValue(list, i));
            break;
        }
    }
    Check(page);
}

}  // namespace

// One of the two address lines is enough; names, city, postal code and a real country are all
// required.
bool UiActAddressComplete(const UiActAddress& a, const wchar* countryCode) {
    return a.firstName[0] && a.lastName[0] && a.city[0] && a.postal[0] && (a.address1[0] || a.address2[0]) &&
           countryCode && StrCmpW(countryCode, u"__") != 0;
}

// True when A belongs after B. FR (2) comes after CA (1), and a country without a rank after US
// (7). Two without a rank are ordered by text, ignoring case, with null taken as empty. Equal
// entries give false both ways, as a strict sort order requires.
bool UiActCountryAfter(const wchar* codeA, const wchar* textA, const wchar* codeB, const wchar* textB) {
    const i32 a = Priority(codeA), b = Priority(codeB);
    if (b >= 0 && (a < 0 || b < a)) return true;
    if (a < 0 && b < 0) return StrCmpIW(textA ? textA : u"", textB ? textB : u"") > 0;
    return false;
}

u32 UiActCrAddressProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame page = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: Create(page); break;
    case FR_MSG_CREATED:
        // A tab group: Tab walks the page's fields and wraps inside the page.
        FrPushProc(page, CtlDefGroupProc, 0);
        FrPushProc(page, ActCreatePageArtProc, 5);
        break;
    case FR_MSG_DESTROY:
        // The test for zero keeps the unsigned counter from wrapping.
        if (g_pages && --g_pages == 0) {
            HandleCloseSafe(g_status);
            g_status = nullptr;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // A change is an edit's or the country list's code 6; a label's 6 only says its text
        // arrived, which may be while the page is still making its edits.
        bool field = n->childId == UI_ACT_COUNTRY;
        for (const Field& f : kFields) field |= n->childId == f.edit;
        const bool changed = field && n->code == 6;
        // The flag follows the latest notification: a field's code 6 sets it, anything else clears
        // it. It has to be stored before Check, which reads it.
        FrSetUserData(page, changed ? 1 : 0);
        if (n->childId == UI_ACT_COUNTRY && n->code == 6) {
            const i32 index = (i32)(intptr_t)n->in;
            u32 count = 0;
            FrSendMsg(n->frame, 74, &count, nullptr);
            // The choice must be stored before Check below runs, because Selected would otherwise
            // find the old value and move the list back to it. The index is checked against the
            // count first, so a notification without a valid entry changes nothing.
            if (index >= 0 && (u32)index < count) Choose(page, CtlDropListGetItemValue(n->frame, (u32)index));
        }
        if (n->childId == UI_ACT_ADDRESS_ERROR && n->code == 5) FrSetFocus(FrGetChild(page, UI_ACT_FIRST_NAME));
        else if (changed) Check(page);
        return 0;
    }
    // Messages 70 and 71 are the page's own: 70 writes the address into the caller's record, 71
    // fills the page from one. The creation screen sends 70 once the account exists.
    case 70:
        if (out) Read(page, (UiActAddress*)out);
        return 0;
    case 71:
        if (in) Fill(page, (const UiActAddress*)in);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
