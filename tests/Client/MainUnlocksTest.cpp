// The unlock and guild registration road in the running program, on a display, against the
// test service whose townsperson offers them (and talks, so that its words over its head show
// where to click): talking to it (a click on it, then Y) opens one big "Vendor" window for its
// two records; a screenshot shows the window; profession 3 on the skill unlock page asks for
// its list.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainUnlocks : public MainService {
protected:
    // The game's frame and its view; the vendor window (row 54's child) and the target frame.
    static constexpr unsigned kGame = 2, kView = 6, kVendorWindow = 72, kPages = 0, kTarget = 111;
    std::vector<std::string> ServiceArgs() override { return {"--unlocks", "served", "--townsperson", "talks"}; }
    std::string frames_;
    std::string Dump() { return TestReadFile(frames_); }
    std::vector<float> Rect(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGame, kView});
        return FrameRect(Dump(), ids);
    }
    bool Shows(std::vector<unsigned> ids, int ms) {
        ids.insert(ids.begin(), {kGame, kView});
        return HostTestWaitFor(
            [&] {
                const std::string l = FrameLine(Dump(), ids);
                return !l.empty() && l.find(" hidden") == std::string::npos;
            },
            ms);
    }
};

TEST_F(MainUnlocks, OnADisplayTalkingToTheTownspersonOpensItsPagesInOneBigWindow) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("unlocks");
    frames_ = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    PlayIntoTown(d, device, root, "unlocks", "game: 1000 reward points sent");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Rect({kVendorWindow}).empty()) << "nothing offered before the talk";

    // A click below the words over the townsperson's head selects it; Y talks to it.
    const unsigned words = 0x2000000 + dmservice::kTownspersonAgent;
    ASSERT_TRUE(Shows({words}, 20000)) << Dump();
    const std::vector<float> bubble = Rect({words});
    ASSERT_EQ(4u, bubble.size()) << Dump();
    const int cx = (int)(bubble[0] + bubble[2] / 2), top = (int)(768 - bubble[1]);
    bool targeted = false;
    for (int dy = 20; dy <= 240 && !targeted; dy += 20) {
        HostTestClick(d, device, cx, top + dy);
        targeted = Shows({kTarget, 2}, 2000);
    }
    ASSERT_TRUE(targeted) << "the target frame's close button\n" << Dump();
    PressKey(d, device, XK_y);
    ASSERT_TRUE(service_.WaitFor("game: the townsperson's unlock and guild registration pages sent", 20000))
        << service_.Output() << Dump();

    // One window for both records, laid out big (the registration page's).
    std::vector<float> window;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            window = Rect({kVendorWindow});
            return window.size() == 4 && window[2] > 0;
        },
        20000))
        << Dump() << TestReadFile(root + "/Logs/Duskmere.log");
    EXPECT_GT(window[2], 300);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Screenshot(d, device, "unlocks-1-window");
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/unlocks-1-window.txt", Dump());

    // The skill unlock page is the first: its profession buttons 8-17 hold professions 1-8, 10
    // and 9, so profession 3 is button 10; choosing it asks for that profession's list.
    std::vector<float> profession;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            profession = Rect({kVendorWindow, kPages, 0, 10});
            return profession.size() == 4 && profession[2] > 0;
        },
        20000))
        << Dump();
    ClickRect(d, device, profession);
    ASSERT_TRUE(service_.WaitFor("game: skill unlock 0x41 (profession 3)", 20000)) << service_.Output() << Dump();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/unlocks-2-profession.txt", Dump());


    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer")) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
