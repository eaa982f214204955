// The unmodified program against the test service when the service fails it: a refused
// login, an authentication server that never answers, a game connection that drops after the
// map load or once in game, a town map that fails its checks and a game server that never
// answers. Each run ends at the screen the failure leads to (read from the frame tree the
// program keeps in Logs/Frames.txt, with its texts), the program still answers (it draws and takes the
// window's close request) and it ends with status 0 and no sanitizer report. The runs use a
// display of the test's own: the play button is pressed with the mouse, while the login is
// the automatic one of the command line (account, password and character given).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "Client/MainFrameTexts.h"
#include "Client/MainLoopback.h"
#include "Client/MainOnDisplay.h"
#include "Client/MainProgramRun.h"
#include "Service/Service.h"
#include "Service/ServiceProcess.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

const char* const kAccount = "player@duskmere.test";
const char* const kPassword = "duskmere";
const char* const kCharacter = "Ayla Dawnstrider";

using FrameTree = MainFrameTree;

// Frames of the screens that the runs end at (paths from the root frame; "0/2" is the "Game"
// frame, "0/2/5" the pre-game screen, "0/2/5/0" its login page with the login dialog 11).
const std::string kLoginDialog = "0/2/5/0/11";
// The login's error box: a message box (its frame 0) with its text and its button 5.
const std::string kLoginErrorBox = kLoginDialog + "/12";
// The wait dialogs of a pending login and of the travel into the world: the waiting text
// ("Connecting...", text 342) and the cancel button 2.
const std::string kLoginWait = kLoginDialog + "/11";
const std::string kTravelWait = "0/2/13";
// The error boxes of a failed travel and of a closed game connection.
const std::string kTravelErrorBox = "0/2/16";
const std::string kClosedErrorBox = "0/2/17";

class MainFault : public ::testing::Test {
protected:
    ServiceProcess service_;
    HostTestXServer server_;
    Display* display_ = nullptr;
    std::string dir_, auth_, root_;

    void SetUp() override {
        if (!server_.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
        display_ = XOpenDisplay(server_.Display().c_str());
        ASSERT_NE(nullptr, display_);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        dir_ = std::string(TestDataRoot()) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        TestRemoveTree(dir_);
        mkdir(dir_.c_str(), 0700);
    }

    void TearDown() override {
        if (service_.pid > 0) {
            EXPECT_EQ(0, service_.Stop()) << service_.Output();
        }
        if (display_) XCloseDisplay(display_);
    }

    // Starts the service with the fault options.
    void StartService(std::vector<std::string> faults) {
        std::string files = MainTestLoopback(0);
        std::vector<std::string> args = {"--auth", files + ":0", "--game", MainTestLoopback(1), "--files", files};
        args.insert(args.end(), faults.begin(), faults.end());
        ASSERT_TRUE(service_.Start(DM_SERVICE_PROGRAM, dir_ + "/service", args)) << service_.Output();
        auth_ = service_.ReadyValue("auth");
    }

    // Starts the program in a fresh data root against the service, on the display, logging in
    // by itself with the password -> its device window (0 when it did not come).
    Window StartProgram(pid_t* pid, const std::string& password) {
        root_ = dir_ + "/program";
        mkdir(root_.c_str(), 0700);
        EXPECT_EQ(0, MainTestWait(MainTestSpawnCommand({DM_INSTALL_RECORD, DM_PROGRAM}, root_), 60));
        std::vector<std::string> args = {"-windowed", "-nosound", "-authsrv", auth_, "-email", kAccount,
                                         "-password", password, "-character", kCharacter};
        std::vector<std::string> env = {"DUSKMERE_HOSTS=" + service_.Hosts(), "DUSKMERE_SERVER_KEY=" + service_.Key(),
                                        "DUSKMERE_TEST_FRAMES=texts"};
        *pid = MainTestSpawn(args, root_, server_.Display(), root_ + ".out", env);
        if (*pid <= 0) return 0;
        return MainTestAwaitDeviceWindow(display_, 1024, 768, 120000);
    }

    std::string Frames() const { return TestReadFile(root_ + "/Logs/Frames.txt"); }
    std::string Log() const { return TestReadFile(root_ + "/Logs/Duskmere.log"); }
    std::string Output() const { return TestReadFile(root_ + ".out"); }

    bool TreeShows(const std::function<bool(const FrameTree&)>& test, int ms) {
        return HostTestWaitFor([&] { return test(FrameTree(Frames())); }, ms);
    }
    bool LogHas(const std::string& text, int ms) {
        return HostTestWaitFor([&] { return Log().find(text) != std::string::npos; }, ms);
    }

    // The texts of the shown frames at and under the path, one after the other.
    std::string TextsUnder(const std::string& path) {
        FrameTree tree(Frames());
        std::string out;
        for (auto& [at, f] : tree.frames)
            if ((at == path || at.rfind(path + "/", 0) == 0) && f.shown && !f.text.empty()) out += f.text + "\n";
        return out;
    }

    // Clicks the middle of the frame at the path; false when it is not shown.
    bool Click(const std::string& path) {
        FrameTree tree(Frames());
        if (!tree.Shows(path)) return false;
        const FrameTree::Frame& f = tree.frames[path];
        HostTestClick(display_, device_, (int)(f.x + f.width / 2), 768 - (int)(f.y + f.height / 2));
        return true;
    }

    // From the character selection into the world: the play button at the bottom right.
    void PressPlay() {
        ASSERT_TRUE(TreeShows([](const FrameTree& t) { return t.screen == 2; }, 60000)) << Frames() << Output();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        HostTestClick(display_, device_, 934, 728);
        // The service answers the play request, or reads it without an answer, or drops the
        // connection at it.
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                std::string out = service_.Output();
                for (const char* line : {"auth: play (map 1)\n", "auth: message 37 read, not answered\n",
                                         "auth: message 41 read, not answered\n",
                                         "auth: connection dropped at the play request\n"})
                    if (out.find(line) != std::string::npos) return true;
                return false;
            },
            30000))
            << service_.Output();
    }

    // The program still draws (its picture changes when the screen does, and the window can
    // be read) and ends on the window's close request with status 0 and no sanitizer report.
    void ClosesCleanly(pid_t pid) {
        EXPECT_FALSE(MainTestWindowColours(display_, device_, 1024, 768).empty());
        HostTestAskToClose(display_, device_);
        EXPECT_EQ(0, MainTestWait(pid, 60)) << Output() << Log();
        for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "Assertion"})
            EXPECT_EQ(std::string::npos, Output().find(report)) << report << "\n" << Output();
    }

    Window device_ = 0;
};

}  // namespace

// A wrong password: the service answers the login with its refusal code, the login dialog
// shows the login's error box over the login page with the text of that code (1262, wrapped
// with the code by 1240; the refusal names no server address), and the log names the code.
// Closing the box returns to the login dialog.
TEST_F(MainFault, ARefusedLoginEndsAtTheLoginErrorBox) {
    StartService({});
    pid_t pid;
    device_ = StartProgram(&pid, "not the password");
    MainTestReaper reaper{pid};
    ASSERT_NE(0u, device_) << Output();
    EXPECT_TRUE(service_.WaitFor("auth: login refused", 60000)) << service_.Output();
    EXPECT_TRUE(LogHas("OnAccountLogin err=" + std::to_string(dmservice::kResultLoginRefused), 30000)) << Log();
    ASSERT_TRUE(TreeShows(
        [](const FrameTree& t) { return t.screen == 1 && t.Shows(kLoginErrorBox) && !t.Has(kLoginWait); }, 30000))
        << Frames();
    EXPECT_EQ("The server could not complete the request. (error 003)\n", TextsUnder(kLoginErrorBox)) << Frames();
    ASSERT_TRUE(Click(kLoginErrorBox + "/0/5")) << Frames();
    EXPECT_TRUE(TreeShows([](const FrameTree& t) { return t.Shows(kLoginDialog) && !t.Has(kLoginErrorBox); }, 30000))
        << Frames();
    ClosesCleanly(pid);
}

// An authentication server that takes the connection and reads it but never answers: the
// login waits under its wait dialog at the login screen, which shows itself after a while
// with its waiting text. Its cancel button ends the login as cancelled (code 1) and leaves
// the login dialog to the player again.
TEST_F(MainFault, AnAuthServerThatNeverAnswersLeavesTheLoginWaiting) {
    StartService({"--mute", "auth"});
    pid_t pid;
    device_ = StartProgram(&pid, kPassword);
    MainTestReaper reaper{pid};
    ASSERT_NE(0u, device_) << Output();
    ASSERT_TRUE(TreeShows([](const FrameTree& t) { return t.screen == 1 && t.Shows(kLoginWait); }, 60000)) << Frames();
    // The texts show once their string file is read, which a loaded machine may not have done
    // when the dialog comes up.
    EXPECT_TRUE(HostTestWaitFor([&] { return TextsUnder(kLoginWait) == "Connecting...\n"; }, 30000))
        << TextsUnder(kLoginWait);
    // The login dialog's own texts read as words, none as an unresolved text id.
    std::string words;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            words = TextsUnder(kLoginDialog);
            if (size_t wait = words.find("Connecting...\n"); wait != std::string::npos) words.erase(wait, 14);
            return words.find("Account Name\n") != std::string::npos;
        },
        30000))
        << words;
    EXPECT_FALSE(std::regex_search(words, std::regex("#[0-9]"))) << words;
    EXPECT_EQ(std::string::npos, Log().find("OnAccountLogin"));
    ASSERT_TRUE(Click(kLoginWait + "/2")) << Frames();
    EXPECT_TRUE(LogHas("OnAccountLogin err=1", 30000)) << Log();
    EXPECT_TRUE(TreeShows([](const FrameTree& t) { return t.Shows(kLoginDialog) && !t.Has(kLoginWait); }, 30000))
        << Frames();
    ClosesCleanly(pid);
}

// The faults on the way into the world, after a good login and the play button: each ends at
// the screen of the table, with its frame shown and its text, or with the log's line; where
// the frame has a button, pressing it takes the frame away and leaves the screen.
TEST_F(MainFault, FaultsOnTheWayIntoTheWorldEndAtTheirScreens) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        const char* serviceLine;  // the journal's line of the fault ("" none)
        int screen;               // the screen the run ends at
        std::string frame;        // a frame that must be shown ("" none)
        std::string texts;        // the texts under that frame
        std::string button;       // the frame's button that takes it away ("" none)
        int screenAfter;          // the screen once the button was pressed
        const char* logLine;      // a line the log must hold ("" none)
    };
    const Case cases[] = {
        // A dropped connection, in game or while the map loads: back at the character
        // selection with the error of the closed connection (code 7, text 1257).
        {"dropped in game", {"--drop-game", "in-game"}, "game: connection dropped in game", 2, kClosedErrorBox,
         "The connection to the server was lost. (error 007)\n", kClosedErrorBox + "/0/5", 2, ""},
        {"dropped after the map load", {"--drop-game", "map-load"}, "game: connection dropped after the map load", 2,
         kClosedErrorBox, "The connection to the server was lost. (error 007)\n", kClosedErrorBox + "/0/5", 2, ""},
        // The authentication connection dropped while the play request waits: the request
        // ends with code 7, shown as the travel's error; its button logs out to the login.
        {"authentication dropped at play", {"--drop-auth", "play"}, "auth: connection dropped at the play request", 2,
         kTravelErrorBox, "The connection to the server was lost. (error 007)\n", kTravelErrorBox + "/0/5", 1, ""},
        // A map that fails its checks: the load gives up on it and the player is put into an
        // empty map of the default size.
        {"corrupt map", {"--corrupt-map", "yes"}, "game: map loaded, in game", 8, "", "", "", 8,
         "Creating default map"},
        // A game server that takes the connection but never answers: the loading screen
        // stays with its first download texts (680) and no server address.
        {"silent game server", {"--mute", "game"}, "", 7, "0/2/0", "Loading...\nLoading...\n", "", 7, ""},
        // An authentication server that stops answering at the play request: the travel waits
        // under its wait dialog at the character selection, whose waiting text shows after a
        // while; cancelling it leaves the selection to the player again.
        {"silent play request", {"--mute", "play"}, "", 2, kTravelWait, "Connecting...\n", kTravelWait + "/2", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (service_.pid > 0) {
            EXPECT_EQ(0, service_.Stop());
        }
        TestRemoveTree(dir_);
        mkdir(dir_.c_str(), 0700);
        StartService(c.faults);
        pid_t pid;
        device_ = StartProgram(&pid, kPassword);
        MainTestReaper reaper{pid};
        ASSERT_NE(0u, device_) << Output();
        PressPlay();
        if (c.serviceLine[0]) {
            EXPECT_TRUE(service_.WaitFor(c.serviceLine, 60000)) << service_.Output();
        }
        EXPECT_TRUE(TreeShows(
            [&](const FrameTree& t) { return t.screen == c.screen && (c.frame.empty() || t.Shows(c.frame)); }, 60000))
            << Frames() << Log();
        if (!c.frame.empty()) {
            EXPECT_EQ(c.texts, TextsUnder(c.frame)) << Frames();
        }
        if (c.logLine[0]) {
            EXPECT_TRUE(LogHas(c.logLine, 10000)) << Log();
        }
        if (!c.button.empty()) {
            EXPECT_TRUE(Click(c.button)) << Frames();
            EXPECT_TRUE(
                TreeShows([&](const FrameTree& t) { return t.screen == c.screenAfter && !t.Has(c.frame); }, 30000))
                << Frames();
        }
        ClosesCleanly(pid);
    }
}
