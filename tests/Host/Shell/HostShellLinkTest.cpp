// Special folders and shortcuts as desktop entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Host/Shell/HostShell.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

// Checks the folder lookup and the two shortcut writers against real files below the test data
// root. Paths cross the interface in the client's UTF-16 form, so expected host paths go through
// TestClientPath first, and W turns a buffer into a string that EXPECT_EQ compares by content, not
// by address.
std::u16string W(const wchar* s) { return s; }

TEST(HostShellLink, SpecialFoldersLieInTheDataRoot) {
    std::string root = TestDataRoot();
    struct Case {
        u32 folder;
        const char* sub;
    } cases[] = {
        {HOST_FOLDER_PROGRAMS, "/Applications"},         {HOST_FOLDER_PERSONAL, "/Documents"},
        {HOST_FOLDER_DESKTOP, "/Desktop"},               {HOST_FOLDER_COMMON_PROGRAMS, "/Common/Applications"},
        {HOST_FOLDER_PROGRAM_FILES, "/Programs"},
    };
    for (const Case& c : cases) {
        // Each folder starts out absent, so the three lookups below meet it missing, then created,
        // then found.
        ASSERT_TRUE(TestRemoveTree(root + c.sub));
        // Filled beforehand, so the empty result shows that the failing lookup cleared the buffer.
        wchar out[260] = u"x";
        EXPECT_EQ(0u, HostShellGetFolder(c.folder, out, 260)) << c.sub << " is missing";
        EXPECT_EQ(u"", W(out));
        EXPECT_EQ(1u, HostShellGetFolder(c.folder | HOST_FOLDER_CREATE, out, 260)) << c.sub;
        EXPECT_EQ(TestClientPath(root + c.sub), W(out));
        EXPECT_EQ(1u, HostShellGetFolder(c.folder, out, 260)) << c.sub << " exists now";
    }
    wchar out[260];
    EXPECT_EQ(0u, HostShellGetFolder(0x19 | HOST_FOLDER_CREATE, out, 260)) << "no desktop for every user";
}

TEST(HostShellLink, ShortcutsAreDesktopEntries) {
    std::string dir = std::string(TestDataRoot()) + "/links";
    mkdir(dir.c_str(), 0755);
    std::u16string link = TestClientPath(dir + "/My Game.desktop");
    ASSERT_EQ(1u, HostShellWriteLink(link.c_str(), u"\\opt\\My Game\\run$it \"now\" 100%\\x", u"-mce 50%"));
    // Inside the quotes a dollar sign or quote gets a backslash, and that backslash is doubled
    // again as part of the entry's value, so the file holds two. A percent sign is doubled in path
    // and arguments alike: 50% becomes 50%%.
    EXPECT_EQ("[Desktop Entry]\nType=Application\nName=My Game\n"
              "Exec=\"/opt/My Game/run\\\\$it \\\\\"now\\\\\" 100%%/x\" -mce 50%%\n",
              TestReadFile(dir + "/My Game.desktop"));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/My Game.desktop").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);

    ASSERT_EQ(1u, HostShellWriteUrlLink(TestClientPath(dir + "/Site.desktop").c_str(), "https://a.invalid/?q=1\\2"));
    EXPECT_EQ("[Desktop Entry]\nType=Link\nName=Site\nURL=https://a.invalid/?q=1\\\\2\n", TestReadFile(dir + "/Site.desktop"));

    // The folder "none" is not created here, so the write has nowhere to go.
    EXPECT_EQ(0u, HostShellWriteUrlLink(TestClientPath(dir + "/none/Site.desktop").c_str(), "https://a.invalid/"));
    EXPECT_EQ(0u, HostShellWriteUrlLink(TestClientPath(dir + "/Empty.desktop").c_str(), ""));
}

}  // namespace
