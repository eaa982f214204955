// The start-up run of the splash against a loopback file server: the current program goes on
// to the start-up content, a newer one is downloaded and started in its place through the
// patch launch, and a server that never delivers ends in the failure screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "Exe/Exe.h"
#include "Exe/OsPatch.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Host/Mutex/HostMutex.h"
#include "Host/Window/HostDialog.h"
#include "Net/Dn/DnDlg.h"
#include "Net/Dn/DnInternal.h"
#include "Net/Dn/DnTestHarness.h"
#include "Net/Dn/DnWindowProbe.h"
#include "Support/TestLog.h"

using namespace dntest;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return f ? s.str() : std::string("<missing>");
}

struct DnSplashRun : DnFixture {
    std::string install;  // the recorded installation folder
    void SetUp() override {
        DnFixture::SetUp();
        install = folder_ + "/inst";
        mkdir(install.c_str(), 0700);
        HKEY k = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS);
        OsRegWriteString(k, u"Path", TestClientPath(install + "/Duskmere").c_str());
        OsRegCloseKey(k);
    }
    void TearDown() override {
        DnFixture::TearDown();
        OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere");
    }
    FileServer* Serve(uint32_t programId) {
        FileServer* s = AddServer(0);
        std::string table = Table({{0x3001, 0x2001, {}}});
        FcFixture::Serve(s, 0x1101, table, {{0x3001, Bytes(1, 300)}}, programId);
        return s;
    }
    static const char* Text(u32 id) {
        CDnControl* c = DnSplashWindow()->FindControlById(id);
        return c && c->Text() ? c->Text() : "";
    }
};

TEST_F(DnSplashRun, CurrentProgramGoesOnToTheContentAndShowsLoading) {
    Serve(kOwnProgramId);
    Start();
    ASSERT_EQ(1u, g_startResult);
    // The window stays up, at the end of the bar, until the game's interface closes it.
    ASSERT_NE(nullptr, DnSplashWindow());
    EXPECT_STREQ("Loading", Text(3));
    EXPECT_STREQ("0 files remaining", Text(4));
    EXPECT_EQ(100u, DnSplashWindow()->FindControlById(2)->Value());
    Picture p = Snap();
    ASSERT_EQ(512u, p.width);
    // The percent bar is full: its inside is no longer the stripes' grey.
    EXPECT_NE(p.At(480, 266), p.At(480, 290));
    In([] { DnCloseSplash(); });
    EXPECT_EQ(nullptr, DnSplashWindow());
}

TEST_F(DnSplashRun, NewerProgramIsDownloadedAndStartedInItsPlace) {
    // The installed program and the one the server offers: a script that says how it ran.
    std::string target = install + "/Duskmere";
    { std::ofstream(target) << "old"; }
    const std::string script = "#!/bin/sh\necho \"ran $*\" > \"$0.ran\"\n";
    FileServer* s = Serve(0x1106);
    s->Put(0x1106, 0, Whole(0x1106, script));
    Start();
    EXPECT_EQ(0u, g_startResult);
    // The patch copy beside the installed program starts with this program's arguments.
    EXPECT_EQ(script, ReadAll(target + ".tmp"));
    EXPECT_TRUE(WaitTrue([&] {
        std::string ran = ReadAll(target + ".tmp.ran");
        return !ran.empty() && ran.back() == '\n';
    }));
    EXPECT_EQ(0u, ReadAll(target + ".tmp.ran").find("ran "));
    EXPECT_EQ("old", ReadAll(target));
    {
        auto lock = s->Lock();
        EXPECT_EQ(1u, s->Requested(0x1106));
    }
    OsPatchUnlock();  // the launch keeps the lock for the program it started
}

// A newer program that cannot be started (the server's bytes are no program) fails the
// update instead of ending the process: the run ends with the update's failure as the exit
// status, the installed program is left as it was, and the patch lock is free again.
TEST_F(DnSplashRun, NewerProgramThatCannotBeStartedFailsTheUpdate) {
    ExeTestResetExit();
    std::string target = install + "/Duskmere";
    { std::ofstream(target) << "old"; }
    FileServer* s = Serve(0x1106);
    s->Put(0x1106, 0, Whole(0x1106, "this is no program\n"));
    TestLogCapture log;
    Start();
    EXPECT_EQ(0u, g_startResult);
    EXPECT_EQ((u32)EXE_EXIT_UPDATE, ExeGetExitStatus());
    EXPECT_TRUE(log.Contains("OsPatch: the program " + target + ".tmp cannot be started"));
    EXPECT_EQ("this is no program\n", ReadAll(target + ".tmp"));
    EXPECT_EQ("old", ReadAll(target));
    HostMutex* lock = HostMutexOpen("QF-Mutex-OsPatch");
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(1u, HostMutexTake(lock, 0));
    HostMutexClose(lock);
    ExeTestResetExit();
}

TEST_F(DnSplashRun, ImageFetchesTheWholeTableThenEnds) {
    g_startProc = [] {
        DnEnable(1);
        g_startResult = DnStart(0, 1, 0, 0, 0);
    };
    Serve(kOwnProgramId);
    Start();
    EXPECT_EQ(0u, g_startResult);  // the image is made: the game does not start
    EXPECT_EQ(Bytes(1, 300), Read(0x2001));
}

// Set up by the installation checks: the installer connects, then installs the current
// program into the recorded folder even though its own id is current.
struct DnInstallerRun : DnSplashRun {
    void SetUp() override {
        DnSplashRun::SetUp();
        g_startProc = [] {
            DnEnable(1);
            g_startResult = DnStart(1, 0, 0, 0, 0);
        };
    }
};

TEST_F(DnInstallerRun, ConnectsThenInstallsTheCurrentProgram) {
    const std::string script = "#!/bin/sh\necho \"ran $*\" > \"$0.ran\"\n";
    FileServer* s = Serve(kOwnProgramId);
    s->Put(kOwnProgramId, 0, Whole(kOwnProgramId, script));
    std::atomic<bool> connecting{false};
    std::thread user([&] {
        // The connecting screen: its bar on its way, not yet at its end.
        Picture p = WaitPicture(
            [](const Picture& pic) { return pic.At(81, 331) == 0x464646u && pic.At(402, 331) != 0x464646u; });
        connecting = p.width != 0;
    });
    Start();
    user.join();
    EXPECT_TRUE(connecting);
    EXPECT_EQ(0u, g_startResult);
    std::string target = install + "/Duskmere";
    EXPECT_EQ(script, ReadAll(target));
    EXPECT_TRUE(WaitTrue([&] {
        std::string ran = ReadAll(target + ".tmp.ran");
        return !ran.empty() && ran.back() == '\n';
    }));
    // The window stays on its downloading screen, the bar at its end.
    ASSERT_NE(nullptr, DnSplashWindow());
    bool downloading = false;
    for (u32 i = 0; i < DnSplashWindow()->controls.count; i++) {
        auto* label = dynamic_cast<CDnLabel*>(DnSplashWindow()->controls.data[i]);
        if (label && label->Text() && std::string(label->Text()) == "Downloading...") downloading = true;
    }
    EXPECT_TRUE(downloading);
    EXPECT_EQ(4096u, DnSplashWindow()->FindControlById(5)->Value());
    OsPatchUnlock();
}

// The label beside the folder icon on the install-location screen: the installation folder.
std::string ShownFolder() {
    CDnDialog* w = DnSplashWindow();
    for (u32 i = 0; w && i < w->controls.count; i++) {
        auto* label = dynamic_cast<CDnLabel*>(w->controls.data[i]);
        if (label && label->rect.left == 42 && label->rect.top == 234) return label->Text() ? label->Text() : "";
    }
    return "<none>";
}

// With no installation recorded the installer asks where to install. Change... opens the
// folder dialog: a cancel keeps the folder, a chosen folder replaces it on the screen, and
// OK installs the program into it and records it as the installation.
TEST_F(DnInstallerRun, ChangeChoosesTheFolderTheProgramIsInstalledIn) {
    // (an installation of an earlier test may be recorded for all users)
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) OsRegDeleteKey(root, u"Software\\Quillfen\\Duskmere");
    const std::string script = "#!/bin/sh\necho \"ran $*\" > \"$0.ran\"\n";
    FileServer* s = Serve(kOwnProgramId);
    s->Put(kOwnProgramId, 0, Whole(kOwnProgramId, script));
    const std::string chosen = folder_ + "/chosen";
    std::string defaultShown, afterCancel, afterChoice;
    std::thread user([&] {
        // The install-location screen: the folder field's face left of the folder icon.
        auto location = [](const Picture& p) { return p.At(17, 240) == 0xD4D0C8u; };
        Picture p = WaitPicture(location);
        if (!p.width) return;
        defaultShown = ShownFolder();
        auto dialog = [] {
            HostWindow* d = nullptr;
            WaitTrue([&] { return (d = HostDialogFind()) && HostDialogGetUserData(d) != 0; });
            return d;
        };
        auto change = [&](const std::function<void(HostWindow*)>& answer) {
            Click(p.window, 456, 242);  // Change...
            HostWindow* d = dialog();
            if (!d) return;
            answer(d);
            WaitTrue([] { return HostDialogFind() == nullptr; });
            p = WaitPicture(location);
        };
        change([](HostWindow* d) { HostDialogClick(d, IDCANCEL); });
        afterCancel = ShownFolder();
        auto folderArea = [](const Picture& q) {
            std::vector<uint32_t> area;
            for (int y = 234; y < 252; y++)
                for (int x = 42; x < 402; x++) area.push_back(q.At(x, y));
            return area;
        };
        const std::vector<uint32_t> cancelledArea = folderArea(p);
        change([&](HostWindow* d) {
            std::u16string w = TestClientPath(chosen);
            std::string text(w.begin(), w.end());
            HostDialogSetItemText(d, 103, "");
            HostDialogType(d, 103, text.c_str());
            char typed[512] = {};
            WaitTrue([&] { return HostDialogGetItemText(d, 103, typed, sizeof typed) && text == typed; });
            HostDialogClick(d, IDOK);
        });
        // The screen is built again with the new folder, then drawn, before the window waits
        // again: once the picture shows another folder the labels stay as they are and may be
        // read from this thread (not while they are built again).
        Picture chosenShown =
            WaitPicture([&](const Picture& q) { return location(q) && folderArea(q) != cancelledArea; }, 5000);
        if (chosenShown.width) afterChoice = ShownFolder();
        if (p.width) Click(p.window, 456, 270);  // OK
    });
    Start();
    user.join();
    EXPECT_EQ(0u, g_startResult);
    EXPECT_NE("", defaultShown);
    EXPECT_EQ(defaultShown, afterCancel);
    EXPECT_EQ(chosen, afterChoice);  // shown with this system's separators
    // The program went into the chosen folder, which is now the recorded installation.
    EXPECT_EQ(script, ReadAll(chosen + "/Duskmere"));
    wchar recorded[260];
    InGetInstallPath(260, recorded);
    EXPECT_EQ(TestClientPath(chosen + "/Duskmere"), std::u16string(recorded));
    OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Duskmere");
    EXPECT_TRUE(WaitTrue([&] {
        std::string ran = ReadAll(chosen + "/Duskmere.tmp.ran");
        if (ran == "<missing>") ran = ReadAll(chosen + "/Duskmere.ran");
        return !ran.empty() && ran.back() == '\n';
    }));
    OsPatchUnlock();
}

TEST_F(DnSplashRun, ServerThatNeverSendsTheProgramEndsInTheFailureScreen) {
    TestLogCapture log;
    // The server announces a program it does not have: it refuses every request for it.
    FileServer* s = Serve(0x7777);
    std::atomic<bool> failureShown{false};
    std::thread user([&] {
        bool refused = s->WaitFor([&] {
            for (auto& c : s->conns)
                if (!c->open && !c->requested.empty() && c->requested[0].first == 0x7777) return true;
            return false;
        });
        // The clock jumps past the limit until the failure overlay shows over the progress
        // screen (red above the stripes); bytes still arriving for another file put the
        // limit off once more.
        auto overlay = [](const Picture& p) { return p.Red(25, 337) > 150 && p.Green(25, 337) < 80; };
        Picture p;
        for (int i = 0; refused && i < 5 && !p.width; i++) {
            Advance(90001);
            p = WaitPicture(overlay, 4000);
        }
        if (p.width) {
            failureShown = true;
            Click(p.window, 440, 320);  // OK
        } else if (HostWindow* w = OsWindowLast()) {
            HostWindowPost(w, WM_CLOSE, 0, 0);  // ends a run that would wait for ever
        }
    });
    Start();
    user.join();
    EXPECT_TRUE(failureShown);
    EXPECT_EQ(0u, g_startResult);
    EXPECT_EQ(nullptr, DnSplashWindow());
    EXPECT_NE(std::string::npos, Lines(log).find("the download failed")) << Lines(log);
}

}  // namespace
