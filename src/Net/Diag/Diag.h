// The network diagnostic utility: six steps (adapter settings, open connections, the
// external address, connections to the game's servers, the route to the trace host and the
// graphics report) run on the thread "Diag", gathered into one text report written to
// "NetworkDiag.log" in the user's data folder.
#pragma once
#include "Base/Rtl/Types.h"

// L"NetworkDiag.log": callers join it to the user data folder.
const wchar* DiagLogFileName();
// Shows the dialog and runs the steps into the report at path; when the user asks for the
// results, the report opens with the shell.
void DiagRun(const wchar* path);
// Runs the steps and writes the report to path; the dialog's part is the progress callback
// (step, done) and the cancel. 1 when complete, 0 when cancelled.
typedef void (*DiagStepProc)(u32 step, u32 done);
u32 DiagRunSteps(const wchar* path, DiagStepProc progress);
// Sets the cancel flag and wakes every wait of the run.
void DiagCancel();

// The hosts the steps try: deployment configuration. address: the external-address echo
// service; connect: the diagnostic host, a file server, an authentication server and the
// portal's gateway; trace: the trace target.
struct DiagHosts {
    const char* address;
    const char* connect[4];
    const char* trace;
};
// Null restores the built-in hosts.
void DiagSetHosts(const DiagHosts* hosts);
// The commands of the command steps: adapters, connections, route (followed by an address),
// graphics report (followed by a file path). Null restores this system's commands.
struct DiagCommands {
    const char* adapters;
    const char* connections;
    const char* route;
    const char* graphics;
};
void DiagSetCommands(const DiagCommands* commands);
