// The wrappers through which the client makes every system call that takes or returns
// text. All text the wrappers take and return is UTF-16; paths may use '\' or '/' and come
// back with '\'. Failures leave the system error in the thread's last error (HostGetLastError).
#pragma once
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Types.h"

// File attributes as the system reports them.
enum : u32 {
    OS_FILE_ATTRIBUTE_READONLY = 0x1,
    OS_FILE_ATTRIBUTE_HIDDEN = 0x2,
    OS_FILE_ATTRIBUTE_SYSTEM = 0x4,
    OS_FILE_ATTRIBUTE_DIRECTORY = 0x10,
    OS_FILE_ATTRIBUTE_ARCHIVE = 0x20,
    OS_FILE_ATTRIBUTE_NORMAL = 0x80,
    OS_FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
    OS_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

// One entry of a file search. Times are FILETIME values (100 ns since 1601-01-01 UTC).
struct OsFindData {
    u32 attributes;
    u64 creationTime;
    u64 lastAccessTime;
    u64 lastWriteTime;
    u32 sizeHigh;
    u32 sizeLow;
    u32 reserved0;
    u32 reserved1;
    wchar fileName[260];
    wchar alternateName[14];
};
struct OsFindHandle;

// The file name of a module (null: the executable, as HostProgramPath shows it: in the
// data root unless it lies there already); module is any address inside it.
// Returns the characters written; when the name does not fit it is cut and terminated and
// the result is chars. 0 on failure.
u32 OsGetModuleFileName(const void* module, wchar* out, u32 chars);
// The absolute form of a path ('.' and '..' resolved, separators written as '\'). Returns
// its length, or the size needed (terminator included) when it does not fit in chars;
// 0 on failure. filePart (may be null) receives the start of the last component in out,
// or null when the path ends with a separator.
u32 OsGetFullPathName(const wchar* path, u32 chars, wchar* out, wchar** filePart);
// The user's temporary folder ("Temp" under the data root, made when missing, the user's
// alone), ending with a separator; same results as above.
u32 OsGetTempPath(u32 chars, wchar* out);
// The user's documents folder (created when missing) -> its length. out must hold at least
// 260 characters. On failure out is emptied and 0 returned.
u32 OsGetPersonalFolder(u32 chars, wchar* out);
// The current directory; same results as OsGetFullPathName.
u32 OsGetCurrentDirectory(u32 chars, wchar* out);
u32 OsSetCurrentDirectory(const wchar* path);  // 1/0

// Wildcard search ('*' and '?', case-insensitive; "*.*" also matches names without a dot).
// OsFindFirstFile returns null when nothing matches (last error 2) or the folder cannot be
// read (3 when missing); OsFindNextFile returns 0 at the end (last error 18).
OsFindHandle* OsFindFirstFile(const wchar* pattern, OsFindData* data);
u32 OsFindNextFile(OsFindHandle* handle, OsFindData* data);
void OsFindClose(OsFindHandle* handle);

// 1 on success, 0 on failure. security is accepted and ignored.
u32 OsCreateDirectory(const wchar* path, const void* security);
u32 OsRemoveDirectory(const wchar* path);
u32 OsGetFileAttributes(const wchar* path);  // OS_INVALID_FILE_ATTRIBUTES on failure
u32 OsSetFileAttributes(const wchar* path, u32 attributes);
u32 OsDeleteFile(const wchar* path);
u32 OsMoveFile(const wchar* from, const wchar* to);  // fails when the target exists

// Files opened by path with the system's access, share and creation values. Writes and
// reads move the file's position. A file the client creates is the user's alone (0600).
enum : u32 {
    OS_GENERIC_READ = 0x80000000u,
    OS_GENERIC_WRITE = 0x40000000u,
    OS_FILE_SHARE_READ = 1,
    OS_FILE_SHARE_WRITE = 2,
    OS_FILE_SHARE_DELETE = 4,
    OS_CREATE_NEW = 1,
    OS_CREATE_ALWAYS = 2,
    OS_OPEN_EXISTING = 3,
    OS_OPEN_ALWAYS = 4,
    OS_TRUNCATE_EXISTING = 5,
    OS_FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u,
};
struct OsFile;
// Opens or creates a file; share 0 keeps every other open out (32 for a conflict with an
// open elsewhere, also a running program opened for writing). security and the template are
// accepted and ignored; of flags only OS_FILE_FLAG_DELETE_ON_CLOSE counts. Null on failure.
OsFile* OsCreateFile(const wchar* path, u32 access, u32 share, const void* security, u32 disposition, u32 flags,
                     OsFile* templateFile);
// 1 when the call worked; *done receives the bytes moved (a read at the end moves 0).
u32 OsFileRead(OsFile* file, void* buffer, u32 bytes, u32* done);
u32 OsFileWrite(OsFile* file, const void* buffer, u32 bytes, u32* done);
// Ends the file at its position -> 1/0.
u32 OsFileSetEnd(OsFile* file);
// The file's size; 0xFFFFFFFF for a file of 4 GiB or more (*high receives the rest).
u32 OsFileGetSize(OsFile* file, u32* high);
// Closes the file (deleting it when it was opened so) -> 1/0.
u32 OsFileClose(OsFile* file);
// Gives a file the access of an installed one: the user's to change, everyone's to read and,
// with program set, to run (0755; else 0644) -> 1/0.
u32 OsSetInstalledAccess(const wchar* path, u32 program);

// Window text (the window's title). OsGetWindowText copies at most chars - 1 characters
// and terminates -> the characters copied; chars 0 is a failed assertion. OsSetWindowText
// -> 1, or 0 for a handle that is no window.
struct HostWindow;
u32 OsGetWindowText(HostWindow* window, wchar* out, u32 chars);
u32 OsSetWindowText(HostWindow* window, const wchar* text);

// The system's text for an error code, on one line (CR and LF become spaces). Returns the
// characters written; chars 0 is a failed assertion.
u32 OsFormatSystemMessage(u32 error, u32 chars, wchar* out);
