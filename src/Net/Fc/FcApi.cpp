// The file cache's requests: they name bases, resolve through the dependency table into file
// records shared between requests, send what the archive lacks to the file server in batches
// of up to 16 with at most 32 files in flight, and complete once the archive holds every
// file they need.
#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Evt/Evt.h"
#include "Exe/ExeFileBuffer.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/ExeTime.h"
#include "Host/Os/OsLock.h"
#include "Net/Fc/FcInternal.h"

namespace {

const char kApiSrc[] = "FcApi";

enum : u32 {
    // State word.
    STATE_ENABLED = 0x1,        // a file server is current
    STATE_SERVER_KNOWN = 0x2,   // an info announcement arrived since start
    STATE_REQUESTED = 0x4,      // a request was made since start
    STATE_TABLE_ARMED = 0x8,
    STATE_TABLE_LOADED = 0x10,
    STATE_RECONCILED = 0x40,

    // FcFile flags.
    FILE_ACCOUNTED = 0x80000000u,
    // Set at the first corruption report. Dispatch then asks for the file with reference id 0, and
    // a second report makes FcMarkCorrupt drop the current server.
    FILE_CORRUPT_ONCE = 0x40000000u,
    // The archive store kept an entry for the file at its last lookup and has not let it go
    // since: the file cannot be complete, so the completion check passes it over.
    FILE_HELD = 0x20000000u,

    // FcRequest flags.
    REQUEST_NO_EXPANSION = 0x1,
    REQUEST_POST = 0x2,
    // Resolve lists the whole table and never reads pending, so FcRequestFiles leaves the caller's
    // ids out.
    REQUEST_ALL = 0x4,

    MAX_IN_FLIGHT = 32,
    BATCH = 16,
};

// One file wanted by one or more requests. Records with a nonzero key are found through s_files,
// so requests that need the same file share one download. A cancel marker has key 0, stays out of
// s_files and s_inFlight, and exists only as a place in s_flight.
struct FcFile {
    u32 references;  // each request that lists it, plus one while in flight
    HashLinks node;
    u32 key;  // file id; 0 only for the cancel marker
    ListLink flightLink;
    u32 baseId;
    u32 referenceId;
    u32 flags;
};

// Until it is resolved a request holds base ids in pending; afterwards it holds one counted
// reference for each entry in files. Its id is unique only within its property context, so a
// lookup needs both.
struct FcRequest {
    ListLink link;
    u32 priority;
    u32 id;
    u32 cursor;  // the next file to dispatch
    EvtContext* eventContext;
    PropContext* propContext;
    u32 flags;
    // CompletionCheck passes over a request while this is 0; otherwise its still empty file list
    // would read as finished.
    u32 resolved;
    Array<u32> pending;
    Array<FcFile*> files;
};

// Guards the state below. A thread that holds it enters it again, as when FcRequestFiles calls
// FcPump, so it has to be re-entrant. The archive store's lock is taken inside this one, as when
// Dispatch calls FcArchiveLookup, so nobody may come here holding the store's lock.
OsLock s_apiLock = OS_LOCK_STATIC_INIT;
Hash<FcFile, HashKeyU32> s_files;
List<FcFile> s_flight;  // oldest first
u32 s_inFlight;         // records with a nonzero file id
// Kept in dispatch order: internal requests in front, then falling priority, and oldest first
// within a priority.
List<FcRequest> s_requests;
u32 s_state;
u32 s_infoFileId;
u32 s_tableFileId;
u32 s_value;
ExeFileSystem* s_archive;
PropContext* s_prop;
ExeTimer* s_tableTimer;
FcDepExpandState* s_expandState;
u32 s_started;
u32 s_created, s_finished, s_finishedWithoutDownload, s_released;
bool s_apiReady;

void ApiReady() {
    if (s_apiReady) return;
    s_files.Init((i32)offsetof(FcFile, node), 2048);
    s_files.maxBuckets = 2048;
    s_flight.SetLinkOffset((i32)offsetof(FcFile, flightLink));
    s_requests.SetLinkOffset((i32)offsetof(FcRequest, link));
    s_apiReady = true;
}

// The caller's event context, or null on a thread without a property context.
EvtContext* CallerEventContext() { return PropGetThreadContext() ? EvtGetContext() : nullptr; }

bool InFlight(const FcFile* f) { return ListLink::IsLinkedLink(&f->flightLink); }

// The record comes back with no references. The caller has to take one, through a request's file
// list or PutInFlight, since a record is destroyed only when Release counts down to 0.
FcFile* NewFile(u32 fileId, u32 baseId) {
    FcFile* f = new (MemAlloc(sizeof(FcFile), MEM_FLAG_ZERO, kApiSrc, __LINE__)) FcFile();
    HashLinks::Init(&f->node);
    ListLink::InitInNode(f, offsetof(FcFile, flightLink));
    f->key = fileId;
    f->baseId = baseId;
    if (fileId) {
        s_files.Add(f, HashKeyU32::HashOf(fileId));
        s_created++;
    }
    return f;
}

// The base id is used only for a new record; an existing one keeps the base it was made with.
FcFile* FindOrCreate(u32 fileId, u32 baseId, bool* created) {
    FcFile* f = s_files.Find(fileId);
    if (created) *created = !f;
    return f ? f : NewFile(fileId, baseId);
}

void Destroy(FcFile* f) {
    ED_ASSERT(!InFlight(f) && f->references == 0, kApiSrc, __LINE__);
    if (f->key) {
        s_files.Remove(f);
        s_released++;
        // A file given up before it arrived is finished all the same, so the figures of an
        // idle cache agree.
        if (!(f->flags & FILE_ACCOUNTED)) s_finished++;
    }
    f->~FcFile();
    MemFree(f);
}

void Release(FcFile* f) {
    // Checked before the count goes down, because an unsigned 0 would wrap and the record would
    // never be freed.
    ED_ASSERT(f->references, kApiSrc, __LINE__);
    if (--f->references == 0) Destroy(f);
}

// The release may free the record, so a caller walking s_flight must read the next link first.
// Unlinking comes before the release because Destroy asserts that the file is out of flight. The
// server side is told only when the count falls from 1 to 0.
void TakeOutOfFlight(FcFile* f) {
    ListLink::Unlink(&f->flightLink);
    ListLink::InitInNode(f, offsetof(FcFile, flightLink));
    if (f->key && --s_inFlight == 0) FcSrvSetOutstanding(0);
    Release(f);
}

// Linking at the end keeps s_flight in the order of sending, which FcCancelReply relies on to tell
// what came before its marker. The reference keeps the record alive when the requests that list it
// are freed first.
void PutInFlight(FcFile* f) {
    f->references++;
    s_flight.LinkLast(f);
    if (f->key && s_inFlight++ == 0) FcSrvSetOutstanding(1);
}

void ReleaseAllInFlight() {
    while (s_flight.HasNodes()) TakeOutOfFlight(s_flight.First());
}

// Makes Dispatch look at each listed file again. Files still in flight, received or complete are
// skipped there, so only those that lost their place are sent again.
void ResetCursors() {
    for (FcRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r; r = s_requests.Next(r)) r->cursor = 0;
}

FcRequest* FindRequest(PropContext* context, u32 id) {
    for (FcRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r; r = s_requests.Next(r))
        if (r->propContext == context && r->id == id) return r;
    return nullptr;
}

FcRequest* CreateRequest(u32 priority, u32 flags, bool internal) {
    FcRequest* r = new (MemAlloc(sizeof(FcRequest), MEM_FLAG_ZERO, kApiSrc, __LINE__)) FcRequest();
    r->pending.growStep = 64;
    r->files.growStep = 64;
    r->priority = priority;
    r->flags = flags;
    // The last id given out is kept in the thread's property context, so each context counts its
    // own. After 0xFFFFFFFF the sum wraps to 0 and becomes 1, because FcGetRequestStatus takes 0
    // to mean any request.
    u32 id = (u32)(uintptr_t)PropGet(PROP_SLOT_FILE_CACHE) + 1;
    if (id == 0) id = 1;
    PropSet(PROP_SLOT_FILE_CACHE, (void*)(uintptr_t)id);
    r->id = id;
    r->eventContext = CallerEventContext();
    r->propContext = PropGetThreadContext();
    ED_ASSERT(!FindRequest(r->propContext, id), kApiSrc, __LINE__);
    ED_ASSERT(!ListLink::IsLinkedLink(&r->link), kApiSrc, __LINE__);
    if (internal) {
        // In front whatever its priority: Dispatch stops at the first request it cannot resolve,
        // so the request that fetches the dependency table would never be sent from behind one
        // that waits for that table.
        s_requests.LinkFirst(r);
        return r;
    }
    for (FcRequest* o = s_requests.HasNodes() ? s_requests.First() : nullptr; o; o = s_requests.Next(o)) {
        // Equal priorities are passed over, so requests of one priority stay in order of arrival:
        // a new 1 among 2, 1, 0 gives 2, 1, 1, 0.
        if (o->priority < priority) {
            s_requests.Link(r, 2, o);
            return r;
        }
    }
    s_requests.LinkLast(r);
    return r;
}

// Gives back the request's references without signalling anyone. A file still in flight outlives
// it through the flight's own reference.
void FreeRequest(FcRequest* r) {
    s_requests.Unlink(r);
    for (u32 i = 0; i < r->files.count; i++)
        if (r->files.data[i]) Release(r->files.data[i]);
    r->~FcRequest();
    MemFree(r);
}

// An internal request at priority 2 for one file, resolved at once.
u32 CreateInternal(u32 fileId, u32 baseId) {
    FcRequest* r = CreateRequest(2, 0, true);
    FcFile* f = FindOrCreate(fileId, baseId, nullptr);
    f->references++;
    r->files.Add(f);
    // Set by hand because Resolve needs a loaded table, and this path also fetches the table
    // itself.
    r->resolved = 1;
    return r->id;
}

// Resolves the request's bases into files; false while the table is not loaded.
bool Resolve(FcRequest* r) {
    if (!(s_state & STATE_TABLE_LOADED)) return false;
    Array<FcPair> pairs;
    if (r->flags & REQUEST_ALL) {
        FcDepListAll(&pairs);
    } else {
        for (u32 i = 0; i < r->pending.count; i++) {
            ED_ASSERT(r->pending.data[i], kApiSrc, __LINE__);
            // The base goes in with file id 0. FcArchiveLookup asserts a file id above 0, so the
            // expansion has to fill it in.
            pairs.Add(FcPair{0, r->pending.data[i]});
        }
    }
    FcDepExpand(&pairs, &s_expandState, r->flags & REQUEST_NO_EXPANSION);
    for (u32 i = 0; i < pairs.count; i++) {
        FcLookupResult look;
        FcArchiveLookup(r->priority, pairs.data[i].fileId, pairs.data[i].baseId, &look);
        // Files already in the archive are never listed. If that is all of them, the request has
        // an empty list and the next completion check finishes it.
        if (look.complete) continue;
        bool created = false;
        FcFile* f = FindOrCreate(pairs.data[i].fileId, pairs.data[i].baseId, &created);
        // The store already has the data, for instance set aside in stream 0xFF by an earlier run.
        // It counts as finished here, once, and the flag keeps FcFileArrived and Destroy from
        // counting it again.
        if (created && look.received) {
            f->flags |= FILE_ACCOUNTED;
            s_finished++;
            s_finishedWithoutDownload++;
        }
        if (look.held) f->flags |= FILE_HELD;
        f->references++;
        r->files.Add(f);
    }
    r->pending.FreeStorage();
    r->resolved = 1;
    return true;
}

void Dispatch() {
    if (!(s_state & STATE_ENABLED)) return;
    FcRequestPair batch[BATCH];
    u32 n = 0;
    for (FcRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r; r = s_requests.Next(r)) {
        // Without the table no later unresolved request can go on either, so the walk ends.
        // Resolved internal requests stand in front and have had their turn.
        if (!r->resolved && !Resolve(r)) break;
        while (r->cursor < r->files.count) {
            FcFile* f = r->files.data[r->cursor];
            if (!f) {
                r->cursor++;
                continue;
            }
            FcLookupResult look;
            // The lookup also opens the store's entry for a file the archive lacks. FcArchiveStore
            // drops a delivery that has no entry, so this has to come before the file is asked
            // for.
            FcArchiveLookup(r->priority, f->key, f->baseId, &look);
            if (look.held) f->flags |= FILE_HELD;
            if (look.complete || look.received || InFlight(f)) {
                r->cursor++;
                continue;
            }
            // A batch is begun only with room for all 16. With 16 in flight 16 places are free and
            // it starts; with 17 only 15 are free and it waits for another arrival. The cursor
            // stays on this file, so the next pump resumes here.
            if (s_inFlight >= MAX_IN_FLIGHT || (n == 0 && MAX_IN_FLIGHT - s_inFlight < BATCH)) break;
            // The reference is remembered in the record because FcFileArrived hands it to the
            // store, which must unpack against the same version the server was told of.
            f->referenceId = (f->flags & FILE_CORRUPT_ONCE) ? 0 : look.referenceId;
            PutInFlight(f);
            batch[n++] = FcRequestPair{f->key, f->referenceId};
            r->cursor++;
            if (n == BATCH) {
                FcSrvSendRequest(n, batch);
                n = 0;
            }
        }
    }
    if (n) FcSrvSendRequest(n, batch);
}

// Drops the files the archive now holds and completes the requests left without files.
//
// Files that are still awaited by the archive store are passed over without asking the
// archive: a request of thousands of files has most of them queued in the store at once, and
// asking after each of them on every arrival and every commit made a download's cost grow
// with the square of its file count.
void CompletionCheck(u32 limit) {
    Array<u32> released;
    // Taken first, so that a file whose store entry is gone is asked about in this very check. The
    // list is emptied by the call, so its ids must be applied now.
    FcArchiveTakeReleased(&released);
    for (u32 i = 0; i < released.count; i++)
        if (FcFile* f = s_files.Find(released.data[i])) f->flags &= ~FILE_HELD;
    FcRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr;
    while (r) {
        FcRequest* next = s_requests.Next(r);
        if (r->resolved) {
            // Files beyond the cursor have not been dispatched yet, so a limit of 0 checks only
            // those before it. With the cursor at 5 of 20 files, limit 0 checks 5 and limit
            // 0xFFFFFFFF is cut to 20.
            u32 n = limit > r->cursor ? limit : r->cursor;
            if (n > r->files.count) n = r->files.count;
            for (u32 i = 0; i < n;) {
                FcFile* f = r->files.data[i];
                if (f && ((f->flags & FILE_HELD) || !FcArchiveIsComplete(f->key, f->baseId))) {
                    i++;
                    continue;
                }
                r->files.RemoveAt(i);
                // The next file now stands at i, so i does not move, and a cursor beyond it steps
                // back to keep naming the same file: with the cursor at 5, removing file 2 makes
                // it 4.
                if (i < r->cursor) r->cursor--;
                n--;
                if (f) Release(f);
            }
            if (r->files.count == 0) {
                u32 id = r->id;
                // A request made on a thread without a property context has no one to tell and
                // simply goes away.
                if (r->eventContext) {
                    EvtSyncSignal(r->eventContext, id);
                    if (r->flags & REQUEST_POST) EvtPost(r->eventContext, 0, 0, &id, 4);
                }
                FreeRequest(r);
            }
        }
        r = next;
    }
}

void ArmTableLoad();

// Loads the dependency table from the archive, or asks the server for it when the archive has
// none. The pump at the end lets requests that waited for the table resolve.
u32 OnTableLoad(uintptr_t) {
    OsLockEnter(&s_apiLock);
    if (s_started && s_tableFileId && s_archive) {
        u32 handle = 0;
        if (ExeFileOpenStream(s_archive, s_tableFileId, 0, EXE_STREAM_OPEN_READ, &handle)) {
            u32 bytes = 0;
            const void* data = ExeFileLockStream(s_archive, s_tableFileId, 0, &bytes);
            u32 error = FcLoadDependTable(FC_BASE_DEPEND_TABLE, bytes, data);
            ExeFileUnlock(data);
            ExeFileCloseStream(s_archive, s_tableFileId, 0, &handle);
            // Reported only after the stream is unlocked and closed, because the report deletes
            // the file and requests it afresh.
            if (error) FcDependTableCorrupt(s_tableFileId, FC_BASE_DEPEND_TABLE, error);
        } else {
            // This function need not run again once the file comes: the store's commit of the
            // table calls FcLoadDependTable itself.
            CreateInternal(s_tableFileId, FC_BASE_DEPEND_TABLE);
        }
        FcPump(1);
    }
    OsLockLeave(&s_apiLock);
    return 0xFFFFFFFFu;
}

void ArmTableLoad() {
    // Needs both an announced server and a request, in either order, so FcSetServer and
    // FcRequestFiles both call here. The armed bit stays set until the state word is reset at
    // start or shutdown, so the timer is created once per run.
    if ((s_state & (STATE_SERVER_KNOWN | STATE_REQUESTED | STATE_TABLE_ARMED)) != (STATE_SERVER_KNOWN | STATE_REQUESTED))
        return;
    s_state |= STATE_TABLE_ARMED;
    ExeTimerCreate(&s_tableTimer, OnTableLoad, 0, 0, s_prop);
}

// A property context goes: its requests go with it.
void OnContextDestroyed(void*) {
    PropContext* context = PropGetThreadContext();
    OsLockEnter(&s_apiLock);
    ApiReady();
    FcRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr;
    while (r) {
        FcRequest* next = s_requests.Next(r);
        // No event is sent, since the context that would receive it is going. Files in flight
        // still arrive and are stored.
        if (r->propContext == context) FreeRequest(r);
        r = next;
    }
    OsLockLeave(&s_apiLock);
}

}  // namespace

void FcPump(u32 completionCheck) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    if (s_started) {
        // Dispatch comes first because it moves the cursors past complete files, and the check
        // with limit 0 looks no further than the cursors.
        Dispatch();
        if (completionCheck) CompletionCheck(0);
    }
    OsLockLeave(&s_apiLock);
}

PropContext* FcGetPropContext() { return s_prop; }

void FcStart(ExeFileSystem* archive, u32 hostNameFlag) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    ED_ASSERT(!s_started, kApiSrc, __LINE__);
    s_archive = archive;
    s_prop = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropSetDestroyer(PROP_SLOT_FILE_CACHE, OnContextDestroyed);
    s_state = 0;
    s_infoFileId = s_tableFileId = s_value = 0;
    s_created = s_finished = s_finishedWithoutDownload = s_released = 0;
    s_started = 1;
    OsLockLeave(&s_apiLock);
    // The store creates its timer in s_prop, so that context has to exist by now. The server side
    // starts last, when s_started is set and the store can take deliveries; FcSetServer ignores an
    // announcement before that.
    FcArchiveStart(archive);
    FcSrvStart(hostNameFlag);
}

// Stops the sources of work before freeing what they use: the server side, the table timer, then
// the store, whose last passes set waiting files aside. The timer is destroyed with the lock
// released because its callback takes that lock. The shutdown event must already have run on the
// game thread, since the store asserts that its game context is cleared. Does nothing when not
// started.
void FcShutdown() {
    OsLockEnter(&s_apiLock);
    u32 started = s_started;
    OsLockLeave(&s_apiLock);
    if (!started) return;
    FcSrvShutdown();
    if (s_tableTimer) ExeTimerDestroy(s_tableTimer, 1);
    s_tableTimer = nullptr;
    FcArchiveShutdown();
    OsLockEnter(&s_apiLock);
    ReleaseAllInFlight();
    while (s_requests.HasNodes()) FreeRequest(s_requests.First());
    PropContext* prop = s_prop;
    s_prop = nullptr;
    s_started = 0;
    OsLockLeave(&s_apiLock);
    PropContextDestroy(prop);
    OsLockEnter(&s_apiLock);
    s_infoFileId = s_tableFileId = s_value = 0;
    s_archive = nullptr;
    s_state = 0;
    FcDepFreeExpandState(s_expandState);
    s_expandState = nullptr;
    OsLockLeave(&s_apiLock);
    FcDepClear();
}

u32 FcRequestFiles(const u32* ids, u32 count, u32 flags) {
    ED_ASSERT(ids, kApiSrc, __LINE__);
    u32 priority = flags & FC_REQUEST_PRIORITY_MASK;
    ED_ASSERT(priority < 3, kApiSrc, __LINE__);
    u32 own = 0;
    if (flags & FC_REQUEST_NO_EXPANSION) own |= REQUEST_NO_EXPANSION;
    if (flags & FC_REQUEST_POST) own |= REQUEST_POST;
    if (flags & FC_REQUEST_ALL) own |= REQUEST_ALL;
    OsLockEnter(&s_apiLock);
    ApiReady();
    s_state |= STATE_REQUESTED;
    ArmTableLoad();
    FcRequest* r = CreateRequest(priority, own, false);
    if (!(own & REQUEST_ALL))
        for (u32 i = 0; i < count; i++) r->pending.Add(ids[i]);
    // Copied before the pump, which may complete and free the request at once. The caller can
    // therefore be signalled before it has the id in hand.
    u32 id = r->id;
    FcPump(1);
    OsLockLeave(&s_apiLock);
    return id;
}

void FcCancelRequest(u32 id) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    FcRequest* r = FindRequest(PropGetThreadContext(), id);
    if (r) {
        FreeRequest(r);
        if (!s_requests.HasNodes()) {
            // The marker closes off what was sent before the cancel. Requests made before the
            // reply comes put their files behind it, and FcCancelReply leaves those in flight.
            // While other requests are open no cancel is sent, as they may want the same files.
            PutInFlight(NewFile(0, 0));
            FcSrvSendCancel();
        }
        FcArchiveResetPriorities();
        // With no limit, files beyond the cursors are checked too.
        CompletionCheck(0xFFFFFFFFu);
    }
    OsLockLeave(&s_apiLock);
}

u32 FcGetRequestStatus(u32 id) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    // Id 0 asks whether any request is open in any context. Other ids are looked up in the
    // caller's context only, and one that is unknown there reads as done.
    bool open = id == 0 ? s_requests.HasNodes() : FindRequest(PropGetThreadContext(), id) != nullptr;
    OsLockLeave(&s_apiLock);
    return open ? FcSrvStatus() : FC_STATUS_DONE;
}

u32 FcRequestInfoFile() {
    OsLockEnter(&s_apiLock);
    ApiReady();
    // FcGetInfoFile must have given a nonzero id first.
    ED_ASSERT(s_infoFileId, kApiSrc, __LINE__);
    u32 id = CreateInternal(s_infoFileId, FC_BASE_INFO_FILE);
    FcPump(1);
    OsLockLeave(&s_apiLock);
    return id;
}

u32 FcGetInfoFile(u32* fileId) {
    OsLockEnter(&s_apiLock);
    u32 info = s_infoFileId;
    OsLockLeave(&s_apiLock);
    *fileId = info;
    return info ? FC_STATUS_DONE : FcSrvStatus();
}

u32 FcGetStats(FcStats* stats) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    FcSrvGetTransfer(&stats->transferReceived, &stats->transferTotal, &stats->bytesReceived);
    stats->filesFinished = s_finished;
    stats->filesFinishedWithoutDownload = s_finishedWithoutDownload;
    stats->filesReleased = s_released;
    stats->filesCreated = s_created;
    // Busy means the totals may still grow: no info file is known, or some request has yet to be
    // turned into files.
    u32 busy = s_infoFileId ? 0 : 1;
    for (FcRequest* r = s_requests.HasNodes() ? s_requests.First() : nullptr; r && !busy; r = s_requests.Next(r))
        if (!r->resolved) busy = 1;
    stats->busy = busy;
    bool idle = s_infoFileId && !s_requests.HasNodes() && !s_files.First();
    // Each record is counted as finished once, on arrival, when found already received, or in
    // Destroy, so with no records left the three counts must be equal.
    if (idle) ED_ASSERT(s_finished == s_created && s_created == s_released, kApiSrc, __LINE__);
    OsLockLeave(&s_apiLock);
    return idle ? FC_STATUS_DONE : FcSrvStatus();
}

void FcSetMode(u32 mode) {
    // Deliveries below the threshold priority are set aside instead of unpacked. The store makes
    // its timer due after the change, so files freed by a lower threshold are taken up.
    FcArchiveSetMode(mode & FC_MODE_THRESHOLD_MASK, (mode & FC_MODE_HOLD) ? 1 : 0);
    FcSrvSetMode((mode & FC_MODE_SLOW) ? 1 : 0);
}

u32 FcRunGameThread() {
    OsLockEnter(&s_apiLock);
    u32 started = s_started;
    OsLockLeave(&s_apiLock);
    // Must be called on the thread whose event context called FcStart; the store asserts it. The 0
    // for a stopped cache equals the result of an idle pass.
    return started ? FcArchiveRunGameThread() : 0;
}

u32 FcGetServerPort() { return FcSrvGetPort(); }

// An info file id of 0 means the server is gone; any other value announces one.
void FcSetServer(u32 infoFileId, u32 tableFileId, u32 value) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    if (!s_started) {
        OsLockLeave(&s_apiLock);
        return;
    }
    if (infoFileId) {
        // The first announcement fixes the ids until shutdown. A later one only enables sending
        // again.
        if (!s_infoFileId) {
            s_infoFileId = infoFileId;
            s_tableFileId = tableFileId;
            s_value = value;
        }
        s_state |= STATE_ENABLED | STATE_SERVER_KNOWN;
        ArmTableLoad();
        FcPump(1);
    } else {
        s_state &= ~STATE_ENABLED;
        // The requests keep their file lists, so with the cursors at 0 and nothing in flight, the
        // next server is asked for whatever is still missing.
        ResetCursors();
        ReleaseAllInFlight();
    }
    OsLockLeave(&s_apiLock);
}

// Takes over data on every path: it is freed here or handed to the store. Returns 0 only when no
// record has this id, and 1 even for a repeated file that is dropped.
u32 FcFileArrived(u32 fileId, u32 checksum, u32 unpackedBytes, u32 packedBytes, u8* data) {
    ED_ASSERT(data && unpackedBytes && packedBytes, kApiSrc, __LINE__);
    OsLockEnter(&s_apiLock);
    ApiReady();
    FcFile* f = fileId ? s_files.Find(fileId) : nullptr;
    if (!f) {
        MemFree(data);
        OsLockLeave(&s_apiLock);
        return 0;
    }
    if (!InFlight(f)) {
        LogPrintf(2, "FcApi: file %#x arrived again and is dropped", fileId);
        MemFree(data);
        OsLockLeave(&s_apiLock);
        return 1;
    }
    // Stored before leaving flight, since TakeOutOfFlight may free the record, and before the
    // pump, so that Dispatch sees the file as received and does not ask for it again.
    FcArchiveStore(fileId, f->referenceId, checksum, unpackedBytes, packedBytes, data);
    if (!(f->flags & FILE_ACCOUNTED)) {
        f->flags |= FILE_ACCOUNTED;
        s_finished++;
    }
    TakeOutOfFlight(f);
    FcPump(1);
    OsLockLeave(&s_apiLock);
    return 1;
}

void FcCancelReply(u32 fileId) {
    OsLockEnter(&s_apiLock);
    ApiReady();
    FcFile* marker = nullptr;
    FcFile* match = nullptr;
    for (FcFile* f = s_flight.HasNodes() ? s_flight.First() : nullptr; f; f = s_flight.Next(f)) {
        if (!f->key) {
            marker = f;
            break;
        }
        // A reply naming file 0 (nothing was being sent) matches no file.
        if (!match && fileId && f->key == fileId) match = f;
    }
    if (!marker) {
        LogPrintf(2, "FcApi: cancel reply %#x without a cancel", fileId);
        OsLockLeave(&s_apiLock);
        return;
    }
    // The file the server was sending still arrives; everything after it is dropped.
    FcFile* f = match ? s_flight.Next(match) : s_flight.First();
    // Drops everything after the match up to and including the marker. With A, B, C, marker, D in
    // flight, a reply naming B drops C and the marker and keeps A, B and D; a reply that matches
    // nothing also drops A and B.
    for (;;) {
        FcFile* next = f == marker ? nullptr : s_flight.Next(f);
        TakeOutOfFlight(f);
        if (!next) break;
        f = next;
    }
    // A newer request may list a file just dropped and have its cursor past it, so the cursors go
    // back and the pump asks again.
    ResetCursors();
    FcPump(0);
    OsLockLeave(&s_apiLock);
}

void FcMarkCorrupt(u32 fileId, u32 baseId) {
    if (!PropGetThreadContext()) return;
    OsLockEnter(&s_apiLock);
    ApiReady();
    if (s_started) {
        FcFile* f = FindOrCreate(fileId, baseId, nullptr);
        f->references++;  // held while the server may be dropped below
        if (f->flags & FILE_CORRUPT_ONCE)
            FcSrvDropCurrent();
        else
            f->flags |= FILE_CORRUPT_ONCE;
        // The request that first listed the file has its cursor beyond it and would not send it
        // again; this new one starts at cursor 0. It also holds a reference, so the release below
        // does not destroy the record and lose its corrupt flag.
        CreateInternal(fileId, baseId);
        Release(f);
        FcPump(1);
    }
    OsLockLeave(&s_apiLock);
}

u32 FcLoadDependTable(u32 version, u32 bytes, const void* data) {
    ED_ASSERT(version == FC_BASE_DEPEND_TABLE, kApiSrc, __LINE__);
    OsLockEnter(&s_apiLock);
    ApiReady();
    FcDepClear();
    u32 error = FcDepParse(bytes, data);
    if (error) {
        FcDepClear();
    } else {
        s_state |= STATE_RECONCILED;
        // Content whose file id differs from the new table's is marked as an old version, so that
        // later lookups can offer it as a reference instead of taking it for current.
        FcArchiveReconcile();
        s_state |= STATE_TABLE_LOADED | STATE_RECONCILED;
    }
    OsLockLeave(&s_apiLock);
    return error;
}

void FcDependTableCorrupt(u32 fileId, u32 baseId, u32 error) {
    LogPrintf(2, "File %#x:%#x corrupt (%u)", fileId, baseId, error);
    OsLockEnter(&s_apiLock);
    ExeFileSystem* archive = s_archive;
    OsLockLeave(&s_apiLock);
    if (archive) {
        ExeFileDelete(archive, fileId);
        ExeFileDelete(archive, baseId);
        ExeFileSetAutoFlush(archive, 1);
    }
    // Has to follow the deletes: a file still in the archive under both ids would look complete,
    // and the new request would end without fetching anything.
    FcMarkCorrupt(fileId, baseId);
}
