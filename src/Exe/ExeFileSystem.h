// Open data archives and their streams: the file system behind every archive handle. It is
// an entry of the open-file table (kind 1), runs the archive engine over the file and offers
// streams addressed by (file id, stream number): open for reading, readiness, locking the
// checked and decompressed data, compressed writes, deletion, links, listing, and copying
// what another archive has and this one lacks. Every operation runs under the file lock;
// callers may come from any thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Types.h"
#include "Exe/ExeArchive.h"
#include "Exe/ExeDiskFile.h"

struct ExeFileBuffer;

// ExeFileSystemOpen flags.
enum : u32 {
    EXE_FS_OPEN_WRITE = 2,    // write access; a missing or invalid archive is created
    EXE_FS_OPEN_BACKEND = 8,  // passed to the back end (read only)
};
// ExeFileOpenStream flags.
enum : u32 {
    EXE_STREAM_OPEN_READ = 1,
    EXE_STREAM_OPEN_WRITE = 2,
};
// ExeFileWriteStream flags.
enum : u32 { EXE_STREAM_WRITE_STORED = 1 };  // never compress

// Error of a file that is no archive and was not created.
enum : u32 { EXE_ERR_NOT_ARCHIVE = 6 };

// The throttle limit of a copy between archives.
enum : u32 { EXE_COPY_THROTTLE_BYTES = 0x4000000 };

// The largest uncompressed size a stream trailer may announce; a larger one reads as corrupt.
enum : u32 { EXE_STREAM_MAX_UNCOMPRESSED = 0x10000000 };

// An open stream: shared by every open of the same MFT record (so linked ids share it).
struct ExeStreamRecord {
    HashLinks node;
    u32 key;    // the stream's MFT record index
    u32 valid;  // key holds the index (a record being written gets it from the engine)
    u32 fileId;
    u8 stream;
    u32 opens;
    ExeFileBuffer* buffer;
    u32 aliases;  // ids that moved away from it while it was open and still reach it
};

// An id that named an open record's data until it was deleted or linked elsewhere: its
// readers keep reaching the record through it until the record's last close.
struct ExeStreamAlias {
    u32 id;
    u32 stream;
    ExeStreamRecord* record;
};

struct ExeFileSystem {
    ExeDiskFile disk;  // the table entry; first, so the entry is the file system
    ExeArchive* archive;
    u32 writable;  // opened with EXE_FS_OPEN_WRITE
    u32 modified;  // a write, delete or link happened: the file is cut at the end mark
    ExeStreamRecord* current;  // the record of the engine call in progress
    Hash<ExeStreamRecord, HashKeyU32> streams;
    Array<ExeStreamAlias> aliases;
};

typedef u32 (*ExeFileCopyProgress)(uintptr_t user, u64 done, u64 total);

// Opens (or shares) the archive at path. Null with the error: the back end's code, 5 when
// the path is open as a plain disk file, 6 when the file is no archive and was not created.
ExeFileSystem* ExeFileSystemOpen(const wchar* path, u32 flags, u32* error, ExeArchiveProgress progress);
// Drops one reference; the last one closes the engine and the file (cut at the end mark
// when something was changed).
void ExeFileSystemRelease(ExeFileSystem* fs);

u32 ExeFileHasStream(ExeFileSystem* fs, u32 id, u32 stream);
// flags 0: existence test. READ: opens for reading (after the throttle); *handle becomes 1.
// WRITE alone: 1 at once. READ|WRITE: 1 even when the stream is missing (handle left 0).
// *handle must be 0 on entry.
u32 ExeFileOpenStream(ExeFileSystem* fs, u32 id, u32 stream, u32 flags, u32* handle);
// 1 unless the stream's data is still being read.
u32 ExeFileIsStreamReady(ExeFileSystem* fs, u32 id, u32 stream);
// The stream's data (checked, decompressed on the first lock) and its length; waits for a
// read in progress. A corrupt stream gives length 0. Matched by ExeFileUnlock.
const void* ExeFileLockStream(ExeFileSystem* fs, u32 id, u32 stream, u32* bytes);
// Releases the open that *handle holds, if any, and clears the handle.
void ExeFileCloseStream(ExeFileSystem* fs, u32 id, u32 stream, u32* handle);
// Stores the bytes (compressed unless EXE_STREAM_WRITE_STORED). When *handle is 0 it becomes
// 1 and the record gains an open that ExeFileCloseStream releases. 1, or 0 when refused
// (and logged): on an archive that could not be opened for writing, and after one of its
// writes or flushes failed, until it is reopened. Deletes and links are refused alike.
u32 ExeFileWriteStream(ExeFileSystem* fs, u32 id, u32 stream, const void* data, u32 bytes, u32 flags, u32* handle);
// 1 when the id existed and went; 0 when it was absent or the change was refused.
u32 ExeFileDelete(ExeFileSystem* fs, u32 id);
u32 ExeFileLink(ExeFileSystem* fs, u32 newId, u32 existingId);
u32 ExeFileGetIdRange(ExeFileSystem* fs, u32 id, u32* lowest, u32* highest);
void ExeFileSetAutoFlush(ExeFileSystem* fs, u32 on);
// Appends one 24-byte record per stream of every named file.
void ExeFileListEntries(ExeFileSystem* fs, Array<ExeArchiveListing>* out);
// Copies into destination every stream of the source listing (from ExeFileListEntries on
// source; it is sorted in place) that the destination lacks. progress (user, done, total)
// returning 0 cancels and sets *cancelled. 1 when the copy ran to its end or was
// cancelled; 0 when the destination refused a change (read-only, or a write of it failed).
u32 ExeFileCopyMissing(ExeFileSystem* source, ExeFileSystem* destination, Array<ExeArchiveListing>* sourceListing,
                       ExeFileCopyProgress progress, uintptr_t user, u32* cancelled);
