// The program started inside the test process (its main loop run by the test): the settings
// it runs with, its data folder, the installed copy's registry entry, and their removal.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "Base/Rtl/Param.h"
#include "Client/Main.h"
#include "Exe/ExeLookup.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

// As the program does: dialogs report instead of waiting, sound goes to no device and the
// subsystems' services are in place. The program's files go to a fresh folder `name` under the
// test data root (`folder`), and this test program is the installed copy, so the start goes on
// to the game. Fails the test fatally where the registry cannot be written.
inline void MainInProcessStart(const char* name, std::string* folder) {
    HostWindowSetUnattended(1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    static bool installed = false;
    if (!installed) MainInstallServices();
    installed = true;
    *folder = std::string(TestDataRoot()) + "/" + name;
    TestRemoveTree(*folder);
    mkdir(folder->c_str(), 0700);
    DnArchiveTestSetFolder(TestClientPath(*folder).c_str());
    wchar self[260];
    ASSERT_TRUE(OsGetExePath(self, 260));
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, key);
    OsRegWriteString(key, u"Path", self);
    OsRegCloseKey(key);
}

// The program's command line, then the start's state made fresh.
inline void MainInProcessCommandLine(const std::string& line) {
    ParamParseText(std::u16string(line.begin(), line.end()).c_str());
    MainTestReset();
    ExeAddrHostMapClear();
}

// Undoes MainInProcessStart and the command line.
inline void MainInProcessEnd() {
    GcTestSetDhParams(nullptr, 0);
    ExeAddrHostMapClear();
    DnArchiveTestSetFolder(nullptr);
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen", KEY_ALL_ACCESS);
    OsRegDeleteKey(key, u"Duskmere");
    OsRegCloseKey(key);
    ParamParseText(u"");
    MainTestReset();
    InTestReset();
    HostWindowSetUnattended(0);
}
