// The program as a process against a loopback file server of the test's own: a fault on its
// game thread and its crash report, and the whole start on a display of the test's own. The
// program finds its file servers by host name; it runs with a hosts file of the test's own in
// place of the system's (see MainTestWithHosts), so the names lead to the test's loopback
// address.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Client/MainLoopback.h"
#include "Client/MainOnDisplay.h"
#include "Client/MainProgramRun.h"
#include "Exe/ArchiveReader.h"
#include "Host/Window/HostX11TestUtil.h"
#include "Net/Gc/GcTestServer.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

using fctest::FileServer;

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return text;
}

// The threads of a process named `name` -> their context switches so far, by thread id.
std::map<pid_t, long> ThreadSwitches(pid_t pid, const std::string& name) {
    std::map<pid_t, long> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string task = dir + "/" + e->d_name;
        std::string comm = ReadText(task + "/comm");
        if (comm != name + "\n") continue;
        std::string status = ReadText(task + "/status");
        long switches = 0;
        for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            size_t at = status.find(std::string("\n") + key);
            if (at != std::string::npos) switches += atol(status.c_str() + at + 1 + strlen(key));
        }
        out[(pid_t)atoi(e->d_name)] = switches;
    }
    closedir(d);
    return out;
}

class MainServed : public ::testing::Test {
protected:
    std::string root_, hosts_, program_;
    std::unique_ptr<FileServer> files_;

    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::string(TestDataRoot()) + "/" + info->name();
        TestRemoveTree(root_);
        mkdir(root_.c_str(), 0700);
        // The program is installed in the data root, its archive beside it, and runs as the
        // installed copy: its start goes on to the download and the game.
        program_ = root_ + "/Duskmere";
        ASSERT_TRUE(MainTestInstallProgram(program_));
        MainTestRecordInstallation(root_, TestClientPath(program_));
        std::string ip = MainTestLoopback(0);
        files_ = std::make_unique<FileServer>(ip.c_str(), kMainFilePort);
        ASSERT_TRUE(files_->Listening()) << ip;
        MainTestServeStart(files_.get());
        // Every file server's name leads to the one server.
        hosts_ = root_ + ".hosts";
        {
            std::ofstream h(hosts_);
            h << "127.0.0.1 localhost\n";
            for (int n = 1; n <= 12; n++) h << ip << " File" << n << ".quillfen.com\n";
        }
        // Whether this machine lets the test put its own hosts file in place.
        std::string probe = root_ + ".probe";
        pid_t pid = MainTestSpawnCommand(MainTestWithHosts(hosts_, {"getent", "hosts", "File7.quillfen.com"}), root_,
                                         "", probe);
        if (pid < 0 || MainTestWait(pid, 30) != 0 || ReadText(probe).find(ip) != 0)
            GTEST_SKIP() << "no private hosts file here (unshare): " << ReadText(probe);
    }

    void TearDown() override { files_.reset(); }

    // Starts the program with its file servers found through the hosts file.
    pid_t Start(const std::vector<std::string>& args, const std::string& display, const std::string& output) {
        std::vector<std::string> command = {program_};
        command.insert(command.end(), args.begin(), args.end());
        return MainTestSpawnCommand(MainTestWithHosts(hosts_, command), root_, display, output);
    }

    bool ClientConnected() {
        return files_->WaitFor([&] { return !files_->conns.empty() && files_->conns.back()->helloSeen; }, 60000);
    }
};

// A fault on the game thread ends the program with the crash report in the user data
// folder under the data root, the game's context in it. The file server holds its
// announcement, so the game thread stays in its start (the download splash inside the
// context's first step) while the test finds it: of the two workers, the one that wakes
// every few milliseconds.
TEST_F(MainServed, AFaultOnTheGameThreadWritesTheCrashReport) {
    files_->HoldInfo(true);
    std::string out = root_ + ".txt";
    pid_t pid = Start({"-nosound"}, "", out);
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    ASSERT_TRUE(ClientConnected()) << ReadText(out);
    std::map<pid_t, long> before = ThreadSwitches(pid, "W9xWorker");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::map<pid_t, long> after = ThreadSwitches(pid, "W9xWorker");
    pid_t game = 0;
    long most = -1;
    for (auto& [tid, switches] : after) {
        long woke = switches - (before.count(tid) ? before[tid] : 0);
        if (woke > most) most = woke, game = tid;
    }
    ASSERT_NE(0, game) << "no worker thread";
    ASSERT_EQ(0, syscall(SYS_tgkill, pid, game, SIGSEGV));
    int code = MainTestWait(pid, 120);
    files_->ReleaseInfo();
    EXPECT_EQ(100 + SIGSEGV, code);  // the fault ends the process once reported
    std::string report = ReadText(root_ + "/Documents/Duskmere/Quillfen.log");
    ASSERT_FALSE(report.empty()) << ReadText(out);
    // The fault came from this process: the report and standard error say so, with the
    // report's path.
    std::string sender = std::to_string(getpid());
    EXPECT_NE(std::string::npos, report.find("Signal 11 (SIGSEGV) sent by process " + sender + "\r\n"))
        << report.substr(0, 300);
    EXPECT_TRUE(MainTestEndsWith(ReadText(out), "Duskmere: ended by signal 11 (SIGSEGV) sent by process " + sender +
                                                    "; crash report written to " + root_ +
                                                    "/Documents/Duskmere/Quillfen.log\n"))
        << ReadText(out);
    EXPECT_NE(std::string::npos, report.find("*--> Game Context <--*\r\nMapId: 0\r\n")) << report.substr(0, 2000);
    // The failing thread is the one the fault was sent to.
    char thread[64];
    snprintf(thread, sizeof thread, "*--> Thread 0x%x <--*", (unsigned)game);
    EXPECT_NE(std::string::npos, report.find(thread)) << report.substr(0, 2000);
}

// An update whose downloaded program cannot be started (the server's bytes are no program)
// fails with its message and its own exit status, not a fatal assertion: the installed
// program stays as it was and no crash report is written.
TEST_F(MainServed, AnUpdateThatCannotBeStartedFailsAndKeepsTheInstalledProgram) {
    const uint32_t newer = 0x1106;
    files_->SetInfo(0x5A17, kMainTableFileId, newer);
    files_->Put(newer, 0, MainTestStored(newer, "this is no program\n"));
    struct stat before, after;
    ASSERT_EQ(0, stat(program_.c_str(), &before));
    std::string out = root_ + ".txt";
    pid_t pid = Start({"-nosound"}, "", out);
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    EXPECT_EQ(6, MainTestWait(pid, 120)) << ReadText(out);
    std::string text = ReadText(out);
    EXPECT_NE(std::string::npos, text.find("Duskmere: OsPatch: the program " + program_ + ".tmp cannot be started"))
        << text;
    EXPECT_TRUE(MainTestEndsWith(
        text, MainTestEndLine("the update failed: the downloaded program cannot be started", 6, root_)))
        << text;
    EXPECT_EQ("this is no program\n", ReadText(program_ + ".tmp"));
    ASSERT_EQ(0, stat(program_.c_str(), &after));
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_NE(0, access((root_ + "/Documents/Duskmere/Quillfen.log").c_str(), F_OK));
}

}  // namespace

namespace {

// The whole start on a display: the program connects to the authentication server named on
// its command line, downloads its start-up files into a fresh archive, asks about the video
// card (answered Yes), and opens the device window of its 1024 x 768 mode, where the game
// draws its frames. Without the form file that lays out its screens (this file server serves
// none), the screens have no size and each frame is the cleared picture: the test paints the
// window and the next frames replace the paint. A close request ends the program cleanly and
// leaves a valid archive.
TEST_F(MainServed, OnADisplayTheGameDrawsItsFramesAndQuitsOnClose) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    // The program's windows come and go while the test looks at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    gctest::DhKey key = gctest::MakeDhKey();
    gctest::Server auth("127.0.0.1", 0, gctest::Table::AuthClient, gctest::Table::AuthServer, key);
    ASSERT_TRUE(auth.Listening());
    std::string out = root_ + ".txt";
    pid_t pid =
        Start({"-nosound", "-windowed", "-authsrv", "127.0.0.1:" + std::to_string(auth.Port())}, server.Display(), out);
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};

    // The device window opens beside the splash; the question about the video card is
    // answered Yes. Then the splash closes and only the device window is left on the screen.
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 180000);
    ASSERT_NE(0u, device) << ReadText(out);

    // Paint over the window from here; the program's next frames take its place again.
    GC gc = XCreateGC(d, device, 0, nullptr);
    XSetForeground(d, gc, 0xFFFFFF);
    XFillRectangle(d, device, gc, 0, 0, 1024, 768);
    XFreeGC(d, gc);
    XSync(d, False);
    std::map<unsigned, long> colours;
    bool drawn = HostTestWaitFor(
        [&] {
            colours = MainTestWindowColours(d, device, 1024, 768);
            return colours.size() == 1 && colours.begin()->first != 0xFFFFFF;
        },
        30000);
    EXPECT_TRUE(drawn) << colours.size() << " colours";
    EXPECT_EQ(0x000000u, colours.empty() ? 1u : colours.begin()->first);
    EXPECT_EQ(1024L * 768, colours.empty() ? 0L : colours.begin()->second);

    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << ReadText(out);
    EXPECT_EQ(std::string::npos, ReadText(out).find("LeakSanitizer")) << ReadText(out);
    XSync(d, False);
    EXPECT_TRUE(MainTestShownWindows(d, "Duskmere").empty());
    XCloseDisplay(d);

    // The start connected to the authentication server named on the command line.
    {
        auto lock = auth.Lock();
        EXPECT_GE(auth.accepted, 1u);
    }
    // The archive is whole and holds the dependency table.
    archive_reader::Archive archive;
    std::string why;
    ASSERT_TRUE(archive_reader::Read(TestReadFile(root_ + "/Dm.dat"), &archive, &why)) << why;
    EXPECT_EQ(1u, archive.files.count(kMainTableFileId));
    EXPECT_GE(files_->RequestedNow(kMainTableFileId), 1u);
}

}  // namespace
