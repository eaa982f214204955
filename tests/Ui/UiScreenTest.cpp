// Screenshots: the numbering of the files in the "Screens" folder, the picture written (read
// back by Pillow, or byte by byte for the BMP), the screenshot key's round trip through the
// next drawn frame, and the chat line that reports the result.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CommCli/CommCli.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Support/TestFiles.h"
#include "Support/TestPython.h"
#include "Ui/UiScreen.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

struct Line {
    u32 channel;
    std::string text;
};
std::vector<Line> g_lines;

// The "Screens" folder as a POSIX path, emptied.
std::string ScreensFolder() {
    wchar folder[OS_PATH_CHARS];
    InGetUserDataDir(folder, OS_PATH_CHARS);
    std::string posix = TestPosixPath(folder);
    while (!posix.empty() && posix.back() == '/') posix.pop_back();
    posix += "/Screens";
    std::string cmd = "rm -rf '" + posix + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
    return posix;
}

void Touch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    fputs("x", f);
    fclose(f);
}

// The picture files are written in the background: waits (up to 5 s) until the file's bytes
// satisfy the test.
template <class F>
std::vector<u8> WaitForFile(const std::string& path, F complete) {
    std::vector<u8> bytes;
    for (int i = 0; i < 5000; i++) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            bytes = dmtest::ReadBytes(path);
            if (complete(bytes)) break;
        }
        usleep(1000);
    }
    return bytes;
}

std::string Name(const wchar* path) {
    std::string s = TestPosixPath(path);
    return s.substr(s.rfind('/') + 1);
}

class UiScreenTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_lines.clear();
        g_watched = {COMMCLI_NOTICE_TEXT};
        g_onNotice = [](u32 code, void* in, void*) {
            const CommCliTextNotice* n = (const CommCliTextNotice*)in;
            if (code == COMMCLI_NOTICE_TEXT) g_lines.push_back({n->channel, Describe(n->text)});
        };
    }
};

// The next number after the largest one in use; past 999 the smallest free one; none free,
// no path. Names that are not "dm" and three digits do not count.
TEST_F(UiScreenTest, NumbersTheFilesAfterTheLargestInUse) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(false));
    struct Case {
        std::vector<std::string> present;
        const char* want;  // null: no path
    } cases[] = {
        {{}, "dm001.jpg"},
        {{"dm001.jpg", "dm005.bmp"}, "dm006.jpg"},
        {{"dm010.jpg", "dmabc.jpg", "xx500.jpg", "dm12.jpg", "dm0200.jpg"}, "dm011.jpg"},
        {{"dm999.jpg", "dm002.jpg"}, "dm001.jpg"},
        {{"dm999.jpg", "dm001.bmp", "dm002.jpg"}, "dm003.jpg"},
    };
    for (const Case& c : cases) {
        std::string folder = ScreensFolder();
        if (!c.present.empty()) {
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
            for (const std::string& name : c.present) Touch(folder + "/" + name);
        }
        In([&] {
            wchar path[260] = {};
            ASSERT_EQ(1u, UiScreenMakeScreenshotPath(260, path));
            EXPECT_EQ(c.want, Name(path)) << (c.present.empty() ? "" : c.present[0]);
            EXPECT_EQ(folder + "/" + c.want, TestPosixPath(path));
        });
    }
    // Every number taken.
    std::string folder = ScreensFolder();
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    char name[16];
    for (u32 n = 1; n <= 999; n++) {
        snprintf(name, sizeof name, "dm%03u.jpg", n);
        Touch(folder + "/" + name);
    }
    In([] {
        wchar path[260] = {};
        EXPECT_EQ(0u, UiScreenMakeScreenshotPath(260, path));
    });
}

// The screenshot key: the scene is prepared at once and the picture taken from the next
// drawn frame, as a JPEG that shows the screen; the chat is told the path on channel 10.
TEST_F(UiScreenTest, TheKeyTakesTheNextFrameAsAJpeg) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    std::string folder = ScreensFolder();
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    In([] {
        FrKeyDown(174, 0, 0);
        FrKeyUp(174, 0, 0);
        EXPECT_EQ(1u, UiScreenIsPrepared());
    });
    Frames(2);
    In([] { EXPECT_EQ(0u, UiScreenIsPrepared()); });
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(10u, g_lines[0].channel);
    std::string jpg = folder + "/dm001.jpg";
    EXPECT_EQ(0u, g_lines[0].text.rfind("1862{7:'", 0)) << g_lines[0].text;
    EXPECT_NE(std::string::npos, g_lines[0].text.find("dm001.jpg'}")) << g_lines[0].text;
    // Written when it ends with the end-of-image marker.
    std::vector<u8> bytes = WaitForFile(jpg, [](const std::vector<u8>& b) {
        return b.size() > 4 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
    });
    ASSERT_GT(bytes.size(), 4u);

    bool ok = false;
    std::string out = dmtest::RunPython(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "print(im.format, im.size[0], im.size[1], *im.convert('RGB').getpixel((512, 384)), "
        "*im.convert('RGB').getpixel((1018, 760)))\n",
        {jpg}, &ok);
    ASSERT_TRUE(ok) << out;
    unsigned w = 0, h = 0, r = 0, g = 0, b = 0, r2 = 0, g2 = 0, b2 = 0;
    char format[16] = {};
    ASSERT_EQ(9, sscanf(out.c_str(), "%15s %u %u %u %u %u %u %u %u", format, &w, &h, &r, &g, &b, &r2, &g2, &b2))
        << out;
    EXPECT_STREQ("JPEG", format);
    EXPECT_EQ(1024u, w);
    EXPECT_EQ(768u, h);
    // The pre-game haze in the middle and at the bottom right (the login page's parts stand at
    // the bottom left without layouts of their own here), within the JPEG's loss.
    EXPECT_TRUE(Near(r << 16 | g << 8 | b, 0x231511, 4)) << out;
    EXPECT_TRUE(Near(r2 << 16 | g2 << 8 | b2, 0x231511, 4)) << out;

    // A second one is numbered on.
    In([] {
        FrKeyDown(174, 0, 4);  // with Shift: the interface stays
        FrKeyUp(174, 0, 4);
    });
    Frames(2);
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_FALSE(WaitForFile(folder + "/dm002.jpg", [](const std::vector<u8>& got) { return !got.empty(); }).empty());
}

// The bmp option writes a bottom-up 24-bit BMP of the screen, byte for byte.
TEST_F(UiScreenTest, TheBmpOptionWritesTheExactPicture) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    std::string folder = ScreensFolder();
    ParamParseText(u"-bmp");
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    In([] {
        FrKeyDown(174, 0, 0);
        FrKeyUp(174, 0, 0);
    });
    Frames(2);
    std::vector<u8> bmp = WaitForFile(folder + "/dm001.bmp", [](const std::vector<u8>& b) {
        return b.size() >= 54 + 1024 * 768 * 3;
    });
    ASSERT_GT(bmp.size(), 54u) << (g_lines.empty() ? std::string("no chat line") : g_lines[0].text);
    EXPECT_EQ('B', bmp[0]);
    EXPECT_EQ('M', bmp[1]);
    auto word = [&](size_t at) { return (u32)bmp[at] | (u32)bmp[at + 1] << 8 | (u32)bmp[at + 2] << 16 | (u32)bmp[at + 3] << 24; };
    EXPECT_EQ(1024u, word(18));
    EXPECT_EQ(768u, word(22));
    EXPECT_EQ(24u, bmp[28]);
    u32 offset = word(10);
    ASSERT_EQ(offset + 1024u * 768u * 3u, bmp.size());
    // Rows bottom-up, blue green red.
    for (size_t at : {(size_t)0, (size_t)(1024 * 768 / 2), (size_t)(1024 * 768 - 1)}) {
        u32 pixel = (u32)bmp[offset + at * 3 + 2] << 16 | (u32)bmp[offset + at * 3 + 1] << 8 | bmp[offset + at * 3];
        EXPECT_EQ(0x231511u, pixel) << at;
    }
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_NE(std::string::npos, g_lines[0].text.find("dm001.bmp")) << g_lines[0].text;
    EXPECT_EQ(0u, g_lines[0].text.rfind("1862{7:", 0));
}

// A disk that takes only part of a picture: a JPEG cut short gives way to the BMP; when that is
// cut short too, no file is left and the chat says text 1863. Either way the scene comes back.
TEST_F(UiScreenTest, APictureCutShortByTheDiskIsNotReportedAsSaved) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    std::string folder = ScreensFolder();
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    struct Case {
        const char* cut;    // the files the disk cuts short
        const char* saved;  // the file the chat names; null: text 1863
    } cases[] = {{"/Screens/dm001.jpg", "dm001.bmp"}, {"/Screens/dm", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        g_lines.clear();
        {
            TestCutWrites cut(c.cut, 4096);
            In([] {
                FrKeyDown(174, 0, 0);
                FrKeyUp(174, 0, 0);
            });
            Frames(2);
        }
        ASSERT_EQ(1u, g_lines.size());
        EXPECT_EQ(10u, g_lines[0].channel);
        if (c.saved) {
            EXPECT_EQ(0u, g_lines[0].text.rfind("1862{7:'", 0)) << g_lines[0].text;
            EXPECT_NE(std::string::npos, g_lines[0].text.find(std::string(c.saved) + "'}")) << g_lines[0].text;
            const std::vector<u8> bmp = dmtest::ReadBytes(folder + "/" + c.saved);
            ASSERT_GT(bmp.size(), 1024u * 768 * 3);
            EXPECT_EQ((u32)bmp[2] | bmp[3] << 8 | bmp[4] << 16 | (u32)bmp[5] << 24, bmp.size()) << "whole";
        } else {
            EXPECT_EQ("1863", g_lines[0].text);
        }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        EXPECT_EQ(std::vector<std::string>{"dm001.bmp"}, names) << "nothing of a picture cut short";
        In([] {
            EXPECT_EQ(0u, UiScreenIsPrepared());
            EXPECT_EQ(0u, UiRootIsHidingInterface());
        });
    }
}

// When the folder cannot be made, the chat says so with text 1863 and the scene is restored.
TEST_F(UiScreenTest, AFolderThatCannotBeMadeIsReported) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    std::string folder = ScreensFolder();
    Touch(folder);  // a file where the folder would be
    ASSERT_EQ(1u, StartUi());
    Frames(1);
    In([] {
        FrKeyDown(174, 0, 0);
        FrKeyUp(174, 0, 0);
    });
    Frames(2);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(10u, g_lines[0].channel);
    EXPECT_EQ("1863", g_lines[0].text);
    In([] {
        EXPECT_EQ(0u, UiScreenIsPrepared());
        EXPECT_EQ(0u, UiRootIsHidingInterface());
        EXPECT_ED_ASSERT_IN(UiScreenSaveScreenshot(), "UiScreen");
    });
    unlink(folder.c_str());
}

}  // namespace
