// Named locks: one lock file per name, flock for the holding.
#include "Host/Mutex/HostMutex.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "Base/Rtl/Mem.h"
#include "Host/Path/HostPath.h"

// Turns a name into a lock file path, opens that file and uses flock on its descriptor to exclude
// other holders. Opening takes no lock; taking and releasing keep the held flag in step with the
// flock, and closing releases before it gives up the descriptor and the memory. The flag belongs
// to one opened object and tells nothing about other holders.
struct HostMutex {
    int fd;
    u32 held;
};

namespace {

// The lock file of a name: bytes other than letters, digits, '-', '_' and '.' are written
// as %XX, so every name has a file of its own.
bool LockPath(const char* name, char* out, u32 outBytes) {
    char root[HOST_PATH_BYTES];
    if (!HostDataRoot(root, sizeof root)) return false;
    size_t n = strlen(root);
    const char* folder = "/Locks/";
    if (n + strlen(folder) + 1 > outBytes) return false;
    memcpy(out, root, n);
    strcpy(out + n, folder);
    n += strlen(folder);
    for (const u8* p = (const u8*)name; *p; p++) {
        // A leading dot is escaped too, and so is '%' itself, which keeps escaped and plain names
        // apart: "a/b" gives "a%2Fb.lock".
        bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-' ||
                     *p == '_' || (*p == '.' && p != (const u8*)name);
        // Leaves room for one escape of three bytes and for ".lock" with its terminator, six
        // bytes.
        if (n + 4 + 6 >= outBytes) return false;
        if (plain) {
            out[n++] = (char)*p;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out[n++] = '%';
            out[n++] = hex[*p >> 4];
            out[n++] = hex[*p & 15];
        }
    }
    strcpy(out + n, ".lock");
    return true;
}

}  // namespace

HostMutex* HostMutexOpen(const char* name) {
    char path[HOST_PATH_BYTES];
    if (!name || !LockPath(name, path, sizeof path)) {
        HostSetLastError(HOST_ERROR_INVALID_NAME);
        return nullptr;
    }
    // Slashes in the name are escaped, so the last one ends the folder; the path is cut there
    // while the folder is made.
    char* slash = strrchr(path, '/');
    *slash = 0;
    bool made = HostMakeDirs(path);
    *slash = '/';
    if (!made) {
        HostSetLastErrorFromErrno(path);
        return nullptr;
    }
    // A descriptor inherited across exec would share the flock and could keep it alive after this
    // process ends, hence O_CLOEXEC.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        HostSetLastErrorFromErrno(path);
        return nullptr;
    }
    HostMutex* m = (HostMutex*)MemAlloc(sizeof(HostMutex), MEM_FLAG_ZERO, "HostMutex", __LINE__);
    m->fd = fd;
    return m;
}

u32 HostMutexTake(HostMutex* m, u32 timeoutMs) {
    if (!m) return 0;
    // Takes are not counted: after two takes a single release frees the lock.
    if (m->held) return 1;
    if (timeoutMs == HOST_MUTEX_INFINITE) {
        while (flock(m->fd, LOCK_EX) != 0)
            if (errno != EINTR) return 0;
        m->held = 1;
        return 1;
    }
    // flock has no timeout, so a timed wait retries without blocking about every 5 ms.
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(m->fd, LOCK_EX | LOCK_NB) == 0) {
            m->held = 1;
            return 1;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return 0;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
        i64 elapsed = (i64)(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= (i64)timeoutMs) return 0;
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, nullptr);
    }
}

void HostMutexRelease(HostMutex* m) {
    if (!m || !m->held) return;
    flock(m->fd, LOCK_UN);
    m->held = 0;
}

void HostMutexClose(HostMutex* m) {
    if (!m) return;
    HostMutexRelease(m);
    close(m->fd);
    MemFree(m);
}
