// The game-service client modules' message frame: a module's tables measured against their
// records as they are added to the game channel, and a request with no game connection.
#include <gtest/gtest.h>

#include <string>

#include "Net/Gc/Gc.h"
#include "Net/Gc/GcModuleMsg.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

using namespace GcModuleRecords;

namespace {

int ModuleProbeHandler(void*, void*) { return 1; }

// A request of a repeat group of at most six {u8, u32} pairs after a u8: its record holds the
// six groups, the format measures room for a seventh.
struct ModuleProbeRepeat {
    u32 code;
    u32 value;
    u32 count;
    u32 groups[6][2];
};

const u32 kProbeWord[] = {0x7F01, 0x404};
const u32 kProbePair[] = {0x7F02, 0x404, 0x104};
const u32 kProbeRepeat[] = {0x7F03, 0x104, 0x60C, 0x104, 0x404};
const u32 kProbeWords[] = {0x7F04, 0x700B, 0x6};

class GcModuleMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The game channel is made here and dropped again after each test.
        u32 largest = 0;
        ASSERT_EQ(nullptr, MsgChannelAcquire(0, 0, &largest));
    }
    void TearDown() override { MsgChannelUnregister(0, 0); }
};

}  // namespace

TEST_F(GcModuleMsgTest, FormatsThatFitTheirRecordsJoinTheGameChannel) {
    const GcModuleOutFormat out[] = {
        GcModuleOut<RecWord>(kProbeWord),
        GcModuleOut<ModuleProbeRepeat>(kProbeRepeat),
        {kProbeWords, 3, 0},  // sent as words: nothing to measure
    };
    const GcModuleInFormat in[] = {
        GcModuleIn<Rec2>(kProbePair, ModuleProbeHandler),
        GcModuleIn<ModuleProbeRepeat>(kProbeRepeat, ModuleProbeHandler),
    };
    GcModuleRegister("Probe", out, in);

    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    ASSERT_NE(nullptr, channel);
    for (const GcModuleOutFormat& f : out) {
        const MsgOutFormat* got = MsgChannelGetOutFormat(channel, f.codes[0]);
        EXPECT_EQ(f.codes, got->codes);
        EXPECT_EQ(f.count, got->count);
    }
    for (const GcModuleInFormat& f : in) {
        const MsgInFormat* got = MsgChannelGetInFormat(channel, f.codes[0]);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(f.count, got->count);
        EXPECT_EQ(&ModuleProbeHandler, got->handler);
    }
    MsgChannelRelease(channel);
}

TEST_F(GcModuleMsgTest, AFormatThatDoesNotFitItsRecordIsABrokenInvariantOfTheModule) {
    struct Case {
        const char* what;
        GcModuleOutFormat out;
        GcModuleInFormat in;
    };
    const GcModuleOutFormat fits = GcModuleOut<RecWord>(kProbeWord);
    const GcModuleInFormat fitsIn = GcModuleIn<Rec2>(kProbePair, ModuleProbeHandler);
    const Case cases[] = {
        {"request record too large", GcModuleOut<Rec2>(kProbeWord), fitsIn},
        {"request record too small", GcModuleOut<RecEmpty>(kProbeWord), fitsIn},
        {"server record too small", fits, GcModuleIn<RecWord>(kProbePair, ModuleProbeHandler)},
        // A repeat group may measure more than its record, never less.
        {"repeat record too large", fits, {kProbeRepeat, 5, ModuleProbeHandler, 4 * 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_ED_ASSERT_IN(GcModuleRegister("ProbeSrc", &c.out, 1, &c.in, 1), "ProbeSrc");
        // Nothing of a refused table reaches the channel.
        EXPECT_EQ(nullptr, MsgChannelAcquire(0, 0, nullptr));
    }
}

TEST_F(GcModuleMsgTest, ARequestWithoutGameConnectionIsLoggedAndNotSent) {
    ASSERT_EQ(nullptr, GcGetGameConn());
    TestLogCapture log;
    RecWord r = {0x7F01, 5};
    EXPECT_FALSE(GcModuleSend("Probe", &r, sizeof r));
    EXPECT_EQ(nullptr, GcModuleGameConn("Probe", 0x7F04));
    EXPECT_TRUE(log.Has(2, "Probe: no game connection, message 0x7F01 not sent"));
    EXPECT_TRUE(log.Has(2, "Probe: no game connection, message 0x7F04 not sent"));
}
