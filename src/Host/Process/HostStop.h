// The stop requests the system sends a program: SIGTERM (a service manager, kill, a script
// that stops what it started) and SIGINT (Ctrl-C in a terminal). Each first request is handed
// to a function of the program's own, on a thread of its own, so that the program can end as
// a quit ends it. A second request while the program is still ending ends the process at once
// by the signal's default action. A signal the program was started with ignored (SIGINT of a
// shell's background job) stays ignored.
#pragma once
#include "Base/Rtl/Types.h"

// Called once, on the watcher thread, with the signal's number and name ("SIGTERM").
typedef void (*HostStopProc)(u32 signal, const char* name);

// Installs the handlers and starts the watcher thread (once per process; a second call only
// replaces the function). 1 when installed.
u32 HostStopInstall(HostStopProc proc);
