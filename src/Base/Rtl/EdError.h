// The one assertion entry and the crash report.
#pragma once
#include "Base/Rtl/Types.h"

// Broken invariant: writes the crash report and ends the process with exit code 1.
// expression: the failed expression or ""; file: a source name (null means "EdError").
[[noreturn]] void EdAssertFail(const char* expression, const char* file, int line);

// The assertion handler. The production handler writes the crash report and ends the
// process; tests install one that records (expression, file, line) and throws.
// A handler that returns makes EdAssertFail abort the process.
typedef void (*EdAssertHandler)(const char* expression, const char* file, int line);
EdAssertHandler EdSetAssertHandler(EdAssertHandler handler);  // null restores the production one

// Checks an invariant with the source name and line that identify it in a report.
#define ED_ASSERT(cond, file, line)                  \
    do {                                             \
        if (!(cond)) EdAssertFail(#cond, file, line); \
    } while (0)
