// DuskmereInstallRecord PROGRAM: records PROGRAM as the installed copy of the game for the
// current user in the data root (DUSKMERE_ROOT), as an installer leaves it, so that the
// program started from the build folder goes straight on to the download and the game
// instead of installing itself. The first run of the build script uses it.
#include <stdio.h>
#include <stdlib.h>

#include "Exe/Exe.h"
#include "Exe/OsReg.h"
#include "Host/Path/HostPath.h"

int main(int argc, char** argv) {
    if (argc != 2 || !getenv("DUSKMERE_ROOT")) {
        fprintf(stderr, "usage: DUSKMERE_ROOT=<data root> DuskmereInstallRecord <program>\n");
        return 2;
    }
    ExePlatformInstall();
    char real[HOST_PATH_BYTES];
    wchar path[260];
    if (!realpath(argv[1], real) || !HostPathFromPosix(real, path, 260)) {
        fprintf(stderr, "DuskmereInstallRecord: %s cannot be found\n", argv[1]);
        return 1;
    }
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS);
    if (!key) {
        fprintf(stderr, "DuskmereInstallRecord: the registry under %s cannot be written\n", getenv("DUSKMERE_ROOT"));
        return 1;
    }
    OsRegWriteString(key, u"Path", path);
    OsRegCloseKey(key);
    return 0;
}
