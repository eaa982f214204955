// The program as a process against a loopback file server of the test's own. The program
// finds its file servers by host name; it runs with a hosts file of the test's own in place
// of the system's (see MainTestWithHosts), so the names lead to the test's loopback address.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Client/MainLoopback.h"
#include "Client/MainProgramRun.h"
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
    std::string root_, hosts_;
    std::unique_ptr<FileServer> files_;

    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::string(TestDataRoot()) + "/" + info->name();
        TestRemoveTree(root_);
        mkdir(root_.c_str(), 0700);
        // The program is the installed copy: its start goes on to the download and the game.
        MainTestRecordInstallation(root_, TestClientPath(DM_PROGRAM));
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
        std::vector<std::string> command = {DM_PROGRAM};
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
    EXPECT_NE(-1, code);
    EXPECT_NE(0, code);
    std::string report = ReadText(root_ + "/Documents/Duskmere/Quillfen.log");
    ASSERT_FALSE(report.empty()) << ReadText(out);
    EXPECT_NE(std::string::npos, report.find("*--> Game Context <--*\r\nMapId: 0\r\n")) << report.substr(0, 2000);
    // The failing thread is the one the fault was sent to.
    char thread[64];
    snprintf(thread, sizeof thread, "*--> Thread 0x%x <--*", (unsigned)game);
    EXPECT_NE(std::string::npos, report.find(thread)) << report.substr(0, 2000);
}

}  // namespace
