// The chat by keys in the running program, on a display, against the plain test service (no
// content switch): Enter puts the keyboard in the chat's message box, "hello town" and Enter
// reach the service as "!hello town", and the line comes back into the chat's log, as a chat
// server sends a line to its sender too.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>

#include "Client/MainServiceFixture.h"

namespace {

class MainChat : public MainService {
protected:
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
        reaper_.reset();
        MainService::TearDown();
    }
    std::string Dump() { return TestReadFile(frames_); }
    // Whether a frame under the game view (the root's child 2, its child 6) shows within ms.
    bool Shows(std::vector<unsigned> ids, int ms) {
        ids.insert(ids.begin(), {2u, 6u});
        return HostTestWaitFor(
            [&] {
                const std::string line = FrameLine(Dump(), ids);
                return !line.empty() && line.find(" hidden") == std::string::npos;
            },
            ms);
    }

    HostTestXServer server_;
    Display* d_ = nullptr;
    Window device_ = 0;
    pid_t pid_ = 0;
    std::unique_ptr<MainTestReaper> reaper_;
    std::string root_, frames_;
};

TEST_F(MainChat, OnADisplayEnterTypesALineThatReachesTheServiceAndComesBack) {
    if (!server_.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    d_ = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(nullptr, d_);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root_ = FreshRoot("chat");
    frames_ = root_ + "/Logs/Frames.txt";
    pid_ = Start(root_, {"-windowed"}, true, server_.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid_, 0);
    reaper_.reset(new MainTestReaper{pid_});
    device_ = MainTestAwaitDeviceWindow(d_, 1024, 768, 120000);
    ASSERT_NE(0u, device_) << TestReadFile(root_ + ".out");
    PlayIntoTown(d_, device_, root_, "chat", "game: map loaded, in game");
    if (HasFatalFailure()) return;
    // The town is up once the chat (child 12) shows and the picture rests.
    ASSERT_TRUE(Shows({12}, 30000)) << Dump();
    Settled(d_, device_, "chat-2-town");

    // Enter: the chat's message box (child 12's child 1) shows and takes the keys.
    PressKey(d_, device_, XK_Return);
    ASSERT_TRUE(Shows({12, 1}, 10000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TypeKeys(d_, device_, "hello town\n");
    ASSERT_TRUE(service_.WaitFor("game: chat 0x6A \"!hello town\"", 20000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The line comes back into the chat's log.
    EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find("hello town\"") != std::string::npos; }, 10000)) << Dump();
    Screenshot(d_, device_, "chat-3-echo");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "chat-3-echo";

    HostTestAskToClose(d_, device_);
    EXPECT_EQ(0, MainTestWait(pid_, 60)) << TestReadFile(root_ + ".out");
}

}  // namespace
