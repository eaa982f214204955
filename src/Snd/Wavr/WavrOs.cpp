#include "Snd/Wavr/WavrOs.h"

#include <cstring>

#include "Host/Audio/HostAudio.h"
#include "Host/Library/HostLibrary.h"
#include "Host/Thread/HostThread.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrMeteredSection.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

uint32_t WavrOsClockUs() { return (uint32_t)HostClockUs(); }
uint32_t WavrOsClockMs() { return HostClockMs(); }
void WavrOsSleep(uint32_t ms) {
    if (ms) HostSleepMs(ms);
    else HostYield();
}
uint64_t WavrOsThreadId() { return HostThreadCurrentId(); }

int WavrOsThreadCreate(const char* name, WavrThreadRoutine routine, void* parameter, int priority, HostThread** out) {
    if (!out) return ERR_INVALID_PARAM;
    *out = HostThreadStart(name, routine, parameter, priority);
    if (!*out) return ERR_MEMORY;
    if (WavrGlobal().debugCallback) WavrGlobal().debugCallback(0, 2, name, 0);
    return OK;
}

int WavrOsThreadClose(HostThread* thread) {
    HostThreadJoin(thread);
    return OK;
}

int WavrOsCriticalSectionCreate(CriticalSection** out, bool useStatic) {
    if (!out) return ERR_INVALID_PARAM;
    if (useStatic) {
        static CriticalSection s_static;
        *out = &s_static;
        return OK;
    }
    *out = WAVR_NEW(CriticalSection);
    return *out ? OK : ERR_MEMORY;
}

int WavrOsCriticalSectionFree(CriticalSection* cs) {
    if (!cs) return ERR_INVALID_PARAM;
    CriticalSection* s_static = nullptr;
    WavrOsCriticalSectionCreate(&s_static, true);
    if (cs != s_static) WavrDelete(cs);
    return OK;
}

int WavrOsCriticalSectionEnter(CriticalSection* cs) {
    if (!cs) return ERR_INVALID_PARAM;
    cs->mutex.lock();
    return OK;
}

int WavrOsCriticalSectionLeave(CriticalSection* cs) {
    if (!cs) return ERR_INVALID_PARAM;
    cs->mutex.unlock();
    return OK;
}

namespace {

bool BadSemaphore(Semaphore s) { return !s || (intptr_t)s == kInvalidSemaphore; }

}  // namespace

int WavrOsSemaphoreCreate(Semaphore* out) {
    if (!out || (intptr_t)out == kInvalidSemaphore) return ERR_INVALID_PARAM;
    *out = MeteredSection::create(0, 65535, nullptr);
    return *out ? OK : ERR_MEMORY;
}

int WavrOsSemaphoreFree(Semaphore s) {
    if (BadSemaphore(s)) return ERR_INVALID_PARAM;
    MeteredSection::close(s);
    return OK;
}

int WavrOsSemaphoreWait(Semaphore s) {
    if (BadSemaphore(s)) return ERR_INVALID_PARAM;
    s->enter(-1);
    return OK;
}

int WavrOsSemaphoreSignal(Semaphore s) {
    if (BadSemaphore(s)) return ERR_INVALID_PARAM;
    s->leave(1, nullptr);
    return OK;
}

int WavrOsLibraryLoad(const char* name, void** out) {
    if (!name || !out) return ERR_INVALID_PARAM;
    // The loader takes a 16-bit path; library names are plain ASCII.
    char16_t wide[1024];
    int n = 0;
    for (; name[n] && n < 1023; n++) wide[n] = (char16_t)(unsigned char)name[n];
    wide[n] = 0;
    *out = HostLibraryLoad(wide);
    return *out ? OK : ERR_FILE_NOT_FOUND;
}

int WavrOsLibraryGetSymbol(void* library, const char* name, void** out) {
    if (!library || !name || !out) return ERR_INVALID_PARAM;
    *out = HostLibrarySymbol(static_cast<HostLibrary*>(library), name);
    return *out ? OK : ERR_FORMAT;
}

int WavrOsLibraryFree(void* library) {
    return HostLibraryFree(static_cast<HostLibrary*>(library)) ? OK : ERR_INVALID_PARAM;
}

namespace {

int s_lastDeviceCount = -1;

}  // namespace

int WavrOsCheckDriverList(bool* changed) {
    if (!changed) return ERR_INVALID_PARAM;
    HostAudioDeviceCounts c = HostAudioGetDeviceCounts();
    int n = c.outputs + c.inputs;
    *changed = s_lastDeviceCount >= 0 && n != s_lastDeviceCount;
    s_lastDeviceCount = n;
    return OK;
}

void WavrOsResetDriverList() { s_lastDeviceCount = -1; }

int WavrOsFileLock(bool enter) {
    static std::recursive_mutex s_fileLock;
    if (enter) {
        s_fileLock.lock();
        WavrGlobal().diskBusy = true;
    } else {
        WavrGlobal().diskBusy = false;
        s_fileLock.unlock();
    }
    return OK;
}

bool WavrOsSupportsSSE() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse");
#else
    return false;
#endif
}

// ---- strings ----

int WavrStrLen(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

char* WavrStrCpy(char* d, const char* s) {
    char* r = d;
    while ((*d++ = *s++)) {
    }
    return r;
}

char* WavrStrNCpy(char* d, const char* s, int n) {
    for (int i = 0; i < n; i++) {
        d[i] = s[i];
        if (!s[i]) break;
    }
    return d;
}

char* WavrStrCat(char* d, const char* s) {
    WavrStrCpy(d + WavrStrLen(d), s);
    return d;
}

char* WavrStrNCat(char* d, const char* s, int n) {
    int len = WavrStrLen(d);
    int i = 0;
    for (; len + i < n - 1 && s[i]; i++) d[len + i] = s[i];
    if (len + i < n) d[len + i] = 0;
    return d;
}

char* WavrStrLwr(char* s) {
    for (char* p = s; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    return s;
}

namespace {

int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

int WavrStrCmp(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return (unsigned char)*a - (unsigned char)*b;
}

int WavrStrNCmp(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i] || !a[i]) return (unsigned char)a[i] - (unsigned char)b[i];
    }
    return 0;
}

int WavrStrICmp(const char* a, const char* b) {
    while (*a && Lower((unsigned char)*a) == Lower((unsigned char)*b)) a++, b++;
    return Lower((unsigned char)*a) - Lower((unsigned char)*b);
}

int WavrStrNICmp(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        int x = Lower((unsigned char)a[i]), y = Lower((unsigned char)b[i]);
        if (x != y || !x) return x - y;
    }
    return 0;
}

const char* WavrStrStr(const char* s, const char* find) {
    int n = WavrStrLen(find);
    for (; *s; s++)
        if (!WavrStrNCmp(s, find, n)) return s;
    return n ? nullptr : s;
}

int WavrMemCmp(const void* a, const void* b, int n) { return memcmp(a, b, (size_t)n); }

void* WavrMemMove(void* d, const void* s, int n) {
    uint8_t* dp = static_cast<uint8_t*>(d);
    const uint8_t* sp = static_cast<const uint8_t*>(s);
    if (dp > sp) {
        for (int i = n - 1; i >= 0; i--) dp[i] = sp[i];
    } else {
        for (int i = 0; i < n; i++) dp[i] = sp[i];
    }
    return d;
}

char* WavrStrDup(const char* s) {
    int n = WavrStrLen(s);
    char* d = static_cast<char*>(WAVR_ALLOC(n + 1));
    if (d) memcpy(d, s, (size_t)n + 1);
    return d;
}

const char* WavrSkipWhite(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n') s++;
    return s;
}

int WavrStrLenW(const uint16_t* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

uint16_t* WavrStrNCpyW(uint16_t* d, const uint16_t* s, int n) {
    for (int i = 0; i < n; i++) {
        d[i] = s[i];
        if (!s[i]) break;
    }
    return d;
}

uint16_t* WavrStrLwrW(uint16_t* s) {
    for (uint16_t* p = s; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = (uint16_t)(*p - 'A' + 'a');
    return s;
}

int WavrStrNICmpW(const uint16_t* a, const uint16_t* b, int n) {
    for (int i = 0; i < n; i++) {
        int x = Lower(a[i]), y = Lower(b[i]);
        if (x != y || !x) return x - y;
    }
    return 0;
}

// ---- formats and modes ----

unsigned WavrMergeMode(unsigned mode, unsigned m) {
    if (m & MODE_LOOP_BITS) {
        unsigned loop = (m & MODE_LOOP_OFF) ? MODE_LOOP_OFF : (m & MODE_LOOP_NORMAL) ? MODE_LOOP_NORMAL : MODE_LOOP_BIDI;
        mode = (mode & ~MODE_LOOP_BITS) | loop;
    }
    if (m & MODE_3D_HEADRELATIVE) mode = (mode & ~MODE_3D_WORLDRELATIVE) | MODE_3D_HEADRELATIVE;
    else if (m & MODE_3D_WORLDRELATIVE) mode = (mode & ~MODE_3D_HEADRELATIVE) | MODE_3D_WORLDRELATIVE;
    if (m & MODE_3D_LOGROLLOFF) mode = (mode & ~MODE_ROLLOFF_BITS) | MODE_3D_LOGROLLOFF;
    else if (m & MODE_3D_LINEARROLLOFF) mode = (mode & ~MODE_ROLLOFF_BITS) | MODE_3D_LINEARROLLOFF;
    else if (m & MODE_3D_CUSTOMROLLOFF) mode = (mode & ~MODE_ROLLOFF_BITS) | MODE_3D_CUSTOMROLLOFF;
    mode = (mode & ~(MODE_3D_IGNOREGEOMETRY | MODE_VIRTUAL_PLAYFROMSTART)) |
           (m & (MODE_3D_IGNOREGEOMETRY | MODE_VIRTUAL_PLAYFROMSTART));
    return mode;
}

int WavrBitsFromFormat(int format) {
    switch (format) {
    case FORMAT_PCM8: return 8;
    case FORMAT_PCM16: return 16;
    case FORMAT_PCM24: return 24;
    case FORMAT_PCM32:
    case FORMAT_PCMFLOAT: return 32;
    default: return 0;
    }
}

int WavrBytesFromSamples(unsigned samples, unsigned* bytes, int channels, int format) {
    uint64_t b;
    switch (format) {
    case FORMAT_NONE: b = 0; break;
    case FORMAT_PCM8: b = (uint64_t)samples * channels; break;
    case FORMAT_PCM16: b = (uint64_t)samples * 2 * channels; break;
    case FORMAT_PCM24: b = (uint64_t)samples * 3 * channels; break;
    case FORMAT_PCM32:
    case FORMAT_PCMFLOAT: b = (uint64_t)samples * 4 * channels; break;
    case FORMAT_GCADPCM: b = ((uint64_t)samples + 13) / 14 * 8 * channels; break;
    case FORMAT_IMAADPCM: b = ((uint64_t)samples + 63) / 64 * 36 * channels; break;
    case FORMAT_VAG: b = ((uint64_t)samples + 27) / 28 * 16 * channels; break;
    case FORMAT_XMA:
    case FORMAT_MPEG: b = samples; break;
    default: return ERR_FORMAT;
    }
    *bytes = (unsigned)b;
    return OK;
}

int WavrSamplesFromBytes(unsigned bytes, unsigned* samples, int channels, int format) {
    if (format == FORMAT_XMA || format == FORMAT_MPEG) {
        *samples = bytes;
        return OK;
    }
    if (channels == 0) return ERR_INVALID_PARAM;
    uint64_t s;
    switch (format) {
    case FORMAT_NONE: s = 0; break;
    case FORMAT_PCM8:
    case FORMAT_PCM16:
    case FORMAT_PCM24:
    case FORMAT_PCM32:
    case FORMAT_PCMFLOAT: s = (uint64_t)bytes * 8 / WavrBitsFromFormat(format); break;
    case FORMAT_GCADPCM: s = (uint64_t)bytes * 14 / 8; break;
    case FORMAT_IMAADPCM: s = (uint64_t)bytes * 64 / 36; break;
    case FORMAT_VAG: s = (uint64_t)bytes * 28 / 16; break;
    default: return ERR_FORMAT;
    }
    *samples = (unsigned)(s / (unsigned)channels);
    return OK;
}

}  // namespace WAVR
