// The single-instance check: a running instance is found by its window at once, a copy that
// is shutting down lets the next one start, and a copy that keeps the name without a window
// makes the check give up after its time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Exe/ExeHelperRun.h"
#include "Exe/ExeTime.h"
#include "Exe/OsInstance.h"
#include "Exe/OsWindow.h"

namespace {

// This process keeps each name it was the first instance of until it ends: a test run again
// in the same process takes names of its own.
std::string Fresh(const std::string& name) {
    static int run = 0;
    return name + " " + std::to_string(++run);
}

struct QuietOwner final : OsWindowOwner {
    void OnIdle() override {}
    void OnInput(const OsInputRecord*) override {}
    void OnDraw(u8*, u32) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A helper process that takes the name (with a window titled by it when asked) and keeps it
// until its hold file is gone.
struct OtherInstance {
    std::string log, hold;
    HostProcess* process = nullptr;
    OtherInstance(const std::string& name, bool window) {
        std::string dir = helper::Folder("instance");
        log = dir + "/log";
        hold = dir + "/hold";
        TestWriteFile(hold, "");
        std::u16string wide(name.begin(), name.end());
        process = helper::Start(log,
                                helper::Quoted(EXE_HELPER_PATH) + u" instance \"" + wide + u"\" " +
                                    helper::Quoted(hold) + (window ? u" window" : u""),
                                false);
        EXPECT_TRUE(helper::WaitForLine(log, "instance 0 0"));
    }
    void End() {
        unlink(hold.c_str());
        if (!process) return;
        EXPECT_EQ(1u, HostProcessWait(process, HOST_PROCESS_INFINITE, nullptr));
        HostProcessClose(process);
        process = nullptr;
    }
    ~OtherInstance() { End(); }
};

TEST(OsInstance, TheFirstInstanceHoldsItsNameAndItsWindowIsFound) {
    std::string a = Fresh("Test Window A"), b = Fresh("Test Window B");
    u32 timedOut = 7;
    EXPECT_EQ(0u, OsSingleInstanceCheck(a.c_str(), &timedOut));
    EXPECT_EQ(0u, timedOut);
    QuietOwner owner;
    OsWindowCreate(&owner, a.c_str(), 100, 100, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1u, OsSingleInstanceCheck(a.c_str(), &timedOut)) << "its window is found";
    EXPECT_EQ(0u, timedOut);
    EXPECT_LT(Seconds(start), 5.0) << "at once";
    OsWindowDestroy(&owner);
    EXPECT_EQ(0u, OsSingleInstanceCheck(b.c_str(), &timedOut));
}

TEST(OsInstance, AnotherInstanceIsFoundByItsWindowWhileItRuns) {
    std::string shared = Fresh("Shared");
    OtherInstance other(shared, true);
    u32 timedOut = 7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1u, OsSingleInstanceCheck(shared.c_str(), &timedOut));
    EXPECT_EQ(0u, timedOut);
    EXPECT_LT(Seconds(start), 5.0) << "at once";
    other.End();  // the other instance ends, never having let go
    EXPECT_EQ(0u, OsSingleInstanceCheck(shared.c_str(), &timedOut));
}

// A quick restart: the copy that is ending still holds the name but has no window left; the
// check waits for it instead of quitting.
TEST(OsInstance, ACopyShuttingDownLetsTheNextOneRun) {
    std::string shared = Fresh("Restart");
    OtherInstance other(shared, false);
    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        other.End();
    });
    u32 timedOut = 7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, OsSingleInstanceCheck(shared.c_str(), &timedOut));
    EXPECT_EQ(0u, timedOut);
    EXPECT_GE(Seconds(start), 0.6) << "it waited for the other copy";
    ending.join();
}

// A copy that keeps the name and shows no window: after 60 s on the clock, the answer is 1
// with the time-out set.
TEST(OsInstance, WithoutTheWindowTheCheckGivesUpAfterItsTime) {
    std::string shared = Fresh("Stuck");
    OtherInstance other(shared, false);
    std::thread clock([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ExeTimeSetTestOffset(60000);
    });
    u32 timedOut = 7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1u, OsSingleInstanceCheck(shared.c_str(), &timedOut));
    EXPECT_EQ(1u, timedOut);
    EXPECT_GE(Seconds(start), 0.5);
    EXPECT_LT(Seconds(start), 30.0);
    clock.join();
    ExeTimeSetTestOffset(0);
}

}  // namespace
