// The display's commanders and timed items in the running program, on a display, against the
// test service that gives the player a hero in the party and has the townsperson speak, then
// sends a hint and a line for the blurb box: the speech balloon and the hint show one after
// the other, the speech echoed in the chat; H opens the hero's commander and a behaviour press
// reaches the service; the player's bars show their numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainHud : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--hud", "served"}; }

    // Waits until the frame dump satisfies `ready`; the last dump read is kept in dump_.
    bool WaitForDump(const std::function<bool(const std::string&)>& ready, int ms) {
        return HostTestWaitFor(
            [&] {
                dump_ = TestReadFile(frames_);
                return ready(dump_);
            },
            ms);
    }

    // A frame under the game view (child 6 of the interface, the root's child 2).
    static std::vector<float> Under(const std::string& dump, std::vector<unsigned> path) {
        path.insert(path.begin(), {2u, 6u});
        return FrameRect(dump, path);
    }
    // The lines of the direct children of a frame under the game view that are shown.
    static std::vector<std::string> ShownChildren(const std::string& dump, std::vector<unsigned> path) {
        path.insert(path.begin(), {2u, 6u});
        const std::string parent = FrameLine(dump, path);
        std::vector<std::string> out;
        if (parent.empty() || parent.find(" hidden") != std::string::npos) return out;
        std::istringstream lines(dump);
        std::string line;
        bool in = false;
        const size_t depth = parent.find_first_not_of(' ');
        while (std::getline(lines, line)) {
            if (!in) {
                in = line == parent;
                continue;
            }
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            if (indent <= depth) break;
            if (indent == depth + 2 && line.find(" hidden") == std::string::npos) out.push_back(line);
        }
        return out;
    }
    std::string dump_;
};

TEST_F(MainHud, OnADisplayTheSpeechAndTheHintShowOneAfterTheOther) {
    if (!InTown("hud", "game: hero 1, speech, a hint and a blurb line sent")) return;

    // The townsperson's speech shows first in the balloon queue of route 1 (child 92), while
    // the hint waits in its queue (child 95).
    ASSERT_TRUE(WaitForDump([](const std::string& d) { return !ShownChildren(d, {92}).empty(); }, 30000)) << dump_;
    EXPECT_TRUE(ShownChildren(dump_, {95}).empty()) << dump_;
    EXPECT_NE(std::string::npos, dump_.find("\"Fair winds\"")) << dump_;
    Screenshot(d_, device_, "hud-2-speech");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "hud-2-speech";

    // Once the balloon has been read, the hint shows; the balloon fades out while the hint
    // stays for its 3.5 s.
    ASSERT_TRUE(WaitForDump([](const std::string& d) { return !ShownChildren(d, {95}).empty(); }, 30000)) << dump_;
    EXPECT_NE(std::string::npos, dump_.find("\"Look\"")) << dump_;
    ASSERT_TRUE(WaitForDump([](const std::string& d) { return ShownChildren(d, {92}).empty(); }, 3000)) << dump_;
    EXPECT_FALSE(ShownChildren(dump_, {95}).empty()) << dump_;
    // The speech stays in the chat's log as a line of a named speaker (text 1643).
    EXPECT_NE(std::string::npos, dump_.find(": Fair winds\"")) << dump_;
    Screenshot(d_, device_, "hud-3-hint");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "hud-3-hint";
    QuitOnDisplay();
}

// The player's bars under the skill bar: health and energy show their numbers and the level's
// progress its label, drawn over the bars where a player reads them (light letters in the bar's
// left half, where the regeneration arrows never go), and the numbers are the player's: the
// label follows the maximum that came after the bar was first drawn. Each stands whole on the
// screen in its frame, the lowest too. Each fills its share of its width and shows its empty
// look beyond: health and energy are full, the experience is 1400 of the first level's 2000.
TEST_F(MainHud, OnADisplayTheBarsShowTheirNumbers) {
    if (!InTown("bars", "game: the player's health, energy and experience sent")) return;
    const struct {
        unsigned child;
        std::string label;
        unsigned fill;
        float share;
    } bars[] = {{109, std::to_string(dmservice::kPlayerHealth), dmservice::kHealthFillColour, 1.0f},
                {108, std::to_string(dmservice::kPlayerEnergy), dmservice::kEnergyFillColour, 1.0f},
                {79, "Level " + std::to_string(dmservice::kPlayerLevel), dmservice::kExperienceFillColour,
                 dmservice::kPlayerExperience / 2000.0f}};
    // Each bar's control (the status strip's child 3 or 4, the panel's child 1) and what it draws.
    auto drawn = [](const std::string& dump, unsigned child) {
        const std::string line = FrameLine(dump, {2, 6, child, child == 109 ? 3u : child == 108 ? 4u : 1u});
        const std::vector<std::string> quoted = MainFrameTree::Quoted(line);
        return quoted.empty() ? std::string() : quoted.back();
    };
    ASSERT_TRUE(WaitForDump(
        [&](const std::string& d) {
            for (const auto& b : bars)
                if (drawn(d, b.child) != b.label) return false;
            return true;
        },
        30000))
        << FrameLine(dump_, {2, 6, 109, 3}) << "\n"
        << FrameLine(dump_, {2, 6, 108, 4}) << "\n"
        << FrameLine(dump_, {2, 6, 79, 1});
    // The picture once the bars have faded in and hold still. The fills are pictures that come
    // in on their own, after the bars' frames: the settled picture is taken again until each
    // bar's fill reaches its share of the width, or the wait ends.
    const auto fillEnd = [](const std::vector<unsigned>& p, const std::vector<float>& r, unsigned fill) {
        int end = (int)r[0];
        // A bar laid out partly off the screen counts only its pixels on it.
        for (int y = std::max(0, (int)(768 - r[1] - r[3])); y < std::min(768, (int)(768 - r[1])); y++)
            for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++) {
                bool near = true;
                for (int shift : {0, 8, 16})
                    near &= std::abs((int)(p[(size_t)y * 1024 + (size_t)x] >> shift & 255) -
                                     (int)(fill >> shift & 255)) <= 12;
                if (near) end = std::max(end, x + 1);
            }
        return end;
    };
    std::vector<unsigned> pixels;
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "hud-5-bars");
            if (pixels.size() != 1024u * 768u) return false;
            for (const auto& b : bars) {
                const std::vector<float> r = Under(dump_, {b.child});
                if (r.size() != 4 ||
                    std::abs(fillEnd(pixels, r, b.fill) - (int)(r[0] + r[2] * b.share)) > 4 + r[2] / 50)
                    return false;
            }
            return true;
        },
        20000);
    ASSERT_EQ(1024u * 768u, pixels.size());
    for (const auto& b : bars) {
        const std::vector<float> r = Under(dump_, {b.child});
        ASSERT_EQ(4u, r.size()) << b.child;
        int light = 0;
        for (int y = std::max(0, (int)(768 - r[1] - r[3])); y < std::min(768, (int)(768 - r[1])); y++)
            for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2] / 2)); x++) {
                const unsigned p = pixels[(size_t)y * 1024 + (size_t)x];
                light += (p >> 16 & 255) >= 200 && (p >> 8 & 255) >= 200 && (p & 255) >= 200;
            }
        EXPECT_GE(light, 8) << "the bar " << b.child << " shows \"" << b.label << "\" on the screen\n"
                            << FrameLine(dump_, {2, 6, b.child});
        // Each bar stands whole on the screen in its frame, whose rim runs along it above and
        // below: the two rows under the bar show the colour of the row over it, across the bar.
        const int top = (int)(768 - r[1] - r[3]), bottom = (int)(768 - r[1]);
        ASSERT_GT(top, 0) << b.child;
        const int middle = (int)(r[0] + r[2] / 2);
        ASSERT_TRUE(middle >= 0 && middle < 1024) << b.child;
        const unsigned rim = pixels[(size_t)(top - 1) * 1024 + (size_t)middle];
        int under = 0;
        for (int y = bottom; y < bottom + 2 && y < 768; y++)
            for (int x = std::max(0, (int)r[0] + 8); x < std::min(1024, (int)(r[0] + r[2]) - 8); x++)
                under += pixels[(size_t)y * 1024 + (size_t)x] == rim;
        EXPECT_GE(under, 2 * ((int)r[2] - 16) * 9 / 10)
            << "the bar " << b.child << "'s frame under it, rim " << std::hex << rim << std::dec << "\n"
            << FrameLine(dump_, {2, 6, b.child});
        // The fill's colour (within 12 in each channel, as the screen renders it) reaches its share
        // of the width and no further; beyond it the empty look is darker than the fill.
        int end = (int)r[0];
        long fillLight = 0, restLight = 0, fillCount = 0, restCount = 0;
        auto lightness = [](unsigned p) { return (long)(p >> 16 & 255) + (p >> 8 & 255) + (p & 255); };
        auto filled = [&](unsigned p) {
            for (int shift : {0, 8, 16})
                if (std::abs((int)(p >> shift & 255) - (int)(b.fill >> shift & 255)) > 12) return false;
            return true;
        };
        for (int y = top; y < bottom; y++)
            for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++)
                if (filled(pixels[(size_t)y * 1024 + (size_t)x])) end = std::max(end, x + 1);
        const int expected = (int)(r[0] + r[2] * b.share);
        EXPECT_NEAR(end, expected, 4 + r[2] / 50)
            << "the bar " << b.child << " fills " << (end - r[0]) / r[2] << " of its width\n"
            << FrameLine(dump_, {2, 6, b.child});
        for (int y = top; y < bottom; y++)
            for (int x = (int)r[0] + 2; x < (int)(r[0] + r[2]) - 2; x++) {
                const unsigned p = pixels[(size_t)y * 1024 + (size_t)x];
                if (x < expected - 6) fillLight += lightness(p), fillCount++;
                if (x > expected + 6) restLight += lightness(p), restCount++;
            }
        if (restCount > 0)
            EXPECT_LT(restLight / restCount * 2, fillLight / std::max(1L, fillCount))
                << "the bar " << b.child << " beyond its fill shows its empty look\n"
                << FrameLine(dump_, {2, 6, b.child});
    }
    QuitOnDisplay();
}

TEST_F(MainHud, OnADisplayTheHerosCommanderOrdersTheHero) {
    if (!InTown("commander", "game: hero 1, speech, a hint and a blurb line sent")) return;

    // H opens the first hero's commander (row 0, the view's child 18). A press before the view
    // takes keys is lost; one while the commander is open closes it.
    // An earlier press that a busy program took late closes the commander again: it must still
    // be open a while later.
    std::vector<float> behaviour;
    auto commander = [&] {
        return WaitForDump(
            [&](const std::string& d) {
                behaviour = Under(d, {18, 1});
                return !behaviour.empty() && behaviour[2] > 0 && Visible(FrameLine(d, {2, 6, 18})) &&
                       Visible(FrameLine(d, {2, 6, 18, 1}));
            },
            0);
    };
    ASSERT_TRUE(KeyUntil(XK_h, commander, 10, 10000, 3000)) << dump_ << TestReadFile(root_ + ".out");
    Screenshot(d_, device_, "hud-4-commander");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "hud-4-commander";
    // The commander's title and the hero's row in the party window (the view's child 89) name
    // the hero as its record does.
    const std::string hero = dmservice::Narrow(dmservice::kHudHeroName);
    EXPECT_TRUE(WaitForDump(
        [&](const std::string& d) {
            return FrameLine(d, {2, 6, 18}).find(hero) != std::string::npos &&
                   MainFrameTree(d).TextsUnder("0/2/6/89").find(hero + "\n") != std::string::npos;
        },
        10000))
        << FrameLine(dump_, {2, 6, 18}) << "\n"
        << MainFrameTree(dump_).TextsUnder("0/2/6/89");
    // Its second behaviour button orders the hero, where it stands once the window's words
    // have laid it out.
    if (const std::vector<float> now = Under(TestReadFile(frames_), {18, 1}); !now.empty() && now[2] > 0)
        behaviour = now;
    ClickRect(d_, device_, behaviour);
    ASSERT_TRUE(service_.WaitFor(
        "game: hero behaviour 0x17 (agent " + std::to_string(dmservice::kHudHeroAgent) + ", behaviour 1)", 20000))
        << service_.Output();
    QuitOnDisplay();
}

}  // namespace
