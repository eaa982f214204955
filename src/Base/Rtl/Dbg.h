// The debug print of this build: it takes a format and arguments and does nothing. Traces
// sent to it have no effect.
#pragma once

void DbgPrintEmpty(const char* format, ...);
void EmptyProc();
