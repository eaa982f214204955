// The Duskmere client program: opens the log's standard-error and file sinks, installs the
// platform layer and the services the subsystems offer each other, then runs the program
// entry (the client start-up, the wait for the exit and the exit sequence) and returns its
// exit status.
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/LogSink.h"
#include "Base/Rtl/Product.h"
#include "Client/Main.h"
#include "Exe/Exe.h"
#include "Host/Process/HostStop.h"
#include "Host/Window/HostWindow.h"
#include "Host/Window/HostWindowX11.h"

int main(int, char**) {
    // Standard error shows warnings and failures; DUSKMERE_LOG (any value but 0) shows every
    // line. The log file keeps every line.
    const char* verbose = getenv("DUSKMERE_LOG");
    LogConsoleOpen(verbose && verbose[0] && strcmp(verbose, "0") != 0 ? 1 : 0);
    // Everything the program writes lives under its data root: a root that cannot be made or
    // written ends the start before anything is written anywhere.
    if (int status = ExeCheckDataRoot()) return status;
    LogFileOpen(nullptr, 0);
    LogPrintf(0, "Duskmere build %u started", ProductBuildId());
    // Losing the display (its X server ends) quits as the player's quit does, with a status
    // of its own.
    HostWindowSetDisplayLostProc(MainOnDisplayLost);
    // Without a display nobody sees the program's own dialog windows (alerts, the
    // diagnostic's dialog): they report to the log and to standard error instead of waiting
    // for an answer.
    HostWindowSetUnattended(HostWindowHasDisplay() ? 0 : 1);
    ExePlatformInstall();
    MainInstallServices();
    // SIGTERM and Ctrl-C quit as the player's quit does.
    HostStopInstall(MainOnStopRequest);
    return ExeProgramEntry();
}
