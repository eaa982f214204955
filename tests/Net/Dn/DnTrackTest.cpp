// The download tracker on figures given by the test: phases, the bar and its bound, the file
// count, the rate, the idle flag and the switched-off layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Exe/ExeTime.h"
#include "Net/Dn/Dn.h"
#include "Net/Fc/Fc.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

struct Figures {
    u32 signature, percent, ticks, phase, bytes, rate;
    i32 left;
};

struct DnTrack : ::testing::Test {
    FcStats base;  // what the reset takes as its snapshot
    u32 offset = 0;
    void SetUp() override {
        std::string folder = std::string(TestDataRoot()) + "/DnTrack";
        mkdir(folder.c_str(), 0700);
        DnArchiveTestSetFolder(TestClientPath(folder).c_str());
        ASSERT_EQ(1u, DnArchiveOpen(1));
        DnEnable(1);
        FcGetStats(&base);
        // The rates are figured from the clock: it moves only by Advance.
        ExeTimeHoldForTest(1);
    }
    void TearDown() override {
        ExeTimeHoldForTest(0);
        DnTrackFinish();
        DnArchiveClose();
        DnArchiveTestSetFolder(nullptr);
        ExeTimeSetTestOffset(0);
    }
    void Advance(u32 ms) {
        offset += ms;
        ExeTimeSetTestOffset(offset);
    }
    // Figures the cache reports: counts and bytes on top of the snapshot's.
    FcStats Stats(u32 created, u32 finished, u32 released, u32 bytes, u32 busy = 0) {
        FcStats s = base;
        s.filesCreated += created;
        s.filesFinished += finished;
        s.filesReleased += released;
        s.bytesReceived += bytes;
        s.transferReceived = s.transferTotal = 0;
        s.busy = busy;
        return s;
    }
    Figures Get(u32 status, const FcStats& s) {
        Figures f;
        DnTrackGet(status, &s, &f.signature, &f.percent, &f.ticks, &f.phase, &f.bytes, &f.rate, &f.left);
        return f;
    }
};

TEST_F(DnTrack, PhasesAndFileCounts) {
    DnTrackReset(0, 0);
    struct Case {
        const char* what;
        u32 status;
        FcStats stats;
        u32 phase;
        i32 left;
    } cases[] = {
        {"looking up servers", FC_STATUS_LOOKING_UP, Stats(4, 0, 0, 0), 0, -1},
        {"no server", FC_STATUS_NO_SERVER, Stats(4, 0, 0, 0), 5, -1},
        {"downloading", FC_STATUS_CONNECTED, Stats(4, 1, 0, 5000), 2, 4},
        {"still resolving", FC_STATUS_CONNECTED, Stats(4, 1, 0, 5000, 1), 2, -1},
        {"decompressing", FC_STATUS_CONNECTED, Stats(4, 4, 2, 9000), 3, 2},
        {"loading", FC_STATUS_DONE, Stats(4, 4, 4, 9000), 4, 0},
    };
    for (const Case& c : cases) {
        Figures f = Get(c.status, c.stats);
        EXPECT_EQ(c.phase, f.phase) << c.what;
        EXPECT_EQ(c.left, f.left) << c.what;
    }
    Figures done = Get(FC_STATUS_DONE, Stats(4, 4, 4, 9000));
    EXPECT_EQ(4096u, done.ticks);
    EXPECT_EQ(100u, done.percent);
    EXPECT_EQ(9000u, done.bytes);
    FcStats s = Stats(4, 4, 4, 9000);
    EXPECT_EQ(9000u, DnTrackGetBytes(FC_STATUS_DONE, &s));
    EXPECT_EQ(0u, DnTrackGetBytes(FC_STATUS_CONNECTING, &s));
}

TEST_F(DnTrack, BarNeverPassesTheReleasedShareAndFillsWhenAllAreReleased) {
    DnTrackReset(0, 0);
    // Ten files, none released, far more bytes than estimated: the bar stops at the share
    // of one released file.
    Advance(1000);
    Figures f = Get(FC_STATUS_CONNECTED, Stats(10, 9, 0, 50000000));
    EXPECT_LE(f.ticks, (1u * 4096 + 5) / 10);
    EXPECT_GT(f.ticks, 0u);
    // Every file released: full, even though the bytes fell short of the estimate.
    Advance(1000);
    f = Get(FC_STATUS_CONNECTED, Stats(10, 10, 10, 100));
    EXPECT_EQ(4096u, f.ticks);
    EXPECT_EQ(100u, f.percent);
}

TEST_F(DnTrack, IdleBarStandsStillUntilCleared) {
    DnTrackReset(1, 1);
    EXPECT_EQ(1u, DnTrackIsHeld());
    Advance(1000);
    Figures f = Get(FC_STATUS_CONNECTED, Stats(2, 1, 1, 30000));
    EXPECT_EQ(0u, f.ticks);
    EXPECT_EQ(-1, f.left);
    DnTrackClearIdle();
    Advance(1000);
    f = Get(FC_STATUS_CONNECTED, Stats(2, 1, 1, 30000));
    EXPECT_GT(f.ticks, 0u);
    EXPECT_EQ(1, f.left);
}

TEST_F(DnTrack, RateFromTheRecentSamples) {
    DnTrackReset(0, 0);
    Figures f = Get(FC_STATUS_CONNECTED, Stats(5, 0, 0, 10000));
    EXPECT_EQ(0u, f.rate);  // one sample: no rate yet
    Advance(1000);
    f = Get(FC_STATUS_CONNECTED, Stats(5, 1, 0, 30000));
    EXPECT_EQ(20000u, f.rate);
    u32 before = f.signature;
    // Nothing for four seconds: the rate falls.
    Advance(4000);
    f = Get(FC_STATUS_CONNECTED, Stats(5, 1, 0, 30000));
    EXPECT_LT(f.rate, 20000u);
    EXPECT_NE(before, f.signature);
    EXPECT_EQ(0u, Get(FC_STATUS_CONNECTING, Stats(5, 1, 0, 30000)).rate);
}

TEST_F(DnTrack, SwitchedOffLayerShowsAFullBar) {
    DnTrackReset(0, 0);
    DnEnable(0);
    Figures f = Get(FC_STATUS_CONNECTED, Stats(5, 0, 0, 10));
    EXPECT_EQ(100u, f.percent);
    EXPECT_EQ(4096u, f.ticks);
    EXPECT_EQ(4u, f.phase);
    DnTrackReset(1, 0);
    EXPECT_EQ(0u, Get(FC_STATUS_CONNECTED, Stats(5, 0, 0, 10)).percent);
    DnEnable(1);
}

}  // namespace
