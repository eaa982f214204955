// The install from disc, with a folder standing in for the drive: the user (a thread of the
// test) changes what the folder holds when the window asks for the next disc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Base/Rtl/File.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/OsReg.h"
#include "Net/Dn/DnInternal.h"
#include "Net/Dn/DnTestHarness.h"
#include "Net/Dn/DnWindowProbe.h"

using namespace dntest;

namespace {

TEST(DnDiscPercent, SharesOfTheDiscs) {
    struct {
        u64 copied, toCopy, disc, done, total;
        u32 want;
    } cases[] = {
        {0, 100, 600, 0, 1000, 0},     {50, 100, 600, 0, 1000, 30}, {100, 100, 600, 0, 1000, 60},
        {50, 100, 400, 600, 1000, 80}, {0, 0, 400, 600, 1000, 100}, {10, 10, 900, 600, 1000, 100},
        {1, 3, 1, 0, 3, 11},           {5, 10, 10, 0, 0, 0},
    };
    for (auto& c : cases) EXPECT_EQ(c.want, DnDiscPercent(c.copied, c.toCopy, c.disc, c.done, c.total)) << c.want;
}

struct DnDisc : DnFixture {
    std::string disc;  // the drive's root; its data folder is the recorded disc folder
    void SetUp() override {
        DnFixture::SetUp();
        disc = folder_ + "/drive";
        mkdir(disc.c_str(), 0700);
        mkdir((disc + "/Data").c_str(), 0700);
        HKEY k = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS);
        OsRegWriteString(k, u"Path", TestClientPath(folder_ + "/Duskmere").c_str());
        OsRegWriteString(k, u"CD", TestClientPath(disc + "/Data").c_str());
        OsRegCloseKey(k);
    }
    void TearDown() override {
        DnFixture::TearDown();
        OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere");
    }
    void Ini(const std::string& bytes, const std::string& discs, u32 chapter) {
        std::ofstream(disc + "/CDROM.ini")
            << "[CDROM]\nBytes=" << bytes << "\nDisc=" << discs << "\nChapter=" << chapter << "\n";
    }
    // A disc archive holding the files.
    void Archive(const std::string& name, const std::vector<std::pair<u32, std::string>>& files) {
        std::string path = disc + "/Data/" + name;
        unlink(path.c_str());
        u32 error = 0;
        HArchive a = FileArchiveOpen(TestClientPath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, a);
        for (auto& f : files) {
            HFile h = FileArchiveOpenId(a, f.first, 0, FILE_OPEN_WRITE, &error);
            ASSERT_NE(nullptr, h);
            FileWrite(h, f.second.data(), (u32)f.second.size());
            HandleClose(h);
        }
        HandleClose(a);
    }
    static std::u16string Chapter(u32 n) {
        HKEY k = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_READ);
        wchar out[16] = {};
        std::u16string name = u"Chapter " + std::u16string(1, (char16_t)('0' + n));
        if (k) OsRegReadString(k, name.c_str(), 16, out);
        OsRegCloseKey(k);
        return out;
    }
    // Runs the install while the user thread acts; a run still going 20 s after the user
    // is done is ended by closing its window (the test then fails instead of waiting).
    u32 Install(const std::function<void()>& act) {
        std::atomic<bool> ended{false};
        std::thread user([&] {
            act();
            if (!WaitTrue([&] { return ended.load(); }))
                if (HostWindow* w = OsWindowLast()) HostWindowPost(w, WM_CLOSE, 0, 0);
        });
        u32 result = DnArchiveInstallFromDisc();
        ended = true;
        user.join();
        return result;
    }
    // The window asking for a disc: its OK button's dark face over the lower stripes.
    static Picture WaitAsk() {
        return WaitPicture([](const Picture& p) { return p.At(355, 312) == 0x464646u; });
    }
};

TEST_F(DnDisc, NoDiscFolderMeansNothingToDo) {
    OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere");
    EXPECT_EQ(1u, DnArchiveInstallFromDisc());
    EXPECT_EQ(nullptr, OsWindowLast());
}

TEST_F(DnDisc, TwoDiscsCopyWhatIsMissingThenTheChapterIsRecorded) {
    Write(0x2001, "mine");
    Ini("600,1000", "1,2", 3);
    Archive("Dm.dat", {{0x2001, "disc one's"}, {0x2002, "two"}});
    std::atomic<int> asked{0};
    EXPECT_EQ(1u, Install([&] {
                  // After disc 1 the drive still holds it: the window asks for disc 2.
                  Picture p = WaitAsk();
                  if (!p.width) return;
                  asked++;
                  Ini("400,1000", "2,2", 3);
                  Archive("Dm2.dat", {{0x2003, "three"}});
                  Click(p.window, 400, 320);
              }));
    EXPECT_EQ(1, asked.load());
    EXPECT_EQ("mine", Read(0x2001));  // what the archive had stays
    EXPECT_EQ("two", Read(0x2002));
    EXPECT_EQ("three", Read(0x2003));
    EXPECT_EQ(u"1", Chapter(3));
    EXPECT_EQ(nullptr, OsWindowLast());
}

TEST_F(DnDisc, WrongDiscsAndImpossibleTotalsAreAskedForAgain) {
    // What the drive holds first, and what the user puts in when asked (OK or the arrival of
    // a device retries).
    struct {
        const char *bytes, *discs, *fixedBytes, *fixedDiscs;
        bool arrival;
    } cases[] = {
        {"600,1000", "2,2", "600,600", "1,1", false},  // disc 2 while disc 1 is wanted
        {"600,0", "1,1", "600,600", "1,1", true},      // no bytes at all: not a division by zero
        {"900,600", "1,1", "600,600", "1,1", false},   // a disc larger than the whole set
        {"600,600", "1,0", "600,600", "1,1", true},    // a set that ends before this disc
    };
    u32 id = 0x2010;
    for (auto& c : cases) {
        Ini(c.bytes, c.discs, 0);
        Archive("Dm.dat", {{++id, "file"}});
        std::atomic<int> asked{0};
        EXPECT_EQ(1u, Install([&] {
                      Picture p = WaitAsk();
                      if (!p.width) return;
                      asked++;
                      Ini(c.fixedBytes, c.fixedDiscs, 0);
                      if (c.arrival) HostWindowPost(p.window, WM_DEVICECHANGE, 0x8000, 0);
                      else Click(p.window, 400, 320);
                  }))
            << c.bytes << " " << c.discs;
        EXPECT_EQ(1, asked.load()) << c.bytes << " " << c.discs;
        EXPECT_EQ("file", Read(id)) << c.bytes << " " << c.discs;
    }
}

TEST_F(DnDisc, ClosingTheWindowGivesUpWithoutTheChapter) {
    Ini("600,1000", "1,2", 4);  // disc 2's archive never comes
    Archive("Dm.dat", {{0x2006, "six"}});
    EXPECT_EQ(0u, Install([&] {
                  Picture p = WaitAsk();
                  if (p.width) HostWindowPost(p.window, WM_CLOSE, 0, 0);
              }));
    EXPECT_EQ("six", Read(0x2006));
    EXPECT_EQ(u"", Chapter(4));
}

}  // namespace
