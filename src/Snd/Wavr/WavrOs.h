// Operating-system services of the sound library: clocks, sleeping, threads, critical
// sections, semaphores, libraries, the device-change check, the global file lock, and the
// library's own string routines.
#pragma once
#include <cstdint>
#include <mutex>

struct HostThread;

namespace WAVR {

class MeteredSection;

uint32_t WavrOsClockUs();
uint32_t WavrOsClockMs();
void WavrOsSleep(uint32_t ms);
uint64_t WavrOsThreadId();

typedef void (*WavrThreadRoutine)(void* parameter);
// Priority classes: 0 normal, 1 above normal, 2 highest, 3 time critical, -1 below normal,
// -2 lowest. Tells the debug callback (kind 0, code 2, thread id, name).
int WavrOsThreadCreate(const char* name, WavrThreadRoutine routine, void* parameter, int priority, HostThread** out);
// Waits for the thread to return and frees its handle.
int WavrOsThreadClose(HostThread* thread);

// Critical sections (recursive).
struct CriticalSection {
    std::recursive_mutex mutex;
};
int WavrOsCriticalSectionCreate(CriticalSection** out, bool useStatic = false);
int WavrOsCriticalSectionFree(CriticalSection* cs);
int WavrOsCriticalSectionEnter(CriticalSection* cs);
int WavrOsCriticalSectionLeave(CriticalSection* cs);

// Holds a critical section for a scope; a null section is skipped.
class CriticalScope {
public:
    explicit CriticalScope(CriticalSection* cs) : mCs(cs) {
        if (mCs) WavrOsCriticalSectionEnter(mCs);
    }
    ~CriticalScope() {
        if (mCs) WavrOsCriticalSectionLeave(mCs);
    }
    CriticalScope(const CriticalScope&) = delete;
    CriticalScope& operator=(const CriticalScope&) = delete;

private:
    CriticalSection* mCs;
};

// Semaphores: metered sections with initial count 0 and maximum 65535.
typedef MeteredSection* Semaphore;
constexpr intptr_t kInvalidSemaphore = -1;
int WavrOsSemaphoreCreate(Semaphore* out);
int WavrOsSemaphoreFree(Semaphore s);
int WavrOsSemaphoreWait(Semaphore s);
int WavrOsSemaphoreSignal(Semaphore s);

int WavrOsLibraryLoad(const char* name, void** out);
int WavrOsLibraryGetSymbol(void* library, const char* name, void** out);
int WavrOsLibraryFree(void* library);

// Sets *changed when the number of output plus input devices differs from the last call.
int WavrOsCheckDriverList(bool* changed);
// Resets the remembered count (the next check sees no change).
void WavrOsResetDriverList();

// The global file lock; holding it sets the library's disk-busy flag.
int WavrOsFileLock(bool enter);

bool WavrOsSupportsSSE();

// Strings (8-bit, zero-terminated).
int WavrStrLen(const char* s);
char* WavrStrCpy(char* d, const char* s);
char* WavrStrNCpy(char* d, const char* s, int n);
char* WavrStrCat(char* d, const char* s);
char* WavrStrNCat(char* d, const char* s, int n);  // n = capacity of d; always terminates
char* WavrStrLwr(char* s);
int WavrStrCmp(const char* a, const char* b);
int WavrStrNCmp(const char* a, const char* b, int n);
int WavrStrICmp(const char* a, const char* b);
int WavrStrNICmp(const char* a, const char* b, int n);
const char* WavrStrStr(const char* s, const char* find);
int WavrMemCmp(const void* a, const void* b, int n);
void* WavrMemMove(void* d, const void* s, int n);
char* WavrStrDup(const char* s);
const char* WavrSkipWhite(const char* s);
// 16-bit strings.
int WavrStrLenW(const uint16_t* s);
uint16_t* WavrStrNCpyW(uint16_t* d, const uint16_t* s, int n);
uint16_t* WavrStrLwrW(uint16_t* s);
int WavrStrNICmpW(const uint16_t* a, const uint16_t* b, int n);

}  // namespace WAVR
