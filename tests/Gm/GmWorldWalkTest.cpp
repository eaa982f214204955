// The game view in the world against the loopback game server: a synthesized map with the
// own character and its avatar on it, the view drawing them through its own per-frame steps,
// and the walk-forward key held: the character walks, the server hears the movement, the
// camera follows and the picture changes.
#include <algorithm>
#include <string>
#include <vector>

#include "Gm/GmWorldFixture.h"

namespace gmworldwalktest {
namespace {

std::vector<std::string> g_steps;
void Record(const char* step) { g_steps.push_back(step); }

const u32 W = 64, H = 48;

class GmWorldWalk : public gmtest::GmWorldFixture {};

}  // namespace

TEST_F(GmWorldWalk, HoldingForwardWalksTheCharacterTheServerHearsItAndTheCameraFollows) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    // The view follows the player's avatar by itself and draws the avatars with the map.
    u32 followed = 0;
    In([&] {
        followed = GmCamGetAgent();
        GmViewSetTrace(Record);
    });
    EXPECT_EQ(kOwn, followed);
    std::vector<u32> before;
    for (int i = 0; i < 5; i++) before = Frame(0.05f);
    In([] { GmViewSetTrace(nullptr); });
    EXPECT_EQ(5, std::count(g_steps.begin(), g_steps.end(), std::string("avatars draw")));
    const MapPoint start = Where();
    const Vec3 eye0 = Eye();
    // The ground is drawn: green grass at the bottom of the picture.
    const u32 ground = before[(H - 2) * W + W / 2] & 0xFFFFFF;
    EXPECT_GT(ground >> 8 & 255, (ground >> 16 & 255) + 40) << std::hex << ground;

    In([] { FrKeyDown(kForwardKey, 0, 0); });
    std::vector<u32> after;
    for (int i = 0; i < 20; i++) after = Frame(0.1f);
    In([] { FrKeyUp(kForwardKey, 0, 0); });
    Frame(0.05f);

    const MapPoint end = Where();
    EXPECT_GT(end.x - start.x, 200) << "walked along its facing, +x";
    EXPECT_NEAR(start.y, end.y, 5);
    EXPECT_GT(Eye().x - eye0.x, 200) << "the camera follows";
    // The server heard the walk: walk orders (message 0x43) toward +x.
    Sync();
    u32 walks = 0;
    for (const auto& m : GameGot()) walks += m.id == 0x43;
    EXPECT_GT(walks, 0u) << "the server hears the walk";
    // Walking toward the ridge, the picture changed.
    u32 changed = 0;
    for (u32 i = 0; i < W * H; i++) changed += (before[i] & 0xFFFFFF) != (after[i] & 0xFFFFFF);
    EXPECT_GT(changed, W * H / 20);
}

TEST_F(GmWorldWalk, FramesKeepNoReferenceToTheAvatarsModelsPastTheirFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    OtherCharacter(6, 61, -1200, 200, 1, u"Wren");
    for (int i = 0; i < 5; i++) Frame(0.05f);
    auto live = [this] {
        u32 blocks = 0, n = 0;
        In([&] { HandleTableGetCounts(&blocks, &n); });
        return n;
    };
    const u32 before = live();
    for (int i = 0; i < 40; i++) Frame(0.05f);
    // Two avatars of a model or more each: a reference kept per frame would add 80 or more.
    EXPECT_LT(live(), before + 10);
    // The view's last references go with it.
    In([this] {
        FrDestroy(view_);
        view_ = 0;
    });
    EXPECT_LT(live(), before);
}

// The characters stand in the world with the map: another player's character ahead of the
// followed one, turned to face across the camera's view (its figure white rectangles a person
// tall), covers the middle of the picture from the ground up, where the ground shows without
// it; nothing of it shows at the picture's sides.
TEST_F(GmWorldWalk, CharactersAreDrawnWithTheMap) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    tallFigures_ = true;
    Start();
    OtherCharacter(6, 61, -1150, 0, 1, u"Wren", 0, 1);
    std::vector<u32> px;
    for (int i = 0; i < 5; i++) px = Frame(0.05f);
    auto figure = [](u32 c) {
        int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        return r > 160 && abs(r - g) < 40 && abs(g - b) < 40;
    };
    u32 middle = 0, sides = 0;
    std::string dump;
    for (u32 y = 0; y < H; y++) {
        for (u32 x = 0; x < W; x++) {
            const bool f = figure(px[y * W + x]);
            dump += f ? '#' : '.';
            if (f && x >= W / 2 - 2 && x < W / 2 + 2) middle++;
            if (f && (x < 8 || x >= W - 8)) sides++;
        }
        dump += '\n';
    }
    EXPECT_GE(middle, 16u) << dump;
    EXPECT_EQ(0u, sides) << dump;
}

}  // namespace gmworldwalktest
