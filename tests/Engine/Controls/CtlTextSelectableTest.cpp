// Natural order of list texts.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

namespace {

TEST(CtlTextSelectableTest, NaturalOrder) {
    struct Case {
        const char16_t* p;
        const char16_t* q;
        // Compared for equality, so the comparison has to return exactly -1, 0 or 1 and not just a
        // value of the right sign.
        i32 want;
    } cases[] = {
        {u"item 2", u"item 10", -1},
        {u"item 10", u"item 2", 1},
        {u"item10b", u"item9c", -1},  // the letters after
                                      // the numbers decide
                                      // first
        {u"a010", u"a8", 0},          // a leading zero reads octal
        {u"a0x10", u"a16", 0},
        {u"abc", u"abd", -1},
        {u"abc", u"abc", 0},
        {u"ab", u"abc", -1},
        {u"x1y2", u"x1y10", -1},
        {u"99999999999999", u"1", 1},
    };
    // The octal and hex rows expect 0 because 010 reads as 8 and 0x10 as 16. The last row's
    // 99999999999999 does not fit in 32 bits and still has to sort above 1.
    for (const Case& c : cases)
        EXPECT_EQ(c.want, CtlTextSelectableNaturalCmp(c.p, c.q)) << ctltest::Str(c.p).size() << " " << c.want;
    EXPECT_ED_ASSERT(CtlTextSelectableNaturalCmp(nullptr, u"a"), "CtlTextSelectable", 640);
}

}  // namespace

namespace {

using namespace ctltest;

class CtlSelectableTest : public CtlFixture {
protected:
    // The parent is made on the first call and shared by later items of the same test, so their
    // notifications land in one list, notes_. Ids start at 1 because id_ is raised before use.
    HFrame Item(u32 style = 0, const wchar* coded = nullptr) {
        if (!parent_) {
            parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
            WatchNotes();
        }
        return FrCreate(parent_, style, ++id_, CtlTextSelectableProc, (uintptr_t)coded, nullptr);
    }
    HFrame parent_ = 0;
    u32 id_ = 0;
};

// A press does not select by itself: it sends 7 (the request) and then 8 (the activation), and the
// item counts as selected only after message 71 is sent to it.
TEST_F(CtlSelectableTest, PressAsksActivationFollowsAndParentSelects) {
    HFrame item = Item(0, u"coded");
    ASSERT_EQ(1u, g_draw.setTexts.size());  // decoding asked at creation
    EXPECT_EQ(u"coded", g_draw.setTexts[0].second);
    Mouse(item, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    EXPECT_EQ((std::vector<u32>{7, 8}), Codes());
    FrSendMsg(item, 71, nullptr, nullptr);
    EXPECT_EQ(1u, CtlSendMsg74Get0(item));
    // Selecting an item that is already selected asserts, so a sender of 71 must not repeat it.
    EXPECT_ED_ASSERT_IN(FrSendMsg(item, 71, nullptr, nullptr), "CtlTextSelectable");
    notes_.clear();
    Mouse(item, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);  // already selected: only activation
    EXPECT_EQ(std::vector<u32>{8}, Codes());

    // With style 0x2000 a press only asks; the release inside activates.
    HFrame late = Item(0x2000);
    notes_.clear();
    Mouse(late, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    EXPECT_EQ(std::vector<u32>{7}, Codes());
    Mouse(late, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    // The list still holds the 7 of the press, so the release itself added just the 8.
    EXPECT_EQ((std::vector<u32>{7, 8}), Codes());
}

TEST_F(CtlSelectableTest, DisablingOrUnselectableNotifiesAndGreys) {
    HFrame item = Item();
    CtlSendMsg79Param(item, (uintptr_t)u"plain");
    // The item is selected first; losing that selection by being disabled is what sends code 6.
    FrSendMsg(item, 71, nullptr, nullptr);
    notes_.clear();
    FrEnable(item, 0);
    EXPECT_EQ(std::vector<u32>{6}, Codes());
    Draw(item, 100, 20);
    ASSERT_FALSE(g_draw.texts.empty());
    EXPECT_EQ(u"plain", g_draw.texts.back().text);
    EXPECT_EQ(0xFF808080u, g_draw.texts.back().colour);
    HFrame other = Item();
    FrSendMsg(other, 71, nullptr, nullptr);
    notes_.clear();
    // Parameter 0 makes the selected item unselectable, which ends the selection with the same
    // code 6 as disabling does.
    CtlSendMsg77Param(other, 0);
    EXPECT_EQ(std::vector<u32>{6}, Codes());
}

TEST_F(CtlSelectableTest, PlainTextNeverDecodesAndLabelsDrawFirst) {
    HFrame item = Item();
    // Drops whatever creation asked for, so the check below sees only requests caused by the plain
    // text or the notice.
    g_draw.setTexts.clear();
    CtlSendMsg79Param(item, (uintptr_t)u"abc");
    u32 notice[2] = {0, 5};
    Send(item, FR_NOTICE_LANGUAGE, notice);
    EXPECT_TRUE(g_draw.setTexts.empty());
    Arrive(item, u"decoded");  // ignored for a plain text
    Array<wchar> text;
    text.InitGrow128();
    CtlTextSelectableGetText(item, &text);
    EXPECT_EQ(u"abc", Str(text));
    float w = 16;
    u32 bits;
    // The message carries the width as raw float bits in an integer: 16.0f travels as 0x41800000.
    // A plain conversion would send the integer 16, which read back as a float is almost zero.
    memcpy(&bits, &w, 4);
    CtlSendMsg76Pair(item, 3, bits);
    g_draw.texts.clear();
    Draw(item, 100, 20);
    ASSERT_EQ(2u, g_draw.texts.size());
    EXPECT_EQ(u"3", g_draw.texts[0].text);
    // The label fills the first 16 units and the item's own text starts where it ends.
    EXPECT_FLOAT_EQ(16, g_draw.texts[0].rect[2]);
    EXPECT_FLOAT_EQ(16, g_draw.texts[1].rect[0]);
    FrSize size = Measure(item, 100, 100);
    // 46 is the label's 16 plus three characters at 10 each.
    EXPECT_FLOAT_EQ(46, size.w);
    // Sorting by display text in natural order.
    HFrame ten = Item();
    CtlSendMsg79Param(ten, (uintptr_t)u"item 10");
    HFrame two = Item();
    CtlSendMsg79Param(two, (uintptr_t)u"item 2");
    // The result is a yes or no, unlike the three-way text comparison: 1 when the first item
    // belongs after the second, 0 for the reverse pair.
    EXPECT_EQ(1u, CtlTextSelectableCompare(ten, two));
    EXPECT_EQ(0u, CtlTextSelectableCompare(two, ten));
}

TEST_F(CtlSelectableTest, BackgroundFollowsSelectionAndHover) {
    HFrame item = Item();
    Draw(item, 50, 10, 1);
    EXPECT_TRUE(g_draw.quads.empty());
    FrSendMsg(item, 71, nullptr, nullptr);
    Draw(item, 50, 10, 1);
    // The quads were empty before the selection, so this single one comes from the second draw.
    ASSERT_EQ(1u, g_draw.quads.size());
    EXPECT_EQ(0u, g_draw.quads[0].layer);
    EXPECT_FLOAT_EQ(50, g_draw.quads[0].rect[2]);
}

// ---- the drag model ----

TEST_F(CtlSelectableTest, DragModelHoldsOneDuplicateAndIgnoresTheMouse) {
    u32 blocks, before, after;
    HGrModel model = NewModel();
    // Counted after the model is made, so its own handle is part of the baseline.
    HandleTableGetCounts(&blocks, &before);
    HFrame parent = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    HFrame drag = FrCreate(parent, 0, 1, CtlDragModelProc, 0, nullptr);
    FrSendMsg(drag, 70, model, nullptr);
    FrSendMsg(drag, 70, model, nullptr);
    HandleTableGetCounts(&blocks, &after);
    // Two sends leave one extra handle, so the second send has to release the duplicate taken by
    // the first. The frames created in between add nothing to this count.
    EXPECT_EQ(before + 1, after);
    EXPECT_EQ(0u, FrSetMouseFlags(drag, 0, 0));
    FrDestroy(drag);
    HandleTableGetCounts(&blocks, &after);
    // Destroying the frame must give back its duplicate. The test's own handle is still open here
    // and is closed only after this comparison.
    EXPECT_EQ(before, after);
    HandleClose(model);
}

}  // namespace
