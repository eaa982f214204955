// The test service's answers to the in-game store on the authentication channel: the store
// opens for a logged-in account (its store account linked), the catalogue of a linked account
// or a guest holds a few products in the first currency, and the store's goodbye is noted.
// The store's other requests (quotes, payments, account links) are not offered.
#include <cstring>
#include <string>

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
    default: return false;
    }
}

}  // namespace dmservice
