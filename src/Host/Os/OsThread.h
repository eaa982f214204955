// The calling thread's own end.
#pragma once
#include "Host/Os/OsTypes.h"

// Ends the calling thread with the exit code; never returns.
[[noreturn]] void OsExitThread(u32 code);
