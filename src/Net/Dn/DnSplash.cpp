// The download splash: the least the download layer needs until its windows are built. The
// run lets the game start at once; there is no window to close and no install menu to show.
#include "Net/Dn/Dn.h"

u32 DnSplashRun(u32 install, u32 image, u32 fullInstall, u32 relaunchImage) { return 1; }

void DnSplashClose() {}

u32 DnSplashInstallMenu(const wchar* installedPath, u32 uninstallOnly) { return 0; }
