// The system-call wrappers on the POSIX host.
#include "Exe/OsWrap.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"
#include "Host/Window/HostWindow.h"

// ---------------------------------------------------------------------------------------
// Helpers

namespace {

u32 WLen(const wchar* s) {
    u32 n = 0;
    while (s[n]) n++;
    return n;
}

bool WrapIsSep(wchar c) { return c == '\\' || c == '/'; }

// Copies a client path result with the system's size rules: the length when it fits,
// else the size needed with the terminator.
u32 ReturnPath(const wchar* text, u32 len, u32 chars, wchar* out) {
    // The two results can be told apart because a copied path returns less than chars and a
    // refused one at least len + 1. "C:\a" (4 characters) returns 4 with chars 5, but 5 with chars
    // 4, and then out is left untouched. A null out works as a query for the size.
    if (len + 1 > chars || !out) {
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return len + 1;
    }
    memcpy(out, text, (len + 1) * sizeof(wchar));
    return len;
}

// Converts a client path for a POSIX call; sets the last error when it cannot.
bool ToPosix(const wchar* path, char* out) {
    if (!path) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!HostPathToPosix(path, out, HOST_PATH_BYTES)) {
        HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // An empty result is refused here, so the callers never hand an empty path to a POSIX call.
    if (!out[0]) {
        HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Module names, full paths and folders

u32 OsGetModuleFileName(const void* module, wchar* out, u32 chars) {
    if (!out || chars == 0) {
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char path[HOST_PATH_BYTES];
    if (!module) {
        // The program as the client sees it: in the data root unless it lies there already.
        if (!HostProgramPath(path, sizeof path)) {
            HostSetLastErrorFromErrno(nullptr);
            out[0] = 0;
            return 0;
        }
    } else {
        // dladdr accepts any address inside a loaded module, so the address of one of its
        // functions is enough.
        Dl_info info;
        if (!dladdr(module, &info) || !info.dli_fname) {
            HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
            out[0] = 0;
            return 0;
        }
        // An absolute name is kept as the loader reports it, with links unresolved. A relative one
        // is made absolute by realpath, and when that fails the reported name is copied after all.
        if (info.dli_fname[0] == '/' || !realpath(info.dli_fname, path)) {
            snprintf(path, sizeof(path), "%s", info.dli_fname);
        }
    }
    wchar wide[HOST_PATH_BYTES];
    u32 len = HostPathFromPosix(path, wide, HOST_PATH_BYTES);
    if (!len) {
        HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        out[0] = 0;
        return 0;
    }
    // A cut name returns chars, which a fitting one never does, since that returns at most chars -
    // 1. "C:\abc" with chars 4 leaves "C:\" and returns 4. The entry check keeps chars at 1 or
    // more, so chars - 1 cannot wrap.
    if (len + 1 > chars) {
        memcpy(out, wide, (chars - 1) * sizeof(wchar));
        out[chars - 1] = 0;
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return chars;
    }
    memcpy(out, wide, (len + 1) * sizeof(wchar));
    return len;
}

namespace {

// Length of the root of an absolute client path: "\\server\share\" (UNC), "X:\" (drive), "\"
// (the POSIX root); 0 for a relative path. A drive without a separator ("X:rel") is taken
// as "X:\".
u32 RootLength(const wchar* p, bool* addSep) {
    *addSep = false;
    // For "\\srv\share\x" the result is 12, the separator after the share included. "\\srv\share"
    // returns 11 and asks for that separator through addSep, while a lone "\\srv" returns 5 and
    // asks for none.
    if (WrapIsSep(p[0]) && WrapIsSep(p[1])) {
        u32 i = 2;
        while (p[i] && !WrapIsSep(p[i])) i++;  // server
        if (!p[i]) return i;
        i++;
        while (p[i] && !WrapIsSep(p[i])) i++;  // share
        if (!p[i]) {
            *addSep = true;
            return i;
        }
        return i + 1;
    }
    if (p[0] && !WrapIsSep(p[0]) && p[1] == ':') {  // "\:" is the root and a name ":"
        if (WrapIsSep(p[2])) return 3;
        *addSep = true;
        return 2;
    }
    if (WrapIsSep(p[0])) return 1;
    return 0;
}

}  // namespace

// Works on the text alone: nothing is looked up on disk except the current directory, so the path
// need not exist and ".." does not follow links. The path is first made absolute in work, then
// rebuilt component by component in res, and copied to out only when it fits.
u32 OsGetFullPathName(const wchar* path, u32 chars, wchar* out, wchar** filePart) {
    if (filePart) *filePart = nullptr;
    if (!path || !path[0]) {
        HostSetLastError(HOST_ERROR_INVALID_NAME);
        return 0;
    }
    // Work text: the current directory joined with a relative path.
    enum { WORK = 2048 };
    wchar work[WORK];
    u32 n = 0;
    bool addSep;
    // Only zero or not matters in this call; addSep is set again when the root of the joined text
    // is measured.
    if (RootLength(path, &addSep) == 0) {
        char cwd[HOST_PATH_BYTES];
        if (!getcwd(cwd, sizeof(cwd))) {
            HostSetLastErrorFromErrno(nullptr);
            return 0;
        }
        n = HostPathFromPosix(cwd, work, WORK / 2);
        if (!n) {
            HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        if (!WrapIsSep(work[n - 1])) work[n++] = '\\';
    }
    u32 plen = WLen(path);
    // The two spare units also keep res within bounds. A bare drive gains a separator and the last
    // component is followed by one while building, so "X:rel" (5 units) grows to "X:\rel\" (7)
    // before the end is trimmed.
    if (n + plen + 2 > WORK) {
        HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    memcpy(work + n, path, (plen + 1) * sizeof(wchar));
    n += plen;

    // Result: the root, then the components with "." dropped and ".." going up.
    wchar res[WORK];
    u32 root = RootLength(work, &addSep);
    u32 r = 0;
    for (u32 i = 0; i < root; i++) res[r++] = WrapIsSep(work[i]) ? u'\\' : work[i];
    if (addSep) res[r++] = '\\';
    // Going up with ".." stops here, so "C:\..\.." stays "C:\".
    u32 rootEnd = r;
    // Every kept component is followed by '\' while building.
    u32 i = root;
    // Runs of separators collapse because empty components are skipped. "C:\a\.\b\..\c" builds
    // "C:\a\", ignores ".", grows to "C:\a\b\", falls back to "C:\a\" and ends as "C:\a\c\", whose
    // last separator is then trimmed.
    while (i < n) {
        while (i < n && WrapIsSep(work[i])) i++;
        if (i >= n) break;
        u32 start = i;
        while (i < n && !WrapIsSep(work[i])) i++;
        u32 len = i - start;
        if (len == 1 && work[start] == '.') continue;
        if (len == 2 && work[start] == '.' && work[start + 1] == '.') {
            // Up one level: drop the last component (never past the root).
            if (r > rootEnd) {
                // The component's own trailing separator has to go first, or the scan would stop
                // on it at once and remove nothing. With "C:\a\b\" r goes from 7 to 6, then back
                // to 5, just after "C:\a\".
                r--;
                while (r > rootEnd && res[r - 1] != '\\') r--;
            }
            continue;
        }
        memcpy(res + r, work + start, len * sizeof(wchar));
        r += len;
        res[r++] = '\\';
    }
    // A trailing separator stays only when the path ends with one.
    if (r > rootEnd && !WrapIsSep(work[n - 1])) r--;
    res[r] = 0;
    u32 result = ReturnPath(res, r, chars, out);
    // The result equals r only when the path was copied; a refused one returns r + 1 and out may
    // hold nothing usable. The scan then finds the start of the last component. It is null when
    // the path ends with a separator, and also when the start lies inside the root, as with
    // "\\srv", where k is 2 and rootEnd 5.
    if (result == r && filePart) {
        u32 k = r;
        while (k > 0 && out[k - 1] != '\\') k--;
        *filePart = (k < r && k >= rootEnd) ? out + k : nullptr;
    }
    return result;
}

u32 OsGetTempPath(u32 chars, wchar* out) {
    // The user's own temporary folder, as the system gives every user one: the system's
    // shared folder would let another user put a file or a link first at a name the client
    // means to create and then read, or load.
    wchar wide[HOST_PATH_BYTES];
    // One unit of the buffer is held back for the separator that may be appended below.
    u32 n = HostDataFolderW("Temp", wide, HOST_PATH_BYTES - 1);
    if (!n) {
        if (!HostGetLastError()) HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (wide[n - 1] != '\\') {
        wide[n++] = '\\';
        wide[n] = 0;
    }
    return ReturnPath(wide, n, chars, out);
}

u32 OsGetPersonalFolder(u32 chars, wchar* out) {
    ED_ASSERT(chars >= 260, "OsWrap", __LINE__);
    ED_ASSERT(out != nullptr, "OsWrap", __LINE__);
    u32 n = HostDataFolderW("Documents", out, chars);
    if (!n) {
        if (!HostGetLastError()) HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        out[0] = 0;
        return 0;
    }
    return n;
}

u32 OsGetCurrentDirectory(u32 chars, wchar* out) {
    char cwd[HOST_PATH_BYTES];
    if (!getcwd(cwd, sizeof(cwd))) {
        HostSetLastErrorFromErrno(nullptr);
        return 0;
    }
    wchar wide[HOST_PATH_BYTES];
    u32 n = HostPathFromPosix(cwd, wide, HOST_PATH_BYTES);
    if (!n) {
        HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return ReturnPath(wide, n, chars, out);
}

u32 OsSetCurrentDirectory(const wchar* path) {
    ED_ASSERT(path != nullptr, "OsWrap", __LINE__);
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return 0;
    if (chdir(p) != 0) {
        HostSetLastErrorFromErrno(p);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// File search

struct OsFindHandle {
    // The read position of this stream is the whole progress of the search, so a handle only moves
    // forward. OsFindClose closes it and frees the record.
    DIR* dir;
    char folder[HOST_PATH_BYTES];  // POSIX folder with a trailing '/'
    wchar pattern[260];            // file part of the pattern
};

namespace {

// Only A-Z are folded, so accented letters must match exactly in case.
wchar FoldCase(wchar c) { return (c >= 'A' && c <= 'Z') ? (wchar)(c + 32) : c; }

// '*' any run, '?' one character; case-insensitive (A-Z).
bool WildMatch(const wchar* pattern, const wchar* name) {
    // Matches without recursion by remembering only the last '*': starP is the pattern after it,
    // starN the place in the name where its run currently ends. Earlier stars need no second try,
    // because they already took the shortest run that worked. For "*ab" and "aab", 'b' fails
    // against the second 'a', the star takes one character, and "ab" then matches the rest.
    const wchar* starP = nullptr;
    const wchar* starN = nullptr;
    while (*name) {
        // The star is tested before the literal comparison, so a real '*' in a name cannot use up
        // the wildcard as an ordinary character.
        if (*pattern == '*') {
            while (*pattern == '*') pattern++;
            starP = pattern;
            starN = name;
            continue;
        }
        if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
            pattern++;
            name++;
            continue;
        }
        // A mismatch is final without an earlier star; otherwise that star takes one more
        // character and the rest of the pattern starts over.
        if (!starP) return false;
        pattern = starP;
        name = ++starN;
    }
    while (*pattern == '*') pattern++;
    // The name is used up, so what is left of the pattern may only be stars, which match nothing.
    return *pattern == 0;
}

bool NameMatches(const wchar* pattern, const wchar* name) {
    if (WildMatch(pattern, name)) return true;
    // A pattern ending in ".*" also matches a name without an extension.
    u32 n = WLen(pattern);
    // "*.*" is retried as "*" and so finds "readme"; "a*.*" is retried as "a*". Names with a dot
    // get no second try, as the plain match has already judged them.
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
        wchar cut[260];
        if (n - 2 >= 260) return false;
        memcpy(cut, pattern, (n - 2) * sizeof(wchar));
        cut[n - 2] = 0;
        bool hasDot = false;
        for (const wchar* p = name; *p; p++) hasDot |= *p == '.';
        if (!hasDot) return WildMatch(cut, name);
    }
    return false;
}

u64 FileTimeFromTimespec(const struct timespec& ts) {
    // FILETIME counts from 1601 and POSIX from 1970, 11644473600 seconds later. The sum is formed
    // as a signed value before scaling, so times before 1970 (negative tv_sec) also convert.
    // Second 0 becomes 116444736000000000.
    return (u64)((i64)ts.tv_sec + 11644473600LL) * 10000000ull + (u64)ts.tv_nsec / 100;
}

// Attributes of a POSIX path; name (may be null) decides the hidden flag.
bool AttributesOf(const char* path, const char* name, u32* attrs, struct stat* out) {
    struct stat lst;
    // lstat sees a link itself, which is the only way to set the reparse flag. The other flags
    // then come from the target, so a link to a folder gives 0x410.
    if (lstat(path, &lst) != 0) return false;
    struct stat st = lst;
    u32 a = 0;
    if (S_ISLNK(lst.st_mode)) {
        a |= OS_FILE_ATTRIBUTE_REPARSE_POINT;
        // A link whose target cannot be reached still counts as an entry, described by its own
        // data.
        if (stat(path, &st) != 0) st = lst;
    }
    if (S_ISDIR(st.st_mode)) a |= OS_FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) a |= OS_FILE_ATTRIBUTE_SYSTEM;
    // Read-only means that the owner's write bit is missing, the same bit OsSetFileAttributes
    // changes. It does not tell whether this process may write.
    if (!(st.st_mode & S_IWUSR)) a |= OS_FILE_ATTRIBUTE_READONLY;
    if (name && name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        a |= OS_FILE_ATTRIBUTE_HIDDEN;
    // The archive flag stands in only when no other flag applies: a plain file with mode 0644
    // gives 0x20, one with 0444 gives 0x1 alone.
    if (!a) a = OS_FILE_ATTRIBUTE_ARCHIVE;
    *attrs = a;
    if (out) *out = st;
    return true;
}

// Fills data with the next matching entry; false at the end.
bool FindNext(OsFindHandle* h, OsFindData* data) {
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(h->dir);
        if (!e) return false;
        wchar name[260];
        if (!HostPathFromPosix(e->d_name, name, 260)) continue;  // too long for the client
        if (!NameMatches(h->pattern, name)) continue;
        char full[HOST_PATH_BYTES];
        if ((size_t)snprintf(full, sizeof(full), "%s%s", h->folder, e->d_name) >= sizeof(full))
            continue;
        u32 attrs;
        struct stat st;
        if (!AttributesOf(full, e->d_name, &attrs, &st)) continue;  // vanished meanwhile
        // Clearing the record leaves the alternate name empty and the reserved fields zero.
        memset(data, 0, sizeof(*data));
        data->attributes = attrs;
        // st_ctim is the time of the last status change, so a chmod moves this value too.
        data->creationTime = FileTimeFromTimespec(st.st_ctim);
        data->lastAccessTime = FileTimeFromTimespec(st.st_atim);
        data->lastWriteTime = FileTimeFromTimespec(st.st_mtim);
        u64 size = S_ISDIR(st.st_mode) ? 0 : (u64)st.st_size;
        data->sizeHigh = (u32)(size >> 32);
        data->sizeLow = (u32)size;
        memcpy(data->fileName, name, sizeof(name));
        return true;
    }
}

}  // namespace

OsFindHandle* OsFindFirstFile(const wchar* pattern, OsFindData* data) {
    char p[HOST_PATH_BYTES];
    if (!data || !ToPosix(pattern, p)) return nullptr;
    OsFindHandle* h = (OsFindHandle*)MemAlloc(sizeof(OsFindHandle), MEM_FLAG_ZERO, "OsWrap", __LINE__);
    // Only the part after the last slash is matched as a pattern; the folder before it goes to
    // opendir literally. "/a/b*.txt" splits into "/a/" and "b*.txt".
    char* slash = strrchr(p, '/');
    const char* file = slash ? slash + 1 : p;
    if (slash) {
        size_t len = (size_t)(slash - p) + 1;
        memcpy(h->folder, p, len);
        h->folder[len] = 0;
    } else {
        strcpy(h->folder, "./");
    }
    if (!file[0] || !HostPathFromPosix(file, h->pattern, 260)) {
        MemFree(h);
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    h->dir = opendir(h->folder);
    if (!h->dir) {
        // The code is worked out before MemFree, which could change errno. A missing folder is
        // reported as a missing path, to keep it apart from a search without matches.
        u32 e = errno == ENOENT ? HOST_ERROR_PATH_NOT_FOUND : HostErrorFromErrno(errno, h->folder);
        MemFree(h);
        HostSetLastError(e);
        return nullptr;
    }
    // The first match is fetched here, so a returned handle always comes with a filled record, and
    // an empty search leaves nothing to close.
    if (!FindNext(h, data)) {
        closedir(h->dir);
        MemFree(h);
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return h;
}

u32 OsFindNextFile(OsFindHandle* handle, OsFindData* data) {
    if (!handle || !data) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!FindNext(handle, data)) {
        HostSetLastError(HOST_ERROR_NO_MORE_FILES);
        return 0;
    }
    return 1;
}

void OsFindClose(OsFindHandle* handle) {
    if (!handle) return;
    closedir(handle->dir);
    MemFree(handle);
}

// ---------------------------------------------------------------------------------------
// Folders and files

u32 OsCreateDirectory(const wchar* path, const void* security) {
    (void)security;
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return 0;
    // Under the data root the user's alone, elsewhere everyone's to read (HostMakeDir).
    if (!HostMakeDir(p)) {
        // A missing parent is a missing path, never a missing file.
        if (errno == ENOENT)
            HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        else
            HostSetLastErrorFromErrno(p);
        return 0;
    }
    return 1;
}

u32 OsRemoveDirectory(const wchar* path) {
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return 0;
    if (rmdir(p) != 0) {
        // POSIX lets rmdir report a folder that is not empty with either value; merging them gives
        // callers one error code.
        if (errno == EEXIST) errno = ENOTEMPTY;
        HostSetLastErrorFromErrno(p);
        return 0;
    }
    return 1;
}

u32 OsGetFileAttributes(const wchar* path) {
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return OS_INVALID_FILE_ATTRIBUTES;
    // The last component alone decides the hidden flag: "/home/u/.cfg" is judged by ".cfg",
    // whatever the folders above are called.
    const char* slash = strrchr(p, '/');
    u32 attrs;
    if (!AttributesOf(p, slash ? slash + 1 : p, &attrs, nullptr)) {
        HostSetLastErrorFromErrno(p);
        return OS_INVALID_FILE_ATTRIBUTES;
    }
    return attrs;
}

u32 OsSetFileAttributes(const wchar* path, u32 attributes) {
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return 0;
    struct stat st;
    if (stat(p, &st) != 0) {
        HostSetLastErrorFromErrno(p);
        return 0;
    }
    // Only the read-only flag has a POSIX meaning: the owner's write permission.
    mode_t mode = st.st_mode & 07777;
    // Setting the flag removes every write bit, clearing it restores the owner's only. A file of
    // mode 0664 becomes 0444 and then 0644, so the group's write permission does not come back.
    if (attributes & OS_FILE_ATTRIBUTE_READONLY)
        mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // An unchanged mode skips chmod, so the call succeeds even on a file whose mode this user may
    // not change.
    if (mode != (st.st_mode & 07777) && chmod(p, mode) != 0) {
        HostSetLastErrorFromErrno(p);
        return 0;
    }
    return 1;
}

u32 OsDeleteFile(const wchar* path) {
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return 0;
    struct stat st;
    // lstat does not follow links, so a link to a folder passes this test and unlink removes the
    // link, not the folder.
    if (lstat(p, &st) == 0 && S_ISDIR(st.st_mode)) {
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return 0;
    }
    if (unlink(p) != 0) {
        HostSetLastErrorFromErrno(p);
        return 0;
    }
    return 1;
}

u32 OsMoveFile(const wchar* from, const wchar* to) {
    char a[HOST_PATH_BYTES], b[HOST_PATH_BYTES];
    if (!ToPosix(from, a) || !ToPosix(to, b)) return 0;
    struct stat st;
    // Checking the source first ties its errors to its own path; a failure further down is
    // reported against the target.
    if (lstat(a, &st) != 0) {
        HostSetLastErrorFromErrno(a);
        return 0;
    }
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename,
    // so nothing can appear there in between.
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return 1;
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot refuse to replace: check first.
        if (lstat(b, &st) == 0) {
            HostSetLastError(HOST_ERROR_ALREADY_EXISTS);
            return 0;
        }
        if (rename(a, b) == 0) return 1;
    }
    HostSetLastErrorFromErrno(b);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Files by path

struct OsFile {
    int fd;
    char* deleteOnClose;  // the POSIX path, or null
};

OsFile* OsCreateFile(const wchar* path, u32 access, u32 share, const void* security, u32 disposition, u32 flags,
                     OsFile* templateFile) {
    (void)security;
    (void)templateFile;
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return nullptr;
    // The range test relies on the five creation values being consecutive, 1 to 5.
    if (disposition < OS_CREATE_NEW || disposition > OS_TRUNCATE_EXISTING) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int write = (access & OS_GENERIC_WRITE) != 0;
    // The open is exclusive when neither reading nor writing is shared; OS_FILE_SHARE_DELETE alone
    // still counts as exclusive. Of access, only the write bit has an effect.
    int fd = W9xFileOpenShared(p, write, disposition, (share & (OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE)) == 0);
    if (fd < 0) return nullptr;
    OsFile* file = (OsFile*)MemAlloc(sizeof(OsFile), MEM_FLAG_ZERO, "OsWrap", __LINE__);
    file->fd = fd;
    if (flags & OS_FILE_FLAG_DELETE_ON_CLOSE) file->deleteOnClose = (char*)MemDup(p, (u32)strlen(p) + 1, 0, "OsWrap", __LINE__);
    // A success clears the last error, so a code left from an earlier call is not taken for this
    // one's.
    HostSetLastError(HOST_ERROR_SUCCESS);
    return file;
}

u32 OsFileRead(OsFile* file, void* buffer, u32 bytes, u32* done) {
    *done = 0;
    // read may return less than asked or be interrupted by a signal, so it is repeated until the
    // buffer is full or the file ends. With 10 bytes left and 16 asked, *done ends at 10 and the
    // result is 1. After an error *done still holds what was read before it.
    while (*done < bytes) {
        ssize_t n = read(file->fd, (u8*)buffer + *done, bytes - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            HostSetLastErrorFromErrno(nullptr);
            return 0;
        }
        if (n == 0) break;
        *done += (u32)n;
    }
    return 1;
}

u32 OsFileWrite(OsFile* file, const void* buffer, u32 bytes, u32* done) {
    *done = 0;
    while (*done < bytes) {
        ssize_t n = write(file->fd, (const u8*)buffer + *done, bytes - *done);
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing counts as a failure; otherwise the loop could run forever.
        if (n <= 0) {
            HostSetLastErrorFromErrno(nullptr);
            return 0;
        }
        *done += (u32)n;
    }
    return 1;
}

u32 OsFileSetEnd(OsFile* file) {
    // The position is read without moving it. At position 100 a file of 300 bytes is cut to 100,
    // and one of 40 is extended to 100 with zero bytes.
    off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0) {
        HostSetLastErrorFromErrno(nullptr);
        return 0;
    }
    return 1;
}

u32 OsFileGetSize(OsFile* file, u32* high) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        HostSetLastErrorFromErrno(nullptr);
        if (high) *high = 0;
        return 0xFFFFFFFFu;
    }
    // The low half is returned whether or not high is given: 5 GiB returns 0x40000000 and puts 1
    // in *high.
    if (high) *high = (u32)((u64)st.st_size >> 32);
    return (u32)st.st_size;
}

u32 OsFileClose(OsFile* file) {
    if (!file) return 0;
    if (file->deleteOnClose) {
        // The name goes while the descriptor is still open; POSIX keeps the data until the last
        // descriptor is closed. The result of the call reflects close only.
        unlink(file->deleteOnClose);
        MemFree(file->deleteOnClose);
    }
    int rc = close(file->fd);
    if (rc != 0) HostSetLastErrorFromErrno(nullptr);
    // The record is freed even when close failed, so the handle must not be used again after
    // either result.
    MemFree(file);
    return rc == 0 ? 1 : 0;
}

u32 OsSetInstalledAccess(const wchar* path, u32 program) {
    char p[HOST_PATH_BYTES];
    if (!ToPosix(path, p)) return 0;
    // chmod replaces the whole permission set and, unlike the mode given at creation, is not
    // reduced by the umask.
    if (chmod(p, program ? 0755 : 0644) != 0) {
        HostSetLastErrorFromErrno(p);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Window text (titles are kept in the ANSI code page)

u32 OsGetWindowText(HostWindow* window, wchar* out, u32 chars) {
    ED_ASSERT(chars != 0, "OsWrap", __LINE__);
    ED_ASSERT(out != nullptr, "OsWrap", __LINE__);
    out[0] = 0;
    if (!HostWindowIsWindow(window)) {
        HostSetLastError(1400);  // invalid window handle
        return 0;
    }
    // Three bytes are reserved per character. The product is formed in 64 bits because it could
    // wrap in 32: chars 0x60000000 gives 0x120000000, which is then capped at 0x10000000.
    u64 bytes = 3ull * chars;
    if (bytes > 0x10000000) bytes = 0x10000000;
    char* ansi = (char*)MemAlloc((u32)bytes, 0, "OsWrap", __LINE__);
    ansi[0] = 0;
    HostWindowGetTitle(window, ansi, (u32)bytes);
    u32 n = OsStrToWide(out, ansi, chars);
    MemFree(ansi);
    return n;
}

u32 OsSetWindowText(HostWindow* window, const wchar* text) {
    if (!HostWindowIsWindow(window)) {
        HostSetLastError(1400);
        return 0;
    }
    u32 len = 0;
    if (text)
        while (text[len]) len++;
    // Room for three bytes per UTF-16 unit and the terminator: "abc" gets 10 bytes, and a null
    // text gets 1.
    char* ansi = (char*)MemAlloc(3 * len + 1, 0, "OsWrap", __LINE__);
    OsStrToAnsi(ansi, text, 3 * len + 1);
    HostWindowSetTitle(window, ansi);
    MemFree(ansi);
    return 1;
}

// ---------------------------------------------------------------------------------------
// System messages

namespace {

// errno values that stand behind the system's error codes.
int ErrnoOfError(u32 error) {
    // The result only selects a text for OsFormatSystemMessage, so codes that share a value share
    // their message. An unlisted code gives -1, for which that function returns 0 and an empty
    // text.
    switch (error) {
        case HOST_ERROR_SUCCESS: return 0;
        case HOST_ERROR_FILE_NOT_FOUND: return ENOENT;
        case HOST_ERROR_PATH_NOT_FOUND: return ENOTDIR;
        case HOST_ERROR_ACCESS_DENIED: return EACCES;
        case HOST_ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
        case HOST_ERROR_WRITE_PROTECT: return EROFS;
        case HOST_ERROR_GEN_FAILURE: return EIO;
        case HOST_ERROR_SHARING_VIOLATION: return EBUSY;
        case HOST_ERROR_FILE_EXISTS:
        case HOST_ERROR_ALREADY_EXISTS: return EEXIST;
        case HOST_ERROR_INVALID_PARAMETER: return EINVAL;
        case HOST_ERROR_DISK_FULL: return ENOSPC;
        case HOST_ERROR_INSUFFICIENT_BUFFER: return ERANGE;
        case HOST_ERROR_INVALID_NAME: return EILSEQ;
        case HOST_ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case HOST_ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return -1;
    }
}

}  // namespace

u32 OsFormatSystemMessage(u32 error, u32 chars, wchar* out) {
    ED_ASSERT(chars != 0, "OsWrap", __LINE__);
    ED_ASSERT(out != nullptr, "OsWrap", __LINE__);
    out[0] = 0;
    int e = ErrnoOfError(error);
    if (e < 0) return 0;
    char buf[256];
    const char* text;
    if (e == 0)
        text = "The operation completed successfully.";
    else if (error == HOST_ERROR_PATH_NOT_FOUND)
        text = "The system cannot find the path specified.";  // several errno values stand behind it
    else
        text = strerror_r(e, buf, sizeof(buf));  // GNU form: returns the text
    char line[256];
    // The text is copied before it is changed because strerror_r may return a constant string
    // instead of buf. Anything beyond 255 bytes is cut.
    snprintf(line, sizeof(line), "%s", text);
    for (char* p = line; *p; p++)
        if (*p == '\r' || *p == '\n') *p = ' ';
    return OsStrToWide(out, line, chars);
}
