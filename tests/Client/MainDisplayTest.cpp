// The program on an X server of the test's own: without servers to reach, the downloader's
// error shows on the screen over the splash's stripes, and the user's answer (its OK button,
// or a close request from the window manager) ends the program through its exit road, with
// the connection's failure as its status.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>

#include "Client/MainProgramRun.h"
#include "Host/Window/HostX11TestUtil.h"

namespace {

// The pixel of the window at (x, y) as 0xRRGGBB, 0xFFFFFFFF when it cannot be read.
unsigned WindowPixel(Display* d, Window id, int x, int y) {
    XImage* image = XGetImage(d, id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    unsigned p = (unsigned)XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

bool Near(unsigned got, unsigned want, unsigned slack) {
    for (int shift : {0, 8, 16}) {
        int a = (int)(got >> shift & 0xFF), b = (int)(want >> shift & 0xFF);
        if ((unsigned)abs(a - b) > slack) return false;
    }
    return true;
}

// What the error window draws (512 x 360): grey stripes, the red-brown message box and the
// face of its OK button.
bool ShowsTheError(Display* d, Window id) {
    if (!HostTestIsViewable(d, id)) return false;
    unsigned stripe = WindowPixel(d, id, 0, 0), box = WindowPixel(d, id, 100, 280), ok = WindowPixel(d, id, 420, 270);
    return (stripe >> 16) > 0x40 && stripe == (stripe & 0xFF) * 0x010101 && Near(box, 0x804040, 8) && ok == 0xD4D0C8;
}

}  // namespace

TEST(MainProgramOnDisplay, ShowsTheDownloadersErrorAndEndsOnTheAnswer) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* name;
        bool click;  // the OK button, else the window manager's close request
    } cases[] = {{"ok", true}, {"close", false}};
    for (const Case& c : cases) {
        std::string root = std::string(TestDataRoot()) + "/display-" + c.name;
        pid_t pid = MainTestSpawn({"-windowed", "-nosound"}, root, server.Display());
        ASSERT_GT(pid, 0);
        Window id = 0;
        bool shown = HostTestWaitFor(
            [&] {
                id = HostTestFindWindow(d, DefaultRootWindow(d), "Duskmere");
                return id && ShowsTheError(d, id);
            },
            120000);
        EXPECT_TRUE(shown) << c.name;
        if (shown) {
            if (c.click) HostTestClick(d, id, 420, 270);
            else HostTestAskToClose(d, id);
        }
        // The connection failed: the program ends with the connection's own status.
        EXPECT_EQ(MainTestWait(pid, 60), 3) << c.name;
        XSync(d, False);
        EXPECT_EQ(HostTestFindWindow(d, DefaultRootWindow(d), "Duskmere"), 0u) << c.name;
    }
    XCloseDisplay(d);
}

// A display that cannot be opened is no display: the diagnostic road reports to its file
// and ends without waiting for anybody.
TEST(MainProgramOnDisplay, AnUnopenableDisplayLeavesTheProgramUnattended) {
    const char* display = ":9999";
    if (access("/tmp/.X11-unix/X9999", F_OK) == 0) GTEST_SKIP() << "display :9999 exists";
    std::string root = std::string(TestDataRoot()) + "/display-none";
    pid_t pid = MainTestSpawn({"-diag"}, root, display);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(MainTestWait(pid, 300), 0);
    EXPECT_EQ(access((root + "/Documents/Duskmere/NetworkDiag.log").c_str(), F_OK), 0);
}
