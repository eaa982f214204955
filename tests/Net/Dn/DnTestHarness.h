// The download layer's tests: the file-service fixture with the archive opened by the
// downloader (in a folder of the test's own) and the client started and ended through the
// download layer.
#pragma once
#include <sys/stat.h>

#include <thread>

#include "Exe/In.h"
#include "Host/Process/HostProcess.h"
#include "Net/Dn/Dn.h"
#include "Net/Fc/FcTestHarness.h"

namespace dntest {

using namespace fctest;

// The program file id this program was built as: a server announcing it has no newer program.
inline constexpr u32 kOwnProgramId = 379763;

inline const char* const kInTexts[IN_TEXT_COUNT] = {
    "Duskmere", "Folder:", "Choose:", "Browse", "Path:", "Failed:", "OK", "Cancel", "Default",
    "Web Site", "Support", "https://example.invalid/", "https://example.invalid/support",
    "Need %u MB, have %u MB", "Removed"};

inline u32 g_startResult;
inline void DnStartClient() {
    DnEnable(1);
    g_startResult = DnStart(0, 0, 0, 0, 0);
}

class DnFixture : public FcFixture {
protected:
    std::string folder_;

    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::string(TestDataRoot()) + "/" + info->test_suite_name() + "." + info->name();
        std::string cmd = "rm -rf '" + folder_ + "'";
        if (system(cmd.c_str()) != 0) { /* nothing to remove */ }
        mkdir(folder_.c_str(), 0700);
        InTestReset();
        u8 guid[16] = {0x10, 0x20};
        InInit(kInTexts, guid);
        HostProcessSetAdminForTest(1);
        DnArchiveTestSetFolder(TestClientPath(folder_).c_str());
        FcFixture::SetUp();
        g_startProc = DnStartClient;
    }
    void TearDown() override {
        FcFixture::TearDown();
        DnArchiveTestSetFolder(nullptr);
        DnSetBloaters(nullptr);
        HostProcessSetAdminForTest(-1);
        InTestReset();
    }
    bool open_ = false;
    void OpenArchive() override {
        ASSERT_EQ(1u, DnArchiveOpen(1));
        open_ = true;
        g_fs = DnArchiveGetFileSystem();
    }
    void CloseArchive() override {
        if (open_) DnArchiveClose();
        open_ = false;
        g_fs = nullptr;
    }
    void Shutdown() override {
        DnShutdown();  // the archive goes with it
        open_ = false;
    }
    // Ends the client and starts it again on the same archive.
    void RestartClient() {
        Stop();
        OpenArchive();
        Start();
    }
    std::string ArchivePath() const { return folder_ + "/Dm.dat"; }

    // Starts the client while a helper, during the splash that the start runs, lets both
    // servers answer only once both have been heard and 250 ms have passed: the faster
    // becomes current (returned, null when the servers were not both heard).
    FileServer* StartWithTwoDuringSplash(FileServer* first, FileServer* second) {
        first->HoldInfo(true);
        second->HoldInfo(true);
        auto hello = [](FileServer* s) {
            return s->WaitFor([s] { return !s->conns.empty() && s->conns.back()->helloSeen; });
        };
        bool heard = false;
        std::thread helper([&] {
            heard = hello(first) && hello(second);
            Advance(250);
            first->ReleaseInfo();
            second->ReleaseInfo();
        });
        Start();
        helper.join();
        if (!heard) return nullptr;
        auto current = [&](FileServer* s) {
            auto lock = s->Lock();
            for (auto& c : s->conns)
                for (auto& m : c->got)
                    if (m.type == 16) return true;
            return false;
        };
        return current(first) ? first : current(second) ? second : nullptr;
    }
};

}  // namespace dntest
