// The program's terminal: its own lines go to the standard error it started with, while the
// chatter that an outside library writes to standard error can be kept off the terminal for
// the span of a call into that library (the sound library's device probe, say).
#pragma once
#include "Host/Os/OsTypes.h"

// Writes bytes to the terminal whole (the standard error the program started with, even
// while outside libraries are muted).
void OsConsoleWrite(const char* bytes, u32 count);

// Mutes standard error for the calls that follow on any thread, until the matching
// OsConsoleMuteEnd (the spans nest). At the last end, each line written meanwhile is handed
// to the sink (see below), or dropped when there is none. A process whose standard error
// cannot be moved aside is left as it is.
void OsConsoleMuteBegin();
void OsConsoleMuteEnd();

// Where muted lines go: called once a line (without its newline) at the end of a span, on
// the thread that ends it. Null drops them.
void OsConsoleSetMutedSink(void (*sink)(const char* line));
