// File-system path services.
#include "Exe/OsPath.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsWrap.h"
#include "Host/Path/HostPath.h"

namespace {

// Makes paths absolute, reads and sets the current directory, lists files by wildcard, and creates
// or removes chains of folders through the OsWrap calls. The calls that return a path length are
// judged alike: 0 is a failure, and a length at or above the buffer size means the result did not
// fit. On failure the output is emptied, so no cut path gets out, except that the temporary folder
// falls back to a fixed path. Folder creation and removal first make the path absolute in a local
// buffer and edit that, leaving the caller's string alone.
bool IsSep(wchar c) { return c == '\\' || c == '/'; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Module path, full paths

u32 OsGetModulePath(const void* module, wchar* out, u32 chars) {
    ED_ASSERT(out != nullptr, "OsPath", __LINE__);
    ED_ASSERT(chars != 0, "OsPath", __LINE__);
    wchar name[OS_PATH_CHARS];
    u32 n = OsGetModuleFileName(module, name, OS_PATH_CHARS);
    if (n == 0 || n >= OS_PATH_CHARS) {
        // A nonzero n means the name was cut, so a fixed code is logged; the last error is read
        // just for a real failure, n == 0.
        LogPrintf(2, "GetModuleName() failed %#x", n ? HOST_ERROR_INSUFFICIENT_BUFFER : HostGetLastError());
        out[0] = 0;
        return 0;
    }
    u32 len = OsGetFullPathName(name, chars, out, nullptr);
    // The terminator needs a place too: with chars at 260 the longest length accepted is 259.
    if (len == 0 || len >= chars) {
        LogPrintf(2, "GetFullPathName() failed %#x", len ? HOST_ERROR_INSUFFICIENT_BUFFER : HostGetLastError());
        out[0] = 0;
        return 0;
    }
    return len;
}

u32 OsGetExePath(wchar* out, u32 chars) { return OsGetModulePath(nullptr, out, chars); }

u32 OsGetFullPath(wchar* out, const wchar* path, u32 chars) {
    ED_ASSERT(out != nullptr, "OsPath", __LINE__);
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    ED_ASSERT(chars != 0, "OsPath", __LINE__);
    // Working from a copy lets out and path be the same buffer, since the source is then not
    // overwritten while it is being resolved.
    wchar copy[OS_PATH_CHARS];
    StrCopyW(copy, path, OS_PATH_CHARS);
    if (StrLenW(path) >= OS_PATH_CHARS) {  // cut: not the caller's path any more
        out[0] = 0;
        return 0;
    }
    u32 len = OsGetFullPathName(copy, chars, out, nullptr);
    if (len == 0 || len >= chars) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// The base is resolved to an absolute folder and a relative path joined to it as text, so
// the process's current directory never changes under other threads.
u32 OsGetFullPathFrom(wchar* out, const wchar* path, u32 chars, const wchar* base) {
    ED_ASSERT(out != nullptr, "OsPath", __LINE__);
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    ED_ASSERT(base != nullptr, "OsPath", __LINE__);
    ED_ASSERT(chars != 0, "OsPath", __LINE__);
    wchar copy[OS_PATH_CHARS];
    if (StrLenW(path) >= OS_PATH_CHARS) {
        out[0] = 0;
        return 0;
    }
    StrCopyW(copy, path, OS_PATH_CHARS);
    wchar dir[OS_PATH_CHARS];
    char posix[HOST_PATH_BYTES];
    struct stat st;
    // The base must exist as a folder this process may enter. stat follows links, so a link to a
    // folder passes as well.
    if (!OsGetFullPath(dir, base, OS_PATH_CHARS) || !HostPathToPosix(dir, posix, sizeof(posix)) ||
        stat(posix, &st) != 0 || !S_ISDIR(st.st_mode) || access(posix, X_OK) != 0) {
        out[0] = 0;
        return 0;
    }
    // The base has been checked by now, so a bad base fails the call even when the path is
    // absolute and would not use it.
    if (!OsPathIsRelative(copy)) return OsGetFullPath(out, copy, chars);
    // Two texts of at most OS_PATH_CHARS - 1 characters, one separator and the terminator come to
    // exactly 2 * OS_PATH_CHARS, so the join is not cut.
    wchar joined[2 * OS_PATH_CHARS];
    u32 n = StrLenW(dir);
    StrCopyW(joined, dir, 2 * OS_PATH_CHARS);
    // A root such as "C:\" already ends in a separator, while "C:\data" needs one before the
    // relative part.
    if (n && !IsSep(joined[n - 1])) joined[n++] = '\\';
    StrCopyW(joined + n, copy, 2 * OS_PATH_CHARS - n);
    u32 len = OsGetFullPathName(joined, chars, out, nullptr);
    if (len == 0 || len >= chars) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Current directory and special folders

void GetDir(wchar* out, u32 chars) {
    ED_ASSERT(out != nullptr && chars != 0, "OsPath", __LINE__);
    u32 len = OsGetCurrentDirectory(chars, out);
    if (len == 0 || len >= chars) {
        LogPrintf(2, "GetDir() failed %#x", len ? HOST_ERROR_INSUFFICIENT_BUFFER : HostGetLastError());
        out[0] = 0;
    }
}

u32 OsSetDir(const wchar* path) { return OsSetCurrentDirectory(path); }

u32 OsSetDirToExe() {
    wchar path[OS_PATH_CHARS];
    if (!OsGetExePath(path, OS_PATH_CHARS)) return 0;
    wchar dir[OS_PATH_CHARS];
    OsPathGetFolder(dir, path);
    // A path without a folder part counts as a failure, so the current directory is not set from
    // an empty text.
    if (!dir[0]) return 0;
    return OsSetDir(dir);
}

u32 OsGetTempDir(wchar* out, u32 chars) {
    ED_ASSERT(out != nullptr && chars != 0, "OsPath", __LINE__);
    u32 len = OsGetTempPath(chars, out);
    if (len == 0 || len >= chars) {
        StrCopyW(out, u"C:\\temp\\", chars);
        return 0;
    }
    return len;
}

u32 GetPersonalDir(wchar* out, u32 chars) {
    ED_ASSERT(out != nullptr && chars != 0, "OsPath", __LINE__);
    wchar dir[OS_PATH_CHARS];
    // Read into a full-size local buffer and copied once it is known to fit, so a short out ends
    // up empty and not holding part of a path.
    u32 len = OsGetPersonalFolder(OS_PATH_CHARS, dir);
    if (len == 0 || len >= chars) {
        LogPrintf(2, "GetPersonalDir() failed %#x", len ? HOST_ERROR_INSUFFICIENT_BUFFER : HostGetLastError());
        out[0] = 0;
        return 0;
    }
    StrCopyW(out, dir, chars);
    return len;
}

// ---------------------------------------------------------------------------------------
// File search

namespace {

// Sets exactly one of the file and folder bits, then adds the others: a hidden folder gives 2 | 4
// = 6.
u32 EntryKind(u32 attributes) {
    u32 kind = (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) ? PATH_FIND_DIRS : PATH_FIND_FILES;
    if (attributes & OS_FILE_ATTRIBUTE_HIDDEN) kind |= PATH_FIND_HIDDEN;
    if (attributes & OS_FILE_ATTRIBUTE_SYSTEM) kind |= PATH_FIND_SYSTEM;
    return kind;
}

// True for "." and "..", but not for names like ".cfg" or "...". Entering those two while
// recursing would search the same folder or its parent again.
bool IsDotEntry(const wchar* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Hidden and system entries only when their flags ask for them.
bool Allowed(u32 kind, u32 flags) {
    if ((kind & PATH_FIND_HIDDEN) && !(flags & PATH_FIND_HIDDEN)) return false;
    if ((kind & PATH_FIND_SYSTEM) && !(flags & PATH_FIND_SYSTEM)) return false;
    return true;
}

void LogFindFailure(const wchar* pattern) {
    u32 error = HostGetLastError();
    // Finding nothing is a normal outcome of a search and is not logged.
    if (error == HOST_ERROR_FILE_NOT_FOUND || error == HOST_ERROR_PATH_NOT_FOUND) return;
    LogPrintf(2, "PathFindFiles(%S) failed %#x", pattern, error);
    // Logging may have changed the last error, so it is put back for the caller.
    HostSetLastError(error);
}

}  // namespace

// Works in two passes: the entries of the pattern's own folder are matched first, then, when
// recursing, the same file part is searched for in each subfolder. Results are appended, so what
// the array already holds stays, and a folder's matches come before those of its subfolders.
void PathFindFiles(Array<PathFindEntry>* array, const wchar* pattern, u32 flags) {
    ED_ASSERT(array != nullptr && pattern != nullptr, "OsPath", __LINE__);
    if (array->growStep < 64) array->growStep = 64;
    if (StrLenW(pattern) >= OS_PATH_CHARS) {
        HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        LogFindFailure(pattern);
        return;
    }
    wchar folder[OS_PATH_CHARS];
    OsPathGetFolder(folder, pattern);
    // Valid because the folder text is an unchanged prefix of the pattern: for "C:\data\*.txt" the
    // folder "C:\data\" has 8 characters and the file part is "*.txt".
    const wchar* filePart = pattern + StrLenW(folder);
    if (StrStrW(filePart, u"**")) flags |= PATH_FIND_RECURSE;

    OsFindData data;
    OsFindHandle* h = OsFindFirstFile(pattern, &data);
    // No match at this level does not end the search, since subfolders may still hold some.
    if (!h) {
        LogFindFailure(pattern);
    } else {
        do {
            // In a do-while loop, continue jumps to the condition, so the next entry is still
            // fetched.
            if (IsDotEntry(data.fileName)) continue;
            u32 kind = EntryKind(data.attributes);
            // A folder (2) searched with flags 1 gives 0 and is skipped. With neither the file nor
            // the folder flag set, nothing is added.
            if (!(kind & flags & (PATH_FIND_FILES | PATH_FIND_DIRS))) continue;
            if (!Allowed(kind, flags)) continue;
            PathFindEntry entry;
            entry.kind = kind;
            entry.reserved = 0;
            entry.size = ((u64)data.sizeHigh << 32) | data.sizeLow;
            entry.lastWriteTime = data.lastWriteTime;
            OsPathMake(entry.path, OS_PATH_CHARS, nullptr, folder, data.fileName, nullptr);
            array->Add(entry);
        } while (OsFindNextFile(h, &data));
        OsFindClose(h);
    }

    if (!(flags & PATH_FIND_RECURSE)) return;
    wchar all[OS_PATH_CHARS];
    // Subfolders are listed with "*" because their names need not match the file part: "*.txt"
    // would miss a folder called "docs".
    OsPathMake(all, OS_PATH_CHARS, nullptr, folder, u"*", nullptr);
    h = OsFindFirstFile(all, &data);
    if (!h) {
        LogFindFailure(all);
        return;
    }
    do {
        if (!(data.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(data.fileName)) continue;
        // A hidden or system folder that was not asked for is not entered either, so matches
        // inside it stay unreported.
        if (!Allowed(EntryKind(data.attributes), flags)) continue;
        // A linked folder may lead back up the tree: it is listed but not entered.
        if (data.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) continue;
        wchar sub[OS_PATH_CHARS];
        wchar subFolder[OS_PATH_CHARS];
        OsPathMake(subFolder, OS_PATH_CHARS, nullptr, folder, data.fileName, nullptr);
        u32 len = OsPathMake(sub, OS_PATH_CHARS, nullptr, subFolder, filePart, nullptr);
        if (len + 1 >= OS_PATH_CHARS) continue;  // too long to be a path of the client
        // The find handle stays open across the nested call, so every level of depth holds a
        // handle and several path buffers on the stack.
        PathFindFiles(array, sub, flags);
    } while (OsFindNextFile(h, &data));
    OsFindClose(h);
}

// ---------------------------------------------------------------------------------------
// Directory creation and removal

namespace {

// Removes trailing separators, keeping a root ("\", "X:\", "\\server\share").
void StripTrailingSeps(wchar* path) {
    u32 n = StrLenW(path);
    // The length that must remain: 1 keeps "\" and 3 keeps "C:\", while "C:\a\" shrinks from 5 to
    // 4 characters.
    u32 keep = 1;
    if (n >= 3 && path[1] == ':') keep = 3;
    while (n > keep && IsSep(path[n - 1])) path[--n] = 0;
}

}  // namespace

u32 PathCreateDirectory(const wchar* path, u32 flags) {
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    wchar full[OS_PATH_CHARS];
    u32 error = 0;
    if (!OsGetFullPath(full, path, OS_PATH_CHARS)) {
        error = HostGetLastError();
        // The path can fail for its length with no last error set. A code of 0 would read as
        // success, so one is supplied.
        if (!error) error = HOST_ERROR_FILENAME_EXCED_RANGE;
        return (flags & PATH_CREATE_SYSTEM_CODE) ? error : 1;
    }
    if (flags & PATH_CREATE_FILE_PATH) {
        wchar dir[OS_PATH_CHARS];
        OsPathGetFolder(dir, full);
        StrCopyW(full, dir, OS_PATH_CHARS);
    }
    StripTrailingSeps(full);

    u32 ok = 1;
    if (flags & PATH_CREATE_ALL) {
        // Every folder along the path after its first component; only the last counts.
        wchar partial[OS_PATH_CHARS];
        // For "C:\a\b\c" the loop makes "C:\a" and then "C:\a\b".
        const wchar* p = OsPathNextComponent(full);
        while (*p) {
            const wchar* next = OsPathNextComponent(p);
            u32 len = (u32)(next - full);
            if (*next == 0) break;  // the last folder is created below
            memcpy(partial, full, len * sizeof(wchar));
            partial[len] = 0;
            // The result is ignored because the folder often exists already; a real obstacle shows
            // up when the last folder is created.
            OsCreateDirectory(partial, nullptr);
            p = next;
        }
    }
    ok = OsCreateDirectory(full, nullptr);
    if (ok) return 0;
    // Read at once, before the attribute query below can replace it.
    error = HostGetLastError();

    if (flags & PATH_CREATE_SYSTEM_CODE) {
        if (error == HOST_ERROR_ALREADY_EXISTS && !(flags & PATH_CREATE_EXISTS_FAILS)) {
            u32 attrs = OsGetFileAttributes(full);
            if (attrs != OS_INVALID_FILE_ATTRIBUTES && (attrs & OS_FILE_ATTRIBUTE_DIRECTORY)) return 0;
        }
        return error;
    }
    if (error == HOST_ERROR_ACCESS_DENIED) return 2;
    if (error != HOST_ERROR_ALREADY_EXISTS) return 1;
    // The error alone does not tell a folder from a file of that name, so the attributes decide
    // between 0 or 4 and 3.
    u32 attrs = OsGetFileAttributes(full);
    if (attrs == OS_INVALID_FILE_ATTRIBUTES) return 1;
    if (attrs & OS_FILE_ATTRIBUTE_DIRECTORY) return (flags & PATH_CREATE_EXISTS_FAILS) ? 4 : 0;
    return 3;
}

void OsRemoveDirectories(const wchar* path, u32 flags) {
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    wchar full[OS_PATH_CHARS];
    if (!OsGetFullPath(full, path, OS_PATH_CHARS)) return;
    if (flags & PATH_CREATE_FILE_PATH) {
        wchar dir[OS_PATH_CHARS];
        OsPathGetFolder(dir, full);
        StrCopyW(full, dir, OS_PATH_CHARS);
    }
    // Without this a folder path ending in a separator would stop after its first removal.
    StripTrailingSeps(full);
    for (;;) {
        u32 attrs = OsGetFileAttributes(full);
        // A missing path, a file or a linked folder ends the climb, leaving the link and its
        // parents in place.
        if (attrs == OS_INVALID_FILE_ATTRIBUTES || !(attrs & OS_FILE_ATTRIBUTE_DIRECTORY) ||
            (attrs & OS_FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        if (!OsRemoveDirectory(full) || !(flags & PATH_CREATE_ALL)) return;
        u32 before = StrLenW(full);
        const wchar* nameStart;
        OsPathGetSpan(full, &nameStart, nullptr);
        // Cuts the last name off: "C:\a\b" becomes "C:\a\", and stripping then gives "C:\a" for
        // the next round.
        full[nameStart - full] = 0;
        StripTrailingSeps(full);
        u32 after = StrLenW(full);
        // A path that no longer gets shorter is a root; without this test the loop could repeat on
        // it.
        if (after >= before || after == 0) return;
    }
}

u32 OsIsFile(const wchar* path) {
    u32 attrs = OsGetFileAttributes(path);
    // The invalid value is an error marker, so its bits must not be read as attributes.
    return attrs != OS_INVALID_FILE_ATTRIBUTES && !(attrs & OS_FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

u32 OsDeleteFileOk(const wchar* path) { return OsDeleteFile(path) ? 1 : 0; }
