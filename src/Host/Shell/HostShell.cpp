// Shell open through xdg-open, started by posix_spawn in the background; special folders
// from the XDG locations; shortcuts written as desktop entries.
#include "Host/Shell/HostShell.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Host/Path/HostPath.h"

// Hands addresses and files to the desktop's opener, locates the special folders and writes
// shortcuts as desktop entries. Client paths are turned into POSIX paths before they reach the
// opener or the file system, and folder paths are turned back on return. A shortcut is first
// composed whole in a stack buffer, by small appenders that share one running length, and only
// then written to disk. The one state kept between calls is the hook, which takes over an open
// request after its target has been checked and converted.
extern char** environ;

namespace {

// Null from static initialisation, which means that requests go to the real opener.
HostShellHook s_hook;

}  // namespace

// Handing back the previous hook lets a caller put it back when it is done.
HostShellHook HostShellSetHook(HostShellHook hook) {
    HostShellHook previous = s_hook;
    s_hook = hook;
    return previous;
}

namespace {

// An address starts with a scheme: a letter, then letters, digits, '+', '-' or '.', then
// ':'. A single letter before the ':' is a drive, not a scheme.
bool IsAddress(const char* target) {
    const char* p = target;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    for (++p; *p && *p != ':'; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    // The length test drops drives: "C:\a" stops at the ':' with p - target = 1 and counts as a
    // path, while "mailto:x" stops at 6 and is an address. Text that ends without a ':' is a path
    // too.
    return *p == ':' && p - target >= 2;
}

// Converts a UTF-8 client path to its POSIX form.
bool ToPosixPath(const char* target, char* out, u32 outBytes) {
    wchar wide[HOST_PATH_BYTES];
    // UTF-8 never needs more UTF-16 units than it has bytes, so a target below this length fits in
    // wide with its terminator.
    if (strlen(target) >= HOST_PATH_BYTES) return false;
    StrWFromUtf8(wide, target, HOST_PATH_BYTES);
    return HostPathToPosix(wide, out, outBytes) != 0;
}

}  // namespace

u32 HostShellOpen(const char* verb, const char* target, i32 show) {
    if (!verb) verb = "open";
    // The comparison is exact, so "Open" is refused as well.
    if (strcmp(verb, "open") != 0 || !target || !*target) return 0;
    char path[HOST_PATH_BYTES];
    const char* opened = target;
    // An address skips the conversion and reaches the opener unchanged; opened points either at
    // the caller's string or into path, both of which outlive the spawn below.
    if (!IsAddress(target)) {
        if (!ToPosixPath(target, path, sizeof path)) return 0;
        opened = path;
    }
    // The hook comes after the checks, so it sees the same converted target the opener would get
    // and is not called for requests refused above.
    if (s_hook) return s_hook(verb, target, opened, show);

    // The opener runs in the background of a short-lived shell, so it is never left for
    // this process to reap; the target travels as a positional argument, never as script.
    char* argv[] = {(char*)"sh", (char*)"-c", (char*)"xdg-open \"$1\" >/dev/null 2>&1 &", (char*)"sh",
                    (char*)opened, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    // posix_spawn returns its error code instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        LogPrintf(2, "Shell: cannot start the opener (%s)", strerror(rc));
        return 0;
    }
    int status = 0;
    // Only the shell is waited for. It exits as soon as it has put xdg-open in the background, so
    // the wait is short and the exit status tells about the shell, not about what xdg-open did
    // later. A signal that interrupts the wait just repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

// ---- special folders ----

namespace {

bool Join(char* out, u32 outBytes, const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    // The extra 1 is the terminator, which the second memcpy takes along from b: "/opt" joined
    // with "" needs 5 bytes.
    if (la + lb + 1 > outBytes) return false;
    memcpy(out, a, la);
    memcpy(out + la, b, lb + 1);
    return true;
}

// The POSIX path of a folder, or false when there is none.
bool FolderPath(u32 folder, char* out, u32 outBytes) {
    const char* root = getenv("DUSKMERE_ROOT");
    // With the variable set the choice ends here: a folder number outside the table leaves sub
    // null and fails, and never falls through to the XDG locations. The variable only selects this
    // branch; the base itself comes from HostDataRoot.
    if (root && root[0]) {
        const char* sub = folder == HOST_FOLDER_PROGRAMS          ? "/Applications"
                          : folder == HOST_FOLDER_PERSONAL        ? "/Documents"
                          : folder == HOST_FOLDER_DESKTOP         ? "/Desktop"
                          : folder == HOST_FOLDER_COMMON_PROGRAMS ? "/Common/Applications"
                          : folder == HOST_FOLDER_PROGRAM_FILES   ? "/Programs"
                                                                  : nullptr;
        char base[HOST_PATH_BYTES];
        return sub && HostDataRoot(base, sizeof base) && Join(out, outBytes, base, sub);
    }
    const char* home = getenv("HOME");
    switch (folder) {
    case HOST_FOLDER_PROGRAMS: {
        const char* data = getenv("XDG_DATA_HOME");
        // A relative value is ignored in favour of the home directory, and HOME must itself be
        // absolute or the folder counts as absent.
        if (data && data[0] == '/') return Join(out, outBytes, data, "/applications");
        return home && home[0] == '/' && Join(out, outBytes, home, "/.local/share/applications");
    }
    case HOST_FOLDER_PERSONAL: {
        char base[HOST_PATH_BYTES];
        return HostDataRoot(base, sizeof base) && Join(out, outBytes, base, "/Documents");
    }
    case HOST_FOLDER_DESKTOP: {
        const char* desktop = getenv("XDG_DESKTOP_DIR");
        if (desktop && desktop[0] == '/') return Join(out, outBytes, desktop, "");
        return home && home[0] == '/' && Join(out, outBytes, home, "/Desktop");
    }
    case HOST_FOLDER_COMMON_PROGRAMS: {
        const char* dirs = getenv("XDG_DATA_DIRS");
        char first[HOST_PATH_BYTES] = "/usr/local/share";
        if (dirs && dirs[0] == '/') {
            // Only the first entry of the list is used: "/usr/share:/opt/share" gives n = 10 and
            // the folder "/usr/share/applications".
            size_t n = strcspn(dirs, ":");
            if (n >= sizeof first) return false;
            memcpy(first, dirs, n);
            first[n] = 0;
        }
        return Join(out, outBytes, first, "/applications");
    }
    case HOST_FOLDER_PROGRAM_FILES: return Join(out, outBytes, "/opt", "");
    default: return false;
    }
}

}  // namespace

u32 HostShellGetFolder(u32 folder, wchar* out, u32 chars) {
    if (!out || !chars) return 0;
    // Emptied before anything can fail, so that the early returns below leave an empty string.
    out[0] = 0;
    char path[HOST_PATH_BYTES];
    // The create flag is taken off before the look-up: 0x8005 becomes 0x05, the documents folder.
    if (!FolderPath(folder & ~(u32)HOST_FOLDER_CREATE, path, sizeof path)) {
        HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // A missing folder is an error unless the caller asked for it to be made.
        if (!(folder & HOST_FOLDER_CREATE) || !HostMakeDirs(path)) {
            HostSetLastErrorFromErrno(path);
            return 0;
        }
    }
    return HostPathFromPosix(path, out, chars) ? 1 : 0;
}

// ---- desktop entries ----

namespace {

// Appends text with the escapes of a desktop entry's string values (\\, \n, \t, \r) and,
// for a value of Exec, '%' doubled.
bool Append(char* out, u32 outBytes, u32* n, const char* text, bool exec) {
    for (const char* p = text; *p; p++) {
        // The third byte stays 0, and a non-zero second byte marks a two-character escape, which k
        // then counts.
        char buf[3] = {*p, 0, 0};
        if (*p == '\\') buf[1] = '\\';
        else if (*p == '\n') buf[0] = '\\', buf[1] = 'n';
        else if (*p == '\t') buf[0] = '\\', buf[1] = 't';
        else if (*p == '\r') buf[0] = '\\', buf[1] = 'r';
        else if (exec && *p == '%') buf[1] = '%';
        u32 k = buf[1] ? 2 : 1;
        // *n leaves out the terminator, so one byte is kept free for it. On failure the text may
        // be cut off without a terminator, and the caller has to drop it.
        if (*n + k + 1 > outBytes) return false;
        memcpy(out + *n, buf, k);
        *n += k;
    }
    out[*n] = 0;
    return true;
}

// The program's path as a quoted argument of Exec: '"', '`', '$' and '\\' escaped.
bool AppendQuoted(char* out, u32 outBytes, u32* n, const char* path) {
    char quoted[HOST_PATH_BYTES * 2 + 3];
    u32 q = 0;
    quoted[q++] = '"';
    for (const char* p = path; *p; p++) {
        // Leaves room for an escaped character, the closing quote and the terminator.
        if (q + 4 >= sizeof quoted) return false;
        if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') quoted[q++] = '\\';
        quoted[q++] = *p;
    }
    quoted[q++] = '"';
    quoted[q] = 0;
    // The quoted text passes through the second layer of escapes, since Exec is a string value as
    // well: '$' becomes "\$" here and "\\$" in the file, and one backslash ends up as four.
    return Append(out, outBytes, n, quoted, true);
}

// The shortcut's name: its file name without the extension.
void LinkName(const char* posix, char* out, u32 outBytes) {
    const char* name = strrchr(posix, '/');
    name = name ? name + 1 : posix;
    const char* dot = strrchr(name, '.');
    // Only the last extension goes: "/x/My.App.desktop" gives "My.App". A name whose only dot
    // comes first, such as ".desktop", is kept whole.
    size_t len = dot && dot != name ? (size_t)(dot - name) : strlen(name);
    if (len >= outBytes) len = outBytes - 1;
    memcpy(out, name, len);
    out[len] = 0;
}

// Creates or replaces the file with text; a failure removes it, so no half-written entry stays
// behind.
u32 WriteEntry(const char* posix, const char* text) {
    int fd = open(posix, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostSetLastErrorFromErrno(posix);
        return 0;
    }
    size_t len = strlen(text), done = 0;
    while (done < len) {
        ssize_t w = write(fd, text + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += (size_t)w;
    }
    // The mode given to open is reduced by the umask and has no effect on a file that already
    // exists, so it is set again here.
    u32 ok = done == len && fchmod(fd, 0644) == 0;
    if (!ok) HostSetLastErrorFromErrno(posix);
    // A failed close counts as a failed write, but it does not replace an error recorded earlier.
    if (close(fd) != 0 && ok) {
        HostSetLastErrorFromErrno(posix);
        ok = 0;
    }
    if (!ok) unlink(posix);
    return ok;
}

// Appends text as it is.
bool Raw(char* out, u32 outBytes, u32* n, const char* text) {
    size_t len = strlen(text);
    if (*n + len + 1 > outBytes) return false;
    memcpy(out + *n, text, len + 1);
    *n += (u32)len;
    return true;
}

// Builds the entry's lines in order and writes them out. With key "Exec=", value "/opt/a" and
// arguments "-x 50%" the last line is: Exec="/opt/a" -x 50%%. The arguments are escaped but not
// quoted, so their spaces still separate them.
u32 WriteDesktopEntry(const wchar* path, const char* kind, const char* key, const char* value, bool exec,
                      const char* arguments) {
    char posix[HOST_PATH_BYTES], name[HOST_PATH_BYTES];
    if (!HostPathToPosix(path, posix, sizeof posix) || !posix[0]) {
        HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        return 0;
    }
    LinkName(posix, name, sizeof name);
    char text[4 * HOST_PATH_BYTES + 256];
    u32 n = 0;
    // The && chain stops at the first piece that does not fit, and ok keeps later pieces from
    // being appended after it.
    bool ok = Raw(text, sizeof text, &n, "[Desktop Entry]\nType=") && Raw(text, sizeof text, &n, kind) &&
              Raw(text, sizeof text, &n, "\nName=") && Append(text, sizeof text, &n, name, false) &&
              Raw(text, sizeof text, &n, "\n") && Raw(text, sizeof text, &n, key);
    if (exec) {
        ok = ok && AppendQuoted(text, sizeof text, &n, value);
        if (arguments && arguments[0])
            ok = ok && Raw(text, sizeof text, &n, " ") && Append(text, sizeof text, &n, arguments, true);
    } else {
        ok = ok && Append(text, sizeof text, &n, value, false);
    }
    ok = ok && Raw(text, sizeof text, &n, "\n");
    // Nothing has been opened yet, so a text that is too long leaves an existing shortcut as it
    // was.
    if (!ok) {
        HostSetLastError(HOST_ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return WriteEntry(posix, text);
}

}  // namespace

// The program must convert to a non-empty path; null arguments leave args empty, and the entry
// then holds the program alone.
u32 HostShellWriteLink(const wchar* path, const wchar* target, const wchar* arguments) {
    char program[HOST_PATH_BYTES], args[HOST_PATH_BYTES] = "";
    if (!target || !HostPathToPosix(target, program, sizeof program) || !program[0]) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (arguments) StrUtf8FromW(args, arguments, sizeof args);
    return WriteDesktopEntry(path, "Application", "Exec=", program, true, args);
}

u32 HostShellWriteUrlLink(const wchar* path, const char* url) {
    if (!url || !url[0]) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With exec false a '%' stays single, so an escape such as "%20" in the address survives.
    return WriteDesktopEntry(path, "Link", "URL=", url, false, nullptr);
}
