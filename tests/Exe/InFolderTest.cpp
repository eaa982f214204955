// The installation folder: its default, and the test of a folder with the messages of a
// refusal. Folders the test makes are removed again; folders that were there stay.
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Exe/ExeHelperRun.h"
#include "Exe/InFixture.h"
#include "Exe/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsWrap.h"

using namespace intest;

namespace {

class InFolder : public InFixture {};

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(InFolder, TheDefaultFolder) {
    // Not a setup program and nothing recorded: the program's own folder.
    char self[1024];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    *strrchr(self, '/') = 0;
    wchar out[260];
    InFolderGetDefault(260, out);
    EXPECT_EQ(TestClientPath(self), W(out));

    // The recorded installation's folder.
    std::string recorded = std::string(TestDataRoot()) + "/Recorded/Prog";
    SetOwn(HKEY_CURRENT_USER, u"Path", TestClientPath(recorded).c_str());
    InFolderGetDefault(260, out);
    EXPECT_EQ(TestClientPath(std::string(TestDataRoot()) + "/Recorded"), W(out));
}

// A setup program tries the program files folder first, and leaves no folder behind.
TEST_F(InFolder, ASetupProgramLooksForAFolderThatWorks) {
    std::string dir = helper::Folder("SetupDir");
    std::string programs = helper::Folder("Programs");
    std::string log = dir + "/log";
    helper::Install(dir + "/DmSetup", helper::Bytes());
    helper::Start(log, helper::Quoted(dir + "/DmSetup") + u" default");
    ASSERT_TRUE(helper::WaitForLine(log, "default " + programs + "/Duskmere"));
    EXPECT_FALSE(IsDir(programs + "/Duskmere"));
    EXPECT_TRUE(IsDir(programs));
}

TEST_F(InFolder, CheckingAFolder) {
    std::string base = helper::Folder("Check");
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs(base.c_str(), &vfs));
    unsigned long long freeMb = (unsigned long long)vfs.f_bavail * vfs.f_frsize / 1000000;

    // A new folder: tested, then removed again with the folders made for it.
    std::u16string fresh = TestClientPath(base + "/a/b/c");
    wchar path[260];
    StrCopyW(path, fresh.c_str(), 260);
    u32 ok = InFolderCheck(nullptr, 260, path);
    if (freeMb >= 3600) {
        EXPECT_EQ(1u, ok);
        EXPECT_EQ(0u, HostMessageBoxCount());
    } else {
        EXPECT_EQ(0u, ok);
        EXPECT_EQ("Path:|Need 3600 MB, have " + std::to_string(freeMb) + " MB", LastBox());
    }
    EXPECT_FALSE(IsDir(base + "/a"));
    EXPECT_TRUE(IsDir(base));

    // An empty folder that was there stays.
    mkdir((base + "/kept").c_str(), 0755);
    StrCopyW(path, TestClientPath(base + "/kept").c_str(), 260);
    InFolderCheck(nullptr, 260, path);
    EXPECT_TRUE(IsDir(base + "/kept"));

    // A file in the way of the path: the path message with code 3.
    HostMessageBoxReset();
    TestWriteFile(base + "/file", "x");
    StrCopyW(path, TestClientPath(base + "/file/sub").c_str(), 260);
    EXPECT_EQ(0u, InFolderCheck(nullptr, 260, path));
    std::string box = LastBox();
    EXPECT_EQ(0u, box.find("Path:|Path: ")) << box;
    EXPECT_NE(std::string::npos, box.find("(3)")) << box;

    // A folder where the probe file cannot be made: the other message with the code.
    mkdir((base + "/busy").c_str(), 0755);
    mkdir((base + "/busy/_temp$.dat").c_str(), 0755);
    StrCopyW(path, TestClientPath(base + "/busy").c_str(), 260);
    EXPECT_EQ(0u, InFolderCheck(nullptr, 260, path));
    box = LastBox();
    EXPECT_EQ(0u, box.find("Path:|Failed: ")) << box;
    EXPECT_NE(std::string::npos, box.find("(5)")) << box;

    // The empty path.
    path[0] = 0;
    EXPECT_EQ(0u, InFolderCheck(nullptr, 260, path));
    EXPECT_NE(std::string::npos, LastBox().find("(3)"));
}

}  // namespace
