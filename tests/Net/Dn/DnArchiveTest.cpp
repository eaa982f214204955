// The downloader's archive: counted opens, the file beside the program, auto flush.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>

#include "Exe/OsWindow.h"
#include "Support/TestLog.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Param.h"
#include "Exe/ExeDiskFile.h"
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
    if (DnCheckStart()) { EXPECT_NE(nullptr, DnArchiveGetFileSystem()); }
    DnArchiveClose();
    EXPECT_ED_ASSERT_IN(DnArchiveGetFileSystem(), "DnArchive");
    // The instance is held now and the running copy shows its window: a second copy only
    // counts the archive and must end.
    struct RunningCopy final : OsWindowOwner {
        void OnIdle() override {}
        void OnInput(const OsInputRecord*) override {}
        void OnDraw(u8*, u32) override {}
    } running;
    OsWindowCreate(&running, "Duskmere", 100, 100, 0);
    EXPECT_EQ(0u, DnCheckStart());
    OsWindowDestroy(&running);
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

namespace {

TEST(DnArchive, RepairShowsItsWindowWhileTheEngineRepairs) {
    TestLogCapture log;
    std::string folder = std::string(TestDataRoot()) + "/DnRepair";
    mkdir(folder.c_str(), 0700);
    DnArchiveTestSetFolder(TestClientPath(folder).c_str());
    ASSERT_EQ(1u, DnArchiveOpen(1));
    u32 error = 0;
    HFile f = FileOpenId(0x2001, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, "kept", 4);
    HandleClose(f);
    DnArchiveClose();
    // Once the file is closed for good: the archive's repair flag, as a failed check of it
    // leaves it.
    for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    ASSERT_EQ(0u, ExeDiskFileCount());
    {
        std::fstream file(folder + "/Dm.dat", std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(28);
        char flags = 0;
        file.read(&flags, 1);
        flags |= 2;
        file.seekp(28);
        file.write(&flags, 1);
    }
    ASSERT_EQ(1u, DnArchiveOpen(1));
    EXPECT_TRUE(log.Contains("DnArchive: repairing the archive"));
    EXPECT_EQ(nullptr, OsWindowLast());  // gone once the repair is done
    f = FileOpenId(0x2001, FILE_OPEN_READ, &error);
    ASSERT_NE(nullptr, f);
    u32 bytes = 0;
    const void* data = FileLockData(f, &bytes);
    EXPECT_EQ("kept", std::string((const char*)data, bytes));
    FileUnlockData(f, data);
    HandleClose(f);
    DnArchiveClose();
    DnArchiveTestSetFolder(nullptr);
}

}  // namespace
