// The device window's procedure hands the window's messages to the input layer: keys
// become records, and the close button reaches it and ends the window.
#include <gtest/gtest.h>

#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Dx9/Dx9TestUtil.h"
#include "Exe/OsInput.h"
#include "Gr/GrDev.h"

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

}  // namespace
