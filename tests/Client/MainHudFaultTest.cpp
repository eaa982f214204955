// The display's windows when the server's data is careless, in the running program, on a
// display, against the test service: with the hero's commander open, the service answers a
// behaviour order with professions the client does not know, an energy cap beyond the bar,
// the hero listed twice, deactivated and activated again, the party described again without
// it and then the hero's new level. The program logs what it drops, closes the commander of
// the hero that left, plays on and quits with status 0 and no crash report. And the
// inventory's posse roster shows the player's hero next to the player's character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainHudFaultBase : public MainService {
protected:
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
        reaper_.reset();
        MainService::TearDown();
    }
    // The program on a display, played into the town; the caller returns on a fatal failure
    // or a skip.
    void Enter(const std::string& name, const std::string& played) {
        if (!server_.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
        d_ = XOpenDisplay(server_.Display().c_str());
        ASSERT_NE(nullptr, d_);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        root_ = FreshRoot(name);
        frames_ = root_ + "/Logs/Frames.txt";
        pid_ = Start(root_, {"-windowed"}, true, server_.Display(), {"DUSKMERE_TEST_FRAMES=texts"});
        ASSERT_GT(pid_, 0);
        reaper_.reset(new MainTestReaper{pid_});
        device_ = MainTestAwaitDeviceWindow(d_, 1024, 768, 120000);
        ASSERT_NE(0u, device_) << TestReadFile(root_ + ".out");
        PlayIntoTown(d_, device_, root_, name, played);
    }
    // Quits as the player does: status 0, no sanitizer's or assertion's report, no crash report.
    void Leave() {
        HostTestAskToClose(d_, device_);
        EXPECT_EQ(0, MainTestWait(pid_, 60)) << TestReadFile(root_ + ".out");
        const std::string out = TestReadFile(root_ + ".out");
        for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "Assertion"})
            EXPECT_EQ(std::string::npos, out.find(report)) << report << "\n" << out;
        EXPECT_NE(0, access((root_ + "/Documents/Duskmere/Quillfen.log").c_str(), F_OK)) << "a crash report";
    }
    MainFrameTree Tree() { return MainFrameTree(TestReadFile(frames_)); }
    bool TreeShows(const std::function<bool(const MainFrameTree&)>& test, int ms) {
        return HostTestWaitFor([&] { return test(Tree()); }, ms);
    }
    std::string Why() { return LogAndJournal(root_); }

    HostTestXServer server_;
    Display* d_ = nullptr;
    Window device_ = 0;
    pid_t pid_ = 0;
    std::unique_ptr<MainTestReaper> reaper_;
    std::string root_, frames_;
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
    Enter("hudfault", "game: hero 1, speech, a hint and a blurb line sent");
    if (HasFatalFailure() || IsSkipped()) return;

    // H opens the hero's commander (a press before the view takes keys is lost).
    for (int attempt = 0; attempt < 10; attempt++) {
        PressKey(d_, device_, XK_h);
        if (TreeShows([](const MainFrameTree& t) { return t.Shows(kHudFaultBehaviour) && t.frames.at(kHudFaultBehaviour).width > 0; },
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
    EXPECT_TRUE(LogHas(root_, "unknown profession " + std::to_string(dmservice::kHudFaultProfession), 30000))
        << Why();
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
    Enter("hudposse", "game: hero 1, speech, a hint and a blurb line sent");
    if (HasFatalFailure() || IsSkipped()) return;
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
