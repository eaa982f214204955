// The start-up: the start record's layout and contents, the frame-rate limit, and the
// program's exit road run as a process.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Param.h"
#include "Client/Main.h"
#include "Client/MainProgramRun.h"
#include "Const/ConstTxtEmb.h"
#include "Evt/EvtInternal.h"
#include "Exe/In.h"
#include "Host/Window/HostWindow.h"
#include "Pr/PrFixture.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

extern char** environ;

namespace {

// Field offsets in the order the record is laid out.
TEST(MainStartRecordLayout, FieldsLieInTheirOrder) {
    struct Field {
        size_t offset, expected;
    } fields[] = {
        {offsetof(MainStartRecord, flags), 0},
        {offsetof(MainStartRecord, soundEax), 4},
        {offsetof(MainStartRecord, soundOptimizeStereo), 8},
        {offsetof(MainStartRecord, email), 12},
        {offsetof(MainStartRecord, modifiersHeld), 524},
        {offsetof(MainStartRecord, postProcess), 528},
        {offsetof(MainStartRecord, soundGlobalFocus), 532},
        {offsetof(MainStartRecord, soundHardware3d), 536},
        {offsetof(MainStartRecord, password), 540},
        {offsetof(MainStartRecord, characterName), 1052},
        {offsetof(MainStartRecord, reflections), 1092},
        {offsetof(MainStartRecord, shadowQuality), 1096},
        {offsetof(MainStartRecord, terrainQuality), 1100},
        {offsetof(MainStartRecord, textureLod), 1104},
        {offsetof(MainStartRecord, noLod), 1108},
        {offsetof(MainStartRecord, volMaster), 1112},
        {offsetof(MainStartRecord, volMusic), 1116},
        {offsetof(MainStartRecord, volBackground), 1120},
        {offsetof(MainStartRecord, volDialog), 1124},
        {offsetof(MainStartRecord, volEffect), 1128},
        {offsetof(MainStartRecord, volUi), 1132},
        {offsetof(MainStartRecord, soundQuality), 1136},
    };
    for (const Field& f : fields) EXPECT_EQ(f.expected, f.offset);
    EXPECT_EQ(1140u, sizeof(MainStartRecord));
}

class MainStart : public prtest::PrFixture {
protected:
    void SetUp() override {
        PrFixture::SetUp();
        PrLoad();
    }
    void TearDown() override {
        ParamParseText(u"");
        PrFixture::TearDown();
    }
};

// Each field comes from its own preference: give every one a distinct value.
TEST_F(MainStart, TheRecordCarriesEachPreferenceInItsField) {
    ParamParseText(u"-password pw");
    PrSetFlag(PR_FLAG_SOUND_EAX, 1);
    PrSetFlag(PR_FLAG_SOUND_OPTIMIZE_STEREO, 1);
    PrSetFlag(PR_FLAG_POST_PROCESS, 0);
    PrSetFlag(PR_FLAG_SOUND_GLOBAL_FOCUS, 1);
    PrSetFlag(PR_FLAG_SOUND_HARDWARE_3D, 0);
    PrSetFlag(PR_FLAG_NO_LOD, 1);
    PrSetEnum(PR_ENUM_REFLECTIONS, 3);
    PrSetEnum(PR_ENUM_SHADOW_QUALITY, 4);
    PrSetEnum(PR_ENUM_TERRAIN_QUALITY, 2);
    PrSetNumber(PR_NUMBER_TEXTURE_LOD, 1);
    PrSetNumber(PR_NUMBER_VOL_MASTER, 91);
    PrSetNumber(PR_NUMBER_VOL_MUSIC, 11);
    PrSetNumber(PR_NUMBER_VOL_BACKGROUND, 12);
    PrSetNumber(PR_NUMBER_VOL_DIALOG, 13);
    PrSetNumber(PR_NUMBER_VOL_EFFECT, 14);
    PrSetNumber(PR_NUMBER_VOL_UI, 15);
    PrSetNumber(PR_NUMBER_SOUND_QUALITY, 3);
    MainStartRecord r;
    memset(&r, 0xCC, sizeof r);
    MainFillStartRecord(&r);
    EXPECT_EQ(0u, r.flags);
    EXPECT_EQ(1u, r.soundEax);
    EXPECT_EQ(1u, r.soundOptimizeStereo);
    EXPECT_EQ(0u, r.postProcess);
    EXPECT_EQ(1u, r.soundGlobalFocus);
    EXPECT_EQ(0u, r.soundHardware3d);
    EXPECT_EQ(1u, r.noLod);
    EXPECT_EQ(3u, r.reflections);
    EXPECT_EQ(4u, r.shadowQuality);
    EXPECT_EQ(2u, r.terrainQuality);
    EXPECT_EQ(1u, r.textureLod);
    EXPECT_EQ(91u, r.volMaster);
    EXPECT_EQ(11u, r.volMusic);
    EXPECT_EQ(12u, r.volBackground);
    EXPECT_EQ(13u, r.volDialog);
    EXPECT_EQ(14u, r.volEffect);
    EXPECT_EQ(15u, r.volUi);
    EXPECT_EQ(3u, r.soundQuality);
    EXPECT_EQ(std::u16string(u"pw"), std::u16string(r.password));
    EXPECT_EQ(0u, r.modifiersHeld);
}

// The e-mail and the character name come from the command line, else the stored
// preference; the name is cut to 19 characters.
TEST_F(MainStart, TextsFallBackToThePreferencesAndAreBounded) {
    struct Case {
        const char16_t* commandLine;
        const char16_t* storedEmail;
        const char16_t* storedName;
        const char16_t* email;
        const char16_t* name;
    } cases[] = {
        {u"", u"", u"", u"", u""},
        {u"", u"kept@example.com", u"Kept Name", u"kept@example.com", u"Kept Name"},
        {u"-email given@example.com -character \"Given Name\"", u"kept@example.com", u"Kept Name",
         u"given@example.com", u"Given Name"},
        {u"-character ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"", u"", u"", u"ABCDEFGHIJKLMNOPQRS"},
    };
    for (const Case& c : cases) {
        ParamParseText(c.commandLine);
        PrSetString(PR_STRING_EMAIL, c.storedEmail);
        PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, c.storedName);
        MainStartRecord r;
        MainFillStartRecord(&r);
        EXPECT_EQ(std::u16string(c.email), std::u16string(r.email));
        EXPECT_EQ(std::u16string(c.name), std::u16string(r.characterName));
    }
}

// In front the game draws as fast as its settings let it; in the background at the background
// rate of 60 frames a second; where nobody can see it (no display) at 4 frames a second, or the
// rate -fps names.
TEST_F(MainStart, WithoutADisplayTheGameRunsAtAFewFramesASecond) {
    struct Case {
        u32 unattended, active;
        const char16_t* line;
        u32 fps;
    } cases[] = {{0, 1, u"", 400}, {0, 0, u"", 60}, {1, 1, u"", 4}, {1, 0, u"", 4}, {1, 1, u"-fps 20", 20},
                 {1, 1, u"-fps 9999", 400}};
    for (const Case& c : cases) {
        HostWindowSetUnattended(c.unattended);
        ParamParseText(c.line);
        MainTestReset();
        MainSetActive(c.active);
        MainOnFrameKind1(nullptr, nullptr);  // each tick applies it again
        EXPECT_EQ(c.fps, EvtTestFpsLimit()) << "unattended " << c.unattended << ", active " << c.active;
    }
    HostWindowSetUnattended(0);
    ParamParseText(u"");
    MainTestReset();
}

// Runs the program with arguments in a fresh data root; its exit code, or -1 when it did
// not end within the time.
int RunProgram(const std::vector<std::string>& args, int seconds) {
    pid_t pid = MainTestSpawn(args, std::string(TestDataRoot()) + "/program");
    return pid < 0 ? -2 : MainTestWait(pid, seconds);
}

// A run of the program: its exit code (as MainTestWait gives it) and what it wrote on
// standard output and error.
struct ProgramRun {
    int status;
    std::string output;
};

// Runs the program in the data root `root` (made afresh unless `keep`), with the
// environment entries `env`.
ProgramRun RunIn(const std::string& root, const std::vector<std::string>& args, int seconds,
                 const std::vector<std::string>& env = {}, bool keep = false) {
    if (!keep) TestRemoveTree(root);
    mkdir(root.c_str(), 0700);
    std::string out = root + ".out";
    pid_t pid = MainTestSpawn(args, root, "", out, env);
    ProgramRun run;
    run.status = pid < 0 ? -2 : MainTestWait(pid, seconds);
    run.output = TestReadFile(out);
    return run;
}

// The exit option ends the program at once: no installation step, no archive.
TEST(MainProgram, ExitOptionEndsAtOnce) {
    EXPECT_EQ(0, RunProgram({"-exit"}, 30));
    std::string archive = std::string(TestDataRoot()) + "/program/Dm.dat";
    EXPECT_NE(0, access(archive.c_str(), F_OK));
}

}  // namespace

namespace {

// Bad options and response files are the user's: the program names the argument it cannot
// take and ends with the command line's own status before anything starts (even the exit
// option before them does not make it a success), never with a crash. Odd values of known
// options are no error.
TEST(MainProgram, BadCommandLinesEndWithTheirOwnStatus) {
    std::string rsp = std::string(TestDataRoot()) + "/self.rsp";
    FILE* f = fopen(rsp.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fprintf(f, "-fps:notanumber @%s -port 999999999999 -email\n", rsp.c_str());
    fclose(f);
    struct Case {
        std::vector<std::string> args;
        std::string stoppedAt;  // empty: the line is taken whole
    } cases[] = {
        {{"-exit", "-nosuchoption"}, "-nosuchoption"},
        {{"-nosuchoption", "-exit"}, "-nosuchoption"},
        {{"-exit", "-fps:", "-port:-1", "-email"}, ""},
        {{"-exit", "@" + rsp}, "@" + rsp},  // it names itself until the parser gives up
        {{"-exit", "@/no/such/file.rsp"}, "@/no/such/file.rsp"},
        {{"-exit", "-email", std::string(5000, 'x')}, ""},
        {{"-exit", "bare"}, "bare"},
    };
    std::string root = std::string(TestDataRoot()) + "/command-line";
    for (const Case& c : cases) {
        ProgramRun run = RunIn(root, c.args, 30);
        std::string name = c.args[0] + " " + c.args[1].substr(0, 40);
        if (c.stoppedAt.empty()) {
            EXPECT_EQ(0, run.status) << name << ": " << run.output;
            EXPECT_EQ("", run.output) << name;
        } else {
            EXPECT_EQ(2, run.status) << name;
            EXPECT_TRUE(MainTestEndsWith(
                run.output,
                MainTestEndLine("the command line cannot be read from \"" + c.stoppedAt + "\" on", 2, root)))
                << run.output;
        }
        EXPECT_NE(0, access((root + "/Dm.dat").c_str(), F_OK)) << name;
    }
    // A server address that cannot be read is the command line's fault too, named with its
    // value; a readable one is taken.
    struct Address {
        const char* value;
        bool readable;
    } addresses[] = {
        {"garbage", false},       {"10.0.0.1:70000", false}, {"10.0.0.1:0", false},   {"10.0.0.1:", false},
        {"10.0.0", false},        {"10.0.0.256", false},     {"10.0.0.1:80x", false}, {"10.0.0.1.5", false},
        {"10.0.0.1:65535", true}, {"127.0.0.1", true},
    };
    // A bare -authsrv at the end names no server: refused, not left to fail at the login.
    ProgramRun bare = RunIn(root, {"-exit", "-authsrv"}, 30);
    EXPECT_EQ(2, bare.status);
    EXPECT_EQ(MainTestEndLine("the command line cannot be read: -authsrv names no address a.b.c.d[:port]", 2, root),
              bare.output);
    for (const Address& a : addresses) {
        ProgramRun run = RunIn(root, {"-exit", "-authsrv", a.value}, 30);
        if (a.readable) {
            EXPECT_EQ(0, run.status) << a.value << ": " << run.output;
            continue;
        }
        EXPECT_EQ(2, run.status) << a.value;
        EXPECT_EQ(MainTestEndLine("the command line cannot be read: -authsrv \"" + std::string(a.value) +
                                      "\" is no address a.b.c.d[:port]",
                                  2, root),
                  run.output);
    }
}

}  // namespace

namespace {

// The diagnostic road runs the utility into "NetworkDiag.log" in the user data folder and
// quits; without a display its dialog is not shown. No preference is loaded and no game
// started, so no data archive appears.
TEST(MainProgram, DiagnosticRoadWritesItsReportAndQuits) {
    std::string root = std::string(TestDataRoot()) + "/diag";
    ProgramRun run = RunIn(root, {"-diag"}, 300);
    EXPECT_EQ(0, run.status) << run.output;
    std::string report = root + "/Documents/Duskmere/NetworkDiag.log";
    // Nobody sees the dialog: standard error says where the report is.
    EXPECT_TRUE(MainTestEndsWith(run.output, "Duskmere: the network diagnostic's report is in " + report + "\n"))
        << run.output;
    FILE* f = fopen(report.c_str(), "rb");
    ASSERT_NE(nullptr, f) << report;
    char head[64] = {};
    size_t n = fread(head, 1, sizeof head - 1, f);
    fclose(f);
    EXPECT_GT(n, 0u);
    EXPECT_NE(nullptr, strstr(head, "diagnostic utility"));
    EXPECT_NE(0, access((root + "/Dm.dat").c_str(), F_OK));
}

}  // namespace

namespace {

// A server on ip:80 that takes each connection, reads the request and never closes it: it
// answers without end (64 KiB every 10 ms) or not at all, until the client closes.
class EndlessServer {
public:
    EndlessServer(const char* ip, bool flood) : flood_(flood) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        inet_pton(AF_INET, ip, &a.sin_addr);
        ok_ = bind(fd_, (sockaddr*)&a, sizeof a) == 0 && listen(fd_, 16) == 0;
        if (ok_) thread_ = std::thread([this] { Run(); });
    }
    ~EndlessServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    // Connections that sent a request (the address test's; the connection test sends none).
    std::atomic<int> requests{0};

private:
    void Run() {
        std::vector<int> open;
        std::string block(65536, 'x');
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                int c = accept(fd_, nullptr, nullptr);
                if (c >= 0) open.push_back(c);
            }
            for (size_t i = 0; i < open.size();) {
                char buf[1024];
                ssize_t n = recv(open[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0 && memmem(buf, (size_t)n, "GET ", 4)) requests++;
                bool gone = n == 0 || (n < 0 && errno != EAGAIN);
                if (!gone && flood_ && send(open[i], block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN)
                    gone = true;
                if (gone) {
                    close(open[i]);
                    open.erase(open.begin() + (long)i);
                } else {
                    i++;
                }
            }
        }
        for (int c : open) close(c);
    }
    int fd_ = -1;
    bool ok_ = false;
    bool flood_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A hosts file that leads every name the diagnostic tries to ip.
std::string DiagHostsFile(const std::string& dir, const char* ip) {
    std::string text;
    for (const char* name : {"checkip.quillfen.com", "diag.quillfen.com", "File1.quillfen.com", "Auth1.quillfen.com",
                             "gateway.quillfen.com", "trace.quillfen.com"})
        text += std::string(ip) + " " + name + "\n";
    std::string path = dir + ".hosts";
    TestWriteFile(path, text);
    return path;
}

// The diagnostic looks its hosts up through the hosts file the environment names, and ends
// against an address server that never closes: by itself when the server answers without
// end, at SIGTERM while it waits on one that says nothing.
TEST(MainProgram, TheDiagnosticFollowsTheHostsFileAndEndsAgainstAServerThatNeverCloses) {
    std::string root = std::string(TestDataRoot()) + "/diag-endless";
    std::string report = root + "/Documents/Duskmere/NetworkDiag.log";
    std::string hosts = DiagHostsFile(root, "127.0.0.71");
    {
        EndlessServer server("127.0.0.71", true);
        if (!server.ok()) GTEST_SKIP() << "the loopback port is taken";
        ProgramRun run = RunIn(root, {"-diag"}, 60, {"DUSKMERE_HOSTS=" + hosts});
        EXPECT_EQ(0, run.status) << run.output;
        std::string r = TestReadFile(report);
        EXPECT_EQ(std::string::npos, r.find("address lookup failed")) << r;
        EXPECT_NE(std::string::npos, r.find("\r\nInvalid http response\r\nCompleted in ")) << r;
        EXPECT_NE(std::string::npos, r.find("diag.quillfen.com\r\n     127.0.0.71:6112 - connect failed\r\n"
                                            "       127.0.0.71:80 - connect succeeded\r\n"))
            << r;
        EXPECT_NE(std::string::npos, r.find("Test complete\r\n<EOF>\r\n"));
    }
    EndlessServer server("127.0.0.71", false);
    if (!server.ok()) GTEST_SKIP() << "the loopback port is taken";
    TestRemoveTree(root);
    std::string out = root + ".out";
    pid_t pid = MainTestSpawn({"-diag"}, root, "", out, {"DUSKMERE_HOSTS=" + hosts});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    TestDeadline asked{60000};
    while (server.requests == 0 && !asked.Passed()) usleep(10000);
    ASSERT_GT(server.requests, 0) << TestReadFile(out);
    kill(pid, SIGTERM);
    EXPECT_EQ(0, MainTestWait(pid, 5)) << TestReadFile(out);
    EXPECT_TRUE(MainTestEndsWith(TestReadFile(report), "Test canceled\r\n<EOF>\r\n"));
}

// What the program writes is the user's alone: in a fresh data root (made with its parent),
// after a crash report, every folder is 0700 and every file 0600.
TEST(MainProgram, WhatItWritesIsTheUsersAlone) {
    std::string base = std::string(TestDataRoot()) + "/modes";
    TestRemoveTree(base);
    std::string root = base + "/root";
    std::string hosts = DiagHostsFile(base, "127.0.0.72");
    EndlessServer server("127.0.0.72", false);
    if (!server.ok()) GTEST_SKIP() << "the loopback port is taken";
    std::string out = base + ".out";
    pid_t pid = MainTestSpawn({"-diag"}, root, "", out, {"DUSKMERE_HOSTS=" + hosts});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    TestDeadline asked{60000};
    while (server.requests == 0 && !asked.Passed()) usleep(10000);
    ASSERT_GT(server.requests, 0) << TestReadFile(out);
    kill(pid, SIGSEGV);
    EXPECT_EQ(100 + SIGSEGV, MainTestWait(pid, 60)) << TestReadFile(out);
    ASSERT_EQ(0, access((root + "/Documents/Duskmere/Quillfen.log").c_str(), F_OK)) << TestReadFile(out);
    ASSERT_EQ(0, access((root + "/Logs/Duskmere.log").c_str(), F_OK));
    std::vector<std::string> folders = {base};
    for (size_t i = 0; i < folders.size(); i++) {
        struct stat st;
        ASSERT_EQ(0, lstat(folders[i].c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 07777) << folders[i];
        DIR* d = opendir(folders[i].c_str());
        ASSERT_NE(nullptr, d);
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name, path = folders[i] + "/" + name;
            if (name == "." || name == ".." || (i == 0 && name != "root")) continue;
            ASSERT_EQ(0, lstat(path.c_str(), &st));
            if (S_ISDIR(st.st_mode)) folders.push_back(path);
            else EXPECT_EQ(0600u, st.st_mode & 07777) << path;
        }
        closedir(d);
    }
}

}  // namespace

namespace {

// With no file server to reach and nobody to see its windows, the program says what the
// downloader's error window would say, on standard error, and ends.
// The run ends with the connection's own status, and its last line says what failed and
// where the log is. The log file holds the run's lines, the message included.
TEST(MainProgram, WithoutServersTheConnectionErrorIsReportedAndTheProgramEnds) {
    std::string root = std::string(TestDataRoot()) + "/no-server";
    ProgramRun run = RunIn(root, {"-nosound"}, 120);
    EXPECT_EQ(3, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Duskmere: Unable To Connect\n\nDuskmere is unable to connect"))
        << run.output;
    EXPECT_TRUE(MainTestEndsWith(run.output, MainTestEndLine("no file server answered", 3, root))) << run.output;
    // Only warnings reach standard error: the start's own lines stay in the log file.
    EXPECT_EQ(std::string::npos, run.output.find("started")) << run.output;
    std::string log = TestReadFile(root + "/Logs/Duskmere.log");
    EXPECT_NE(std::string::npos, log.find("] Duskmere build 36853 started\n")) << log;
    EXPECT_NE(std::string::npos, log.find("[2] Unable To Connect")) << log;
    EXPECT_NE(std::string::npos, log.find("[1] Exit status 3: no file server answered\n")) << log;

    // DUSKMERE_LOG shows every line on standard error; a second run appends to the log.
    ProgramRun verbose = RunIn(root, {"-nosound"}, 120, {"DUSKMERE_LOG=1"}, true);
    EXPECT_EQ(3, verbose.status);
    EXPECT_NE(std::string::npos, verbose.output.find("Duskmere: Duskmere build 36853 started\n")) << verbose.output;
    log = TestReadFile(root + "/Logs/Duskmere.log");
    EXPECT_NE(log.find("build 36853 started"), log.rfind("build 36853 started"));
}

// The servers' key and host names that the environment names are the deployment's: a file
// that cannot be used ends the start before anything talks to a server (no archive is made),
// with the start's status and one line on standard error that names the file and what is
// wrong with it.
TEST(MainProgram, ServerFilesThatCannotBeUsedEndTheStart) {
    std::string dir = std::string(TestDataRoot()) + "/server-files";
    mkdir(dir.c_str(), 0700);
    std::string shortKey = dir + "/short.key", versionKey = dir + "/version.key", hosts = dir + "/hosts";
    TestWriteFile(shortKey, std::string(135, '\x01'));
    TestWriteFile(versionKey, std::string("\x02\0\0\0", 4) + std::string(132, '\x03'));
    TestWriteFile(hosts, "127.0.0.1 localhost\nFile1.quillfen.com 10.0.0.1\n");
    struct Case {
        std::string env;
        std::string line;
    } cases[] = {
        {"DUSKMERE_SERVER_KEY=" + shortKey, "the server parameter file " + shortKey +
                                                " (DUSKMERE_SERVER_KEY) cannot be used: it holds 135 bytes, not 136"},
        {"DUSKMERE_SERVER_KEY=" + versionKey,
         "the server parameter file " + versionKey + " (DUSKMERE_SERVER_KEY) cannot be used: its version is 2, not 1"},
        {"DUSKMERE_SERVER_KEY=" + dir + "/missing.key",
         "the server parameter file " + dir +
             "/missing.key (DUSKMERE_SERVER_KEY) cannot be used: it cannot be read (system error 2)"},
        {"DUSKMERE_HOSTS=" + hosts,
         "the hosts file " + hosts + " (DUSKMERE_HOSTS) cannot be used: line 2 does not start with an IPv4 address"},
    };
    std::string root = dir + "/root";
    for (const Case& c : cases) {
        ProgramRun run = RunIn(root, {"-nosound"}, 60, {c.env});
        EXPECT_EQ(7, run.status) << c.env << ": " << run.output;
        EXPECT_EQ(MainTestEndLine(c.line, 7, root), run.output) << c.env;
        EXPECT_NE(0, access((root + "/Dm.dat").c_str(), F_OK)) << c.env;
    }
}

// What lies in a folder: each entry's path below it with its kind, and for a file its size
// and time of change. Below the top only when `deep`.
std::map<std::string, std::string> Listing(const std::string& dir, bool deep, const std::string& under = "") {
    std::map<std::string, std::string> out;
    DIR* d = opendir((dir + under).c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = under + "/" + name;
        struct stat st;
        if (lstat((dir + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out[rel] = "folder";
            if (deep) {
                auto inner = Listing(dir, deep, rel);
                out.insert(inner.begin(), inner.end());
            }
        } else {
            out[rel] = std::to_string(st.st_size) + " bytes, changed " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
        }
    }
    closedir(d);
    return out;
}

// Everything the program writes lives under the data root. Run from a folder of its own
// outside the root (as from a build folder), on the roads that write the most (the archive,
// the log, locks and the registry), the folder is left as it was and all of it is in the
// root; the built program's own folder is left as it was too. With no patch pending the
// patch's temporary program is not left behind.
TEST(MainProgram, NothingIsWrittenBesideTheProgram) {
    std::string base = std::string(TestDataRoot()) + "/beside";
    std::string bin = base + "/bin", root = base + "/root";
    TestRemoveTree(base);
    mkdir(base.c_str(), 0700);
    mkdir(bin.c_str(), 0700);
    ASSERT_TRUE(MainTestInstallProgram(bin + "/Duskmere"));
    std::string build = DM_PROGRAM;
    build.resize(build.rfind('/'));
    auto binBefore = Listing(bin, true), buildBefore = Listing(build, false);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-nosound"}, {"-exit"}}) {
        std::vector<std::string> command = {bin + "/Duskmere"};
        command.insert(command.end(), args.begin(), args.end());
        pid_t pid = MainTestSpawnCommand(command, root);
        ASSERT_GT(pid, 0);
        MainTestReaper reaper{pid};
        EXPECT_LE(0, MainTestWait(pid, 120)) << args[0];
    }
    ProgramRun built = RunIn(base + "/root2", {"-nosound"}, 120);
    EXPECT_EQ(3, built.status) << built.output;
    EXPECT_EQ(binBefore, Listing(bin, true));
    EXPECT_EQ(buildBefore, Listing(build, false));
    for (const char* written : {"/Dm.dat", "/Logs/Duskmere.log", "/Locks", "/Registry"})
        EXPECT_EQ(0, access((root + written).c_str(), F_OK)) << written;
    EXPECT_NE(0, access((root + "/Duskmere.tmp").c_str(), F_OK));
    EXPECT_EQ(0, access((base + "/root2/Dm.dat").c_str(), F_OK));
}

// Everything the program writes goes under its data root. A root that cannot be made (a plain
// file lies on its way, or a read-only parent) or written (it lies on a read-only file system) ends the start with
// the rights' status and one line that names the root and what stops it, before anything is
// written: neither the program's folder nor the build folder gets a crash report or a log.
TEST(MainProgram, ADataRootThatCannotBeMadeOrWrittenEndsTheStart) {
    std::string base = std::string(TestDataRoot()) + "/bad-root";
    TestRemoveTree(base);
    mkdir(base.c_str(), 0700);
    std::string bin = base + "/bin", program = bin + "/Duskmere", readOnly = base + "/read-only";
    mkdir(bin.c_str(), 0700);
    mkdir(readOnly.c_str(), 0700);
    ASSERT_TRUE(MainTestInstallProgram(program));
    TestWriteFile(base + "/plain", "");
    std::string build = DM_PROGRAM;
    build.resize(build.rfind('/'));
    auto binBefore = Listing(bin, true), buildBefore = Listing(build, false), readOnlyBefore = Listing(readOnly, true);
    // The read-only root: the folder mounted read-only over itself in a mount namespace of
    // the run's own (the user namespace makes one without privileges).
    // The leak checker stops the world by tracing, which some hosts refuse inside a user
    // namespace: it stays off for the runs in there.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string noLeaks = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                "detect_leaks=0";
    auto readOnlyRun = [&](const std::vector<std::string>& command) {
        std::vector<std::string> wrapped = {
            "unshare",
            "-rm",
            "/usr/bin/env",
            noLeaks,
            "/bin/sh",
            "-c",
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
            readOnly};
        wrapped.insert(wrapped.end(), command.begin(), command.end());
        return wrapped;
    };
    std::string probe = base + "/probe.out";
    pid_t pid = MainTestSpawnCommand(readOnlyRun({"touch", readOnly + "/probe"}), base + "/probe-root", "", probe);
    bool mounts = pid > 0 && MainTestWait(pid, 30) != 0 && TestReadFile(probe).find("Read-only") != std::string::npos;
    struct Case {
        std::string root;
        bool readOnlyMount;
        std::string line;
    } cases[] = {
        {base + "/plain/root", false, "the data root " + base + "/plain/root cannot be made: Not a directory"},
        {base + "/plain", false, "the data root " + base + "/plain cannot be made: Not a directory"},
        {readOnly, true, "the data root " + readOnly + " cannot be written: Read-only file system"},
        // Below a read-only parent the reason is the parent's, not a missing folder.
        {readOnly + "/below/root", true,
         "the data root " + readOnly + "/below/root cannot be made: Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        if (c.readOnlyMount && !mounts) GTEST_SKIP() << "no read-only mount here (unshare): " << TestReadFile(probe);
        std::vector<std::string> command = {program, "-nosound"};
        std::string out = base + "/run.out";
        pid = MainTestSpawnCommand(c.readOnlyMount ? readOnlyRun(command) : command, c.root, "", out);
        ASSERT_GT(pid, 0);
        MainTestReaper reaper{pid};
        EXPECT_EQ(5, MainTestWait(pid, 60));
        EXPECT_EQ("Duskmere: " + c.line + " (exit status 5)\n", TestReadFile(out));
        EXPECT_EQ(binBefore, Listing(bin, true));
        EXPECT_EQ(buildBefore, Listing(build, false));
        EXPECT_EQ(readOnlyBefore, Listing(readOnly, true));
    }
}

// A data archive that cannot be opened (its path is a folder) ends the start with the
// archive's own status; the message names the archive with this system's separators.
TEST(MainProgram, AnArchiveThatCannotBeOpenedEndsTheStart) {
    std::string root = std::string(TestDataRoot()) + "/bad-archive";
    TestRemoveTree(root);
    mkdir(root.c_str(), 0700);
    mkdir((root + "/Dm.dat").c_str(), 0700);
    ProgramRun run = RunIn(root, {"-nosound"}, 120, {}, true);
    EXPECT_EQ(4, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("unable to access its archive file " + root + "/Dm.dat."))
        << run.output;
    EXPECT_TRUE(
        MainTestEndsWith(run.output, MainTestEndLine("the data archive " + root + "/Dm.dat cannot be opened", 4, root)))
        << run.output;
}

}  // namespace

namespace {

// A failed installation check stops the start. With `uninstall` and an installation on
// record the installation menu is due (after the rights it needs are checked), and nobody can
// answer it or see the rights' message: either says what it would show, on standard error,
// and the program ends through its exit road without starting the downloader or touching
// the installation.
TEST(MainProgram, AFailedInstallationCheckReportsAndEnds) {
    std::string root = std::string(TestDataRoot()) + "/inst-check";
    TestRemoveTree(root);
    mkdir(root.c_str(), 0700);
    std::u16string self = TestClientPath(DM_PROGRAM);
    MainTestRecordInstallation(root, self);
    std::string out = root + ".txt";
    pid_t pid = MainTestSpawn({"-uninstall", "-nosound"}, root, "", out);
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    EXPECT_EQ(5, MainTestWait(pid, 120));
    std::string text = TestReadFile(out);
    if (geteuid() == 0) {
        // The path shows with this system's separators.
        EXPECT_NE(std::string::npos,
                  text.find("Duskmere is currently installed at this location: " + std::string(DM_PROGRAM) + "\n"))
            << text;
        EXPECT_TRUE(MainTestEndsWith(text, MainTestEndLine("the program is installed at " + std::string(DM_PROGRAM) +
                                                               ": without a display nobody can choose what to do",
                                                           5, root)))
            << text;
    } else {
        EXPECT_NE(std::string::npos, text.find(ConstTxtEmbGet(27 + IN_TEXT_ADMIN_ERROR))) << text;
        EXPECT_TRUE(MainTestEndsWith(
            text, MainTestEndLine("administrator rights are needed to change the installation", 5, root)))
            << text;
    }
    EXPECT_EQ(std::string::npos, text.find("unable to connect")) << text;
    EXPECT_NE(0, access((root + "/Dm.dat").c_str(), F_OK));
    EXPECT_EQ(0, access(DM_PROGRAM, F_OK));
}

}  // namespace
