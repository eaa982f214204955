// A close of the device window that nobody reads ends the window once the input queue drops
// it (records live for two frames), and the input pump then reports the quit.
#include <gtest/gtest.h>

#include "Dx9/Dx9Dev.h"
#include "Dx9/Dx9TestUtil.h"
#include "Exe/OsInput.h"
#include "Gr/GrDev.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"

namespace {

using Dx9CloseTest = Dx9Fixture;

TEST_F(Dx9CloseTest, UnreadCloseEndsTheWindowAfterItsFrames) {
    Open();
    OsInputReset();
    HostWindow* window = Back()->window;
    ASSERT_NE(window, nullptr);
    HostWindowSend(window, WM_CLOSE, 0, 0);  // queued for the input layer, not acted on
    ASSERT_TRUE(HostWindowIsWindow(window));
    // A skipped present is no frame.
    DdiPresent skip{{sizeof skip, DDI_OP_PRESENT}, 1};
    EXPECT_EQ(Dx9DdiEntry(GrDevFromHandle(dev)->id, sizeof skip, &skip.h), DDI_OK);
    EXPECT_EQ(Dx9DdiEntry(GrDevFromHandle(dev)->id, sizeof skip, &skip.h), DDI_OK);
    EXPECT_TRUE(HostWindowIsWindow(window));
    GrDeviceEndFrame(dev);
    EXPECT_TRUE(HostWindowIsWindow(window));
    GrDeviceEndFrame(dev);
    GrDeviceEndFrame(dev);
    EXPECT_FALSE(HostWindowIsWindow(window));
    OsInputPumpState state = {0, 0};
    bool quit = false;
    while (OsInputPumpOne(&state) && !quit) quit = state.quit != 0;
    EXPECT_TRUE(quit);
    OsInputReset();
}

using Dx9CloseX11Child = Dx9Fixture;

// The window manager's close request on the device window's X11 window reaches the input
// layer, which ends the window and reports the quit.
TEST_F(Dx9CloseX11Child, DISABLED_CloseRequestOfTheDisplayQuits) {
    Open();
    OsInputReset();
    HostWindow* window = Back()->window;
    Window id = HostWindowX11Id(window);
    ASSERT_NE(id, 0u);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(HostTestWaitFor([&] { return HostTestIsViewable(d, id); }, 10000));
    HostTestAskToClose(d, id);
    bool quit = HostTestWaitFor(
        [&] {
            OsInputPumpState state = {0, 0};
            while (OsInputPumpOne(&state) && !state.quit) {
            }
            OsInputRecord r;
            while (OsInputNext(&r)) {
            }
            return state.quit != 0;
        },
        10000);
    EXPECT_TRUE(quit);
    EXPECT_FALSE(HostWindowIsWindow(window));
    XSync(d, False);
    EXPECT_FALSE(HostTestIsViewable(d, id));
    XCloseDisplay(d);
    OsInputReset();
}

TEST(Dx9CloseX11, CloseRequestOfTheDisplayQuits) {
    HOST_RUN_ON_X_SERVER("Dx9CloseX11Child.DISABLED_CloseRequestOfTheDisplayQuits");
}

}  // namespace
