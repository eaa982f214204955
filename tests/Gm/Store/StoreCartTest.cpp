// The cart's lines and what it announces: a second add raises the quantity, the featured
// campaign follows the cart, removals take their dependants along, the catalogue fills the
// prices, and the offer switch keeps every product out of the catalogue pages.
#include "Gm/Store/StoreFixture.h"

namespace storetest {
namespace {

class StoreCartLines : public StoreFixture {
protected:
    StoreCart* cart_ = nullptr;
    void Ready() {
        StartStoreUi();
        OpenToStart();
        cart_ = Cart();
        ASSERT_NE(nullptr, cart_);
        g_storeNotices.clear();
    }
};

TEST_F(StoreCartLines, ASecondAddRaisesTheQuantity) {
    Ready();
    In([&] {
        cart_->Add(19);
        cart_->Add(19);
    });
    ASSERT_EQ(1u, cart_->lines.count);
    EXPECT_EQ(2u, cart_->QuantityOf(19));
    ASSERT_EQ(2u, g_storeNotices.size());
    EXPECT_EQ(STORE_NTF_CART_ADDED, g_storeNotices[0].code);
    EXPECT_EQ(19u, g_storeNotices[0].in);
    EXPECT_EQ(STORE_NTF_CART_QUANTITY, g_storeNotices[1].code);
}

// The featured campaign is the first campaign product added; later adds and removals make it
// the first one of 14, 7, 8, ... 36 that the cart holds.
TEST_F(StoreCartLines, FeaturedCampaignFollowsTheCart) {
    Ready();
    In([&] { cart_->Add(8); });
    EXPECT_EQ(8, cart_->featuredCampaign);
    In([&] {
        cart_->Add(31);
        cart_->Add(7);
    });
    EXPECT_EQ(7, cart_->featuredCampaign);
    In([&] { cart_->Add(14); });
    EXPECT_EQ(14, cart_->featuredCampaign);
    const struct {
        u32 removed;
        i32 featured;
    } steps[] = {{14, 7}, {7, 8}, {8, 31}, {31, 100}};
    for (auto& s : steps) {
        In([&] { cart_->Remove(s.removed); });
        EXPECT_EQ(s.featured, cart_->featuredCampaign) << s.removed;
    }
    // Emptying a cart that had a featured campaign, with nothing paid, marks the offer as
    // used (2).
    In([&] {
        cart_->Add(9);
        cart_->Empty();
    });
    EXPECT_EQ(2u, cart_->offerState);
    EXPECT_EQ(100, cart_->featuredCampaign);
}

// A removal takes along the products whose rules leaned on it (their refusal becomes 4), and
// leaves those the account allows by itself.
TEST_F(StoreCartLines, RemovalDropsDependants) {
    Ready();
    struct Case {
        u64 mask1;
        bool stays;
    } cases[] = {{0, false}, {1u << 3, true}};
    for (const Case& c : cases) {
        g_account.mask1 = c.mask1;
        In([&] {
            cart_->Add(31);
            cart_->Add(50);
        });
        g_storeNotices.clear();
        In([&] { cart_->Remove(31); });
        EXPECT_EQ(c.stays, cart_->Has(50) != 0);
        EXPECT_EQ(c.stays ? 1u : 2u, CountNotices(STORE_NTF_CART_REMOVED));
        In([&] { cart_->Empty(); });
    }
}

// A line of another region's product takes the region's twin (same code, same category, this
// region or every region); the featured campaign follows; each replacement is announced, then
// the end of the mapping.
TEST_F(StoreCartLines, LinesFollowTheRegion) {
    g_products.recs[3].values[0] = 2;   // product 3: region 2 only
    g_products.recs[8].values[0] = 2;   // product 8: region 2 only
    g_products.recs[7].values[0] = 3;   // product 7: region 3 only
    g_products.recs[10].values[0] = 1;  // product 10: this region
    g_products.Build();
    Ready();
    In([&] {
        cart_->Add(3);
        cart_->Add(8);
    });
    EXPECT_EQ(8, cart_->featuredCampaign);
    g_storeNotices.clear();
    In([&] { cart_->MapToRegion(); });
    ASSERT_EQ(2u, cart_->lines.count);
    EXPECT_EQ(0u, cart_->lines.data[0].product);
    EXPECT_EQ(9u, cart_->lines.data[1].product);
    EXPECT_EQ(9, cart_->featuredCampaign);
    ASSERT_EQ(3u, g_storeNotices.size());
    EXPECT_EQ(STORE_NTF_CART_REPLACED, g_storeNotices[0].code);
    EXPECT_EQ(STORE_NTF_CART_REPLACED, g_storeNotices[1].code);
    EXPECT_EQ(STORE_NTF_CART_REGION_DONE, g_storeNotices[2].code);
    // A cart whose first line is of this region already stays as it is.
    g_storeNotices.clear();
    In([&] {
        cart_->Empty();
        cart_->Add(10);
        cart_->Add(8);
    });
    g_storeNotices.clear();
    In([&] { cart_->MapToRegion(); });
    EXPECT_EQ(8u, cart_->lines.data[1].product);
    EXPECT_TRUE(g_storeNotices.empty());
}

// A quantity is held to what the account may still buy.
TEST_F(StoreCartLines, QuantityIsHeldToTheRules) {
    Ready();
    g_account.mask1 = 1;
    In([&] {
        cart_->Add(61);
        cart_->SetQuantity(61, 9);
    });
    EXPECT_EQ(4u, cart_->QuantityOf(61));
    In([&] { cart_->SetQuantity(61, 0); });
    EXPECT_EQ(0u, cart_->QuantityOf(61));
    EXPECT_EQ(0u, cart_->IsReady());
}

// The catalogue sets the currency and offer state and fills the price tables by code: every
// product of an entry's code gets its prices.
TEST_F(StoreCartLines, CatalogueFillsPricesByCode) {
    g_server.currency = 2;
    g_server.offerState = 3;
    g_server.catalogue = {{1, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, {35, {4.95f, 0, 0, 0}, {}, {}}};
    Ready();
    EXPECT_EQ(2u, cart_->currency);
    EXPECT_EQ(3u, cart_->offerState);
    for (u32 p : {0u, 3u, 5u}) {
        float a[4];
        cart_->PriceA(p, a);
        EXPECT_EQ(3.0f, a[2]) << p;
        EXPECT_EQ(7.0f, StorePriceTableB()[p * 4 + 2]);
        EXPECT_EQ(12.0f, StorePriceTableC()[p * 4 + 3]);
    }
    EXPECT_EQ(4.95f, StorePriceTableA()[57 * 4]);
    EXPECT_EQ(0.0f, StorePriceTableA()[6 * 4 + 2]);
}

// In this build the offer switch offers no product: the catalogue page lists none and the
// start page's columns stay empty, while the banner still leads to a category.
TEST_F(StoreCartLines, TheOfferSwitchEmptiesTheCatalogue) {
    StoreSetOfferSwitch(nullptr);
    StartStoreUi();
    OpenToStart(8);  // the banner of bit 8 is product 61, in category 1
    HFrame start = Page(STORE_PAGE_START);
    ASSERT_NE(0u, start);
    u32 tiles = 0;
    In([&] {
        HFrame columns = FrGetChild(start, 2);
        for (u32 c = 0; c < 2; c++)
            if (HFrame column = FrGetChild(columns, c))
                if (HFrame list = FrGetChild(column, 1))
                    for (HFrame t = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); t;
                         t = FrGetRelative(list, FR_REL_NEXT_CREATED, t))
                        tiles++;
    });
    EXPECT_EQ(0u, tiles);
    Notify(FrGetChild(start, 0), 6);
    EXPECT_EQ(STORE_STATE_CATALOG_B, State());
    Frames(40);
    HFrame list = 0;
    In([&] {
        HFrame view = FrGetChild(FrGetChild(store_, STORE_PAGE_STORE), 0);
        list = view ? CtlViewGetContent(FrGetChild(view, 0)) : 0;
        tiles = 0;
        for (HFrame t = list ? FrGetRelative(list, FR_REL_FIRST_CREATED, 0) : 0; t;
             t = FrGetRelative(list, FR_REL_NEXT_CREATED, t))
            tiles++;
    });
    EXPECT_NE(0u, list);
    EXPECT_EQ(0u, tiles);
}

}  // namespace
}  // namespace storetest
