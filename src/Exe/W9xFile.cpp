// The file back end: disk files opened with Windows-style share modes (flock), whose reads,
// writes, flushes and markers run at once or as queued requests on the worker pool.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFull.h"
#include "Exe/OsWrap.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"

struct W9xFileRequest {
    u32 kind;
    u32 notify;
    ExeFileRequestInfo info;
};

struct W9xFileObject final : W9xIoObject {
    OsLock lock;
    int fd;
    u32 ioPending;  // queued requests whose read, write or flush has not run yet (object lock)
    ExeFileNotifyProc notify;
    uintptr_t user;

    void Destroy(u32 flags) override;
    u32 Run(void* request, OsLock* poolLock, u32 requestId) override;
    void Complete(void* request) override;
};

namespace {

// Set by tests while the file workers write, so read and set atomically.
std::atomic<ssize_t (*)(int, const void*, size_t, off_t)> s_pwrite{pwrite};

}  // namespace

void W9xFileSetWriteProc(ssize_t (*proc)(int, const void*, size_t, off_t)) { s_pwrite = proc ? proc : pwrite; }

// ---- opening ----

namespace {

u64 FileTimeOf(const struct stat& st) {
    return (u64)st.st_mtim.tv_sec * 10000000ull + (u64)st.st_mtim.tv_nsec / 100 + 116444736000000000ull;
}

}  // namespace

int W9xFileOpenShared(const char* path, int write, u32 disposition, int exclusive) {
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (disposition) {
    case OS_CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case OS_CREATE_ALWAYS:
    case OS_OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    default:
        break;
    }
    // Files the client creates are the user's alone.
    int fd = open(path, flags, 0600);
    if (fd < 0) {
        HostSetLastErrorFromErrno(path);
        return -1;
    }
    // Share modes: an exclusive open conflicts with every other open of the file, a shared
    // one only with exclusive opens.
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        HostSetLastError(err == EWOULDBLOCK ? HOST_ERROR_SHARING_VIOLATION : HostErrorFromErrno(err, path));
        return -1;
    }
    int plain = fcntl(fd, F_GETFL);
    if (plain >= 0) fcntl(fd, F_SETFL, plain & ~O_NONBLOCK);
    if (disposition == OS_CREATE_ALWAYS || disposition == OS_TRUNCATE_EXISTING) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
            HostSetLastErrorFromErrno(path);
            close(fd);
            return -1;
        }
    }
    return fd;
}

namespace {

// Steps shared by both opens once a descriptor exists: a disk file only, its size and
// last-write time, then the object.
ExeFile* FinishOpen(int fd, ExeFileNotifyProc notify, u32* error, uintptr_t user, u64* size,
                    u64* fileTime) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        HostSetLastErrorFromErrno(nullptr);
        *error = ExeWin32ErrorCode();
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = EXE_ERR_NOT_FOUND;
        close(fd);
        return nullptr;
    }
    if (size) *size = (u64)st.st_size;
    if (fileTime) *fileTime = FileTimeOf(st);
    W9xFileObject* file = new (MemAlloc(sizeof(W9xFileObject), MEM_FLAG_ZERO, "W9xFile", __LINE__)) W9xFileObject();
    OsLockInit(&file->lock);
    file->fd = fd;
    file->notify = notify;
    file->user = user;
    return (ExeFile*)(W9xIoObject*)file;
}

W9xFileObject* FileOf(ExeFile* file) { return static_cast<W9xFileObject*>((W9xIoObject*)file); }

ExeFile* FileOpen(const wchar* path, ExeFileNotifyProc notify, u32* error, u32 flags, uintptr_t user,
                  u64* size, u64* fileTime) {
    if ((flags & EXE_FILE_OPEN_WRITE) && (flags & EXE_FILE_OPEN_READ_ONLY))
        EdAssertFail("!(write && readOnly)", "W9xFile", __LINE__);
    char posix[HOST_PATH_BYTES];
    if (!HostPathToPosix(path, posix, sizeof(posix))) {
        *error = EXE_ERR_PATH;
        return nullptr;
    }
    int fd = -1;
    if (flags & EXE_FILE_OPEN_READ_ONLY) {
        *error = EXE_ERR_SHARING;
    } else {
        u32 disposition = ((flags & EXE_FILE_OPEN_MUST_EXIST) || !(flags & EXE_FILE_OPEN_WRITE)) ? OS_OPEN_EXISTING
                                                                                                  : OS_OPEN_ALWAYS;
        fd = W9xFileOpenShared(posix, 1, disposition, 1);
        *error = fd < 0 ? ExeWin32ErrorCode() : EXE_ERR_OK;
        if (fd < 0 && (flags & EXE_FILE_OPEN_WRITE)) return nullptr;
    }
    if (fd < 0) {
        // Reading only, sharing reading; the error keeps the reason writing was refused.
        fd = W9xFileOpenShared(posix, 0, OS_OPEN_EXISTING, 0);
        if (fd < 0) {
            *error = ExeWin32ErrorCode();
            return nullptr;
        }
    }
    return FinishOpen(fd, notify, error, user, size, fileTime);
}

ExeFile* FileOpenEx(const wchar* path, ExeFileNotifyProc notify, u32* error, u32 access, u32 disposition,
                    u32 share, u32 attributes, uintptr_t user, u64* size, u64* fileTime) {
    (void)attributes;
    char posix[HOST_PATH_BYTES];
    if (!HostPathToPosix(path, posix, sizeof(posix))) {
        *error = EXE_ERR_PATH;
        return nullptr;
    }
    int write = (access & OS_GENERIC_WRITE) != 0;
    int fd = W9xFileOpenShared(posix, write, disposition, (share & (OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE)) == 0);
    *error = ExeWin32ErrorCode();
    if (fd < 0) return nullptr;
    *error = EXE_ERR_OK;
    return FinishOpen(fd, notify, error, user, size, fileTime);
}

// ---- requests ----

// Reads all bytes at the offset; a read that ends early zero-fills the rest. Returns 0 or
// the environment error code.
u32 ReadAt(W9xFileObject* file, void* buffer, u64 offset, u32 bytes) {
    u32 done = 0;
    int err = 0;
    while (done < bytes) {
        ssize_t n = pread(file->fd, (u8*)buffer + done, bytes - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        done += (u32)n;
    }
    if (done == bytes) {
        HostSetLastError(HOST_ERROR_SUCCESS);
        return EXE_ERR_OK;
    }
    for (u32 i = done; i < bytes; i++) ((u8*)buffer)[i] = 0;
    LogPrintf(2, "File read at %llu: %u of %u bytes (%d)", (unsigned long long)offset, done, bytes, err);
    if (err) {
        HostSetLastError(HostErrorFromErrno(err, nullptr));
        return ExeWin32ErrorCode();
    }
    HostSetLastError(38);  // the file ends before the bytes asked for
    return EXE_ERR_PATH;
}

bool NoSpace(int err) { return err == ENOSPC || err == EDQUOT; }

// A write that fails for lack of space fails as any other does: its caller keeps what it had
// stored (the archive its last commit) and the program goes on; the full disk is told once
// (ExeDiskFullNote), the failed writes themselves only in the log.
u32 WriteAt(W9xFileObject* file, const void* buffer, u64 offset, u32 bytes) {
    u32 done = 0;
    while (done < bytes) {
        ssize_t n = s_pwrite.load()(file->fd, (const u8*)buffer + done, bytes - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            if (NoSpace(err)) ExeDiskFullNote();
            LogPrintf(NoSpace(err) ? 1 : 2, "File write at %llu: %u of %u bytes (%d)", (unsigned long long)offset,
                      done, bytes, err);
            HostSetLastError(HostErrorFromErrno(err, nullptr));
            return ExeWin32ErrorCode();
        }
        done += (u32)n;
    }
    HostSetLastError(HOST_ERROR_SUCCESS);
    return EXE_ERR_OK;
}

u32 FlushFile(W9xFileObject* file, u32 sizeLow, u32 sizeHigh) {
    if (!(sizeLow == 0xFFFFFFFFu && sizeHigh == 0xFFFFFFFFu)) {
        if (ftruncate(file->fd, (off_t)(((u64)sizeHigh << 32) | sizeLow)) != 0) {
            const int err = errno;
            if (NoSpace(err)) ExeDiskFullNote();
            HostSetLastError(HostErrorFromErrno(err, nullptr));
            return ExeWin32ErrorCode();
        }
    }
    if (fsync(file->fd) != 0) {
        const int err = errno;
        if (NoSpace(err)) ExeDiskFullNote();
        HostSetLastError(HostErrorFromErrno(err, nullptr));
        return ExeWin32ErrorCode();
    }
    return EXE_ERR_OK;
}

}  // namespace

u32 W9xFileObject::Run(void* request, OsLock* poolLock, u32 requestId) {
    W9xFileRequest* r = (W9xFileRequest*)request;
    OsLockEnter(&lock);
    OsLockLeave(poolLock);
    u64 offset = ((u64)r->info.offsetHigh << 32) | r->info.offsetLow;
    switch (r->kind) {
    case EXE_FILE_READ:
        r->info.result = ReadAt(this, r->info.buffer, offset, r->info.bytes);
        break;
    case EXE_FILE_WRITE:
        r->info.result = WriteAt(this, r->info.buffer, offset, r->info.bytes);
        break;
    case EXE_FILE_FLUSH:
        r->info.offsetLow = FlushFile(this, r->info.sizeLow, r->info.bytes);
        break;
    default:
        break;
    }
    ioPending--;
    OsLockLeave(&lock);
    if (r->notify) {
        r->info.requestId = requestId;
        notify((ExeFile*)(W9xIoObject*)this, r->kind, &r->info, &user);
    }
    return 0;
}

void W9xFileObject::Complete(void* request) { MemFree(request); }

void W9xFileObject::Destroy(u32 flags) {
    if (fd >= 0) close(fd);
    fd = -1;
    OsLockDelete(&lock);
    this->~W9xFileObject();
    if (flags & 1) MemFree(this);
}

namespace {

// Queues a request; counted until its disk work has run, so a close knows when the
// descriptor is free to go.
u32 SubmitRequest(W9xFileObject* object, W9xFileRequest* r) {
    OsLockEnter(&object->lock);
    object->ioPending++;
    OsLockLeave(&object->lock);
    return W9xSubmit(object, r);
}

W9xFileRequest* NewRequest(u32 kind, u32 notify, uintptr_t user) {
    W9xFileRequest* r = (W9xFileRequest*)MemAlloc(sizeof(W9xFileRequest), MEM_FLAG_ZERO, "W9xFile", __LINE__);
    r->kind = kind;
    r->notify = notify;
    r->info.user = user;
    return r;
}

u32 ReadOrWrite(u32 kind, ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
                uintptr_t user) {
    W9xFileObject* object = FileOf(file);
    if (flags & EXE_FILE_IO_IMMEDIATE) {
        u64 offset = ((u64)offsetHigh << 32) | offsetLow;
        if (kind == EXE_FILE_READ)
            ReadAt(object, buffer, offset, bytes);
        else
            WriteAt(object, buffer, offset, bytes);
        return 0;
    }
    W9xFileRequest* r = NewRequest(kind, flags & EXE_FILE_IO_NOTIFY, user);
    r->info.offsetLow = offsetLow;
    r->info.offsetHigh = offsetHigh;
    r->info.buffer = buffer;
    r->info.bytes = bytes;
    return SubmitRequest(object, r);
}

u32 FileRead(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags, uintptr_t user) {
    return ReadOrWrite(EXE_FILE_READ, file, buffer, offsetLow, offsetHigh, bytes, flags, user);
}

u32 FileWrite(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
              uintptr_t user) {
    return ReadOrWrite(EXE_FILE_WRITE, file, buffer, offsetLow, offsetHigh, bytes, flags, user);
}

u32 FileFlush(ExeFile* file, u32 notify, u32 sizeLow, u32 sizeHigh, uintptr_t user) {
    W9xFileRequest* r = NewRequest(EXE_FILE_FLUSH, notify, user);
    r->info.sizeLow = sizeLow;
    r->info.bytes = sizeHigh;
    return SubmitRequest(FileOf(file), r);
}

u32 FileMarker(ExeFile* file, u32 notify, uintptr_t user) {
    return SubmitRequest(FileOf(file), NewRequest(EXE_FILE_MARKER, notify, user));
}

void FileClose(ExeFile* file, u32 sizeLow, u32 sizeHigh) {
    W9xFileObject* object = FileOf(file);
    if (!(sizeLow == 0xFFFFFFFFu && sizeHigh == 0xFFFFFFFFu)) {
        if (ftruncate(object->fd, (off_t)(((u64)sizeHigh << 32) | sizeLow)) != 0)
            LogPrintf(2, "File cut to %llu failed (%d)", (unsigned long long)(((u64)sizeHigh << 32) | sizeLow), errno);
    }
    // When no queued request still needs the descriptor, close it now rather than when the
    // last work item lets the object go: a request whose notification is running (the one
    // that may have led to this close) holds the object a little longer, and the file's
    // share lock must not outlive the caller's close, or an open right after it fails.
    OsLockEnter(&object->lock);
    if (object->ioPending == 0 && object->fd >= 0) {
        close(object->fd);
        object->fd = -1;
    }
    OsLockLeave(&object->lock);
    W9xRelease(object);
}

void FileSetTime(ExeFile* file, u32 low, u32 high) {
    u64 t = ((u64)high << 32) | low;
    u64 unix100 = t >= 116444736000000000ull ? t - 116444736000000000ull : 0;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)(unix100 / 10000000ull);
    times[1].tv_nsec = (long)(unix100 % 10000000ull) * 100;
    futimens(FileOf(file)->fd, times);
}

void* BufferAlloc(u32 bytes) { return MemAlloc(bytes, 0, "W9xFile", __LINE__); }
void BufferFree(void* buffer) { MemFree(buffer); }

}  // namespace

void W9xFileFillTable(ExeIoTable* table) {
    table->bufferAlloc = BufferAlloc;
    table->bufferFree = BufferFree;
    table->fileOpen = FileOpen;
    table->fileOpenEx = FileOpenEx;
    table->fileClose = FileClose;
    table->fileRead = FileRead;
    table->fileWrite = FileWrite;
    table->fileFlush = FileFlush;
    table->fileMarker = FileMarker;
    table->fileSetTime = FileSetTime;
}
