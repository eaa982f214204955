// Files on disk and inside the data archive behind one kind of handle. A name is either a
// path or a FileIdName: four UTF-16 units that stand for an archive file id and stream and
// may be passed wherever a path is accepted. Content is read whole (a file opened for
// reading is locked as one buffer) and a write replaces the whole content.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

typedef Handle HFile;
typedef Handle HArchive;

// The access key of both handle types.
enum : u32 { FILE_ACCESS_KEY = HandleKey("file") };

// Open flags (bits 1, 2 and 8 are those of the platform layer's disk files, archives and
// streams, and are passed on as they are).
enum : u32 {
    FILE_OPEN_READ = 1,
    FILE_OPEN_WRITE = 2,
    FILE_OPEN_SAFE = 4,     // disk files: crash-safe content replacement
    FILE_OPEN_BACKEND = 8,  // passed on to the back end (read only)
};

// Errors of this layer (the disk layer adds its own codes).
enum : u32 {
    FILE_ERR_NO_NAME = 1,       // no name, or no default archive for an id name
    FILE_ERR_NOT_IN_ARCHIVE = 2,
    FILE_ERR_BAD_PATH = 3,
    FILE_ERR_ACCESS = 4,  // the archive refused the change (the disk layer's access code)
};

// Room of a FileIdName, terminator included.
enum : u32 { FILE_ID_NAME_CHARS = 4 };

// Ids that a FileIdName can carry: 1 .. 4,261,478,400.
enum : u32 { FILE_ID_NAME_MAX_ID = 0xFE010000u };

typedef void (*FileProgressProc)(u32 done, u32 total);

// ---- id names ----
void FileMakeIdStreamName(u32 id, u32 stream, wchar* out);
void FileMakeIdName(u32 id, wchar* out);
// The id of an id name (and its stream), or 0 (stream 0) for a path.
u32 FileParseIdName(const wchar* name, u32* stream);
u32 FileNameToId(const wchar* name);

// ---- opening ----
HFile FileOpen(const wchar* name, u32 flags, u32* error);
HFile FileOpenId(u32 id, u32 flags, u32* error);
HFile FileArchiveOpenId(HArchive archive, u32 id, u32 stream, u32 flags, u32* error);
HArchive FileArchiveOpen(const wchar* path, u32 flags, u32* error, FileProgressProc progress);
// Makes the archive the process's default (start-up code only).
void FileArchiveSetDefault(HArchive archive);

// ---- archive contents (a null archive means the default one) ----
u32 FileDelete(const wchar* name, u32* error);
u32 FileArchiveDeleteId(HArchive archive, u32 id);
u32 FileArchiveHasIdStream(HArchive archive, u32 id, u32 stream);
u32 FileArchiveHasName(HArchive archive, const wchar* name);
u32 FileArchiveGetIdRange(HArchive archive, u32 id, u32* lowest, u32* highest);
void FileArchiveSetAutoFlush(HArchive archive, u32 on);

// ---- content ----
u32 FileIsDataReady(HFile file);
// The whole content and its length (waits for an outstanding read); matched by
// FileUnlockData.
const void* FileLockData(HFile file, u32* bytes);
// The content as UTF-16 text starting with U+FEFF (swapped text swapped, other text
// converted from the ANSI code page); *bytes is its length in bytes.
const wchar* FileLockText(HFile file, u32* bytes);
void FileUnlockData(HFile file, const void* data);
// Replaces the content: 1, or 0 when the file or archive refused the change (read-only, or
// an earlier write of the archive failed).
u32 FileWrite(HFile file, const void* data, u32 bytes);
// Waits until what was written to a disk file has reached the disk: 1, or 0 when a write of
// the file since it was opened failed or was cut short (the disk refused the rest). A file of
// the archive answers 1 at once. Not with the file lock held.
u32 FileWaitWritten(HFile file);
// Last-write time (FILETIME) captured when the underlying file was opened.
u64 FileGetTime(Handle file);
// The disk file or archive file system behind the handle.
void* FileGetObject(HFile file);

// ---- the file system below the handles ----
// Handles sit on the platform layer's disk files and archive file system, which sit above
// this library: the platform layer registers their operations at start-up
// (ExePlatformInstall). The names are those of the platform layer's functions.
struct ExeDiskFile;
struct ExeFileSystem;
struct FilePlatform {
    u32 (*getFullPath)(wchar* out, const wchar* path, u32 chars);
    ExeDiskFile* (*diskOpen)(const wchar* path, u32 flags, u32* error);
    void (*diskRelease)(ExeDiskFile* file);
    u32 (*diskDelete)(const wchar* path, u32* error);
    u32 (*diskIsReady)(ExeDiskFile* file);
    const void* (*diskLock)(ExeDiskFile* file, u32* bytes, u32* error);
    u32 (*diskWrite)(ExeDiskFile* file, const void* data, u32 bytes, u32 safe);
    u64 (*diskGetTime)(ExeDiskFile* file);
    u64 (*diskGetSize)(ExeDiskFile* file);  // the content's size, known before it is read
    ExeFileSystem* (*archiveOpen)(const wchar* path, u32 flags, u32* error, FileProgressProc progress);
    void (*archiveRelease)(ExeFileSystem* fs);
    u64 (*archiveGetTime)(ExeFileSystem* fs);
    u32 (*archiveDelete)(ExeFileSystem* fs, u32 id);
    u32 (*archiveGetIdRange)(ExeFileSystem* fs, u32 id, u32* lowest, u32* highest);
    void (*archiveSetAutoFlush)(ExeFileSystem* fs, u32 on);
    u32 (*streamHas)(ExeFileSystem* fs, u32 id, u32 stream);
    u32 (*streamOpen)(ExeFileSystem* fs, u32 id, u32 stream, u32 flags, u32* handle);
    void (*streamClose)(ExeFileSystem* fs, u32 id, u32 stream, u32* handle);
    u32 (*streamIsReady)(ExeFileSystem* fs, u32 id, u32 stream);
    const void* (*streamLock)(ExeFileSystem* fs, u32 id, u32 stream, u32* bytes);
    u32 (*streamWrite)(ExeFileSystem* fs, u32 id, u32 stream, const void* data, u32 bytes, u32 flags,
                       u32* handle);
    const wchar* (*lockText)(const void* data, u32 bytes, u32* bytesOut);
    void (*unlock)(const void* data);
    u32 (*diskWaitWritten)(ExeDiskFile* file);  // 0, or the code of the first failed write
};
void FileSetPlatform(const FilePlatform* platform);
// The registered operations; using files before they are registered is a failed assertion.
const FilePlatform* FileGetPlatform();
