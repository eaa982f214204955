// Game records and playback: the "rtve" file a recording writes, its replay to the same
// raised sequence, sync markers, draw checks, the size limit and files that are refused.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Product.h"
#include "Evt/EvtTestUtil.h"
#include "Host/Path/HostPath.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

using namespace evttest;

namespace {

struct TestPath {
    std::string posix;
    wchar wide[1024];
    std::string narrowWide;  // the client path as 8-bit text (as the log shows it)
    explicit TestPath(const char* name) {
        posix = std::string(TestDataRoot()) + "/" + name;
        HostPathFromPosix(posix.c_str(), wide, 1024);
        for (const wchar* p = wide; *p; p++) narrowWide += (char)*p;
    }
    std::vector<u8> Read() const {
        std::string bytes = TestReadFile(posix);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    void Write(const std::vector<u8>& bytes) const { TestWriteFile(posix, std::string(bytes.begin(), bytes.end())); }
    bool Exists() const { return access(posix.c_str(), F_OK) == 0; }
};

// A draw handler that fills the check words the way this build draws; a replay under a
// "different build" fills another word.
u32 g_frame;
u32 g_differentDraw;
void DrawChecks(const EvtDispatchInfo* info, const void*) {
    info->out->check0 = 0xC0FFEE;
    info->out->check1 = ++g_frame + g_differentDraw;
}

void StartRecording(const EvtDispatchInfo* info, const void* data) {
    StartAndWatch(info, data);
    EvtSubscribe(EVT_DRAW, DrawChecks, 1);
    EvtSubscribe(EVT_KEY_DOWN, Record, 0);
}

std::vector<u8> Header(u32 build) {
    std::vector<u8> h(8);
    u32 magic = EVT_FILE_MAGIC;
    memcpy(h.data(), &magic, 4);
    memcpy(h.data() + 4, &build, 4);
    return h;
}

class EvtRecordTest : public EvtFixture {
protected:
    void SetUp() override {
        EvtFixture::SetUp();
        log_ = new TestLogCapture;
        g_frame = 0;
        g_differentDraw = 0;
    }
    void TearDown() override {
        delete log_;
        log_ = nullptr;
        EvtFixture::TearDown();
    }
    bool Logged(const std::string& text) const { return log_->Contains(text); }
    TestLogCapture* log_ = nullptr;
    // Runs passes until no context is left (or the limit).
    void RunToEnd(int limit = 200) {
        for (int i = 0; i < limit && EvtTestUserCount(); i++) {
            g_ms += 16;
            Pass();
        }
    }
    // Records a short session into path; returns what its handlers saw.
    std::vector<Seen> RecordSession(const TestPath& path) {
        std::vector<u8> start(1140);
        for (u32 i = 0; i < start.size(); i++) start[i] = (u8)i;
        EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, StartRecording, 1140, start.data(), nullptr, path.wide);
        EvtContextSchedule(ctx);
        Pass();
        g_ms += 16;
        EvtPost(ctx, 0, 42, "hello", 5);
        u32 key[3] = {65, 0, 0};
        EvtQueuePutMarked(&ctx->live, EVT_KEY_DOWN, 12, key);
        Pass();
        EvtSyncSignal(ctx, 7);  // a completion seen between two frames
        g_ms += 16;
        Pass();
        g_ms += 16;
        Pass();
        Enter(ctx);
        EvtContextStop();
        Leave();
        g_ms += 16;
        Pass();
        EXPECT_EQ(0u, EvtTestUserCount());
        std::vector<Seen> seen = g_seen;
        g_seen.clear();
        EvtTestReset();  // the bound context's end set the quit flag
        TestWaitFilesClosed();  // the record is written through the file layer
        return seen;
    }
    EvtContext* StartPlayback(const TestPath& path) {
        g_frame = 0;
        EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND | EVT_FLAG_PLAYBACK | EVT_FLAG_END_WHEN_EXHAUSTED,
                                           StartRecording, 0, nullptr, EvtPlayerCreate(path.wide), nullptr);
        EXPECT_EQ(1u, EvtContextSchedule(ctx));
        return ctx;
    }
};

}  // namespace

TEST_F(EvtRecordTest, RecordingWritesTheRaisedEventsInOrder) {
    TestPath path("session.rtve");
    RecordSession(path);
    std::vector<u8> file = path.Read();
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::vector<u8>({'r', 't', 'v', 'e'}), std::vector<u8>(file.begin(), file.begin() + 4));
    u32 build;
    memcpy(&build, file.data() + 4, 4);
    EXPECT_EQ(36853u, build);
    // Walk the records: the start first, then frames of tick, queued events, draw, check.
    const u8* cur = file.data() + 8;
    const u8* end = file.data() + file.size();
    std::vector<u32> kinds;
    std::vector<u32> sizes;
    u32 kind, size, live;
    while (EvtGameRecordParse(&cur, end, &kind, &size, &live)) {
        kinds.push_back(kind);
        sizes.push_back(size);
        EXPECT_EQ(1u, live);
    }
    EXPECT_EQ(end, cur);
    EXPECT_EQ((std::vector<u32>{4, 1, 35, 25, 2, 41, 1, 40, 2, 41, 1, 2, 41, 1, 6}), kinds);
    EXPECT_EQ(1156u, sizes[0]);
    EXPECT_EQ(17u, sizes[2]);
    // The first record's bytes: kind, u16 size, then the start data.
    EXPECT_EQ(0x84u, file[8]);  // kind 4 with the live bit
    EXPECT_EQ(0x84u, file[9]);
    EXPECT_EQ(0x04u, file[10]);
}

TEST_F(EvtRecordTest, PlaybackReplaysTheSameSequenceAndWaitsForSyncMarkers) {
    TestPath path("replay.rtve");
    std::vector<Seen> recorded = RecordSession(path);
    EvtContext* ctx = StartPlayback(path);
    for (int i = 0; i < 10; i++) {
        g_ms += 16;
        Pass();
    }
    // Stopped at the sync marker of id 7: the client keeps running.
    EXPECT_EQ(1u, EvtTestUserCount());
    EXPECT_EQ(7u, ctx->awaitedSync);
    size_t before = g_seen.size();
    // Channel-0 posts are dropped in playback; others arrive, not replayed and not live.
    EXPECT_EQ(1u, EvtPost(ctx, 0, 1, "a", 1));
    EXPECT_EQ(1u, EvtPost(ctx, 3, 2, "b", 1));
    // A playback context ignores a request to quit.
    Enter(ctx);
    EvtLoopQuit();
    Leave();
    EvtSyncSignal(ctx, 7);
    RunToEnd();
    EXPECT_EQ(0u, EvtTestUserCount());
    // The post arrives with the next replayed draw.
    std::vector<Seen> replayed;
    for (size_t i = 0; i < g_seen.size(); i++) {
        if (g_seen[i].kind == EVT_POSTED && Word(g_seen[i], 1) == 3) {
            EXPECT_GE(i, before);
            EXPECT_EQ(0u, g_seen[i].origin);
            continue;
        }
        replayed.push_back(g_seen[i]);
    }
    ASSERT_EQ(recorded.size(), replayed.size());
    for (size_t i = 0; i < recorded.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i].kind, replayed[i].kind);
        EXPECT_EQ(recorded[i].data, replayed[i].data);
        EXPECT_EQ((u32)EVT_ORIGIN_LIVE, recorded[i].origin);
        // Shut-down ends a replay by its own rule: not replayed, not live.
        EXPECT_EQ(recorded[i].kind == EVT_SHUTDOWN ? 0u : 3u, replayed[i].origin);
    }
}

TEST_F(EvtRecordTest, DifferentDrawChecksRaiseTheDifference) {
    TestPath path("checks.rtve");
    RecordSession(path);
    g_differentDraw = 100;
    EvtContext* ctx = StartPlayback(path);
    EvtSyncSignal(ctx, 7);  // the completion the replay waits for has happened
    // The start callback subscribes the recorder to kind 7.
    RunToEnd();
    u32 differences = 0;
    for (const Seen& s : g_seen)
        if (s.kind == EVT_DRAW_CHECK_DIFFERS) {
            differences++;
            EXPECT_EQ(0xC0FFEEu, Word(s, 0));
            EXPECT_EQ(Word(s, 1) + 100, Word(s, 3));
        }
    EXPECT_EQ(3u, differences);
}

TEST_F(EvtRecordTest, RecordSizes) {
    EvtGameRecord record;
    EvtGameRecordInit(&record);
    std::vector<u8> posted(32, 0);
    u32 twenty = 20;
    memcpy(posted.data() + 8, &twenty, 4);
    struct Case {
        u32 kind, size, cost;
    };
    const Case cases[] = {{35, 32, 35}, {1, 4, 5}, {6, 0, 1}, {4, 1156, 1159}, {31, 24, 25}, {40, 4, 5}};
    std::vector<u8> data(1156, 9);
    memcpy(data.data(), posted.data(), 32);
    u32 total = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(1u, EvtGameRecordAppend(&record, c.kind, c.size, data.data(), 1));
        total += c.cost;
        EXPECT_EQ(total, record.total);
    }
    EXPECT_ED_ASSERT_IN(EvtGameRecordAppend(&record, 1, 5, data.data(), 0), "EvtRecord");
    EXPECT_ED_ASSERT_IN(EvtGameRecordAppend(&record, 42, 0, nullptr, 0), "EvtRecord");
    record.limit = record.total + 4;
    EXPECT_EQ(0u, EvtGameRecordAppend(&record, 1, 4, data.data(), 0));
    EXPECT_EQ(total, record.total);
    EvtGameRecordFree(&record);
    record.blocks.Destruct();
}

TEST_F(EvtRecordTest, RecordingPastTheLimitWritesNoFile) {
    TestPath path("huge.rtve");
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, StartAndWatch, 0, nullptr, nullptr, path.wide);
    EvtContextSchedule(ctx);
    Pass();
    std::vector<u8> chunk(60000, 1);
    for (int i = 0; i < 90; i++) EvtPost(ctx, 0, 1, chunk.data(), (u32)chunk.size());
    g_ms += 16;
    Pass();
    EXPECT_EQ(0, ctx->recordName[0]);
    EXPECT_TRUE(Logged("Game record reached its limit"));
    Enter(ctx);
    EvtContextStop();
    Leave();
    Pass();
    EXPECT_EQ(0u, EvtTestUserCount());
    EXPECT_FALSE(path.Exists());
}

TEST_F(EvtRecordTest, UnplayableFilesAreRefusedCleanly) {
    TestPath foreign("foreign.rtve"), badMagic("magic.rtve"), tiny("tiny.rtve"), missing("missing.rtve");
    std::vector<u8> h = Header(ProductBuildId() - 1);
    foreign.Write(h);
    h = Header(ProductBuildId());
    h[0] = 'x';
    badMagic.Write(h);
    tiny.Write({'r', 't', 'v', 'e'});
    struct Case {
        const TestPath* path;
        std::string message;
    };
    const Case cases[] = {
        {&foreign, "Incorrect build id for playback file '" + foreign.narrowWide + "': found 36852, expected 36853"},
        {&badMagic, "Invalid playback file '" + badMagic.narrowWide + "'"},
        {&tiny, "Invalid playback file '" + tiny.narrowWide + "'"},
        {&missing, "Failed to open playback file '" + missing.narrowWide + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_seen.clear();
        StartPlayback(*c.path);
        EXPECT_TRUE(Logged(c.message));
        Pass();  // nothing to replay: the context ends at once
        EXPECT_EQ(0u, EvtTestUserCount());
        EXPECT_TRUE(g_seen.empty());  // the start callback never ran
        EvtTestReset();
    }
}

TEST_F(EvtRecordTest, CorruptRecordsAreDroppedOrEndTheReplay) {
    TestPath path("corrupt.rtve");
    std::vector<u8> f = Header(ProductBuildId());
    auto add = [&](u8 kind, std::vector<u8> data, bool variable) {
        f.push_back(kind | 0x80);
        if (variable) {
            f.push_back((u8)data.size());
            f.push_back((u8)(data.size() >> 8));
        }
        f.insert(f.end(), data.begin(), data.end());
    };
    add(1, {5, 0, 0, 0}, false);                    // a tick before the start: dropped
    add(4, {1, 2, 3}, true);                        // a start too short: dropped
    add(4, std::vector<u8>(16, 0), true);           // a start without a file time: dropped
    std::vector<u8> start(16, 0);
    start[0] = 1;
    add(4, start, true);                            // the start
    add(25, {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false);  // key code out of range
    add(35, {1, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0}, true);    // posted size that lies: dropped
    add(1, {5, 0, 0, 0}, false);
    add(2, {5, 0, 0, 0}, false);
    f.push_back(99);                                // an invalid kind ends the input
    add(1, {5, 0, 0, 0}, false);
    path.Write(f);
    StartPlayback(path);
    RunToEnd();
    EXPECT_EQ(0u, EvtTestUserCount());
    EXPECT_TRUE(Logged("Event log file invalid"));
    // (Two subscribers see the key.)
    EXPECT_EQ((std::vector<u32>{EVT_START, EVT_KEY_DOWN, EVT_KEY_DOWN, EVT_TICK, EVT_DRAW, EVT_SHUTDOWN}),
              SeenKinds());
    EXPECT_EQ(0u, EvtIsKeyDown(116));
}
