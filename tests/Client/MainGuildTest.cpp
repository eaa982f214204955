// The attributes and guild windows in the running program, on a display, against the test
// service serving the player's attributes, titles and guild: N opens the attributes window on
// its factions page, G the guild window with the roster's categories and counts, and a message
// of the day edited on its status page reaches the service as request 0xC5.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

// The line of a frame under the game view (a child 6 as large as the screen) by the child ids on
// the way down; empty when there is none.
std::string GuildViewLine(const std::string& dump, std::vector<unsigned> path) {
    std::istringstream lines(dump);
    std::string line;
    int viewDepth = -1;
    size_t matched = 0;
    while (std::getline(lines, line)) {
        MainDumpLine l;
        if (!MainParseDumpLine(line, &l)) continue;
        // Another frame of that shape may come first (a screen's child): a subtree left without
        // the path lets the next candidate be looked at.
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

std::vector<float> GuildRect(const std::string& line) {
    MainDumpLine l;
    if (!MainParseDumpLine(line, &l)) return {};
    return {l.x, l.y, l.width, l.height};
}

bool GuildVisible(const std::string& line) { return !line.empty() && line.find(" hidden") == std::string::npos; }

// Clicks the middle of a frame given as {x, y, w, h} with y upwards.
void GuildClickAt(Display* d, Window w, const std::vector<float>& r) {
    HostTestClick(d, w, (int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2)));
}

class MainGuild : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--guild", "served"}; }
    // Presses the key of a window's command until the window is there (a press that came
    // before the view took keys is lost; a second one while it is open would close it).
    static bool OpenWindow(Display* d, Window w, KeySym key, const std::string& frames, unsigned child) {
        // A loaded machine may take seconds to answer a press: one more too soon would close the
        // window the first one opens.
        for (int attempt = 0; attempt < 4; attempt++) {
            PressKey(d, w, key);
            if (!HostTestWaitFor([&] { return !GuildViewLine(TestReadFile(frames), {child}).empty(); }, 15000))
                continue;
            // An earlier press that a busy program took late closes the window again: it must
            // still be open a while later.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            if (!GuildViewLine(TestReadFile(frames), {child}).empty()) return true;
        }
        return false;
    }
};

const unsigned kAttributesWindow = 26, kGuildWindow = 32;
const unsigned kGuildStatusTab = ~1u;  // the pages control's tab of page 1

TEST_F(MainGuild, OnADisplayTheAttributesAndGuildWindowsShowTheServedCharacterAndGuild) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("guild");
    const std::string frames = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    PlayIntoTown(d, device, root, "guild", "game: attributes, titles and guild sent");
    if (HasFatalFailure()) return;

    std::string dump;
    // G (command 186): the guild window's roster shows the categories of ranks 5, 4 and 3 and,
    // for its leader, the invited and guest ones, each header with its text.
    ASSERT_TRUE(OpenWindow(d, device, XK_g, frames, kGuildWindow))
        << TestReadFile(frames) << TestReadFile(root + "/Logs/Duskmere.log");
    // The roster's categories: under the pages (3), the roster page (0), its member list (0)
    // and its scrolling view (0, 0, 0).
    auto category = [&](unsigned rank) { return GuildViewLine(dump, {kGuildWindow, 0, 3, 0, 0, 0, 0, 0, rank}); };
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            return !category(3).empty() && dump.find("\"Wanderer\"") != std::string::npos;
        },
        20000))
        << dump;
    std::vector<float> previous;
    for (unsigned rank : {5u, 4u, 3u, 1u, 2u}) {
        const std::vector<float> r = GuildRect(category(rank));
        ASSERT_FALSE(r.empty()) << rank << "\n" << dump;
        if (!previous.empty()) EXPECT_LT(r[1], previous[1]) << "rank " << rank << " follows below";
        previous = r;
    }
    // The member seen two days ago shows how long ago (text 1635); the leader's invited and
    // guest categories carry their status lines.
    EXPECT_NE(std::string::npos, dump.find("\"Wanderer\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"2 days\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Leader\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Officer\"")) << dump;
    Screenshot(d, device, "guild-2-roster");
    EXPECT_EQ("", MainAwaitWords(frames)) << "guild-2-roster";
    dump = TestReadFile(frames);  // the tabs where the window's words have laid them out

    // The status page: Edit, then Submit; the service receives request 0xC5 with the message.
    const std::vector<float> tab = GuildRect(GuildViewLine(dump, {kGuildWindow, 0, 3, kGuildStatusTab}));
    ASSERT_FALSE(tab.empty()) << dump;
    GuildClickAt(d, device, tab);
    std::vector<float> edit;
    // A click that a busy machine lets the window miss (it may still be laying itself out) is
    // made again every few seconds; picking the tab again changes nothing.
    auto lastClick = std::chrono::steady_clock::now();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            const std::string line = GuildViewLine(dump, {kGuildWindow, 0, 3, 1, 0, 3});
            edit = GuildRect(line);
            if (GuildVisible(line)) return true;
            if (std::chrono::steady_clock::now() - lastClick > std::chrono::seconds(4)) {
                GuildClickAt(d, device, tab);
                lastClick = std::chrono::steady_clock::now();
            }
            return false;
        },
        60000))
        << dump;
    GuildClickAt(d, device, edit);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return GuildVisible(GuildViewLine(TestReadFile(frames), {kGuildWindow, 0, 3, 1, 0, 5}));
        },
        10000));
    // What is typed goes into the line, never to the view's key commands: G (the guild window)
    // and N (the attributes) among the letters leave both windows as they were.
    TypeKeys(d, device, "guards up at dusk");
    const std::vector<float> line = GuildRect(GuildViewLine(TestReadFile(frames), {kGuildWindow, 0, 3, 1, 0, 2}));
    ASSERT_FALSE(line.empty());
    GuildClickAt(d, device, {line[0] + line[2] - 20, line[1], 20, line[3]});
    PressKey(d, device, XK_End);
    TypeKeys(d, device, " gun\n");  // Enter submits
    ASSERT_TRUE(service_.WaitFor("game: message of the day 0xC5 \"guards up at dusk gun\"", 20000))
        << service_.Output() << TestReadFile(frames);
    dump = TestReadFile(frames);
    EXPECT_FALSE(GuildViewLine(dump, {kGuildWindow}).empty()) << dump;
    EXPECT_TRUE(GuildViewLine(dump, {kAttributesWindow}).empty()) << dump;
    Settled(d, device, "guild-3-status");
    EXPECT_EQ("", MainAwaitWords(frames)) << "guild-3-status";
    // G again closes the window.
    PressKey(d, device, XK_g);
    ASSERT_TRUE(HostTestWaitFor([&] { return GuildViewLine(TestReadFile(frames), {kGuildWindow}).empty(); }, 10000))
        << TestReadFile(frames);

    // N (command 138): the attributes window opens on its factions page (page 1 shown, the
    // summary page 0 hidden).
    ASSERT_TRUE(OpenWindow(d, device, XK_n, frames, kAttributesWindow)) << TestReadFile(frames);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            return GuildVisible(GuildViewLine(dump, {kAttributesWindow, 2, 1}));
        },
        20000))
        << dump;
    EXPECT_FALSE(GuildVisible(GuildViewLine(dump, {kAttributesWindow, 2, 0}))) << dump;
    EXPECT_FALSE(GuildVisible(GuildViewLine(dump, {kAttributesWindow, 2, 2}))) << dump;
    Screenshot(d, device, "guild-4-attributes");
    EXPECT_EQ("", MainAwaitWords(frames)) << "guild-4-attributes";
    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer")) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
