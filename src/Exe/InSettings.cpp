// Installation settings read from the own key, and the rights check.
#include <unistd.h>

#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Exe/In.h"
#include "Exe/OsReg.h"

static void OwnKey(wchar* out, u32 chars) { StrPrintfW(out, chars, u"Software\\Quillfen\\%s", ProductName()); }

i32 InGetTerritory() {
    wchar path[128];
    OwnKey(path, 128);
    HKEY roots[2] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (HKEY root : roots) {
        HKEY key = OsRegOpenKey(root, path, KEY_READ);
        if (!key) continue;
        u32 value = 0;
        u32 found = OsRegReadU32(key, u"Territory", &value);
        OsRegCloseKey(key);
        return found ? (i32)value : -1;
    }
    return -1;
}

u32 InIsAdmin() { return geteuid() == 0 ? 1 : 0; }

u32 InRequireAdmin() { return InIsAdmin(); }
