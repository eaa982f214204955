// Window, tooltip, hint and border decorations: insets, hit codes, Escape, tint and art.
#include "Fr/FrInt.h"
#include "Pr/Pr.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

class UiCtlDlgTest : public UiCtlFixture {
protected:
    // The test's own procedure sits below and the window procedure is pushed on top with its
    // flags, so what the window leaves alone falls through to a procedure that adds nothing.
    HFrame Window(u32 flags) {
        HFrame w = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        FrPushProc(w, UiCtlDlgProc, flags);
        return w;
    }
    static FrRect Insets(HFrame f) {
        float in[4] = {0, 0, 0, 0};
        Send(f, FR_MSG_INSETS, nullptr, in);
        return FrRect{in[0], in[1], in[2], in[3]};
    }
    // The message carries a pointer to the result. A point that hits nothing leaves start in
    // place, so a code of 1 in the tests means untouched, not a code the window gave.
    static u32 Hit(HFrame f, float x, float y, float w, float h, u32 start = 1) {
        u32 result = start;
        // Stands in for the message's layout: four floats, then the pointer. The order of the
        // members matters.
        struct {
            float x, y, w, h;
            u32* result;
        } m{x, y, w, h, &result};
        Send(f, FR_MSG_HIT_FRAME, &m);
        return result;
    }
    static bool HasEscape(HFrame f) {
        // A key registration begins with its key code; 9 is Escape here, as in the key message
        // test below.
        for (void* p : FrResolve(f)->keyRegs)
            if (*(const i32*)p == 9) return true;
        return false;
    }
};

TEST_F(UiCtlDlgTest, InsetsFollowFrameThicknessTitleAndCloseBox) {
    // Rects run x0, y0, x1, y1 with y growing upwards, so the last number is the top. Any of 0x8,
    // 0x10 and 0x40 brings a title and adds 20 there: 10 becomes 30, thin frames go from 3 to 23.
    // A close box without a title raises the top to 16; with a title, 30 is already enough.
    struct Case {
        u32 flags;
        FrRect insets;
    } cases[] = {
        {0x0, {14, 16, 14, 10}},  {0x20, {9, 10, 9, 3}},  {0x40, {14, 16, 14, 30}}, {0x18, {14, 16, 14, 30}},
        {0x38, {9, 10, 9, 23}},   {0x8, {14, 16, 14, 30}}, {0x1, {14, 16, 14, 16}},  {0x21, {9, 10, 9, 16}},
        {0x41, {14, 16, 14, 30}},
    };
    for (const Case& c : cases) {
        FrRect in = Insets(Window(c.flags));
        EXPECT_EQ(c.insets.x0, in.x0) << std::hex << c.flags;
        EXPECT_EQ(c.insets.y0, in.y0) << std::hex << c.flags;
        EXPECT_EQ(c.insets.x1, in.x1) << std::hex << c.flags;
        EXPECT_EQ(c.insets.y1, in.y1) << std::hex << c.flags;
    }
}

TEST_F(UiCtlDlgTest, HitTestPrefersGripThenCloseBoxThenTitle) {
    // A 200 by 100 window; the grip is the lower right 28 by 24 corner.
    struct Case {
        u32 flags;
        float x, y;
        u32 code;
    } cases[] = {
        {0x18, 190, 5, 6},   {0x8, 190, 5, 9},     {0x10, 190, 5, 10},  {0x18, 172, 23, 6},
        {0x18, 172, 24, 1},  {0x18, 171.5f, 0, 1}, {0x18, 100, 90, 12}, {0x41, 180, 90, 2},
        {0x41, 192, 90, 12}, {0x41, 176, 82, 2},   {0x41, 176, 81, 12}, {0x1, 175, 95, 2},
        {0x1, 175, 102, 1},  {0x1, 100, 90, 1},    {0x0, 190, 5, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, Hit(Window(c.flags), c.x, c.y, 200, 100)) << std::hex << c.flags << " " << c.x << "," << c.y;
    // A grip in a window so low that the title bar covers the corner still answers resize.
    EXPECT_EQ(6u, Hit(Window(0x18), 190, 10, 200, 20));
    // Left of 172 the grip ends, and the same low window answers with its title.
    EXPECT_EQ(12u, Hit(Window(0x18), 150, 10, 200, 20));
    // Nothing hit: the result is left as it was.
    EXPECT_EQ(0u, Hit(Window(0x40), 10, 10, 200, 100, 0));
}

TEST_F(UiCtlDlgTest, EscapeFollowsFlagPreference69) {
    // Set before the windows are made, because a window decides at creation whether to register
    // Escape.
    PrSetFlag(69, 0);
    HFrame closable = Window(0x1);
    // Flag 0x2 takes Escape away from a window that has a close box; a window without a close box
    // gets none to begin with.
    HFrame noEscape = Window(0x3);
    HFrame noBox = Window(0x40);
    EXPECT_TRUE(HasEscape(closable));
    EXPECT_FALSE(HasEscape(noEscape));
    EXPECT_FALSE(HasEscape(noBox));
    HFrame second = Window(0x41);
    u32 words[2] = {69, 1};
    PrSetFlag(69, 1);
    // The notice carries the preference's number and its new value. Setting the preference does
    // not reach the windows by itself here, so the test broadcasts the notice.
    FrNoticeBroadcast(PR_NOTICE_FLAG, words, nullptr);
    EXPECT_FALSE(HasEscape(closable));
    EXPECT_FALSE(HasEscape(second));
    // Another preference changes nothing; turning 69 off registers Escape again.
    PrSetFlag(69, 0);
    words[0] = 70;
    FrNoticeBroadcast(PR_NOTICE_FLAG, words, nullptr);
    EXPECT_FALSE(HasEscape(closable));
    words[0] = 69, words[1] = 0;
    FrNoticeBroadcast(PR_NOTICE_FLAG, words, nullptr);
    EXPECT_TRUE(HasEscape(closable));
    EXPECT_TRUE(HasEscape(second));
    EXPECT_FALSE(HasEscape(noEscape));
}

TEST_F(UiCtlDlgTest, EscapeKeyAsksTheWindowToClose) {
    HFrame w = Window(0x1);
    CtlKeyMsg other{10, 0, 0}, escape{9, 0, 0};
    Send(w, FR_MSG_KEY_DOWN, &other);
    EXPECT_TRUE(FrIsValid(w) && !FrIsDestroying(w));
    Send(w, FR_MSG_KEY_DOWN, &escape);
    // Closing may finish at once or leave the frame marked as being destroyed; both count.
    EXPECT_TRUE(!FrIsValid(w) || FrIsDestroying(w));
}

TEST_F(UiCtlDlgTest, SameTintTwiceClearsModelsOnce) {
    HFrame w = Window(0x40);
    Send(w, 0x7FFFFFFF, (void*)(uintptr_t)0x80102030);
    // The tint travels in the pointer argument. Repeating the current colour clears nothing, while
    // going back to 0 is a change and clears once more.
    Send(w, 0x7FFFFFFF, (void*)(uintptr_t)0x80102030);
    EXPECT_EQ(1u, g_draw.cleared[w].size());
    Send(w, 0x7FFFFFFF, (void*)(uintptr_t)0x0);
    EXPECT_EQ(2u, g_draw.cleared[w].size());
}

TEST_F(UiCtlDlgTest, MoveAndResizeEndPostTheWindowUnlessFlag4) {
    std::vector<HFrame> placed;
    HFrame watcher = FrCreate(0, 0, 0, frtest::ProcQ, 0, nullptr);
    FrRegisterNotice(watcher, UI_CTL_NOTICE_WINDOW_PLACED);
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        // The notice hands over a pointer to the window's handle, not the handle itself.
        if (r->message == UI_CTL_NOTICE_WINDOW_PLACED) placed.push_back(*(const HFrame*)in);
        return -1;
    };
    HFrame a = Window(0x40), quiet = Window(0x44);
    // Messages 57 and 59 post one notice each, so the window without flag 0x4 appears twice and
    // the quiet one not at all.
    Send(a, 57);
    Send(quiet, 57);
    Send(quiet, 59);
    Send(a, 59);
    EXPECT_EQ((std::vector<HFrame>{a, a}), placed);
    // The hook refers to the local vector, so it has to go before this function returns.
    frtest::g_hook = nullptr;
}

TEST_F(UiCtlDlgTest, TitledWindowArtByResizeAndTint) {
    // The body follows the resize flags, and a tint can replace it: 0x18 with 0x01000000 gives
    // 158484, while 0x40 keeps 134712 even with 0xFF000000.
    struct Case {
        u32 flags, tint, body;
    } cases[] = {
        {0x40, 0, 134712}, {0x40, 0xFF000000, 134712}, {0x18, 0, 134711},
        {0x10, 0, 293021}, {0x08, 0, 293020},          {0x18, 0x01000000, 158484},
    };
    const float r[4] = {0, 0, 300, 200};
    for (const Case& c : cases) {
        HFrame w = Window(c.flags);
        Send(w, 0x7FFFFFFF, (void*)(uintptr_t)c.tint);
        g_art = ArtLog{};
        // The layer argument is a mask: 0x2 draws layer 1, which holds the title bar first and the
        // body second.
        DrawFrame(w, 0x2, r);
        ASSERT_EQ(2u, g_art.art.size()) << std::hex << c.flags;
        EXPECT_EQ(134731u, g_art.art[0].file);
        EXPECT_EQ(-3.0f, g_art.art[0].rect[0]);
        // The title strip is the top 20 of a window 200 high, so it starts at 180, where the body
        // ends. The art reaches past the window's edges, up to 212 and out to -3.
        EXPECT_EQ(180.0f, g_art.art[0].rect[1]);
        EXPECT_EQ(212.0f, g_art.art[0].rect[3]);
        EXPECT_EQ(c.body, g_art.art[1].file) << std::hex << c.flags << " " << c.tint;
        EXPECT_EQ(-5.0f, g_art.art[1].rect[1]);
        EXPECT_EQ(180.0f, g_art.art[1].rect[3]);
    }
    // The tint quad lies on layer 0 inside the body, only with alpha above 0.
    HFrame tinted = Window(0x40);
    Send(tinted, 0x7FFFFFFF, (void*)(uintptr_t)0x40FF0000);
    g_draw.quads.clear();
    DrawFrame(tinted, 0x1, r);
    ASSERT_EQ(1u, g_draw.quads.size());
    // The quad lies 7 in from both sides, 7 to 293 of 300, and stops at 180 under the title bar.
    EXPECT_EQ(7.0f, g_draw.quads[0].rect[0]);
    EXPECT_EQ(9.0f, g_draw.quads[0].rect[1]);
    EXPECT_EQ(293.0f, g_draw.quads[0].rect[2]);
    EXPECT_EQ(180.0f, g_draw.quads[0].rect[3]);
}

TEST_F(UiCtlDlgTest, UntitledFrameCloseBoxAndTitleText) {
    const float r[4] = {0, 0, 300, 200};
    HFrame plain = Window(0x81);
    // Mask 0x6 draws layers 1 and 2, the frame and its close box. The last two arguments both name
    // part 2, the close box's hit code, which gives cell 2; naming it in just one of them gives
    // cell 1, as the titled window and the hint show.
    DrawFrame(plain, 0x6, r, 2, 2);
    ASSERT_EQ(std::vector<u32>{134710}, Files(plain));
    EXPECT_EQ(212.0f, g_art.art[0].rect[3]);
    ASSERT_EQ(1u, g_art.cells.size());
    EXPECT_EQ(2u, g_art.cells[0].cell);
    // Without a title the box starts 26 from the right and 14 from the top; with one, 24 and 18.
    // The hit test above uses the same places in its 200 by 100 window.
    EXPECT_EQ(274.0f, g_art.cells[0].rect[0]);
    EXPECT_EQ(186.0f, g_art.cells[0].rect[1]);
    EXPECT_EQ(2u, g_art.cells[0].layer);
    // The translucent frame art: white at alpha 80.
    bool translucent = false;
    for (auto& [m, colour] : g_draw.modelColours) translucent |= colour == 0x50FFFFFF;
    EXPECT_TRUE(translucent);

    g_art = ArtLog{};
    HFrame titled = Window(0x41);
    DrawFrame(titled, 0x4, r, 2, 0);
    ASSERT_EQ(1u, g_art.cells.size());
    EXPECT_EQ(1u, g_art.cells[0].cell);
    EXPECT_EQ(276.0f, g_art.cells[0].rect[0]);
    EXPECT_EQ(182.0f, g_art.cells[0].rect[1]);

    g_draw.texts.clear();
    DrawFrame(titled, 0x8, r);
    ASSERT_EQ(1u, g_draw.texts.size());
    EXPECT_EQ(16.0f, g_draw.texts[0].rect[0]);
    EXPECT_EQ(180.0f, g_draw.texts[0].rect[1]);
    // The text ends at 272, 4 short of the close box at 276.
    EXPECT_EQ(272.0f, g_draw.texts[0].rect[2]);
    EXPECT_EQ(0xFFDCDCDCu, g_draw.texts[0].colour);
    EXPECT_EQ(3u, g_draw.texts[0].layer);
}

TEST_F(UiCtlDlgTest, ClosePartChangeClearsLayer2) {
    HFrame w = Window(0x41);
    // The second word is the bit of the part in the third: 0x1000 is 1 shifted by 12 for the
    // title, 0x4 is 1 shifted by 2 for the close box.
    u32 unrelated[4] = {0, 0x1000, 12, 0}, close[4] = {0, 0x4, 2, 0};
    Send(w, 41, unrelated);
    EXPECT_TRUE(g_draw.cleared[w].empty());
    Send(w, 41, close);
    // The cleared value is a mask as well: 4 is layer 2 alone, where the close box is drawn, so
    // the frame's art stays.
    EXPECT_EQ(std::vector<u32>{4}, g_draw.cleared[w]);
}

TEST_F(UiCtlDlgTest, TipHintAndBorderGeometryAndArt) {
    auto make = [](FrProc proc, u32 flags) {
        HFrame f = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        FrPushProc(f, proc, flags);
        return f;
    };
    struct InsetCase {
        FrProc proc;
        u32 flags;
        FrRect insets;
    } insets[] = {
        {UiCtlTipProc, 0, {7, 9, 7, 9}},      {UiCtlTipProc, 1, {7, 9, 7, 20}},
        {UiCtlHintProc, 0, {10, 12, 10, 12}}, {UiCtlHintProc, 5, {10, 12, 10, 26}},
        {UiCtlBorderProc, 0, {6, 4, 6, 4}},   {UiCtlBorderProc, 8, {4, 9, 4, 10}},
        {UiCtlBorderProc, 1, {-1, -1, -1, -1}},
    };
    for (const InsetCase& c : insets) {
        HFrame f = make(c.proc, c.flags);
        float in[4] = {-1, -1, -1, -1};
        FrMsgSend(FrResolve(f), FR_MSG_INSETS, nullptr, in);
        // Flag 0x1 of the border leaves the insets to the procedures below (the test's own: none).
        if (c.proc == UiCtlBorderProc && c.flags == 1) {
            EXPECT_EQ(-1.0f, in[3]);
            continue;
        }
        EXPECT_EQ(c.insets.x0, in[0]);
        EXPECT_EQ(c.insets.y0, in[1]);
        EXPECT_EQ(c.insets.x1, in[2]);
        EXPECT_EQ(c.insets.y1, in[3]);
    }
    const float r[4] = {0, 0, 100, 50};
    // Here layers is the mask passed to DrawFrame and layer the index the art must land on: 0x200
    // is bit 9. The border's flags choose the file, and flag 0x1 also moves it from layer 0 to 9.
    // A tint swaps the tip's art.
    struct ArtCase {
        FrProc proc;
        u32 flags, tint, layers, file, layer;
    } art[] = {
        {UiCtlTipProc, 0, 0, 0x2, 143005, 1},    {UiCtlTipProc, 0, 0x10000000, 0x2, 284000, 1},
        {UiCtlHintProc, 0, 0, 0x2, 151817, 1},   {UiCtlHintProc, 2, 0, 0x2, 344369, 1},
        {UiCtlHintProc, 4, 0, 0x2, 151819, 1},   {UiCtlBorderProc, 1, 0, 0x200, 144524, 9},
        {UiCtlBorderProc, 8, 0, 0x1, 156340, 0}, {UiCtlBorderProc, 2, 0, 0x1, 134696, 0},
        {UiCtlBorderProc, 4, 0, 0x1, 134697, 0}, {UiCtlBorderProc, 0x10, 0, 0x1, 191395, 0},
        {UiCtlBorderProc, 0, 0, 0x1, 134698, 0},
    };
    for (const ArtCase& c : art) {
        HFrame f = make(c.proc, c.flags);
        if (c.tint) Send(f, 0x7FFFFFFF, (void*)(uintptr_t)c.tint);
        g_art = ArtLog{};
        DrawFrame(f, c.layers, r);
        ASSERT_EQ(1u, g_art.art.size()) << c.file;
        EXPECT_EQ(c.file, g_art.art[0].file);
        EXPECT_EQ(c.layer, g_art.art[0].layer) << c.file;
        EXPECT_EQ(32u, g_art.art[0].size[0]);
    }
    // A border drawn without its layer bit draws nothing.
    g_art = ArtLog{};
    DrawFrame(make(UiCtlBorderProc, 1), 0x1, r);
    EXPECT_TRUE(g_art.art.empty());
    // Close boxes of the tip and the hint: where they lie and what they answer.
    HFrame tip = make(UiCtlTipProc, 1), hint = make(UiCtlHintProc, 1);
    auto hit = [](HFrame f, float x, float y) {
        u32 result = 1;
        struct {
            float x, y, w, h;
            u32* result;
        } m{x, y, 100, 50, &result};
        FrMsgSend(FrResolve(f), FR_MSG_HIT_FRAME, &m, nullptr);
        return result;
    };
    // Both boxes are 16 wide or high where tested, with the far edge left out: 80 hits and 96 does
    // not, 24 hits and 40 does not.
    EXPECT_EQ(2u, hit(tip, 80, 30));
    EXPECT_EQ(1u, hit(tip, 96, 30));
    EXPECT_EQ(2u, hit(hint, 82, 24));
    EXPECT_EQ(1u, hit(hint, 82, 40));
    g_art = ArtLog{};
    DrawFrame(hint, 0x4, r, 0, 2);
    ASSERT_EQ(1u, g_art.cells.size());
    EXPECT_EQ(1u, g_art.cells[0].cell);
    // The box is drawn from the same corner, 82, 24, at which the hit test starts to answer.
    EXPECT_EQ(82.0f, g_art.cells[0].rect[0]);
    EXPECT_EQ(24.0f, g_art.cells[0].rect[1]);
}

TEST_F(UiCtlDlgTest, HeaderTextWearsBannerAndStyle) {
    // Here the procedure is the frame's own, not pushed on another, and it sets the text style
    // while being created.
    HFrame h = FrCreate(0, 0, 0, UiCtlHeaderTextProc, 0, nullptr);
    EXPECT_EQ(8u, FrGetTextStyle(h));
    float in[4] = {0, 0, 0, 0};
    Send(h, FR_MSG_INSETS, nullptr, in);
    EXPECT_EQ(12.0f, in[0]);
    EXPECT_EQ(8.0f, in[3]);
    const float r[4] = {0, 0, 200, 30};
    // The banner belongs to layer 2, so the mask has to hold 0x4 for it to appear.
    DrawFrame(h, 0x4, r);
    ASSERT_EQ(std::vector<u32>{164469}, Files(h));
    EXPECT_EQ(2u, g_art.art[0].layer);
}

}  // namespace
