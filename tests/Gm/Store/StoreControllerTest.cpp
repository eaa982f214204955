// The store's controller: which pages each state shows, the conversation with the back end
// from the store-open request to the catalogue, the checkout road after a link, the
// promotion page, purchases, leaving, and the themed backdrop with its smoothing.
#include <cmath>

#include "Gm/Store/StoreFixture.h"
#include "Net/Gc/Gc.h"
#include "Snd/Snd.h"

namespace storetest {
namespace {

class StoreController : public StoreFixture {
protected:
    // The player presses the OK button of the store's error box (child id): the box's text and
    // buttons are its child 0, whose OK button is its child 5.
    void PressOk(u32 child) {
        HFrame ok = C(C(Page(child), 0), 5);
        ASSERT_NE(0u, ok) << "error " << child;
        Notify(ok, FR_NOTIFY_FIRST_CONTROL);
    }
    bool Closing() {
        return std::any_of(g_parentSaw.begin(), g_parentSaw.end(), [](const Seen& s) { return s.code == 6; });
    }
    void Destroy() {
        In([&] {
            if (FrIsValid(store_) && !FrIsDestroying(store_)) FrDestroy(store_);
        });
    }
};

// The pages of every state, as the store shows them: visible rows fade in and are enabled
// (the next-gated buttons only with a next link); the others fade out, disabled, and stay.
TEST_F(StoreController, EachStateShowsItsPages) {
    StartStoreUi();
    OpenToStart();
    // Pages by state (rows 0-20), "Logo" (13) in every state but the start page.
    const u32 visible[STORE_STATE_COUNT] = {
        1u << 2 | 1u << 5 | 1u << 6 | 1u << 13 | 1u << 20,                         // Checkout
        1u << 7 | 1u << 13,                                                        // Confirm
        1u << 2 | 1u << 8 | 1u << 10 | 1u << 13,                                   // CreateLogin
        1u << 1 | 1u << 2 | 1u << 9 | 1u << 13,                                    // CreateNew
        1u << 0 | 1u << 1 | 1u << 11 | 1u << 13,                                   // LinkOffer
        1u << 0 | 1u << 11 | 1u << 12 | 1u << 13,                                  // LinkLogin
        1u << 2 | 1u << 14 | 1u << 20 | 1u << 13,                                  // PhonePay
        1u << 4 | 1u << 15 | 1u << 16 | 1u << 19 | 1u << 13,                       // Promo
        1u << 17 | 1u << 16 | 1u << 19,                                            // Start
        1u << 3 | 1u << 4 | 1u << 16 | 1u << 18 | 1u << 19 | 1u << 20 | 1u << 13,  // CatalogA
        1u << 3 | 1u << 4 | 1u << 16 | 1u << 18 | 1u << 19 | 1u << 20 | 1u << 13,  // CatalogB
    };
    const u32 nextGated = 1u << 1 | 1u << 6 | 1u << 10 | 1u << 12;
    u32 everShown = visible[STORE_STATE_START];
    for (i32 s = 0; s < (i32)STORE_STATE_COUNT; s++)
        for (i32 next : {-1, (i32)STORE_NEXT_OWN_BUTTON}) {
            SCOPED_TRACE("state " + std::to_string(s) + " next " + std::to_string(next));
            In([&] { StoreTestSetState(store_, s, next); });
            Frames(25);
            everShown |= visible[s];
            for (u32 id = 0; id < STORE_PAGE_COUNT; id++) {
                SCOPED_TRACE("page " + std::to_string(id));
                const bool want = visible[s] & (1u << id);
                EXPECT_EQ(want, PageShown(id));
                HFrame page = Page(id);
                // A page once made is never destroyed by a change of state.
                EXPECT_EQ((everShown & (1u << id)) != 0, page != 0);
                if (!page) continue;
                const bool enabled = want && (!(nextGated & (1u << id)) || next != -1);
                EXPECT_EQ(enabled, Enabled(page));
            }
        }
}

// The store opens in state 4 behind the network wait, sends the store-open request with its
// context, and on result 0 asks for the catalogue of the linked account, which leads to the
// start page; result 176 asks for the guest catalogue; 11 and any other result open their
// error dialogs, and the store, which has no page to show, closes when the player dismisses
// the error.
TEST_F(StoreController, OpenRepliesLeadToTheCatalogueOrAnError) {
    StartStoreUi();
    struct Case {
        u32 result;
        u32 catalogueMessage;  // 0: none
        u32 errorChild;        // 0: none
        i32 link;
    } cases[] = {
        {0, 39, 0, 2}, {176, 48, 0, 0}, {11, 0, STORE_CHILD_ERROR_OPEN, 0}, {5, 0, STORE_CHILD_ERROR_ACCOUNT, 0}};
    size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("result " + std::to_string(c.result));
        g_server.openResult = c.result;
        const size_t before39 = Sent(39), before48 = Sent(48);
        Open(0x1234);
        EXPECT_EQ(STORE_STATE_LINK_OFFER, State());
        EXPECT_NE(0u, Page(STORE_CHILD_NET_WAIT));
        ASSERT_TRUE(WaitSent(29, ++opened));
        EXPECT_EQ(0x1234u, LastSent(29).v[1].n);
        if (c.catalogueMessage) {
            ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_START; }));
            EXPECT_EQ(c.catalogueMessage == 39 ? before39 + 1 : before39, Sent(39));
            EXPECT_EQ(c.catalogueMessage == 48 ? before48 + 1 : before48, Sent(48));
            EXPECT_EQ(c.link, View().accountLink);
            EXPECT_EQ(0u, Page(STORE_CHILD_NET_WAIT));
        } else {
            ASSERT_TRUE(Wait([&] { return Page(c.errorChild) != 0; }));
            EXPECT_EQ(
                0u, Page(c.errorChild == STORE_CHILD_ERROR_OPEN ? STORE_CHILD_ERROR_ACCOUNT : STORE_CHILD_ERROR_OPEN));
            EXPECT_EQ(STORE_STATE_LINK_OFFER, State());
            g_parentSaw.clear();
            PressOk(c.errorChild);
            EXPECT_TRUE(Closing());
        }
        Destroy();
    }
}

// A catalogue whose words the store cannot take is a failed request in its error dialog.
TEST_F(StoreController, ACatalogueOutOfRangeIsAnError) {
    StartStoreUi();
    struct Case {
        u32 currency, offerState;
    } cases[] = {{4, 0}, {1, 4}};
    for (const Case& c : cases) {
        g_server.currency = c.currency;
        g_server.offerState = c.offerState;
        Open();
        ASSERT_TRUE(Wait([&] { return Page(STORE_CHILD_ERROR_CATALOGUE) != 0; }));
        EXPECT_EQ(STORE_STATE_LINK_OFFER, State());
        In([&] { FrDestroy(store_); });
    }
}

// A link: the login page's button sends the name and password (message 36); the link reply
// keeps the pending link until the catalogue, which then leads straight to the checkout (or
// the phone payment) with the start page as its back state.
TEST_F(StoreController, ACatalogueAfterALinkLeadsToCheckout) {
    StartStoreUi();
    g_offerAll = true;
    g_server.openResult = 176;
    for (bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "phone" : "card");
        OpenToStart();
        StoreCart* cart = Cart();
        if (phone) {
            In([&] { cart->SetPaymentChoice(19); });
        } else {
            In([&] { cart->Add(0); });
            Frames(5);
            Notify(Page(STORE_PAGE_NAV_BAR), 70);
        }
        EXPECT_EQ(STORE_STATE_LINK_OFFER, State());
        HFrame link = Page(STORE_PAGE_LINK_EXISTING);
        ASSERT_NE(0u, link);
        Notify(link, 7, (void*)1);
        Notify(link, 6, (void*)1);
        EXPECT_EQ(STORE_STATE_LINK_LOGIN, State());
        EXPECT_EQ(STORE_NEXT_OWN_BUTTON, View().next);
        g_server.openResult = 0;
        const size_t catalogues = Sent(39);
        Notify(Page(STORE_PAGE_LOGIN_NEXT), 6);
        EXPECT_EQ(1, View().accountLink);
        ASSERT_TRUE(WaitSent(36));
        ASSERT_TRUE(WaitSent(39, catalogues + 1));
        const i32 target = phone ? STORE_STATE_PHONE_PAY : STORE_STATE_CHECKOUT;
        ASSERT_TRUE(Wait([&] { return State() == target; }));
        EXPECT_EQ(STORE_STATE_START, View().back);
        EXPECT_EQ(2, View().accountLink);
        In([&] { FrDestroy(store_); });
        g_server.openResult = 176;
    }
}

// A store closed while its account link waits, and opened again: the link's answer, which the
// back end gives before the new store's opening, is not taken as the new store's opening (a
// refused link would show the new store an error and close it).
TEST_F(StoreController, AReopenedStoreLeavesTheOldLinksAnswer) {
    StartStoreUi();
    g_offerAll = true;
    g_server.openResult = 176;
    g_server.hold = {36};
    OpenToStart();
    StoreCart* cart = Cart();
    In([&] { cart->Add(0); });
    Frames(5);
    Notify(Page(STORE_PAGE_NAV_BAR), 70);
    HFrame link = Page(STORE_PAGE_LINK_EXISTING);
    ASSERT_NE(0u, link);
    Notify(link, 6, (void*)1);
    ASSERT_EQ(STORE_STATE_LINK_LOGIN, State());
    Notify(Page(STORE_PAGE_LOGIN_NEXT), 6);
    ASSERT_TRUE(Wait([&] { return HeldCount(36) == 1; }));
    Post(STORE_NOTICE_CLOSE);
    In([&] { FrDestroy(store_); });
    Frames(10);
    g_server.openResult = 0;
    g_server.accountResult = 5;
    const size_t opened = Sent(29);
    Open();
    Frames(10);
    ASSERT_TRUE(Release(36));
    ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_START; })) << "state " << State() << " sent " << SentIds();
    Frames(30);
    EXPECT_EQ(opened + 1, Sent(29));
    EXPECT_EQ(STORE_STATE_START, State());
    EXPECT_EQ(2, View().accountLink);
    EXPECT_EQ(0u, Page(STORE_CHILD_ERROR_ACCOUNT));
}

// After a successful link the account's catalogue fails; retried, it is the account's
// catalogue again (never the guest's), whose currency and prices the checkout then shows.
TEST_F(StoreController, ACatalogueRetriedAfterALinkIsTheAccounts) {
    StartStoreUi();
    g_offerAll = true;
    g_server.openResult = 176;
    OpenToStart();
    StoreCart* cart = Cart();
    In([&] { cart->Add(0); });
    Frames(5);
    Notify(Page(STORE_PAGE_NAV_BAR), 70);
    HFrame link = Page(STORE_PAGE_LINK_EXISTING);
    ASSERT_NE(0u, link);
    Notify(link, 6, (void*)1);
    ASSERT_EQ(STORE_STATE_LINK_LOGIN, State());
    // 104 offers a retry.
    g_server.catalogueResult = 104;
    const size_t guest = Sent(48), account = Sent(39);
    Notify(Page(STORE_PAGE_LOGIN_NEXT), 6);
    ASSERT_TRUE(Wait([&] { return Page(STORE_CHILD_ERROR_CATALOGUE) != 0; }));
    EXPECT_EQ(account + 1, Sent(39));
    g_server.catalogueResult = 0;
    g_server.currency = 2;
    PressOk(STORE_CHILD_ERROR_CATALOGUE);
    ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_CHECKOUT; })) << "state " << State() << " sent " << SentIds();
    EXPECT_EQ(account + 2, Sent(39));
    EXPECT_EQ(guest, Sent(48));
    EXPECT_EQ(2, View().accountLink);
    EXPECT_EQ(2u, Cart()->currency);
    EXPECT_FALSE(Closing());
}

// The game screen replaces an open store by a new one in one step while the old store's
// opening is on its way: the old store's requests go with it unanswered, and the new store
// takes its own opening's answer (not the old one's cancellation, which would show it an error
// and close it), while the answer the back end still gives the old request reaches no store.
TEST_F(StoreController, AStoreReplacedInOneStepTakesOnlyItsOwnAnswers) {
    StartStoreUi();
    g_server.hold = {29};
    Open();
    ASSERT_TRUE(Wait([&] { return HeldCount(29) == 1; }));
    StoreOpenParams params{7, 0, 0};
    In([&] {
        FrDestroy(store_);
        store_ = FrCreate(host_, 64, 4, StoreProc, (uintptr_t)&params, u"Store");
    });
    ASSERT_TRUE(Wait([&] { return HeldCount(29) == 2; }));
    Frames(10);
    // The back end answers both openings, the old one first.
    ASSERT_TRUE(Release(29));
    ASSERT_TRUE(Release(29));
    ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_START; }))
        << "state " << State() << " sent " << SentIds() << " error " << (Page(STORE_CHILD_ERROR_ACCOUNT) != 0);
    Frames(30);
    EXPECT_EQ(STORE_STATE_START, State());
    EXPECT_EQ(2, View().accountLink);
    EXPECT_EQ(0u, Page(STORE_CHILD_ERROR_ACCOUNT));
    EXPECT_FALSE(Closing());
}

// The promotion page opens over the start page when asked for; the logo or the page itself
// brings the start page back.
TEST_F(StoreController, PromotionPageReturnsToStart) {
    StartStoreUi();
    OpenToStart(0, 1);
    EXPECT_EQ(STORE_STATE_PROMO, State());
    EXPECT_EQ(STORE_STATE_START, View().back);
    EXPECT_EQ(0, View().openPromo);
    for (u32 page : {(u32)STORE_PAGE_PROMO, (u32)STORE_PAGE_LOGO}) {
        Post(STORE_NTF_SHOW_PROMO);
        ASSERT_EQ(STORE_STATE_PROMO, State());
        Notify(Page(page), 6);
        EXPECT_EQ(STORE_STATE_START, State());
    }
    // In a catalogue state the logo leads home too.
    Post(STORE_NTF_GO_CATEGORY, (void*)1);
    EXPECT_EQ(STORE_STATE_CATALOG_B, State());
    Notify(Page(STORE_PAGE_LOGO), 6);
    EXPECT_EQ(STORE_STATE_START, State());
}

// A catalogue that arrives while the promotion page is up over the start page leads back to
// the start page, from which the promotion page opens as before.
TEST_F(StoreController, ACatalogueOverThePromotionPageGoesBackToStart) {
    StartStoreUi();
    g_server.hold = {39};
    Open();
    ASSERT_TRUE(Wait([&] { return HeldCount(39) == 1; }));
    Post(STORE_NTF_SHOW_PROMO);
    ASSERT_EQ(STORE_STATE_PROMO, State());
    ASSERT_TRUE(Release(39));
    ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_START; }));
    EXPECT_NE(STORE_STATE_START, View().back);
    Post(STORE_NTF_SHOW_PROMO);
    EXPECT_EQ(STORE_STATE_PROMO, State());
    EXPECT_EQ(STORE_STATE_START, View().back);
    Notify(Page(STORE_PAGE_PROMO), 6);
    EXPECT_EQ(STORE_STATE_START, State());
}

// A paid purchase moves to the confirmation with its own button enabled and tells the pages;
// a failed one opens the purchase error and tells them it failed.
TEST_F(StoreController, PurchaseRepliesConfirmOrFail) {
    StartStoreUi();
    g_offerAll = true;
    struct Case {
        u32 result;
        u32 currencyWord;
        bool paid;
    } cases[] = {{0, 4, false}, {0, 1, true}, {9, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("result " + std::to_string(c.result) + " currency " + std::to_string(c.currencyWord));
        OpenToStart();
        StoreCart* cart = Cart();
        In([&] {
            cart->Add(0);
            StoreTestSetState(store_, STORE_STATE_CHECKOUT, -1);
        });
        Frames(5);
        g_server.payResult = c.result;
        g_server.payWords[2] = c.currencyWord;
        g_storeNotices.clear();
        // The checkout page reports itself complete; its button then buys.
        Notify(Page(STORE_PAGE_CHECKOUT), 6, (void*)1);
        Notify(Page(STORE_PAGE_CHECKOUT_NEXT), 6);
        EXPECT_NE(0u, Page(STORE_CHILD_PURCHASE_WAIT));
        ASSERT_TRUE(WaitSent(54));
        ASSERT_TRUE(Wait([&] { return CountNotices(STORE_NTF_PURCHASE_RESULT) > 0; }));
        const Seen& result = *std::find_if(g_storeNotices.begin(), g_storeNotices.end(),
                                           [](const Seen& s) { return s.code == STORE_NTF_PURCHASE_RESULT; });
        EXPECT_EQ(c.paid ? 1u : 0u, result.in);
        EXPECT_EQ(0u, Page(STORE_CHILD_PURCHASE_WAIT));
        if (c.paid) {
            EXPECT_EQ(STORE_STATE_CONFIRM, State());
            EXPECT_EQ(STORE_NEXT_OWN_BUTTON, View().next);
        } else {
            EXPECT_EQ(STORE_STATE_CHECKOUT, State());
            EXPECT_NE(0u, Page(STORE_CHILD_ERROR_PURCHASE));
        }
        In([&] { FrDestroy(store_); });
        auto lock = auth_->Lock();
        auth_->peers[0]->got.clear();
    }
}

// Leaving with items in the cart asks first (and the answer empties the cart and leaves);
// with an empty cart the store closes at once. Its destruction tells the back end (45).
TEST_F(StoreController, LeavingAsksWithItemsAndTellsTheBackEnd) {
    StartStoreUi();
    g_offerAll = true;
    OpenToStart();
    StoreCart* cart = Cart();
    In([&] { cart->Add(0); });
    Notify(Page(STORE_PAGE_NAV_BAR), 71);
    HFrame question = Page(STORE_CHILD_LEAVE_QUESTION);
    ASSERT_NE(0u, question);
    EXPECT_TRUE(g_parentSaw.empty());
    Notify(question, 11);
    EXPECT_EQ(0u, cart->lines.count);
    ASSERT_FALSE(g_parentSaw.empty());
    EXPECT_EQ(6u, g_parentSaw.back().code);
    const size_t before = Sent(45);
    ASSERT_TRUE(Wait([&] {
        u32 valid = 0;
        In([&] { valid = FrIsValid(store_); });
        return !valid;
    }));
    ASSERT_TRUE(WaitSent(45, before + 1));
}

TEST_F(StoreController, LeavingWithAnEmptyCartClosesAtOnce) {
    StartStoreUi();
    OpenToStart();
    Notify(Page(STORE_PAGE_NAV_BAR), 71);
    EXPECT_EQ(0u, Page(STORE_CHILD_LEAVE_QUESTION));
    ASSERT_EQ(1u, g_parentSaw.size());
    EXPECT_EQ(6u, g_parentSaw[0].code);
    // The game screen's close notice closes an open store the same way; a store already
    // closing tells its parent once.
    Post(STORE_NOTICE_CLOSE);
    EXPECT_EQ(1u, g_parentSaw.size());
    Frames(30);
    g_parentSaw.clear();
    Open();
    Post(STORE_NOTICE_CLOSE);
    ASSERT_EQ(1u, g_parentSaw.size());
}

// The theme follows the product in focus: key 14 gives theme 3, its colour and music in every
// state but the start page; keys of no group (100, 37) follow the state's own row.
TEST_F(StoreController, ThemeFollowsTheProductInFocus) {
    StartStoreUi();
    OpenToStart();
    const u8 rows[STORE_STATE_COUNT][4] = {{0, 4, 16, 97},  {4, 95, 66, 22}, {0, 42, 41, 71}, {0, 4, 16, 97},
                                           {0, 0, 51, 153}, {0, 37, 75, 43}, {0, 0, 51, 153}, {2, 60, 25, 39},
                                           {0, 77, 37, 26}, {1, 95, 66, 22}, {4, 37, 75, 43}};
    for (i32 key : {14, 100, 37}) {
        Post(STORE_NTF_THEME, (void*)(intptr_t)key);
        for (i32 s = 0; s < (i32)STORE_STATE_COUNT; s++) {
            SCOPED_TRACE("key " + std::to_string(key) + " state " + std::to_string(s));
            In([&] {
                SndSetMusicState(0, 0);
                StoreTestSetState(store_, s, -1);
            });
            const StoreView v = View();
            const bool grouped = key == 14 && s != STORE_STATE_START;
            const u32 theme = grouped ? 3 : rows[s][0];
            const float colour[3] = {grouped ? 113.0f : rows[s][1], grouped ? 63.0f : rows[s][2],
                                     grouped ? 106.0f : rows[s][3]};
            for (u32 i = 0; i < 3; i++) EXPECT_EQ(colour[i], v.colourTarget[i]);
            for (u32 t = 0; t < 5; t++) EXPECT_EQ(t == theme ? 1.0f : 0.0f, v.weightTarget[t]);
            u32 track = 0;
            In([&] { track = SndGetVariable(SND_VAR_MUSIC_TRACK); });
            EXPECT_EQ(grouped ? 0x6838B489u : 0u, track);
        }
    }
}

// Every smoothed value takes one critically damped step per tick: omega = 2 / T, x = omega dt,
// k = 1 / (1 + x + x^2/2 + x^3/6); the colour with T = 1 s, each theme weight with 0.25 s.
TEST_F(StoreController, SmoothingIsOneCriticallyDampedStep) {
    StartStoreUi();
    OpenToStart();
    Post(STORE_NTF_GO_CATEGORY, (void*)0);
    Frames(3);
    const StoreView before = View();
    const float dt = 0.05f;
    In([&] {
        const float tick[2] = {dt, dt};
        FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
    });
    const StoreView after = View();
    auto step = [&](double current, double target, double velocity, double T, double* v) {
        const double w = 2 / T, x = w * dt, k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
        const double change = current - target, temp = (velocity + w * change) * dt;
        *v = (velocity - w * temp) * k;
        return target + (change + temp) * k;
    };
    bool moved = false;
    for (u32 i = 0; i < 3; i++) {
        double v;
        const double want = step(before.colour[i], before.colourTarget[i], before.colourVelocity[i], 1.0, &v);
        EXPECT_NEAR(want, after.colour[i], 1e-3);
        EXPECT_NEAR(v, after.colourVelocity[i], 1e-3);
        moved |= std::fabs(after.colour[i] - before.colour[i]) > 0.01;
    }
    for (u32 t = 0; t < 5; t++) {
        double v;
        EXPECT_NEAR(step(before.weight[t], before.weightTarget[t], before.weightVelocity[t], 0.25, &v), after.weight[t],
                    1e-5);
        EXPECT_NEAR(v, after.weightVelocity[t], 1e-4);
    }
    EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace storetest

namespace storetest {
namespace {

// The backdrop: the frame is cleared to the state's colour once its smoothing has settled
// (the start page's (77, 37, 26), the promotion page's (60, 25, 39)).
TEST_F(StoreController, BackdropTakesTheStateColour) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartStoreUi();
    OpenToStart();
    struct Case {
        i32 state;
        u32 rgb;
    } cases[] = {{STORE_STATE_START, 0x4D251A}, {STORE_STATE_PROMO, 0x3C1927}};
    for (const Case& c : cases) {
        In([&] { StoreTestSetState(store_, c.state, -1); });
        Frames(300);
        // The corners, which no page covers here (the tests' forms do not lay the pages out).
        EXPECT_EQ(c.rgb, Pixel(2, 2)) << c.state;
        EXPECT_EQ(c.rgb, Pixel(g_width - 3, g_height - 3)) << c.state;
    }
}

}  // namespace
}  // namespace storetest
