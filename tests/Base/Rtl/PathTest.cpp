#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Support/TestAssert.h"
#include "Support/TestText.h"

TEST(Path, SplittingAndRebuilding) {
    struct Case {
        const wchar* path;
        const wchar* dir;
        const wchar* stripped;
        const wchar* fileName;
        const wchar* withTxt;     // PathSetExt(path, ".txt")
        const wchar* defaultJpg;  // PathSetDefaultExt(path, ".jpg")
    };
    const Case cases[] = {
        {u"C:\\Games\\Client.exe", u"C:\\Games\\", u"C:\\Games\\Client", u"Client.exe", u"C:\\Games\\Client.txt",
         u"C:\\Games\\Client.exe"},
        {u"C:\\a.b\\c", u"C:\\a.b\\", u"C:\\a.b\\c", u"c", u"C:\\a.b\\c.txt", u"C:\\a.b\\c.jpg"},
        {u"shot.bmp", u"", u"shot", u"shot.bmp", u"shot.txt", u"shot.bmp"},
        {u"dir\\archive.tar.gz", u"dir\\", u"dir\\archive.tar", u"archive.tar.gz", u"dir\\archive.tar.txt",
         u"dir\\archive.tar.gz"},
        {u"C:\\Games\\", u"C:\\Games\\", u"C:\\Games\\", u"", u"C:\\Games\\.txt", u"C:\\Games\\.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + StrLenW(c.path)));
        wchar out[260];
        PathGetDir(out, c.path, 260);
        EXPECT_EQ(TestText(out), c.dir);
        PathStripExt(out, c.path, 260);
        EXPECT_EQ(TestText(out), c.stripped);
        PathGetFileName(out, c.path, 260);
        EXPECT_EQ(TestText(out), c.fileName);
        PathSetExt(out, c.path, u".txt", 260);
        EXPECT_EQ(TestText(out), c.withTxt);
        PathSetDefaultExt(out, c.path, u".jpg", 260);
        EXPECT_EQ(TestText(out), c.defaultJpg);
    }
}

TEST(Path, InPlaceAndBounded) {
    wchar buf[260];
    StrCopyW(buf, u"C:\\Games\\Client.exe", 260);
    PathGetDir(buf, buf, 260);
    EXPECT_EQ(TestText(buf), u"C:\\Games\\");
    PathJoin(buf, buf, u"Data\\file.dat", 260);  // dst is dir
    EXPECT_EQ(TestText(buf), u"C:\\Games\\Data\\file.dat");
    wchar sep[260];
    PathJoin(sep, u"C:\\Games", u"Data\\file.dat", 260);
    EXPECT_EQ(TestText(sep), TestText(buf));
    StrCopyW(buf, u"name.txt", 260);
    PathJoin(buf, u"C:\\Dir\\", buf, 260);  // dst is name
    EXPECT_EQ(TestText(buf), u"C:\\Dir\\name.txt");
    PathSetExt(buf, buf, u".bak", 260);
    EXPECT_EQ(TestText(buf), u"C:\\Dir\\name.bak");

    wchar small[8];
    PathJoin(small, u"C:\\Games", u"Client.exe", 8);
    EXPECT_EQ(TestText(small), u"C:\\Game");
    PathGetFileName(small, u"C:\\x\\LongFileName.ext", 8);
    EXPECT_EQ(TestText(small), u"LongFil");

    wchar exeDir[260];
    EXPECT_GT(PathGetExeDir(exeDir, 260), 0u);
    u32 n = StrLenW(exeDir);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(exeDir[n - 1], u'\\');
}

TEST(Path, BrokenCallsAreAssertions) {
    wchar out[16];
    EXPECT_ED_ASSERT(PathGetExeDir(nullptr, 16), "Path", 25);
    EXPECT_ED_ASSERT(PathGetExeDir(out, 0), "Path", 26);
    EXPECT_ED_ASSERT(PathJoin(nullptr, u"a", u"b", 16), "Path", 39);
    EXPECT_ED_ASSERT(PathJoin(out, u"a", u"b", 0), "Path", 40);
    EXPECT_ED_ASSERT(PathGetDir(nullptr, u"a", 16), "Path", 61);
    EXPECT_ED_ASSERT(PathGetDir(out, u"a", 0), "Path", 62);
    EXPECT_ED_ASSERT(PathGetDir(out, nullptr, 16), "Path", 63);
    EXPECT_ED_ASSERT(PathStripExt(out, u"a", 0), "Path", 78);
    EXPECT_ED_ASSERT(PathSetExt(out, u"a", out, 16), "Path", 98);
    EXPECT_ED_ASSERT(PathSetDefaultExt(out, u"a", out, 16), "Path", 117);
    EXPECT_ED_ASSERT(PathSetDefaultExt(out, u"a", u".x", 0), "Path", 115);
    EXPECT_ED_ASSERT(PathGetFileName(out, u"a", 0), "Path", 141);
}

TEST(Product, Identity) {
    EXPECT_EQ(TestText(ProductShortName()), u"Dm");
    EXPECT_EQ(TestText(ProductName()), u"Duskmere");
    EXPECT_EQ(ProductBuildId(), 36853u);
}
