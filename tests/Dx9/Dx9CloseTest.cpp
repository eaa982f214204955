// A close of the device window that nobody reads ends the window once the input queue drops
// it (records live for two frames), and the input pump then reports the quit.
#include <gtest/gtest.h>

#include "Dx9/Dx9Dev.h"
#include "Dx9/Dx9TestUtil.h"
#include "Exe/OsInput.h"
#include "Gr/GrDev.h"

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

}  // namespace
