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
};

TEST_F(MainPieces, OnADisplayTheDeveloperKeysActAndTheAlliancePageListsItsCategories) {
    if (!InTown("pieces", "game: attributes, titles and guild sent")) return;
    const std::string log = root_ + "/Logs/Duskmere.log";
    ASSERT_NE(std::string::npos, service_.Output().find("game: developer mode sent")) << service_.Output();

    // The town is district 1 of its region: the district picker shows it at the top of the
    // display; the trade button waits, hidden, for another player to trade with. The lines of
    // the frames under a frame's line:
    auto under = [](const std::string& dump, const std::string& line) {
        std::string lines;
        if (line.empty()) return lines;
        std::istringstream in(dump.substr(dump.find(line)));
        const size_t depth = line.find_first_not_of(' ');
        for (std::string l; std::getline(in, l) && (lines.empty() || l.find_first_not_of(' ') > depth);)
            lines += l + "\n";
        return lines;
    };
    std::string town, picker;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            town = TestReadFile(frames_);
            picker = under(town, ViewLine(town, {76}));
            return Visible(ViewLine(town, {76})) && picker.find("District 1") != std::string::npos;
        },
        20000))
        << picker;
    const std::vector<float> place = LineRect(ViewLine(town, {76}));
    ASSERT_EQ(4u, place.size());
    EXPECT_GT(place[1], 768.0f / 2) << "in the upper half";
    EXPECT_FALSE(ViewLine(town, {112}).empty()) << town;
    EXPECT_FALSE(Visible(ViewLine(town, {112})));

    // The walk to the cursor: the mouse over the ground before the character, then Ctrl+Shift+T
    // (again after a while: a loaded machine may take the first press before the view is up).
    bool walked = false;
    for (int attempt = 0; attempt < 6 && !walked; attempt++) {
        Motion(d_, device_, {512, 540}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DeveloperKey(d_, device_, XK_t);
        walked = service_.WaitFor("game: developer walk 0x4E", 10000);
    }
    ASSERT_TRUE(walked) << service_.Output() << TestReadFile(log);
    // The prop test answers in the log, whatever stands under the mouse; the preset key is taken.
    DeveloperKey(d_, device_, XK_F11);
    EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(log).find("ntersection") != std::string::npos; }, 20000))
        << TestReadFile(log);
    DeveloperKey(d_, device_, XK_F7);
    Settled(d_, device_, "pieces-2-developer");

    // G opens the guild window; its alliance tab shows the alliance page.
    ASSERT_TRUE(KeyUntil(
        XK_g, [&] { return !ViewLine(TestReadFile(frames_), {kPiecesGuildWindow}).empty(); }, 4, 15000))
        << TestReadFile(frames_);
    std::string dump;
    std::vector<float> tab;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return (tab = LineRect(ViewLine(TestReadFile(frames_), {kPiecesGuildWindow, 0, 3, kPiecesAllianceTab})))
                       .size() == 4;
        },
        20000))
        << TestReadFile(frames_);
    // The alliance's categories: under the pages (3), the alliance page (3), its list (0), its
    // scrolling view (0) and the view's clip and content (0, 0).
    auto category = [&](unsigned c) { return ViewLine(dump, {kPiecesGuildWindow, 0, 3, 3, 0, 0, 0, 0, c}); };
    auto row = [&](unsigned c, unsigned guild, unsigned child) {
        return ViewLine(dump, {kPiecesGuildWindow, 0, 3, 3, 0, 0, 0, 0, c, 2, guild, child});
    };
    // The tab moves while the window's other tabs get their words: clicked where it is now.
    ASSERT_TRUE(ClickUntil(
        [&] { return LineRect(ViewLine(TestReadFile(frames_), {kPiecesGuildWindow, 0, 3, kPiecesAllianceTab})); },
        [&] {
            dump = TestReadFile(frames_);
            return Visible(category(1)) && Visible(row(2, dmservice::kGuildAllyIds[0], 4));
        },
        60000))
        << dump;
    // The leading guild, the allies and the invited guild, top to bottom.
    std::vector<float> previous;
    for (unsigned c : {3u, 2u, 1u}) {
        const std::vector<float> r = LineRect(category(c));
        ASSERT_FALSE(r.empty()) << c << "\n" << dump;
        if (!previous.empty()) EXPECT_LT(r[1], previous[1]) << "category " << c << " follows below";
        previous = r;
    }
    // Each guild with its date; a cape from level 20 (Silver Oaks, 30; Grey Fens, 24), none
    // below (Ember Watch, 12).
    EXPECT_NE(std::string::npos, dump.find("\"Allied since ")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Invited on ")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Silver Oaks [OAK]\"")) << dump;
    EXPECT_TRUE(Visible(row(2, dmservice::kGuildAllyIds[0], 1))) << dump;
    EXPECT_FALSE(Visible(row(2, dmservice::kGuildAllyIds[1], 1))) << dump;
    EXPECT_TRUE(Visible(row(1, dmservice::kGuildAllyIds[2], 1))) << dump;
    Settled(d_, device_, "pieces-3-alliance");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "pieces-3-alliance";

    QuitOnDisplay();
    const std::string all = TestReadFile(log);
    // Every window and child the program made had its procedure; the keys pressed are built.
    EXPECT_EQ(std::string::npos, all.find("has no procedure installed")) << all;
    for (const char* piece : {"walking to the cursor", "the prop test", "post-processing presets"})
        EXPECT_EQ(std::string::npos, all.find(piece)) << piece;
}

}  // namespace
