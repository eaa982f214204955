// The customise page of the options window: while it is open the game's windows can be
// shown or hidden, reset to their defaults, or put back as they were when the page opened.
#include <new>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"

namespace {

const char kUiOptCustomizeSrc[] = "DlgCustomize";

enum : u32 {
    ID_RESET = 0,
    ID_UNDO = 1,
    ID_TEXT_1 = 2,
    ID_TEXT_2 = 3,
    ID_HEADER = 4,
    ID_LIST = 5,
    STYLE_BUTTON = 0x220100,
};

struct Entry {
    u32 childId;
    u32 windowPref;
    PrWindowRecord saved;
};

struct Page {
    HFrame frame;
    i32 firstPlaceId;
    std::vector<Entry> entries;
};

// The list of show/hide boxes: the content of the page's scrolling view.
HFrame Boxes(const Page* p) {
    HFrame view = FrGetChild(p->frame, ID_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

bool AllDefault(const Page* p) {
    for (const Entry& e : p->entries)
        if (!PrIsWindowDefault(e.windowPref)) return false;
    return true;
}

bool AllSaved(const Page* p) {
    for (const Entry& e : p->entries) {
        PrWindowRecord now;
        PrGetWindow(e.windowPref, &now);
        if (!PrWindowEquals(&now, &e.saved)) return false;
    }
    return true;
}

void Build(Page* p) {
    HFrame f = p->frame;
    DlgCustomizeList list{};
    FrPostNotice(DLG_CUSTOMIZE_NOTICE_LIST, nullptr, &list);
    // Push buttons with their faces, like the key page's defaults and undo.
    UiOptCheck(f, ID_RESET, STYLE_BUTTON, 41930);
    FrEnable(UiOptCheck(f, ID_UNDO, STYLE_BUTTON, 41982), 0);
    UiOptText(f, ID_TEXT_1, 0, TextFromId(758));
    UiOptText(f, ID_TEXT_2, 0, TextFromId(760));
    UiOptHeader(f, ID_HEADER, TextFromId(38704));
    // The show/hide boxes scroll: the display has more windows than the page has room.
    const CtlViewChildDesc content{0, CtlFrameListProc, 0};
    FrCreate(f, 0x20000, ID_LIST, UiCtlViewProc, (uintptr_t)&content, nullptr);
    HFrame boxes = Boxes(p);
    p->firstPlaceId = (i32)list.firstPlaceId;
    for (u32 i = 0; i < list.count && list.host && list.childIds && list.windowPrefs; i++) {
        u32 pref = list.windowPrefs[i];
        if (pref >= PR_WINDOW_COUNT) {
            EdAssertFail("window < 102", kUiOptCustomizeSrc, ED_LINE(70));
            continue;
        }
        Entry e{list.childIds[i], pref, {}};
        PrGetWindow(pref, &e.saved);
        p->entries.push_back(e);
        HFrame window = FrGetChild(list.host, e.childId);
        bool listed = !(list.flags && (list.flags[i] & 1)) && window;
        if (!listed) continue;
        if (CtlFrameListGetItem(boxes, pref)) {
            EdAssertFail("box", kUiOptCustomizeSrc, ED_LINE(80));
            continue;
        }
        // The window's title as it reads, a literal text of the box's words.
        const wchar* title = FrGetTitle(window);
        HFrame box = CtlFrameListAddItem(boxes, 0x8300, pref, UiCtlBtnProc,
                                         (uintptr_t)(title ? TextFormat(8, 7u, title, 0u) : TextFromId(1)));
        UiOptCheckSet(box, PrGetWindowFlag(pref));
    }
    // One placement handle per window, laid over it in the host; hidden until the options
    // window says the customise page shows.
    for (size_t i = 0; i < p->entries.size() && list.host; i++) {
        const u32 param[2] = {p->entries[i].childId, p->entries[i].windowPref};
        FrCreate(list.host, FR_STYLE_HIDDEN, (u32)p->firstPlaceId + (u32)i, UiCtlPlaceProc, (uintptr_t)param, nullptr);
    }
    FrEnable(FrGetChild(f, ID_RESET), !AllDefault(p));
    FrRegisterNotice(f, PR_NOTICE_WINDOW);
}

void OnWindowChanged(Page* p, const PrNoticeRecord* n) {
    HFrame boxes = Boxes(p);
    const PrWindowRecord* record = (const PrWindowRecord*)n->value;
    if (HFrame box = boxes ? CtlFrameListGetItem(boxes, n->id) : 0) UiOptCheckSet(box, record ? record->flags & 1 : 0);
    for (const Entry& e : p->entries) {
        if (e.windowPref != n->id) continue;
        FrEnable(FrGetChild(p->frame, ID_RESET), !AllDefault(p));
        FrEnable(FrGetChild(p->frame, ID_UNDO), !AllSaved(p));
        break;
    }
}

void OnNotify(Page* p, const FrNotifyRecord* n) {
    switch (n->childId) {
    case ID_RESET:
        if (n->code != 6) break;
        for (size_t i = p->entries.size(); i-- > 0;) PrResetWindow(p->entries[i].windowPref);
        FrEnable(FrGetChild(p->frame, ID_RESET), 0);
        break;
    case ID_UNDO:
        if (n->code != 6) break;
        for (const Entry& e : p->entries) PrSetWindow(e.windowPref, &e.saved);
        FrEnable(FrGetChild(p->frame, ID_UNDO), 0);
        break;
    case ID_LIST: {
        // A box of the list, passed on by the list as its own notification.
        const FrNotifyRecord* inner = n->code == 6 ? (const FrNotifyRecord*)n->in : nullptr;
        if (inner && (inner->code == 7 || inner->code == 8) && inner->childId < PR_WINDOW_COUNT)
            PrSetWindowFlag(inner->childId, inner->code == 7);
        break;
    }
    default: break;
    }
}

void Arrange(Page* p, const float* size) {
    const UiOptRow rows[] = {{ID_HEADER, UI_OPT_NONE, 32}, {ID_TEXT_1, UI_OPT_NONE, 20}, {ID_TEXT_2, UI_OPT_NONE, 20},
                             {ID_RESET, ID_UNDO, 24},      {ID_LIST, UI_OPT_NONE, size[1] - 110 > 0 ? size[1] - 110 : 0}};
    UiOptArrangeRows(p->frame, size, rows, sizeof rows / sizeof rows[0], 0);
}

}  // namespace

u32 DlgCustomizeProc(const FrMsgRecord* record, void* in, void* out) {
    Page* p = record->param ? (Page*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE:
        p = new (MemAlloc(sizeof(Page), 0, kUiOptCustomizeSrc, ED_LINE(143))) Page{record->frame, -1, {}};
        *record->param = (uintptr_t)p;
        Build(p);
        break;
    case FR_MSG_DESTROY:
        FrPostNotice(DLG_CUSTOMIZE_NOTICE_END, nullptr, nullptr);
        if (p) {
            p->~Page();
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (p) OnNotify(p, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_ARRANGE:
        if (p) Arrange(p, (const float*)in);
        break;
    case PR_NOTICE_WINDOW:
        if (p && in) OnWindowChanged(p, (const PrNoticeRecord*)in);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
