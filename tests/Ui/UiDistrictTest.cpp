// The district counts: the queries the authentication server reads for each request, the
// counts its replies leave, the notice to the interface, the ages at which an entry is asked
// again and pruned, and the failed query that may be asked again.
#include <atomic>
#include <mutex>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Support/TestLog.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

// What the server read ({target, map, key}) and how it answers: error 0 sends the counts.
struct Query {
    u32 target, mapId, key;
};
std::mutex g_mutex;
std::vector<Query> g_queries;
std::atomic<u32> g_error{0};
const u32 kReplyKind = 27;  // the session's posted outpost-instance reply

void Serve(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (m.id != 11 || m.v.size() < 4) return;
    u32 serial = (u32)m.v[0].n;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_queries.push_back({(u32)m.v[1].n, (u32)m.v[3].n, (u32)m.v[2].n});
    }
    if (u32 error = g_error.load()) p.Send(3, {serial, error});
    else p.Send(26, {serial, 3, 0, 5, 2, 1, 10, 9});  // counts 0: 5, 2: 1, 10: 9
}

class UiDistrictTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_queries.clear();
        g_error = 0;
    }
    void Begin() {
        g_watched = {UI_NOTICE_DISTRICT_COUNTS};
        ASSERT_EQ(1u, StartUi(false));
        Script script;
        script.onMessage = Serve;
        auth_->SetScript(script);
    }
    size_t Queries() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_queries.size();
    }
    size_t Told() {
        size_t n = 0;
        for (const Seen& s : g_seen) n += s.code == UI_NOTICE_DISTRICT_COUNTS;
        return n;
    }
    // Asks for a pair; when a query goes out, waits for its reply to be handled.
    void Request(u32 mapId, u32 key) {
        size_t before = Queries();
        g_notices.clear();
        In([&] { UiDistrictCountsRequest(mapId, key); });
        Frames(1);  // the query leaves with the session's flush
        // A query, when one is due, leaves within a few frames; a loaded machine may take a
        // second or two to run them.
        if (!PumpUntil([&] { return Queries() > before; }, 2000)) return;
        EXPECT_TRUE(PumpUntilNotice(kReplyKind));
        Frames(1);
    }
    u32 State(u32 mapId, u32 key) {
        u32 s = 0;
        In([&] { s = UiDistrictCountsState(mapId, key); });
        return s;
    }
};

// One query per stale entry: none while the answer is at most 30 s old, one after; the
// counts and the notice follow each reply; entries answered more than 300 s ago are pruned;
// an account change clears them all.
TEST_F(UiDistrictTest, AskedAtMostEveryThirtySecondsAndPrunedAfterFiveMinutes) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Begin();
    Request(100, 2);
    ASSERT_EQ(1u, Queries());
    EXPECT_EQ(100u, g_queries[0].mapId);
    EXPECT_EQ(2u, g_queries[0].key);
    In([] {
        EXPECT_EQ(MsCliGetRedirectTarget(100, 0), g_queries[0].target);
        EXPECT_EQ(5u, UiDistrictCountsGet(100, 2, 0));
        EXPECT_EQ(0u, UiDistrictCountsGet(100, 2, 1));
        EXPECT_EQ(1u, UiDistrictCountsGet(100, 2, 2));
        EXPECT_EQ(9u, UiDistrictCountsGet(100, 2, 10));
    });
    ASSERT_EQ(1u, Told());
    for (const Seen& s : g_seen)
        if (s.code == UI_NOTICE_DISTRICT_COUNTS) { EXPECT_EQ((std::vector<u32>{100, 2}), s.words); }
    EXPECT_EQ(1u, State(100, 2));
    EXPECT_EQ(0u, State(100, 3));

    // Fresh for 30 s: asking again sends nothing.
    Frames(1, 29000);
    Request(100, 2);
    EXPECT_EQ(1u, Queries());
    Frames(1, 2000);
    EXPECT_EQ(2u, State(100, 2));
    Request(100, 2);
    EXPECT_EQ(2u, Queries());
    EXPECT_EQ(1u, State(100, 2));

    // Another pair answered later; pruning takes only what was answered over 300 s ago.
    Frames(1, 200000);
    Request(101, 2);
    EXPECT_EQ(3u, Queries());
    Frames(1, 101000);
    In([] { UiDistrictCountsPrune(); });
    EXPECT_EQ(0u, State(100, 2));
    EXPECT_EQ(2u, State(101, 2));
    In([] { UiDistrictCountsClear(); });
    EXPECT_EQ(0u, State(101, 2));
    In([] {
        EXPECT_ED_ASSERT_IN(UiDistrictCountsGet(101, 2, 0), "UiDistrictCounts");
        UiDistrictCountsRequest(101, 2);
        EXPECT_ED_ASSERT_IN(UiDistrictCountsGet(101, 2, 11), "UiDistrictCounts");
    });
}

// A pending query is not sent twice; a failed one leaves no counts and no notice, and the
// next request asks again; a reply for an entry cleared meanwhile is dropped.
TEST_F(UiDistrictTest, PendingFailedAndOrphanedQueries) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Begin();
    g_error = 5;
    {
        TestLogCapture log;
        Request(100, 2);
        ASSERT_EQ(1u, Queries());
        EXPECT_TRUE(log.Contains("Query outpost instances failed (Err = 5)"));
    }
    EXPECT_EQ(0u, Told());
    In([] { EXPECT_EQ(0u, UiDistrictCountsGet(100, 2, 0)); });
    g_error = 0;
    Request(100, 2);
    EXPECT_EQ(2u, Queries());
    EXPECT_EQ(1u, Told());
    In([] { EXPECT_EQ(5u, UiDistrictCountsGet(100, 2, 0)); });

    // Two requests before the answer: one query.
    In([] {
        UiDistrictCountsRequest(200, 1);
        UiDistrictCountsRequest(200, 1);
    });
    g_notices.clear();
    // Cleared before the reply is handled: no entry, no notice.
    In([] { UiDistrictCountsClear(); });
    Frames(1);
    EXPECT_TRUE(PumpUntil([&] { return Queries() == 3; }));
    EXPECT_TRUE(PumpUntilNotice(kReplyKind));
    Frames(1);
    EXPECT_EQ(1u, Told());
    EXPECT_EQ(0u, State(200, 1));
    EXPECT_EQ(3u, Queries());
}

}  // namespace
