// Replacing and restarting the program: a new program is written beside the running one as
// a ".tmp" copy (or a numbered one, ".000" to ".999") and started with the same arguments;
// the copy writes itself over the program and starts it, and the program, starting again,
// deletes the ".tmp" copy (or empties it when it cannot go) and the numbered ones. The patch
// lock ("QF-Mutex-OsPatch") keeps two processes from doing this at once.
//
// The program on this system has no extension: a running program whose name ends in ".tmp"
// or in a '.' and three digits is a patch copy, and the program it replaces is its path
// without that ending.
#pragma once
#include "Base/Rtl/Types.h"

template <typename T>
struct Array;
struct OsFile;

// Writes data (when bytes is not 0) beside target (the running program when target names
// no existing file) and starts what it wrote with the running program's arguments, or with
// 0 bytes only starts target. Takes the patch lock and keeps it: the started program gets
// it when this process ends. A patch that cannot be written is fatal. 1 when the program
// started; 0 when it cannot be started or the lock cannot be made (logged; the lock is let go
// and this program runs on).
u32 OsLaunchPatch(const void* data, u32 bytes, const wchar* target, u32 image);
// Starts the program at path with the running program's arguments (and "-image" when image
// is set) -> 1/0.
u32 OsRunPatch(const wchar* path, u32 image);
// The start-up step: 0 when this process is a patch copy that has put itself in place of
// the program and started it, or when the patch lock cannot be made (the exit failure is
// named): the caller must end. Else 1.
u32 OsPatchFinish();
// Writes a file completely, waiting up to waitMs while another process has it open; the
// file gets the access of an installed program. 1 when every byte was written.
u32 OsPatch(const wchar* path, const void* data, u32 bytes, u32 waitMs);
// Opens a file for patching (write: for writing, created when missing, no other open; else
// for reading). A file that cannot be opened is moved aside to the first free numbered name
// and the open tried again, then again while the file is busy and waitMs lasts. Null on
// failure.
OsFile* OsPatchOpen(const wchar* path, u32 write, u32 waitMs);
// Reads a whole file into out -> 1 when every byte arrived.
u32 OsReadWholeFile(const wchar* path, Array<u8>* out);
// The patch lock: 1 when taken (waiting for another holder), 0 when its file cannot be made
// (logged).
u32 OsPatchLock();
void OsPatchUnlock();

// path with its extension replaced by extension ("" removes it; a path without one gets it
// appended) -> 1, or 0 when it does not fit in chars.
u32 OsPathReplaceExtension(wchar* out, u32 chars, const wchar* path, const wchar* extension);
// 1 when the path's extension marks a patch copy: ".tmp" or '.' and three digits.
u32 OsPathIsPatchCopy(const wchar* path);
