// The stylist and the dye window in the running program, on a display, against the test
// service serving the looks: the server's stylist event opens the stylist, whose sex box is a
// change of the second unlock's price that, confirmed, reaches the service as request 0x5B with
// the sex flipped; a dye used on leggings in the inventory opens the dye window, whose Apply
// reaches the service as request 0x70, the leggings first, then the dye.
#include <gtest/gtest.h>

#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

// The pointer moved, no button held, in steps from one point to another (rows from the top).
void LooksMoveTo(Display* d, Window w, std::pair<int, int> from, std::pair<int, int> to) {
    for (int step = 1; step <= 8; step++) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = w;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.x = from.first + (to.first - from.first) * step / 8;
        e.xmotion.y = from.second + (to.second - from.second) * step / 8;
        e.xmotion.same_screen = True;
        XSendEvent(d, w, False, PointerMotionMask, &e);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::pair<int, int> LooksMiddle(const std::vector<float>& r) {
    return {(int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2))};
}

class MainLooks : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--looks", "served"}; }
    // The line of a frame under the game view (the screen's child 6 as large as the screen) by
    // the child ids on the way down from the view; empty when the dump has none.
    static std::string ViewLine(const std::string& dump, const std::vector<unsigned>& path) {
        std::istringstream lines(dump);
        std::string line;
        int viewDepth = -1;
        size_t matched = 0;
        while (std::getline(lines, line)) {
            MainDumpLine l;
            if (!MainParseDumpLine(line, &l)) continue;
            if (viewDepth < 0) {
                if (l.id == 6 && l.width == 1024 && l.height == 768) viewDepth = l.depth, matched = 0;
                continue;
            }
            if (l.depth <= viewDepth) return "";
            if (l.depth != viewDepth + 1 + (int)matched || l.id != path[matched]) continue;
            if (++matched == path.size()) return line;
        }
        return "";
    }
    static bool Shown(const std::string& dump, const std::vector<unsigned>& path) {
        const std::string line = ViewLine(dump, path);
        return !line.empty() && line.find(" hidden") == std::string::npos;
    }
    // The text a frame's line ends with, quoted (empty when none).
    static std::string TextOf(const std::string& dump, const std::vector<unsigned>& path) {
        const std::string line = ViewLine(dump, path);
        const size_t quote = line.find('"');
        return quote == std::string::npos ? "" : line.substr(quote);
    }
    // Waits until the frame under the game view is shown and has a size; its rectangle.
    bool Await(const std::string& frames, const std::vector<unsigned>& path, std::vector<float>* rect, int ms = 20000) {
        return HostTestWaitFor(
            [&] {
                const std::string dump = TestReadFile(frames);
                return ViewRect(dump, path, rect) && (*rect)[2] > 0 && Shown(dump, path);
            },
            ms);
    }
};

enum : unsigned {
    kLooksStylist = 33,
    kLooksStylistApply = 0,
    kLooksStylistInfo = 10,
    kLooksStylistCost = 11,
    kLooksStylistSex = 12,
    kLooksStylistBox = 19,
    kLooksBoxYes = 6,
    kLooksDyeWindow = 29,
    kLooksDyeApply = 0,
    kLooksDyeWarning = 8,
    kLooksInventory = 35,
    kLooksStrip = 6,
};

TEST_F(MainLooks, OnADisplayTheStylistChangesTheSexAndTheDyeWindowDyesLeggings) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("looks");
    const std::string frames = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    PlayIntoTown(d, device, root, "looks", "game: dye, armour, unlocks and the stylist sent");
    if (HasFatalFailure()) return;

    // The server's stylist event opens the stylist (the view's child 33): nothing changed yet,
    // so no price is shown; the info text counts the changes left.
    std::vector<float> sex, apply, yes;
    ASSERT_TRUE(Await(frames, {kLooksStylist, kLooksStylistSex}, &sex))
        << TestReadFile(frames) << TestReadFile(root + "/Logs/Duskmere.log");
    std::string dump = TestReadFile(frames);
    EXPECT_FALSE(Shown(dump, {kLooksStylist, kLooksStylistCost})) << dump;
    EXPECT_NE(std::string::npos, TextOf(dump, {kLooksStylist, kLooksStylistInfo}).find("Style changes left: ")) << dump;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Settled(d, device, "looks-2-stylist");
    EXPECT_EQ("", MainAwaitWords(frames)) << "looks-2-stylist";

    // The sex box: a change, at the sex change's price.
    ClickRect(d, device, sex);
    ASSERT_TRUE(Await(frames, {kLooksStylist, kLooksStylistCost}, &apply)) << TestReadFile(frames);
    dump = TestReadFile(frames);
    EXPECT_NE(std::string::npos, TextOf(dump, {kLooksStylist, kLooksStylistCost}).find("uses a sex change")) << dump;
    // Apply asks first (the message box, child 19); its Yes sends the change.
    ASSERT_TRUE(ViewRect(dump, {kLooksStylist, kLooksStylistApply}, &apply)) << dump;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d, device, apply);
    ASSERT_TRUE(Await(frames, {kLooksStylist, kLooksStylistBox, kLooksBoxYes}, &yes)) << TestReadFile(frames);
    Settled(d, device, "looks-3-confirm");
    EXPECT_EQ("", MainAwaitWords(frames)) << "looks-3-confirm";
    ClickRect(d, device, yes);
    const std::string change = "service: game: appearance change 0x5B (word 0x";
    ASSERT_TRUE(HostTestWaitFor([&] { return service_.Output().find(change) != std::string::npos; }, 20000))
        << service_.Output();
    const std::string out = service_.Output();
    const unsigned word = (unsigned)strtoul(out.c_str() + out.find(change) + change.size(), nullptr, 16);
    EXPECT_EQ(dmservice::kLooksAppearance ^ 1u, word) << "the same look of the other sex";
    ASSERT_TRUE(HostTestWaitFor([&] { return !ViewRect(TestReadFile(frames), {kLooksStylist}, &apply); }, 10000))
        << "the stylist closes\n"
        << TestReadFile(frames);

    // The inventory (I): bag 0 opened from the strip shows the dye and the leggings.
    PressKey(d, device, XK_i);
    std::vector<float> strip;
    ASSERT_TRUE(Await(frames, {kLooksInventory, kLooksStrip, 0}, &strip)) << TestReadFile(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d, device, strip);
    std::vector<float> dye, leggings;
    ASSERT_TRUE(Await(frames, {kLooksInventory, 0, dmservice::kLooksDyePosition + 2}, &dye)) << TestReadFile(frames);
    ASSERT_TRUE(Await(frames, {kLooksInventory, 0, dmservice::kLooksArmourPosition + 2}, &leggings))
        << TestReadFile(frames);
    // A double click uses the dye; a click on the leggings dyes them: the dye window opens with
    // the dye in its first slot and nothing to warn about.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ClickRect(d, device, dye);
    ClickRect(d, device, dye);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    LooksMoveTo(d, device, LooksMiddle(dye), LooksMiddle(leggings));
    ClickRect(d, device, leggings);
    std::vector<float> dyeApply;
    ASSERT_TRUE(Await(frames, {kLooksDyeWindow, kLooksDyeApply}, &dyeApply))
        << TestReadFile(frames) << service_.Output() << TestReadFile(root + "/Logs/Duskmere.log");
    dump = TestReadFile(frames);
    for (unsigned slot = 2; slot <= 6; slot++) {
        std::vector<float> r;
        EXPECT_TRUE(ViewRect(dump, {kLooksDyeWindow, slot}, &r) && r[2] > 0) << "slot or preview " << slot << "\n"
                                                                             << dump;
    }
    EXPECT_EQ("\"\"", TextOf(dump, {kLooksDyeWindow, kLooksDyeWarning})) << dump;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Settled(d, device, "looks-4-dye");
    EXPECT_EQ("", MainAwaitWords(frames)) << "looks-4-dye";
    ClickRect(d, device, dyeApply);
    ASSERT_TRUE(service_.WaitFor("game: dye request 0x70 (item " + std::to_string(dmservice::kLooksArmour) + ", dyes " +
                                     std::to_string(dmservice::kLooksDye) + ")",
                                 20000))
        << service_.Output();
    ASSERT_TRUE(HostTestWaitFor([&] { return !ViewRect(TestReadFile(frames), {kLooksDyeWindow}, &dyeApply); }, 10000))
        << "the dye window closes\n"
        << TestReadFile(frames);
    Screenshot(d, device, "looks-5-done");
    EXPECT_EQ("", MainAwaitWords(frames)) << "looks-5-done";

    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer")) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
