// The tournament window in the running program, on a display, against the test service
// serving a tournament: the window the townsperson opens shows round 1's two opponents as a
// pair on its party view and asks the service for the round.
#include <gtest/gtest.h>

#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainMatches : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--matches", "served"}; }
};

// Clicks the middle of a frame given as {x, y, w, h} with y upwards.
void ClickAt(Display* d, Window w, const std::vector<float>& r) {
    HostTestClick(d, w, (int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2)));
}

TEST_F(MainMatches, OnADisplayTheTournamentWindowShowsTheServedRound) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("matches");
    const std::string frames = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).find("\n        11 ") != std::string::npos; }, 60000))
        << TestReadFile(frames);
    ASSERT_TRUE(
        HostTestWaitFor([&] { return service_.Output().find("service: auth: hello") != std::string::npos; }, 30000))
        << service_.Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    TypeKeys(d, device, "player@duskmere.test\tduskmere\n");
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).rfind("screen 2\n", 0) == 0; }, 60000))
        << TestReadFile(frames) << TestReadFile(root + ".out");
    Settled(d, device, "matches-1-select");
    HostTestClick(d, device, 934, 728);
    ASSERT_TRUE(service_.WaitFor("game: tournament 1 and score samples sent", 120000)) << service_.Output();
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).rfind("screen 8\n", 0) == 0; }, 60000))
        << TestReadFile(root + ".out") << TestReadFile(root + "/Documents/Duskmere/Quillfen.log");

    // The tournament window (the view's child 27) opens on its list; its view button shows
    // the tournament's round 1, which the service is asked for.
    std::vector<float> button;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames), {27, 1, 1}, &button);
        },
        20000))
        << TestReadFile(frames);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ClickAt(d, device, button);
    ASSERT_TRUE(service_.WaitFor("game: round request 0x9D (tournament 1, round 1)", 20000)) << service_.Output();
    // The round's two parties: a pair in category 1 (the running round) and, one by one, in
    // category 2; each row two units of the list's 32-unit rows.
    std::string dump;
    std::vector<float> round;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            return ViewRect(dump, {27, 0, 6, 0, 0, 0, 1, 1}, &round) && round[3] >= 64 && round[2] <= 640;
        },
        20000))
        << dump;
    Screenshot(d, device, "matches-2-tournament");
    std::vector<float> close;
    ASSERT_TRUE(ViewRect(dump, {27, 0, 2}, &close)) << dump;
    ClickAt(d, device, close);
    ASSERT_TRUE(HostTestWaitFor([&] { return !ViewRect(TestReadFile(frames), {27}, &close); }, 10000));

    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer")) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
