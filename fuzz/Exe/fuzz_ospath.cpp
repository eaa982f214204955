// Path text functions on arbitrary UTF-16 paths: splitting, making, full and relative
// paths never overrun their buffers.
#include <string.h>

#include "Exe/OsPath.h"
#include "Exe/OsWrap.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // Two paths separated by a NUL character, each cut to 300 characters.
    wchar a[301] = {}, b[301] = {};
    size_t n = size / 2, i = 0, k = 0;
    for (; i < n && k < 300; i++) {
        wchar c = (wchar)(data[2 * i] | data[2 * i + 1] << 8);
        if (!c) break;
        a[k++] = c;
    }
    for (i++, k = 0; i < n && k < 300; i++) {
        wchar c = (wchar)(data[2 * i] | data[2 * i + 1] << 8);
        if (!c) break;
        b[k++] = c;
    }
    wchar drive[256], folder[256], name[256], ext[256];
    OsPathSplit(a, drive, folder, name, ext);
    wchar out[260];
    OsPathMake(out, 260, drive, folder, name, ext);
    OsPathMake(out, 7, nullptr, folder, name, ext);
    OsPathCommonPrefix(a, b);
    OsPathMakeRelative(out, size & 2, a, size & 4 ? 2 : 0, b, 260);
    OsPathMakeRelative(out, 0, a, 0, b, 9);
    OsPathIsRelative(a);
    OsPathFindExtension(a);
    OsGetFullPathName(a, 260, out, nullptr);
    OsGetFullPathName(b, 5, out, nullptr);
    char ansi[40];
    OsStrToAnsi(ansi, a, sizeof(ansi));
    return 0;
}
