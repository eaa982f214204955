// The download layer's tests: the file-service fixture with the archive opened by the
// downloader (in a folder of the test's own) and the client started and ended through the
// download layer.
#pragma once
#include <sys/stat.h>

#include "Net/Dn/Dn.h"
#include "Net/Fc/FcTestHarness.h"

namespace dntest {

using namespace fctest;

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
        DnArchiveTestSetFolder(TestClientPath(folder_).c_str());
        FcFixture::SetUp();
        g_startProc = DnStartClient;
    }
    void TearDown() override {
        FcFixture::TearDown();
        DnArchiveTestSetFolder(nullptr);
        DnSetBloaters(nullptr);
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
};

}  // namespace dntest
