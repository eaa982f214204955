// The scrolling view: when bars appear, how the wheel and the bars move the content, and what
// reaches the content.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// The size each content frame answers when measured. It is file-wide because the procedure gets
// nothing from the fixture, so View() clears it for every view.
std::map<HFrame, FrSize> g_sizes;
std::vector<std::pair<u32, uintptr_t>> g_contentRequests;

u32 Content(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE) {
        *((CtlMeasureMsg*)in)->wanted = g_sizes[r->frame];
        return 0;
    }
    // Logs requests from 70 up and focus changes, the messages a view is expected to hand on, and
    // still lets the default procedure handle them.
    if (r->message >= 70 || r->message == FR_MSG_FOCUS) g_contentRequests.push_back({r->message, (uintptr_t)in});
    return FrDefProc(r, in, out);
}

class CtlViewTest : public CtlFixture {
protected:
    // The order matters: the content frame exists only once the view is created, so its size is
    // registered afterwards, and the layout pass comes last to use both sizes.
    HFrame View(u32 style, FrSize content, FrSize size = FrSize{100, 100}) {
        g_sizes.clear();
        g_contentRequests.clear();
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        CtlViewChildDesc desc{0, Content, 0};
        // The descriptor is a local, so the view must not keep this pointer after View() returns.
        const CtlViewChildDesc* p = &desc;
        HFrame view = FrCreate(parent_, style, 0, CtlViewProc, (uintptr_t)p, nullptr);
        g_sizes[CtlViewGetContent(view)] = content;
        FrSetRectAnchored(view, FrPoint{0, 0}, size);
        FrLayoutPass();
        return view;
    }
    // Scrolling is animated, so positions change only as ticks arrive. Thirteen ticks of 0.02 make
    // 0.26, enough for the moves tested here to finish.
    void Ticks(HFrame bar, int n) {
        for (int i = 0; i < n; i++) {
            float rec[2] = {0.02f, 0.02f};
            Send(bar, FR_NOTICE_TICK, rec);
        }
    }
    HFrame parent_ = 0;
};

TEST_F(CtlViewTest, BarAppearsOnlyWhenContentExceedsByMoreThanATenth) {
    struct Case {
        u32 style;
        float height;
        bool bar;
    } cases[] = {{0x20000, 100, false}, {0x20000, 100.05f, false}, {0x20000, 101, true}, {0x20000 | 0x80000, 50, true}};
    for (const Case& c : cases) {
        HFrame view = View(c.style, FrSize{50, c.height});
        HFrame bar = FrGetChild(view, 3);
        EXPECT_EQ(c.bar, bar != 0) << c.height;
        FrRect clip = Placed(FrGetChild(view, 0));
        // The bar costs the clip 16 units, more than the 12 between the bar's left edge at 88 and
        // the view's right edge.
        EXPECT_FLOAT_EQ(c.bar ? 84 : 100, clip.x1 - clip.x0) << c.height;
        if (bar) { EXPECT_FLOAT_EQ(88, Placed(bar).x0); }
        FrDestroy(parent_);
    }
}

TEST_F(CtlViewTest, WheelAndPagingScrollTheContentSmoothly) {
    HFrame view = View(0x20000, FrSize{50, 400});
    HFrame bar = FrGetChild(view, 3);
    ASSERT_NE(0u, bar);
    CtlViewScrollInfo info;
    CtlViewGetVScrollInfo(view, &info);
    EXPECT_EQ(100u, info.page);
    EXPECT_EQ(400u, info.maximum);
    // A delta of -120 is one wheel notch backwards, stored in an unsigned field; it moves the
    // content forward by one step of 32.
    FrMouseMsg wheel{(u32)-120, 0, 10, 10, 1, 0, 0};
    Send(view, FR_MSG_WHEEL, &wheel);
    Ticks(bar, 13);
    EXPECT_EQ(32u, CtlSendMsg73Get(bar));
    FrLayoutPass();
    FrRect content = Placed(CtlViewGetContent(view));
    EXPECT_FLOAT_EQ(400, content.y1 - content.y0);
    FrNotifyParent(bar, 8, nullptr, nullptr);  // page forward: page - step
    Ticks(bar, 13);
    // Paging moves by the page less one step, 100 - 32 = 68, and 32 + 68 = 100.
    EXPECT_EQ(100u, CtlSendMsg73Get(bar));
    FrNotifyParent(bar, 10, (void*)7, nullptr);
    // Code 10 sets the position directly, so no ticks are needed.
    EXPECT_EQ(7u, CtlSendMsg73Get(bar));
    CtlViewSetVScrollPos(view, 1000);
    // 1000 is cut to the last position, 400 - 100 + 1 = 301.
    EXPECT_EQ(301u, CtlSendMsg73Get(bar));
}

TEST_F(CtlViewTest, UnknownRequestsAndTheFocusReachTheContentAndSizeChangesAreReported) {
    HFrame view = View(0x20000, FrSize{50, 400});
    bool reported = false;
    for (const Note& n : notes_) reported |= n.code == 0x7FFFFFFFu;
    EXPECT_TRUE(reported);
    CtlSendMsg75Param(view, 4);
    FrSendMsg(view, 0x7FFFFFF0, (void*)9, nullptr);
    // The view handles neither request itself, so both arrive at the content with their parameters
    // unchanged.
    EXPECT_EQ((std::vector<std::pair<u32, uintptr_t>>{{75, 4}, {0x7FFFFFF0, 9}}), g_contentRequests);
    notes_.clear();
    FrInvalidateLayout(view);
    FrLayoutPass();
    for (const Note& n : notes_) EXPECT_NE(0x7FFFFFFFu, n.code);  // same size: no report
    // The focus the view gains and loses reaches the content too.
    HFrame other = FrCreate(parent_, 0, 1, frtest::ProcP, 0, nullptr);
    FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{300, 300});
    FrSetRectAnchored(other, FrPoint{200, 0}, FrSize{50, 50});
    FrLayoutPass();
    g_contentRequests.clear();
    FrSetFocus(view);
    FrSetFocus(other);
    // Parameter 1 means the focus was gained and 0 that it was lost.
    EXPECT_EQ((std::vector<std::pair<u32, uintptr_t>>{{FR_MSG_FOCUS, 1}, {FR_MSG_FOCUS, 0}}), g_contentRequests);
    // Notifications of the content go to the view's parent.
    FrNotifyParent(CtlViewGetContent(view), 9, (void*)3, nullptr);
    ASSERT_FALSE(notes_.empty());
    EXPECT_EQ(9u, notes_.back().code);
    // The relayed notification names the view as its sender, so the parent never has to know the
    // content frame.
    EXPECT_EQ(view, notes_.back().child);
}

TEST_F(CtlViewTest, ShowRectScrollsTheRectangleIntoView) {
    HFrame view = View(0x20000, FrSize{50, 400});
    HFrame bar = FrGetChild(view, 3);
    // The content's y runs upward: its top (400) is position 0.
    FrRect r{0, 100, 10, 150};
    CtlViewShowRect(view, &r);
    // The view is 100 high, so position 200 shows y from 200 down to 100, and the rectangle's
    // lower edge rests on the view's bottom. The jump is immediate, without ticks.
    EXPECT_EQ(200u, CtlSendMsg73Get(bar));
    // The y values are reversed (10 to 5), which asserts instead of scrolling.
    FrRect bad{0, 10, 10, 5};
    EXPECT_ED_ASSERT(CtlViewShowRect(view, &bad), "CtlView", 543);
}

}  // namespace
