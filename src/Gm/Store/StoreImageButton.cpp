// The store's skinned image button with a selected state and a pulsing glow, the icon that
// flies from a product to the cart button, and the "Categories" page of two image-button tabs.
#include <math.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gm/Store/StoreInt.h"
#include "Gr/GrModel.h"

namespace {

// Indexed by the result of SkinOf, so the order here must match the numbers it returns.
const u32 kSkinFiles[5] = {200541, 200542, 200543, 200544, 200547};
HFrameImageList g_skins[5] = {};
// Counts the live buttons that share g_skins. The lists are loaded for the first button and closed
// with the last.
u32 g_skinUsers = 0;

// Every call needs one matching SkinsRelease. Cells of 64 x 64 in a 128 x 128 texture give four
// cells, the indices 0 to 3 that ImageButton::OnDraw uses.
void SkinsAcquire() {
    if (g_skinUsers++) return;
    const u32 cell[2] = {64, 64}, texture[2] = {128, 128};
    for (u32 i = 0; i < 5; i++) g_skins[i] = FrImageListLoad(17, 7, 18, cell, texture, StoreName(kSkinFiles[i]), 4);
}

// A call with no users left does nothing, so the count can't wrap below zero. The handles are set
// to null so that a later draw finds no skin instead of a closed one.
void SkinsRelease() {
    if (!g_skinUsers || --g_skinUsers) return;
    for (HFrameImageList& s : g_skins) {
        HandleCloseSafe(s);
        s = nullptr;
    }
}

// The tests run in order and the first match wins: 0x11000 gives skin 0, not 4. A style with none
// of these bits also gets skin 0.
u32 SkinOf(u32 style) {
    if (style & 0x1000) return 0;
    if (style & 0x10000) return 4;
    if (style & 0x4000) return 2;
    if (style & 0x2000) return 1;
    if (style & 0x8000) return 3;
    return 0;
}

class ImageButton : public CtlVirtualInstance {
public:
    // Owned by the button and kept between draws, so that OnTick can change the alpha without
    // building the quad again.
    HGrModel glowModel = nullptr;
    SmoothDamp glow;
    u32 pulsing = 0;
    u32 selected = 0;
    u32 style = 0;

    ImageButton() { glow.time = 0.5f; }

    // Messages 70 to 72 are the button's own: click, set pulsing, set selected. Unlike a click, 72
    // doesn't notify the parent, so a parent may send it while handling notification 6.
    static bool HookMessage(u32 m) { return m >= 70 && m <= 72; }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case 70: Click(); break;
        case 71: SetPulsing((u32)(uintptr_t)in); break;
        case 72:
            selected = in ? 1 : 0;
            FrClearModels(frame);
            break;
        default: break;
        }
        return 0;
    }

    void OnCreate(void* in) override {
        SkinsAcquire();
        style = FrTestStyle(frame, 0xFFFFFFFFu);
        // The creation argument points to a pointer-sized word holding a text id. A null argument
        // or an id of 0 leaves the label without text.
        const u32 text = in ? (u32) * (const uintptr_t*)in : 0;
        HFrame label = StoreText(frame, 0x300, 0, text ? TextFromId(text) : nullptr);
        FrSetMouseFlags(label, 0, 0xFFFFFFFFu);
    }
    void OnDestroy() override {
        HandleCloseSafe(glowModel);
        glowModel = nullptr;
        SkinsRelease();
    }

    // selected is set before the parent is told, so a parent that answers with message 72 has the
    // last word on it.
    void Click() {
        selected = 1;
        FrNotifyParent(frame, 6, nullptr, nullptr);
        if (!FrIsValid(frame)) return;
        FrClearModels(frame);
        StorePlayClick();
    }

    // Acts only on a change of state, so repeated calls neither register the tick notice twice nor
    // restart a running pulse.
    void SetPulsing(u32 on) {
        if (on && !pulsing) {
            pulsing = 1;
            glow.current = 0;
            glow.target = 1;
            glow.velocity = 0;
            FrRegisterNotice(frame, FR_NOTICE_TICK);
        } else if (!on && pulsing) {
            pulsing = 0;
            FrUnregisterNotice(frame, FR_NOTICE_TICK);
            HandleCloseSafe(glowModel);
            glowModel = nullptr;
        }
        FrClearModels(frame);
    }

    void OnTick(void* in) override {
        if (!pulsing) return;
        SmoothDampStep(&glow, in ? ((const float*)in)[0] : 0);
        // The damped value slows down near its target, so the direction turns at 0.9 and 0.1
        // rather than waiting for 1 and 0. The exact comparisons hold because target is only ever
        // set to 0 or 1.
        if (glow.current > 0.9f && glow.target == 1) glow.target = 0;
        else if (glow.current < 0.1f && glow.target == 0) glow.target = 1;
        if (glowModel)
            GrModelSetAlpha(glowModel, (u8)(glow.current <= 0 ? 0 : glow.current >= 1 ? 255 : glow.current * 255));
    }

    void OnMouseOver(void*) override { FrClearModels(frame); }
    void OnEnable(void*) override { FrClearModels(frame); }

    void OnMouseUp(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Releasing the button outside the frame cancels the click. Message 70 calls Click
        // directly and skips these checks.
        if (m && m->button == 0 && m->over && FrIsEnabled(frame)) Click();
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 0x10)) return;
        const bool enabled = FrIsEnabled(frame) != 0, over = FrIsMouseOver(frame) != 0;
        u32 cell = 0;
        // Hover wins over selected, and only styles 0x1000 and 0x10000 have a selected look. A
        // disabled button stays on cell 0 and is tinted grey below.
        if (enabled && over) cell = 1;
        else if (enabled && selected && (style & (0x1000 | 0x10000))) cell = 2;
        // The image is a square of the shorter side: a 120 x 32 button draws it 32 x 32, leaving
        // the rest to the label.
        const float side = d->width < d->height ? d->width : d->height;
        const float rect[4] = {0, 0, side, side};
        HFrameImageList skin = g_skins[SkinOf(style)];
        if (!skin) return;
        HGrModel face = nullptr;
        FrAddImageListQuad(frame, rect, skin, cell, 4, &face);
        if (face) {
            if (!enabled) {
                const u32 grey = 0xFF808080u;
                GrModelSetColor(face, &grey);
            }
            HandleClose(face);
        }
        if (pulsing) {
            // The previous glow quad is closed before its handle is overwritten, or it would leak.
            // The new one gets the current alpha at once, so a redraw doesn't disturb the pulse.
            HandleCloseSafe(glowModel);
            glowModel = nullptr;
            FrAddImageListQuad(frame, rect, skin, 3, 4, &glowModel);
            if (glowModel)
                GrModelSetAlpha(glowModel, (u8)(glow.current <= 0 ? 0 : glow.current >= 1 ? 255 : glow.current * 255));
        }
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        const float side = size[0] < size[1] ? size[0] : size[1];
        // The label starts 4 past the square image: at 120 x 32 it runs from 36 to 120. At 32 x 32
        // the start of 36 is pulled back to 32, leaving an empty area rather than an inverted one.
        FrRect area{side + 4, 0, size[0], size[1]};
        if (area.x0 > area.x1) area.x0 = area.x1;
        if (HFrame label = FrGetChild(frame, 0)) FrLayoutPlace(label, 0x6, &area, nullptr);
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize t{0, 0};
        if (HFrame label = FrGetChild(frame, 0)) FrGetLayoutSize(&t, label, FrSize{m->w, m->h});
        *m->wanted = FrSize{32 + 4 + t.w, 32};
    }
};

class FlyIcon : public CtlVirtualInstance {
public:
    u32 fileId = 0;
    SmoothDamp progress;
    float fromSize[2] = {}, toSize[2] = {}, from[2] = {}, to[2] = {};

    FlyIcon() {
        progress.time = 0.25f;
        progress.target = 1.0f;
    }

    // The argument points to a pointer to the record. Without a record fileId stays 0, so nothing
    // is drawn, yet the flight still runs and ends in the fade that destroys the frame.
    void OnCreate(void* in) override {
        const StoreFlyIconRecord* r = in ? *(const StoreFlyIconRecord* const*)in : nullptr;
        if (r) {
            fileId = r->fileId;
            from[0] = r->fromX, from[1] = r->fromY;
            fromSize[0] = r->fromW, fromSize[1] = r->fromH;
            to[0] = r->toX, to[1] = r->toY;
            toSize[0] = toSize[1] = r->toSize;
        }
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        Place();
    }

    void Place() {
        const float p = progress.current, pi = 3.14159265f;
        const float w = fromSize[0] + (toSize[0] - fromSize[0]) * p, h = fromSize[1] + (toSize[1] - fromSize[1]) * p;
        // Adds a swing to the straight path. Both offsets are zero at p = 0, 0.5 and 1, so the
        // ends are exact. At p = 0.25 the icon is half its starting width towards lower x and half
        // its starting height towards higher y; at 0.75 both are reversed.
        const float x = from[0] + (to[0] - from[0]) * p + cosf(2 * pi * p + pi / 2) * 0.5f * fromSize[0];
        const float y = from[1] + (to[1] - from[1]) * p + sinf(2 * pi * p) * 0.5f * fromSize[1];
        FrSetRectAnchored(frame, FrPoint{x, y}, FrSize{w > 0 ? w : 0, h > 0 ? h : 0});
    }

    void OnDrawNotice(void* in) override {
        SmoothDampStep(&progress, in ? *(const float*)in : 0);
        Place();
        // The damped value only creeps towards 1, so 0.98 counts as arrived. Dropping the notice
        // here makes the fade start just once.
        if (progress.current > 0.98f) {
            FrUnregisterNotice(frame, FR_NOTICE_DRAW_STEP);
            FrFade(frame, FR_FADE_DESTROY, 1.0f, 0, 0.25f);
        }
    }

    void OnDraw(void* in) override {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        // On the background layer: the icon never takes the focus, and the caret's layer 7 shows
        // only in the focused frame's blink.
        if (!d || !(d->layers & 0x1) || !fileId) return;
        // The texture is stretched over the whole frame, so the picture changes size as Place
        // resizes it.
        const float rect[4] = {0, 0, d->width, d->height};
        const u32 size[2] = {256, 256}, origin[2] = {0, 0};
        FrAddTexture(frame, rect, StoreName(fileId), size, origin, size, 7, 0x12, 0, nullptr);
    }
};

// Tab i opens category kTabCategory[i].
const u32 kTabCategory[2] = {1, 0};

class CategoriesPage : public CtlVirtualInstance {
public:
    void OnCreate(void*) override {
        // The child ids 0 and 1 are the tab indices that OnNotify and OnArrange rely on. Style bit
        // 0x10000 gives this tab skin 4, and 0x1000 gives the other skin 0.
        FrCreate(frame, 0x10300, 0, StoreImageButtonProc, 32944, nullptr);
        FrCreate(frame, 0x1300, 1, StoreImageButtonProc, 32943, nullptr);
    }
    void OnDraw(void* in) override {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (!d || !(d->layers & 0x10)) return;
        const float rect[4] = {0, 0, d->width, d->height};
        const u32 size[2] = {256, 64}, origin[2] = {0, 0}, extent[2] = {256, 66};
        FrAddTexture(frame, rect, StoreName(200548), size, origin, extent, 7, 0x12, 4, nullptr);
    }
    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Rejecting child ids above 1 also keeps the kTabCategory lookup in range.
        if (!n || n->code != 6 || n->childId > 1) return;
        StorePlayUiClick();
        // Makes the tabs exclusive. A click on tab 0 sends 1 to tab 0 and 0 to tab 1, then posts
        // category 1.
        for (u32 i = 0; i < 2; i++)
            if (HFrame tab = FrGetChild(frame, i))
                FrSendMsg(tab, 72, (void*)(uintptr_t)(i == n->childId ? 1 : 0), nullptr);
        FrPostNotice(STORE_NTF_GO_CATEGORY, (void*)(uintptr_t)kTabCategory[n->childId], nullptr);
    }
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        for (u32 i = 0; i < 2; i++) {
            // area carries over between passes, so the insets add up: tab 0 is placed 50 in from
            // that edge and tab 1 100 in.
            FrRectInset(0x8, &area, 50);
            if (HFrame tab = FrGetChild(frame, i)) FrLayoutPlace(tab, 0xC8, &area, nullptr);
        }
    }
};

}  // namespace

// ImageButton is local to this file, so other code creates the button through this procedure, as
// the categories page does for its tabs.
u32 StoreImageButtonProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<ImageButton>(record, in, out);
}

u32 StoreFlyIconProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<FlyIcon>(record, in, out);
}

u32 StoreCategoriesPageProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CategoriesPage>(record, in, out);
}
