// The local map and the world map in the running program, on a display, against the test
// service and its world (the table rows given through DUSKMERE_TEST_TABLES): on arrival the
// "New Map" announcement of the town shows the town's icon; in the town the U key opens the
// local map window, titled with the map's name, the M key fades the world map in with the
// towns' tags (their icons) and the position marker over the service's art (the base
// pictures, and the art tile under the town where the explored area lets it show); a press on
// the second map's tag (the pointer over its icon first) opens its popup, whose Travel button
// sends the player there: the service journals the travel and the play request naming that
// map.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Client/MainFlatColour.h"
#include "Client/MainServiceFixture.h"
#include "Service/ServiceMaps.h"

namespace {

using Pixels = std::vector<unsigned>;
namespace svc = dmservice;

// The game view (child 6 of the game screen, child 2 of the root) and its frames.
constexpr unsigned kMapsGame = 2, kMapsView = 6, kMapsWorld = 133, kMapsLocal = 23 + 18, kMapsUnlocks = 97;

// Whether a pixel (0xRRGGBB) is within `tolerance` of a colour (0xAARRGGBB) on every channel.
bool MapsNear(unsigned pixel, uint32_t colour, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(pixel >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// How many pixels of the square of half side r around (x, y) (rows from the top) are near the
// colour.
long MapsAround(const Pixels& p, float x, float y, int r, uint32_t colour) {
    long n = 0;
    for (int yy = (int)y - r; yy <= (int)y + r; yy++)
        for (int xx = (int)x - r; xx <= (int)x + r; xx++)
            if (xx >= 0 && yy >= 0 && xx < 1024 && yy < 768)
                n += MapsNear(p[(size_t)yy * 1024 + (size_t)xx], colour, 24);
    return n;
}

// How a map's picture looks in its place ({x, y, w, h}, y up, widened by `margin` on every side
// for a picture that reaches beyond its control): "" when it has nothing of the plain magenta
// square a location without an icon or a map without a picture gets, is not one flat colour
// and, for a town's icon, shows the icon (its roof and its rim among its pixels); else what is
// wrong.
std::string MapsPictureFaults(const Pixels& p, const std::vector<float>& r, float margin, bool townIcon = true) {
    if (r.size() != 4 || r[2] <= 0 || r[3] <= 0) return "no place\n";
    const float x = r[0] - margin, w = r[2] + 2 * margin, top = 768 - (r[1] + r[3] + margin), h = r[3] + 2 * margin;
    auto count = [&](uint32_t colour) {
        long n = 0;
        for (int yy = (int)top; yy < (int)(top + h); yy++)
            for (int xx = (int)x; xx < (int)(x + w); xx++)
                if (xx >= 0 && yy >= 0 && xx < 1024 && yy < 768)
                    n += MapsNear(p[(size_t)yy * 1024 + (size_t)xx], colour, 24);
        return n;
    };
    std::string out;
    for (uint32_t magenta : {0xFFB000B0u, 0xFFFF00FFu})
        if (long n = count(magenta)) out += std::to_string(n) + " magenta pixels\n";
    if (townIcon && count(svc::kIconRoofColour) < 20) out += "no roof\n";
    if (townIcon && count(svc::kIconRimColour) < 40) out += "no rim\n";
    const double flat = MainFlatShare(p, r[0] + 1, r[1] + 1, r[2] - 2, r[3] - 2);
    if (flat >= 0.8) out += "one colour over " + std::to_string((int)(flat * 100)) + "% of it\n";
    return out;
}

// The contrast of words of a colour (0xRRGGBB) in a place ({x, y, w, h}, y up) with what lies
// behind them: the ratio of the relative luminances (each plus 0.05) of the colour and of the
// place's commonest colour (the ground); 0 when no pixel of the place has the words' colour.
double MapsWordsContrast(const Pixels& p, const std::vector<float>& r, unsigned words) {
    auto luminance = [](unsigned c) {
        double l = 0;
        const double weights[3] = {0.0722, 0.7152, 0.2126};  // blue, green, red
        for (int i = 0; i < 3; i++) {
            const double v = (double)(c >> (8 * i) & 0xFF) / 255;
            l += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l + 0.05;
    };
    std::map<unsigned, int> counts;
    for (int y = (int)(768 - r[1] - r[3]); y < (int)(768 - r[1]); y++)
        for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++)
            if (x >= 0 && y >= 0 && x < 1024 && y < 768) counts[p[(size_t)y * 1024 + (size_t)x]]++;
    if (!counts.count(words)) return 0;
    const unsigned ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    const double a = luminance(words), b = luminance(ground);
    return a > b ? a / b : b / a;
}

TEST_F(MainService, OnADisplayTheMapsShowTheServicesWorldAndTravelToASecondMap) {
    if (!InTown("maps", "game: maps 1 and 2 unlocked, the start's surroundings explored",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(svc::MapTables())}))
        return;
    EXPECT_TRUE(LogHas(root_, "DUSKMERE_TEST_TABLES: 8 rows of the tables", 0))
        << TestReadFile(root_ + "/Logs/Duskmere.log");

    // The town unlocked on arrival: the "New Map" announcement (the first of the view's queue of
    // unlock announcements, child 97) shows the town's icon as its picture (its child 3).
    std::vector<float> announced;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string now = TestReadFile(frames_);
            announced = FrameRect(now, {kMapsGame, kMapsView, kMapsUnlocks, 0, 3});
            return announced.size() == 4 &&
                   Visible(FrameLine(now, {kMapsGame, kMapsView, kMapsUnlocks, 0, 3, 0x1000000}));
        },
        20000))
        << TestReadFile(frames_);
    EXPECT_NE(std::string::npos,
              FrameLine(TestReadFile(frames_), {kMapsGame, kMapsView, kMapsUnlocks, 0, 4}).find("\"New Map\""))
        << TestReadFile(frames_);
    // The announcement stays for a few seconds, and the town behind it moves (the other player,
    // the townsperson): the picture is looked at in each screenshot while it shows, not after
    // the view has come to rest, by when the announcement may have gone.
    Pixels unlocked;
    HostTestWaitFor(
        [&] {
            unlocked = Screenshot(d_, device_, "maps-1-unlocked");
            return MapsPictureFaults(unlocked, announced, 8).empty();
        },
        20000);
    EXPECT_EQ("", MapsPictureFaults(unlocked, announced, 8)) << "the \"New Map\" picture";

    // The local map (U): the window "MapWindow" in the view, its arrow (the player) in its
    // middle; U again closes it.
    std::vector<float> local;
    PressKey(d_, device_, XK_u);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return (local = FrameRect(TestReadFile(frames_), {kMapsGame, kMapsView, kMapsLocal})).size() == 4;
        },
        10000))
        << TestReadFile(frames_);
    // Where the service's forms put it, titled with the map's name.
    EXPECT_FLOAT_EQ(svc::kLocalMapRect[2], local[2]);
    EXPECT_FLOAT_EQ(svc::kLocalMapRect[3], local[3]);
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return FrameLine(TestReadFile(frames_), {kMapsGame, kMapsView, kMapsLocal})
                       .find(" title \"Map: Ashford\"") != std::string::npos;
        },
        10000))
        << FrameLine(TestReadFile(frames_), {kMapsGame, kMapsView, kMapsLocal});
    const float lx = local[0] + local[2] / 2, ly = 768 - (local[1] + local[3] / 2);
    // The arrow and the tile are pictures that come in on their own, after the window's frames:
    // the settled picture is taken again until both show, or the wait ends.
    Pixels inLocal;
    HostTestWaitFor(
        [&] {
            inLocal = Settled(d_, device_, "maps-2-local");
            return inLocal.size() == 1024u * 768u && MapsAround(inLocal, lx, ly, 12, svc::kArrowColour) > 20 &&
                   MapsAround(inLocal, lx - 60, ly + 60, 10, svc::kTownTileColour) > 21 * 21 * 3 / 4;
        },
        20000);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "maps-2-local";
    ASSERT_EQ(1024u * 768u, inLocal.size());
    EXPECT_GT(MapsAround(inLocal, lx, ly, 12, svc::kArrowColour), 20) << "the arrow";
    EXPECT_GT(MapsAround(inLocal, lx - 60, ly + 60, 10, svc::kTownTileColour), 21 * 21 * 3 / 4) << "the town's tile";
    EXPECT_EQ(0, MapsAround(inLocal, 700, 600, 40, svc::kTownTileColour)) << "nothing of it beyond the window";
    PressKey(d_, device_, XK_u);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return FrameRect(TestReadFile(frames_), {kMapsGame, kMapsView, kMapsLocal}).empty();
        },
        10000))
        << TestReadFile(frames_);

    // The world map (M): child 133 of the view over the whole screen, with the town's tag
    // (child 8 + 1), the second map's (8 + 2) and the position marker (child 4).
    PressKey(d_, device_, XK_m);
    std::string dump;
    std::vector<float> map, tag, second, marker;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            map = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld});
            tag = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kTownMapId});
            second = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kSecondMapId});
            marker = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 4});
            return map.size() == 4 && tag.size() == 4 && second.size() == 4 && marker.size() == 4;
        },
        10000))
        << dump << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_FLOAT_EQ(1024, map[2]);
    EXPECT_FLOAT_EQ(768, map[3]);
    EXPECT_EQ(std::string::npos, FrameLine(dump, {kMapsGame, kMapsView, kMapsWorld, 4}).find("hidden")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Ashford\"")) << "the town's name on its tag\n" << dump;
    EXPECT_FLOAT_EQ(32, marker[2]);
    // One pixel is one map unit on a world this small; the marker stands on the player's map
    // point, so every map point has its place on the screen (rows from the top).
    const float px = marker[0] + 16, py = 768 - (marker[1] + 16);
    const float start[2] = {(float)svc::kTownRect[0] + (256.0f + 6144.0f) / 96,
                            (float)svc::kTownRect[1] + (3072.0f - 512.0f) / 96};
    auto screenX = [&](float mx) { return px + (mx - start[0]); };
    auto screenY = [&](float my) { return py + (my - start[1]); };
    // The tags stand centred on their anchors.
    EXPECT_NEAR(screenX((float)svc::kTownAnchor[0]), tag[0] + tag[2] / 2, 1.5f);
    EXPECT_NEAR(screenY((float)svc::kTownAnchor[1]), 768 - (tag[1] + tag[3] / 2), 1.5f);
    EXPECT_NEAR(screenX((float)svc::kSecondAnchor[0]), second[0] + second[2] / 2, 1.5f);
    EXPECT_NEAR(screenY((float)svc::kSecondAnchor[1]), 768 - (second[1] + second[3] / 2), 1.5f);

    // The art: the explored area shows the art tiles (the one under the town in its own colour),
    // the rest of the world only its base pictures.
    // The town's name turns green with the quest's state, and the tags show their icons once
    // their sheet has come: both may come after the art has settled on a loaded machine (they
    // are too small to keep the picture from settling), so the look waits for them, and the
    // checks below say so if they never come.
    const std::vector<float> townName = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kTownMapId, 1});
    const std::vector<float> townIcon = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kTownMapId, 0});
    const std::vector<float> secondIcon = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kSecondMapId, 0});
    const float cell = 32;
    const float explored[4] = {svc::kExploredCells[0] * cell, svc::kExploredCells[1] * cell,
                               svc::kExploredCells[2] * cell, svc::kExploredCells[3] * cell};
    // Well inside the explored area, in the town's tile (x 512-1024, y 1024-1536) and in the one
    // north of it; far outside it, east and south.
    const float townTile[2] = {explored[0] + 2 * cell, explored[3] - 2 * cell};
    const float northTile[2] = {explored[0] + 2 * cell, explored[1] + 2 * cell};
    const float far[2] = {explored[2] + 6 * cell, explored[3] + 3 * cell};
    // The art's tiles are pictures of their own as well, each coming in its own time.
    auto named = [&](const Pixels& p) {
        return p.size() == 1024u * 768u && townName.size() == 4 && MapsWordsContrast(p, townName, 0x00FF00) >= 3.0 &&
               MapsPictureFaults(p, townIcon, 0).empty() && MapsPictureFaults(p, secondIcon, 0).empty() &&
               MapsAround(p, screenX(townTile[0]), screenY(townTile[1]), 8, svc::kTownTileColour) > 17 * 17 * 3 / 4 &&
               MapsAround(p, screenX(northTile[0]), screenY(northTile[1]), 8, svc::kTileColour) > 17 * 17 * 3 / 4 &&
               MapsAround(p, screenX(far[0]), screenY(far[1]), 8, svc::kBaseColour) > 17 * 17 * 3 / 4;
    };
    Pixels world = Settled(d_, device_, "maps-3-world");
    for (int wait = 0; wait < 20 && !named(world); wait++) {
        TestSleep(500);
        world = Settled(d_, device_, "maps-3-world");
    }
    EXPECT_EQ("", MainAwaitWords(frames_)) << "maps-3-world";
    ASSERT_EQ(1024u * 768u, world.size());
    EXPECT_GT(MapsAround(world, screenX(townTile[0]), screenY(townTile[1]), 8, svc::kTownTileColour), 17 * 17 * 3 / 4);
    EXPECT_GT(MapsAround(world, screenX(northTile[0]), screenY(northTile[1]), 8, svc::kTileColour), 17 * 17 * 3 / 4);
    EXPECT_GT(MapsAround(world, screenX(far[0]), screenY(far[1]), 8, svc::kBaseColour), 17 * 17 * 3 / 4);
    EXPECT_EQ(0, MapsAround(world, screenX(far[0]), screenY(far[1]), 8, svc::kTownTileColour));
    // The town's name (the map of the active quest, named in green) reads on the art behind it.
    ASSERT_EQ(4u, townName.size()) << dump;
    EXPECT_GE(MapsWordsContrast(world, townName, 0x00FF00), 3.0)
        << FrameLine(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kTownMapId, 1});
    // Both towns' tags show the town icon.
    EXPECT_EQ("", MapsPictureFaults(world, townIcon, 0)) << "the town's icon\n"
                                                         << FrameLine(dump, {kMapsGame, kMapsView, kMapsWorld, 9, 0});
    EXPECT_EQ("", MapsPictureFaults(world, secondIcon, 0))
        << "the second map's icon\n"
        << FrameLine(dump, {kMapsGame, kMapsView, kMapsWorld, 8 + svc::kSecondMapId, 0});

    // A press on a tag opens its popup (child 5) with the map's picture (its child 6): the
    // town's, closed again by its Cancel button, then the second map's, whose Travel button
    // (child 2) sends the player there.
    std::vector<float> travel;
    for (const bool town : {true, false}) {
        const std::vector<float>& icon = town ? townIcon : secondIcon;
        ASSERT_EQ(4u, icon.size()) << dump;
        const float sx = icon[0] + icon[2] / 2, sy = 768 - (icon[1] + icon[3] / 2);
        const std::string name = town ? "Ashford" : "Willow Crossing";
        HostTestClick(d_, device_, (int)std::lround(sx), (int)std::lround(sy));
        std::vector<float> picture;
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                dump = TestReadFile(frames_);
                travel = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 5, 2});
                picture = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 5, 6});
                return travel.size() == 4 && travel[2] > 0 && picture.size() == 4 &&
                       FrameLine(dump, {kMapsGame, kMapsView, kMapsWorld, 5, 10}).find("\"" + name + "\"") !=
                           std::string::npos;
            },
            10000))
            << name << "\n"
            << dump;
        const std::string stop = town ? "maps-4-town" : "maps-5-popup";
        // The map's own picture: its commonest colour covers much of the place. It comes in on
        // its own, after the popup's frames: the settled picture is taken again until it shows.
        const uint32_t own = town ? svc::kTownPictureRoofColour : svc::kSecondPictureRiverColour;
        Pixels popup;
        HostTestWaitFor(
            [&] {
                popup = Settled(d_, device_, stop);
                return popup.size() == 1024u * 768u && MapsPictureFaults(popup, picture, 0, false).empty() &&
                       MapsAround(popup, picture[0] + picture[2] / 2, 768 - (picture[1] + picture[3] / 2),
                                  (int)(std::min(picture[2], picture[3]) / 2) - 2,
                                  own) > (long)(picture[2] * picture[3] / 10);
            },
            20000);
        EXPECT_EQ("", MainAwaitWords(frames_)) << stop;
        EXPECT_EQ("", MapsPictureFaults(popup, picture, 0, false)) << "the picture of " << name;
        ASSERT_EQ(4u, picture.size());
        EXPECT_GT(MapsAround(popup, picture[0] + picture[2] / 2, 768 - (picture[1] + picture[3] / 2),
                             (int)(std::min(picture[2], picture[3]) / 2) - 2, own),
                  (long)(picture[2] * picture[3] / 10))
            << "the picture of " << name << "\n"
            << FrameLine(dump, {kMapsGame, kMapsView, kMapsWorld, 5, 6});
        if (!town) break;
        // Cancel (child 1) closes the town's popup.
        const std::vector<float> cancel = FrameRect(dump, {kMapsGame, kMapsView, kMapsWorld, 5, 1});
        ASSERT_EQ(4u, cancel.size()) << dump;
        ClickRect(d_, device_, cancel);
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                return FrameRect(TestReadFile(frames_), {kMapsGame, kMapsView, kMapsWorld, 5}).empty();
            },
            10000))
            << TestReadFile(frames_);
    }
    const size_t heard = service_.Output().size();
    HostTestClick(d_, device_, (int)std::lround(travel[0] + travel[2] / 2),
                  (int)std::lround(768 - (travel[1] + travel[3] / 2)));
    ASSERT_TRUE(service_.WaitFor("game: travel request 0xB8 (map 2), sent on to the authentication server", 15000))
        << service_.Output().substr(heard);
    ASSERT_TRUE(service_.WaitFor("auth: play (map 2)", 15000)) << service_.Output().substr(heard);
    EXPECT_TRUE(service_.WaitFor("game: instance entry (agent 1001, map 2)", 30000)) << service_.Output().substr(heard);

    QuitOnDisplay();
}

}  // namespace
