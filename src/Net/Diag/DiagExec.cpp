// Running a command for the report: the child's output and error are read by two "Reader"
// threads that append whole lines, and the child is ended when the run is cancelled.
#include <stdio.h>
#include <string.h>

#include <thread>

#include "Base/Rtl/OsCodePage.h"
#include "Exe/Exe.h"
#include "Host/Path/HostPath.h"
#include "Host/Process/HostProcess.h"
#include "Net/Diag/DiagInternal.h"

void DiagText::Append(const char* p, u32 n) {
    std::lock_guard<std::mutex> hold(lock);
    for (u32 i = 0; i < n; i++) text.Add(p[i]);
}

void DiagText::VPrintf(const char* fmt, va_list args) {
    char buffer[1024];
    int n = vsnprintf(buffer, sizeof buffer, fmt, args);
    if (n < 0) return;
    Append(buffer, (u32)n < sizeof buffer ? (u32)n : (u32)sizeof buffer - 1);
}

void DiagText::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VPrintf(fmt, args);
    va_end(args);
}

namespace {

enum : u32 { READ_BYTES = 8192, WAIT_STEP_MS = 20 };

// The system's text of an error, as the report shows it.
const char* ErrorText(u32 error) {
    switch (error) {
    case 2: return "The system cannot find the file specified.\n";
    case 3: return "The system cannot find the path specified.\n";
    case 5: return "Access is denied.\n";
    case 8: return "Not enough memory resources are available to process this command.\n";
    default: return "Unknown error.\n";
    }
}

void Failed(DiagText* out, const char* call, u32 error) {
    out->Printf("%s() failed %u\n%s", call, error, ErrorText(error));
}

// Appends what the pipe delivers: up to the last line feed of each block (the rest waits for
// more), a full block without any as it is, and whatever is left at the end.
void Reader(HostPipe* pipe, DiagText* out) {
    char* buffer = new char[READ_BYTES];
    u32 held = 0;
    for (;;) {
        u32 n = HostPipeRead(pipe, buffer + held, READ_BYTES - held);
        if (!n) break;
        held += n;
        u32 cut = held;
        while (cut && buffer[cut - 1] != '\n') cut--;
        if (!cut && held == READ_BYTES) cut = held;
        if (cut) {
            out->Append(buffer, cut);
            memmove(buffer, buffer + cut, held - cut);
            held -= cut;
        }
    }
    if (held) out->Append(buffer, held);
    delete[] buffer;
}

}  // namespace

void DiagExec(const char* line, DiagText* out, const std::atomic<u32>* cancelled) {
    out->Printf("*--> %s <--*\n", line);
    HostPipe *inRead = nullptr, *inWrite = nullptr, *outRead = nullptr, *outWrite = nullptr, *errRead = nullptr,
             *errWrite = nullptr;
    if (!HostPipeCreate(&inRead, &inWrite) || !HostPipeCreate(&outRead, &outWrite) ||
        !HostPipeCreate(&errRead, &errWrite)) {
        Failed(out, "CreatePipe", HostGetLastError());
        for (HostPipe* p : {inRead, inWrite, outRead, outWrite, errRead, errWrite}) HostPipeClose(p);
        return;
    }
    wchar wide[1024];
    OsStrToWide(wide, line, 1024);
    HostProcess* process = nullptr;
    u32 started = HostProcessStartPiped(wide, nullptr, inRead, outWrite, errWrite, &process);
    u32 error = HostGetLastError();
    HostPipeClose(inRead);
    HostPipeClose(outWrite);
    HostPipeClose(errWrite);
    HostPipeClose(inWrite);  // the command reads nothing
    if (!started) {
        Failed(out, "Exec", error);
        HostPipeClose(outRead);
        HostPipeClose(errRead);
        return;
    }
    std::thread output(Reader, outRead, out), errors(Reader, errRead, out);
    u32 code = 0, byItself = 1;
    for (;;) {
        if (HostProcessWait(process, WAIT_STEP_MS, &code)) break;
        if (cancelled && cancelled->load()) {
            HostProcessTerminate(process);
            HostProcessWait(process, HOST_PROCESS_INFINITE, &code);
            byItself = 0;
            break;
        }
    }
    output.join();
    errors.join();
    HostPipeClose(outRead);
    HostPipeClose(errRead);
    HostProcessClose(process);
    if (byItself && code != 0) out->Printf("'%s' exit code %d", line, (int)code);
}
