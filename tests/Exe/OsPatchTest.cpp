// Patch launch: a program replaced by a new one while it runs, the patch copy and its
// numbered fallbacks, and the arguments a started program receives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Rtl/Array.h"
#include "Exe/ExeHelperRun.h"
#include "Exe/OsPatch.h"
#include "Exe/OsWrap.h"

namespace {

std::u16string PatchClient(const std::string& posix) { return TestClientPath(posix); }

TEST(OsPatch, PatchNames) {
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* replaced;
        u32 isCopy;
    } cases[] = {
        {u"\\a\\Prog", u".tmp", u"\\a\\Prog.tmp", 0},
        {u"\\a\\Prog.tmp", u"", u"\\a\\Prog", 1},
        {u"\\a\\Prog.007", u".tmp", u"\\a\\Prog.tmp", 1},
        {u"\\a.b\\Prog", u".000", u"\\a.b\\Prog.000", 0},
        {u"\\a\\Prog.12", u"", u"\\a\\Prog", 0},
        {u"\\a\\Prog.1234", u"", u"\\a\\Prog", 0},
        {u"\\a\\Prog.TMP", u"", u"\\a\\Prog", 1},
    };
    for (const Case& c : cases) {
        wchar out[260];
        ASSERT_EQ(1u, OsPathReplaceExtension(out, 260, c.path, c.extension));
        EXPECT_EQ(std::u16string(c.replaced), std::u16string(out));
        EXPECT_EQ(c.isCopy, OsPathIsPatchCopy(c.path)) << std::string(c.path, c.path + 12).c_str();
    }
    wchar small[8];
    EXPECT_EQ(0u, OsPathReplaceExtension(small, 8, u"\\a\\Program", u".tmp"));
}

// The program launches its patch, the patch copy puts itself in place of the program and
// starts it, and the program, starting again, removes the copy and the numbered backups.
TEST(OsPatch, AProgramIsReplacedWhileItRuns) {
    std::string dir = helper::Folder("patch");
    std::string log = dir + "/log";
    helper::Install(dir + "/Prog", helper::Bytes());
    TestWriteFile(dir + "/new.bin", helper::BytesV2());
    TestWriteFile(dir + "/Prog.000", "stale");
    TestWriteFile(dir + "/Prog.001", "stale");
    helper::Start(log, helper::Quoted(dir + "/Prog") + u" patch " + helper::Quoted(dir + "/new.bin"));
    ASSERT_TRUE(helper::WaitForLine(log, "v2 real finish=1"));
    std::vector<std::string> want = {"v1 real finish=1", "launched", "v2 copy finish=0", "v2 real finish=1"};
    EXPECT_EQ(want, helper::Lines(log));
    EXPECT_TRUE(TestReadFile(dir + "/Prog") == helper::BytesV2());
    EXPECT_EQ("<missing>", TestReadFile(dir + "/Prog.tmp")) << "the copy is removed";
    EXPECT_EQ("<missing>", TestReadFile(dir + "/Prog.000"));
    EXPECT_EQ("<missing>", TestReadFile(dir + "/Prog.001"));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/Prog").c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777) << "the program is never writable by others";
}

// A copy still open elsewhere is moved aside to the first numbered name; the new copy takes
// its place.
TEST(OsPatch, ABusyFileIsMovedAside) {
    std::string dir = helper::Folder("busy");
    TestWriteFile(dir + "/Prog.tmp", "old");
    TestWriteFile(dir + "/Prog.000", "older");
    OsFile* held = OsCreateFile(PatchClient(dir + "/Prog.tmp").c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(1u, OsPatch(PatchClient(dir + "/Prog.tmp").c_str(), "new", 3, 0));
    OsFileClose(held);
    EXPECT_EQ("new", TestReadFile(dir + "/Prog.tmp"));
    EXPECT_EQ("old", TestReadFile(dir + "/Prog.000")) << "a stale backup makes way";

    // Whole files read back; a missing one fails.
    Array<u8> bytes;
    EXPECT_EQ(1u, OsReadWholeFile(PatchClient(dir + "/Prog.000").c_str(), &bytes));
    EXPECT_EQ("old", std::string((const char*)bytes.data, bytes.count));
    EXPECT_EQ(0u, OsReadWholeFile(PatchClient(dir + "/none").c_str(), &bytes));
    bytes.FreeStorage();
}

// Reading moves nothing aside: neither a missing file's numbered backups nor a file that is
// busy elsewhere. Writing a file that is not there makes it, with its backups left alone.
TEST(OsPatch, OnlyAWriteMovesAFileAside) {
    std::string dir = helper::Folder("reading");
    for (const char* n : {"/Prog.000", "/Prog.001", "/Prog.002"}) TestWriteFile(dir + n, n);
    Array<u8> bytes;
    EXPECT_EQ(0u, OsReadWholeFile(PatchClient(dir + "/Prog").c_str(), &bytes));
    EXPECT_EQ(nullptr, OsPatchOpen(PatchClient(dir + "/Prog").c_str(), 0, 100));
    for (const char* n : {"/Prog.000", "/Prog.001", "/Prog.002"}) EXPECT_EQ(n, TestReadFile(dir + n)) << n;

    TestWriteFile(dir + "/Busy", "busy");
    OsFile* held =
        OsCreateFile(PatchClient(dir + "/Busy").c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(0u, OsReadWholeFile(PatchClient(dir + "/Busy").c_str(), &bytes));
    OsFileClose(held);
    EXPECT_EQ("busy", TestReadFile(dir + "/Busy"));
    EXPECT_EQ("<missing>", TestReadFile(dir + "/Busy.000"));

    EXPECT_EQ(1u, OsPatch(PatchClient(dir + "/Prog").c_str(), "new", 3, 0));
    EXPECT_EQ("new", TestReadFile(dir + "/Prog"));
    for (const char* n : {"/Prog.000", "/Prog.001", "/Prog.002"}) EXPECT_EQ(n, TestReadFile(dir + n)) << n;
    bytes.FreeStorage();
}

// A program started as a patch gets the running program's arguments after its name, also
// when that name is quoted because it holds blanks.
TEST(OsPatch, StartedProgramsGetTheRunningProgramsArguments) {
    std::string dir = helper::Folder("relaunch dir");
    std::string log = dir + "/log";
    helper::Install(dir + "/first prog", helper::Bytes());
    helper::Install(dir + "/target", helper::Bytes());
    helper::Start(log, helper::Quoted(dir + "/first prog") + u" relaunch " + helper::Quoted(dir + "/target") +
                           u" \"two words\" x");
    ASSERT_TRUE(helper::WaitForLine(log, "args|relaunch|" + dir + "/target|two words|x|-image"));
    EXPECT_EQ("relaunched", helper::Lines(log)[0]);

    // Arguments with quotes, backslashes before quotes and at the end, tabs and nothing at all
    // arrive as they were given. The first program's command line is written by hand in the
    // system's form for the arguments -login 'a"b' 'dir with space\' 'x\"y' '' 'tab<TAB>x' '\\srv\x' plain.
    unlink(log.c_str());
    helper::Start(log, helper::Quoted(dir + "/first prog") + u" relaunch " + helper::Quoted(dir + "/target") +
                           u" -login a\\\"b \"dir with space\\\\\" \"x\\\\\\\"y\" \"\" \"tab\tx\" \\\\srv\\x plain");
    std::string want = "args|relaunch|" + dir + "/target|-login|a\"b|dir with space\\|x\\\"y||tab\tx|\\\\srv\\x|plain";
    ASSERT_TRUE(helper::WaitForLine(log, want + "|-image")) << TestReadFile(log);
    EXPECT_EQ("relaunched", helper::Lines(log)[0]);
}

}  // namespace
