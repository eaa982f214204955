// Tests that need a fresh process: state the program sets once (and never resets) is
// checked in a child that runs one test of the same program.
#pragma once

// Runs the tests matching filter (a GoogleTest filter, e.g. "UrlChild.Foo") in a new process
// of this program with DM_CHILD=1 and its own data root under this run's; returns its exit
// code (0: passed), or 100 + the signal number when a signal ended it. Its output goes to
// this process's own when verbose, else nowhere.
int TestRunSelf(const char* filter, bool verbose = true);

// Whether this process is such a child.
bool TestIsChild();
