// The pieces the catalogue and start pages are built from: the product details panel
// (picture, description, price, add button, the reason a product cannot be added, the skill
// list), the product list of the current category, the product tile and the large product
// art chosen by art kind.
#include <string.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gm/Store/StoreInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"

namespace {

// Sort keys of products 18-99.
const u8 kOrderKeys[82] = {0,  10, 99, 99, 99, 99, 99, 99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50,
                           50, 50, 50, 50, 50, 50, 50, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 29,
                           50, 20, 21, 22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45, 46, 0,  32,
                           33, 0,  40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34};

// The art kind's texture file (0: none) and caption texts (0: none).
struct ArtKind {
    u32 file;
    u32 heading;
    u32 second;
};
const ArtKind kArt[22] = {
    {337049, 0, 0},         {347722, 78769, 78771}, {341300, 80948, 80949}, {0, 78770, 78772},      {352364, 88095, 0},
    {353690, 88928, 0},     {354847, 89037, 0},     {357498, 90035, 0},     {361133, 92286, 0},     {368340, 92295, 0},
    {353690, 92304, 93367}, {365004, 93056, 0},     {369093, 94066, 0},     {369569, 94706, 0},     {369567, 94706, 0},
    {369559, 94706, 0},     {369565, 94699, 94703}, {369563, 94699, 94704}, {369561, 94699, 94705}, {371688, 96305, 0},
    {373561, 97690, 0},     {375812, 97841, 0},
};
bool SecondStyleHeading(u32 kind) { return kind == 4 || (kind >= 13 && kind <= 15); }

float g_scroll = 0;  // the scrolling pictures' offset, shared by all panels

HGrMaterial PictureMaterial(u32 fileId, u32 argument) {
    if (!fileId) return nullptr;
    HGrTexture texture = GrTextureLoad(StoreName(fileId), 48);
    if (!texture) return nullptr;
    const u32 op = 7;
    const i32 slot = 0;
    HGrMaterial m = GrMaterialCreate(1, &texture, &op, &argument, &slot, nullptr, 992, 0);
    HandleClose(texture);
    return m;
}

// ---- the details panel ----

class DetailsPanel : public StoreStackedPage {
public:
    enum : u32 {
        ADD = 0,
        PHONE = 1,
        PICTURE = 2,
        REASON = 3,
        PRICE = 4,
        TILE_A = 5,
        TILE_B = 6,
        TEXT = 7,
        SKILLS_BOX = 8,
        SKILLS = 9
    };
    u32 pictureReady[4] = {};
    i32 product = -1;
    u32 ticking = 0;

    static bool HookMessage(u32 m) {
        return m == 70 || m == STORE_NTF_CART_ADDED || m == STORE_NTF_CART_REMOVED || m == STORE_NTF_CART_QUANTITY ||
               m == STORE_NTF_CART_REPLACED || m == STORE_NTF_CART_REGION_DONE;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case 70: ShowProduct((u32)(uintptr_t)in); break;
        case STORE_NTF_CART_REPLACED: {
            const StoreCartReplaced* rep = (const StoreCartReplaced*)in;
            if (rep && (i32)rep->oldProduct == product) ShowProduct(rep->newProduct);
            break;
        }
        case STORE_NTF_CART_REGION_DONE: ShowRegionProduct(); break;
        default: UpdateButtons(); break;
        }
        return 0;
    }

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        StoreButton(frame, 0x20302, ADD, 32948);
        HFrame phone = StoreButton(frame, 0x20302, PHONE, 71948);
        FrShow(phone, 0);
        FrCreate(frame, 0x301, PICTURE, CtlImgProc, 0, nullptr);
        HFrame reason = StoreText(frame, 0x301, REASON, TextFromId(54242));
        FrSetTextStyle(reason, 7);
        StoreSetTextColour(reason, StoreColour(59, 66, 252, 255));
        StorePriceRecord zero{};
        StoreCart* cart = StoreGetCart();
        zero.currency = cart ? cart->currency : 0;
        HFrame price = FrCreate(frame, 0x300, PRICE, StorePriceLabelProc, (uintptr_t)&zero, nullptr);
        FrSetTextStyle(price, 7);
        FrCreate(frame, 0x300, TILE_A, StoreTileProc, 0, nullptr);
        FrCreate(frame, 0x300, TILE_B, StoreTileProc, 1, nullptr);
        FrCreate(frame, 0x300, TEXT, CtlTextMlProc, 0, nullptr);
        StoreButton(frame, 0x8301, SKILLS_BOX, 54218);
        HFrame skills = FrCreate(frame, 0x301, SKILLS, StoreSkillListProc, 0, nullptr);
        FrPushProc(skills, GmShell().dialog, 0x1);
        FrSetZOrder(skills, 1);
        static const u32 kNotices[] = {STORE_NTF_CART_ADDED, STORE_NTF_CART_REMOVED, STORE_NTF_CART_REPLACED,
                                       STORE_NTF_CART_REGION_DONE, STORE_NTF_CART_QUANTITY};
        for (u32 code : kNotices) FrRegisterNotice(frame, code);
        static const u32 kOrder[] = {PICTURE, TEXT, REASON, PRICE, ADD, PHONE, SKILLS_BOX};
        SetStack(kOrder, sizeof kOrder / 4);
    }

    void ShowProduct(u32 p) {
        if (p >= STORE_PRODUCTS) return;
        product = (i32)p;
        UpdateButtons();
        StoreCart* cart = StoreGetCart();
        StorePriceRecord price{};
        if (cart) {
            cart->PriceA(p, price.prices);
            price.currency = cart->currency;
            const float own = price.currency < 4 ? price.prices[price.currency] : 0;
            if (cart->IsOfferActive(p, 0)) {
                if (p == 63) {
                    if (cart->IsOfferActive(63, 1)) {
                        price.secondPrice = own;
                        cart->HalfPriceA(63, price.prices);
                    }
                } else {
                    price.secondPrice = cart->RegularPrice(own);
                }
            }
        }
        FrSendMsg(Child(PRICE), 78, &price, nullptr);
        FrShow(Child(TILE_A), 0);
        FrShow(Child(TILE_B), 0);
        for (u32 w = 7; w <= 10; w++) {
            const u32 id = StoreProductWord(p, w);
            pictureReady[w - 7] = id && StoreArtRequestNow(id) ? 1 : 0;
        }
        const u32 kind = StoreProductWord(p, 5), desc = StoreProductWord(p, 6);
        const u32 w7 = StoreProductWord(p, 7), w8 = StoreProductWord(p, 8), w9 = StoreProductWord(p, 9);
        const CodedString* shortText = TextFromId(StoreProductWord(p, 4));
        HFrame text = Child(TEXT);
        if (kind == 3) {
            u32 counts[2] = {0, 0};
            FrSendMsg(Child(SKILLS), 70, (void*)(uintptr_t)p, counts);
            CtlTextMlSetText(text, TextFormat(desc, 1u, w7, 2u, w8, 3u, counts[0] + counts[1], 4u, counts[0], 5u,
                                              counts[1], 6u, w9, TEXT_PARAM_CODED1, shortText, TEXT_PARAM_END));
            FrShow(Child(SKILLS_BOX), 1);
            FrSendMsg(Child(SKILLS_BOX), 71, (void*)(uintptr_t)0, nullptr);
            LoadPicture(p, kind);
        } else {
            CtlTextMlSetText(text,
                             TextFormat(desc, 1u, w7, 2u, w8, 3u, w9, TEXT_PARAM_CODED1, shortText, TEXT_PARAM_END));
            FrShow(Child(SKILLS_BOX), 0);
            FrShow(Child(SKILLS), 0);
            if (kind == 1) LoadPicture(p, kind);
            else FrShow(Child(PICTURE), 0);
        }
        FrClearModels(frame);
        FrInvalidateLayout(frame);
        if (!ticking) {
            ticking = 1;
            FrRegisterNotice(frame, FR_NOTICE_TICK);
        }
    }

    void LoadPicture(u32 p, u32 kind) {
        HFrame picture = Child(PICTURE);
        HGrMaterial m = PictureMaterial(StoreProductWord(p, 10), kind == 1 ? 2578 : 402);
        CtlImgSetImageMsg image{m, kind == 1 ? 1.23f : 1.0f, 1.0f, 0, 0, kind == 1 ? 1024.0f : 128.0f, 128.0f};
        FrSendMsg(picture, 72, &image, nullptr);
        HandleCloseSafe(m);
        FrShow(picture, 1);
    }

    void UpdateButtons() {
        if (product < 0) return;
        StoreCart* cart = StoreGetCart();
        if (!cart) return;
        const u32 p = (u32)product;
        const u32 r = cart->AddRefusal(p);
        FrEnable(Child(ADD), r == 0);
        FrEnable(Child(PHONE), r == 0);
        FrShow(Child(PHONE), cart->CanPayByPhone(p));
        FrShow(Child(PRICE), r == 0);
        HFrame reason = Child(REASON);
        FrShow(reason, r != 0 && cart->QuantityOf(p) == 0);
        const CodedString* t;
        switch (r) {
        case 2: t = TextFromId(78980); break;
        case 3: t = TextFromId(57695); break;
        case 4: {
            const u32 why = p == 51 ? 32950 : p == 52 ? 51655 : p == 53 ? 71951 : 82763;
            t = TextFormat(78935, TEXT_PARAM_CODED1, TextFromId(why), TEXT_PARAM_END);
            break;
        }
        default: t = TextFromId(54242); break;
        }
        CtlTextSetText(reason, t);
    }

    void ShowRegionProduct() {
        if (product < 0) return;
        const u32 p = (u32)product, region = StoreRegion(), own = StoreProductRegion(p);
        if (own == region) return;
        Array<u32> range;
        StoreCategoryProducts(StoreProductCategory(p), &range);
        const u32 code = StoreProductCode(p);
        for (u32 pass = 0; pass < 2; pass++)
            for (u32 i = 0; i < range.count; i++) {
                const u32 q = range.data[i], r = StoreProductRegion(q);
                if (StoreProductCode(q) != code) continue;
                if (r == 0 || r == (pass == 0 ? region : own)) {
                    if (q != p) ShowProduct(q);
                    return;
                }
            }
    }

    void OnTick(void* in) override {
        if (product < 0 || StoreProductWord((u32)product, 5) != 1) return;
        g_scroll += (in ? ((const float*)in)[0] : 0) * 0.01f;
        CtlImgTexTransform t{0, {{1, 0, 0, g_scroll}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        const uintptr_t rec[2] = {1, (uintptr_t)&t};
        FrSendMsg(Child(PICTURE), 73, (void*)rec, nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        StoreCart* cart = StoreGetCart();
        switch (n->childId) {
        case ADD:
            if (n->code != 6 || product < 0 || !cart) break;
            {
                StoreAddedNotice added{StoreProductWord((u32)product, 7), FrRect{0, 0, 0, 0}};
                FrPoint pos;
                FrSize size;
                FrGetGeometry(Child(TEXT), &pos, &size, nullptr, nullptr);
                added.rect = FrRect{pos.x, pos.y, pos.x + size.w, pos.y + size.h};
                FrNotifyParent(frame, 6, &added, nullptr);
                if (!FrIsValid(frame)) return;
                cart->Add((u32)product);
                UpdateButtons();
                StorePlayClick();
            }
            break;
        case PHONE:
            if (n->code == 6 && product >= 0 && cart) {
                cart->SetPaymentChoice((u32)product);
                StorePlayClick();
            }
            break;
        case SKILLS_BOX:
            if (n->code == 6) {
                HFrame skills = Child(SKILLS);
                FrShow(skills, FrIsShown(skills) ? 0 : 1);
                FrInvalidateLayout(frame);
                StorePlayClick();
            }
            break;
        case SKILLS:
            if (n->code == FR_NOTIFY_CLOSE) {
                if (n->out) *(u32*)n->out = 1;
                FrShow(Child(SKILLS), 0);
                FrSendMsg(Child(SKILLS_BOX), 71, (void*)(uintptr_t)0, nullptr);
            }
            break;
        default: break;
        }
    }

    // The skill list covers the panel.
    void OnArrange(void* in) override {
        StoreStackedPage::OnArrange(in);
        const float* size = (const float*)in;
        if (HFrame skills = Child(SKILLS)) FrSetRectAnchored(skills, FrPoint{0, 0}, FrSize{size[0], size[1]});
    }
};

// ---- the product tile ----

// The selection marker of a tile: the hover overlay's art, always drawn.
u32 MarkerProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CREATE) FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    if (record->message == FR_MSG_DRAW && (((const CtlDrawMsg*)in)->layers & 0x20)) {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        const float rect[4] = {0, 0, d->width, d->height};
        const u32 size[2] = {32, 32};
        FrAddNineSliceThirds(record->frame, rect, StoreName(296963), size, 7, 0x1A, 5, nullptr);
    }
    return FrDefProc(record, in, out);
}

class ProductTile : public CtlVirtualInstance {
public:
    u32 product = 0;

    static bool HookMessage(u32 m) { return m == 70 || m == STORE_NTF_ART_READY; }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (r->message == 70) SetSelected((i32)(intptr_t)in == (i32)product);
        else if ((u32)(uintptr_t)in == StoreProductWord(product, 7)) Picture();
        return 0;
    }

    void OnCreate(void* in) override {
        product = in ? (u32) * (const uintptr_t*)in : 0;
        StoreText(frame, 0x300, 1, TextFromId(StoreProductNameId(product)));
        if (!FrTestStyle(frame, 0x2000)) StoreImage(frame, 0x300, 3, 200559, 16, 16, 1, 1);
        HFrame picture = FrCreate(frame, 0x300, 0, CtlImgProc, 0, u"ImgItem");
        FrSetMouseFlags(picture, 0, 0xFFFFFFFFu);
        FrRegisterNotice(frame, STORE_NTF_ART_READY);
        Picture();
    }

    void Picture() {
        const u32 id = StoreProductWord(product, 7);
        if (!id || !StoreArtRequest(id, 0)) return;
        HGrMaterial m = StoreMaterialFromFile(id, 0);
        CtlImgSetImageMsg image{m, 1, 1, 0, 0, 64, 64};
        if (HFrame picture = FrGetChild(frame, 0)) FrSendMsg(picture, 72, &image, nullptr);
        HandleCloseSafe(m);
    }

    void SetSelected(bool on) {
        HFrame marker = FrGetChild(frame, 2);
        if (on && !marker) FrCreate(frame, 0x300, 2, MarkerProc, 0, nullptr);
        else if (!on && marker) FrDestroy(marker);
        FrInvalidateLayout(frame);
    }

    void OnMouseOver(void*) override { FrClearModels(frame); }

    void OnMouseUp(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || m->button != 0 || m->held) return;
        FrPostNotice(STORE_NTF_GO_CATEGORY, (void*)(uintptr_t)StoreProductCategory(product), nullptr);
        FrPostNotice(STORE_NTF_THEME, (void*)(uintptr_t)product, nullptr);
        StorePlayClick();
    }

    void OnDraw(void* in) override {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        // The tile's frame lies on the background layer, under its picture and name: the caret's
        // layer 7 would show it only in the focused tile's blink.
        if (!d || !(d->layers & 0x1)) return;
        const float rect[4] = {0, 22, d->width - 9, d->height};
        if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
        const float insets[4] = {16.67f, 12, 34.33f, 12};
        const u32 size[2] = {64, 64};
        FrAddNineSlice(frame, rect, insets, StoreName(FrIsMouseOver(frame) ? 341296 : 341298), size, 7, 0, 0, nullptr);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{4, 22, size[0] - 9, size[1] - 4};
        if (area.x1 < area.x0) area.x1 = area.x0;
        if (area.y1 < area.y0) area.y1 = area.y0;
        if (HFrame marker = FrGetChild(frame, 2)) FrSetRectAnchored(marker, FrPoint{0, 0}, FrSize{size[0], size[1]});
        if (HFrame picture = FrGetChild(frame, 0)) FrLayoutPlace(picture, 0x86, &area, nullptr);
        if (HFrame icon = FrGetChild(frame, 3)) FrLayoutPlace(icon, 0x86, &area, nullptr);
        if (HFrame name = FrGetChild(frame, 1)) FrLayoutPlace(name, 0x6, &area, nullptr);
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, 64 + 26};
    }
};

// ---- the product list ----

u32 OrderCompare(HFrame a, HFrame b) {
    return StoreProductOrderKey(FrGetChildId(a)) > StoreProductOrderKey(FrGetChildId(b));
}

class ProductList : public CtlVirtualInstance {
public:
    SmoothDamp fade;
    u32 category = STORE_CATEGORY_NONE;
    i32 selected = -1;

    ProductList() {
        fade.time = 0.25f;
        fade.current = 1;
        fade.target = 1;
    }

    static bool HookMessage(u32 m) {
        return m == STORE_NTF_SHOW_CATEGORY || m == STORE_NTF_CART_ADDED || m == STORE_NTF_CART_REMOVED ||
               m == STORE_NTF_CART_QUANTITY || m == STORE_NTF_CART_REGION_DONE || m == 0x10000006 ||
               m == STORE_NTF_THEME;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case STORE_NTF_SHOW_CATEGORY: SetCategory((u32)(uintptr_t)in); break;
        case STORE_NTF_THEME:
            selected = (i32)(intptr_t)in;
            TellTiles();
            break;
        default: Rebuild(true); break;
        }
        return 0;
    }

    HFrame View() const { return FrGetChild(frame, 0); }
    HFrame Items() const { return View() ? CtlViewGetContent(View()) : 0; }

    void OnCreate(void*) override {
        HFrame view = FrCreate(frame, 0x20300, 0, GmShell().view, 0, nullptr);
        const CtlViewChildDesc content{0x300, CtlFrameListProc, 0};
        CtlViewSetContent(view, &content);
        if (HFrame items = Items()) FrSendMsg(items, 84, (void*)OrderCompare, nullptr);
        static const u32 kNotices[] = {
            STORE_NTF_SHOW_CATEGORY,    STORE_NTF_CART_ADDED, STORE_NTF_CART_REMOVED, STORE_NTF_CART_QUANTITY,
            STORE_NTF_CART_REGION_DONE, 0x10000006u,          STORE_NTF_THEME,        FR_NOTICE_TICK};
        for (u32 code : kNotices) FrRegisterNotice(frame, code);
    }

    void SetCategory(u32 c) {
        if (c == category) return;
        category = c;
        if (fade.target != 0) fade.target = 0;
    }

    void Rebuild(bool keepScroll) {
        if (category == STORE_CATEGORY_NONE) return;
        HFrame items = Items();
        StoreCart* cart = StoreGetCart();
        if (!items || !cart) return;
        CtlViewScrollInfo before{};
        if (keepScroll) CtlViewGetVScrollInfo(View(), &before);
        FrSendMsg(items, 70, nullptr, nullptr);
        Array<u32> products;
        StoreCategoryProducts(category, &products);
        for (u32 i = 0; i < products.count; i++) {
            const u32 p = products.data[i];
            if (!cart->IsAvailable(p)) continue;
            CtlFrameListItemDesc desc{0x300, p, StoreProductTileProc, p};
            FrSendMsg(items, 71, &desc, nullptr);
        }
        if (keepScroll) CtlViewSetVScrollPos(View(), before.position);
        TellTiles();
    }

    void TellTiles() {
        HFrame items = Items();
        if (!items) return;
        for (HFrame c = FrGetRelative(items, FR_REL_FIRST_CREATED, 0); c;
             c = FrGetRelative(items, FR_REL_NEXT_CREATED, c))
            if (!FrIsDestroying(c)) FrSendMsg(c, 70, (void*)(intptr_t)selected, nullptr);
    }

    void OnTick(void* in) override {
        SmoothDampStep(&fade, in ? ((const float*)in)[0] : 0);
        if (HFrame view = View()) FrSetOpacity(view, fade.current < 0 ? 0 : fade.current > 1 ? 1 : fade.current);
        if (fade.target == 0 && fade.current < 0.01f) {
            fade.target = 1;
            Rebuild(false);
        }
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        if (HFrame view = View()) FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{size[0], size[1]});
    }
};

// ---- the product art ----

class ProductArt : public CtlVirtualInstance {
public:
    u32 kind = 0;

    void OnCreate(void* in) override {
        kind = in ? (u32) * (const uintptr_t*)in : 0;
        if (kind > 21) kind = 0;
        const u32 file = kArt[kind].file;
        HGrMaterial m = file ? StoreMaterialFromFile(file, 0) : nullptr;
        CtlImgSetImageMsg big{m, 1, 1, 0, 0, 1024, 256}, small{m, 1, 1, 0, 0, 64, 64};
        FrCreate(frame, 0x300, 0, CtlImgProc, (uintptr_t)&big, nullptr);
        FrCreate(frame, 0x300, 2, CtlImgProc, (uintptr_t)&small, nullptr);
        FrCreate(frame, 0x300, 3, CtlImgProc, (uintptr_t)&small, nullptr);
        HandleCloseSafe(m);
        if (kArt[kind].heading) {
            HFrame heading = StoreText(frame, 0x300, 4, TextFromId(kArt[kind].heading));
            FrSetTextStyle(heading, SecondStyleHeading(kind) ? 9 : 8);
        }
        if (kArt[kind].second) StoreText(frame, 0x300, 5, TextFromId(kArt[kind].second));
    }

    void OnMouseUp(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || m->button != 0 || m->held) return;
        FrNotifyParent(frame, 6, (void*)(uintptr_t)kind, nullptr);
        StorePlayClick();
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame big = FrGetChild(frame, 0)) FrLayoutPlace(big, 0x62, &area, nullptr);
        FrRect corner = area;
        if (HFrame a = FrGetChild(frame, 2)) FrLayoutPlace(a, 0x85, &corner, nullptr);
        if (HFrame b = FrGetChild(frame, 3)) FrLayoutPlace(b, 0x89, &corner, nullptr);
        FrRect text = area;
        FrRectInset(0x1D, &text, 8);
        if (HFrame h = FrGetChild(frame, 4)) FrLayoutPlace(h, 0x112, &text, nullptr);
        if (HFrame s = FrGetChild(frame, 5)) FrLayoutPlace(s, 0x112, &text, nullptr);
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, 256};
    }
};

}  // namespace

u32 StoreProductOrderKey(u32 product) {
    if (product < 18) return product + 2;
    if (product < STORE_PRODUCTS) return kOrderKeys[product - 18];
    return 0xFFFFFFFFu;
}

u32 StoreDetailsPanelProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<DetailsPanel>(record, in, out);
}
u32 StoreProductListProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<ProductList>(record, in, out);
}
u32 StoreProductTileProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<ProductTile>(record, in, out);
}
u32 StoreProductArtProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<ProductArt>(record, in, out);
}
