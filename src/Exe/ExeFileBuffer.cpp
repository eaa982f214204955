// The file lock, data buffers, bytes in flight, the throttle, and the completion procedure.
#include "Exe/ExeFileBuffer.h"

#include <string.h>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Exe/ExeDiskFile.h"
#include "Host/Os/OsLock.h"
#include "Exe/OsWrap.h"

enum : u32 {
    BUFFER_MAGIC = 0x42665845u,  // "EXfB"
    BUFFER_DEAD = 0x64616544u,
    // The data starts this far into the block, so it is aligned for any use.
    BUFFER_HEAD = (sizeof(ExeFileBuffer) + 15) & ~15u,
};

namespace {

OsLock s_lock = OS_LOCK_STATIC_INIT;
u64 s_bytesInFlight;  // under the lock
u32 s_throttle;       // under the lock

}  // namespace

void ExeFileLockEnter() { OsLockEnter(&s_lock); }
void ExeFileLockLeave() { OsLockLeave(&s_lock); }

void ExeFileSetThrottle(u32 bytes) {
    OsLockEnter(&s_lock);
    s_throttle = bytes;
    OsLockLeave(&s_lock);
}

void ExeFileThrottleWait() {
    u32 ms = 0;
    while (s_throttle && s_bytesInFlight >= s_throttle) {
        OsLockLeave(&s_lock);
        ExeSleep(ms);
        ms = 1;
        OsLockEnter(&s_lock);
    }
}

u64 ExeFileGetBytesInFlight() {
    OsLockEnter(&s_lock);
    u64 n = s_bytesInFlight;
    OsLockLeave(&s_lock);
    return n;
}

// ---- buffers ----

ExeFileBuffer* ExeFileBufferCreate(u32 bytes, const void* source) {
    u64 total = (u64)BUFFER_HEAD + bytes + 2;
    if (total > 0xFFFFFFFFull) ExeHeapOutOfMemory("ExeFileBuffer", __LINE__);
    ExeFileBuffer* b = (ExeFileBuffer*)MemAlloc((u32)total, source ? 0u : (u32)MEM_FLAG_ZERO, "ExeFileBuffer", __LINE__);
    memset(b, 0, BUFFER_HEAD);
    b->magic = BUFFER_MAGIC;
    b->refs = 1;
    b->size = bytes;
    u8* data = (u8*)b + BUFFER_HEAD;
    if (source) {
        if (bytes) memcpy(data, source, bytes);
        data[bytes] = 0;
        data[bytes + 1] = 0;
    }
    return b;
}

void ExeFileBufferAddRef(ExeFileBuffer* buffer) {
    ED_ASSERT(buffer && buffer->refs, "ExeFileBuffer", __LINE__);
    buffer->refs++;
}

void ExeFileBufferRelease(ExeFileBuffer* buffer) {
    if (!buffer) return;
    ED_ASSERT(buffer->refs, "ExeFileBuffer", __LINE__);
    if (--buffer->refs) return;
    ED_ASSERT(buffer->state == EXE_BUFFER_IDLE && buffer->locks == 0, "ExeFileBuffer", __LINE__);
    buffer->magic = BUFFER_DEAD;
    MemFree(buffer);
}

u8* ExeFileBufferData(ExeFileBuffer* buffer) { return (u8*)buffer + BUFFER_HEAD; }

ExeFileBuffer* ExeFileBufferFromData(const void* data) {
    ED_ASSERT(data, "ExeFileBuffer", __LINE__);
    ExeFileBuffer* b = (ExeFileBuffer*)((u8*)data - BUFFER_HEAD);
    ED_ASSERT(b->magic == BUFFER_MAGIC, "ExeFileBuffer", __LINE__);
    return b;
}

u32 ExeFileBufferIssue(ExeFileBuffer* buffer, u32 kind, ExeDiskFile* owner, u64 offset, u32 dataOffset, u32 bytes,
                       u32 notify) {
    ED_ASSERT(buffer->state == EXE_BUFFER_IDLE, "ExeFileBuffer", __LINE__);
    ED_ASSERT(kind == EXE_FILE_READ || kind == EXE_FILE_WRITE, "ExeFileBuffer", __LINE__);
    ED_ASSERT(kind == EXE_FILE_READ || buffer->expectedCrc == 0, "ExeFileBuffer", __LINE__);
    ED_ASSERT(bytes && (u64)dataOffset + bytes <= buffer->size, "ExeFileBuffer", __LINE__);
    ED_ASSERT(owner && owner->handle, "ExeFileBuffer", __LINE__);
    buffer->refs++;
    ExeDiskFileRequestIssued(owner);
    s_bytesInFlight += bytes;
    buffer->state = kind == EXE_FILE_READ ? EXE_BUFFER_READING : EXE_BUFFER_WRITING;
    buffer->owner = owner;
    buffer->ioFile = owner->handle;
    buffer->notifyOwner = notify;
    u8* data = ExeFileBufferData(buffer) + dataOffset;
    u32 id = kind == EXE_FILE_READ
                 ? ExeFileRead(owner->handle, data, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_NOTIFY,
                               (uintptr_t)buffer)
                 : ExeFileWrite(owner->handle, data, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_NOTIFY,
                                (uintptr_t)buffer);
    if (!id) EdAssertFail("request refused", "ExeFileBuffer", __LINE__);
    buffer->ioRequest = id;
    return id;
}

u8* ExeFileBufferLock(ExeFileBuffer* buffer) {
    if (buffer->locks++ == 0) buffer->refs++;
    while (buffer->state == EXE_BUFFER_READING) {
        ExeFile* file = buffer->ioFile;
        u32 id = buffer->ioRequest;
        OsLockLeave(&s_lock);
        ExeIoWait(file, id, 0xFFFFFFFFu);
        OsLockEnter(&s_lock);
    }
    return ExeFileBufferData(buffer);
}

void ExeFileBufferMarkCorrupt(ExeFileBuffer* buffer) {
    buffer->corrupt = 1;
    buffer->size = 0;
    buffer->trailerBytes = 0;
    ExeFileBufferData(buffer)[0] = 0;
    ExeFileBufferData(buffer)[1] = 0;
}

namespace {

void UnlockBuffer(ExeFileBuffer* b) {
    ED_ASSERT(b->locks, "ExeFileBuffer", __LINE__);
    if (--b->locks == 0) ExeFileBufferRelease(b);
}

}  // namespace

void ExeFileUnlock(const void* data) {
    OsLockEnter(&s_lock);
    UnlockBuffer(ExeFileBufferFromData(data));
    OsLockLeave(&s_lock);
}

const wchar* ExeFileLockText(const void* data, u32 bytes, u32* bytesOut) {
    OsLockEnter(&s_lock);
    ExeFileBuffer* src = ExeFileBufferFromData(data);
    ED_ASSERT(src->locks, "ExeFileBuffer", __LINE__);
    ED_ASSERT(bytes <= src->size, "ExeFileBuffer", __LINE__);
    const u8* p = (const u8*)data;
    if (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        *bytesOut = bytes;
        OsLockLeave(&s_lock);
        return (const wchar*)data;
    }
    ExeFileBuffer* text;
    if (bytes >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        text = ExeFileBufferCreate(bytes, nullptr);
        u8* out = ExeFileBufferData(text);
        for (u32 i = 0; i + 1 < bytes; i += 2) {
            out[i] = p[i + 1];
            out[i + 1] = p[i];
        }
        if (bytes & 1) out[bytes - 1] = p[bytes - 1];
    } else {
        u64 wide = 2ull * bytes + 2;
        if (wide > 0x7FFFFFF0ull) ExeHeapOutOfMemory("ExeFileBuffer", __LINE__);
        text = ExeFileBufferCreate((u32)wide, nullptr);
        wchar* out = (wchar*)ExeFileBufferData(text);
        out[0] = 0xFEFF;
        // The source is terminated by its buffer's two zero bytes.
        OsStrToWide(out + 1, (const char*)data, bytes + 1);
    }
    ExeFileBufferLock(text);
    ExeFileBufferRelease(text);  // the lock holds it now
    UnlockBuffer(src);
    *bytesOut = text->size;
    OsLockLeave(&s_lock);
    return (const wchar*)ExeFileBufferData(text);
}

// ---- completion ----

u32 ExeFileComplete(ExeFile* file, u32 kind, ExeFileRequestInfo* request, uintptr_t* fileUser) {
    (void)file;
    OsLockEnter(&s_lock);
    ExeDiskFile* owner = (ExeDiskFile*)*fileUser;
    ExeFileBuffer* buffer = nullptr;
    u32 notify = 0;
    if (kind == EXE_FILE_READ || kind == EXE_FILE_WRITE) {
        buffer = (ExeFileBuffer*)request->user;
        ED_ASSERT(buffer && buffer->magic == BUFFER_MAGIC, "ExeFileBuffer", __LINE__);
        notify = buffer->notifyOwner;
    } else {
        notify = request->user != 0;
    }
    if (notify && owner->notify) owner->notify(owner, kind, request, buffer);
    if (buffer) {
        buffer->state = EXE_BUFFER_IDLE;
        s_bytesInFlight -= request->bytes;
        if (kind == EXE_FILE_READ && request->result) {
            // The back end zero-filled what it could not read: that is no content.
            buffer->readError = request->result;
            ExeFileBufferMarkCorrupt(buffer);
        } else if (kind == EXE_FILE_READ && buffer->expectedCrc &&
                   CrcUpdate(0, ExeFileBufferData(buffer), buffer->size) != buffer->expectedCrc) {
            ExeFileBufferMarkCorrupt(buffer);
        }
        buffer->owner = nullptr;
        ExeFileBufferRelease(buffer);
    }
    ExeDiskFileRequestDone(owner);
    OsLockLeave(&s_lock);
    return 0;
}
