// The diagnostic run against loopback peers the test starts (a web page that echoes an
// address, a server on the game's two ports, an address where nothing listens) and local
// commands; the report file it writes is read back.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <functional>

#include "Exe/ExeLookup.h"
#include "Exe/OsSysInfo.h"
#include "Exe/W9xSock.h"
#include "Host/Shell/HostShell.h"
#include "Host/Window/HostDialog.h"
#include "Host/Window/HostFont.h"
#include "Net/Diag/Diag.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestWait.h"

namespace {

// Listens on ip:port; answers each connection with reply (nothing: closes at once).
class Peer {
public:
    Peer(const char* ip, uint16_t port, std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip, &a.sin_addr);
        ok_ = bind(fd_, (sockaddr*)&a, sizeof a) == 0 && listen(fd_, 8) == 0;
        if (ok_) thread_ = std::thread([this] { Run(); });
    }
    ~Peer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    std::string request;  // the first bytes of the last connection (after the run)

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            if (!reply_.empty()) {
                char buf[1024];
                std::string got;
                while (got.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    got.append(buf, (size_t)n);
                }
                request = got;
                if (send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) {
                }
            }
            close(c);
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::string reply_;
    std::thread thread_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The report once its writing has finished (the file is written in the background). A run
// that ends with `ending` replaces an earlier run's report, whose write may still be landing.
std::string Report(const std::string& path, const std::string& ending = "<EOF>\r\n") {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string r;
    while (std::chrono::steady_clock::now() < until) {
        r = ReadAll(path);
        if (r.size() >= ending.size() && r.compare(r.size() - ending.size(), ending.size(), ending) == 0) break;
        usleep(1000);
    }
    return r;
}

bool Has(const std::string& tool) { return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

void MapHost(const char* name, const char* ip) {
    u32 address = 0;
    if (ip) inet_pton(AF_INET, ip, &address);
    ExeAddrHostMapSet(name, ip ? &address : nullptr, ip ? 1 : 0);
}

struct Diag : ::testing::Test {
    std::string path;
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        path = std::string(TestDataRoot()) + "/" + info->name() + ".log";
        unlink(path.c_str());
        ExeAddrHostMapClear();
        MapHost("echo.test", "127.0.0.61");
        MapHost("game.test", "127.0.0.62");
        MapHost("nowhere.test", nullptr);
        MapHost("silent.test", "127.0.0.63");
        MapHost("trace.test", "127.0.0.64");
    }
    void TearDown() override {
        DiagSetHosts(nullptr);
        DiagSetCommands(nullptr);
        ExeAddrHostMapClear();
        W9xSocketShutdown();
    }
};

const DiagHosts kHosts = {"echo.test", {"game.test", "nowhere.test", "silent.test", "game.test"}, "trace.test"};

std::vector<std::pair<u32, u32>> g_progress;
void Record(u32 step, u32 done) { g_progress.push_back({step, done}); }

TEST_F(Diag, SixStepsAgainstLoopbackPeersAndLocalCommands) {
    Peer web("127.0.0.61", 80, "HTTP/1.1 200 OK\r\n\r\n<HTML><BODY>203.0.113.7</BODY></HTML>");
    Peer game("127.0.0.62", 6112, ""), gameWeb("127.0.0.62", 80, "");
    if (!web.ok() || !game.ok() || !gameWeb.ok()) GTEST_SKIP() << "the loopback ports are taken";
    bool trace = Has("tracepath");
    DiagCommands commands = {"ip addr show", "sh -c \"printf 'one\\r\\ntwo\\n'; exit 1\"",
                             trace ? "tracepath -n -m 2" : "no-such-tracer -n", "no-such-dxdiag /whql:off /t"};
    DiagSetHosts(&kHosts);
    DiagSetCommands(&commands);
    g_progress.clear();
    EXPECT_EQ(1u, DiagRunSteps(TestClientPath(path).c_str(), Record));
    std::string r = Report(path);

    // Every line ends in CR LF, command output that had CR LF included.
    for (size_t i = 0; i < r.size(); i++) {
        if (r[i] == '\n') { ASSERT_TRUE(i > 0 && r[i - 1] == '\r') << i; }
        if (r[i] == '\r') { ASSERT_TRUE(i + 1 < r.size() && r[i + 1] == '\n') << i; }
    }
    // The system: this machine's kernel and distribution, as the system information names them.
    char kernel[256], distribution[256];
    OsGetSystemName(kernel, sizeof kernel, distribution, sizeof distribution);
    EXPECT_EQ(0u, r.find("Quillfen diagnostic utility [36853]\r\n\r\nSystem: " + std::string(kernel) +
                         "\r\nDistribution: " + distribution + "\r\n\r\n"))
        << r.substr(0, 200);
    EXPECT_EQ(0u, std::string(kernel).rfind("Linux ", 0)) << kernel;
    std::string rule(78, '=');
    EXPECT_NE(std::string::npos, r.find("\r\n" + rule + "\r\n= Gathering adapter settings\r\n" + rule + "\r\n"));
    EXPECT_NE(std::string::npos, r.find("*--> ip addr show <--*\r\n"));
    if (Has("ip")) { EXPECT_NE(std::string::npos, r.find("127.0.0.1")); }
    // A command that ends with code 1: its line runs into what follows.
    EXPECT_NE(std::string::npos,
              r.find("one\r\ntwo\r\n'sh -c \"printf 'one\\r\\ntwo\\n'; exit 1\"' exit code 1Completed in "));
    // The page's body, whatever the case of its tags.
    EXPECT_NE(std::string::npos, r.find("203.0.113.7\r\n\r\nCompleted in "));
    EXPECT_NE(std::string::npos, web.request.find("GET /index.html HTTP/1.1\r\nHost: echo.test\r\n\r\n"));
    EXPECT_NE(std::string::npos, r.find("game.test\r\n     127.0.0.62:6112 - connect succeeded\r\n"));
    EXPECT_NE(std::string::npos, r.find("       127.0.0.62:80 - connect succeeded\r\n"));
    EXPECT_NE(std::string::npos, r.find("nowhere.test\r\nnowhere.test - address lookup failed\r\nsilent.test\r\n"));
    EXPECT_NE(std::string::npos, r.find("     127.0.0.63:6112 - connect failed\r\n"));
    EXPECT_NE(std::string::npos, r.find("       127.0.0.63:80 - connect failed\r\n"));
    if (trace) EXPECT_NE(std::string::npos, r.find("*--> tracepath -n -m 2 127.0.0.64 <--*\r\n"));
    else EXPECT_NE(std::string::npos, r.find("*--> no-such-tracer -n 127.0.0.64 <--*\r\nExec() failed 2\r\n"));
    // The missing graphics tool gives the step's error lines.
    EXPECT_NE(std::string::npos, r.find("<--*\r\nExec() failed 2\r\nThe system cannot find the file specified.\r\n"
                                        "Error 2: unable to read file "));
    EXPECT_NE(std::string::npos, r.find("= Result\r\n" + rule + "\r\nTest complete\r\n<EOF>\r\n"));
    ASSERT_EQ(12u, g_progress.size());
    for (u32 i = 0; i < 12; i++) EXPECT_EQ((std::pair<u32, u32>{i / 2, i % 2}), g_progress[i]);
}

void CancelAtStep1(u32 step, u32 done) {
    if (step == 1 && !done) DiagCancel();
}

TEST_F(Diag, CancelEndsTheRunningCommandAndSkipsTheRest) {
    DiagCommands commands = {"true", "sleep 30", "true", "true"};
    DiagSetHosts(&kHosts);
    DiagSetCommands(&commands);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, DiagRunSteps(TestClientPath(path).c_str(), CancelAtStep1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    std::string r = Report(path);
    EXPECT_NE(std::string::npos, r.find("*--> sleep 30 <--*\r\nCompleted in ")) << r;
    EXPECT_EQ(std::string::npos, r.find("exit code"));
    EXPECT_EQ(std::string::npos, r.find("Discovering external address"));
    EXPECT_NE(std::string::npos, r.find("Test canceled\r\n<EOF>\r\n"));
}

std::vector<std::string> g_opened;
u32 CaptureOpen(const char* verb, const char* target, const char*, i32) {
    g_opened.push_back(std::string(verb) + " " + target);
    return 1;
}

std::string ItemText(HostWindow* d, u32 id) {
    char text[64] = {};
    HostDialogGetItemText(d, id, text, sizeof text);
    return text;
}

bool WaitFor(const std::function<bool()>& pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        usleep(1000);
    }
    return false;
}

TEST_F(Diag, DialogShowsTheStepsThenOpensTheResults) {
    DiagCommands quick = {"true", "true", "true", "true"};
    DiagCommands slow = {"sleep 30", "true", "true", "true"};
    const DiagHosts none = {
        "nowhere.test", {"nowhere.test", "nowhere.test", "nowhere.test", "nowhere.test"}, "nowhere.test"};
    DiagSetHosts(&none);
    HostShellHook previous = HostShellSetHook(CaptureOpen);
    for (bool cancel : {false, true}) {
        g_opened.clear();
        DiagSetCommands(cancel ? &slow : &quick);
        std::atomic<bool> ended{false};
        std::thread run([&] {
            DiagRun(TestClientPath(path).c_str());
            ended = true;
        });
        HostWindow* d = nullptr;
        // The dialog can be found while its initialisation is still setting the labels.
        ASSERT_TRUE(WaitFor([&] { return (d = HostDialogFind()) != nullptr && !ItemText(d, 2005).empty(); }));
        EXPECT_EQ("Gathering adapter settings", ItemText(d, 2000));
        EXPECT_EQ("Running DirectX diagnostic", ItemText(d, 2005));
        if (cancel) {
            EXPECT_TRUE(WaitFor([&] { return ItemText(d, 3000) == "Testing..."; }));
            EXPECT_EQ("&Cancel", ItemText(d, 2));
            HostDialogClick(d, 2);
            // The run ends and the dialog closes by itself; nothing is opened.
            EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
            run.join();
            EXPECT_TRUE(g_opened.empty());
            EXPECT_NE(std::string::npos, Report(path, "Test canceled\r\n<EOF>\r\n").find("Test canceled"));
            continue;
        }
        EXPECT_TRUE(WaitFor([&] { return ItemText(d, 2) == "&View results"; }));
        for (u32 k = 0; k < 6; k++) EXPECT_EQ("Complete", ItemText(d, 3000 + k)) << k;
        EXPECT_FALSE(ended.load());
        HostDialogClick(d, 2);
        run.join();
        ASSERT_EQ(1u, g_opened.size());
        EXPECT_EQ(0u, g_opened[0].find("open ")) << g_opened[0];
        EXPECT_NE(std::string::npos, g_opened[0].find("DialogShowsTheStepsThenOpensTheResults.log")) << g_opened[0];
    }
    HostShellSetHook(previous);
}

// The dialog's labels show whole in the built-in font at the dialog's own size (its
// template asks for an 11-point font): each step's label is one line of its whole text,
// drawn where the label lies, as the font draws it.
TEST_F(Diag, DialogShowsEveryLabelWholeInTheBuiltInFont) {
    DiagCommands slow = {"sleep 30", "true", "true", "true"};
    const DiagHosts none = {
        "nowhere.test", {"nowhere.test", "nowhere.test", "nowhere.test", "nowhere.test"}, "nowhere.test"};
    DiagSetHosts(&none);
    DiagSetCommands(&slow);
    std::atomic<bool> ended{false};
    std::thread run([&] {
        DiagRun(TestClientPath(path).c_str());
        ended = true;
    });
    HostWindow* d = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (d = HostDialogFind()) != nullptr && ItemText(d, 3000) == "Testing..."; }));
    const char* labels[6] = {"Gathering adapter settings",   "Detecting network connections",
                             "Discovering external address", "Checking server connectivity",
                             "Tracing network paths",        "Running DirectX diagnostic"};
    HostFont font = HostFontMake(-15, 400, 0);  // 11 points
    HostRect window;
    HostWindowGetRect(d, &window);
    std::vector<u8> shown, expected;
    u32 width = 0, height = 0;
    // The picture is drawn again as the status changes: compare once one holds every label.
    bool whole = WaitFor([&] {
        shown.assign(4 << 20, 0);
        if (!HostWindowCopyPicture(d, shown.data(), (u32)shown.size(), &width, &height)) return false;
        expected = shown;
        for (u32 k = 0; k < 6; k++) {
            HostRect r;
            if (!HostDialogGetItemRect(d, 2000 + k, &r)) return false;
            i32 left = r.left - window.left, top = r.top - window.top;
            u32 textWidth = HostFontTextWidth(&font, labels[k], (u32)strlen(labels[k]));
            if ((i32)textWidth > r.right - r.left || (i32)font.height > r.bottom - r.top) return false;
            // The label's area cleared to the dialog's face and the whole text drawn there.
            const u8* face = &shown[((u64)top * width + (u32)left) * 3];
            u8 colour[3] = {face[0], face[1], face[2]};
            for (i32 y = top; y < r.bottom - window.top; y++)
                for (i32 x = left; x < r.right - window.left; x++)
                    memcpy(&expected[((u64)y * width + (u32)x) * 3], colour, 3);
            HostSurface surface = {expected.data(), width, height, width * 3, 0, 0, (i32)width, (i32)height};
            HostFontDrawText(&surface, &font, left, top, 0x000000, labels[k], (u32)strlen(labels[k]));
        }
        return shown == expected;
    });
    EXPECT_TRUE(whole) << "the labels are cut or wrapped in a " << width << " x " << height << " dialog";
    HostDialogClick(d, 2);  // cancel: the run ends and the dialog closes
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
    run.join();
}

// A server that takes each connection, reads the request and never closes it: it answers
// without end (64 KiB every 10 ms) or not at all, until the client closes or the test
// releases it.
class EndlessPeer {
public:
    EndlessPeer(const char* ip, uint16_t port, bool flood) : flood_(flood) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip, &a.sin_addr);
        ok_ = bind(fd_, (sockaddr*)&a, sizeof a) == 0 && listen(fd_, 8) == 0;
        if (ok_) thread_ = std::thread([this] { Run(); });
    }
    ~EndlessPeer() {
        release_ = stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    void Release() { release_ = true; }
    std::atomic<u32> accepted{0};
    std::atomic<bool> clientClosed{false};  // the client ended the connection
    std::atomic<u64> sent{0};

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            accepted++;
            std::string block(65536, 'x');
            while (!release_) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 10) > 0) {
                    char buf[1024];
                    if (recv(c, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                        clientClosed = true;
                        break;
                    }
                }
                if (flood_) {
                    ssize_t n = send(c, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n < 0 && errno != EAGAIN) {
                        clientClosed = true;
                        break;
                    }
                    if (n > 0) sent += (u64)n;
                }
            }
            close(c);
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    bool flood_;
    std::atomic<bool> stop_{false}, release_{false};
    std::thread thread_;
};

// The address test against a server that never closes ends at its deadline, with what it
// kept bounded, and at a cancel; the report says what was found and the run goes on (or
// ends, cancelled).
TEST_F(Diag, TheAddressTestEndsAgainstAServerThatNeverCloses) {
    struct Case {
        const char* name;
        bool flood;
        bool cancel;
        int seconds;  // the run ends within
    } cases[] = {
        {"an answer without end", true, false, 8},
        {"silence until the deadline", false, false, 20},
        {"a cancel during the silence", false, true, 5},
    };
    MapHost("endless.test", "127.0.0.65");
    const DiagHosts hosts = {
        "endless.test", {"nowhere.test", "nowhere.test", "nowhere.test", "nowhere.test"}, "nowhere.test"};
    DiagCommands commands = {"true", "true", "true", "true"};
    DiagSetHosts(&hosts);
    DiagSetCommands(&commands);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessPeer peer("127.0.0.65", 80, c.flood);
        if (!peer.ok()) GTEST_SKIP() << "the loopback port is taken";
        unlink(path.c_str());
        std::atomic<bool> ended{false};
        std::atomic<u32> complete{2};
        std::thread run([&] {
            complete = DiagRunSteps(TestClientPath(path).c_str(), nullptr);
            ended = true;
        });
        ASSERT_TRUE(WaitFor([&] { return peer.accepted > 0; }));
        if (c.cancel) DiagCancel();
        TestDeadline limit{c.seconds * 1000};
        while (!ended && !limit.Passed()) usleep(10000);
        EXPECT_TRUE(ended.load()) << "the run still waits after " << c.seconds << " s";
        // Let a run that waits for ever go, so that the test ends.
        peer.Release();
        run.join();
        std::string r = Report(path, c.cancel ? "Test canceled\r\n<EOF>\r\n" : "Test complete\r\n<EOF>\r\n");
        EXPECT_EQ(c.cancel ? 0u : 1u, complete.load());
        EXPECT_NE(std::string::npos, r.find("= Discovering external address\r\n" + std::string(78, '=') +
                                            "\r\nInvalid http response\r\nCompleted in "))
            << r;
        EXPECT_EQ(!c.cancel, r.find("= Checking server connectivity") != std::string::npos);
        // The client closed the connection; a flood stopped at what the sockets' buffers hold.
        EXPECT_TRUE(peer.clientClosed.load());
        EXPECT_LT(peer.sent.load(), 64u << 20);
    }
}

TEST(DiagName, TheLogFile) { EXPECT_EQ(std::u16string(u"NetworkDiag.log"), DiagLogFileName()); }

}  // namespace
