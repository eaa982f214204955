// The whole start-up against loopback authentication and file servers, run in the test
// process (the file servers' host names resolve through the process's own host map): the
// program, installed where the test runs from, fetches its start-up files into a fresh
// archive, starts the game thread, opens the device window and draws, then quits cleanly and
// leaves a valid archive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Base/Rtl/Param.h"
#include "Client/Main.h"
#include "Client/MainInProcess.h"
#include "Client/MainLoopback.h"
#include "Evt/Evt.h"
#include "Exe/ArchiveReader.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeLookup.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/Dn.h"
#include "Net/Fc/server/FcTestServer.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcTestServer.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

using namespace fctest;

class MainServers : public ::testing::Test {
protected:
    std::string folder_;
    std::unique_ptr<FileServer> servers_[2];
    gctest::DhKey key_;
    std::unique_ptr<gctest::Server> auth_;

    void SetUp() override {
        MainInProcessStart("servers", &folder_);
        if (HasFatalFailure()) return;
        // The authentication server, named on the command line.
        key_ = gctest::MakeDhKey();
        GcTestSetDhParams((const u8*)key_.params.data(), (u32)key_.params.size());
        auth_ = std::make_unique<gctest::Server>("127.0.0.1", 0, gctest::Table::AuthClient, gctest::Table::AuthServer,
                                                 key_);
        ASSERT_TRUE(auth_->Listening());
        MainInProcessCommandLine("-authsrv 127.0.0.1:" + std::to_string(auth_->Port()));
        for (u32 n = 1; n <= 12; n++) {
            std::string name = "File" + std::to_string(n) + ".quillfen.com";
            ExeAddrHostMapSet(name.c_str(), nullptr, 0);
        }
    }

    void TearDown() override {
        for (auto& s : servers_) s.reset();
        auth_.reset();
        MainInProcessEnd();
    }

    FileServer* AddServer(int slot) {
        std::string ip = MainTestLoopback(slot);
        servers_[slot] = std::make_unique<FileServer>(ip.c_str(), kMainFilePort);
        EXPECT_TRUE(servers_[slot]->Listening()) << ip;
        in_addr parsed;
        inet_pton(AF_INET, ip.c_str(), &parsed);
        u32 address = parsed.s_addr;
        std::string name = "File" + std::to_string(slot + 1) + ".quillfen.com";
        ExeAddrHostMapSet(name.c_str(), &address, 1);
        return servers_[slot].get();
    }
};

// The start against the authentication server and one file server that has no newer
// program to offer: the self-update
// check and the dependency table come over the wire into a fresh archive, the game thread
// opens the device window and draws, and a quit from outside ends everything cleanly.
TEST_F(MainServers, StartsDrawsAndQuitsCleanly) {
    TestLogCapture log;
    FileServer* server = AddServer(0);
    MainTestServeStart(server);
    auto lines = [&] {
        std::string text;
        for (auto& l : log.Lines()) text += l.text + "\n";
        return text;
    };

    // As the program entry does: the start-up, then the first thread's wait (which wakes a
    // worker to run the game's context) until a quit; the quit comes from a watcher.
    u32 drawn = 0;
    // It also waits for the key agreement, which a loaded machine can finish after the
    // first frames.
    auto agreed = [&] {
        auto lock = auth_->Lock();
        return !auth_->peers.empty() && auth_->peers[0]->established;
    };
    std::thread watcher([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((MainTestFramesDrawn() < 3 || !agreed()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        drawn = MainTestFramesDrawn();
        EvtLoopQuit();
    });
    MainEntry();
    ExeMainWait();
    watcher.join();
    MainExit();
    EXPECT_GE(drawn, 3u) << lines();
    // The interface got the start record whole: the preferences' defaults in their fields.
    const MainStartRecord* record = UiGetStartRecord();
    EXPECT_EQ(0u, record->flags);
    EXPECT_EQ(100u, record->volMaster);
    EXPECT_EQ(75u, record->volMusic);
    EXPECT_EQ(2u, record->soundQuality);
    // The I/O worker lets go of the archive's file just after its last report.
    TestWaitFilesClosed();

    // The archive is whole and holds the table, asked for once.
    archive_reader::Archive archive;
    std::string why;
    ASSERT_TRUE(archive_reader::Read(TestReadFile(folder_ + "/Dm.dat"), &archive, &why)) << why;
    EXPECT_EQ(1u, server->RequestedNow(kMainTableFileId)) << lines();
    EXPECT_EQ(1u, archive.files.count(kMainTableFileId));
    {
        auto lock = server->Lock();
        for (auto& c : server->conns)
            for (auto& r : c->requested) EXPECT_EQ(1u, archive.files.count(r.first)) << r.first;
    }
    // The start connected to the authentication server once, agreed the key, and the quit
    // closed the connection.
    EXPECT_TRUE(auth_->WaitFor([&] { return !auth_->peers.empty() && auth_->peers[0]->closed; }, 20000));
    auto lock = auth_->Lock();
    EXPECT_EQ(1u, auth_->accepted);
    ASSERT_EQ(1u, auth_->peers.size());
    EXPECT_TRUE(auth_->peers[0]->established);
}

}  // namespace
