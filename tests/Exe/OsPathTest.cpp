#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsPath.h"
#include "Exe/OsWrap.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Support/TestText.h"

typedef std::u16string Wide;

TEST(OsPath, SplitTable) {
    struct Case {
        const char16_t* path;
        const char16_t *drive, *folder, *name, *ext;
    } cases[] = {
        {u"\\\\server\\share\\dir\\a.b.c", u"\\\\server\\share", u"\\dir\\", u"a.b", u".c"},
        {u"dir.x\\file", u"", u"dir.x\\", u"file", u""},
        {u"C:\\Games\\Client.exe", u"C:", u"\\Games\\", u"Client", u".exe"},
        {u"c:rel/x.txt", u"c:", u"rel/", u"x", u".txt"},
        {u"/tmp/a/b", u"", u"/tmp/a/", u"b", u""},
        {u"name.", u"", u"", u"name", u"."},
        {u".hidden", u"", u"", u"", u".hidden"},
        {u"", u"", u"", u"", u""},
        {u"\\\\server", u"", u"\\\\", u"server", u""},  // no share: no UNC prefix
        {u"//a/", u"", u"//a/", u"", u""},                // an empty share neither
        {u"1:\\x", u"", u"1:\\", u"x", u""},           // only a letter makes a drive
    };
    for (const Case& c : cases) {
        wchar d[256], f[256], n[256], e[256];
        OsPathSplit(c.path, d, f, n, e);
        SCOPED_TRACE(TestNarrow(c.path));
        EXPECT_EQ(Wide(d), Wide(c.drive));
        EXPECT_EQ(Wide(f), Wide(c.folder));
        EXPECT_EQ(Wide(n), Wide(c.name));
        EXPECT_EQ(Wide(e), Wide(c.ext));
    }
    // Null outputs are allowed.
    wchar n[256];
    OsPathSplit(u"C:\\a\\b.txt", nullptr, nullptr, n, nullptr);
    EXPECT_EQ(Wide(n), u"b");
}

TEST(OsPath, SplitCutsLongPartsTo255) {
    Wide longName(400, u'x');
    Wide path = u"C:\\d\\" + longName + u".ext";
    wchar n[256], e[256];
    n[255] = 0x7777;
    OsPathSplit(path.c_str(), nullptr, nullptr, n, e);
    EXPECT_EQ(Wide(n), Wide(255, u'x'));
    EXPECT_EQ(Wide(e), u".ext");
    wchar buf[8] = u"abc";
    EXPECT_ED_ASSERT_IN(OsPathSplit(buf, nullptr, buf, nullptr, nullptr), "OsPath");

    // A server name cut just before its separator: the drive does not end on one, and the
    // parts make a path again.
    Wide unc = u"\\\\" + Wide(252, u's') + u"\\share\\f.txt";
    wchar d[256], f[256], out[260];
    OsPathSplit(unc.c_str(), d, f, n, e);
    EXPECT_EQ(Wide(d), u"\\\\" + Wide(252, u's'));
    EXPECT_GT(OsPathMake(out, 260, d, f, n, e), 0u);
}

TEST(OsPath, MakeTable) {
    struct Case {
        const char16_t *drive, *folder, *name, *ext, *want;
    } cases[] = {
        {u"C:", u"\\Games", u"Client", u"exe", u"C:\\Games\\Client.exe"},
        {u"C:", u"/a/b/", u"/n", u".txt", u"C:\\a\\b\\n.txt"},
        {nullptr, u"dir", u"file", nullptr, u"dir\\file"},
        {nullptr, nullptr, u"file", u"", u"file"},
        {u"\\\\srv\\share", u"\\x\\", u"y", nullptr, u"\\\\srv\\share\\x\\y"},
        {nullptr, nullptr, nullptr, nullptr, u""},
    };
    for (const Case& c : cases) {
        wchar out[260];
        u32 n = OsPathMake(out, 260, c.drive, c.folder, c.name, c.ext);
        EXPECT_EQ(Wide(out), Wide(c.want));
        EXPECT_EQ(n, Wide(c.want).size());
    }
    // Cut to fit.
    wchar small[6];
    EXPECT_EQ(OsPathMake(small, 6, u"C:", u"\\abc", u"d", nullptr), 5u);
    EXPECT_EQ(Wide(small), u"C:\\ab");
    // A drive ending in a separator and an output that is one of the parts are refused.
    wchar out[260];
    EXPECT_ED_ASSERT_IN(OsPathMake(out, 260, u"C:\\", nullptr, u"x", nullptr), "OsPath");
    EXPECT_ED_ASSERT_IN(OsPathMake(out, 260, nullptr, out, nullptr, nullptr), "OsPath");
}

TEST(OsPath, CommonPrefixAndRelative) {
    EXPECT_EQ(OsPathCommonPrefix(u"C:\\a\\b", u"C:\\A\\c\\d"), 4u);
    EXPECT_EQ(OsPathCommonPrefix(u"C:\\a", u"C:\\b"), 3u);
    EXPECT_EQ(OsPathCommonPrefix(u"C:\\a", u"D:\\a"), 0u);
    EXPECT_EQ(OsPathCommonPrefix(u"C:\\ab", u"C:\\abc"), 3u);  // whole components only
    EXPECT_EQ(OsPathCommonPrefix(u"\\tmp\\x", u"/tmp/y"), 4u);  // either separator
    EXPECT_EQ(OsPathCommonPrefix(u"\\x", u"\\y"), 1u);          // only the root

    struct Case {
        const char16_t* from;
        u32 fromFlags;
        const char16_t* to;
        u32 toFlags;
        const char16_t* want;  // null: fails
    } cases[] = {
        {u"C:\\a\\b", 2, u"C:\\a\\c\\d", 2, u"..\\c\\d"},
        {u"C:\\a\\b", 2, u"D:\\a\\c", 2, nullptr},
        {u"C:\\a\\", 2, u"C:\\a\\f.txt", 0, u".\\f.txt"},
        {u"C:\\a\\x.txt", 0, u"C:\\a\\f.txt", 0, u".\\f.txt"},
        {u"C:\\a\\b\\c", 2, u"C:\\a", 2, u"..\\.."},
        {u"C:\\x", 2, u"C:\\a\\b", 2, u"..\\a\\b"},
        {u"\\root\\art\\models", 2, u"\\root\\art\\tex\\a.tga", 0, u"..\\tex\\a.tga"},
        {u"/r/a", 2, u"/r/a", 2, u"."},
    };
    for (const Case& c : cases) {
        wchar out[260] = u"junk";
        u32 ok = OsPathMakeRelative(out, c.toFlags, c.from, c.fromFlags, c.to, 260);
        SCOPED_TRACE(TestNarrow(c.from) + " -> " + TestNarrow(c.to));
        if (!c.want) {
            EXPECT_EQ(ok, 0u);
            EXPECT_EQ(Wide(out), u"");
        } else {
            EXPECT_EQ(ok, 1u);
            EXPECT_EQ(Wide(out), Wide(c.want));
        }
    }
    wchar tiny[4];
    EXPECT_EQ(OsPathMakeRelative(tiny, 2, u"C:\\a\\b", 2, u"C:\\a\\c\\d", 4), 0u);
}

TEST(OsPath, SmallTextHelpers) {
    EXPECT_EQ(OsPathIsRelative(u""), 1u);
    EXPECT_EQ(OsPathIsRelative(u"a\\b"), 1u);
    EXPECT_EQ(OsPathIsRelative(u"\\a"), 0u);
    EXPECT_EQ(OsPathIsRelative(u"/a"), 0u);
    EXPECT_EQ(OsPathIsRelative(u"C:x"), 0u);

    const wchar* p = u"ab\\cd/ef";
    EXPECT_EQ(OsPathNextComponent(p), p + 3);
    EXPECT_EQ(OsPathNextComponent(p + 3), p + 6);
    EXPECT_EQ(OsPathNextComponent(p + 6), p + 8);

    const wchar* unc = u"\\\\srv\\share";
    const wchar *start, *end;
    OsPathGetSpan(unc, &start, &end);
    EXPECT_EQ(start, unc + 11);  // the share is no file name
    EXPECT_EQ(end, unc + 11);
    const wchar* q = u"C:name.tar.gz";
    OsPathGetSpan(q, &start, &end);
    EXPECT_EQ(start, q + 2);
    EXPECT_EQ(OsPathFindExtension(q), q + 10);
    const wchar* r = u"C:\\a.b\\c";
    EXPECT_EQ(OsPathFindExtension(r), r + 8);  // a dot in a folder is no extension
}

TEST(OsPath, FullPaths) {
    wchar out[260];
    EXPECT_EQ(OsGetFullPath(out, u"\\a\\.\\b\\..\\c\\", 260), 1u);
    EXPECT_EQ(Wide(out), u"\\a\\c\\");
    EXPECT_EQ(OsGetFullPath(out, u"/a//b/../../..", 260), 1u);
    EXPECT_EQ(Wide(out), u"\\");
    EXPECT_EQ(OsGetFullPath(out, u"C:/x/./y", 260), 1u);
    EXPECT_EQ(Wide(out), u"C:\\x\\y");

    // Relative paths start at the current directory; out may be the input.
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    Wide want = TestClientPath(std::string(cwd) + "/sub/f.txt");
    wchar same[260] = u"sub\\f.txt";
    EXPECT_EQ(OsGetFullPath(same, same, 260), 1u);
    EXPECT_EQ(Wide(same), want);

    // A full path is its own full path, however odd the path it came from (the file layer
    // checks that every path it is given is full).
    for (const wchar* odd : {u"a/../../../../../../../../../../:.", u"..\\..\\..\\..\\..\\..\\..\\..\\..\\x:y",
                             u"/:.", u"\\:", u"C:", u"C:x", u"C:..\\..", u"..:\\.", u"a:b/..", u"//", u"\\\\a",
                             u"/a/b/.../..", u"x/ /.", u"x/. ./y"}) {
        wchar once[260], twice[260];
        if (!OsGetFullPath(once, odd, 260)) continue;
        EXPECT_EQ(OsGetFullPath(twice, once, 260), 1u) << TestNarrow(odd);
        EXPECT_EQ(Wide(twice), Wide(once)) << TestNarrow(odd);
    }

    // Too small: emptied.
    wchar small[4] = u"abc";
    EXPECT_EQ(OsGetFullPath(small, u"\\abcdef", 4), 0u);
    EXPECT_EQ(small[0], 0);

    // From a base folder, without touching the current directory.
    Wide root = TestClientPath(TestDataRoot());
    EXPECT_EQ(OsGetFullPathFrom(out, u"x\\..\\y.txt", 260, root.c_str()), 1u);
    EXPECT_EQ(Wide(out), root + u"\\y.txt");
    EXPECT_EQ(OsGetFullPathFrom(out, u"\\abs", 260, root.c_str()), 1u);
    EXPECT_EQ(Wide(out), u"\\abs");
    EXPECT_EQ(OsGetFullPathFrom(out, u"y", 260, (root + u"\\missing").c_str()), 0u);
    EXPECT_EQ(out[0], 0);
    char after[1024];
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(cwd, after);
}

TEST(OsPath, ExePathAndCurrentDirectory) {
    wchar exe[260];
    u32 n = OsGetExePath(exe, 260);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(exe[0], u'\\');
    EXPECT_NE(Wide(exe).find(u"test_Exe"), Wide::npos);
    wchar small[3];
    EXPECT_EQ(OsGetExePath(small, 3), 0u);
    EXPECT_EQ(small[0], 0);

    wchar before[260];
    GetDir(before, 260);
    ASSERT_NE(before[0], 0);
    ASSERT_EQ(OsSetDirToExe(), 1u);
    wchar now[260];
    GetDir(now, 260);
    EXPECT_EQ(Wide(exe).rfind(Wide(now) + u"\\", 0), 0u);
    EXPECT_EQ(OsSetDir(before), 1u);
    EXPECT_EQ(OsSetDir(u"\\no\\such\\folder"), 0u);
    EXPECT_EQ(HostGetLastError(), 3u);
    wchar tiny[2] = u"x";
    GetDir(tiny, 2);
    EXPECT_EQ(tiny[0], 0);
}

// The program sees itself in the data root (where it keeps its archive and its patch
// copies) unless it lies under the root already; a root that does not exist yet is made.
TEST(OsPath, TheProgramSeesItselfInTheDataRoot) {
    char real[1024];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    ASSERT_GT(n, 0);
    real[n] = 0;
    std::string exe = real, folder = exe.substr(0, exe.rfind('/'));
    std::string fresh = std::string(TestDataRoot()) + "/seen/root";
    TestRemoveTree(std::string(TestDataRoot()) + "/seen");
    struct Case {
        std::string root, seen;
    } cases[] = {
        {fresh, fresh + "/test_Exe"},
        {fresh + "/", fresh + "/test_Exe"},
        {folder, exe},
        {folder.substr(0, folder.rfind('/')), exe},
        {"/", exe},
    };
    std::string saved = getenv("DUSKMERE_ROOT");
    for (const Case& c : cases) {
        setenv("DUSKMERE_ROOT", c.root.c_str(), 1);
        wchar path[260];
        u32 length = OsGetExePath(path, 260);
        char posix[1024];
        u32 hostOk = HostProgramPath(posix, sizeof posix);
        setenv("DUSKMERE_ROOT", saved.c_str(), 1);
        EXPECT_EQ(TestClientPath(c.seen), Wide(path)) << c.root;
        EXPECT_EQ(c.seen.size(), length);
        EXPECT_EQ(1u, hostOk);
        EXPECT_EQ(c.seen, posix);
    }
    struct stat st;
    EXPECT_EQ(0, stat(fresh.c_str(), &st));
    // The folder the program makes current is the one it sees itself in.
    wchar before[260];
    GetDir(before, 260);
    setenv("DUSKMERE_ROOT", fresh.c_str(), 1);
    EXPECT_EQ(1u, OsSetDirToExe());
    setenv("DUSKMERE_ROOT", saved.c_str(), 1);
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    EXPECT_EQ(fresh, cwd);
    EXPECT_EQ(1u, OsSetDir(before));
}

TEST(OsPath, SpecialFoldersLiveUnderTheDataRoot) {
    Wide root = TestClientPath(TestDataRoot());
    wchar out[260];
    u32 n = GetPersonalDir(out, 260);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(Wide(out), root + u"\\Documents");
    EXPECT_EQ(OsGetFileAttributes(out) & OS_FILE_ATTRIBUTE_DIRECTORY, OS_FILE_ATTRIBUTE_DIRECTORY);
    wchar small[5] = u"abcd";
    EXPECT_EQ(GetPersonalDir(small, 5), 0u);
    EXPECT_EQ(small[0], 0);

    EXPECT_GT(OsGetTempDir(out, 260), 0u);
    EXPECT_EQ(out[StrLenW(out) - 1], u'\\');
    EXPECT_EQ(OsGetTempDir(small, 3), 0u);  // does not fit: the fallback, cut
}

namespace {

// A fresh folder under the data root for one test, in client form.
Wide Scratch(const char* name) {
    std::string p = std::string(TestDataRoot()) + "/" + name;
    TestRemoveTree(p);
    return TestClientPath(p);
}
bool PathIsDir(const Wide& p) {
    u32 a = OsGetFileAttributes(p.c_str());
    return a != OS_INVALID_FILE_ATTRIBUTES && (a & OS_FILE_ATTRIBUTE_DIRECTORY);
}
void Touch(const Wide& p, const char* text = "x") {
    char posix[1024];
    ASSERT_TRUE(HostPathToPosix(p.c_str(), posix, sizeof posix));
    FILE* f = fopen(posix, "wb");
    ASSERT_TRUE(f);
    fputs(text, f);
    fclose(f);
}

}  // namespace

TEST(OsPath, CreateDirectoryCodes) {
    Wide base = Scratch("mk");
    Wide deep = base + u"\\a\\b\\c";
    // Without flag 1 a missing parent fails: 1, or the system's code 3 with flag 4.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 0), 1u);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 4), 3u);
    EXPECT_FALSE(PathIsDir(base));
    // Flag 1 creates every folder along the way; a trailing separator is fine.
    EXPECT_EQ(PathCreateDirectory((deep + u"\\").c_str(), 1), 0u);
    EXPECT_TRUE(PathIsDir(deep));
    // An existing folder: 0, or 4 when it must be new; with flag 4: 0 or 183.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 0), 0u);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 2), 4u);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 4), 0u);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 4 | 2), 183u);
    // A file in the way: 3, or 183 with flag 4.
    Wide file = base + u"\\a\\file";
    Touch(file);
    EXPECT_EQ(PathCreateDirectory(file.c_str(), 0), 3u);
    EXPECT_EQ(PathCreateDirectory(file.c_str(), 4), 183u);
    // Flag 8: the path names a file and its folder is created.
    Wide inFolder = base + u"\\f8\\g\\data.bin";
    EXPECT_EQ(PathCreateDirectory(inFolder.c_str(), 8 | 1), 0u);
    EXPECT_TRUE(PathIsDir(base + u"\\f8\\g"));
    EXPECT_FALSE(PathIsDir(inFolder));
    // Relative paths are made absolute first.
    wchar cwd[260];
    GetDir(cwd, 260);
    ASSERT_EQ(OsSetDir(base.c_str()), 1u);
    EXPECT_EQ(PathCreateDirectory(u"rel\\x", 1), 0u);
    EXPECT_EQ(OsSetDir(cwd), 1u);
    EXPECT_TRUE(PathIsDir(base + u"\\rel\\x"));
    // Access denied: 2 (unless running with the rights to write anywhere).
    Wide locked = base + u"\\locked";
    ASSERT_EQ(PathCreateDirectory(locked.c_str(), 0), 0u);
    char posix[1024];
    HostPathToPosix(locked.c_str(), posix, sizeof posix);
    chmod(posix, 0500);
    if (geteuid() != 0) {
        EXPECT_EQ(PathCreateDirectory((locked + u"\\x").c_str(), 0), 2u);
        EXPECT_EQ(PathCreateDirectory((locked + u"\\x").c_str(), 4), 5u);
    }
    chmod(posix, 0700);
}

TEST(OsPath, RemoveDirectories) {
    Wide base = Scratch("rm");
    ASSERT_EQ(PathCreateDirectory((base + u"\\keep\\a\\b\\c").c_str(), 1), 0u);
    Touch(base + u"\\keep\\stay.txt");
    // Flag 1 walks up while the folders are empty; a file stops it. Flag 8 takes the folder
    // of a file path, and the folder's trailing separator does not stop the walk.
    OsRemoveDirectories((base + u"\\keep\\a\\b\\c\\").c_str(), 1);
    EXPECT_FALSE(PathIsDir(base + u"\\keep\\a"));
    EXPECT_TRUE(PathIsDir(base + u"\\keep"));
    ASSERT_EQ(PathCreateDirectory((base + u"\\keep\\d\\e").c_str(), 1), 0u);
    OsRemoveDirectories((base + u"\\keep\\d\\e\\file.txt").c_str(), 8 | 1);
    EXPECT_FALSE(PathIsDir(base + u"\\keep\\d"));
    EXPECT_TRUE(PathIsDir(base + u"\\keep"));
    // Without flag 1 only the folder itself goes.
    ASSERT_EQ(PathCreateDirectory((base + u"\\one\\two").c_str(), 1), 0u);
    OsRemoveDirectories((base + u"\\one\\two").c_str(), 0);
    EXPECT_FALSE(PathIsDir(base + u"\\one\\two"));
    EXPECT_TRUE(PathIsDir(base + u"\\one"));
    // A file is never removed; a missing path does nothing.
    OsRemoveDirectories((base + u"\\keep\\stay.txt").c_str(), 1);
    EXPECT_TRUE(OsIsFile((base + u"\\keep\\stay.txt").c_str()));
    OsRemoveDirectories((base + u"\\nothing\\here").c_str(), 1);
    EXPECT_TRUE(PathIsDir(base));
}

namespace {

std::vector<std::string> Found(const Array<PathFindEntry>& a, const Wide& base, u32 kindMask) {
    std::vector<std::string> names;
    for (u32 i = 0; i < a.count; i++) {
        Wide p(a.data[i].path);
        EXPECT_EQ(p.rfind(base + u"\\", 0), 0u) << TestNarrow(p.c_str());
        if (a.data[i].kind & kindMask) names.push_back(TestNarrow(p.substr(base.size() + 1).c_str()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OsPath, FindFiles) {
    Wide base = Scratch("find");
    ASSERT_EQ(PathCreateDirectory((base + u"\\sub\\deeper").c_str(), 1), 0u);
    ASSERT_EQ(PathCreateDirectory((base + u"\\.hid").c_str(), 1), 0u);
    Touch(base + u"\\a.txt", "12345");
    Touch(base + u"\\B.TXT");
    Touch(base + u"\\c.bin");
    Touch(base + u"\\.secret.txt");
    Touch(base + u"\\sub\\d.txt");
    Touch(base + u"\\sub\\deeper\\e.txt");
    Touch(base + u"\\.hid\\f.txt");

    typedef std::vector<std::string> V;
    {
        Array<PathFindEntry> a;
        a.growStep = 4;
        PathFindFiles(&a, (base + u"\\*.txt").c_str(), PATH_FIND_FILES);
        EXPECT_EQ(a.growStep, 64u);
        EXPECT_EQ(Found(a, base, 3), (V{"B.TXT", "a.txt"}));
        for (u32 i = 0; i < a.count; i++) {
            if (Wide(a.data[i].path).find(u"a.txt") != Wide::npos) {
                EXPECT_EQ(a.data[i].size, 5u);
                EXPECT_EQ(a.data[i].kind, PATH_FIND_FILES);
                EXPECT_GT(a.data[i].lastWriteTime, 116444736000000000ull);  // after 1970
            }
        }
    }
    {
        Array<PathFindEntry> a;
        PathFindFiles(&a, (base + u"/*").c_str(), PATH_FIND_DIRS | PATH_FIND_HIDDEN);
        EXPECT_EQ(Found(a, base, 3), (V{".hid", "sub"}));  // no "." or ".."
    }
    {
        Array<PathFindEntry> a;
        PathFindFiles(&a, (base + u"\\*.txt").c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
        EXPECT_EQ(Found(a, base, 3), (V{"B.TXT", "a.txt", "sub\\d.txt", "sub\\deeper\\e.txt"}));
    }
    {
        Array<PathFindEntry> a;  // "**" recurses, and hidden entries come with flag 4
        PathFindFiles(&a, (base + u"\\**.txt").c_str(), PATH_FIND_FILES | PATH_FIND_HIDDEN);
        EXPECT_EQ(Found(a, base, 3), (V{".hid\\f.txt", ".secret.txt", "B.TXT", "a.txt", "sub\\d.txt",
                                        "sub\\deeper\\e.txt"}));
        u32 hidden = 0;
        for (u32 i = 0; i < a.count; i++) hidden += (a.data[i].kind & PATH_FIND_HIDDEN) ? 1 : 0;
        EXPECT_EQ(hidden, 1u);  // .secret.txt itself; f.txt only lies in a hidden folder
    }
    {
        Array<PathFindEntry> a;  // nothing found and missing folders are quiet
        PathFindFiles(&a, (base + u"\\*.none").c_str(), 3);
        PathFindFiles(&a, (base + u"\\missing\\*").c_str(), 3 | PATH_FIND_RECURSE);
        EXPECT_EQ(a.count, 0u);
        EXPECT_EQ(HostGetLastError(), 3u);
    }
}

TEST(OsPath, IsFileAndDelete) {
    Wide base = Scratch("del");
    ASSERT_EQ(PathCreateDirectory(base.c_str(), 0), 0u);
    Wide f = base + u"\\x.dat";
    EXPECT_EQ(OsIsFile(f.c_str()), 0u);
    Touch(f);
    EXPECT_EQ(OsIsFile(f.c_str()), 1u);
    EXPECT_EQ(OsIsFile(base.c_str()), 0u);
    EXPECT_EQ(OsDeleteFileOk(base.c_str()), 0u);  // a folder is no file
    EXPECT_EQ(OsDeleteFileOk(f.c_str()), 1u);
    EXPECT_EQ(OsDeleteFileOk(f.c_str()), 0u);
    EXPECT_EQ(HostGetLastError(), 2u);
}

TEST(OsPath, FailuresAreLogged) {
    TestLogCapture capture;
    wchar tiny[2];
    GetDir(tiny, 2);
    GetPersonalDir(tiny, 2);
    Array<PathFindEntry> a;
    std::u16string longPattern(300, u'a');
    PathFindFiles(&a, longPattern.c_str(), PATH_FIND_FILES);
    std::vector<std::string> logged;
    for (const TestLogLine& line : capture.Lines())
        if (line.level == 2) logged.push_back(line.text);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "GetDir() failed 0x7a");
    EXPECT_EQ(logged[1], "GetPersonalDir() failed 0x7a");
    EXPECT_EQ(logged[2], "PathFindFiles(" + std::string(300, 'a') + ") failed 0xce");
}
