// Setting up a data root for the program started as a process.
#include "Client/MainProgramRun.h"

#include <stdlib.h>

#include "Exe/OsReg.h"

void MainTestRecordInstallation(const std::string& root, const std::u16string& path) {
    // The registry lives in the data root: this process writes the program's while its own
    // root is set aside.
    const char* own = getenv("DUSKMERE_ROOT");
    std::string saved = own ? own : "";
    setenv("DUSKMERE_ROOT", root.c_str(), 1);
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS);
    if (key) {
        OsRegWriteString(key, u"Path", path.c_str());
        OsRegCloseKey(key);
    }
    if (own) setenv("DUSKMERE_ROOT", saved.c_str(), 1);
    else unsetenv("DUSKMERE_ROOT");
}
