// Every fuzz target ends a broken assertion through the process's exit, which the fuzzer
// watches, instead of the program's own fatal end (which leaves the process without running
// exit handlers): the fuzzer then reports it with its stack and keeps the input that caused it.
#include <stdio.h>
#include <stdlib.h>

#include "Base/Rtl/EdError.h"

namespace {

void ExitOnAssertion(const char* expression, const char* file, int line) {
    fprintf(stderr, "fatal error: %s [%s(%d)]\n", expression, file, line);
    exit(1);
}

struct Install {
    Install() { EdSetAssertHandler(ExitOnAssertion); }
} s_install;

}  // namespace
