// The single-instance check: the running instance is found at once, and an instance that
// ended lets the next one start.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Exe/ExeHelperRun.h"
#include "Exe/OsInstance.h"

namespace {

// This process keeps each name it was the first instance of until it ends: a test run again
// in the same process takes names of its own.
std::string Fresh(const std::string& name) {
    static int run = 0;
    return name + " " + std::to_string(++run);
}

TEST(OsInstance, TheFirstInstanceHoldsItsName) {
    std::string a = Fresh("Test Window A"), b = Fresh("Test Window B");
    u32 timedOut = 7;
    EXPECT_EQ(0u, OsSingleInstanceCheck(a.c_str(), &timedOut));
    EXPECT_EQ(0u, timedOut);
    EXPECT_EQ(1u, OsSingleInstanceCheck(a.c_str(), &timedOut)) << "found at once";
    EXPECT_EQ(0u, timedOut);
    EXPECT_EQ(0u, OsSingleInstanceCheck(b.c_str(), &timedOut));
}

TEST(OsInstance, AnotherProcessHoldsTheNameWhileItRuns) {
    std::string dir = helper::Folder("instance");
    std::string log = dir + "/log", hold = dir + "/hold";
    TestWriteFile(hold, "");
    std::string shared = Fresh("Shared");
    std::u16string name(shared.begin(), shared.end());
    HostProcess* other =
        helper::Start(log, helper::Quoted(EXE_HELPER_PATH) + u" instance \"" + name + u"\" " + helper::Quoted(hold), false);
    ASSERT_TRUE(helper::WaitForLine(log, "instance 0 0"));
    u32 timedOut = 7;
    EXPECT_EQ(1u, OsSingleInstanceCheck(shared.c_str(), &timedOut));
    EXPECT_EQ(0u, timedOut);
    unlink(hold.c_str());  // the other instance ends, never having let go
    EXPECT_EQ(1u, HostProcessWait(other, HOST_PROCESS_INFINITE, nullptr));
    HostProcessClose(other);
    EXPECT_EQ(0u, OsSingleInstanceCheck(shared.c_str(), &timedOut));
}

}  // namespace
