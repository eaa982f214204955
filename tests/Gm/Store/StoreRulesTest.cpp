// The cart's purchase rules and price rules, the store's region and product codes and how
// prices are written: plain functions of the account, the product table and the cart.
#include <gtest/gtest.h>

#include "Gm/Store/StoreFixture.h"

namespace storetest {
namespace {

class StoreRules : public ::testing::Test {
protected:
    void SetUp() override {
        g_products = Products{};
        DefaultProducts();
        g_account = Account{};
        StoreSetProductCalls(&kTestProducts);
        StoreSetAccountCalls(&kTestAccount);
    }
    void TearDown() override {
        StoreSetProductCalls(nullptr);
        StoreSetAccountCalls(nullptr);
    }
    // A cart holding {product, quantity} lines (the rules read the lines only).
    void Fill(StoreCart& cart, std::initializer_list<std::pair<u32, u32>> lines) {
        for (auto& l : lines) cart.lines.Add(StoreCart::Line{l.first, l.second});
    }
};

// Product 19 (extra character slots) may be bought up to 26 at once less what the owned slots
// beyond two per campaign use: u = max(0, l - 2n), n the campaigns owned of bits 0-2 less one
// unless the second mask's bit 17 says otherwise; without any campaign it is refused (2).
TEST_F(StoreRules, CharacterSlotsCountOwnedCampaigns) {
    struct Case {
        u64 mask1, mask2;
        u32 slots;   // feature 1
        u32 inCart;  // quantity of 19 in the cart
        u32 most, refusal;
    } cases[] = {
        {0x3, 0, 0, 0, 26, 0},         // n = 1, u = 0
        {0x3, 0, 5, 0, 23, 0},         // u = 5 - 2
        {0x3, 1u << 17, 5, 0, 25, 0},  // n = 2, u = 1
        {0x7, 0, 9, 0, 21, 0},         // n = 2, u = 5
        {0x1, 0, 1, 0, 25, 0},         // n = 0, u = 1
        {0x1, 0, 0, 25, 26, 0},        // 25 in the cart leave room for one more
        {0x1, 0, 0, 26, 0, 1},         // the cart is full: refused as owned (1)
        {0x1, 0, 30, 0, 0, 1},         // more owned than the most
        {0, 0, 0, 0, 0, 2},            // no campaign at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask1) + " " + std::to_string(c.slots) + " " + std::to_string(c.inCart));
        g_account.mask1 = c.mask1;
        g_account.mask2 = c.mask2;
        g_account.features = {{1, c.slots}};
        StoreCart cart;
        if (c.inCart) Fill(cart, {{19, c.inCart}});
        EXPECT_EQ(c.most, cart.MaxAddable(19, 1));
        EXPECT_EQ(c.refusal, cart.AddRefusal(19));
    }
}

// Products 87 and 88 share one budget t = f118 + q87 + 3 (q88 + f119): 87 allows 8 - t while
// t < 9, 88 allows 2 while t < 3 and 1 while t < 6; 89 or feature 120 ends both.
TEST_F(StoreRules, ExpansionPacksShareOneBudget) {
    struct Case {
        u32 f118, f119, f120;
        u32 q87, q88, q89;
        u32 most87, most88;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 8, 2}, {1, 0, 0, 0, 0, 0, 7, 2}, {1, 1, 0, 0, 1, 0, 1, 0},
        {2, 0, 0, 0, 0, 0, 6, 2}, {0, 0, 0, 3, 0, 0, 5, 1}, {0, 1, 0, 0, 0, 0, 5, 1},
        {0, 2, 0, 0, 0, 0, 2, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0},
    };
    g_account.mask1 = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.f118) + " " + std::to_string(c.f119) + " " + std::to_string(c.q87) + " " +
                     std::to_string(c.q88));
        g_account.features = {{118, c.f118}, {119, c.f119}, {120, c.f120}};
        StoreCart cart;
        if (c.q87) Fill(cart, {{87, c.q87}});
        if (c.q88) Fill(cart, {{88, c.q88}});
        if (c.q89) Fill(cart, {{89, c.q89}});
        EXPECT_EQ(c.most87, cart.MaxAddable(87, 1));
        EXPECT_EQ(c.most88, cart.MaxAddable(88, 1));
    }
}

// Refusals by kind: owned or conflicting campaigns, the content packs that need campaign 0,
// the products that need a campaign, and the 128-item limit.
TEST_F(StoreRules, RefusalReasons) {
    struct Case {
        const char* what;
        u64 mask1;
        std::vector<std::pair<u32, u32>> cart;
        u32 product;
        u32 refusal;
    } cases[] = {
        {"campaign 0 offered", 0, {}, 0, 0},
        {"campaign 0 owned", 1, {}, 0, 1},
        {"campaign 0 beside its bundle", 0, {{63, 1}}, 0, 1},
        {"a second campaign-1 product", 0, {{8, 1}}, 7, 1},
        {"pack without campaign 0", 0, {}, 37, 3},
        {"pack with campaign 0", 1, {}, 37, 0},
        {"bonus without any campaign", 0, {}, 17, 2},
        {"bonus with a campaign in the cart", 0, {{8, 1}}, 17, 0},
        {"guild hall without a campaign", 0, {}, 58, 2},
        {"guild hall with one", 2, {}, 58, 0},
        {"skill pack 50 without its campaign", 0, {}, 50, 4},
        {"skill pack 50 with its campaign in the cart", 0, {{31, 1}}, 50, 0},
        {"skill pack 50 with product 54", 0, {{54, 1}}, 50, 0},
        {"no rule", 1, {}, 22, 1},
        {"128 items", 1, {{58, 128}}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_account.mask1 = c.mask1;
        StoreCart cart;
        for (auto& l : c.cart) cart.lines.Add(StoreCart::Line{l.first, l.second});
        EXPECT_EQ(c.refusal, cart.AddRefusal(c.product));
    }
}

// The undiscounted price beside a discounted one, by exact price and currency.
TEST_F(StoreRules, RegularPrices) {
    struct Case {
        u32 currency;
        float price, regular;
    } cases[] = {{0, 4.95f, 9.95f}, {1, 4.95f, 9.95f}, {1, 4.99f, 9.99f}, {0, 7.49f, 9.99f}, {2, 4.49f, 8.99f},
                 {2, 6.74f, 8.99f}, {3, 2.99f, 5.99f}, {3, 4.49f, 5.99f}, {2, 4.95f, 0},     {1, 4.49f, 0},
                 {3, 4.95f, 0},     {4, 4.95f, 0},     {1, 4.951f, 0}};
    for (const Case& c : cases) {
        StoreCart cart;
        cart.currency = c.currency;
        EXPECT_EQ(c.regular, cart.RegularPrice(c.price)) << c.currency << " " << c.price;
    }
}

// The store's region: 1 outside territory 2; there the text language picks it.
TEST_F(StoreRules, RegionOfTerritoryAndLanguage) {
    struct Case {
        i32 territory;
        u32 language, region;
    } cases[] = {{2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 0, 2}, {2, 6, 2}, {1, 2, 1}, {5, 3, 1}, {-1, 2, 1}};
    for (const Case& c : cases) {
        g_account.territory = c.territory;
        g_account.language = c.language;
        EXPECT_EQ(c.region, StoreRegion()) << c.territory << " " << c.language;
    }
}

TEST_F(StoreRules, ProductCodes) {
    struct Case {
        u32 product, code;
    } cases[] = {{0, 1},   {3, 1},   {6, 15},  {12, 2},  {19, 3},  {28, 12}, {29, 14},  {30, 22}, {57, 35},
                 {71, 50}, {72, 49}, {84, 58}, {96, 75}, {97, 74}, {99, 77}, {100, 31}, {120, 31}};
    for (const Case& c : cases) EXPECT_EQ(c.code, StoreProductCode(c.product)) << c.product;
}

// Prices: two decimals, a decimal comma in currency 2; each currency its text.
TEST_F(StoreRules, PriceTexts) {
    EXPECT_EQ("34889{7:'12,50'}", Describe(StorePriceText(2, 12.5f)));
    EXPECT_EQ("34891{7:'12.50'}", Describe(StorePriceText(3, 12.5f)));
    EXPECT_EQ("33142{7:'12.50'}", Describe(StorePriceText(1, 12.5f)));
    EXPECT_EQ("33142{7:'0.99'}", Describe(StorePriceText(0, 0.99f)));
    StorePriceRecord r{{0, 9.95f, 8.99f, 5.99f}, 0, 0};
    EXPECT_EQ("34889{7:'8,99'}+2+34891{7:'5.99'}", Describe(StorePriceRecordText(&r)));
    r.currency = 1;
    r.secondPrice = 20.0f;
    EXPECT_EQ("78936{10:33142{7:'20.00'},11:33142{7:'9.95'}}", Describe(StorePriceRecordText(&r)));
    r.secondPrice = 0;
    EXPECT_EQ("33142{7:'9.95'}", Describe(StorePriceRecordText(&r)));
}

}  // namespace
}  // namespace storetest
