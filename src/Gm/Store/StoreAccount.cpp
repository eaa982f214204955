// The store's account pages: "LinkExisting" (link an existing store account or choose to
// create one), "CreateNew" (the personal data of a new account), "CreateLogin" (its login
// name, password and two further texts) and "Confirm" (the result of a purchase). Each page
// checks its fields on every change and tells the store whether it is complete; the store
// collects the fields with control messages 70 and 71.
#include <string.h>

#include "Base/Rtl/Str.h"
#include "Const/GmName.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Store/StoreInt.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

// The name and password fields of the link page get this colour at creation and whenever the
// player chooses a new account; kLight replaces it once the login is enabled.
const u32 kGrey = StoreColour(160, 160, 160, 255);
const u32 kLight = StoreColour(240, 240, 240, 255);

// Accented letters do not count as letters here. Such a character is refused as the first one of a
// login name or password, yet counts as the non-letter that a password needs.
bool IsAsciiLetter(wchar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Gregorian month lengths with month counted from 1. February has 29 days in 2000, which 400
// divides, but 28 in 1900. A month out of range gives 0, so that no day can pass the caller's
// range test.
u32 DaysIn(u32 year, u32 month) {
    static const u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

// ---- LinkExisting ----

class LinkPage : public StoreStackedPage {
public:
    enum : u32 { BACKGROUND = 0, HAS_ACCOUNT = 1, WANTS_NEW = 2, NAME = 3, PASSWORD = 4, IMAGE = 5, HEADING = 6 };
    // Stays 0 until the player clicks one of the two radio buttons, then holds the id of that
    // button. While it is 0, the login pages notice changes nothing here.
    u32 choice = 0;

    // OnHook gives 70 and 71 their own cases and treats whatever else it gets as the login pages
    // notice. A message added here needs its own case there too.
    static bool HookMessage(u32 m) { return m == 70 || m == 71 || m == STORE_NTF_LOGIN_PAGES; }
    i64 OnHook(const FrMsgRecord* r, void*, void* out) {
        switch (r->message) {
        case 70:
            // A reset empties the password and leaves the account name as it was typed.
            if (HFrame f = FrGetChild(frame, PASSWORD)) FrSendMsg(f, 78, (void*)u"", nullptr);
            break;
        case 71:
            if (StoreLinkRecord* rec = (StoreLinkRecord*)out) {
                // The sizes passed here, 36 and 16, are one more than the lengths 35 and 15 given
                // to the fields in OnCreate, which leaves room for the terminator.
                StoreFieldText(FrGetChild(frame, NAME), rec->name, 36);
                StoreFieldText(FrGetChild(frame, PASSWORD), rec->password, 16);
            }
            break;
        default:
            // The choice made last: the radio buttons change their marks only after telling the
            // page, while the store already shows its pages.
            if (choice == WANTS_NEW) DisableLogin(false);
            else if (choice == HAS_ACCOUNT) EnableLogin(false);
            break;
        }
        return 0;
    }

    void OnCreate(void*) override {
        FrCreate(frame, 0x300, BACKGROUND, StoreBackgroundProc, 0, nullptr);
        StoreButton(frame, 0x40300, HAS_ACCOUNT, 34852);
        StoreButton(frame, 0x40300, WANTS_NEW, 34851);
        StoreField(frame, NAME, 0, TextFromId(34877), 35);
        StoreField(frame, PASSWORD, 0x1000000, TextFromId(172), 15);
        StoreImage(frame, 0x300, IMAGE, 200561, 256, 128, 1, 1);
        StoreText(frame, 0x300, HEADING, TextFromId(34850));
        // Must follow the creation of the two fields, because Colour skips a child that does not
        // exist yet.
        Colour(kGrey);
        FrRegisterNotice(frame, STORE_NTF_LOGIN_PAGES);
        // The order on the page, which differs from the order of the ids: heading and image come
        // first although their ids are the highest.
        static const u32 kOrder[6] = {HEADING, IMAGE, HAS_ACCOUNT, WANTS_NEW, NAME, PASSWORD};
        SetStack(kOrder, 6, BACKGROUND);
    }

    void Colour(u32 colour) {
        for (u32 id : {NAME, PASSWORD})
            if (HFrame f = FrGetChild(frame, id)) FrSendMsg(f, 83, (void*)&colour, nullptr);
    }

    // Reports code 6 to the store with 1 when both fields hold text and 0 otherwise. The contents
    // are not judged here.
    void CheckComplete() {
        const u32 complete = !StoreFieldEmpty(FrGetChild(frame, NAME)) && !StoreFieldEmpty(FrGetChild(frame, PASSWORD));
        FrNotifyParent(frame, 6, (void*)(uintptr_t)complete, nullptr);
    }

    // Runs with notify set for a click, and without it when OnHook applies the earlier choice
    // again. Only the click records the choice, tells the store and moves the focus; enabling and
    // colouring the fields happen both times.
    void EnableLogin(bool notify) {
        if (notify) {
            // Recorded before the store is told, because the store may show its login pages in
            // response and OnHook then reads this value. Set later, it would make OnHook apply the
            // previous choice.
            choice = HAS_ACCOUNT;
            FrNotifyParent(frame, 7, (void*)(uintptr_t)1, nullptr);
            // The notification runs the store's code, so the frame is checked again before its
            // children are touched.
            if (!FrIsValid(frame)) return;
            if (HFrame name = FrGetChild(frame, NAME)) FrSetFocus(FrGetChild(name, 0));
        }
        for (u32 id : {NAME, PASSWORD}) FrEnable(FrGetChild(frame, id), 1);
        Colour(kLight);
        // Re-applied without notifying when the store shows its login pages, which a
        // completeness report would make it do again.
        if (notify) CheckComplete();
    }

    // The counterpart of EnableLogin. It reports code 7 with 0 and sends no completeness report of
    // its own, since the two fields do not matter for a new account.
    void DisableLogin(bool notify) {
        if (notify) {
            choice = WANTS_NEW;
            FrNotifyParent(frame, 7, (void*)(uintptr_t)0, nullptr);
            if (!FrIsValid(frame)) return;
        }
        for (u32 id : {NAME, PASSWORD}) FrEnable(FrGetChild(frame, id), 0);
        Colour(kGrey);
        FrSetFocus(0);
    }

    // The radio buttons are followed by code 7 and the text fields by code 6. The same numbers
    // sent on to the store mean something else: 6 carries completeness and 7 the choice.
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->childId == HAS_ACCOUNT && n->code == 7) EnableLogin(true);
        else if (n->childId == WANTS_NEW && n->code == 7) DisableLogin(true);
        else if ((n->childId == NAME || n->childId == PASSWORD) && n->code == 6) CheckComplete();
    }
};

// ---- CreateNew ----

class CreateNewPage : public StoreStackedPage {
public:
    // OnCreate numbers the six labels from COUNTRY_LABEL, 17 to 22, so STATE_LABEL is the last of
    // them, and the five hints from HINTS, 23 to 27. A new child therefore needs an id from 28 up.
    enum : u32 {
        COUNTRY = 1,
        MONTH = 2,
        DAY = 3,
        YEAR = 4,
        STATE = 5,
        OPTION_A = 6,
        OPTION_B = 7,
        NAME1 = 8,
        NAME2 = 9,
        ADDRESS1 = 10,
        ADDRESS2 = 11,
        CITY = 12,
        POSTAL = 13,
        REGION = 14,
        PHONE = 15,
        EMAIL = 16,
        COUNTRY_LABEL = 17,
        STATE_LABEL = 22,
        HINTS = 23,
    };
    // Bit i belongs to the hint with id HINTS + i, so the bits and kHints in OnCreate must keep
    // the same order. ALL is the sum 1 + 2 + 4 + 8 + 16.
    enum : u32 { BIT_NAMES = 1, BIT_BIRTH = 2, BIT_ADDRESS = 4, BIT_PHONE = 8, BIT_EMAIL = 16, ALL = 31 };

    wchar country[4] = {};  // the stored codes (empty before the first choice)
    wchar state[4] = {};
    u32 validBits = 0;

    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void*, void* out) {
        if (out) Write((StoreAccountRecord*)out);
        return 0;
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        FrCreate(frame, 0x300, 0, StoreBackgroundProc, 0, nullptr);
        HFrame c = StoreDropList(frame, 0x1300, COUNTRY);
        StoreFillCountries(c, 1);
        HFrame month = StoreDropList(frame, 0x1300, MONTH);
        StoreFillMonths(month);
        HFrame day = StoreDropList(frame, 0x1300, DAY);
        // All 31 days are offered whatever the month is; CheckBirth sorts out the dates that do
        // not exist.
        for (u32 d = 1; d <= 31; d++) CtlDropListAddItem(day, TextFormat(4, TEXT_PARAM_NUM1, d, TEXT_PARAM_END), d);
        u32 y, m, d;
        StoreToday(&y, &m, &d);
        // The list ends 13 years before the current year, so in 2024 it runs from 1900 to 2011.
        // The test against 1913 keeps an early clock from giving an end below 1900 or wrapping the
        // unsigned subtraction.
        StoreFillYears(StoreDropList(frame, 0x1300, YEAR), 1900, y >= 1913 ? y - 13 : 1900);
        HFrame s = StoreDropList(frame, 0x1301, STATE);
        StoreFillStates(s);
        StoreButton(frame, 0x40300, OPTION_A, 420);
        StoreButton(frame, 0x40300, OPTION_B, 421);
        StoreField(frame, NAME1, 0x20000, TextFromId(34867), 27);
        StoreField(frame, NAME2, 0x20000, TextFromId(34868), 27);
        StoreField(frame, ADDRESS1, 0x20000, TextFromId(34872), 31);
        StoreField(frame, ADDRESS2, 0x20000, TextFromId(1), 31);
        StoreField(frame, CITY, 0x20000, TextFromId(36095), 27);
        StoreField(frame, POSTAL, 0, TextFromId(34887), 11);
        HFrame region = StoreField(frame, REGION, 0x20000, TextFromId(40399), 31);
        // Hidden at first because no country is chosen yet. CheckAddress requires this field only
        // while it is shown.
        FrShow(region, 0);
        StoreField(frame, PHONE, 0, TextFromId(34874), 18);
        StoreField(frame, EMAIL, 0, TextFromId(34876), 50);
        static const u32 kLabels[6] = {36097, 34871, 40398, 34873, 34875, 36096};
        static const u32 kLabelStyles[6] = {0x8000, 0x8000, 0, 0, 0x8000, 0x8001};
        for (u32 i = 0; i < 6; i++)
            StoreText(frame, kLabelStyles[i] | 0x300, COUNTRY_LABEL + i, TextFromId(kLabels[i]));
        static const u32 kHints[5] = {41043, 44248, 41046, 41045, 41044};
        for (u32 i = 0; i < 5; i++) FrCreate(frame, 0x300, HINTS + i, StoreStatusLineProc, kHints[i], nullptr);
        FrSendMsg(c, 81, (void*)(intptr_t)0, nullptr);
        FrSendMsg(s, 81, (void*)(intptr_t)1, nullptr);
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        static const u32 kOrder[] = {NAME1,   NAME2,       MONTH,     DAY,       YEAR,     COUNTRY_LABEL,
                                     COUNTRY, STATE_LABEL, STATE,     REGION,    ADDRESS1, ADDRESS2,
                                     CITY,    POSTAL,      PHONE,     EMAIL,     OPTION_A, OPTION_B,
                                     HINTS,   HINTS + 1,   HINTS + 2, HINTS + 3, HINTS + 4};
        SetStack(kOrder, sizeof kOrder / sizeof kOrder[0], 0);
        // Comes last because it addresses the hints just created. With no bit set it marks all
        // five conditions as open and reports the page as incomplete.
        UpdateHints();
    }

    // Takes the mask of a condition, not its index. Every call refreshes the hints and reports to
    // the store, even if the bit did not change.
    void Set(u32 bit, bool on) {
        if (on) validBits |= bit;
        else validBits &= ~bit;
        UpdateHints();
    }

    // A hint gets 1 while its condition is open and 0 once it is met. With validBits at 3, hints
    // 23 and 24 get 0, hints 25 to 27 get 1, and the store is told 0; it is told 1 at 31.
    void UpdateHints() {
        for (u32 i = 0; i < 5; i++)
            if (HFrame hint = Child(HINTS + i))
                FrSendMsg(hint, 70, (void*)(uintptr_t)((validBits & (1u << i)) ? 0 : 1), nullptr);
        FrNotifyParent(frame, 6, (void*)(uintptr_t)(validBits == ALL ? 1 : 0), nullptr);
    }

    void CheckNames() { Set(BIT_NAMES, !StoreFieldEmpty(Child(NAME1)) && !StoreFieldEmpty(Child(NAME2))); }

    // The date counts as valid when all three lists have a selection, the day exists in that month
    // and the person is at least 13 today. A negative list value means that nothing usable is
    // selected.
    void CheckBirth() {
        const i64 month = StoreListValue(Child(MONTH)), day = StoreListValue(Child(DAY)),
                  year = StoreListValue(Child(YEAR));
        bool valid = false;
        if (month >= 0 && day >= 0 && year >= 0) {
            u32 Y, M, D;
            StoreToday(&Y, &M, &D);
            // Month values start at 0 while days and years are stored as themselves, so month
            // value 1 with day 29 is 29 February.
            const u32 y = (u32)year, m = (u32)month + 1, d = (u32)day;
            // A date that does not exist (the 31st of a short month) is no birth date.
            if (d >= 1 && d <= DaysIn(y, m)) {
                // Starts one year low and adds it back if this year's birthday has been reached.
                // On 10 May 2024, a birth on 10 May 2011 gives 12 + 1 = 13 and passes, while 11
                // May 2011 stays at 12. Signed arithmetic lets a birth year in the future come out
                // negative instead of wrapping.
                i64 age = (i64)Y - (i64)y - 1;
                if (m < M || (m == M && d <= D)) age++;
                valid = age >= 13;
            }
        }
        Set(BIT_BIRTH, valid);
    }

    bool IsUs() const { return StrCmpW(country, u"US", -1) == 0; }
    bool StateIsOther() const { return StrCmpW(state, u"Ot", -1) == 0; }

    // The second address line is optional and not looked at. The result depends on whether REGION
    // is shown, so visibility must be updated before this is called, as the COUNTRY and STATE
    // cases of OnNotify do.
    void CheckAddress() {
        bool valid =
            !StoreFieldEmpty(Child(ADDRESS1)) && !StoreFieldEmpty(Child(CITY)) && !StoreFieldEmpty(Child(POSTAL));
        HFrame region = Child(REGION);
        if (region && FrIsShown(region) && StoreFieldEmpty(region)) valid = false;
        // The code "__" is an entry that stands for no country, so it fails just like an empty
        // code.
        if (!country[0] || StrCmpW(country, u"__", -1) == 0) valid = false;
        Set(BIT_ADDRESS, valid);
    }

    // Filters the typed text down to digits and the usual phone punctuation, then requires at
    // least nine digits. "(555) 123-4567" has ten and passes. The filtered copy cannot outgrow its
    // buffer, as it is never longer than the text it comes from.
    void CheckPhone() {
        HFrame field = Child(PHONE);
        wchar text[20], clean[20];
        StoreFieldText(field, text, 20);
        u32 n = 0, digits = 0;
        bool removed = false;
        for (const wchar* p = text; *p; p++) {
            const wchar c = *p;
            const bool keep = (c >= u'0' && c <= u'9') || c == u' ' || c == u'(' || c == u')' || c == u'+' ||
                              c == u'-' || c == u'/' || c == u'X' || c == u'\\' || c == u'x';
            if (!keep) {
                removed = true;
                continue;
            }
            if (c >= u'0' && c <= u'9') digits++;
            clean[n++] = c;
        }
        clean[n] = 0;
        // Written back only when a character was dropped. If this raises another change, the next
        // pass finds nothing to remove and the cycle ends.
        if (removed && field) FrSendMsg(field, 78, clean, nullptr);
        Set(BIT_PHONE, digits > 8);
    }

    void CheckEmail() {
        wchar text[64], out[64];
        StoreFieldText(Child(EMAIL), text, 64);
        // A result of 0 from GmEmailCheck means accepted. Empty text is refused before the call,
        // and the text returned in out is not used.
        Set(BIT_EMAIL, text[0] && GmEmailCheck(out, text, 64, 0) == 0);
    }

    // The state list and its label belong to the US alone, and the free region text to the US with
    // state code "Ot". The state code survives a change of country, so going back to the US brings
    // the region field back too. The layout must be redone because shown and hidden children share
    // one stack.
    void DeriveVisibility() {
        const bool us = IsUs();
        FrShow(Child(STATE), us);
        FrShow(Child(STATE_LABEL), us);
        FrShow(Child(REGION), us && StateIsOther());
        FrInvalidateLayout(frame);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6) return;
        switch (n->childId) {
        case NAME1:
        case NAME2: CheckNames(); break;
        case MONTH:
        case DAY:
        case YEAR:
            CheckBirth();
            CheckAddress();
            break;
        case ADDRESS1:
        case CITY:
        case POSTAL:
        case REGION: CheckAddress(); break;
        case PHONE: CheckPhone(); break;
        case EMAIL: CheckEmail(); break;
        case COUNTRY: {
            const wchar* code = StoreSelectedCode(Child(COUNTRY), 0);
            // Copied into the page so that OnDisplayChanged can find the entry again after
            // refilling the list. No selection leaves an empty code, which CheckAddress refuses.
            StrCopyW(country, code ? code : u"", 4);
            DeriveVisibility();
            CheckAddress();
            break;
        }
        case STATE: {
            const wchar* code = StoreSelectedCode(Child(STATE), 1);
            StrCopyW(state, code ? code : u"", 4);
            FrShow(Child(REGION), StateIsOther());
            FrInvalidateLayout(frame);
            CheckAddress();
            break;
        }
        default: break;
        }
    }

    // Visibility is worked out again from the stored codes when the page is enabled, so that the
    // state and region fields match the country.
    void OnEnable(void* in) override {
        if (in) DeriveVisibility();
    }

    // Rebuilds both code lists and selects the stored codes again, so the choice does not depend
    // on an entry's position. The country list is left alone until a country has been chosen; the
    // state list is refilled in either case, with a null code when no state is stored.
    void OnDisplayChanged(void*) override {
        if (country[0]) {
            HFrame list = Child(COUNTRY);
            FrSendMsg(list, 72, nullptr, nullptr);
            StoreFillCountries(list, 0);
            StoreSelectCode(list, country, 0, 1);
        }
        HFrame s = Child(STATE);
        FrSendMsg(s, 72, nullptr, nullptr);
        StoreFillStates(s);
        StoreSelectCode(s, state[0] ? state : nullptr, 1, 1);
    }

    // Copies the fields as they stand, without looking at validBits; whether the page is complete
    // is reported separately by UpdateHints. The text sizes are at least one more than the lengths
    // given to the fields in OnCreate.
    void Write(StoreAccountRecord* r) {
        const i64 year = StoreListValue(Child(YEAR)), month = StoreListValue(Child(MONTH)),
                  day = StoreListValue(Child(DAY));
        r->birthYear = year >= 0 ? (u32)year : 0;
        // Stored counting from 1, so that 0 is free to mean not chosen: list value 0 is written as
        // 1.
        r->birthMonth = month >= 0 ? (u32)month + 1 : 0;
        r->birthDay = day >= 0 ? (u32)day : 0;
        r->newOption = StoreChecked(Child(OPTION_A));
        StoreFieldText(Child(NAME1), r->nameLine1, 28);
        StoreFieldText(Child(NAME2), r->nameLine2, 28);
        StoreFieldText(Child(ADDRESS1), r->address1, 32);
        StoreFieldText(Child(ADDRESS2), r->address2, 32);
        StoreFieldText(Child(CITY), r->city, 28);
        const wchar* s = StoreSelectedCode(Child(STATE), 1);
        // "Ot" is written for every country but the US, and also for the US when no state is
        // selected, so the state code is not left empty for want of a choice.
        StrCopyW(r->stateCode, IsUs() && s ? s : u"Ot", 32);
        // Text left in a hidden region field must not be sent, so the record gets an empty string
        // instead.
        if (FrIsShown(Child(REGION))) StoreFieldText(Child(REGION), r->region, 32);
        else r->region[0] = 0;
        const wchar* c = StoreSelectedCode(Child(COUNTRY), 0);
        StrCopyW(r->countryCode, c ? c : u"", 28);
        r->reserved[0] = 0;
        StoreFieldText(Child(POSTAL), r->postalCode, 12);
        StoreFieldText(Child(PHONE), r->phone, 20);
        StoreFieldText(Child(EMAIL), r->email, 64);
    }
};

// ---- CreateLogin ----

class CreateLoginPage : public StoreStackedPage {
public:
    // The ids 7 to 10 between TEXT2 and HINTS belong to the four labels, which OnCreate uses as
    // plain numbers. The hints take 11 to 13.
    enum : u32 { OPTION = 1, LOGIN = 2, PASSWORD = 3, AGAIN = 4, TEXT1 = 5, TEXT2 = 6, HINTS = 11 };
    // One bit per hint, in the order of kHints: 1 for the login name, 2 for the password and its
    // repetition, 4 for the two texts.
    u32 validBits = 0;

    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void*, void* out) {
        if (StoreAccountRecord* r = (StoreAccountRecord*)out) {
            StoreFieldText(Child(LOGIN), r->loginName, 36);
            StoreFieldText(Child(PASSWORD), r->password, 16);
            StoreFieldText(Child(TEXT1), r->text1, 256);
            StoreFieldText(Child(TEXT2), r->text2, 32);
            r->loginOption = StoreChecked(Child(OPTION));
        }
        return 0;
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        FrCreate(frame, 0x300, 0, StoreBackgroundProc, 0, nullptr);
        StoreButton(frame, 0x8300, OPTION, 40397);
        StoreField(frame, LOGIN, 0x802000, TextFromId(34877), 12);
        StoreField(frame, PASSWORD, 0x1400000, TextFromId(34878), 13);
        StoreField(frame, AGAIN, 0x1400000, TextFromId(36098), 13);
        StoreField(frame, TEXT1, 0x20000, TextFromId(34869), 255);
        StoreField(frame, TEXT2, 0x20000, TextFromId(34870), 31);
        static const u32 kLabels[4] = {40396, 34873, 40395, 40394};
        // Creates the labels as children 7 to 10, the numbers that kOrder uses below to put each
        // one above its field.
        for (u32 i = 0; i < 4; i++) StoreText(frame, (i == 0 ? 0x8000 : 0) | 0x300, 7 + i, TextFromId(kLabels[i]));
        static const u32 kHints[3] = {36300, 36301, 36302};
        for (u32 i = 0; i < 3; i++) FrCreate(frame, 0x300, HINTS + i, StoreStatusLineProc, kHints[i], nullptr);
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        static const u32 kOrder[] = {7,  LOGIN, 8,      PASSWORD, AGAIN,     9,        TEXT1,
                                     10, TEXT2, OPTION, HINTS,    HINTS + 1, HINTS + 2};
        SetStack(kOrder, sizeof kOrder / sizeof kOrder[0], 0);
        UpdateHints();
    }

    void Set(u32 bit, bool on) {
        if (on) validBits |= bit;
        else validBits &= ~bit;
        UpdateHints();
    }

    void UpdateHints() {
        // While the page is disabled, neither the hints nor the store hear of a change. The bits
        // are still kept and go out with the next check made while the page is enabled.
        if (!FrIsEnabled(frame)) return;
        for (u32 i = 0; i < 3; i++)
            if (HFrame hint = Child(HINTS + i))
                FrSendMsg(hint, 70, (void*)(uintptr_t)((validBits & (1u << i)) ? 0 : 1), nullptr);
        // 7 is 1 + 2 + 4, all three conditions met.
        FrNotifyParent(frame, 6, (void*)(uintptr_t)(validBits == 7 ? 1 : 0), nullptr);
    }

    // Needs at least five characters and an ASCII letter in front: "anna1" passes, while "1anna"
    // and "anna" do not.
    void CheckLogin() {
        wchar text[64];
        StoreFieldText(Child(LOGIN), text, 64);
        Set(1, StrLenW(text) > 4 && IsAsciiLetter(text[0]));
    }

    // Needs at least eight characters, a letter in front, something other than a letter after it,
    // and the same text in both fields. "abcdefg1" passes, "abcdefgh" does not. A change in either
    // field checks both again.
    void CheckPassword() {
        wchar a[16], b[16];
        StoreFieldText(Child(PASSWORD), a, 16);
        StoreFieldText(Child(AGAIN), b, 16);
        bool otherAfterFirst = false;
        // The previous character is tested first, so an empty password ends the loop before the
        // character behind its terminator is read.
        for (u32 i = 1; a[i - 1] && a[i]; i++)
            if (!IsAsciiLetter(a[i])) otherAfterFirst = true;
        // The confirmation must be the same text: a password differing in case is another one.
        const bool valid = StrCmpW(a, b, 16) == 0 && StrLenW(a) > 7 && IsAsciiLetter(a[0]) && otherAfterFirst;
        memset(a, 0, sizeof a);
        memset(b, 0, sizeof b);
        Set(2, valid);
    }

    void CheckTexts() {
        wchar t1[256], t2[32];
        StoreFieldText(Child(TEXT1), t1, 256);
        StoreFieldText(Child(TEXT2), t2, 32);
        // The first text needs at least three characters, the second at least one.
        Set(4, StrLenW(t1) > 2 && t2[0]);
    }

    // The option button has no case here because it is no condition for completeness; OnHook reads
    // its state when the store collects the fields.
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6) return;
        switch (n->childId) {
        case LOGIN: CheckLogin(); break;
        case PASSWORD:
        case AGAIN: CheckPassword(); break;
        case TEXT1:
        case TEXT2: CheckTexts(); break;
        default: break;
        }
    }
};

// ---- Confirm ----

class ConfirmPage : public UiCtlInstance {
public:
    // Message 70 brings data into this page, the purchase reply, whereas on the two creation pages
    // the same number collects their fields.
    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        const StorePurchaseReply* reply = (const StorePurchaseReply*)in;
        if (!reply) return 0;
        wchar number[12];
        StoreDecimal(reply->words[2], number);
        if (HFrame text = FrGetChild(frame, 2))
            CtlTextSetText(text, TextFormat(34894, TEXT_PARAM_STR1, number, TEXT_PARAM_END));
        // The reply is copied byte for byte into a totals record, which the panel takes. The
        // assertion below compares the sizes alone, so a reordered field in either type would
        // compile and show wrong figures.
        StoreTotals totals;
        static_assert(sizeof totals == sizeof *reply, "a purchase reply reads as a totals record");
        memcpy(&totals, reply, sizeof totals);
        if (HFrame panel = FrGetChild(frame, 3)) FrSendMsg(panel, 70, &totals, nullptr);
        // The text has just been filled in and may need a different size, so the page is arranged
        // again.
        FrInvalidateLayout(frame);
        return 0;
    }

    void OnCreate(void*) override {
        // Created without text; OnHook fills it once the reply arrives.
        StoreText(frame, 0x300, 2, nullptr);
        FrCreate(frame, 0x300, 3, StoreTotalsPanelProc, 0, nullptr);
        StoreButton(frame, 0x20300, 0, 38394);
        StoreButton(frame, 0x20300, 1, 38393);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Ids 0 and 1 are the buttons; the text and the totals panel, 2 and 3, are ignored.
        if (!n || n->code != 6 || n->childId > 1) return;
        StorePlayClick();
        // The codes run against the ids: button 1 reports 6 and button 0 reports 7.
        FrNotifyParent(frame, n->childId == 1 ? 6 : 7, nullptr, nullptr);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        // Gaps are multiples of half a text line, so they grow with the font.
        const float half = FrGetTextLineHeight(frame) * 0.5f;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame text = FrGetChild(frame, 2)) FrLayoutPlace(text, 0x112, &area, nullptr);
        FrRectInset(0x10, &area, 4 * half);
        if (HFrame panel = FrGetChild(frame, 3)) FrLayoutPlace(panel, 0x112, &area, nullptr);
        FrRectInset(0x10, &area, half);
        // The sizes start at zero so that a missing button adds no width to the row.
        FrSize a{0, 0}, b{0, 0};
        HFrame b0 = FrGetChild(frame, 0), b1 = FrGetChild(frame, 1);
        if (b0) FrGetLayoutSize(&a, b0, FrSize{size[0], size[1]});
        if (b1) FrGetLayoutSize(&b, b1, FrSize{size[0], size[1]});
        // Centres the two buttons as one row with a gap between them. With a page width of 400,
        // buttons of 100 and 120 and a gap of 8, the row is 228 wide, starts at 86 and puts the
        // second button at 194.
        const float total = a.w + half + b.w, x = (size[0] - total) / 2, top = area.y1;
        // Each button's own height is taken off the same value, so buttons of different heights
        // still line up at top.
        if (b0) FrSetRectAnchored(b0, FrPoint{x, top - a.h}, a);
        if (b1) FrSetRectAnchored(b1, FrPoint{x + a.w + half, top - b.h}, b);
    }
};

}  // namespace

// The four procedures differ only in the class they hand to the shared instance template; a page's
// behaviour is changed in its class, not here.
u32 StoreLinkPageProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<LinkPage>(record, in, out);
}
u32 StoreCreateNewPageProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CreateNewPage>(record, in, out);
}
u32 StoreCreateLoginPageProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CreateLoginPage>(record, in, out);
}
u32 StoreConfirmPageProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<ConfirmPage>(record, in, out);
}
