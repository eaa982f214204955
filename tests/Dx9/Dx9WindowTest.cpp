// The device window's procedure hands the window's messages to the input layer: keys
// become records, and the close button reaches it and ends the window. On an X server the
// device window is on the screen and shows the frames the core presents.
#include <gtest/gtest.h>
#include <time.h>

#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Dx9/Dx9TestUtil.h"
#include "Dx9/Dx9WindowChecks.h"
#include "Exe/Ctf.h"
#include "Exe/ImeScript.h"
#include "Exe/OsInput.h"
#include "Gr/GrDev.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"

namespace {

using Dx9WindowTest = Dx9Fixture;

TEST_F(Dx9WindowTest, CloseButtonReachesTheInputLayerAndEndsTheWindow) {
    Open();
    HostWindow* window = Back()->window;
    ASSERT_NE(window, nullptr);
    OsInputReset();
    HostWindowPost(window, WM_KEYDOWN, 0x1B, 0x00010001);
    HostWindowPost(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    OsInputPumpState state = {0, 0};
    while (OsInputPumpOne(&state) && !state.quit) {
    }
    // The procedure does not close the window itself.
    EXPECT_TRUE(HostWindowIsWindow(window));
    OsInputRecord r;
    // The shown window learnt its size first.
    ASSERT_EQ(OsInputNext(&r), 1u);
    EXPECT_EQ(r.kind, (u32)OS_INPUT_SIZE);
    EXPECT_EQ(64, r.x);
    EXPECT_EQ(48, r.y);
    ASSERT_EQ(OsInputNext(&r), 1u);
    EXPECT_EQ(r.kind, (u32)OS_INPUT_KEY_DOWN);
    EXPECT_EQ(r.a, (u32)OS_KEY_ESCAPE);
    // Reading the close message ends the window.
    while (OsInputNext(&r)) {
    }
    EXPECT_FALSE(HostWindowIsWindow(window));
    EXPECT_EQ(Back()->window, nullptr);
    OsInputReset();
}

// The custom cursor in 32-bit colour in a window and in 16-bit colour in full screen.
TEST_F(Dx9WindowTest, CursorFromTheCursorTextureFollowsTheBackBufferDepth) {
    // A new window's cursor is fully transparent.
    dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    ASSERT_NE(dev, nullptr);
    HostCursor* start = HostWindowGetCursor(Back()->window);
    ASSERT_NE(start, nullptr);
    const u32* colour;
    const u8* mask;
    i32 hx, hy;
    HostCursorGetImage(start, &colour, &mask, &hx, &hy);
    for (u32 i = 0; i < HOST_CURSOR_MASK_BYTES; i++) ASSERT_EQ(mask[i], 0xFF) << i;
    HandleClose(dev);
    dev = nullptr;
    Open();
    dx9window::CheckCursor(dev, Back()->window, &Back()->cursor, true);
    GrDeviceSetSetting(dev, GR_DISPLAY_FULLSCREEN, GR_SETTING_COLOR_DEPTH, 16);
    GrDeviceSetMode(dev, GR_DISPLAY_FULLSCREEN, 1);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    ASSERT_EQ(Back()->backBufferDesc.Format, D3DFMT_R5G6B5);
    dx9window::CheckCursor(dev, Back()->window, &Back()->cursor, false);
}

TEST_F(Dx9WindowTest, ModesSetTheWindowStyle) {
    Open();
    const dx9window::StyleCase cases[] = {
        {GR_DISPLAY_WINDOW, 0, WS_OVERLAPPEDWINDOW, 0},
        {GR_DISPLAY_FULLSCREEN, 0, WS_POPUP | WS_SYSMENU, 1},
        {GR_DISPLAY_WINDOW, 1, 0, 0},  // a window state without a frame
        {GR_DISPLAY_WINDOW, 0, WS_OVERLAPPEDWINDOW, 0},
    };
    for (const auto& c : cases) {
        dx9window::SwitchTo(dev, c);
        dx9window::CheckStyle(Back()->window, c);
    }
}

TEST_F(Dx9WindowTest, ActivationTogglesStickyKeysAndClipsInFullScreen) {
    Open();
    dx9window::CheckActivation(Back()->window, false);
    GrDeviceSetMode(dev, GR_DISPLAY_FULLSCREEN, 1);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    dx9window::CheckActivation(Back()->window, true);
    // Going back to a window frees a clipped cursor.
    HostWindowSend(Back()->window, WM_ACTIVATEAPP, 1, 0);
    GrDeviceSetMode(dev, GR_DISPLAY_WINDOW, 1);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    HostRect r;
    EXPECT_EQ(HostCursorGetClip(&r), 0u);
    HostWindowSend(Back()->window, WM_ACTIVATEAPP, 0, 0);
}

TEST_F(Dx9WindowTest, LastShownWindowGoneEndsTheProgram) {
    Open();
    dx9window::CheckLastWindowGone(Back()->window);
    EXPECT_EQ(Back()->window, nullptr);
    EXPECT_EQ(Dx9DevShownWindows(), 0u);
}

// With text services, the input method learns before each creation or reset whether the
// device is full screen: the system's own input-method windows only show in a window. The
// window attaches it at creation and detaches it when it goes.
TEST_F(Dx9WindowTest, InputMethodFollowsTheDisplayMode) {
    imescript::Installed script;
    imescript::g.textServices = 1;
    imescript::g.layout = 0x04110411;
    OsInputReset();
    Open();
    ASSERT_EQ(ImeIsTsfMode(), 1u);
    EXPECT_EQ(CtfGetSystemWindows(), 1u);
    const u32 modes[] = {GR_DISPLAY_FULLSCREEN, GR_DISPLAY_WINDOW, GR_DISPLAY_FULLSCREEN};
    for (u32 mode : modes) {
        GrDeviceSetMode(dev, mode, 1);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        EXPECT_EQ(CtfGetSystemWindows(), mode == GR_DISPLAY_WINDOW ? 1u : 0u) << mode;
    }
    HostWindowDestroy(Back()->window);
    EXPECT_EQ(ImeIsTsfMode(), 0u);
    EXPECT_EQ(ImeGetComposition(), nullptr);
    OsInputReset();
}

using Dx9WindowX11Child = Dx9Fixture;

TEST_F(Dx9WindowX11Child, DISABLED_PresentedFrameIsOnTheScreen) {
    Open();  // a 64 x 48 window at (10, 20)
    HostWindow* window = Back()->window;
    ASSERT_NE(HostWindowX11Id(window), 0u);
    Display* d = (Display*)HostX11Display();
    const u32 colours[2] = {0xFF2080C0, 0xFFC04010};
    for (u32 colour : colours) {
        GrDeviceClear(dev, 3, &colour);
        GrDeviceEndFrame(dev);
        u32 got = 0;
        for (int attempt = 0; attempt < 100; attempt++) {
            XSync(d, False);
            got = HostTestScreenPixel(d, 10 + 32, 20 + 24);
            if (got == (colour & 0xFFFFFF)) break;
            timespec ts = {0, 20 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        EXPECT_EQ(got, colour & 0xFFFFFF);
        EXPECT_EQ(HostTestScreenPixel(d, 10, 20), colour & 0xFFFFFF);
        EXPECT_EQ(HostTestScreenPixel(d, 10 + 63, 20 + 47), colour & 0xFFFFFF);
        EXPECT_EQ(HostTestScreenPixel(d, 10 + 64, 20 + 48), 0u);
    }
}

TEST(Dx9WindowX11, PresentedFrameIsOnTheScreen) {
    HOST_RUN_ON_X_SERVER("Dx9WindowX11Child.DISABLED_PresentedFrameIsOnTheScreen");
}

}  // namespace
