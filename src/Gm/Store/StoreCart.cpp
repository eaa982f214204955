// The shopping cart: what the player is about to buy, the prices the catalogue sent, and the
// rules that decide how many of a product the account may still buy. Every change is
// announced with a store notice so that the pages and the controller refresh themselves.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Gm/Store/StoreInt.h"

namespace {

// Passed with the line number to each EdAssertFail call in this file.
const char kCartSrc[] = "StoreShopCart.cpp";

// Four floats per product, one per currency, so currency c of product p sits at p * 4 + c. The
// tables belong to the file and not to a cart, so every cart reads the same prices. TakeCatalogue
// zeroes them first, which makes 0 mean that no price came.
float g_priceA[STORE_PRODUCTS * 4];
float g_priceB[STORE_PRODUCTS * 4];
float g_priceC[STORE_PRODUCTS * 4];

// Null until StoreSetOfferSwitch is called. Until then IsOffered answers 0 for every product, and
// with it IsAvailable and HasPhonePrice.
u32 (*g_offered)(u32 product) = nullptr;

// The campaign products in the order the featured campaign is looked for.
const u32 kCampaignProducts[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
// The products checked again after every removal.
const u32 kRecheckProducts[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72,
                                70, 68, 69, 61, 58, 59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};

// The purchase rule of a product: conflict bits, content bits of the second mask's low and
// high words, and the account feature it counts.
struct Rule {
    // 0 in a row that Set never touched, such as 20 to 26, 30 or 84 to 86. MaxAddable answers 0
    // for those products before it looks at another field.
    u8 has;
    // Bits 1, 2 and 4 stand for the cart groups 2, 4 and 8 of CartHasGroup and are also tested
    // against the low bits of the first account mask.
    u8 conflict;
    u32 content;
    u32 content2;
    // Does two jobs in MaxAddable: it names the account count to read and picks the case of the
    // final switch. 0 means that no feature is counted.
    u32 feature;
};

struct RuleTable {
    Rule rows[STORE_PRODUCTS] = {};
    // Replaces the whole row and doesn't check p, which must be below STORE_PRODUCTS.
    void Set(u32 p, u32 conflict, u32 content, u32 content2, u32 feature) {
        rows[p] = Rule{1, (u8)conflict, content, content2, feature};
    }
    RuleTable() {
        for (u32 p = 0; p <= 6; p++) Set(p, 1, 0, 0, 0);
        for (u32 p = 7; p <= 13; p++) Set(p, 2, 0, 0, 0);
        Set(14, 4, 0, 0, 0);
        Set(15, 4, 0, 0, 0);
        Set(16, 0, 0x10000, 0, 0);
        Set(17, 0, 0x20000, 0, 0);
        Set(18, 1, 0x20000, 0, 0);
        Set(19, 0, 0, 0, 1);
        Set(27, 0, 0, 0, 15);
        Set(28, 0, 0, 0, 17);
        Set(29, 0, 0, 0, 18);
        for (u32 p = 31; p <= 36; p++) Set(p, 1, 0x3F80, 0, 0);
        for (u32 p = 43; p <= 48; p++) Set(p, 1, 0x3F80, 0, 0);
        for (u32 p = 37; p <= 42; p++) Set(p, 0, 0x3F80, 0, 0);
        // Consecutive features for consecutive products: 49 gets 28, 51 gets 30 and 53 gets 32.
        // MaxAddable and RuleRefusal do arithmetic on this run, so its order matters.
        for (u32 p = 49; p <= 53; p++) Set(p, 0, 0, 0, 28 + (p - 49));
        Set(54, 0, 0, 0, 88);
        Set(55, 0, 0, 0, 33);
        Set(56, 0, 0, 2, 0);
        Set(57, 0, 0, 0, 87);
        const u32 f58[5] = {91, 92, 89, 90, 93};
        for (u32 i = 0; i < 5; i++) Set(58 + i, 0, 0, 0, f58[i]);
        Set(63, 7, 0, 0, 0);
        // 64, 65 and 66 each conflict with one campaign bit, while 67 carries 7 and so conflicts
        // with all three.
        const u32 c64[4] = {1, 2, 4, 7};
        for (u32 i = 0; i < 4; i++) Set(64 + i, c64[i], 0x20000, 0, 0);
        const u32 f68[6] = {98, 99, 101, 102, 103, 104};
        for (u32 i = 0; i < 6; i++) Set(68 + i, 0, 0, 0, f68[i]);
        for (u32 i = 0; i < 6; i++) Set(74 + i, 0, 0, 0, 105 + i);
        const u32 f80[4] = {112, 114, 115, 117};
        for (u32 i = 0; i < 4; i++) Set(80 + i, 0, 0, 0, f80[i]);
        for (u32 i = 0; i < 9; i++) Set(87 + i, 0, 0, 0, 118 + i);
        for (u32 i = 0; i < 4; i++) Set(96 + i, 0, 0, 0, 129 + i);
    }
};
const RuleTable kRules;

bool IsCampaignProduct(u32 p) { return (p >= 7 && p <= 12) || p == 14 || (p >= 31 && p <= 36); }

// Looks at the three lowest bits only: 0b1101 gives 2, because bit 3 is not counted.
u32 PopCount3(u64 v) { return (u32)(v & 1) + (u32)(v >> 1 & 1) + (u32)(v >> 2 & 1); }

// Keeps a negative remainder from wrapping when it is cast to u32: a maximum of 1 with 3 in the
// cart is -2 and becomes 0, not 4294967294.
i32 Clamp(i32 v) { return v < 0 ? 0 : v; }

}  // namespace

float* StorePriceTableA() { return g_priceA; }
float* StorePriceTableB() { return g_priceB; }
float* StorePriceTableC() { return g_priceC; }

void StoreSetOfferSwitch(u32 (*offered)(u32 product)) { g_offered = offered; }

// The notice's handler writes the cart through the out pointer before the call returns. If none
// does, the result is null, so callers have to test it.
StoreCart* StoreGetCart() {
    StoreCart* cart = nullptr;
    FrPostNotice(STORE_NTF_GET_CART, nullptr, &cart);
    return cart;
}

StoreCart::StoreCart() { lines.growStep = 32; }
StoreCart::~StoreCart() = default;

// The index holds only until the lines change, since removing a line may move the others.
i32 StoreCart::IndexOf(u32 product) const {
    for (u32 i = 0; i < lines.count; i++)
        if (lines.data[i].product == product) return (i32)i;
    return -1;
}

u32 StoreCart::QuantityOf(u32 product) const {
    i32 i = IndexOf(product);
    return i < 0 ? 0 : lines.data[i].quantity;
}

u32 StoreCart::TotalItems() const {
    u32 n = 0;
    for (u32 i = 0; i < lines.count; i++) n += lines.data[i].quantity;
    return n;
}

// An empty cart is not ready, and neither is one with a line of quantity 0. SetQuantity can leave
// such a line when the rules allow none.
u32 StoreCart::IsReady() const {
    if (!lines.count) return 0;
    for (u32 i = 0; i < lines.count; i++)
        if (!lines.data[i].quantity) return 0;
    return 1;
}

// Follows the order of kCampaignProducts and not that of the cart. With 8 and 14 in the cart the
// answer is 14, or 8 when 14 is skipped. Passing -1 skips nothing, and a result of -1 means that
// none was found.
i32 StoreCart::FirstCampaignInCart(i32 skip) const {
    for (u32 c : kCampaignProducts)
        if ((i32)c != skip && Has(c)) return (i32)c;
    return -1;
}

// Consults no purchase rule; whether the product may be added is what AddRefusal answers.
void StoreCart::Add(u32 product) {
    if (product >= STORE_PRODUCTS) return;
    i32 i = IndexOf(product);
    if (i >= 0) {
        // The increment happens inside the initialiser, so the notice already carries the new
        // quantity.
        StoreCartQuantity q{product, ++lines.data[i].quantity};
        FrPostNotice(STORE_NTF_CART_QUANTITY, &q, nullptr);
        return;
    }
    // The line must be in place before the featured campaign is worked out, because
    // FirstCampaignInCart searches the cart.
    lines.Add(Line{product, 1});
    if (IsCampaignProduct(product)) {
        // 100 stands for no featured campaign. Once there is one, the order of kCampaignProducts
        // decides: with 7 featured, adding 14 makes 14 the featured one, while adding 9 leaves 7.
        if (featuredCampaign == 100) featuredCampaign = (i32)product;
        else featuredCampaign = FirstCampaignInCart(-1);
    }
    // The product number itself travels in the pointer argument, so a handler must cast it back
    // and never dereference it.
    FrPostNotice(STORE_NTF_CART_ADDED, (void*)(uintptr_t)product, nullptr);
}

void StoreCart::SetQuantity(u32 product, u32 n) {
    i32 i = IndexOf(product);
    if (i < 0) EdAssertFail("line", kCartSrc, ED_LINE(1885));
    // The cart isn't counted because n replaces the line's quantity instead of adding to it. If
    // product 0 has a maximum of 5 and 3 are in the cart, the limit has to be 5; counting the cart
    // would give 2.
    u32 most = MaxAddable(product, 0);
    // The limit can be 0. The line then stays in the cart with quantity 0 and has to be removed
    // separately.
    lines.data[i].quantity = n < most ? n : most;
    StoreCartQuantity q{product, lines.data[i].quantity};
    FrPostNotice(STORE_NTF_CART_QUANTITY, &q, nullptr);
}

void StoreCart::RemoveLine(u32 product) {
    i32 i = IndexOf(product);
    if (i < 0) EdAssertFail("line", kCartSrc, ED_LINE(1770));
    lines.RemoveAt((u32)i);
    // The line is already gone here, so the search can't choose the removed product again. The
    // notice goes out last, when both the lines and the featured campaign are up to date.
    if (featuredCampaign == (i32)product) {
        i32 next = FirstCampaignInCart(-1);
        featuredCampaign = next < 0 ? 100 : next;
    }
    FrPostNotice(STORE_NTF_CART_REMOVED, (void*)(uintptr_t)product, nullptr);
}

void StoreCart::Remove(u32 product) {
    RemoveLine(product);
    // Products whose rules leaned on the removed one go with it; the cart's size limit is for
    // additions only.
    for (u32 p : kRecheckProducts) {
        // Tested afresh at every step, since a nested Remove may already have taken the product
        // out.
        if (!Has(p)) continue;
        u32 r = RuleRefusal(p);
        // 0 and 1 keep the line; the other codes say that something the product needs is missing.
        // With 7 and 68 in the cart and no campaign on the account, removing 7 makes 68 answer 2,
        // so it goes too. The recursion ends because each call takes one line out.
        if (r != 0 && r != 1) Remove(p);
    }
}

void StoreCart::Empty() {
    // Handlers run while the lines are still there and must not change them, or the loop would
    // skip entries.
    for (u32 i = 0; i < lines.count; i++)
        FrPostNotice(STORE_NTF_CART_REMOVED, (void*)(uintptr_t)lines.data[i].product, nullptr);
    lines.Truncate(0);
    // After the notices for the single products, -1 tells the listeners that the whole cart was
    // emptied.
    FrPostNotice(STORE_NTF_CART_REMOVED, (void*)(intptr_t)-1, nullptr);
    if (featuredCampaign != 100) {
        featuredCampaign = 100;
        // State 2 is the one in which IsOfferActive grants the offer to the featured campaign
        // itself. A paid purchase keeps the state as it was.
        if (!paidPurchase) offerState = 2;
    }
}

void StoreCart::SetPaymentChoice(u32 product) {
    phoneProduct = product;
    FrPostNotice(STORE_NTF_PAY_BY_PHONE, (void*)(uintptr_t)product, nullptr);
}

u32 StoreCart::TakeCatalogue(const GcCatalogueResult* reply) {
    // Tested before anything is written, so a refused reply leaves the old prices, currency and
    // offer state as they were. The currency later indexes four columns and the count bounds the
    // loop over the reply's arrays.
    if (reply->valueB > 3 || reply->valueA > 3 || reply->count > GC_STORE_CATALOGUE_MAX) {
        LogPrintf(2, "Store: catalogue refused (currency %u, offer state %u, %u entries)", reply->valueB, reply->valueA,
                  reply->count);
        return 0;
    }
    currency = reply->valueB;
    // A product that this reply doesn't list must not keep a price from an earlier one.
    memset(g_priceA, 0, sizeof g_priceA);
    memset(g_priceB, 0, sizeof g_priceB);
    memset(g_priceC, 0, sizeof g_priceC);
    float* tables[3] = {g_priceA, g_priceB, g_priceC};
    for (u32 e = 0; e < reply->count; e++)
        for (u32 p = 0; p < STORE_PRODUCTS; p++) {
            // The search goes on after a match because several products can share one code, as the
            // regional twins in MapToRegion do, and each of them needs the price.
            if (StoreProductCode(p) != reply->values[e]) continue;
            // The reply is laid out by table, currency and entry, the tables here by product and
            // currency. Entry 2 in currency 1 for product 10 lands at index 41. The four bytes are
            // copied as they are, without a numeric conversion.
            for (u32 t = 0; t < 3; t++)
                for (u32 c = 0; c < 4; c++) memcpy(&tables[t][p * 4 + c], &reply->blocks[t][c][e], 4);
        }
    offerState = reply->valueA;
    return 1;
}

void StoreCart::NotePurchase(const StorePurchaseReply* reply) {
    float amount;
    // The sixth word holds the bits of a float, so it is copied and not cast, which would convert
    // the integer's value.
    memcpy(&amount, &reply->words[5], 4);
    if (amount > 0) paidPurchase = 1;
}

// Swaps each line that belongs to another region for the product with the same code in the same
// category that is sold here.
void StoreCart::MapToRegion() {
    const u32 region = StoreRegion();
    // Only the first line is looked at: if it belongs to the current region, the cart counts as
    // mapped and no notice is sent.
    if (lines.count && StoreProductRegion(lines.data[0].product) == region) return;
    Array<u32> range;
    for (u32 i = 0; i < lines.count; i++) {
        const u32 old = lines.data[i].product, r = StoreProductRegion(old);
        // Region 0 marks a product that is sold in every region and needs no twin.
        if (r == 0 || r == region) continue;
        StoreCategoryProducts(StoreProductCategory(old), &range);
        for (u32 k = 0; k < range.count; k++) {
            const u32 twin = range.data[k], tr = StoreProductRegion(twin);
            if (twin == old || StoreProductCode(twin) != StoreProductCode(old) || (tr != 0 && tr != region)) continue;
            // A second line for the same product would be out of reach, since IndexOf stops at the
            // first. The old line stays as it is in that case.
            if (Has(twin)) break;
            // Changing the product in place keeps the line's position and quantity.
            lines.data[i].product = twin;
            if (featuredCampaign == (i32)old) featuredCampaign = (i32)twin;
            StoreCartReplaced rep{old, twin};
            FrPostNotice(STORE_NTF_CART_REPLACED, &rep, nullptr);
            break;
        }
    }
    // Also sent when the cart is empty or when no line found a twin.
    FrPostNotice(STORE_NTF_CART_REGION_DONE, nullptr, nullptr);
}

u32 StoreCart::IsOffered(u32 product) const { return g_offered && product < STORE_PRODUCTS ? g_offered(product) : 0; }

u32 StoreCart::IsAvailable(u32 product) const {
    if (!IsOffered(product)) return 0;
    u32 r = StoreProductRegion(product);
    return r == 0 || r == StoreRegion() ? 1 : 0;
}

u32 StoreCart::HasPhonePrice(u32 product) const {
    // IsOffered comes first because it also rejects product numbers out of range, which must
    // happen before the table is indexed.
    return IsOffered(product) && currency < 4 && g_priceC[product * 4 + currency] > 0 ? 1 : 0;
}

// The phone purchase goes through the offer switch and is offered for no product.
u32 StoreCart::CanPayByPhone(u32 product) const {
    (void)IsOffered(product);
    return 0;
}

// Fills all four currencies, with zeros for a product number out of range.
void StoreCart::PriceA(u32 product, float out[4]) const {
    for (u32 c = 0; c < 4; c++) out[c] = product < STORE_PRODUCTS ? g_priceA[product * 4 + c] : 0;
}

void StoreCart::HalfPriceA(u32 product, float out[4]) const {
    PriceA(product, out);
    for (u32 c = 0; c < 4; c++) out[c] *= 0.5f;
}

// Finds the full price behind a reduced one by exact comparison, which works only when the price
// has the very bits of the literal. 4.99 and 7.49 are about half and three quarters of 9.99. The
// currency has to be known: 4.49 leads to 8.99 in currency 2 but to 5.99 in currency 3. 0 means
// that no full price is known.
float StoreCart::RegularPrice(float price) const {
    switch (currency) {
    case 0:
    case 1:
        if (price == 4.95f) return 9.95f;
        if (price == 4.99f || price == 7.49f) return 9.99f;
        return 0;
    case 2:
        if (price == 4.49f || price == 6.74f) return 8.99f;
        return 0;
    case 3:
        if (price == 2.99f || price == 4.49f) return 5.99f;
        return 0;
    default: return 0;
    }
}

u32 StoreCart::IsOfferActive(u32 product, u32 strict) const {
    if (IsCampaignProduct(product)) {
        // This flag puts every campaign product on offer, whatever strict, the offer state or the
        // cart say.
        if (offerFlags & 16) return 1;
        if (!(offerFlags & 4)) return 0;
        if (!strict) return 1;
        // In state 2 the featured campaign itself gets the offer, or any campaign while none is
        // featured.
        if (offerState == 2) return product == (u32)featuredCampaign || featuredCampaign == 100 ? 1 : 0;
        // In the other states the featured campaign is excluded and the offer goes to the next
        // one. With 14 featured and 14, 7 and 8 in the cart only 7 qualifies; with 14 alone every
        // other campaign product does.
        if ((i32)product == featuredCampaign) return 0;
        i32 first = FirstCampaignInCart(featuredCampaign);
        if (first >= 0) return (u32)first == product ? 1 : 0;
        return featuredCampaign != 100 ? 1 : 0;
    }
    // Outside the campaigns one or two flags decide; strict and the offer state play no part.
    switch (product) {
    case 17:
    case 63: return offerFlags & 16 ? 1 : 0;
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 87: return offerFlags & 2048 ? 1 : 0;
    case 61: return offerFlags & (8 | 8192) ? 1 : 0;
    case 19: return offerFlags & 8192 ? 1 : 0;
    case 70:
    case 79:
    case 98: return offerFlags & 4096 ? 1 : 0;
    default: return 0;
    }
}

// The argument is a set of bits, and one product from one of the named groups is enough. -1 has
// all bits set and so asks for all four groups. The lists overlap: 67 is in each, 63 in all but
// 16.
u32 StoreCart::CartHasGroup(i32 groups) const {
    static const u32 k2[] = {31, 32, 33, 34, 35, 36, 63, 18, 64, 67};
    static const u32 k4[] = {7, 8, 9, 10, 11, 12, 63, 65, 67};
    static const u32 k8[] = {14, 63, 66, 67};
    static const u32 k16[] = {17, 18, 64, 65, 66, 67};
    const u32 g = (u32)groups;
    if (g & 2)
        for (u32 p : k2)
            if (Has(p)) return 1;
    if (g & 4)
        for (u32 p : k4)
            if (Has(p)) return 1;
    if (g & 8)
        for (u32 p : k8)
            if (Has(p)) return 1;
    if (g & 16)
        for (u32 p : k16)
            if (Has(p)) return 1;
    return 0;
}

// With countCart 0 the cart's own quantity of the product is left out, which gives the limit for
// the line as a whole. The tests run in a fixed order and the first that applies answers, so
// moving one changes results.
u32 StoreCart::MaxAddable(u32 product, u32 countCart) const {
    if (product >= STORE_PRODUCTS || !kRules.rows[product].has) return 0;
    const Rule& rule = kRules.rows[product];
    const u64 m1 = StoreAccountMask1(), m2 = StoreAccountMask2();
    const u32 lo2 = (u32)m2, hi2 = (u32)(m2 >> 32);
    // d takes in the three bits of e and the three above them, so d can be nonzero while e is 0.
    const u32 d = (u32)(m1 & 0x3F), e = (u32)(m1 & 7);
    const i32 maxQ = (i32)StoreProductMaxQuantity(product);
    const i32 r = countCart ? (i32)QuantityOf(product) : 0;
    auto feat = [](u32 id) { return (i32)StoreAccountFeature(id); };
    // Wider than noCampaignE below: it also accepts bits 3 to 5 of the account and the products of
    // group 16.
    const bool campaign = d != 0 || CartHasGroup(-1);
    const i32 l = (i32)(rule.feature ? feat(rule.feature) : 0);
    // For products held at most once: none on the account, none in the counted cart, and the extra
    // condition met.
    auto once = [&](bool extra) -> u32 { return l == 0 && r == 0 && extra ? 1 : 0; };

    // 2. The bundles of every campaign.
    if (product == 63 || product == 67) {
        // One owned campaign still allows these two, a second doesn't: bits 001 pass and 011 are
        // refused. This has to come before the conflict test, where their conflict value 7 would
        // refuse 001 as well.
        if (PopCount3(m1) > 1 || CartHasGroup(2 | 4 | 8)) return 0;
        return (u32)Clamp(maxQ - r);
    }
    // 3. A campaign in the cart, or owned, that the product conflicts with.
    if (((rule.conflict & 1) && CartHasGroup(2)) || ((rule.conflict & 2) && CartHasGroup(4)) ||
        ((rule.conflict & 4) && CartHasGroup(8)) || (rule.conflict & d))
        return 0;
    // 4.
    if (product == 57) {
        // Needs something on the account already; a campaign in the cart doesn't help here but
        // refuses it.
        if (d == 0 || feat(87) || CartHasGroup(2 | 4 | 8 | 16)) return 0;
        return (u32)Clamp(maxQ - r);
    }
    if (product >= 64 && product <= 66) {
        static const i32 kGroup[3] = {2, 4, 8};
        if (Has(17) || CartHasGroup(kGroup[product - 64])) return 0;
        return (u32)Clamp(maxQ - r);
    }
    // Leaves before the test for owned content. 43 to 48 carry the same conflict and content bits
    // but do go through that test.
    if (product >= 31 && product <= 36) return (u32)Clamp(maxQ - r);
    // 5. Content already owned.
    if ((rule.content & lo2 & 0x33F80) || (rule.content2 & hi2 & 3)) return 0;
    const bool noCampaignE = e == 0 && !CartHasGroup(2 | 4 | 8);
    // 18 and 64 to 67 carry the same content bit 0x20000 as 17, so it isn't sold next to them.
    if (product == 17 && (Has(18) || Has(64) || Has(65) || Has(66) || Has(67) || noCampaignE)) return 0;
    if (product == 18 && (Has(17) || CartHasGroup(2))) return 0;
    if (product == 56 && noCampaignE) return 0;
    // 7. The content packs.
    if (rule.content & 0x3F80) {
        // Without a conflict bit, as for 37 to 42, the account must own campaign bit 0. The
        // others, 43 to 48, are refused while 18 is in the cart.
        if (!rule.conflict) {
            if (!(m1 & 1)) return 0;
        } else if (Has(18)) {
            return 0;
        }
        return (u32)Clamp(maxQ - r);
    }
    // 6. By account feature.
    auto f = [&](u32 id) { return feat(id) != 0; };
    auto in = [&](u32 p) { return Has(p) != 0; };
    // "as 102": allowed when the bundle (feature, product) is neither owned nor in the cart.
    auto part = [&](u32 bundleFeat, u32 bundleProduct) -> u32 {
        if (!campaign) return 0;
        return once(!f(bundleFeat) && !in(bundleProduct));
    };
    // "as 104": the bundle of two parts.
    auto bundle = [&](u32 featA, u32 prodA, u32 featB, u32 prodB) -> u32 {
        if (!campaign || f(featA) || in(prodA)) return 0;
        return once(!f(featB) && !in(prodB));
    };
    // "as 101": the bundle of a set with an older edition (featOld, prodOld) that needs the
    // newer one's first part (featFirst, prodFirst).
    auto edition = [&](u32 featNew, u32 prodNew, u32 featFirst, u32 prodFirst) -> u32 {
        if (!campaign || f(132) || in(99)) return 0;
        if (f(featNew) || in(prodNew)) return once(!f(featFirst) && !in(prodFirst));
        return once(true);
    };
    // The cases are feature numbers and not products: product 70, for example, arrives here as
    // 101.
    switch (rule.feature) {
    case 1: {
        if (!campaign) return 0;
        // Two units are deducted for each owned campaign, with one campaign left out unless bit 17
        // is set. With two campaigns, the bit clear and a count of 5, n is 1 and u is 3.
        i32 n = (i32)PopCount3(m1) - ((lo2 >> 17) & 1 ? 0 : 1);
        if (n < 0) n = 0;
        i32 u = Clamp(l - 2 * n);
        // The cart decides only whether the answer is 0; otherwise it is the limit for the whole
        // line. RuleRefusal, which counts the cart, tests just for more than 0.
        return r + u < maxQ ? (u32)(maxQ - u) : 0;
    }
    case 15:
    case 17:
    case 18: return once(true);
    case 88:
        // Refused once all four places are covered, the first three by either of two features.
        if ((f(15) || f(29)) && (f(17) || f(30)) && (f(18) || f(31)) && f(32)) return 0;
        return once(true);
    case 28:
        if (f(15) || f(17) || f(18)) return 0;
        [[fallthrough]];
    case 33:
        if (d == 0 && !(CartHasGroup(-1) || in(54))) return 0;
        return once(true);
    case 29:
    case 30:
    case 31: {
        // Feature 30 gives k = 1: feature 17 refuses it, and it needs account bit 4, group 4 in
        // the cart, or product 54.
        const u32 k = rule.feature - 29;
        static const u32 kOwned[3] = {15, 17, 18};
        static const i32 kGroup[3] = {2, 4, 8};
        if (f(kOwned[k])) return 0;
        if (!((m1 >> (3 + k)) & 1) && !CartHasGroup(kGroup[k]) && !in(54)) return 0;
        return once(true);
    }
    case 32:
        if (!(hi2 & 1) && !CartHasGroup(16) && !in(54)) return 0;
        return once(true);
    case 89:
    case 90:
    case 91:
    case 92:
    case 93:
        if (!campaign) return 0;
        return r + l < maxQ ? (u32)(maxQ - l) : 0;
    case 98:
    case 99:
        if (!campaign || f(132) || in(99)) return 0;
        return once(!f(101) && !in(70));
    case 101: return edition(99, 69, 98, 68);
    case 102:
    case 103: return part(104, 73);
    case 104: return bundle(102, 71, 103, 72);
    case 105:
    case 106: return part(107, 76);
    case 107: return bundle(105, 74, 106, 75);
    case 108:
    case 109:
        if (!campaign || f(132) || in(99)) return 0;
        return once(!f(110) && !in(79));
    case 110: return edition(109, 78, 108, 77);
    case 112:
    case 114:
    case 115: return part(117, 83);
    case 117: {
        if (!campaign) return 0;
        // A part counts once, whether it is owned, in the cart or both. The bundle stays on sale
        // with one part held and is refused from two on.
        u32 held = (f(112) || in(80)) + (f(114) || in(81)) + (f(115) || in(82));
        return once(held < 2);
    }
    case 118:
    case 119: {
        if (!campaign || f(120) || in(89)) return 0;
        const i32 q87 = rule.feature == 118 ? r : (i32)QuantityOf(87);
        const i32 q88 = rule.feature == 119 ? r : (i32)QuantityOf(88);
        // 88 weighs three units of 87. With one 88 owned and one 87 in the cart t is 4, which
        // leaves maxQ - 4 for 87 and one more 88.
        const i32 t = feat(118) + q87 + 3 * (q88 + feat(119));
        if (rule.feature == 118) return t < 9 ? (u32)Clamp(maxQ - t) : 0;
        return t < 3 ? 2 : t < 6 ? 1 : 0;
    }
    case 120:
        if (!campaign || f(118) || f(119) || in(87) || in(88)) return 0;
        return !f(120) && r == 0 ? 1 : 0;
    case 121:
    case 122: return part(123, 92);
    case 123: return bundle(122, 91, 121, 90);
    case 124:
    case 125: return part(126, 95);
    case 126: return bundle(124, 93, 125, 94);
    case 129:
    case 130:
        if (!campaign || f(132) || in(99)) return 0;
        return once(!f(131) && !in(98));
    case 131: return edition(130, 97, 129, 96);
    case 132: {
        if (!campaign || in(69) || in(68) || in(77)) return 0;
        u32 count = 0;
        for (u32 id : {99u, 98u, 108u, 109u, 129u, 130u}) count += f(id) ? 1 : 0;
        // These three count double because each stands for two of the single features above.
        // Owning 110 and 101 gives 4 and passes; 131 as well gives 6, which means everything is
        // covered.
        for (u32 id : {131u, 110u, 101u}) count += f(id) ? 2 : 0;
        if (in(78)) return 0;
        return once(!in(96) && !in(97) && !in(98) && !in(79) && !in(70) && count < 6);
    }
    default: return (u32)Clamp(maxQ - r);
    }
}

// The size limit comes first, with its own code 5. A cart of 127 items may take one more; one of
// 128 may not.
u32 StoreCart::AddRefusal(u32 product) const { return TotalItems() > 127 ? 5 : RuleRefusal(product); }

// 0 allows the product. 1 is a refusal although what it needs is there, and is also the default.
// 2, 3 and 4 name something missing: a campaign, account bit 0, or a fitting campaign or product
// 54. Remove relies on this split, and the conditions repeat those of MaxAddable, so both must
// change together.
u32 StoreCart::RuleRefusal(u32 product) const {
    if (MaxAddable(product, 1) > 0) return 0;
    const u64 m1 = StoreAccountMask1(), m2 = StoreAccountMask2();
    const u32 d = (u32)(m1 & 0x3F), e = (u32)(m1 & 7);
    auto check = [&](i32 groups) -> u32 { return CartHasGroup(groups) || Has(54) ? 1 : 4; };
    const u32 p = product;
    if (p == 17 || p == 56) return e == 0 && !CartHasGroup(2 | 4 | 8) ? 2 : 1;
    if (p == 19 || (p >= 58 && p <= 62) || (p >= 68 && p <= 83) || p == 87 || (p >= 90 && p <= 99))
        return d != 0 || CartHasGroup(-1) ? 1 : 2;
    if (p >= 37 && p <= 42) return m1 & 1 ? 1 : 3;
    if (p == 57) return e != 0 || CartHasGroup(2 | 4 | 8 | 16) ? 1 : 2;
    if (p == 49 || p == 55) return d != 0 ? 1 : check(-1);
    if (p >= 50 && p <= 52) {
        static const i32 kGroup[3] = {2, 4, 8};
        // Product 51 asks for account bit 4 and otherwise for group 4 in the cart, as feature 30
        // does in MaxAddable.
        return (m1 >> (3 + (p - 50))) & 1 ? 1 : check(kGroup[p - 50]);
    }
    if (p == 53) return (m2 >> 32) & 1 ? 1 : check(16);
    return 1;
}
