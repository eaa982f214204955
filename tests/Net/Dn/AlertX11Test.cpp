// The alert on an X11 display: its picture is on the screen, and the display's mouse
// answers it.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/Rtl/Url.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/OsWindow.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"
#include "Net/Dn/Alert.h"

namespace {

// Runs the alert on its own thread, waits for its picture on the screen and clicks at (x, y)
// of it -> the alert's answer, or 99 when it did not come.
template <class F>
u32 ShowAndClick(Display* d, F alert, int x, int y) {
    std::atomic<u32> answer{99};
    std::atomic<int> done{0};
    std::thread run([&] {
        answer = alert();
        done = 1;
    });
    HostWindow* w = nullptr;
    Window id = 0;
    std::vector<u8> picture(600 * 200 * 3);
    bool shown = HostTestWaitFor(
        [&] {
            w = OsWindowLast();
            id = w ? HostWindowX11Id(w) : 0;
            u32 width = 0, height = 0;
            return id && HostWindowCopyPicture(w, picture.data(), (u32)picture.size(), &width, &height) &&
                   width == 600 && height == 200 && HostTestIsViewable(d, id) &&
                   HostTestScreenDiffers(d, id, picture.data(), width, height) == 0;
        },
        10000);
    EXPECT_TRUE(shown) << "the alert's picture is not on the screen";
    EXPECT_EQ(id, HostTestFindWindow(d, DefaultRootWindow(d), ConstTxtEmbGet(52)));
    if (id) HostTestClick(d, id, x, y);
    if (!HostTestWaitFor([&] { return done.load() != 0; }, 10000) && w) HostWindowPost(w, WM_CLOSE, 0, 0);
    run.join();
    return answer.load();
}

}  // namespace

TEST(AlertX11Child, DISABLED_ShowsOnTheScreenAndTakesTheClick) {
    ASSERT_TRUE(HostWindowHasDisplay());
    UrlSetLanguage(0);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Yes, then No, of the question; OK of the message.
    EXPECT_EQ(ShowAndClick(
                  d, [] { return AlertAsk("Restore the settings?", "They could not be read.", 1); }, 258, 178),
              1u);
    EXPECT_EQ(ShowAndClick(
                  d, [] { return AlertAsk("Restore the settings?", "They could not be read.", 1); }, 342, 178),
              0u);
    EXPECT_EQ(ShowAndClick(
                  d,
                  [] {
                      AlertShow("The video card is not supported.", 1);
                      return 7u;
                  },
                  300, 178),
              7u);
    XSync(d, False);
    EXPECT_EQ(HostTestFindWindow(d, DefaultRootWindow(d), ConstTxtEmbGet(52)), 0u);
    XCloseDisplay(d);
    HostX11Close();
}

TEST(AlertX11, ShowsOnTheScreenAndTakesTheClick) {
    HOST_RUN_ON_X_SERVER_SIZED("AlertX11Child.DISABLED_ShowsOnTheScreenAndTakesTheClick", "1024x768x24");
}
