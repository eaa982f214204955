// The loading screen in the running program, on a display, against the test service: on the
// way from the character selection into the town, and from the town over the world map to the
// second map, the screen shows the map's art over the whole screen (nothing of the screen
// before it shows through behind its texts), its strip's words stand once, where the frame
// dump places them, and once the world is entered the screen fades and leaves the dump.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/ServiceMaps.h"

namespace {

using Pixels = std::vector<unsigned>;
namespace svc = dmservice;

// The game screen (the root's child 2), its loading screen (0) and view (6), the view's world
// map (133).
constexpr unsigned kLoadGame = 2, kLoadScreen = 0, kLoadView = 6, kLoadWorld = 133;

// Whether a pixel (0xRRGGBB) is within 12 of a colour (0xAARRGGBB) on every channel.
bool LoadNear(unsigned pixel, uint32_t colour) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(pixel >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > 12) return false;
    return true;
}

class MainLoading : public MainService {
protected:
    // What a picture of the loading screen shows wrong, given the frame dump of its moment (empty
    // when nothing): the middle of the screen (rows 200-450, between the header and the lower
    // band) not the art of the service's maps, and words in the header band (rows 8-92 from the
    // top, inside its rims) outside the places the dump gives the strip's frames: the progress bar
    // (2), the download state (4) and the files left (5).
    static std::string LoadingFaults(const Pixels& p, const std::string& dump) {
        if (p.size() != 1024u * 768u) return "no picture\n";
        std::string faults;
        long art = 0, looked = 0;
        for (int y = 200; y < 450; y += 2)
            for (int x = 0; x < 1024; x += 2, looked++)
                art += LoadNear(p[(size_t)y * 1024 + (size_t)x], svc::kLoadingArtColour);
        if (art < looked * 95 / 100)
            faults +=
                "the middle shows the art in " + std::to_string(art) + " of " + std::to_string(looked) + " points\n";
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
        return faults;
    }
    // The loading screen as it shows until the world is entered: pictures taken while the
    // frame dump says it is up (screen 7), each judged with the dump read right after it
    // (LoadingFaults), until one shows nothing wrong. The last picture is kept as `name`; the
    // faults of the last one judged are the answer (empty: one showed the screen right).
    std::string LookAtLoading(const std::string& name) {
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
            faults = LoadingFaults(p, dump);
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
        long art = 0;
        for (int y = 200; y < 450; y += 2)
            for (int x = 0; x < 1024; x += 2)
                art += LoadNear(town[(size_t)y * 1024 + (size_t)x], svc::kLoadingArtColour);
        EXPECT_LT(art, 512 * 125 / 20) << "the loading screen's art stays over the town";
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

}  // namespace
