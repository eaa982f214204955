// Installation settings: the installer texts, the own registry key and its values, folder
// look-ups and the administrator check.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Exe/In.h"
#include "Exe/OsPatch.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Exe/OsWindow.h"
#include "Exe/OsWrap.h"
#include "Host/Process/HostProcess.h"
#include "Host/Shell/HostShell.h"
#include "Host/Window/HostDialog.h"
#include "Host/Window/HostWindow.h"

// Holds the installer's texts and title, and reads and writes the product's own registry key,
// which records where the program is installed. InInit must run first, because the dialogs, the
// message boxes and the user data folder take their words from the copies it makes. Look-ups go
// through OpenOwnKey, which prefers the current user's key to the one for all users and reports
// which root answered. Writers start from the same look-up, so they change a value only under a
// root where an installation is recorded. InRequireAdmin joins the rights checks to a flag that
// InGetElevatedRestart hands to the caller.
enum : u32 {
    IN_KEY_CHARS = 128,
    IN_TITLE_CHARS = 260,
    SETTINGS_ICONERROR = 0x10,
};

namespace {

// Owned copies: InInit allocates them and InTestReset frees them.
char* s_texts[IN_TEXT_COUNT];
wchar s_title[IN_TITLE_CHARS];
u8 s_guid[16];
u32 s_elevatedRestart;

// The path has to match the one InBuildPlan writes, or an installation would not be found again.
void OwnKey(wchar* out, u32 chars) { StrPrintfW(out, chars, u"Software\\Quillfen\\%s", ProductName()); }

}  // namespace

void InInit(const char* const texts[IN_TEXT_COUNT], const u8 guid[16]) {
    // A second call without InTestReset between would leak the first copies, so it trips here.
    ED_ASSERT(!s_texts[0], "InSettings", __LINE__);
    for (u32 i = 0; i < IN_TEXT_COUNT; i++) {
        // A null text becomes an empty string, so after this loop the table has no null entries.
        const char* t = texts[i] ? texts[i] : "";
        s_texts[i] = (char*)MemDup(t, (u32)strlen(t) + 1, 0, "InSettings", __LINE__);
    }
    OsStrToWide(s_title, s_texts[IN_TEXT_TITLE], IN_TITLE_CHARS);
    memcpy(s_guid, guid, sizeof s_guid);
}

void InTestReset() {
    for (char*& t : s_texts) {
        MemFree(t);
        t = nullptr;
    }
    s_title[0] = 0;
    s_elevatedRestart = 0;
}

const char* InGetText(u32 index) {
    ED_ASSERT(index < IN_TEXT_COUNT, "InSettings", __LINE__);
    return s_texts[index] ? s_texts[index] : "";
}

void InGetTextW(u32 index, u32 chars, wchar* out) { OsStrToWide(out, InGetText(index), chars); }

const wchar* InGetTitle() { return s_title; }

void InSetDialogTexts(HostWindow* dialog, u32 count, const u32* ids, const u32* indices) {
    for (u32 i = 0; i < count; i++) {
        // Control id 0 stands for the dialog's own title; other ids name items inside it.
        if (ids[i] == 0)
            HostWindowSetTitle(dialog, InGetText(indices[i]));
        else
            HostDialogSetItemText(dialog, ids[i], InGetText(indices[i]));
    }
}

// ---- the own key ----

namespace {

// Opens the own key under the current user, else all users -> the key and where.
HKEY OpenOwnKey(u32* where) {
    wchar path[IN_KEY_CHARS];
    OwnKey(path, IN_KEY_CHARS);
    *where = 0;
    // The current user's key wins when both roots have one. The caller closes the returned key,
    // and where stays 0 when neither root opens.
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, path, KEY_READ);
    if (key) {
        *where = IN_WHERE_CURRENT_USER;
        return key;
    }
    key = OsRegOpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ);
    if (key) *where = IN_WHERE_ALL_USERS;
    return key;
}

void ReadString(const wchar* name, wchar* out, u32 chars, u32* where) {
    // Emptied first, so that callers can test the first character to learn whether a value was
    // found.
    out[0] = 0;
    HKEY key = OpenOwnKey(where);
    OsRegReadString(key, name, chars, out);
    OsRegCloseKey(key);
}

}  // namespace

void InGetInstallPath(u32 chars, wchar* out, u32* where) {
    u32 found = 0;
    wchar path[OS_PATH_CHARS];
    ReadString(u"Path", path, OS_PATH_CHARS, &found);
    // A recorded path that cannot be made full counts as no installation: both the path and the
    // root are cleared.
    if (!path[0] || !OsGetFullPath(out, path, chars)) {
        out[0] = 0;
        found = 0;
    }
    if (where) *where = found;
}

i32 InGetTerritory() {
    u32 where;
    HKEY key = OpenOwnKey(&where);
    u32 value = 0;
    u32 found = OsRegReadU32(key, u"Territory", &value);
    OsRegCloseKey(key);
    return found ? (i32)value : -1;
}

namespace {

// Writes a value under each root where the installation is recorded.
void WriteWhereInstalled(const wchar* name, const wchar* text, u32 number) {
    wchar path[OS_PATH_CHARS];
    u32 where = 0;
    ReadString(u"Path", path, OS_PATH_CHARS, &where);
    // With no recorded Path there is no installation to attach the value to, so no key is created.
    if (!path[0]) return;
    wchar keyPath[IN_KEY_CHARS];
    OwnKey(keyPath, IN_KEY_CHARS);
    HKEY roots[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (u32 bit = 0; bit < 2; bit++) {
        // Bit 0 of where selects the all-users root and bit 1 the current user's, in the order of
        // the array above.
        if (!(where >> bit & 1)) continue;
        HKEY key = OsRegCreateKey(roots[bit], keyPath, KEY_ALL_ACCESS);
        if (text)
            OsRegWriteString(key, name, text);
        else
            OsRegWriteU32(key, name, number);
        OsRegCloseKey(key);
    }
}

}  // namespace

void InSetTerritory(u32 territory) { WriteWhereInstalled(u"Territory", nullptr, territory); }

void InSetChapter(u32 chapter) {
    wchar name[32];
    // Chapter 3 is stored as the string value "Chapter 3" with the text "1".
    StrPrintfW(name, 32, u"%s %d", u"Chapter", (int)chapter);
    WriteWhereInstalled(name, u"1", 0);
}

void InGetCdPath(wchar* out, u32 chars) {
    u32 where;
    ReadString(u"CD", out, chars, &where);
}

void InDeleteProductKey(const wchar* name) {
    wchar path[IN_KEY_CHARS];
    StrPrintfW(path, IN_KEY_CHARS, u"Software\\Quillfen\\%s", name);
    OsRegDeleteKey(HKEY_CURRENT_USER, path);
    OsRegDeleteKey(HKEY_LOCAL_MACHINE, path);
}

void InGetUserDataDir(wchar* out, u32 chars) {
    wchar documents[OS_PATH_CHARS];
    if (!InGetSpecialFolder(HOST_FOLDER_PERSONAL | HOST_FOLDER_CREATE, OS_PATH_CHARS, documents)) {
        out[0] = 0;
        return;
    }
    OsPathMake(out, chars, nullptr, documents, s_title, nullptr);
}

u32 InGetSpecialFolder(u32 folder, u32 chars, wchar* out) { return HostShellGetFolder(folder, out, chars); }

// ---- rights ----

u32 InIsAdmin() { return HostProcessIsAdmin(); }

u32 InIsLuaEnabled() {
    static const wchar kKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ);
    if (!key) {
        LogPrintf(0, "Failed to open registry key (%u): %S", 2u, kKey);
        return 0;
    }
    u32 value = 0;
    u32 found = OsRegReadU32(key, u"EnableLUA", &value);
    OsRegCloseKey(key);
    if (!found) {
        LogPrintf(0, "Failed to read registry value(%u): %S", 2u, u"EnableLUA");
        return 0;
    }
    return value ? 1 : 0;
}

u32 InRequireAdmin() {
    if (InIsAdmin()) return 1;
    wchar self[OS_PATH_CHARS];
    OsGetExePath(self, OS_PATH_CHARS);
    // An elevated restart is requested only when LUA is on, the own path is known and this is not
    // a patch copy. Otherwise the user sees the error. Both ways return 0, so the caller must then
    // ask InGetElevatedRestart which one happened.
    if (InIsLuaEnabled() && self[0] && !OsPathIsPatchCopy(self)) {
        s_elevatedRestart = 1;
    } else {
        HostMessageBox(OsWindowLast(), InGetText(IN_TEXT_ADMIN_ERROR), InGetText(IN_TEXT_TITLE), SETTINGS_ICONERROR);
    }
    return 0;
}

u32 InGetElevatedRestart() { return s_elevatedRestart; }

u32 InVerifyGameAccess() { return 1; }
