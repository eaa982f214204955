/*
 * Checks the wide-character wrappers for text conversion, full paths, files and folders, wildcard
 * search, system messages and window titles. Results are judged by the return value, the buffer
 * contents and, for file calls, the code from HostGetLastError, which has to be read right after
 * the failing call. The file tests work in folders of their own below the test data root. Where a
 * wrapper treats a bad argument as a programming error, an EdAssertCatcher is in scope and the
 * test expects an EdAssertion to be thrown.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "Exe/OsPath.h"
#include "Exe/OsWrap.h"
#include "Host/Path/HostPath.h"
#include "Host/Window/HostWindow.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

// Wrapping a buffer in this string type makes the checks compare text up to the terminator rather
// than addresses.
typedef std::u16string Wide;

TEST(OsWrap, AnsiConversionUsesWindows1252) {
    // 0x3042 has no Windows-1252 code and becomes '?', while 0x81, which the code page leaves
    // undefined, passes through with its value unchanged. The returned 7 leaves out the
    // terminator.
    const wchar text[] = {u'A', 0xE9, 0x20AC, 0x2122, 0x0178, 0x3042, 0x81, 0};
    char out[16];
    EXPECT_EQ(OsStrToAnsi(out, text, 16), 7u);
    EXPECT_EQ(std::string(out), std::string("A\xE9\x80\x99\x9F?\x81"));
    wchar back[16];
    EXPECT_EQ(OsStrToWide(back, "A\xE9\x80\x99\x9F\x81\x8D", 16), 7u);
    const wchar want[] = {u'A', 0xE9, 0x20AC, 0x2122, 0x0178, 0x81, 0x8D, 0};
    EXPECT_EQ(Wide(back), Wide(want));
    // Every byte survives a round trip through UTF-16.
    char all[256];
    // Zero is left out because it would end the string, so bytes 1 to 255 fill the first 255
    // places.
    for (int i = 1; i < 256; i++) all[i - 1] = (char)i;
    all[255] = 0;
    wchar wide[256];
    char again[256];
    ASSERT_EQ(OsStrToWide(wide, all, 256), 255u);
    ASSERT_EQ(OsStrToAnsi(again, wide, 256), 255u);
    // Comparing 256 bytes takes in the terminator as well.
    EXPECT_EQ(memcmp(all, again, 256), 0);
}

TEST(OsWrap, ConversionIntoSmallBufferIsCutAndTerminated) {
    // Filled with ones so that a missing terminator would show.
    char a[4] = {1, 1, 1, 1};
    EXPECT_EQ(OsStrToAnsi(a, u"abcdef", 4), 3u);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(OsStrToAnsi(a, u"abc", 4), 3u);  // exactly fits
    EXPECT_EQ(OsStrToAnsi(a, u"abcd", 4), 3u);  // no room for the terminator
    EXPECT_STREQ(a, "abc");
    wchar w[3];
    EXPECT_EQ(OsStrToWide(w, "xyz", 3), 2u);
    EXPECT_EQ(Wide(w), u"xy");
    // A size of zero and a null source are both accepted and give 0; the null source also leaves
    // an empty string.
    EXPECT_EQ(OsStrToAnsi(a, u"abc", 0), 0u);
    EXPECT_EQ(OsStrToWide(w, nullptr, 3), 0u);
    EXPECT_EQ(w[0], 0);
    {
        EdAssertCatcher c;
        // The size 0xFFFFFFFF and a null destination count as caller errors and assert.
        EXPECT_THROW(OsStrToAnsi(a, u"x", 0xFFFFFFFF), EdAssertion);
        EXPECT_THROW(OsStrToWide(nullptr, "x", 4), EdAssertion);
    }
}

TEST(OsWrap, FullPathNameReportsSizesAndFilePart) {
    wchar out[64];
    wchar* file = nullptr;
    // The result "\a\c.txt" has 8 characters, and the file pointer points into the output buffer
    // at its last part.
    EXPECT_EQ(OsGetFullPathName(u"/a/b/../c.txt", 64, out, &file), 8u);
    EXPECT_EQ(Wide(out), u"\\a\\c.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Wide(file), u"c.txt");
    // A path that ends in a separator has no file part, so the pointer left from the call before
    // must be reset to null.
    EXPECT_EQ(OsGetFullPathName(u"/a/b/", 64, out, &file), 5u);
    EXPECT_EQ(file, nullptr);
    // Too small: the size needed, terminator included.
    wchar small[4];
    // "\abcdef" has 7 characters and needs 8 with the terminator. Success does not count the
    // terminator, so a result not below the buffer size means that nothing fitted.
    EXPECT_EQ(OsGetFullPathName(u"/abcdef", 4, small, nullptr), 8u);
    EXPECT_EQ(OsGetFullPathName(u"", 64, out, nullptr), 0u);
    EXPECT_EQ(OsGetFullPathName(nullptr, 64, out, nullptr), 0u);
    // ".." never climbs above a root.
    EXPECT_EQ(OsGetFullPathName(u"\\\\srv\\share\\..\\..\\x", 64, out, nullptr), 13u);
    EXPECT_EQ(Wide(out), u"\\\\srv\\share\\x");
}

TEST(OsWrap, FilesFoldersAndAttributes) {
    Wide base = TestClientPath(std::string(TestDataRoot()) + "/wrap");
    ASSERT_EQ(OsCreateDirectory(base.c_str(), nullptr), 1u);
    // Creating a folder twice gives 183; a missing parent gives 3.
    EXPECT_EQ(OsCreateDirectory(base.c_str(), nullptr), 0u);
    EXPECT_EQ(HostGetLastError(), 183u);
    EXPECT_EQ(OsCreateDirectory((base + u"\\no\\x").c_str(), nullptr), 0u);
    EXPECT_EQ(HostGetLastError(), 3u);

    Wide a = base + u"\\a.txt", b = base + u"\\b.txt";
    char posix[1024];
    ASSERT_TRUE(HostPathToPosix(a.c_str(), posix, sizeof posix));
    FILE* f = fopen(posix, "w");
    ASSERT_TRUE(f);
    fclose(f);
    EXPECT_EQ(OsGetFileAttributes(a.c_str()) & OS_FILE_ATTRIBUTE_DIRECTORY, 0u);
    // A missing last part gives 2, but a missing folder on the way to it gives 3.
    EXPECT_EQ(OsGetFileAttributes((base + u"\\none").c_str()), OS_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HostGetLastError(), 2u);
    EXPECT_EQ(OsGetFileAttributes((base + u"\\none\\x").c_str()), OS_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HostGetLastError(), 3u);

    EXPECT_EQ(OsSetFileAttributes(a.c_str(), OS_FILE_ATTRIBUTE_READONLY), 1u);
    EXPECT_TRUE(OsGetFileAttributes(a.c_str()) & OS_FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(OsSetFileAttributes(a.c_str(), OS_FILE_ATTRIBUTE_NORMAL), 1u);
    EXPECT_FALSE(OsGetFileAttributes(a.c_str()) & OS_FILE_ATTRIBUTE_READONLY);

    // Moving never replaces an existing file.
    EXPECT_EQ(OsMoveFile(a.c_str(), b.c_str()), 1u);
    EXPECT_EQ(OsGetFileAttributes(a.c_str()), OS_INVALID_FILE_ATTRIBUTES);
    // The source is made anew so that both names exist and the second move meets an occupied
    // target.
    ASSERT_TRUE(HostPathToPosix(a.c_str(), posix, sizeof posix));
    f = fopen(posix, "w");
    fclose(f);
    EXPECT_EQ(OsMoveFile(a.c_str(), b.c_str()), 0u);
    EXPECT_EQ(HostGetLastError(), 183u);
    EXPECT_EQ(OsMoveFile((base + u"\\none").c_str(), b.c_str()), 0u);
    EXPECT_EQ(HostGetLastError(), 2u);

    // The folder still holds both files, so removal fails with 145 until they are deleted.
    EXPECT_EQ(OsRemoveDirectory(base.c_str()), 0u);
    EXPECT_EQ(HostGetLastError(), 145u);
    EXPECT_EQ(OsDeleteFile(a.c_str()), 1u);
    EXPECT_EQ(OsDeleteFile(b.c_str()), 1u);
    EXPECT_EQ(OsRemoveDirectory(base.c_str()), 1u);
}

TEST(OsWrap, FindMatchesWildcardsWithoutCase) {
    Wide base = TestClientPath(std::string(TestDataRoot()) + "/wild");
    // This call answers 0 for success, unlike OsCreateDirectory, which answers 1.
    ASSERT_EQ(PathCreateDirectory(base.c_str(), 0), 0u);
    const char* names[] = {"Readme", "readme.TXT", "a.b.c", "ab"};
    for (const char* n : names) {
        std::string p = std::string(TestDataRoot()) + "/wild/" + n;
        FILE* f = fopen(p.c_str(), "w");
        fclose(f);
    }
    // The 2 added to the four files stands for "." and "..". "*.*" also finds names without a dot,
    // and "*.c" finds "a.b.c" because the star may span dots.
    struct Case {
        const char16_t* pattern;
        int count;
    } cases[] = {{u"*", 4 + 2}, {u"*.*", 4 + 2}, {u"README*", 2}, {u"*.txt", 1},
                 {u"a?", 1},    {u"?", 1 /* "." */}, {u"*.c", 1}, {u"x*", 0}};
    for (const Case& c : cases) {
        OsFindData data;
        int n = 0;
        // The first call already delivers a match, hence the do loop. A search that runs out ends
        // with 18, one that never matched gives a null handle and 2.
        OsFindHandle* h = OsFindFirstFile((base + u"\\" + c.pattern).c_str(), &data);
        if (h) {
            do n++;
            while (OsFindNextFile(h, &data));
            EXPECT_EQ(HostGetLastError(), 18u);
            OsFindClose(h);
        } else {
            EXPECT_EQ(HostGetLastError(), 2u);
        }
        EXPECT_EQ(n, c.count) << std::string(c.pattern, c.pattern + Wide(c.pattern).size());
    }
    OsFindData data;
    EXPECT_EQ(OsFindFirstFile((base + u"\\none\\*").c_str(), &data), nullptr);
    EXPECT_EQ(HostGetLastError(), 3u);
}

TEST(OsWrap, SystemMessagesComeOnOneLine) {
    wchar out[128];
    u32 n = OsFormatSystemMessage(2, 128, out);
    EXPECT_GT(n, 0u);
    for (u32 i = 0; i < n; i++) EXPECT_TRUE(out[i] != '\r' && out[i] != '\n');
    // Code 3 has its own text, not that of one of the system errors behind it.
    OsFormatSystemMessage(3, 128, out);
    EXPECT_EQ(std::u16string(u"The system cannot find the path specified."), std::u16string(out));
    wchar tiny[4];
    // A message too long for the buffer is cut to 3 characters and a terminator.
    EXPECT_EQ(OsFormatSystemMessage(5, 4, tiny), 3u);
    // An unknown code gives 0 and must also clear the text that the earlier call left in the
    // buffer.
    EXPECT_EQ(OsFormatSystemMessage(0xDEAD, 128, out), 0u);
    EXPECT_EQ(out[0], 0);
    EdAssertCatcher c;
    EXPECT_THROW(OsFormatSystemMessage(2, 0, out), EdAssertion);
}

TEST(OsWrap, PathBoundaryRoundTrip) {
    // Holds both kinds of separator and a surrogate pair, which becomes one four-byte UTF-8
    // sequence. On the way back every separator is a backslash.
    const wchar text[] = {u'\\', u'a', 0xE9, u'/', 0x3042, 0xD83D, 0xDE00, u'\\', 0};
    char posix[64];
    // The result here is 1 for success, not a length.
    ASSERT_EQ(HostPathToPosix(text, posix, sizeof posix), 1u);
    EXPECT_EQ(std::string(posix), "/a\xC3\xA9/\xE3\x81\x82\xF0\x9F\x98\x80/");
    wchar back[64];
    EXPECT_EQ(HostPathFromPosix(posix, back, 64), 8u);
    const wchar want[] = {u'\\', u'a', 0xE9, u'\\', 0x3042, 0xD83D, 0xDE00, u'\\', 0};
    EXPECT_EQ(Wide(back), Wide(want));
    // Too small or broken input never overruns.
    EXPECT_EQ(HostPathToPosix(text, posix, 5), 0u);
    EXPECT_EQ(posix[0], 0);
    // Each of the two malformed bytes becomes one replacement character.
    EXPECT_EQ(HostPathFromPosix("\xFF\xC3", back, 64), 2u);
    EXPECT_EQ(back[0], 0xFFFD);
    // Three characters need room for four; the call fails with 0 instead of cutting the text as
    // OsStrToWide does.
    EXPECT_EQ(HostPathFromPosix("abc", back, 3), 0u);
}

TEST(OsWrap, WindowTextThroughTheAnsiCodePage) {
    HostWindow* w = HostWindowCreate("OsWrapTest", "start", 0, 0, 0, 0, 64, 32, HostWindowDefProc, 0);
    ASSERT_NE(w, nullptr);
    const wchar title[] = {u'D', 0xFC, u's', u'k', 0x20AC, 0};
    EXPECT_EQ(OsSetWindowText(w, title), 1u);
    char ansi[16];
    HostWindowGetTitle(w, ansi, sizeof ansi);
    // The title is held as Windows-1252 bytes, so the euro sign reads back as 0x80.
    EXPECT_EQ(std::string(ansi), "D\xFCsk\x80");
    wchar out[16];
    EXPECT_EQ(OsGetWindowText(w, out, 16), 5u);
    EXPECT_EQ(Wide(out), Wide(title));
    wchar small[3];
    EXPECT_EQ(OsGetWindowText(w, small, 3), 2u);
    EXPECT_EQ(Wide(small), Wide(title, 2));
    {
        EdAssertCatcher c;
        EXPECT_THROW(OsGetWindowText(w, out, 0), EdAssertion);
    }
    HostWindowDestroy(w);
    // Once the window is destroyed both calls answer 0, and the read leaves an empty string rather
    // than the old title.
    EXPECT_EQ(OsSetWindowText(w, title), 0u);
    EXPECT_EQ(OsGetWindowText(w, out, 16), 0u);
    EXPECT_EQ(out[0], 0);
}
