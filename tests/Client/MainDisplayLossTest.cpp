// The display going away under the running program: its X server ends (the desktop session
// ends, Xvfb is stopped), at the login screen and in the town. The program ends as its quit
// does, with the status the README gives for it (8) and a last line on standard error that says
// so: the reason in the log, its settings saved (a window size it took just before, which it
// keeps a few seconds before it saves), its archive closed whole. A new start on the same data
// root then runs: no copy is left behind to hand over to.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Client/MainServiceFixture.h"
#include "Exe/ArchiveReader.h"

namespace {

class MainDisplayLoss : public MainService {
protected:
    // The root frame's size in the frame dump as "WxH" (in the interface's units), empty when
    // there is none.
    std::string RootSize() {
        MainDumpLine l;
        if (!MainParseDumpLine(FrameLine(Dump(), {}), &l)) return "";
        return std::to_string((int)l.width) + "x" + std::to_string((int)l.height);
    }
};

TEST_F(MainDisplayLoss, TheProgramEndsAsItsQuitDoesAndANewStartRuns) {
    const struct Case {
        const char* name;
        bool town;
    } cases[] = {{"display-lost-login", false}, {"display-lost-town", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.town) {
            if (!InTown(c.name, "game: map loaded, in game")) return;
        } else {
            if (!OnDisplay(c.name)) return;
            AwaitLoginDialog();
            if (HasFatalFailure()) return;
        }
        // A setting the program takes just before: the window made smaller (without a window
        // manager, as one would). The interface lays itself out anew for it (in its own units).
        XResizeWindow(d_, device_, 900, 700);
        XFlush(d_);
        ASSERT_TRUE(HostTestWaitFor([&] { return !RootSize().empty() && RootSize() != "1024x768"; }, 60000))
            << Dump();

        const std::string display = xserver_->Display();
        XCloseDisplay(d_);
        d_ = nullptr;
        xserver_->Stop();
        const int status = MainTestWait(pid_, 90);
        pid_ = 0;
        const std::string out = TestReadFile(root_ + ".out");
        EXPECT_EQ(8, status) << out << Why();
        // The program's last line (the leak checker's summary of what it let pass may follow).
        const std::string last = MainTestEndLine("the connection to the display " + display + " was lost", 8, root_);
        const size_t at = out.find(last);
        EXPECT_NE(std::string::npos, at) << out;
        if (at != std::string::npos) EXPECT_EQ(std::string::npos, out.find("Duskmere: ", at + 1)) << out;
        for (const std::string& report : kEveryReport) EXPECT_EQ(std::string::npos, out.find(report)) << out;
        EXPECT_TRUE(LogHas(root_, "] Quitting: the connection to the display " + display + " was lost\n", 1000))
            << Log();
        archive_reader::Archive archive;
        std::string why;
        EXPECT_TRUE(archive_reader::Read(TestReadFile(root_ + "/Dm.dat"), &archive, &why)) << why;
        EXPECT_EQ(0u, archive.flags) << "closed whole";
        // The frame dump is the user's alone, as every file the program writes.
        struct stat st;
        ASSERT_EQ(0, stat(frames_.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);

        // A new start on the same data root runs, in the window size the first one saved.
        HostTestXServer again;
        ASSERT_TRUE(again.Start("1024x768x24"));
        Display* d = XOpenDisplay(again.Display().c_str());
        ASSERT_NE(nullptr, d);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const pid_t pid = Start(root_, {"-windowed"}, true, again.Display(), {});
        ASSERT_GT(pid, 0);
        MainTestReaper reaper{pid};
        const Window device = MainTestAwaitDeviceWindow(d, 900, 700, 120000);
        EXPECT_NE(0u, device) << TestReadFile(root_ + ".out") << Why();
        if (device) HostTestAskToClose(d, device);
        EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root_ + ".out");
        XCloseDisplay(d);
        // The next case starts an X server of its own.
        xserver_.reset();
    }
}

}  // namespace
