// The event engine's exception guards: the breakpoint filter and the restoration of the
// stack guard after a stack overflow.
#pragma once
#include "Base/Rtl/Types.h"

struct HostExceptionPointers;

// 1 (handle: the crash report) for every exception but a breakpoint, and for a breakpoint
// instruction followed by a return or by another breakpoint (a deliberate break); any other
// breakpoint, or one whose code cannot be read, is stepped over and the answer is -1
// (continue execution).
int EdBreakpointFilter(HostExceptionPointers* pointers);
// After a stack overflow (code 0xC00000FD): 1 when the stack's guard region is in place
// again; 0 for any other code. On this system the guard region below a thread's stack is
// never used up by an overflow, so it is always in place.
u32 EdStackGuardRestore(u32 code);
