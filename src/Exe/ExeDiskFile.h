// The table of open disk files by path and the disk-file operations: whole-file reads into
// a content buffer, content replacement in a crash-safe order, deletion and release. The
// archive file system is an entry of the same table (kind 1) and shares its completion path.
#pragma once
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Types.h"
#include "Exe/Exe.h"

struct ExeFileBuffer;

// Entry kinds.
enum : u32 {
    EXE_DISK_FILE_PLAIN = 0,
    EXE_DISK_FILE_ARCHIVE = 1,
};

// ExeDiskFileOpen flags.
enum : u32 {
    EXE_DISK_OPEN_READ = 1,
    EXE_DISK_OPEN_WRITE = 2,
    EXE_DISK_OPEN_BACKEND = 8,  // passed to the back end (read only)
};

// Error of a path open as the other kind.
enum : u32 { EXE_ERR_OTHER_KIND = 5 };

// One queued change of a plain file: a write of a buffer's bytes, or a cut (no buffer).
struct ExeDiskWrite {
    ExeDiskWrite* next;
    u64 offset;
    u32 bytes;
    u32 dataOffset;
    u32 flushFirst;
    ExeFileBuffer* buffer;
};

struct ExeDiskFile {
    HashLinks node;
    wchar* key;  // the path (copied)
    u32 kind;
    ExeFile* handle;
    u32 writeError;  // what the back end reported for write access (0: writable)
    u64 lastWriteTime;
    u64 length;      // the file's length at open
    u32 refs;
    u32 outstanding;  // issued requests not yet completed (one reference for all)
    // Told of completions of requests issued with notify; called with the file lock held.
    void (*notify)(ExeDiskFile* file, u32 kind, ExeFileRequestInfo* request, ExeFileBuffer* buffer);
    // Kind 1: called at the last release, after the entry left the table; closes and frees.
    void (*destroy)(ExeDiskFile* file);

    // Kind 0.
    ExeFileBuffer* content;
    u64 writtenEnd;
    u64 contentSize;
    u32 flushesInFlight;
    u32 writesInFlight;
    ExeDiskWrite* queueHead;
    ExeDiskWrite* queueTail;
    u32 writeFailure;  // the back end's code of the first change that failed (0: none)
};

// ---- plain disk files ----
// Opens (or shares) a plain disk file. flags: EXE_DISK_OPEN_*. With READ the whole file is
// read into a content buffer. Null with the error: the back end's code, 5 when the path is
// open as an archive, 3 for a file of 4 GiB or more opened for reading.
ExeDiskFile* ExeDiskFileOpen(const wchar* path, u32 flags, u32* error);
void ExeDiskFileRelease(ExeDiskFile* file);
u32 ExeDiskFileIsReady(ExeDiskFile* file);
// The content and its length, after waiting for the read; matched by ExeFileUnlock. A read
// that failed or ended early gives length 0 and its back-end code in *error (0 otherwise;
// error may be null).
const void* ExeDiskFileLock(ExeDiskFile* file, u32* bytes, u32* error = nullptr);
// Replaces the file's content; safe orders the writes so that a crash leaves the old or the
// new content readable. 0 (logged) when the file could not be opened for writing.
u32 ExeDiskFileWrite(ExeDiskFile* file, const void* data, u32 bytes, u32 safe);
// Waits, outside the file lock, until every change queued on the file has completed: 0 when
// all of them since the file was opened reached the disk, else the back end's code of the
// first one that failed (a write cut short included).
u32 ExeDiskFileWaitWritten(ExeDiskFile* file);
// Deletes a file that is not open: 1, or 0 with error 5 (open) or 4 (failed).
u32 ExeDiskFileDelete(const wchar* path, u32* error);
u64 ExeDiskFileGetTime(ExeDiskFile* file);

// ---- the table, for the entries of both kinds (file lock held) ----
// The open entry of the path: null with *error 0 when it is not open; null with the error
// when it is open as the other kind (5) or when write access is wanted and was refused;
// otherwise the entry with one more reference.
ExeDiskFile* ExeDiskFileLookup(const wchar* path, u32 kind, u32 flags, u32* error);
// Opens the path through the back end (write = flags WRITE, BACKEND passed on) into a
// caller-made, zero-filled entry and enters it in the table with one reference. 0 with the
// error on failure (the entry is left unused).
u32 ExeDiskFileOpenEntry(ExeDiskFile* entry, const wchar* path, u32 kind, u32 flags, u32* error);
// Requests on an entry's file; each holds a reference until it completes. A flush cuts the
// file at cutAt unless it is ~0. With notify the entry's notify entry is told.
u32 ExeDiskFileIssueFlush(ExeDiskFile* file, u64 cutAt, u32 notify);
u32 ExeDiskFileIssueMarker(ExeDiskFile* file, u32 notify);
// Counts an issued request / its completion (used by the buffer layer).
void ExeDiskFileRequestIssued(ExeDiskFile* file);
void ExeDiskFileRequestDone(ExeDiskFile* file);
// 1 while the (full) path has an entry: an open file, or one whose last writes are still
// on their way to the disk.
u32 ExeDiskFileIsOpen(const wchar* path);
// The number of open entries.
u32 ExeDiskFileCount();
