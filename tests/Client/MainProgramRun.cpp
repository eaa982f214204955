// Setting up a data root for the program started as a process.
#include "Client/MainProgramRun.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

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

bool MainTestInstallProgram(const std::string& path) {
    unlink(path.c_str());
    if (link(DM_PROGRAM, path.c_str()) == 0) return true;
    std::ifstream from(DM_PROGRAM, std::ios::binary);
    std::ofstream to(path, std::ios::binary);
    to << from.rdbuf();
    to.close();
    return from && to && chmod(path.c_str(), 0700) == 0;
}
