// The status icon: its icon by the latest latency, the downloaded amount in its tooltip, and
// no icon before the first latency sample.
#include <string>

#include "Gm/Gm.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

class UiDnStatTest : public UiFixture {};

}  // namespace

TEST_F(UiDnStatTest, IconByLatencyAndAmountText) {
    const u32 levels[][2] = {{0, 0}, {249, 0}, {250, 1}, {749, 1}, {750, 2}, {0xFFFFFFFFu, 2}};
    for (const auto& c : levels) EXPECT_EQ(c[1], DnStatLevel(c[0])) << c[0];
    struct Case {
        u32 bytes;
        const char* want;
    } amounts[] = {
        {1023, "47336{1:0}"},
        {1023999, "47336{1:999}"},
        {1024000, "47337{1:1,2:0}"},
        {1536000, "47337{1:1,2:5}"},
        {0xFFFFFFFFu, "47337{1:4194,2:3}"},
    };
    for (const Case& c : amounts) EXPECT_EQ(std::string(c.want), Describe(DnStatAmountText(c.bytes))) << c.bytes;
}

// The pre-game screen's icon draws nothing until a latency is known.
TEST_F(UiDnStatTest, NoIconBeforeTheFirstLatency) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    In([] {
        HFrame icon = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_DNSTAT);
        ASSERT_NE(0u, icon);
        EXPECT_EQ(3u, DnStatGetLevel(icon));
    });
}
