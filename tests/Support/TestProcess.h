// Child processes in tests: this test program run again for one of its tests, and forked
// copies of this process.
#pragma once
#include <functional>
#include <string>
#include <vector>

// Runs this test program again with the arguments (a --gtest_filter among them picks the
// test it runs). env holds NAME=value entries added to the environment, replacing entries of
// the same name; the child's standard output and error go to the file outPath, to
// /dev/null when it is empty, or stay this process's own when it is "-". prepare runs in the child just before the program starts.
// Returns the exit code (127 when the program could not start), or 100 + the signal number
// when a signal ended the child (100 alone when it could not be waited for).
int TestRunSelf(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& outPath = "", const std::function<void()>& prepare = nullptr);

// Tests that need a fresh process (state the program sets once and never resets) run in a
// child that runs the tests matching filter (a GoogleTest filter, e.g. "UrlChild.Foo") with
// DM_CHILD=1 and its own data root under this run's; results as above. The child's output
// goes to this process's own when verbose, else nowhere.
int TestRunSelf(const char* filter, bool verbose = true);
// Whether this process is such a child.
bool TestIsChild();

// Runs body in a forked copy of this process and returns the wait status. The copy must end
// itself: when body returns, it exits with 99. An alarm ends a copy that hangs after 60 s,
// and the copy skips the leak check at its end.
int TestFork(const std::function<void()>& body);

// Recurses until the stack runs out: the stack overflow of the crash tests.
void TestOverflowStack();
