// The store in the interface's fuzz target with products to buy: the product table this build
// does not carry (every product numbered, in the catalogue category the store's lists give it,
// with the most of it that may be bought at once) and an offer switch that offers every
// product, so that the catalogue shows products and a cart can reach the checkout; and the
// seeds that walk the checkout to its ends.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FuzzGmSeeds.h"
#include "Gm/Store/StoreInt.h"

struct FuzzGmStoreTable {
    ConstStoreRec recs[STORE_PRODUCTS] = {};
    const ConstStoreRec* sorted[STORE_PRODUCTS] = {};
    ConstStoreGroup groups[2] = {};
    FuzzGmStoreTable() {
        // The catalogue's category 1 as the store's lists name it; the rest is category 0.
        static const u32 kCategory1[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77,
                                         78, 73, 71, 72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38,
                                         39, 40, 41, 42, 19, 50, 51, 52, 53, 57, 93, 94, 95, 96, 97, 98, 99};
        for (u32 p = 0; p < STORE_PRODUCTS; p++) {
            ConstStoreRec& r = recs[p];
            r.id = p;
            r.type = std::find(std::begin(kCategory1), std::end(kCategory1), p) != std::end(kCategory1) ? 1 : 0;
            r.pad[0] = p == 19 ? 26 : (p >= 58 && p <= 60) ? 250 : p == 61 ? 4 : (p >= 87 && p <= 89) ? 8 : 1;
        }
        u32 n = 0;
        for (u32 c = 0; c < 2; c++) {
            const u32 first = n;
            for (u32 p = 0; p < STORE_PRODUCTS; p++)
                if (recs[p].type == c) sorted[n++] = &recs[p];
            groups[c] = ConstStoreGroup{&sorted[first], &sorted[n - 1]};
        }
    }
};

inline const FuzzGmStoreTable& FuzzGmStoreProducts() {
    static const FuzzGmStoreTable table;
    return table;
}

// The store's layouts as the test service's content gives them (its pages have no place on the
// screen without them).
inline const char16_t kFuzzGmStoreForms[] =
    u"[Store-Base]\nDefSize=1024,768\nTopBar=0,0,1024,66,LTR\nLogo=0,0,320,66,LT\nNavBar=424,8,592,40,RT\n"
    u"Categories=0,40,500,60,LT\nStartPage=32,96,960,608,LTRB\nStore=0,100,1024,620,LTRB\n"
    u"Promo=112,100,800,568,LTRB\nWarning=0,744,1024,24,LRB\nBtnShopPrev=16,712,140,40,LB\n"
    u"BtnPrev=16,712,140,40,LB\nBtnCancel=16,712,140,40,LB\nBtnNext=868,712,140,40,RB\n"
    u"CheckoutNext=868,712,140,40,RB\nNewNext=868,712,140,40,RB\nLoginNext=868,712,140,40,RB\n"
    u"Checkout=32,80,960,620,LTRB\nConfirm=212,120,600,500,LTRB\nCreateLogin=212,90,600,600,LTRB\n"
    u"CreateNew=162,80,700,620,LTRB\nLinkExisting=262,100,500,560,LTRB\nPhonePayment=32,80,960,620,LTRB\n";

// Puts the table and the offer switch in place (once, at the target's start).
inline void FuzzGmStoreOffer() {
    static const StoreProductCalls calls = {
        [](u32 p) { return p < STORE_PRODUCTS ? &FuzzGmStoreProducts().recs[p] : nullptr; },
        []() -> u32 { return 2; },
        [](u32 g) { return g < 2 ? FuzzGmStoreProducts().groups[g] : ConstStoreGroup{}; },
    };
    StoreSetProductCalls(&calls);
    StoreSetOfferSwitch([](u32) -> u32 { return 1; });
}

// ---- the seeds: the store's checkout roads ----

// The store opened (op 0xB8, offer flags 0), its account linked (reply 55: result 0) and its
// catalogue (reply 56: currency 1, offer state 0) with prices of the products with the
// catalogue codes 1 (products 0-5), 3 (product 19) and 37 (product 61).
inline void FuzzGmStoreOpen(FuzzSeed& s, u32 flags) {
    s.B(0xB8);
    s.B(flags);
    s.StoreReply(0xBA, 0, {{0, 0}});
    s.Draw();
    const u32 codes[3] = {1, 3, 37};
    const float prices[3] = {39.99f, 9.99f, 29.99f};
    std::vector<std::pair<u32, u32>> w = {{0, 0}, {1, 1}, {2, 0}, {3, 3}};
    for (u32 e = 0; e < 3; e++) {
        w.push_back({4 + e, codes[e]});
        u32 bits;
        memcpy(&bits, &prices[e], 4);
        for (u32 c = 0; c < 4; c++) w.push_back({132 + c * 128 + e, bits});
    }
    s.StoreReply(0xBA, 1, w);
    s.Draw();
}

// A click as a hand makes it: the pointer over the frame a moment before (a button takes a
// press only with the pointer over it), then the press and the release.
inline void FuzzGmStorePress(FuzzSeed& s, u32 index) {
    s.B(0xB7);
    s.B(index);
    s.B(0x88);
    s.B(0xB6);
    s.B(2);
    s.Draw();
    s.Mouse(0, 0, index);
    for (u32 k = 0; k < 2; k++) {
        s.B(0xB6);
        s.B(20);
        s.Draw();
    }
}

// A quote of the card method, or of the bank method first (neither preselected), and the
// cart's sum in the first currency.
inline void FuzzGmStoreQuote(FuzzSeed& s, bool bankFirst) {
    u32 sum;
    const float price = 39.99f;
    memcpy(&sum, &price, 4);
    std::vector<std::pair<u32, u32>> w = {{0, 0}, {2, 1}, {4, sum}, {8, sum}, {9, bankFirst ? 2u : 1u}};
    const u32 methods[2] = {bankFirst ? 12u : 1u, 1};
    for (u32 k = 0; k < (bankFirst ? 2u : 1u); k++) {
        w.push_back({10 + k, methods[k]});
        w.push_back({26 + k, 0xFFFFFFFFu});
    }
    s.StoreReply(0xBA, 3, w);
    s.B(0xB6);
    s.B(10);
    s.Draw();
}

// From the start page to the checkout with a product: the start page's tile (the catalogue's
// second category), the category tabs' first category, the campaign product's tile (product
// 31, which an account without a campaign may buy), its details' button, and the navigation
// bar's checkout.
inline void FuzzGmStoreToCheckout(FuzzSeed& s) {
    FuzzGmStoreOpen(s, 8);
    s.B(0xB6);
    s.B(10);
    s.Draw();
    for (u32 index : {78u, 94u, 79u, 89u, 97u}) FuzzGmStorePress(s, index);
}

inline void FuzzGmStoreSeeds(std::vector<std::pair<std::string, FuzzSeed>>* out) {
    // The card: its fields and the billing address typed, the country list opened and an entry
    // taken, the purchase button, a purchase answer no request waits for, then the store
    // closed and opened again with the answers of the new store.
    FuzzSeed card;
    FuzzGmStoreToCheckout(card);
    FuzzGmStoreQuote(card, false);
    const std::pair<u32, const char*> typed[] = {{2, "Wren Ashwood"},   {3, "4111111111111111"}, {4, "123"},
                                                 {5, "1 Harbour Road"}, {7, "Lionsgate"},        {8, "10115"}};
    for (const auto& field : typed) card.Type(field.first, field.second, false);
    card.Mouse(0, 2, 6);
    card.B(0xB6);
    card.B(5);
    card.Draw();
    card.Mouse(0, 2, 7, 0xF8);
    card.Explore(6, 2);
    card.StoreReply(0xBA, 2, {{0, 0}, {2, 1}, {3, 1001}});
    card.B(0xB9);
    for (u32 k = 0; k < 3; k++) {
        card.B(0xB6);
        card.B(5);
        card.Draw();
    }
    FuzzGmStoreOpen(card, 0);
    card.Explore(4, 1);
    out->emplace_back("store-checkout", card);

    // The bank method first: its fields show; a quote for a cart since changed (the cart line's
    // quantity typed) comes, then a busy answer.
    FuzzSeed bank;
    FuzzGmStoreToCheckout(bank);
    FuzzGmStoreQuote(bank, true);
    bank.Type(1, "3", false);
    FuzzGmStoreQuote(bank, true);
    bank.StoreReply(0xBA, 3, {{0, 34}});
    bank.B(0xB6);
    bank.B(15);
    bank.Explore(6, 3);
    out->emplace_back("store-checkout-bank", bank);
}
