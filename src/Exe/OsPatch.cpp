// Patch launch: the patch copy, its start and the start-up step that finishes a patch.
#include "Exe/OsPatch.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/OsPath.h"
#include "Exe/OsWrap.h"
#include "Host/Mutex/HostMutex.h"
#include "Host/Path/HostPath.h"
#include "Host/Process/HostProcess.h"

enum : u32 {
    PATCH_CHUNK = 65536,
    PATCH_BACKUPS = 100,  // ".000" to ".099" when a file is moved aside
    PATCH_COPIES = 1000,  // ".000" to ".999" for the patch copy
    PATCH_RETRY_MS = 50,
    PATCH_FINISH_WAIT_MS = 2000,
};

namespace {

HostMutex* s_patchMutex;

}  // namespace

u32 OsPatchLock() {
    // The lock is a file under the data root: a root this user cannot write has none.
    HostMutex* m = HostMutexOpen("QF-Mutex-OsPatch");
    if (!m) {
        char root[HOST_PATH_BYTES];
        if (!HostDataRoot(root, sizeof root)) root[0] = 0;
        LogPrintf(2, "OsPatch: the patch lock cannot be made in %s/Locks [%u]", root, HostGetLastError());
        return 0;
    }
    HostMutexTake(m, HOST_MUTEX_INFINITE);
    s_patchMutex = m;
    return 1;
}

void OsPatchUnlock() {
    ED_ASSERT(s_patchMutex, "OsPatch", __LINE__);
    HostMutexClose(s_patchMutex);
    s_patchMutex = nullptr;
}

u32 OsPathReplaceExtension(wchar* out, u32 chars, const wchar* path, const wchar* extension) {
    const wchar* ext = OsPathFindExtension(path);
    u32 stem = (u32)(ext - path), extra = StrLenW(extension);
    if (stem + extra + 1 > chars) {
        if (chars) out[0] = 0;
        return 0;
    }
    for (u32 i = 0; i < stem; i++) out[i] = path[i];
    StrCopyW(out + stem, extension, extra + 1);
    return 1;
}

u32 OsPathIsPatchCopy(const wchar* path) {
    const wchar* ext = OsPathFindExtension(path);
    if (StrCmpIW(ext, u".tmp") == 0) return 1;
    return ext[0] == '.' && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9' && ext[3] >= '0' &&
                   ext[3] <= '9' && !ext[4]
               ? 1
               : 0;
}

namespace {

void NumberedName(wchar* out, const wchar* path, u32 n) {
    wchar ext[8];
    StrPrintfW(ext, 8, u".%03u", n);
    OsPathReplaceExtension(out, OS_PATH_CHARS, path, ext);
}

}  // namespace

OsFile* OsPatchOpen(const wchar* path, u32 write, u32 waitMs) {
    u32 access = write ? OS_GENERIC_WRITE : OS_GENERIC_READ;
    u32 share = write ? 0u : (u32)OS_FILE_SHARE_READ;
    u32 disposition = write ? OS_OPEN_ALWAYS : OS_OPEN_EXISTING;
    OsFile* file = OsCreateFile(path, access, share, nullptr, disposition, 0, nullptr);
    if (file) return file;
    // A file in the way of a write is moved to the first numbered name it can take. A read
    // moves nothing: the numbered names may hold the backups of a patch in progress.
    if (write && OsIsFile(path)) {
        for (u32 n = 0; n < PATCH_BACKUPS; n++) {
            wchar backup[OS_PATH_CHARS];
            NumberedName(backup, path, n);
            OsDeleteFile(backup);
            if (OsMoveFile(path, backup)) break;
        }
    }
    for (;;) {
        file = OsCreateFile(path, access, share, nullptr, disposition, 0, nullptr);
        if (file) return file;
        if (HostGetLastError() != HOST_ERROR_SHARING_VIOLATION || waitMs == 0) return nullptr;
        u32 pause = waitMs < PATCH_RETRY_MS ? waitMs : PATCH_RETRY_MS;
        ExeSleep(pause);
        waitMs -= pause;
    }
}

u32 OsPatch(const wchar* path, const void* data, u32 bytes, u32 waitMs) {
    u32 attributes = OsGetFileAttributes(path);
    if (attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_READONLY))
        OsSetFileAttributes(path, attributes & ~(u32)OS_FILE_ATTRIBUTE_READONLY);
    OsFile* file = OsPatchOpen(path, 1, waitMs);
    if (!file) return 0;
    u32 ok = 1;
    for (u32 at = 0; at < bytes && ok;) {
        u32 chunk = bytes - at < PATCH_CHUNK ? bytes - at : PATCH_CHUNK;
        u32 done = 0;
        OsFileWrite(file, (const u8*)data + at, chunk, &done);
        if (done != chunk) {
            LogPrintf(2, "OsPatch: write failed [%u]", HostGetLastError());
            ok = 0;
        }
        at += done;
    }
    if (ok && !OsFileSetEnd(file)) ok = 0;
    if (!OsFileClose(file)) LogPrintf(2, "OsPatch: close failed [%u]", HostGetLastError());
    // The program is the user's to replace and everyone's to run, never anyone's to change.
    if (ok) OsSetInstalledAccess(path, 1);
    return ok;
}

u32 OsReadWholeFile(const wchar* path, Array<u8>* out) {
    OsFile* file = OsPatchOpen(path, 0, 0);
    if (!file) return 0;
    u32 high = 0;
    u32 size = OsFileGetSize(file, &high);
    u32 ok = 0;
    if (!high && size != 0xFFFFFFFFu) {
        out->Reserve(size, size);
        u32 done = 0;
        ok = OsFileRead(file, out->data, size, &done) && done == size;
    }
    OsFileClose(file);
    return ok;
}

u32 OsRunPatch(const wchar* path, u32 image) {
    // The program's own arguments, each written so that the new process splits them back to
    // exactly what this one was given (blanks, quotes and backslashes included).
    wchar* arguments = HostProcessOwnArguments();
    u32 chars = StrLenW(path) + StrLenW(arguments) + 16;
    wchar* line = (wchar*)MemAlloc(chars * sizeof(wchar), 0, "OsPatch", __LINE__);
    StrPrintfW(line, chars, u"\"%s\"%s%s", path, arguments, image ? u" -image" : u"");
    MemFree(arguments);
    u32 ok = HostProcessStart(line, nullptr, 0, nullptr);
    if (!ok) {
        u32 bytes = 3 * chars;
        char* text = (char*)MemAlloc(bytes, 0, "OsPatch", __LINE__);
        OsStrToAnsi(text, line, bytes);
        u32 first = HostGetLastError();
        LogPrintf(2, "CreateProcess(%s) failed [%u]", text, first);
        // Once more with the command line as 8-bit text, as the older call takes it.
        wchar* narrowed = (wchar*)MemAlloc(bytes * sizeof(wchar), 0, "OsPatch", __LINE__);
        OsStrToWide(narrowed, text, bytes);
        ok = HostProcessStart(narrowed, nullptr, 0, nullptr);
        if (!ok) LogPrintf(2, "WinExec(%s) failed [%u, %u]", text, first, HostGetLastError());
        MemFree(narrowed);
        MemFree(text);
    }
    MemFree(line);
    return ok;
}

u32 OsLaunchPatch(const void* data, u32 bytes, const wchar* target, u32 image) {
    if (!OsPatchLock()) return 0;
    wchar path[OS_PATH_CHARS];
    if (target && OsIsFile(target))
        StrCopyW(path, target, OS_PATH_CHARS);
    else
        OsGetExePath(path, OS_PATH_CHARS);
    wchar written[OS_PATH_CHARS];
    StrCopyW(written, path, OS_PATH_CHARS);
    if (bytes) {
        u32 done = 0;
        for (u32 n = 0; !done; n++) {
            if (n == 0)
                OsPathReplaceExtension(written, OS_PATH_CHARS, path, u".tmp");
            else
                NumberedName(written, path, n - 1);
            if (OsPatch(written, data, bytes, 0)) {
                done = 1;
            } else if (!OsIsFile(written) || n == PATCH_COPIES) {
                ExeAssertFormat("Unable to write patch file '%S'", written);
            }
        }
    }
    if (!OsRunPatch(written, image)) {
        // The program came from a server: one that cannot be started fails the launch, and
        // this program runs on.
        char shown[OS_PATH_CHARS];
        OsPathShowA(shown, written, sizeof shown);
        LogPrintf(2, "OsPatch: the program %s cannot be started [%u]", shown, HostGetLastError());
        OsPatchUnlock();
        return 0;
    }
    // The lock stays taken: it goes with this process, to the program just started.
    return 1;
}

u32 OsPatchFinish() {
    if (!OsPatchLock()) {
        char root[HOST_PATH_BYTES];
        if (!HostDataRoot(root, sizeof root)) root[0] = 0;
        ExeSetExitFailure(EXE_EXIT_INSTALL, "the patch lock cannot be made: %s/Locks cannot be written", root);
        return 0;
    }
    wchar self[OS_PATH_CHARS];
    OsGetExePath(self, OS_PATH_CHARS);
    if (OsPathIsPatchCopy(self)) {
        // A patch copy: put this program in place of the one it replaces and start that.
        wchar program[OS_PATH_CHARS];
        OsPathReplaceExtension(program, OS_PATH_CHARS, self, u"");
        Array<u8> own;
        u32 started = OsReadWholeFile(self, &own) && OsPatch(program, own.data, own.count, PATCH_FINISH_WAIT_MS) &&
                      OsRunPatch(program, 0);
        own.FreeStorage();
        if (started) return 0;  // the lock goes with this process
    } else {
        // No patch is pending: the copy goes (one that cannot go is left empty).
        wchar copy[OS_PATH_CHARS];
        OsPathReplaceExtension(copy, OS_PATH_CHARS, self, u".tmp");
        if (OsIsFile(copy) && !OsDeleteFile(copy)) OsPatch(copy, nullptr, 0, 0);
        for (u32 n = 0; n < PATCH_BACKUPS; n++) {
            NumberedName(copy, self, n);
            if (!OsDeleteFile(copy)) break;
        }
    }
    OsPatchUnlock();
    return 1;
}
