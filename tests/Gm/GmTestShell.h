// The shell's table a test hands the game view's families: it starts from none (every part
// plain), from the one installed now or from the interface's own, and takes the test's fakes
// over it.
#pragma once
#include "Gm/GmShell.h"
#include "Ui/Ui.h"

namespace gmtest {

inline GmShellCalls NoShell() { return GmShellCalls{}; }
inline GmShellCalls CurrentShell() { return GmShell(); }
inline GmShellCalls InterfaceShell() { return *UiShellCalls(); }

template <class Fakes>
void InstallShell(GmShellCalls calls, Fakes fakes) {
    fakes(calls);
    GmShellInstall(&calls);
}

// The display's windows registered with the game view as the interface's start registers them,
// with the interface's own table.
inline void RegisterDisplayWindows() {
    UiRegisterGameWindows();
    GmShellInstall(UiShellCalls());
}

}  // namespace gmtest
