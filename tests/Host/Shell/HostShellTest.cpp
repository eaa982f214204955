// Shell open: requests seen through the capture hook, and the opener started for real with
// a stand-in xdg-open that records its argument.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Host/Shell/HostShell.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

struct Request {
    std::string verb, target, opened;
    i32 show;
};
std::vector<Request> g_requests;

u32 Capture(const char* verb, const char* target, const char* opened, i32 show) {
    g_requests.push_back({verb, target, opened, show});
    return 7;
}

TEST(HostShellTest, RequestsSeenByTheHook) {
    g_requests.clear();
    HostShellHook previous = HostShellSetHook(Capture);
    const struct {
        const char* target;
        const char* opened;
    } cases[] = {
        {"https://www.example.com/a?b=c&d", "https://www.example.com/a?b=c&d"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"x-scheme+1.2:rest", "x-scheme+1.2:rest"},
        {"logs\\NetworkDiag.log", "logs/NetworkDiag.log"},
        {"\\tmp\\caf\xC3\xA9 report.txt", "/tmp/caf\xC3\xA9 report.txt"},
        {"C:\\folder\\file.txt", "C:/folder/file.txt"},  // a drive letter is no scheme
        {"1http://x", "1http://x"},                       // nor is text that starts with a digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        g_requests.clear();
        EXPECT_EQ(7u, HostShellOpen("open", c.target, 10));
        ASSERT_EQ(1u, g_requests.size());
        EXPECT_EQ("open", g_requests[0].verb);
        EXPECT_EQ(c.target, g_requests[0].target);
        EXPECT_EQ(c.opened, g_requests[0].opened);
        EXPECT_EQ(10, g_requests[0].show);
    }

    g_requests.clear();
    EXPECT_EQ(7u, HostShellOpen(nullptr, "https://example.com", 1));  // the default verb
    EXPECT_EQ(0u, HostShellOpen("runas", "https://example.com", 1));
    EXPECT_EQ(0u, HostShellOpen("open", "", 1));
    EXPECT_EQ(0u, HostShellOpen("open", nullptr, 1));
    EXPECT_EQ(0u, HostShellOpen("open", std::string(5000, 'a').c_str(), 1));  // no POSIX path fits
    ASSERT_EQ(1u, g_requests.size());
    EXPECT_EQ("open", g_requests[0].verb);

    EXPECT_EQ(Capture, HostShellSetHook(previous));
}

TEST(HostShellTest, StartsTheOpenerWithTheTargetAsOneArgument) {
    ASSERT_EQ(nullptr, HostShellSetHook(nullptr));
    std::string root = TestDataRoot();
    std::string bin = root + "/bin";
    std::string out = root + "/opened.txt";
    TestRemoveTree(bin);  // left by an earlier run in this process
    TestRemoveTree(out);
    ASSERT_EQ(0, mkdir(bin.c_str(), 0755));
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out << ".tmp'\nmv '" << out << ".tmp' '" << out
               << "'\n";
    }
    ASSERT_EQ(0, chmod((bin + "/xdg-open").c_str(), 0755));
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    std::string target = "https://example.com/?a=1&b=\"x y\";$(touch " + root + "/pwned)`touch " + root + "/pwned`";
    EXPECT_EQ(1u, HostShellOpen("open", target.c_str(), 10));
    setenv("PATH", oldPath.c_str(), 1);

    // The opener runs in the background: wait up to ten seconds for its record.
    for (int i = 0; i < 1000 && access(out.c_str(), F_OK) != 0; ++i) usleep(10000);
    EXPECT_EQ("1|" + target, TestReadFile(out));
    EXPECT_NE(0, access((root + "/pwned").c_str(), F_OK));
}

}  // namespace
