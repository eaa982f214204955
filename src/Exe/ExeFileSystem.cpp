// The archive file system: the engine's I/O callbacks on the archive file, the table of open
// stream records, checked and decompressed reads, compressed writes, and the copy between
// archives.
#include "Exe/ExeFileSystem.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Exe/ExeFileBuffer.h"
#include "Host/Os/OsEndian.h"

namespace {

enum : u32 {
    TRAILER_BYTES = 8,
    TEMP_ID_BIT = 0x80000000u,
    MARK_COPY = 1,
    MARK_LAST = 2,
};

ExeFileSystem* FsOf(uintptr_t user) { return (ExeFileSystem*)user; }

// ---- engine callbacks (called inside engine calls, file lock held) ----

void CbRead(uintptr_t user, void* buffer, u64 offset, u32 bytes) {
    ExeFileSystem* fs = FsOf(user);
    ExeStreamRecord* rec = fs->current;
    ED_ASSERT(rec && rec->buffer && buffer == ExeFileBufferData(rec->buffer), "ExeFileSystem", __LINE__);
    ExeFileBufferIssue(rec->buffer, EXE_FILE_READ, &fs->disk, offset, 0, bytes, 1);
}

void CbReadNow(uintptr_t user, void* buffer, u64 offset, u32 bytes) {
    ExeFileRead(FsOf(user)->disk.handle, buffer, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
}

void CbWrite(uintptr_t user, const void* data, u64 offset, u32 bytes) {
    ExeFileSystem* fs = FsOf(user);
    ExeStreamRecord* rec = fs->current;
    if (rec && rec->buffer && rec->buffer->state == EXE_BUFFER_IDLE) {
        const u8* own = ExeFileBufferData(rec->buffer);
        const u8* p = (const u8*)data;
        if (p >= own && p + bytes <= own + rec->buffer->size) {
            // The stream's own bytes go out straight from the record's buffer.
            ExeFileBufferIssue(rec->buffer, EXE_FILE_WRITE, &fs->disk, offset, (u32)(p - own), bytes, 1);
            return;
        }
    }
    // Engine metadata is valid only for the call: written from a copy.
    ExeFileBuffer* copy = ExeFileBufferCreate(bytes, data);
    ExeFileBufferIssue(copy, EXE_FILE_WRITE, &fs->disk, offset, 0, bytes, 1);
    ExeFileBufferRelease(copy);
}

void CbWriteNow(uintptr_t user, const void* data, u64 offset, u32 bytes) {
    ExeFileWrite(FsOf(user)->disk.handle, (void*)data, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE,
                 0);
}

void CbFlush(uintptr_t user) { ExeDiskFileIssueFlush(&FsOf(user)->disk, ~0ull, 1); }

void CbMarker(uintptr_t user) { ExeDiskFileIssueMarker(&FsOf(user)->disk, 1); }

// Completions on the archive file reach the engine; the request reference is dropped by the
// completion procedure afterwards.
void FsNotify(ExeDiskFile* file, u32 kind, ExeFileRequestInfo* request, ExeFileBuffer* buffer) {
    (void)buffer;
    ExeFileSystem* fs = (ExeFileSystem*)file;
    if (!fs->archive) return;
    u32 error = 0;
    u64 offset = 0;
    if (kind == EXE_FILE_FLUSH) {
        error = request->offsetLow;
    } else if (kind == EXE_FILE_READ || kind == EXE_FILE_WRITE) {
        error = request->result;
        offset = (u64)request->offsetHigh << 32 | request->offsetLow;
    }
    ExeArchiveOnIoComplete(fs->archive, kind, error, offset);
}

// The last reference is gone (file lock held, the entry has left the table).
void FsDestroy(ExeDiskFile* file) {
    ExeFileSystem* fs = (ExeFileSystem*)file;
    if (fs->streams.First() || fs->aliases.count) {
        Array<char> text;
        text.growStep = 256;
        for (ExeStreamRecord* r = fs->streams.First(); r; r = fs->streams.Next(r))
            StrAppendf(&text, "File 0x%x:0x%x\r\n", r->fileId, (u32)r->stream);
        for (u32 i = 0; i < fs->aliases.count; i++)
            StrAppendf(&text, "File 0x%x:0x%x\r\n", fs->aliases.data[i].id, fs->aliases.data[i].stream);
        text.Add('\0');
        EdReportAddSection("Open files", text.data);
        text.FreeStorage();
        EdAssertFail("streams still open at release", "ExeFileSystem", __LINE__);
    }
    u64 end = 0;
    if (fs->archive) ExeArchiveClose(fs->archive, &end);
    fs->archive = nullptr;
    if (fs->modified)
        ExeFileClose(fs->disk.handle, (u32)end, (u32)(end >> 32));
    else
        ExeFileClose(fs->disk.handle, 0xFFFFFFFFu, 0xFFFFFFFFu);
    fs->disk.handle = nullptr;
    fs->aliases.FreeStorage();
    fs->~ExeFileSystem();
    MemFree(fs);
}

// ---- stream records ----

ExeStreamRecord* RecordAt(ExeFileSystem* fs, u32 index) { return fs->streams.Find(index); }

// The open record of the data (id, stream) names in the archive now.
ExeStreamRecord* FindStoredRecord(ExeFileSystem* fs, u32 id, u32 stream) {
    u32 index;
    if (!ExeArchiveFindStream(fs->archive, id, stream, &index)) return nullptr;
    return RecordAt(fs, index);
}

ExeStreamRecord* AliasedRecord(ExeFileSystem* fs, u32 id, u32 stream) {
    for (u32 i = 0; i < fs->aliases.count; i++)
        if (fs->aliases.data[i].id == id && fs->aliases.data[i].stream == stream) return fs->aliases.data[i].record;
    return nullptr;
}

// The record an open of (id, stream) holds. An id that moved while its data was open keeps
// reaching that data until the last close, so its readers go on seeing the bytes they opened.
ExeStreamRecord* FindRecord(ExeFileSystem* fs, u32 id, u32 stream) {
    if (ExeStreamRecord* r = AliasedRecord(fs, id, stream)) return r;
    return FindStoredRecord(fs, id, stream);
}

ExeStreamRecord* NewRecord(u32 id, u32 stream) {
    ExeStreamRecord* r = (ExeStreamRecord*)MemAlloc(sizeof(ExeStreamRecord), MEM_FLAG_ZERO, "ExeFileSystem", __LINE__);
    HashLinks::Init(&r->node);
    r->fileId = id;
    r->stream = (u8)stream;
    return r;
}

void EnterRecord(ExeFileSystem* fs, ExeStreamRecord* r, u32 index) {
    r->key = index;
    r->valid = 1;
    fs->streams.Add(r, index);
}

void AddOpen(ExeFileSystem* fs, ExeStreamRecord* r) {
    r->opens++;
    fs->disk.refs++;
}

// Drops one open of the record (and the file system's reference that came with it).
void ReleaseOpen(ExeFileSystem* fs, ExeStreamRecord* r) {
    ED_ASSERT(r->opens, "ExeFileSystem", __LINE__);
    if (--r->opens == 0) {
        if (r->valid) fs->streams.Remove(r);
        for (u32 i = fs->aliases.count; r->aliases && i-- > 0;) {
            if (fs->aliases.data[i].record != r) continue;
            fs->aliases.RemoveAtUnordered(i);
            r->aliases--;
        }
        ExeFileBufferRelease(r->buffer);
        MemFree(r);
    }
    ExeDiskFileRelease(&fs->disk);
}

// Opens a stream for reading under the lock: 1 and one more open of its record, or 0 when
// the archive does not have it.
u32 OpenForReading(ExeFileSystem* fs, u32 id, u32 stream) {
    ExeStreamRecord* r = AliasedRecord(fs, id, stream);
    if (r) {
        AddOpen(fs, r);
        return 1;
    }
    u32 index, size, trailer;
    if (!ExeArchiveGetStreamInfo(fs->archive, id, stream, &index, &size, &trailer)) return 0;
    r = RecordAt(fs, index);
    if (r) {
        AddOpen(fs, r);
        return 1;
    }
    r = NewRecord(id, stream);
    AddOpen(fs, r);
    EnterRecord(fs, r, index);
    ExeFileBuffer* b = ExeFileBufferCreate(size, nullptr);
    b->trailerBytes = trailer;
    r->buffer = b;
    if (size) {
        u32 crc = 0;
        fs->current = r;
        ExeArchiveReadStream(fs->archive, index, ExeFileBufferData(b), &crc);
        fs->current = nullptr;
        // The completion takes the file lock, so the CRC is in place before it is checked.
        b->expectedCrc = crc;
    }
    return 1;
}

// Locks the record's current buffer; when the record got another buffer while this one was
// being read, the lock moves to the new one.
ExeFileBuffer* LockRecordBuffer(ExeStreamRecord* r, u8** data) {
    for (;;) {
        ExeFileBuffer* b = r->buffer;
        u8* p = ExeFileBufferLock(b);
        if (r->buffer == b) {
            *data = p;
            return b;
        }
        ExeFileUnlock(p);
    }
}

// Checks the stream trailer at the end of the buffer's bytes. 1 when it is valid, with
// *sized set when it announces an uncompressed size.
u32 ParseTrailer(const u8* data, u32 size, u32 trailerBytes, u32* sized, u32* uncompressed) {
    *sized = 0;
    if (trailerBytes > size) return 0;
    const u8* p = data + size - trailerBytes;
    const u8* end = data + size;
    while (p < end) {
        if (end - p < 4) return 0;
        u32 len = OsLoadLe16(p);
        u32 type = OsLoadLe16(p + 2);
        if (len < 4 || len > (u32)(end - p)) return 0;
        if (type == STREAM_TRAILER_SIZE_TYPE) {
            if (len != TRAILER_BYTES) return 0;
            *uncompressed = OsLoadLe32(p + 4);
            *sized = 1;
        } else if (type & 0x8000) {
            return 0;
        }
        p += len;
    }
    return 1;
}

// Replaces the record's buffer (locked by the caller at *data) with a new one, and returns
// the new one locked.
u8* ReplaceBuffer(ExeStreamRecord* r, ExeFileBuffer* old, u8* oldData, ExeFileBuffer* fresh) {
    r->buffer = fresh;
    ExeFileUnlock(oldData);
    ExeFileBufferRelease(old);  // the record's reference
    return ExeFileBufferLock(fresh);
}

// Whether a stream record of the chain that id names is open, when id is that chain's only
// name (the chain goes when id does). A record reached through ids that moved away from it
// leaves the table instead (its index may name other data later) and lives on for them.
u32 ChainHasOpenStream(ExeFileSystem* fs, u32 id) {
    u32 lo, hi;
    if (!ExeArchiveGetIdRange(fs->archive, id, &lo, &hi) || lo != hi) return 0;
    Array<ExeStreamRecord*> kept;
    u32 open = 0;
    for (ExeStreamRecord* r = fs->streams.First(); r; r = fs->streams.Next(r)) {
        u32 index;
        if (!ExeArchiveFindStream(fs->archive, id, r->stream, &index) || index != r->key) continue;
        if (r->aliases) {
            kept.Add(r);
            continue;
        }
        LogPrintf(2, "File 0x%x stream 0x%x deleted while open", id, (u32)r->stream);
        open = 1;
        break;
    }
    for (u32 i = 0; !open && i < kept.count; i++) {
        fs->streams.Remove(kept.data[i]);
        kept.data[i]->valid = 0;
    }
    kept.FreeStorage();
    return open;
}

// Before id stops naming its data (deleted, or linked to the data of keepId; 0 for none):
// each open record id reaches and keepId does not stays reachable through id. Its read is
// completed first, as the data's blocks may go with its last name. Leaves the lock while a
// read completes.
void KeepMovingIdsOpen(ExeFileSystem* fs, u32 id, u32 keepId) {
    Array<ExeFileBuffer*> held;
    for (ExeStreamRecord* r = fs->streams.First(); r; r = fs->streams.Next(r)) {
        u32 index;
        if (!ExeArchiveFindStream(fs->archive, id, r->stream, &index) || index != r->key) continue;
        if (keepId && ExeArchiveFindStream(fs->archive, keepId, r->stream, &index) && index == r->key) continue;
        if (AliasedRecord(fs, id, r->stream)) continue;
        fs->aliases.Add(ExeStreamAlias{id, r->stream, r});
        r->aliases++;
        // Held should the record close while a read completes (the wait leaves the lock,
        // so the table is walked first).
        ExeFileBufferAddRef(r->buffer);
        held.Add(r->buffer);
    }
    for (u32 i = 0; i < held.count; i++) {
        ExeFileUnlock(ExeFileBufferLock(held.data[i]));
        ExeFileBufferRelease(held.data[i]);
    }
    held.FreeStorage();
}

// Whether a change must be refused: the archive file could not be opened for writing, or
// one of its writes or flushes failed (it takes changes again once reopened).
u32 RefuseChange(ExeFileSystem* fs) {
    const wchar* path = fs->disk.key ? fs->disk.key : u"";
    if (fs->disk.writeError) {
        LogPrintfW(2, u"Archive is read-only: %s", path);
        return 1;
    }
    ExeArchiveState st;
    ExeArchiveGetState(fs->archive, &st);
    if (st.failed) {
        LogPrintfW(2, u"Archive write failed earlier: %s", path);
        return 1;
    }
    return 0;
}

// Whether a stream record of the file that id names is open, besides `except`.
u32 FileHasOpenStream(ExeFileSystem* fs, u32 id, const ExeStreamRecord* except) {
    for (ExeStreamRecord* r = fs->streams.First(); r; r = fs->streams.Next(r)) {
        u32 index;
        if (r != except && ExeArchiveFindStream(fs->archive, id, r->stream, &index) && index == r->key) return 1;
    }
    return 0;
}

// The last open of a stream that read as corrupt is closing (`closing`): its file goes with
// every id that names it, as the verification at the next open would drop it, so that it
// reads as missing and its owner fetches it again. A file with another stream open is left to
// that verification. Under the lock.
void DropCorruptFile(ExeFileSystem* fs, u32 id, const ExeStreamRecord* closing) {
    if (FileHasOpenStream(fs, id, closing) || RefuseChange(fs)) return;
    u32 lowest = 0, highest = 0, dropped = 0;
    for (u32 guard = 0; guard < 64 && ExeArchiveGetIdRange(fs->archive, id, &lowest, &highest); guard++) {
        // The other names first, id itself last (the file goes with its last name).
        u32 name = lowest != id ? lowest : highest;
        fs->modified = 1;
        if (!ExeArchiveDeleteFile(fs->archive, name)) break;
        dropped++;
        if (name == id) break;
    }
    if (dropped) LogPrintf(2, "File 0x%x is corrupt and was dropped from the archive", id);
}

}  // namespace

// ---- opening and releasing ----

ExeFileSystem* ExeFileSystemOpen(const wchar* path, u32 flags, u32* error, ExeArchiveProgress progress) {
    ED_ASSERT(path, "ExeFileSystem", __LINE__);
    u32 dummy;
    if (!error) error = &dummy;
    u32 diskFlags = (flags & (EXE_DISK_OPEN_WRITE | EXE_DISK_OPEN_BACKEND)) | EXE_DISK_OPEN_READ;
    ExeFileLockEnter();
    ExeDiskFile* shared = ExeDiskFileLookup(path, EXE_DISK_FILE_ARCHIVE, diskFlags, error);
    if (shared || *error) {
        // A shared file system may request repairs once a writer shares it.
        if (shared && (flags & EXE_FS_OPEN_WRITE)) ((ExeFileSystem*)shared)->writable = 1;
        ExeFileLockLeave();
        return (ExeFileSystem*)shared;
    }
    ExeFileSystem* fs =
        new (MemAlloc(sizeof(ExeFileSystem), MEM_FLAG_ZERO, "ExeFileSystem", __LINE__)) ExeFileSystem();
    if (!ExeDiskFileOpenEntry(&fs->disk, path, EXE_DISK_FILE_ARCHIVE, diskFlags, error)) {
        fs->~ExeFileSystem();
        MemFree(fs);
        ExeFileLockLeave();
        return nullptr;
    }
    fs->disk.notify = FsNotify;
    fs->disk.destroy = FsDestroy;
    fs->writable = (flags & EXE_FS_OPEN_WRITE) != 0;
    fs->streams.Init((i32)offsetof(ExeStreamRecord, node), 8);

    ExeArchiveCallbacks cb = {};
    cb.read = CbRead;
    cb.readNow = CbReadNow;
    if (!fs->disk.writeError) {
        cb.flush = CbFlush;
        cb.marker = CbMarker;
        cb.write = CbWrite;
        cb.writeNow = CbWriteNow;
    }
    ExeArchive* archive = nullptr;
    if (!ExeArchiveOpen(fs->writable, &cb, fs->disk.length, progress, (uintptr_t)fs, &archive)) {
        ExeDiskFileRelease(&fs->disk);
        *error = EXE_ERR_NOT_ARCHIVE;
        ExeFileLockLeave();
        return nullptr;
    }
    fs->archive = archive;
    *error = EXE_ERR_OK;
    ExeFileLockLeave();
    return fs;
}

void ExeFileSystemRelease(ExeFileSystem* fs) {
    ED_ASSERT(fs, "ExeFileSystem", __LINE__);
    ExeDiskFileRelease(&fs->disk);
}

// ---- streams ----

u32 ExeFileHasStream(ExeFileSystem* fs, u32 id, u32 stream) {
    ED_ASSERT(fs && id && stream < 256, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    u32 found = ExeArchiveFindStream(fs->archive, id, stream, nullptr);
    ExeFileLockLeave();
    return found;
}

u32 ExeFileOpenStream(ExeFileSystem* fs, u32 id, u32 stream, u32 flags, u32* handle) {
    ED_ASSERT(fs && id && stream < 256, "ExeFileSystem", __LINE__);
    ED_ASSERT(handle && *handle == 0, "ExeFileSystem", __LINE__);
    if (!(flags & EXE_STREAM_OPEN_READ)) {
        if (flags & EXE_STREAM_OPEN_WRITE) return 1;
        return ExeFileHasStream(fs, id, stream);
    }
    ExeFileLockEnter();
    ExeFileThrottleWait();
    u32 ok = OpenForReading(fs, id, stream);
    ExeFileLockLeave();
    if (ok) *handle = 1;
    return ok || (flags & EXE_STREAM_OPEN_WRITE) ? 1 : 0;
}

u32 ExeFileIsStreamReady(ExeFileSystem* fs, u32 id, u32 stream) {
    ED_ASSERT(fs && id && stream < 256, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    ExeStreamRecord* r = FindRecord(fs, id, stream);
    if (!r) {
        LogPrintf(2, "File 0x%x stream 0x%x deleted while open for reading", id, stream);
        ExeFileLockLeave();
        EdAssertFail("stream record missing", "ExeFileSystem", __LINE__);
    }
    u32 ready = r->buffer->state != EXE_BUFFER_READING;
    ExeFileLockLeave();
    return ready;
}

const void* ExeFileLockStream(ExeFileSystem* fs, u32 id, u32 stream, u32* bytes) {
    ED_ASSERT(fs && id && stream < 256 && bytes, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    ExeStreamRecord* r = FindRecord(fs, id, stream);
    if (!r) {
        ExeFileLockLeave();
        EdAssertFail("stream not open", "ExeFileSystem", __LINE__);
    }
    u8* data;
    ExeFileBuffer* b = LockRecordBuffer(r, &data);
    if (!b->corrupt) {
        if (b->trailerBytes == 0) {
            *bytes = b->size;
            ExeFileLockLeave();
            return data;
        }
        u32 sized = 0, uncompressed = 0;
        if (ParseTrailer(data, b->size, b->trailerBytes, &sized, &uncompressed)) {
            u32 packed = b->size - b->trailerBytes;
            if (!sized) {
                // The data as it is; a copy keeps it terminated like every buffer.
                u8* out = ReplaceBuffer(r, b, data, ExeFileBufferCreate(packed, data));
                *bytes = packed;
                ExeFileLockLeave();
                return out;
            }
            if (uncompressed >= packed && uncompressed <= EXE_STREAM_MAX_UNCOMPRESSED) {
                ExeFileBuffer* plain = ExeFileBufferCreate(uncompressed, nullptr);
                if (CmpDecompress(ExeFileBufferData(plain), uncompressed, data, packed, nullptr, 0)) {
                    u8* out = ReplaceBuffer(r, b, data, plain);
                    *bytes = uncompressed;
                    ExeFileLockLeave();
                    return out;
                }
                ExeFileBufferRelease(plain);
            }
        }
    }
    LogPrintf(2, "File 0x%x stream 0x%x is corrupt", id, stream);
    ExeFileBufferMarkCorrupt(b);
    if (fs->writable) ExeArchiveRequestRepair(fs->archive);
    *bytes = 0;
    ExeFileLockLeave();
    return data;
}

void ExeFileCloseStream(ExeFileSystem* fs, u32 id, u32 stream, u32* handle) {
    ED_ASSERT(fs && handle, "ExeFileSystem", __LINE__);
    if (!*handle) return;
    ExeFileLockEnter();
    ExeStreamRecord* r = FindRecord(fs, id, stream);
    if (!r) {
        ExeFileLockLeave();
        EdAssertFail("closing a stream that is not open", "ExeFileSystem", __LINE__);
    }
    *handle = 0;
    // Before the close, which may let go of the file system's last reference.
    if (r->opens == 1 && r->valid && !r->aliases && r->buffer && r->buffer->corrupt && fs->writable)
        DropCorruptFile(fs, id, r);
    ReleaseOpen(fs, r);
    ExeFileLockLeave();
}

namespace {

// Stores the buffer's bytes through the engine as the record's new content; a new record
// enters the table under the index it gets. 0 when the engine refused.
u32 StoreRecord(ExeFileSystem* fs, ExeStreamRecord* r, u32 isNew, u32 id, u32 stream) {
    ExeFileBuffer* b = r->buffer;
    u32 index = 0;
    fs->current = r;
    u32 got = ExeArchiveWriteStream(fs->archive, id, stream, &index, ExeFileBufferData(b), b->size, b->trailerBytes);
    fs->current = nullptr;
    if (!got) return 0;
    if (isNew)
        EnterRecord(fs, r, index);
    else
        ED_ASSERT(index == r->key, "ExeFileSystem", __LINE__);
    return 1;
}

}  // namespace

u32 ExeFileWriteStream(ExeFileSystem* fs, u32 id, u32 stream, const void* data, u32 bytes, u32 flags, u32* handle) {
    ED_ASSERT(fs && id && stream < 256 && handle, "ExeFileSystem", __LINE__);
    ED_ASSERT(data || !bytes, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    ExeFileThrottleWait();
    // Refused before the record is touched: an open record keeps the data the archive has.
    if (RefuseChange(fs)) {
        ExeFileLockLeave();
        return 0;
    }
    fs->modified = 1;
    ExeStreamRecord* r = FindStoredRecord(fs, id, stream);
    u32 isNew = r == nullptr;
    if (isNew) {
        // A handle that is set names an open record: the stream went while it was open.
        if (*handle) {
            ExeFileLockLeave();
            EdAssertFail("stream written after it went while open", "ExeFileSystem", __LINE__);
        }
        r = NewRecord(id, stream);
    }
    u32 counted = 0;
    if (*handle == 0) {
        AddOpen(fs, r);
        counted = 1;
    }

    ExeFileBufferRelease(r->buffer);
    ExeFileBuffer* b = ExeFileBufferCreate(bytes, nullptr);
    r->buffer = b;
    u8* out = ExeFileBufferData(b);
    u32 packed = bytes;
    if (bytes && !(flags & EXE_STREAM_WRITE_STORED)) CmpCompress(out, &packed, data, bytes, nullptr, 0, 0);
    if (packed < bytes && bytes - packed >= TRAILER_BYTES) {
        OsStoreLe16(out + packed, TRAILER_BYTES);
        OsStoreLe16(out + packed + 2, STREAM_TRAILER_SIZE_TYPE);
        OsStoreLe32(out + packed + 4, bytes);
        b->size = packed + TRAILER_BYTES;
        b->trailerBytes = TRAILER_BYTES;
        out[b->size] = 0;
        out[b->size + 1] = 0;
    } else if (bytes) {
        memcpy(out, data, bytes);
    }

    // The engine takes the change: it refuses only what RefuseChange refused.
    u32 stored = StoreRecord(fs, r, isNew, id, stream);
    ED_ASSERT(stored, "ExeFileSystem", __LINE__);
    if (counted) *handle = 1;
    ExeFileLockLeave();
    return 1;
}

u32 ExeFileDelete(ExeFileSystem* fs, u32 id) {
    ED_ASSERT(fs && id, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    u32 found = ExeArchiveGetIdRange(fs->archive, id, nullptr, nullptr);
    if (found && RefuseChange(fs)) found = 0;
    if (found) {
        if (ChainHasOpenStream(fs, id)) {
            ExeFileLockLeave();
            EdAssertFail("file deleted while a stream is open", "ExeFileSystem", __LINE__);
        }
        KeepMovingIdsOpen(fs, id, 0);
        fs->modified = 1;
        found = ExeArchiveDeleteFile(fs->archive, id);
    }
    ExeFileLockLeave();
    return found;
}

u32 ExeFileLink(ExeFileSystem* fs, u32 newId, u32 existingId) {
    ED_ASSERT(fs && newId && existingId, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    u32 ok = ExeArchiveGetIdRange(fs->archive, existingId, nullptr, nullptr);
    if (ok && newId != existingId) {
        if (RefuseChange(fs)) {
            ExeFileLockLeave();
            return 0;
        }
        // The chain that newId named alone goes with the link.
        if (ChainHasOpenStream(fs, newId)) {
            ExeFileLockLeave();
            EdAssertFail("file replaced while a stream is open", "ExeFileSystem", __LINE__);
        }
        KeepMovingIdsOpen(fs, newId, existingId);
        fs->modified = 1;
    }
    if (ok) ok = ExeArchiveLinkFile(fs->archive, newId, existingId);
    ExeFileLockLeave();
    return ok;
}

u32 ExeFileGetIdRange(ExeFileSystem* fs, u32 id, u32* lowest, u32* highest) {
    ED_ASSERT(fs, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    u32 found = ExeArchiveGetIdRange(fs->archive, id, lowest, highest);
    ExeFileLockLeave();
    return found;
}

void ExeFileSetAutoFlush(ExeFileSystem* fs, u32 on) {
    ED_ASSERT(fs, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    ExeArchiveSetAutoFlush(fs->archive, on);
    ExeFileLockLeave();
}

void ExeFileListEntries(ExeFileSystem* fs, Array<ExeArchiveListing>* out) {
    ED_ASSERT(fs && out, "ExeFileSystem", __LINE__);
    ExeFileLockEnter();
    out->Reserve(out->count + 65536, out->count);
    ExeArchiveListEntries(fs->archive, out);
    ExeFileLockLeave();
}

// ---- copying between archives ----

namespace {

int CompareByIdStream(const void* a, const void* b) {
    const ExeArchiveListing* x = (const ExeArchiveListing*)a;
    const ExeArchiveListing* y = (const ExeArchiveListing*)b;
    if (x->lowestId != y->lowestId) return x->lowestId < y->lowestId ? -1 : 1;
    if (x->stream != y->stream) return x->stream < y->stream ? -1 : 1;
    return 0;
}

int FsCompareByOffset(const void* a, const void* b) {
    const ExeArchiveListing* x = (const ExeArchiveListing*)a;
    const ExeArchiveListing* y = (const ExeArchiveListing*)b;
    if (x->offset != y->offset) return x->offset < y->offset ? -1 : 1;
    return CompareByIdStream(a, b);
}

void SortListing(Array<ExeArchiveListing>* list, int (*compare)(const void*, const void*)) {
    if (list->count > 1) qsort(list->data, list->count, sizeof(ExeArchiveListing), compare);
}

// Copies the stored bytes of one source stream, unchanged, to a fresh destination record.
// 0 when the destination refused the write.
u32 CopyStream(ExeFileSystem* source, u32 sourceId, u32 stream, ExeFileSystem* destination, u32 destinationId) {
    ExeFileLockEnter();
    ExeFileThrottleWait();
    if (!OpenForReading(source, sourceId, stream)) {
        ExeFileLockLeave();
        return 1;
    }
    ExeStreamRecord* r = FindRecord(source, sourceId, stream);
    u8* data;
    ExeFileBuffer* b = LockRecordBuffer(r, &data);
    u32 bytes = b->corrupt ? 0 : b->size;
    u32 trailer = b->corrupt ? 0 : b->trailerBytes;
    if (b->corrupt) LogPrintf(2, "File 0x%x stream 0x%x is corrupt", sourceId, stream);
    u32 ok = 1;
    if (bytes && RefuseChange(destination)) {
        ok = 0;
    } else if (bytes) {
        ED_ASSERT(!FindStoredRecord(destination, destinationId, stream), "ExeFileSystem", __LINE__);
        destination->modified = 1;
        ExeStreamRecord* d = NewRecord(destinationId, stream);
        AddOpen(destination, d);
        d->buffer = ExeFileBufferCreate(bytes, data);
        d->buffer->trailerBytes = trailer;
        StoreRecord(destination, d, 1, destinationId, stream);
        ReleaseOpen(destination, d);  // the copy is not kept open
    }
    ExeFileUnlock(data);
    ReleaseOpen(source, r);
    ExeFileLockLeave();
    return ok;
}

// Whether the destination refuses changes (logged).
u32 Refuses(ExeFileSystem* fs) {
    ExeFileLockEnter();
    u32 refused = RefuseChange(fs);
    ExeFileLockLeave();
    return refused;
}

// Puts a copied file in place: the ids that named the destination's old version go, then
// the file's highest and lowest ids name the copy and its temporary id goes. 0 when the
// destination refused a change.
u32 FinishCopiedFile(ExeFileSystem* destination, u32 lowestId, u32 highestId, u32 tempId) {
    // A file whose id already carries the temporary bit was copied under its own id.
    if (tempId == highestId) return 1;
    u32 lo, hi;
    while (ExeFileGetIdRange(destination, lowestId, &lo, &hi)) {
        // The id is there: a delete that leaves it is refused.
        if (!ExeFileDelete(destination, hi)) return 0;
        // The superseded copy of that id goes too, but never the copy just made.
        if ((hi | TEMP_ID_BIT) != tempId) ExeFileDelete(destination, hi | TEMP_ID_BIT);
        if (hi == lo) break;
    }
    ExeFileLink(destination, highestId, tempId);
    ExeFileLink(destination, lowestId, tempId);
    ExeFileDelete(destination, tempId);
    return !Refuses(destination);
}

}  // namespace

u32 ExeFileCopyMissing(ExeFileSystem* source, ExeFileSystem* destination, Array<ExeArchiveListing>* sourceListing,
                       ExeFileCopyProgress progress, uintptr_t user, u32* cancelled) {
    ED_ASSERT(source && destination && sourceListing, "ExeFileSystem", __LINE__);
    if (cancelled) *cancelled = 0;
    if (Refuses(destination)) return 0;
    Array<ExeArchiveListing> have;
    ExeFileListEntries(destination, &have);
    SortListing(sourceListing, CompareByIdStream);
    SortListing(&have, CompareByIdStream);

    // Mark what to copy, a file (the group of records with one highest id) at a time: a
    // file whose streams the destination all has (by lowest id and stream, whatever version
    // it holds), or any of them in a newer version, is left alone; otherwise the whole file
    // is copied, so that the old version the destination drops takes no stream with it. The
    // group's record with the highest data offset is marked last: after it is copied the
    // file is put in place.
    u64 total = 0;
    u32 d = 0;
    for (u32 first = 0; first < sourceListing->count;) {
        u32 highest = sourceListing->data[first].highestId;
        u32 end = first;
        u32 lacking = 0, newer = 0;
        for (; end < sourceListing->count && sourceListing->data[end].highestId == highest; end++) {
            ExeArchiveListing* s = &sourceListing->data[end];
            s->mark = 0;
            while (d < have.count && CompareByIdStream(&have.data[d], s) < 0) d++;
            if (d < have.count && CompareByIdStream(&have.data[d], s) == 0) {
                if (have.data[d].highestId > highest) newer = 1;
            } else {
                lacking = 1;
            }
        }
        if (lacking && !newer) {
            u32 last = first;
            for (u32 i = first; i < end; i++) {
                sourceListing->data[i].mark = MARK_COPY;
                total += sourceListing->data[i].bytes;
                if (sourceListing->data[i].offset > sourceListing->data[last].offset) last = i;
            }
            sourceListing->data[last].mark |= MARK_LAST;
        }
        first = end;
    }
    have.FreeStorage();

    // Read the source front to back.
    SortListing(sourceListing, FsCompareByOffset);
    for (u32 i = 1; i < sourceListing->count; i++)
        ED_ASSERT(sourceListing->data[i - 1].offset <= sourceListing->data[i].offset, "ExeFileSystem", __LINE__);

    ExeFileSetAutoFlush(destination, 0);
    ExeFileSetThrottle(EXE_COPY_THROTTLE_BYTES);
    u64 done = 0;
    u32 ok = 1;
    for (u32 i = 0; i < sourceListing->count && ok; i++) {
        const ExeArchiveListing s = sourceListing->data[i];
        if (!(s.mark & MARK_COPY)) continue;
        u32 tempId = s.highestId | TEMP_ID_BIT;
        ok = CopyStream(source, s.highestId, s.stream, destination, tempId);
        if (!ok) break;
        done += s.bytes;
        if (progress && !progress(user, done, total)) {
            if (cancelled) *cancelled = 1;
            break;
        }
        if (s.mark & MARK_LAST) ok = FinishCopiedFile(destination, s.lowestId, s.highestId, tempId);
    }
    if (!ok) LogPrintf(1, "Copy between archives stopped: the destination refuses changes");
    ExeFileSetThrottle(0);
    ExeFileSetAutoFlush(destination, 1);
    return ok;
}
