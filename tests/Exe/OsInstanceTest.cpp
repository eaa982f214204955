// The single-instance check: the running instance is found at once, and an instance that
// ended lets the next one start.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Exe/ExeHelperRun.h"
#include "Exe/OsInstance.h"

namespace {

TEST(OsInstance, TheFirstInstanceHoldsItsName) {
    u32 timedOut = 7;
    EXPECT_EQ(0u, OsSingleInstanceCheck("Test Window A", &timedOut));
    EXPECT_EQ(0u, timedOut);
    EXPECT_EQ(1u, OsSingleInstanceCheck("Test Window A", &timedOut)) << "found at once";
    EXPECT_EQ(0u, timedOut);
    EXPECT_EQ(0u, OsSingleInstanceCheck("Test Window B", &timedOut));
}

TEST(OsInstance, AnotherProcessHoldsTheNameWhileItRuns) {
    std::string dir = helper::Folder("instance");
    std::string log = dir + "/log", hold = dir + "/hold";
    TestWriteFile(hold, "");
    HostProcess* other = helper::Start(log, helper::Quoted(EXE_HELPER_PATH) + u" instance Shared " + helper::Quoted(hold),
                                       false);
    ASSERT_TRUE(helper::WaitForLine(log, "instance 0 0"));
    u32 timedOut = 7;
    EXPECT_EQ(1u, OsSingleInstanceCheck("Shared", &timedOut));
    EXPECT_EQ(0u, timedOut);
    unlink(hold.c_str());  // the other instance ends, never having let go
    EXPECT_EQ(1u, HostProcessWait(other, HOST_PROCESS_INFINITE, nullptr));
    HostProcessClose(other);
    EXPECT_EQ(0u, OsSingleInstanceCheck("Shared", &timedOut));
}

}  // namespace
