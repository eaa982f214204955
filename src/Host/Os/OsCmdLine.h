// The process's command line as one UTF-16 text.
#pragma once
#include "Host/Os/OsTypes.h"

// The command line: the program's arguments in order, separated by single blanks; an
// argument that is empty or holds a blank, tab, CR, LF or 0x1A is put in double quotation
// marks. Built once (at static initialisation) and kept until the process exits.
const wchar* OsGetCommandLine();
// The program's arguments as the system handed them over (UTF-8), the program's name at
// index 0; null past the last. Kept, like the command line, until the process exits.
const char* OsGetArgument(u32 index);
