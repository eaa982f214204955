// The mission picture by its pixels (no picture without a map, the default picture for map
// 0) and the re-authentication box's button and prompt.
#include "Engine/Controls/Ctl.h"
#include "Ui/UiCtlSmall.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

// Checks two small controls by their effects: the picture by counting pixels of one test colour
// before and after a map is set, the re-authentication box by its button's enabled state as the
// prompt comes and goes.
class UiMissionPictureTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(true, [] { PutBmp(164483, 64, 64, 0x20C0F0); }));
    }
    u32 Count(u32 rgb) {
        u32 n = 0;
        // Frame and pixel rows count from opposite edges, so with height 768 the frame's 200 to
        // 400 becomes rows 368 to 567.
        for (u32 y = 768 - 400; y < 768 - 200; y++)
            for (u32 x = 200; x < 400; x++) n += Near(Pixel(x, y), rgb, 40);
        return n;
    }
};

TEST_F(UiMissionPictureTest, PictureOnlyOnceAMapIsSet) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    HFrame picture = 0;
    In([&] {
        picture = FrCreate(Root(), 0, 60, UiMissionPictureProc, 877, nullptr);
        FrSetRectAnchored(picture, FrPoint{200, 200}, FrSize{200, 200});
        EXPECT_NE(0u, FrGetChild(picture, 1));  // the caption
    });
    Frames(3);
    EXPECT_EQ(0u, Count(0x20C0F0));
    // Map 0 travels as a null pointer, yet still counts as setting a map.
    In([&] { FrSendMsg(picture, 70, (void*)(uintptr_t)0, nullptr); });
    Frames(3);
    EXPECT_GT(Count(0x20C0F0), 1000u);
    In([&] { FrDestroy(picture); });
}

TEST_F(UiMissionPictureTest, ReauthButtonOpensThePromptOnce) {
    In([&] {
        HFrame box = FrCreate(Root(), 0, 61, UiReauthProc, 0, nullptr);
        FrSetRectAnchored(box, FrPoint{200, 200}, FrSize{300, 200});
        HFrame button = FrGetChild(box, 0);
        FrSendMsg(button, 70, nullptr, nullptr);
        // Disabled while the prompt is up, the button cannot open a second one.
        EXPECT_EQ(0u, FrIsEnabled(button));
        HFrame prompt = FrGetChild(box, 2);
        ASSERT_NE(0u, prompt);
        // Code 6 from the prompt reaches the box, which enables the button again.
        FrNotifyParent(prompt, 6, nullptr, nullptr);
        EXPECT_EQ(1u, FrIsEnabled(button));
        FrDestroy(box);
    });
}

}  // namespace
