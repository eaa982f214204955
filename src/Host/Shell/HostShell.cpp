// Shell open through xdg-open, started by posix_spawn in the background.
#include "Host/Shell/HostShell.h"

#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Host/Registry/HostPath.h"

extern char** environ;

static HostShellHook s_hook;

HostShellHook HostShellSetHook(HostShellHook hook) {
    HostShellHook previous = s_hook;
    s_hook = hook;
    return previous;
}

// An address starts with a scheme: a letter, then letters, digits, '+', '-' or '.', then
// ':'. A single letter before the ':' is a drive, not a scheme.
static bool IsAddress(const char* target) {
    const char* p = target;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    for (++p; *p && *p != ':'; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return *p == ':' && p - target >= 2;
}

// Converts a UTF-8 client path to its POSIX form.
static bool ToPosixPath(const char* target, char* out, u32 outBytes) {
    wchar wide[HOST_PATH_BYTES];
    if (strlen(target) >= HOST_PATH_BYTES) return false;
    StrWFromUtf8(wide, target, HOST_PATH_BYTES);
    return HostPathToPosix(wide, out, outBytes) != 0;
}

u32 HostShellOpen(const char* verb, const char* target, i32 show) {
    if (!verb) verb = "open";
    if (strcmp(verb, "open") != 0 || !target || !*target) return 0;
    char path[HOST_PATH_BYTES];
    const char* opened = target;
    if (!IsAddress(target)) {
        if (!ToPosixPath(target, path, sizeof path)) return 0;
        opened = path;
    }
    if (s_hook) return s_hook(verb, target, opened, show);

    // The opener runs in the background of a short-lived shell, so it is never left for
    // this process to reap; the target travels as a positional argument, never as script.
    char* argv[] = {(char*)"sh", (char*)"-c", (char*)"xdg-open \"$1\" >/dev/null 2>&1 &", (char*)"sh",
                    (char*)opened, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        LogPrintf(2, "Shell: cannot start the opener (%s)", strerror(rc));
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}
