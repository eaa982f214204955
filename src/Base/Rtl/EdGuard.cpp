// Exception guards of the event engine's dispatcher.
#include "Base/Rtl/EdGuard.h"

#include "Host/Crash/HostCrash.h"

int EdBreakpointFilter(HostExceptionPointers* pointers) {
    if (pointers->record->code != HOST_EXCEPTION_BREAKPOINT) return 1;
    u8 code[2];
    if (HostReadMemory(code, pointers->record->address, 2) && code[0] == 0xCC && (code[1] == 0xC3 || code[1] == 0xCC))
        return 1;
    pointers->context->rip += 1;  // past the breakpoint instruction
    return -1;
}

u32 EdStackGuardRestore(u32 code) { return code == HOST_EXCEPTION_STACK_OVERFLOW ? 1 : 0; }
