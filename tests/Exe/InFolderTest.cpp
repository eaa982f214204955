// The installation folder: its default, and the test of a folder with the messages of a
// refusal. Folders the test makes are removed again; folders that were there stay.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Exe/ExeHelperRun.h"
#include "Exe/InFixture.h"
#include "Exe/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsWrap.h"
#include "Host/Window/HostDialog.h"

using namespace intest;

namespace {

class InFolder : public InFixture {};

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(InFolder, TheDefaultFolder) {
    // Not a setup program and nothing recorded: the program's own folder, which for a
    // program outside the data root is the data root itself.
    char root[PATH_MAX];
    ASSERT_NE(nullptr, realpath(TestDataRoot(), root));
    wchar out[260];
    InFolderGetDefault(260, out);
    EXPECT_EQ(TestClientPath(root), W(out));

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

// On a fresh data root neither candidate folder exists yet: the setup program makes the
// first and proposes the product's folder inside it, not one at the root of the file system.
TEST_F(InFolder, ASetupProgramOnAFreshSystemProposesTheProgramsFolder) {
    std::string dir = helper::Folder("FreshSetup");
    std::string log = dir + "/log";
    helper::Install(dir + "/DmSetup", helper::Bytes());
    std::string root = helper::Folder("FreshRoot");
    std::string saved = TestDataRoot();
    setenv("DUSKMERE_ROOT", root.c_str(), 1);
    helper::Start(log, helper::Quoted(dir + "/DmSetup") + u" default");
    setenv("DUSKMERE_ROOT", saved.c_str(), 1);
    ASSERT_TRUE(helper::WaitForLine(log, "default " + root + "/Programs/Duskmere")) << TestReadFile(log);
    EXPECT_TRUE(IsDir(root + "/Programs"));
    EXPECT_FALSE(IsDir(root + "/Programs/Duskmere")) << "the test's own folder is removed again";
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
    EXPECT_EQ("Path:|Path: The system cannot find the path specified. (3)", box);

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
    EXPECT_EQ("Path:|Path: The system cannot find the path specified. (3)", LastBox());
}

bool WaitFor(const std::function<bool()>& done) {
    for (int waited = 0; waited < 10000; waited += 5) {
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

std::string ItemText(HostWindow* dialog, u32 id) {
    char buf[512];
    HostDialogGetItemText(dialog, id, buf, sizeof buf);
    return buf;
}

// The folder dialog on a thread of its own, as the user sees it.
class FolderDialogRun {
public:
    explicit FolderDialogRun(const std::u16string& initial) {
        StrCopyW(path_, initial.c_str(), 260);
        thread_ = std::thread([this] {
            answer_ = InFolderChoose(260, path_);
            ended_ = true;
        });
        EXPECT_TRUE(WaitFor([this] {
            dialog_ = HostDialogFind();
            return dialog_ && HostDialogGetUserData(dialog_) != 0;
        }));
    }
    ~FolderDialogRun() {
        if (!ended_) HostDialogClose(dialog_);
        thread_.join();
    }
    HostWindow* Dialog() const { return dialog_; }
    // Replaces the edit field's text as the user would, then clicks OK.
    void Accept(const std::string& text) {
        HostDialogSetItemText(dialog_, 103, "");
        HostDialogType(dialog_, 103, text.c_str());
        ASSERT_TRUE(WaitFor([&] { return ItemText(dialog_, 103) == text; }));
        HostDialogClick(dialog_, IDOK);
    }
    bool WaitEnded() {
        return WaitFor([this] { return ended_.load(); });
    }
    u32 Answer() const { return answer_; }
    std::u16string Path() const { return path_; }

private:
    wchar path_[260];
    std::thread thread_;
    HostWindow* dialog_ = nullptr;
    std::atomic<u32> answer_{99};
    std::atomic<bool> ended_{false};
};

// The dialog shows the installer texts and the path; OK keeps it open while the folder is
// refused and closes it with the absolute path once the folder passes.
TEST_F(InFolder, TheFolderDialog) {
    std::string base = helper::Folder("Choose");
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs(base.c_str(), &vfs));
    if ((unsigned long long)vfs.f_bavail * vfs.f_frsize / 1000000 < 3600) GTEST_SKIP() << "less than 3600 MB free";
    TestWriteFile(base + "/file", "x");
    std::u16string initial = TestClientPath(base + "/file/sub");
    {
        FolderDialogRun run(initial);
        HostWindow* d = run.Dialog();
        ASSERT_TRUE(d);
        char title[64];
        HostWindowGetTitle(d, title, sizeof title);
        EXPECT_EQ("Browse", std::string(title));
        EXPECT_EQ("Folder:", ItemText(d, 101));
        EXPECT_EQ("Choose:", ItemText(d, 102));
        EXPECT_EQ("OK", ItemText(d, IDOK));
        EXPECT_EQ("Cancel", ItemText(d, IDCANCEL));
        std::string shown = base + "/file/sub";  // with this system's separators
        EXPECT_EQ(shown, ItemText(d, 103));
        EXPECT_EQ(103u, HostDialogGetFocus(d));

        // A refused folder: the reason in a box, and the dialog stays.
        HostDialogClick(d, IDOK);
        ASSERT_TRUE(WaitFor([] { return HostMessageBoxCount() == 1; }));
        EXPECT_EQ(0u, LastBox().find("Path:|Path: ")) << LastBox();

        // A folder that passes, given with a relative part: the answer is its absolute path.
        std::string typed = std::string(shown.begin(), shown.end() - 9) + "/new/../Game";
        run.Accept(typed);
        ASSERT_TRUE(run.WaitEnded());
        EXPECT_EQ(1u, run.Answer());
        EXPECT_EQ(TestClientPath(base + "/Game"), run.Path());
        EXPECT_FALSE(IsDir(base + "/Game")) << "the test's folders are removed again";
    }

    // Cancel and closing leave the path as it was.
    for (bool close : {false, true}) {
        FolderDialogRun run(initial);
        if (close)
            HostDialogClose(run.Dialog());
        else
            HostDialogClick(run.Dialog(), IDCANCEL);
        ASSERT_TRUE(run.WaitEnded());
        EXPECT_EQ(0u, run.Answer());
        EXPECT_EQ(initial, run.Path());
    }
}

}  // namespace
