// Notices: registration order, changes during a delivery, and the range check.
#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

// Frames register for a notice number, the test posts it, and g_calls shows who received it and in
// what order. Hooks run inside a delivery, so they can change the receiver list while it is being
// walked. Clearing g_calls before a post keeps setup messages out of the comparison.
class FrNoticeTest : public FrFixture {};

TEST_F(FrNoticeTest, DeliveryOrderAndChangesDuringDelivery) {
    HFrame a = Make(0, ProcA), b = Make(0, ProcB), late = Make(0, ProcP);
    FrRegisterNotice(b, 100);
    FrRegisterNotice(a, 100);
    FrRegisterNotice(a, 100);
    // Stays 0 throughout the first post, since it is raised only after FrPostNotice returns, so
    // the second post changes nothing.
    int deliveries = 0;
    g_hook = [&](const char* name, const FrMsgRecord* r, void*, void*) -> i64 {
        if (r->message != 100) return -1;
        // The first delivery: b registers a newcomer and destroys a.
        if (deliveries == 0 && std::string(name) == "B") {
            FrRegisterNotice(late, 100);
            FrDestroy(a);
        }
        return 0;
    };
    g_calls.clear();
    FrPostNotice(100, nullptr, nullptr);
    deliveries++;
    EXPECT_EQ((std::vector<u32>{100}), Messages("B"));
    EXPECT_EQ(0u, CountOf(100, a));
    EXPECT_EQ(0u, CountOf(100, late));
    g_calls.clear();
    FrPostNotice(100, nullptr, nullptr);
    EXPECT_EQ((std::vector<Call>{{"B", b, 100, 0}, {"P", late, 100, 0}}), g_calls);
}

TEST_F(FrNoticeTest, RegisterTwiceUnregisterOnceAndRanges) {
    HFrame a = Make();
    FrRegisterNotice(a, 200);
    FrRegisterNotice(a, 200);
    // One call undoes both registrations, so registrations are not counted.
    FrUnregisterNotice(a, 200);
    g_calls.clear();
    FrPostNotice(200, nullptr, nullptr);
    EXPECT_TRUE(g_calls.empty());
    // Posting refuses 61, yet the broadcast below delivers the same number to a registered frame.
    EXPECT_ED_ASSERT_IN(FrPostNotice(61, nullptr, nullptr), "FrNotice");
    FrRegisterNotice(a, 61);
    FrNoticeBroadcast(61, nullptr, nullptr);
    FrNoticeBroadcast(62, nullptr, nullptr);
    EXPECT_EQ((std::vector<u32>{61}), Messages("A"));
    EXPECT_ED_ASSERT_IN(FrRegisterNotice(0, 61), "FrFrame");
}

TEST_F(FrNoticeTest, UnregisterDuringDeliveryStopsLaterReceivers) {
    HFrame a = Make(0, ProcA), b = Make(0, ProcB);
    FrRegisterNotice(a, 300);
    FrRegisterNotice(b, 300);
    g_hook = [&](const char* name, const FrMsgRecord* r, void*, void*) -> i64 {
        // b is still waiting its turn here, so removal must take effect within the running
        // delivery.
        if (r->message == 300 && std::string(name) == "A") FrUnregisterNotice(b, 300);
        return 0;
    };
    g_calls.clear();
    FrPostNotice(300, nullptr, nullptr);
    EXPECT_EQ((std::vector<Call>{{"A", a, 300, 0}}), g_calls);
}

}  // namespace
