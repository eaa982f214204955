// Shared libraries through the dynamic loader.
#include "Host/Library/HostLibrary.h"

#include <dlfcn.h>

#include "Host/Path/HostPath.h"

namespace {

thread_local char t_error[256];

// Reading dlerror also clears it, so the text is copied at once into this thread's buffer, cut to
// 255 characters; no text leaves an empty string.
void KeepError() {
    const char* text = dlerror();
    u32 n = 0;
    if (text)
        for (; text[n] && n + 1 < sizeof t_error; n++) t_error[n] = text[n];
    t_error[n] = 0;
}

}  // namespace

HostLibrary* HostLibraryLoad(const wchar* path) {
    char posix[HOST_PATH_BYTES];
    if (!path || !HostPathToPosix(path, posix, sizeof posix)) {
        HostSetLastError(HOST_ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(posix, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        KeepError();
        HostSetLastError(HOST_ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The loader's own handle serves as the HostLibrary, so it is only ever cast back, never
    // dereferenced.
    return (HostLibrary*)handle;
}

void* HostLibrarySymbol(HostLibrary* library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym((void*)library, name);
}

u32 HostLibraryFree(HostLibrary* library) {
    if (!library) return 1;
    if (dlclose((void*)library) != 0) {
        KeepError();
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 1;
}

const char* HostLibraryErrorText() { return t_error; }
