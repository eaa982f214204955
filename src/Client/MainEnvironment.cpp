// The servers a deployment names through the environment: the key-agreement parameter block
// of its servers (DUSKMERE_SERVER_KEY) and a hosts file that leads the server names to their
// addresses (DUSKMERE_HOSTS). Each names a file; an empty or missing variable names none.
#include <stdlib.h>

#include "Base/Rtl/Str.h"
#include "Client/Main.h"
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Exe/OsPath.h"
#include "Host/Path/HostPath.h"
#include "Net/Gc/Gc.h"

namespace {

struct NamedFile {
    const char* variable;
    char shown[HOST_PATH_BYTES];  // the value as given, for messages
    wchar path[OS_PATH_CHARS];    // the full client path
    u32 given;
};

NamedFile s_key = {"DUSKMERE_SERVER_KEY", {}, {}, 0};
NamedFile s_hosts = {"DUSKMERE_HOSTS", {}, {}, 0};

void Take(NamedFile* file) {
    file->given = 0;
    const char* value = getenv(file->variable);
    if (!value || !value[0]) return;
    StrCopyA(file->shown, value, sizeof file->shown);
    wchar client[OS_PATH_CHARS];
    // A name that does not fit stays as given and fails to open, with its message.
    if (!HostPathFromPosix(value, client, OS_PATH_CHARS)) StrCopyW(client, u"?", OS_PATH_CHARS);
    if (!OsGetFullPath(file->path, client, OS_PATH_CHARS)) StrCopyW(file->path, client, OS_PATH_CHARS);
    file->given = 1;
}

}  // namespace

void MainTakeEnvironment() {
    Take(&s_key);
    Take(&s_hosts);
}

u32 MainApplyEnvironment() {
    char why[160];
    if (s_hosts.given && !ExeAddrHostMapLoad(s_hosts.path, why, sizeof why)) {
        ExeSetExitFailure(EXE_EXIT_START, "the hosts file %s (%s) cannot be used: %s", s_hosts.shown, s_hosts.variable,
                          why);
        return 0;
    }
    if (s_key.given && !GcLoadServerParams(s_key.path, why, sizeof why)) {
        ExeSetExitFailure(EXE_EXIT_START, "the server parameter file %s (%s) cannot be used: %s", s_key.shown,
                          s_key.variable, why);
        return 0;
    }
    return 1;
}
