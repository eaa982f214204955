// What the store's files share: its notices, states and pages, the product table as the store
// reads it, the cart with its price tables and purchase rules, the records the pages exchange
// with the controller, the widgets, the art cache, and the seams its tests drive.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Map/PostProc.h"
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gm/Store/Store.h"
#include "Gr/Gr.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"

// ---- the store's private notices (FrPostNotice; "in" is the first argument) ----
enum : u32 {
    STORE_NTF_CART_ADDED = 0x20000000,       // product number: a new cart line
    STORE_NTF_SHOW_CATEGORY = 0x20000001,    // category shown by the "Store" page
    STORE_NTF_PURCHASE_RESULT = 0x20000002,  // 1 done, 0 failed
    STORE_NTF_STORE_RESET = 0x20000003,      // the "Store" page was reset
    STORE_NTF_GET_CART = 0x20000004,         // out: StoreCart*
    STORE_NTF_GET_CATEGORY = 0x20000005,     // out: u32 category (state - 9)
    STORE_NTF_ART_READY = 0x20000006,        // file id of an available art file
    STORE_NTF_THEME = 0x20000007,            // product in focus (theme key)
    STORE_NTF_PAY_BY_PHONE = 0x20000008,     // product to pay for by phone
    STORE_NTF_PHONE_WAIT = 0x20000009,       // the phone page sent its request
    STORE_NTF_CART_REMOVED = 0x2000000a,     // product, or -1 for all
    STORE_NTF_CART_QUANTITY = 0x2000000b,    // StoreCartQuantity*
    STORE_NTF_GO_CATEGORY = 0x2000000c,      // category 0 or 1 to open
    STORE_NTF_SHOW_PROMO = 0x2000000d,       // open the promotion page
    STORE_NTF_CART_REPLACED = 0x2000000e,    // StoreCartReplaced*
    STORE_NTF_CART_REGION_DONE = 0x2000000f,
    STORE_NTF_LOGIN_PAGES = 0x20000010,  // the store entered state 4 or 5
    STORE_NOTICE_CLOSE = 0x1000009A,     // the game screen's: close the store
};

struct StoreCartQuantity {
    u32 product;
    u32 quantity;
};
struct StoreCartReplaced {
    u32 oldProduct;
    u32 newProduct;
};

// ---- states and pages ----
enum : i32 {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK_OFFER = 4,
    STORE_STATE_LINK_LOGIN = 5,
    STORE_STATE_PHONE_PAY = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_START = 8,
    STORE_STATE_CATALOG_A = 9,
    STORE_STATE_CATALOG_B = 10,
    STORE_STATE_COUNT = 11,
    // A next link that is never entered: the page's own finishing button is enabled.
    STORE_NEXT_OWN_BUTTON = 11,
};

enum : u32 {
    STORE_PAGE_BTN_CANCEL = 0,
    STORE_PAGE_BTN_NEXT = 1,
    STORE_PAGE_BTN_PREV = 2,
    STORE_PAGE_BTN_SHOP_PREV = 3,
    STORE_PAGE_CATEGORIES = 4,
    STORE_PAGE_CHECKOUT = 5,
    STORE_PAGE_CHECKOUT_NEXT = 6,
    STORE_PAGE_CONFIRM = 7,
    STORE_PAGE_CREATE_LOGIN = 8,
    STORE_PAGE_CREATE_NEW = 9,
    STORE_PAGE_NEW_NEXT = 10,
    STORE_PAGE_LINK_EXISTING = 11,
    STORE_PAGE_LOGIN_NEXT = 12,
    STORE_PAGE_LOGO = 13,
    STORE_PAGE_PHONE_PAYMENT = 14,
    STORE_PAGE_PROMO = 15,
    STORE_PAGE_NAV_BAR = 16,
    STORE_PAGE_START = 17,
    STORE_PAGE_STORE = 18,
    STORE_PAGE_TOP_BAR = 19,
    STORE_PAGE_WARNING = 20,
    STORE_PAGE_COUNT = 21,
    // Other children of the store frame.
    STORE_CHILD_LEAVE_QUESTION = 22,
    STORE_CHILD_PURCHASE_WAIT = 23,
    STORE_CHILD_ACCOUNT_WAIT = 24,
    STORE_CHILD_NET_WAIT = 25,
    STORE_CHILD_CHECKOUT_MESSAGE = 26,
    STORE_CHILD_ERROR_ACCOUNT = 27,
    STORE_CHILD_ERROR_CATALOGUE = 28,
    STORE_CHILD_ERROR_PURCHASE = 29,
    STORE_CHILD_ERROR_OPEN = 30,
    STORE_CHILD_ERROR_PHONE = 31,
};

// One row of the page table: the page's child id is its row.
struct StorePageRow {
    const wchar* name;
    FrProc proc;
    uintptr_t param;
    u32 states;  // bit n: visible in state n
    i32 z;
    u8 focus;      // takes the keyboard focus when shown
    u8 nextGated;  // enabled only while the state has a next link
    u8 panel;      // wears the panel decoration
};
const StorePageRow* StorePageTable();
// The backdrop colour {r, g, b}, theme and extra layout of a state.
struct StoreStateRow {
    u32 theme;
    u8 colour[3];
    const wchar* layout;  // null: none
};
const StoreStateRow* StoreStateTable();

// The theme group of a theme key (a product number): 0 when none; else the group's theme,
// colour and music track.
struct StoreThemeGroup {
    u32 theme;
    u8 colour[3];
    u32 track;
};
const StoreThemeGroup* StoreThemeGroupOf(i32 key);

// What the tests read of an open store (the store frame answers STORE_MSG_VIEW with its
// controller).
enum : u32 { STORE_MSG_VIEW = 0x7FFF0001, STORE_MSG_SET_STATE = 0x7FFF0002 };
struct StoreView {
    i32 state, next, back;
    i32 accountLink, themeKey, payByPhone, openPromo;
    float colour[3], colourTarget[3], colourVelocity[3];
    float weight[5], weightTarget[5], weightVelocity[5];
    const class StoreCart* cart;
};
u32 StoreGetView(HFrame store, StoreView* out);
// Puts an open store into a state with a next link and shows its pages (tests).
void StoreTestSetState(HFrame store, i32 state, i32 next);

// ---- the product table as the store reads it ----
enum : u32 {
    STORE_PRODUCTS = 100,
    STORE_CATEGORY_NONE = 2,
};
// Words of a product record: 0 number; 1 low byte category, next byte the most that may be
// bought at once; 2 region (0 every region); 3 name text; 4 short text; 5 display kind;
// 6 description text; 7-10 art file ids (10 the picture).
u32 StoreProductWord(u32 product, u32 word);
inline u32 StoreProductCategory(u32 p) { return StoreProductWord(p, 1) & 0xFF; }
inline u32 StoreProductMaxQuantity(u32 p) { return (StoreProductWord(p, 1) >> 8) & 0xFF; }
inline u32 StoreProductRegion(u32 p) { return StoreProductWord(p, 2); }
inline u32 StoreProductNameId(u32 p) { return StoreProductWord(p, 3); }
// The products of a catalogue category in the table's order (none for a category the table
// does not have).
void StoreCategoryProducts(u32 category, Array<u32>* out);
// The back end's catalogue code of a product number (31 for any other number).
u32 StoreProductCode(u32 product);
// The region of the account's territory and the text language.
u32 StoreRegion();

// What the store reads of the account and the table; tests put their own (null: the
// session's and the constant table's).
struct StoreAccountCalls {
    u64 (*mask1)();
    u64 (*mask2)();
    u32 (*feature)(u32 id);
    i32 (*territory)();
    u32 (*language)();
};
void StoreSetAccountCalls(const StoreAccountCalls* calls);
struct StoreProductCalls {
    const ConstStoreRec* (*get)(u32 product);
    u32 (*groupCount)();
    ConstStoreGroup (*group)(u32 group);
};
void StoreSetProductCalls(const StoreProductCalls* calls);
// The offer switch: in this build no product is offered. Tests may put their own.
void StoreSetOfferSwitch(u32 (*offered)(u32 product));
u64 StoreAccountMask1();
u64 StoreAccountMask2();
u32 StoreAccountFeature(u32 id);

// ---- replies of the session as the store reads them ----
// The framework's record of notice 66.
struct StorePosted {
    u32 code, channel, bytes;
    const u8* data;
};
// Purchase (kinds 59, 201): result and eight words; the first nine words are a totals record.
struct StorePurchaseReply {
    i32 result;
    u32 words[8];
};
// Price quote (kind 60).
struct StoreQuoteReply {
    i32 result;
    u32 unused;
    u32 currency;
    u32 totals[6];
    u32 methodCount;
    u32 methodCode[16];
    u32 methodValue[16];
};
// Phone method query (kind 190).
struct StorePhoneReply {
    i32 result;
    u32 value1;  // at most 3
    u32 value2;
    wchar country[4];
    wchar second[20];
    wchar first[16];
};
// Copies a reply out of a posted record (zero-filled where the record is shorter).
void StoreCopyReply(const StorePosted* posted, void* out, u32 bytes);

// The record a totals panel shows: three words, the currency, a word, five amounts.
struct StoreTotals {
    u32 first, second, currency, fourth;
    float amounts[5];
};

// ---- the cart ----
class StoreCart {
public:
    struct Line {
        u32 product;
        u32 quantity;
    };
    StoreCart();
    ~StoreCart();
    StoreCart(const StoreCart&) = delete;
    StoreCart& operator=(const StoreCart&) = delete;

    void SetOfferFlags(u32 word) { offerFlags = word; }
    u32 HasOfferFlag(u32 bit) const { return offerFlags & bit; }
    i32 IndexOf(u32 product) const;
    u32 QuantityOf(u32 product) const;
    u32 Has(u32 product) const { return IndexOf(product) >= 0 ? 1 : 0; }
    u32 TotalItems() const;
    // Every line has a quantity of at least one and there is a line.
    u32 IsReady() const;
    void Add(u32 product);
    void SetQuantity(u32 product, u32 n);
    void Remove(u32 product);
    void Empty();
    void SetPaymentChoice(u32 product);
    // The catalogue reply: currency, prices and offer state. 0 when its words are out of range.
    u32 TakeCatalogue(const GcCatalogueResult* reply);
    void NotePurchase(const StorePurchaseReply* reply);
    void MapToRegion();

    // The offer switch's answer; offered and of this region (or every region); offered with a
    // phone price in the cart's currency; whether the phone purchase is offered.
    u32 IsOffered(u32 product) const;
    u32 IsAvailable(u32 product) const;
    u32 HasPhonePrice(u32 product) const;
    u32 CanPayByPhone(u32 product) const;
    // The four prices of the catalogue, and the same halved.
    void PriceA(u32 product, float out[4]) const;
    void HalfPriceA(u32 product, float out[4]) const;
    // The undiscounted price shown beside a discounted one in the cart's currency (0: none).
    float RegularPrice(float price) const;
    // Whether an offer of the offer flags holds for the product (strict: for the cart as it is).
    u32 IsOfferActive(u32 product, u32 strict) const;
    // Whether the cart holds a product of the groups (2, 4, 8, 16; -1 all).
    u32 CartHasGroup(i32 groups) const;
    // How many the account may put into the cart (countCart: with what the cart holds).
    u32 MaxAddable(u32 product, u32 countCart) const;
    // 0 when the product may be added, else the reason shown: 1 owned or not for sale, 2 needs
    // a campaign, 3 needs the first campaign, 4 needs a piece of its own, 5 the cart is full.
    u32 AddRefusal(u32 product) const;

    Array<Line> lines;
    u32 phoneProduct = 0;
    u32 currency = 0;
    u32 offerState = 0;
    u32 offerFlags = 0;
    i32 featuredCampaign = 100;
    u32 paidPurchase = 0;

private:
    void RemoveLine(u32 product);
    i32 FirstCampaignInCart(i32 skip) const;
    // AddRefusal without the cart's size limit: what the product's own rules say.
    u32 RuleRefusal(u32 product) const;
};
// The prices of every product in the four currencies, shared by all carts: index product x 4
// + currency.
float* StorePriceTableA();
float* StorePriceTableB();
float* StorePriceTableC();
// The cart of the open store (through STORE_NTF_GET_CART), or null.
StoreCart* StoreGetCart();

// ---- widgets, prices and category tabs ----
// The price of a product as the catalogue and the cart keep it; the label reads prices 1-3.
struct StorePriceRecord {
    float prices[4];
    u32 currency;
    float secondPrice;
};
const CodedString* StorePriceText(u32 currency, float value);
const CodedString* StorePriceRecordText(const StorePriceRecord* record);
void StorePlayClick();
// The UI sound of file 175330 as the controller plays it.
void StorePlayUiClick();
HGrMaterial StoreMaterialFromTexture(const wchar* name, u32 tint);
HGrMaterial StoreMaterialFromFile(u32 fileId, u32 tint);
// A file id's name (FileIdName).
struct StoreName {
    wchar text[FILE_ID_NAME_CHARS];
    explicit StoreName(u32 fileId) { FileMakeIdName(fileId, text); }
    operator const wchar*() const { return text; }
};
// A text control (CtlTextProc) with a coded text (null: none).
HFrame StoreText(HFrame parent, u32 style, u32 id, const CodedString* text);
// A colour word from its four bytes in memory order (blue, green, red, alpha), as the text
// controls take it (message 74).
inline u32 StoreColour(u8 b, u8 g, u8 r, u8 a) { return (u32)b | (u32)g << 8 | (u32)r << 16 | (u32)a << 24; }
void StoreSetTextColour(HFrame text, u32 colour);
// An image control showing a texture file at a size, with texture coordinates up to (u, v).
HFrame StoreImage(HFrame parent, u32 style, u32 id, u32 fileId, float w, float h, float u, float v);
// A button (the shell's button) with a text, and whether a check box or radio button is checked.
HFrame StoreButton(HFrame parent, u32 style, u32 id, u32 textId);
u32 StoreChecked(HFrame button);
// A number's decimal digits (12 characters hold any).
void StoreDecimal(u32 value, wchar out[12]);
// A drop list in the game's look with a drop-down height of 160.
HFrame StoreDropList(HFrame parent, u32 style, u32 id);

u32 StorePriceLabelProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreTextFilterProc(const FrMsgRecord* record, void* in, void* out);
u32 StorePanelProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreHoverProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreTileProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreImageButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreFlyIconProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreCategoriesPageProc(const FrMsgRecord* record, void* in, void* out);
// The creation record of a fly icon.
struct StoreFlyIconRecord {
    u32 fileId;
    float fromX, fromY;
    float fromW, fromH;
    float toX, toY;
    u32 unused;
    float toSize;
};
// The text buttons of the page table (parameter: text id): "next" and "back" kinds.
u32 StoreNextButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreBackButtonProc(const FrMsgRecord* record, void* in, void* out);
// A page whose shown children stand one below the other, half a line apart, in the order set;
// a background child, when named, covers the whole page; a measure width other than 0 is the
// width the page asks for.
class StoreStackedPage : public CtlVirtualInstance {
public:
    void OnArrange(void* in) override;
    void OnMeasure(void* in) override;

protected:
    void SetStack(const u32* ids, u32 count, i32 background = -1, float measureWidth = 0) {
        stack_ = ids;
        count_ = count;
        background_ = background;
        width_ = measureWidth;
    }

private:
    const u32* stack_ = nullptr;
    u32 count_ = 0;
    i32 background_ = -1;
    float width_ = 0;
};
// A plain panel behind a page's children that never takes the mouse.
u32 StoreBackgroundProc(const FrMsgRecord* record, void* in, void* out);
// A labelled edit field with the text filter pushed and its limit set (N characters).
HFrame StoreField(HFrame parent, u32 id, u32 editStyle, const CodedString* label, u32 limit);
// The edit box's text into a buffer of `chars` (terminator included).
void StoreFieldText(HFrame field, wchar* out, u32 chars);
u32 StoreFieldEmpty(HFrame field);

// ---- art cache ----
u32 StoreArtRequest(u32 fileId, u32 closeAfter);
inline u32 StoreArtRequestNow(u32 fileId) { return StoreArtRequest(fileId, 1); }
void StoreArtWarmCategory(u32 category);
void StoreArtClear();
// Where the cache asks for files that are not local yet (tests; null: the download layer).
void StoreArtSetQueue(void (*queue)(u32 count, const u32* ids, u32 flags));

// ---- status line, totals panel, skill list ----
u32 StoreStatusLineProc(const FrMsgRecord* record, void* in, void* out);
void StoreStatusSetSevere(HFrame line, u32 severe);
u32 StoreTotalsPanelProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreSkillListProc(const FrMsgRecord* record, void* in, void* out);
// What the skill list shows of a group: its entries' skill ids and names, in display order.
struct StoreSkillShown {
    u32 skill;
    const wchar* name;
};
void StoreSkillListGroup(HFrame list, u32 campaign, u32 profession, Array<StoreSkillShown>* out);

// ---- pages ----
u32 StoreStartPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreCatalogPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreNavBarProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreCartViewProc(const FrMsgRecord* record, void* in, void* out);
u32 StorePromoPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StorePhonePageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreLinkPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreCreateNewPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreCreateLoginPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreConfirmPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreCheckoutPageProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreDetailsPanelProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreProductListProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreProductTileProc(const FrMsgRecord* record, void* in, void* out);
u32 StoreProductArtProc(const FrMsgRecord* record, void* in, void* out);
// What a details panel tells its parent when its product was added: the product's first art
// file and the rectangle of its description.
struct StoreAddedNotice {
    u32 fileId;
    FrRect rect;
};
// The order of the product list: the sort key of a product number.
u32 StoreProductOrderKey(u32 product);
// The banner art kind and the banner's product (-1 none) of the offer flags.
u32 StoreBanner(u32 offerFlags);
i32 StoreBannerProduct(u32 offerFlags);

// ---- records the account and checkout pages fill ----
struct StoreLinkRecord {
    wchar name[36];
    wchar password[16];
};
struct StoreAccountRecord {
    u32 birthYear, birthMonth, birthDay, newOption;
    wchar loginName[36];
    wchar password[16];
    wchar text1[256];
    wchar text2[32];
    wchar nameLine1[28];
    wchar nameLine2[28];
    wchar address1[32];
    wchar address2[32];
    wchar city[28];
    wchar stateCode[32];
    wchar region[32];
    wchar countryCode[28];
    wchar reserved[28];
    wchar postalCode[12];
    wchar phone[20];
    wchar email[64];
    u32 loginOption;
};
struct StorePurchaseRecord {
    u32 lineCount;
    u32 lineCode[100];
    u32 lineQuantity[100];
    u32 method;
    wchar securityCode[6];
    u32 issueNumber;
    u32 startMonth;
    u32 startYear;
    wchar cardHolder[64];
    wchar address[64];
    wchar city[28];
    wchar stateCode[3];
    wchar region[28];
    wchar countryCode[3];
    wchar region2[28];
    wchar cardNumber[64];
    wchar postalCode[12];
    wchar expiry[64];
    wchar bank1[64];
    wchar bank2[64];
    wchar bank3[10];
};
// Wipes the card data out of a purchase record.
void StoreWipeCard(StorePurchaseRecord* record);

// ---- countries and states (account and billing pages) ----
enum : u32 { STORE_COUNTRY_NONE = 0xFFFF };
// The code of a country list value (STORE_COUNTRY_NONE: "__") and of a state list value.
const wchar* StoreCountryCode(u32 value);
const wchar* StoreStateCode(u32 value);
// Fills a country list (first entry text 79, value "__") or the state list, sorted.
void StoreFillCountries(HFrame list, u32 withNone);
void StoreFillStates(HFrame list);
// Selects the entry whose code is `code` (else entry `fallback`); the selected entry's code.
void StoreSelectCode(HFrame list, const wchar* code, u32 isState, i32 fallback);
const wchar* StoreSelectedCode(HFrame list, u32 isState);
// The country-list order: the first codes in their order, the rest by name without regard to
// A-Z case. Nonzero when a comes after b.
u32 StoreCountryOrder(const wchar* codeA, const wchar* nameA, const wchar* codeB, const wchar* nameB);
// The drop-list comparators of the two lists.
u32 StoreCountryCompare(const wchar* textA, u32 valueA, const wchar* textB, u32 valueB);
u32 StoreStateCompare(const wchar* textA, u32 valueA, const wchar* textB, u32 valueB);
// Where the lists take their countries (196) and US states (61): names and codes (tests; null:
// the constant tables).
struct StoreListCalls {
    const CodedString* (*countryName)(u32 index);
    const wchar* (*countryCode)(u32 index);
    const CodedString* (*stateName)(u32 index);
    const wchar* (*stateCode)(u32 index);
};
void StoreSetListCalls(const StoreListCalls* calls);
// Today's date (UTC) as the account pages read it.
void StoreToday(u32* year, u32* month, u32* day);
// Fills a drop list with month names or with the years first..last.
void StoreFillMonths(HFrame list);
void StoreFillYears(HFrame list, u32 first, u32 last);
// The selected entry of a drop list (-1 none), an entry's value, the selected entry's value
// (-1 none) and an entry's text.
i32 StoreListSelection(HFrame list);
u32 StoreEntryValue(HFrame list, u32 index);
i64 StoreListValue(HFrame list);
void StoreListText(HFrame list, u32 index, wchar* out, u32 chars);

// ---- the phone page ----
// The entry of the provider link tables for a product (-1: none) and the address of a link.
i32 StorePhoneProductIndex(u32 product);
const char* StorePhoneLinkQuery(u32 page, u32 group, u32 entry);
