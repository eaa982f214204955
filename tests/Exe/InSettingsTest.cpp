// Installation settings: the texts, the own key's values and where they are found, the
// user's data folder and the administrator check.
#include "Exe/InFixture.h"
#include "Exe/OsPath.h"
#include "Support/TestAssert.h"

using namespace intest;

namespace {

class InSettings : public InFixture {};

TEST_F(InSettings, Texts) {
    EXPECT_STREQ("Duskmere", InGetText(IN_TEXT_TITLE));
    EXPECT_STREQ("Removed", InGetText(IN_TEXT_UNINSTALLED));
    EXPECT_EQ(u"Duskmere", W(InGetTitle()));
    wchar out[8];
    InGetTextW(IN_TEXT_LINK1_NAME, 8, out);
    EXPECT_EQ(u"Web Sit", W(out));
    EXPECT_ED_ASSERT_IN(InGetText(IN_TEXT_COUNT), "InSettings");
    u8 guid[16] = {};
    EXPECT_ED_ASSERT_IN(InInit(kTexts, guid), "InSettings");
}

// With "Path" under both roots the current user's copy wins, and values are written only
// where the installation is recorded.
TEST_F(InSettings, TheCurrentUsersRecordWins) {
    std::string root = TestDataRoot();
    wchar path[260];
    u32 where = 9;
    InGetInstallPath(260, path, &where);
    EXPECT_EQ(u"", W(path));
    EXPECT_EQ(0u, where);
    InSetTerritory(3);  // nothing recorded: nothing written
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere"));
    EXPECT_EQ(-1, InGetTerritory());

    SetOwn(HKEY_LOCAL_MACHINE, u"Path", TestClientPath(root + "/machine/Prog").c_str());
    InGetInstallPath(260, path, &where);
    EXPECT_EQ(TestClientPath(root + "/machine/Prog"), W(path));
    EXPECT_EQ((u32)IN_WHERE_ALL_USERS, where);

    SetOwn(HKEY_CURRENT_USER, u"Path", TestClientPath(root + "/user/Prog").c_str());
    InGetInstallPath(260, path, &where);
    EXPECT_EQ(TestClientPath(root + "/user/Prog"), W(path));
    EXPECT_EQ((u32)IN_WHERE_CURRENT_USER, where);

    InSetTerritory(0);
    InSetChapter(3);
    EXPECT_EQ(0, InGetTerritory()) << "a stored 0 is 0";
    EXPECT_EQ(u"1", RegString(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", u"Chapter 3"));
    EXPECT_EQ(u"<none>", RegString(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Duskmere", u"Chapter 3"));

    SetOwn(HKEY_CURRENT_USER, u"CD", u"D:\\");
    wchar cd[16];
    InGetCdPath(cd, 16);
    EXPECT_EQ(u"D:\\", W(cd));

    InDeleteProductKey(u"Duskmere");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Duskmere"));
}

TEST_F(InSettings, ARelativeRecordIsMadeAbsolute) {
    SetOwn(HKEY_CURRENT_USER, u"Path", u"rel\\Prog");
    wchar path[260], cwd[260], want[260];
    InGetInstallPath(260, path);
    GetDir(cwd, 260);
    OsPathMake(want, 260, nullptr, cwd, u"rel\\Prog", nullptr);
    EXPECT_EQ(W(want), W(path));
}

TEST_F(InSettings, UserDataFolderIsTheTitleInTheDocuments) {
    wchar dir[260];
    InGetUserDataDir(dir, 260);
    EXPECT_EQ(TestClientPath(std::string(TestDataRoot()) + "/Documents/Duskmere"), W(dir));
}

// A non-administrator is told that rights are needed, unless user-account control can
// restart the program elevated.
TEST_F(InSettings, AdministratorRights) {
    EXPECT_EQ(1u, InRequireAdmin());
    EXPECT_EQ(0u, HostMessageBoxCount());

    HostProcessSetAdminForTest(0);
    EXPECT_EQ(0u, InIsAdmin());
    EXPECT_EQ(0u, InIsLuaEnabled());
    EXPECT_EQ(0u, InRequireAdmin());
    EXPECT_EQ("Duskmere|Failed:", LastBox());
    EXPECT_EQ(0u, InGetElevatedRestart());

    HostProcessSetAdminForTest(1);
    HKEY k = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                            KEY_ALL_ACCESS);
    OsRegWriteU32(k, u"EnableLUA", 1);
    OsRegCloseKey(k);
    HostProcessSetAdminForTest(0);
    EXPECT_EQ(1u, InIsLuaEnabled());
    EXPECT_EQ(0u, InRequireAdmin());
    EXPECT_EQ(1u, InGetElevatedRestart());
    EXPECT_EQ(1u, HostMessageBoxCount()) << "no second box";
}

}  // namespace
