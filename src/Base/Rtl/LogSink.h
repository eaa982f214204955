// The program's own log sinks beside the history: standard error and the log file.
//
// Standard error gets every line at level 2 and above (warnings and failures), or every
// line when asked. The log file, Logs/Duskmere.log under the data root unless another is
// named, gets every line with its time and level; once it would grow past its bound it is
// moved to the same name with ".1" added (replacing the older file) and begun anew, so the
// log never takes more than twice its bound.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    LOG_FILE_DEFAULT_BYTES = 1u << 20,  // the log file's bound
    LOG_CONSOLE_LEVEL = 2,              // the least level standard error shows by default
};

// Standard error: all 0 shows levels 2 and 3, all 1 every line. A second call changes the
// choice.
void LogConsoleOpen(u32 all);
void LogConsoleClose();

// The log file at path (a POSIX path; null: Logs/Duskmere.log under the data root, the
// folder made when missing), bounded to maxBytes (0: the default bound). 1 when it is open;
// 0 when it cannot be opened (nothing is written then). A file already open is closed first.
u32 LogFileOpen(const char* path, u32 maxBytes);
void LogFileClose();
// The open log file's POSIX path into out (cut to outBytes); empty when none is open.
void LogFileGetPath(char* out, u32 outBytes);
