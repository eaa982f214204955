// The file-service tests' fixture: a data archive, the game's event context run by hand, the
// loopback file servers on 127.0.0.2-4 under the host names of the first three server slots,
// the file-cache clock moved by the test, and helpers that build content, dependency tables
// and the images a server sends.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Prop.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Evt/EvtTestUtil.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/ExeLookup.h"
#include "Exe/ExeTime.h"
#include "Exe/W9xSock.h"
#include "Net/Fc/Fc.h"
#include "Net/Fc/server/FcTestServer.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestWait.h"

namespace fctest {

using evttest::g_ms;

// ---- content ----

// Deterministic bytes: mostly text-like so that they compress.
inline std::string Bytes(uint32_t seed, size_t n) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)("abcdefgh \n"[(x >> 16) % 10] + ((x >> 27) & 1));
    }
    return s;
}

// The image of a whole file, packed by the codec (or stored when that does not shrink it).
inline Image Whole(uint32_t fileId, const std::string& bytes) {
    Image image;
    image.unpacked = (uint32_t)bytes.size();
    image.checksum = Checksum(fileId, bytes);
    std::string packed(bytes.size(), '\0');
    u32 packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, bytes.data(), (u32)bytes.size(), nullptr, 0, 0);
    image.packed = packed.substr(0, packedBytes);
    return image;
}

// The image of a file sent as a delta against an older version.
inline Image Delta(uint32_t fileId, const std::string& bytes, const std::string& reference) {
    Image image;
    image.unpacked = (uint32_t)bytes.size();
    image.checksum = Checksum(fileId, bytes);
    std::string packed(bytes.size(), '\0');
    u32 packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, bytes.data(), (u32)bytes.size(), reference.data(), (u32)reference.size(), 0);
    image.packed = packed.substr(0, packedBytes);
    return image;
}

// A dependency-table record: {file id, base id, dependencies...}.
struct Record {
    uint32_t fileId;
    uint32_t baseId;
    std::vector<uint32_t> deps;
};
inline std::string Table(const std::vector<Record>& records) {
    std::string s = Le32(0);
    for (const Record& r : records) {
        s += Le32(r.fileId) + Le32(r.baseId);
        for (uint32_t d : r.deps) s += Le32(d);
        s += Le32(0);
    }
    return s;
}

// The lines of a log capture, for failure messages.
template <class Capture>
std::string Lines(const Capture& log) {
    std::string t;
    for (auto& l : log.Lines()) t += l.text + "\n";
    return t;
}

// ---- the game context ----

inline std::vector<uint32_t> g_posted;  // ids of completed requests posted with code 0
inline bool g_started;
inline ExeFileSystem* g_fs;
inline uint32_t g_hostNameFlag;

inline void RecordPosted(const EvtDispatchInfo*, const void* data) {
    u32 code, channel, size;
    memcpy(&code, data, 4);
    memcpy(&channel, (const u8*)data + 4, 4);
    memcpy(&size, (const u8*)data + 8, 4);
    if (code == 0 && channel == 0 && size == 4) {
        u32 id;
        memcpy(&id, (const u8*)data + 12, 4);
        g_posted.push_back(id);
    }
}

// What the game context's start runs (the download layer's tests start through it).
inline void FcStartCache() { FcStart(g_fs, g_hostNameFlag); }
inline void (*g_startProc)() = FcStartCache;

inline void OnStart(const EvtDispatchInfo*, const void*) {
    g_startProc();
    EvtSubscribe(EVT_POSTED, RecordPosted, 0);
    g_started = true;
}

class FcFixture : public ::testing::Test {
protected:
    EvtContext* ctx_ = nullptr;
    HArchive archive_ = nullptr;
    std::string path_;
    std::unique_ptr<FileServer> servers_[3];
    uint16_t port_ = 0;
    uint32_t offset_ = 0;

    void SetUp() override {
        EvtTestUsePool(0);
        EvtTestReset();
        EvtTestSetClocks(evttest::FakeMs, evttest::FakeUs);
        g_ms = 1000;
        g_posted.clear();
        g_started = false;
        g_hostNameFlag = 0;
        g_startProc = FcStartCache;
        FcSetMode(0);
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string test = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(test.begin(), test.end(), '/', '-');  // a parameterised test's name
        path_ = std::string(TestDataRoot()) + "/" + test + ".dat";
        unlink(path_.c_str());
        OpenArchive();
        ExeAddrHostMapClear();
        for (u32 n = 1; n <= 12; n++) {
            std::string name = "File" + std::to_string(n) + ".quillfen.com";
            ExeAddrHostMapSet(name.c_str(), nullptr, 0);
        }
    }

    void TearDown() override {
        if (ctx_) Stop();
        for (auto& s : servers_) s.reset();
        W9xSocketShutdown();
        EvtTestSetClocks(nullptr, nullptr);
        EvtTestReset();
        EvtTestUsePool(1);
        CloseArchive();
        ExeTimeSetTestOffset(0);
        ExeAddrHostMapClear();
        FcSetBloatServices(nullptr);
        for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    }

    virtual void OpenArchive() {
        u32 error = 0;
        archive_ = FileArchiveOpen(TestClientPath(path_).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, archive_);
        FileArchiveSetDefault(archive_);
        g_fs = (ExeFileSystem*)FileGetObject(archive_);
    }
    virtual void CloseArchive() {
        if (archive_) HandleClose(archive_);
        archive_ = nullptr;
        g_fs = nullptr;
    }

    // Servers: slot s (0-2) on 127.0.0.(2+s), all on one port, named File(s+1).
    FileServer* AddServer(int slot) {
        std::string ip = "127.0.0." + std::to_string(2 + slot);
        servers_[slot] = std::make_unique<FileServer>(ip.c_str(), port_);
        EXPECT_TRUE(servers_[slot]->Listening());
        if (!port_) {
            port_ = servers_[slot]->Port();
            WritePort(port_);
        }
        u32 address = htonl(0x7F000002 + slot);
        std::string name = "File" + std::to_string(slot + 1) + ".quillfen.com";
        ExeAddrHostMapSet(name.c_str(), &address, 1);
        return servers_[slot].get();
    }
    FileServer* Server(int slot) { return servers_[slot].get(); }

    void WritePort(uint16_t port) {
        HProfile p = ProfileCreate();
        ProfileSetInt(p, u"File", u"ClientPort", port, 0);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(1, name);
        ProfileSave(p, name);
        HandleClose(p);
    }

    // Serves a whole file set: the table and the files, from every server given.
    void Serve(FileServer* s, uint32_t tableFileId, const std::string& table,
               const std::vector<std::pair<uint32_t, std::string>>& files, uint32_t infoFileId = 0x1106) {
        s->SetInfo(0x5A17, tableFileId, infoFileId);
        s->Put(tableFileId, 0, Whole(tableFileId, table));
        for (auto& f : files) s->Put(f.first, 0, Whole(f.first, f.second));
    }

    // The lines of a log capture, for failure messages.
template <class Capture>
std::string Lines(const Capture& log) {
    std::string t;
    for (auto& l : log.Lines()) t += l.text + "\n";
    return t;
}

// ---- the game context ----
    void Start() {
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, OnStart, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(1u, EvtContextSchedule(ctx_));
        ASSERT_TRUE(PumpUntil([] { return g_started; }));
    }
    // The game context ends (its shut-down event runs), then the downloader's end.
    void Stop() {
        EvtLoopQuit();
        for (int i = 0; i < 100 && EvtTestUserCount(); i++) EvtDispatchPass(g_ms, 1);
        ctx_ = nullptr;
        EvtTestReset();
        Shutdown();
        g_started = false;
    }
    // The end on the first thread, after the game context ended.
    virtual void Shutdown() { FcShutdown(); }
    void Restart() {
        Stop();
        Start();
    }

    void Pump() {
        g_ms += 1;
        EvtDispatchPass(g_ms, 1);
    }
    // Pumps the game context (running the game-thread pass) until the condition holds.
    bool PumpUntil(const std::function<bool()>& pred, int ms = 20000) {
        TestDeadline until{ms};
        while (!until.Passed()) {
            if (ctx_ && g_started) In([] { FcRunGameThread(); });
            Pump();
            if (pred()) return true;
            usleep(300);
        }
        return false;
    }
    template <class F>
    auto In(F f) -> decltype(f()) {
        PropSetThreadContext(ctx_->prop);
        struct Leave {
            ~Leave() { PropSetThreadContext(nullptr); }
        } leave;
        return f();
    }
    // Moves the file cache's clock on.
    void Advance(uint32_t ms) {
        offset_ += ms;
        ExeTimeSetTestOffset(offset_);
    }

    // Moves the clock on in steps until the condition (which may wait a little) holds.
    bool AdvanceUntil(uint32_t step, const std::function<bool()>& pred, int tries = 10) {
        for (int i = 0; i < tries; i++) {
            Advance(step);
            if (pred()) return true;
        }
        return false;
    }

    u32 Request(std::vector<u32> ids, u32 flags = 0) {
        return In([&] { return FcRequestFiles(ids.data(), (u32)ids.size(), flags); });
    }
    u32 Status(u32 id) {
        return In([&] { return FcGetRequestStatus(id); });
    }
    bool WaitDone(u32 id, int ms = 20000) {
        return PumpUntil([&] { return Status(id) == FC_STATUS_DONE; }, ms);
    }
    // Starts the client with both servers answering after about 250 ms, too slow for a
    // choice before every group has answered: the faster becomes current (returned); the
    // other was ready when its connection was closed, so it keeps its port for the next
    // attempt.
    FileServer* StartWithTwo(FileServer* first, FileServer* second);

    bool WaitCurrent(FileServer* s) {
        return s->WaitFor([&] {
            for (auto& c : s->conns)
                for (auto& m : c->got)
                    if (m.type == 16) return true;
            return false;
        });
    }

    // ---- the archive ----
    std::string Read(u32 id) {
        u32 error = 0;
        HFile f = FileOpenId(id, FILE_OPEN_READ, &error);
        if (!f) return "<missing>";
        u32 bytes = 0;
        const void* data = FileLockData(f, &bytes);
        std::string s((const char*)data, bytes);
        FileUnlockData(f, data);
        HandleClose(f);
        return s;
    }
    void Write(u32 id, const std::string& bytes) {
        u32 error = 0;
        HFile f = FileOpenId(id, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        FileWrite(f, bytes.data(), (u32)bytes.size());
        HandleClose(f);
    }
    void Link(u32 newId, u32 existing) { ASSERT_EQ(1u, ExeFileLink(g_fs, newId, existing)); }
    bool Has(u32 id) { return ExeFileHasStream(g_fs, id, 0) != 0; }
    std::pair<u32, u32> Range(u32 id) {
        u32 lo = 0, hi = 0;
        ExeFileGetIdRange(g_fs, id, &lo, &hi);
        return {lo, hi};
    }
};

inline FileServer* FcFixture::StartWithTwo(FileServer* first, FileServer* second) {
    first->HoldInfo(true);
    second->HoldInfo(true);
    Start();
    if (!first->WaitFor([&] { return !first->conns.empty() && first->conns.back()->helloSeen; })) return nullptr;
    if (!second->WaitFor([&] { return !second->conns.empty() && second->conns.back()->helloSeen; })) return nullptr;
    Advance(250);
    first->ReleaseInfo();
    second->ReleaseInfo();
    auto current = [&](FileServer* s) {
        auto lock = s->Lock();
        for (auto& c : s->conns)
            for (auto& m : c->got)
                if (m.type == 16) return true;
        return false;
    };
    if (!PumpUntil([&] { return current(first) || current(second); })) return nullptr;
    return current(first) ? first : second;
}

}  // namespace fctest
