// Top-level windows across processes: each process that has top-level windows keeps them in
// a file of its own, "Windows/<process id>" under the data root, as records {class name,
// title, X11 window id in decimal}, each text ended by a NUL. The process holds the file
// locked (flock) while it runs, so a file whose lock is free is left over from a process that
// ended, and is removed by whoever finds it. The file is made under another name, locked and
// filled before it takes its own name, so that nobody sees it unlocked or empty.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host/Path/HostPath.h"
#include "Host/Window/HostWindow.h"
#include "Host/Window/HostWindowList.h"
#include "Host/Window/HostWindowX11.h"

namespace {

const u32 kListMaxWindows = 64;
const u32 kListMaxBytes = 64 * 1024;

pthread_mutex_t s_listLock = PTHREAD_MUTEX_INITIALIZER;
int s_listFd = -1;                 // this process's file, locked; -1 while it has none
bool s_withdrawn;                  // the windows left the list for good
char s_listPath[HOST_PATH_BYTES];  // its path
char* s_listWritten;               // what the file holds
u32 s_listWrittenBytes;

bool ListFolder(char* out, u32 bytes) {
    char root[HOST_PATH_BYTES];
    if (!HostDataRoot(root, sizeof root)) return false;
    return (u32)snprintf(out, bytes, "%s/Windows", root) < bytes;
}

bool WriteAll(int fd, const char* data, u32 bytes) {
    for (u32 at = 0; at < bytes;) {
        ssize_t n = pwrite(fd, data + at, bytes - at, at);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        at += (u32)n;
    }
    return ftruncate(fd, bytes) == 0;
}

// Under the list lock: makes this process's file, locked, with the bytes.
bool CreateListFile(const char* data, u32 bytes) {
    char folder[HOST_PATH_BYTES], fresh[HOST_PATH_BYTES];
    if (!ListFolder(folder, sizeof folder) || !HostMakeDirs(folder)) return false;
    // A path cut to the buffer would name another file.
    int pid = (int)getpid();
    if (snprintf(s_listPath, sizeof s_listPath, "%s/%d", folder, pid) >= (int)sizeof s_listPath ||
        snprintf(fresh, sizeof fresh, "%s/%d.new", folder, pid) >= (int)sizeof fresh)
        return false;
    int fd = open(fresh, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX) != 0 || !WriteAll(fd, data, bytes) || rename(fresh, s_listPath) != 0) {
        close(fd);
        unlink(fresh);
        return false;
    }
    s_listFd = fd;
    return true;
}

// Reads a whole small file -> its bytes (malloc, ended by a NUL), null when it cannot.
char* ReadListFile(int fd, u32* bytes) {
    char* data = (char*)malloc(kListMaxBytes + 1);
    if (!data) return nullptr;
    u32 n = 0;
    while (n < kListMaxBytes) {
        ssize_t r = pread(fd, data + n, kListMaxBytes - n, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += (u32)r;
    }
    data[n] = 0;
    *bytes = n;
    return data;
}

bool IsProcessId(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

}  // namespace

void HostWindowListChanged() {
    HostWindowListEntry windows[kListMaxWindows];
    pthread_mutex_lock(&s_listLock);
    if (s_withdrawn) {
        pthread_mutex_unlock(&s_listLock);
        return;
    }
    u32 count = HostWindowListTopLevel(windows, kListMaxWindows);
    if (count > kListMaxWindows) count = kListMaxWindows;
    char* data = (char*)malloc(count * (sizeof windows[0].className + sizeof windows[0].title + 24) + 1);
    u32 bytes = 0;
    for (u32 i = 0; data && i < count; i++) {
        bytes += (u32)sprintf(data + bytes, "%s", windows[i].className) + 1;
        bytes += (u32)sprintf(data + bytes, "%s", windows[i].title) + 1;
        bytes += (u32)sprintf(data + bytes, "%lu", HostWindowX11Id(windows[i].window)) + 1;
    }
    bool same = data && bytes == s_listWrittenBytes && (bytes == 0 || memcmp(data, s_listWritten, bytes) == 0);
    if (data && !same) {
        if (count == 0) {
            // No window left: nothing of this process to find.
            if (s_listFd >= 0) {
                unlink(s_listPath);
                close(s_listFd);
                s_listFd = -1;
            }
        } else if (s_listFd >= 0 ? !WriteAll(s_listFd, data, bytes) : !CreateListFile(data, bytes)) {
            bytes = 0;  // written again at the next change
        }
        free(s_listWritten);
        s_listWritten = data;
        s_listWrittenBytes = bytes;
        data = nullptr;
    }
    free(data);
    pthread_mutex_unlock(&s_listLock);
}

void HostWindowListWithdraw() {
    pthread_mutex_lock(&s_listLock);
    s_withdrawn = true;
    if (s_listFd >= 0) {
        unlink(s_listPath);
        close(s_listFd);
        s_listFd = -1;
    }
    free(s_listWritten);
    s_listWritten = nullptr;
    s_listWrittenBytes = 0;
    pthread_mutex_unlock(&s_listLock);
}

u32 HostWindowFindAny(const char* classPrefix, const char* title, u32 titleBytes, unsigned long* x11Id, u32* pid) {
    if (x11Id) *x11Id = 0;
    if (pid) *pid = 0;
    char folder[HOST_PATH_BYTES];
    if (!classPrefix || !title || !ListFolder(folder, sizeof folder)) return 0;
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    u32 found = 0;
    size_t prefix = strlen(classPrefix);
    while (!found) {
        dirent* e = readdir(dir);
        if (!e) break;
        if (!IsProcessId(e->d_name)) continue;
        char path[HOST_PATH_BYTES];
        if ((u32)snprintf(path, sizeof path, "%s/%s", folder, e->d_name) >= sizeof path) continue;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Its process has ended: the file goes, unless another took its name meanwhile.
            struct stat mine, named;
            if (fstat(fd, &mine) == 0 && stat(path, &named) == 0 && mine.st_ino == named.st_ino &&
                mine.st_dev == named.st_dev)
                unlink(path);
            close(fd);
            continue;
        }
        u32 bytes = 0;
        char* data = ReadListFile(fd, &bytes);
        close(fd);
        if (!data) continue;
        // Records of three texts; a record cut short (a file being rewritten) ends the reading.
        for (u32 at = 0; at < bytes && !found;) {
            const char* fields[3];
            u32 k = 0;
            for (; k < 3 && at < bytes; k++) {
                fields[k] = data + at;
                at += (u32)strlen(data + at) + 1;
            }
            if (k < 3 || at > bytes) break;
            if (strncmp(fields[0], classPrefix, prefix) == 0 && strncmp(fields[1], title, titleBytes) == 0) {
                found = 1;
                if (x11Id) *x11Id = strtoul(fields[2], nullptr, 10);
                if (pid) *pid = (u32)strtoul(e->d_name, nullptr, 10);
            }
        }
        free(data);
    }
    closedir(dir);
    return found;
}
