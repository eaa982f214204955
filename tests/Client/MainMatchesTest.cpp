// The match windows in the running program, on a display, against the test service serving a
// tournament, two teams' score samples and an observable game: the tournament window the
// townsperson opens shows round 1's two opponents as a pair on its party view and asks the
// service for the round; on a map of type 4 the mission status shows the tournament's line,
// whose tournament button opens that party view, which asks again at every poll; the bound
// keys open the score chart with both teams' lines and the observer's game selection, whose
// observe button asks for the served game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

using Pixels = std::vector<unsigned>;

bool ViewChild(const std::string& dump, std::vector<unsigned> path, std::vector<float>* rect, bool shown = false);

class MainMatches : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--matches", "served"}; }

    std::string Frames() { return TestReadFile(frames_); }

    // Closes the tournament window the townsperson opened by its list page's close button
    // (the window's child 1, its child 0): clicked again only while the window stays, and
    // long apart, as a later click would land on the town behind it.
    bool CloseTownspersonsWindow() {
        std::vector<float> rect;
        return Retry(
            [&] {
                if (ViewChild(Frames(), {27, 1, 0}, &rect, true)) ClickRect(d_, device_, rect);
            },
            [&] { return !ViewChild(Frames(), {27}, &rect); }, 4, 10000);
    }

    // Does `act` until `done` holds within `ms` of it, at most `attempts` times: a loaded
    // machine may lose a click or a key press, or answer one only after seconds, so each
    // attempt waits long before the next.
    bool Retry(const std::function<void()>& act, const std::function<bool()>& done, int attempts, int ms) {
        for (int attempt = 0; attempt < attempts; attempt++) {
            act();
            if (HostTestWaitFor(done, ms)) return true;
        }
        return false;
    }
};

// A frame of the program's frame dump: its depth below the game view (1 for the view's
// children), child id, rectangle {x, y, w, h} (y upwards from the bottom of the screen), line
// and whether it is hidden (it or a frame above it not visible, or clipped away).
struct DumpFrame {
    int depth;
    unsigned id;
    std::vector<float> rect;
    std::string line;
    bool hidden;
};

// The frames under the game view (child 6 as large as the screen), in the dump's order.
std::vector<DumpFrame> ViewFrames(const std::string& dump) {
    std::vector<DumpFrame> out;
    std::istringstream lines(dump);
    std::string text;
    int viewDepth = -1;
    while (std::getline(lines, text)) {
        MainDumpLine l;
        if (!MainParseDumpLine(text, &l)) continue;
        if (viewDepth < 0) {
            if (l.id == 6 && l.width == 1024 && l.height == 768) viewDepth = l.depth;
            continue;
        }
        if (l.depth <= viewDepth) break;
        out.push_back(DumpFrame{l.depth - viewDepth, l.id, {l.x, l.y, l.width, l.height}, text, l.hidden});
    }
    return out;
}

// The rectangle of a frame under the game view by the child ids on the way down; with
// `shown`, only a frame that is not hidden.
bool ViewChild(const std::string& dump, std::vector<unsigned> path, std::vector<float>* rect, bool shown) {
    size_t matched = 0;
    for (const DumpFrame& f : ViewFrames(dump)) {
        if (f.depth != 1 + (int)matched || f.id != path[matched]) continue;
        if (++matched == path.size()) {
            if (shown && f.hidden) return false;
            *rect = f.rect;
            return true;
        }
    }
    return false;
}

// The dump's lines of the game view's child `child` and all below it, empty when it has none.
std::string ViewSubtree(const std::string& dump, unsigned child) {
    std::string out;
    bool inside = false;
    for (const DumpFrame& f : ViewFrames(dump)) {
        if (f.depth == 1) {
            if (inside) break;
            inside = f.id == child;
        }
        if (inside) out += f.line + "\n";
    }
    return out;
}

// The child ids of the mission status's entry in `slot` (the view's child 85, its child `slot`).
std::set<unsigned> StatusEntryParts(const std::string& dump, unsigned slot) {
    std::set<unsigned> out;
    bool inStatus = false, inEntry = false;
    for (const DumpFrame& f : ViewFrames(dump)) {
        if (f.depth == 1) inStatus = f.id == 85;
        if (!inStatus) continue;
        if (f.depth == 2) inEntry = f.id == slot;
        else if (f.depth == 3 && inEntry) out.insert(f.id);
    }
    return out;
}

// How many times `line` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) n++;
    return n;
}

// Clicks the middle of a frame given as {x, y, w, h} with y upwards.
// The pixels of a frame's rectangle {x, y, w, h} (y upwards) that pass `what`, as their
// screen points (rows from the top).
std::vector<std::pair<int, int>> PixelsIn(const Pixels& p, const std::vector<float>& r, bool (*what)(unsigned)) {
    std::vector<std::pair<int, int>> out;
    const int x0 = std::max(0, (int)std::ceil(r[0])), x1 = std::min(1024, (int)std::floor(r[0] + r[2]));
    const int y0 = std::max(0, (int)std::ceil(768 - (r[1] + r[3]))), y1 = std::min(768, (int)std::floor(768 - r[1]));
    if (p.size() != 1024u * 768u) return out;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (what(p[(size_t)y * 1024 + (size_t)x])) out.push_back({x, y});
    return out;
}

// Team 1's line is blue, team 2's red (each at alpha 192 over the graph's dark background).
bool Blue(unsigned p) { return (p & 0xFF) > 120 && (p >> 16 & 0xFF) < 70 && (p >> 8 & 0xFF) < 70; }
bool Red(unsigned p) { return (p >> 16 & 0xFF) > 120 && (p >> 8 & 0xFF) < 70 && (p & 0xFF) < 70; }

// Whether a pixel is within 40 of a colour (0xRRGGBB) in each channel.
bool Tinted(unsigned p, unsigned colour) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(p >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > 40) return false;
    return true;
}

// The mean screen row of the points whose x lies in [x0, x1); -1 when there are none.
double MeanRow(const std::vector<std::pair<int, int>>& points, int x0, int x1) {
    double sum = 0;
    int n = 0;
    for (const auto& pt : points)
        if (pt.first >= x0 && pt.first < x1) sum += pt.second, n++;
    return n ? sum / n : -1;
}

TEST_F(MainMatches, OnADisplayTheTournamentWindowShowsTheServedRound) {
    if (!InTown("matches", "game: tournament 1 and score samples sent")) return;

    // The tournament window (the view's child 27) opens on its list; its view button shows
    // the tournament's round 1, which the service is asked for.
    std::vector<float> button;
    ASSERT_TRUE(HostTestWaitFor([&] { return ViewChild(Frames(), {27, 1, 1}, &button); }, 20000)) << Frames();
    // The button takes a click once the list has chosen the tournament; a click before that,
    // or one a loaded machine loses, leaves the list page shown: clicked again while it shows.
    const std::string asked = "game: round request 0x9D (tournament 1, round 1)";
    ASSERT_TRUE(Retry(
        [&] {
            if (ViewChild(Frames(), {27, 1, 1}, &button, true)) ClickRect(d_, device_, button);
        },
        [&] { return service_.Output().find(asked) != std::string::npos; }, 4, 10000))
        << service_.Output() << Frames();
    // The round's two parties: a pair in category 1 (the running round) and, one by one, in
    // category 2; each row two units of the list's 32-unit rows.
    std::string dump;
    std::vector<float> round;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = Frames();
            return ViewChild(dump, {27, 0, 6, 0, 0, 0, 1, 1}, &round) && round[3] >= 64 && round[2] <= 640;
        },
        20000))
        << dump;
    Screenshot(d_, device_, "matches-2-tournament");
    EXPECT_EQ("", MainAwaitWords(frames_, 20000)) << "matches-2-tournament";
    // The round comes again at each poll, and the parties stay. The window asks again five
    // seconds after it took an answer in: two more requests mean a later answer was taken.
    const size_t answered = Occurrences(service_.Output(), asked);
    ASSERT_TRUE(HostTestWaitFor([&] { return Occurrences(service_.Output(), asked) >= answered + 2; }, 40000))
        << service_.Output();
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            dump = Frames();
            return ViewChild(dump, {27, 0, 6, 0, 0, 0, 1, 1}, &round, true) && round[3] >= 64 && round[2] >= 320;
        },
        20000))
        << dump;
    std::vector<float> close;
    ASSERT_TRUE(ViewChild(dump, {27, 0, 2}, &close)) << dump;
    ASSERT_TRUE(Retry(
        [&] {
            if (ViewChild(Frames(), {27, 0, 2}, &close)) ClickRect(d_, device_, close);
        },
        [&] { return !ViewChild(Frames(), {27}, &close); }, 3, 10000))
        << Frames();

    QuitOnDisplay();
}

// The score chart (row 41, the view's child 59) on its key: the history graph draws team 1's
// rising line and team 2's falling one in their colours, crossing where the samples do; the
// key closes it again. The observer's game selection (row 26, child 44) on its key asks for
// the running games, lists the served one with its teams, and its observe button asks to
// watch that game.
TEST_F(MainMatches, OnADisplayTheBoundKeysOpenTheScoreChartAndTheGameSelection) {
    if (!InTown("keys", "game: tournament 1 and score samples sent")) return;
    // The tournament window the townsperson opens goes first, so that nothing covers the others.
    std::vector<float> rect;
    ASSERT_TRUE(HostTestWaitFor([&] { return ViewChild(Frames(), {27, 1, 0}, &rect); }, 20000)) << Frames();
    ASSERT_TRUE(CloseTownspersonsWindow()) << Frames();

    // The chart: the drop list, the graph and the scroll bar. A key the view has not taken
    // yet is lost, and one more while the chart opens would close it: a loaded machine may
    // take seconds to answer a key, so the key is pressed again only long after.
    std::vector<float> graph, list, bar;
    ASSERT_TRUE(KeyUntil(
        XK_c,
        [&] {
            const std::string dump = Frames();
            return ViewChild(dump, {59, 0}, &graph) && ViewChild(dump, {59, 1}, &list) &&
                   ViewChild(dump, {59, 2}, &bar) && graph[2] >= 200 && graph[3] >= 100;
        },
        3, 15000))
        << Frames() << TestReadFile(root_ + "/Logs/Duskmere.log");
    // 40 samples 32/15 units apart from the graph's left edge; in plot mode 2 team 1 runs from
    // 6 to 71 and team 2 from 76 to 11 of 255, crossing at the 22nd sample.
    Pixels chart;
    std::vector<std::pair<int, int>> blue, red;
    const bool drawn = HostTestWaitFor(
        [&] {
            chart = Screenshot(d_, device_, "matches-3-chart");
            blue = PixelsIn(chart, graph, Blue), red = PixelsIn(chart, graph, Red);
            return blue.size() > 150 && red.size() > 150;
        },
        20000);
    ASSERT_TRUE(drawn) << blue.size() << " blue and " << red.size() << " red pixels in the graph";
    EXPECT_EQ("", MainAwaitWords(frames_, 20000)) << "matches-3-chart";
    // The time axis's labels are light and stand 7 units tall, each design row of their digits
    // one pixel (shrunk, they were 4-pixel smudges).
    std::set<int> labelRows;
    for (const auto& pt : PixelsIn(chart, graph, [](unsigned p) { return Tinted(p, 0xB8EAFF); }))
        labelRows.insert(pt.second);
    EXPECT_GE(labelRows.size(), 7u) << "rows of the axis labels' light colour";
    const int left = (int)std::ceil(graph[0]);
    const int span = (int)std::lround(40 * 32.0 / 15);
    for (const auto& pt : blue) EXPECT_LT(pt.first, left + span + 4) << "blue beyond the last sample";
    // Rows count down: early on team 2 (red) is above team 1 (blue), at the end below it.
    EXPECT_LT(MeanRow(red, left, left + 20), MeanRow(blue, left, left + 20));
    EXPECT_GT(MeanRow(red, left + span - 20, left + span), MeanRow(blue, left + span - 20, left + span));
    EXPECT_LT(MeanRow(blue, left + span - 20, left + span), MeanRow(blue, left, left + 20)) << "team 1 rises";
    ASSERT_TRUE(KeyUntil(
        XK_c, [&] { return !ViewChild(Frames(), {59}, &rect); }, 3, 15000))
        << Frames();

    // The game selection asks for the running games and lists the served one; its card
    // names the two teams in their colours.
    ASSERT_TRUE(KeyUntil(
        XK_o, [&] { return ViewChild(Frames(), {44}, &rect); }, 3, 15000))
        << Frames();
    ASSERT_TRUE(service_.WaitFor("game: observable games requested 0x96", 20000)) << service_.Output();
    std::vector<float> observe, team1, team2;
    std::string subtree;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string dump = Frames();
            subtree = ViewSubtree(dump, 44);
            return ViewChild(dump, {44, 4}, &observe) && ViewChild(dump, {44, 1, 1, 0}, &team1) &&
                   ViewChild(dump, {44, 1, 1, 1}, &team2) && subtree.find("Wardens") != std::string::npos &&
                   subtree.find("Gatekeepers") != std::string::npos;
        },
        20000))
        << subtree;
    std::vector<std::pair<int, int>> blueText, redText;
    const bool named = HostTestWaitFor(
        [&] {
            const Pixels now = Screenshot(d_, device_, "matches-4-selection");
            blueText = PixelsIn(now, team1, [](unsigned p) { return Tinted(p, 0x99CCFF); });
            redText = PixelsIn(now, team2, [](unsigned p) { return Tinted(p, 0xFF9999); });
            return blueText.size() >= 10 && redText.size() >= 10;
        },
        20000);
    EXPECT_TRUE(named) << blueText.size() << " pixels of team 1's colour, " << redText.size() << " of team 2's";
    // The card says how long the game runs as a clock.
    EXPECT_TRUE(HostTestWaitFor(
        [&] { return (subtree = ViewSubtree(Frames(), 44)).find("\"Running for 12:00\"") != std::string::npos; },
        10000))
        << subtree;
    // The card's texts: "versus" between the teams' names, and the map's picture as tall as the
    // tabards below them (not a 4-unit strip that its name hangs out of).
    std::vector<float> versus, picture;
    const std::string card = Frames();
    ASSERT_TRUE(ViewChild(card, {44, 1, 1, 0}, &team1) && ViewChild(card, {44, 1, 1, 1}, &team2) &&
                ViewChild(card, {44, 1, 1, 2}, &versus) && ViewChild(card, {44, 1, 1, 7}, &picture))
        << ViewSubtree(card, 44);
    const float middle = versus[0] + versus[2] / 2;
    EXPECT_LT(team1[0] + team1[2], middle) << ViewSubtree(card, 44);
    EXPECT_GT(team2[0], middle) << ViewSubtree(card, 44);
    EXPECT_GE(picture[3], 32) << ViewSubtree(card, 44);
    EXPECT_EQ("", MainAwaitWords(frames_, 20000)) << "matches-4-selection";
    // The first game is selected: observing asks for it (clicked again only when a loaded
    // machine lost the click).
    const std::string watch = "game: observe request 0x94 (game " + std::to_string(dmservice::kMatchGameId) + ")";
    ASSERT_TRUE(Retry([&] { ClickRect(d_, device_, observe); },
                      [&] { return service_.Output().find(watch) != std::string::npos; }, 3, 15000))
        << service_.Output();

    QuitOnDisplay();
}

// On a map of type 4 the mission status (the view's child 85) holds the registered
// tournament's line in its slot 2, with the tournament button (the entry's child 2) alone and
// the countdown to the tournament's next event. Once the window the townsperson opened is
// closed, the button opens the tournament window on the tournament's party view, round 1's two
// opponents as one pair, and the window asks the service for the round at each poll, five
// seconds apart.
TEST_F(MainMatches, OnADisplayTheMissionStatusButtonOpensTheTournamentsPartyView) {
    dmservice::Options served;
    served.matches = true;
    if (!InTown("status", "game: tournament 1 and score samples sent",
                {TablesEnv(dmservice::ServiceTables(served)), "DUSKMERE_TEST_FRAMES=texts"}))
        return;

    std::vector<float> rect;
    ASSERT_TRUE(HostTestWaitFor([&] { return ViewChild(Frames(), {27, 1, 0}, &rect); }, 20000)) << Frames();
    std::vector<float> button, time;
    std::string status;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string dump = Frames();
            status = ViewSubtree(dump, 85);
            return ViewChild(dump, {85, 2, 2}, &button) && ViewChild(dump, {85, 2, 3}, &time);
        },
        20000))
        << Frames();
    EXPECT_EQ((std::set<unsigned>{2, 3, 4}), StatusEntryParts(Frames(), 2)) << status;
    // The window the townsperson opened goes first.
    ASSERT_TRUE(CloseTownspersonsWindow()) << Frames();
    const Pixels shown = Screenshot(d_, device_, "matches-5-status");
    // The countdown ("04:58") reads as five characters apart, not one run of ink: the columns
    // of its light pixels make five runs.
    ASSERT_TRUE(ViewChild(Frames(), {85, 2, 3}, &time)) << Frames();
    std::set<int> inked;
    for (const auto& pt : PixelsIn(shown, time, [](unsigned p) {
             return (p & 0xFF) > 150 && std::min({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}) > 140;
         }))
        inked.insert(pt.first);
    int runs = 0;
    for (int x : inked) runs += inked.count(x - 1) ? 0 : 1;
    EXPECT_EQ(5, runs) << inked.size() << " columns of the countdown's ink";
    EXPECT_EQ("", MainAwaitWords(frames_, 20000)) << "matches-5-status";

    const std::string asked = "game: round request 0x9D (tournament 1, round 1)";
    const size_t before = Occurrences(service_.Output(), asked);
    std::string dump;
    std::vector<float> round;
    // Clicked again only while no tournament window is open: a loaded machine may lose the
    // click, or open the window and wait seconds for the round.
    ASSERT_TRUE(Retry(
        [&] {
            const std::string now = Frames();
            if (!ViewChild(now, {27}, &round) && ViewChild(now, {85, 2, 2}, &button)) ClickRect(d_, device_, button);
        },
        [&] {
            dump = Frames();
            return ViewChild(dump, {27, 0, 6, 0, 0, 0, 1, 1}, &round);
        },
        4, 10000))
        << dump;
    // Round 1's parties: one pair of two 32-unit rows in category 1.
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = Frames();
            return ViewChild(dump, {27, 0, 6, 0, 0, 0, 1, 1}, &round) && round[3] >= 64;
        },
        20000))
        << dump;
    Screenshot(d_, device_, "matches-6-party-view");
    EXPECT_EQ("", MainAwaitWords(frames_, 20000)) << "matches-6-party-view";
    // The party view polls: two more requests within two polls (five seconds apart, and a
    // loaded machine's seconds more).
    EXPECT_TRUE(HostTestWaitFor([&] { return Occurrences(service_.Output(), asked) >= before + 2; }, 30000))
        << service_.Output();

    QuitOnDisplay();
}

}  // namespace
