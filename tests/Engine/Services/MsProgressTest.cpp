// The progress record: nested shares of the seeded range and what the callback hears.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Services/MsProgress.h"
#include "Support/TestAssert.h"

namespace {

void Record(u32 kind, void* user, float fraction) {
    EXPECT_EQ(0u, kind);
    ((std::vector<float>*)user)->push_back(fraction);
}

TEST(MsProgress, NestedSharesReportTheirEnds) {
    std::vector<float> heard;
    MsProgress p;
    MsProgressInit(&p, Record, &heard);
    MsProgressPush(&p, 0.5f);  // [0, 0.5]
    MsProgressPush(&p, 0.5f);  // [0, 0.25]
    MsProgressPop(&p);
    MsProgressNotify(&p);
    MsProgressPush(&p, 1.0f);  // [0.25, 0.75]: the share is of the enclosing range
    EXPECT_FLOAT_EQ(0.25f, p.ranges.Last()->low);
    EXPECT_FLOAT_EQ(0.75f, p.ranges.Last()->high);
    MsProgressPop(&p);
    MsProgressPop(&p);
    MsProgressNotify(&p);
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f}), heard);
    EXPECT_FLOAT_EQ(0.5f, p.current);
    EXPECT_FLOAT_EQ(0.5f, p.notified);
    MsProgressPush(&p, 0.2f);
    MsProgressToLow(&p);
    EXPECT_FLOAT_EQ(0.5f, p.reported);

    MsProgress quiet;  // no callback: nothing to call
    MsProgressInit(&quiet, nullptr, nullptr);
    MsProgressPush(&quiet, 1.0f);
    MsProgressPop(&quiet);
    MsProgressNotify(&quiet);
    EXPECT_FLOAT_EQ(1.0f, quiet.reported);
}

TEST(MsProgress, ContractViolations) {
    MsProgress p;
    MsProgressInit(&p, nullptr, nullptr);
    EXPECT_ED_ASSERT_IN(MsProgressPop(&p), "MsProgress");
    EXPECT_ED_ASSERT_IN(MsProgressPush(&p, 1.5f), "MsProgress");
}

}  // namespace
