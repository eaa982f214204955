// The store's products as it reads them: the words of the product table, the catalogue
// categories, the back end's code of each product number, the account's region, and the
// account facts the purchase rules read, each behind a seam that the tests fill.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Gm/Store/StoreInt.h"
#include "Text/Text.h"

namespace {

u64 SessionMask1() { return GcGetCampaignMask(0); }
u64 SessionMask2() { return GcGetCampaignMask2(0); }
// The cast keeps only the low 16 bits, so feature ids must stay below 65536.
u32 SessionFeature(u32 id) { return GcGetAccountFeature((u16)id); }
u32 TextLanguage() { return TextGetLanguage(); }

// Filled by position, so the order must follow the fields of StoreAccountCalls.
const StoreAccountCalls kSessionCalls = {SessionMask1, SessionMask2, SessionFeature, GcGetAccountTerritory,
                                         TextLanguage};
const StoreProductCalls kTableCalls = {ConstStoreGet, ConstStoreGetGroupCount, ConstStoreGetGroup};

// Never null: both pointers start at the session's tables, and the setters put these back when
// given null. The readers below therefore call through them without a test.
const StoreAccountCalls* g_account = &kSessionCalls;
const StoreProductCalls* g_products = &kTableCalls;

// Catalogue codes of the product numbers 0-99.
const u8 kCodes[STORE_PRODUCTS] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,   // 0-19
    4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19,  // 20-39
    19, 19, 19, 20, 20, 20, 20, 20, 20, 24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39,  // 40-59
    36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52, 53, 54, 55, 56, 57,  // 60-79
    59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,  // 80-99
};

}  // namespace

void StoreSetAccountCalls(const StoreAccountCalls* calls) { g_account = calls ? calls : &kSessionCalls; }
void StoreSetProductCalls(const StoreProductCalls* calls) { g_products = calls ? calls : &kTableCalls; }

u64 StoreAccountMask1() { return g_account->mask1(); }
u64 StoreAccountMask2() { return g_account->mask2(); }
u32 StoreAccountFeature(u32 id) { return g_account->feature(id); }

// Word 0 is the id, word 1 the packed type, and words 2 to 10 are values[0] to values[8]. A bad
// product, word or record reads as 0.
u32 StoreProductWord(u32 product, u32 word) {
    if (product >= STORE_PRODUCTS || word > 10) return 0;
    const ConstStoreRec* r = g_products->get(product);
    if (!r) return 0;
    switch (word) {
    case 0: return r->id;
    // The type is the low byte and the three pad bytes follow upwards: type 2 with pad 1, 0, 0
    // gives 258.
    case 1: return (u32)r->type | (u32)r->pad[0] << 8 | (u32)r->pad[1] << 16 | (u32)r->pad[2] << 24;
    default: return r->values[word - 2];
    }
}

void StoreCategoryProducts(u32 category, Array<u32>* out) {
    out->Truncate(0);
    if (category >= g_products->groupCount()) return;
    ConstStoreGroup g = g_products->group(category);
    if (!g.first || !g.last) return;
    // The last pointer is part of the range, hence the <= test. Null records and ids outside the
    // table are left out.
    for (const ConstStoreRec* const* p = g.first; p <= g.last; p++)
        if (*p && (*p)->id < STORE_PRODUCTS) out->Add((*p)->id);
}

// 31 does not occur in kCodes, so it marks a product number out of range.
u32 StoreProductCode(u32 product) { return product < STORE_PRODUCTS ? kCodes[product] : 31; }

u32 StoreRegion() {
    i32 territory = g_account->territory();
    return ConstStoreMapKind((u32)territory, g_account->language());
}

// A reply of 20 bytes copied into 32 leaves the last 12 zero, and a longer one is cut to fit.
void StoreCopyReply(const StorePosted* posted, void* out, u32 bytes) {
    memset(out, 0, bytes);
    if (!posted || !posted->data) return;
    memcpy(out, posted->data, posted->bytes < bytes ? posted->bytes : bytes);
}
