// File handles over disk files and archive streams, archive handles and the default
// archive, and the id names of archive files.
#include "Base/Rtl/File.h"

#include <atomic>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

// Puts disk files, archive streams and whole archives behind one kind of record and passes the
// work to the table set by FileSetPlatform. FileOpen parses the name first: an id name leads to a
// stream of the default archive, anything else to a disk path. Later calls fetch the record
// through RecordOf and branch on whether disk or fs is set. The platform table must be set before
// a file is opened, and locked buffers must be given back before their record is destroyed.
enum : u32 {
    NAME_BASE = 0x100,
    NAME_UNITS = 65280,
    // Undoes the offsets added by FileMakeIdStreamName: 0x100 * 65280 + 0x100 - 1 = 0xFF00FF, so
    // the lowest name, two units of 0x100, gives id 1 and 0 stays free to mean "not an id name".
    NAME_ID_BIAS = 0xFF00FF,
    PATH_CHARS = 260,
};

// The record behind HFile and HArchive handles.
struct FileRecord : HandleObject {
    ExeFileSystem* fs;   // an archive, or the archive of a stream
    ExeDiskFile* disk;   // a disk file
    u32 id;              // a stream's file id; 0 for an archive or a disk file
    u8 stream;
    u32 flags;
    u32 streamHandle;    // the stream's open reference (0 until it is open)
    std::atomic<u32> locks;  // outstanding FileLockData buffers

    void DeletingDestroy(u32 flags) override;
};

std::atomic<FileRecord*> s_default{nullptr};  // the default archive's record, set by start-up code
std::atomic<const FilePlatform*> s_filePlatform{nullptr};

// The acquire pairs with the release in FileArchiveSetDefault, so a thread that sees the pointer
// also sees the filled record.
FileRecord* DefaultArchive() { return s_default.load(std::memory_order_acquire); }

const FilePlatform* Fs() { return FileGetPlatform(); }

FileRecord* RecordOf(Handle h, int line) {
    FileRecord* r = (FileRecord*)HandleGetObject(h, FILE_ACCESS_KEY);
    if (!r) EdAssertFail("file", "File", line);
    return r;
}

// Exactly one of the two objects is set.
void CheckObject(FileRecord* r) {
    if ((r->fs == nullptr) == (r->disk == nullptr)) EdAssertFail("fs xor disk", "File", ED_LINE(164));
}

// The archive handle's file system, or the default archive's.
ExeFileSystem* ArchiveOf(HArchive archive, int line) {
    FileRecord* r = archive ? RecordOf(archive, line) : DefaultArchive();
    if (!r) EdAssertFail("archive", "File", line);
    // A stream's record also has fs set, so it takes a zero id to show that the handle is an
    // archive.
    if (!r->fs || r->id) EdAssertFail("archive->fs && !archive->id", "File", line);
    return r->fs;
}

FileRecord* NewRecord() {
    return new (MemAlloc(sizeof(FileRecord), MEM_FLAG_ZERO, "File", __LINE__)) FileRecord();
}

void SetError(u32* error, u32 value) {
    if (error) *error = value;
}

// Opens a stream of the archive file system as a new HFile.
HFile OpenStream(ExeFileSystem* fs, u32 archiveFlags, u32 id, u32 stream, u32 flags, u32* error) {
    // Asking for more than the archive allows is a broken invariant, not an error code:
    // FILE_OPEN_WRITE on an archive opened without it ends in this assertion.
    if ((flags & (FILE_OPEN_READ | FILE_OPEN_WRITE)) & ~archiveFlags)
        EdAssertFail("stream flags", "File", ED_LINE(121));
    u32 handle = 0;
    if (!Fs()->streamOpen(fs, id, stream, flags & (FILE_OPEN_READ | FILE_OPEN_WRITE), &handle)) {
        SetError(error, FILE_ERR_NOT_IN_ARCHIVE);
        return nullptr;
    }
    FileRecord* r = NewRecord();
    r->fs = fs;
    r->id = id;
    r->stream = (u8)stream;
    r->flags = flags;
    r->streamHandle = handle;
    SetError(error, 0);
    return HandleCreate(r, "HFile", FILE_ACCESS_KEY, nullptr, nullptr);
}

// The flags an archive's streams may use: reading always, writing when asked for.
u32 ArchiveStreamFlags(FileRecord* archive) { return FILE_OPEN_READ | (archive->flags & FILE_OPEN_WRITE); }

}  // namespace

void FileRecord::DeletingDestroy(u32 deleteFlags) {
    if (locks) EdAssertFail("locks == 0", "File", ED_LINE(135));
    // The default is a bare pointer, so it has to be cleared before the archive is released, or
    // later id names would reach a dead record.
    if (DefaultArchive() == this) {
        if (PropGetThreadContext()) EdAssertFail("no property context", "File", ED_LINE(145));
        s_default.store(nullptr, std::memory_order_release);
    }
    // Archives and streams both have fs set; the id picks between closing one stream and releasing
    // the whole archive.
    if (fs && id) {
        Fs()->streamClose(fs, id, stream, &streamHandle);
    } else if (fs) {
        Fs()->archiveRelease(fs);
    } else if (disk) {
        Fs()->diskRelease(disk);
    } else {
        EdAssertFail("file object", "File", ED_LINE(156));
    }
    fs = nullptr;
    disk = nullptr;
    Destruct();
    // Placement new made the record, so its destructor is called by hand, and the memory is freed
    // only when bit 0 of the flags asks for it.
    this->~FileRecord();
    if (deleteFlags & 1) MemFree(this);
}

// ---- id names ----

void FileMakeIdStreamName(u32 id, u32 stream, wchar* out) {
    if (id == 0 || id > FILE_ID_NAME_MAX_ID) EdAssertFail("id", "File", ED_LINE(336));
    // The id is split in base 65280 and each digit is moved up by 0x100, so no unit is 0. Id 65281
    // gives 0x100 and 0x101, from which FileParseIdName computes 257 * 65280 + 256 - 16711935 =
    // 65281. out needs room for four units when a stream is given, otherwise three.
    out[0] = (wchar)((id - 1) % NAME_UNITS + NAME_BASE);
    out[1] = (wchar)((id - 1) / NAME_UNITS + NAME_BASE);
    if (stream & 0xFF) {
        out[2] = (wchar)((stream & 0xFF) + NAME_BASE);
        out[3] = 0;
    } else {
        out[2] = 0;
    }
}

void FileMakeIdName(u32 id, wchar* out) { FileMakeIdStreamName(id, 0, out); }

u32 FileParseIdName(const wchar* name, u32* stream) {
    if (!name) EdAssertFail("name", "File", ED_LINE(318));
    if (stream) *stream = 0;
    // The tests run in order, so a short name is not read past its terminator: an empty one stops
    // at its first unit. An ordinary path such as "a.txt" fails at once because its letters lie
    // below 0x100, while a name of just two or three units from 0x100 up is read as an id.
    if (name[0] < NAME_BASE || name[1] < NAME_BASE) return 0;
    if (name[2] != 0 && (name[2] < NAME_BASE || name[3] != 0)) return 0;
    u32 id = (u32)name[1] * NAME_UNITS + name[0] - NAME_ID_BIAS;
    if (stream && name[2]) *stream = (u32)(name[2] - NAME_BASE) & 0xFF;
    return id;
}

u32 FileNameToId(const wchar* name) { return FileParseIdName(name, nullptr); }

// ---- opening ----

HFile FileOpen(const wchar* name, u32 flags, u32* error) {
    if (!name) EdAssertFail("name", "File", ED_LINE(688));
    if (!name[0]) {
        SetError(error, FILE_ERR_NO_NAME);
        return nullptr;
    }
    u32 stream = 0;
    u32 id = FileParseIdName(name, &stream);
    if (id) {
        FileRecord* archive = DefaultArchive();
        // An id name is not retried as a disk path: without a default archive the open fails here.
        if (!archive) {
            SetError(error, FILE_ERR_NO_NAME);
            return nullptr;
        }
        return OpenStream(archive->fs, ArchiveStreamFlags(archive), id, stream, flags, error);
    }
    wchar path[PATH_CHARS];
    if (!Fs()->getFullPath(path, name, PATH_CHARS)) {
        SetError(error, FILE_ERR_BAD_PATH);
        return nullptr;
    }
    u32 err = 0;
    ExeDiskFile* disk =
        Fs()->diskOpen(path, flags & (FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_BACKEND), &err);
    SetError(error, err);
    if (!disk) return nullptr;
    FileRecord* r = NewRecord();
    r->disk = disk;
    // The full flags are kept, since FILE_OPEN_SAFE is not passed to diskOpen and is read only
    // later, by FileWrite.
    r->flags = flags;
    return HandleCreate(r, "HFile", FILE_ACCESS_KEY, nullptr, nullptr);
}

HFile FileOpenId(u32 id, u32 flags, u32* error) {
    if (!id) EdAssertFail("id", "File", ED_LINE(734));
    FileRecord* archive = DefaultArchive();
    if (!archive) {
        SetError(error, FILE_ERR_NO_NAME);
        return nullptr;
    }
    return OpenStream(archive->fs, ArchiveStreamFlags(archive), id, 0, flags, error);
}

HFile FileArchiveOpenId(HArchive archive, u32 id, u32 stream, u32 flags, u32* error) {
    FileRecord* a = archive ? RecordOf(archive, ED_LINE(762)) : DefaultArchive();
    // Unlike in FileOpenId, a missing default archive is an assertion here and not an error code.
    if (!a || !a->fs || a->id) EdAssertFail("archive", "File", ED_LINE(762));
    if (!id || stream > 255) EdAssertFail("id", "File", ED_LINE(763));
    return OpenStream(a->fs, ArchiveStreamFlags(a), id, stream, flags, error);
}

HArchive FileArchiveOpen(const wchar* path, u32 flags, u32* error, FileProgressProc progress) {
    if (!path) EdAssertFail("path", "File", ED_LINE(786));
    if (FileNameToId(path)) EdAssertFail("!FileNameToId(path)", "File", ED_LINE(787));
    wchar full[PATH_CHARS];
    if (!path[0] || !Fs()->getFullPath(full, path, PATH_CHARS)) {
        SetError(error, FILE_ERR_BAD_PATH);
        return nullptr;
    }
    u32 err = 0;
    ExeFileSystem* fs =
        Fs()->archiveOpen(full, flags & (FILE_OPEN_WRITE | FILE_OPEN_BACKEND), &err, progress);
    SetError(error, err);
    if (!fs) return nullptr;
    FileRecord* r = NewRecord();
    r->fs = fs;
    // ArchiveStreamFlags reads these later: FILE_OPEN_WRITE here decides whether the archive's
    // streams may be opened for writing.
    r->flags = flags;
    return HandleCreate(r, "HArchive", FILE_ACCESS_KEY, nullptr, nullptr);
}

void FileArchiveSetDefault(HArchive archive) {
    if (!archive) EdAssertFail("archive", "File", ED_LINE(817));
    FileRecord* r = RecordOf(archive, ED_LINE(817));
    if (!r->fs || r->id) EdAssertFail("archive", "File", ED_LINE(817));
    if (PropGetThreadContext()) EdAssertFail("no property context", "File", ED_LINE(261));
    // The default can be replaced but not cleared by this call, as a null handle asserts above; it
    // goes back to null when DeletingDestroy runs on the default's record.
    s_default.store(r, std::memory_order_release);
}

// ---- archive contents ----

u32 FileDelete(const wchar* name, u32* error) {
    if (!name) EdAssertFail("name", "File", ED_LINE(425));
    u32 id = FileNameToId(name);
    if (id) {
        FileRecord* archive = DefaultArchive();
        if (!archive) {
            SetError(error, FILE_ERR_NO_NAME);
            return 0;
        }
        if (!Fs()->archiveDelete(archive->fs, id)) {
            // Still there: the archive refused the change.
            u32 present = Fs()->archiveGetIdRange(archive->fs, id, nullptr, nullptr);
            SetError(error, present ? (u32)FILE_ERR_ACCESS : (u32)FILE_ERR_NOT_IN_ARCHIVE);
            return 0;
        }
        SetError(error, 0);
        return 1;
    }
    wchar path[PATH_CHARS];
    if (!name[0] || !Fs()->getFullPath(path, name, PATH_CHARS)) {
        SetError(error, FILE_ERR_BAD_PATH);
        return 0;
    }
    u32 err = 0;
    u32 ok = Fs()->diskDelete(path, &err);
    SetError(error, err);
    return ok;
}

u32 FileArchiveDeleteId(HArchive archive, u32 id) {
    ExeFileSystem* fs = ArchiveOf(archive, ED_LINE(463));
    if (!id) EdAssertFail("id", "File", ED_LINE(464));
    return Fs()->archiveDelete(fs, id);
}

u32 FileArchiveHasIdStream(HArchive archive, u32 id, u32 stream) {
    ExeFileSystem* fs = ArchiveOf(archive, ED_LINE(525));
    if (!id || stream > 255) EdAssertFail("id", "File", ED_LINE(526));
    return Fs()->streamHas(fs, id, stream);
}

u32 FileArchiveHasName(HArchive archive, const wchar* name) {
    u32 stream = 0;
    u32 id = FileParseIdName(name, &stream);
    // A name that is not an id name answers 0 before the archive handle is checked.
    if (!id) return 0;
    return FileArchiveHasIdStream(archive, id, stream);
}

u32 FileArchiveGetIdRange(HArchive archive, u32 id, u32* lowest, u32* highest) {
    if (!lowest) EdAssertFail("lowest", "File", ED_LINE(558));
    if (!highest) EdAssertFail("highest", "File", ED_LINE(559));
    *lowest = 0;
    *highest = 0;
    if (!id) EdAssertFail("id", "File", ED_LINE(570));
    return Fs()->archiveGetIdRange(ArchiveOf(archive, ED_LINE(570)), id, lowest, highest);
}

void FileArchiveSetAutoFlush(HArchive archive, u32 on) {
    Fs()->archiveSetAutoFlush(ArchiveOf(archive, ED_LINE(588)), on);
}

// ---- content ----

u32 FileIsDataReady(HFile file) {
    FileRecord* r = RecordOf(file, ED_LINE(213));
    CheckObject(r);
    if (!(r->flags & FILE_OPEN_READ)) EdAssertFail("read mode", "File", ED_LINE(213));
    if (r->disk) return Fs()->diskIsReady(r->disk);
    return Fs()->streamIsReady(r->fs, r->id, r->stream);
}

const void* FileLockData(HFile file, u32* bytes) {
    if (!bytes) EdAssertFail("bytes", "File", ED_LINE(648));
    if (!file) EdAssertFail("file", "File", ED_LINE(654));
    FileRecord* r = RecordOf(file, ED_LINE(654));
    CheckObject(r);
    if (!(r->flags & FILE_OPEN_READ)) EdAssertFail("read mode", "File", ED_LINE(226));
    const void* data =
        r->disk ? Fs()->diskLock(r->disk, bytes, nullptr) : Fs()->streamLock(r->fs, r->id, r->stream, bytes);
    // Locks taken through FileLockText are counted here too. DeletingDestroy asserts that the
    // count is back at 0, so each lock needs one FileUnlockData.
    r->locks.fetch_add(1, std::memory_order_acq_rel);
    return data;
}

const wchar* FileLockText(HFile file, u32* bytes) {
    u32 raw = 0;
    const void* data = FileLockData(file, &raw);
    return Fs()->lockText(data, raw, bytes);
}

void FileUnlockData(HFile file, const void* data) {
    if (!file) EdAssertFail("file", "File", ED_LINE(884));
    FileRecord* r = RecordOf(file, ED_LINE(884));
    if (!(r->flags & FILE_OPEN_READ)) EdAssertFail("read mode", "File", ED_LINE(268));
    if (!data) EdAssertFail("data", "File", ED_LINE(884));
    // Tested before the subtraction because the count is unsigned: one unlock too many would wrap
    // 0 to 0xFFFFFFFF.
    if (!r->locks.load(std::memory_order_acquire)) EdAssertFail("locks", "File", ED_LINE(268));
    r->locks.fetch_sub(1, std::memory_order_acq_rel);
    Fs()->unlock(data);
}

u32 FileWrite(HFile file, const void* data, u32 bytes) {
    if (!file) EdAssertFail("file", "File", ED_LINE(843));
    if (!data) EdAssertFail("data", "File", ED_LINE(844));
    FileRecord* r = RecordOf(file, ED_LINE(843));
    CheckObject(r);
    if (!(r->flags & FILE_OPEN_WRITE)) EdAssertFail("write mode", "File", ED_LINE(280));
    // FILE_OPEN_SAFE takes effect for disk files alone; the stream call is not told of it.
    if (r->disk) return Fs()->diskWrite(r->disk, data, bytes, (r->flags & FILE_OPEN_SAFE) ? 1 : 0);
    return Fs()->streamWrite(r->fs, r->id, r->stream, data, bytes, 0, &r->streamHandle);
}

u32 FileWaitWritten(HFile file) {
    FileRecord* r = RecordOf(file, __LINE__);
    CheckObject(r);
    // Streams answer 1 at once without waiting. For a disk file the platform's 0 is turned into 1.
    if (!r->disk) return 1;
    return Fs()->diskWaitWritten(r->disk) == 0 ? 1 : 0;
}

u64 FileGetTime(Handle file) {
    if (!file) EdAssertFail("file", "File", ED_LINE(602));
    FileRecord* r = RecordOf(file, ED_LINE(602));
    CheckObject(r);
    if (r->disk) return Fs()->diskGetTime(r->disk);
    // A stream reports the time of its whole archive.
    return Fs()->archiveGetTime(r->fs);
}

void* FileGetObject(HFile file) {
    FileRecord* r = RecordOf(file, ED_LINE(618));
    CheckObject(r);
    // For a stream this is the archive's file system, so two streams of one archive give the same
    // pointer.
    return r->disk ? (void*)r->disk : (void*)r->fs;
}

void FileSetPlatform(const FilePlatform* platform) { s_filePlatform.store(platform, std::memory_order_release); }

const FilePlatform* FileGetPlatform() {
    const FilePlatform* platform = s_filePlatform.load(std::memory_order_acquire);
    if (!platform) EdAssertFail("file platform", "File", __LINE__);
    return platform;
}
