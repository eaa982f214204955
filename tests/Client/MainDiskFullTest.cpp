// The disk under the program's archive fills while it runs. A write that fails for lack of
// space is told once: in the log and on standard error, and to the player in a box over the
// screen, in the program's own words. The program goes on (the player closes the box; the quit
// ends it with status 0) and its archive keeps what it had stored.
//
// The small disk is a tmpfs mounted in a user and mount namespace of the program's own, as
// `unshare -rm` makes one (no privileges needed where the system allows such namespaces; the
// test is skipped where it does not). The archive's file lies there; the rest of the data root
// (the log, the frame dump) on the test's own disk. A shell beside the program in that namespace
// fills the small disk when the test asks, and copies the archive out once the program ended.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "Client/MainServiceFixture.h"
#include "Exe/ArchiveReader.h"

namespace {

// Run by `sh -c` with the small disk's folder ($0), the prefix of the files by which the test
// and the shell talk ($1) and the program's command line. Each wait has a bound (five minutes),
// so that the shell never outlives a test that failed half-way for long.
const char kSmallDisk[] =
    "mount -t tmpfs -o size=64m tmpfs \"$0\" || exit 77\n"
    "(\n"
    "  n=0; while [ ! -e \"$1.fill\" ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n + 1)); done\n"
    "  [ -e \"$1.fill\" ] && dd if=/dev/zero of=\"$0/filler\" bs=64k; : >\"$1.full\"\n"
    "  n=0; while [ ! -e \"$1.copy\" ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n + 1)); done\n"
    "  cp \"$0/Dm.dat\" \"$1.dat\"; : >\"$1.copied\"\n"
    ") </dev/null >/dev/null 2>&1 &\n"
    "shift\n"
    "exec \"$@\"\n";

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

class MainDiskFull : public MainService {
protected:
    // The path under the root frame of the first shown frame under the full disk's box whose
    // line quotes text holding `piece`; empty when there is none.
    static std::vector<unsigned> InTheBox(const std::string& dump, const std::string& piece) {
        return MainFrameTree(dump).ShownUnderWith(
            {12}, [&](const std::string& q) { return q.find(piece) != std::string::npos; });
    }
};

TEST_F(MainDiskFull, AWriteThatFailsForLackOfSpaceIsToldOnce) {
    const std::string small = dir_ + "/small", talk = dir_ + "/disk";
    ASSERT_EQ(0, mkdir(small.c_str(), 0700));
    const std::string probe = "unshare -rm /bin/sh -c 'mount -t tmpfs -o size=1m tmpfs \"$0\"' " + small + " 2>&1";
    if (system(probe.c_str()) != 0) GTEST_SKIP() << "no small file system can be mounted here (unshare -rm, tmpfs)";

    xserver_ = std::make_unique<HostTestXServer>();
    if (!xserver_->Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    d_ = XOpenDisplay(xserver_->Display().c_str());
    ASSERT_NE(nullptr, d_);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root_ = FreshRoot("disk-full");
    frames_ = root_ + "/Logs/Frames.txt";
    ASSERT_EQ(0, symlink((small + "/Dm.dat").c_str(), (root_ + "/Dm.dat").c_str()));
    pid_ = MainTestSpawnCommand(
        {"unshare", "-rm", "/bin/sh", "-c", kSmallDisk, small, talk, DM_PROGRAM, "-windowed", "-nosound", "-authsrv",
         auth_},
        root_, xserver_->Display(), root_ + ".out",
        {"DUSKMERE_HOSTS=" + service_.Hosts(), "DUSKMERE_SERVER_KEY=" + service_.Key(), "DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid_, 0);
    device_ = MainTestAwaitDeviceWindow(d_, 1024, 768, 120000);
    ASSERT_NE(0u, device_) << TestReadFile(root_ + ".out");
    AwaitLoginDialog();
    if (HasFatalFailure()) return;

    // The player logs in; at the selection the disk fills; then the player plays, and what comes
    // to be stored meets it.
    TypeKeys(d_, device_, "player@duskmere.test\tduskmere\n");
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 2\n", 0) == 0; }, 60000)) << Dump() << Why();
    TestWriteFile(talk + ".fill", "");
    ASSERT_TRUE(HostTestWaitFor([&] { return access((talk + ".full").c_str(), F_OK) == 0; }, 60000));
    const auto told = [&] { return !InTheBox(Dump(), "The disk is full.").empty(); };
    if (!HostTestWaitFor(told, 10000)) HostTestClick(d_, device_, 934, 728);  // play
    ASSERT_TRUE(HostTestWaitFor(told, 120000)) << Dump() << Why();
    const std::vector<unsigned> withBox = Settled(d_, device_, "disk-full-box");
    const std::string dump = Dump();
    const std::vector<float> box = FrameRect(dump, {12});
    ASSERT_EQ(4u, box.size()) << dump;
    const MainFrameTree tree(dump);
    std::string words;
    for (const std::string& path : tree.order)
        if (path.rfind("0/12", 0) == 0 && tree.Shows(path))
            for (const std::string& q : tree.frames.at(path).quoted) words += q + "\n";
    EXPECT_NE(std::string::npos, words.find("Duskmere cannot save what it downloads or what you change in " + root_))
        << words;
    EXPECT_NE(std::string::npos, words.find("What it saved before is kept.")) << words;

    // Told once in the log and on standard error, however many writes failed.
    const std::string line = "The disk is full: what the game downloads and changes cannot be saved in " + root_ +
                             " until space is freed there (what it saved before is kept)\n";
    EXPECT_EQ(1u, Count(Log(), "] " + line)) << Log();
    EXPECT_EQ(1u, Count(TestReadFile(root_ + ".out"), "Duskmere: " + line)) << TestReadFile(root_ + ".out");

    // The player closes the box with its OK, and it stays closed.
    std::vector<unsigned> ok;
    ASSERT_TRUE(HostTestWaitFor([&] { return !(ok = InTheBox(Dump(), "OK")).empty(); }, 10000)) << Dump();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, ok)) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameLine(Dump(), {12}).empty(); }, 30000)) << Dump();
    // What the player saw: the box's place on the screen shows the box, then the screen under it.
    const std::vector<unsigned> without = Settled(d_, device_, "disk-full-closed");
    ASSERT_EQ(withBox.size(), without.size());
    long inBox = 0, changed = 0;
    for (int y = 768 - (int)(box[1] + box[3]); y < 768 - (int)box[1]; y++)
        for (int x = (int)box[0]; x < (int)(box[0] + box[2]); x++) {
            if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
            inBox++;
            changed += withBox[(size_t)y * 1024 + (size_t)x] != without[(size_t)y * 1024 + (size_t)x];
        }
    EXPECT_GT(inBox, 10000) << "the box has room for its words";
    EXPECT_GT(changed, inBox / 2) << "the box was drawn there";

    // The program goes on, and its quit ends it as usual.
    QuitOnDisplay(kEveryReport);
    EXPECT_EQ(1u, Count(Log(), "] " + line)) << Log();

    // The archive the program kept on the full disk reads whole: what it stored is there.
    TestWriteFile(talk + ".copy", "");
    ASSERT_TRUE(HostTestWaitFor([&] { return access((talk + ".copied").c_str(), F_OK) == 0; }, 60000));
    archive_reader::Archive archive;
    std::string why;
    ASSERT_TRUE(archive_reader::Read(TestReadFile(talk + ".dat"), &archive, &why)) << why;
    EXPECT_FALSE(archive.files.empty());
}

}  // namespace
