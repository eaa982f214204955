// IPv4 address records and asynchronous host-name look-ups.
//
// Look-ups run on the thread "ExeLookup". Its message queue takes two messages: 0x8001
// completes the request whose task equals wParam (error in the high word of lParam), 0x8000
// ends the thread. Between messages the thread resolves started requests one at a time,
// through the host map first and getaddrinfo otherwise, and completes each one with its
// result. A cancelled request loses its task, so a resolution that finishes later finds
// nothing to complete; the failure message queued by the cancel completes it instead.
#include "Exe/ExeLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeThread.h"
#include "Host/Os/OsLock.h"
#include "Exe/OsWrap.h"
#include "Host/Path/HostPath.h"

// ---- address records ----

namespace {

int IsBlank(wchar c) { return c == ' ' || (c >= 9 && c <= 13); }
int IsDigit(wchar c) { return c >= '0' && c <= '9'; }

// The dotted address in host order; 0 on failure. *end receives the character after it.
u32 ParseDotted(const wchar* text, const wchar** end) {
    const wchar* p = text;
    while (IsBlank(*p)) p++;
    u32 address = 0;
    for (u32 part = 0; part < 4; part++) {
        if (!IsDigit(*p)) return 0;
        wchar* after = nullptr;
        u32 value = StrToUIntW(p, &after, 0);
        if (!after || after == p || value >= 256) return 0;
        p = after;
        address |= value << (24 - 8 * part);
        wchar c = *p;
        if (c == 0 || c == ':' || IsBlank(c)) break;
        if (part == 3 || c != '.') return 0;
        p++;
    }
    *end = p;
    return address;
}

}  // namespace

u32 ExeAddrParse(ExeAddress* out, const wchar* text, u32 defaultPort) {
    ED_ASSERT(out, "ExeLookup", __LINE__);
    ED_ASSERT(text, "ExeLookup", __LINE__);
    memset(out, 0, sizeof(*out));
    const wchar* p = nullptr;
    u32 address = ParseDotted(text, &p);
    if (!address) return 0;
    u32 port = defaultPort;
    if (*p == ':') port = StrToUIntW(p + 1, nullptr, 0);
    if (port == 0 || port > 0xFFFF) return 0;
    out->family = EXE_ADDR_FAMILY_INET;
    out->port = htons((u16)port);
    out->ip = htonl(address);
    return 1;
}

u32 ExeAddrFormat(const ExeAddress* address, wchar* out, u32 chars, u32 withPort) {
    ED_ASSERT(out, "ExeLookup", __LINE__);
    ED_ASSERT(withPort <= 1, "ExeLookup", __LINE__);
    const u8* b = (const u8*)&address->ip;
    char dotted[16];
    StrPrintfA(dotted, sizeof(dotted), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    if (withPort) return (u32)StrPrintfW(out, chars, u"%S:%u", dotted, (u32)ntohs(address->port));
    return (u32)StrPrintfW(out, chars, u"%S", dotted);
}

i32 ExeAddrCompare(const ExeAddress* a, const ExeAddress* b) {
    if (a->ip != b->ip) return a->ip < b->ip ? -1 : 1;
    return (i32)a->port - (i32)b->port;
}

u32 ExeAddrEqual(const ExeAddress* a, const ExeAddress* b) { return a->ip == b->ip; }
u32 ExeAddrGetIp(const ExeAddress* address) { return address->ip; }
u16 ExeAddrGetPort(const ExeAddress* address) { return ntohs(address->port); }
void ExeAddrSetPort(u16 port, ExeAddress* address) { address->port = htons(port); }

// ---- host map ----

struct ExeAddrMapEntry {
    char name[128];
    u32 count;
    u32 ips[EXE_ADDR_MAP_MAX_IPS];
};

namespace {

OsLock s_mapLock = OS_LOCK_STATIC_INIT;
Array<ExeAddrMapEntry> s_map;

}  // namespace

void ExeAddrHostMapSet(const char* name, const u32* ips, u32 count) {
    ED_ASSERT(name, "ExeLookup", __LINE__);
    if (count > EXE_ADDR_MAP_MAX_IPS) count = EXE_ADDR_MAP_MAX_IPS;
    ExeAddrMapEntry entry;
    memset(&entry, 0, sizeof(entry));
    StrCopyA(entry.name, name, sizeof(entry.name));
    entry.count = count;
    if (count) memcpy(entry.ips, ips, count * sizeof(u32));
    OsLockEnter(&s_mapLock);
    u32 i = 0;
    while (i < s_map.count && strcasecmp(s_map.data[i].name, entry.name) != 0) i++;
    if (i < s_map.count)
        s_map.data[i] = entry;
    else
        s_map.Add(entry);
    OsLockLeave(&s_mapLock);
}

void ExeAddrHostMapClear() {
    OsLockEnter(&s_mapLock);
    s_map.FreeStorage();
    OsLockLeave(&s_mapLock);
}

namespace {

// The largest hosts file taken: far more lines than any set of servers needs.
const u32 kHostsFileMaxBytes = 1u << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Adds ip to the entry of name in the list (made when missing); false when the name is too
// long or already has the most addresses an entry keeps.
bool AddMapped(Array<ExeAddrMapEntry>* list, const char* name, u32 length, u32 ip) {
    if (length >= sizeof(ExeAddrMapEntry::name)) return false;
    char key[sizeof(ExeAddrMapEntry::name)];
    memcpy(key, name, length);
    key[length] = 0;
    u32 i = 0;
    while (i < list->count && strcasecmp(list->data[i].name, key) != 0) i++;
    if (i == list->count) {
        ExeAddrMapEntry entry;
        memset(&entry, 0, sizeof(entry));
        memcpy(entry.name, key, length + 1);
        list->Add(entry);
    }
    ExeAddrMapEntry* entry = &list->data[i];
    for (u32 k = 0; k < entry->count; k++)
        if (entry->ips[k] == ip) return true;
    if (entry->count == EXE_ADDR_MAP_MAX_IPS) return false;
    entry->ips[entry->count++] = ip;
    return true;
}

// Parses hosts lines ("address name..."; '#' starts a comment) into entries; false with why
// at the first line that is not one. IPv6 addresses are passed over: look-ups here are IPv4.
// A name is also entered with a final dot, the form fully qualified look-ups ask for.
bool ParseHosts(const char* text, u32 bytes, Array<ExeAddrMapEntry>* out, char* why, u32 whyBytes) {
    u32 line = 0;
    for (u32 at = 0; at < bytes;) {
        line++;
        u32 end = at;
        while (end < bytes && text[end] != '\n') end++;
        u32 stop = at;
        while (stop < end && text[stop] != '#') stop++;
        u32 p = at;
        at = end + 1;
        while (p < stop && IsSpace(text[p])) p++;
        if (p == stop) continue;
        u32 first = p;
        while (p < stop && !IsSpace(text[p])) p++;
        char address[64];
        u32 length = p - first;
        if (length >= sizeof(address)) {
            StrPrintfA(why, whyBytes, "line %u does not start with an address", line);
            return false;
        }
        memcpy(address, text + first, length);
        address[length] = 0;
        if (memchr(address, 0, length)) {
            StrPrintfA(why, whyBytes, "line %u holds a zero byte", line);
            return false;
        }
        if (strchr(address, ':')) continue;
        in_addr parsed;
        if (inet_pton(AF_INET, address, &parsed) != 1) {
            StrPrintfA(why, whyBytes, "line %u does not start with an IPv4 address", line);
            return false;
        }
        u32 names = 0;
        for (;;) {
            while (p < stop && IsSpace(text[p])) p++;
            if (p == stop) break;
            u32 name = p;
            while (p < stop && !IsSpace(text[p])) p++;
            u32 n = p - name;
            if (memchr(text + name, 0, n)) {
                StrPrintfA(why, whyBytes, "line %u holds a zero byte", line);
                return false;
            }
            bool dotted = text[p - 1] == '.';
            char full[sizeof(ExeAddrMapEntry::name) + 1];
            bool fits = n + 1 < sizeof(ExeAddrMapEntry::name);
            if (fits) {
                memcpy(full, text + name, n);
                full[n] = '.';
            }
            if (!fits || !AddMapped(out, text + name, dotted ? n - 1 : n, parsed.s_addr) ||
                !AddMapped(out, full, dotted ? n : n + 1, parsed.s_addr)) {
                StrPrintfA(why, whyBytes, "line %u names a host that is too long or has too many addresses", line);
                return false;
            }
            names++;
        }
        if (!names) {
            StrPrintfA(why, whyBytes, "line %u names no host", line);
            return false;
        }
    }
    return true;
}

}  // namespace

u32 ExeAddrHostMapLoad(const wchar* path, char* why, u32 whyBytes) {
    char local[1];
    if (!why || !whyBytes) why = local, whyBytes = sizeof(local);
    why[0] = 0;
    OsFile* file = OsCreateFile(path, OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, nullptr);
    if (!file) {
        StrPrintfA(why, whyBytes, "it cannot be read (system error %u)", HostGetLastError());
        return 0;
    }
    u32 high = 0;
    u32 size = OsFileGetSize(file, &high);
    if (high || size > kHostsFileMaxBytes) {
        OsFileClose(file);
        StrPrintfA(why, whyBytes, "it is larger than %u bytes", kHostsFileMaxBytes);
        return 0;
    }
    Array<char> text;
    text.SetAlloc(size + 1, size);
    u32 got = 0;
    u32 read = size == 0 || OsFileRead(file, text.data, size, &got);
    OsFileClose(file);
    if (!read || got != size) {
        text.FreeStorage();
        StrPrintfA(why, whyBytes, "it cannot be read whole");
        return 0;
    }
    Array<ExeAddrMapEntry> entries;
    u32 ok = ParseHosts(text.data, size, &entries, why, whyBytes) ? 1 : 0;
    text.FreeStorage();
    if (ok) {
        for (u32 i = 0; i < entries.count; i++)
            ExeAddrHostMapSet(entries.data[i].name, entries.data[i].ips, entries.data[i].count);
        LogPrintfW(1, u"Host names from %s", path);
    }
    entries.FreeStorage();
    return ok;
}

// Most addresses one look-up reports.
enum : u32 { LOOKUP_MAX_ADDRESSES = 32 };

namespace {

// Resolves a name to IPv4 addresses (stored words, resolver order, no repeats). Returns
// the count; 0 when the name does not resolve.
u32 Resolve(const char* name, u32* ips) {
    OsLockEnter(&s_mapLock);
    for (u32 i = 0; i < s_map.count; i++) {
        if (strcasecmp(s_map.data[i].name, name) != 0) continue;
        u32 count = s_map.data[i].count;
        memcpy(ips, s_map.data[i].ips, count * sizeof(u32));
        OsLockLeave(&s_mapLock);
        return count;
    }
    OsLockLeave(&s_mapLock);
    if (!name[0]) return 0;
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) return 0;
    u32 count = 0;
    for (addrinfo* ai = result; ai && count < LOOKUP_MAX_ADDRESSES; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        u32 ip = ((const sockaddr_in*)ai->ai_addr)->sin_addr.s_addr;
        u32 seen = 0;
        for (u32 i = 0; i < count && !seen; i++) seen = ips[i] == ip;
        if (!seen) ips[count++] = ip;
    }
    freeaddrinfo(result);
    return count;
}

}  // namespace

// ---- requests ----

enum : u32 {
    LOOKUP_MSG_QUIT = 0x8000,
    LOOKUP_MSG_COMPLETE = 0x8001,
    LOOKUP_FAILED = 0xFFFFFFFFu,  // lParam of a failure message
};

struct ExeAddrRequest {
    ListLink link;
    u32 id;
    uintptr_t task;  // 0 once cancelled, or when the look-up could not start
    ExeAddrLookupProc callback;
    u32 port;
    uintptr_t user;
    wchar name[128];   // as the requester gave it
    char query[128];   // the name to resolve (ANSI, without the port)
    u32 resolving;
};

struct ExeLookupPost {
    u32 message;
    uintptr_t wParam;
    u32 lParam;
};

namespace {

OsLock s_lookupLock = OS_LOCK_STATIC_INIT;  // the look-up lock
List<ExeAddrRequest> s_requests;
Array<ExeLookupPost> s_posts;
u32 s_lookupIdCounter = 1;
uintptr_t s_taskCounter;
ExeThreadHandle* s_lookupThread;
u32 s_lookupWindow;  // the thread takes messages (set before it is ready, cleared at its end)

// Wakes the thread for a message or a new request.
pthread_mutex_t s_lookupWakeMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_lookupWakeCond = PTHREAD_COND_INITIALIZER;
u32 s_wakeFlag;
// The ready event of a starting thread (manual reset).
pthread_mutex_t s_lookupReadyMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_lookupReadyCond = PTHREAD_COND_INITIALIZER;
u32 s_lookupReady;

void Wake() {
    pthread_mutex_lock(&s_lookupWakeMutex);
    s_wakeFlag = 1;
    pthread_cond_signal(&s_lookupWakeCond);
    pthread_mutex_unlock(&s_lookupWakeMutex);
}

void LookupWaitWake() {
    pthread_mutex_lock(&s_lookupWakeMutex);
    while (!s_wakeFlag) pthread_cond_wait(&s_lookupWakeCond, &s_lookupWakeMutex);
    s_wakeFlag = 0;
    pthread_mutex_unlock(&s_lookupWakeMutex);
}

// Call under the look-up lock.
void ListReady() {
    if (s_requests.linkOffset == LIST_OFFSET_UNSET) s_requests.SetLinkOffset(offsetof(ExeAddrRequest, link));
}

// Call under the look-up lock.
void LookupPost(u32 message, uintptr_t wParam, u32 lParam) {
    ExeLookupPost post = {message, wParam, lParam};
    s_posts.Add(post);
    Wake();
}

// Hands the result to the requester and frees the request (on the look-up thread, no
// lock held).
void Finish(ExeAddrRequest* request, const u32* ips, u32 count) {
    ExeAddress records[LOOKUP_MAX_ADDRESSES];
    if (count > LOOKUP_MAX_ADDRESSES) count = LOOKUP_MAX_ADDRESSES;
    for (u32 i = 0; i < count; i++) {
        memset(&records[i], 0, sizeof(records[i]));
        records[i].family = EXE_ADDR_FAMILY_INET;
        records[i].port = htons((u16)request->port);
        records[i].ip = ips[i];
    }
    request->callback(request->user, request->name, count, count ? records : nullptr);
    MemFree(request);
    ExeCounterDecrement(14);
}

// Completes the first listed request whose task equals task; nothing when none does.
void LookupComplete(uintptr_t task, u32 error, const u32* ips, u32 count) {
    OsLockEnter(&s_lookupLock);
    ListReady();
    ExeAddrRequest* found = nullptr;
    for (ExeAddrRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r; r = s_requests.Next(r)) {
        if (r->task == task) {
            found = r;
            break;
        }
    }
    if (found) {
        found->task = 0;
        s_requests.Unlink(found);
    }
    OsLockLeave(&s_lookupLock);
    if (!found) return;
    if (error != 0) count = 0;
    Finish(found, ips, count);
}

u32 LookupMain(ExeThreadRecord* record) {
    (void)record;
    s_lookupWindow = 1;
    pthread_mutex_lock(&s_lookupReadyMutex);
    s_lookupReady = 1;
    pthread_cond_broadcast(&s_lookupReadyCond);
    pthread_mutex_unlock(&s_lookupReadyMutex);

    for (;;) {
        OsLockEnter(&s_lookupLock);
        if (s_posts.count) {
            ExeLookupPost post = s_posts.data[0];
            s_posts.RemoveAt(0);
            OsLockLeave(&s_lookupLock);
            if (post.message == LOOKUP_MSG_QUIT) break;
            if (post.message == LOOKUP_MSG_COMPLETE) LookupComplete(post.wParam, post.lParam >> 16, nullptr, 0);
            continue;
        }
        ExeAddrRequest* next = nullptr;
        for (ExeAddrRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r; r = s_requests.Next(r)) {
            if (r->task && !r->resolving) {
                next = r;
                break;
            }
        }
        if (!next) {
            OsLockLeave(&s_lookupLock);
            LookupWaitWake();
            continue;
        }
        next->resolving = 1;
        uintptr_t task = next->task;
        char query[128];
        StrCopyA(query, next->query, sizeof(query));
        OsLockLeave(&s_lookupLock);
        u32 ips[LOOKUP_MAX_ADDRESSES];
        u32 count = Resolve(query, ips);
        // A request cancelled meanwhile no longer carries the task: nothing completes.
        LookupComplete(task, count ? 0 : LOOKUP_FAILED >> 16, ips, count);
    }

    // Requests still listed fail before the thread ends.
    for (;;) {
        OsLockEnter(&s_lookupLock);
        if (!s_requests.HasNodes()) {
            s_posts.FreeStorage();
            s_lookupWindow = 0;
            OsLockLeave(&s_lookupLock);
            break;
        }
        ExeAddrRequest* request = s_requests.First();
        request->task = 0;
        s_requests.Unlink(request);
        OsLockLeave(&s_lookupLock);
        Finish(request, nullptr, 0);
    }
    return 0;
}

// Call under the look-up lock.
void StartThread() {
    pthread_mutex_lock(&s_lookupReadyMutex);
    s_lookupReady = 0;
    pthread_mutex_unlock(&s_lookupReadyMutex);
    pthread_mutex_lock(&s_lookupWakeMutex);
    s_wakeFlag = 0;
    pthread_mutex_unlock(&s_lookupWakeMutex);
    s_lookupThread = ExeThreadCreate(LookupMain, 0, u"ExeLookup");
    pthread_mutex_lock(&s_lookupReadyMutex);
    while (!s_lookupReady) pthread_cond_wait(&s_lookupReadyCond, &s_lookupReadyMutex);
    pthread_mutex_unlock(&s_lookupReadyMutex);
    ED_ASSERT(s_lookupWindow, "ExeLookup", __LINE__);
}

}  // namespace

void ExeAddrLookup(u32* requestId, ExeAddrLookupProc callback, const wchar* host, u32 defaultPort, uintptr_t user) {
    ED_ASSERT(callback, "ExeLookup", __LINE__);
    ED_ASSERT(host, "ExeLookup", __LINE__);
    ExeIoStartWorkers();
    ExeCounterIncrement(14);
    ExeCounterIncrement(15);

    ExeAddrRequest* request =
        (ExeAddrRequest*)MemAlloc(sizeof(ExeAddrRequest), MEM_FLAG_ZERO, "ExeAddr", __LINE__);
    OsStrToAnsi(request->query, host, sizeof(request->query));
    u32 port = defaultPort;
    u32 valid = 1;
    char* colon = strchr(request->query, ':');
    if (colon) {
        u32 given = StrToUIntA(colon + 1, nullptr, 0);
        if (given) port = given;
        *colon = 0;
    }
    // A port that does not fit the record, or a name cut to fit the request, would reach
    // some other host: the look-up fails.
    if (port > 0xFFFF || StrLenW(host) >= sizeof(request->query)) valid = 0;
    request->callback = callback;
    request->port = port;
    request->user = user;
    StrCopyW(request->name, host, 128);

    OsLockEnter(&s_lookupLock);
    ListReady();
    if (!s_lookupThread) StartThread();
    if (!s_lookupWindow) {
        // The thread is ending and takes no more requests.
        OsLockLeave(&s_lookupLock);
        if (requestId) *requestId = 0;
        Finish(request, nullptr, 0);
        return;
    }
    s_requests.LinkLast(request);
    ED_ASSERT(s_lookupIdCounter & 1, "ExeLookup", __LINE__);
    s_lookupIdCounter += 2;
    request->id = s_lookupIdCounter;
    if (requestId) *requestId = request->id;
    if (valid) {
        if (++s_taskCounter == 0) ++s_taskCounter;
        request->task = s_taskCounter;
        Wake();
    } else {
        LookupPost(LOOKUP_MSG_COMPLETE, 0, LOOKUP_FAILED);
    }
    OsLockLeave(&s_lookupLock);
}

void ExeAddrCancel(ExeAddrLookupProc callback, u32 requestId) {
    OsLockEnter(&s_lookupLock);
    ListReady();
    for (ExeAddrRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r; r = s_requests.Next(r)) {
        if (!r->task || r->callback != callback) continue;
        if (requestId && r->id != requestId) continue;
        r->task = 0;
        LookupPost(LOOKUP_MSG_COMPLETE, 0, LOOKUP_FAILED);
    }
    OsLockLeave(&s_lookupLock);
}

void ExeAddrShutdown(u32 timeoutMs) {
    OsLockEnter(&s_lookupLock);
    ExeThreadHandle* thread = s_lookupThread;
    if (thread && s_lookupWindow) LookupPost(LOOKUP_MSG_QUIT, 0, 0);
    OsLockLeave(&s_lookupLock);
    if (!thread) return;
    ExeThreadWait(thread, timeoutMs);
    ExeThreadClose(thread);
    OsLockEnter(&s_lookupLock);
    s_lookupThread = nullptr;
    u32 window = s_lookupWindow;
    OsLockLeave(&s_lookupLock);
    ED_ASSERT(!window, "ExeLookup", __LINE__);
}
