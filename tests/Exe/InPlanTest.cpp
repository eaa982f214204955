// The installation plan: installing for all users or, without administrator rights, for
// the current user; rolling back on a failure; uninstalling; and installing a program
// that then starts from its new place.
#include <sys/stat.h>
#include <unistd.h>

#include "Exe/ExeHelperRun.h"
#include "Exe/InFixture.h"
#include "Exe/OsPath.h"
#include "Exe/OsWrap.h"

using namespace intest;

namespace {

const wchar kOwnKey[] = u"Software\\Quillfen\\Duskmere";
const wchar kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Duskmere";

class InPlanTest : public InFixture {
protected:
    void SetUp() override {
        InFixture::SetUp();
        root = TestDataRoot();
        for (const char* d : {"/Applications", "/Common", "/Desktop"}) TestRemoveTree(root + d);
        dir = helper::Folder("Inst") + "/Game";
        program = dir + "/Prog";
    }
    u32 Install(const std::string& file, const char* bytes) {
        InPlan plan;
        InPlanInit(&plan);
        InBuildPlan(&plan, TestClientPath(program).c_str(), TestClientPath(file).c_str(), bytes, (u32)strlen(bytes));
        return InPlanRun(&plan);
    }
    static u32 Mode(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    static bool Exists(const std::string& path) { return Mode(path) != 0; }
    std::string AppEntry() const { return "[Desktop Entry]\nType=Application\nName=Duskmere\nExec=\"" + program + "\"\n"; }
    static std::string UrlEntry(const std::string& name, const std::string& url) {
        return "[Desktop Entry]\nType=Link\nName=" + name + "\nURL=" + url + "\n";
    }

    std::string root, dir, program;
};

TEST_F(InPlanTest, AnAdministratorInstallsForAllUsers) {
    ASSERT_EQ(1u, Install(program, "PROGRAM"));
    EXPECT_EQ("PROGRAM", TestReadFile(program));
    EXPECT_EQ(0755u, Mode(program));
    EXPECT_EQ(0755u, Mode(dir));
    EXPECT_EQ(TestClientPath(program), RegString(HKEY_LOCAL_MACHINE, kOwnKey, u"Path"));
    wchar self[260];
    OsGetExePath(self, 260);
    EXPECT_EQ(W(self), RegString(HKEY_LOCAL_MACHINE, kOwnKey, u"Src"));
    EXPECT_EQ(u"Duskmere", RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"));
    EXPECT_EQ(u"\"" + TestClientPath(program) + u"\" -uninstall",
              RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"UninstallString"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey));

    std::string menu = root + "/Common/Applications/Duskmere";
    EXPECT_EQ(AppEntry(), TestReadFile(menu + "/Duskmere.desktop"));
    EXPECT_EQ(0644u, Mode(menu + "/Duskmere.desktop"));
    EXPECT_EQ(UrlEntry("Web Site", "https://example.invalid/"), TestReadFile(menu + "/Web Site.desktop"));
    EXPECT_EQ(UrlEntry("Support", "https://example.invalid/support"), TestReadFile(menu + "/Support.desktop"));
    EXPECT_FALSE(Exists(root + "/Applications/Duskmere/Duskmere.desktop"));
    EXPECT_FALSE(Exists(root + "/Desktop/Duskmere.desktop")) << "no desktop of all users here";

    // Files the program left are cleaned up; others keep the folder.
    TestWriteFile(dir + "/Prog.dat", "archive");
    TestWriteFile(dir + "/Prog.tmp", "");
    TestWriteFile(dir + "/a.log", "log");
    InUninstall();
    EXPECT_EQ("Duskmere|Removed", LastBox());
    EXPECT_FALSE(Exists(program));
    EXPECT_FALSE(Exists(dir + "/Prog.dat"));
    EXPECT_FALSE(Exists(dir + "/a.log"));
    EXPECT_FALSE(Exists(dir)) << "the emptied folder goes";
    EXPECT_FALSE(Exists(menu + "/Duskmere.desktop"));
    EXPECT_FALSE(Exists(menu + "/Web Site.desktop"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kOwnKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Quillfen"));
}

// Without administrator rights the first all-users key fails and the installation moves to
// the current user: its keys, its menu and its desktop, and no entry for all users.
TEST_F(InPlanTest, WithoutRightsTheCurrentUserGetsTheInstallation) {
    HostProcessSetAdminForTest(0);
    ASSERT_EQ(1u, Install(program, "PROGRAM"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
    EXPECT_EQ(TestClientPath(program), RegString(HKEY_CURRENT_USER, kOwnKey, u"Path"));
    EXPECT_EQ(u"Duskmere", RegString(HKEY_CURRENT_USER, kUninstallKey, u"DisplayName"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kOwnKey));
    EXPECT_EQ(AppEntry(), TestReadFile(root + "/Applications/Duskmere/Duskmere.desktop"));
    EXPECT_TRUE(Exists(root + "/Applications/Duskmere/Web Site.desktop"));
    EXPECT_EQ(AppEntry(), TestReadFile(root + "/Desktop/Duskmere.desktop"));
    EXPECT_FALSE(Exists(root + "/Common/Applications/Duskmere/Duskmere.desktop"));

    InUninstall();
    EXPECT_FALSE(Exists(program));
    EXPECT_FALSE(Exists(root + "/Applications/Duskmere/Duskmere.desktop"));
    EXPECT_FALSE(Exists(root + "/Applications/Duskmere/Support.desktop"));
    EXPECT_FALSE(Exists(root + "/Desktop/Duskmere.desktop"));
    EXPECT_TRUE(Exists(root + "/Desktop")) << "the desktop itself stays";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
}

// A required action that fails undoes everything done before it.
TEST_F(InPlanTest, AFailureRollsBack) {
    HostProcessSetAdminForTest(0);
    std::string blocker = root + "/Registry/User.reg.tmp";  // the user's keys cannot be written
    mkdir(blocker.c_str(), 0755);
    EXPECT_EQ(0u, Install(program, "PROGRAM"));
    rmdir(blocker.c_str());
    EXPECT_FALSE(Exists(program));
    EXPECT_FALSE(Exists(dir));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
    EXPECT_FALSE(Exists(root + "/Applications/Duskmere/Duskmere.desktop"));

    // The program's folder cannot be made: nothing is left either.
    mkdir((root + "/Inst").c_str(), 0755);
    TestWriteFile(root + "/Inst/Game", "a file in the way");
    EXPECT_EQ(0u, Install(program, "PROGRAM"));
    EXPECT_EQ("a file in the way", TestReadFile(root + "/Inst/Game"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kOwnKey));
}

// Installing over a program that is open elsewhere moves it to the first free numbered name.
TEST_F(InPlanTest, InstallingOverABusyProgram) {
    mkdir(dir.c_str(), 0755);
    TestWriteFile(program, "OLD");
    OsFile* held = OsCreateFile(TestClientPath(program).c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(1u, Install(program, "NEW"));
    OsFileClose(held);
    EXPECT_EQ("NEW", TestReadFile(program));
    EXPECT_EQ("OLD", TestReadFile(dir + "/Prog.000"));
}

// The whole path: a program installs itself elsewhere as the current user, and its new copy
// starts there and finishes the patch.
TEST_F(InPlanTest, AProgramInstallsItselfAndStartsThere) {
    std::string setup = helper::Folder("Setup") + "/Setup";
    std::string log = root + "/Setup/log";
    helper::Install(setup, helper::Bytes());
    helper::Start(log, helper::Quoted(setup) + u" install " + helper::Quoted(program) + u" 0");
    ASSERT_TRUE(helper::WaitForLine(log, "v2 real finish=1"));
    std::vector<std::string> want = {"v1 real finish=1", "install=1", "v2 copy finish=0", "v2 real finish=1"};
    EXPECT_EQ(want, helper::Lines(log));
    EXPECT_TRUE(TestReadFile(program) == helper::BytesV2());
    EXPECT_EQ(TestClientPath(program), RegString(HKEY_CURRENT_USER, kOwnKey, u"Path"));
    EXPECT_EQ(TestClientPath(setup), RegString(HKEY_CURRENT_USER, kOwnKey, u"Src"));
    EXPECT_EQ(AppEntry(), TestReadFile(root + "/Applications/Duskmere/Duskmere.desktop"));
}

}  // namespace
