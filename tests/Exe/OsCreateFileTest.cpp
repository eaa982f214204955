// Files opened by path: creation dispositions, share conflicts, reads and writes, the end of
// a file, deletion on close and the access of installed files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Exe/OsWrap.h"
#include "Host/Path/HostPath.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

std::string Posix(const char* name) { return std::string(TestDataRoot()) + "/" + name; }
std::u16string CreateFileClient(const char* name) { return TestClientPath(Posix(name)); }

TEST(OsCreateFile, DispositionsOnMissingAndExistingFiles) {
    struct Case {
        u32 disposition;
        bool exists;
        bool opens;
        std::string after;  // the content once opened and closed
    } cases[] = {
        {OS_CREATE_NEW, false, true, ""},       {OS_CREATE_NEW, true, false, "old"},
        {OS_CREATE_ALWAYS, false, true, ""},    {OS_CREATE_ALWAYS, true, true, ""},
        {OS_OPEN_EXISTING, false, false, "<missing>"}, {OS_OPEN_EXISTING, true, true, "old"},
        {OS_OPEN_ALWAYS, false, true, ""},      {OS_OPEN_ALWAYS, true, true, "old"},
        {OS_TRUNCATE_EXISTING, false, false, "<missing>"}, {OS_TRUNCATE_EXISTING, true, true, ""},
    };
    for (const Case& c : cases) {
        unlink(Posix("disp").c_str());
        if (c.exists) TestWriteFile(Posix("disp"), "old");
        OsFile* f = OsCreateFile(CreateFileClient("disp").c_str(), OS_GENERIC_READ | OS_GENERIC_WRITE, 0, nullptr, c.disposition,
                                 0, nullptr);
        EXPECT_EQ(c.opens, f != nullptr) << "disposition " << c.disposition << " exists " << c.exists;
        if (!f) { EXPECT_NE(0u, HostGetLastError()); }
        OsFileClose(f);
        EXPECT_EQ(c.after, TestReadFile(Posix("disp"))) << "disposition " << c.disposition;
    }
    unlink(Posix("disp").c_str());
    OsFileClose(OsCreateFile(CreateFileClient("disp").c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_NEW, 0, nullptr));
    struct stat st;
    ASSERT_EQ(0, stat(Posix("disp").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "files the client makes are the user's alone";
}

TEST(OsCreateFile, ReadWriteSizeAndEnd) {
    OsFile* f = OsCreateFile(CreateFileClient("rw").c_str(), OS_GENERIC_READ | OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, 0,
                             nullptr);
    ASSERT_TRUE(f);
    u32 done = 0;
    EXPECT_EQ(1u, OsFileWrite(f, "0123456789", 10, &done));
    EXPECT_EQ(10u, done);
    u32 high = 7;
    EXPECT_EQ(10u, OsFileGetSize(f, &high));
    EXPECT_EQ(0u, high);
    OsFileClose(f);
    f = OsCreateFile(CreateFileClient("rw").c_str(), OS_GENERIC_READ | OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0, nullptr);
    char buf[16] = {};
    EXPECT_EQ(1u, OsFileRead(f, buf, 4, &done));
    EXPECT_EQ("0123", std::string(buf, done));
    EXPECT_EQ(1u, OsFileSetEnd(f));  // the file ends where the reading stopped
    EXPECT_EQ(1u, OsFileRead(f, buf, 4, &done));
    EXPECT_EQ(0u, done);
    OsFileClose(f);
    EXPECT_EQ("0123", TestReadFile(Posix("rw")));
}

TEST(OsCreateFile, ShareModes) {
    TestWriteFile(Posix("share"), "x");
    OsFile* alone = OsCreateFile(CreateFileClient("share").c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(alone);
    EXPECT_EQ(nullptr, OsCreateFile(CreateFileClient("share").c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr,
                                    OS_OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ((u32)HOST_ERROR_SHARING_VIOLATION, HostGetLastError());
    OsFileClose(alone);
    OsFile* r1 = OsCreateFile(CreateFileClient("share").c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0,
                              nullptr);
    OsFile* r2 = OsCreateFile(CreateFileClient("share").c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0,
                              nullptr);
    EXPECT_TRUE(r1 && r2);
    EXPECT_EQ(nullptr, OsCreateFile(CreateFileClient("share").c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0, nullptr));
    OsFileClose(r1);
    OsFileClose(r2);

    // A running program cannot be opened for writing.
    char self[HOST_PATH_BYTES];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    EXPECT_EQ(nullptr, OsCreateFile(TestClientPath(self).c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0,
                                    nullptr));
    EXPECT_EQ((u32)HOST_ERROR_SHARING_VIOLATION, HostGetLastError());
}

TEST(OsCreateFile, DeleteOnCloseAndInstalledAccess) {
    OsFile* f = OsCreateFile(CreateFileClient("probe").c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS,
                             OS_FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_TRUE(f);
    struct stat st;
    EXPECT_EQ(0, stat(Posix("probe").c_str(), &st));
    OsFileClose(f);
    EXPECT_NE(0, stat(Posix("probe").c_str(), &st));

    TestWriteFile(Posix("installed"), "x");
    EXPECT_EQ(1u, OsSetInstalledAccess(CreateFileClient("installed").c_str(), 1));
    ASSERT_EQ(0, stat(Posix("installed").c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777);
    EXPECT_EQ(1u, OsSetInstalledAccess(CreateFileClient("installed").c_str(), 0));
    ASSERT_EQ(0, stat(Posix("installed").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    EXPECT_EQ(0u, OsSetInstalledAccess(CreateFileClient("not there").c_str(), 0));
    EXPECT_EQ((u32)HOST_ERROR_FILE_NOT_FOUND, HostGetLastError());
}

}  // namespace
