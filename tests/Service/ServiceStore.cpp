// The test service's answers to the in-game store on the authentication channel: the store
// opens for a logged-in account (its store account linked), the catalogue of a linked account
// or a guest holds a few products in the first currency, and the store's goodbye is noted.
// With --store served the store sells them: a quote of a cart of its products is their sum
// with one card method to pay by, and a purchase by card of such a cart goes through. The
// store's other requests (account links and creation, phone payments) are not offered. The
// store's own pictures are plain colours.
#include <cstdio>
#include <cstring>
#include <string>

#include "Av/CpsContentWriter.h"
#include "Service/Service.h"

namespace dmservice {

using gctest::Message;
using gctest::Peer;
using gctest::V;

namespace {

std::string PriceBlock(float price) {
    std::string b;
    for (int c = 0; c < 4; c++) {
        uint32_t bits;
        memcpy(&bits, &price, 4);
        for (int k = 0; k < 4; k++) b += (char)(bits >> (8 * k));
    }
    return b;
}

// The catalogue: {catalogue code, price} of a campaign, extra character slots and a bundle.
struct CatalogueEntry {
    uint32_t code;
    float price;
};
const CatalogueEntry kCatalogue[] = {{1, 39.99f}, {3, 9.99f}, {37, 29.99f}};

// The card method the quote offers (plain: none preselected).
constexpr uint32_t kCardMethod = 1;
// The first order number; each purchase takes the next.
constexpr uint32_t kFirstOrder = 1001;

uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// The sum of a cart's lines (counted lists of codes and quantities, as the quote and the
// purchase carry them), false when a line is no product of the catalogue or the lists differ.
bool CartSum(const std::string& codes, const std::string& quantities, float* sum, uint32_t* lines) {
    if (codes.size() != quantities.size() || codes.size() % 4 || codes.empty()) return false;
    *sum = 0;
    *lines = (uint32_t)(codes.size() / 4);
    for (size_t at = 0; at < codes.size(); at += 4) {
        uint32_t code, quantity;
        memcpy(&code, codes.data() + at, 4);
        memcpy(&quantity, quantities.data() + at, 4);
        const CatalogueEntry* entry = nullptr;
        for (const CatalogueEntry& e : kCatalogue)
            if (e.code == code) entry = &e;
        if (!entry || quantity == 0 || quantity > 250) return false;
        *sum += entry->price * (float)quantity;
    }
    return true;
}

std::string Field(const Message& m, size_t i) { return i < m.v.size() ? m.v[i].bytes : std::string(); }

}  // namespace

std::u16string StoreForms() {
    return u"[Store-Base]\nDefSize=1024,768\nTopBar=0,0,1024,66,LTR\nLogo=0,0,320,66,LT\nNavBar=424,8,592,40,RT\n"
           u"Categories=0,40,500,60,LT\nStartPage=32,96,960,608,LTRB\nStore=0,100,1024,620,LTRB\n"
           u"Promo=112,100,800,568,LTRB\nWarning=0,744,1024,24,LRB\nBtnShopPrev=16,712,140,40,LB\n"
           u"BtnPrev=16,712,140,40,LB\nBtnCancel=16,712,140,40,LB\nBtnNext=868,712,140,40,RB\n"
           u"CheckoutNext=868,712,140,40,RB\nNewNext=868,712,140,40,RB\nLoginNext=868,712,140,40,RB\n"
           u"Checkout=32,80,960,620,LTRB\nConfirm=212,120,600,500,LTRB\nCreateLogin=212,90,600,600,LTRB\n"
           u"CreateNew=162,80,700,620,LTRB\nLinkExisting=262,100,500,560,LTRB\nPhonePayment=32,80,960,620,LTRB\n";
}

bool Service::OnStore(Peer& p, const Message& m, bool loggedIn) {
    const uint32_t serial = m.v.empty() ? 0 : (uint32_t)m.v[0].n;
    switch (m.id) {
    case 29:
        Note("auth: store open (context " + std::to_string(m.v.size() > 1 ? m.v[1].n : 0) + ")");
        p.Send(3, {serial, loggedIn ? kResultOk : kResultLoginRefused});
        return true;
    case 39:
    case 48:
        Note(std::string("auth: store catalogue (") + (m.id == 39 ? "linked" : "guest") + ", " +
             std::to_string(sizeof kCatalogue / sizeof kCatalogue[0]) + " entries)");
        for (const CatalogueEntry& e : kCatalogue)
            p.Send(35, {serial, e.code, V::Bytes(PriceBlock(e.price)), V::Bytes(PriceBlock(0)), V::Bytes(PriceBlock(0)),
                        u""});
        // The end: offer state 0, currency 1.
        p.Send(29, {serial, 0, 1});
        return true;
    case 45:
        Note("auth: store closed");
        p.Send(3, {serial, kResultOk});
        return true;
    case 43: {
        // A quote: the cart's sum as the first and the last of the totals' amounts, in the
        // catalogue's currency, and the card method.
        if (!options_.store) return false;
        float sum = 0;
        uint32_t lines = 0;
        if (!loggedIn || !CartSum(Field(m, 1), Field(m, 2), &sum, &lines)) {
            Note("auth: store quote refused");
            p.Send(3, {serial, kResultNotOffered});
            return true;
        }
        char text[32];
        snprintf(text, sizeof text, "%.2f", sum);
        Note("auth: store quote (" + std::to_string(lines) + " lines, " + text + ")");
        p.Send(30, {serial, 0, 0, 1, Bits(sum), 0, 0, 0, Bits(sum)});
        p.Send(31, {serial, V::Bytes(Le32s({0xFFFFFFFFu})), V::Bytes(Le32s({kCardMethod}))});
        p.Send(3, {serial, kResultOk});
        return true;
    }
    case 54: {
        // A purchase by card: the order number, the currency, and the sum as the amounts shown
        // and the amount paid (the back end words it negated).
        if (!options_.store) return false;
        float sum = 0;
        uint32_t lines = 0;
        const uint32_t method = FieldWord(m, 2);
        const std::u16string cardEnds = m.v.size() > 7 ? m.v[7].text : u"";
        if (!loggedIn || method != kCardMethod || cardEnds.empty() ||
            !CartSum(Field(m, 20), Field(m, 21), &sum, &lines)) {
            Note("auth: store purchase refused (method " + std::to_string(method) + ", card ending '" +
                 Narrow(cardEnds) + "')");
            p.Send(3, {serial, kResultNotOffered});
            return true;
        }
        const uint32_t order = kFirstOrder + storeOrders_++;
        char text[32];
        snprintf(text, sizeof text, "%.2f", sum);
        Note("auth: store purchase (order " + std::to_string(order) + ", " + std::to_string(lines) + " lines, " + text +
             ", card ending " + Narrow(cardEnds) + ")");
        p.Send(30, {serial, 0, order, 1, Bits(sum), 0, Bits(-sum), 0, Bits(sum)});
        p.Send(3, {serial, kResultOk});
        return true;
    }
    default: return false;
    }
}

void AddStoreArt(std::vector<ContentFile>& out) {
    auto plain = [&](uint32_t id, uint32_t w, uint32_t h, uint32_t colour) {
        const std::vector<u8> dds = CpsTestDds(w, h, [=](uint32_t, uint32_t) { return colour; });
        out.push_back({id, id, std::string(dds.begin(), dds.end()), {}});
    };
    plain(kStoreTopBarFileId, 256, 8, kStoreTopBarColour);
    plain(kStoreHeadingFileId, 32, 32, kStoreHeadingColour);
    for (uint32_t i = 0; i < 2; i++) {
        plain(kStoreTileFrameFileIds[i], 64, 64, kStoreTileFrameColours[i]);
        plain(kStorePanelFileIds[i], 128, 128, kStorePanelColours[i]);
    }
    plain(kStoreDetailTileFileId, 128, 128, kStoreDetailTileColour);
    plain(kStoreLogoFileId, 512, 128, kStoreLogoColour);
    plain(kStorePromoFileId, 256, 64, kStorePromoColour);
}

}  // namespace dmservice
