// The process's command line as one UTF-16 text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Host/Os/OsCmdLine.h"
#include "Host/Path/HostPath.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestProcess.h"

TEST(OsCmdLine, StartsWithTheProgram) {
    const wchar* line = OsGetCommandLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line, OsGetCommandLine());  // built once
    std::u16string text(line);
    EXPECT_NE(text.find(u"test_Host_Os"), std::u16string::npos);
}

// Run inside a child started by the next test: writes the command line to a file.
TEST(OsCmdLineChild, Echo) {
    const char* out = getenv("OSCMDLINE_ECHO");
    if (!out) GTEST_SKIP() << "only in the child of QuotesArgumentsWithBlanks";
    char text[4096];
    ASSERT_TRUE(HostPathToPosix(OsGetCommandLine(), text, sizeof text));  // UTF-8 ('\\' as '/')
    TestWriteFile(out, text);
}

TEST(OsCmdLine, QuotesArgumentsWithBlanks) {
    std::string file = std::string(TestDataRoot()) + "/cmdline.txt";
    std::string filter = "--gtest_filter=OsCmdLineChild.Echo";
    ASSERT_EQ(0, TestRunSelf({filter, "a b", "", "tab\there", "plain", "\xC3\xA9"},
                             {"OSCMDLINE_ECHO=" + file, "ASAN_OPTIONS=detect_leaks=0"}));
    // The program's name is the child's first argument as it was given.
    EXPECT_EQ(TestReadFile(file), "test " + filter + " \"a b\" \"\" \"tab\there\" plain \xC3\xA9");
}
