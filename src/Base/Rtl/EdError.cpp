// The assertion entry and the crash report.
//
// A report is a plain 8-bit text of titled sections, formatted into one block of virtual
// memory (never the program heap), appended to "Quillfen.log" in the report folder and
// shown in the report dialog. A report may be written from a fatal signal, at any point of
// the program, the heap's own code included: nothing on the way to the log file allocates
// or waits without end for a lock (the log history and the extra sections are read under
// locks taken with a time limit, sections that a thread's exception guard adds go to a
// buffer reserved in advance, the local time comes from a UTC offset read beforehand). The
// report dialog, which needs the heap, is not shown when the fault came from inside it.
//
// Where this machine differs, the lines differ from the original layout:
// - Registers are those of x86-64, named rax ... rdi, rip, rsp, rbp, with 16 hex digits;
//   a second line holds r8-r15, which the 32-bit layout has no room for.
// - Addresses (%p) have 16 digits; memory dumps keep their four 32-bit words per line.
// - Trace lines give 16 digits for each value. "Fr:" is the frame's canonical frame address
//   from the unwind tables (the code keeps no frame pointer chain), "Arg:" the four words
//   there (arguments travel in registers on x86-64; these are what the caller left on its
//   stack). Each line ends with the module and symbol the address lies in ("module!symbol+
//   0xoffset") instead of the blank alone: there is no minidump, and with randomised load
//   addresses the bare values cannot be looked up afterwards.
// - After a stack overflow the stack pointer lies in the guard page; the stack dump starts
//   at the first readable line above it.
#include "Base/Rtl/EdError.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Host/Crash/HostCrash.h"
#include "Host/Os/OsLock.h"
#include "Host/Os/OsMemory.h"
#include "Host/Path/HostPath.h"

namespace {

const u32 kReportBytes = 524288;
const u32 kPathChars = 260;

struct EdReport {
    u32 used;
    wchar logPath[kPathChars];
    char text[kReportBytes];
    u8 end;  // always 0: the text is terminated even when full
};

// What the report knows of the executable. Frames are found by unwinding and named
// through the dynamic loader, so there is nothing to load.
struct EdStackWalker {
    char exePath[kPathChars];
    const char* exeName;
};

std::atomic<u32> s_crashMode{0};
std::atomic<EdReportDialogProc> s_dialog{nullptr};
std::atomic<const EdReportPlatform*> s_platform{nullptr};
thread_local int t_reporting;     // the thread is writing a report
// The thread that owns the fatal end of the process (0 none): one assertion report per run.
std::atomic<u32> s_fatalThread{0};
thread_local int t_addingSection;  // the thread is appending to the extra sections

// How long the report waits for a lock that another thread holds (it may be waiting for
// the heap that the faulting thread holds).
const u32 kReportLockWaitMs = 1000;

// Sections added while a report is being written (by a thread's exception guard) go here:
// the heap may be unusable then.
const u32 kLateBytes = 8192;
char s_late[kLateBytes];
std::atomic<u32> s_lateUsed{0};

const char* const kBuiltInTexts[ED_REPORT_TEXTS] = {
    "&Send report to Quillfen",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your help can "
     "help prevent this error from occurring in the future by reporting the error to Quillfen. Please press "
     "the send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be used "
     "for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Quillfen. Your help is appreciated!",
    "An error prevented your email from being sent to Quillfen!",
    "Cancel send:%u",
    "Sho&w details >>",
};
std::atomic<const char*> s_texts[ED_REPORT_TEXTS];
char s_sender[ED_REPORT_SENDER_BYTES];

// The extra sections live for the whole run and are freed by the static destructor.
struct ExtraSections {
    OsLock lock = OS_LOCK_STATIC_INIT;
    Array<char> text;
    ~ExtraSections() {
        OsLockEnter(&lock);
        text.FreeStorage();
        OsLockLeave(&lock);
    }
};
ExtraSections s_extra;

// ---- the report record ----

EdReport* EdReportOpen() {
    EdReport* r = (EdReport*)OsVirtualAlloc(sizeof(EdReport));  // zero-filled
    if (!r) return nullptr;
    wchar dir[kPathChars];
    dir[0] = 0;
    if (const EdReportPlatform* platform = s_platform.load()) platform->getReportDir(kPathChars, dir);
    // Before the platform layer is in place the report goes where it will go later.
    if (!dir[0]) EdGetDefaultReportDir(kPathChars, dir);
    // Without a folder there is no report file: never one beside whatever folder is current.
    if (dir[0]) PathJoin(r->logPath, dir, u"Quillfen.log", kPathChars);
    return r;
}

void EdReportClose(EdReport* r) {
    if (r) OsVirtualFree(r, sizeof(EdReport));
}

// Formats into the space left; every line feed of the new text that does not follow a
// carriage return becomes a blank, so the report's lines always end with CR LF.
void EdReportVPrintf(EdReport* r, const char* fmt, va_list args) {
    u32 start = r->used;
    int n = StrVPrintfA(r->text + start, kReportBytes - start, fmt, args);
    for (u32 i = start; i < start + (u32)n; ++i) {
        if (r->text[i] == '\n' && (i == 0 || r->text[i - 1] != '\r')) r->text[i] = ' ';
    }
    r->used = start + (u32)n;
}

void EdReportPrintf(EdReport* r, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    EdReportVPrintf(r, fmt, args);
    va_end(args);
}

void EdReportHeader(EdReport* r, const char* title) { EdReportPrintf(r, "*--> %s <--*\r\n", title); }

void EdStackWalkerOpen(EdStackWalker* w) {
    HostExePath(w->exePath, kPathChars);
    const char* slash = strrchr(w->exePath, '/');
    w->exeName = slash ? slash + 1 : w->exePath;
}

void EdStackWalkerClose(EdStackWalker*) {}

void EdReportSystem(EdReport* r, const EdStackWalker* w) {
    const EdReportPlatform* platform = s_platform.load();
    HostDateTime t;
    HostLocalTimeNow(&t);
    u32 flags = platform ? platform->getReportFlags() : 0;
    EdReportPrintf(r, "App: %s\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
                   w->exeName, 1u, ProductBuildId(), t.month, t.day, t.year, t.hour, t.minute, t.second,
                   flags ? 1u : 0u);

    char name[128];
    if (!HostComputerName(name, sizeof name)) StrCopyA(name, "*unknown*", sizeof name);
    char ip[256];
    HostIpAddresses(ip, sizeof ip);
    char vendor[12];
    memset(vendor, 0, sizeof vendor);
    u32 signature = 0, major = 0, minor = 0, processors = 0;
    if (platform) {
        platform->getCpuId(vendor, &signature);
        platform->getVersion(&major, &minor);
        processors = platform->getProcessorCount();
    }
    EdReportHeader(r, "System");
    EdReportPrintf(r, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
                   name, ip, processors, 12, vendor, (int)((signature >> 8) & 15), (int)((signature >> 4) & 15),
                   (int)(signature & 15), (int)major, (int)minor, "64");
}

// The 16 bytes as characters: 32-126 as they are, others as '.'.
void EdReportChars(EdReport* r, const u8* bytes) {
    if (r->used + 16 > kReportBytes - 1) return;
    for (int i = 0; i < 16; ++i) r->text[r->used++] = (bytes[i] >= 32 && bytes[i] <= 126) ? (char)bytes[i] : '.';
    r->text[r->used] = 0;
}

void EdReportDumpRegister(EdReport* r, const char* label, u64 value) {
    u64 a = value & ~(u64)3;
    for (int offset = -32; offset <= 48; offset += 16) {
        u64 line = a + (u64)(i64)offset;
        u32 w[4];
        if (!HostReadMemory(w, line, 16)) continue;
        EdReportPrintf(r, "%s%+ 3d %p  %08x %08x %08x %08x ", label, offset, (void*)line, w[0], w[1], w[2], w[3]);
        EdReportPrintf(r, "\r\n");
    }
}

void EdReportDumpCode(EdReport* r, u64 address, u32 bytes) {
    for (u32 off = 0; off + 16 <= bytes; off += 16) {
        u8 b[16];
        if (!HostReadMemory(b, address + off, 16)) continue;
        EdReportPrintf(r,
                       "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                       (void*)(address + off), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                       b[11], b[12], b[13], b[14], b[15]);
        EdReportChars(r, b);
        EdReportPrintf(r, "\r\n");
    }
    EdReportPrintf(r, "\r\n");
}

void EdReportDumpStack(EdReport* r, u64 address, u32 bytes) {
    // After a stack overflow the stack pointer may stand in the guard below the stack:
    // the dump then starts at the first readable line within the next page.
    u8 probe[16];
    for (u32 skip = 0; skip < 4096 && !HostReadMemory(probe, address, 16); skip += 16) address += 16;
    for (u32 off = 0; off + 16 <= bytes; off += 16) {
        u8 b[16];
        if (!HostReadMemory(b, address + off, 16)) break;
        u32 w[4];
        memcpy(w, b, 16);
        EdReportPrintf(r, "%p  %08x %08x %08x %08x ", (void*)(address + off), w[0], w[1], w[2], w[3]);
        EdReportChars(r, b);
        EdReportPrintf(r, "\r\n");
    }
    EdReportPrintf(r, "\r\n");
}

// Each frame: its program counter, its frame address, the return address into its caller,
// the first four words above the frame address, and the symbol the address falls in.
void EdReportTrace(EdReport* r, const HostTrace* trace) {
    EdReportHeader(r, "Trace");
    for (u32 i = 0; i < trace->count; ++i) {
        const HostFrame& f = trace->frames[i];
        u64 ret = i + 1 < trace->count ? trace->frames[i + 1].pc : 0;
        u64 args[4] = {0, 0, 0, 0};
        if (!HostReadMemory(args, f.frame, sizeof args)) memset(args, 0, sizeof args);
        char symbol[256];
        HostSymbolName(f.pc, symbol, sizeof symbol);
        EdReportPrintf(r, "Pc:%016llx Fr:%016llx Rt:%016llx Arg:%016llx %016llx %016llx %016llx %s\r\n",
                       (unsigned long long)f.pc, (unsigned long long)f.frame, (unsigned long long)ret,
                       (unsigned long long)args[0], (unsigned long long)args[1], (unsigned long long)args[2],
                       (unsigned long long)args[3], symbol);
    }
    EdReportPrintf(r, "\r\n");
}

void EdReportThread(EdReport* r, const wchar* name, u32 handle, const HostContext* c, const HostTrace* trace,
                    bool registerDumps) {
    typedef unsigned long long ull;
    EdReportPrintf(r, "*--> %SThread %#x <--*\r\n", name, handle);
    EdReportPrintf(r, "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx rsi=%016llx rdi=%016llx\r\n", (ull)c->rax,
                   (ull)c->rbx, (ull)c->rcx, (ull)c->rdx, (ull)c->rsi, (ull)c->rdi);
    EdReportPrintf(r, "r8=%016llx r9=%016llx r10=%016llx r11=%016llx r12=%016llx r13=%016llx r14=%016llx r15=%016llx\r\n",
                   (ull)c->r8, (ull)c->r9, (ull)c->r10, (ull)c->r11, (ull)c->r12, (ull)c->r13, (ull)c->r14,
                   (ull)c->r15);
    EdReportPrintf(r, "rip=%016llx rsp=%016llx rbp=%016llx\r\n", (ull)c->rip, (ull)c->rsp, (ull)c->rbp);
    EdReportPrintf(r, "cs=%04lx ss=%04lx ds=%04lx es=%04lx fs=%04lx gs=%04lx efl=%08lx\r\n\r\n", (u32)c->cs,
                   (u32)c->ss, (u32)c->ds, (u32)c->es, (u32)c->fs, (u32)c->gs, (u32)c->eflags);
    if (registerDumps) {
        EdReportDumpRegister(r, "rax", c->rax);
        EdReportDumpRegister(r, "rbx", c->rbx);
        EdReportDumpRegister(r, "rcx", c->rcx);
        EdReportDumpRegister(r, "rdx", c->rdx);
        EdReportDumpRegister(r, "rsi", c->rsi);
        EdReportDumpRegister(r, "rdi", c->rdi);
    }
    EdReportPrintf(r, "\r\n");
    EdReportHeader(r, "Code");
    EdReportDumpCode(r, c->rip - 32, 96);
    EdReportTrace(r, trace);
    EdReportHeader(r, "Stack");
    EdReportDumpStack(r, c->rsp, 1024);
}

// Every kept log record, skipping a text equal to one of the last four distinct texts.
// The records are visited in place: no reader is allocated.
struct EdLogRing {
    EdReport* report;
    wchar texts[4][1024];
    u32 next;
};

void EdReportLogRecord(void* user, LogLevel level, const wchar* text) {
    EdLogRing* ring = (EdLogRing*)user;
    for (auto& t : ring->texts)
        if (StrCmpW(t, text) == 0) return;
    EdReportPrintf(ring->report, "(%u) %S\r\n", level, text);
    StrCopyW(ring->texts[ring->next], text, 1024);
    ring->next = (ring->next + 1) & 3;
}

void EdReportLogHistory(EdReport* r) {
    EdReportHeader(r, "Error Logs");
    EdLogRing ring;
    ring.report = r;
    for (auto& t : ring.texts) t[0] = 0;
    ring.next = 0;
    LogHistoryVisit(EdReportLogRecord, &ring, kReportLockWaitMs);
    EdReportPrintf(r, "\r\n");
}

// Appends n bytes of section text (a terminator among them ends it), cut to the room left.
void EdReportAppendText(EdReport* r, const char* text, u32 n) {
    u32 room = kReportBytes - 1 - r->used;
    if (n > room) n = room;
    MemCopy(r->text + r->used, text, n);
    const char* end = (const char*)memchr(r->text + r->used, 0, n);
    r->used = end ? (u32)(end - r->text) : r->used + n;
    r->text[r->used] = 0;
}

// The extra sections, then those added while this report was written. A thread that was
// itself appending to the extra sections skips them: they may be half written.
void EdReportExtraSections(EdReport* r) {
    if (!t_addingSection && OsLockTryEnter(&s_extra.lock, kReportLockWaitMs)) {
        if (s_extra.text.count) EdReportAppendText(r, s_extra.text.data, s_extra.text.count);
        OsLockLeave(&s_extra.lock);
    }
    u32 late = s_lateUsed.load();
    EdReportAppendText(r, s_late, late < kLateBytes ? late : kLateBytes);
}

u32 EdReportAppendToLog(EdReport* r) {
    return r->logPath[0] && HostAppendFile(r->logPath, r->text, (u32)strlen(r->text));
}

// One line on standard error: what happened and where its report is (or that it could not
// be written there).
void EdReportSay(EdReport* r, const char* what, u32 written) {
    char name[32], path[HOST_PATH_BYTES], line[HOST_PATH_BYTES + 640];
    StrUtf8FromW(name, ProductName(), sizeof name);
    if (!HostPathToPosix(r->logPath, path, sizeof path)) StrCopyA(path, "?", sizeof path);
    if (!r->logPath[0])
        StrPrintfA(line, sizeof line, "%s: %s; no crash report: no folder under the data root can hold it\n", name,
                   what);
    else
        StrPrintfA(
            line, sizeof line,
            written ? "%s: %s; crash report written to %s\n" : "%s: %s; the crash report could not be written to %s\n",
            name, what, path);
    HostCrashPrint(line);
}

// The dialog needs the heap: after a fault inside the heap only the log file gets the report.
void EdReportFinish(EdReport* r, EdStackWalker* w, const char* kind, const char* file, int line, const char* what) {
    EdReportSay(r, what, EdReportAppendToLog(r));
    EdReportDialogProc dialog = s_dialog.load();
    if (dialog && !ExeHeapInUseByThread()) dialog(w->exeName, kind, file, line, kReportBytes, r->text);
    // No minidump is written on this system.
}

// Ends the process at once. The other threads are still running, so the static objects
// they use must not be destroyed under them: no exit handlers or static destructors run.
// Log lines are written through at once; only the standard streams are flushed here.
[[noreturn]] void EdEndProcess(int status) {
    fflush(nullptr);
    _Exit(status);
}

// The production assertion handler: the report, then the end of the process. The first
// failing thread writes the one report and ends the process; a thread that fails meanwhile
// waits for that end instead of writing a second report.
void EdAssertReport(const char* expression, const char* file, int line) {
    if (t_reporting++) EdEndProcess(1);  // an assertion inside the report itself
    u32 self = HostThreadId(), none = 0;
    if (!s_fatalThread.compare_exchange_strong(none, self))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    HostContext context;
    HostContextCapture(&context);
    HostTrace trace;
    HostTraceCapture(&trace, 0);
    EdReport* r = EdReportOpen();
    if (r) {
        EdReportHeader(r, "Crash");
        EdReportPrintf(r, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, line);
        EdStackWalker walker;
        EdStackWalkerOpen(&walker);
        EdReportSystem(r, &walker);
        EdReportThread(r, u"", HostThreadId(), &context, &trace, true);
        EdReportLogHistory(r);
        EdReportExtraSections(r);
        char what[640];
        if (expression[0]) StrPrintfA(what, sizeof what, "fatal error: %s [%s(%d)]", expression, file, line);
        else StrPrintfA(what, sizeof what, "fatal error: a broken rule at %s(%d)", file, line);
        EdReportFinish(r, &walker, "Assertion", file, line, what);
        EdReportClose(r);
    }
    EdEnterCrashMode();
    EdEndProcess(1);
}

EdAssertHandler s_handler = EdAssertReport;

// The crash filter is in place before the program entry runs.
struct EdInstall {
    EdInstall() { HostCrashInstall(EdUnhandledExceptionFilter); }
} s_install;

}  // namespace

EdAssertHandler EdSetAssertHandler(EdAssertHandler handler) {
    EdAssertHandler old = s_handler;
    s_handler = handler ? handler : EdAssertReport;
    return old;
}

void EdAssertFail(const char* expression, const char* file, int line) {
    if (!expression) expression = "";
    if (!file) file = "EdError";
    s_handler(expression, file, line);
    abort();
}

namespace {

thread_local EdExceptionGuardProc t_guard;
thread_local void* t_guardUser;

}  // namespace

void EdSetThreadExceptionGuard(EdExceptionGuardProc proc, void* user) {
    t_guard = proc;
    t_guardUser = proc ? user : nullptr;
}

int EdReportException(HostExceptionPointers* pointers) {
    HostExceptionRecord* rec = pointers->record;
    HostContext* ctx = pointers->context;
    if (rec->code == HOST_EXCEPTION_BREAKPOINT) {
        ctx->rip += 1;  // past the breakpoint instruction
        return -1;
    }
    t_reporting++;  // sections the guard adds go to the reserved buffer
    if (EdExceptionGuardProc guard = t_guard) {
        t_guard = nullptr;  // a fault inside the guard itself is reported without it
        guard(t_guardUser);
    }
    // A stack overflow is already handled on the thread's alternate signal stack.
    bool overflow = rec->code == HOST_EXCEPTION_STACK_OVERFLOW;
    HostTrace trace;
    HostTraceCapture(&trace, ctx->rip);
    EdReport* r = EdReportOpen();
    if (r) {
        EdReportHeader(r, "Crash");
        EdReportPrintf(r, "%s: %08x %s\r\n", "Exception", rec->code, "");
        char what[256];
        if (rec->code == HOST_EXCEPTION_ACCESS_VIOLATION) {
            const char* how = rec->information[0] ? "written" : "read";
            EdReportPrintf(r, "Memory at address %08llx could not be %s\r\n", (unsigned long long)rec->information[1],
                           how);
            StrPrintfA(what, sizeof what, "crashed: memory at address %#llx could not be %s",
                       (unsigned long long)rec->information[1], how);
        } else if (rec->code == HOST_EXCEPTION_SIGNAL_SENT) {
            // Not a fault of this program: the report says who ended it.
            const char* signal = HostSignalName((u32)rec->information[0]);
            EdReportPrintf(r, "Signal %u (%s) sent by process %u\r\n", (u32)rec->information[0], signal,
                           (u32)rec->information[1]);
            StrPrintfA(what, sizeof what, "ended by signal %u (%s) sent by process %u", (u32)rec->information[0],
                       signal, (u32)rec->information[1]);
        } else {
            StrPrintfA(what, sizeof what, "crashed: exception %08x at %#llx", rec->code,
                       (unsigned long long)rec->address);
        }
        EdStackWalker walker;
        EdStackWalkerOpen(&walker);
        EdReportSystem(r, &walker);
        EdReportThread(r, u"", HostThreadId(), ctx, &trace, !overflow);
        EdReportLogHistory(r);
        EdReportExtraSections(r);
        EdReportFinish(r, &walker, "Exception", "EdError", 1084, what);
        EdStackWalkerClose(&walker);
        EdReportClose(r);
    }
    EdEnterCrashMode();
    t_reporting--;
    return 1;
}

int EdUnhandledExceptionFilter(HostExceptionPointers* pointers) { return EdReportException(pointers); }

void EdCheckDeadlock(List<ExeThreadRecord>* threads, ExeThreadRecord* culprit) {
    (void)culprit;
    static const u32 kSlots = 64;
    static HostSuspended slots[kSlots];
    static OsLock lock = OS_LOCK_STATIC_INIT;
    OsLockEnter(&lock);
    const EdReportPlatform* platform = s_platform.load();
    EdReport* r = platform ? EdReportOpen() : nullptr;  // the threads are the platform's records
    if (r) {
        EdReportHeader(r, "Crash");
        EdReportPrintf(r, "%s\r\n", "Check Deadlock");
        EdStackWalker walker;
        EdStackWalkerOpen(&walker);
        EdReportSystem(r, &walker);
        u32 n = 0;
        if (threads->HasNodes()) {
            for (ExeThreadRecord* t = threads->First(); t && n < kSlots; t = threads->Next(t))
                platform->suspendThread(t, &slots[n++], 2000);
        }
        u32 i = 0;
        if (threads->HasNodes()) {
            for (ExeThreadRecord* t = threads->First(); t; t = threads->Next(t), ++i) {
                HostSuspended* s = i < n ? &slots[i] : nullptr;
                if (s && s->captured) {
                    EdReportThread(r, platform->getThreadName(t), s->tid, &s->context, &s->trace, true);
                } else {
                    // A thread that did not answer: its name and nothing more.
                    HostContext none;
                    memset(&none, 0, sizeof none);
                    HostTrace noTrace;
                    noTrace.count = 0;
                    EdReportThread(r, platform->getThreadName(t), 0, &none, &noTrace, false);
                }
            }
        }
        for (u32 k = 0; k < n; ++k) HostResumeThread(&slots[k]);
        EdReportSay(r, "threads did not end (deadlock)", EdReportAppendToLog(r));
        EdReportClose(r);
        EdStackWalkerClose(&walker);
    }
    OsLockLeave(&lock);
}

void EdReportAddSection(const char* title, const char* text) {
    static const char kFormat[] = "*--> %s <--*\r\n%s\r\n";
    if (t_reporting) {
        // During a report: into the reserved buffer, without the heap or a lock.
        char section[2048];
        u32 n = (u32)StrPrintfA(section, sizeof section, kFormat, title, text);
        u32 at = s_lateUsed.fetch_add(n);
        if (at < kLateBytes) MemCopy(s_late + at, section, at + n <= kLateBytes ? n : kLateBytes - at);
        return;
    }
    OsLockEnter(&s_extra.lock);
    t_addingSection++;
    if (s_extra.text.capacity == 0) s_extra.text.growStep = 256;
    StrAppendf(&s_extra.text, kFormat, title, text);
    t_addingSection--;
    OsLockLeave(&s_extra.lock);
}

void EdSetReportText(u32 index, const char* text) {
    if (index < ED_REPORT_TEXTS) s_texts[index].store(text);
}

const char* EdGetReportText(u32 index) {
    if (index >= ED_REPORT_TEXTS) return nullptr;
    const char* t = s_texts[index].load();
    return t ? t : kBuiltInTexts[index];
}

void EdSetReportSender(const wchar* address) { OsStrToAnsi(s_sender, address, sizeof s_sender); }

const char* EdGetReportSender() { return s_sender; }

void EdSetReportDialog(EdReportDialogProc proc) { s_dialog.store(proc); }

void EdEnterCrashMode() { s_crashMode.store(1); }

u32 EdIsCrashMode() { return s_crashMode.load(); }

void EdSetReportPlatform(const EdReportPlatform* platform) { s_platform.store(platform); }

void EdGetDefaultReportDir(u32 chars, wchar* out) {
    if (!out || !chars) return;
    out[0] = 0;
    wchar documents[kPathChars];
    if (!HostDataFolderW("Documents", documents, kPathChars)) return;
    wchar dir[kPathChars];
    PathJoin(dir, documents, ProductName(), kPathChars);
    char posix[HOST_PATH_BYTES];
    if (!HostPathToPosix(dir, posix, sizeof posix) || !HostMakeDirs(posix)) return;
    PathJoin(out, dir, u"", chars);
}
