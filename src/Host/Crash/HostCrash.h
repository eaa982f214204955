// The Linux side of the crash report: fatal signals turned into exception records with
// the faulting thread's registers, stack frames found by unwinding, safe reads of memory
// that may not be mapped, symbol names, and the suspension of other threads so that
// their registers and stacks can be read.
#pragma once
#include <pthread.h>

#include <atomic>

#include "Host/Os/OsTypes.h"

// The registers of one thread (x86-64).
struct HostContext {
    u64 rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    u64 r8, r9, r10, r11, r12, r13, r14, r15;
    u64 rip;
    u64 eflags;
    u16 cs, ss, ds, es, fs, gs;
};

// Exception codes given to the exception records.
enum : u32 {
    HOST_EXCEPTION_BREAKPOINT = 0x80000003,
    HOST_EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
    HOST_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
    HOST_EXCEPTION_FLOAT_INVALID = 0xC0000090,
    HOST_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
    HOST_EXCEPTION_INT_OVERFLOW = 0xC0000095,
    HOST_EXCEPTION_STACK_OVERFLOW = 0xC00000FD,
    HOST_EXCEPTION_ABORT = 0x40000015,
    // Not a fault of the program: a fatal signal that another process sent it (kill -SEGV).
    // information[0] is the signal, information[1] the sender's process id. The customer
    // bit (0x20000000) marks a code of this system's own.
    HOST_EXCEPTION_SIGNAL_SENT = 0xE0000001,
};

// One exception: its code, the faulting instruction and, for an access violation,
// information[0] = 1 for a write (0 for a read) and information[1] = the address.
struct HostExceptionRecord {
    u32 code;
    u32 parameterCount;
    u64 address;
    u64 information[2];
};

// What the crash filter receives. Changing context->rip of a continued exception moves
// the thread on to that address.
struct HostExceptionPointers {
    HostExceptionRecord* record;
    HostContext* context;
};

// The crash filter: -1 continues execution, 1 ends the process with the signal.
typedef int (*HostCrashFilter)(HostExceptionPointers* pointers);

// Installs the filter for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT, and gives
// the calling thread an alternate signal stack (so a stack overflow can be reported).
void HostCrashInstall(HostCrashFilter filter);
// Leaves the fatal signals to the handlers that were in place before HostCrashInstall: the
// ones it installed are put back and a later call installs none (the filter is kept, but no
// signal reaches it). For programs whose fatal ends belong to someone else: a fuzz target's
// fuzzer and sanitizer keep the input that crashed it and print the stack.
void HostCrashLeaveSignals();
// Gives the calling thread its own alternate signal stack (once per thread), so that a
// stack overflow on it can be reported; every thread should call it when it starts. The
// stack is released when the thread ends.
void HostCrashThreadInit();

// Stack frames: the program counter and the canonical frame address of each.
enum : u32 { HOST_TRACE_FRAMES = 100 };
struct HostFrame {
    u64 pc;
    u64 frame;
};
struct HostTrace {
    u32 count;
    HostFrame frames[HOST_TRACE_FRAMES];
};
// The calling thread's frames, from its caller outwards. With fromPc non-zero the frames
// start at the one whose program counter is fromPc (a signal handler finds the interrupted
// code that way); when no frame matches, every frame is kept.
void HostTraceCapture(HostTrace* trace, u64 fromPc);

// The registers of the calling thread, with rip, rsp and rbp as they are in the caller
// just after this call returns.
void HostContextCapture(HostContext* context);

// Reads bytes that may not be mapped; 1 when all were read.
int HostReadMemory(void* dst, u64 address, u32 bytes);
// "module!symbol+0xoffset" (or "module+0xoffset") for a code address; empty when unknown.
void HostSymbolName(u64 address, char* out, u32 outBytes);
// The running executable's full path (8-bit); empty on failure.
void HostExePath(char* out, u32 outBytes);
// The local date and time from the realtime clock and the offset from UTC that was in force
// when the crash filter was installed or the calling thread started (safe in a signal
// handler: no time-zone files, no locks).
struct HostDateTime {
    int year, month, day;  // month 1-12, day 1-31
    int hour, minute, second;
};
void HostLocalTimeNow(HostDateTime* out);

// Writes text to standard error in one system call (safe in a signal handler).
void HostCrashPrint(const char* text);
// The name of a fatal signal ("SIGSEGV"), or "signal" for another number.
const char* HostSignalName(u32 signal);

// The kernel id of the calling thread.
u32 HostThreadId();
// Ends the calling thread at once with the exit code: no stack unwinding, no destructors
// and no thread-exit handlers run, and whatever it holds stays held. For a thread that must
// vanish while another one reports a fatal failure.
[[noreturn]] void HostThreadEndNow(u32 exitCode);
// The computer's host name (8-bit, cut to outBytes - 1) -> 1; 0 with out empty when the
// system does not tell it.
u32 HostComputerName(char* out, u32 outBytes);
// The computer's IPv4 interface addresses other than loopback, in dotted form separated by
// single blanks; empty when there are none.
void HostIpAddresses(char* out, u32 outBytes);

// A suspended thread: its registers and frames, captured on the thread itself.
struct HostSuspended {
    pthread_t thread;
    u32 tid;
    u32 captured;  // 1 when the thread answered and is held
    std::atomic<u32> state;  // hand-shake with the thread's signal handler
    HostContext context;
    HostTrace trace;
};
// Stops a thread in its tracks, waiting up to timeoutMs for it to answer. 1 when held.
// The calling thread is captured directly and not held.
int HostSuspendThread(pthread_t thread, HostSuspended* slot, u32 timeoutMs);
// Lets a thread held by HostSuspendThread run on.
void HostResumeThread(HostSuspended* slot);
