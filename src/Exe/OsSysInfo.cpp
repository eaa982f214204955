// System information from the Linux host: CPUID and the time-stamp counter, the memory status,
// uname, the locale environment, the kernel's CD-ROM table, statvfs and getrandom.
// What this host has no source for (the Windows version numbers, the Direct3D adapter, the
// DirectDraw video memory, the Direct3D file versions, the connection state) reads as the
// record's "unknown" value.
#include "Exe/OsSysInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define OS_HAVE_CPUID 1
#else
#define OS_HAVE_CPUID 0
#endif

#include "Base/Rtl/Str.h"
#include "Exe/ExeTime.h"
#include "Exe/OsWrap.h"
#include "Host/Crash/HostCrash.h"
#include "Host/Os/OsEndian.h"
#include "Host/Os/OsLock.h"
#include "Host/Os/OsMemory.h"
#include "Host/Path/HostPath.h"

namespace {

// Megabytes, rounded to the nearest, as a u16 field holds them (larger sizes saturate).
u32 MegabytesOf(u64 bytes) {
    u64 mb = (bytes + 0x80000) >> 20;
    return mb > 0xFFFF ? 0xFFFF : (u32)mb;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Processor

struct CpuIdent {
    char vendor[12];
    u32 signature;
    u32 features;
};

// Feature flags taken from CPUID leaf 1: {flag, register (0 EDX, 1 ECX), bit}.
struct FeatureBit {
    u16 flag;
    u8 ecx;
    u8 bit;
};

namespace {

const FeatureBit kFeatureBits[] = {
    {OS_CPU_CMOV, 0, 15}, {OS_CPU_EST, 1, 7},   {OS_CPU_HTT, 0, 28},
    {OS_CPU_MMX, 0, 23},  {OS_CPU_PSN, 0, 18},  {OS_CPU_SSE, 0, 25},
    {OS_CPU_SSE2, 0, 26}, {OS_CPU_SSE3, 1, 0},  {OS_CPU_TSC, 0, 4},
};

void CpuIdentify(CpuIdent* id) {
    memset(id, 0, sizeof *id);
#if OS_HAVE_CPUID
    // __get_cpuid_max answers 0 when the identification flag cannot be toggled.
    if (__get_cpuid_max(0, nullptr) == 0) return;
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    unsigned maxLeaf = a;
    memcpy(id->vendor, &b, 4);
    memcpy(id->vendor + 4, &d, 4);
    memcpy(id->vendor + 8, &c, 4);
    if (maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        id->signature = a & 0xFFF;
        for (const FeatureBit& f : kFeatureBits)
            if (((f.ecx ? c : d) >> f.bit) & 1) id->features |= f.flag;
    }
    unsigned maxExt = __get_cpuid_max(0x80000000, nullptr);
    if (maxExt >= 0x80000001) {
        __cpuid(0x80000001, a, b, c, d);
        if (memcmp(id->vendor, "AuthenticAMD", 12) == 0 && (d >> 31) & 1) id->features |= OS_CPU_3DNOW;
    }
#endif
}

}  // namespace

void OsGetCpuId(char vendor[12], u32* signature) {
    CpuIdent id;
    CpuIdentify(&id);
    memcpy(vendor, id.vendor, 12);
    *signature = id.signature;
}

namespace {

// The processor clock in MHz from the time-stamp counter over at least 100 ms. The thread
// keeps its own priority: a busy wait at a real-time priority would hold a core from every
// other program for that long.
u32 CpuMeasureMhz() {
#if OS_HAVE_CPUID
    u32 tick = ExeTimeGetMs();
    u32 start;
    while ((start = ExeTimeGetMs()) == tick) {
    }
    u64 c0 = __rdtsc();
    u32 now;
    while ((now = ExeTimeGetMs()) - start < 100) {
    }
    u64 c1 = __rdtsc();
    u64 ms = now - start;
    u64 mhz = (c1 - c0 + 100 * ms) / (1000 * ms);
    return mhz > 0xFFFF ? 0xFFFF : (u32)mhz;
#else
    return 0;
#endif
}

}  // namespace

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

namespace {

const char* s_osReleasePath = nullptr;  // test hook; null: the system's file

// The value of a line "KEY=value" of os-release when the key is `key`: quotes taken off and
// backslash escapes resolved. False for another key.
bool OsReleaseValue(const char* line, const char* key, char* out, u32 outBytes) {
    size_t n = strlen(key);
    if (strncmp(line, key, n) != 0 || line[n] != '=') return false;
    const char* p = line + n + 1;
    char quote = (*p == '"' || *p == '\'') ? *p++ : 0;
    u32 k = 0;
    for (; *p && *p != '\n' && *p != quote; p++) {
        if (quote && *p == '\\' && p[1] && p[1] != '\n') p++;
        if (k + 1 < outBytes) out[k++] = *p;
    }
    if (outBytes) out[k] = 0;
    return true;
}

}  // namespace

void OsSysInfoSetTestOsRelease(const char* path) { s_osReleasePath = path; }

void OsGetSystemName(char* kernel, u32 kernelBytes, char* distribution, u32 distributionBytes) {
    struct utsname u;
    if (uname(&u) == 0) snprintf(kernel, kernelBytes, "%s %s %s", u.sysname, u.release, u.machine);
    else snprintf(kernel, kernelBytes, "unknown");
    char pretty[256] = "", name[128] = "", version[128] = "", line[512];
    FILE* f = fopen(s_osReleasePath ? s_osReleasePath : "/etc/os-release", "re");
    if (!f && !s_osReleasePath) f = fopen("/usr/lib/os-release", "re");
    if (f) {
        while (fgets(line, sizeof line, f)) {
            if (!OsReleaseValue(line, "PRETTY_NAME", pretty, sizeof pretty) &&
                !OsReleaseValue(line, "NAME", name, sizeof name))
                OsReleaseValue(line, "VERSION_ID", version, sizeof version);
        }
        fclose(f);
    }
    if (pretty[0]) snprintf(distribution, distributionBytes, "%s", pretty);
    else if (name[0] && version[0]) snprintf(distribution, distributionBytes, "%s %s", name, version);
    else if (name[0]) snprintf(distribution, distributionBytes, "%s", name);
    else snprintf(distribution, distributionBytes, "unknown");
}

// ---------------------------------------------------------------------------------------
// Optical drives

namespace {

const char* s_driveInfoPath = nullptr;  // test hook; null: the kernel's table

}  // namespace

void OsSysInfoSetTestDriveInfo(const char* path) { s_driveInfoPath = path; }

enum { kMaxDrives = 32, kDriveLineBytes = 1024 };

namespace {

// Splits the values after the label of a table line ("label:\tv1\tv2...") into up to
// kMaxDrives words (cut to 31 characters). Returns the count.
u32 DriveLineValues(char* line, char words[kMaxDrives][32]) {
    char* p = strchr(line, ':');
    if (!p) return 0;
    p++;
    u32 n = 0;
    while (n < kMaxDrives) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) break;
        u32 k = 0;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            if (k < 31) words[n][k++] = *p;
            p++;
        }
        words[n][k] = 0;
        n++;
    }
    return n;
}

// Machine flag bits 2 and 3 from the table of optical drives: a drive whose name holds
// "dvd" is marked, a drive that reads DVDs is marked, one that reads only CDs is cleared;
// the first marked drive ends the search. No drive listed: the drive type is unknown.
u32 DriveFlags() {
    const char* path = s_driveInfoPath ? s_driveInfoPath : "/proc/sys/dev/cdrom/info";
    FILE* f = fopen(path, "r");
    if (!f) return OS_MACHINE_DRIVE_UNKNOWN;
    char names[kMaxDrives][32];
    char dvd[kMaxDrives][32];
    u32 nameCount = 0, dvdCount = 0;
    char line[kDriveLineBytes];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "drive name:", 11) == 0)
            nameCount = DriveLineValues(line, names);
        else if (strncmp(line, "Can read DVD:", 13) == 0)
            dvdCount = DriveLineValues(line, dvd);
    }
    fclose(f);
    u32 flags = nameCount ? 0u : (u32)OS_MACHINE_DRIVE_UNKNOWN;
    for (u32 i = 0; i < nameCount; i++) {
        bool marked = StrStrIA(names[i], "dvd") != nullptr;
        if (i < dvdCount) {
            if (strcmp(dvd[i], "1") == 0) marked = true;
            else if (strcmp(dvd[i], "0") == 0) marked = false;
        }
        if (marked) {
            flags |= OS_MACHINE_DVD;
            break;
        }
    }
    return flags;
}

// ---------------------------------------------------------------------------------------
// The record

OsLock s_soundLock = OS_LOCK_STATIC_INIT;
char s_soundName[OS_SYSINFO_SOUND_NAME_BYTES];
char s_soundVendor[OS_SYSINFO_SOUND_VENDOR_BYTES];
u32 s_soundCaps;

// Copies up to the terminator or the field's size; the rest of the field is zero.
void CopyField(char* dst, const char* src, u32 bytes) {
    u32 i = 0;
    if (src)
        for (; i < bytes && src[i]; i++) dst[i] = src[i];
    for (; i < bytes; i++) dst[i] = 0;
}

}  // namespace

void OsSetSoundInfo(const char* deviceName, const char* vendorName, u32 channels2d, u32 channels3d,
                    u32 eaxLevel) {
    OsLockEnter(&s_soundLock);
    CopyField(s_soundName, deviceName, sizeof s_soundName);
    CopyField(s_soundVendor, vendorName, sizeof s_soundVendor);
    s_soundCaps = eaxLevel | ((channels2d | channels3d << 12) << 4);
    OsLockLeave(&s_soundLock);
}

void OsGetSystemInfo(u8 record[OS_SYSINFO_SIZE]) {
    memset(record, 0, OS_SYSINFO_SIZE);
    record[0] = OS_SYSINFO_VERSION;
    OsStoreLe16(record + 2, OS_SYSINFO_SIZE);
    u32 cpus = OsGetProcessorCount();
    record[4] = (u8)(cpus > 255 ? 255 : cpus);

    CpuIdent id;
    CpuIdentify(&id);
    OsStoreLe16(record + 6, id.features);
    if (id.features & OS_CPU_TSC) OsStoreLe16(record + 8, CpuMeasureMhz());
    OsStoreLe16(record + 10, id.signature);
    memcpy(record + 12, id.vendor, 12);

    // Offsets 24 and 25, the Windows version, stay 0: this host is not Windows.
    OsMemoryInfo memory;
    OsGetMemoryInfo(&memory);
    OsStoreLe16(record + 26, MegabytesOf(memory.totalPhys));

    // The connection state has no source here: unknown.
    OsStoreLe32(record + 28, OS_MACHINE_CONNECTION_UNKNOWN | DriveFlags());

    // Offsets 32-47 (display adapter, video memory, Direct3D level) stay 0: no Direct3D or
    // DirectDraw library exists on this host.

    OsLockEnter(&s_soundLock);
    memcpy(record + 48, s_soundName, sizeof s_soundName);
    memcpy(record + 72, s_soundVendor, sizeof s_soundVendor);
    OsStoreLe32(record + 88, s_soundCaps);
    OsLockLeave(&s_soundLock);
}

// ---------------------------------------------------------------------------------------
// Disk space

u64 OsGetDiskFreeSpace(const wchar* path) {
    if (!path) return 0;
    wchar dir[262];
    u32 len = StrLenW(path);
    if (len > 260) return 0;  // longer than any path of the system
    memcpy(dir, path, len * sizeof(wchar));
    if (len == 0 || dir[len - 1] != '\\') dir[len++] = '\\';
    dir[len] = 0;

    char posix[HOST_PATH_BYTES];
    if (!HostPathToPosix(dir, posix, sizeof posix)) return 0;
    struct statvfs vfs;
    if (statvfs(posix, &vfs) != 0) return 0;
    u64 unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    u64 blocks = vfs.f_bavail < vfs.f_bfree ? vfs.f_bavail : vfs.f_bfree;
    return blocks * unit;
}

// ---------------------------------------------------------------------------------------
// Locale

u32 OsGetCodePageGroup() {
    static const struct {
        u32 codePage, group;
    } kGroups[] = {{932, 5}, {936, 4}, {949, 2}, {950, 3}, {1250, 6}, {1251, 7}, {1252, 1}};
    const u32 ansiCodePage = 1252;  // the code page of OsStrToAnsi and OsStrToWide
    for (const auto& g : kGroups)
        if (g.codePage == ansiCodePage) return g.group;
    return 0;
}

namespace {

// The user's locale name split into its language and country ("de_AT.UTF-8@euro" gives
// "de" and "AT"). 0 when no locale is named.
bool UserLocale(char language[8], char country[8]) {
    language[0] = country[0] = 0;
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* v = nullptr;
    for (const char* n : names) {
        v = getenv(n);
        if (v && *v) break;
        v = nullptr;
    }
    if (!v) return false;
    u32 i = 0;
    while (i < 7 && v[i] >= 'a' && v[i] <= 'z') {
        language[i] = v[i];
        i++;
    }
    language[i] = 0;
    if (v[i] == '_') {
        const char* c = v + i + 1;
        u32 k = 0;
        while (k < 7 && c[k] >= 'A' && c[k] <= 'Z') {
            country[k] = c[k];
            k++;
        }
        country[k] = 0;
    }
    return language[0] != 0;
}

bool InList(const char* word, const char* const* list) {
    for (; *list; list++)
        if (strcmp(word, *list) == 0) return true;
    return false;
}

}  // namespace

u32 OsGetDefaultLanguage() {
    char language[8], country[8];
    if (!UserLocale(language, country)) return 0;
    static const char* const kSpanish[] = {"es", "ca", "eu", "gl", nullptr};
    if (InList(language, kSpanish)) return 5;
    if (strcmp(language, "zh") == 0) {
        static const char* const kSimplified[] = {"CN", "SG", nullptr};
        static const char* const kTraditional[] = {"TW", "HK", "MO", nullptr};
        if (InList(country, kSimplified)) return 7;
        if (InList(country, kTraditional)) return 6;
        return 0;
    }
    static const struct {
        const char* language;
        u32 code;
    } kLanguages[] = {{"de", 3}, {"fr", 2}, {"it", 4}, {"ja", 8}, {"ko", 1}, {"pl", 9}, {"ru", 10}};
    for (const auto& l : kLanguages)
        if (strcmp(language, l.language) == 0) return l.code;
    return 0;
}

i32 OsGetTerritory() {
    char language[8], country[8];
    if (!UserLocale(language, country)) return -1;
    // Calling code 1: the North American numbering plan (Canada's own code is 2).
    static const char* const kNorthAmerica[] = {"US", "CA", "PR", "DO", "JM", "TT", "BS", "BB", "AG",
                                                "DM", "GD", "KN", "LC", "VC", "AS", "GU", "MP", "VI",
                                                "BM", "KY", "TC", "VG", "AI", "MS", "SX", nullptr};
    if (InList(country, kNorthAmerica)) return 0;
    if (strcmp(country, "KR") == 0) return 1;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Names

void OsGetUserName(u32 chars, wchar* out) {
    if (!chars) return;
    out[0] = 0;
    char name[257];
    name[0] = 0;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        StrCopyA(name, found->pw_name, sizeof name);
    if (!name[0]) {
        const char* env = getenv("USER");
        if (env) StrCopyA(name, env, sizeof name);
    }
    OsStrToWide(out, name, chars);
}

void OsGetComputerName(u32 chars, wchar* out) {
    if (!chars) return;
    out[0] = 0;
    char name[256];
    if (!HostComputerName(name, sizeof name)) return;
    name[15] = 0;  // at most 15 characters and the terminator
    OsStrToWide(out, name, chars);
}

// ---------------------------------------------------------------------------------------
// GUIDs and file access

namespace {

bool RandomBytes(u8* out, u32 bytes) {
    u32 got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(out + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (u32)n;
    }
    if (got == bytes) return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    got = 0;
    while (got < bytes) {
        ssize_t n = read(fd, out + got, bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (u32)n;
    }
    close(fd);
    return got == bytes;
}

}  // namespace

u32 OsCreateGuid(u8 guid[16]) {
    if (!RandomBytes(guid, 16)) {
        memset(guid, 0, 16);
        return 0;
    }
    // GUID layout {u32, u16, u16, 8 bytes}: version 4 in the third field's top nibble
    // (byte 7 of the little-endian form), the variant 10b in the top bits of byte 8.
    guid[7] = (u8)((guid[7] & 0x0F) | 0x40);
    guid[8] = (u8)((guid[8] & 0x3F) | 0x80);
    return 1;
}

void OsGrantFileAccess(const wchar* path) {
    char posix[HOST_PATH_BYTES];
    if (!HostPathToPosix(path, posix, sizeof posix) || !posix[0]) return;
    struct stat st;
    if (stat(posix, &st) != 0) return;
    mode_t add = S_ISDIR(st.st_mode) ? 0777 : 0666;
    chmod(posix, (st.st_mode & 07777) | add);
}
