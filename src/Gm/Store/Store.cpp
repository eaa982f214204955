// The store window's controller: the page machine of eleven states over twenty-one page
// frames, the conversation with the back end through the session's store requests, the
// animated and themed 3-D backdrop, and the choice of background music. Pages never talk to
// each other: they notify the store frame or broadcast the store's notices, and the
// controller reacts.
#include <string.h>

#include <initializer_list>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlInterfaceState.h"
#include "Gm/Store/StoreInt.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "Snd/Snd.h"
#include "Text/Lang.h"

namespace {

// Drives the store from opening to purchase. Creation shows a wait page and asks the session to
// open the store; that answer leads to a catalogue request, and an accepted catalogue fills the
// cart and brings up the first page. From then on, notifications and notices change the current or
// next state, and ApplyState makes the child frames match the page table for it. A request is
// counted when it goes out, so that OnPosted can tell its own answers from strays, and the frame
// stays disabled while an account or payment answer is awaited. Separately, the tick eases colours
// and scene weights toward the state's theme, OnDraw builds the backdrop quad, and OnCache renders
// scenes and quad.
const char kStoreSrc[] = "Store.cpp";

// What the interface shell handed the store.

const u32 kThemeModelFiles[5] = {193159, 193156, 296983, 272066, 200569};
const u32 kBackdropFile = 200556;
// The music state the store leaves behind.
const u32 kMusicReset = 0xF1145736;
// The session's requests of the store and its pages: opening, catalogue, account creation and
// link, purchase by card and by phone, the phone method and the quote.
const u32 kStoreRequestCodes[] = {28, 29, 30, 31, 32, 33, 34, 35};

// ---- the small pages of the table ----

u32 LogoProc(const FrMsgRecord* record, void* in, void* out) {
    // Creation and drawing go on to FrDefProc after their own work, while arranging and mouse
    // presses end here with 0.
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The text is child 0, the id by which the arrange message finds it again to place it.
        HFrame text = StoreText(frame, 0x4300, 0, TextFromId(33141));
        FrSetTextStyle(text, 7);
        StoreSetTextColour(text, 0xFFFFFFFF);
        FrSendMsg(text, 75, (void*)(uintptr_t)64, nullptr);
        break;
    }
    case FR_MSG_DRAW:
        // The logo's picture lies under its text on the background layer: the caret's layer 7
        // would show it only in the focused logo's blink.
        if (((const CtlDrawMsg*)in)->layers & 0x1) {
            const CtlDrawMsg* d = (const CtlDrawMsg*)in;
            // The target rectangle is the size given in the draw message, so the picture follows
            // the frame when the layout resizes it.
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {512, 128}, origin[2] = {0, 0};
            FrAddTexture(frame, rect, StoreName(134737), size, origin, size, 7, 0x12, 0, nullptr);
        }
        break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame text = FrGetChild(frame, 0)) {
            FrRect area{0, 0, size[0], size[1]};
            FrLayoutPlace(text, 3, &area, nullptr);
        }
        return 0;
    }
    case FR_MSG_MOUSE_DOWN:
        // Button 0 sends code 6, which the controller's OnNotify turns into Home(). Presses of
        // other buttons are swallowed too, since the case returns 0 for them as well.
        if (((const FrMouseMsg*)in)->button == 0) {
            FrNotifyParent(frame, 6, nullptr, nullptr);
            StorePlayUiClick();
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The bar's picture lies on the background layer: the caret's layer 7 would show it only in the
// focused bar's blink.
u32 TopBarProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW && (((const CtlDrawMsg*)in)->layers & 0x1)) {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        const float rect[4] = {0, 0, d->width, d->height};
        const u32 size[2] = {256, 8}, origin[2] = {0, 0};
        FrAddTexture(record->frame, rect, StoreName(200563), size, origin, size, 7, 0x12, 0, nullptr);
    }
    return FrDefProc(record, in, out);
}

u32 WarningProc(const FrMsgRecord* record, void* in, void* out) {
    // The page has no code of its own beyond this: it names CtlTextProc as its base class and the
    // text as that class's parameter, so the frame behaves as a plain text control.
    if (record->message == FR_MSG_CLASS_QUERY) {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlTextProc;
        *info->baseParam = (uintptr_t)TextFromId(40542);
        return 0;
    }
    return FrDefProc(record, in, out);
}

// States as bit masks.
constexpr u32 S(std::initializer_list<u32> states) {
    // Each state number becomes one bit, so S({4, 5}) is 0x10 | 0x20 = 0x30, and ApplyState tests
    // it with 1u << s. State numbers must stay below 32.
    u32 m = 0;
    for (u32 s : states) m |= 1u << s;
    return m;
}

// A row's index is also the child id of its frame: ApplyState creates row 5 as child 5, and
// OnNotify switches on the same numbers through the STORE_PAGE_ constants. Moving a row without
// its constant would send a page's notifications to another page's case.
const StorePageRow kPages[STORE_PAGE_COUNT] = {
    {u"BtnCancel", StoreBackButtonProc, 24, S({4, 5}), 1, 0, 0, 0},
    {u"BtnNext", StoreNextButtonProc, 28, S({3, 4}), 1, 0, 1, 0},
    {u"BtnPrev", StoreBackButtonProc, 27, S({0, 2, 3, 6}), 1, 0, 0, 0},
    {u"BtnShopPrev", StoreBackButtonProc, 27, S({9, 10}), 1, 0, 0, 0},
    {u"Categories", StoreCategoriesPageProc, 0, S({7, 9, 10}), 2, 0, 0, 0},
    {u"Checkout", StoreCheckoutPageProc, 0, S({0}), 0, 1, 0, 1},
    {u"CheckoutNext", StoreNextButtonProc, 37736, S({0}), 0, 0, 1, 0},
    {u"Confirm", StoreConfirmPageProc, 0, S({1}), 0, 1, 0, 1},
    {u"CreateLogin", StoreCreateLoginPageProc, 0, S({2}), 0, 1, 0, 1},
    {u"CreateNew", StoreCreateNewPageProc, 0, S({3}), 0, 1, 0, 1},
    {u"NewNext", StoreNextButtonProc, 28, S({2}), 0, 0, 1, 0},
    {u"LinkExisting", StoreLinkPageProc, 0, S({4, 5}), -1, 1, 0, 1},
    {u"LoginNext", StoreNextButtonProc, 28, S({5}), 0, 0, 1, 0},
    {u"Logo", LogoProc, 0, S({0, 1, 2, 3, 4, 5, 6, 7, 9, 10}), 5, 0, 0, 0},
    {u"PhonePayment", StorePhonePageProc, 0, S({6}), 1, 1, 0, 0},
    {u"Promo", StorePromoPageProc, 0, S({7}), 2, 1, 0, 0},
    {u"NavBar", StoreNavBarProc, 0, S({7, 8, 9, 10}), 4, 0, 0, 0},
    {u"StartPage", StoreStartPageProc, 0, S({8}), 1, 1, 0, 0},
    {u"Store", StoreCatalogPageProc, 0, S({9, 10}), 0, 0, 0, 0},
    {u"TopBar", TopBarProc, 0, S({7, 8, 9, 10}), -1, 0, 0, 0},
    {u"Warning", WarningProc, 0, S({0, 6, 9, 10}), 0, 0, 0, 0},
};

// Indexed by state number, with the theme, the backdrop colour and an extra layout. A null layout
// leaves the page with the base layout alone. Theme and colour here are the fallback: outside the
// start page, a theme group found for themeKey replaces both.
const StoreStateRow kStates[STORE_STATE_COUNT] = {
    {0, {4, 16, 97}, u"Store-Checkout"},  {4, {95, 66, 22}, nullptr},       {0, {42, 41, 71}, u"Store-CreateNew"},
    {0, {4, 16, 97}, u"Store-CreateNew"}, {0, {0, 51, 153}, u"Store-Link"}, {0, {37, 75, 43}, u"Store-Link"},
    {0, {0, 51, 153}, u"Store-PhonePay"}, {2, {60, 25, 39}, nullptr},       {0, {77, 37, 26}, nullptr},
    {1, {95, 66, 22}, nullptr},           {4, {37, 75, 43}, nullptr},
};

// The first number picks the scene in themeModels and is not the row's index: the third row shows
// scene 3 and the fourth scene 2. The last number is the music state, and the fourth row's equals
// kMusicReset.
const StoreThemeGroup kGroups[4] = {
    {0, {4, 16, 97}, 0xA916DEDA},
    {1, {95, 66, 22}, 0x41BDBC26},
    {3, {113, 63, 106}, 0x6838B489},
    {2, {60, 25, 39}, 0xF1145736},
};

// A result the store shows as a failed request when a reply's words are out of range.
const u32 kBadReply = GC_RESULT_CATALOGUE_FULL;

// The field order must match the vertex format given to GrGeosetCreate: three floats of position,
// then two of texture coordinate.
struct QuadVertex {
    float x, y, z, u, v;
};

// One instance serves one store frame. It owns the cart, the scene models and the backdrop quad,
// and the pages reach the cart through a pointer it hands out.
class CStoreController : public CtlVirtualInstance {
public:
    // Owned handles, closed in OnDestroy. The index is the theme number, shared with themeWeight.
    HModel themeModels[5] = {};
    // Red, green and blue on a scale of 0 to 255. UpdateTheme sets the targets, OnTick moves the
    // current values and OnCache turns them into the clear colour.
    SmoothDamp colour[3];
    StoreCart cart;
    u32 storeContext = 0;
    SmoothDamp themeWeight[5];
    // 100 lies outside the keys StoreThemeGroupOf knows, so the state's own theme applies and no
    // music is chosen until a theme notice brings a real key.
    i32 themeKey = 100;
    // 0 means no linked account, 1 a link or creation sent but not finished, 2 linked. The move
    // from 1 to 2 waits for the catalogue, because OnCatalogue uses the 1 to go on to payment
    // instead of the start page.
    i32 accountLink = 0;
    // The last completeness the link page reported with code 6. It is kept so that returning to
    // the login state by code 7 can restore the next button's gate without a new report.
    i32 loginHasAccount = 0;
    // Built by OnDraw and rendered by OnCache; null when the state has no backdrop or a part of it
    // could not be made.
    HGrModel backdropQuad = nullptr;
    // Remembers which kind of checkout sent the user to the account pages, so that OnCatalogue can
    // resume at the phone page or the card page once the link succeeds.
    i32 payByPhone = 0;
    // Works once: the first accepted catalogue shows the promotion and clears it, so later
    // catalogues do not bring it back.
    i32 openPromo = 0;
    // The link offer is the initial state although ApplyState has not yet shown a page for it. The
    // error dialogs rely on this: an account error in this state is retried by opening the store
    // again.
    CtlInterfaceState state{STORE_STATE_COUNT, STORE_STATE_LINK_OFFER};
    // The last report of the checkout page. Purchase() refuses to run while it is 0.
    u32 checkoutComplete = 0;
    u32 closing = 0;
    // 1 once a pending link or account creation (accountLink 1) was answered with success.
    u32 accountAnswered = 0;
    // The requests this store has on their way, by the kind of their answer: the store's
    // opening and the account's link or creation (55), the catalogue (56), a purchase by card
    // (59) or by phone (201). An answer none of them waits for is not this store's.
    enum : u32 { ASK_ACCOUNT = 0, ASK_CATALOGUE = 1, ASK_PURCHASE = 2, ASK_PHONE = 3 };
    // These are counts, not flags, because a second request of a kind can go out before the first
    // is answered. Each accepted answer takes one off.
    u32 asked[4] = {};

    CStoreController() {
        // The colours get a smoothing time four times that of the scene weights, so a theme's
        // scene settles before its colour does.
        for (SmoothDamp& c : colour) c.time = 1.0f;
        for (SmoothDamp& w : themeWeight) w.time = 0.25f;
    }

    static void OnClassQuery(FrClassInfo* info) { *info->style |= 0x80; }

    // The range test needs the STORE_NTF_ codes from CART_ADDED to LOGIN_PAGES to be consecutive.
    // A new store notice outside that range would not pass this filter.
    static bool HookMessage(u32 m) {
        return (m >= STORE_NTF_CART_ADDED && m <= STORE_NTF_LOGIN_PAGES) || m == STORE_NOTICE_CLOSE ||
               m == STORE_MSG_VIEW || m == STORE_MSG_SET_STATE;
    }

    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case STORE_NTF_GET_CART:
            // This is the controller's own cart, not a copy, so a page must not use the pointer
            // after the store is gone.
            if (out) *(StoreCart**)out = &cart;
            return 0;
        case STORE_NTF_GET_CATEGORY:
            if (out) {
                // The two catalogue states are 9 and 10, giving categories 0 and 1. GoCategory
                // does the reverse by adding the category to STORE_STATE_CATALOG_A.
                i32 s = state.GetCurrent();
                *(u32*)out =
                    s == STORE_STATE_CATALOG_A || s == STORE_STATE_CATALOG_B ? (u32)(s - 9) : STORE_CATEGORY_NONE;
            }
            return 0;
        case STORE_NOTICE_CLOSE: Close(); return 0;
        case STORE_MSG_VIEW:
            if (out) *(uintptr_t*)out = (uintptr_t)this;
            return 0;
        case STORE_MSG_SET_STATE:
            // Sets current and next directly, outside the SwitchTo and GoNext paths, then applies
            // both at once. The two numbers are read during the call and the pointer is not kept.
            if (const i32* s = (const i32*)in) {
                state.SetCurrent(s[0]);
                state.SetNextState(s[1]);
                ApplyState();
            }
            return 0;
        case STORE_NTF_CART_ADDED:
        case STORE_NTF_CART_REMOVED:
        case STORE_NTF_CART_QUANTITY: Refresh(); return 0;
        case STORE_NTF_THEME:
            themeKey = (i32)(intptr_t)in;
            UpdateTheme();
            return 0;
        case STORE_NTF_PAY_BY_PHONE: StartPhoneCheckout(); return 0;
        case STORE_NTF_PHONE_WAIT:
            FrEnable(frame, 0);
            OpenWaitDialog(STORE_CHILD_PURCHASE_WAIT, 48);
            // No request is sent here. The count alone is raised, so that the answer of kind 201
            // passes Answers() and reaches OnPurchase.
            asked[ASK_PHONE]++;
            return 0;
        case STORE_NTF_GO_CATEGORY: GoCategory((u32)(uintptr_t)in); return 0;
        case STORE_NTF_SHOW_PROMO: ShowPromo(); return 0;
        default: return -1;
        }
    }

    // ---- creation and destruction ----

    void OnCreate(void* in) override {
        // The create argument points to a pointer to the parameters. If either is null the
        // defaults apply, and the values are copied so that nothing of the caller's is kept.
        const StoreOpenParams* p = in ? *(const StoreOpenParams* const*)in : nullptr;
        StoreOpenParams params = p ? *p : StoreOpenParams{};
        storeContext = params.storeContext;
        cart.SetOfferFlags(params.offerFlags);
        openPromo = params.openPromo == 1 ? 1 : 0;
        const f32 origin[3] = {0, 0, 0};
        // Loading need not be finished when this returns; OnCache skips a model that is not valid
        // yet.
        for (u32 i = 0; i < 5; i++) themeModels[i] = ModelCreate(StoreName(kThemeModelFiles[i]), origin, 130, nullptr);
        static const u32 kNotices[] = {FR_NOTICE_TICK,         FR_NOTICE_LANGUAGE,     FR_NOTICE_POSTED,
                                       FR_NOTICE_DRAW_STEP,    STORE_NOTICE_CLOSE,     STORE_NTF_CART_ADDED,
                                       STORE_NTF_GO_CATEGORY,  STORE_NTF_GET_CART,     STORE_NTF_GET_CATEGORY,
                                       STORE_NTF_THEME,        STORE_NTF_PAY_BY_PHONE, STORE_NTF_PHONE_WAIT,
                                       STORE_NTF_CART_REMOVED, STORE_NTF_SHOW_PROMO,   STORE_NTF_CART_QUANTITY};
        // STORE_NTF_SHOW_PROMO is both posted and received by this controller, which lets
        // OnCatalogue leave the promotion for after its own work.
        for (u32 code : kNotices) FrRegisterNotice(frame, code);
        // The wait page comes before the request, so that the answer finds it and removes it.
        OpenNetWait();
        OpenStore();
        const GmShellCalls& shell = GmShell();
        u32 language = shell.textLanguage(), reason = 0;
        // A text language the store does not allow is replaced by the default, and OnDestroy
        // undoes that with languageRevertAll. The variable keeps the refused language, which the
        // message for reason 3 then names.
        if (!shell.textLanguageAllowed(language, &reason)) {
            shell.languageUseDefault();
            if (reason == 3)
                shell.msgBoxCreate(
                    0, 0, TextFormat(40930, TEXT_PARAM_CODED1, TextFromId(LangGetNameId(language)), TEXT_PARAM_END), 0,
                    0);
        }
    }

    void OnDestroy() override {
        for (HModel& m : themeModels) {
            HandleCloseSafe(m);
            m = nullptr;
        }
        HandleCloseSafe(backdropQuad);
        backdropQuad = nullptr;
        StoreArtClear();
        // What the store and its pages still wait for goes with them, unanswered: the session's
        // answers carry no mark of the store that asked, so any answer posted now (a cancelled
        // one included) would reach the next store as if it were that store's own.
        for (u32 code : kStoreRequestCodes) GcCancelRequestUnanswered(code);
        GcStoreNotify();
        // Puts music slot 4 into a known state whichever theme group was playing there.
        SndSetMusicState(4, kMusicReset);
        GmShell().languageRevertAll();
    }

    // ---- the page machine ----

    HFrame Page(u32 id) const {
        // A frame already being destroyed counts as absent, so a successor can be made under the
        // same id. A page that was merely faded out is still found, which CreateAccount needs to
        // read a form no longer on screen.
        HFrame c = FrGetChild(frame, id);
        return c && !FrIsDestroying(c) ? c : 0;
    }

    // Makes the frames agree with the current state and the next gate. It runs after every change
    // of either, often with the same pages still up, so it must not disturb a page that already
    // belongs there.
    void ApplyState() {
        const i32 s = state.GetCurrent();
        if (!state.IsValid(s)) EdAssertFail("state", kStoreSrc, ED_LINE(933));
        UpdateTheme();
        const bool hasNext = state.GetNextState() != -1;
        for (u32 id = 0; id < STORE_PAGE_COUNT; id++) {
            const StorePageRow& row = kPages[id];
            HFrame c = Page(id);
            if (row.states & (1u << s)) {
                if (c) {
                    // A page seen before is shown again instead of rebuilt, so it keeps what the
                    // user entered. The fade from the start is reserved for new frames.
                    FrFade(c, 0, 0, 1.0f, 0.25f);
                } else {
                    c = FrCreate(frame, 0, id, row.proc, row.param, row.name);
                    // Creating a page runs its code, which can fail or take the store down. The
                    // remaining pages and the layouts are then left alone.
                    if (!c || !FrIsValid(frame)) return;
                    FrSetZOrder(c, row.z);
                    FrFade(c, FR_FADE_FROM_START, 0, 1.0f, 0.25f);
                    if (row.panel) FrPushProc(c, StorePanelProc, 0);
                }
                if (row.focus) {
                    // Focus already inside the page stays where it is. A form reports completeness
                    // while the user types, which leads back here, and taking the focus then would
                    // pull it out of the field.
                    HFrame focus = FrGetFocus();
                    if (!focus || (focus != c && !FrIsAncestor(c, focus))) FrSetFocus(c);
                }
                // A gated button is live while the next state is anything but -1. That includes
                // STORE_NEXT_OWN_BUTTON, which opens the gate for buttons that send a request
                // instead of moving on.
                FrEnable(c, row.nextGated ? (hasNext ? 1 : 0) : 1);
            } else if (c) {
                // Hidden pages are disabled but stay alive, so they can still receive messages and
                // send notifications. Some cases in OnNotify therefore check the state first.
                FrFade(c, 0, 1.0f, 0, 0.25f);
                FrEnable(c, 0);
            }
        }
        if (s == STORE_STATE_LINK_OFFER || s == STORE_STATE_LINK_LOGIN)
            FrPostNotice(STORE_NTF_LOGIN_PAGES, nullptr, nullptr);
        // The base layout goes first and the state's own second, so that the second has the last
        // word on frames both of them place.
        FrApplyLayout(frame, u"Store-Base");
        if (kStates[s].layout) FrApplyLayout(frame, kStates[s].layout);
        FrClearModels(frame);
    }

    void SetNext(i32 s) {
        // An unchanged gate ends here, which spares a full ApplyState for repeated reports from a
        // form.
        if (state.GetNextState() == s) return;
        state.SetNextState(s);
        ApplyState();
    }
    void ClearNext() { SetNext(-1); }

    void SwitchTo(i32 s) {
        // A page entered from the one it is to be replaced by (the promotion page over the
        // start page when a catalogue arrives again) goes back to it: a page never leads
        // back to itself.
        if (s != state.GetCurrent() && state.GetBackState() == s) state.GoBack();
        else state.SwitchTo(s);
        ApplyState();
    }

    void GoNext() {
        if (!state.IsValid(state.GetNextState())) return;
        state.GoNext();
        ApplyState();
    }

    void Back() {
        // With no valid state to return to, the page stays as it is.
        if (!state.IsValid(state.GetBackState())) return;
        state.GoBack();
        ApplyState();
        i32 s = state.GetCurrent();
        // The next gate and the navigation bar follow the cart, which may have changed on the page
        // just left, so a catalogue page needs them worked out again.
        if (s == STORE_STATE_CATALOG_A || s == STORE_STATE_CATALOG_B) Refresh();
    }

    void Close() {
        // Several dialogs and buttons can ask for closing while the fade still runs; the flag
        // makes the fade and the parent's notification happen once. The parent hears of it at
        // once, not at the end of the fade.
        if (closing) return;
        closing = 1;
        FrEnable(frame, 0);
        FrFade(frame, FR_FADE_DESTROY, 1.0f, 0, 0.25f);
        FrNotifyParent(frame, 6, nullptr, nullptr);
    }

    void OpenWaitDialog(u32 id, u32 style) {
        // A leftover dialog with the same id goes first, so a repeated request does not leave two
        // children under one id.
        if (HFrame old = Page(id)) FrDestroy(old);
        HFrame wait = StoreText(frame, style, id, TextFromId(41250));
        FrPushProc(wait, GmShell().dialog, 0);
    }

    void OpenNetWait() {
        if (HFrame old = Page(STORE_CHILD_NET_WAIT)) FrDestroy(old);
        FrCreate(frame, 0, STORE_CHILD_NET_WAIT, GmShell().netWait, 0, nullptr);
    }

    void DestroyChild(u32 id) {
        if (HFrame c = Page(id)) FrDestroy(c);
    }

    void ShowError(u32 id, u32 kind, u32 result, u32 subCode) {
        // The dialog is shown under the given id, and its answer comes back to OnNotify with that
        // id as childId. An older dialog must be gone before then.
        DestroyChild(id);
        GmShell().errorShow(frame, id, kind, result, subCode);
    }

    // Brings the gate and the pages in line with the cart. It acts in the checkout state and in
    // the browsing states 8 to 10; in the account, phone, promotion and confirmation states it
    // changes nothing.
    void Refresh() {
        const i32 s = state.GetCurrent();
        const bool browsing = s >= STORE_STATE_START && s <= STORE_STATE_CATALOG_B;
        HFrame nav = Page(STORE_PAGE_NAV_BAR);
        if (cart.IsReady()) {
            if (s == STORE_STATE_CHECKOUT) {
                if (HFrame c = Page(STORE_PAGE_CHECKOUT)) FrSendMsg(c, 71, nullptr, nullptr);
            } else if (browsing) {
                if (nav) FrSendMsg(nav, 73, (void*)(uintptr_t)1, nullptr);
                // With a cart ready for purchase, the way on depends on the account: a linked one
                // leads to checkout, any other to the link offer.
                if (accountLink == 2) {
                    SetNext(STORE_STATE_CHECKOUT);
                } else {
                    loginHasAccount = 0;
                    if (HFrame link = Page(STORE_PAGE_LINK_EXISTING)) FrSendMsg(link, 70, nullptr, nullptr);
                    SetNext(STORE_STATE_LINK_OFFER);
                }
            }
            return;
        }
        if (s == STORE_STATE_CHECKOUT) {
            // A cart emptied during checkout leaves nothing to pay for, so the page goes back. A
            // cart that has lines but is not ready stays here with its gate shut.
            if (!cart.lines.count) Back();
            if (HFrame c = Page(STORE_PAGE_CHECKOUT)) FrSendMsg(c, 71, nullptr, nullptr);
            ClearNext();
            if (HFrame n = Page(STORE_PAGE_NAV_BAR)) FrSendMsg(n, 73, (void*)(uintptr_t)0, nullptr);
        } else if (browsing) {
            ClearNext();
            if (nav) FrSendMsg(nav, 73, (void*)(uintptr_t)0, nullptr);
        }
    }

    void StartCheckout() {
        payByPhone = 0;
        if (accountLink == 2) {
            // GoNext moves to whatever next holds, so the target is set first. If Refresh had
            // already chosen it, SetNext returns without applying the pages twice.
            SetNext(STORE_STATE_CHECKOUT);
            GoNext();
            if (HFrame c = Page(STORE_PAGE_CHECKOUT)) FrSendMsg(c, 71, nullptr, nullptr);
        } else {
            loginHasAccount = 0;
            SetNext(STORE_STATE_LINK_OFFER);
            GoNext();
        }
    }

    void StartPhoneCheckout() {
        payByPhone = 1;
        if (accountLink == 2) {
            // Replaces the card checkout that Refresh may have put in next, since the phone page
            // is a different state.
            SetNext(STORE_STATE_PHONE_PAY);
        } else {
            loginHasAccount = 0;
            if (HFrame link = Page(STORE_PAGE_LINK_EXISTING)) FrSendMsg(link, 70, nullptr, nullptr);
            SetNext(STORE_STATE_LINK_OFFER);
        }
        GoNext();
    }

    void GoCategory(u32 c) {
        // The category is unsigned, so one test refuses both numbers above 1 and negative ones
        // cast to it.
        if (c > 1) return;
        // Steps out of the promotion before entering the catalogue, so that Back from the
        // catalogue leads to the page under the promotion. ApplyState is left to SwitchTo, which
        // would otherwise be preceded by a brief show of that page.
        if (state.GetCurrent() == STORE_STATE_PROMO && state.IsValid(state.GetBackState())) state.GoBack();
        SwitchTo(STORE_STATE_CATALOG_A + (i32)c);
        Refresh();
        // Posted after the switch, when ApplyState has had its chance to create the catalogue page
        // that is to hear it.
        FrPostNotice(STORE_NTF_SHOW_CATEGORY, (void*)(uintptr_t)c, nullptr);
    }

    void ShowPromo() {
        state.SetCurrent(STORE_STATE_PROMO);
        // SetCurrent bypasses the usual move between pages, so the page to return to is given by
        // hand. Home() on the promotion depends on it.
        state.SetBackStateOf(STORE_STATE_PROMO, STORE_STATE_START);
        ApplyState();
    }

    void Home() {
        // A click on the logo acts on the promotion and catalogue pages; in the checkout and
        // account states it is ignored and loses no input.
        const i32 s = state.GetCurrent();
        if (s == STORE_STATE_PROMO) Back();
        else if (s == STORE_STATE_CATALOG_A || s == STORE_STATE_CATALOG_B) SwitchTo(STORE_STATE_START);
    }

    // ---- requests ----

    void Purchase() {
        // A retry from the error dialog also comes through here, with the frame still disabled. If
        // the form is incomplete by then, the frame must be enabled again or the user could not
        // correct it.
        if (!checkoutComplete) {
            FrEnable(frame, 1);
            return;
        }
        HFrame page = Page(STORE_PAGE_CHECKOUT);
        if (!page) return;
        FrEnable(frame, 0);
        StorePurchaseRecord record;
        StorePurchaseRecord* rec = &record;
        // Fields the page leaves untouched go out as zero or empty text, not as leftovers of the
        // stack.
        memset(rec, 0, sizeof *rec);
        FrSendMsg(page, 70, nullptr, rec);
        OpenWaitDialog(STORE_CHILD_PURCHASE_WAIT, 48);
        // At most 100 lines are sent, and the same limited number goes both into values[0] and
        // into the call, so the two agree.
        const u32 count = rec->lineCount <= 100 ? rec->lineCount : 100;
        // The arrays carry no names: GcStorePay takes these entries by position, so their order is
        // part of the request.
        const u32 values[5] = {count, rec->method, rec->issueNumber, rec->startMonth, rec->startYear};
        const wchar* texts[11] = {rec->cardHolder,  rec->address,    rec->city,   rec->stateCode,
                                  rec->countryCode, rec->postalCode, rec->region, rec->region2,
                                  rec->bank1,       rec->bank2,      rec->bank3};
        // Counted before the call, so that an answer is expected from the moment the request
        // exists.
        asked[ASK_PURCHASE]++;
        GcStorePay(count, rec->lineCode, rec->lineQuantity, values, texts, rec->cardNumber, rec->expiry,
                   rec->securityCode);
        // The wipe has to follow GcStorePay, because the text pointers and the card fields passed
        // to it lie in this record.
        StoreWipeCard(rec);
    }

    void CreateAccount() {
        FrEnable(frame, 0);
        StoreAccountRecord record;
        StoreAccountRecord* rec = &record;
        memset(rec, 0, sizeof *rec);
        // One record is filled in two parts, by the account form and by the login form. The first
        // is normally faded out by now but still alive, so its entries can be read.
        if (HFrame p = Page(STORE_PAGE_CREATE_NEW)) FrSendMsg(p, 70, nullptr, rec);
        if (HFrame p = Page(STORE_PAGE_CREATE_LOGIN)) FrSendMsg(p, 70, nullptr, rec);
        OpenWaitDialog(STORE_CHILD_ACCOUNT_WAIT, 0x8030);
        const u32 values[5] = {rec->birthYear, rec->birthMonth, rec->birthDay, rec->newOption, rec->loginOption};
        const wchar* texts[16] = {rec->loginName, rec->password,   rec->text1,    rec->text2,
                                  rec->nameLine1, rec->nameLine2,  rec->address1, rec->address2,
                                  rec->city,      rec->stateCode,  rec->region,   rec->countryCode,
                                  rec->reserved,  rec->postalCode, rec->phone,    rec->email};
        asked[ASK_ACCOUNT]++;
        GcStoreSubmitOrder(values, texts);
        // The password is cleared after the call, since texts[1] points at it until then.
        memset(rec->password, 0, sizeof rec->password);
        // Marks the account as pending, which makes a successful answer of kind 55 lead on to
        // payment.
        accountLink = 1;
    }

    void LinkAccount() {
        // The frame stays disabled through both the link and the catalogue that follows.
        // OnCatalogue enables it again, or a dismissed error dialog does.
        FrEnable(frame, 0);
        StoreLinkRecord rec;
        memset(&rec, 0, sizeof rec);
        if (HFrame p = Page(STORE_PAGE_LINK_EXISTING)) FrSendMsg(p, 71, nullptr, &rec);
        OpenWaitDialog(STORE_CHILD_ACCOUNT_WAIT, 48);
        asked[ASK_ACCOUNT]++;
        GcStoreSubmitCode(rec.name, rec.password);
        memset(rec.password, 0, sizeof rec.password);
        accountLink = 1;
    }

    // The catalogue asked again after a failure is the one that failed: the account's once the
    // account is linked, or once its link or creation was answered with success (the link then
    // stays pending until the catalogue comes); else the guest's.
    void RetryCatalogue() {
        if (accountLink == 2 || accountAnswered) GetCatalogue();
        else GetGuestCatalogue();
    }

    void OpenStore() {
        asked[ASK_ACCOUNT]++;
        GcStoreSelect(storeContext);
    }
    void GetCatalogue() {
        asked[ASK_CATALOGUE]++;
        GcStoreGetCatalogue();
    }
    void GetGuestCatalogue() {
        asked[ASK_CATALOGUE]++;
        GcStoreGetCatalogue2();
    }

    // Whether an answer is to a request of this store (one fewer then waits).
    bool Answers(u32 ask, u32 kind) {
        if (!asked[ask]) {
            LogPrintf(2, "Store: an answer of kind %u that no request of this store waits for was let go", kind);
            return false;
        }
        asked[ask]--;
        return true;
    }

    // ---- replies ----

    void OnPosted(void* in) override {
        const StorePosted* p = (const StorePosted*)in;
        if (!p) return;
        switch (p->code) {
        case 55: {
            if (!Answers(ASK_ACCOUNT, 55)) break;
            // The first word is the result, the second a detail code passed on to the error
            // dialog.
            u32 words[2];
            StoreCopyReply(p, words, sizeof words);
            // The opening, a link and a creation share this answer, so both of their wait dialogs
            // are removed, whichever is up.
            DestroyChild(STORE_CHILD_NET_WAIT);
            DestroyChild(STORE_CHILD_ACCOUNT_WAIT);
            const u32 result = words[0];
            if (result == 0) {
                // At the opening accountLink is 0, so success makes it 2 at once. After a link or
                // creation it is 1 and stays so: OnCatalogue must still see the 1 to go on to
                // payment.
                if (accountLink == 1) accountAnswered = 1;
                GetCatalogue();
                if (accountLink != 1) accountLink = 2;
            } else if (result == 176) {
                // Result 176 is not shown as an error: the store goes on with the guest catalogue
                // and no linked account, so a later checkout leads to the link offer.
                GetGuestCatalogue();
                accountLink = 0;
                accountAnswered = 0;
            } else {
                // Result 11 gets its own dialog id, for which OnNotify handles dismissal alone.
                // Other failures use the account dialog, where code 7 repeats the request.
                ShowError(result == 11 ? STORE_CHILD_ERROR_OPEN : STORE_CHILD_ERROR_ACCOUNT, 55, result, words[1]);
            }
            break;
        }
        case 56:
            if (Answers(ASK_CATALOGUE, 56)) OnCatalogue(p);
            break;
        case 59:
        case 201:
            if (Answers(p->code == 59 ? ASK_PURCHASE : ASK_PHONE, p->code)) OnPurchase(p);
            break;
        default: break;
        }
    }

    void OnCatalogue(const StorePosted* p) {
        GcCatalogueResult reply;
        StoreCopyReply(p, &reply, sizeof reply);
        u32 result = (u32)reply.result;
        // The cart is offered the reply only after a success result. If the cart refuses it, the
        // failure takes the same path as one reported by the session.
        if (result == 0 && !cart.TakeCatalogue(&reply)) result = kBadReply;
        if (result != 0) {
            ShowError(STORE_CHILD_ERROR_CATALOGUE, 56, result, 0);
            return;
        }
        if (accountLink == 1) {
            const i32 target = payByPhone ? STORE_STATE_PHONE_PAY : STORE_STATE_CHECKOUT;
            SwitchTo(target);
            // After linking, Back from the payment page leads to the start page instead of the
            // account forms just completed.
            state.SetBackStateOf(target, STORE_STATE_START);
            accountLink = 2;
            accountAnswered = 0;
            if (target == STORE_STATE_CHECKOUT)
                if (HFrame c = Page(STORE_PAGE_CHECKOUT)) FrSendMsg(c, 71, nullptr, nullptr);
        } else {
            SwitchTo(STORE_STATE_START);
        }
        if (openPromo == 1) {
            // Posted, not called, so that the promotion opens on top of a start page already in
            // place.
            FrPostNotice(STORE_NTF_SHOW_PROMO, nullptr, nullptr);
            openPromo = 0;
        }
        FrEnable(frame, 1);
        // Comes last because it reads accountLink and the current state, both settled above.
        Refresh();
    }

    void OnPurchase(const StorePosted* p) {
        StorePurchaseReply reply;
        StoreCopyReply(p, &reply, sizeof reply);
        DestroyChild(STORE_CHILD_PURCHASE_WAIT);
        u32 result = (u32)reply.result;
        // The second word must be a currency from 0 to 3. A reply with 4, for example, is treated
        // as failed before the confirmation page or the cart sees it.
        if (result == 0 && reply.words[1] > 3) {
            LogPrintf(2, "Store: purchase reply with currency %u refused", reply.words[1]);
            result = kBadReply;
        }
        if (result != 0) {
            // Card and phone purchases share this dialog and kind 59. The frame stays disabled
            // until the dialog is dismissed or a retry ends.
            ShowError(STORE_CHILD_ERROR_PURCHASE, 59, result, reply.words[0]);
            FrPostNotice(STORE_NTF_PURCHASE_RESULT, (void*)(uintptr_t)0, nullptr);
            return;
        }
        SwitchTo(STORE_STATE_CONFIRM);
        SetNext(STORE_NEXT_OWN_BUTTON);
        // The page exists only once SwitchTo has applied the confirmation state, so the reply is
        // sent after it. The reply is a local, valid for the duration of this message.
        if (HFrame c = Page(STORE_PAGE_CONFIRM)) FrSendMsg(c, 70, &reply, nullptr);
        cart.NotePurchase(&reply);
        MsCliInvalidateCampaignMasks();
        FrEnable(frame, 1);
        FrPostNotice(STORE_NTF_PURCHASE_RESULT, (void*)(uintptr_t)1, nullptr);
    }

    // ---- notifications of the pages and dialogs ----

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        // The state on arrival. The cases compare against this value even after a call has changed
        // the state.
        const i32 s = state.GetCurrent();
        const u32 code = n->code;
        const uintptr_t param = (uintptr_t)n->in;
        switch (n->childId) {
        case STORE_PAGE_BTN_CANCEL:
        case STORE_PAGE_BTN_PREV:
            if (code == 6) {
                Back();
                StorePlayUiClick();
            }
            break;
        case STORE_PAGE_BTN_NEXT:
            if (code == 6) {
                GoNext();
                StorePlayUiClick();
            }
            break;
        case STORE_PAGE_BTN_SHOP_PREV:
            if (code == 6) {
                // Unlike the other back buttons, this one leads to the start page whatever page
                // came before.
                SwitchTo(STORE_STATE_START);
                StorePlayUiClick();
            }
            break;
        case STORE_PAGE_CHECKOUT:
            // A checkout page that is faded out can still report. Without this test it would open
            // or shut the gate of another state.
            if (s != STORE_STATE_CHECKOUT) break;
            if (code == 7) {
                if (HFrame c = Page(STORE_PAGE_CHECKOUT)) FrFade(c, 0, 1.0f, 0, 0.25f);
                DestroyChild(STORE_CHILD_CHECKOUT_MESSAGE);
                HFrame box = FrCreate(frame, 0x88030, STORE_CHILD_CHECKOUT_MESSAGE, GmShell().messageBox,
                                      (uintptr_t)TextFromId(41252), nullptr);
                FrSendMsg(box, 77, (void*)TextFromId(23), nullptr);
            } else if (code == 6) {
                checkoutComplete = param ? 1 : 0;
                // The checkout's button calls Purchase() instead of GoNext(), so next holds the
                // marker that enables it and no state to move to.
                if (param) SetNext(STORE_NEXT_OWN_BUTTON);
                else ClearNext();
            }
            break;
        case STORE_PAGE_CHECKOUT_NEXT:
            if (code == 6) {
                Purchase();
                StorePlayUiClick();
            }
            break;
        case STORE_PAGE_CONFIRM:
            if (code == 6) {
                Close();
            } else if (code == 7) {
                // Shopping goes on with a fresh cart. The state is set directly and next is
                // cleared, since an emptied cart has nothing to check out.
                cart.Empty();
                state.SetCurrent(STORE_STATE_START);
                state.SetNextState(-1);
                ApplyState();
                if (HFrame st = Page(STORE_PAGE_STORE)) FrSendMsg(st, 70, nullptr, nullptr);
            }
            break;
        case STORE_PAGE_CREATE_LOGIN:
            if (s == STORE_STATE_CREATE_LOGIN && code == 6) {
                if (param) SetNext(STORE_NEXT_OWN_BUTTON);
                else ClearNext();
            }
            break;
        case STORE_PAGE_CREATE_NEW:
            if (s == STORE_STATE_CREATE_NEW && code == 6) {
                // A complete form makes the login form the next state, reached by the ordinary
                // next button. The login form in turn gets the marker, because its button submits
                // the account.
                if (param) SetNext(STORE_STATE_CREATE_LOGIN);
                else ClearNext();
            }
            break;
        case STORE_PAGE_NEW_NEXT:
            if (code == 6) {
                CreateAccount();
                StorePlayUiClick();
            }
            break;
        case STORE_PAGE_LINK_EXISTING:
            if (code == 7) {
                // Code 7 is the choice between an existing account (nonzero) and a new one (0).
                // The first restores the gate from the remembered completeness; the second needs
                // no input, so the next button opens at once.
                if (param) {
                    SwitchTo(STORE_STATE_LINK_LOGIN);
                    if (loginHasAccount) SetNext(STORE_NEXT_OWN_BUTTON);
                    else ClearNext();
                } else {
                    SwitchTo(STORE_STATE_LINK_OFFER);
                    SetNext(STORE_STATE_CREATE_NEW);
                }
            } else if (code == 6) {
                loginHasAccount = param ? 1 : 0;
                SwitchTo(STORE_STATE_LINK_LOGIN);
                if (param) SetNext(STORE_NEXT_OWN_BUTTON);
                else ClearNext();
            }
            break;
        case STORE_PAGE_LOGIN_NEXT:
            if (code == 6) {
                LinkAccount();
                StorePlayUiClick();
            }
            break;
        case STORE_PAGE_LOGO:
        case STORE_PAGE_PROMO:
            if (code == 6) Home();
            break;
        case STORE_PAGE_PHONE_PAYMENT:
            if (code == 6) {
                // The reply is copied before Back() changes the pages, as it lies in memory the
                // sender passed. Without data it stays all zero.
                StorePhoneReply reply;
                memset(&reply, 0, sizeof reply);
                if (n->in) memcpy(&reply, n->in, sizeof reply);
                Back();
                ShowError(STORE_CHILD_ERROR_PHONE, 190, (u32)reply.result, 0);
            }
            break;
        case STORE_PAGE_NAV_BAR:
            if (code == 70) {
                StartCheckout();
            } else if (code == 71) {
                // Leaving with lines in the cart asks first. Code 11 from that question empties
                // the cart and tells the navigation bar, after which another leave request closes
                // the store without asking.
                if (cart.lines.count) {
                    DestroyChild(STORE_CHILD_LEAVE_QUESTION);
                    HFrame box = FrCreate(frame, 0x254030, STORE_CHILD_LEAVE_QUESTION, GmShell().messageBox,
                                          (uintptr_t)TextFromId(38537), nullptr);
                    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
                    FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
                } else {
                    Close();
                }
            }
            break;
        case STORE_PAGE_STORE:
            // Here the notification's data is an output: the catalogue page passes a rectangle for
            // the controller to fill.
            if (code == 6 && n->in) CartButtonRect((FrRect*)n->in);
            break;
        case STORE_CHILD_LEAVE_QUESTION:
            if (code == 11) {
                cart.Empty();
                if (HFrame nav = Page(STORE_PAGE_NAV_BAR)) FrSendMsg(nav, 72, nullptr, nullptr);
            }
            break;
        case STORE_CHILD_NET_WAIT:
            if (code == 7) Close();
            break;
        case STORE_CHILD_CHECKOUT_MESSAGE:
            if (code == 10) Close();
            break;
        case STORE_CHILD_ERROR_ACCOUNT:
            if (code == 6) {
                // On the link pages there is nothing to fall back on, so dismissing the error
                // closes the store. During account creation the form comes back with its entries.
                if (s == STORE_STATE_LINK_OFFER || s == STORE_STATE_LINK_LOGIN) Close();
                else FrEnable(frame, 1);
            } else if (code == 7) {
                // The retry repeats the request that belongs to the state: creation on the login
                // form, opening in the link offer, linking on the link form.
                if (s == STORE_STATE_CREATE_LOGIN) {
                    CreateAccount();
                } else if (s == STORE_STATE_LINK_OFFER) {
                    OpenNetWait();
                    OpenStore();
                } else if (s == STORE_STATE_LINK_LOGIN) {
                    LinkAccount();
                }
            }
            break;
        case STORE_CHILD_ERROR_CATALOGUE:
            if (code == 6) Close();
            else if (code == 7) RetryCatalogue();
            break;
        case STORE_CHILD_ERROR_PURCHASE:
            // A retry calls Purchase() again, which reads the checkout page anew because the
            // earlier record was wiped.
            if (code == 6) FrEnable(frame, 1);
            else if (code == 7) Purchase();
            break;
        case STORE_CHILD_ERROR_OPEN:
            // Refused at its opening (state 4 before any page), the store has nothing to show
            // and nothing to retry: it closes, as its other opening errors do. Refused later
            // (a link), it goes on with the page it shows.
            if (code == 6) {
                if (s == STORE_STATE_LINK_OFFER) Close();
                else FrEnable(frame, 1);
            }
            break;
        case STORE_CHILD_ERROR_PHONE:
            if (code == 6) FrEnable(frame, 1);
            break;
        default: break;
        }
    }

    void CartButtonRect(FrRect* out) {
        HFrame nav = Page(STORE_PAGE_NAV_BAR), store = Page(STORE_PAGE_STORE);
        // With either page missing the caller's rectangle is left as it was.
        if (!nav || !store) return;
        FrRect r{0, 0, 0, 0};
        FrSendMsg(nav, 71, nullptr, &r);
        FrPoint a, b;
        // The two corners are mapped separately, from the navigation bar's coordinates to the
        // catalogue page's.
        FrMapPoint(&a, nav, FrPoint{r.x0, r.y0}, store);
        FrMapPoint(&b, nav, FrPoint{r.x1, r.y1}, store);
        *out = FrRect{a.x, a.y, b.x, b.y};
    }

    // ---- theme, backdrop and smoothing ----

    void UpdateTheme() {
        const i32 s = state.GetCurrent();
        const StoreStateRow& row = kStates[state.IsValid(s) ? s : STORE_STATE_START];
        u32 theme = row.theme;
        const u8* c = row.colour;
        // The start page keeps its own theme and leaves the music as it was. Elsewhere a known key
        // decides: key 14 gives scene 3, colour 113, 63, 106 and that group's music.
        if (s != STORE_STATE_START) {
            if (const StoreThemeGroup* g = StoreThemeGroupOf(themeKey)) {
                theme = g->theme;
                c = g->colour;
                SndSetMusicState(4, g->track);
            }
        }
        for (u32 i = 0; i < 3; i++) colour[i].target = c[i];
        // One scene is aimed at full weight and the rest at 0, so a change of theme becomes a
        // crossfade as OnTick moves them.
        for (u32 i = 0; i < 5; i++) themeWeight[i].target = i == theme ? 1.0f : 0;
    }

    void OnTick(void* in) override {
        // Without a time step nothing moves.
        const float dt = in ? ((const float*)in)[0] : 0;
        for (SmoothDamp& c : colour) SmoothDampStep(&c, dt);
        for (SmoothDamp& w : themeWeight) SmoothDampStep(&w, dt);
    }

    void OnDisplayChanged(void*) override { cart.MapToRegion(); }

    void OnDrawNotice(void*) override {
        const i32 s = state.GetCurrent();
        // The start page warms the art of both categories, as the user may enter either; a
        // catalogue page warms its own.
        if (s == STORE_STATE_START) {
            StoreArtWarmCategory(0);
            StoreArtWarmCategory(1);
        } else if (s == STORE_STATE_CATALOG_A || s == STORE_STATE_CATALOG_B) {
            StoreArtWarmCategory((u32)(s - 9));
        }
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 1)) return;
        // The quad is rebuilt whenever the background layer is drawn, so that it fits the frame's
        // present size. Dropping the old one first also leaves none for the start and promotion
        // pages.
        HandleCloseSafe(backdropQuad);
        backdropQuad = nullptr;
        const i32 s = state.GetCurrent();
        if (s == STORE_STATE_PROMO || s == STORE_STATE_START) return;
        FrRect r;
        FrGetClientRect(&r, frame);
        const float w = r.x1 - r.x0, h = r.y1 - r.y0;
        // An empty frame has nothing to cover, and h is a divisor below.
        if (!(w > 0 && h > 0)) return;
        const float b = (s == STORE_STATE_CATALOG_A || s == STORE_STATE_CATALOG_B) ? 105.0f : 0;
        // On catalogue pages the texture is cut by the share that 105 units take of the height:
        // with h = 420, vLow is 1 - 0.25 = 0.75. Elsewhere it is 1 and the whole texture is used.
        const float vLow = 1 - b / h;
        const QuadVertex v[4] = {{0, 0, 0, 0, vLow}, {w, 0, 0, 1, vLow}, {0, h, 0, 0, 0}, {w, h, 0, 1, 0}};
        // Two triangles that share the diagonal between corners 1 and 2.
        static const u16 idx[6] = {0, 2, 1, 1, 2, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, idx, 0);
        HGrTexture texture = GrTextureLoad(StoreName(kBackdropFile), 48);
        const u32 op = 7, argument = 402;
        const i32 slot = 0;
        HGrMaterial material =
            texture ? GrMaterialCreate(1, &texture, &op, &argument, &slot, nullptr, 992, 0) : nullptr;
        HandleCloseSafe(texture);
        // The model's handle is the one kept. The texture, material and geoset handles are local
        // to this call and closed here, whether or not the model was made.
        if (geoset && material) backdropQuad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleCloseSafe(material);
        HandleCloseSafe(geoset);
    }

    void OnCache(void* in) override {
        const FrCacheDrawMsg* m = (const FrCacheDrawMsg*)in;
        const float dt = m ? m->dt : 0;
        // Pending drawing is flushed before the matrices change. The pushes below are matched by
        // the pops at the end, so the caller's transforms survive.
        GrDeviceFlush(nullptr);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        // 1.3089969 is 75 degrees in radians.
        FrSetViewProjection(frame, 0, 1.3089969f, 1000);
        const GrVec3 eye{-60, 0, 0}, target{0, 0, 0}, up{0, 0, -1};
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        // Opaque alpha in the top byte, then red, green and blue. A settled colour of 4, 16, 97
        // gives 0xFF041061.
        u32 clear = 0xFF000000u;
        for (u32 i = 0; i < 3; i++) {
            float v = colour[i].current;
            // To the nearest step, so that a settled colour is its target's.
            u32 byte = v <= 0 ? 0 : v >= 255 ? 255 : (u32)(v + 0.5f);
            clear |= byte << (16 - 8 * i);
        }
        GrDeviceClear(nullptr, 3, &clear);
        Array<HGrModel> list;
        for (u32 i = 0; i < 5; i++) {
            // A scene whose file is not (yet) there has nothing to draw.
            if (!themeModels[i] || !ModelIsValid(themeModels[i])) continue;
            // Scenes with zero weight are updated as well, so their animation keeps running and a
            // later crossfade does not start from a standstill. The call fills the list with
            // handles this loop has to close.
            ModelUpdate(themeModels[i], &list, dt, 0);
            if (!list.count) continue;
            // Full weight gives an alpha of 102 out of 255, about 40 percent, so the clear colour
            // shows through the scene. Halfway through a fade it is 51.
            float a = themeWeight[i].current * 102;
            const u8 alpha = a <= 0 ? 0 : a >= 255 ? 255 : (u8)a;
            for (u32 k = 0; k < list.count; k++) GrModelSetAlpha(list.data[k], alpha);
            GrModelsSetTransformCurrent(list.count, list.data);
            GrDeviceRenderModels(nullptr, list.count, list.data, 0);
            // Flushed before the handles are closed and before the next scene reuses the emptied
            // list.
            GrDeviceFlush(nullptr);
            for (u32 k = 0; k < list.count; k++) HandleCloseSafe(list.data[k]);
            list.Truncate(0);
        }
        // Drawn last, so that it lies over the scenes, and under the frame's own clip transforms
        // instead of the camera. Its extra push and pop keep those apart.
        if (backdropQuad) {
            GrTransPush(GR_STACK_PROJECTION);
            GrTransPush(GR_STACK_CAMERA);
            FrSetClipTransforms(frame);
            GrModelsSetTransformCurrent(1, &backdropQuad);
            GrDeviceRenderModels(nullptr, 1, &backdropQuad, 0);
            GrDeviceFlush(nullptr);
            GrTransPop(GR_STACK_CAMERA, 1);
            GrTransPop(GR_STACK_PROJECTION, 1);
        }
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }
};

}  // namespace

const StorePageRow* StorePageTable() { return kPages; }
const StoreStateRow* StoreStateTable() { return kStates; }

const StoreThemeGroup* StoreThemeGroupOf(i32 key) {
    // Keys run from 0 to 48 with gaps: 18 to 26, 30 and 37 to 42 belong to no group and return
    // null, as do keys outside the range. The caller then keeps the state's own theme.
    if (key < 0 || key > 48) return nullptr;
    if (key <= 6 || key == 27 || (key >= 31 && key <= 36) || key >= 43) return &kGroups[0];
    if ((key >= 7 && key <= 13) || key == 28) return &kGroups[1];
    if (key == 14 || key == 15 || key == 29) return &kGroups[2];
    if (key == 16 || key == 17) return &kGroups[3];
    return nullptr;
}

u32 StoreGetView(HFrame store, StoreView* out) {
    // The answer to STORE_MSG_VIEW is cast to a controller below, so the frame must be one that
    // StoreProc runs. Any other frame gives 0 and leaves the view untouched.
    if (!store || !FrIsValid(store) || !FrHasProc(store, StoreProc)) return 0;
    uintptr_t word = 0;
    FrSendMsg(store, STORE_MSG_VIEW, nullptr, &word);
    const CStoreController* c = (const CStoreController*)word;
    if (!c) return 0;
    out->state = c->state.GetCurrent();
    out->next = c->state.GetNextState();
    out->back = c->state.GetBackState();
    out->accountLink = c->accountLink;
    out->themeKey = c->themeKey;
    out->payByPhone = c->payByPhone;
    out->openPromo = c->openPromo;
    for (u32 i = 0; i < 3; i++) {
        out->colour[i] = c->colour[i].current;
        out->colourTarget[i] = c->colour[i].target;
        out->colourVelocity[i] = c->colour[i].velocity;
    }
    for (u32 i = 0; i < 5; i++) {
        out->weight[i] = c->themeWeight[i].current;
        out->weightTarget[i] = c->themeWeight[i].target;
        out->weightVelocity[i] = c->themeWeight[i].velocity;
    }
    // The numbers above are copies, but this points into the live controller and is good only
    // while the store exists.
    out->cart = &c->cart;
    return 1;
}

void StoreTestSetState(HFrame store, i32 state, i32 next) {
    // The pair lies on this stack frame, which is enough because the message is sent and not
    // posted.
    const i32 s[2] = {state, next};
    if (store && FrIsValid(store) && FrHasProc(store, StoreProc))
        FrSendMsg(store, STORE_MSG_SET_STATE, (void*)s, nullptr);
}

// Its address is what FrHasProc matches in the two functions above, which ties their messages to
// frames run by CStoreController.
u32 StoreProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CStoreController>(record, in, out);
}
