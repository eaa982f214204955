// The Duskmere client program: installs the platform layer and the services the subsystems
// offer each other, then runs the program entry (the client start-up, the wait for the exit
// and the exit sequence).
#include "Client/Main.h"
#include "Exe/Exe.h"
#include "Host/Window/HostWindow.h"

int main(int, char**) {
    // Without a display nobody sees the program's own dialog windows (alerts, the
    // diagnostic's dialog): they report to the log and to standard error instead of waiting
    // for an answer.
    HostWindowSetUnattended(HostWindowHasDisplay() ? 0 : 1);
    ExePlatformInstall();
    MainInstallServices();
    return ExeProgramEntry();
}
