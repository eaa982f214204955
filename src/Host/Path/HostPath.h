// The boundary between the client's UTF-16 paths and the POSIX system: path text
// conversion, the data root and the thread's last system error.
//
// The client's path text uses '\' (and reads both separators); POSIX calls get UTF-8 text
// with '/'. Paths that come back from the system are handed to the client with '\'.
#pragma once
#include <stdio.h>

#include "Host/Os/OsTypes.h"

// Byte size of a POSIX path buffer that holds any 260-character client path.
enum : u32 { HOST_PATH_BYTES = 1024 };

// Client path -> POSIX UTF-8 path with '/' separators. 1 on success; 0 (out empty) when the
// path is null or its UTF-8 form does not fit in outBytes.
u32 HostPathToPosix(const wchar* path, char* out, u32 outBytes);
// POSIX UTF-8 path -> client path with '\' separators. Returns the characters written;
// 0 (out empty) when the path is null or does not fit in outChars.
u32 HostPathFromPosix(const char* path, wchar* out, u32 outChars);

// The data root that holds every folder the client writes: DUSKMERE_ROOT when set, else
// $XDG_DATA_HOME/Duskmere, else $HOME/.local/share/Duskmere. No trailing separator.
// 1 on success; 0 (out empty) when no root can be named or it does not fit.
u32 HostDataRoot(char* out, u32 outBytes);
// Makes the data root ready before the program writes anything: a relative DUSKMERE_ROOT is
// taken from the current folder and the variable set to its absolute form (so that the root
// stays the same when the program changes its folder), the root is made when missing, and it
// must be a folder this process can write. 0 when it is ready, else the errno that stops it
// (ENOENT when no root can be named), with *exists 1 when the folder is there (it cannot be
// written) and 0 when it could not be made. out receives the root (empty when none can be
// named).
int HostDataRootPrepare(char* out, u32 outBytes, u32* exists);
// The data root as a client path ('\' separators). Returns its length, 0 on failure.
u32 HostDataRootW(wchar* out, u32 outChars);
// A folder under the data root (e.g. "Documents"), created with its parents when missing.
// Returns the length of the client path written to out, 0 on failure.
u32 HostDataFolderW(const char* name, wchar* out, u32 outChars);
// The running program's file (POSIX, canonical). 1 on success; 0 (out empty) when the system
// does not tell it or it does not fit.
u32 HostExecutablePath(char* out, u32 outBytes);
// The running program's path as the client sees it. The client keeps its data beside its
// program (the data archive, the patch's temporary program, the portal library) and makes
// the program's folder its current one; on this system everything it writes lives under the
// data root. So a program that lies under the data root is seen where it is, and one that
// lies elsewhere (a build folder, a system folder) is seen in the data root's own folder
// under its own name; the data root is made when missing. Falls back to the program's real
// path when no data root can be named or made. 1 on success, 0 (out empty) on failure.
u32 HostProgramPath(char* out, u32 outBytes);
// Folders and files the client makes under the data root are the user's alone: folders 0700
// (also those on the way to the root), files 0600. A folder made elsewhere (an installation
// folder, the desktop's shared folders) is everyone's to read (0755).
//
// Creates one POSIX folder. 1 when made; 0 with errno set (EEXIST when something is there).
u32 HostMakeDir(const char* path);
// Creates a POSIX folder and its missing parents. 1 on success (or when it exists).
u32 HostMakeDirs(const char* path);
// Appends bytes to the file at a client path, created when missing. 1 when all were written.
u32 HostAppendFile(const wchar* path, const void* data, u32 bytes);
// Opens the POSIX file for appending, created when missing -> a stream, null on failure.
FILE* HostAppendStream(const char* path);
// Opens the POSIX file for writing from its start, emptied, created when missing -> a
// stream, null on failure.
FILE* HostCreateStream(const char* path);

// Windows error codes that the system layer reports.
enum : u32 {
    HOST_ERROR_SUCCESS = 0,
    HOST_ERROR_FILE_NOT_FOUND = 2,
    HOST_ERROR_PATH_NOT_FOUND = 3,
    HOST_ERROR_TOO_MANY_OPEN_FILES = 4,
    HOST_ERROR_ACCESS_DENIED = 5,
    HOST_ERROR_NOT_ENOUGH_MEMORY = 8,
    HOST_ERROR_NOT_SAME_DEVICE = 17,
    HOST_ERROR_NO_MORE_FILES = 18,
    HOST_ERROR_WRITE_PROTECT = 19,
    HOST_ERROR_GEN_FAILURE = 31,
    HOST_ERROR_SHARING_VIOLATION = 32,
    HOST_ERROR_FILE_EXISTS = 80,
    HOST_ERROR_INVALID_PARAMETER = 87,
    HOST_ERROR_DISK_FULL = 112,
    HOST_ERROR_INSUFFICIENT_BUFFER = 122,
    HOST_ERROR_INVALID_NAME = 123,
    HOST_ERROR_DIR_NOT_EMPTY = 145,
    HOST_ERROR_ALREADY_EXISTS = 183,
    HOST_ERROR_FILENAME_EXCED_RANGE = 206,
    HOST_ERROR_DIRECTORY = 267,
};

// The Windows error for an errno value. path (POSIX, may be null) tells a missing file (2)
// from a missing folder on the way (3) for ENOENT.
u32 HostErrorFromErrno(int err, const char* path);
// The calling thread's last system error.
u32 HostGetLastError();
void HostSetLastError(u32 error);
// Sets the thread's last error from errno (see HostErrorFromErrno) and returns it.
u32 HostSetLastErrorFromErrno(const char* path);
