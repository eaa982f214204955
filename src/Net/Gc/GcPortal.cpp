// The portal login library: kept in the data archive, written beside the program (or to a
// temporary file in the user's own temporary folder), loaded, its twelve entry points bound,
// and thin wrappers around them.
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeTime.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Exe/OsSysInfo.h"
#include "Exe/OsWrap.h"
#include "Host/Library/HostLibrary.h"
#include "Host/Path/HostPath.h"
#include "Net/Gc/GcInternal.h"

// Brings the portal library from the archive to disk, loads it and forwards calls to it through
// the function table in s_portal. GcPortalLoad reuses the file beside the program when its bytes
// match, otherwise rewrites it, and may fall back to a uniquely named copy in the temporary
// folder; it then binds the entry points and initializes the library. A non-null module is what
// marks the library as loaded, and the wrappers test it before each call. GcPortalUnload shuts the
// library down, clears the table and deletes a temporary copy.
enum : u32 {
    GC_PORTAL_FILE_ID = 376457,
    GC_PORTAL_PORT_PARAM = 51,
    GC_PORTAL_PORT_HOST = 6600,
};

namespace {

const wchar kGame[] = u"dm1";

// The library's entry points; every call is made on the game thread.
struct Exports {
    // The members must stay plain function pointers in the order of kExportNames: GcPortalLoad
    // fills this struct as an array of 12 slots, so a swapped pair would bind without an error and
    // call the wrong function.
    void (*initialize)(u32 port);
    void (*initializeWithParams)(u32 one, u32 zero, const void* address, u32 port, const wchar* game);
    void (*startCleanup)();
    void (*destroy)();
    void (*registerNotify)(GcPortalNotifyProc proc, uintptr_t user);
    void (*login)(const wchar* account, const wchar* password, const wchar* language);
    u32 (*loginSecondaryAuth)(void* a, void* b);
    const u8* (*getUserId)();
    void (*listGameAccounts)(const wchar* game);
    void (*requestGameToken)(const wchar* game, const wchar* account);
    void (*cancelLogin)(u32 value);
    u32 (*getGameAccountList)(void* out8);
};

const char* const kExportNames[12] = {
    "PortalInitialize",        "PortalInitializeWithParams", "PortalStartCleanup",     "PortalDestroy",
    "PortalRegisterNotify",    "PortalLogin",                "PortalLoginSecondaryAuth", "PortalGetUserId",
    "PortalListGameAccounts",  "PortalRequestGameToken",     "PortalCancelLogin",      "PortalGetGameAccountList",
};

struct Portal {
    HostLibrary* module;
    Exports calls;
    wchar path[OS_PATH_CHARS];
    // Non-zero when path names a temporary copy, which GcPortalUnload then deletes; the file
    // beside the program is kept for the next load.
    u32 temporary;
    wchar testFolder[OS_PATH_CHARS];
};
Portal s_portal;

// Writes the content; false with the file layer's error when the file cannot be created.
// The write has reached the file when this returns.
bool WriteFile(const wchar* path, const Array<u8>& content, u32* error) {
    HFile f = FileOpen(path, FILE_OPEN_WRITE, error);
    if (!f) return false;
    FileWrite(f, content.data, content.count);
    HandleClose(f);
    wchar full[OS_PATH_CHARS];
    // The file is about to be loaded as a library, so this polls until the file layer no longer
    // has it open.
    if (OsGetFullPath(full, path, OS_PATH_CHARS))
        while (ExeDiskFileIsOpen(full)) ExeSleep(1);
    return true;
}

// Clears copies that an earlier run left without reaching the delete in GcPortalUnload. The
// pattern takes in any DmA*.dll in the folder, not just names with four hex digits.
void DeleteTemporaries(const wchar* folder) {
    wchar pattern[OS_PATH_CHARS];
    StrPrintfW(pattern, OS_PATH_CHARS, u"%s\\%s*.dll", folder, u"DmA");
    Array<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    for (u32 i = 0; i < found.count; i++) OsDeleteFileOk(found.At(i)->path);
    found.FreeStorage();
}

}  // namespace

// Each name is created only when nothing is there, so nothing written goes through a link or
// into a file another put there first.
bool GcPortalWriteTemporary(const wchar* folder, const void* bytes, u32 count, wchar* out, u32* error) {
    u32 start = ExeTimeGetMs();
    // The step 0x9E37 is odd, so 0x10000 rounds visit each 16-bit value exactly once, in scattered
    // order. From a start of 0 the first names end in 9E37 and 3C6E (0x13C6E cut to 16 bits). An
    // even step would repeat some names and miss others.
    for (u32 n = 1; n <= 0x10000; n++) {
        u32 unique = (start + n * 0x9E37u) & 0xFFFF;
        StrPrintfW(out, OS_PATH_CHARS, u"%s\\DmA%04X.dll", folder, unique);
        OsFile* file = OsCreateFile(out, OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_NEW, 0, nullptr);
        if (!file) {
            *error = HostGetLastError();
            // Only a name already taken is worth another round; any other error, such as a missing
            // folder, would meet the next name as well.
            if (*error == HOST_ERROR_FILE_EXISTS || *error == HOST_ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        u32 done = 0;
        bool written = OsFileWrite(file, bytes, count, &done) && done == count;
        // The error is read before the close and the delete, which could replace it. A short write
        // also counts as a failure, so no partial library is left to be loaded.
        if (!written) *error = HostGetLastError();
        OsFileClose(file);
        if (written) return true;
        OsDeleteFileOk(out);
        return false;
    }
    *error = HOST_ERROR_FILE_EXISTS;
    return false;
}

void GcPortalTestSetFolder(const wchar* folder) {
    GcCopyText(s_portal.testFolder, folder ? folder : u"", OS_PATH_CHARS);
}

bool GcPortalIsLoaded() { return s_portal.module != nullptr; }

bool GcPortalLoad(const wchar* host, u32* rightsFlag) {
    *rightsFlag = 0;
    u32 major = 0, minor = 0;
    OsGetVersion(&major, &minor);
    // Refuses everything up to and including 5.0 (Windows 2000); 5.1 is the first version to pass.
    if (major <= 4 || (major == 5 && minor == 0)) {
        LogPrintf(2, "Portal not supported on this version of Windows (%u)", major);
        return false;
    }
    wchar temp[OS_PATH_CHARS];
    OsGetTempDir(temp, OS_PATH_CHARS);
    u32 tempLength = StrLenW(temp);
    // The patterns and paths built from this folder add their own backslash, so a trailing
    // separator is cut.
    if (tempLength && (temp[tempLength - 1] == u'\\' || temp[tempLength - 1] == u'/')) temp[tempLength - 1] = 0;
    DeleteTemporaries(temp);

    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(GC_PORTAL_FILE_ID, name);
    Array<u8> content;
    if (!GcReadFile(name, &content)) return false;

    wchar folder[OS_PATH_CHARS];
    if (s_portal.testFolder[0]) {
        GcCopyText(folder, s_portal.testFolder, OS_PATH_CHARS);
    } else {
        wchar exe[OS_PATH_CHARS];
        OsGetExePath(exe, OS_PATH_CHARS);
        wchar drive[OS_PATH_PART_CHARS], dir[OS_PATH_PART_CHARS];
        OsPathSplit(exe, drive, dir, nullptr, nullptr);
        OsPathMake(folder, OS_PATH_CHARS, drive, dir, nullptr, nullptr);
        u32 n = StrLenW(folder);
        if (n && folder[n - 1] == u'\\') folder[n - 1] = 0;
    }
    StrPrintfW(s_portal.path, OS_PATH_CHARS, u"%s\\DmLoginClient.dll", folder);
    s_portal.temporary = 0;

    Array<u8> existing;
    // An identical file is not written again, so the load also works where the program's folder is
    // read-only. The count test keeps memcmp away from the data of empty arrays.
    bool same = GcReadFile(s_portal.path, &existing) && existing.count == content.count &&
                (content.count == 0 || memcmp(existing.data, content.data, content.count) == 0);
    existing.FreeStorage();
    if (!same) {
        u32 error = 0;
        if (!WriteFile(s_portal.path, content, &error)) {
            // Denied access while InRequireAdmin is false ends the load with rightsFlag set, which
            // tells the caller this failure from the others. In all other cases the temporary
            // folder is tried, and s_portal.path is overwritten with the copy's name.
            if (error == EXE_ERR_ACCESS && !InRequireAdmin()) {
                *rightsFlag = 1;
                content.FreeStorage();
                return false;
            }
            // The temporary copy keeps the owner-only access it is created with.
            if (!GcPortalWriteTemporary(temp, content.data, content.count, s_portal.path, &error)) {
                LogPrintfW(2, u"Portal: the library cannot be written to %s [%u]", temp, error);
                content.FreeStorage();
                return false;
            }
            s_portal.temporary = 1;
        }
    }
    content.FreeStorage();

    s_portal.module = HostLibraryLoad(s_portal.path);
    if (!s_portal.module) {
        LogPrintfW(2, u"Failed to load Portal .dll '%s' err=%u", s_portal.path, HostGetLastError());
        LogPrintf(2, "%s", HostLibraryErrorText());
        return false;
    }
    void** slots = (void**)&s_portal.calls;
    for (u32 k = 0; k < 12; k++) {
        slots[k] = HostLibrarySymbol(s_portal.module, kExportNames[k]);
        // One missing entry point undoes the whole load, so the wrappers can rely on a full table
        // whenever module is set.
        if (!slots[k]) {
            LogPrintf(2, "Portal function %s not found in DLL", kExportNames[k]);
            HostLibraryFree(s_portal.module);
            s_portal.module = nullptr;
            memset(&s_portal.calls, 0, sizeof s_portal.calls);
            return false;
        }
    }
    u32 port = ParamGetNumber(GC_PORTAL_PORT_PARAM);
    if (host && host[0]) {
        LogPrintfW(1, u"Using Portal DLL %s with %u, %u, %s", s_portal.path, 1u, 0u, host);
        // A port given as parameter wins in both branches. Without one, a named host gets 6600 and
        // the library's own choice of host gets GC_PORT_DEFAULT.
        if (!port) port = GC_PORTAL_PORT_HOST;
        ExeAddress address;
        ExeAddrParse(&address, host, port);
        s_portal.calls.initializeWithParams(1, 0, &address, port, kGame);
    } else {
        s_portal.calls.initialize(port ? port : GC_PORT_DEFAULT);
    }
    return true;
}

void GcPortalCleanup() {
    if (s_portal.module) s_portal.calls.startCleanup();
}

void GcPortalUnload() {
    if (!s_portal.module) return;
    // The library's own shutdown has to run while its code is still mapped, and the temporary file
    // is deleted after the free because Windows does not delete a loaded DLL.
    s_portal.calls.destroy();
    if (!HostLibraryFree(s_portal.module)) {
        u32 error = HostGetLastError();
        LogPrintfW(2, u"Failed to unload Portal .dll '%s' err=%u", s_portal.path, error);
    }
    s_portal.module = nullptr;
    memset(&s_portal.calls, 0, sizeof s_portal.calls);
    if (s_portal.temporary) OsDeleteFileOk(s_portal.path);
    s_portal.temporary = 0;
}

void GcPortalRegisterNotify(GcPortalNotifyProc proc) {
    if (s_portal.module) s_portal.calls.registerNotify(proc, 0);
}

void GcPortalLogin(const wchar* account, const wchar* password, const wchar* languageTag) {
    if (s_portal.module) s_portal.calls.login(account, password, languageTag);
}

const u8* GcPortalGetUserId() { return s_portal.module ? s_portal.calls.getUserId() : nullptr; }

void GcPortalListGameAccounts() {
    if (s_portal.module) s_portal.calls.listGameAccounts(kGame);
}

void GcPortalRequestGameToken(const wchar* gameAccount) {
    if (s_portal.module) s_portal.calls.requestGameToken(kGame, gameAccount);
}

void GcPortalCancelLogin() {
    if (s_portal.module) s_portal.calls.cancelLogin(1);
}

u32 GcPortalSecondaryAuth(void* a, void* b) {
    return s_portal.module ? s_portal.calls.loginSecondaryAuth(a, b) : (u32)GC_RESULT_PORTAL_NOT_READY;
}

u32 GcPortalGetAccountList(void* out8) {
    if (!s_portal.module) return (u32)GC_RESULT_PORTAL_NOT_READY;
    // The library writes to a zeroed local, and all 8 bytes are copied out whatever the result
    // says. When the library is not loaded, out8 stays untouched.
    u8 local[8] = {0};
    u32 result = s_portal.calls.getGameAccountList(local);
    memcpy(out8, local, 8);
    return result;
}
