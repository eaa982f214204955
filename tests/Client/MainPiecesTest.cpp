// The game view's developer keys and the guild's alliance page in the running program, on a
// display, against the test service in developer mode serving the player's guild and its
// alliance: Ctrl+Shift+T sends the character to the ground under the mouse (the service hears
// request 0x4E), Ctrl+Shift+F11 tests for a prop under the mouse and Ctrl+Shift+F7 applies a
// post-processing preset; G opens the guild window, whose alliance page lists the leading guild,
// the allies and the invited guild in their categories, each guild with its date and, from the
// level that shows one, its cape.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

// The line of a frame under the game view (a child 6 as large as the screen) by the child ids
// on the way down; empty when there is none.
std::string PiecesViewLine(const std::string& dump, std::vector<unsigned> path) {
    std::istringstream lines(dump);
    std::string line;
    int viewDepth = -1;
    size_t matched = 0;
    while (std::getline(lines, line)) {
        MainDumpLine l;
        if (!MainParseDumpLine(line, &l)) continue;
        if (viewDepth >= 0 && l.depth <= viewDepth) viewDepth = -1;
        if (viewDepth < 0) {
            if (l.id == 6 && l.width == 1024 && l.height == 768) viewDepth = l.depth, matched = 0;
            continue;
        }
        if (l.depth != viewDepth + 1 + (int)matched || l.id != path[matched]) continue;
        if (++matched == path.size()) return line;
    }
    return "";
}

std::vector<float> PiecesRect(const std::string& line) {
    MainDumpLine l;
    if (!MainParseDumpLine(line, &l)) return {};
    return {l.x, l.y, l.width, l.height};
}

bool PiecesShown(const std::string& line) { return !line.empty() && line.find(" hidden") == std::string::npos; }

const unsigned kPiecesGuildWindow = 32, kPiecesAllianceTab = ~3u;  // the pages control's tab of page 3

class MainPieces : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--guild", "served", "--developer", "on"}; }
    // A key pressed and let go with Ctrl and Shift held: the developer keys' modifiers.
    static void DeveloperKey(Display* d, Window w, KeySym sym) {
        SendKey(d, w, XK_Control_L, KeyPress);
        SendKey(d, w, XK_Shift_L, KeyPress);
        PressKey(d, w, sym);
        SendKey(d, w, XK_Shift_L, KeyRelease);
        SendKey(d, w, XK_Control_L, KeyRelease);
    }
    // The pointer moved to a screen point with no button held.
    static void PointAt(Display* d, Window w, int x, int y) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = w;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.same_screen = True;
        XSendEvent(d, w, False, PointerMotionMask, &e);
        XFlush(d);
    }
};

TEST_F(MainPieces, OnADisplayTheDeveloperKeysActAndTheAlliancePageListsItsCategories) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("pieces");
    const std::string frames = root + "/Logs/Frames.txt", log = root + "/Logs/Duskmere.log";
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    PlayIntoTown(d, device, root, "pieces", "game: attributes, titles and guild sent");
    if (HasFatalFailure()) return;
    ASSERT_NE(std::string::npos, service_.Output().find("game: developer mode sent")) << service_.Output();

    // The walk to the cursor: the mouse over the ground before the character, then Ctrl+Shift+T
    // (again after a while: a loaded machine may take the first press before the view is up).
    bool walked = false;
    for (int attempt = 0; attempt < 6 && !walked; attempt++) {
        PointAt(d, device, 512, 540);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DeveloperKey(d, device, XK_t);
        walked = service_.WaitFor("game: developer walk 0x4E", 10000);
    }
    ASSERT_TRUE(walked) << service_.Output() << TestReadFile(log);
    // The prop test answers in the log, whatever stands under the mouse; the preset key is taken.
    DeveloperKey(d, device, XK_F11);
    EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(log).find("ntersection") != std::string::npos; }, 20000))
        << TestReadFile(log);
    DeveloperKey(d, device, XK_F7);
    Settled(d, device, "pieces-2-developer");

    // G opens the guild window; its alliance tab shows the alliance page.
    bool open = false;
    for (int attempt = 0; attempt < 4 && !open; attempt++) {
        PressKey(d, device, XK_g);
        open =
            HostTestWaitFor([&] { return !PiecesViewLine(TestReadFile(frames), {kPiecesGuildWindow}).empty(); }, 15000);
    }
    ASSERT_TRUE(open) << TestReadFile(frames);
    std::string dump;
    std::vector<float> tab;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return (tab = PiecesRect(
                        PiecesViewLine(TestReadFile(frames), {kPiecesGuildWindow, 0, 3, kPiecesAllianceTab})))
                       .size() == 4;
        },
        20000))
        << TestReadFile(frames);
    // The alliance's categories: under the pages (3), the alliance page (3), its list (0), its
    // scrolling view (0) and the view's clip and content (0, 0).
    auto category = [&](unsigned c) { return PiecesViewLine(dump, {kPiecesGuildWindow, 0, 3, 3, 0, 0, 0, 0, c}); };
    auto row = [&](unsigned c, unsigned guild, unsigned child) {
        return PiecesViewLine(dump, {kPiecesGuildWindow, 0, 3, 3, 0, 0, 0, 0, c, 2, guild, child});
    };
    auto lastClick = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            if (PiecesShown(category(1)) && PiecesShown(row(2, dmservice::kGuildAllyIds[0], 4))) return true;
            if (std::chrono::steady_clock::now() - lastClick > std::chrono::seconds(4)) {
                HostTestClick(d, device, (int)std::lround(tab[0] + tab[2] / 2),
                              (int)std::lround(768 - (tab[1] + tab[3] / 2)));
                lastClick = std::chrono::steady_clock::now();
            }
            return false;
        },
        60000))
        << dump;
    // The leading guild, the allies and the invited guild, top to bottom.
    std::vector<float> previous;
    for (unsigned c : {3u, 2u, 1u}) {
        const std::vector<float> r = PiecesRect(category(c));
        ASSERT_FALSE(r.empty()) << c << "\n" << dump;
        if (!previous.empty()) EXPECT_LT(r[1], previous[1]) << "category " << c << " follows below";
        previous = r;
    }
    // Each guild with its date; a cape from level 20 (Silver Oaks, 30; Grey Fens, 24), none
    // below (Ember Watch, 12).
    EXPECT_NE(std::string::npos, dump.find("\"Allied since ")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Invited on ")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Silver Oaks [OAK]\"")) << dump;
    EXPECT_TRUE(PiecesShown(row(2, dmservice::kGuildAllyIds[0], 1))) << dump;
    EXPECT_FALSE(PiecesShown(row(2, dmservice::kGuildAllyIds[1], 1))) << dump;
    EXPECT_TRUE(PiecesShown(row(1, dmservice::kGuildAllyIds[2], 1))) << dump;
    Settled(d, device, "pieces-3-alliance");
    EXPECT_EQ("", MainAwaitWords(frames)) << "pieces-3-alliance";

    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    const std::string out = TestReadFile(root + ".out"), all = TestReadFile(log);
    EXPECT_EQ(std::string::npos, out.find("LeakSanitizer")) << out;
    // Every window and child the program made had its procedure but the two the interface
    // does not register yet (the trade button and the district picker); the keys pressed are
    // built.
    for (size_t at = all.find("has no procedure installed"); at != std::string::npos;
         at = all.find("has no procedure installed", at + 1)) {
        const std::string line = all.substr(all.rfind('\n', at) + 1, at - all.rfind('\n', at));
        EXPECT_TRUE(line.find("BtnTrade") != std::string::npos || line.find("District") != std::string::npos)
            << line;
    }
    for (const char* piece : {"walking to the cursor", "the prop test", "post-processing presets"})
        EXPECT_EQ(std::string::npos, all.find(piece)) << piece;
    XCloseDisplay(d);
}

}  // namespace
