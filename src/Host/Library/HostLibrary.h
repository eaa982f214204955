// Shared libraries loaded at run time: the stand-in for loading a library by path and finding
// its exported functions by name.
#pragma once
#include "Host/Os/OsTypes.h"

struct HostLibrary;

// Loads the library at the client path (either separator); null on failure, with the
// thread's last error set (126: the module could not be loaded).
HostLibrary* HostLibraryLoad(const wchar* path);
// The exported symbol's address, or null.
void* HostLibrarySymbol(HostLibrary* library, const char* name);
// Unloads the library: 1, or 0 with the thread's last error set when the system refuses.
u32 HostLibraryFree(HostLibrary* library);
// The system's text for the last failure of this thread (empty when there is none).
const char* HostLibraryErrorText();

enum : u32 { HOST_ERROR_MOD_NOT_FOUND = 126 };
