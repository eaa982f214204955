// The client's content downloads from a fresh data root: two servers, the current one dies in
// the middle of a file, the other one finishes; every file is then in the archive exactly, and
// the next start downloads nothing.
#include <gtest/gtest.h>

#include "Net/Dn/DnTestHarness.h"
#include "Support/TestLog.h"

using namespace dntest;

namespace {

bool g_idle;
void EndToEndOnIdle() { g_idle = true; }

struct DnEndToEnd : DnFixture {
    struct Content {
        u32 fileId;
        u32 baseId;
        std::string bytes;
    };
    std::vector<Content> content;
    std::string table;

    // 60 bases in a tree (base i needs 2i and 2i + 1), a few of them older versions'
    // successors; sizes from a hundred bytes to several windows.
    void Build() {
        std::vector<Record> records;
        for (u32 i = 1; i <= 60; i++) {
            u32 base = 0x2000 + i;
            u32 fileId = i % 7 == 0 ? 0x5000 + i : base;
            std::vector<uint32_t> deps;
            for (u32 d : {2 * i, 2 * i + 1})
                if (d <= 60) deps.push_back(0x2000 + d);
            records.push_back({fileId, base, deps});
            size_t size = i % 5 == 0 ? 40000 + 997 * i : 100 + 211 * i;
            content.push_back({fileId, base, Bytes(i, size)});
        }
        table = Table(records);
    }
    void ServeAll(FileServer* s) {
        s->SetInfo(0x5A17, 0x1101, kOwnProgramId);
        s->Put(0x1101, 0, Whole(0x1101, table));
        for (auto& c : content) s->Put(c.fileId, 0, Whole(c.fileId, c.bytes));
    }
    // Queues the root base and pumps the progress until the layer is idle again; once the
    // dying server is gone the clock moves on until the other one is tried.
    bool Download(FileServer* dying = nullptr) {
        g_idle = false;
        u32 root = 0x2001;
        In([&] {
            DnApiQueueFiles(1, &root, DN_FLAG_TRACK);
            DnAddIdleCallback(EndToEndOnIdle, 1);
        });
        auto progress = [&] {
            In([] {
                u32 s, p, ph, b, r;
                i32 l;
                DnGetProgress(&s, &p, &ph, &b, &r, &l);
            });
            return g_idle;
        };
        if (!PumpUntil([&] { return progress() || (dying && dying->dead); })) return false;
        return g_idle || AdvanceUntil(10001, [&] { return PumpUntil(progress, 2000); }, 6);
    }
    // Request messages the server received, on all its connections.
    size_t Requests(FileServer* s) {
        auto lock = s->Lock();
        size_t n = 0;
        for (auto& c : s->conns) n += c->batches.size();
        return n;
    }
};

TEST_F(DnEndToEnd, TwoServersOneDiesEverythingArrivesOnce) {
    TestLogCapture log;
    Build();
    FileServer* a = AddServer(0);
    FileServer* b = AddServer(1);
    ServeAll(a);
    ServeAll(b);
    // The start runs the splash until the table is in; meanwhile both servers answer late
    // enough for every group to be heard before one is chosen.
    FileServer* first = StartWithTwoDuringSplash(a, b);
    ASSERT_EQ(1u, g_startResult);
    ASSERT_NE(nullptr, first);
    FileServer* second = first == a ? b : a;
    uint64_t total = 0;
    for (auto& c : content) total += Whole(c.fileId, c.bytes).packed.size();
    {
        auto lock = first->Lock();
        uint64_t sent = first->TotalDataSent();
        lock.unlock();
        first->DieAfter(sent + total / 3);
    }
    In([] { DnTrackStart(0, 0); });
    ASSERT_TRUE(Download(first)) << Lines(log);
    EXPECT_TRUE(first->dead);
    EXPECT_GT(Requests(second), 0u);
    for (auto& c : content) {
        EXPECT_EQ(c.bytes, Read(c.baseId)) << std::hex << c.baseId;
        EXPECT_EQ((std::pair<u32, u32>{c.baseId, c.fileId}), Range(c.baseId)) << std::hex << c.baseId;
    }
    EXPECT_EQ(table, Read(0x1001));
    u32 sig, percent, phase, bytes, rate;
    i32 left;
    In([&] { DnGetProgress(&sig, &percent, &phase, &bytes, &rate, &left); });
    EXPECT_EQ(100u, percent);
    EXPECT_EQ(4u, phase);
    EXPECT_EQ(0, left);
    In([] { DnTrackStop(); });

    // The next start finds everything in place.
    size_t before = Requests(second);
    RestartClient();
    ASSERT_TRUE(Download()) << Lines(log);
    EXPECT_EQ(before, Requests(second));
    FcStats stats;
    In([&] { FcGetStats(&stats); });
    EXPECT_EQ(0u, stats.bytesReceived);
    EXPECT_EQ(0u, stats.filesCreated);
}

}  // namespace
