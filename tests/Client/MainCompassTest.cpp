// The compass and the quest log in the running program, on a display, against the test
// service: in the town the compass stands at the right edge of the game view, its disc showing
// the service's ground under the face, the townsperson's dot and the quest star at their
// bearings; the quest log (the L key) lists the quest the service gives and shows its
// objectives and description; a click on the disc pings there and sends one point of stroke 7
// that the service journals.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

using Pixels = std::vector<unsigned>;

// Pixels of the picture inside the rectangle {x0, y0, x1, y1} (screen rows from the top).
long Count(const Pixels& p, int x0, int y0, int x1, int y1, bool (*what)(unsigned)) {
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(768, y1); y++)
        for (int x = std::max(0, x0); x < std::min(1024, x1); x++) n += what(p[(size_t)y * 1024 + (size_t)x]);
    return n;
}

bool Dark(unsigned c) { return std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) < 24; }

// Whether a pixel (0xRRGGBB) is within `tolerance` of a colour (0xAARRGGBB) on every channel.
bool Within(unsigned pixel, uint32_t colour, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(pixel >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > tolerance) return false;
    return true;
}
bool Ground(unsigned c) {
    return Within(c, dmservice::kCompassGroundColours[0], 12) || Within(c, dmservice::kCompassGroundColours[1], 12);
}
bool Rim(unsigned c) { return Within(c, dmservice::kCompassRimColour, 12); }
bool Star(unsigned c) { return Within(c, dmservice::kCompassStarColour, 24); }
bool Townsperson(unsigned c) { return Within(c, 0xFF00FF00u, 24); }

// The pixels of a kind between two distances from a point (rows from the top): their count and
// their mean place relative to the point.
struct Blob {
    long count = 0;
    float x = 0, y = 0;
};
Blob Find(const Pixels& p, float cx, float cy, float r0, float r1, bool (*what)(unsigned)) {
    Blob b;
    for (int y = std::max(0, (int)(cy - r1) - 1); y <= std::min(767, (int)(cy + r1) + 1); y++)
        for (int x = std::max(0, (int)(cx - r1) - 1); x <= std::min(1023, (int)(cx + r1) + 1); x++) {
            const float dx = (float)x + 0.5f - cx, dy = (float)y + 0.5f - cy, r = std::hypot(dx, dy);
            if (r < r0 || r >= r1 || !what(p[(size_t)y * 1024 + (size_t)x])) continue;
            b.count++, b.x += dx, b.y += dy;
        }
    if (b.count) b.x /= (float)b.count, b.y /= (float)b.count;
    return b;
}

TEST_F(MainService, OnADisplayTheCompassAndTheQuestLogShowTheTownsQuest) {
    if (!InTown("compass", "game: quest 1 given")) return;
    // A frame under the game view by the child ids on the way down from the view: its
    // rectangle {x, y, w, h} (y upwards from the bottom of the screen) and the rest of its line.
    auto viewFrame = [](const std::string& dump, const std::vector<unsigned>& path, std::vector<float>* rect,
                        std::string* rest) {
        MainDumpLine l;
        if (!MainParseDumpLine(ViewLine(dump, path), &l)) return false;
        *rect = {l.x, l.y, l.width, l.height};
        *rest = l.rest;
        return true;
    };

    // The compass at the right edge: 136 units wide, its disc the top 136 x 136 of it, drawn
    // over the world there.
    std::vector<float> compass;
    std::string rest;
    ASSERT_TRUE(HostTestWaitFor([&] { return viewFrame(TestReadFile(frames_), {13}, &compass, &rest); }, 10000))
        << TestReadFile(frames_) << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_EQ(std::string::npos, rest.find("hidden")) << rest;
    ASSERT_FLOAT_EQ(136, compass[2]);
    ASSERT_FLOAT_EQ(150, compass[3]);
    const float s = 136;
    // The disc's middle on the screen, rows from the top.
    const float cx = compass[0] + s / 2, cy = 768 - (compass[1] + compass[3] - s / 2);
    // The disc (radius 0.40625 of its square): the service's ground pattern under a face that
    // leaves it as it is, ringed by the face's rim. Its pictures and the dots come in their own
    // time (a loaded machine draws them late): the picture judged is the first that shows the
    // ground, the rim, the townsperson's dot and the quest star, or the last within the wait.
    const float rim = 0.40625f * s;
    const long groundLeast = (long)(3.14159f * ((rim - 8) * (rim - 8) - 30 * 30)) * 3 / 4,
               rimLeast = (long)(2 * 3.14159f * rim * 2);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Pixels town;
    HostTestWaitFor(
        [&] {
            town = Screenshot(d_, device_, "compass-2-town");
            return town.size() == 1024u * 768u && Find(town, cx, cy, 30, rim - 8, Ground).count > groundLeast &&
                   Find(town, cx, cy, rim - 5, rim - 1, Rim).count > rimLeast &&
                   Find(town, cx, cy, 0, 10, Townsperson).count >= 4 && Find(town, cx, cy, 8, 26, Star).count >= 8;
        },
        30000);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "compass-2-town";
    ASSERT_EQ(1024u * 768u, town.size());
    const int x0 = (int)compass[0], top = (int)(768 - compass[1] - compass[3]);
    EXPECT_LT(Count(town, x0 - 40, top, x0, top + 136, Dark), 40L * 136 / 10) << "nothing of it to its left";
    const long ground = Find(town, cx, cy, 30, rim - 8, Ground).count;
    EXPECT_GT(ground, groundLeast) << "the ground";
    EXPECT_GT(Find(town, cx, cy, rim - 5, rim - 1, Rim).count, rimLeast) << "the rim";
    // Inside the rim the turning rose's north mark: one small spot, not a ring.
    const long mark = Find(town, cx, cy, rim - 12, rim - 6, Rim).count;
    EXPECT_GE(mark, 6L) << "the rose's mark";
    EXPECT_LT(mark, 60L) << "the rose's mark";
    // Beside the player's own dot in the middle, the townsperson's dot (a non-player's colour)
    // and the quest star, each at its bearing from the player whichever way the compass has
    // turned: the townsperson (150, 300 from the player) lies 36.87 degrees anticlockwise of
    // the target (1200, 600), which lies 1341.6 world units away.
    const Blob dot = Find(town, cx, cy, 0, 10, Townsperson), star = Find(town, cx, cy, 8, 26, Star);
    ASSERT_GE(dot.count, 4L) << "the townsperson's dot";
    ASSERT_GE(star.count, 8L) << "the quest star";
    EXPECT_NEAR(std::hypot(star.x, star.y), 1341.6f * s / 11076.923f, 2.0f);
    float turn = (std::atan2(-dot.y, dot.x) - std::atan2(-star.y, star.x)) * 57.29578f;
    if (turn > 180) turn -= 360;
    if (turn <= -180) turn += 360;
    EXPECT_NEAR(36.87f, turn, 15.0f) << dot.x << "," << dot.y << " " << star.x << "," << star.y;

    // The quest log: the L key opens it (the view's child 57), listing the quest and showing its
    // details.
    PressKey(d_, device_, XK_l);
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return dump.find("\"Stand by the gate\"") != std::string::npos;
        },
        10000))
        << dump;
    std::vector<float> log;
    ASSERT_TRUE(viewFrame(dump, {57}, &log, &rest)) << dump;
    for (const char* text : {"\"Ward\"", "\"Reach the town\"", "\"Keep watch over the town gate.\""})
        EXPECT_NE(std::string::npos, dump.find(text)) << text << "\n" << dump;
    {
        const std::string window = "0/2/6/57";
        // The quest's place line (the quest view's child 2) names its place, and its map when
        // the map's row names one: never a pair of empty brackets.
        std::string place;
        HostTestWaitFor(
            [&] {
                place = MainFrameTree(dump = TestReadFile(frames_)).Text(window + "/6/0/0/2");
                return !place.empty();
            },
            10000);
        const MainFrameTree tree(dump);
        EXPECT_EQ(0u, place.rfind(dmservice::Narrow(dmservice::kTownQuestPlace), 0)) << place << "\n" << dump;
        EXPECT_EQ(std::string::npos, place.find("()")) << place;
        // The quest's name stands indented under its group's header (the group's child 0), as
        // the header's own name (its child 1).
        const MainFrameTree::Frame *entry = nullptr, *header = nullptr;
        for (const std::string& path : tree.order) {
            const MainFrameTree::Frame& f = tree.frames.at(path);
            if (path.rfind(window + "/3/", 0) != 0 || !f.shown) continue;
            if (f.text == "Ward") entry = &f;
            const size_t tail = path.size() - 4;
            if (!header && path.size() > 4 && path.compare(tail, 4, "/0/1") == 0 && f.width > 0) header = &f;
        }
        ASSERT_TRUE(entry && header) << dump;
        EXPECT_NEAR(header->x, entry->x, 1.5f) << "the quest's name is not indented as its group's\n" << dump;
        // The second heading (child 5) heads the details (child 6): right above them, at their
        // left edge.
        ASSERT_TRUE(tree.Shows(window + "/5") && tree.Shows(window + "/6")) << dump;
        const MainFrameTree::Frame &heading = tree.frames.at(window + "/5"), &details = tree.frames.at(window + "/6");
        EXPECT_GE(heading.y, details.y + details.height - 0.5f) << dump;
        EXPECT_LE(heading.y, details.y + details.height + 12) << dump;
        EXPECT_NEAR(heading.x, details.x, 1.5f) << dump;
    }
    Screenshot(d_, device_, "compass-3-quest-log");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "compass-3-quest-log";
    PressKey(d_, device_, XK_l);
    ASSERT_TRUE(HostTestWaitFor([&] { return !viewFrame(TestReadFile(frames_), {57}, &log, &rest); }, 10000));

    // A click in the middle of the disc: a ping there, and one point of stroke 7 for the
    // others, at the player's place (256, 512) whichever way the camera looks.
    const size_t heard = service_.Output().size();
    HostTestClick(d_, device_, (int)std::lround(cx), (int)std::lround(cy));
    ASSERT_TRUE(HostTestWaitFor(
        [&] { return service_.Output().find("service: game: stroke request 0x31", heard) != std::string::npos; },
        10000))
        << service_.Output().substr(heard);
    const std::string journal = service_.Output().substr(heard);
    int id = -1, count = 0, mx = 0, my = 0;
    const size_t at = journal.find("game: stroke request 0x31");
    ASSERT_EQ(4, sscanf(journal.c_str() + at, "game: stroke request 0x31 (stroke %d, %d point: %d,%d)", &id, &count,
                        &mx, &my))
        << journal;
    EXPECT_EQ(7, id);
    EXPECT_EQ(1, count);
    // Within 96 units of the clicked point, which the test knows to a pixel of the disc (one
    // pixel is 11076.923 / 136 world units).
    const float clickedX = 256, clickedY = 512;
    EXPECT_LE(std::hypot(mx * 96.0f - clickedX, my * 96.0f - clickedY), 96.0f + 11076.923f / s) << journal;
    Screenshot(d_, device_, "compass-4-ping");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "compass-4-ping";

    QuitOnDisplay();
}

}  // namespace
