// The one assertion entry and the crash report.
#pragma once
#include "Base/Rtl/Types.h"

// Broken invariant: writes the crash report and ends the process with exit code 1.
// expression: the failed expression or ""; file: a source name (null means "EdError").
//
// The source name and line are part of the crash report's format: a report names the broken
// rule as "file(line)", and the reports already sent are read by that pair. Where a rule has
// a fixed line of its own it is written ED_LINE(n), which never moves when the source is
// edited and must not be renumbered; __LINE__ is passed only where no fixed line exists.
[[noreturn]] void EdAssertFail(const char* expression, const char* file, int line);
#define ED_LINE(n) (n)

// The assertion handler. The production handler writes the crash report and ends the
// process; tests install one that records (expression, file, line) and throws.
// A handler that returns makes EdAssertFail abort the process.
typedef void (*EdAssertHandler)(const char* expression, const char* file, int line);
EdAssertHandler EdSetAssertHandler(EdAssertHandler handler);  // null restores the production one

// Checks an invariant with the source name and line that identify it in a report (a fixed
// line as ED_LINE(n), see above).
#define ED_ASSERT(cond, file, line)                  \
    do {                                             \
        if (!(cond)) EdAssertFail(#cond, file, line); \
    } while (0)

// Exceptions: the crash filter installed before the program entry runs, and the report
// that the event engine's crash guard calls. Both answer 1 (end) or -1 (continue).
struct HostExceptionPointers;
int EdReportException(HostExceptionPointers* pointers);
int EdUnhandledExceptionFilter(HostExceptionPointers* pointers);

// The deadlock report of all named threads, appended to the report log file only. The
// caller holds the thread-list lock; culprit is always null.
template <class T>
struct List;
struct ExeThreadRecord;
void EdCheckDeadlock(List<ExeThreadRecord>* threads, ExeThreadRecord* culprit);

// What the crash report asks of the platform layer, which sits above this library: the
// report folder and flags, the processor and system version, and the names and registers
// of the named threads. The platform layer registers it at start-up (ExePlatformInstall).
// Until then a report names no processor or version and goes to the default report folder.
struct HostSuspended;
struct EdReportPlatform {
    void (*getReportDir)(u32 chars, wchar* out);
    u32 (*getReportFlags)();
    void (*getCpuId)(char vendor[12], u32* signature);
    u32 (*getProcessorCount)();
    void (*getVersion)(u32* major, u32* minor);
    const wchar* (*getThreadName)(ExeThreadRecord* thread);
    // Stops the thread and captures its registers and frames (HostSuspendThread): 1 when held.
    int (*suspendThread)(ExeThreadRecord* thread, HostSuspended* slot, u32 timeoutMs);
};
void EdSetReportPlatform(const EdReportPlatform* platform);
// The report folder used until the start-up names one: the user data folder as the start-up
// names it (the product's folder in the documents folder under the data root), made when
// missing; it ends with a separator. Empty when it cannot be made. Safe in a signal handler.
void EdGetDefaultReportDir(u32 chars, wchar* out);

// Titled sections added to the end of every later assertion and exception report.
void EdReportAddSection(const char* title, const char* text);

// The report dialog's ten texts (index 0-9; other indexes are ignored) and the reply
// address of the report mail.
enum : u32 { ED_REPORT_TEXTS = 10, ED_REPORT_SENDER_BYTES = 128 };
void EdSetReportText(u32 index, const char* text);
const char* EdGetReportText(u32 index);  // null for an index above 9
void EdSetReportSender(const wchar* address);
const char* EdGetReportSender();

// The report dialog, shown after a report is written: set by the dialog module. Until it is
// set no dialog is shown. The text is the report's own buffer of textBytes bytes: the mail
// writes its parameters at its end.
typedef void (*EdReportDialogProc)(const char* exeName, const char* kind, const char* file, int line,
                                   u32 textBytes, char* text);
void EdSetReportDialog(EdReportDialogProc proc);

// A thread's exception guard: called on that thread when it faults, before the exception
// report is written, so the code running there can add its own report sections. Null clears.
typedef void (*EdExceptionGuardProc)(void* user);
void EdSetThreadExceptionGuard(EdExceptionGuardProc proc, void* user);

// Crash mode: set once a crash report has been written (or the disk ran full).
void EdEnterCrashMode();
u32 EdIsCrashMode();
