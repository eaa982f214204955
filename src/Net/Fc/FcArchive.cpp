// The archive store: the file cache's keeper of versions in the data archive. The current
// version of a base is stream 0 of its file id, with the base id as a second id of the same
// content; an older version kept as a delta reference carries both ids with bit 31 set.
// Delivered files wait in a queue ordered by priority; a pass takes the first one through
// its stages (read back when set aside, unpacked against its reference, verified, bloated,
// written, made current). Passes run on the store's timer, on the game thread (files that
// must be bloated there) and at shut-down, one at a time.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Evt/Evt.h"
#include "Exe/Exe.h"
#include "Exe/ExeFileBuffer.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/ExeTime.h"
#include "Host/Os/OsAtomic.h"
#include "Host/Os/OsLock.h"
#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcSrvProtocol.h"

namespace {

const char kArchiveSrc[] = "FcArchive";

enum : u32 {
    SET_ASIDE_STREAM = 0xFF,
    TRAILER_BYTES = 12,
    KIND_UNKNOWN = 0x80000000u,
    KIND_GAME_THREAD = 0x1,
    KIND_HELD = 0x2,

    // Results of processing one entry.
    PROCESS_WAIT = 0,
    PROCESS_DONE = 1,
    PROCESS_BUSY = 2,
    PROCESS_DEFER = 3,

    // Results of a pass.
    PASS_IDLE = 0,
    PASS_BUSY = 2,
    PASS_DONE = 3,

    QUEUE_GAME = 0,
    QUEUE_NEW = 1,
    // A node with file id 0 is a sentinel or a walker.
    NODE_SENTINEL = 1,
    NODE_WALKER = 2,
};

struct FcArchiveEntry {
    u32 fileId;  // 0 for sentinels and walkers
    u32 nodeKind;
    ListLink queueLink;
    u32 queue;
    u32 priority;
    HashLinks node;
    u32 key;  // file id
    u32 baseId;
    u32 referenceId;
    u32 referenceStream;  // open read of stream 0 of (reference id | mark)
    u32 setAsideStream;   // open read of stream 0xFF
    u32 setAside;
    u32 checksum;
    u32 unpackedBytes;
    u32 packedBytes;  // 0 once unpacked
    void* bloatState;
    Array<u8> bloatOutput;
    u8* data;
    u32 kindFlags;
    u32 processing;  // a pass works on it with the lock released
    u32 tableError;  // a committed dependency table did not load
    // A bloat that failed while other files were still coming in (a map before the models
    // its props name): the data is kept, and the bloat is tried again once another file has
    // been committed (the commit count has moved past waitMark).
    u32 waiting;
    u32 waitMark;
};

OsLock s_archiveLock = OS_LOCK_STATIC_INIT;
Hash<FcArchiveEntry, HashKeyU32> s_archiveEntries;
// File ids of entries freed since the file cache last asked (FcArchiveTakeReleased).
Array<u32> s_releasedIds;
List<FcArchiveEntry> s_queues[2];
FcArchiveEntry s_sentinels[2][3];
ExeFileSystem* s_fs;
u32 s_threshold;
u32 s_hold;
EvtContext* s_gameContext;
std::atomic<u32> s_guard;
ExeTimer* s_archiveTimer;
FcDepExpandState* s_raiseState;
const FcBloatServices* s_bloat;
bool s_archiveReady;
// Entries committed so far (under the archive-store lock).
u32 s_commits;

void ArchiveReady() {
    if (s_archiveReady) return;
    s_archiveEntries.Init((i32)offsetof(FcArchiveEntry, node), 8);
    s_releasedIds.growStep = 64;
    for (u32 q = 0; q < 2; q++) {
        s_queues[q].SetLinkOffset((i32)offsetof(FcArchiveEntry, queueLink));
        for (u32 p = 3; p-- > 0;) {
            FcArchiveEntry* sentinel = &s_sentinels[q][p];
            sentinel->nodeKind = NODE_SENTINEL;
            sentinel->priority = p;
            sentinel->queue = q;
            s_queues[q].LinkLast(sentinel);
        }
    }
    s_archiveReady = true;
}

bool IsEntry(const FcArchiveEntry* e) { return e->nodeKind == 0; }

// Puts the entry in front of its priority's sentinel in a queue.
void Enqueue(FcArchiveEntry* e, u32 queue) {
    e->queue = queue;
    s_queues[queue].Link(e, 2, &s_sentinels[queue][e->priority]);
}

void MakeDue() {
    if (s_archiveTimer) ExeTimerSet(s_archiveTimer, 0, 0);
}

u32 Demote(u32 id) {
    if (!ExeFileLink(s_fs, id | FC_ID_MARK, id)) return 0;
    return ExeFileDelete(s_fs, id);
}

void CloseStreams(FcArchiveEntry* e) {
    if (e->referenceStream) ExeFileCloseStream(s_fs, e->referenceId | FC_ID_MARK, 0, &e->referenceStream);
    if (e->setAsideStream) ExeFileCloseStream(s_fs, e->fileId, SET_ASIDE_STREAM, &e->setAsideStream);
}

void FreeEntry(FcArchiveEntry* e) {
    s_archiveEntries.Remove(e);
    s_releasedIds.Add(e->fileId);
    ListLink::Unlink(&e->queueLink);
    if (s_fs) CloseStreams(e);
    MemFree(e->data);
    e->~FcArchiveEntry();
    MemFree(e);
}

u32 BloatKindFlags(u32 bytes, const void* data) { return s_bloat && s_bloat->flags ? s_bloat->flags(bytes, data) : 0; }

// Writes the entry's data to stream 0xFF with its trailer and frees it.
void SetAside(FcArchiveEntry* e) {
    if (!e->data || e->setAside) return;
    u32 size = e->packedBytes ? e->packedBytes : e->unpackedBytes;
    u32 padded = (size + 3) & ~3u;
    u8* block = (u8*)MemAlloc(padded + TRAILER_BYTES, MEM_FLAG_ZERO, kArchiveSrc, __LINE__);
    memcpy(block, e->data, size);
    OsStoreLe32(block + padded, e->checksum);
    OsStoreLe32(block + padded + 4, e->unpackedBytes);
    OsStoreLe32(block + padded + 8, e->packedBytes);
    u32 handle = 0;
    ExeFileOpenStream(s_fs, e->fileId, SET_ASIDE_STREAM, EXE_STREAM_OPEN_WRITE, &handle);
    u32 written = ExeFileWriteStream(s_fs, e->fileId, SET_ASIDE_STREAM, block, padded + TRAILER_BYTES, 0, &handle);
    ExeFileCloseStream(s_fs, e->fileId, SET_ASIDE_STREAM, &handle);
    MemFree(block);
    if (!written) return;  // the archive refuses changes: the data stays in memory
    MemFree(e->data);
    e->data = nullptr;
    e->setAside = 1;
}

// The entry waits for a fresh delivery: it no longer counts as held, so the request that
// the cache makes now sends the file again.
void Corrupt(FcArchiveEntry* e) {
    OsLockEnter(&s_archiveLock);
    MemFree(e->data);
    e->data = nullptr;
    e->setAside = 0;
    e->processing = 0;
    OsLockLeave(&s_archiveLock);
    FcMarkCorrupt(e->fileId, e->baseId);
}

// Reads a set-aside file back. A bad trailer deletes the file id and reports the file
// corrupt.
bool ReadBack(FcArchiveEntry* e) {
    u32 bytes = 0;
    const u8* p = (const u8*)ExeFileLockStream(s_fs, e->fileId, SET_ASIDE_STREAM, &bytes);
    bool ok = false;
    if (bytes >= TRAILER_BYTES) {
        u32 checksum = OsLoadLe32(p + bytes - 12);
        u32 unpacked = OsLoadLe32(p + bytes - 8);
        u32 packed = OsLoadLe32(p + bytes - 4);
        u32 size = packed ? packed : unpacked;
        if (size && size <= bytes - TRAILER_BYTES && FcSrvSizeValid(unpacked) && packed <= unpacked) {
            e->checksum = checksum;
            e->unpackedBytes = unpacked;
            e->packedBytes = packed;
            e->data = (u8*)MemDup(p, size, 0, kArchiveSrc, __LINE__);
            ok = true;
        }
    }
    ExeFileUnlock(p);
    ExeFileCloseStream(s_fs, e->fileId, SET_ASIDE_STREAM, &e->setAsideStream);
    if (!ok) {
        LogPrintf(2, "FcArchive: set-aside file %#x is unreadable", e->fileId);
        ExeFileDelete(s_fs, e->fileId);
        Corrupt(e);
    }
    return ok;
}

// Bases of the old table that the new one lacks lose their files.
void CompareTables(const void* oldTable, u32 oldBytes, const void* newTable, u32 newBytes) {
    Array<FcPair> before, after;
    if (FcDepParsePairs(oldBytes, oldTable, &before) || FcDepParsePairs(newBytes, newTable, &after)) {
        LogPrintf(2, "FcArchive: dependency tables not compared");
        return;
    }
    u32 j = 0;
    for (u32 i = 0; i + 1 < before.count; i++) {
        u32 base = before.data[i].baseId;
        while (after.data[j].baseId < base) j++;
        if (after.data[j].baseId == base) continue;
        u32 fileId = before.data[i].fileId;
        ExeFileDelete(s_fs, fileId);
        ExeFileDelete(s_fs, base);
        ExeFileDelete(s_fs, fileId | FC_ID_MARK);
        ExeFileDelete(s_fs, base | FC_ID_MARK);
    }
}

// Unpacks against the reference and verifies. PROCESS_BUSY while the reference is being
// read; false when the file was corrupt.
u32 Unpack(FcArchiveEntry* e) {
    if (e->referenceId && !e->referenceStream) e->referenceId = 0;  // it could not be opened
    if (e->referenceStream && !ExeFileIsStreamReady(s_fs, e->referenceId | FC_ID_MARK, 0)) return PROCESS_BUSY;
    const u8* reference = nullptr;
    u32 referenceBytes = 0;
    if (e->referenceStream) reference = (const u8*)ExeFileLockStream(s_fs, e->referenceId | FC_ID_MARK, 0, &referenceBytes);
    u8* plain = nullptr;
    bool ok = e->packedBytes <= e->unpackedBytes;
    if (ok) {
        plain = (u8*)MemAlloc(e->unpackedBytes, 0, kArchiveSrc, __LINE__);
        ok = CmpDecompress(plain, e->unpackedBytes, e->data, e->packedBytes, referenceBytes ? reference : nullptr,
                           referenceBytes) != 0;
    }
    if (ok) ok = FcArchiveChecksum(e->fileId, plain, e->unpackedBytes) == e->checksum;
    if (ok && reference && (e->baseId == FC_BASE_DEPEND_TABLE_OLD || e->baseId == FC_BASE_DEPEND_TABLE))
        CompareTables(reference, referenceBytes, plain, e->unpackedBytes);
    if (reference) ExeFileUnlock(reference);
    if (e->referenceStream) ExeFileCloseStream(s_fs, e->referenceId | FC_ID_MARK, 0, &e->referenceStream);
    e->referenceId = 0;
    if (!ok) {
        LogPrintf(1, "FcArchive: file %#x failed verification", e->fileId);
        MemFree(plain);
        Corrupt(e);
        return PROCESS_WAIT;
    }
    MemFree(e->data);
    e->data = plain;
    e->packedBytes = 0;
    return PROCESS_DONE;
}

// Drops every id above the file id that names the base's old content.
void DeleteOldVersion(u32 fileId, u32 baseId) {
    for (u32 guard = 0; guard < 64; guard++) {
        u32 lowest = 0, highest = 0;
        if (!ExeFileGetIdRange(s_fs, baseId | FC_ID_MARK, &lowest, &highest) || highest <= fileId) return;
        if (!ExeFileDelete(s_fs, highest)) return;
    }
}

u32 Commit(FcArchiveEntry* e, u32 final) {
    bool table = e->baseId == FC_BASE_DEPEND_TABLE_OLD || e->baseId == FC_BASE_DEPEND_TABLE;
    if (!e->bloatState) {
        ED_ASSERT(!e->setAsideStream, kArchiveSrc, __LINE__);
        if (e->referenceStream) ExeFileCloseStream(s_fs, e->referenceId | FC_ID_MARK, 0, &e->referenceStream);
        e->referenceId = 0;
        e->setAside = 0;
        ExeFileDelete(s_fs, e->fileId);
        e->bloatOutput.count = 0;
    }
    // Dependency tables are stored as they come.
    if (!table && s_bloat && s_bloat->bloat) {
        u32 failed = 0;
        for (;;) {
            s_bloat->bloat(e->fileId, e->unpackedBytes, e->data, &failed, &e->bloatOutput, &e->bloatState);
            if (!e->bloatState || failed) break;
            if (!final) return PROCESS_BUSY;
        }
        if (failed) {
            e->bloatState = nullptr;
            e->bloatOutput.FreeStorage();
            // A file server answers in any order: while other files are still coming in, the
            // failure may be a file the bloat reads that has not arrived yet. The data stays
            // and the bloat is tried again after the next commit; only a failure with nothing
            // else to wait for fetches the file again.
            OsLockEnter(&s_archiveLock);
            bool others = false;
            // Only files that can still come in count: two bloats waiting on each other would
            // wait for ever.
            for (FcArchiveEntry* o = s_archiveEntries.First(); o && !others; o = s_archiveEntries.Next(o))
                others = o != e && !o->waiting;
            if (others && !final) {
                if (!e->waiting)
                    LogPrintf(1, "FcArchive: file %#x waits for the files still coming in to bloat", e->fileId);
                e->waiting = 1;
                e->waitMark = s_commits;
            }
            OsLockLeave(&s_archiveLock);
            if (others && !final) return PROCESS_WAIT;
            e->waiting = 0;
            if (failed != FC_BLOAT_WAITS) {
                LogPrintf(1, "FcArchive: file %#x failed to bloat", e->fileId);
                Corrupt(e);
                return PROCESS_WAIT;
            }
            // A file it names that nothing brings: it is kept as it came, and its reader
            // bloats it where it loads it.
            LogPrintf(1, "FcArchive: file %#x is kept as it came: a file it names is not in", e->fileId);
        }
    }
    const u8* content = e->bloatOutput.count ? e->bloatOutput.data : e->data;
    u32 contentBytes = e->bloatOutput.count ? e->bloatOutput.count : e->unpackedBytes;
    u32 handle = 0;
    ExeFileOpenStream(s_fs, e->fileId, 0, EXE_STREAM_OPEN_WRITE, &handle);
    u32 written = ExeFileWriteStream(s_fs, e->fileId, 0, content, contentBytes, 0, &handle);
    ExeFileCloseStream(s_fs, e->fileId, 0, &handle);
    e->bloatOutput.FreeStorage();
    if (!written) {
        // The archive refuses changes after a write failed: that failure is told once (a
        // full disk to the player too), each file it keeps out only in the log.
        LogPrintf(1, "FcArchive: file %#x could not be stored", e->fileId);
        MemFree(e->data);
        e->data = nullptr;
        return PROCESS_DONE;
    }
    DeleteOldVersion(e->fileId, e->baseId);
    if (e->baseId != e->fileId && !ExeFileLink(s_fs, e->baseId, e->fileId))
        LogPrintf(2, "FcArchive: base %#x could not name file %#x", e->baseId, e->fileId);
    if (e->baseId == FC_BASE_DEPEND_TABLE) e->tableError = FcLoadDependTable(FC_BASE_DEPEND_TABLE, e->unpackedBytes, e->data);
    MemFree(e->data);
    e->data = nullptr;
    return PROCESS_DONE;
}

u32 Process(FcArchiveEntry* e, u32 final) {
    if (final && !e->bloatState) {
        OsLockEnter(&s_archiveLock);
        SetAside(e);
        OsLockLeave(&s_archiveLock);
        return PROCESS_DONE;
    }
    if (e->setAside && !e->data) {
        if (!e->setAsideStream &&
            !ExeFileOpenStream(s_fs, e->fileId, SET_ASIDE_STREAM, EXE_STREAM_OPEN_READ, &e->setAsideStream)) {
            e->setAside = 0;
            return PROCESS_WAIT;
        }
        if (!ExeFileIsStreamReady(s_fs, e->fileId, SET_ASIDE_STREAM)) return PROCESS_BUSY;
        if (!ReadBack(e)) return PROCESS_WAIT;
    }
    if (e->packedBytes) {
        if (!e->data) return PROCESS_WAIT;
        u32 r = Unpack(e);
        if (r != PROCESS_DONE) return r;
    }
    if (!e->data) return PROCESS_WAIT;
    if (e->kindFlags & KIND_UNKNOWN) e->kindFlags = BloatKindFlags(e->unpackedBytes, e->data) & ~KIND_UNKNOWN;
    if (e->kindFlags & KIND_GAME_THREAD) {
        OsLockEnter(&s_archiveLock);
        EvtContext* game = s_gameContext;
        if (!game) SetAside(e);
        OsLockLeave(&s_archiveLock);
        if (!game) return PROCESS_DONE;
        PropContext* prop = PropGetThreadContext();
        if (!prop || EvtGetContext() != game) return PROCESS_DEFER;
    }
    OsLockEnter(&s_archiveLock);
    bool held = s_hold && !final && (e->kindFlags & KIND_HELD);
    OsLockLeave(&s_archiveLock);
    if (held) return PROCESS_WAIT;
    return Commit(e, final);
}

// One pass over a queue; at most one entry is finished.
u32 Pass(u32 queue, u32 final) {
    FcArchiveEntry walker;
    walker.nodeKind = NODE_WALKER;
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    List<FcArchiveEntry>& list = s_queues[queue];
    list.LinkFirst(&walker);
    u32 result = PASS_IDLE;
    FcPair badTable = {0, 0};
    u32 tableError = 0;
    for (;;) {
        FcArchiveEntry* e = list.Next(&walker);
        if (!e) break;
        list.Link(&walker, 1, e);  // the walker moves past the visited node
        if (!IsEntry(e)) continue;
        if (!final && (e->priority < s_threshold || (s_hold && (e->kindFlags & KIND_HELD) && !(e->kindFlags & KIND_UNKNOWN))))
            break;
        // Nothing delivered yet: the entry waits. It is not marked as worked on, or a look-up
        // meanwhile would take the file for received and never ask for it, and a delivery
        // meanwhile would be turned away.
        if (!final && !e->data && !e->setAside) break;
        // A bloat waiting for other files: passed over until another file is committed.
        if (!final && e->waiting && e->waitMark == s_commits) continue;
        e->processing = 1;
        OsLockLeave(&s_archiveLock);
        u32 r = Process(e, final);
        OsLockEnter(&s_archiveLock);
        e->processing = 0;
        if (r == PROCESS_DEFER) {
            ED_ASSERT(queue == QUEUE_NEW, kArchiveSrc, __LINE__);
            Enqueue(e, QUEUE_GAME);
            continue;
        }
        if (r == PROCESS_BUSY) {
            result = PASS_BUSY;
            break;
        }
        if (r == PROCESS_DONE || final) {
            s_commits++;
            if (e->tableError) {
                badTable = FcPair{e->fileId, e->baseId};
                tableError = e->tableError;
            }
            FreeEntry(e);
            result = PASS_DONE;
        }
        break;
    }
    ListLink::Unlink(&walker.queueLink);
    OsLockLeave(&s_archiveLock);
    // Once the entry is gone, so that the table is asked for afresh.
    if (tableError) FcDependTableCorrupt(badTable.fileId, badTable.baseId, tableError);
    return result;
}

bool TakeGuard() { return OsAtomicExchange(&s_guard, 1) == 0; }
void ReleaseGuard() { OsAtomicExchange(&s_guard, 0); }

u32 ArchiveOnTimer(uintptr_t) {
    if (!TakeGuard()) return 1;
    u32 r = Pass(QUEUE_NEW, 0);
    ReleaseGuard();
    FcPump(r == PASS_DONE);
    if (r == PASS_BUSY || r == PASS_DONE) {
        OsLockEnter(&s_archiveLock);
        u32 hold = s_hold;
        OsLockLeave(&s_archiveLock);
        return hold ? 1 : 0;
    }
    return 0xFFFFFFFFu;
}

// Event kind 6 on the game thread: what waits for the game thread is set aside for the
// next start.
void OnShutdownEvent(const EvtDispatchInfo*, const void*) {
    while (!TakeGuard()) ExeSleep(1);
    while (Pass(QUEUE_GAME, 1) != PASS_IDLE) {
    }
    ReleaseGuard();
    OsLockEnter(&s_archiveLock);
    s_gameContext = nullptr;
    OsLockLeave(&s_archiveLock);
}

// Raises an entry and the entries of the files it depends on.
void Raise(FcArchiveEntry* e, u32 priority) {
    Array<FcPair> pairs;
    pairs.Add(FcPair{e->fileId, e->baseId});
    FcDepExpand(&pairs, &s_raiseState, 0);
    bool self = false;
    for (u32 i = 0; i < pairs.count; i++) {
        if (pairs.data[i].fileId == e->fileId) self = true;
        FcArchiveEntry* d = s_archiveEntries.Find(pairs.data[i].fileId);
        if (d && d->priority < priority) {
            d->priority = priority;
            Enqueue(d, d->queue);
        }
    }
    if (!self && e->priority < priority) {
        e->priority = priority;
        Enqueue(e, e->queue);
    }
}

}  // namespace

u32 FcArchiveChecksum(u32 fileId, const void* data, u32 bytes) {
    u8 id[4];
    OsStoreLe32(id, fileId);
    return CrcUpdate(CrcUpdate(0, data, bytes), id, 4);
}

void FcSetBloatServices(const FcBloatServices* services) {
    OsLockEnter(&s_archiveLock);
    s_bloat = services;
    OsLockLeave(&s_archiveLock);
}

void FcArchiveStart(ExeFileSystem* archive) {
    EvtContext* game = EvtGetContext();
    EvtSubscribe(EVT_SHUTDOWN, OnShutdownEvent, 0);
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    s_gameContext = game;
    s_fs = archive;
    s_guard = 0;
    OsLockLeave(&s_archiveLock);
    ExeTimerCreate(&s_archiveTimer, ArchiveOnTimer, 0, 0, FcGetPropContext());
}

void FcArchiveShutdown() {
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    ED_ASSERT(!s_gameContext, kArchiveSrc, __LINE__);
    OsLockLeave(&s_archiveLock);
    if (s_archiveTimer) ExeTimerDestroy(s_archiveTimer, 1);
    s_archiveTimer = nullptr;
    while (!TakeGuard()) ExeSleep(1);
    while (Pass(QUEUE_NEW, 1) != PASS_IDLE) {
    }
    while (Pass(QUEUE_GAME, 1) != PASS_IDLE) {
    }
    ReleaseGuard();
    OsLockEnter(&s_archiveLock);
    ED_ASSERT(!s_archiveEntries.First(), kArchiveSrc, __LINE__);
    s_releasedIds.FreeStorage();
    s_fs = nullptr;
    FcDepFreeExpandState(s_raiseState);
    s_raiseState = nullptr;
    OsLockLeave(&s_archiveLock);
}

ExeFileSystem* FcArchiveGet() { return s_fs; }

void FcArchiveLookup(u32 priority, u32 fileId, u32 baseId, FcLookupResult* out) {
    ED_ASSERT(priority < 3, kArchiveSrc, __LINE__);
    ED_ASSERT((i32)fileId > 0 && (i32)baseId > 0, kArchiveSrc, __LINE__);
    out->complete = out->referenceId = out->received = out->held = 0;
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    if (!s_fs) {
        OsLockLeave(&s_archiveLock);
        return;
    }
    if (FcArchiveEntry* e = s_archiveEntries.Find(fileId)) {
        if (priority > e->priority) {
            Raise(e, priority);
            MakeDue();
        }
        out->received = e->processing || e->data || e->setAside;
        out->referenceId = e->processing ? 0 : e->referenceId;
        out->held = 1;
        OsLockLeave(&s_archiveLock);
        return;
    }
    u32 lowest = 0, highest = 0;
    if (ExeFileHasStream(s_fs, fileId, 0) && ExeFileGetIdRange(s_fs, fileId, &lowest, &highest) && lowest == baseId &&
        highest == fileId) {
        out->complete = 1;
        OsLockLeave(&s_archiveLock);
        return;
    }
    u32 reference = 0;
    u32 mark = 0;
    for (u32 guard = 0; guard < 64; guard++) {
        if (!ExeFileGetIdRange(s_fs, baseId | mark, &lowest, &highest)) {
            if (mark) break;
            mark = FC_ID_MARK;
            continue;
        }
        if ((lowest & ~FC_ID_MARK) < baseId) {
            if (!ExeFileDelete(s_fs, lowest)) break;
            continue;
        }
        if ((highest & ~FC_ID_MARK) > fileId) {
            if (!ExeFileDelete(s_fs, highest)) break;
            continue;
        }
        bool demoted = false, failed = false;
        if (lowest != fileId && !(lowest & FC_ID_MARK)) {
            demoted = true;
            failed |= !Demote(lowest);
        }
        if (highest != fileId && highest != lowest && !(highest & FC_ID_MARK)) {
            demoted = true;
            failed |= !Demote(highest);
        }
        if (failed) break;
        if (demoted) continue;
        if (highest == fileId) break;
        if (!ExeFileHasStream(s_fs, highest, 0)) {
            if (!ExeFileDelete(s_fs, highest)) break;
            continue;
        }
        if ((highest & ~FC_ID_MARK) < fileId)
            reference = highest & ~FC_ID_MARK;
        else if ((lowest & ~FC_ID_MARK) < fileId)
            reference = lowest & ~FC_ID_MARK;
        break;
    }
    FcArchiveEntry* e = new (MemAlloc(sizeof(FcArchiveEntry), MEM_FLAG_ZERO, kArchiveSrc, __LINE__)) FcArchiveEntry();
    HashLinks::Init(&e->node);
    e->fileId = e->key = fileId;
    e->baseId = baseId;
    e->priority = priority;
    e->referenceId = reference;
    e->kindFlags = KIND_UNKNOWN;
    e->bloatOutput.growStep = 64;
    s_archiveEntries.Add(e, HashKeyU32::HashOf(fileId));
    Enqueue(e, QUEUE_NEW);
    if (ExeFileHasStream(s_fs, fileId, SET_ASIDE_STREAM)) {
        e->setAside = 1;
        out->received = 1;
        if (priority >= s_threshold) MakeDue();
    }
    out->referenceId = reference;
    out->held = 1;
    OsLockLeave(&s_archiveLock);
}

u32 FcArchiveIsComplete(u32 fileId, u32 baseId) {
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    u32 lowest = 0, highest = 0;
    u32 complete = s_fs && !s_archiveEntries.Find(fileId) && ExeFileHasStream(s_fs, fileId, 0) &&
                   ExeFileGetIdRange(s_fs, fileId, &lowest, &highest) && lowest == baseId && highest == fileId;
    OsLockLeave(&s_archiveLock);
    return complete;
}

void FcArchiveTakeReleased(Array<u32>* ids) {
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    for (u32 i = 0; i < s_releasedIds.count; i++) ids->Add(s_releasedIds.data[i]);
    s_releasedIds.Truncate(0);
    OsLockLeave(&s_archiveLock);
}

void FcArchiveStore(u32 fileId, u32 referenceId, u32 checksum, u32 unpackedBytes, u32 packedBytes, u8* data) {
    ED_ASSERT(fileId, kArchiveSrc, __LINE__);
    ED_ASSERT(!data || (unpackedBytes && packedBytes), kArchiveSrc, __LINE__);
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    FcArchiveEntry* e = s_fs ? s_archiveEntries.Find(fileId) : nullptr;
    if (!e || e->processing || e->data || e->setAside || e->setAsideStream || e->bloatState) {
        if (s_fs) LogPrintf(2, "FcArchive: file %#x dropped: %s", fileId, e ? "already held" : "not awaited");
        MemFree(data);
        OsLockLeave(&s_archiveLock);
        return;
    }
    if (referenceId != e->referenceId) {
        if (e->referenceStream) ExeFileCloseStream(s_fs, e->referenceId | FC_ID_MARK, 0, &e->referenceStream);
        e->referenceId = referenceId;
    }
    if (e->referenceId && !e->referenceStream)
        ExeFileOpenStream(s_fs, e->referenceId | FC_ID_MARK, 0, EXE_STREAM_OPEN_READ, &e->referenceStream);
    e->checksum = checksum;
    e->unpackedBytes = unpackedBytes;
    e->packedBytes = packedBytes;
    e->data = data;
    if (e->priority < s_threshold)
        SetAside(e);
    else
        MakeDue();
    OsLockLeave(&s_archiveLock);
}

u32 FcArchiveRunGameThread() {
    OsLockEnter(&s_archiveLock);
    EvtContext* game = s_gameContext;
    OsLockLeave(&s_archiveLock);
    ED_ASSERT(game && PropGetThreadContext() && EvtGetContext() == game, kArchiveSrc, __LINE__);
    if (!TakeGuard()) return 0;
    u32 r = Pass(QUEUE_GAME, 0);
    ReleaseGuard();
    FcPump(r == PASS_DONE);
    return r;
}

void FcArchiveResetPriorities() {
    OsLockEnter(&s_archiveLock);
    ArchiveReady();
    for (FcArchiveEntry* e = s_archiveEntries.First(); e; e = s_archiveEntries.Next(e)) e->priority = 0;
    for (u32 q = 0; q < 2; q++) {
        s_queues[q].LinkFirst(&s_sentinels[q][1]);
        s_queues[q].LinkFirst(&s_sentinels[q][2]);
    }
    OsLockLeave(&s_archiveLock);
}

void FcArchiveSetMode(u32 threshold, u32 hold) {
    OsLockEnter(&s_archiveLock);
    s_threshold = threshold;
    s_hold = hold;
    MakeDue();
    OsLockLeave(&s_archiveLock);
}

void FcArchiveReconcile() {
    OsLockEnter(&s_archiveLock);
    ExeFileSystem* fs = s_fs;
    if (!fs) {
        OsLockLeave(&s_archiveLock);
        return;
    }
    ExeFileSetAutoFlush(fs, 0);
    Array<FcPair> pairs;
    FcDepListAll(&pairs);
    if (pairs.count > 1)
        qsort(pairs.data, pairs.count, sizeof(FcPair), [](const void* a, const void* b) {
            u32 x = ((const FcPair*)a)->baseId, y = ((const FcPair*)b)->baseId;
            return x < y ? -1 : x > y ? 1 : 0;
        });
    Array<ExeArchiveListing> listing;
    ExeFileListEntries(fs, &listing);
    if (listing.count > 1)
        qsort(listing.data, listing.count, sizeof(ExeArchiveListing), [](const void* a, const void* b) {
            u32 x = ((const ExeArchiveListing*)a)->lowestId, y = ((const ExeArchiveListing*)b)->lowestId;
            return x < y ? -1 : x > y ? 1 : 0;
        });
    u32 previous = 0;
    for (u32 i = 0; i < listing.count; i++) {
        u32 lowest = listing.data[i].lowestId, highest = listing.data[i].highestId;
        if (lowest == previous) continue;
        previous = lowest;
        if ((lowest & FC_ID_MARK) || lowest < FC_BASE_FIRST_CONTENT) continue;
        u32 lo = 0, hi = pairs.count;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (pairs.data[mid].baseId < lowest)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == pairs.count || pairs.data[lo].baseId != lowest || pairs.data[lo].fileId == highest) continue;
        Demote(lowest);
        if (highest != lowest) Demote(highest);
    }
    ExeFileSetAutoFlush(fs, 1);
    OsLockLeave(&s_archiveLock);
}
