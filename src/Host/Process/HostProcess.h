// Processes: starting a program from a command line in the system's form (the stand-in for
// CreateProcess), waiting for it, and the running process's rights.
#pragma once
#include "Base/Rtl/Types.h"

struct HostProcess;

// HostProcessStart flags.
enum : u32 {
    HOST_PROCESS_IDLE = 1,  // the program runs at the lowest priority
};

// Starts the program that the command line names. The command line is split as the
// system's programs split theirs: arguments are separated by blanks or tabs; double quotes
// group blanks into an argument; 2n backslashes before a quote give n backslashes and the
// quote groups, 2n + 1 give n backslashes and a literal quote. The first argument is the
// program's path (a client path), taken up to its closing quote or its first blank. The
// program starts in directory (null: the current one). 1 and the process (out may be null
// when the caller keeps no handle), or 0 with the thread's last error set (2 the program
// is missing, 5 it may not be run, 87 an empty command line).
u32 HostProcessStart(const wchar* commandLine, const wchar* directory, u32 flags, HostProcess** out);
// The split of HostProcessStart: the arguments as UTF-8 texts, each terminated, one after
// the other in out, argv[i] pointing at each and argv[count] null; at most maxArgs - 1
// arguments are taken. The count, or 0 when the program's path is empty or cannot be
// turned into a path of this system, or when the texts do not fit in outBytes.
u32 HostProcessSplitCommandLine(const wchar* line, char* out, u32 outBytes, char** argv, u32 maxArgs);
// Writes one argument (UTF-8) for a command line so that HostProcessSplitCommandLine gives
// it back unchanged: as it is when it is not empty and holds no blank, tab or quote, else in
// quotes with each quote and the backslashes before it or before the closing quote escaped.
// Returns the characters it takes (no terminator); out (may be null) receives them, ended,
// only when they fit in outChars with the terminator.
u32 HostProcessQuoteArgument(const char* arg, wchar* out, u32 outChars);
// The running program's own arguments after its name, each after a blank and written as
// HostProcessQuoteArgument writes it: the tail of a command line that starts a program with
// exactly these arguments. A block of the heap (MemFree), never null.
wchar* HostProcessOwnArguments();
// Waits up to timeoutMs (HOST_PROCESS_INFINITE: without end) for the program to end: 1 and
// its exit code (128 + the signal for a program ended by a signal), 0 while it still runs.
enum : u32 { HOST_PROCESS_INFINITE = 0xFFFFFFFFu };
u32 HostProcessWait(HostProcess* process, u32 timeoutMs, u32* exitCode);
// Lets go of the handle; the program runs on.
void HostProcessClose(HostProcess* process);

// Anonymous pipes for a child's standard handles: the parent keeps one end, the child gets
// the other. 1, or 0 with the thread's last error set.
struct HostPipe;
u32 HostPipeCreate(HostPipe** readEnd, HostPipe** writeEnd);
// Up to bytes from the pipe (waiting for some): the count, 0 at the end or on failure.
u32 HostPipeRead(HostPipe* pipe, void* out, u32 bytes);
void HostPipeClose(HostPipe* pipe);
// HostProcessStart with the child's standard input, output and error on the given pipe ends
// (the caller closes its copies of them after the start).
u32 HostProcessStartPiped(const wchar* commandLine, const wchar* directory, HostPipe* input, HostPipe* output,
                          HostPipe* error, HostProcess** out);
// Ends the program at once.
void HostProcessTerminate(HostProcess* process);

// 1 when the process has administrator rights (the effective user is 0).
u32 HostProcessIsAdmin();
// Test hook: answer 1 or 0 in place of the system (-1 asks the system again).
void HostProcessSetAdminForTest(i32 answer);
