// Time limits of waits that a busy machine does not cut short. A test that waits for its
// programs (or its own threads) to reach a state gives up after a time; on a machine shared
// with other work those programs run slower, by the time their threads stood ready to run
// while others had the processors. That time does not count: a limit is the time the wait may
// take on a machine of its own, however many other programs share this one.
#pragma once
#include <chrono>
#include <map>

class TestDeadline {
public:
    explicit TestDeadline(std::chrono::milliseconds limit);
    explicit TestDeadline(int ms) : TestDeadline(std::chrono::milliseconds(ms)) {}
    // Whether the limit has passed: the time since the start, less the longest time that a
    // thread of this process or of a process it started stood ready to run without a
    // processor since then.
    bool Passed();

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::duration limit_;
    std::chrono::steady_clock::time_point nextLook_;  // when the waits are measured again
    std::chrono::steady_clock::duration lost_{};      // the longest wait for a processor so far
    std::map<long, unsigned long long> delays_;       // thread -> its wait for a processor (ns) at the start
};

// Sleeps `ms` milliseconds of a machine of the test's own (as TestDeadline counts them).
void TestSleep(int ms);
