// The start-up's installation checks: whether this copy of the program is the installed
// one, and the installation menu when another copy is installed.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Client/Main.h"
#include "Exe/Exe.h"
#include "Exe/In.h"
#include "Exe/OsPatch.h"
#include "Exe/OsPath.h"
#include "Host/Path/HostPath.h"
#include "Net/Dn/Dn.h"

namespace {

u32 g_installedCopy;

// The program's own file name ends in ".exe" on the system the check was made for; here the
// program file has no extension, so it is the running program's own name that counts. The
// program sees itself in the data root (HostProgramPath) unless it lies there; the file it
// really runs from is this program too.
bool IsProgramFile(const wchar* path, const wchar* self) {
    if (StrCmpIW(path, self) == 0) return true;
    char real[HOST_PATH_BYTES];
    wchar file[260];
    return HostExecutablePath(real, sizeof real) && HostPathFromPosix(real, file, 260) && StrCmpIW(path, file) == 0;
}

}  // namespace

u32 MainIsInstalledCopy() { return g_installedCopy; }

u32 MainInstCheck(u32 image) {
    wchar installed[260];
    InGetInstallPath(260, installed);
    if (!InVerifyGameAccess()) {
        ExeSetExitFailure(EXE_EXIT_START, "this user may not play the game");
        return 0;
    }
    if (!installed[0]) return 1;
    u32 uninstall = ParamGetFlag(PARAM_UNINSTALL);
    wchar self[260];
    if (!OsGetExePath(self, 260) || !self[0]) return 1;
    if (!uninstall) {
        if (IsProgramFile(installed, self)) {
            g_installedCopy = 1;
            return 1;
        }
        wchar folder[260], archive[260], name[64];
        PathGetDir(folder, self, 260);
        StrPrintfW(name, 64, u"%s.dat", ProductShortName());
        PathJoin(archive, folder, name, 260);
        if (OsIsFile(archive)) {
            g_installedCopy = 1;
            return 1;
        }
    }
    if (!InRequireAdmin()) {
        ExeSetExitFailure(EXE_EXIT_INSTALL, "administrator rights are needed to change the installation");
        return 0;
    }
    switch (DnInstallMenu(installed, uninstall)) {
    case 0:
        if (!OsIsFile(installed)) return 1;
        // The installed copy takes over; one that cannot be started leaves this one to end.
        if (!OsLaunchPatch(nullptr, 0, installed, image)) {
            char shown[260];
            OsPathShowA(shown, installed, sizeof shown);
            ExeSetExitFailure(EXE_EXIT_UPDATE, "the installed program %s cannot be started", shown);
        }
        return 0;
    case 1: g_installedCopy = 0; return 1;
    case 2: InUninstall(); return 0;
    case 3: return 0;
    default: EdAssertFail("", "MainInst", ED_LINE(201)); return 0;
    }
}
