// The game's slider by its pixels: the enabled track and thumb pictures, the disabled ones
// while it is disabled, and the enabled ones again afterwards.
#include "Engine/Controls/Ctl.h"
#include "Ui/DlgDev.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

class UiSliderTest : public UiFixture {
protected:
    HFrame slider_ = 0;
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(true, [] {
            PutBmp(134729, 32, 16, 0x00C000);  // track: green
            PutBmp(205451, 32, 16, 0xC00000);  // disabled track: red
            PutBmp(134730, 32, 32, 0x0000C0);  // thumb: blue
            PutBmp(205452, 32, 32, 0xC0C000);  // disabled thumb: yellow
        }));
        In([&] {
            slider_ = FrCreate(Root(), 0, 60, UiSliderProc, 0, nullptr);
            const i32 range[2] = {0, 100};
            FrSendMsg(slider_, 70, (void*)range, nullptr);
            FrSetRectAnchored(slider_, FrPoint{100, 300}, FrSize{300, 32});
        });
        Frames(4);
    }
    // How many pixels of the slider's area are near each colour.
    u32 Count(u32 rgb) {
        u32 n = 0;
        for (u32 y = 768 - 332; y < 768 - 300; y++)
            for (u32 x = 100; x < 400; x++) n += Near(Pixel(x, y), rgb, 40);
        return n;
    }
};

TEST_F(UiSliderTest, DisabledSliderDrawsTheDisabledPictures) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    EXPECT_GT(Count(0x00C000), 100u);
    EXPECT_GT(Count(0x0000C0), 100u);
    EXPECT_EQ(0u, Count(0xC00000));
    In([&] { FrEnable(slider_, 0); });
    Frames(3);
    EXPECT_GT(Count(0xC00000), 100u);
    EXPECT_GT(Count(0xC0C000), 100u);
    EXPECT_EQ(0u, Count(0x00C000));
    In([&] { FrEnable(slider_, 1); });
    Frames(3);
    EXPECT_GT(Count(0x00C000), 100u);
    EXPECT_EQ(0u, Count(0xC00000));
    In([&] {
        CtlSliderMetrics m{};
        FrSendMsg(slider_, 73, nullptr, &m);
        EXPECT_FLOAT_EQ(16, m.trackThickness);
        EXPECT_FLOAT_EQ(32, m.knobHeight);
        EXPECT_FLOAT_EQ(32, m.knobWidth);
    });
}

}  // namespace
