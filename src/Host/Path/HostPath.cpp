// Path text at the POSIX boundary, the data root and the thread's last system error.
#include "Host/Path/HostPath.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host/Os/OsUtf8.h"

namespace {

// Starts at 0 on each thread. Success does not clear it, so it means something only right after a
// call that is known to set it.
thread_local u32 s_lastError;

}  // namespace

u32 HostGetLastError() { return s_lastError; }
void HostSetLastError(u32 error) { s_lastError = error; }

// UTF-16 -> UTF-8 with '\' -> '/'. Surrogate pairs become 4-byte sequences; a lone
// surrogate is kept as its own 3-byte sequence so that names survive a round trip.
u32 HostPathToPosix(const wchar* path, char* out, u32 outBytes) {
    if (!out || outBytes == 0) return 0;
    out[0] = 0;
    if (!path) return 0;
    u32 n = 0;
    for (const wchar* p = path; *p; p++) {
        u32 c = *p;
        // Reading p[1] stays inside the text: at the last character it is the terminator, which is
        // no low surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            p++;
        }
        if (c == '\\') c = '/';
        u8 bytes[4];
        u32 k;
        if (c < 0x80) {
            bytes[0] = (u8)c;
            k = 1;
        } else if (c < 0x800) {
            bytes[0] = (u8)(0xC0 | (c >> 6));
            bytes[1] = (u8)(0x80 | (c & 0x3F));
            k = 2;
        } else if (c < 0x10000) {
            bytes[0] = (u8)(0xE0 | (c >> 12));
            bytes[1] = (u8)(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = (u8)(0x80 | (c & 0x3F));
            k = 3;
        } else {
            bytes[0] = (u8)(0xF0 | (c >> 18));
            bytes[1] = (u8)(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = (u8)(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = (u8)(0x80 | (c & 0x3F));
            k = 4;
        }
        // The extra 1 keeps room for the terminator. A path that does not fit leaves an empty
        // text, never a shortened path that could name another file.
        if (n + k + 1 > outBytes) {
            out[0] = 0;
            return 0;
        }
        memcpy(out + n, bytes, k);
        n += k;
    }
    out[n] = 0;
    return 1;
}

// UTF-8 -> UTF-16 with '/' -> '\'. A byte that starts no valid sequence becomes U+FFFD.
u32 HostPathFromPosix(const char* path, wchar* out, u32 outChars) {
    if (!out || outChars == 0) return 0;
    out[0] = 0;
    if (!path) return 0;
    const u8* p = (const u8*)path;
    u32 n = 0;
    while (*p) {
        u32 c = OsUtf8Decode(&p);
        if (c == '/') c = '\\';
        // OsUtf16Put knows no buffer size, so both units of a pair and the terminator must be
        // accounted for before it writes.
        if (n + OsUtf16Units(c) + 1 > outChars) {
            out[0] = 0;
            return 0;
        }
        n += OsUtf16Put(c, out + n);
    }
    out[n] = 0;
    // This is a length, not a flag: an empty path gives 0 just as a failure does, while
    // HostPathToPosix gives 1 for an empty path.
    return n;
}

namespace {

// Writes a followed by b, or an empty text when they do not fit. out must hold at least one byte
// and must not overlap either input.
u32 CopyJoin(char* out, u32 outBytes, const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    if (la + lb + 1 > outBytes) {
        out[0] = 0;
        return 0;
    }
    memcpy(out, a, la);
    memcpy(out + la, b, lb + 1);
    return 1;
}

}  // namespace

// Works out the root as text only and creates nothing. DUSKMERE_ROOT wins, then XDG_DATA_HOME,
// then HOME; a relative DUSKMERE_ROOT is returned as it stands, which is why HostDataRootPrepare
// makes it absolute first.
u32 HostDataRoot(char* out, u32 outBytes) {
    if (!out || outBytes == 0) return 0;
    out[0] = 0;
    const char* root = getenv("DUSKMERE_ROOT");
    u32 ok;
    if (root && root[0]) {
        ok = CopyJoin(out, outBytes, root, "");
    } else {
        const char* xdg = getenv("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is passed over in favour of HOME, since it would shift with the
        // current folder.
        if (xdg && xdg[0] == '/') {
            ok = CopyJoin(out, outBytes, xdg, "/Duskmere");
        } else {
            const char* home = getenv("HOME");
            if (!home || !home[0]) return 0;
            ok = CopyJoin(out, outBytes, home, "/.local/share/Duskmere");
        }
    }
    if (!ok) return 0;
    // No trailing separator (but keep a root of "/").
    size_t n = strlen(out);
    while (n > 1 && out[n - 1] == '/') out[--n] = 0;
    return 1;
}

// Returns 0 or an errno value. *exists becomes 1 as soon as the folder is there, even if the
// access check then fails, so the caller can tell an unwritable root from a missing one. It may
// call setenv, which must not run while other threads read the environment.
int HostDataRootPrepare(char* out, u32 outBytes, u32* exists) {
    *exists = 0;
    if (!out || outBytes == 0) return EINVAL;
    out[0] = 0;
    const char* given = getenv("DUSKMERE_ROOT");
    if (given && given[0] && given[0] != '/') {
        char cwd[HOST_PATH_BYTES], absolute[HOST_PATH_BYTES];
        if (!getcwd(cwd, sizeof cwd)) return errno;
        if (!CopyJoin(absolute, sizeof absolute, cwd, "/") || !CopyJoin(out, outBytes, absolute, given))
            return ENAMETOOLONG;
        // Stored back so that later HostDataRoot calls name the same folder even after the current
        // folder changes: "data" started from /srv becomes /srv/data.
        setenv("DUSKMERE_ROOT", out, 1);
    }
    if (!HostDataRoot(out, outBytes)) return getenv("DUSKMERE_ROOT") ? ENAMETOOLONG : ENOENT;
    // HostMakeDirs can fail without setting errno, for an overlong path for instance; clearing it
    // keeps a stale reason from being reported, and EIO stands in.
    errno = 0;
    if (!HostMakeDirs(out)) {
        // mkdir's own reason (a read-only or closed parent, say), before the look below
        // replaces it with its own "no such file".
        int made = errno ? errno : EIO;
        struct stat st;
        // A plain file in the way of the root itself leaves mkdir's EEXIST behind.
        return stat(out, &st) == 0 && !S_ISDIR(st.st_mode) ? ENOTDIR : made;
    }
    *exists = 1;
    // Making entries in a folder needs both write and search permission on it.
    return access(out, W_OK | X_OK) == 0 ? 0 : errno;
}

u32 HostDataRootW(wchar* out, u32 outChars) {
    if (!out || outChars == 0) return 0;
    out[0] = 0;
    char root[HOST_PATH_BYTES];
    if (!HostDataRoot(root, sizeof(root))) return 0;
    return HostPathFromPosix(root, out, outChars);
}

namespace {

// The mode of a folder the client makes at the POSIX path: the data root, what lies in it and
// the folders on the way to it are the user's alone; elsewhere (an installation folder, the
// desktop's shared folders) a folder is everyone's to read.
mode_t FolderMode(const char* path) {
    char root[HOST_PATH_BYTES];
    // Whenever the place of the folder cannot be settled, here and below, the private mode is the
    // fallback.
    if (!HostDataRoot(root, sizeof root)) return 0700;
    char cwd[HOST_PATH_BYTES], absolute[HOST_PATH_BYTES];
    if (path[0] != '/') {
        if (!getcwd(cwd, sizeof cwd) || snprintf(absolute, sizeof absolute, "%s/%s", cwd, path) >= (int)sizeof absolute)
            return 0700;
        path = absolute;
    }
    size_t n = strlen(path), r = strlen(root);
    while (n > 1 && path[n - 1] == '/') n--;
    // Under the root (or the root itself), or a folder the root lies in.
    bool under = n >= r && strncmp(path, root, r) == 0 && (path[r] == 0 || path[r] == '/' || r == 1);
    // The character after the match must end a path component. With the root /srv/data/Duskmere,
    // /srv/data matches up to a '/' and gets 0700, while /srv/dat stops before an 'a' and gets
    // 0755.
    bool onTheWay = n < r && strncmp(path, root, n) == 0 && (root[n] == '/' || n == 1);
    return under || onTheWay ? 0700 : 0755;
}

}  // namespace

// A folder that already exists counts as a failure with errno EEXIST, which HostMakeDirs tells
// apart. The process's umask can narrow the mode further.
u32 HostMakeDir(const char* path) {
    if (!path || !path[0]) {
        errno = ENOENT;
        return 0;
    }
    return mkdir(path, FolderMode(path)) == 0 ? 1 : 0;
}

u32 HostMakeDirs(const char* path) {
    if (!path || !path[0]) return 0;
    char buf[HOST_PATH_BYTES];
    size_t n = strlen(path);
    if (n >= sizeof(buf)) return 0;
    memcpy(buf, path, n + 1);
    // Starts at 1 to skip a leading '/', and runs to n so that the terminator closes the last
    // component: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != 0) continue;
        char saved = buf[i];
        buf[i] = 0;
        if (!HostMakeDir(buf) && errno != EEXIST) {
            buf[i] = saved;
            return 0;
        }
        buf[i] = saved;
    }
    struct stat st;
    // EEXIST in the loop may have come from a plain file, so the end result is checked here. In
    // that case stat succeeds and errno stays EEXIST, which HostDataRootPrepare relies on.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

u32 HostExecutablePath(char* out, u32 outBytes) {
    if (!out || outBytes == 0) return 0;
    out[0] = 0;
    ssize_t n = readlink("/proc/self/exe", out, outBytes);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // incomplete and is refused.
    if (n <= 0 || (size_t)n >= outBytes) {
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return 1;
}

// Gives the program's real path when it lies under the data root, otherwise its file name placed
// in the data root, where no such file need exist. The root is created on the way; if it cannot be
// made or resolved, the real path is given.
u32 HostProgramPath(char* out, u32 outBytes) {
    if (!out || outBytes == 0) return 0;
    out[0] = 0;
    char exe[HOST_PATH_BYTES];
    if (!HostExecutablePath(exe, sizeof exe)) return 0;
    char root[HOST_PATH_BYTES];
    char canonical[PATH_MAX];
    // realpath needs an existing folder, hence the creation first. The links must be resolved
    // because /proc/self/exe gives a resolved path, and the two are compared as text.
    if (!HostDataRoot(root, sizeof root) || !HostMakeDirs(root) || !realpath(root, canonical))
        return CopyJoin(out, outBytes, exe, "");
    size_t n = strlen(canonical);
    while (n > 1 && canonical[n - 1] == '/') canonical[--n] = 0;
    // The '/' test keeps a root of /srv/Dusk from claiming /srv/Duskmere/game.
    bool under = n == 1 || (strncmp(exe, canonical, n) == 0 && exe[n] == '/');
    if (under) return CopyJoin(out, outBytes, exe, "");
    const char* name = strrchr(exe, '/');
    // name keeps its leading '/', which serves as the separator: /opt/bin/game with the root
    // /srv/data gives /srv/data/game.
    return CopyJoin(out, outBytes, canonical, name ? name : "/");
}

// Creates the named folder under the root, with any folders between, and returns the length of its
// UTF-16 path. A null name means the root itself, with a trailing separator. The last error is set
// only when creation fails.
u32 HostDataFolderW(const char* name, wchar* out, u32 outChars) {
    if (!out || outChars == 0) return 0;
    out[0] = 0;
    char root[HOST_PATH_BYTES];
    char path[HOST_PATH_BYTES];
    if (!HostDataRoot(root, sizeof(root))) return 0;
    size_t lr = strlen(root), ln = name ? strlen(name) : 0;
    if (lr + 1 + ln + 1 > sizeof(path)) return 0;
    memcpy(path, root, lr);
    path[lr] = '/';
    memcpy(path + lr + 1, name ? name : "", ln);
    path[lr + 1 + ln] = 0;
    if (!HostMakeDirs(path)) {
        HostSetLastErrorFromErrno(path);
        return 0;
    }
    return HostPathFromPosix(path, out, outChars);
}

namespace {

// ENOENT names a missing file (2) when the folder that should hold it exists, else a
// missing folder on the way (3).
u32 MissingCode(const char* path) {
    if (!path) return HOST_ERROR_FILE_NOT_FOUND;
    char buf[HOST_PATH_BYTES];
    size_t n = strlen(path);
    if (n >= sizeof(buf)) return HOST_ERROR_PATH_NOT_FOUND;
    memcpy(buf, path, n + 1);
    while (n > 1 && buf[n - 1] == '/') buf[--n] = 0;
    char* slash = strrchr(buf, '/');
    if (!slash) return HOST_ERROR_FILE_NOT_FOUND;  // relative name in the current folder
    // For a name directly under "/", the slash itself is kept, so "/x" checks "/" and "/a/b"
    // checks "/a".
    if (slash == buf)
        slash[1] = 0;
    else
        *slash = 0;
    struct stat st;
    if (stat(buf, &st) == 0 && S_ISDIR(st.st_mode)) return HOST_ERROR_FILE_NOT_FOUND;
    return HOST_ERROR_PATH_NOT_FOUND;
}

}  // namespace

// path matters only for ENOENT, where the file system is looked at again; that look can change
// errno, so callers should use the returned code afterwards.
u32 HostErrorFromErrno(int err, const char* path) {
    switch (err) {
        case 0: return HOST_ERROR_SUCCESS;
        case ENOENT: return MissingCode(path);
        case ENOTDIR: return HOST_ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return HOST_ERROR_ACCESS_DENIED;
        case ENOMEM: return HOST_ERROR_NOT_ENOUGH_MEMORY;
        case EROFS: return HOST_ERROR_WRITE_PROTECT;
        case EBUSY:
        case ETXTBSY:
        // A non-blocking lock request reports this when another holder has the file.
        case EWOULDBLOCK: return HOST_ERROR_SHARING_VIOLATION;
        case EEXIST: return HOST_ERROR_ALREADY_EXISTS;
        case EINVAL: return HOST_ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return HOST_ERROR_DISK_FULL;
        case ERANGE: return HOST_ERROR_INSUFFICIENT_BUFFER;
        case ENOTEMPTY: return HOST_ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG: return HOST_ERROR_FILENAME_EXCED_RANGE;
        case ELOOP: return HOST_ERROR_INVALID_NAME;
        case EXDEV: return HOST_ERROR_NOT_SAME_DEVICE;
        case EMFILE:
        case ENFILE: return HOST_ERROR_TOO_MANY_OPEN_FILES;
        default: return HOST_ERROR_GEN_FAILURE;
    }
}

// Must directly follow the failed call, before anything else can overwrite errno.
u32 HostSetLastErrorFromErrno(const char* path) {
    u32 error = HostErrorFromErrno(errno, path);
    s_lastError = error;
    return error;
}

namespace {

// Opens the POSIX file for appending, created the user's alone when missing -> its descriptor,
// -1 on failure.
int OpenAppend(const char* posix) { return open(posix, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); }

}  // namespace

// Returns 1 only when every byte was written; after a failure, the part already written stays in
// the file. With 0 bytes it still creates the file.
u32 HostAppendFile(const wchar* path, const void* data, u32 bytes) {
    char posix[HOST_PATH_BYTES];
    if (!HostPathToPosix(path, posix, sizeof posix)) return 0;
    int fd = OpenAppend(posix);
    if (fd < 0) return 0;
    u32 done = 0;
    while (done < bytes) {
        // write may take fewer bytes than asked, so the next round goes on from done.
        ssize_t n = write(fd, (const char*)data + done, bytes - done);
        if (n <= 0) break;
        done += (u32)n;
    }
    close(fd);
    return done == bytes ? 1 : 0;
}

// Opened by descriptor rather than fopen so that a new file gets mode 0600. The caller closes the
// stream, which closes the descriptor too.
FILE* HostAppendStream(const char* path) {
    int fd = OpenAppend(path);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "a");
    // fdopen takes over the descriptor only on success, so a failure must close it here.
    if (!f) close(fd);
    return f;
}

FILE* HostCreateStream(const char* path) {
    // O_TRUNC empties an existing file at once; the 0600 applies only to a newly created one.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w");
    if (!f) close(fd);
    return f;
}
