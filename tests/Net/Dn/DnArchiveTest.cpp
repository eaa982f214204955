// The downloader's archive: counted opens, the file beside the program, auto flush.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Param.h"
#include "Exe/ExeFileSystem.h"
#include "Net/Dn/Dn.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

TEST(DnArchive, OpensOnceClosesAtTheLastClose) {
    std::string folder = std::string(TestDataRoot()) + "/DnArchive";
    mkdir(folder.c_str(), 0700);
    DnArchiveTestSetFolder(TestClientPath(folder).c_str());
    std::string path = folder + "/Dm.dat";
    EXPECT_EQ(1u, DnArchiveOpen(0));  // only counted
    EXPECT_ED_ASSERT_IN(DnArchiveGetFileSystem(), "DnArchive");
    EXPECT_EQ(1u, DnArchiveOpen(1));
    ExeFileSystem* fs = DnArchiveGetFileSystem();
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ(1u, DnArchiveOpen(1));
    EXPECT_EQ(fs, DnArchiveGetFileSystem());
    // The archive is its user's alone.
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 022);
    // It is the default archive while open.
    u32 error = 0;
    HFile f = FileOpenId(0x2001, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, "abc", 3);
    HandleClose(f);
    DnArchiveSetAutoFlush(0);
    DnArchiveSetAutoFlush(1);
    DnArchiveClose();
    DnArchiveClose();
    EXPECT_NE(nullptr, DnArchiveGetFileSystem());
    DnArchiveClose();
    EXPECT_ED_ASSERT_IN(DnArchiveGetFileSystem(), "DnArchive");
    EXPECT_ED_ASSERT_IN(DnArchiveSetAutoFlush(1), "DnArchive");
    EXPECT_ED_ASSERT_IN(DnArchiveClose(), "DnArchive");
    // What was written is there at the next open.
    ASSERT_EQ(1u, DnArchiveOpen(1));
    EXPECT_EQ(1u, ExeFileHasStream(DnArchiveGetFileSystem(), 0x2001, 0));
    DnArchiveClose();
    DnArchiveTestSetFolder(nullptr);
}

}  // namespace

namespace {

TEST(DnArchive, StartCheckOpensForTheFirstCopyOnly) {
    std::string folder = std::string(TestDataRoot()) + "/DnCheck";
    mkdir(folder.c_str(), 0700);
    DnArchiveTestSetFolder(TestClientPath(folder).c_str());
    // The first check of the process makes it the running copy and opens the archive; a
    // repeated run of this test in the same process already holds the instance.
    if (DnCheckStart()) EXPECT_NE(nullptr, DnArchiveGetFileSystem());
    DnArchiveClose();
    EXPECT_ED_ASSERT_IN(DnArchiveGetFileSystem(), "DnArchive");
    // The instance is held now: a second copy only counts the archive and must end.
    EXPECT_EQ(0u, DnCheckStart());
    EXPECT_ED_ASSERT_IN(DnArchiveGetFileSystem(), "DnArchive");
    DnArchiveClose();
    // Flag 14 skips the instance check.
    ParamSetFlag(14, 1);
    EXPECT_EQ(1u, DnCheckStart());
    EXPECT_NE(nullptr, DnArchiveGetFileSystem());
    DnArchiveClose();
    ParamSetFlag(14, 0);
    DnArchiveTestSetFolder(nullptr);
}

}  // namespace
