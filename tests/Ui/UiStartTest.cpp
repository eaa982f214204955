// The interface's start on the game thread: the root frame over the screen, the "Game" frame
// over the root, and the pre-game screen it opens, which clears the screen to its haze.
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

class UiStartTest : public UiFixture {};

}  // namespace

TEST_F(UiStartTest, StartsAndDrawsThePregameScreen) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(10);
    EXPECT_GT(g_frames, 5u);
    ASSERT_EQ(1024u, g_width);
    ASSERT_EQ(768u, g_height);
    // The haze of the pre-game scene, corner to corner (the download status draws nothing
    // while nothing downloads).
    for (u32 y : {0u, 100u, 383u, 700u, 767u})
        for (u32 x : {0u, 512u, 1023u}) EXPECT_EQ(0x231511u, Pixel(x, y)) << x << "," << y;
    In([] {
        HFrame game = Game();
        ASSERT_NE(0u, game);
        FrRect r;
        FrGetFrameRect(&r, game);
        EXPECT_EQ(0.0f, r.x0);
        EXPECT_EQ(1024.0f, r.x1);
        EXPECT_EQ(768.0f, r.y1);
        EXPECT_TRUE(FrIsVisible(game));
        EXPECT_NE(0u, FrGetChild(game, UI_GAME_PREGAME));
        EXPECT_EQ((u32)UI_SCREEN_LOGIN, UiGetScreenKind());
        // Windowed without a border of its own: the caption buttons stay hidden.
        for (u32 id : {UI_ROOT_BTN_EXIT, UI_ROOT_BTN_RESTORE, UI_ROOT_BTN_MIN})
            EXPECT_FALSE(FrIsVisible(FrGetChild(Root(), id))) << id;
    });
}

TEST_F(UiStartTest, StoppingLetsGoOfTheTexturesLoadedByName) {
    // Art loaded while the interface runs must be read again from the archive by the next
    // interface: a changed or deleted file is not drawn from an old copy.
    ASSERT_EQ(1u, StartUi(false, [] { PutBmp(164469, 512, 32, 0x40A060); }));
    In([] {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(164469, name);
        HGrMaterial material = FrTextureMaterial(name, 7, 0x180);
        EXPECT_NE(nullptr, material);
        HandleCloseSafe(material);
        EXPECT_EQ(1u, FrNamedTextureCount());
    });
    StopUi();
    EXPECT_EQ(0u, FrNamedTextureCount());
}
