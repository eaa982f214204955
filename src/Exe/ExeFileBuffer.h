// The file lock, the reference-counted data buffers that reads and writes fill and drain,
// the bytes in flight with their optional throttle, and the completion procedure of every
// file request of the file layer.
#pragma once
#include "Base/Rtl/Types.h"
#include "Exe/Exe.h"

struct ExeDiskFile;

// Buffer states.
enum : u32 {
    EXE_BUFFER_IDLE = 0,
    EXE_BUFFER_READING = 1,
    EXE_BUFFER_WRITING = 2,
};

// A block of data with its bookkeeping, allocated in one piece with the data and two zero
// bytes after it. Every field is guarded by the file lock.
struct ExeFileBuffer {
    u32 magic;
    u32 refs;          // creator, locks (one for all), pending I/O, the holder
    u32 locks;
    u32 size;          // data bytes
    u32 trailerBytes;  // stream trailer bytes at the end of the data
    u32 corrupt;       // what was read is not the data: a CRC mismatch or a failed read
    u32 readError;     // the back end's code of a read that failed or ended early (0 = none)
    u32 expectedCrc;   // checked when a read completes; 0 = none
    u32 state;         // EXE_BUFFER_*
    u32 notifyOwner;   // the pending request tells the owner's notify entry
    u32 ioRequest;     // request id of the pending I/O
    ExeFile* ioFile;
    ExeDiskFile* owner;  // the file that issued the pending I/O
};

// ---- the file lock (recursive) ----
void ExeFileLockEnter();
void ExeFileLockLeave();

// Sets the throttle limit in bytes (0 = off).
void ExeFileSetThrottle(u32 bytes);
// With the file lock held: while a limit is set and the bytes in flight reach it, leaves
// the lock, sleeps (0 ms the first time, then 1 ms) and takes it again.
void ExeFileThrottleWait();
// The bytes of reads and writes issued and not yet completed.
u64 ExeFileGetBytesInFlight();

// ---- buffers (all with the file lock held) ----
// A new buffer of the given size with one reference (the creator's); the data is a copy of
// source when given, else zeros.
ExeFileBuffer* ExeFileBufferCreate(u32 bytes, const void* source);
void ExeFileBufferAddRef(ExeFileBuffer* buffer);
void ExeFileBufferRelease(ExeFileBuffer* buffer);
u8* ExeFileBufferData(ExeFileBuffer* buffer);
// The buffer that handed the data pointer out; a pointer that is no buffer's data fails
// an assertion.
ExeFileBuffer* ExeFileBufferFromData(const void* data);

// Issues an asynchronous read (EXE_FILE_READ) or write (EXE_FILE_WRITE) of bytes of the
// buffer's data, from dataOffset on, at the file offset, on the owner's back-end file. The
// buffer must be idle; a write requires that it carries no expected CRC. With notify set the
// owner's notify entry is told of the completion. Returns the request id.
u32 ExeFileBufferIssue(ExeFileBuffer* buffer, u32 kind, ExeDiskFile* owner, u64 offset, u32 dataOffset,
                       u32 bytes, u32 notify);
// Counts a lock (the first takes a reference) and, when the buffer is being read, waits
// outside the file lock for the read (the caller holds the lock once, not nested). Returns the data; the size, trailer bytes and corrupt
// flag are the buffer's fields.
u8* ExeFileBufferLock(ExeFileBuffer* buffer);
// Marks the buffer corrupt: size 0, trailer 0.
void ExeFileBufferMarkCorrupt(ExeFileBuffer* buffer);

// Unlocks the buffer that handed out the data pointer (a buffer of a disk file or of an
// archive stream). Takes the file lock.
void ExeFileUnlock(const void* data);
// The locked data as UTF-16 text: kept when it starts with U+FEFF, byte-swapped when it
// starts with the swapped mark, else converted from the ANSI code page behind a U+FEFF. A
// new buffer replaces the lock on the source. Returns the text and its length in bytes.
const wchar* ExeFileLockText(const void* data, u32 bytes, u32* bytesOut);

// The completion procedure of the file layer's requests (the back end calls it on a worker
// thread); the file user value is the ExeDiskFile.
u32 ExeFileComplete(ExeFile* file, u32 kind, ExeFileRequestInfo* request, uintptr_t* fileUser);
