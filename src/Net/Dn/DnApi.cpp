// Download requests: batching, priorities, the tracked requests that can be cancelled,
// paused and resumed, progress and the callbacks run once the downloads have caught up,
// and the client's start and end around the file cache.
#include <stddef.h>

#include <initializer_list>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Prop.h"
#include "Const/Const.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/Exe.h"
#include "Exe/OsInstance.h"
#include "Exe/OsPatch.h"
#include "Net/Dn/DnInternal.h"
#include "Net/Fc/Fc.h"

namespace {

// Turns lists of file ids into file cache requests, at once or gathered into a batch while the
// mode is not 0. Flush sends the batch, and the pump, the progress reads and the callback calls
// run it first so that pending ids count as requested. Requests flagged for tracking or waiting
// leave a record of their ids and flags, so a pause can cancel them and a resume can make them
// again. A progress read that finds as many files finished as created runs the stored callbacks.
// DnCheckStart comes before the thread has a property context, DnStart needs one, and DnShutdown
// needs it gone.
const char kSrc[] = "DnApi";

// Indexed by the mode, which DnSetMode holds to 4 or less, so a further mode needs an entry here
// as well as a wider assertion.
const u32 kModeWords[5] = {0x00000001, 0x40000002, 0x40000002, 0x00000001, 0xC0000002};

// Holds what it takes to make a request again. The ids are a copy, because the batch they may come
// from is reused.
struct DnTrackedRequest {
    Array<u32> ids;
    u32 flags;
    ListLink link;
    u32 requestId;  // the file cache's, or DN_REFUSED
};

u32 s_enabled;
u32 s_paused;
// Set by an accepted DnRequest and cleared by CatchUp or shutdown; while it is 0,
// DnAddIdleCallback calls the function at once instead of storing it.
u32 s_requested;
u32 s_mode;
Array<u32> s_batch;
// One set of flags serves the whole batch, so ids with other flags force a flush first.
u32 s_batchFlags;
List<DnTrackedRequest> s_lists[2];  // DN_LIST_TRACK, DN_LIST_WAIT
Array<DnCallback> s_catchUp;
Array<DnCallback> s_idle;
bool s_ready;

// The lists reach a node's link through this offset, so it must be set before their first use.
void Ready() {
    if (s_ready) return;
    for (auto& l : s_lists) l.SetLinkOffset((i32)offsetof(DnTrackedRequest, link));
    s_batch.growStep = 64;
    s_ready = true;
}

bool Batching() { return s_mode != 0; }

// The waiting list wins when both flags are set, and with neither nothing is kept, so that request
// cannot be cancelled from here. A DN_REFUSED id is recorded too, which is how a request made
// during a pause survives until the resume.
void Keep(u32 count, const u32* ids, u32 flags, u32 requestId) {
    u32 list;
    if (flags & DN_FLAG_WAIT)
        list = DN_LIST_WAIT;
    else if (flags & DN_FLAG_TRACK)
        list = DN_LIST_TRACK;
    else
        return;
    DnTrackedRequest* r = new (MemAlloc(sizeof(DnTrackedRequest), MEM_FLAG_ZERO, kSrc, __LINE__)) DnTrackedRequest();
    r->ids.growStep = 64;
    r->ids.SetAlloc(count, count);
    for (u32 i = 0; i < count; i++) r->ids.data[i] = ids[i];
    r->flags = flags;
    r->requestId = requestId;
    s_lists[list].LinkLast(r);
}

// The record was built in MemAlloc storage, so it is destroyed by hand and given back with MemFree
// instead of delete. It leaves its list first, while the link is still alive.
void Free(DnTrackedRequest* r) {
    ListLink::Unlink(&r->link);
    r->~DnTrackedRequest();
    MemFree(r);
}

void FreeList(u32 list) {
    while (s_lists[list].HasNodes()) Free(s_lists[list].First());
}

// DN_REFUSED is tested first because it is no file cache id and has no status to ask for.
bool Unfinished(const DnTrackedRequest* r) {
    return r->requestId != DN_REFUSED && FcGetRequestStatus(r->requestId) < FC_STATUS_DONE;
}

void CancelUnfinished(u32 list) {
    for (DnTrackedRequest* r = s_lists[list].HasNodes() ? s_lists[list].First() : nullptr; r; r = s_lists[list].Next(r))
        if (Unfinished(r)) FcCancelRequest(r->requestId);
}

void Flush() {
    Ready();
    if (!s_batch.count) return;
    u32 flags = s_batchFlags;
    u32 id = DnRequest(s_batch.count, s_batch.data, flags);
    Keep(s_batch.count, s_batch.data, flags, id);
    // The ids are dropped only now, after Keep has copied them into its record.
    s_batch.count = 0;
    if (flags & DN_FLAG_CLEAR_IDLE) DnTrackClearIdle();
}

// Removes every callback of the set and calls it, last first.
void RunCallbacks(Array<DnCallback>* set) {
    while (set->count) {
        // Popped before the call, so a callback may change the set; whatever it stores there is
        // run by this same loop.
        DnCallback f = set->Pop();
        f();
    }
}

// Keeps the set sorted by address and free of duplicates. Adding 20 to {10, 30} stops at index 1,
// grows the set to three, moves one entry from 1 to 2 and writes 20 at 1.
void AddCallback(Array<DnCallback>* set, DnCallback f) {
    u32 at = 0;
    while (at < set->count && (uintptr_t)set->data[at] < (uintptr_t)f) at++;
    if (at < set->count && set->data[at] == f) return;
    set->Add(f);
    set->MoveRange(at + 1, at, set->count - 1 - at);
    set->data[at] = f;
}

void RemoveCallback(Array<DnCallback>* set, DnCallback f) {
    for (u32 i = 0; i < set->count; i++)
        if (set->data[i] == f) {
            set->RemoveAt(i);
            return;
        }
}

void QueueGroup(u32 group, u32 flags) {
    u32 count = 0;
    const u32* ids = ConstManifestGet(group, &count);
    DnApiQueueFiles(count, ids, flags);
}

// The catch-up check after the progress figures were read.
void CatchUp(u32 status, const FcStats& stats) {
    if (stats.filesFinished != stats.filesCreated) return;
    // Cleared before the callbacks run, so a request made by one of them sets it again and is not
    // lost.
    s_requested = 0;
    RunCallbacks(&s_catchUp);
    if (status != FC_STATUS_DONE) return;
    // During a pause the records are what the resume works from, so they must outlive the
    // catch-up.
    if (!s_paused) {
        FreeList(DN_LIST_TRACK);
        FreeList(DN_LIST_WAIT);
    }
    RunCallbacks(&s_idle);
}

}  // namespace

u32 DnIsEnabled() { return s_enabled; }

void DnEnable(u32 flag) {
    Ready();
    s_enabled = flag;
    if (!flag) {
        FreeList(DN_LIST_TRACK);
        FreeList(DN_LIST_WAIT);
    }
}

// The early exits still call DnArchiveOpen(0), which only counts an open, so that the
// DnArchiveClose in DnShutdown has a count to take down.
u32 DnCheckStart() {
    ED_ASSERT(!PropGetThreadContext(), kSrc, __LINE__);
    if (!OsPatchFinish()) {
        DnArchiveOpen(0);
        return 0;
    }
    if (!ParamGetFlag(14)) {
        u32 timedOut = 0;
        u32 another = OsSingleInstanceCheck("Duskmere", &timedOut);
        if (timedOut) {
            ExeSetExitFailure(EXE_EXIT_START, "another copy of the program may be running: the check timed out");
            DnErrorShow(ConstTxtEmbGet(11));
        }
        // The copy already running takes over (its window was brought to the front): this
        // one ends by design, and says so.
        if (another && !timedOut)
            LogPrintf(2, "another copy of the program runs on this data root: it takes over, and this one ends");
        if (another || timedOut) {
            DnArchiveOpen(0);
            return 0;
        }
    }
    return DnArchiveOpen(1);
}

u32 DnStart(u32 notInstalled, u32 image, u32 fullInstall, u32 relaunchImage, u32 hostNameFlag) {
    ED_ASSERT(PropGetThreadContext() && PropIsInteractive(), kSrc, __LINE__);
    Ready();
    if (!s_enabled) return 1;
    static const FcBloatServices services = {DnBloatKind, DnBloatFlags, DnBloat};
    FcSetBloatServices(&services);
    FcStart(DnArchiveGetFileSystem(), hostNameFlag);
    DnSetMode(0);
    return DnSplashRun(notInstalled, image, fullInstall, relaunchImage);
}

void DnShutdown() {
    ED_ASSERT(!PropGetThreadContext(), kSrc, __LINE__);
    Ready();
    DnSplashClose();
    // The file cache was given the archive's file system, so it stops before the archive closes.
    FcShutdown();
    DnArchiveClose();
    FreeList(DN_LIST_TRACK);
    FreeList(DN_LIST_WAIT);
    s_batch.FreeStorage();
    s_catchUp.FreeStorage();
    s_idle.FreeStorage();
    s_requested = 0;
    s_paused = 0;
    s_mode = 0;
}

// The priority is 2 for urgent, 0 for background and 1 otherwise; urgent wins over background.
// While paused, tracked and waiting requests get DN_REFUSED and the others still go through.
u32 DnRequest(u32 count, const u32* ids, u32 flags) {
    ED_ASSERT(count && s_enabled, kSrc, __LINE__);
    if (s_paused && (flags & (DN_FLAG_TRACK | DN_FLAG_WAIT))) return DN_REFUSED;
    u32 fcFlags = 1;
    if (flags & DN_FLAG_URGENT) {
        fcFlags = 2;
    } else if (flags & DN_FLAG_BACKGROUND) {
        ED_ASSERT((flags & (DN_FLAG_TRACK | DN_FLAG_WAIT)) && !DnTrackIsHeld(), kSrc, __LINE__);
        fcFlags = 0;
    }
    if (flags & DN_FLAG_NO_EXPANSION) fcFlags |= FC_REQUEST_NO_EXPANSION;
    if (flags & DN_FLAG_ALL) fcFlags |= FC_REQUEST_ALL;
    u32 id = FcRequestFiles(ids, count, fcFlags);
    s_requested = 1;
    return id;
}

void DnApiQueueFiles(u32 count, const u32* ids, u32 flags) {
    Ready();
    if (count && s_enabled) {
        // In a batching mode, ids 1 and 2 with flags 0 followed by 3 with DN_FLAG_WAIT send {1, 2}
        // and leave {3} in the batch.
        if (s_batch.count && (!Batching() || s_batchFlags != flags)) Flush();
        if (Batching()) {
            for (u32 i = 0; i < count; i++) s_batch.Add(ids[i]);
            s_batchFlags = flags;
            return;
        }
        u32 id = DnRequest(count, ids, flags);
        Keep(count, ids, flags, id);
    }
    if (flags & DN_FLAG_CLEAR_IDLE) DnTrackClearIdle();
}

void DnSetMode(u32 mode) {
    ED_ASSERT(mode <= 4, kSrc, __LINE__);
    // Ids gathered under the old mode go out before the mode changes.
    Flush();
    s_mode = mode;
    FcSetMode(kModeWords[mode]);
}

void DnSetPaused(u32 flag) {
    Ready();
    // Set before the loop below, since DnRequest reads it and would refuse the resumed requests
    // again.
    s_paused = flag;
    if (flag) {
        DnCancelList(DN_LIST_TRACK);
        DnCancelList(DN_LIST_WAIT);
        return;
    }
    for (u32 list : {DN_LIST_TRACK, DN_LIST_WAIT})
        for (DnTrackedRequest* r = s_lists[list].HasNodes() ? s_lists[list].First() : nullptr; r; r = s_lists[list].Next(r))
            r->requestId = DnRequest(r->ids.count, r->ids.data, r->flags);
}

void DnCancelList(u32 list) {
    Ready();
    ED_ASSERT(list <= DN_LIST_WAIT, kSrc, __LINE__);
    DnTrackedRequest* r = s_lists[list].HasNodes() ? s_lists[list].First() : nullptr;
    while (r) {
        // Read before the record can be freed.
        DnTrackedRequest* next = s_lists[list].Next(r);
        if (r->requestId != DN_REFUSED) {
            if (FcGetRequestStatus(r->requestId) >= FC_STATUS_DONE)
                Free(r);
            else
                FcCancelRequest(r->requestId);  // kept, to be made again on resume
        }
        r = next;
    }
}

void DnCancelAll() {
    Flush();
    CancelUnfinished(DN_LIST_TRACK);
    CancelUnfinished(DN_LIST_WAIT);
    FreeList(DN_LIST_TRACK);
    FreeList(DN_LIST_WAIT);
}

void DnRestartPreload() {
    Ready();
    CancelUnfinished(DN_LIST_WAIT);
    FreeList(DN_LIST_WAIT);
    // Flags of 0 leave no record, unlike the waiting requests of DnRestartPreloadAll.
    QueueGroup(1, 0);
}

void DnRestartPreloadAll() {
    Ready();
    CancelUnfinished(DN_LIST_WAIT);
    FreeList(DN_LIST_WAIT);
    QueueGroup(1, DN_FLAG_WAIT);
    QueueGroup(2, DN_FLAG_WAIT | DN_FLAG_BACKGROUND);
}

void DnPump() {
    ED_ASSERT(PropIsInteractive(), kSrc, __LINE__);
    Flush();
    FcRunGameThread();
}

u32 DnRunGameThread() { return FcRunGameThread(); }

void DnGetProgressBytes(u32* bytes) {
    Flush();
    FcRunGameThread();
    FcStats stats;
    u32 status = FcGetStats(&stats);
    *bytes = DnTrackGetBytes(status, &stats);
    CatchUp(status, stats);
}

void DnGetProgress(u32* signature, u32* percent, u32* phase, u32* bytes, u32* rate, i32* filesLeft) {
    Flush();
    FcRunGameThread();
    FcStats stats;
    u32 status = FcGetStats(&stats);
    DnTrackGet(status, &stats, signature, percent, nullptr, phase, bytes, rate, filesLeft);
    CatchUp(status, stats);
}

void DnAddIdleCallback(DnCallback function, u32 idle) {
    // Sending the batch can set s_requested, so it must come before the test.
    Flush();
    if (!s_requested) {
        function();
        return;
    }
    AddCallback(idle ? &s_idle : &s_catchUp, function);
}

void DnRemoveIdleCallback(DnCallback function) {
    Flush();
    RemoveCallback(&s_idle, function);
    RemoveCallback(&s_catchUp, function);
}

u32 DnWasRequested() { return s_requested; }

u32 DnInstallMenu(const wchar* installedPath, u32 uninstallOnly) { return DnSplashInstallMenu(installedPath, uninstallOnly); }

void DnCloseSplash() { DnSplashClose(); }

void DnTrackStart(u32 idle, u32 held) {
    Flush();
    DnTrackReset(idle, held);
}

void DnTrackStop() { DnTrackFinish(); }

u32 DnIsHeld() { return DnTrackIsHeld(); }
