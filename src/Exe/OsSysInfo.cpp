// System information.
#include "Exe/OsSysInfo.h"

#include <cpuid.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Base/Rtl/Str.h"
#include "Exe/OsWrap.h"

void OsGetCpuId(char vendor[12], u32* signature) {
    memset(vendor, 0, 12);
    *signature = 0;
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return;
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) *signature = a & 0xFFF;
}

u32 OsGetProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (u32)n : 1;
}

void OsGetVersion(u32* major, u32* minor) {
    *major = 0;
    *minor = 0;
    struct utsname u;
    if (uname(&u) != 0) return;
    char* end = nullptr;
    *major = StrToUIntA(u.release, &end, 10);
    if (end && *end == '.') *minor = StrToUIntA(end + 1, nullptr, 10);
}

void OsGetComputerName(u32 chars, wchar* out) {
    if (!chars) return;
    out[0] = 0;
    char name[256];
    if (gethostname(name, sizeof name) != 0) return;
    name[15] = 0;  // at most 15 characters and the terminator
    OsStrToWide(out, name, chars);
}
