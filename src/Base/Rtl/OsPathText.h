// Path text on UTF-16 paths: splitting a path into its parts and building one from them,
// components, relative paths and extensions. Paths hold at most 260 characters; '\' and
// '/' both separate on input and '\' is written.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    OS_PATH_CHARS = 260,       // size of a path buffer
    OS_PATH_PART_CHARS = 256,  // size of a buffer for one part of OsPathSplit
};

// Splits a path into drive ("\\server\share" or "X:"), folder (up to and including the last
// separator), name and extension (from the last '.' after the last separator). Each output
// may be null, must not be the path, and receives at most 255 characters and a terminator.
void OsPathSplit(const wchar* path, wchar* drive, wchar* folder, wchar* name, wchar* extension);
// Joins the four parts (each may be null) into out, cut to chars. Separators are written as
// '\', a '\' follows a folder, a leading separator of the name is dropped and a '.' put
// before an extension without one. Returns the length written.
u32 OsPathMake(wchar* out, u32 chars, const wchar* drive, const wchar* folder, const wchar* name,
               const wchar* extension);

// Flags of the paths of OsPathMakeRelative.
enum : u32 { OS_PATH_IS_FOLDER = 2 };
// The relative path from one file or folder to another; toFlags describe the to path. A
// path is taken whole when its flags have OS_PATH_IS_FOLDER, else its folder part. 0 with
// out empty when the paths share no leading component or the result does not fit.
u32 OsPathMakeRelative(wchar* out, u32 toFlags, const wchar* from, u32 fromFlags, const wchar* to,
                       u32 chars);
// Characters of the longest run of whole leading components equal in both paths (A-Z
// folded); 3 when that run is only a drive letter with its colon, 1 when it is only the
// root separator; 0 when the first components differ.
u32 OsPathCommonPrefix(const wchar* a, const wchar* b);
// The position after the next separator, or the end.
const wchar* OsPathNextComponent(const wchar* p);
inline wchar* OsPathNextComponent(wchar* p) {
    return (wchar*)OsPathNextComponent((const wchar*)p);
}
// 1 for an empty path; 0 when it starts with a separator or its second character is ':'.
u32 OsPathIsRelative(const wchar* path);
// The file-name part (after a UNC prefix, after the last '\', '/' or ':') and the end.
void OsPathGetSpan(const wchar* path, const wchar** nameStart, const wchar** end);
// The last '.' of the file-name part, or the end of the path.
const wchar* OsPathFindExtension(const wchar* path);
inline wchar* OsPathFindExtension(wchar* path) {
    return (wchar*)OsPathFindExtension((const wchar*)path);
}
// The folder part of a path: up to and including the last separator (after a UNC prefix
// or drive), or the drive when there is none. out holds OS_PATH_CHARS characters.
void OsPathGetFolder(wchar* out, const wchar* path);

// A path as people read it on this system: 8-bit text (the ANSI code page) with '/' for
// every separator, cut to outBytes. For paths shown in dialogs, messages and the log's
// standard-error lines; a null path shows as empty text.
void OsPathShowA(char* out, const wchar* path, u32 outBytes);
// The same as UTF-16 text, cut to outChars.
void OsPathShowW(wchar* out, const wchar* path, u32 outChars);
