// The installation tests' fixture: the installer texts, a registry without the own keys,
// and the administrator answer as each test sets it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Exe/In.h"
#include "Exe/OsReg.h"
#include "Host/Process/HostProcess.h"
#include "Host/Window/HostWindow.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace intest {

// Gives the installation tests a known start and reads back what the installer code did. InFixture
// resets the module, loads these texts and clears the registry keys around each test; SetOwn
// plants a recorded value, and the free functions turn registry and message box contents into
// values that compare easily. The texts are handed over by position, so their order must be kept.
inline const char* const kTexts[IN_TEXT_COUNT] = {
    "Duskmere", "Folder:", "Choose:", "Browse", "Path:", "Failed:", "OK", "Cancel", "Default",
    "Web Site", "Support", "https://example.invalid/", "https://example.invalid/support",
    "Need %u MB, have %u MB", "Removed"};

inline std::u16string W(const wchar* s) { return s; }

// A string value of a key, or "<none>".
inline std::u16string RegString(HKEY root, const wchar* key, const wchar* name) {
    HKEY k = OsRegOpenKey(root, key, KEY_READ);
    if (!k) return u"<none>";
    wchar out[520];
    OsRegReadString(k, name, 520, out);
    u32 type = 0, size = 0;
    // Asks for the size alone, with no buffer, to tell a missing value from one that is present
    // but empty.
    bool present = HostRegQueryValue(k, name, &type, nullptr, &size) == 0;
    OsRegCloseKey(k);
    return present ? out : u"<none>";
}

inline bool KeyExists(HKEY root, const wchar* key) {
    HKEY k = OsRegOpenKey(root, key, KEY_READ);
    OsRegCloseKey(k);
    return k != nullptr;
}

// The last message box: "caption|text".
inline std::string LastBox() {
    u32 n = HostMessageBoxCount();
    if (!n) return "<none>";
    char text[512], caption[128];
    HostMessageBoxGet(n - 1, text, sizeof text, caption, sizeof caption);
    return std::string(caption) + "|" + text;
}

class InFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InTestReset();
        u8 guid[16] = {0x10, 0x20};
        InInit(kTexts, guid);
        HostProcessSetAdminForTest(1);
        ClearKeys();
        HostMessageBoxReset();
    }
    void TearDown() override {
        // A test may have changed the administrator answer, so it is set to 1 again before the
        // machine-wide keys are cleared; -1 comes after that.
        HostProcessSetAdminForTest(1);
        ClearKeys();
        HostProcessSetAdminForTest(-1);
        InTestReset();
    }
    static void ClearKeys() {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // The inner key goes before the one that contains it, since a plain delete in the
            // Windows registry refuses a key that still has subkeys.
            OsRegDeleteKey(root, u"Software\\Quillfen\\Duskmere");
            OsRegDeleteKey(root, u"Software\\Quillfen");
            OsRegDeleteKey(root, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Duskmere");
            OsRegDeleteKey(root, u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
        }
    }
    // Writes a value of the own key under a root.
    static void SetOwn(HKEY root, const wchar* name, const wchar* text) {
        HKEY k = OsRegCreateKey(root, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS);
        OsRegWriteString(k, name, text);
        OsRegCloseKey(k);
    }
};

}  // namespace intest
