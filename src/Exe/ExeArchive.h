// The data archive engine: the master file table, the directory of file ids and the space
// allocator of an open archive, with copy-on-write changes, the two-flush commit, opening with
// validation and the repair scan. It does no I/O of its own: every read and write goes
// through its owner's callbacks, and the commit advances as the owner reports completions.
// Not thread-safe: the owner calls it under its lock.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// ---- the format ----
enum : u32 {
    ARCHIVE_MAGIC = 0x1A465133u,  // 0x33 'Q' 'F' 0x1A
    ARCHIVE_HEADER_BYTES = 32,
    ARCHIVE_BLOCK_SIZE = 512,     // block size of a new archive
    MFT_MAGIC = 0x1A74664Du,      // "Mft" 0x1A
    MFT_ENTRY_BYTES = 24,
    MFT_FIXED_RECORDS = 16,       // records 0-15; streams start at 16
    MFT_RECORD_HEAD = 0,
    MFT_RECORD_HEADER = 1,
    MFT_RECORD_DIRECTORY = 2,
    MFT_RECORD_MFT = 3,
    MFT_FLAG_IN_USE = 1,
    MFT_FLAG_CHAIN_HEAD = 2,
    DIR_ENTRY_BYTES = 8,
    ARCHIVE_FLAG_CHANGED = 1,        // header flags bit 0
    ARCHIVE_FLAG_REPAIR = 2,         // header flags bit 1
    STREAM_TRAILER_SIZE_TYPE = 0x8001,
};

// ---- callbacks ----
// Each is called with the owner's user value first. Reads fill the buffer the caller names
// (read: a stream buffer, completion on the owner's side; read now: synchronous). Writes
// (write: asynchronous; write now: synchronous) hand data that is valid only for the call
// unless it is the stream data given to ExeArchiveWriteStream. Every write must be answered
// by a completion of kind 3 with its result and offset, every flush by kind 0, every marker
// by kind 2, in any order; the requests themselves must run in the order they were asked
// for. Without write, flush and marker the archive is read-only.
struct ExeArchiveCallbacks {
    void (*flush)(uintptr_t user);
    void (*read)(uintptr_t user, void* buffer, u64 offset, u32 bytes);
    void (*readNow)(uintptr_t user, void* buffer, u64 offset, u32 bytes);
    void (*marker)(uintptr_t user);
    void (*write)(uintptr_t user, const void* data, u64 offset, u32 bytes);
    void (*writeNow)(uintptr_t user, const void* data, u64 offset, u32 bytes);
};
typedef void (*ExeArchiveProgress)(u32 done, u32 total);

// One record of a listing: a stream of a named file.
struct ExeArchiveListing {
    u64 offset;    // data offset
    u32 bytes;     // stored size plus trailer bytes
    u8 stream;
    u8 mark;       // 0 in a listing
    u16 zero;
    u32 lowestId;  // lowest and highest id naming the file
    u32 highestId;
};
static_assert(sizeof(ExeArchiveListing) == 24, "24-byte listing records");

// Completion kinds.
enum : u32 {
    ARCHIVE_IO_FLUSH = 0,
    ARCHIVE_IO_READ = 1,
    ARCHIVE_IO_MARKER = 2,
    ARCHIVE_IO_WRITE = 3,
};

struct ExeArchive;

// Loads, repairs or (with create) creates the archive. 1 and the engine, or 0 and null.
u32 ExeArchiveOpen(u32 create, const ExeArchiveCallbacks* callbacks, u64 fileLength, ExeArchiveProgress progress,
                   uintptr_t user, ExeArchive** archive);
// Frees the engine without committing; returns the end mark (where the file may be cut).
// Every request the engine asked for must have been reported first (see outstanding in
// ExeArchiveState): the owner waits for its completions before closing.
void ExeArchiveClose(ExeArchive* archive, u64* endMark);

u32 ExeArchiveFindStream(ExeArchive* archive, u32 fileId, u32 stream, u32* record);
u32 ExeArchiveGetStreamInfo(ExeArchive* archive, u32 fileId, u32 stream, u32* record, u32* size, u32* trailerBytes);
// Reads the record's stored bytes into buffer through the read callback (none for an empty
// stream); returns the stored CRC.
void ExeArchiveReadStream(ExeArchive* archive, u32 record, void* buffer, u32* crc);
// Stores a stream of the file (creating the file when it is new); the data must stay valid
// until its write completes. Returns the stream's record index, 0 when refused: on a
// read-only archive, and after a write or flush failed (until the archive is reopened).
u32 ExeArchiveWriteStream(ExeArchive* archive, u32 fileId, u32 stream, u32* record, const void* data, u32 bytes,
                          u32 trailerBytes);
// 1 when the id existed and went; 0 when it was absent or the change was refused.
u32 ExeArchiveDeleteFile(ExeArchive* archive, u32 fileId);
// 0 when the existing id is absent or the change was refused.
u32 ExeArchiveLinkFile(ExeArchive* archive, u32 newId, u32 existingId);
u32 ExeArchiveGetIdRange(ExeArchive* archive, u32 fileId, u32* lowest, u32* highest);
void ExeArchiveListEntries(ExeArchive* archive, Array<ExeArchiveListing>* out);
void ExeArchiveSetAutoFlush(ExeArchive* archive, u32 on);
void ExeArchiveRequestRepair(ExeArchive* archive);
// Drives the commit. error: the request's result (0 ok); offset: a write's file offset,
// which tells the engine which of its writes reported. A failed write or flush stops all
// further commits and changes, so the file keeps its last committed state.
void ExeArchiveOnIoComplete(ExeArchive* archive, u32 kind, u32 error, u64 offset);

// State for the owner and for tests.
struct ExeArchiveState {
    u32 dirty;
    u32 phase;       // 0 idle, 1 waiting for the first flush, 2 for the marker
    u32 failed;      // a write or flush failed: nothing more is committed or changed
    u32 outstanding; // writes, flushes and markers asked for and not yet reported
    u32 generation;
    u32 records;     // N
    u32 blockSize;
    u64 endMark;
    u64 mftOffset;
    u32 mftBytes;
    u32 headerFlags;
};
void ExeArchiveGetState(ExeArchive* archive, ExeArchiveState* state);
