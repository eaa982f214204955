// How a player ends the program. F10's question answered Yes leaves to the login screen, not the
// program; from there a player in a window ends it by the window's close box, one in full
// screen by the root frame's exit button ("BtnExit", which shows in full screen only), and
// anybody by SIGTERM: each ends it with status 0.
#include "Client/MainServiceFixture.h"

namespace {

class MainQuit : public MainService {
protected:
    enum : unsigned { kQuestion = 1, kExitButton = 3 };

    // The child ids under the root frame of the first shown frame under `parent` whose line
    // quotes `text`.
    static std::vector<unsigned> ShownWithText(const std::string& dump, const std::vector<unsigned>& parent,
                                               const std::string& text) {
        const MainFrameTree tree(dump);
        std::string prefix = "0";  // the root frame's own id
        for (unsigned id : parent) prefix += "/" + std::to_string(id);
        for (const std::string& path : tree.order) {
            const MainFrameTree::Frame& f = tree.frames.at(path);
            if (path.rfind(prefix + "/", 0) != 0 || !f.shown) continue;
            if (std::find(f.quoted.begin(), f.quoted.end(), text) == f.quoted.end()) continue;
            std::vector<unsigned> ids;
            std::istringstream parts(path);
            for (std::string part; std::getline(parts, part, '/');) ids.push_back((unsigned)std::stoul(part));
            ids.erase(ids.begin());
            return ids;
        }
        return {};
    }
};

TEST_F(MainQuit, AfterF10sYesTheLoginScreenEndsByTheModesOwnWayWithStatus0) {
    enum How { kByCloseBox, kByExitButton, kBySigterm };
    const struct Case {
        const char* name;
        bool windowed;
        How how;
    } cases[] = {{"window-close-box", true, kByCloseBox},
                 {"full-screen-exit-button", false, kByExitButton},
                 {"window-sigterm", true, kBySigterm}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> args = c.windowed ? std::vector<std::string>{"-windowed"}
                                                         : std::vector<std::string>{};
        if (!OnDisplay(c.name, {"DUSKMERE_TEST_FRAMES=texts"}, args)) return;
        LogInToSelection(d_, device_, root_, c.name);
        if (HasFatalFailure()) return;
        // The caption buttons stand in full screen only (once the root has laid itself out for
        // the mode): in a window the close box is the way.
        const auto exitShown = [&] { return Visible(FrameLine(Dump(), {kExitButton})); };
        if (c.windowed) EXPECT_FALSE(exitShown()) << Dump();
        else EXPECT_TRUE(HostTestWaitFor(exitShown, 30000)) << Dump();

        // F10's question, answered Yes: the login screen, with its dialog.
        ASSERT_TRUE(KeyUntil(XK_F10, [&] { return Visible(FrameLine(Dump(), {kQuestion})); })) << Dump();
        std::vector<unsigned> yes;
        ASSERT_TRUE(HostTestWaitFor([&] { return !(yes = ShownWithText(Dump(), {kQuestion}, "Yes")).empty(); }, 10000))
            << Dump();
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, yes)) << Dump();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 1\n", 0) == 0; }, 60000)) << Dump() << Why();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().find("\n        11 ") != std::string::npos; }, 60000))
            << Dump();
        Settled(d_, device_, std::string(c.name) + "-2-login");

        switch (c.how) {
        case kByCloseBox: HostTestAskToClose(d_, device_); break;
        case kByExitButton:
            ASSERT_TRUE(HostTestWaitFor(exitShown, 30000)) << Dump();
            ASSERT_TRUE(ClickFrame(d_, device_, frames_, {kExitButton})) << Dump();
            break;
        case kBySigterm: kill(pid_, SIGTERM); break;
        }
        EXPECT_EQ(0, MainTestWait(pid_, 60)) << TestReadFile(root_ + ".out") << Why();
        pid_ = 0;
        for (const std::string& report : kEveryReport)
            EXPECT_EQ(std::string::npos, TestReadFile(root_ + ".out").find(report)) << TestReadFile(root_ + ".out");
    }
}

}  // namespace
