// The interface's start on the game thread.
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

class UiStartTest : public UiFixture {};

}  // namespace

TEST_F(UiStartTest, StartsAndDrawsFrames) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(10);
    EXPECT_GT(g_frames, 5u);
    In([] { EXPECT_NE(0u, Game()); });
}
