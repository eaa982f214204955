// A target for the check that a fuzz target's crash keeps its input (CrashCheck.cmake), built
// as every target is and linked with the base library, whose crash report installs itself at
// static start. The input names the crash: "trap", "segv", "abort" or "assert"; any other input
// returns. Not fuzzed: the fuzzer would find the words at once.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/EdError.h"

namespace {

bool Is(const uint8_t* data, size_t size, const char* word) {
    return size == strlen(word) && memcmp(data, word, size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Is(data, size, "trap")) __builtin_trap();
    if (Is(data, size, "segv")) {
        volatile uintptr_t address = 0x10;
        *(volatile int*)address = 1;
    }
    if (Is(data, size, "abort")) abort();
    if (Is(data, size, "assert")) EdAssertFail("a deliberate failure", "CrashCheck", __LINE__);
    return 0;
}
