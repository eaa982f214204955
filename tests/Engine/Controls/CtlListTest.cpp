// The multi-column list: header, selection that follows removals, reversed stacking, finding
// by text, icons, separators and the scroll bar's paging.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

struct FakeList : HandleObject {};

class CtlListTest : public CtlFixture {
protected:
    // Builds a parent and a list 200 wide, and delivers the header texts before returning. A
    // second call overwrites parent_ and cols_, so a test that wants the first list gone must
    // destroy its parent before that.
    HFrame List(u32 style, u32 columns = 1, const CtlListFieldDesc* header = nullptr, float height = 100) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        static const float kHalf[1] = {0.5f};
        // Kept in a member because the list is created with its address, which a local would not
        // keep valid after this function returns.
        cols_ = CtlListColumns{columns, kHalf, header};
        const CtlListColumns* p = &cols_;
        HFrame list = FrCreate(parent_, style, 1, CtlListProc, (uintptr_t)p, nullptr);
        FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{200, height});
        FrLayoutPass();
        ArriveAll(list);
        return list;
    }
    // Decoded texts arrive as they were sent.
    void ArriveAll(HFrame list) {
        // The size is read again on each turn, so texts requested during a delivery are delivered
        // too. arrived_ never goes back, which means each text is sent once, to the slot that
        // asked for it.
        for (; arrived_ < g_draw.setTexts.size(); arrived_++)
            Arrive(list, g_draw.setTexts[arrived_].second.c_str(), g_draw.setTextSlots[arrived_]);
        FrLayoutPass();
    }
    static CtlListFieldDesc Text(const wchar* text, u32 value = 0) {
        CtlListFieldDesc f{};
        // A nonzero value also sets flag 0x2; the removal test uses such a row as one the
        // selection passes over.
        f.flags = 0x20 | (value ? 0x2 : 0);
        f.text = text;
        f.value = value;
        return f;
    }
    // With decode false the cursor jumps past the new text, so no later ArriveAll delivers it and
    // the row stays undecoded for good.
    void Add(HFrame list, const wchar* text, bool decode = true) {
        CtlListFieldDesc f = Text(text);
        FrSendMsg(list, 70, &f, nullptr);
        if (decode) ArriveAll(list);
        else arrived_ = g_draw.setTexts.size();
    }
    static u32 Get(HFrame list, u32 request) {
        // Starts at zero, so a request that goes unanswered reads as 0.
        u32 v = 0;
        FrSendMsg(list, request, nullptr, &v);
        return v;
    }
    void Wheel(HFrame list, i32 delta) {
        FrMouseMsg m{(u32)delta, 0, 10, 10, 1, 0, 0};
        Send(list, FR_MSG_WHEEL, &m);
    }
    std::vector<std::u16string> DrawnTexts() const {
        std::vector<std::u16string> out;
        for (auto& t : g_draw.texts) out.push_back(t.text);
        return out;
    }
    HFrame parent_ = 0;
    CtlListColumns cols_{};
    // Index of the first entry in g_draw.setTexts that has not been delivered. It counts over all
    // lists of a test, not per list.
    size_t arrived_ = 0;
};

// The header is row 0 and counts in the total, 8 + 1 = 9. Selecting it leaves the selection at -1,
// and the key then goes straight to row 1.
TEST_F(CtlListTest, HeaderStaysOnTopAndIsNeverSelected) {
    CtlListFieldDesc header[2] = {Text(u"Name"), Text(u"Level")};
    HFrame list = List(0x2000, 2, header);
    for (const wchar* t : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"}) {
        CtlListFieldDesc row[2] = {Text(t), Text(u"1")};
        FrSendMsg(list, 70, row, nullptr);
    }
    ArriveAll(list);
    EXPECT_EQ(9u, Get(list, 77));
    CtlSendMsg88Param(list, 0);
    EXPECT_EQ(-1, (i32)Get(list, 80));
    Key(list, FR_MSG_KEY_UP, 0);
    Key(list, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ(1, (i32)Get(list, 80));
    // Scrolled down, the header is still the first row drawn, at the top.
    FrSendMsg(list, 86, (void*)(uintptr_t)3, nullptr);
    FrLayoutPass();
    g_draw.texts.clear();
    Draw(list, 200, 100);
    std::vector<std::u16string> drawn = DrawnTexts();
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(u"Name", drawn[0]);
    // Scroll position 3 leaves out the header: rows 1 to 3 are passed and row 4, "d", comes first
    // below it. drawn[1] is the header's second column.
    EXPECT_EQ(u"d", drawn[2]);
    // Rows are 16 high, so the header fills 84 to 100 and row 4 starts right under it at 84. The
    // hit tests below use the same places: y 95 is the header, y 80 is row 4.
    EXPECT_FLOAT_EQ(100, g_draw.texts[0].rect[3]);
    EXPECT_FLOAT_EQ(84, g_draw.texts[2].rect[3]);
    i32 hit[2];
    CtlListHitTest(list, FrPoint{5, 95}, hit);
    EXPECT_EQ(0, hit[1]);
    CtlListHitTest(list, FrPoint{150, 80}, hit);
    EXPECT_EQ(1, hit[0]);
    EXPECT_EQ(4, hit[1]);
    // Message 72 removes a row; asking it to remove the header is an assertion.
    EXPECT_ED_ASSERT(CtlSendMsg72Param(list, 0), "CtlList", 1081);
}

TEST_F(CtlListTest, RemovingTheSelectedLastRowSelectsThePreviousSelectable) {
    HFrame list = List(0);
    Add(list, u"a");
    CtlListFieldDesc fixed = Text(u"b", 1);
    // Sent without ArriveAll; the text of this row is delivered along with the next Add.
    FrSendMsg(list, 70, &fixed, nullptr);
    Add(list, u"c");
    CtlSendMsg88Param(list, 2);
    // Drops what selecting row 2 sent, so the single note checked below belongs to the removal.
    notes_.clear();
    // Row -1 stands for the last row, "c". Row 1 cannot be selected, so the selection falls to row
    // 0, and note 17 carries that row.
    CtlSendMsg72Param(list, (uintptr_t)-1);
    EXPECT_EQ(0, (i32)Get(list, 80));
    ASSERT_EQ(1u, notes_.size());
    EXPECT_EQ(17u, notes_[0].code);
    EXPECT_EQ(0u, notes_[0].in);
    // A selection after a removed row moves up with it.
    Add(list, u"d");
    CtlSendMsg88Param(list, 2);
    // The rows are now a, b, d with d selected; taking away row 0 moves d from 2 to 1.
    CtlSendMsg72Param(list, 0);
    EXPECT_EQ(1, (i32)Get(list, 80));
    // Moving a row carries the selection.
    u32 move[2] = {1, 0};
    FrSendMsg(list, 82, move, nullptr);
    EXPECT_EQ(0, (i32)Get(list, 80));
}

// Rows go away or scroll out of the rows counted by the last layout pass; the pointer moves
// over the list before the next one and finds only rows that exist.
TEST_F(CtlListTest, ThePointerFindsOnlyRowsThatExistBeforeTheNextLayoutPass) {
    struct Hovered {
        i32 row, column;
    };
    std::vector<Hovered> entered;  // the fields the pointer entered (code 18), read as it is sent
    // The hook is in place only during the one mouse message, so notes sent by adding or removing
    // rows are not recorded. It returns -1 on every path and merely watches.
    auto move = [&](HFrame list, float y) {
        frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            if (r->message == FR_MSG_NOTIFY && n->code == 18) entered.push_back(*(const Hovered*)n->in);
            return -1;
        };
        Mouse(list, FR_MSG_MOUSE_MOVE, 0, 20, y, 1, 0);
        frtest::g_hook = nullptr;
    };
    // Rows top down: 0 at 84..100, 1 at 68..84, 2 at 52..68.
    HFrame list = List(0);
    for (const wchar* t : {u"a", u"b", u"c"}) Add(list, t);
    move(list, 60);
    CtlSendMsg72Param(list, 2);  // the last row, all rows fitting
    // Row 2 is gone but no layout pass has run, so this move must enter nothing. The next one, at
    // 76, enters row 1.
    move(list, 60);
    move(list, 76);
    FrSendMsg(list, 71, nullptr, nullptr);
    // Message 71 has emptied the list, so the place where row 0 stood gives no third entry.
    move(list, 90);
    ASSERT_EQ(2u, entered.size());
    EXPECT_EQ(2, entered[0].row);
    EXPECT_EQ(1, entered[1].row);

    // Eight rows one line high, then two three lines high: from the top six rows fit, from
    // the end two. Scrolled to the last page, the first row shown is row 8.
    entered.clear();
    HFrame tall = List(0);
    for (int i = 0; i < 8; i++) Add(tall, u"r");
    for (int i = 0; i < 2; i++) Add(tall, u"a text long enough to wrap onto three lines");
    // No layout pass follows. The last pass counted six rows from the top, and six rows from row 8
    // would run past row 9, the last one. Rows 8 and 9 are 48 high each and fill 52 to 100 and 4
    // to 52.
    FrSendMsg(tall, 86, (void*)(uintptr_t)8, nullptr);
    move(tall, 90);
    move(tall, 20);
    ASSERT_EQ(2u, entered.size());
    EXPECT_EQ(8, entered[0].row);
    EXPECT_EQ(9, entered[1].row);
}

// The list is 48 high and shows three of six rows. From position 2 a wheel step of 1 leads to 1 in
// a plain list and to 3 in a reversed one, where higher rows lie further up. Two steps of -1 then
// lead to 3 and 1.
TEST_F(CtlListTest, ReversedListStacksFromTheBottomAndTheWheelStillShowsRowsAbove) {
    for (u32 style : {0u, 0x10000u}) {
        HFrame list = List(style, 1, nullptr, 48);
        for (const wchar* t : {u"0", u"1", u"2", u"3", u"4", u"5"}) Add(list, t);
        EXPECT_EQ(0u, Get(list, 79)) << style;
        g_draw.texts.clear();
        Draw(list, 200, 48);
        ASSERT_EQ(3u, g_draw.texts.size());
        EXPECT_EQ(u"0", g_draw.texts[0].text);
        // Row 0 at the top of a plain list, at the bottom of a reversed one.
        EXPECT_FLOAT_EQ(style ? 0 : 32, g_draw.texts[0].rect[1]) << style;
        FrSendMsg(list, 86, (void*)(uintptr_t)2, nullptr);
        Wheel(list, 1);
        EXPECT_EQ(style ? 3u : 1u, Get(list, 79)) << style;
        Wheel(list, -1);
        Wheel(list, -1);
        EXPECT_EQ(style ? 1u : 3u, Get(list, 79)) << style;
        FrDestroy(parent_);
        // Moves the cursor past everything requested so far, so the next list is not sent texts
        // meant for the destroyed one.
        arrived_ = g_draw.setTexts.size();
    }
}

// Row 0 also reads "x", but its text never arrived, so the search gives row 2. The answer comes
// back in the query's own row field, -1 when nothing matches.
TEST_F(CtlListTest, FindingByTextSkipsRowsNotDecodedYet) {
    HFrame list = List(0);
    Add(list, u"x", false);
    Add(list, u"y");
    Add(list, u"x");
    CtlListFieldDesc q = Text(u"x");
    FrSendMsg(list, 74, &q, nullptr);
    EXPECT_EQ(2u, q.row);
    q = Text(u"z");
    FrSendMsg(list, 74, &q, nullptr);
    EXPECT_EQ((u32)-1, q.row);
    wchar buffer[8];
    CtlListFieldDesc copy{};
    copy.flags = 0x20;
    copy.row = 0;
    copy.text = buffer;
    // The size counts characters, as the buffer has 8 of them.
    copy.textSize = 8;
    FrSendMsg(list, 76, &copy, nullptr);
    // A row not decoded yet copies as an empty string and keeps its row number; row 7, which does
    // not exist, sets row to -1.
    EXPECT_EQ(u"", std::u16string(buffer));
    copy.row = 1;
    FrSendMsg(list, 76, &copy, nullptr);
    EXPECT_EQ(u"y", std::u16string(buffer));
    copy.row = 7;
    FrSendMsg(list, 76, &copy, nullptr);
    EXPECT_EQ((u32)-1, copy.row);
}

TEST_F(CtlListTest, IconsThatDoNotFitAreLeftOutAndEmptyRowsAreSeparators) {
    HFrame list = List(0);
    FakeList* fake = new (MemAlloc(sizeof(FakeList), 0, "test", 1)) FakeList;
    HFrameImageList images = HandleCreate(fake, "HFrameImageList", 0, nullptr, nullptr);
    CtlSendMsg84Param(list, (uintptr_t)images);
    // The test gives up its own handle once the list has been told of the images; the drawing
    // below relies on the one the list keeps.
    HandleCloseSafe(images);
    std::vector<u32> icons(20, 3);
    CtlListFieldDesc f = Text(u"a");
    f.flags |= 0x4;
    f.iconCount = (u32)icons.size();
    f.icons = icons.data();
    FrSendMsg(list, 70, &f, nullptr);
    CtlListFieldDesc empty{};
    FrSendMsg(list, 70, &empty, nullptr);
    ArriveAll(list);
    u32 quads = 0;
    CtlDrawCalls c = CtlDraw();
    static u32* s_quads;
    // The callback captures nothing, so it reaches the local count through this static pointer,
    // which has to be set before Draw.
    s_quads = &quads;
    c.addImageListQuad = [](HFrame, const float*, HFrameImageList, u32, u32, HGrModel*) { (*s_quads)++; };
    CtlSetDrawCalls(c);
    // Icons go to the replaced callback, which leaves the separator's line as the only quad
    // recorded here.
    g_draw.quads.clear();
    Draw(list, 200, 100);
    // 200 wide at 16 per icon: 12 fit.
    EXPECT_EQ(12u, quads);
    ASSERT_EQ(1u, g_draw.quads.size());
    EXPECT_FLOAT_EQ(1, g_draw.quads[0].rect[3] - g_draw.quads[0].rect[1]);
    // The separator row is 3 high, right under the icon row.
    EXPECT_FLOAT_EQ(100 - 16 - 3 + 1, g_draw.quads[0].rect[1]);
}

// A height of 64 shows 4 rows of 16. Code 8 moves down by 4 - 1, from 0 to 3 to 6; code 9 moves up
// by 4 + 1, from 6 to 1. Code 10 asks for a position, and 100 is cut to the last full page, 20 - 4
// = 16.
TEST_F(CtlListTest, ScrollBarPagesByVisibleRowsLessOrMoreOne) {
    HFrame list = List(0, 1, nullptr, 64);
    for (int i = 0; i < 20; i++) Add(list, u"r");
    HFrame bar = FrGetChild(list, 0);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(FrIsShown(bar));
    EXPECT_EQ(4u, CtlSendMsg72Get(bar));
    FrNotifyParent(bar, 8, nullptr, nullptr);
    EXPECT_EQ(3u, Get(list, 79));
    FrNotifyParent(bar, 8, nullptr, nullptr);
    EXPECT_EQ(6u, Get(list, 79));
    FrNotifyParent(bar, 9, nullptr, nullptr);
    EXPECT_EQ(1u, Get(list, 79));
    FrNotifyParent(bar, 10, (void*)(uintptr_t)100, nullptr);
    EXPECT_EQ(16u, Get(list, 79));
    // The bar itself has to show the limited position as well, not the 100 it sent.
    EXPECT_EQ(16u, CtlSendMsg73Get(bar));
}

TEST_F(CtlListTest, ScrollBarRunsTheFullHeightAlongItsEdge) {
    // Right by default, left with style 0x4000; the layout pass places it.
    struct Case {
        u32 style;
        float x0;
    } cases[] = {{0, 200 - 12}, {0x4000, 0}};
    for (const Case& c : cases) {
        HFrame list = List(c.style, 1, nullptr, 64);
        for (int i = 0; i < 20; i++) Add(list, u"r");
        FrLayoutPass();
        HFrame bar = FrGetChild(list, 0);
        ASSERT_TRUE(FrIsShown(bar));
        // Twenty rows were added and several layout passes ran, yet the rule for the bar must not
        // pile up.
        EXPECT_EQ(1u, FrResolve(list)->layout.size()) << "one layout rule, for the bar";
        FrRect r = Placed(bar);
        EXPECT_FLOAT_EQ(c.x0, r.x0) << c.style;
        EXPECT_FLOAT_EQ(c.x0 + 12, r.x1) << c.style;
        EXPECT_FLOAT_EQ(0, r.y0) << c.style;
        EXPECT_FLOAT_EQ(64, r.y1) << c.style;
        FrDestroy(parent_);
    }
}

TEST_F(CtlListTest, MeasuringWrapsTheRowsAtTheOfferedWidth) {
    // Arranged 200 wide, then offered 30: three characters a line, so "Green" and "Blue"
    // take two lines each.
    HFrame list = List(0, 1, nullptr, 100);
    for (const wchar* t : {u"Red", u"Green", u"Blue"}) Add(list, t);
    EXPECT_FLOAT_EQ(3 * 16, Measure(list, 200, 2000).h);
    // "Red" takes one line and the others two each, 5 lines of 16. Measuring at 200 again gives 3
    // lines, so the narrow offer leaves nothing behind.
    EXPECT_FLOAT_EQ(5 * 16, Measure(list, 30, 2000).h);
    EXPECT_FLOAT_EQ(3 * 16, Measure(list, 200, 2000).h);
}

// Counts models that are added again without being laid out. It is a global because the callback
// that raises it captures nothing.
u32 g_readded = 0;

TEST_F(CtlListTest, FieldsKeepTheirModelsAndScrollingOnlyMovesThem) {
    g_readded = 0;
    CtlDrawCalls c = CtlDraw();
    c.addModels = [](HFrame, u32 count, const HGrModel*, u32) { g_readded += count; };
    CtlSetDrawCalls(c);
    HFrame list = List(0, 1, nullptr, 48);
    for (const wchar* t : {u"0", u"1", u"2", u"3", u"4"}) Add(list, t);
    g_draw.texts.clear();
    Draw(list, 200, 48);
    EXPECT_EQ(3u, g_draw.texts.size());
    Draw(list, 200, 48);
    // The count of texts stands still on the second draw: the three fields are shown from the
    // models they kept, which raises g_readded to 3.
    EXPECT_EQ(3u, g_draw.texts.size());
    EXPECT_EQ(3u, g_readded);
    // One row on: two rows move, one is laid out.
    FrSendMsg(list, 86, (void*)(uintptr_t)1, nullptr);
    FrLayoutPass();
    Draw(list, 200, 48);
    ASSERT_EQ(4u, g_draw.texts.size());
    EXPECT_EQ(u"3", g_draw.texts[3].text);
    // Rows 1 and 2 are reused, 3 + 2 = 5, while row 3 is new and makes the fourth text.
    EXPECT_EQ(5u, g_readded);
    // Forgotten sizes lay everything out again.
    i32 all[2] = {-1, -1};
    FrSendMsg(list, 73, all, nullptr);
    FrLayoutPass();
    Draw(list, 200, 48);
    // All three visible fields are laid out anew, 4 + 3 = 7.
    EXPECT_EQ(7u, g_draw.texts.size());
}

TEST_F(CtlListTest, PointerTracksFieldsAndPressesNotify) {
    HFrame list = List(0, 2);
    for (const wchar* t : {u"a", u"b"}) {
        CtlListFieldDesc row[2] = {Text(t), Text(u"x")};
        row[1].flags |= 0x10;
        row[1].value2 = 77;
        FrSendMsg(list, 70, row, nullptr);
    }
    ArriveAll(list);
    notes_.clear();
    // Row 0 fills 84..100, row 1 68..84; column 1 starts at half the content width.
    Mouse(list, FR_MSG_MOUSE_MOVE, 0, 150, 90, 1, 0);
    Mouse(list, FR_MSG_MOUSE_MOVE, 0, 150, 70, 1, 0);
    // Moving from row 0 to row 1 in the same column still leaves one field (19) before entering
    // the next (18).
    EXPECT_EQ((std::vector<u32>{18, 19, 18}), Codes());
    notes_.clear();
    Mouse(list, FR_MSG_MOUSE_DOWN, 0, 150, 70, 1, 1);
    EXPECT_EQ(1, (i32)Get(list, 80));
    // The change of selection (17) is sent before the press itself (8), so a parent handling the
    // press already finds row 1 selected.
    EXPECT_EQ((std::vector<u32>{17, 8}), Codes());
    Mouse(list, FR_MSG_MOUSE_UP, 0, 150, 70, 1, 0);
    EXPECT_EQ((std::vector<u32>{17, 8, 10}), Codes());
    Mouse(list, FR_MSG_MOUSE_UP, 2, 150, 70, 1, 0);
    EXPECT_EQ(16u, Codes().back());
    // Without user selection a press selects nothing.
    HFrame fixed = List(0x8000);
    Add(fixed, u"a");
    Mouse(fixed, FR_MSG_MOUSE_DOWN, 0, 5, 90, 1, 1);
    EXPECT_EQ(-1, (i32)Get(fixed, 80));
}

// Style 0x20000 leaves the fields to the parent: code 11 asks for a field's size during layout and
// code 9 has it drawn. The row takes the tallest field, 30 rather than 20, and fills 70 to 100, so
// y 75 hits row 0 and y 65 hits nothing.
TEST_F(CtlListTest, OwnerDrawnFieldsAreMeasuredAndDrawnByTheParent) {
    HFrame list = List(0x20000, 2);
    std::vector<std::pair<u32, i32>> asked;  // (code, column)
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message != FR_MSG_NOTIFY || r->frame != parent_) return -1;
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 11) {
            // Has to match the record sent with code 11 field by field. The answer goes back
            // through the size pointer, not through the return value.
            struct Rec {
                i32 row, column;
                FrSize offered;
                float* size;
            };
            const Rec* m = (const Rec*)n->in;
            m->size[0] = 10, m->size[1] = m->column == 0 ? 20.0f : 30.0f;
            asked.push_back({11, m->column});
        } else if (n->code == 9) {
            // The record for code 9 starts with row and column, so index 1 is the column.
            asked.push_back({9, ((const i32*)n->in)[1]});
        }
        return -1;
    };
    // Empty descriptions make a 3 high separator in a list without this style; here the parent's
    // sizes count instead.
    CtlListFieldDesc row[2] = {};
    FrSendMsg(list, 70, row, nullptr);
    FrLayoutPass();
    Draw(list, 200, 100);
    std::vector<std::pair<u32, i32>> want = {{11, 0}, {11, 1}, {9, 0}, {9, 1}};
    EXPECT_EQ(want, asked);
    i32 hit[2];
    CtlListHitTest(list, FrPoint{5, 75}, hit);
    EXPECT_EQ(0, hit[1]);
    CtlListHitTest(list, FrPoint{5, 65}, hit);
    EXPECT_EQ(-1, hit[1]);
}

}  // namespace
