// Starting programs: how a command line is split into the program's arguments, waiting for
// the end and the exit code, failures, and the administrator answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Host/Process/HostProcess.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

std::string LogPath() { return std::string(TestDataRoot()) + "/process.log"; }

// Runs the helper with the arguments and answers the line it logged.
std::string RunHelper(const std::u16string& program, const std::u16string& arguments) {
    unlink(LogPath().c_str());
    setenv("DM_HELPER_LOG", LogPath().c_str(), 1);
    std::u16string line = u"\"" + program + u"\" " + arguments;
    HostProcess* p = nullptr;
    EXPECT_EQ(1u, HostProcessStart(line.c_str(), nullptr, 0, &p));
    u32 code = 99;
    EXPECT_EQ(1u, HostProcessWait(p, HOST_PROCESS_INFINITE, &code));
    EXPECT_EQ(0u, code);
    HostProcessClose(p);
    std::string log = TestReadFile(LogPath());
    if (!log.empty() && log.back() == '\n') log.pop_back();
    return log;
}

TEST(HostProcess, CommandLinesSplitAsTheSystemSplitsThem) {
    std::u16string helper = TestClientPath(EXE_HELPER_PATH);
    struct Case {
        std::u16string arguments;
        std::string logged;
    } cases[] = {
        {u"a b c", "args|a|b|c"},
        {u"  spaced \t out  ", "args|spaced|out"},
        {u"\"a b\" c", "args|a b|c"},
        {u"a\\b\\\\c", "args|a\\b\\\\c"},           // backslashes stand for themselves
        {u"\"a\\\"b\"", "args|a\"b"},               // \" is a quote
        {u"a\\\\\"b c\"", "args|a\\b c"},           // \\" is a backslash and a grouping quote
        {u"\"\" x", "args||x"},                     // an empty argument
        {u"\"in \"\"quotes\"\"\"", "args|in \"quotes\""},
        {u"\u00e9t\u00e9", "args|\xc3\xa9t\xc3\xa9"},  // UTF-8 arguments
    };
    for (const Case& c : cases) EXPECT_EQ(c.logged, RunHelper(helper, c.arguments));
}

// Arguments written for a command line come back from its split exactly, alone and side
// by side, also through a started program; the running program's own arguments likewise.
TEST(HostProcess, QuotedArgumentsSplitBackExactly) {
    const std::vector<std::string> args = {
        "plain",
        "-login",
        "a\"b",
        "dir with space\\",
        "x\\\"y",
        "",
        "two words",
        "\"",
        "\\\"",
        "\\\\\"\\\\",
        "tab\there",
        "trailing\\\\",
        "\\\\server\\share",
        "\"quoted\"",
        " lead",
        "end ",
        "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5",
        "a\"\"b",
        "=;,|<>&",
        "back\\slash",
    };
    std::u16string line = u"\"prog\"";
    std::string logged = "args";
    for (const std::string& a : args) {
        wchar quoted[256];
        u32 n = HostProcessQuoteArgument(a.c_str(), quoted, 256);
        ASSERT_EQ(n, std::u16string(quoted).size()) << a;
        EXPECT_EQ(n, HostProcessQuoteArgument(a.c_str(), nullptr, 0)) << a;
        char buffer[1024];
        char* argv[4];
        ASSERT_EQ(2u, HostProcessSplitCommandLine((u"\"prog\" " + std::u16string(quoted)).c_str(), buffer,
                                                  sizeof buffer, argv, 4))
            << a;
        EXPECT_EQ(a, argv[1]);
        line += u" ";
        line += quoted;
        logged += "|" + a;
    }
    static char buffer[8192];
    static char* argv[64];
    ASSERT_EQ(args.size() + 1, HostProcessSplitCommandLine(line.c_str(), buffer, sizeof buffer, argv, 64));
    for (size_t i = 0; i < args.size(); i++) EXPECT_EQ(args[i], argv[i + 1]);
    EXPECT_EQ(logged, RunHelper(TestClientPath(EXE_HELPER_PATH), line.substr(line.find(' ') + 1)));

    // A name that does not fit leaves the buffer empty and still tells its size.
    wchar small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(7u, HostProcessQuoteArgument("a b\"", small, 4));  // "a b\""
    EXPECT_EQ(0, small[0]);

    // This program's own arguments, passed on.
    wchar* own = HostProcessOwnArguments();
    std::u16string ownLine = u"\"prog\"" + std::u16string(own);
    MemFree(own);
    u32 count = HostProcessSplitCommandLine(ownLine.c_str(), buffer, sizeof buffer, argv, 64);
    std::string cmdline = TestReadFile("/proc/self/cmdline");
    std::vector<std::string> mine;
    for (size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1) mine.push_back(cmdline.c_str() + at);
    ASSERT_EQ(mine.size(), count);
    for (u32 i = 1; i < count; i++) EXPECT_EQ(mine[i], argv[i]);
}

TEST(HostProcess, AProgramNameWithBlanksIsQuoted) {
    std::string dir = std::string(TestDataRoot()) + "/with blank";
    mkdir(dir.c_str(), 0755);
    std::string copy = dir + "/helper copy";
    TestWriteFile(copy, TestReadFile(EXE_HELPER_PATH));
    chmod(copy.c_str(), 0755);
    EXPECT_EQ("args|x", RunHelper(TestClientPath(copy), u"x"));
}

TEST(HostProcess, ExitCodesAndFailures) {
    HostProcess* p = nullptr;
    ASSERT_EQ(1u, HostProcessStart(u"false", nullptr, 0, &p));  // found along the search path
    u32 code = 0;
    EXPECT_EQ(1u, HostProcessWait(p, HOST_PROCESS_INFINITE, &code));
    EXPECT_EQ(1u, code);
    EXPECT_EQ(1u, HostProcessWait(p, 0, &code)) << "an ended program stays ended";
    HostProcessClose(p);

    ASSERT_EQ(1u, HostProcessStart(u"sleep 5", nullptr, 0, &p));
    EXPECT_EQ(0u, HostProcessWait(p, 0, &code)) << "still running";
    HostProcessClose(p);  // it runs on

    std::u16string missing = TestClientPath(std::string(TestDataRoot()) + "/no such program");
    EXPECT_EQ(0u, HostProcessStart((u"\"" + missing + u"\"").c_str(), nullptr, 0, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0u, HostProcessStart(u"   ", nullptr, 0, &p));
}

TEST(HostProcess, TheDirectoryIsTheProgramsCurrentOne) {
    std::string dir = std::string(TestDataRoot()) + "/cwd";
    mkdir(dir.c_str(), 0755);
    HostProcess* p = nullptr;
    ASSERT_EQ(1u, HostProcessStart(u"touch made-here", TestClientPath(dir).c_str(), 0, &p));
    EXPECT_EQ(1u, HostProcessWait(p, HOST_PROCESS_INFINITE, nullptr));
    HostProcessClose(p);
    EXPECT_EQ("", TestReadFile(dir + "/made-here"));
}

TEST(HostProcess, AdministratorAnswer) {
    EXPECT_EQ(geteuid() == 0 ? 1u : 0u, HostProcessIsAdmin());
    HostProcessSetAdminForTest(0);
    EXPECT_EQ(0u, HostProcessIsAdmin());
    HostProcessSetAdminForTest(1);
    EXPECT_EQ(1u, HostProcessIsAdmin());
    HostProcessSetAdminForTest(-1);
    EXPECT_EQ(geteuid() == 0 ? 1u : 0u, HostProcessIsAdmin());
}

}  // namespace
