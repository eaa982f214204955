// The map content manifest manager: the game server sends a map's manifest in two phases of
// file lists (phase 0 composite models, phase 1 file ids); the manager queues the files with
// the downloader, remembers the version once they are downloaded, and offers the server a
// daily bitmap of the maps already up to date. In battle instances it also reports the skill
// files a manifest brought.
#include <string.h>

#include "Av/Cps.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Host/Os/OsEndian.h"
#include "MsCli/MsCliInt.h"
#include "Net/Dn/Dn.h"

namespace {

// The bits in downloadFlags go to the downloader, and a higher priority wins. With waitIdle set,
// MsCliManOnIdle is registered, and idleList is handed over with it.
struct ManKind {
    u32 downloadFlags;
    u32 priority;
    u32 waitIdle;
    u32 idleList;
};
// Kind 0 (priority 3) arriving during kind 3 (priority 1) cancels it; in the opposite order kind 3
// is dropped. Kind 2 registers no idle callback.
const ManKind kKinds[4] = {{3, 3, 1, 1}, {0x11, 2, 1, 1}, {1, 3, 0, 1}, {9, 1, 1, 0}};
// Of the four kinds only kind 3 has this bit, since its flags are 9 = 8 + 1.
const u32 kDropWhileHeld = 8;

// A manifest larger than this is no manifest of a map: its phase is dropped.
const u32 kPhaseMaxBytes = 1u << 20;

void DropPhases(MsCliCtx* c) {
    c->phaseBuffers[0].FreeStorage();
    c->phaseBuffers[1].FreeStorage();
}

}  // namespace

// Decodes a 16-bit count, a 32-bit first id and then steps to each next id. The bytes 02 00, 64 00
// 00 00, 04 give 100 and 105, because a byte below 254 means a step of itself plus one. Empty
// input or a zero count is a valid empty list. The count only sizes the reservation; the bytes
// decide how many ids result.
bool MsCliManDecodeList(u32 bytes, const u8* data, Array<u32>* ids) {
    ids->count = 0;
    if (bytes == 0) return true;
    if (bytes < 2) return false;
    u32 count = OsLoadLe16(data);
    if (count == 0) return true;
    if (bytes < 6) return false;
    ids->Reserve(count, 0);
    u32 id = OsLoadLe32(data + 2);
    ids->Add(id);
    u32 at = 6;
    while (at < bytes) {
        u32 b = data[at];
        if (b < 254) {
            id += b + 1;
            at += 1;
        } else if (b == 254) {
            // A step cut short leaves at below bytes, which the check after the loop turns into a
            // failure with an empty list.
            if (bytes - at < 3) break;
            // One-byte steps reach 253 + 1 = 254, so the two-byte form starts at 255: a stored 10
            // means 265.
            id += OsLoadLe16(data + at + 1) + 255;
            at += 3;
        } else {
            if (bytes - at < 5) break;
            id += OsLoadLe32(data + at + 1);
            at += 5;
        }
        ids->Add(id);
    }
    if (at != bytes) {
        ids->count = 0;
        return false;
    }
    return true;
}

// Requests one queued map at a time. MsCliManOnIdle calls this again after each kind 3 manifest,
// and once the queue is empty the bitmap goes out instead.
void MsCliManSendNext() {
    MsCliCtx* c = MsCliGetCtx();
    if (c->manQueue.count) {
        u32 mapId = (u32)(uintptr_t)c->manQueue.Pop();
        MsCliSendManifestMap(mapId);
        return;
    }
    // The bitmap is read directly below, and MsCliManFinish may have left the cache cleared and
    // unloaded.
    MsCliManCacheEnsureLoaded();
    MsCliSendBitmap(c->manCache.bitmap, MSCLI_MANIFEST_BITMAP_BYTES);
}

void MsCliManAbandon() {
    MsCliCtx* c = MsCliGetCtx();
    // Removed before the cancel, so that an idle downloader cannot make MsCliManOnIdle record the
    // unfinished version.
    DnRemoveIdleCallback(MsCliManOnIdle);
    DnCancelAll();
    c->manKind = MSCLI_MANIFEST_KIND_IDLE;
    c->manMapId = MSCLI_MAP_NONE;
    c->manVersion = 0;
}

void MsCliManFinish() {
    MsCliCtx* c = MsCliGetCtx();
    if (c->manKind != MSCLI_MANIFEST_KIND_IDLE) MsCliManAbandon();
    // Must precede the clear, which wipes the versions and the loaded bit that saving depends on.
    MsCliManCacheSave();
    MsCliManCacheClear(&c->manCache);
}

void MsCliManRelease(MsCliCtx* c) {
    DropPhases(c);
    c->manSkillFiles.FreeStorage();
}

void MsCliBuildSkillFileSet() {
    MsCliCtx* c = MsCliGetCtx();
    if (c->skillFileSet.used) return;
    c->skillFileSet.Init(CONST_SKILL_COUNT);
    for (u32 s = 0; s < CONST_SKILL_COUNT; s++) {
        const ConstSkillRec* r = ConstSkillGet(s);
        u32 files[2];
        u32 n = 0;
        if (r->iconFileId) files[n++] = r->iconFileId;
        if (r->regionalIconFileId) files[n++] = r->regionalIconFileId;
        if (n) c->skillFileSet.AddMany(n, files);
    }
}

// A map already at the server's version only gets its bitmap bit; the others are queued, and their
// new version is not stored until a download completes.
void MsCliManOnVersions(MsCliCtx* c, u32 count, const u32 (*pairs)[2]) {
    for (u32 i = 0; i < count; i++) {
        u32 mapId = pairs[i][0], version = pairs[i][1];
        if (mapId >= MSCLI_MAP_COUNT) {
            LogPrintf(2, "MsCli: manifest version of map %u dropped", mapId);
            continue;
        }
        if (MsCliManCacheHas(mapId, version)) MsCliManCacheSet(mapId, version);
        else c->manQueue.Push((void*)(uintptr_t)mapId);
    }
    MsCliManCacheSave();
    MsCliManSendNext();
}

bool MsCliManBeginPhase(MsCliCtx* c, u32 phase) {
    if (phase > 1) return false;
    // Opening a phase again discards what it had gathered, so a resent phase replaces the old
    // bytes.
    c->phaseBuffers[phase].FreeStorage();
    c->manPhase = phase;
    return true;
}

bool MsCliManAppend(MsCliCtx* c, u32 bytes, const u8* data) {
    if (c->manPhase > 1) return false;
    Array<u8>& buffer = c->phaseBuffers[c->manPhase];
    if (buffer.count + bytes > kPhaseMaxBytes) {
        buffer.FreeStorage();
        return false;
    }
    u32 at = buffer.count;
    buffer.GrowCount(at + bytes, false);
    // An empty buffer may have no storage, and memcpy needs valid pointers even for zero bytes.
    if (bytes) memcpy(buffer.data + at, data, bytes);
    return true;
}

// False means that no manifest can start: no instance, or an unknown kind. A manifest that is held
// back, outranked or malformed is dropped with true.
bool MsCliManStart(MsCliCtx* c, u32 kind, u32 mapId, u32 version) {
    if (c->instanceType == MSCLI_INSTANCE_NONE || kind >= MSCLI_MANIFEST_KIND_IDLE) return false;
    const ManKind& k = kKinds[kind];
    if ((k.downloadFlags & kDropWhileHeld) && DnIsHeld()) {
        DropPhases(c);
        return true;
    }
    if (c->manKind != MSCLI_MANIFEST_KIND_IDLE) {
        u32 running = kKinds[c->manKind].priority;
        // Equal priorities pass both tests: the new files are queued beside the running ones, and
        // the new map and version replace the old pair.
        if (k.priority > running) {
            MsCliManAbandon();
        } else if (k.priority < running) {
            DropPhases(c);
            return true;
        }
    }

    Array<u32> files, composites;
    bool good = MsCliManDecodeList(c->phaseBuffers[1].count, c->phaseBuffers[1].data, &files) &&
                MsCliManDecodeList(c->phaseBuffers[0].count, c->phaseBuffers[0].data, &composites);
    // The decoded lists are separate copies, so the buffers can go before the result is checked.
    DropPhases(c);
    if (!good) {
        LogPrintf(2, "MsCli: malformed manifest of map %u dropped", mapId);
        return true;
    }
    if (kind == 0 && c->instanceType == MSCLI_INSTANCE_TOWN) CpsAddAllToManifest(&files);
    // Turns the composites into further file ids, so it has to come before the skill file search
    // and the queueing.
    CpsAddToManifest(composites.count, composites.data, &files);
    if (kind != 2 && c->instanceType == MSCLI_INSTANCE_BATTLE) {
        for (u32 i = 0; i < files.count; i++)
            if (c->skillFileSet.Contains(files.data[i])) c->manSkillFiles.Add(files.data[i]);
    }
    // Set before the callback is registered, because MsCliManOnIdle works from these fields.
    c->manMapId = mapId;
    c->manVersion = version;
    c->manPhase = MSCLI_MANIFEST_PHASE_NONE;
    c->manKind = kind;
    DnApiQueueFiles(files.count, files.data, k.downloadFlags);
    if (k.waitIdle) DnAddIdleCallback(MsCliManOnIdle, k.idleList);
    return true;
}

void MsCliManOnIdle() {
    MsCliCtx* c = MsCliGetCtx();
    switch (c->manKind) {
    case 3:
        MsCliManCacheSet(c->manMapId, c->manVersion);
        MsCliManCacheSave();
        MsCliManSendNext();
        break;
    case 0:
        // Outside battle a kind 0 manifest is not recorded in the cache, but message 0x8E is sent
        // either way.
        if (c->instanceType == MSCLI_INSTANCE_BATTLE) {
            MsCliManCacheSet(c->manMapId, c->manVersion);
            MsCliManCacheSave();
            if (c->manSkillFiles.count) {
                MsCliSkillFilesNotice n = {c->manSkillFiles.count, c->manSkillFiles.data};
                MsCliPost(MSCLI_NOTICE_SKILL_FILES, &n);
                // The notice points into this array, so it can be freed only after the post.
                c->manSkillFiles.FreeStorage();
            }
        }
        MsCliSendEmpty(0x8E);
        break;
    default: break;
    }
    c->manKind = MSCLI_MANIFEST_KIND_IDLE;
    c->manMapId = MSCLI_MAP_NONE;
    c->manVersion = 0;
}
