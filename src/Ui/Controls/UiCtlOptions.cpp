// The options window: five settings pages on tabs above a version line. It remembers the
// last page picked until the program ends, tells the interface whether the customisation
// page shows, and keeps its placement in a window preference.
#include "Base/Rtl/Product.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

enum : u32 {
    STYLE_OUTSIDE_GAME = 0x1000,
    STYLE_CUSTOMISE = 0x2000,
    CHILD_VERSION = 0,
    CHILD_PAGES = 1,
    PAGE_CUSTOMISE = 4,
    PAGE_COUNT = 5,
    PREF_WINDOW_GAME = 69,
    PREF_WINDOW_OUTSIDE = 70,
};

// Indexed by page id, as g_pages is, so the two arrays must keep the same order.
const u32 kTabText[PAGE_COUNT] = {38697, 38700, 38701, 38699, 38698};

FrProc g_pages[PAGE_COUNT];
// A page id that outlives the window but is held only in memory; it starts at page 0.
u32 g_remembered;

// Restore and Save both get their preference from here, so a window is read back from the same
// slot it was written to.
u32 WindowPref(const FrMsgRecord* record) {
    return (record->style & STYLE_OUTSIDE_GAME) ? PREF_WINDOW_OUTSIDE : PREF_WINDOW_GAME;
}

void PostCustomising(u32 page) {
    u32 on = page == PAGE_CUSTOMISE ? 1 : 0;
    FrPostNotice(UI_CTL_NOTICE_CUSTOMISE_PAGE, &on, nullptr);
}

void Restore(HFrame frame, u32 pref) {
    PrWindowRecord stored{};
    PrGetWindow(pref, &stored);
    // Save writes only 12 or 13, so a record with other flags is ignored and the window keeps the
    // placement it has.
    if (stored.flags != 12 && stored.flags != 13) return;
    FrPlacement p{18, stored.x1, stored.y2, stored.x2, stored.y1};
    FrSetPlacement(frame, &p);
}

void Save(HFrame frame, u32 pref) {
    FrPoint pos;
    FrSize size, parent;
    FrGetGeometry(frame, &pos, &size, &parent, nullptr);
    // Vertical edges are stored from the parent's opposite side: with a parent height of 600,
    // pos.y 100 and height 200, they become 300 and 500. The low flag bit is carried over from the
    // preference, so saving a position does not change it.
    PrWindowRecord record{12u | (PrGetWindowFlag(pref) ? 1u : 0u), pos.x, parent.h - (pos.y + size.h), pos.x + size.w,
                          parent.h - pos.y};
    PrSetWindow(pref, &record);
}

void Create(const FrMsgRecord* record) {
    HFrame window = record->frame;
    const CodedString* version = TextFormat(1346, 1u, ProductBuildId(), 7u, ProductShortName(), 0u);
    HFrame line = FrCreate(window, 0, CHILD_VERSION, CtlTextProc, (uintptr_t)version, nullptr);
    CtlSendMsg75Param(line, 16);
    HFrame pages = FrCreate(window, 0x20000, CHILD_PAGES, UiCtlPageProc, 0, nullptr);
    bool outside = record->style & STYLE_OUTSIDE_GAME;
    for (u32 id = 0; id < PAGE_COUNT; id++) {
        // Pages 3 and 4 get no procedure outside the game. They are still added below, so every id
        // keeps its tab.
        FrProc proc = (outside && id >= 3) ? nullptr : g_pages[id];
        const CodedString* label = TextFromId(kTabText[id]);
        if (id < 3) {
            HFrame view = CtlPageAddPage(pages, label, 0x20000, (i32)id, UiCtlViewProc, 0);
            CtlViewChildDesc list{0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &list);
            if (proc) CtlFrameListAddItem(view, 0, 0, proc, 0);
        } else {
            CtlPageAddPage(pages, label, 0, (i32)id, proc, 0);
        }
        if (!proc) FrSendMsg(pages, 71, (void*)(uintptr_t)id, nullptr);
    }
    if (record->style & STYLE_CUSTOMISE) {
        FrSendMsg(pages, 77, (void*)(uintptr_t)PAGE_CUSTOMISE, nullptr);
        PostCustomising(PAGE_CUSTOMISE);
    } else {
        // The remembered page may have no procedure this time, for example page 3 picked in the
        // game and the window then opened outside it. It is therefore queried first, and a 0
        // answer means no page is selected and no notice posted.
        u32 enabled = 0;
        FrSendMsg(pages, 76, (void*)(uintptr_t)g_remembered, &enabled);
        if (enabled) {
            FrSendMsg(pages, 77, (void*)(uintptr_t)g_remembered, nullptr);
            PostCustomising(g_remembered);
        }
    }
    Restore(window, WindowPref(record));
}

void Arrange(HFrame window, const float* in) {
    if (!in || in[0] == 0 || in[1] == 0) return;
    FrRect area{0, 0, in[0], in[1]};
    if (HFrame line = FrGetChild(window, CHILD_VERSION)) FrLayoutPlace(line, 0x105, &area, nullptr);
    if (HFrame pages = FrGetChild(window, CHILD_PAGES)) {
        // The height is read from area after the version line was placed with it, so the line has
        // to come first.
        FrPlaceSize size{8, 0, area.y1 - area.y0, 0, 0, 0, 0};
        FrLayoutPlace(pages, 0x105, &area, &size);
    }
}

}  // namespace

void UiCtlOptionsSetPages(const FrProc pages[5]) {
    // Create reads these procedures while building the window, so a later call does not alter an
    // open one. A null array clears all five.
    for (u32 i = 0; i < PAGE_COUNT; i++) g_pages[i] = pages ? pages[i] : nullptr;
}

u32 UiCtlOptionsRememberedPage() { return g_remembered; }

void UiCtlOptionsResetPage() { g_remembered = 0; }

u32 DlgOptionsProc(const FrMsgRecord* record, void* in, void* out) {
    (void)out;
    switch (record->message) {
    case FR_MSG_CREATE: Create(record); break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId != CHILD_PAGES || n->code != 6) break;
        i32 current = 0;
        FrSendMsg(n->frame, 73, nullptr, &current);
        // A window opened with STYLE_CUSTOMISE was forced onto that page, so its page changes do
        // not overwrite the remembered one; the notice is posted either way.
        if (!(record->style & STYLE_CUSTOMISE)) g_remembered = (u32)current;
        PostCustomising((u32)current);
        break;
    }
    case FR_MSG_ARRANGE: Arrange(record->frame, (const float*)in); break;
    case 57:
    case 59: Save(record->frame, WindowPref(record)); break;
    default: break;
    }
    // Unlike the looks, this procedure returns 0 for every message and never calls FrDefProc.
    return 0;
}
