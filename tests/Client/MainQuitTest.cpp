// How a player ends the program. F10's question answered Yes leaves to the login screen, not the
// program; from there a player in a window ends it by the window's close box, one in full
// screen by the root frame's exit button ("BtnExit", which shows in full screen only), and
// anybody by SIGTERM: each ends it with status 0. In full screen the caption buttons (exit,
// restore, minimise) are drawn where they stand, on the pre-game screens and in the town, under
// the pointer or not, and the town's display keeps clear of them.
#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainQuit : public MainService {
protected:
    enum : unsigned { kQuestion = 1, kExitButton = 3 };

    // The caption buttons (the root's children 3, 4 and 5) each drawn in the picture: the face of
    // an unpressed one and its sign cover a share of its place each; a line per button that is not.
    std::string CaptionFaults(const std::vector<unsigned>& p) {
        std::string out;
        const std::string dump = Dump();
        for (unsigned child : {3u, 4u, 5u}) {
            const std::vector<float> r = FrameRect(dump, {child});
            if (r.size() != 4 || p.size() != 1024u * 768u) {
                out += "caption button " + std::to_string(child) + ": no place or picture\n";
                continue;
            }
            long face = 0, sign = 0;
            for (int y = (int)(768 - r[1] - r[3]); y < (int)(768 - r[1]); y++)
                for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
                    if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
                    const unsigned c = p[(size_t)y * 1024 + (size_t)x];
                    auto near = [&](uint32_t colour) {
                        for (int shift : {0, 8, 16})
                            if (std::abs((int)(c >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > 12) return false;
                        return true;
                    };
                    face += near(dmservice::kCaptionFaceColours[0]);
                    sign += near(dmservice::kCaptionSignColour);
                }
            const long area = (long)(r[2] * r[3]);
            if (face < area / 4 || sign < area / 20)
                out += "caption button " + std::to_string(child) + ": face " + std::to_string(face) + ", sign " +
                       std::to_string(sign) + " of " + std::to_string(area) + "\n" + FrameLine(dump, {child}) + "\n";
        }
        return out;
    }

    // The child ids under the root frame of the first shown frame under `parent` whose line
    // quotes `text`.
    static std::vector<unsigned> ShownWithText(const std::string& dump, const std::vector<unsigned>& parent,
                                               const std::string& text) {
        return MainFrameTree(dump).ShownUnderWith(parent, [&](const std::string& q) { return q == text; });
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
        const std::vector<std::string> args =
            c.windowed ? std::vector<std::string>{"-windowed"} : std::vector<std::string>{};
        if (!OnDisplay(c.name, {"DUSKMERE_TEST_FRAMES=texts"}, args)) return;
        LogInToSelection(d_, device_, root_, c.name);
        if (HasFatalFailure()) return;
        // The caption buttons stand in full screen only (once the root has laid itself out for
        // the mode): in a window the close box is the way.
        const auto exitShown = [&] { return Visible(FrameLine(Dump(), {kExitButton})); };
        if (c.windowed) EXPECT_FALSE(exitShown()) << Dump();
        else EXPECT_TRUE(HostTestWaitFor(exitShown, 30000)) << Dump();
        // The buttons' faces and signs are pictures that come in on their own, after the
        // buttons' frames: a picture is taken again until they show, or the wait ends.
        if (!c.windowed) {
            std::vector<unsigned> selection;
            HostTestWaitFor(
                [&] {
                    selection = Settled(d_, device_, std::string(c.name) + "-1-caption");
                    return CaptionFaults(selection).empty();
                },
                20000);
            EXPECT_EQ("", CaptionFaults(selection)) << "the selection";
        }

        // F10's question, answered Yes: the login screen, with its dialog.
        ASSERT_TRUE(KeyUntil(XK_F10, [&] { return Visible(FrameLine(Dump(), {kQuestion})); })) << Dump();
        std::vector<unsigned> yes;
        ASSERT_TRUE(HostTestWaitFor([&] { return !(yes = ShownWithText(Dump(), {kQuestion}, "Yes")).empty(); }, 10000))
            << Dump();
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, yes)) << Dump();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 1\n", 0) == 0; }, 60000)) << Dump() << Why();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().find("\n        11 ") != std::string::npos; }, 60000))
            << Dump();
        std::vector<unsigned> login = Settled(d_, device_, std::string(c.name) + "-2-login");
        if (!c.windowed) {
            HostTestWaitFor(
                [&] {
                    if (CaptionFaults(login).empty()) return true;
                    login = Settled(d_, device_, std::string(c.name) + "-2-login");
                    return false;
                },
                20000);
            EXPECT_EQ("", CaptionFaults(login)) << "the login screen";
            // Under the pointer the exit button stays drawn.
            const std::vector<float> exit = FrameRect(Dump(), {kExitButton});
            if (exit.size() == 4) {
                Motion(d_, device_, Middle(exit), false);
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                std::vector<unsigned> hover;
                HostTestWaitFor(
                    [&] {
                        hover = Screenshot(d_, device_, std::string(c.name) + "-3-hover");
                        return CaptionFaults(hover).empty();
                    },
                    20000);
                EXPECT_EQ("", CaptionFaults(hover)) << "the login screen, the pointer on the exit button";
            }
        }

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

// In full screen in the town the caption buttons are drawn over the world, and none of the
// display's frames (the game view's children: the district picker in the top right corner among
// them) stands under them.
TEST_F(MainQuit, InFullScreenTheTownShowsTheCaptionButtonsClearOfItsDisplay) {
    if (!OnDisplay("caption-town", {"DUSKMERE_TEST_FRAMES=texts"}, {})) return;
    PlayIntoTown(d_, device_, root_, "caption-town", "game: map loaded, in game");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return Visible(FrameLine(Dump(), {2, 6, 76}));
        },
        30000))
        << "the district picker\n"
        << Dump();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The buttons' pictures come in on their own: a picture is taken again until they show.
    std::vector<unsigned> town;
    HostTestWaitFor(
        [&] {
            town = Screenshot(d_, device_, "caption-town-2");
            return CaptionFaults(town).empty();
        },
        20000);
    EXPECT_EQ("", CaptionFaults(town)) << "the town";
    const std::string dump = Dump();
    const MainFrameTree tree(dump);
    for (unsigned button : {3u, 4u, 5u}) {
        const std::vector<float> b = FrameRect(dump, {button});
        ASSERT_EQ(4u, b.size()) << dump;
        for (const std::string& path : tree.order) {
            // The view's own children (0/2/6/n), shown, with a place.
            if (path.rfind("0/2/6/", 0) != 0 || path.find('/', 6) != std::string::npos) continue;
            const MainFrameTree::Frame& f = tree.frames.at(path);
            if (!f.shown) continue;
            const std::vector<float> r = FrameRect(dump, {2, 6, (unsigned)std::stoul(path.substr(6))});
            if (r.size() != 4 || r[2] <= 0 || r[3] <= 0 || (r[2] >= 1024 && r[3] >= 768)) continue;
            const float w = std::min(r[0] + r[2], b[0] + b[2]) - std::max(r[0], b[0]);
            const float h = std::min(r[1] + r[3], b[1] + b[3]) - std::max(r[1], b[1]);
            EXPECT_FALSE(w > 0 && h > 0) << "under caption button " << button << ": "
                                         << FrameLine(dump, {2, 6, (unsigned)std::stoul(path.substr(6))});
        }
    }
    QuitOnDisplay();
}

}  // namespace
