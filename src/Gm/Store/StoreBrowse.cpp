// The store's browsing pages: "StartPage" with its banner and two product columns, the
// catalogue page "Store" with its product list and two sliding details panels, the "NavBar"
// with its drop-down cart, and the "Promo" page.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gm/Store/StoreInt.h"

namespace {

// The products the catalogue page walks to find the first one to show, per category.
const u32 kCategory0[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32, 33, 34, 35, 36, 0, 1, 2, 3, 4, 5, 67, 63};
// The order is a priority: SelectCategory opens the first entry the cart reports as available.
// With 90 unavailable and 91 available, the catalogue opens on 91.
const u32 kCategory1[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                          72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};

// The start page's columns: column 0 is fixed, column 1 follows the offer flags (first match).
const u32 kColumn0[] = {67, 63, 64, 0, 1, 2,  3,  4,  5,  31, 32, 33, 34, 35,
                        36, 65, 7,  8, 9, 10, 11, 12, 66, 14, 16, 17, 18};
// One row of the offer-dependent column: a mask tested against the cart's offerFlags and the six
// products listed when it matches.
struct Column1 {
    u32 bit;
    u32 products[6];
};
// Rows are tried from the top, so their order decides between flags set together. The last row's
// bit 0 matches unconditionally and has to stay last, because no row after it would be reached.
const Column1 kColumn1[] = {
    {2048, {87, 49, 50, 51, 52, 53}},   {4096, {70, 79, 98, 100, 100, 100}}, {8192, {19, 61, 87, 89, 58, 49}},
    {0x4000, {59, 58, 87, 89, 61, 19}}, {0x10000, {19, 87, 88, 89, 61, 58}}, {0, {61, 58, 49, 87, 89, 19}},
};

// Without a cart the flags read as 0. That is a valid input for the users here: StoreBanner then
// returns 12, StoreBannerProduct returns -1, and column 1 takes the last row of kColumn1.
u32 OfferFlags() {
    StoreCart* cart = StoreGetCart();
    return cart ? cart->offerFlags : 0;
}

// While this bit is set, offer flag 256 loses its early place in StoreBanner and
// StoreBannerProduct, and flags 128 and 0x80000 are looked at before it.
bool SecondMaskBit17() { return (StoreAccountMask2() >> 17) & 1; }

// Shared by the details panels' cross-fade and the cart lines' appearing and disappearing. The
// drop-down cart's own show and hide in NavBar uses 0.125f instead.
const float kFade = 0.25f;

// ---- the start page ----

class CategoryHeading : public CtlVirtualInstance {
public:
    // The column number from the creation parameter. It doubles as the category number that Open
    // posts, so columns and categories have to be numbered alike.
    u32 column = 0;
    void OnCreate(void* in) override {
        // The creation argument arrives as a pointer to the parameter, not as the value itself. A
        // null pointer falls back to column 0.
        column = in ? (u32) * (const uintptr_t*)in : 0;
        const u32 white = 0xFFFFFFFFu;
        HFrame name =
            FrCreate(frame, 0x300, 1, CtlTextMlProc, (uintptr_t)TextFromId(column == 0 ? 73494 : 73495), nullptr);
        FrSetTextStyle(name, 8);
        FrSendMsg(name, 77, (void*)&white, nullptr);
        FrSendMsg(name, 79, (void*)(uintptr_t)64, nullptr);
        FrSetMouseFlags(name, 0, 0xFFFFFFFFu);
        // This text has id 0, the id OnNotify listens to, so the heading opens either from here or
        // from a click on its own surface.
        HFrame more = FrCreate(frame, 0x20300, 0, CtlTextMlProc, (uintptr_t)TextFromId(73492), nullptr);
        FrSetTextStyle(more, 1);
        StoreSetTextColour(more, white);
        FrSendMsg(more, 79, (void*)(uintptr_t)64, nullptr);
    }
    // Common end of both ways to activate the heading. The category goes out as a notice, so the
    // heading needs no knowledge of the page that reacts to it.
    void Open() {
        FrPostNotice(STORE_NTF_GO_CATEGORY, (void*)(uintptr_t)column, nullptr);
        StorePlayClick();
    }
    void OnMouseDown(void* in) override {
        if (in && ((const FrMouseMsg*)in)->button == 0) Open();
    }
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId == 0 && n->code == 7) Open();
    }
    void OnDraw(void* in) override {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        // The heading's picture lies on the background layer: the caret's layer 7 would show it
        // only in the focused heading's blink.
        if (!d || !(d->layers & 0x1)) return;
        const float rect[4] = {0, 0, d->width, d->height};
        const u32 size[2] = {32, 32}, origin[2] = {0, 0}, extent[2] = {32, 24};
        FrAddTexture(frame, rect, StoreName(296979), size, origin, extent, 7, 18, 0, nullptr);
    }
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame name = FrGetChild(frame, 1)) FrLayoutPlace(name, 0x86, &area, nullptr);
        if (HFrame more = FrGetChild(frame, 0)) FrLayoutPlace(more, 0x8A, &area, nullptr);
    }
    // Wants room for the two texts side by side: widths added plus 8, the greater height plus 4.
    // Texts of 100x16 and 40x12 give 148x20. A missing child counts as 0x0.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize a{0, 0}, b{0, 0};
        if (HFrame name = FrGetChild(frame, 1)) FrGetLayoutSize(&a, name, FrSize{m->w, m->h});
        if (HFrame more = FrGetChild(frame, 0)) FrGetLayoutSize(&b, more, FrSize{m->w, m->h});
        *m->wanted = FrSize{a.w + b.w + 8, (a.h > b.h ? a.h : b.h) + 4};
    }
};

u32 CategoryHeadingProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CategoryHeading>(record, in, out);
}

// Places the items of a column one below the other.
void StackItems(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    const float* size = (const float*)in;
    // y counts upwards, so stacking starts at the full height and each item's own height is taken
    // off before it is placed. In a list 100 high, items of 30 and 20 land at y 70 and 50.
    float y = size[1];
    for (u32 i = 0; i < items->count; i++) {
        HFrame item = items->data[i];
        // Hidden items leave no gap. MeasureItems has to skip the same ones, or the measured
        // height would not match what is stacked.
        if (!FrIsShown(item)) continue;
        FrSize s{0, 0};
        FrGetLayoutSize(&s, item, FrSize{size[0], size[1]});
        y -= s.h;
        FrSetRectAnchored(item, FrPoint{0, y}, FrSize{size[0], s.h});
    }
}

// Counterpart of StackItems: the widest shown item gives the width and the heights add up. Items
// of 80x30 and 120x20 give 120x50, and an empty list gives 0x0.
void MeasureItems(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    FrSize total{0, 0};
    for (u32 i = 0; i < items->count; i++) {
        if (!FrIsShown(items->data[i])) continue;
        FrSize s{0, 0};
        FrGetLayoutSize(&s, items->data[i], FrSize{m->w, m->h});
        if (s.w > total.w) total.w = s.w;
        total.h += s.h;
    }
    *m->wanted = total;
}

// One column of the start page: a CategoryHeading as child 0 and a frame list of product tiles as
// child 1. The tiles are chosen in Fill from the cart's state at creation.
class ProductColumn : public CtlVirtualInstance {
public:
    u32 column = 0;
    void OnCreate(void* in) override {
        column = in ? (u32) * (const uintptr_t*)in : 0;
        // Only 0 and 1 have product tables; Fill would treat any larger number like column 1.
        if (column > 1) EdAssertFail("column", "StoreStart.cpp", ED_LINE(721));
        FrCreate(frame, 0x300, 0, CategoryHeadingProc, column, nullptr);
        HFrame list = FrCreate(frame, 0x300, 1, CtlFrameListProc, 0, nullptr);
        // Messages 82 and 83 hand the list its arranging and measuring functions. The cart's list
        // is given the same pair, so a change to either function affects both places.
        FrSendMsg(list, 82, (void*)StackItems, nullptr);
        FrSendMsg(list, 83, (void*)MeasureItems, nullptr);
        Fill();
    }
    // Rebuilds the tiles from the tables. Without a cart neither availability nor offers can be
    // asked, so no tile is added and the column shows just its heading.
    void Fill() {
        HFrame list = FrGetChild(frame, 1);
        StoreCart* cart = StoreGetCart();
        if (!list) return;
        FrSendMsg(list, 70, nullptr, nullptr);
        if (!cart) return;
        const u32 region = StoreRegion();
        auto add = [&](u32 p, u32 style) {
            // The range check comes first, so the region and availability lookups are not asked
            // about a number outside the product range.
            if (p >= STORE_PRODUCTS) return;
            // A product region of 0 passes everywhere; another value has to equal the store's
            // region. With the store in region 3, a product of region 2 is left out and one of
            // region 0 stays.
            const u32 r = StoreProductRegion(p);
            if ((r != 0 && r != region) || !cart->IsAvailable(p)) return;
            // The product number serves both as the item's id in the list and as the tile's
            // creation parameter.
            CtlFrameListItemDesc desc{style, p, StoreProductTileProc, p};
            FrSendMsg(list, 71, &desc, nullptr);
        };
        if (column == 0) {
            for (u32 p : kColumn0) add(p, 0x6300);
        } else {
            // The break makes the first match win. Flags of 0x3000 hold both 4096 and 8192, and
            // the 4096 row is used because it stands higher in the table.
            for (const Column1& c : kColumn1)
                if (c.bit == 0 || (cart->offerFlags & c.bit)) {
                    for (u32 p : c.products) add(p, 0x2300);
                    break;
                }
        }
    }
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame h = FrGetChild(frame, 0)) FrLayoutPlace(h, 0x134, &area, nullptr);
        if (HFrame l = FrGetChild(frame, 1)) FrLayoutPlace(l, 0x134, &area, nullptr);
    }
};

u32 ProductColumnProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<ProductColumn>(record, in, out);
}

// The start page's text panel: a marked-up text over a picture cell.
u32 TextPanelProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        // Makes the panel a derived text control: CtlTextMlProc becomes its base, and the text id
        // given at creation (73493 from StartPage) is turned into the text pointer which that
        // control is given as its parameter elsewhere here.
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlTextMlProc;
        *info->baseParam = (uintptr_t)TextFromId((u32)info->param);
        return 0;
    }
    case FR_MSG_DRAW:
        // The picture lies under the text on the background layer: the caret's layer 7 would
        // show it only in the focused panel's blink.
        if (((const CtlDrawMsg*)in)->layers & 0x1) {
            const CtlDrawMsg* d = (const CtlDrawMsg*)in;
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {32, 32}, origin[2] = {0, 0}, extent[2] = {32, 24};
            FrAddTexture(record->frame, rect, StoreName(296979), size, origin, extent, 7, 18, 0, nullptr);
        }
        // Leaves the switch instead of returning, so the base control still gets the draw message
        // and puts its text over the picture.
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The landing page, stacked from a banner, an intro text, a text panel and a list of two
// ProductColumns. It holds no state of its own: banner and columns are derived from the cart's
// offer flags, and clicks leave the page as notices.
class StartPage : public StoreStackedPage {
public:
    void OnCreate(void*) override {
        const u32 white = 0xFFFFFFFFu;
        HFrame intro = FrCreate(frame, 0x300, 4, CtlTextMlProc, (uintptr_t)TextFromId(73491), nullptr);
        FrSetTextStyle(intro, 9);
        FrSendMsg(intro, 77, (void*)&white, nullptr);
        FrSendMsg(intro, 79, (void*)(uintptr_t)64, nullptr);
        HFrame panel = FrCreate(frame, 0x301, 1, TextPanelProc, 73493, nullptr);
        FrSetTextStyle(panel, 9);
        FrSendMsg(panel, 77, (void*)&white, nullptr);
        FrSendMsg(panel, 79, (void*)(uintptr_t)64, nullptr);
        // The banner is picked once, when the page is created. It needs id 0, since OnNotify
        // recognises the banner's click by that id.
        FrCreate(frame, 0x300, 0, StoreProductArtProc, StoreBanner(OfferFlags()), nullptr);
        HFrame list = FrCreate(frame, 0x20300, 2, CtlFrameListProc, 0, nullptr);
        for (u32 c = 0; c < 2; c++) {
            // The column index is used twice, as the item's id in the list and as the parameter
            // that tells ProductColumn which table to read.
            CtlFrameListItemDesc desc{0x300, c, ProductColumnProc, c};
            FrSendMsg(list, 71, &desc, nullptr);
        }
        // These are child ids from top to bottom of the stack, not creation order: banner, intro,
        // text panel, product columns. A child missing from this array is not given to SetStack.
        static const u32 kOrder[4] = {0, 4, 1, 2};
        SetStack(kOrder, 4);
    }
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != 0 || n->code != 6) return;
        // A negative result means the current offers have no product to jump to, and the click
        // then does nothing.
        const i32 p = StoreBannerProduct(OfferFlags());
        if (p < 0) return;
        // The category goes first and the product second. A category change makes the catalogue
        // pick its own first available product, so the reverse order could replace the banner's
        // product with that one.
        FrPostNotice(STORE_NTF_GO_CATEGORY, (void*)(uintptr_t)StoreProductCategory((u32)p), nullptr);
        FrPostNotice(STORE_NTF_THEME, (void*)(uintptr_t)p, nullptr);
    }
};

// ---- the catalogue page ----

class CatalogPage : public CtlVirtualInstance {
public:
    // Child id of the details panel in front, 1 or 2. It starts at 2, so the first product shown
    // goes into panel 1.
    u32 activePanel = 2;
    // The category last selected; SelectCategory uses it to ignore a repeated request for the same
    // one.
    i32 category = -1;
    // Entry i belongs to panel i + 1. A value of 1 puts that panel at its place, 0 puts it beyond
    // the right edge.
    SmoothDamp weights[2];
    // The product last shown, -1 before the first. It also stops an echo: ShowProduct posts
    // STORE_NTF_THEME, which this page is itself registered for, and the returning notice ends
    // here as a repeat.
    i32 shownProduct = -1;
    // Position of the product list: 0 is off the left edge, 1 is slid in.
    SmoothDamp slide;

    CatalogPage() {
        for (SmoothDamp& w : weights) w.time = 0.25f;
        slide.time = 0.125f;
    }

    static bool HookMessage(u32 m) { return m == 70 || m == STORE_NTF_SHOW_CATEGORY || m == STORE_NTF_THEME; }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case 70:
            // Forgets the category, which slides the list out, and then announces the reset.
            // NavBar listens for that notice and closes its drop-down cart.
            SelectCategory(STORE_CATEGORY_NONE);
            FrPostNotice(STORE_NTF_STORE_RESET, nullptr, nullptr);
            break;
        case STORE_NTF_SHOW_CATEGORY: SelectCategory((u32)(uintptr_t)in); break;
        // HookMessage lets just three messages through, so what remains here is STORE_NTF_THEME
        // with a product number.
        default: ShowProduct((i32)(intptr_t)in); break;
        }
        return 0;
    }

    HFrame Panel(u32 i) const { return FrGetChild(frame, i); }
    // Each panel is a view around the real details control. Messages meant for the details, and
    // coordinates coming from them, belong to this inner frame and not to the view.
    HFrame Details(u32 i) const {
        HFrame view = Panel(i);
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnCreate(void*) override {
        HFrame list = FrCreate(frame, 768, 0, StoreProductListProc, 0, nullptr);
        FrPushProc(list, StorePanelProc, 0);
        // Two identical panels are kept so that the next product can slide in while the previous
        // one leaves. Both start transparent until ShowProduct fades one in.
        for (u32 i = 1; i <= 2; i++) {
            HFrame view = FrCreate(frame, 0x20300, i, GmShell().view, 0, nullptr);
            const CtlViewChildDesc content{0x300, StoreDetailsPanelProc, 0};
            CtlViewSetContent(view, &content);
            FrPushProc(view, StorePanelProc, 0);
            FrSetOpacity(view, 0);
        }
        // The notice's receiver writes the current category into c. If nobody answers, c keeps
        // this value and the page starts with no category.
        u32 c = STORE_CATEGORY_NONE;
        FrPostNotice(STORE_NTF_GET_CATEGORY, nullptr, &c);
        // Has to follow the creation of the panels, because selecting a category can show a
        // product at once and that looks the panels up.
        SelectCategory(c);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        FrRegisterNotice(frame, STORE_NTF_THEME);
        FrRegisterNotice(frame, STORE_NTF_SHOW_CATEGORY);
    }

    // Switches the list to category c and opens its first available product. With no table, no
    // cart or nothing available, the list slides out and the product shown before is left as it
    // is.
    void SelectCategory(u32 c) {
        if ((i32)c == category) return;
        category = (i32)c;
        // Only categories 0 and 1 have product tables; STORE_CATEGORY_NONE is expected to take
        // this way too.
        if (c > 1) {
            slide.target = 0;
            return;
        }
        StoreCart* cart = StoreGetCart();
        const u32* list = c == 0 ? kCategory0 : kCategory1;
        const u32 n = c == 0 ? sizeof kCategory0 / 4 : sizeof kCategory1 / 4;
        for (u32 i = 0; cart && i < n; i++)
            if (cart->IsAvailable(list[i])) {
                slide.target = 1.0f;
                ShowProduct((i32)list[i]);
                return;
            }
        slide.target = 0;
    }

    // Loads product p into the panel that is not in front and swaps the two. It serves category
    // changes as well as theme notices from elsewhere, such as the start page's banner.
    void ShowProduct(i32 p) {
        if (p == shownProduct || p < 0 || p >= (i32)STORE_PRODUCTS) return;
        shownProduct = p;
        // The panels alternate. On the first call old is 2 and now is 1, so weights[0] heads for 1
        // and weights[1] for 0; OnDrawNotice turns that into movement.
        const u32 old = activePanel, now = old == 1 ? 2 : 1;
        activePanel = now;
        weights[now - 1].target = 1.0f;
        weights[old - 1].target = 0;
        if (HFrame o = Panel(old)) FrFade(o, 0, 1.0f, 0, kFade);
        if (HFrame a = Panel(now)) FrFade(a, 0, 0, 1.0f, kFade);
        if (HFrame d = Details(now)) FrSendMsg(d, 70, (void*)(uintptr_t)p, nullptr);
        // Tells the other listeners about the product. shownProduct is already set at this point,
        // which keeps the page's own copy of this notice from swapping the panels again.
        FrPostNotice(STORE_NTF_THEME, (void*)(uintptr_t)p, nullptr);
    }

    // Starts the flying icon when a details panel reports, with code 6, that a product was added.
    // The notification has to carry a StoreAddedNotice, so one without data is ignored.
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6 || (n->childId != 1 && n->childId != 2) || !n->in) return;
        StoreAddedNotice added;
        memcpy(&added, n->in, sizeof added);
        FrPoint a, b;
        HFrame from = Details(n->childId);
        // The rectangle is in the details control's coordinates. Both corners are mapped into the
        // page's, since the icon is created as a child of the page.
        FrMapPoint(&a, from, FrPoint{added.rect.x0, added.rect.y0}, frame);
        FrMapPoint(&b, from, FrPoint{added.rect.x1, added.rect.y1}, frame);
        // The parent is asked, through notification 6, to fill in where the cart is. If it writes
        // nothing, the zeros stay and the icon's target is the page's origin.
        FrRect cart{0, 0, 0, 0};
        FrNotifyParent(frame, 6, &cart, nullptr);
        StoreFlyIconRecord r{added.fileId, a.x, a.y, b.x - a.x, b.y - a.y, cart.x0, cart.y0, 0, cart.y1 - cart.y0};
        // Child id 3 is reused, so an icon still in flight has to go before the next is created.
        // Quick repeated adds therefore show one icon at a time.
        if (HFrame old = FrGetChild(frame, 3)) FrDestroy(old);
        // r is a local, so the address passed here is valid only until this method returns.
        HFrame fly = FrCreate(frame, 32, 3, StoreFlyIconProc, (uintptr_t)&r, nullptr);
        FrSetZOrder(fly, 3);
    }

    // Moves the page's three animations forward by one step and places list and panels from their
    // current values. The page has no OnArrange, so this is where the children get their positions
    // and a resize takes effect.
    void OnDrawNotice(void* in) override {
        const float dt = in ? *(const float*)in : 0;
        // The animations advance before the size check below, so they keep running while the page
        // has no area.
        SmoothDampStep(&slide, dt);
        for (SmoothDamp& w : weights) SmoothDampStep(&w, dt);
        FrRect r;
        FrGetClientRect(&r, frame);
        const float W = r.x1 - r.x0, H = r.y1 - r.y0;
        if (!(W > 0 && H > 0)) return;
        // The list's x runs from -340 at slide 0, where its 290 width ends at -50 out of sight, to
        // -10 at slide 1. The page's top or bottom 66 units are left free, and the height does not
        // go below 0.
        if (HFrame list = FrGetChild(frame, 0))
            FrSetRectAnchored(list, FrPoint{slide.current * 330 - 340, 0}, FrSize{290, H > 66 ? H - 66 : 0});
        for (u32 i = 1; i <= 2; i++)
            if (HFrame p = Panel(i)) {
                // With W = 1000 a panel is 660 wide. At weight 1 it sits at x 315 and ends at 975,
                // 25 short of the edge; at weight 0.5 it is at 815, and at weight 0 at 1315,
                // outside the page.
                const float w = W - 340, h = H - 185;
                FrSetRectAnchored(p, FrPoint{290 + 25 + (1 - weights[i - 1].current) * W, 25},
                                  FrSize{w > 0 ? w : 0, h > 0 ? h : 0});
            }
    }
};

// ---- the cart view and its lines ----

class CartItem : public CtlVirtualInstance {
public:
    // Identifies the line. CartView finds lines by this number, and it changes when the cart swaps
    // one product for another.
    u32 product = 0;
    u32 quantity = 0;

    static bool HookMessage(u32 m) { return m == 70 || m == 71 || m == STORE_NTF_CART_REPLACED; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 70:
            // Answers CartView::ItemOf, which asks each line in turn for its product.
            if (out) *(u32*)out = product;
            return 0;
        case 71: ShowQuantity((u32)(uintptr_t)in); return 0;
        case STORE_NTF_CART_REPLACED: {
            const StoreCartReplaced* rep = (const StoreCartReplaced*)in;
            // Every line is registered for this notice, so each has to check that it is the one
            // meant. The line stays where it is and refreshes its name and price.
            if (rep && rep->oldProduct == product) {
                product = rep->newProduct;
                ShowName();
                ShowPrice();
            }
            return 0;
        }
        default: return -1;
        }
    }

    // The children are created before the Show methods run, because those look them up by id and
    // skip or lose what they cannot find. A null parameter means product 0.
    void OnCreate(void* in) override {
        product = in ? (u32) * (const uintptr_t*)in : 0;
        StoreButton(frame, 0x20300, 0, 40824);
        StoreText(frame, 0x300, 2, nullptr);
        HFrame field = StoreField(frame, 1, 0, TextFromId(34888), 3);
        (void)field;
        FrCreate(frame, 0x8300, 3, StorePriceLabelProc, 0, nullptr);
        StoreImage(frame, 0x300, 4, 200559, 16, 16, 1, 1);
        StoreCart* cart = StoreGetCart();
        ShowName();
        ShowQuantity(cart ? cart->QuantityOf(product) : 0);
        ShowPrice();
        FrRegisterNotice(frame, STORE_NTF_CART_REPLACED);
    }

    void ShowName() {
        if (HFrame name = FrGetChild(frame, 2)) CtlTextSetText(name, TextFromId(StoreProductNameId(product)));
    }

    // The number does not go to the input field directly. It is set as this frame's text in slot
    // 1, arrives in OnText, and is copied to the field from there. A quantity of 0 gives the name
    // a different colour.
    void ShowQuantity(u32 q) {
        quantity = q;
        FrSetText(frame, TextFormat(4, TEXT_PARAM_NUM1, q, TEXT_PARAM_END), 1);
        StoreSetTextColour(FrGetChild(frame, 2), q ? StoreColour(240, 240, 240, 255) : StoreColour(0, 0, 255, 255));
    }

    // Fills a price record and hands it to the price label. Without a cart the label keeps what it
    // had.
    void ShowPrice() {
        StoreCart* cart = StoreGetCart();
        if (!cart) return;
        // Zeroed so that secondPrice stays 0 when no offer is active for the product.
        StorePriceRecord r{};
        cart->PriceA(product, r.prices);
        r.currency = cart->currency;
        if (cart->IsOfferActive(product, 1)) {
            // These products take their offer price from HalfPriceA, with the normal price as
            // second price. The others keep PriceA's result and get a second price computed by
            // RegularPrice from it.
            const bool campaign = (product >= 7 && product <= 12) || product == 14 ||
                                  (product >= 31 && product <= 36) || product == 17 || product == 63;
            // Read before HalfPriceA is given the same r.prices array. A currency of 4 or more
            // yields 0 instead of being used as an index.
            const float own = r.currency < 4 ? r.prices[r.currency] : 0;
            if (campaign) {
                r.secondPrice = own;
                cart->HalfPriceA(product, r.prices);
            } else {
                r.secondPrice = cart->RegularPrice(own);
            }
        }
        if (HFrame label = FrGetChild(frame, 3)) FrSendMsg(label, 78, &r, nullptr);
    }

    void OnText(void* in) override {
        const FrTextArrived* t = (const FrTextArrived*)in;
        if (!t || t->slot != 1) return;
        HFrame field = FrGetChild(frame, 1);
        wchar now[8];
        StoreFieldText(field, now, 8);
        // The field is written only if its text differs. While a user types 12, a quantity update
        // coming back with 12 then leaves the field and the typing alone.
        if (field && StrCmpW(now, t->text ? t->text : u"", -1) != 0)
            FrSendMsg(field, 78, (void*)(t->text ? t->text : u""), nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6) return;
        StoreCart* cart = StoreGetCart();
        if (n->childId == 0) {
            // The line stays visible while it fades out, so its button and field are disabled
            // first and cannot act on the product again. The line itself is taken away by
            // CartView::Removed.
            FrEnable(FrGetChild(frame, 0), 0);
            FrEnable(FrGetChild(frame, 1), 0);
            if (cart && cart->Has(product)) cart->Remove(product);
            StorePlayClick();
        } else if (n->childId == 1) {
            // Room for three digits and the terminator, so q cannot pass 999. Reading stops at the
            // first non-digit: "12" gives 12, "7x5" gives 7, and an empty field gives 0.
            wchar text[4];
            StoreFieldText(FrGetChild(frame, 1), text, 4);
            u32 q = 0;
            for (const wchar* p = text; *p >= u'0' && *p <= u'9'; p++) q = q * 10 + (u32)(*p - u'0');
            StoreSetTextColour(FrGetChild(frame, 2), q ? StoreColour(240, 240, 240, 255) : StoreColour(0, 0, 255, 255));
            // An unchanged quantity is not sent to the cart. This matters because ShowQuantity
            // also writes into the field, and that must not turn into a new cart change.
            if (cart && cart->Has(product) && q != cart->QuantityOf(product)) cart->SetQuantity(product, q);
        }
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame b = FrGetChild(frame, 0)) FrLayoutPlace(b, 0x8A, &area, nullptr);
        if (HFrame icon = FrGetChild(frame, 4)) FrLayoutPlace(icon, 0x86, &area, nullptr);
        if (HFrame price = FrGetChild(frame, 3)) FrLayoutPlace(price, 0x8A, &area, nullptr);
        if (HFrame q = FrGetChild(frame, 1)) FrLayoutPlace(q, 0x8A, &area, nullptr);
        if (HFrame name = FrGetChild(frame, 2)) FrLayoutPlace(name, 0x6, &area, nullptr);
    }
    // Takes the whole width offered and two text lines of height: a line height of 14 gives 28.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, FrGetTextLineHeight(frame) * 2};
    }
};

u32 CartItemProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CartItem>(record, in, out);
}

// Lists the cart's lines as CartItems inside a scrolling view and follows the cart through its
// added, removed and quantity notices. The full form has two buttons and reports to its parent,
// which in NavBar drives the drop-down; the compact form, chosen by frame style 0x1000, leaves the
// buttons out.
class CartView : public CtlVirtualInstance {
public:
    // Counts up and is not reused, so a product added again while its old line is still fading out
    // gets an id of its own.
    u32 nextItemId = 0;
    u32 compact = 0;

    static bool HookMessage(u32 m) {
        return m == STORE_NTF_CART_ADDED || m == STORE_NTF_CART_REMOVED || m == STORE_NTF_CART_QUANTITY;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case STORE_NTF_CART_ADDED: AddItem((u32)(uintptr_t)in); break;
        case STORE_NTF_CART_REMOVED: Removed((i32)(intptr_t)in); break;
        default:
            if (const StoreCartQuantity* q = (const StoreCartQuantity*)in)
                if (HFrame item = ItemOf(q->product)) FrSendMsg(item, 71, (void*)(uintptr_t)q->quantity, nullptr);
            // The button depends on the cart being ready, and a quantity going to or from 0 can
            // change that, so it is refreshed even if no line was found.
            UpdateButton();
            break;
        }
        return -1;
    }

    HFrame Items() const {
        HFrame view = FrGetChild(frame, 0);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Finds a product's line by asking each child of the list, since item ids are running numbers
    // and say nothing about the product.
    HFrame ItemOf(u32 product) const {
        HFrame items = Items();
        if (!items) return 0;
        for (HFrame c = FrGetRelative(items, FR_REL_FIRST_CREATED, 0); c;
             c = FrGetRelative(items, FR_REL_NEXT_CREATED, c)) {
            // A removed line lives on until its fade ends. Without this check a product added
            // again could be matched to its old, vanishing line.
            if (FrIsDestroying(c)) continue;
            // Preset to a number that is no product, so a child that does not answer is not taken
            // for a match.
            u32 p = 0xFFFFFFFFu;
            FrSendMsg(c, 70, nullptr, &p);
            if (p == product) return c;
        }
        return 0;
    }

    void OnCreate(void*) override {
        // Read first, because the children created below and AddItem both depend on it.
        compact = FrTestStyle(frame, 0x1000) ? 1 : 0;
        HFrame view = FrCreate(frame, compact ? 0x20300 : 0xA0300, 0, GmShell().view, 0, nullptr);
        const CtlViewChildDesc content{0x300, CtlFrameListProc, 0};
        CtlViewSetContent(view, &content);
        if (HFrame items = Items()) {
            FrSendMsg(items, 82, (void*)StackItems, nullptr);
            FrSendMsg(items, 83, (void*)MeasureItems, nullptr);
        }
        StoreCart* cart = StoreGetCart();
        if (!compact) {
            StoreButton(frame, cart && cart->lines.count ? 0x20300 : 0x20302, 1, 38536);
            StoreButton(frame, 0x20300, 2, 40);
        }
        // Lines already in the cart are added by hand, as the notices registered afterwards tell
        // only of later changes. In the full form each AddItem also notifies the parent, so a
        // navigation bar built over a filled cart opens its drop-down.
        for (u32 i = 0; cart && i < cart->lines.count; i++) AddItem(cart->lines.data[i].product);
        FrRegisterNotice(frame, STORE_NTF_CART_ADDED);
        FrRegisterNotice(frame, STORE_NTF_CART_REMOVED);
        FrRegisterNotice(frame, STORE_NTF_CART_QUANTITY);
        FrPushProc(frame, StorePanelProc, compact ? 0 : 1);
    }

    // Harmless to call in the compact form, where child 1 does not exist and nothing happens.
    void UpdateButton() {
        StoreCart* cart = StoreGetCart();
        if (HFrame b = FrGetChild(frame, 1)) FrEnable(b, cart && cart->IsReady() ? 1 : 0);
    }

    void AddItem(u32 product) {
        HFrame items = Items();
        if (!items) return;
        CtlFrameListItemDesc desc{compact ? 0x1000u : 0u, nextItemId++, CartItemProc, product};
        HFrame item = 0;
        // The list writes the new frame into item. It stays 0 if none was made, and the fade is
        // then skipped.
        FrSendMsg(items, 71, &desc, &item);
        if (item) FrFade(item, FR_FADE_FROM_START, 0, 1.0f, kFade);
        if (!compact) {
            StoreCart* cart = StoreGetCart();
            // Tells the parent whether the cart holds anything: 1 with at least one line, 0
            // otherwise. NavBar::OnNotify handles this as code 70 from child 3.
            FrNotifyParent(frame, 70, (void*)(uintptr_t)(cart && cart->lines.count ? 1 : 0), nullptr);
            UpdateButton();
        }
    }

    // Fades the product's line out and has the fade destroy it. A negative number names no line,
    // and then just the parent and the button are brought up to date.
    void Removed(i32 product) {
        if (product >= 0)
            if (HFrame item = ItemOf((u32)product)) FrFade(item, FR_FADE_DESTROY, 1.0f, 0, kFade);
        StoreCart* cart = StoreGetCart();
        FrNotifyParent(frame, 70, (void*)(uintptr_t)(cart && cart->lines.count ? 1 : 0), nullptr);
        UpdateButton();
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6 || (n->childId != 1 && n->childId != 2)) return;
        StorePlayClick();
        // Button 1 becomes code 71, which NavBar passes on like its own checkout button; button 2
        // becomes 72, which closes the drop-down.
        FrNotifyParent(frame, n->childId == 1 ? 71 : 72, nullptr, nullptr);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (!compact) {
            if (HFrame b = FrGetChild(frame, 2)) FrLayoutPlace(b, 0x89, &area, nullptr);
            if (HFrame b = FrGetChild(frame, 1)) FrLayoutPlace(b, 0x89, &area, nullptr);
            // Placing the buttons worked on area, so it is set back to the full size before the 40
            // units for the button row are taken off and the view gets the rest.
            area = FrRect{0, 0, size[0], size[1]};
            FrRectInset(0x1, &area, 40);
        }
        if (HFrame view = FrGetChild(frame, 0)) FrLayoutPlace(view, 0x61, &area, nullptr);
    }
};

// ---- the navigation bar ----

class NavBar : public CtlVirtualInstance {
public:
    // 0 is closed and 1 is open. OnNotify and OnDrawNotice compare the target for equality, so it
    // may be set to exactly 0 or 1 and nothing between.
    SmoothDamp drop;
    // Whether the drop-down was last faded in. It lets OnDrawNotice start each fade once instead
    // of on every step.
    u32 shown = 0;

    NavBar() { drop.time = 0.25f; }

    static bool HookMessage(u32 m) { return (m >= 71 && m <= 73) || m == STORE_NTF_STORE_RESET; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 71:
            // Returns the cart button's rectangle as two corners: a button at (40, 0) sized 32x32
            // gives 40, 0, 72, 32. All four are 0 if the button is missing.
            if (out) {
                FrRect* rect = (FrRect*)out;
                *rect = FrRect{0, 0, 0, 0};
                if (HFrame b = FrGetChild(frame, 0)) {
                    FrPoint pos;
                    FrSize size;
                    FrGetGeometry(b, &pos, &size, nullptr, nullptr);
                    *rect = FrRect{pos.x, pos.y, pos.x + size.w, pos.y + size.h};
                }
            }
            return 0;
        case 72:
            if (HFrame leave = FrGetChild(frame, 2)) FrSendMsg(leave, 70, nullptr, nullptr);
            return 0;
        case 73:
            if (HFrame checkout = FrGetChild(frame, 1)) FrEnable(checkout, in ? 1 : 0);
            return 0;
        default:
            // Reached for STORE_NTF_STORE_RESET: closes the drop-down and sends the cart button
            // the same 0 it gets when the cart is empty.
            drop.target = 0;
            if (HFrame cartButton = FrGetChild(frame, 0)) FrSendMsg(cartButton, 71, (void*)(uintptr_t)0, nullptr);
            return -1;
        }
    }

    void OnCreate(void*) override {
        FrCreate(frame, 0x4300, 0, StoreImageButtonProc, 32947, nullptr);
        FrCreate(frame, 0x8302, 1, StoreImageButtonProc, 38536, nullptr);
        FrCreate(frame, 0x2300, 2, StoreImageButtonProc, 38551, nullptr);
        // Created after the buttons, because a cart that already has lines makes the view notify
        // the bar during its creation, and the handler then looks up children 0 and 1.
        HFrame view = FrCreate(frame, 768, 3, StoreCartViewProc, 0, nullptr);
        // Fading from 0 to 0 makes the view start invisible, in step with shown being 0.
        FrFade(view, FR_FADE_FROM_START, 0, 0, kFade);
        FrSetZOrder(view, 2);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        FrRegisterNotice(frame, STORE_NTF_STORE_RESET);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        switch (n->childId) {
        case 0:
            if (n->code == 6) drop.target = drop.target == 0 ? 1.0f : 0;
            break;
        case 1:
            if (n->code == 6) FrNotifyParent(frame, 70, nullptr, nullptr);
            break;
        case 2:
            if (n->code == 6) FrNotifyParent(frame, 71, nullptr, nullptr);
            break;
        case 3:
            if (n->code == 71) {
                FrNotifyParent(frame, 70, nullptr, nullptr);
            } else if (n->code == 72) {
                drop.target = 0;
            } else if (n->code == 70) {
                const u32 nonEmpty = n->in ? 1 : 0;
                StoreCart* cart = StoreGetCart();
                if (HFrame b = FrGetChild(frame, 0)) FrSendMsg(b, 71, (void*)(uintptr_t)nonEmpty, nullptr);
                // Checkout stays closed while a line has no quantity.
                if (HFrame c = FrGetChild(frame, 1)) FrEnable(c, nonEmpty && cart && cart->IsReady() ? 1 : 0);
                // Each report of a filled cart opens the drop-down, so adding a product brings it
                // into view. An emptied cart does not close it.
                if (nonEmpty) drop.target = 1.0f;
            }
            break;
        default: break;
        }
    }

    void OnDrawNotice(void* in) override {
        SmoothDampStep(&drop, in ? *(const float*)in : 0);
        HFrame view = FrGetChild(frame, 3);
        if (!view) return;
        FrRect r;
        FrGetClientRect(&r, frame);
        // The right edge stays 10 inside the bar's. As y counts upwards, the panel moves down from
        // -61 when closed to -431 when open, where its 370 height ends at -61.
        FrSetRectAnchored(view, FrPoint{(r.x1 - r.x0) - 375 - 10, -370 * drop.current - 61}, FrSize{375, 370});
        // The view is visible only past 0.15 of the way. On opening, the fade starts once drop
        // passes 0.15; on closing, the panel slides back most of the way first and fades at the
        // end.
        if (drop.target == 0 && drop.current < 0.15f && shown) {
            shown = 0;
            FrFade(view, 0, 1.0f, 0, 0.125f);
        } else if (drop.target == 1 && drop.current > 0.15f && !shown) {
            shown = 1;
            FrFade(view, 0, 0, 1.0f, 0.125f);
        }
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        // Placement order, not id order. A strip of 32 is taken off before each button, which is
        // the 32 per button that OnMeasure adds.
        for (u32 id : {2u, 0u, 1u}) {
            FrRectInset(0x8, &area, 32);
            if (HFrame b = FrGetChild(frame, id)) FrLayoutPlace(b, 0x8A, &area, nullptr);
        }
    }
    // Each existing button counts with its width plus 32, and the height is fixed. Three buttons
    // 32 wide give 192x32.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float w = 0;
        for (u32 id = 0; id < 3; id++)
            if (HFrame b = FrGetChild(frame, id)) {
                FrSize s{0, 0};
                FrGetLayoutSize(&s, b, FrSize{m->w, m->h});
                w += s.w + 32;
            }
        *m->wanted = FrSize{w, 32};
    }
};

// ---- the promotion page ----

struct PromoText {
    u32 style;
    u32 textStyle;
    // One text id per currency, indexed by the cart's currency from 0 to 3.
    u32 ids[4];
};
// Row i becomes child 5 + i of PromoPage, so moving a row also means changing the child ids in its
// stacking order, its hover text and its decorations. Only rows 2 and 8 differ by currency.
const PromoText kPromoTexts[12] = {
    {0x24300, 8, {63737, 63737, 63737, 63737}}, {0x4300, 9, {75236, 75236, 75236, 75236}},
    {0x4300, 7, {75240, 75240, 75241, 75242}},  {0x300, 0, {63494, 63494, 63494, 63494}},
    {0x300, 0, {63611, 63611, 63611, 63611}},   {0x300, 0, {63728, 63728, 63728, 63728}},
    {0x300, 0, {63729, 63729, 63729, 63729}},   {0x300, 7, {63438, 63438, 63438, 63438}},
    {0x300, 0, {63731, 63731, 63732, 63733}},   {0x300, 7, {63730, 63730, 63730, 63730}},
    {0x300, 0, {63736, 63736, 63736, 63736}},   {0x300, 7, {63735, 63735, 63735, 63735}},
};

// The decoration under texts 14 and 16, on the background layer: the caret's layer 7 would show
// it only in the focused text's blink.
u32 PromoDecorationProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW && (((const CtlDrawMsg*)in)->layers & 0x1)) {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        // The picture covers half of the frame's height. The message goes on to FrDefProc
        // afterwards, so the text is drawn on top.
        const float rect[4] = {0, 0, d->width, d->height * 0.5f};
        const u32 size[2] = {256, 64}, origin[2] = {0, 0}, extent[2] = {256, 58};
        FrAddTexture(record->frame, rect, StoreName(200548), size, origin, extent, 7, 3090, 0, nullptr);
    }
    return FrDefProc(record, in, out);
}

// A stacked page of five pictures, ids 0 to 4, with the twelve texts of kPromoTexts, ids 5 to 16,
// arranged between them. The texts follow the currency at creation, and a click on text 5 is
// passed to the parent as code 6.
class PromoPage : public StoreStackedPage {
public:
    void OnCreate(void*) override {
        for (u32 i = 0; i < 5; i++) StoreImage(frame, 0x300, i, i == 0 ? 327193 : 327191, 128, 128, 1, 1);
        StoreCart* cart = StoreGetCart();
        // No cart, or a currency without a column in the table, falls back to the first text id.
        const u32 c = cart && cart->currency < 4 ? cart->currency : 0;
        for (u32 i = 0; i < 12; i++) {
            const PromoText& t = kPromoTexts[i];
            HFrame text = StoreText(frame, t.style, 5 + i, TextFromId(t.ids[c]));
            StoreSetTextColour(text, 0xFFFFFFFFu);
            FrSendMsg(text, 75, (void*)(uintptr_t)16, nullptr);
            FrSetTextStyle(text, t.textStyle);
        }
        if (HFrame five = FrGetChild(frame, 5)) {
            FrPushProc(five, StoreHoverProc, 0);
            FrSetMouseFlags(five, 1, 0);
        }
        for (u32 id : {16u, 14u})
            if (HFrame t = FrGetChild(frame, id)) FrPushProc(t, PromoDecorationProc, 0);
        FrPushProc(frame, StorePanelProc, 0);
        // Child ids from top to bottom: each picture is followed by its texts, for example picture
        // 0 by texts 5, 6 and 7.
        static const u32 kOrder[] = {0, 5, 6, 7, 1, 8, 9, 2, 10, 11, 3, 12, 13, 4, 14, 15, 16};
        SetStack(kOrder, sizeof kOrder / 4);
    }

    void OnMouseDown(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || m->button != 0) return;
        HFrame five = FrGetChild(frame, 5);
        if (five) {
            FrPoint pos;
            FrSize size;
            FrGetGeometry(five, &pos, &size, nullptr, nullptr);
            // The page does its own hit test against text 5, edges included. A left click
            // elsewhere on the page only plays the sound.
            if (m->x >= pos.x && m->x <= pos.x + size.w && m->y >= pos.y && m->y <= pos.y + size.h)
                FrNotifyParent(frame, 6, nullptr, nullptr);
        }
        StorePlayClick();
    }

    void OnDraw(void* in) override {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (!d || !(d->layers & 0x1)) return;
        const float rect[4] = {0, 0, d->width, d->height};
        const u32 size[2] = {256, 256}, origin[2] = {0, 0};
        // All three pictures fill the whole page and are added in this order, so the order of the
        // ids matters for how they overlap.
        for (u32 id : {341300u, 296979u, 327189u})
            FrAddTexture(frame, rect, StoreName(id), size, origin, size, 7, 18, 0, nullptr);
    }
};

}  // namespace

// Maps the offer flags to a banner number by fixed priority: the first test that matches wins,
// whatever lower flags are set. With no known flag the result is 12, the same as for flag 1024.
u32 StoreBanner(u32 f) {
    if (f & 4) return 1;
    if (f & 8) return 4;
    if (f & 32) return 7;
    if (f & 64) return 8;
    if (f & 0x40000) return 20;
    // Flag 256 is tested twice. For 256 and 128 together the result is 10 while the mask bit is
    // clear and 9 while it is set; 256 alone gives 10 either way through the later test.
    if ((f & 256) && !SecondMaskBit17()) return 10;
    if (f & 128) return 9;
    if (f & 0x80000) return 21;
    if (f & 256) return 10;
    if (f & 512) return 11;
    if (f & 1024) return 12;
    if (f & 0x4000) return 16;
    if (f & 0x8000) return 17;
    if (f & 0x10000) return 18;
    if (f & 0x20000) return 19;
    return 12;
}

// Gives the product a banner click leads to, or -1 for none. Flag 64 alone gives banner 8 and
// product 76; flag 0x4000 alone gives banner 16 and -1, so that banner does not react to a click.
i32 StoreBannerProduct(u32 f) {
    if (f & 32) return 73;
    if (f & 8) return 61;
    if (f & 64) return 76;
    if (f & 0x40000) return 95;
    if ((f & 256) && !SecondMaskBit17()) return 17;
    if (f & 128) return 79;
    if (f & 0x80000) return 98;
    if (f & 512) return 83;
    if (f & 1024) return 87;
    if (f & 0x20000) return 92;
    return -1;
}

u32 StoreStartPageProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<StartPage>(record, in, out);
}
u32 StoreCatalogPageProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CatalogPage>(record, in, out);
}
u32 StoreNavBarProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<NavBar>(record, in, out);
}
u32 StoreCartViewProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CartView>(record, in, out);
}
u32 StorePromoPageProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<PromoPage>(record, in, out);
}
