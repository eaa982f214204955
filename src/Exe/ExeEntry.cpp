// The program entry: timer resolution, the client start-up, the main wait, the exit
// sequence and the exit status.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/LogSink.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeQuit.h"
#include "Host/Path/HostPath.h"

// The client start-up and its exit sequence.
void MainEntry();
void MainExit();

namespace {

// The system timer's period range in ms; 0 when it cannot be read. This system's timers
// have no adjustable period, so there is none to raise.
u32 TimerPeriodRange(u32* minimum, u32* maximum) {
    *minimum = *maximum = 0;
    return 0;
}

u32 TimerBeginPeriod(u32) { return 0; }
void TimerEndPeriod(u32) {}

// The failure that ends the program, in one line on standard error: what failed, the exit
// status and where the details are.
void SayExitFailure(u32 status) {
    char ansi[512], text[3 * 512], name[32], log[HOST_PATH_BYTES];
    ExeGetExitText(ansi, sizeof ansi);
    wchar wide[512];
    OsStrToWide(wide, ansi, 512);
    StrUtf8FromW(text, wide, sizeof text);
    StrUtf8FromW(name, ProductName(), sizeof name);
    LogFileGetPath(log, sizeof log);
    if (log[0]) fprintf(stderr, "%s: %s (exit status %u; details in %s)\n", name, text, status, log);
    else fprintf(stderr, "%s: %s (exit status %u)\n", name, text, status);
    fflush(stderr);
}

}  // namespace

int ExeCheckDataRoot() {
    char root[HOST_PATH_BYTES];
    u32 exists = 0;
    int error = HostDataRootPrepare(root, sizeof root, &exists);
    if (!error) return 0;
    if (!root[0]) ExeSetExitFailure(EXE_EXIT_INSTALL, "no data root can be named: set DUSKMERE_ROOT or HOME");
    else if (exists)
        ExeSetExitFailure(EXE_EXIT_INSTALL, "the data root %s cannot be written: %s", root, strerror(error));
    else ExeSetExitFailure(EXE_EXIT_INSTALL, "the data root %s cannot be made: %s", root, strerror(error));
    SayExitFailure(EXE_EXIT_INSTALL);
    return EXE_EXIT_INSTALL;
}

int ExeProgramEntry() {
    u32 period = 0;
    u32 minimum, maximum;
    if (TimerPeriodRange(&minimum, &maximum)) {
        u32 wanted = 1;
        if (wanted < minimum) wanted = minimum;
        if (wanted > maximum) wanted = maximum;
        if (TimerBeginPeriod(wanted)) period = wanted;
    }
    MainEntry();
    if (ExeMainWait()) {
        // The game did not end after it was asked to quit. Whatever holds it (a driver, a
        // connection, a wait of its own) would hold the exit sequence and the process's end
        // too, which run on the game's state: the program ends here, without them.
        ExeSetExitFailure(EXE_EXIT_STUCK, "the game did not end within %u seconds of the request to quit",
                          (u32)EXE_MAIN_QUIT_WAIT_MS / 1000);
        const u32 status = ExeGetExitStatus();
        SayExitFailure(status);
        _Exit((int)status);
    }
    MainExit();
    if (period) TimerEndPeriod(period);
    u32 status = ExeGetExitStatus();
    if (status) SayExitFailure(status);
    return (int)status;
}
