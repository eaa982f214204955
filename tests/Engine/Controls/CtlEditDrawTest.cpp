// The edit box's painting: the single line's sideways steps of 80 units, the caret bar and
// selection, the default draw kinds, and the multi-line edit's scrolling by keys, wheel and
// scroll bar.
#include <functional>

#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

class CtlEditDrawTest : public CtlFixture {
protected:
    HFrame Edit(u32 style, float w, float h) {
        HFrame parent = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        HFrame e = FrCreate(parent, style, 4, CtlEditProc, 0, nullptr);
        FrSetRectAnchored(e, FrPoint{0, 0}, FrSize{w + 8, h + 8});  // insets of 4
        FrLayoutPass();
        return e;
    }
    // The last text run the edit laid out.
    const DrawLog::Text& LastRun(HFrame e) {
        for (auto it = g_draw.texts.rbegin(); it != g_draw.texts.rend(); ++it)
            if (it->frame == e) return *it;
        static DrawLog::Text none{};
        return none;
    }
    std::vector<DrawLog::Part> Parts(u32 kind) {
        std::vector<DrawLog::Part> out;
        for (auto& p : g_draw.parts)
            if (p.part == kind) out.push_back(p);
        return out;
    }
    static void Type(HFrame e, const char16_t* chars) { EditType(e, chars); }
    static void Keys(HFrame e, u32 key, u32 times, u32 mods = 0) {
        for (u32 i = 0; i < times; i++) Key(e, FR_MSG_KEY_DOWN, key, mods);
    }
};

TEST_F(CtlEditDrawTest, SingleLineScrollsInStepsOf80) {
    HFrame e = Edit(0, 200, 20);
    CtlEditSetText(e, std::u16string(100, u'x').c_str());
    Keys(e, 24, 1);  // Home
    Draw(e, 200, 20);
    EXPECT_FLOAT_EQ(0, LastRun(e).rect[0]);
    Keys(e, 30, 25);  // caret at 250 units
    Draw(e, 200, 20);
    EXPECT_FLOAT_EQ(-80, LastRun(e).rect[0]);
    Keys(e, 30, 8);  // 330: one more step
    Draw(e, 200, 20);
    EXPECT_FLOAT_EQ(-160, LastRun(e).rect[0]);
    Keys(e, 23, 1);  // End: the text's end sits on the right edge
    Draw(e, 200, 20);
    EXPECT_FLOAT_EQ(-800, LastRun(e).rect[0]);
    Keys(e, 24, 1);
    Draw(e, 200, 20);
    EXPECT_FLOAT_EQ(0, LastRun(e).rect[0]);
    EXPECT_EQ(0x14u, LastRun(e).layoutFlags);

    // A text shorter than the box stays at the margin wherever the caret is.
    HFrame short_ = Edit(0, 200, 20);
    CtlEditSetText(short_, u"abc");
    Keys(short_, 29, 2);
    Draw(short_, 200, 20);
    EXPECT_FLOAT_EQ(0, LastRun(short_).rect[0]);
}

TEST_F(CtlEditDrawTest, CaretBarAndSelection) {
    HFrame e = Edit(0, 200, 20);
    CtlEditSetText(e, u"abcd");  // caret at the end, no selection
    g_draw.parts.clear();
    Draw(e, 200, 20);
    auto carets = Parts(1);
    ASSERT_EQ(1u, carets.size());
    float u = FrGetPixelUnit();
    EXPECT_FLOAT_EQ(40 - u, carets[0].rect[0]);
    EXPECT_FLOAT_EQ(40 + u, carets[0].rect[2]);
    EXPECT_EQ(7u, carets[0].layer);
    EXPECT_TRUE(Parts(13).empty());
    Keys(e, 29, 2, 4);  // Shift+Left twice
    g_draw.parts.clear();
    Draw(e, 200, 20);
    auto sel = Parts(13);
    ASSERT_EQ(1u, sel.size());
    EXPECT_FLOAT_EQ(20, sel[0].rect[0]);
    EXPECT_FLOAT_EQ(40, sel[0].rect[2]);
    EXPECT_EQ(8u, sel[0].layer);
    EXPECT_TRUE(Parts(1).empty());
    // Marks are painted as runs with kind value + 2.
    u32 marks[4] = {0, 1, 1, 0};
    uintptr_t rec[2] = {4, (uintptr_t)marks};
    Send(e, 73, rec);
    g_draw.parts.clear();
    Draw(e, 200, 20);
    auto marked = Parts(3);
    ASSERT_EQ(1u, marked.size());
    EXPECT_FLOAT_EQ(10, marked[0].rect[0]);
    EXPECT_FLOAT_EQ(30, marked[0].rect[2]);
    EXPECT_FLOAT_EQ(-1, marked[0].rect[1]);
}

TEST_F(CtlEditDrawTest, DrawKindTwoIsAFault) {
    HFrame e = Edit(0, 200, 20);
    CtlDrawPartMsg p{2, 0, {0, 0, 1, 1}, 4, nullptr};
    EXPECT_ED_ASSERT_IN(Send(e, FR_MSG_PAINT, &p), "CtlEdit");
    CtlDrawPartMsg caret{1, 0, {0, 0, 1, 1}, 7, nullptr};
    Send(e, FR_MSG_PAINT, &caret);
    ASSERT_EQ(1u, g_draw.quads.size());
    EXPECT_EQ(7u, g_draw.quads[0].layer);
}

std::u16string TenLines() {
    std::u16string t;
    for (int i = 0; i < 10; i++) t += std::u16string{u'l', (char16_t)(u'0' + i)} + (i < 9 ? u"\n" : u"");
    return t;
}

TEST_F(CtlEditDrawTest, MultiLineWheelAndScrollBarMoveOneLineAndStopAtTheLastPage) {
    HFrame e = Edit(0x80000, 200, 48);
    ASSERT_TRUE(FrGetChild(e, 0));
    CtlEditSetText(e, TenLines().c_str());
    Keys(e, 24, 1, 2);  // Ctrl+Home: caret 0
    Draw(e, 200, 48);
    EXPECT_EQ(u"l0\nl1\nl2\n", LastRun(e).text);
    EXPECT_EQ(0u, LastRun(e).layoutFlags);
    i32 down = -120;
    Send(e, FR_MSG_WHEEL, &down);
    Draw(e, 200, 48);
    EXPECT_EQ(u"l1\nl2\nl3\n", LastRun(e).text);
    i32 big = -1200;  // one line, whatever the size
    Send(e, FR_MSG_WHEEL, &big);
    Draw(e, 200, 48);
    EXPECT_EQ(u"l2\nl3\nl4\n", LastRun(e).text);
    i32 up = 120;
    Send(e, FR_MSG_WHEEL, &up);
    Draw(e, 200, 48);
    EXPECT_EQ(u"l1\nl2\nl3\n", LastRun(e).text);
    // The thumb sets the first line, never past the last page.
    FrNotifyRecord n{FrGetChild(e, 0), 0, 10, (void*)(uintptr_t)20, nullptr};
    Send(e, FR_MSG_NOTIFY, &n);
    Draw(e, 200, 48);
    EXPECT_EQ(u"l7\nl8\nl9", LastRun(e).text);
    EXPECT_EQ(7u, CtlSendMsg73Get0(FrGetChild(e, 0)));
}

// A box two and a half lines high (40 units, lines of 16) over ten lines: each way to the end
// shows the last line whole, and a caret on it is drawn there (line 9 lies at 8..24).
TEST_F(CtlEditDrawTest, MultiLineBoxNotAWholeNumberOfLinesHighReachesItsLastLine) {
    auto repeat = [](u32 times, std::function<void(HFrame)> step) {
        return [times, step](HFrame e) {
            for (u32 i = 0; i < times; i++) {
                step(e);
                Draw(e, 200, 40);
            }
        };
    };
    struct Way {
        const char* name;
        std::function<void(HFrame)> go;
        bool caretOnLast;
    } ways[] = {
        {"thumb",
         [](HFrame e) {
             FrNotifyRecord n{FrGetChild(e, 0), 0, 10, (void*)(uintptr_t)20, nullptr};
             Send(e, FR_MSG_NOTIFY, &n);
         },
         false},
        {"wheel",
         repeat(12,
                [](HFrame e) {
                    i32 down = -120;
                    Send(e, FR_MSG_WHEEL, &down);
                }),
         false},
        {"page down", repeat(6, [](HFrame e) { Keys(e, 26, 1); }), true},
        {"down", repeat(12, [](HFrame e) { Keys(e, 28, 1); }), true},
        {"ctrl+end", [](HFrame e) { Keys(e, 23, 1, 2); }, true},
    };
    for (const Way& w : ways) {
        HFrame e = Edit(0x80000, 200, 40);
        CtlEditSetText(e, TenLines().c_str());
        Draw(e, 200, 40);
        EXPECT_EQ(u"l0\nl1\n", LastRun(e).text) << w.name;
        w.go(e);
        g_draw.parts.clear();
        Draw(e, 200, 40);
        EXPECT_EQ(u"l8\nl9", LastRun(e).text) << w.name;
        std::vector<DrawLog::Part> bars = Parts(1);
        if (!w.caretOnLast) {
            EXPECT_TRUE(bars.empty()) << w.name;  // the caret stayed on the first line
            continue;
        }
        ASSERT_EQ(1u, bars.size()) << w.name;
        EXPECT_FLOAT_EQ(8, bars[0].rect[1]) << w.name;
        EXPECT_FLOAT_EQ(24, bars[0].rect[3]) << w.name;
    }
}

TEST_F(CtlEditDrawTest, MultiLineViewFollowsTheCaretOfCtrlHomeEndEnterAndTyping) {
    HFrame e = Edit(0x80000, 200, 40);
    CtlEditSetText(e, TenLines().c_str());
    Draw(e, 200, 40);
    // Drawn again: the caret bar, when there is one, lies inside the box.
    auto caretShown = [&] {
        g_draw.parts.clear();
        Draw(e, 200, 40);
        std::vector<DrawLog::Part> bars = Parts(1);
        return bars.size() == 1 && bars[0].rect[1] >= 0 && bars[0].rect[3] <= 40;
    };
    Keys(e, 23, 1, 2);  // Ctrl+End
    EXPECT_TRUE(caretShown());
    EXPECT_EQ(u"l8\nl9", LastRun(e).text);
    Keys(e, 24, 1, 2);  // Ctrl+Home
    EXPECT_TRUE(caretShown());
    EXPECT_EQ(u"l0\nl1\n", LastRun(e).text);
    // Enter at the end of the last line shown: the new line and the caret come into view.
    Keys(e, 28, 1);
    Keys(e, 23, 1);
    EXPECT_TRUE(caretShown());
    Keys(e, 20, 1);
    EXPECT_TRUE(caretShown());
    Type(e, u"new");
    EXPECT_TRUE(caretShown());
    EXPECT_EQ(u"l1\nnew\n", LastRun(e).text);
    // Typing with the caret scrolled out of sight brings it back.
    for (int i = 0; i < 5; i++) {
        i32 down = -120;
        Send(e, FR_MSG_WHEEL, &down);
        Draw(e, 200, 40);
    }
    EXPECT_FALSE(caretShown());
    Type(e, u"!");
    EXPECT_TRUE(caretShown());
    wchar buf[64];
    CtlEditGetText(e, 64, buf);
    EXPECT_EQ(u"l0\nl1\nnew!\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9", Str(buf));
}

TEST_F(CtlEditDrawTest, MultiLineScrollBarRunsTheFullHeightAtTheRight) {
    HFrame e = Edit(0x80000, 200, 48);
    EXPECT_EQ(1u, FrResolve(e)->layout.size()) << "one layout rule, for the bar";
    FrSetRectAnchored(e, FrPoint{0, 0}, FrSize{308, 108});  // resized: the rule follows
    FrLayoutPass();
    FrRect r = Placed(FrGetChild(e, 0));
    EXPECT_FLOAT_EQ(300 - 12, r.x0);
    EXPECT_FLOAT_EQ(300, r.x1);
    EXPECT_FLOAT_EQ(0, r.y0);
    EXPECT_FLOAT_EQ(100, r.y1);
}

TEST_F(CtlEditDrawTest, MultiLinePagingAndLines) {
    HFrame e = Edit(0x80000, 200, 48);
    CtlEditSetText(e, TenLines().c_str());
    Keys(e, 24, 1, 2);
    Draw(e, 200, 48);
    Keys(e, 26, 1);  // Page Down
    Draw(e, 200, 48);
    EXPECT_EQ(u"l4\nl5\nl6\n", LastRun(e).text);
    Keys(e, 28, 3);  // Down leaves the window: it follows one line at a time
    Draw(e, 200, 48);
    EXPECT_EQ(u"l5\nl6\nl7\n", LastRun(e).text);
    Keys(e, 24, 1);  // Home on the caret line
    Type(e, u"#");
    wchar buf[64];
    CtlEditGetText(e, 64, buf);
    EXPECT_EQ(u"l0\nl1\nl2\nl3\nl4\nl5\nl6\n#l7\nl8\nl9", Str(buf));

    // A text that fits: no scrolling, Page Down goes to the end.
    HFrame small = Edit(0x80000, 200, 48);
    CtlEditSetText(small, u"ab\ncd");
    Keys(small, 24, 1, 2);
    Draw(small, 200, 48);
    Keys(small, 26, 1);
    Type(small, u"!");
    CtlEditGetText(small, 64, buf);
    EXPECT_EQ(u"ab\ncd!", Str(buf));
    // Up on the first line with the caret at 0 does nothing; Enter types a line feed.
    Keys(small, 24, 1, 2);
    Keys(small, 31, 1);
    Keys(small, 20, 1);
    CtlEditGetText(small, 64, buf);
    EXPECT_EQ(u"\nab\ncd!", Str(buf));
}

}  // namespace
