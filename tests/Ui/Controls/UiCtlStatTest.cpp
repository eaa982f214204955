// The selection ring's geometry and scrolling, the stat line, the labelled edit field, the name
// entry and its completion pop-up, and the padded text.
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// The controls here are mostly composites, a frame with an edit box or text children inside, so
// the tests send to the outer frame and look at the child, or the reverse. Ring geometry is
// computed by plain functions and needs no frame. Texts given to children are read back from the
// g_draw log.
class UiCtlStatTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
    }
    void TearDown() override {
        frtest::g_hook = nullptr;
        UiCtlFixture::TearDown();
    }
    std::u16string LastText(HFrame f) const {
        // The log keeps each text ever set, so the last match is the current one. The marker tells
        // a frame that was never given a text from one given an empty text.
        std::u16string out = u"<none>";
        for (auto& t : g_draw.setTexts)
            if (t.first == f) out = t.second;
        return out;
    }
    HFrame parent_ = 0;
};

TEST_F(UiCtlStatTest, RingThicknessAndItsTextureRunningAround) {
    const struct {
        u32 style;
        float t;
    } cases[] = {{0, 4.0f / 77}, {0x1000, 10.0f / 77}};
    for (auto& c : cases) {
        // Vertices 0 to 4 are the outer loop and 5 to 9 the inner one. Columns 0 and 1 hold the
        // position, column 2 the texture position along the ring.
        float v[10][4];
        UiCtlRingVertices(c.style, v);
        // The outer loop runs round the corners; the inner one is the same loop inset by t,
        // with the same texture positions.
        const float outer[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
        for (int i = 0; i < 5; i++) {
            EXPECT_FLOAT_EQ(outer[i][0], v[i][0]);
            EXPECT_FLOAT_EQ(outer[i][1], v[i][1]);
            // The fifth vertex repeats the first corner but has texture position 1 instead of 0,
            // so the last side runs from 0.75 to 1 rather than back to 0.
            EXPECT_FLOAT_EQ(i * 0.25f, v[i][2]);
            EXPECT_FLOAT_EQ(v[i][2], v[5 + i][2]);
            // An outer coordinate of 0 moves in to t and one of 1 moves in to 1 - t; for style 0
            // that is 4/77, about 0.052.
            EXPECT_FLOAT_EQ(outer[i][0] ? 1 - c.t : c.t, v[5 + i][0]) << c.style << " " << i;
            EXPECT_FLOAT_EQ(outer[i][1] ? 1 - c.t : c.t, v[5 + i][1]) << c.style << " " << i;
        }
    }
    // The position grows by the product of the other two arguments: 0.9 + 0.5 * 0.5 = 1.15, which
    // leaves 0.15.
    EXPECT_NEAR(0.15f, UiCtlRingAdvance(0.9f, 0.5f, 0.5f), 1e-6);  // wraps past 1
    EXPECT_NEAR(0.2f, UiCtlRingAdvance(0, 1, 0.2f), 1e-6);
    // Reaching exactly 1 gives 0, so the result stays below 1.
    EXPECT_FLOAT_EQ(0, UiCtlRingAdvance(0.5f, 1, 0.5f));
}

TEST_F(UiCtlStatTest, StatLineShowsSignedNumbersThroughTheirTexts) {
    HFrame s = FrCreate(parent_, 0x280, 1, UiCtlStatProc, 0, nullptr);
    HFrame label = FrGetChild(s, 0), value = FrGetChild(s, 1);
    ASSERT_TRUE(label && value);
    EXPECT_TRUE(FrTestStyle(value, 0xA4000));
    const struct {
        i32 n;
        // Text 5 serves negative numbers and text 4 the rest, zero included; the number itself is
        // passed without its sign. The magnitude of INT32_MIN is 2147483648, which fits only an
        // unsigned word.
        u32 id, magnitude;
    } cases[] = {{-12, 5, 12}, {0, 4, 0}, {7, 4, 7}, {INT32_MIN, 5, 0x80000000u}};
    for (auto& c : cases) {
        FrSendMsg(s, 72, (void*)(intptr_t)c.n, nullptr);
        // The expected text is built from the same text ids, so the check does not depend on the
        // wording.
        EXPECT_EQ(Str(TextFormat(c.id, TEXT_PARAM_NUM1, c.magnitude, TEXT_PARAM_END)), LastText(value)) << c.n;
    }
    FrSendMsg(s, 70, (void*)TextFromId(1234), nullptr);
    EXPECT_EQ(Str(TextFromId(1234)), LastText(label));
    // The value is at least 23 wide and sits right of the label, 5 apart.
    EXPECT_LE(23, Measure(value, 100, 20).w);
    EXPECT_ED_ASSERT(FrSendMsg(s, 71, nullptr, nullptr), "UiCtlStat", 60);
}

TEST_F(UiCtlStatTest, LabelledEditPassesTheEditBoxesCodesAndRequests) {
    // The control reads this record through an untyped pointer, so the members must keep this
    // order: the style first, then the label.
    struct {
        u32 style;
        const wchar* label;
    } init{0x10, TextFromId(77)};
    HFrame f = FrCreate(parent_, 0, 2, UiCtlLabelledEditProc, (uintptr_t)&init, nullptr);
    HFrame edit = FrGetChild(f, 0), label = FrGetChild(f, 1);
    ASSERT_TRUE(edit && label);
    // 0x310 is the 0x10 from the record together with 0x300 added by the control.
    EXPECT_TRUE(FrTestStyle(edit, 0x310));
    // The codes lie on both sides of each limit: 5 and 12 must stay inside the control, 6 and 11
    // must come out.
    for (u32 code : {5u, 6u, 11u, 12u}) {
        FrNotifyRecord n{edit, 0, code, (void*)(uintptr_t)code, nullptr};
        Send(f, FR_MSG_NOTIFY, &n);
    }
    EXPECT_EQ((std::vector<u32>{6, 11}), Codes());
    EditType(edit, u"abc");
    // Room for eight characters, the same number as passed to CtlEditGetText below; "abc" and its
    // terminator take four.
    wchar text[8] = {};
    // Request 70-81 reach the edit box: its text through the field.
    CtlEditGetText(f, 8, text);
    EXPECT_EQ(u"abc", Str(text));
}

TEST_F(UiCtlStatTest, NameEntryOffersTheGameLooksForCompletion) {
    HFrame e = FrCreate(parent_, 0, 3, UiCtlNameEditProc, 0, nullptr);
    EXPECT_TRUE(FrHasProc(e, UiCtlEditBoxProc));
    // Starts zeroed, so the non-zero values expected below can only come from the answer to
    // request 83.
    CtlEditAutoCompleteArt art{};
    FrSendMsg(e, 83, nullptr, &art);
    EXPECT_EQ(UiCtlSelectableTextProc, art.item);
    EXPECT_EQ(UiCtlCompletionPopupProc, art.popup);
    EXPECT_FLOAT_EQ(1.0f, art.xOffset);
    EXPECT_FLOAT_EQ(-1.0f, art.widthAdjust);
    EXPECT_FLOAT_EQ(100.0f, art.maxHeight);
}

TEST_F(UiCtlStatTest, CompletionPopupTurnsOverInTheUpperHalf) {
    FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{400, 400});
    const struct {
        float y;
        // Heights grow upwards: the parent's middle is at 200, so a pop-up at 300 lies in the
        // upper half and one at 20 in the lower.
        bool upper;
    } cases[] = {{300, true}, {20, false}};
    for (auto& c : cases) {
        HFrame p = FrCreate(parent_, 0, 4, UiCtlCompletionPopupProc, 0, nullptr);
        FrSetRectAnchored(p, FrPoint{10, c.y}, FrSize{100, 60});
        // Which way the pop-up turns depends on where it lies, so the layout is brought up to date
        // before the insets are asked for.
        FrLayoutPass();
        float insets[4];
        Send(p, FR_MSG_INSETS, nullptr, insets);
        EXPECT_FLOAT_EQ(c.upper ? 2 : 4, insets[1]) << c.y;
        EXPECT_FLOAT_EQ(c.upper ? 4 : 2, insets[3]) << c.y;
        g_art = ArtLog{};
        CtlDrawPartMsg part{0, 0, {0, 0, 100, 60}, 4, nullptr};
        Send(p, FR_MSG_PAINT, &part);
        ASSERT_EQ(1u, g_art.art.size());
        EXPECT_EQ(142998u, g_art.art[0].file);
        // In the upper half the two vertical edges are swapped, 60 before 0, which turns the art
        // upside down. The insets of 4 and 2 change places with it.
        EXPECT_FLOAT_EQ(c.upper ? 60 : 0, g_art.art[0].rect[1]) << c.y;
        EXPECT_FLOAT_EQ(c.upper ? 0 : 60, g_art.art[0].rect[3]) << c.y;
        FrDestroy(p);
    }
}

TEST_F(UiCtlStatTest, PaddedTextTakesHalfALineAboveAndBelowOnlyWhenAsked) {
    for (u32 style : {0u, 0x20000u}) {
        HFrame t = FrCreate(parent_, style, 5, UiCtlPaddedTextProc, 0, nullptr);
        float insets[4];
        Send(t, FR_MSG_INSETS, nullptr, insets);
        // Only entries 1 and 3 take the half line; 0 and 2 stay zero in both styles.
        const float half = style ? g_draw.lineHeight / 2 : 0;
        EXPECT_FLOAT_EQ(0, insets[0]);
        EXPECT_FLOAT_EQ(half, insets[1]);
        EXPECT_FLOAT_EQ(0, insets[2]);
        EXPECT_FLOAT_EQ(half, insets[3]);
        FrDestroy(t);
    }
}

}  // namespace
