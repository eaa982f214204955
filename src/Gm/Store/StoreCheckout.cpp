// The checkout page: the player reviews the cart, gets a binding price quote, chooses a
// payment method and enters card or bank data and the billing address. The page keeps four
// readiness bits and tells the store when all four are set; the store then asks it to fill
// the purchase record. The page itself sends only the price-quote request.
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gm/Store/StoreInt.h"

namespace {

enum : u32 { QUOTE_TIMER = 0, IDLE_TIMER = 1 };
// Ten minutes, counted from the last change in a form or the last filled purchase record.
const float kIdleSeconds = 600;

// READY is the sum of the four bits. SetBits compares with it exactly, so a new bit has to be
// added to it as well.
enum : u32 { BIT_BILLING = 1, BIT_PAYMENT = 2, BIT_QUOTE = 4, BIT_QUANTITIES = 8, READY = 15 };

// Reads the leading digits and stops at the first other character: "12a" gives 12 and an empty
// text gives 0, both with fits true. Only a number above 32 bits sets fits to false.
u32 ParseDecimal(const wchar* text, bool* fits) {
    u64 v = 0;
    *fits = true;
    for (const wchar* p = text; *p; p++) {
        if (*p < u'0' || *p > u'9') break;
        v = v * 10 + (u64)(*p - u'0');
        // Checked after each digit, so v never grows far enough to overflow its 64 bits.
        if (v > 0xFFFFFFFFull) {
            *fits = false;
            return 0;
        }
    }
    return (u32)v;
}

// ---- the billing address ----

class BillingForm : public StoreStackedPage {
public:
    // The numbers matter: OnNotify treats every id up to POSTAL as a text field whose change calls
    // for a new check.
    enum : u32 {
        LINE1 = 0,
        LINE2 = 1,
        CITY = 2,
        REGION = 3,
        REGION2 = 4,
        POSTAL = 5,
        HEADING = 6,
        COUNTRY_LABEL = 7,
        STATE_LABEL = 8,
        COUNTRY = 9,
        STATE = 10
    };
    // The last chosen codes, three characters and a terminator each. They outlive the lists'
    // contents, which is how OnDisplayChanged can restore the selection.
    wchar country[4] = {};
    wchar state[4] = {};

    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void*, void* out) {
        // Message 70 asks the form to write its part of the purchase record, which arrives through
        // out.
        if (out) Write((StorePurchaseRecord*)out);
        return 0;
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        StoreField(frame, LINE1, 0x20000, TextFromId(34872), 31);
        StoreField(frame, LINE2, 0x20000, TextFromId(1), 31);
        StoreField(frame, CITY, 0x20000, TextFromId(36095), 27);
        // Both region fields start hidden; Derive shows the one that the chosen country and state
        // call for.
        FrShow(StoreField(frame, REGION, 0x20000, TextFromId(40399), 27), 0);
        FrShow(StoreField(frame, REGION2, 0x20000, TextFromId(40399), 27), 0);
        StoreField(frame, POSTAL, 0, TextFromId(34887), 11);
        FrSetTextStyle(StoreText(frame, 0x300, HEADING, TextFromId(40461)), 7);
        StoreText(frame, 0x8300, COUNTRY_LABEL, TextFromId(36097));
        FrShow(StoreText(frame, 0x8300, STATE_LABEL, TextFromId(36096)), 0);
        HFrame c = StoreDropList(frame, 0x1300, COUNTRY);
        StoreFillCountries(c, 1);
        FrSendMsg(c, 81, (void*)(intptr_t)0, nullptr);
        HFrame s = StoreDropList(frame, 0x1301, STATE);
        StoreFillStates(s);
        FrSendMsg(s, 81, (void*)(intptr_t)1, nullptr);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        // The order on the page, which differs from the order of the ids.
        static const u32 kOrder[] = {HEADING, LINE1,       LINE2, CITY,   COUNTRY_LABEL, COUNTRY,
                                     REGION2, STATE_LABEL, STATE, REGION, POSTAL};
        SetStack(kOrder, sizeof kOrder / 4);
    }

    bool Is(const wchar* stored, const wchar* code) const { return StrCmpW(stored, code, -1) == 0; }

    // Works out what is visible from the stored codes alone. Country "Ot" shows the second region
    // field, US shows the state list, and US with state "Ot" adds the first region field.
    void Derive() {
        FrShow(Child(REGION2), Is(country, u"Ot"));
        FrShow(Child(STATE), Is(country, u"US"));
        FrShow(Child(STATE_LABEL), Is(country, u"US"));
        FrShow(Child(REGION), Is(country, u"US") && Is(state, u"Ot"));
        FrInvalidateLayout(frame);
    }

    // The second address line may stay empty. A region field is required only while it is shown,
    // so Derive must have run before this is asked.
    u32 Complete() {
        if (StoreFieldEmpty(Child(LINE1)) || StoreFieldEmpty(Child(CITY)) || StoreFieldEmpty(Child(POSTAL))) return 0;
        if (FrIsShown(Child(REGION)) && StoreFieldEmpty(Child(REGION))) return 0;
        if (FrIsShown(Child(REGION2))) return StoreFieldEmpty(Child(REGION2)) ? 0 : 1;
        // "__" is the code that OnDisplayChanged selects when no country is stored, so it doesn't
        // count as a choice.
        return country[0] && !Is(country, u"__") ? 1 : 0;
    }

    void Check() { FrNotifyParent(frame, 6, (void*)(uintptr_t)Complete(), nullptr); }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6) return;
        if (n->childId == COUNTRY) {
            const wchar* code = StoreSelectedCode(Child(COUNTRY), 0);
            // No selection gives a null code, which is stored as an empty text so that the
            // comparisons still work.
            StrCopyW(country, code ? code : u"", 4);
            Derive();
        } else if (n->childId == STATE) {
            const wchar* code = StoreSelectedCode(Child(STATE), 1);
            StrCopyW(state, code ? code : u"", 4);
            // Derive isn't needed here because a new state affects only this one field.
            FrShow(Child(REGION), Is(state, u"Ot"));
            FrInvalidateLayout(frame);
        } else if (n->childId > POSTAL) {
            // A change in any other child has no bearing on completeness, so the parent isn't
            // told.
            return;
        }
        Check();
    }

    void OnEnable(void* in) override {
        if (in) Derive();
    }

    void OnDisplayChanged(void*) override {
        HFrame c = Child(COUNTRY), s = Child(STATE);
        // The lists are emptied and filled again with texts in the new language, which loses the
        // selection; it is then set again from the stored codes.
        FrSendMsg(c, 72, nullptr, nullptr);
        StoreFillCountries(c, 1);
        StoreSelectCode(c, country[0] ? country : u"__", 0, 0);
        FrSendMsg(s, 72, nullptr, nullptr);
        StoreFillStates(s);
        StoreSelectCode(s, state[0] ? state : nullptr, 1, 1);
    }

    // Fields that are hidden are not written, so the record keeps what it held in those places.
    void Write(StorePurchaseRecord* r) {
        wchar line1[32], line2[32];
        StoreFieldText(Child(LINE1), line1, 32);
        StoreFieldText(Child(LINE2), line2, 32);
        StrCopyW(r->address, line1, 64);
        if (line2[0]) {
            u32 n = StrLenW(r->address);
            // Both lines share one field of 64 characters, joined by a line feed. At the most that
            // is 31 + 1 + 31 characters and the terminator, which just fits.
            if (n + 1 < 64) {
                r->address[n] = 10;
                StrCopyW(r->address + n + 1, line2, 64 - (n + 1));
            }
        }
        StoreFieldText(Child(CITY), r->city, 28);
        const wchar* c = StoreSelectedCode(Child(COUNTRY), 0);
        StrCopyW(r->countryCode, c ? c : u"", 3);
        if (FrIsShown(Child(REGION2))) StoreFieldText(Child(REGION2), r->region2, 28);
        const wchar* s = StoreSelectedCode(Child(STATE), 1);
        // Outside the US the state list may still hold a selection, so "Ot" is written in its
        // place.
        StrCopyW(r->stateCode, Is(country, u"US") && s ? s : u"Ot", 3);
        if (FrIsShown(Child(REGION))) StoreFieldText(Child(REGION), r->region, 28);
        StoreFieldText(Child(POSTAL), r->postalCode, 12);
    }
};

// ---- the payment form ----

struct MethodInfo {
    u32 nameId;
    u32 groups;  // 1 card, 2 expiry, 4 start (with 15 and 17 for code 8), 8 bank, 16 note
};
// Gives the name and the field groups of a payment code. Groups 3 are card and expiry, 7 adds the
// start date, and 9 is card and bank without an expiry date.
MethodInfo Method(u32 code) {
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    // Codes 1 to 7 have consecutive text ids, so code 4 gives 34857.
    case 7: return {34854 + code - 1, 3};
    case 10: return {34863, 3};
    case 11: return {34864, 3};
    case 8: return {34861, 7};
    case 9: return {34862, 7};
    case 12: return {34865, 9};
    case 13: return {34866, 16};
    // An unknown code gets no groups, so none of the fields that depend on them is shown.
    default: return {100298, 0};
    }
}

class PaymentForm : public StoreStackedPage {
public:
    enum : u32 {
        HOLDER = 0,
        NUMBER = 1,
        SECURITY = 2,
        BANK1 = 3,
        BANK2 = 4,
        BANK3 = 5,
        ISSUE = 6,
        TITLE = 7,
        EXPIRY_LABEL = 8,
        NOTE = 9,
        START_LABEL = 10,
        EXPIRY_MONTH = 11,
        EXPIRY_YEAR = 12,
        START_MONTH = 13,
        START_YEAR = 14,
        NO_START = 15,
        CARD_IMAGE = 16,
        START_IMAGE = 17,
        METHODS = 18
    };
    // The position in this array is also the entry's number in the drop list, so the two have to
    // be filled and emptied together.
    struct Pair {
        u32 code, value;
    } methods[14] = {};
    u32 methodCount = 0;

    // 70 resets the form, 71 writes the purchase record and 72 brings the quote with its payment
    // methods.
    static bool HookMessage(u32 m) { return m >= 70 && m <= 72; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 70: Reset(); break;
        case 71:
            if (out) Write((StorePurchaseRecord*)out);
            break;
        default:
            if (in) FillMethods((const StoreQuoteReply*)in);
            break;
        }
        return 0;
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        StoreField(frame, HOLDER, 0x20000, TextFromId(34879), 63);
        StoreField(frame, NUMBER, 0x800000, TextFromId(34882), 19);
        StoreField(frame, SECURITY, 0x800000, TextFromId(34884), 4);
        StoreField(frame, BANK1, 0, TextFromId(43664), 63);
        StoreField(frame, BANK2, 0, TextFromId(43663), 63);
        StoreField(frame, BANK3, 0x800000, TextFromId(43662), 8);
        StoreField(frame, ISSUE, 0x800000, TextFromId(43665), 32);
        FrSetTextStyle(StoreText(frame, 0x300, TITLE, TextFromId(40462)), 7);
        StoreText(frame, 0x8300, EXPIRY_LABEL, TextFromId(34886));
        StoreText(frame, 0x300, NOTE, TextFromId(1));
        StoreText(frame, 0x8300, START_LABEL, TextFromId(43666));
        u32 y, m, d;
        StoreToday(&y, &m, &d);
        StoreFillMonths(StoreDropList(frame, 0x1300, EXPIRY_MONTH));
        // Expiry years run from the current one to twenty years ahead.
        StoreFillYears(StoreDropList(frame, 0x1300, EXPIRY_YEAR), y, y + 20);
        StoreFillMonths(StoreDropList(frame, 0x1300, START_MONTH));
        // If the clock stands before 2000, the range shrinks to that one year instead of running
        // backwards.
        StoreFillYears(StoreDropList(frame, 0x1300, START_YEAR), 2000, y >= 2000 ? y : 2000);
        StoreButton(frame, 0x8301, NO_START, 44249);
        StoreImage(frame, 0x300, CARD_IMAGE, 200550, 128, 32, 1, 1);
        StoreImage(frame, 0x300, START_IMAGE, 296977, 48, 29, 0.75f, 0.453125f);
        StoreDropList(frame, 0x1302, METHODS);
        static const u32 kOrder[] = {TITLE,       METHODS,     NOTE,         CARD_IMAGE,   HOLDER,
                                     NUMBER,      SECURITY,    EXPIRY_LABEL, EXPIRY_MONTH, EXPIRY_YEAR,
                                     START_LABEL, START_MONTH, START_YEAR,   NO_START,     START_IMAGE,
                                     ISSUE,       BANK1,       BANK2,        BANK3};
        SetStack(kOrder, sizeof kOrder / 4);
        // Comes last because it reaches for nearly every child created above.
        Reset();
    }

    void ShowGroups(u32 groups, u32 code) {
        for (u32 id : {HOLDER, NUMBER, SECURITY, CARD_IMAGE}) FrShow(Child(id), (groups & 1) != 0);
        for (u32 id : {EXPIRY_LABEL, EXPIRY_MONTH, EXPIRY_YEAR}) FrShow(Child(id), (groups & 2) != 0);
        for (u32 id : {ISSUE, START_LABEL, START_MONTH, START_YEAR}) FrShow(Child(id), (groups & 4) != 0);
        // The box for having no start date and its picture belong to code 8 alone, although code 9
        // also has the start group.
        for (u32 id : {NO_START, START_IMAGE}) FrShow(Child(id), (groups & 4) && code == 8);
        for (u32 id : {BANK1, BANK2, BANK3}) FrShow(Child(id), (groups & 8) != 0);
        FrShow(Child(NOTE), (groups & 16) != 0);
        FrInvalidateLayout(frame);
    }

    void Reset() {
        FrSendMsg(Child(METHODS), 72, nullptr, nullptr);
        // With the count at 0 Chosen finds nothing, so the check at the end reports the form as
        // incomplete until a quote brings methods again.
        methodCount = 0;
        // The card holder's name isn't in this list and so survives a reset.
        for (u32 id : {NUMBER, SECURITY, BANK3, BANK2, BANK1, ISSUE})
            if (HFrame f = Child(id)) FrSendMsg(f, 78, (void*)u"", nullptr);
        for (u32 id : {EXPIRY_MONTH, EXPIRY_YEAR, START_MONTH, START_YEAR})
            FrSendMsg(Child(id), 81, (void*)(intptr_t)0, nullptr);
        // Until a method is chosen the form shows the plain card and expiry fields.
        ShowGroups(3, 0);
        FrShow(Child(NOTE), methods[0].code == 13);
        Check();
    }

    void FillMethods(const StoreQuoteReply* reply) {
        HFrame list = Child(METHODS);
        u32 entries = 0;
        FrSendMsg(list, 74, &entries, nullptr);
        // A list that is already filled is left alone, so a new quote after a cart change keeps
        // the player's choice. Only Reset empties it.
        if (entries || reply->methodCount > 13) return;
        i32 preselect = -1;
        methodCount = 0;
        for (u32 k = 0; k < reply->methodCount; k++) {
            const u32 code = reply->methodCode[k], value = reply->methodValue[k];
            // Codes that the form doesn't offer are skipped. The count isn't raised for them, so
            // array and list positions stay equal.
            if (code == 3 || code == 5 || code == 0 || code > 13) continue;
            methods[methodCount] = Pair{code, value};
            const CodedString* name = TextFromId(Method(code).nameId);
            // A value of all ones means that the method comes without one and shows its plain
            // name. Any other value gets a formatted name and makes the entry the preselected one;
            // if several have a value, the last wins.
            if (value == 0xFFFFFFFFu) {
                CtlDropListAddItem(list, name, methodCount);
            } else {
                CtlDropListAddItem(list, TextFormat(34866, TEXT_PARAM_CODED1, name, TEXT_PARAM_END), methodCount);
                preselect = (i32)methodCount;
            }
            methodCount++;
        }
        if (preselect >= 0) {
            FrSendMsg(list, 81, (void*)(intptr_t)preselect, nullptr);
            SelectMethod((u32)preselect);
        } else if (methodCount) {
            // The first entry stands selected: its fields show, as a choice of it shows them
            // (a bank method's own fields, which the completeness check asks for).
            FrSendMsg(list, 81, (void*)(intptr_t)0, nullptr);
            SelectMethod(0);
        }
        FrEnable(list, 1);
        Check();
    }

    void SelectMethod(u32 p) {
        // A selection of -1 arrives here as a very large number and is turned away too.
        if (p >= methodCount) return;
        const u32 code = methods[p].code;
        ShowGroups(Method(code).groups, code);
        if (code == 13) {
            wchar number[12];
            StoreDecimal(methods[p].value, number);
            CtlTextSetText(Child(NOTE), TextFormat(36099, TEXT_PARAM_STR1, number, TEXT_PARAM_END));
        }
        if (HFrame focus = Child(code == 13 ? HOLDER : NUMBER)) FrSetFocus(FrGetChild(focus, 0));
        Check();
    }

    // Returns the position in methods, or -1 when nothing is selected or the list and the array
    // don't match.
    i32 Chosen() const {
        const i32 at = StoreListSelection(Child(METHODS));
        return at >= 0 && (u32)at < methodCount ? at : -1;
    }

    u32 Complete() {
        const i32 p = Chosen();
        if (p < 0) return 0;
        const u32 code = methods[p].code;
        // Code 13 shows only the note and needs no input from the player.
        if (code == 13) return 1;
        wchar security[8];
        StoreFieldText(Child(SECURITY), security, 8);
        if (StoreFieldEmpty(Child(HOLDER)) || StoreFieldEmpty(Child(NUMBER))) return 0;
        // Codes 4 and 5 need a security code of four characters, the others at least three.
        if (StrLenW(security) < (code == 4 || code == 5 ? 4u : 3u)) return 0;
        if (code == 12 &&
            (StoreFieldEmpty(Child(BANK1)) || StoreFieldEmpty(Child(BANK2)) || StoreFieldEmpty(Child(BANK3))))
            return 0;
        if (code == 8 || code == 9) {
            wchar issue[40];
            StoreFieldText(Child(ISSUE), issue, 40);
            bool fits;
            ParseDecimal(issue, &fits);
            // An empty issue number passes, since it parses as 0; only one too large for 32 bits
            // fails.
            if (!fits) return 0;
            if (!(code == 8 && NoStart())) {
                const i64 sm = StoreListValue(Child(START_MONTH)), sy = StoreListValue(Child(START_YEAR));
                const i64 em = StoreListValue(Child(EXPIRY_MONTH)), ey = StoreListValue(Child(EXPIRY_YEAR));
                if (sm < 0 || sy < 0 || em < 0 || ey < 0) return 0;
                // The start has to lie strictly before the expiry: 5/2024 to 6/2024 passes, while
                // the same month and year for both fails.
                if (!(sy < ey || (sy == ey && sm < em))) return 0;
            }
        }
        return 1;
    }

    u32 NoStart() { return StoreChecked(Child(NO_START)); }

    void Check() { FrNotifyParent(frame, 6, (void*)(uintptr_t)Complete(), nullptr); }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->childId == METHODS && n->code == 6) {
            // The notification carries the chosen position itself in its pointer argument.
            SelectMethod((u32)(uintptr_t)n->in);
        } else if (n->childId == NO_START && (n->code == 7 || n->code == 8)) {
            // Code 8 enables the start lists and code 7 disables them. The check must follow,
            // because Complete skips the dates while the box is ticked.
            FrEnable(Child(START_MONTH), n->code == 8);
            FrEnable(Child(START_YEAR), n->code == 8);
            Check();
        } else if (n->code == 6 && (n->childId <= ISSUE || (n->childId >= EXPIRY_MONTH && n->childId <= START_YEAR))) {
            Check();
        }
    }

    // Writes nothing without a chosen method. Fields that don't belong to the method are left as
    // they are in the record.
    void Write(StorePurchaseRecord* r) {
        const i32 p = Chosen();
        if (p < 0) return;
        const u32 code = methods[p].code;
        r->method = code;
        StoreFieldText(Child(NUMBER), r->cardNumber, 64);
        StoreFieldText(Child(SECURITY), r->securityCode, 6);
        StoreFieldText(Child(HOLDER), r->cardHolder, 64);
        // Code 12 has no expiry group, so its hidden lists are not read.
        if (code != 12) {
            const i64 month = StoreListValue(Child(EXPIRY_MONTH)), year = StoreListValue(Child(EXPIRY_YEAR));
            char text[16];
            // The month list counts from 0: position 4 with the year 2027 gives "05/2027". A
            // missing selection becomes 0.
            snprintf(text, sizeof text, "%02u/%u", (u32)(month >= 0 ? month + 1 : 0), (u32)(year >= 0 ? year : 0));
            // Widens one character at a time and sets the terminator each time, so the text is
            // complete after every step.
            for (u32 i = 0; text[i] && i + 1 < 64; i++) r->expiry[i] = (wchar)text[i], r->expiry[i + 1] = 0;
        }
        if (code == 8 || code == 9) {
            wchar issue[40];
            StoreFieldText(Child(ISSUE), issue, 40);
            bool fits;
            r->issueNumber = ParseDecimal(issue, &fits);
            if (code == 8 && NoStart()) {
                r->startMonth = r->startYear = 0;
            } else {
                const i64 sm = StoreListValue(Child(START_MONTH)), sy = StoreListValue(Child(START_YEAR));
                r->startMonth = sm >= 0 ? (u32)sm + 1 : 0;
                // Only the last two digits of the start year are stored, so 2019 becomes 19,
                // whereas the expiry text keeps all four.
                r->startYear = sy >= 0 ? (u32)sy % 100 : 0;
            }
        }
        if (code == 12) {
            StoreFieldText(Child(BANK1), r->bank1, 64);
            StoreFieldText(Child(BANK2), r->bank2, 64);
            StoreFieldText(Child(BANK3), r->bank3, 10);
        }
        // The card's number and code stay in the fields no longer than the request needs them;
        // without them the form is incomplete again, so that a purchase sent once more asks
        // the player for the card instead of going out without it.
        for (u32 id : {NUMBER, SECURITY})
            if (HFrame f = Child(id)) FrSendMsg(f, 78, (void*)u"", nullptr);
        Check();
    }
};

u32 BillingFormProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<BillingForm>(record, in, out);
}
u32 PaymentFormProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<PaymentForm>(record, in, out);
}

// ---- the page ----

class CheckoutPage : public CtlVirtualInstance {
public:
    enum : u32 { CART = 0, PAYMENT = 1, BILLING = 2, TOTALS = 3, NOTE = 4, QUOTE_ERROR = 6 };
    // The four BIT_ values, all clear at first. They are changed through SetBits so that the
    // parent hears of it.
    u32 readyBits = 0;
    // One quote request at a time is on its way. A cart change while it is answers for a cart
    // that is no more: its answer is let go, and the quote asked for then waits for it.
    u32 quoteAsked = 0;
    // Set when the cart changes while a request is out; OnPosted then drops the answer instead of
    // showing old prices.
    u32 quoteStale = 0;
    // Set when the timer ran out while a request was still out; OnPosted then sends the next
    // request itself.
    u32 quoteWaiting = 0;

    static bool HookMessage(u32 m) { return m == 70 || m == 71 || m == STORE_NTF_PURCHASE_RESULT; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 70:
            if (out) FillPurchase((StorePurchaseRecord*)out);
            break;
        // The delay gathers quick changes into one request, because each new change starts the
        // second over again.
        case 71: ScheduleQuote(1.0f); break;
        default:
            // Undoes the lock that FillPurchase put on the cart.
            FrEnable(Child(CART), 1);
            if (in) {
                // Empties the payment form, method list included. The next quote fills the list
                // again, and RequestQuote is what sets the quantities bit again.
                FrSendMsg(Child(PAYMENT), 70, nullptr, nullptr);
                SetBits(readyBits & ~(BIT_PAYMENT | BIT_QUANTITIES));
            }
            break;
        }
        return 0;
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        FrCreate(frame, 0x1300, CART, StoreCartViewProc, 0, nullptr);
        FrPushProc(FrCreate(frame, 0x300, PAYMENT, PaymentFormProc, 0, nullptr), StorePanelProc, 0);
        FrPushProc(FrCreate(frame, 0x300, BILLING, BillingFormProc, 0, nullptr), StorePanelProc, 0);
        FrPushProc(FrCreate(frame, 0x300, TOTALS, StoreTotalsPanelProc, 0, nullptr), StorePanelProc, 0);
        StoreText(frame, 0x300, NOTE, TextFromId(37711));
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        FrRegisterNotice(frame, STORE_NTF_PURCHASE_RESULT);
        // The first quote is asked for with no delay. Without it the payment form would have no
        // methods to choose from.
        ScheduleQuote(0);
        RestartIdle();
    }

    void SetBits(u32 bits) {
        // Setting the same bits again sends nothing. Any real change does notify the parent, even
        // if the page was not ready before and still isn't.
        if (bits == readyBits) return;
        readyBits = bits;
        FrNotifyParent(frame, 6, (void*)(uintptr_t)(readyBits == READY ? 1 : 0), nullptr);
    }

    void RestartIdle() {
        // The old timer is stopped first, so that the full period starts again.
        FrKillTimer(frame, IDLE_TIMER);
        FrSetTimer(frame, IDLE_TIMER, kIdleSeconds);
    }

    void ScheduleQuote(float delay) {
        // Cleared at once and not when the request goes out, so the page doesn't count as ready
        // with a price for the old cart.
        SetBits(readyBits & ~BIT_QUOTE);
        if (quoteAsked) quoteStale = 1;
        FrKillTimer(frame, QUOTE_TIMER);
        FrSetTimer(frame, QUOTE_TIMER, delay);
    }

    void RequestQuote() {
        if (quoteAsked) {
            quoteWaiting = 1;
            return;
        }
        quoteWaiting = 0;
        StoreCart* cart = StoreGetCart();
        if (!cart) return;
        u32 codes[GC_STORE_CATALOGUE_MAX], quantities[GC_STORE_CATALOGUE_MAX], n = 0;
        bool zero = false;
        for (u32 i = 0; i < cart->lines.count && n < GC_STORE_CATALOGUE_MAX; i++) {
            const StoreCart::Line& line = cart->lines.data[i];
            // A line with quantity 0 is left out of the quote but blocks the page through the
            // quantities bit. The remaining lines are still priced.
            if (!line.quantity) {
                zero = true;
                continue;
            }
            codes[n] = StoreProductCode(line.product);
            quantities[n++] = line.quantity;
        }
        SetBits(zero ? readyBits & ~BIT_QUANTITIES : readyBits | BIT_QUANTITIES);
        if (n) {
            GcStoreCheckout(n, codes, quantities);
            // Stays set until OnPosted sees the answer, and holds back further requests until
            // then.
            quoteAsked = 1;
            quoteStale = 0;
        } else {
            // An empty cart needs no request. The totals show zeros in the cart's currency, and
            // the quote bit stays clear, so the page can't become ready.
            StoreTotals empty{};
            empty.currency = cart->currency;
            FrSendMsg(Child(TOTALS), 70, &empty, nullptr);
        }
    }

    void OnPosted(void* in) override {
        const StorePosted* p = (const StorePosted*)in;
        // Posted messages for other parts of the program arrive here too; 60 is the one that
        // answers a quote.
        if (!p || p->code != 60) return;
        if (!quoteAsked) {
            LogPrintf(2, "Store: a quote answer that no request of this page waits for was let go");
            return;
        }
        quoteAsked = 0;
        if (quoteStale) {
            quoteStale = 0;
            LogPrintf(2, "Store: the quote answer for a cart since changed was let go");
            // If the timer hasn't run out yet nothing is waiting, and the timer will send the
            // request itself.
            if (quoteWaiting) RequestQuote();
            return;
        }
        // Works on its own copy, so OnQuote doesn't depend on the posted message any longer.
        StoreQuoteReply reply;
        StoreCopyReply(p, &reply, sizeof reply);
        OnQuote(&reply);
    }

    void OnQuote(StoreQuoteReply* reply) {
        u32 result = (u32)reply->result;
        // A success with values out of range is turned into an error, so that it reaches neither
        // the totals nor the payment form. The limit of 13 is the same one that FillMethods tests.
        if (result == 0 && (reply->currency > 3 || reply->methodCount > 13)) {
            LogPrintf(2, "Store: quote refused (currency %u, %u methods)", reply->currency, reply->methodCount);
            result = GC_RESULT_CATALOGUE_FULL;
        }
        if (result == 0) {
            SetBits(readyBits | BIT_QUOTE);
            StoreTotals totals;
            // Relies on StoreTotals having the same layout as the start of the quote reply;
            // changing one of them means changing the other.
            memcpy(&totals, reply, sizeof totals);
            FrSendMsg(Child(TOTALS), 70, &totals, nullptr);
            FrSendMsg(Child(PAYMENT), 72, reply, nullptr);
        } else if (result == 34) {
            // Result 34 shows no error and simply leads to another request a second later.
            ScheduleQuote(1.0f);
        } else {
            // The new message uses the same child id, so the old one has to go first.
            if (HFrame old = Child(QUOTE_ERROR)) FrDestroy(old);
            GmShell().errorShow(frame, QUOTE_ERROR, 60, result, reply->unused);
        }
    }

    void FillPurchase(StorePurchaseRecord* r) {
        StoreCart* cart = StoreGetCart();
        if (!cart) return;
        // At most 100 lines go into the record; later ones are left out.
        r->lineCount = cart->lines.count < 100 ? cart->lines.count : 100;
        for (u32 i = 0; i < r->lineCount; i++) {
            r->lineCode[i] = StoreProductCode(cart->lines.data[i].product);
            r->lineQuantity[i] = cart->lines.data[i].quantity;
        }
        // Each form writes its own part. The payment form empties the card number and security
        // code while doing so, so a second call without new input would find them blank.
        FrSendMsg(Child(PAYMENT), 71, nullptr, r);
        FrSendMsg(Child(BILLING), 70, nullptr, r);
        // Keeps the cart from changing after its lines were copied; the purchase result enables it
        // again.
        FrEnable(Child(CART), 0);
        RestartIdle();
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->code == 6 && (n->childId == PAYMENT || n->childId == BILLING)) {
            const u32 bit = n->childId == PAYMENT ? BIT_PAYMENT : BIT_BILLING;
            // A nonzero value means that the form is complete. Any report from a form, even of the
            // same state, counts as activity and restarts the idle time.
            SetBits(n->in ? readyBits | bit : readyBits & ~bit);
            RestartIdle();
        } else if (n->childId == QUOTE_ERROR && n->code == 7) {
            // Code 7 from the error message asks for the quote again at once, without the usual
            // delay.
            RequestQuote();
        }
    }

    void OnTimer(void* in) override {
        const FrTimerMsg* t = (const FrTimerMsg*)in;
        if (!t) return;
        if (t->id == QUOTE_TIMER) {
            // Stopped as it fires, so that one schedule leads to one request.
            FrKillTimer(frame, QUOTE_TIMER);
            RequestQuote();
        } else if (t->id == IDLE_TIMER) {
            FrKillTimer(frame, IDLE_TIMER);
            // The page takes no action of its own when idle but leaves it to the parent, which
            // gets code 7 to tell this apart from the readiness report 6.
            FrNotifyParent(frame, 7, nullptr, nullptr);
        }
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        const float w = size[0], h = size[1], gap = 20;
        // Three equal columns with two gaps: a width of 1000 gives columns of 320, with the
        // payment form at 340 and the billing form at 680.
        const float col = (w - 2 * gap) / 3;
        // Totals and cart share the first column: at a height of 600 the cart starts at 240 and
        // the totals take 220, which leaves the same gap of 20 between them.
        if (HFrame c = Child(CART)) FrSetRectAnchored(c, FrPoint{0, h * 0.4f}, FrSize{col, h * 0.6f});
        if (HFrame t = Child(TOTALS)) FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{col, h * 0.4f - gap});
        if (HFrame p = Child(PAYMENT)) FrSetRectAnchored(p, FrPoint{col + gap, 0}, FrSize{col, h});
        if (HFrame b = Child(BILLING)) FrSetRectAnchored(b, FrPoint{2 * (col + gap), 0}, FrSize{col, h});
        if (HFrame note = Child(NOTE)) {
            // The note is placed against the whole page and not within a column.
            FrRect area{0, 0, w, h};
            FrLayoutPlace(note, 0x12, &area, nullptr);
        }
    }
};

}  // namespace

u32 StoreCheckoutPageProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CheckoutPage>(record, in, out);
}
