// Every fuzz target ends a broken assertion through the process's exit, which the fuzzer
// watches, instead of the program's own fatal end (which leaves the process without running
// exit handlers): the fuzzer then reports it with its stack and keeps the input that caused it.
#include <stdio.h>
#include <stdlib.h>

// Declared here, weak, rather than through the base library's header: the targets of the lowest
// modules (the platform layer) do not link the base library, and have no assertions to reroute.
typedef void (*EdAssertHandler)(const char* expression, const char* file, int line);
EdAssertHandler EdSetAssertHandler(EdAssertHandler handler) __attribute__((weak));

namespace {

void ExitOnAssertion(const char* expression, const char* file, int line) {
    fprintf(stderr, "fatal error: %s [%s(%d)]\n", expression, file, line);
    exit(1);
}

struct Install {
    Install() {
        if (EdSetAssertHandler) EdSetAssertHandler(ExitOnAssertion);
    }
} s_install;

}  // namespace
