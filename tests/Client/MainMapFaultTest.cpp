// The compass, the maps and the quest log when the service's data is not what they expect: the
// unmodified program, on a display, against the test service with its hero and talking
// townsperson (--hud served, --townsperson talks) and --map-faults sent. With the local map and
// the quest log open, a click on the compass's disc sends a stroke, which the service answers
// with a marker whose icon id is 0, a quest whose name is plain text and a marker the view is
// made to follow and that is then removed. The program logs each and plays on: the compass,
// the local map and the quest log stay up, the log lists the new quest, the view follows the
// player again, the world map opens over it all, and the program quits with status 0, no
// sanitizer report and no crash report.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/ServiceMaps.h"

namespace {

namespace svc = dmservice;

class MainMapFault : public MainService {
protected:
    // Frames of the game screen's view ("0/2/6"): the compass (13), the local map (41), the
    // quest log (57, its list 3) and the world map (133).
    inline static const std::string kView = "0/2/6";
    inline static const std::string kCompass = kView + "/13";
    inline static const std::string kLocalMap = kView + "/41";
    inline static const std::string kQuestLog = kView + "/57";
    inline static const std::string kWorldMap = kView + "/133";

    std::vector<std::string> ServiceArgs() override {
        return {"--hud", "served", "--townsperson", "talks", "--map-faults", "sent"};
    }

    MainFrameTree Tree() { return MainFrameTree(TestReadFile(frames_)); }
    bool TreeShows(const std::function<bool(const MainFrameTree&)>& test, int ms) {
        return HostTestWaitFor([&] { return test(Tree()); }, ms);
    }
    // Presses a window's key until the window is there, or gone (a press the view has not taken
    // yet is lost; one more would toggle it back).
    bool ToggleByKey(KeySym key, const std::string& path, bool open) {
        return KeyUntil(key, [&] { return Tree().Shows(path) == open; });
    }
};

TEST_F(MainMapFault, OnADisplayTheMapsAndTheQuestLogOutliveTheServicesFaultyData) {
    if (!InTown("mapfault", "game: maps 1 and 2 unlocked, the start's surroundings explored",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(svc::MapTables())}))
        return;

    // The local map (U) and the quest log (L) open beside the compass; the log lists the town's
    // quest.
    ASSERT_TRUE(ToggleByKey(XK_u, kLocalMap, true)) << Why();
    ASSERT_TRUE(ToggleByKey(XK_l, kQuestLog, true)) << Why();
    ASSERT_TRUE(TreeShows(
        [&](const MainFrameTree& t) { return t.TextsUnder(kQuestLog + "/3").find("Ward\n") != std::string::npos; },
        20000))
        << Tree().TextsUnder(kQuestLog);

    // A click in the middle of the compass's disc (the top square of the compass) sends a
    // one-point stroke, which the service answers with its faults.
    const MainFrameTree before = Tree();
    ASSERT_TRUE(before.Shows(kCompass)) << TestReadFile(frames_);
    const MainFrameTree::Frame& compass = before.frames.at(kCompass);
    const float side = compass.width;
    const size_t heard = service_.Output().size();
    HostTestClick(d_, device_, (int)std::lround(compass.x + side / 2),
                  (int)std::lround(768 - (compass.y + compass.height - side / 2)));
    ASSERT_TRUE(HeardSince(heard, "game: map faults sent", 20000)) << Why();

    // Each is logged, and the view follows the player's own agent again.
    for (const char* line : {"ChCli: message 0x8D: marker 5 names icon 0, which is no file: it shows no icon",
                             "ChCli: message 0x49: the name of quest 2 is no coded string: it is left empty",
                             "ChCli: message 0x8F removes marker 6, which the view follows: the view stays"})
        EXPECT_TRUE(LogHas(root_, line, 20000)) << line << "\n" << Why();
    ASSERT_TRUE(HeardSince(heard, "game: the player's own agent ", 20000)) << Why();

    // Everything stays up: the compass, the local map, and the quest log, which shows the new
    // quest by its second text and still lists the town's.
    EXPECT_TRUE(TreeShows(
        [&](const MainFrameTree& t) {
            return t.Shows(kCompass) && t.Shows(kLocalMap) && t.Shows(kQuestLog) &&
                   t.TextsUnder(kQuestLog + "/3").find("Odd\n") != std::string::npos;
        },
        20000))
        << "compass " << Tree().Shows(kCompass) << ", local map " << Tree().Shows(kLocalMap) << ", quest log "
        << Tree().Shows(kQuestLog) << "\n"
        << Tree().TextsUnder(kQuestLog) << Why();
    EXPECT_NE(std::string::npos, Tree().TextsUnder(kQuestLog + "/3", false).find("Ward\n"))
        << Tree().TextsUnder(kQuestLog, false);
    Screenshot(d_, device_, "mapfault-2-faults");

    // The world map opens over it all and closes again; then the windows close, and a walk
    // reaches the server.
    ASSERT_TRUE(ToggleByKey(XK_m, kWorldMap, true)) << Why();
    Screenshot(d_, device_, "mapfault-3-world-map");
    ASSERT_TRUE(ToggleByKey(XK_m, kWorldMap, false)) << Why();
    ASSERT_TRUE(ToggleByKey(XK_l, kQuestLog, false)) << Why();
    ASSERT_TRUE(ToggleByKey(XK_u, kLocalMap, false)) << Why();
    const size_t walk = service_.Output().size();
    EXPECT_TRUE(HoldKey(
        d_, device_, XK_s, [&] { return Heard(walk).find("game: move request") != std::string::npos; }, 30000))
        << Why();

    QuitOnDisplay();
    const std::string out = TestReadFile(root_ + ".out");
    for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "Assertion"})
        EXPECT_EQ(std::string::npos, out.find(report)) << report << "\n" << out;
    EXPECT_EQ("<missing>", TestReadFile(root_ + "/Documents/Duskmere/Quillfen.log")) << "no crash report";
}

}  // namespace
