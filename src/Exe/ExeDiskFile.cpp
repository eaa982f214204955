// The open-file table and plain disk files: whole-file reads, content replacement through a
// per-file write queue, deletion and release.
#include "Exe/ExeDiskFile.h"

#include <stddef.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Exe/ExeFileBuffer.h"

// Paths are compared as the file system compares them: exactly, case included. (Names
// that differ only in case share a bucket, which costs nothing.)
struct PathKey {
    typedef const wchar* Arg;
    static u32 HashOf(const wchar* key) { return StrHashIW(key); }
    static bool Equals(const wchar* a, const wchar* b) { return StrCmpW(a, b) == 0; }
};

namespace {

Hash<ExeDiskFile, PathKey> s_table;  // under the file lock
u32 s_tableReady;
u32 s_count;

void TableInit() {
    if (s_tableReady) return;
    s_table.Init((i32)offsetof(ExeDiskFile, node), 8);
    s_tableReady = 1;
}

}  // namespace

u32 ExeDiskFileCount() {
    ExeFileLockEnter();
    u32 n = s_count;
    ExeFileLockLeave();
    return n;
}

u32 ExeDiskFileIsOpen(const wchar* path) {
    ExeFileLockEnter();
    TableInit();
    u32 open = s_table.Find(path) != nullptr;
    ExeFileLockLeave();
    return open;
}

ExeDiskFile* ExeDiskFileLookup(const wchar* path, u32 kind, u32 flags, u32* error) {
    TableInit();
    *error = EXE_ERR_OK;
    ExeDiskFile* f = s_table.Find(path);
    if (!f) return nullptr;
    if (f->kind != kind) {
        *error = EXE_ERR_OTHER_KIND;
        return nullptr;
    }
    if ((flags & EXE_DISK_OPEN_WRITE) && f->writeError) {
        *error = f->writeError;
        return nullptr;
    }
    f->refs++;
    return f;
}

u32 ExeDiskFileOpenEntry(ExeDiskFile* entry, const wchar* path, u32 kind, u32 flags, u32* error) {
    TableInit();
    u32 backend = ((flags & EXE_DISK_OPEN_WRITE) ? (u32)EXE_FILE_OPEN_WRITE : 0u) |
                  ((flags & EXE_DISK_OPEN_BACKEND) ? (u32)EXE_FILE_OPEN_READ_ONLY : 0u);
    u64 size = 0, time = 0;
    u32 err = EXE_ERR_OK;
    ExeFile* handle = ExeFileOpen(path, ExeFileComplete, &err, backend, 0, (uintptr_t)entry, &size, &time);
    if (!handle) {
        *error = err ? err : EXE_ERR_PATH;
        return 0;
    }
    *error = EXE_ERR_OK;
    HashLinks::Init(&entry->node);
    entry->key = StrDupW(path);
    entry->kind = kind;
    entry->handle = handle;
    entry->writeError = err;
    entry->lastWriteTime = time;
    entry->length = size;
    entry->refs = 1;
    entry->writtenEnd = size;
    entry->contentSize = size;
    s_table.Add(entry, PathKey::HashOf(entry->key));
    s_count++;
    return 1;
}

void ExeDiskFileRequestIssued(ExeDiskFile* file) {
    if (file->outstanding++ == 0) file->refs++;
}

void ExeDiskFileRequestDone(ExeDiskFile* file) {
    ED_ASSERT(file->outstanding, "ExeDiskFile", __LINE__);
    if (--file->outstanding == 0) ExeDiskFileRelease(file);
}

u32 ExeDiskFileIssueFlush(ExeDiskFile* file, u64 cutAt, u32 notify) {
    ExeDiskFileRequestIssued(file);
    u32 id = ExeFileFlush(file->handle, 1, (u32)cutAt, (u32)(cutAt >> 32), notify ? 1 : 0);
    if (!id) EdAssertFail("request refused", "ExeDiskFile", __LINE__);
    return id;
}

u32 ExeDiskFileIssueMarker(ExeDiskFile* file, u32 notify) {
    ExeDiskFileRequestIssued(file);
    u32 id = ExeFileMarker(file->handle, 1, notify ? 1 : 0);
    if (!id) EdAssertFail("request refused", "ExeDiskFile", __LINE__);
    return id;
}

// ---- the write queue of a plain file ----

namespace {

void IssueChange(ExeDiskFile* f, ExeDiskWrite* w) {
    if (w->buffer) {
        f->writesInFlight++;
        ExeFileBufferIssue(w->buffer, EXE_FILE_WRITE, f, w->offset, w->dataOffset, w->bytes, 1);
        if (w->offset + w->bytes > f->writtenEnd) f->writtenEnd = w->offset + w->bytes;
    } else {
        f->flushesInFlight++;
        ExeDiskFileIssueFlush(f, w->offset, 1);
        f->writtenEnd = w->offset;
    }
}

void FreeChange(ExeDiskWrite* w) {
    ExeFileBufferRelease(w->buffer);
    MemFree(w);
}

void QueueChange(ExeDiskFile* f, u64 offset, u32 bytes, u32 dataOffset, u32 flushFirst, ExeFileBuffer* buffer) {
    ExeDiskWrite* w = (ExeDiskWrite*)MemAlloc(sizeof(ExeDiskWrite), MEM_FLAG_ZERO, "ExeDiskFile", __LINE__);
    w->offset = offset;
    w->bytes = bytes;
    w->dataOffset = dataOffset;
    w->flushFirst = flushFirst;
    w->buffer = buffer;
    if (buffer) ExeFileBufferAddRef(buffer);
    u32 inFlight = f->flushesInFlight + f->writesInFlight;
    if (inFlight || f->queueHead) {
        if (!f->queueHead) {
            f->refs++;
            f->queueHead = w;
        } else {
            f->queueTail->next = w;
        }
        f->queueTail = w;
        if (flushFirst && !inFlight) {
            f->flushesInFlight++;
            ExeDiskFileIssueFlush(f, ~0ull, 1);
        }
        return;
    }
    IssueChange(f, w);
    FreeChange(w);
}

// The queue handler: runs the next change when the one in flight completes.
void PlainNotify(ExeDiskFile* f, u32 kind, ExeFileRequestInfo* request, ExeFileBuffer* buffer) {
    (void)buffer;
    if (kind == EXE_FILE_WRITE) {
        if (f->writesInFlight) f->writesInFlight--;
        if (request->result && !f->writeFailure) f->writeFailure = request->result;
    } else if (kind == EXE_FILE_FLUSH) {
        if (f->flushesInFlight) f->flushesInFlight--;
        if (request->offsetLow && !f->writeFailure) f->writeFailure = request->offsetLow;
    } else {
        return;
    }
    if (f->flushesInFlight || f->writesInFlight) return;
    ExeDiskWrite* head = f->queueHead;
    if (!head) return;
    if (kind == EXE_FILE_WRITE && head->flushFirst) {
        f->flushesInFlight++;
        ExeDiskFileIssueFlush(f, ~0ull, 1);
        return;
    }
    f->queueHead = head->next;
    if (!f->queueHead) f->queueTail = nullptr;
    IssueChange(f, head);
    FreeChange(head);
    if (!f->queueHead) ExeDiskFileRelease(f);  // the queue's reference
}

// ---- plain files ----

void StartContentRead(ExeDiskFile* f) {
    ED_ASSERT(f->writtenEnd < 0x100000000ull, "ExeDiskFile", __LINE__);
    f->content = ExeFileBufferCreate((u32)f->writtenEnd, nullptr);
    if (f->writtenEnd) ExeFileBufferIssue(f->content, EXE_FILE_READ, f, 0, 0, (u32)f->writtenEnd, 0);
}

}  // namespace

ExeDiskFile* ExeDiskFileOpen(const wchar* path, u32 flags, u32* error) {
    ED_ASSERT(path && error, "ExeDiskFile", __LINE__);
    ExeFileLockEnter();
    ExeFileThrottleWait();
    ExeDiskFile* f = ExeDiskFileLookup(path, EXE_DISK_FILE_PLAIN, flags, error);
    if (!f && *error) {
        ExeFileLockLeave();
        return nullptr;
    }
    if (!f) {
        f = (ExeDiskFile*)MemAlloc(sizeof(ExeDiskFile), MEM_FLAG_ZERO, "ExeDiskFile", __LINE__);
        if (!ExeDiskFileOpenEntry(f, path, EXE_DISK_FILE_PLAIN, flags, error)) {
            MemFree(f);
            ExeFileLockLeave();
            return nullptr;
        }
        f->notify = PlainNotify;
    }
    if ((flags & EXE_DISK_OPEN_READ) && !f->content) {
        if (f->writtenEnd >= 0x100000000ull) {
            // Whole-file reads are limited to what a buffer holds.
            LogPrintfW(2, u"File too large to read: %s", path);
            ExeDiskFileRelease(f);
            *error = EXE_ERR_PATH;
            ExeFileLockLeave();
            return nullptr;
        }
        StartContentRead(f);
    }
    ExeFileLockLeave();
    return f;
}

void ExeDiskFileRelease(ExeDiskFile* file) {
    ExeFileLockEnter();
    ED_ASSERT(file && file->refs, "ExeDiskFile", __LINE__);
    if (--file->refs) {
        ExeFileLockLeave();
        return;
    }
    ED_ASSERT(!file->outstanding && !file->queueHead, "ExeDiskFile", __LINE__);
    s_table.Remove(file);
    s_count--;
    MemFree(file->key);
    file->key = nullptr;
    if (file->kind == EXE_DISK_FILE_ARCHIVE) {
        if (file->destroy) file->destroy(file);
        ExeFileLockLeave();
        return;
    }
    ExeFileBufferRelease(file->content);
    file->content = nullptr;
    if (file->writtenEnd > file->contentSize)
        ExeFileClose(file->handle, (u32)file->contentSize, (u32)(file->contentSize >> 32));
    else
        ExeFileClose(file->handle, 0xFFFFFFFFu, 0xFFFFFFFFu);
    MemFree(file);
    ExeFileLockLeave();
}

u32 ExeDiskFileIsReady(ExeDiskFile* file) {
    ExeFileLockEnter();
    ED_ASSERT(file && file->content, "ExeDiskFile", __LINE__);
    u32 ready = file->content->state != EXE_BUFFER_READING;
    ExeFileLockLeave();
    return ready;
}

const void* ExeDiskFileLock(ExeDiskFile* file, u32* bytes, u32* error) {
    ExeFileLockEnter();
    ED_ASSERT(file && file->content, "ExeDiskFile", __LINE__);
    ExeFileBuffer* b = file->content;
    u8* data = ExeFileBufferLock(b);
    if (bytes) *bytes = b->size;
    if (error) *error = b->readError;
    ExeFileLockLeave();
    return data;
}

u32 ExeDiskFileWrite(ExeDiskFile* file, const void* data, u32 bytes, u32 safe) {
    ExeFileLockEnter();
    ED_ASSERT(file && file->kind == EXE_DISK_FILE_PLAIN, "ExeDiskFile", __LINE__);
    ED_ASSERT(data || !bytes, "ExeDiskFile", __LINE__);
    ExeFileThrottleWait();
    if (file->writeError) {
        LogPrintfW(2, u"File is read-only: %s", file->key);
        ExeFileLockLeave();
        return 0;
    }
    ExeFileBufferRelease(file->content);
    ExeFileBuffer* b = ExeFileBufferCreate(bytes, data);
    file->content = b;
    u64 old = file->contentSize;
    if (safe && (bytes != old || old >= 0x100000000ull)) {
        if (old >= bytes) {
            if (bytes) QueueChange(file, 0, bytes, 0, 0, b);
            QueueChange(file, bytes, 0, 0, 0, nullptr);
        } else {
            QueueChange(file, old, bytes - (u32)old, (u32)old, 0, b);
            if (old) QueueChange(file, 0, (u32)old, 0, 1, b);
        }
    } else if (bytes) {
        QueueChange(file, 0, bytes, 0, 0, b);
    }
    file->contentSize = bytes;
    ExeFileLockLeave();
    return 1;
}

u32 ExeDiskFileWaitWritten(ExeDiskFile* file) {
    ExeFileLockEnter();
    ED_ASSERT(file && file->kind == EXE_DISK_FILE_PLAIN, "ExeDiskFile", __LINE__);
    while (file->queueHead || file->writesInFlight || file->flushesInFlight) {
        ExeFileLockLeave();
        ExeSleep(1);
        ExeFileLockEnter();
    }
    u32 failure = file->writeFailure;
    ExeFileLockLeave();
    return failure;
}

u32 ExeDiskFileDelete(const wchar* path, u32* error) {
    ED_ASSERT(path, "ExeDiskFile", __LINE__);
    u32 dummy;
    if (!error) error = &dummy;
    ExeFileLockEnter();
    TableInit();
    if (s_table.Find(path)) {
        ExeFileLockLeave();
        *error = EXE_ERR_SHARING;
        return 0;
    }
    int ok = ExeIoDeleteFile(path);
    ExeFileLockLeave();
    if (!ok) {
        *error = EXE_ERR_ACCESS;
        return 0;
    }
    *error = EXE_ERR_OK;
    return 1;
}

u64 ExeDiskFileGetTime(ExeDiskFile* file) {
    ExeFileLockEnter();
    u64 t = file->lastWriteTime;
    ExeFileLockLeave();
    return t;
}
