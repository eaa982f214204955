// The browsing pieces: the details panel by display kind and refusal, its skill list's close
// box, the product list's fade between categories, the catalogue page's panels, the add
// button's flying icon and the product tiles.
#include "Gm/Store/StoreFixture.h"

namespace storetest {
namespace {

enum : u32 { ADD = 0, PICTURE = 2, REASON = 3, PRICE = 4, TEXT = 7, SKILLS_BOX = 8, SKILLS = 9 };

class StoreBrowse : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        g_offerAll = true;
    }
    // A details panel of its own under the host frame, showing product p.
    HFrame Details(u32 p) {
        HFrame panel = 0;
        In([&] {
            panel = FrCreate(host_, 0x300, 12, StoreDetailsPanelProc, 0, nullptr);
            FrSendMsg(panel, 70, (void*)(uintptr_t)p, nullptr);
        });
        return panel;
    }
    u32 Tiles(HFrame list) {
        u32 n = 0;
        In([&] {
            for (HFrame t = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); t;
                 t = FrGetRelative(list, FR_REL_NEXT_CREATED, t))
                n += FrIsDestroying(t) ? 0 : 1;
        });
        return n;
    }
};

// Display kind 0 shows its description with the art words and the short text, and no
// picture, check box or skill list; kind 3 adds the skill counts and a check box, unchecked.
TEST_F(StoreBrowse, DetailsByDisplayKind) {
    for (u32 p : {1u, 2u}) {
        ConstStoreRec& r = g_products.recs[p];
        r.values[3] = p == 1 ? 0 : 3;
        r.values[4] = 7777;
        r.values[5] = 11, r.values[6] = 12, r.values[7] = 13;
    }
    g_products.Build();
    StartStoreUi();
    OpenToStart();
    HFrame panel = Details(1);
    EXPECT_EQ("7777{1:11,2:12,3:13,10:2001}", TextOf(C(panel, TEXT)));
    EXPECT_FALSE(Shown(C(panel, PICTURE)));
    EXPECT_FALSE(Shown(C(panel, SKILLS_BOX)));
    EXPECT_FALSE(Shown(C(panel, SKILLS)));
    In([&] { FrSendMsg(panel, 70, (void*)2, nullptr); });
    EXPECT_EQ("7777{1:11,2:12,3:0,4:0,5:0,6:13,10:2002}", TextOf(C(panel, TEXT)));
    EXPECT_TRUE(Shown(C(panel, SKILLS_BOX)));
    EXPECT_TRUE(Shown(C(panel, PICTURE)));
    u32 checked = 1;
    In([&] { FrSendMsg(C(panel, SKILLS_BOX), 72, nullptr, &checked); });
    EXPECT_EQ(0u, checked);
    // The box opens the list; the list's own close box hides it and clears the box.
    In([&] { FrSendMsg(C(panel, SKILLS_BOX), 70, nullptr, nullptr); });
    EXPECT_TRUE(Shown(C(panel, SKILLS)));
    u32 destroyed = 1;
    In([&] { destroyed = FrDestroyRequest(C(panel, SKILLS)); });
    EXPECT_EQ(0u, destroyed);
    EXPECT_FALSE(Shown(C(panel, SKILLS)));
    In([&] { FrSendMsg(C(panel, SKILLS_BOX), 72, nullptr, &checked); });
    EXPECT_EQ(0u, checked);
    EXPECT_NE(0u, C(panel, SKILLS));
}

// Why a product cannot be added: reason 4 names the product's own missing piece, 1 and 5 the
// plain reason; a product that may be added shows its price and no reason.
TEST_F(StoreBrowse, RefusalReasons) {
    StartStoreUi();
    OpenToStart();
    struct Case {
        u64 mask1;
        u32 product;
        u32 cartItems;       // of product 58
        const char* reason;  // null: hidden, with the price shown
    } cases[] = {{0, 51, 0, "78935{10:32950}"},
                 {0, 52, 0, "78935{10:51655}"},
                 {1, 0, 0, "54242"},
                 {0, 0, 0, nullptr},
                 {1, 3, 128, "54242"}};
    StoreCart* cart = Cart();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.product));
        g_account.mask1 = c.mask1;
        In([&] {
            cart->lines.Truncate(0);
            if (c.cartItems) cart->lines.Add(StoreCart::Line{58, c.cartItems});
        });
        HFrame panel = Details(c.product);
        EXPECT_EQ(c.reason != nullptr, Shown(C(panel, REASON)));
        EXPECT_EQ(c.reason == nullptr, Shown(C(panel, PRICE)));
        EXPECT_EQ(c.reason == nullptr, Enabled(C(panel, ADD)));
        if (c.reason) EXPECT_EQ(c.reason, TextOf(C(panel, REASON)));
        In([&] { FrDestroy(panel); });
    }
}

// The add button puts the product in the cart and tells the catalogue page, which sends an
// icon flying to the cart button.
TEST_F(StoreBrowse, AddingSendsTheIconFlying) {
    g_products.recs[17].values[5] = 0x7B001;
    g_products.Build();
    g_account.mask1 = 1;
    StartStoreUi();
    OpenToStart();
    Post(STORE_NTF_GO_CATEGORY, (void*)0);
    Frames(30);
    HFrame page = Page(STORE_PAGE_STORE);
    HFrame panel = 0;
    In([&] {
        for (u32 i = 1; i <= 2 && !panel; i++) {
            HFrame d = CtlViewGetContent(FrGetChild(page, i));
            if (FrIsEnabled(FrGetChild(d, ADD))) panel = d;
        }
    });
    ASSERT_NE(0u, panel);
    In([&] { FrSendMsg(C(panel, ADD), 70, nullptr, nullptr); });
    StoreCart* cart = Cart();
    EXPECT_EQ(1u, cart->QuantityOf(17));
    EXPECT_NE(0u, C(page, 3));
    // The icon flies and is gone once it arrived.
    ASSERT_TRUE(Wait([&] { return C(page, 3) == 0; }));
}

// The catalogue page shows the first offered product of the category in one panel; the same
// category, or the product shown, changes nothing; another product swaps the panels.
TEST_F(StoreBrowse, CataloguePanels) {
    StartStoreUi();
    OpenToStart();
    Post(STORE_NTF_GO_CATEGORY, (void*)1);
    Frames(40);
    EXPECT_EQ(90, View().themeKey);
    HFrame page = Page(STORE_PAGE_STORE);
    auto opacity = [&](u32 i) {
        float o = 0;
        In([&] { o = FrGetOpacity(FrGetChild(page, i)); });
        return o;
    };
    const float first[2] = {opacity(1), opacity(2)};
    EXPECT_EQ(1.0f, first[0] + first[1]);
    Post(STORE_NTF_SHOW_CATEGORY, (void*)1);
    Post(STORE_NTF_THEME, (void*)90);
    Frames(40);
    EXPECT_EQ(first[0], opacity(1));
    Post(STORE_NTF_THEME, (void*)91);
    Frames(40);
    EXPECT_EQ(first[1], opacity(1));
    EXPECT_EQ(first[0], opacity(2));
}

// The product list fades out on a change of category and rebuilds at the end of the fade with
// the category asked for last.
TEST_F(StoreBrowse, ProductListFollowsTheLastCategory) {
    StartStoreUi();
    OpenToStart();
    HFrame list = 0, items = 0;
    In([&] {
        list = FrCreate(host_, 0x300, 13, StoreProductListProc, 0, nullptr);
        items = CtlViewGetContent(FrGetChild(list, 0));
    });
    Post(STORE_NTF_SHOW_CATEGORY, (void*)0);
    Frames(2);
    Post(STORE_NTF_SHOW_CATEGORY, (void*)1);
    Frames(60);
    u32 category1 = 0;
    for (u32 p = 0; p < STORE_PRODUCTS; p++) category1 += InCategory1(p) ? 1 : 0;
    EXPECT_EQ(category1, Tiles(items));
    u32 wrong = 0;
    In([&] {
        for (HFrame t = FrGetRelative(items, FR_REL_FIRST_CREATED, 0); t;
             t = FrGetRelative(items, FR_REL_NEXT_CREATED, t))
            wrong += InCategory1(FrGetChildId(t)) ? 0 : 1;
    });
    EXPECT_EQ(0u, wrong);
}

// The product list keeps its order by the products' sort keys: products 0-17 take keys 2-19
// and the 82 keys of the table serve products 18-99 (99 the last, key 34); other numbers sort
// last. Equal keys keep the catalogue's order, except that the frame list puts a new item
// whose key equals the first item's in front of it (the key-0 products here).
TEST_F(StoreBrowse, ProductOrder) {
    const std::pair<u32, u32> keys[] = {
        {0, 2}, {17, 19}, {18, 0}, {19, 10}, {98, 0}, {99, 34}, {100, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& [product, key] : keys) EXPECT_EQ(key, StoreProductOrderKey(product)) << product;
    StartStoreUi();
    OpenToStart();
    HFrame list = 0, items = 0;
    In([&] {
        list = FrCreate(host_, 0x300, 13, StoreProductListProc, 0, nullptr);
        items = CtlViewGetContent(FrGetChild(list, 0));
    });
    Post(STORE_NTF_SHOW_CATEGORY, (void*)1);
    Frames(60);
    std::vector<u32> order;
    In([&] {
        HFrame item = 0;
        u32 id = 0;
        CtlFrameListFindItem(items, 2, 0, &item, &id);
        while (item) {
            order.push_back(FrGetChildId(item));
            CtlFrameListFindItem(items, 0, FrGetChildId(item), &item, &id);
        }
    });
    const std::vector<u32> expected = {98, 95, 89, 86, 82, 79, 76, 73, 70, 68, 69, 19, 61, 62, 90, 91, 92, 59,
                                       71, 72, 80, 81, 99, 74, 75, 93, 94, 83, 84, 85, 87, 88, 77, 78, 96, 97,
                                       37, 38, 39, 40, 41, 42, 60, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58};
    EXPECT_EQ(expected, order);
}

// A tile leads to its product: its category opens and the product comes into focus.
TEST_F(StoreBrowse, TilesLeadToTheirProducts) {
    StartStoreUi();
    OpenToStart();
    HFrame tile = 0;
    In([&] { tile = FrCreate(host_, 0x300, 61, StoreProductTileProc, 61, nullptr); });
    In([&] {
        FrMouseMsg up{0, 0, 0, 0, 1, 0, 0};
        FrMsgSend(FrResolve(tile), FR_MSG_MOUSE_UP, &up, nullptr);
    });
    EXPECT_EQ(STORE_STATE_CATALOG_B, State());
    EXPECT_EQ(61, View().themeKey);
}

}  // namespace
}  // namespace storetest
