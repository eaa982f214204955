// Starting programs: how a command line is split into the program's arguments, waiting for
// the end and the exit code, failures, and the administrator answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
