// The event engine's exception guards: which breakpoints are stepped over, and the stack
// guard after an overflow.
#include <gtest/gtest.h>

#include "Base/Rtl/EdGuard.h"
#include "Host/Crash/HostCrash.h"

namespace {

TEST(EdGuard, BreakpointFilter) {
    static const u8 kCode[][2] = {{0xCC, 0xC3}, {0xCC, 0xCC}, {0xCC, 0x90}, {0x90, 0x90}};
    struct Case {
        u32 code;
        const void* at;
        int answer;
    } cases[] = {
        {HOST_EXCEPTION_ACCESS_VIOLATION, kCode[2], 1},  // not a breakpoint: the crash report
        {HOST_EXCEPTION_BREAKPOINT, kCode[0], 1},        // a break followed by a return
        {HOST_EXCEPTION_BREAKPOINT, kCode[1], 1},        // two breaks in a row
        {HOST_EXCEPTION_BREAKPOINT, kCode[2], -1},       // a stray break: stepped over
        {HOST_EXCEPTION_BREAKPOINT, kCode[3], -1},
        {HOST_EXCEPTION_BREAKPOINT, nullptr, -1},        // code that cannot be read
    };
    for (const Case& c : cases) {
        HostExceptionRecord record = {c.code, 0, (u64)(uintptr_t)c.at, {0, 0}};
        HostContext context = {};
        context.rip = 0x1000;
        HostExceptionPointers pointers = {&record, &context};
        EXPECT_EQ(c.answer, EdBreakpointFilter(&pointers)) << std::hex << c.code;
        EXPECT_EQ(c.answer == -1 ? 0x1001u : 0x1000u, context.rip);
    }
}

TEST(EdGuard, StackGuardAfterAnOverflowOnly) {
    EXPECT_EQ(1u, EdStackGuardRestore(HOST_EXCEPTION_STACK_OVERFLOW));
    EXPECT_EQ(0u, EdStackGuardRestore(HOST_EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(0u, EdStackGuardRestore(0));
}

}  // namespace
