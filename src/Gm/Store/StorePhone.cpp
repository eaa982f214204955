// The phone payment page: the user pays for one product with a premium phone service. Two
// method buttons stand side by side; choosing one asks the back end for the method's details;
// the user types the code the provider gave and submits it. The provider's terms, privacy and
// support pages open in the browser.
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gm/Store/StoreInt.h"

namespace {

// The provider's web server (its pages are the terms, privacy and support pages).
const char kProviderHost[] = "https://paywin.quillfen.com";
// Indexed by OpenLink's page number, so this order must match the choice made in OnNotify: 0 for
// link child 15, 1 for child 13 and 2 for child 14.
const char* const kPages[3] = {"/terms.aspx", "/privacy.aspx", "/support.aspx"};

// The first index is the value of Group(), the second the value of StorePhoneProductIndex(). A
// null entry means that the group has no page for that product, and OpenLink then opens nothing.
// Product 49, for example, has index 3: row 0 holds null there, while rows 1 and 2 hold a query.
const char* const kLinks[3][8] = {
    {"PaywinID=922", "PaywinID=921", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"PaywinID=912", "PaywinID=911", "PaywinID=2102", "PaywinID=2122", "PaywinID=2124", "PaywinID=2126",
     "PaywinID=2128", "PaywinID=2130"},
    {"PaywinID=942&langID=2", "PaywinID=941&langID=2", "PaywinID=2105&langID=2", "PaywinID=2123&langID=2",
     "PaywinID=2125&langID=2", "PaywinID=2127&langID=2", "PaywinID=2129&langID=2", "PaywinID=2131&langID=2"},
};

// NO_METHOD is one past the two real methods, 0 and 1. WAIT is a child id on the page, next after
// its children 0 to 3, and POPUP is a child id on the panel, clear of its ids 0 to 15. CODE_CHARS
// does not count the terminator, so buffers for the code need one more.
enum : u32 { NO_METHOD = 2, WAIT = 4, POPUP = 17, CODE_CHARS = 17 };

// The table is flat with four prices per product, so product 49 reads elements 196 to 199. A
// product number outside the table gives four zeros, not a read past its end.
StorePriceRecord PricesOf(const StoreCart* cart, const float* table, u32 product) {
    StorePriceRecord r{};
    r.currency = cart->currency;
    for (u32 c = 0; c < 4; c++) r.prices[c] = product < STORE_PRODUCTS ? table[product * 4 + c] : 0;
    return r;
}

// ---- the method button ----

class MethodButton : public StoreStackedPage {
public:
    u32 method = 0;
    static bool HookMessage(u32 m) { return m == 70; }
    // Child 2 is the price label made in OnCreate. The price record from the page is passed on by
    // address.
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        if (HFrame price = FrGetChild(frame, 2)) FrSendMsg(price, 78, in, nullptr);
        return 0;
    }
    // The creation parameter is the method number, and it picks both the picture and the title:
    // method 0 takes text 71949, method 1 text 71950.
    void OnCreate(void* in) override {
        method = in ? (u32) * (const uintptr_t*)in : 0;
        FrPushProc(frame, StorePanelProc, 0);
        StoreImage(frame, 0x300, 0, method == 0 ? 329731 : 329733, 128, 128, 1, 1);
        FrPushProc(frame, StoreHoverProc, 0);
        StoreText(frame, 0x300, 1, TextFromId(71949 + method));
        FrCreate(frame, 0x300, 2, StorePriceLabelProc, 0, nullptr);
        static const u32 kOrder[3] = {0, 1, 2};
        SetStack(kOrder, 3, -1, 160);
    }
    // Only button 0 counts. The click goes to the page as code 7, which ends in PhonePage::Choose.
    void OnMouseDown(void* in) override {
        if (!in || ((const FrMouseMsg*)in)->button != 0) return;
        FrNotifyParent(frame, 7, nullptr, nullptr);
        // The parent's handler runs inside the notification and may destroy this button, so the
        // frame is checked before it is used again.
        if (!FrIsValid(frame)) return;
        FrClearModels(frame);
        StorePlayClick();
    }
};

// ---- the payment services popup ----

class ServicesPopup : public StoreStackedPage {
public:
    // The creation parameter is the address of the panel's detail text. A null parameter or a null
    // text becomes an empty string in the formatted line.
    void OnCreate(void* in) override {
        const wchar* detail = in ? *(const wchar* const*)in : nullptr;
        for (u32 i = 0; i < 6; i++) {
            HGrMaterial m = StoreMaterialFromFile(327195, 0);
            // The six pictures lie side by side in one 512 by 64 image, each 83 by 60. Picture 5
            // starts at 415 and ends at 498, still inside the width. The record is a local passed
            // by address, so it is valid only during this pass.
            CtlImgSetImageMsg image{m, 83.0f / 512, 60.0f / 64, 83.0f * i / 512, 0, 83, 60};
            FrCreate(frame, 0x300, i, CtlImgProc, (uintptr_t)&image, nullptr);
            // Each pass gets its own handle from StoreMaterialFromFile and gives it back here, so
            // the loop leaves no handle open.
            if (m) HandleClose(m);
        }
        StoreText(frame, 0x300, 7, TextFormat(63377, TEXT_PARAM_STR1, detail ? detail : u"", TEXT_PARAM_END));
        static const u32 kTexts[5] = {63426, 63427, 63433, 63434, 63435};
        for (u32 i = 0; i < 5; i++) StoreText(frame, 0x300, 8 + i, TextFromId(kTexts[i]));
        StoreButton(frame, 0x26300, 14, 40);
        FrPushProc(frame, GmShell().dialog, 0);
        // The layout follows this list, not the ids: text 7 comes before pictures 0 to 5. Id 13 is
        // not used, and the close button is 14, which OnNotify tests for.
        static const u32 kOrder[] = {7, 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 14};
        SetStack(kOrder, sizeof kOrder / 4, -1, 400);
    }
    // Only code 6 from button 14 closes the popup. The frame goes through a fade of a quarter
    // second with FR_FADE_DESTROY, so no separate destroy call follows.
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != 14 || n->code != 6) return;
        StorePlayClick();
        FrFade(frame, FR_FADE_DESTROY, 1.0f, 0, 0.25f);
    }
};

u32 ServicesPopupProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<ServicesPopup>(record, in, out);
}

// ---- the method panel ----

class MethodPanel : public StoreStackedPage {
public:
    // The ids are also the keys for layout and notifications. Ids 1 to 5 are pictures and 10 to 15
    // are the texts made in one loop, so SERVICES must stay equal to that loop's first id.
    enum : u32 { SUBMIT = 0, CODE = 6, PRICE = 7, NAME = 8, DETAIL = 9, SERVICES = 10 };
    // Set by Fill from the reply. A reply with some other country leaves the earlier value, which
    // is 0 at the start.
    u32 country = 0;  // 0 "GB", 1 "DE"
    // Kept as a member because the services popup is created with its address. Fill writes at most
    // 20 characters' worth, so 24 is enough for both methods.
    wchar detail[24] = {};
    // Equals the page's child id less 2: child 2 is method 0 and child 3 is method 1.
    u32 panelMethod = 0;

    static bool HookMessage(u32 m) { return (m >= 70 && m <= 72) || m == STORE_NTF_PURCHASE_RESULT; }
    // Message 71 brings the back end's reply and 72 the prices. The default branch takes message
    // 70 and the purchase result, so a finished purchase, whatever its result, opens the form
    // again.
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case 71:
            if (in) Fill((const StorePhoneReply*)in);
            break;
        // The price label gets the record sent by the page, but the name comes from the cart's
        // current product. The page must therefore send this message again when the product
        // changes.
        case 72: {
            if (HFrame price = FrGetChild(frame, PRICE)) FrSendMsg(price, 78, in, nullptr);
            StoreCart* cart = StoreGetCart();
            if (HFrame name = FrGetChild(frame, NAME))
                CtlTextMlSetText(name, TextFromId(cart ? StoreProductNameId(cart->phoneProduct) : 0));
            break;
        }
        default: Reset(); break;
        }
        return 0;
    }

    void OnCreate(void* in) override {
        panelMethod = in ? (u32) * (const uintptr_t*)in : 0;
        StoreButton(frame, 0x20302, SUBMIT, 31);
        HFrame code = FrCreate(frame, 0x800300, CODE, GmShell().edit, 0, nullptr);
        // The number sent is the same CODE_CHARS + 1 that OnNotify uses for its buffer, so change
        // the two together.
        FrSendMsg(code, 74, (void*)(uintptr_t)(CODE_CHARS + 1), nullptr);
        FrPushProc(code, StoreTextFilterProc, 0);
        HFrame price = FrCreate(frame, 0x300, PRICE, StorePriceLabelProc, 0, nullptr);
        FrSetTextStyle(price, 7);
        for (u32 id : {NAME, DETAIL}) FrSetTextStyle(FrCreate(frame, 0x300, id, CtlTextMlProc, 0, nullptr), 7);
        static const u32 kTexts[6] = {63256, 78153, 63046, 63437, 68152, 63436};
        // Ids run from 10 to 15 in the order of kTexts. OnNotify relies on this: 10 opens the
        // services popup, and 13, 14 and 15 are the provider's links.
        for (u32 i = 0; i < 6; i++)
            FrCreate(frame, 0x300, 10 + i, CtlTextMlProc, (uintptr_t)TextFromId(kTexts[i]), nullptr);
        StoreImage(frame, 0x300, 1, 200559, 16, 16, 1, 1);
        StoreImage(frame, 0x300, 2, 200559, 16, 16, 1, 1);
        StoreImage(frame, 0x300, 4, 329737, 222, 27, 0.867f, 0.844f);
        StoreImage(frame, 0x300, 5, 329735, 128, 44, 1.0f, 0.6875f);
        StoreImage(frame, 0x300, 3, 329739, 128, 128, 1, 1);
        // Without this registration the result of a purchase would not reach OnHook, and the
        // fields disabled on submit would stay disabled.
        FrRegisterNotice(frame, STORE_NTF_PURCHASE_RESULT);
        static const u32 kOrder[] = {3, NAME, PRICE, DETAIL, 4, 5, 10, CODE, SUBMIT, 11, 12, 13, 14, 15};
        SetStack(kOrder, sizeof kOrder / 4);
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    // Two characters are enough, one for the first character and one for the terminator, since
    // only emptiness matters. Clearing t first makes a missing edit field count as empty.
    u32 CodeEntered() {
        wchar t[2];
        t[0] = 0;
        if (HFrame code = Child(CODE)) CtlEditGetText(code, 2, t);
        return t[0] ? 1 : 0;
    }

    // Undoes the disabling done on submit. The button's final state is read back from the field
    // after the field is cleared, so it agrees with what the field really holds.
    void Reset() {
        FrEnable(Child(SUBMIT), 0);
        HFrame code = Child(CODE);
        FrEnable(code, 1);
        if (code) CtlEditSetText(code, u"");
        FrEnable(Child(SUBMIT), CodeEntered());
    }

    // Length 3 takes in the terminator, so the country must be exactly two letters. The reply has
    // one detail text per method: method 1 shows the second, method 0 the first. The services link
    // is shown for method 0 only, and picture 4 only for method 0 in country 0.
    void Fill(const StorePhoneReply* r) {
        if (StrCmpW(r->country, u"GB", 3) == 0) country = 0;
        else if (StrCmpW(r->country, u"DE", 3) == 0) country = 1;
        if (panelMethod == 1) {
            StrCopyW(detail, r->second, 20);
            CtlTextMlSetText(Child(DETAIL), TextFormat(77599, TEXT_PARAM_STR1, detail, TEXT_PARAM_END));
            FrShow(Child(SERVICES), 0);
            FrShow(Child(4), 0);
        } else {
            StrCopyW(detail, r->first, 16);
            CtlTextMlSetText(Child(DETAIL), TextFormat(63045, TEXT_PARAM_STR1, detail, TEXT_PARAM_END));
            FrShow(Child(SERVICES), 1);
            FrShow(Child(4), country == 0);
        }
        // Showing and hiding children changes the height of the stack, so the layout has to be
        // worked out again.
        FrInvalidateLayout(frame);
    }

    // The country goes before the method: country 1 uses row 2 of kLinks for both panels.
    // Otherwise method 1 uses row 1 and method 0 row 0.
    u32 Group() const { return country == 1 ? 2 : panelMethod == 1 ? 1 : 0; }

    // Without a cart the entry is -1, as it is for a product with no phone link. The sign is
    // tested before the cast to u32, because -1 would turn into a huge index.
    void OpenLink(u32 page) {
        StoreCart* cart = StoreGetCart();
        const i32 entry = cart ? StorePhoneProductIndex(cart->phoneProduct) : -1;
        const char* query = entry >= 0 ? StorePhoneLinkQuery(page, Group(), (u32)entry) : nullptr;
        if (!query) return;
        char address[256];
        // The longest result from the tables above is 63 characters (27 for the host, 13 for the
        // page, 1 for the question mark and 22 for the query), well within the buffer.
        snprintf(address, sizeof address, "%s%s?%s", kProviderHost, kPages[page], query);
        UrlOpen(address);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->childId == SUBMIT && n->code == 6) {
            FrPostNotice(STORE_NTF_PHONE_WAIT, nullptr, nullptr);
            // Both fields are disabled before the code is sent, so the same code cannot be
            // submitted twice while the answer is pending. Reset enables them again.
            FrEnable(Child(SUBMIT), 0);
            FrEnable(Child(CODE), 0);
            wchar code[CODE_CHARS + 1];
            code[0] = 0;
            if (HFrame c = Child(CODE)) CtlEditGetText(c, CODE_CHARS + 1, code);
            // The code lies in a local buffer and is passed by address, so the page must use it
            // before this call returns. It arrives in PhonePage::OnNotify as code 6 from child 2
            // or 3.
            FrNotifyParent(frame, 6, code, nullptr);
            StorePlayClick();
        } else if (n->childId == CODE && n->code == 6) {
            // The edit field reports with code 6, and the submit button then follows whether the
            // field holds text.
            FrEnable(Child(SUBMIT), CodeEntered());
        } else if (n->code == 7 && n->childId == SERVICES) {
            // The id test keeps a second popup from being made while one exists. The popup gets
            // the address of detail, which lives as long as this panel.
            if (!FrGetChild(frame, POPUP)) FrCreate(frame, 48, POPUP, ServicesPopupProc, (uintptr_t)detail, nullptr);
            FrFade(frame, FR_FADE_FROM_START, 0, 1.0f, 0.25f);
            StorePlayClick();
        } else if (n->code == 7 && (n->childId == 15 || n->childId == 13 || n->childId == 14)) {
            // The link texts are not in page order, so the ids are mapped by hand: 15 is terms, 13
            // privacy and 14 support.
            OpenLink(n->childId == 15 ? 0 : n->childId == 13 ? 1 : 2);
            StorePlayClick();
        }
    }
};

u32 MethodButtonProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<MethodButton>(record, in, out);
}
u32 MethodPanelProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<MethodPanel>(record, in, out);
}

// ---- the page ----

class PhonePage : public CtlVirtualInstance {
public:
    // The index is the child's id, so x[i] and y[i] belong to child i. Targets writes the goals
    // and OnDrawNotice moves the current values towards them.
    SmoothDamp x[4], y[4];  // the centres of the two buttons and the two panels
    // The back end's code and not the product number. Prepare converts it once, and both back end
    // calls use it.
    u32 productCode = 0;
    u32 method = NO_METHOD;
    // Stays 0 from Prepare until a good reply arrives. Until then Targets keeps both panels
    // parked, even when a method is already chosen.
    u32 revealed = 0;

    PhonePage() {
        for (u32 i = 0; i < 4; i++) x[i].time = y[i].time = 0.25f;
    }

    static bool HookMessage(u32 m) { return m == STORE_NTF_PAY_BY_PHONE; }
    // The product number travels in the pointer itself and is not an address.
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        Prepare((u32)(uintptr_t)in);
        return 0;
    }

    // The fifth argument gives each child its method number. The children must exist before
    // Prepare runs, because Prepare sends them their prices.
    void OnCreate(void*) override {
        FrCreate(frame, 0x300, 0, MethodButtonProc, 0, nullptr);
        FrCreate(frame, 0x300, 1, MethodButtonProc, 1, nullptr);
        FrCreate(frame, 0x300, 2, MethodPanelProc, 0, nullptr);
        FrCreate(frame, 0x300, 3, MethodPanelProc, 1, nullptr);
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        FrRegisterNotice(frame, STORE_NTF_PAY_BY_PHONE);
        StoreCart* cart = StoreGetCart();
        Prepare(cart ? cart->phoneProduct : 0);
    }

    // Coordinates are centres. With W = 900 and H = 600 the buttons first rest at (300, 300) and
    // (600, 300), and both panels at y = -600, out of view. Once method 1 is revealed, the buttons
    // go to x = 90 at y = 400 and 200, panel 3 to (450, 300), and panel 2 stays parked.
    void Targets(bool snap) {
        FrRect r;
        FrGetClientRect(&r, frame);
        const float W = r.x1 - r.x0, H = r.y1 - r.y0;
        if (method == NO_METHOD || !revealed) {
            x[0].target = W / 3, x[1].target = 2 * W / 3;
            y[0].target = y[1].target = H / 2;
            for (u32 p = 2; p < 4; p++) x[p].target = W / 2, y[p].target = -H;
        } else {
            // 80 is half of the buttons' stack width of 160, so the left edge lies at 10.
            x[0].target = x[1].target = 10 + 80;
            y[0].target = 2 * H / 3, y[1].target = H / 3;
            const u32 chosen = method == 1 ? 3 : 2, other = chosen == 3 ? 2 : 3;
            x[chosen].target = W / 2, y[chosen].target = H / 2;
            x[other].target = W / 2, y[other].target = -H;
        }
        // Snapping puts the children at their goals at once, so a newly prepared page shows no
        // movement left from the last product.
        if (snap)
            for (u32 i = 0; i < 4; i++) x[i].current = x[i].target, y[i].current = y[i].target;
    }

    // Puts the page back to its first state for a product. Without a cart it changes nothing.
    void Prepare(u32 product) {
        StoreCart* cart = StoreGetCart();
        if (!cart) return;
        // The page may be asked for another product than the one it was made for.
        productCode = StoreProductCode(product);
        const u32 available = cart->HasPhonePrice(product);
        method = NO_METHOD;
        revealed = 0;
        Targets(true);
        FrShow(FrGetChild(frame, 0), available);
        FrShow(FrGetChild(frame, 1), available);
        // Table C belongs to method 0, so it goes to children 0 and 2. Table B belongs to method 1
        // and goes to children 1 and 3.
        StorePriceRecord c = PricesOf(cart, StorePriceTableC(), product),
                         b = PricesOf(cart, StorePriceTableB(), product);
        FrSendMsg(FrGetChild(frame, 0), 70, &c, nullptr);
        FrSendMsg(FrGetChild(frame, 2), 72, &c, nullptr);
        FrSendMsg(FrGetChild(frame, 1), 70, &b, nullptr);
        FrSendMsg(FrGetChild(frame, 3), 72, &b, nullptr);
        // With both buttons hidden the user could choose nothing, so method 1 is chosen here. This
        // works because method was just set to NO_METHOD, as Choose ignores a method that is
        // already chosen.
        if (!available) Choose(1);
    }

    // Starts the query for a method and blocks the page until the answer arrives in OnPosted. The
    // panel is revealed there and not here.
    void Choose(u32 m) {
        if (m == method) return;
        method = m;
        if (m == NO_METHOD) {
            Targets(false);
            return;
        }
        // The back end counts the two methods the other way round: method 0 is sent as 1 and
        // method 1 as 0. StoreMethodSubmit makes the same swap.
        GcStorePhoneQuery(productCode, 1 - m);
        FrEnable(frame, 0);
        // Removing an old waiting text first keeps child id WAIT unique, so OnPosted finds the
        // right one.
        if (HFrame old = FrGetChild(frame, WAIT)) FrDestroy(old);
        HFrame wait = StoreText(frame, 48, WAIT, TextFromId(41250));
        FrPushProc(wait, GmShell().dialog, 0);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->childId <= 1) {
            // Code 7 is the click. Code 6 from a button is a question, answered through out with 1
            // when that button's method is the chosen one.
            if (n->code == 7) Choose(n->childId);
            else if (n->code == 6 && n->out) *(u32*)n->out = method == n->childId ? 1 : 0;
        } else if ((n->childId == 2 || n->childId == 3) && n->code == 6) {
            const wchar* code = n->in ? (const wchar*)n->in : u"";
            // 77 is the highest value in the table behind StoreProductCode, so a higher code is
            // logged and not sent.
            if (productCode > 77) {
                LogPrintf(2, "Store: phone purchase of product code %u refused", productCode);
                return;
            }
            StoreMethodSubmit(code, n->childId == 3 ? 1 : 0);
        }
    }

    void StoreMethodSubmit(const wchar* code, u32 panelMethod) {
        GcStorePhoneStart(productCode, 1 - panelMethod, 1, code);
    }

    void OnPosted(void* in) override {
        const StorePosted* p = (const StorePosted*)in;
        if (!p || p->code != 190) return;
        StorePhoneReply reply;
        // The copy fills what a short reply lacks with zeros, so the fields read below are
        // defined.
        StoreCopyReply(p, &reply, sizeof reply);
        // The page is opened again before the result is looked at, so a failed query also leaves
        // it usable.
        FrEnable(frame, 1);
        if (HFrame wait = FrGetChild(frame, WAIT)) FrDestroy(wait);
        // A reply that claims success with a word above 3 is turned into a failure here and takes
        // the same path as other failures.
        if (reply.result == 0 && reply.value1 > 3) {
            LogPrintf(2, "Store: phone method reply with word %u refused", reply.value1);
            reply.result = (i32)GC_RESULT_CATALOGUE_FULL;
        }
        if (reply.result != 0) {
            // The parent gets the address of a local reply, valid only during this call. The
            // panels stay as they were, since revealed is not set on this path.
            FrNotifyParent(frame, 6, &reply, nullptr);
            return;
        }
        const u32 chosen = method == 1 ? 3 : 2;
        revealed = 1;
        Targets(false);
        // The panel starts 1500 units past its goal, so it glides in from that side and not from
        // its parking place at -H.
        y[chosen].current = 1500 + y[chosen].target;
        if (HFrame panel = FrGetChild(frame, chosen)) {
            FrShow(panel, 1);
            // Message 70 clears and enables the form, then 71 fills in the reply's details.
            FrSendMsg(panel, 70, nullptr, nullptr);
            FrSendMsg(panel, 71, &reply, nullptr);
        }
    }

    // The goals are worked out again on each step, so the children follow a change in the page's
    // size. A missing time step counts as 0.
    void OnDrawNotice(void* in) override {
        const float dt = in ? *(const float*)in : 0;
        Targets(false);
        FrRect r;
        FrGetClientRect(&r, frame);
        const float W = r.x1 - r.x0, H = r.y1 - r.y0;
        for (u32 i = 0; i < 4; i++) {
            SmoothDampStep(&x[i], dt);
            SmoothDampStep(&y[i], dt);
            HFrame c = FrGetChild(frame, i);
            if (!c) continue;
            FrSize s{0, 0};
            // Buttons are measured in a width of 180 and panels in 0.6 of the page. A panel then
            // takes that full width whatever it asked for: with W = 1000 it is 600 wide and its
            // left edge is at 200.
            FrGetLayoutSize(&s, c, FrSize{i < 2 ? 180.0f : W * 0.6f, H});
            if (i >= 2) s.w = W * 0.6f;
            FrSetRectAnchored(c, FrPoint{x[i].current - s.w / 2, y[i].current - s.h / 2}, s);
        }
    }
};

}  // namespace

// Gives the column of kLinks. Products 37 to 42 share column 0, and -1 means that the product has
// no provider page.
i32 StorePhoneProductIndex(u32 product) {
    if (product >= 37 && product <= 42) return 0;
    switch (product) {
    case 19: return 1;
    case 55: return 2;
    case 49: return 3;
    case 50: return 4;
    case 51: return 5;
    case 52: return 6;
    case 53: return 7;
    default: return -1;
    }
}

// The page is only checked for range, since the same query serves all three pages. Null stands
// both for an index out of range and for a gap in the table.
const char* StorePhoneLinkQuery(u32 page, u32 group, u32 entry) {
    if (page > 2 || group > 2 || entry > 7) return nullptr;
    return kLinks[group][entry];
}

u32 StorePhonePageProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<PhonePage>(record, in, out);
}
