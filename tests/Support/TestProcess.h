// Child processes in tests: this test program run again for one of its tests, and forked
// copies of this process.
#pragma once
#include <functional>
#include <string>
#include <vector>

// Runs this test program again with the arguments (a --gtest_filter among them picks the
// test it runs). env holds NAME=value entries added to the environment, replacing entries of
// the same name; the child's standard output and error go to the file outPath, or to
// /dev/null when it is empty. prepare runs in the child just before the program starts.
// Returns the exit code (127 when the program could not start), or -1 when the child was
// ended by a signal.
int TestRunSelf(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& outPath = "", const std::function<void()>& prepare = nullptr);

// Runs body in a forked copy of this process and returns the wait status. The copy must end
// itself: when body returns, it exits with 99. An alarm ends a copy that hangs after 60 s,
// and the copy skips the leak check at its end.
int TestFork(const std::function<void()>& body);

// Recurses until the stack runs out: the stack overflow of the crash tests.
void TestOverflowStack();
