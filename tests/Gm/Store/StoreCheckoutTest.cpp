// The checkout page: the price quote and its repetition, the payment methods of the quote,
// the payment and billing forms' completeness, the purchase record and the idle time-out.
#include <cstddef>

#include "Gm/Store/StoreFixture.h"

namespace storetest {
namespace {

enum : u32 { CART = 0, PAYMENT = 1, BILLING = 2, TOTALS = 3, QUOTE_ERROR = 6 };
enum : u32 {
    HOLDER = 0,
    NUMBER = 1,
    SECURITY = 2,
    BANK1 = 3,
    BANK2 = 4,
    BANK3 = 5,
    ISSUE = 6,
    EXPIRY_MONTH = 11,
    EXPIRY_YEAR = 12,
    START_MONTH = 13,
    START_YEAR = 14,
    NO_START = 15,
    START_IMAGE = 17,
    METHODS = 18
};
enum : u32 { LINE1 = 0, LINE2 = 1, CITY = 2, POSTAL = 5, COUNTRY = 9 };

const char16_t* const kCodes[] = {u"DE", u"US", u"GB"};
const wchar* CountryCode(u32 i) { return i < 3 ? kCodes[i] : u"ZZ"; }
const CodedString* Name(u32 i) { return TextFromId(5000 + i); }
const wchar* StateCode(u32 i) { return i == 60 ? u"Ot" : u"AL"; }
const StoreListCalls kLists = {Name, CountryCode, Name, StateCode};

class StoreCheckout : public StoreFixture {
protected:
    HFrame page_ = 0;
    u32 year_ = 0;

    void SetUp() override {
        StoreFixture::SetUp();
        StoreSetListCalls(&kLists);
        g_offerAll = true;
    }
    void TearDown() override {
        StoreSetListCalls(nullptr);
        StoreFixture::TearDown();
    }

    // The checkout with product 0 in the cart (and more lines when given).
    void OpenCheckout(std::initializer_list<u32> more = {}) {
        StartStoreUi();
        OpenToStart();
        StoreCart* cart = Cart();
        In([&] {
            cart->Add(0);
            for (u32 p : more) cart->Add(p);
        });
        Notify(Page(STORE_PAGE_NAV_BAR), 70);
        ASSERT_EQ(STORE_STATE_CHECKOUT, State());
        page_ = Page(STORE_PAGE_CHECKOUT);
        ASSERT_NE(0u, page_);
        u32 m, d;
        In([&] { StoreToday(&year_, &m, &d); });
    }
    HFrame Payment(u32 id) { return C(C(page_, PAYMENT), id); }
    HFrame Billing(u32 id) { return C(C(page_, BILLING), id); }
    void FillBilling() {
        SetText(Billing(LINE1), u"1 Harbour Road");
        SetText(Billing(CITY), u"Lionsgate");
        SetText(Billing(POSTAL), u"10115");
        In([&] {
            StoreSelectCode(Billing(COUNTRY), u"DE", 0, -1);
            FrNotifyParent(Billing(COUNTRY), 6, nullptr, nullptr);
        });
    }
    // The quote's methods (all plain unless a value is given).
    void Methods(std::vector<u32> codes, std::vector<u32> values = {}) {
        g_server.methodCodes = codes;
        values.resize(codes.size(), 0xFFFFFFFFu);
        g_server.methodValues = values;
    }
    bool Complete() { return View().next == STORE_NEXT_OWN_BUTTON; }
    // The card of a plain card method and the billing address.
    void FillCard() {
        FillBilling();
        SetText(Payment(HOLDER), u"Mhenlo");
        SetText(Payment(NUMBER), u"4111111111111111");
        SetText(Payment(SECURITY), u"123");
    }
    // The first amount of the totals panel as shown.
    std::string Total() { return TextOf(C(C(page_, TOTALS), 2)); }
};

// The quote is asked at once with the cart's codes and quantities, and again a second after
// each cart change; a busy answer (34) asks again after a second.
TEST_F(StoreCheckout, QuoteAtOnceAndAfterEachChange) {
    g_server.quoteResult = 34;
    OpenCheckout();
    ASSERT_TRUE(WaitSent(43));
    Message m = LastSent(43);
    EXPECT_EQ(Words({1}), m.v[1].bytes);
    EXPECT_EQ(Words({1}), m.v[2].bytes);
    // Busy: once more after a second, not before.
    Frames(30);
    EXPECT_EQ(1u, Sent(43));
    g_server.quoteResult = 0;
    ASSERT_TRUE(WaitSent(43, 2));
    Frames(80);
    EXPECT_EQ(2u, Sent(43));
    StoreCart* cart = Cart();
    In([&] { cart->Add(12); });
    Frames(30);
    EXPECT_EQ(2u, Sent(43));
    ASSERT_TRUE(WaitSent(43, 3));
    m = LastSent(43);
    EXPECT_EQ(Words({1, 2}), m.v[1].bytes);
    EXPECT_EQ(Words({1, 1}), m.v[2].bytes);
}

// A cart whose only line has no quantity asks for no quote; the totals show an empty quote
// in the cart's currency and the page stays incomplete.
TEST_F(StoreCheckout, NoQuoteWithoutQuantities) {
    g_server.currency = 3;
    OpenCheckout();
    ASSERT_TRUE(WaitSent(43));
    StoreCart* cart = Cart();
    In([&] { cart->SetQuantity(0, 0); });
    Frames(100);
    EXPECT_EQ(1u, Sent(43));
    EXPECT_EQ("34891{7:'0.00'}", TextOf(C(C(page_, TOTALS), 2)));
    EXPECT_FALSE(Complete());
}

// A cart of more than 127 items: removing one line by its row's button leaves the others,
// which the account may still buy; the size limit is for additions only.
TEST_F(StoreCheckout, RemovingALineFromALargeCartKeepsTheOthers) {
    g_account.mask1 = 1;  // the first campaign owned: the consumables and slots may be bought
    OpenCheckout({19, 58, 60});
    StoreCart* cart = Cart();
    In([&] { cart->SetQuantity(58, 200); });
    u32 total = 0;
    HFrame remove = 0;
    In([&] {
        total = cart->TotalItems();
        HFrame items = CtlViewGetContent(FrGetChild(C(page_, CART), 0));
        for (HFrame row = FrGetRelative(items, FR_REL_FIRST_CREATED, 0); row;
             row = FrGetRelative(items, FR_REL_NEXT_CREATED, row)) {
            u32 product = 0xFFFFFFFFu;
            FrSendMsg(row, 70, nullptr, &product);
            if (product == 19) remove = FrGetChild(row, 0);
        }
    });
    ASSERT_EQ(203u, total);
    ASSERT_NE(0u, remove);
    Notify(remove, 6);
    std::vector<std::pair<u32, u32>> lines;
    In([&] {
        for (u32 i = 0; i < cart->lines.count; i++)
            lines.push_back({cart->lines.data[i].product, cart->lines.data[i].quantity});
    });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0, 1}, {58, 200}, {60, 1}}), lines);
}

// Methods 3 and 5 are never listed; a value other than -1 preselects its method and shows
// its groups (method 8: the start date, the no-start-date box and its picture).
TEST_F(StoreCheckout, MethodsOfTheQuote) {
    Methods({3, 1, 8}, {0xFFFFFFFFu, 0xFFFFFFFFu, 7});
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) > 0; }));
    EXPECT_EQ(2u, Entries(Payment(METHODS)));
    i32 selected = -1;
    In([&] { selected = StoreListSelection(Payment(METHODS)); });
    EXPECT_EQ(1, selected);
    for (u32 id : {START_MONTH, START_YEAR, NO_START, START_IMAGE, ISSUE}) EXPECT_TRUE(Shown(Payment(id))) << id;
    Choose(Payment(METHODS), 0);
    for (u32 id : {START_MONTH, START_YEAR, NO_START, START_IMAGE}) EXPECT_FALSE(Shown(Payment(id))) << id;
    // A later quote leaves the list alone.
    Methods({2});
    StoreCart* cart = Cart();
    In([&] { cart->Add(12); });
    ASSERT_TRUE(WaitSent(43, 2));
    Frames(10);
    EXPECT_EQ(2u, Entries(Payment(METHODS)));
}

// The payment form: three digits of security code, four for codes 4 and 5; the start date
// before the expiry date unless the no-start-date box is checked; with the billing address
// and the quote the page is complete and "CheckoutNext" enabled.
TEST_F(StoreCheckout, PaymentCompleteness) {
    Methods({1, 4, 9, 8});
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) == 4; }));
    FillBilling();
    SetText(Payment(HOLDER), u"Mhenlo");
    SetText(Payment(NUMBER), u"4111111111111111");
    struct Case {
        i32 method;
        const char16_t* security;
        i32 startMonth, startYearBack;  // index, and years before this year
        i32 expiryMonth, expiryYearOn;  // index, and years after this year
        bool noStart;
        bool complete;
    } cases[] = {
        {0, u"123", 0, 0, 4, 0, false, true},  {0, u"12", 0, 0, 4, 0, false, false},
        {1, u"123", 0, 0, 4, 0, false, false}, {1, u"1234", 0, 0, 4, 0, false, true},
        {2, u"123", 4, 0, 4, 0, false, false}, {2, u"123", 3, 0, 4, 0, false, true},
        {2, u"123", 4, 1, 4, 0, false, true},  {3, u"123", 4, 0, 4, 0, true, true},
        {3, u"123", 4, 0, 4, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " start " + std::to_string(c.startMonth));
        Choose(Payment(METHODS), c.method);
        SetText(Payment(SECURITY), c.security);
        Choose(Payment(EXPIRY_MONTH), c.expiryMonth);
        Choose(Payment(EXPIRY_YEAR), c.expiryYearOn);
        Choose(Payment(START_MONTH), c.startMonth);
        Choose(Payment(START_YEAR), (i32)(year_ - 2000) - c.startYearBack);
        u32 checked = 0;
        In([&] { FrSendMsg(Payment(NO_START), 72, nullptr, &checked); });
        if ((checked != 0) != c.noStart) In([&] { FrSendMsg(Payment(NO_START), 70, nullptr, nullptr); });
        Frames(2);
        EXPECT_EQ(c.complete, Complete());
        EXPECT_EQ(c.complete, Enabled(Page(STORE_PAGE_CHECKOUT_NEXT)));
    }
    // An issue number beyond 32 bits is refused (method 8 with a start date before the expiry).
    Choose(Payment(START_MONTH), 3);
    Frames(2);
    ASSERT_TRUE(Complete());
    SetText(Payment(ISSUE), u"4294967296");
    Frames(2);
    EXPECT_FALSE(Complete());
    SetText(Payment(ISSUE), u"4294967295");
    Frames(2);
    EXPECT_TRUE(Complete());
}

// The purchase record: the lines' codes and quantities, the method's fields, the address with
// its second line after a line feed; the card's number and code leave the fields with it.
TEST_F(StoreCheckout, PurchaseRecord) {
    Methods({8});
    OpenCheckout({12});
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) == 1; }));
    FillBilling();
    SetText(Billing(LINE2), u"Floor 3");
    SetText(Payment(HOLDER), u"Mhenlo");
    SetText(Payment(NUMBER), u"4111111111111111");
    SetText(Payment(SECURITY), u"123");
    SetText(Payment(ISSUE), u"42");
    Choose(Payment(EXPIRY_MONTH), 4);
    Choose(Payment(EXPIRY_YEAR), 2);
    In([&] { FrSendMsg(Payment(NO_START), 70, nullptr, nullptr); });
    StorePurchaseRecord r{};
    In([&] { FrSendMsg(page_, 70, nullptr, &r); });
    EXPECT_EQ(2u, r.lineCount);
    EXPECT_EQ(1u, r.lineCode[0]);
    EXPECT_EQ(2u, r.lineCode[1]);
    EXPECT_EQ(1u, r.lineQuantity[1]);
    EXPECT_EQ(8u, r.method);
    EXPECT_EQ(42u, r.issueNumber);
    EXPECT_EQ(0u, r.startMonth);
    EXPECT_EQ(0u, r.startYear);
    EXPECT_EQ(u"1 Harbour Road\nFloor 3", std::u16string(r.address));
    EXPECT_EQ(u"DE", std::u16string(r.countryCode));
    EXPECT_EQ(u"Ot", std::u16string(r.stateCode));
    EXPECT_EQ(u"4111111111111111", std::u16string(r.cardNumber));
    EXPECT_EQ(u"123", std::u16string(r.securityCode));
    const std::string year = std::to_string(year_ + 2);
    EXPECT_EQ(u"05/" + std::u16string(year.begin(), year.end()), std::u16string(r.expiry));
    EXPECT_EQ(u"", FieldText(Payment(NUMBER)));
    EXPECT_EQ(u"", FieldText(Payment(SECURITY)));
    // Without a second line the address is the first alone.
    SetText(Billing(LINE2), u"");
    StorePurchaseRecord again{};
    In([&] { FrSendMsg(page_, 70, nullptr, &again); });
    EXPECT_EQ(u"1 Harbour Road", std::u16string(again.address));
}

// Quotes the page cannot take are failed requests in its error dialog.
TEST_F(StoreCheckout, QuotesOutOfRangeAreErrors) {
    g_server.quoteWords[2] = 4;  // the currency
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return C(page_, QUOTE_ERROR) != 0; }));
    EXPECT_FALSE(Complete());
}

// More than 13 methods is a quote the page cannot take: the error dialog, and no method listed
// from it; 13 are taken (the never-listed 3 and 5 counted).
TEST_F(StoreCheckout, MoreThanThirteenMethodsAreAnError) {
    struct Case {
        u32 methods;
        bool error;
        u32 listed;
    } cases[] = {{16, true, 0}, {14, true, 0}, {13, false, 11}};
    const std::vector<u32> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1, 2, 4};
    Methods(std::vector<u32>(codes.begin(), codes.begin() + cases[0].methods));
    OpenCheckout();
    u32 product = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.methods) + " methods");
        if (&c != &cases[0]) {
            Methods(std::vector<u32>(codes.begin(), codes.begin() + c.methods));
            const size_t asked = Sent(43);
            StoreCart* cart = Cart();
            In([&] { cart->Add(product++); });
            ASSERT_TRUE(WaitSent(43, asked + 1));
        }
        if (c.error) {
            ASSERT_TRUE(Wait([&] { return C(page_, QUOTE_ERROR) != 0; }));
            Frames(5);
            EXPECT_EQ(0u, Entries(Payment(METHODS)));
            EXPECT_FALSE(Complete());
            In([&] { FrDestroy(C(page_, QUOTE_ERROR)); });
        } else {
            ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) > 0; }));
            EXPECT_EQ(c.listed, Entries(Payment(METHODS)));
            EXPECT_EQ(0u, C(page_, QUOTE_ERROR));
        }
    }
}

// Once the pay request is queued the record keeps nothing of the card: every character of its
// number and security code is cleared, and nothing else of the record is touched.
TEST_F(StoreCheckout, TheCardLeavesTheRecord) {
    StorePurchaseRecord r;
    memset(&r, 0x5A, sizeof r);
    StoreWipeCard(&r);
    const u8* bytes = (const u8*)&r;
    const size_t number = offsetof(StorePurchaseRecord, cardNumber), code = offsetof(StorePurchaseRecord, securityCode);
    for (size_t i = 0; i < sizeof r; i++) {
        const bool card =
            (i >= number && i < number + sizeof r.cardNumber) || (i >= code && i < code + sizeof r.securityCode);
        ASSERT_EQ(card ? 0 : 0x5A, bytes[i]) << "byte " << i;
    }
}

// Ten minutes without a change of the forms: the store shows its checkout message, whose
// answer closes the store.
TEST_F(StoreCheckout, IdleTimeOut) {
    OpenCheckout();
    for (u32 i = 0; i < 590 && !Page(STORE_CHILD_CHECKOUT_MESSAGE); i++) Advance(1000);
    EXPECT_EQ(0u, Page(STORE_CHILD_CHECKOUT_MESSAGE));
    for (u32 i = 0; i < 30 && !Page(STORE_CHILD_CHECKOUT_MESSAGE); i++) Advance(1000);
    HFrame box = Page(STORE_CHILD_CHECKOUT_MESSAGE);
    ASSERT_NE(0u, box);
    Notify(box, 10);
    ASSERT_EQ(1u, g_parentSaw.size());
    EXPECT_EQ(6u, g_parentSaw[0].code);
}

}  // namespace
}  // namespace storetest

namespace storetest {
namespace {

// A quote answered for a cart that has changed since it was asked for counts for nothing:
// with one line quoted, a second line added (its quote on its way) and a third added, the
// answer for two lines leaves the page incomplete and the three lines are quoted next.
TEST_F(StoreCheckout, OnlyTheQuoteOfTheLatestCartCounts) {
    Methods({1});
    g_server.hold = {43};
    g_server.quoteWords[3] = FloatBits(4.99f);
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return HeldCount(43) == 1; }));
    ASSERT_TRUE(Release(43));
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) == 1; }));
    FillCard();
    Frames(2);
    ASSERT_TRUE(Complete());
    EXPECT_EQ("33142{7:'4.99'}", Total());

    StoreCart* cart = Cart();
    In([&] { cart->Add(12); });
    ASSERT_TRUE(Wait([&] { return HeldCount(43) == 1; }));
    In([&] { cart->Add(13); });
    Frames(90);  // past the second after which the page asks for the third line's quote
    g_server.quoteWords[3] = FloatBits(9.98f);
    ASSERT_TRUE(Release(43));
    Frames(20);
    EXPECT_FALSE(Complete());
    EXPECT_FALSE(Enabled(Page(STORE_PAGE_CHECKOUT_NEXT)));
    EXPECT_EQ("33142{7:'4.99'}", Total());
    // The three lines are asked for once the answer for two has come.
    ASSERT_TRUE(Wait([&] { return HeldCount(43) == 1; }));
    EXPECT_EQ(Words({StoreProductCode(0), StoreProductCode(12), StoreProductCode(13)}), LastSent(43).v[1].bytes);
    g_server.quoteWords[3] = FloatBits(14.97f);
    ASSERT_TRUE(Release(43));
    ASSERT_TRUE(Wait([&] { return Complete(); }));
    EXPECT_EQ("33142{7:'14.97'}", Total());
    EXPECT_TRUE(Enabled(Page(STORE_PAGE_CHECKOUT_NEXT)));
    EXPECT_EQ(3u, Sent(43));
}

// A quote that preselects no method stands on its first entry with that entry's fields shown:
// the bank method shows the bank fields and no expiry, and its completeness asks for them.
TEST_F(StoreCheckout, TheFirstMethodShowsItsFields) {
    Methods({12, 1});
    g_server.hold = {43};
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return HeldCount(43) == 1; }));
    ASSERT_TRUE(Release(43));
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) == 2; }));
    i32 selected = -1;
    In([&] { selected = StoreListSelection(Payment(METHODS)); });
    EXPECT_EQ(0, selected);
    for (u32 id : {HOLDER, NUMBER, SECURITY, BANK1, BANK2, BANK3}) EXPECT_TRUE(Shown(Payment(id))) << id;
    for (u32 id : {EXPIRY_MONTH, EXPIRY_YEAR, START_MONTH, ISSUE}) EXPECT_FALSE(Shown(Payment(id))) << id;
    FillCard();
    Frames(2);
    EXPECT_FALSE(Complete());
    SetText(Payment(BANK1), u"Harbour Bank");
    SetText(Payment(BANK2), u"Lionsgate");
    SetText(Payment(BANK3), u"12345678");
    Frames(2);
    EXPECT_TRUE(Complete());
    EXPECT_TRUE(Enabled(Page(STORE_PAGE_CHECKOUT_NEXT)));
}

// The card leaves the payment form with the purchase; a failed purchase tried again asks the
// player for it instead of sending the purchase without it.
TEST_F(StoreCheckout, ARetryAsksForTheCardAgain) {
    Methods({1});
    g_server.hold = {54};
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) == 1; }));
    FillCard();
    Frames(2);
    ASSERT_TRUE(Complete());
    Notify(Page(STORE_PAGE_CHECKOUT_NEXT), 6);
    ASSERT_TRUE(Wait([&] { return HeldCount(54) == 1; }));
    EXPECT_EQ(u"", FieldText(Payment(NUMBER)));
    EXPECT_FALSE(Complete());
    g_server.payResult = 7;
    ASSERT_TRUE(Release(54));
    ASSERT_TRUE(Wait([&] { return Page(STORE_CHILD_ERROR_PURCHASE) != 0; }));
    Notify(Page(STORE_CHILD_ERROR_PURCHASE), 7);
    Frames(30);
    EXPECT_EQ(1u, Sent(54));
    EXPECT_EQ(0u, HeldCount(54));
    EXPECT_FALSE(Enabled(Page(STORE_PAGE_CHECKOUT_NEXT)));
    EXPECT_TRUE(Enabled(store_));
    // The card typed again: the purchase goes out with it (its last four digits in clear).
    SetText(Payment(NUMBER), u"4111111111119876");
    SetText(Payment(SECURITY), u"321");
    Frames(2);
    ASSERT_TRUE(Complete());
    Notify(Page(STORE_PAGE_CHECKOUT_NEXT), 6);
    ASSERT_TRUE(Wait([&] { return HeldCount(54) == 1; }));
    EXPECT_EQ(u"9876", LastSent(54).v[7].text);
}

// A store closed while its purchase waits, and opened again at once, leaves the old purchase's
// answer alone: it opens on its start page, with no purchase announced, noted, confirmed or
// failed.
TEST_F(StoreCheckout, AReopenedStoreTakesOnlyItsOwnAnswers) {
    Methods({1});
    g_server.hold = {54};
    OpenCheckout();
    ASSERT_TRUE(Wait([&] { return Entries(Payment(METHODS)) == 1; }));
    FillCard();
    Frames(2);
    ASSERT_TRUE(Complete());
    Notify(Page(STORE_PAGE_CHECKOUT_NEXT), 6);
    ASSERT_TRUE(Wait([&] { return HeldCount(54) == 1; }));
    Post(STORE_NOTICE_CLOSE);
    ASSERT_EQ(1u, g_parentSaw.size());
    EXPECT_EQ(6u, g_parentSaw[0].code);
    g_storeNotices.clear();
    In([&] {
        FrDestroy(store_);
        StoreOpenParams params{7, 0, 0};
        store_ = FrCreate(host_, 64, 4, StoreProc, (uintptr_t)&params, u"Store");
    });
    Frames(10);
    // The old purchase goes through at the back end now.
    g_server.payWords[5] = FloatBits(-9.99f);  // the amount paid, as the back end words it
    ASSERT_TRUE(Release(54));
    ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_START; })) << "state " << State() << " sent " << SentIds();
    Frames(30);
    EXPECT_EQ(STORE_STATE_START, State());
    EXPECT_EQ(0u, CountNotices(STORE_NTF_PURCHASE_RESULT));
    StoreCart* cart = Cart();
    u32 paid = 1;
    In([&] { paid = cart->paidPurchase; });
    EXPECT_EQ(0u, paid);
    EXPECT_EQ(0u, Page(STORE_PAGE_CONFIRM));
    EXPECT_EQ(0u, Page(STORE_CHILD_ERROR_PURCHASE));
}

}  // namespace
}  // namespace storetest
