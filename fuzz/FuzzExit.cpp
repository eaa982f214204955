// Every fuzz target leaves its fatal ends to the fuzzer and the sanitizer, which print the
// stack and keep the input that caused them:
// - The program's crash report stays out of the way: the fatal signals go to the handlers the
//   sanitizer set up before the program's own static construction (and to those the fuzzer
//   adds after it), never to the crash filter, which would write its report and end the
//   process without the fuzzer knowing.
// - A broken assertion ends through the process's exit, which the fuzzer watches, instead of
//   the program's own fatal end (which leaves the process without running exit handlers).
#include <stdio.h>
#include <stdlib.h>

// Declared here, weak, rather than through the modules' headers: the targets of the lowest
// modules link neither the crash report nor the base library, and have nothing to reroute.
typedef void (*EdAssertHandler)(const char* expression, const char* file, int line);
EdAssertHandler EdSetAssertHandler(EdAssertHandler handler) __attribute__((weak));
void HostCrashLeaveSignals() __attribute__((weak));

namespace {

void ExitOnAssertion(const char* expression, const char* file, int line) {
    fprintf(stderr, "fatal error: %s [%s(%d)]\n", expression, file, line);
    exit(1);
}

// Before every static object of the modules (the crash report installs itself from one).
__attribute__((constructor(101))) void LeaveFatalEnds() {
    if (HostCrashLeaveSignals) HostCrashLeaveSignals();
    if (EdSetAssertHandler) EdSetAssertHandler(ExitOnAssertion);
}

}  // namespace
