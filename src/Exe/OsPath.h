// File-system path services on UTF-16 paths: the executable's path, absolute and relative
// paths, splitting and building paths, special folders, directory creation and removal and
// a wildcard file search. Paths hold at most 260 characters; '\' and '/' both separate on
// input and '\' is written.
#pragma once
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Types.h"

template <typename T>
struct Array;

// Module path: the module's file name made absolute. Returns its length; on failure logs,
// returns 0 and leaves out empty. module null is the executable.
u32 OsGetModulePath(const void* module, wchar* out, u32 chars);
u32 OsGetExePath(wchar* out, u32 chars);

// The absolute form of a path; out may be the path itself. 1 when the result is not empty
// and fits, else 0 with out empty.
u32 OsGetFullPath(wchar* out, const wchar* path, u32 chars);
// The same with a relative path taken from the base folder. 0 with out empty when the base
// is no folder that can be entered.
u32 OsGetFullPathFrom(wchar* out, const wchar* path, u32 chars, const wchar* base);

// The current directory; logs and empties out on failure or when it does not fit.
void GetDir(wchar* out, u32 chars);
u32 OsSetDir(const wchar* path);  // 1/0
u32 OsSetDirToExe();              // 1/0: the executable's folder becomes the current one
// The user's temporary folder (OsGetTempPath) -> its length; "C:\temp\" and 0 when that
// fails or does not fit.
u32 OsGetTempDir(wchar* out, u32 chars);
// The user's documents folder (created when missing) -> its length; logs and empties out
// on failure.
u32 GetPersonalDir(wchar* out, u32 chars);

// PathFindFiles flags and entry kinds.
enum : u32 {
    PATH_FIND_FILES = 1,
    PATH_FIND_DIRS = 2,
    PATH_FIND_HIDDEN = 4,
    PATH_FIND_SYSTEM = 8,
    PATH_FIND_RECURSE = 16,
};
struct PathFindEntry {
    u32 kind;  // PATH_FIND_FILES or PATH_FIND_DIRS, plus PATH_FIND_HIDDEN and PATH_FIND_SYSTEM
    u32 reserved;
    u64 size;
    u64 lastWriteTime;  // FILETIME
    wchar path[OS_PATH_CHARS];
};
// Appends an entry for every match of the wildcard pattern (a file part containing "**"
// also recurses).
void PathFindFiles(Array<PathFindEntry>* array, const wchar* pattern, u32 flags);

// PathCreateDirectory flags.
enum : u32 {
    PATH_CREATE_ALL = 1,          // create every missing folder along the path
    PATH_CREATE_EXISTS_FAILS = 2, // an existing folder counts as failure
    PATH_CREATE_SYSTEM_CODE = 4,  // return the system's error code
    PATH_CREATE_FILE_PATH = 8,    // the path names a file: create its folder
};
// 0 on success. Without PATH_CREATE_SYSTEM_CODE: 1 failure, 2 access denied, 3 a file is in
// the way, 4 the folder exists (with PATH_CREATE_EXISTS_FAILS).
u32 PathCreateDirectory(const wchar* path, u32 flags);
// Removes a folder (flag 8: the folder of a file path) and, with flag 1, its parents while
// they can be removed.
void OsRemoveDirectories(const wchar* path, u32 flags);

u32 OsIsFile(const wchar* path);        // 1 when the path exists and is no folder
u32 OsDeleteFileOk(const wchar* path);  // 1 when the file was deleted
