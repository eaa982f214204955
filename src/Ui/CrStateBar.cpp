// The creation step bar: six tabs, one per step, showing where the player is and which steps
// lie behind; pressing a tab jumps to its step. The bar also picks the pre-game camera's
// preset for the step.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"

namespace {

// Builds the row of tabs and keeps it in step with the creation context. The bar reads the current
// state and sends it to its tabs as message 70; each tab then shows or hides its label, which
// changes its width and makes the bar lay the row out again. A press travels the other way: the
// tab's child id becomes the new state, followed by a refresh and a sound. Tabs share one image
// list, loaded and closed with their class, and child id, tab index and state number must stay
// equal.
const char kCrStateBarSrc[] = "CrStateBar";

enum : u32 {
    TABS = 6,
    ID_LABEL = 1,
    // This build's art: the current tab's strip and the cells of the other tabs.
    TEX_STRIP = 164443,
    TEX_CELLS = 164444,
    CELL_BEHIND = 1,
    CELL_TAB = 2,
    SOUND_TAB = 175328,
    CAMERA_OVERVIEW = 0,
    CAMERA_SIDE = 1,
    CAMERA_CLOSE_UP = 2,
    CAMERA_FULL = 3,
};

const float kTab = 32;
// Indexed by state, not by position in the text table: state 0 takes text 348 and state 3 takes
// 346.
const u32 kLabels[TABS] = {348, 349, 351, 346, 347, 350};

// Owned by the tab class rather than by a single tab; OnDraw tests it for null before drawing
// cells.
HFrameImageList g_cells;

struct TabParam {
    u32 index, state, kind;
};

class CrStateTab : public CtlVirtualInstance {
public:
    // CR_STATES stands for no current step yet, and OnDraw checks for it so that a fresh tab is
    // not marked as lying behind.
    u32 current = CR_STATES;
    u32 state = 0;

    static void OnClassStart() {
        // A 64 x 64 texture cut into 32 x 32 cells gives four cells, numbered from 0.
        const u32 cell[2] = {32, 32}, texture[2] = {64, 64};
        g_cells = FrImageListLoad(17, 7, 0, cell, texture, UiIdName(TEX_CELLS), 4);
    }
    static void OnClassEnd() {
        HandleCloseSafe(g_cells);
        g_cells = nullptr;
    }

    HFrame Label() const { return FrGetChild(frame, ID_LABEL); }

    void OnCreate(void* in) override {
        const TabParam* p = in ? *(const TabParam* const*)in : nullptr;
        // The bound on state protects the kLabels lookup below, which has six entries. A rejected
        // parameter leaves the tab without a label, which the other methods allow for.
        if (!p || p->state > 5 || p->kind > 2) {
            EdAssertFail("state <= 5", kCrStateBarSrc, ED_LINE(60));
            return;
        }
        state = p->state;
        HFrame label = FrCreate(frame, 0x20300, ID_LABEL, CtlTextProc, (uintptr_t)TextFromId(kLabels[state]), nullptr);
        // Bold: bold and inverted at once is a text effect no converter draws.
        CtlSendMsg75Param(label, 3);
        // Hidden until the first Update tells the tab whether it is the current one.
        FrShow(label, 0);
    }

    // Being current changes both the picture and the width, so the drawn models are cleared and
    // the layout is invalidated together.
    void Update(u32 now) {
        current = now;
        if (HFrame label = Label()) FrShow(label, state == current ? 1 : 0);
        FrClearModels(frame);
        FrInvalidateLayout(frame);
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 1)) return;
        const float w = d->width, h = d->height;
        if (state == current) {
            const u32 size[2] = {64, 64};
            // The end caps shrink on a narrow tab so they never overlap: width 20 gives caps of 10
            // that meet in the middle, while width 100 gives caps of 16 and a middle from 16 to
            // 84.
            const float cap = 16 < w / 2 ? 16 : w / 2;
            const float left[4] = {0, 0, cap, h}, middle[4] = {cap, 0, w - cap, h}, right[4] = {w - cap, 0, w, h};
            // The caps take 16 texels starting at 1 and 47; the middle stretches a strip two
            // texels wide, starting at 31, over whatever width is left.
            const u32 leftOrigin[2] = {1, 0}, middleOrigin[2] = {31, 0}, rightOrigin[2] = {47, 0};
            const u32 capExtent[2] = {16, 64}, middleExtent[2] = {2, 64};
            FrAddTexture(frame, left, UiIdName(TEX_STRIP), size, leftOrigin, capExtent, 7, 0, 0, nullptr);
            if (w > 2 * cap)
                FrAddTexture(frame, middle, UiIdName(TEX_STRIP), size, middleOrigin, middleExtent, 7, 0, 0, nullptr);
            FrAddTexture(frame, right, UiIdName(TEX_STRIP), size, rightOrigin, capExtent, 7, 0, 0, nullptr);
            return;
        }
        if (!g_cells) return;
        // Centres the 32-unit cell in the tab: a tab 40 wide and 32 high puts it at 4, 0.
        const float x = (w - kTab) / 2, y = (h - kTab) / 2;
        const float rect[4] = {x, y, x + kTab, y + kTab};
        FrAddImageListQuad(frame, rect, g_cells, CELL_TAB, 0, nullptr);
        // Added with 1 where the tab cell has 0, and only for steps before the current one: with
        // state 3 current, tabs 0 to 2 get it.
        if (current < CR_STATES && state < current) FrAddImageListQuad(frame, rect, g_cells, CELL_BEHIND, 1, nullptr);
    }

    float LabelWidth() const {
        HFrame label = Label();
        if (!label) return 0;
        FrSize size{};
        FrGetPreferredSize(&size, label);
        return size.w;
    }

    // The current tab is wider by its label: a label 50 wide gives 82, against 32 for the other
    // tabs. The height stays 32.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return;
        float w = kTab;
        if (state == current) w += LabelWidth();
        *m->wanted = FrSize{w, kTab};
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        HFrame label = Label();
        if (!size || !label) return;
        FrSize wanted{};
        FrGetPreferredSize(&wanted, label);
        // The label starts 9 below the top of the centred 32-unit band. In a tab 32 high with a
        // label 12 high, the offset passed on is 32 - 9 - 12 = 11.
        const float top = (size[1] - kTab) / 2 + 9;
        FrSetRectAnchored(label, FrPoint{(size[0] - wanted.w) / 2, size[1] - top - wanted.h}, wanted);
    }

    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        // The message argument is the state number itself, not a pointer to it.
        Update((u32)(uintptr_t)in);
        return 0;
    }
};

u32 CrStateTabProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrStateTab>(record, in, out);
}

class CrStateBar : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;
    // Set once a step from CR_STATE_APPEARANCE on has been shown and not cleared again in this
    // class, so going back to an early step uses the full view instead of the overview.
    u32 closeViewSeen = 0;

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        for (u32 i = 0; i < TABS; i++) {
            // This parameter lives for one pass of the loop; the tab copies the state out during
            // its creation and keeps no pointer to it.
            const TabParam p{i, i, 1};
            const TabParam* param = &p;
            HFrame tab = FrCreate(frame, 256, i, CrStateTabProc, (uintptr_t)param, nullptr);
            CtlSendMsg75Param(tab, 8);
        }
        Refresh();
        FrRegisterNotice(frame, CR_NOTICE_STATE_CHANGED);
        FrRegisterNotice(frame, CR_NOTICE_PROFESSION_CHANGED);
        FrSetZOrder(frame, 1);
    }

    // Brings tabs, layout and camera in line with the context. It runs after creation, after a
    // press and on both registered notices, and does nothing without a context.
    void Refresh() {
        if (!context) return;
        const u32 state = CrContextGetState(context);
        for (u32 i = 0; i < TABS; i++) {
            HFrame tab = FrGetChild(frame, i);
            if (!tab) {
                EdAssertFail("tab", kCrStateBarSrc, ED_LINE(160));
                continue;
            }
            FrSendMsg(tab, 70, (void*)(uintptr_t)state, nullptr);
        }
        // Invalidated after the tabs have the new state, since their preferred widths depend on
        // it.
        FrInvalidateLayout(frame);
        u32 preset;
        switch (state) {
        case CR_STATE_NAME: preset = CAMERA_FULL; break;
        case CR_STATE_APPEARANCE: preset = CAMERA_CLOSE_UP; break;
        case CR_STATE_BODY: preset = CAMERA_SIDE; break;
        default: preset = closeViewSeen ? CAMERA_FULL : CAMERA_OVERVIEW; break;
        }
        // Set after the preset is chosen, so the choice above rests on the steps shown before this
        // refresh.
        if (state >= CR_STATE_APPEARANCE && state < CR_STATES) closeViewSeen = 1;
        if (HFrame pregame = CrContextGetPregameFrame(context))
            FrSendMsg(pregame, UI_PREGAME_CAMERA, (void*)(uintptr_t)preset, nullptr);
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d && (d->layers & 1)) UiArtAddBanner(frame, d->width, 0);
    }

    // Works in two passes because the left edge depends on the total width. Five tabs of 32 and
    // one of 82 make 242, so in a bar 500 wide the row starts at 129. A missing tab counts as
    // width 0.
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        if (!size) return;
        FrSize sizes[TABS];
        float total = 0;
        for (u32 i = 0; i < TABS; i++) {
            sizes[i] = FrSize{0, 0};
            if (HFrame tab = FrGetChild(frame, i)) FrGetPreferredSize(&sizes[i], tab);
            total += sizes[i].w;
        }
        float x = (size[0] - total) / 2;
        for (u32 i = 0; i < TABS; i++) {
            if (HFrame tab = FrGetChild(frame, i)) FrSetRectAnchored(tab, FrPoint{x, size[1] - sizes[i].h}, sizes[i]);
            x += sizes[i].w;
        }
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The framework's press notice carries the mouse record; its first word, the button,
        // is 0 for the left button.
        if (!n || !context || n->code != FR_NOTIFY_PRESSED || !n->in || *(const u32*)n->in != 0 || n->childId >= TABS)
            return;
        // The child id is used as the state unchanged, which is why the test above limits it to
        // the six tabs.
        CrContextSetState(context, n->childId);
        Refresh();
        UiPlaySound(UiIdName(SOUND_TAB), 0);
    }

    static bool HookMessage(u32 m) { return m == CR_NOTICE_STATE_CHANGED || m == CR_NOTICE_PROFESSION_CHANGED; }
    i64 OnHook(const FrMsgRecord*, void*, void*) {
        Refresh();
        return 0;
    }
};

}  // namespace

u32 CrStateBarProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrStateBar>(record, in, out);
}
