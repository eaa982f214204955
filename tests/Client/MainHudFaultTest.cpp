// The display's windows when the server's data is careless, in the running program, on a
// display, against the test service: with the hero's commander open, the service answers a
// behaviour order with professions the client does not know, an energy cap beyond the bar,
// the hero listed twice, deactivated and activated again, the party described again without
// it and then the hero's new level. The program logs what it drops, closes the commander of
// the hero that left, plays on and quits with status 0 and no crash report. And the
// inventory's posse roster shows the player's hero next to the player's character.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainHudFaultBase : public MainService {
protected:
    // Quits as the player does: status 0, no sanitizer's or assertion's report, no crash report.
    void Leave() {
        QuitOnDisplay(kEveryReport);
        EXPECT_NE(0, access((root_ + "/Documents/Duskmere/Quillfen.log").c_str(), F_OK)) << "a crash report";
    }
    MainFrameTree Tree() { return MainFrameTree(TestReadFile(frames_)); }
    bool TreeShows(const std::function<bool(const MainFrameTree&)>& test, int ms) {
        return HostTestWaitFor([&] { return test(Tree()); }, ms);
    }
};

class MainHudFault : public MainHudFaultBase {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--hud", "served", "--townsperson", "talks", "--hud-faults", "sent"};
    }
};

// The game view's first commander (row 0, child 18) and its second behaviour button.
const std::string kHudFaultCommander = "0/2/6/18", kHudFaultBehaviour = kHudFaultCommander + "/1";

TEST_F(MainHudFault, OnADisplayTheHudOutlivesTheServersCarelessData) {
    if (!InTown("hudfault", "game: hero 1, speech, a hint and a blurb line sent")) return;

    // H opens the hero's commander (a press before the view takes keys is lost).
    for (int attempt = 0; attempt < 10; attempt++) {
        PressKey(d_, device_, XK_h);
        if (TreeShows(
                [](const MainFrameTree& t) {
                    return t.Shows(kHudFaultBehaviour) && t.frames.at(kHudFaultBehaviour).width > 0;
                },
                10000))
            break;
    }
    ASSERT_TRUE(Tree().Shows(kHudFaultBehaviour)) << Why();
    // A behaviour order brings the faults.
    const size_t heard = service_.Output().size();
    for (int attempt = 0; attempt < 5 && !HeardSince(heard, "game: hud faults sent", 5000); attempt++) {
        const MainFrameTree tree = Tree();
        if (!tree.Shows(kHudFaultBehaviour)) {
            PressKey(d_, device_, XK_h);  // a late press closed it again
            TreeShows([](const MainFrameTree& t) { return t.Shows(kHudFaultBehaviour); }, 3000);
            continue;
        }
        const MainFrameTree::Frame& b = tree.frames.at(kHudFaultBehaviour);
        HostTestClick(d_, device_, (int)(b.x + b.width / 2), 768 - (int)(b.y + b.height / 2));
    }
    ASSERT_TRUE(HeardSince(heard, "game: hud faults sent", 20000)) << Why();

    // The hero left the party described again: its commander closes.
    ASSERT_TRUE(TreeShows([](const MainFrameTree& t) { return !t.Shows(kHudFaultCommander); }, 30000)) << Why();
    // What the program could not show is logged where it was dropped.
    EXPECT_TRUE(LogHas(root_, "unknown profession " + std::to_string(dmservice::kHudFaultProfession), 30000)) << Why();
    EXPECT_TRUE(LogHas(root_, "ChCli: agent pair dropped: a cap above 1 or no number", 30000)) << Why();
    // It plays on: H finds no hero to command any more, and a walk reaches the server.
    PressKey(d_, device_, XK_h);
    const size_t walk = service_.Output().size();
    EXPECT_TRUE(HoldKey(
        d_, device_, XK_s, [&] { return Heard(walk).find("game: move request") != std::string::npos; }, 30000))
        << Why();
    Screenshot(d_, device_, "hudfault-1-after");
    EXPECT_FALSE(Tree().Shows(kHudFaultCommander)) << Why();
    Leave();
}

class MainHudPosse : public MainHudFaultBase {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--hud", "served", "--inventory", "served"}; }
};

// The inventory window (the view's child 35) embeds the posse roster (its child 9): a
// portrait (child 0x1000000 + agent) for the player's character and one for the player's
// hero, as the party names it with the player's own number.
TEST_F(MainHudPosse, OnADisplayThePosseRosterShowsThePlayersHero) {
    if (!InTown("hudposse", "game: hero 1, speech, a hint and a blurb line sent")) return;
    const std::string roster = "0/2/6/35/9";
    const std::string hero = roster + "/" + std::to_string(0x1000000u + dmservice::kHudHeroAgent);
    for (int attempt = 0; attempt < 10 && !TreeShows([&](const MainFrameTree& t) { return t.Shows(roster); }, 3000);
         attempt++)
        PressKey(d_, device_, XK_i);
    ASSERT_TRUE(Tree().Shows(roster)) << Why();
    ASSERT_TRUE(TreeShows([&](const MainFrameTree& t) { return t.Shows(hero); }, 20000)) << TestReadFile(frames_);
    unsigned portraits = 0;
    const MainFrameTree tree = Tree();
    for (const std::string& path : tree.order)
        if (path.rfind(roster + "/", 0) == 0 && path.find('/', roster.size() + 1) == std::string::npos &&
            std::stoul(path.substr(roster.size() + 1)) >= 0x1000000u)
            portraits++;
    EXPECT_EQ(2u, portraits) << "the player's character and the hero";
    Screenshot(d_, device_, "hudposse-1-roster");
    Leave();
}

}  // namespace
