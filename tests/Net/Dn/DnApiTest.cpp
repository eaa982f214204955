// Download requests through the layer against a loopback server: batching, priorities, the
// callbacks after catching up, pausing and the cancel marker.
#include <gtest/gtest.h>

#include "Net/Dn/DnTestHarness.h"
#include "Support/TestLog.h"

using namespace dntest;

namespace {

// The callbacks are plain functions without arguments, so their counts have to be globals. SetUp
// zeroes them, because otherwise one test's calls would show up in the next.
int g_calls[3];
void CallbackA() { g_calls[0]++; }
void CallbackB() { g_calls[1]++; }
void CallbackC() { g_calls[2]++; }

struct DnApi : DnFixture {
    FileServer* a = nullptr;
    void SetUp() override {
        DnFixture::SetUp();
        g_calls[0] = g_calls[1] = g_calls[2] = 0;
    }
    // Bases 0x2001.. of files 0x3001.., the table in the archive, and the table loaded.
    void Go(u32 n) {
        // File and base ids run in step from 1: Go(3) makes bases 0x2001 to 0x2003 for files
        // 0x3001 to 0x3003, so a test can read the file id off the base id.
        std::vector<Record> records;
        std::vector<std::pair<uint32_t, std::string>> files;
        for (u32 i = 1; i <= n; i++) {
            records.push_back({0x3000 + i, 0x2000 + i, {}});
            files.push_back({0x3000 + i, Bytes(i, 200)});
        }
        a = AddServer(0);
        std::string table = Table(records);
        Serve(a, 0x1101, table, files, kOwnProgramId);
        // The archive gets the same bytes under 0x1101 as the server offers, so both sides agree
        // on the table.
        Write(0x1101, table);
        Start();
        // A failed ASSERT leaves only this helper; the calling test still goes on after Go.
        ASSERT_EQ(1u, g_startResult);
        // The first request loads the table.
        u32 first = 0x2001;
        // This is a batch of its own on the connection, which tests that look at the batches have
        // to count.
        In([&] { DnApiQueueFiles(1, &first, 0); });
        ASSERT_TRUE(PumpUntil([&] { return Has(0x2001); }));
    }
    void Queue(std::vector<u32> ids, u32 flags) {
        In([&] { DnApiQueueFiles((u32)ids.size(), ids.data(), flags); });
    }
    // Pumps the progress until the condition holds.
    bool Progress(const std::function<bool()>& pred) {
        // The progress values are thrown away; the call itself is wanted, on every round before
        // the condition is tested.
        return PumpUntil([&] {
            In([] {
                u32 s, p, ph, b, r;
                i32 l;
                DnGetProgress(&s, &p, &ph, &b, &r, &l);
            });
            return pred();
        });
    }
};

TEST_F(DnApi, BatchesCollectWhileLoadingAndGoOutWhenTheFlagsChange) {
    Go(8);
    In([] { DnSetMode(1); });
    Queue({0x2002, 0x2003}, DN_FLAG_URGENT);
    Queue({0x2004}, DN_FLAG_URGENT);
    Queue({0x2005, 0x2006}, DN_FLAG_URGENT);
    Queue({0x2007}, 0);  // other flags: the batch goes first
    // No request with other flags comes after 0x2007 to push it out, so the pump runs before the
    // wait on the server.
    In([] { DnPump(); });
    ASSERT_TRUE(a->WaitFor([&] { return a->Requested(0x3007) == 1; }));
    // Urgent files are stored while loading, the others wait in the archive.
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2006); }));
    {
        auto lock = a->Lock();
        // The 1 is Go's request for 0x2001, the 5 are 0x2002 to 0x2006 from three calls with equal
        // flags, and the last 1 is 0x2007.
        EXPECT_EQ((std::vector<size_t>{1, 5, 1}), a->conns[0]->batches);
    }
    In([] { DnSetMode(0); });
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2007); }));
}

TEST_F(DnApi, CallbacksRunOnceTheDownloadsCaughtUp) {
    Go(3);
    ASSERT_TRUE(Progress([] { return !DnWasRequested(); }));
    // Nothing asked since: called at once.
    In([] { DnAddIdleCallback(CallbackA, 1); });
    EXPECT_EQ(1, g_calls[0]);
    // With the server stalled the two files stay outstanding, so the callbacks below are added
    // while there is something to wait for.
    a->SetStalled(true);
    Queue({0x2002, 0x2003}, DN_FLAG_TRACK);
    In([] {
        DnAddIdleCallback(CallbackB, 0);
        DnAddIdleCallback(CallbackB, 0);  // once only
        DnAddIdleCallback(CallbackC, 1);
        DnAddIdleCallback(CallbackA, 1);
        DnRemoveIdleCallback(CallbackA);
    });
    EXPECT_EQ(1u, In([] { return DnWasRequested(); }));
    a->SetStalled(false);
    // B was added before C, so its count is checked as soon as C has run. A stays at the 1 from
    // its immediate call, which shows that the removal took effect.
    ASSERT_TRUE(Progress([] { return g_calls[2] == 1; }));
    EXPECT_EQ(1, g_calls[0]);
    EXPECT_EQ(1, g_calls[1]);
    EXPECT_EQ(0u, In([] { return DnWasRequested(); }));
}

TEST_F(DnApi, PauseCancelsUnfinishedTrackedRequestsAndResumeMakesThemAgain) {
    Go(3);
    Queue({0x2002}, DN_FLAG_TRACK);
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2002); }));
    a->SetStalled(true);
    Queue({0x2003}, DN_FLAG_WAIT);
    // The request has to reach the server first, or the pause would have nothing in progress to
    // cancel.
    ASSERT_TRUE(a->WaitFor([&] { return a->Requested(0x3003) == 1; }));
    In([] { DnSetPaused(1); });
    ASSERT_TRUE(a->WaitFor([&] { return a->conns[0]->got.back().type == 15; }));
    // Paused: tracked requests are refused.
    u32 id = In([] {
        u32 base = 0x2003;
        return DnRequest(1, &base, DN_FLAG_TRACK);
    });
    EXPECT_EQ((u32)DN_REFUSED, id);
    a->SetStalled(false);
    In([] { DnSetPaused(0); });
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2003); }));
    auto lock = a->Lock();
    // 0x3003 is asked for once before the pause and once after resuming; the refused request adds
    // none. 0x3002 was complete before the pause and is not asked for again.
    EXPECT_EQ(2u, a->Requested(0x3003));
    EXPECT_EQ(1u, a->Requested(0x3002));
}

TEST_F(DnApi, CancelAllSendsTheCancelMarker) {
    Go(4);
    a->SetStalled(true);
    Queue({0x2002, 0x2003}, DN_FLAG_TRACK);
    ASSERT_TRUE(a->WaitFor([&] { return a->Requested(0x3003) == 1; }));
    In([] { DnCancelAll(); });
    ASSERT_TRUE(a->WaitFor([&] { return a->conns[0]->got.back().type == 15; }));
    a->SetStalled(false);
    Queue({0x2004}, DN_FLAG_TRACK);
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2004); }));
    EXPECT_FALSE(Has(0x2002));
    FcStats stats;
    // Files of cancelled requests count too: each one created must also be finished and released.
    ASSERT_TRUE(Progress([&] { return In([&] { return FcGetStats(&stats); }) == FC_STATUS_DONE; }));
    EXPECT_EQ(stats.filesCreated, stats.filesFinished);
    EXPECT_EQ(stats.filesCreated, stats.filesReleased);
}

TEST_F(DnApi, NothingIsAskedWhileSwitchedOff) {
    Go(2);
    In([] { DnEnable(0); });
    Queue({0x2002}, DN_FLAG_TRACK | DN_FLAG_CLEAR_IDLE);
    In([] { DnEnable(1); });
    Queue({0x2002}, 0);
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2002); }));
    auto lock = a->Lock();
    // The file was queued twice but asked for once, so the request made while switched off is not
    // sent.
    EXPECT_EQ(1u, a->Requested(0x3002));
}

}  // namespace
