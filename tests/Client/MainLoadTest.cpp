// The loading screen in the running program, on a display, against the test service. On the
// way from the character selection into the town, and from the town over the world map to the
// second map, the screen shows the map's art over the whole screen (nothing of the screen
// before it shows through behind its texts); moving to another district of the town, an
// outpost, it shows the town rendered from above (neither black nor the frame last shown).
// Its strip's words stand once, where the frame dump places them, its progress bar shows its
// art, and once the world is entered the screen fades and leaves the dump.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace {

using Pixels = std::vector<unsigned>;
namespace svc = dmservice;

// The game screen (the root's child 2), its loading screen (0) and view (6), the view's world
// map (133) and district picker (76: its drop list 0 with its open box 0, its question 2 with
// the Yes button 6).
constexpr unsigned kLoadGame = 2, kLoadScreen = 0, kLoadView = 6, kLoadWorld = 133, kLoadDistricts = 76;

// Whether a pixel (0xRRGGBB) is within 12 of a colour (0xAARRGGBB) on every channel.
bool LoadNear(unsigned pixel, uint32_t colour) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(pixel >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > 12) return false;
    return true;
}

// The points of the middle of the screen (every second one of rows 200-450, between the
// header and the lower band) where `is` holds, and how many were looked at.
std::pair<long, long> LoadMiddle(const Pixels& p, const std::function<bool(size_t)>& is) {
    long n = 0, looked = 0;
    for (size_t y = 200; y < 450; y += 2)
        for (size_t x = 0; x < 1024; x += 2, looked++) n += is(y * 1024 + x);
    return {n, looked};
}

// The middle of the screen shows the art of the service's maps (its sky).
std::string LoadArtFaults(const Pixels& p) {
    const auto [art, looked] = LoadMiddle(p, [&](size_t i) { return LoadNear(p[i], svc::kLoadingArtColour); });
    if (art >= looked * 95 / 100) return "";
    return "the middle shows the art in " + std::to_string(art) + " of " + std::to_string(looked) + " points\n";
}

class MainLoading : public MainService {
protected:
    // What a picture of the loading screen shows wrong, given the frame dump of its moment (empty
    // when nothing): the middle as `middle` judges it, and words in the header band (rows 8-92
    // from the top, inside its rims) outside the places the dump gives the strip's frames: the
    // progress bar (2), the download state (4) and the files left (5).
    static std::string LoadingFaults(const Pixels& p, const std::string& dump,
                                     const std::function<std::string(const Pixels&)>& middle) {
        if (p.size() != 1024u * 768u) return "no picture\n";
        std::string faults = middle(p);
        std::vector<std::vector<float>> places;
        for (unsigned child : {2u, 4u, 5u}) {
            const std::string line = FrameLine(dump, {kLoadGame, kLoadScreen, child});
            if (Visible(line)) places.push_back(LineRect(line));
        }
        long stray = 0;
        for (int y = 8; y < 92; y++)
            for (int x = 0; x < 1024; x++) {
                const unsigned c = p[(size_t)y * 1024 + (size_t)x];
                if ((c >> 16 & 0xFF) < 0xB0 || (c >> 8 & 0xFF) < 0xB0 || (c & 0xFF) < 0xB0) continue;
                bool placed = false;
                for (const std::vector<float>& r : places)
                    placed = placed || (r.size() == 4 && x >= r[0] - 2 && x < r[0] + r[2] + 2 && 768 - y >= r[1] - 2 &&
                                        768 - y < r[1] + r[3] + 2);
                stray += !placed;
            }
        if (stray) faults += std::to_string(stray) + " light points in the header band outside the strip's frames\n";
        // The progress bar draws its art, filled (the experience fill, the art bar's second kind)
        // up to its share and in the fill's dark empty look beyond, not a plain block.
        const std::string bar = FrameLine(dump, {kLoadGame, kLoadScreen, 2});
        if (const std::vector<float> r = LineRect(bar); Visible(bar) && r.size() == 4) {
            const uint32_t fill = svc::kExperienceFillColour, empty = 0xFF000000u | (fill & 0xFCFCFCu) >> 2;
            long art = 0, looked = 0;
            for (int y = (int)(768 - r[1] - r[3]) + 2; y < (int)(768 - r[1]) - 2; y++)
                for (int x = (int)r[0] + 2; x < (int)(r[0] + r[2]) - 2; x++, looked++) {
                    if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
                    const unsigned c = p[(size_t)y * 1024 + (size_t)x];
                    art += LoadNear(c, fill) || LoadNear(c, empty);
                }
            if (art < looked * 6 / 10)
                faults += "the progress bar shows its art in " + std::to_string(art) + " of " + std::to_string(looked) +
                          " points\n";
        }
        return faults;
    }
    // The loading screen as it shows until the world is entered: pictures taken while the
    // frame dump says it is up (screen 7), each judged with the dump read right after it
    // (LoadingFaults), until one shows nothing wrong. The last picture is kept as `name`; the
    // faults of the last one judged are the answer (empty: one showed the screen right).
    std::string LookAtLoading(const std::string& name,
                              const std::function<std::string(const Pixels&)>& middle = LoadArtFaults) {
        std::string faults = "the loading screen never showed\n";
        Pixels last;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        bool seen = false;
        while (std::chrono::steady_clock::now() < until) {
            if (Dump().rfind("screen 7\n", 0) != 0) {
                if (seen) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            seen = true;
            Pixels p = Grab(d_, device_);
            const std::string dump = Dump();
            if (dump.rfind("screen 7\n", 0) != 0) break;
            last = p;
            faults = LoadingFaults(p, dump, middle);
            if (faults.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Keep(name, last);
        return faults;
    }
    // Once the world is entered (screen 8), the loading screen leaves the frame dump after its
    // fade, and the town shows where its art stood.
    void LoadingGone(const std::string& name) {
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 8\n", 0) == 0; }, 240000)) << Dump() << Why();
        EXPECT_TRUE(HostTestWaitFor(
            [&] {
                return FrameLine(Dump(), {kLoadGame, kLoadScreen}).empty();
            },
            30000))
            << "the loading screen stays after the world is entered\n"
            << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Pixels town = Screenshot(d_, device_, name);
        ASSERT_EQ(1024u * 768u, town.size());
        const auto [art, looked] =
            LoadMiddle(town, [&](size_t i) { return LoadNear(town[i], svc::kLoadingArtColour); });
        EXPECT_LT(art, looked / 20) << "the loading screen's art stays over the town";
    }
};

TEST_F(MainLoading, OnADisplayTheLoadingScreenCoversTheScreenBeforeItAndLeavesOnEntry) {
    if (!OnDisplay("loading", {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(svc::MapTables())})) return;
    LogInToSelection(d_, device_, root_, "loading");
    if (HasFatalFailure()) return;
    // From the selection: the selection's words and figure stand behind the screen unless its
    // art covers them.
    HostTestClick(d_, device_, 934, 728);
    EXPECT_EQ("", LookAtLoading("loading-2-from-selection")) << "from the selection";
    LoadingGone("loading-3-town");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(service_.WaitFor("game: maps 1 and 2 unlocked, the start's surroundings explored", 60000)) << Why();

    // Over the world map to the second map: the world map stands behind the screen unless its
    // art covers it.
    std::vector<float> second, travel;
    ASSERT_TRUE(KeyUntil(XK_m, [&] {
        return (second = FrameRect(Dump(), {kLoadGame, kLoadView, kLoadWorld, 8 + svc::kSecondMapId})).size() == 4;
    })) << Dump();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    HostTestClick(d_, device_, (int)std::lround(second[0] + second[2] / 2),
                  (int)std::lround(768 - (second[1] + second[3] / 2)));
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            travel = FrameRect(Dump(), {kLoadGame, kLoadView, kLoadWorld, 5, 2});
            return travel.size() == 4 && travel[2] > 0;
        },
        10000))
        << Dump();
    ClickRect(d_, device_, travel);
    ASSERT_TRUE(service_.WaitFor("auth: play (map 2)", 30000)) << Why();
    EXPECT_EQ("", LookAtLoading("loading-4-travel")) << "after the travel";
    LoadingGone("loading-5-second-map");

    QuitOnDisplay();
}

// The town an outpost: its district picker moves the player to its second district, the same
// outpost again, and the loading screen shows the town rendered from above, which is neither
// black nor the last frame of the town (kept just before the question is answered).
TEST_F(MainLoading, OnADisplayAnotherDistrictOfTheSameOutpostShowsItRenderedBehindTheLoadingScreen) {
    if (!OnDisplay("district", {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(svc::MapTables(2))})) return;
    LogInToSelection(d_, device_, root_, "district");
    if (HasFatalFailure()) return;
    HostTestClick(d_, device_, 934, 728);
    LoadingGone("district-2-town");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(service_.WaitFor("game: the player's health, energy and experience sent", 60000)) << Why();

    // The picker's list opens once the authentication server has counted the town's districts;
    // its third entry is the second district (after any district and the first).
    std::vector<float> box;
    const std::vector<unsigned> list = InView({kLoadDistricts, 0});
    for (int attempt = 0; attempt < 3 && box.size() != 4; attempt++) {
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, list, 30000)) << Dump();
        HostTestWaitFor([&] { return (box = FrameRect(Dump(), InView({kLoadDistricts, 0, 0}))).size() == 4; }, 10000);
    }
    ASSERT_EQ(4u, box.size()) << Dump() << Why();
    const std::string entries = FrameLine(Dump(), InView({kLoadDistricts, 0, 0}));
    EXPECT_NE(std::string::npos, entries.find("\"America (English): District 2\"")) << entries;
    const float pitch = (box[3] - 8) / 5;
    HostTestClick(d_, device_, (int)std::lround(box[0] + box[2] / 2),
                  (int)std::lround(768 - (box[1] + box[3]) + 4 + pitch * 2.5f));
    const std::vector<unsigned> yes = InView({kLoadDistricts, 2, 6});
    ASSERT_TRUE(HostTestWaitFor([&] { return Visible(FrameLine(Dump(), yes)); }, 15000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Pixels before = Screenshot(d_, device_, "district-3-question");
    ASSERT_EQ(1024u * 768u, before.size());
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, yes, 10000)) << Dump();
    ASSERT_TRUE(service_.WaitFor("auth: play (map 1)", 30000)) << Why();
    EXPECT_EQ("", LookAtLoading(
                      "district-4-loading",
                      [&](const Pixels& p) {
                          std::string faults;
                          const auto [dark, looked] = LoadMiddle(p, [&](size_t i) { return (p[i] & 0xF0F0F0) == 0; });
                          if (dark > looked / 20) faults += std::to_string(dark) + " black points in the middle\n";
                          const auto [same, n] =
                              LoadMiddle(p, [&](size_t i) { return LoadNear(p[i], 0xFF000000u | before[i]); });
                          if (same > n / 2)
                              faults += std::to_string(same) + " points of the middle as the last frame showed them\n";
                          const auto [art, m] =
                              LoadMiddle(p, [&](size_t i) { return LoadNear(p[i], svc::kLoadingArtColour); });
                          if (art > m / 20)
                              faults += "the map's art in " + std::to_string(art) + " points of the middle\n";
                          return faults;
                      }))
        << "in another district of the same outpost";
    LoadingGone("district-5-town");

    QuitOnDisplay();
}

}  // namespace
