// The footer tab on the screen: the tab's picture under the frame's bottom edge shows while the
// frame has no keyboard focus.
#include "Ui/UiCtlSmall.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

constexpr u32 kTabFile = 134732, kTabColour = 0xC07830;

class UiFooterTab : public UiFixture {};

TEST_F(UiFooterTab, TheTabShowsUnderAFrameWithoutTheFocus) {
    ASSERT_EQ(1u, StartUi(true, [] { PutBmp(kTabFile, 128, 32, kTabColour); }));
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    // A frame from (200, 300) to (500, 500), y upward: the tab runs along its bottom 20 units,
    // from 5 units in on either side.
    HFrame frame = 0, focus = 0;
    In([&] {
        frame = FrCreate(Root(), 0, 61, FrDefProc, 0, nullptr);
        FrPushProc(frame, UiCtlFooterTabProc, 0);
        FrSetRectAnchored(frame, FrPoint{200, 300}, FrSize{300, 200});
    });
    Frames(3);
    In([&] { focus = FrGetFocus(); });
    ASSERT_NE(frame, focus);
    long shown = 0;
    for (u32 row = 768 - 318; row < 768 - 302; row++)
        for (u32 x = 210; x < 490; x++) shown += Near(Pixel(x, row), kTabColour, 24);
    EXPECT_GT(shown, 280L * 16 / 2) << "pixels of the tab's picture along the frame's bottom";
    // Above the tab the frame shows nothing of it.
    EXPECT_FALSE(Near(Pixel(350, 768 - 400), kTabColour, 24));
}

}  // namespace
