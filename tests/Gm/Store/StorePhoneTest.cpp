// The phone payment page: the method query, the provider's pages by country and method, and
// the code the user submits.
#include "Gm/Store/StoreFixture.h"
#include "Host/Shell/HostShell.h"

namespace storetest {
namespace {

std::vector<std::string> g_opened;
u32 CaptureOpen(const char*, const char* target, const char*, i32) {
    g_opened.push_back(target);
    return 1;
}

class StorePhone : public StoreFixture {
protected:
    HFrame page_ = 0;
    HostShellHook old_ = nullptr;
    void SetUp() override {
        StoreFixture::SetUp();
        g_offerAll = true;
        g_opened.clear();
        old_ = HostShellSetHook(CaptureOpen);
    }
    void TearDown() override {
        HostShellSetHook(old_);
        StoreFixture::TearDown();
    }
    void OpenPhone(u32 product) {
        StartStoreUi();
        OpenToStart();
        StoreCart* cart = Cart();
        In([&] { cart->SetPaymentChoice(product); });
        ASSERT_EQ(STORE_STATE_PHONE_PAY, State());
        page_ = Page(STORE_PAGE_PHONE_PAYMENT);
        ASSERT_NE(0u, page_);
    }
    void PhonePrices(u32 code) { g_server.catalogue = {{code, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 3.5f, 3.5f, 3.5f}}}; }
};

// Without a phone price the method buttons stay hidden and the second method is asked for at
// once: the query carries (product code, 1 - method).
TEST_F(StorePhone, NoPhonePriceAsksForMethodOneAtOnce) {
    OpenPhone(19);
    ASSERT_TRUE(WaitSent(52));
    const Message m = LastSent(52);
    EXPECT_EQ(3u, m.v[1].n);
    EXPECT_EQ(0u, m.v[2].n);
    EXPECT_FALSE(Shown(C(page_, 0)));
    EXPECT_FALSE(Shown(C(page_, 1)));
}

// With a phone price both buttons show; a choice asks for its method once.
TEST_F(StorePhone, ChoosingAMethodAsksOnce) {
    PhonePrices(3);
    OpenPhone(19);
    EXPECT_TRUE(Shown(C(page_, 0)));
    EXPECT_TRUE(Shown(C(page_, 1)));
    Frames(10);
    EXPECT_EQ(0u, Sent(52));
    Notify(C(page_, 0), 7);
    ASSERT_TRUE(WaitSent(52));
    EXPECT_EQ(1u, LastSent(52).v[2].n);
    Notify(C(page_, 0), 7);
    Frames(10);
    EXPECT_EQ(1u, Sent(52));
    u32 chosen[2] = {9, 9};
    In([&] {
        FrNotifyParent(C(page_, 0), 6, nullptr, &chosen[0]);
        FrNotifyParent(C(page_, 1), 6, nullptr, &chosen[1]);
    });
    EXPECT_EQ(1u, chosen[0]);
    EXPECT_EQ(0u, chosen[1]);
    Notify(C(page_, 1), 7);
    ASSERT_TRUE(WaitSent(52, 2));
    EXPECT_EQ(0u, LastSent(52).v[2].n);
}

// The provider's pages: a reply from "DE" takes group 2 for both methods; from "GB" the first
// method takes group 0 and the second group 1. The entry is the product's; empty entries open
// nothing.
TEST_F(StorePhone, ProviderPagesByCountryAndMethod) {
    g_server.catalogue = {{3, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 3.5f, 3.5f, 3.5f}},
                          {29, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 3.5f, 3.5f, 3.5f}}};
    struct Case {
        const char16_t* country;
        u32 method, product;
        const char* opened;  // null: nothing
    } cases[] = {
        {u"DE", 0, 19, "https://paywin.quillfen.com/terms.aspx?PaywinID=941&langID=2"},
        {u"DE", 1, 19, "https://paywin.quillfen.com/terms.aspx?PaywinID=941&langID=2"},
        {u"GB", 0, 19, "https://paywin.quillfen.com/terms.aspx?PaywinID=921"},
        {u"GB", 1, 19, "https://paywin.quillfen.com/terms.aspx?PaywinID=911"},
        {u"GB", 0, 55, nullptr},
        {u"GB", 1, 55, "https://paywin.quillfen.com/terms.aspx?PaywinID=2102"},
    };
    StartStoreUi();
    OpenToStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened ? c.opened : "nothing"));
        g_server.phoneCountry = c.country;
        StoreCart* cart = Cart();
        In([&] {
            StoreTestSetState(store_, STORE_STATE_START, -1);
            cart->SetPaymentChoice(c.product);
        });
        page_ = Page(STORE_PAGE_PHONE_PAYMENT);
        const size_t asked = Sent(52);
        Notify(C(page_, c.method), 7);
        ASSERT_TRUE(WaitSent(52, asked + 1));
        HFrame panel = C(page_, c.method == 1 ? 3 : 2);
        ASSERT_TRUE(Wait([&] { return C(page_, 4) == 0; }));
        Frames(5);
        g_opened.clear();
        Notify(C(panel, 15), 7);
        if (c.opened) EXPECT_EQ(std::vector<std::string>{c.opened}, g_opened);
        else EXPECT_TRUE(g_opened.empty());
    }
}

// The code: the submit button waits for a code; submitting sends it (message 51) and waits;
// the purchase result resets the panel.
TEST_F(StorePhone, SubmittingTheCode) {
    OpenPhone(19);
    HFrame panel = C(page_, 3);
    ASSERT_TRUE(Wait([&] { return Sent(52) == 1 && C(page_, 4) == 0; }));
    HFrame submit = C(panel, 0), code = C(panel, 6);
    EXPECT_FALSE(Enabled(submit));
    In([&] {
        for (char16_t ch : std::u16string(u"12345")) {
            u16 c = (u16)ch;
            FrMsgSend(FrResolve(code), FR_MSG_CHAR, &c, nullptr);
        }
    });
    EXPECT_TRUE(Enabled(submit));
    In([&] { FrSendMsg(submit, 70, nullptr, nullptr); });
    EXPECT_NE(0u, Page(STORE_CHILD_PURCHASE_WAIT));
    ASSERT_TRUE(WaitSent(51));
    const Message m = LastSent(51);
    EXPECT_EQ(3u, m.v[1].n);
    EXPECT_EQ(0u, m.v[2].n);
    EXPECT_EQ(1u, m.v[3].n);
    EXPECT_EQ(u"12345", m.v[4].text);
    ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_CONFIRM; }));
    EXPECT_FALSE(Enabled(submit));
    wchar left[8] = {1};
    In([&] { CtlEditGetText(code, 8, left); });
    EXPECT_EQ(0, left[0]);
}

}  // namespace
}  // namespace storetest
