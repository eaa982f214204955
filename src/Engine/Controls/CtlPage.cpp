// Tabbed pages: one page shown at a time under a row of tab buttons. The look comes from the
// skin that answers the metrics request.
#include <algorithm>
#include <vector>

#include "Engine/Controls/CtlInt.h"

namespace {

// Pages and their tab buttons are children of one frame, told apart by the sign of their ids.
// AddPage creates both, CtlPageSelect swaps the visible page, and Arrange and Measure work out the
// geometry from the metrics the skin answers. CtlPageProc keeps a PageData in the frame's param
// word from create to destroy, and its current field is the selected page. CtlPageSelect fetches
// that record with the message 0x7FFFFFFF, so the frame it is given must be one that CtlPageProc
// runs.
enum : u32 {
    STYLE_SINGLE_HIDES_TABS = 0x2000,
    STYLE_PAGE_HEIGHT = 0x8000,
    STYLE_PAGE_WIDTH = 0x10000,
    STYLE_WRAP = 0x20000,
    TAB_STYLE = 0x10100,
};
const float kUnbounded = 1e30f;

struct PageData {
    HFrame frame = 0;
    // -1 until a page is selected. Page turns it into 0 instead of looking it up, because -1 is
    // also the tab id of page 0.
    i32 current = -1;
};

// The complement maps page ids 0, 1 and 2 to tab ids -1, -2 and -3, so page 0 gets a negative tab
// id as well, which plain negation could not give.
i32 TabOfPage(i32 pageId) {
    ED_ASSERT(pageId >= 0, "CtlPage", ED_LINE(50));
    return ~pageId;
}
i32 PageOfTab(i32 tabId) {
    ED_ASSERT(tabId < 0, "CtlPage", ED_LINE(58));
    return ~tabId;
}
HFrame Tab(HFrame frame, i32 pageId) { return FrGetChild(frame, (u32)TabOfPage(pageId)); }
HFrame Page(HFrame frame, i32 pageId) { return pageId < 0 ? 0 : FrGetChild(frame, (u32)pageId); }
bool IsTab(HFrame child) { return (i32)FrGetChildId(child) < 0; }

// Walks in creation order, so tabs keep their places when CtlPageSelect changes their z order.
// Appends to out without clearing it.
void Children(HFrame frame, bool tabs, bool shownOnly, std::vector<HFrame>* out) {
    for (HFrame c = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(frame, FR_REL_NEXT_CREATED, c))
        if (IsTab(c) == tabs && (!shownOnly || FrIsShown(c))) out->push_back(c);
}

u32 SinglePage(HFrame frame) {
    if (!FrTestStyle(frame, STYLE_SINGLE_HIDES_TABS)) return 0;
    std::vector<HFrame> tabs;
    // Hidden tabs count too, since AddPage hides the first one; having no tabs also passes as
    // single.
    Children(frame, true, false, &tabs);
    return tabs.size() <= 1;
}

CtlPageMetrics Metrics(HFrame frame) {
    CtlPageMetrics m{};
    FrSendMsg(frame, 78, (void*)(uintptr_t)SinglePage(frame), &m);
    return m;
}

// Pushes a skin on a child and remembers where, or replaces the one pushed before.
void SetSkin(HFrame child, FrProc skin) {
    u32 index = (u32)FrGetUserData(child);
    // Index 0 means nothing has been pushed on the child yet. A null skin leaves an earlier one in
    // place.
    if (index) {
        if (skin) FrSetProc(child, index, skin, 0);
        return;
    }
    if (skin) FrSetUserData(child, FrPushProc(child, skin, 0));
}

void Arrange(HFrame frame, u32 style, float W, float H) {
    CtlPageMetrics m = Metrics(frame);
    float pageHeight = H;
    if (!SinglePage(frame)) {
        std::vector<HFrame> tabs;
        Children(frame, true, true, &tabs);
        std::vector<float> widths;
        for (HFrame t : tabs) {
            FrSize s;
            FrGetLayoutSize(&s, t, FrSize{0, 0});
            widths.push_back(s.w);
        }
        float cap = kUnbounded;
        if (!(style & STYLE_WRAP))
            cap = CtlPageTabCap(widths.data(), (u32)widths.size(), m.tabGap, std::max(0.0f, W - m.leftMargin));
        // y grows upwards: the first tab row sits at the top, at H - tabHeight, further rows go
        // below it, and the pages fill from 0 to rowGap under the last row.
        float x = m.leftMargin, y = H - m.tabHeight;
        for (size_t i = 0; i < tabs.size(); i++) {
            // minTabWidth wins over the cap, so a row of many tabs can run past W.
            float w = std::max(std::min(widths[i], cap), m.minTabWidth);
            // A tab that is first in its row stays there however wide it is. With W 200, margin
            // 10, gap 5 and tabs 80 wide, two tabs go to x 10 and 95; at 180 the third would need
            // 265, so it starts a new row.
            if ((style & STYLE_WRAP) && x > m.leftMargin && x + w + m.tabGap > W) {
                x = m.leftMargin;
                y -= m.tabHeight;
            }
            FrSetRectAnchored(tabs[i], FrPoint{x, y}, FrSize{w, m.tabHeight});
            x += w + m.tabGap;
        }
        pageHeight = std::max(0.0f, y - m.rowGap);
    }
    std::vector<HFrame> pages;
    Children(frame, false, false, &pages);
    for (HFrame p : pages) {
        FrSetRectAnchored(p, FrPoint{0, 0}, FrSize{W, pageHeight});
        if (style & STYLE_WRAP) FrUpdateLayout(frame);
    }
}

void Measure(PageData* d, u32 style, const CtlMeasureMsg* msg) {
    HFrame frame = d->frame;
    CtlPageMetrics m = Metrics(frame);
    std::vector<HFrame> pages;
    Children(frame, false, false, &pages);
    FrSize want{0, 0};
    for (HFrame p : pages) {
        FrSize s;
        FrGetLayoutSize(&s, p, FrSize{msg->w, msg->h});
        want.w = std::max(want.w, s.w);
        want.h = std::max(want.h, s.h);
    }
    if ((style & STYLE_PAGE_HEIGHT) || (style & STYLE_PAGE_WIDTH)) {
        HFrame current = Page(frame, d->current);
        if (current) {
            FrSize s;
            FrGetLayoutSize(&s, current, FrSize{msg->w, msg->h});
            if (style & STYLE_PAGE_HEIGHT) want.h = s.h;
            if (style & STYLE_PAGE_WIDTH) want.w = s.w;
        }
    }
    if (style & STYLE_WRAP) {
        std::vector<HFrame> tabs;
        Children(frame, true, true, &tabs);
        // Rows are counted from where the tabs stand now: a lowest y of 260, a highest of 280 and
        // a height of 20 make one extra row. The first row is added separately below.
        float lo = kUnbounded, hi = -kUnbounded, tall = 0;
        for (HFrame t : tabs) {
            FrPoint p;
            FrSize s;
            FrGetGeometry(t, &p, &s, nullptr, nullptr);
            lo = std::min(lo, p.y), hi = std::max(hi, p.y), tall = std::max(tall, s.h);
        }
        if (!tabs.empty() && tall > 0) want.h += (float)(u32)((hi - lo) / tall) * m.tabHeight;
    }
    if (!SinglePage(frame)) want.h += m.tabHeight;
    *msg->wanted = want;
}

HFrame AddPage(PageData* d, u32 style, const CtlPageAddMsg* add) {
    HFrame frame = d->frame;
    ED_ASSERT(add->pageId >= 0, "CtlPage", ED_LINE(431));
    // Has to be asked before the page and tab are created, or it would find the new page.
    bool first = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0) == 0;
    HFrame page = FrCreate(frame, add->style | 0x200, (u32)add->pageId, add->proc, add->param, nullptr);
    FrShow(page, 0);
    HFrame tab = FrCreate(frame, TAB_STYLE, (u32)TabOfPage(add->pageId), CtlBtnProc, (uintptr_t)add->label, nullptr);
    FrSetZOrder(tab, -1);
    CtlPageMetrics m = Metrics(frame);
    SetSkin(tab, m.tabSkin);
    SetSkin(page, m.pageSkin);
    if (first) {
        CtlPageSelect(frame, add->pageId, 0);
        if (style & STYLE_SINGLE_HIDES_TABS) FrShow(tab, 0);
    } else if (style & STYLE_SINGLE_HIDES_TABS) {
        std::vector<HFrame> all;
        Children(frame, false, false, &all);
        // Metrics passes SinglePage along, so the skin may answer differently once there is a
        // second page. Earlier pages and tabs are given the new skins, and the first tab, hidden
        // until now, is shown.
        for (HFrame p : all) SetSkin(p, m.pageSkin);
        all.clear();
        Children(frame, true, false, &all);
        for (HFrame t : all) {
            SetSkin(t, m.tabSkin);
            FrShow(t, 1);
        }
    }
    CtlClearModels(frame);
    FrInvalidateLayout(frame);
    return page;
}

struct PageNote {
    u32 pageId;
    u32 code;
    void* in;
};

}  // namespace

// Lowers the cap to the next width down until the row fits or that width is under the even share.
// With widths 100, 60 and 40, gap 0 and 150 available, the sums are 200, 200 and 160 at caps
// unbounded, 100 and 60. The next width, 40, is under 150 / 3 = 50, so 50 is returned and the row
// takes 50 + 50 + 40 = 140.
float CtlPageTabCap(const float* widths, u32 count, float gap, float available) {
    float cap = kUnbounded;
    for (;;) {
        float sum = 0, below = 0;
        for (u32 i = 0; i < count; i++) {
            float w = std::min(widths[i], cap);
            sum += w + gap;
            if (w < cap) below = std::max(below, w);
        }
        if (sum <= available) return cap;
        if (below < available / (float)count) return available / (float)count;
        cap = below;
    }
}

void CtlPageSelect(HFrame frame, i32 pageId, u32 notify) {
    PageData* d = nullptr;
    FrSendMsg(frame, 0x7FFFFFFF, nullptr, &d);
    ED_ASSERT(d, "CtlPage", ED_LINE(596));
    // Selecting the current page again changes nothing and sends no notification.
    if (d->current == pageId) return;
    if (d->current >= 0) {
        HFrame old = Page(frame, d->current);
        HFrame oldTab = Tab(frame, d->current);
        if (old) FrShow(old, 0);
        if (oldTab) {
            CtlSendMsg71Param(oldTab, 0);
            FrSetZOrder(oldTab, -1);
        }
    }
    HFrame page = Page(frame, pageId);
    HFrame tab = Tab(frame, pageId);
    if (page) FrShow(page, 1);
    if (tab) {
        CtlSendMsg71Param(tab, 1);
        FrSetZOrder(tab, 1);
    }
    CtlClearModels(frame);
    FrInvalidateLayout(frame);
    if (FrTestStyle(frame, STYLE_PAGE_HEIGHT | STYLE_PAGE_WIDTH)) FrUpdateLayout(frame);
    d->current = pageId;
    if (page) FrActivatePopup(page);
    // current is stored before this, so a parent that asks with message 73 from its handler gets
    // the new id.
    if (notify) FrNotifyParent(frame, 6, (void*)(intptr_t)pageId, nullptr);
}

u32 CtlPageProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    PageData* d = r->param ? CtlGet<PageData>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        ED_ASSERT(*r->param == 0, "CtlPage", ED_LINE(591));
        d = CtlNew<PageData>("CtlPage", ED_LINE(592));
        d->frame = frame;
        *r->param = (uintptr_t)d;
        break;
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        Arrange(frame, r->style, size[0], size[1]);
        break;
    }
    case FR_MSG_MEASURE: Measure(d, r->style, (const CtlMeasureMsg*)in); break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        i32 id = (i32)n->childId;
        // Page codes from 6 up go to the parent as code 7, wrapped in a PageNote; lower ones stop
        // here. A tab's code 6 selects its page and tells the parent, and its codes below 6 go on
        // to the default processing.
        if (id >= 0) {
            if (n->code >= 6) {
                PageNote note{(u32)id, n->code, n->in};
                FrNotifyParent(frame, 7, &note, nullptr);
            }
            return 0;
        }
        if (n->code == 6) CtlPageSelect(frame, PageOfTab(id), 1);
        if (n->code >= 6) return 0;
        break;
    }
    case 0x7FFFFFFF:
        *(PageData**)out = d;
        return 0;
    case 70: {
        HFrame page = AddPage(d, r->style, (const CtlPageAddMsg*)in);
        if (out) *(HFrame*)out = page;
        break;
    }
    case 71:
    case 72: {
        i32 id = (i32)(uintptr_t)in;
        ED_ASSERT(id >= 0, "CtlPage", ED_LINE(511));
        HFrame tab = Tab(frame, id);
        // Message 71 disables the tab and 72 enables it; the page itself is left as it is.
        if (tab) FrEnable(tab, r->message == 72);
        break;
    }
    case 73:
        ED_ASSERT(out, "CtlPage", ED_LINE(520));
        *(i32*)out = d->current;
        break;
    case 74:
        ED_ASSERT(out, "CtlPage", ED_LINE(529));
        ED_ASSERT((i32)(uintptr_t)in >= 0, "CtlPage", ED_LINE(530));
        *(HFrame*)out = Page(frame, (i32)(uintptr_t)in);
        break;
    // in is a tab id here, so it must be negative; PageOfTab asserts that.
    case 75:
        ED_ASSERT(out, "CtlPage", ED_LINE(539));
        *(i32*)out = PageOfTab((i32)(uintptr_t)in);
        break;
    case 76: {
        ED_ASSERT(out, "CtlPage", ED_LINE(547));
        i32 id = (i32)(uintptr_t)in;
        ED_ASSERT(id >= 0, "CtlPage", ED_LINE(548));
        HFrame tab = Tab(frame, id);
        ED_ASSERT(tab, "CtlPage", ED_LINE(551));
        *(u32*)out = FrIsEnabled(tab);
        break;
    }
    case 77: {
        i32 id = (i32)(uintptr_t)in;
        ED_ASSERT(id >= 0, "CtlPage", ED_LINE(559));
        CtlPageSelect(frame, id, 0);
        break;
    }
    case 78: {
        // Reached when no skin has answered the request; the null skins make SetSkin push nothing.
        CtlPageMetrics* m = (CtlPageMetrics*)out;
        *m = CtlPageMetrics{nullptr, nullptr, 0, 1, 0, 20, 0};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

HFrame CtlPageAddPage(HFrame frame, const wchar* label, u32 style, i32 pageId, FrProc proc, uintptr_t param) {
    CtlPageAddMsg add{label, style, pageId, proc, param};
    // Stays 0 if the frame does not handle the request.
    HFrame page = 0;
    FrSendMsg(frame, 70, &add, &page);
    return page;
}
