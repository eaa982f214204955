// The sound cache: one entry per distinct sound and capability set, its file loaded once,
// decoded once into a device sound (or streamed, or turned into script code), a duplicate for
// every play, and idle entries evicted beyond the memory budget.
#include <cstring>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Snd/SndInternal.h"

namespace {
// Keeps one entry per sound name and capability bits, and carries it from file to playing
// instances. SndCachePlay finds or makes the entry, attaches an instance and updates it at once;
// whatever cannot finish then stays on the pending list for SndCacheUpdatePending. The lists
// overlap: an entry is in the hash and on the all list for its whole life, on pending while it has
// waiting work, and on idle while it has no instances. Bytes are charged to the entry and to the
// shared total together, and SndCacheEvict frees idle entries against that total.
struct Cache {
    Pool pool;
    Hash<CSndCacheImp> hash;
    List<CSndCacheImp> all;
    List<CSndCacheImp> pending;
    List<CSndCacheImp> idle;
    u32 charged = 0;
    u32 budget = 0;
    bool ready = false;
};
// Allocated once and never deleted, so no static destructor tears the lists down at process exit.
Cache& C() {
    static Cache* s = new Cache();
    return *s;
}

// Gives the hash and the lists their link offsets, which must happen before the first entry is
// linked. SndCachePlay calls it too, so playing does not depend on SndCacheInit having run.
void EnsureReady() {
    Cache& c = C();
    if (c.ready) return;
    c.hash.Init((i32)offsetof(CSndCacheImp, hashLinks), 64);
    c.all.SetLinkOffset((i32)offsetof(CSndCacheImp, allLink));
    c.pending.SetLinkOffset((i32)offsetof(CSndCacheImp, pendingLink));
    c.idle.SetLinkOffset((i32)offsetof(CSndCacheImp, idleLink));
    c.ready = true;
}
}  // namespace

void SndCacheInit() {
    EnsureReady();
    MemStatus status;
    MemGetStatus(&status);
    // The budget follows physical memory: below 272 MiB it is 16 MiB, below 400 MiB 32 MiB,
    // otherwise 64 MiB. A machine with 256 MiB gets 16 MiB.
    if (status.totalPhysMiB < 272)
        C().budget = 0x1000000;
    else if (status.totalPhysMiB < 400)
        C().budget = 0x2000000;
    else
        C().budget = 0x4000000;
}

u32 SndCacheBudget() { return C().budget; }
void SndCacheSetBudget(u32 bytes) { C().budget = bytes; }
u32 SndCacheCharged() { return C().charged; }

// Entry and total move by the same amount here and in Uncharge, so the total stays the sum of the
// entries' charges and DestroyEntry can give back exactly e->charged.
static void Charge(CSndCacheImp* e, u32 bytes) {
    e->charged += bytes;
    C().charged += bytes;
}

static void Uncharge(CSndCacheImp* e, u32 bytes) {
    if (e->charged < bytes) EdAssertFail("charged >= bytes", "SndCache", 66);
    if (C().charged < bytes) EdAssertFail("total >= bytes", "SndCache", 67);
    e->charged -= bytes;
    C().charged -= bytes;
}

// Needs the file handle still open, so DestroyEntry calls it before closing the file. Does nothing
// when no lock is held.
static void UnlockData(CSndCacheImp* e) {
    if (e->data) FileUnlockData(e->file, e->data);
    e->data = nullptr;
    e->dataBytes = 0;
}

static void ReleaseDecoded(CSndCacheImp* e) {
    if (!e->sound) return;
    SndGetDevice()->ReleaseSound(e->sound);
    e->sound = 0;
}

// Frees an entry that has no instances left. The decoded sound goes back to the current device, so
// the device that created it must still be the current one. The entry leaves the hash and the
// three lists before its memory returns to the pool.
static void DestroyEntry(CSndCacheImp* e) {
    Cache& c = C();
    if (e->instances.HasNodes()) EdAssertFail("no instances", "SndCache", 88);
    ReleaseDecoded(e);
    Uncharge(e, e->charged);
    UnlockData(e);
    HandleCloseSafe(e->code);
    HandleCloseSafe(e->file);
    HandleCloseSafe(e->task);
    if (e->meter) SndFilterChainRelease(e->meter);
    c.hash.Remove(e);
    c.all.Unlink(e);
    c.pending.Unlink(e);
    c.idle.Unlink(e);
    e->~CSndCacheImp();
    c.pool.Free(e);
}

// ---- instances ----

void SndCacheAttachInstance(CSndCacheImp* e, CSoundImp* imp) {
    C().idle.Unlink(e);
    e->instances.LinkLast(imp);
}

// Losing the last instance puts the entry at the tail of the idle list, so the head is the one
// that has been idle longest.
void SndCacheDetachInstance(CSndCacheImp* e, CSoundImp* imp) {
    e->instances.Unlink(imp);
    if (!e->instances.HasNodes()) C().idle.LinkLast(e);
}

void SndCacheChargeStreamBytes(CSndCacheImp* e, u32 bytes) { Charge(e, bytes); }
void SndCacheReturnStreamBytes(CSndCacheImp* e, u32 bytes) { Uncharge(e, bytes); }
bool SndCacheIsScript(const CSndCacheImp* e) { return e->code != nullptr; }

// Gives a new instance its own device sound over the entry's decoded samples; 0 when there is
// nothing to copy or the device refuses. Streamed entries never come here, since each of their
// instances decodes for itself.
SndDeviceSound SndCacheDuplicateDeviceSound(CSndCacheImp* e) {
    if (e->flags & SND_STREAMED) EdAssertFail("!(flags & 0x40000000)", "SndCache", 124);
    if (!e->usable || !e->sound) return 0;
    SndDeviceSound copy = SndGetDevice()->DuplicateSound(e->sound);
    if (!copy) {
        // Decoded again by the next update.
        ReleaseDecoded(e);
        // Giving back the whole charge matches the released sound; the next decode charges its
        // bytes anew.
        Uncharge(e, e->charged);
    }
    return copy;
}

// Starts another decode over the file data that the entry keeps locked; null when that data is not
// held.
HDecodeTask SndCacheStartStreamTask(CSndCacheImp* e) {
    if (!e->data) return nullptr;
    return SndDecodeStart(e->file, e->data, e->dataBytes, e->flags | SND_STREAMED, e->meter);
}

void SndCacheMarkFailed(CSndCacheImp* e) { e->usable = 0; }

// The level is refreshed only here, so an entry without a meter keeps the level it had.
void SndCacheTickMeter(CSndCacheImp* e, u32 readings) {
    if (!e->meter) return;
    SndFilterChainSetAdvance(e->meter, readings);
    e->level = e->meter->Read();
}

// ---- the entry update ----

// Unimportant sounds do not start new decodes while their category is silent or too many
// decodes run.
static bool DecodeAllowed(u32 flags) {
    // Importance 4 and above skips both tests. Below that, the category must be at 0.01 of full
    // volume or louder and the running decodes must number fewer than the preset's limit.
    if (SndImportance(flags) >= 4) return true;
    float linear = SndMillibelsToLinear(SndGetCategoryAttenuation(flags & SND_CATEGORY_MASK));
    return linear >= 0.01f && SndDecodesInFlight() < SndGetPreset()->decodesInFlight;
}

// Loads, decodes and starts what the entry can; true while it has waiting work.
static bool UpdateEntry(CSndCacheImp* e) {
    // Entered only while the entry has nothing playable yet and has not failed. A decoded,
    // scripted or streamed entry goes straight to its instances.
    if (!e->sound && !e->code && !(e->flags & SND_STREAMED) && e->usable) {
        bool polling = e->task != nullptr;
        if (!polling) {
            if (!e->file) {
                e->usable = 0;
            } else if (!FileIsDataReady(e->file)) {
                // The file is still being read; the early return leaves the instances waiting,
                // untouched.
                return true;
            } else {
                u32 bytes = 0;
                const void* data = FileLockData(e->file, &bytes);
                // Kind 8 is a sound script rather than audio: it becomes code and never gets a
                // device sound. The reader works on the locked bytes themselves, so it is closed
                // before the data is unlocked.
                if (data && RiffGetKind(bytes, data) == 8) {
                    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data);
                    e->code = riff ? SndScriptLoad(e->name, riff) : nullptr;
                    HandleCloseSafe(riff);
                    if (!e->code) e->usable = 0;
                    Charge(e, bytes);
                    FileUnlockData(e->file, data);
                } else if (!data || !bytes) {
                    if (data) FileUnlockData(e->file, data);
                    e->usable = 0;
                } else if (DecodeAllowed(e->flags)) {
                    // The lock is kept beyond this call because the decode reads the data in
                    // place. A finished decode drops it below; a streamed entry holds it until
                    // destruction, as each new instance starts its own task from it.
                    e->data = data;
                    e->dataBytes = bytes;
                    if ((e->flags & SND_METERED) && !e->meter) e->meter = SndFilterCreateMeter(nullptr);
                    if (SndDecodeShouldStream(data, bytes, e->flags)) {
                        e->flags |= SND_STREAMED;
                    } else {
                        e->task = SndDecodeStart(e->file, data, bytes, e->flags, e->meter);
                        // Polls in the same update, so a decode that is already done can start its
                        // instances without waiting for the next one.
                        polling = true;
                    }
                } else {
                    FileUnlockData(e->file, data);
                    return true;
                }
            }
        }
        if (polling) {
            SndDeviceSound sound = 0;
            u32 bytes = 0;
            SndFormat format;
            if (!SndDecodePoll(&e->task, &sound, &bytes, &format)) return true;
            // A decode that ends without a sound marks the entry failed, and the loop below then
            // destroys its waiting instances.
            e->usable = sound != 0;
            e->sound = sound;
            if (sound) e->format = format;
            e->decodedBytes = bytes;
            Charge(e, bytes);
            UnlockData(e);
        }
    }
    // A start may displace the least important instance, which can be any other instance of
    // this entry: the next one is taken only after the start, and an instance is destroyed
    // only after its next one is known.
    bool waiting = false;
    CSoundImp* next;
    for (CSoundImp* imp = e->instances.HasNodes() ? e->instances.First() : nullptr; imp; imp = next) {
        bool keep = true;
        // Only instances that have neither a device sound nor a script and are not parked still
        // need a start.
        if (!imp->sound && !imp->script && !imp->parked) {
            if (!e->usable) {
                keep = false;
            } else if (e->flags & SND_STREAMED) {
                // A stream that is not ready keeps waiting while the entry is usable; once the
                // entry is marked failed, the instance is dropped.
                if (SndImpPollStream(imp)) keep = SndImpStart(imp);
                else if (e->usable) waiting = true;
                else keep = false;
            } else if (e->code) {
                SndImpStartScript(imp);
            } else if (e->sound) {
                keep = SndImpStart(imp);
            } else {
                waiting = true;
            }
        }
        next = e->instances.Next(imp);
        if (!keep) SndImpDestroy(imp);
    }
    if (e->meter) SndFilterChainRewind(e->meter);
    // The second part covers a refused duplicate during the loop: the decoded sound is gone but
    // the entry is still usable, so it must be decoded again.
    return waiting || (e->usable && !e->sound && !e->code && !(e->flags & SND_STREAMED));
}

static void Update(CSndCacheImp* e) {
    Cache& c = C();
    // Work without an instance to hear it is not pursued. A decode left running this way stays in
    // e->task, and the next play of the entry picks it up.
    if (UpdateEntry(e) && e->instances.HasNodes()) {
        if (!c.pending.IsLinked(e)) c.pending.LinkLast(e);
    } else {
        c.pending.Unlink(e);
    }
}

// ---- playing ----

void SndCachePlay(const wchar* name, CSoundHandle* handle, u32 flags, const SndPlayDesc* desc) {
    Cache& c = C();
    EnsureReady();
    wchar copy[SND_NAME_CHARS + 1];
    StrCopyW(copy, name, SND_NAME_CHARS + 1);
    u32 hash = StrHashIW(copy);
    // 0x700 is SND_PAN, SND_FREQUENCY and SND_3D, the bits that decide how a device buffer is
    // made. The same file played flat (0) and positioned (0x400) therefore gets two entries, while
    // other differing flags share the first play's entry.
    CSndCacheImp* e = c.hash.FindHashed(hash, [&](const CSndCacheImp* x) {
        return ((x->flags ^ flags) & 0x700) == 0 && StrCmpIW(x->name, copy) == 0;
    });
    if (!e) {
        void* block = c.pool.Alloc(sizeof(CSndCacheImp), "CSndCacheImp");
        memset(block, 0, sizeof(CSndCacheImp));
        e = new (block) CSndCacheImp();
        e->instances.SetLinkOffset((i32)offsetof(CSoundImp, entryLink));
        StrCopyW(e->name, copy, SND_NAME_CHARS + 1);
        // The internal bits must start clear: with SND_STREAMED set, UpdateEntry would skip
        // loading the file.
        e->flags = flags & ~(SND_STREAMED | SND_CREATED);
        e->usable = 1;
        c.hash.Add(e, hash);
        c.all.LinkLast(e);
        u32 error = 0;
        e->file = FileOpen(e->name, FILE_OPEN_READ, &error);
        if (!e->file) {
            u32 id = FileNameToId(e->name);
            if (id)
                LogPrintf(2, "Sound '%#08x' not found", id);
            else
                LogPrintf(2, "Sound '%S' not found", e->name);
            // The failed entry stays in the cache, so later plays find it and neither open the
            // file nor log again until it is evicted.
            e->usable = 0;
        }
        c.pending.LinkLast(e);
        c.idle.LinkLast(e);
    } else if ((flags & SND_SINGLE) && e->instances.HasNodes()) {
        // Returns without creating an instance or touching the handle.
        return;
    }
    SndImpCreate(e, handle, desc);
    Update(e);
}

void SndCacheUpdatePending() {
    Cache& c = C();
    if (!c.ready || !c.pending.HasNodes()) return;
    CSndCacheImp* next;
    for (CSndCacheImp* e = c.pending.First(); e; e = next) {
        // Taken first because the update may unlink this entry from the list.
        next = c.pending.Next(e);
        bool pending = UpdateEntry(e);
        if (!pending || !e->instances.HasNodes()) c.pending.Unlink(e);
    }
}

// Frees the longest idle entries first until the total is below the budget. Entries in use are
// never touched, so the total can stay above it.
void SndCacheEvict() {
    Cache& c = C();
    if (!c.ready) return;
    while (c.charged >= c.budget && c.idle.HasNodes()) DestroyEntry(c.idle.First());
}

void SndCacheOnCategoryVolume(u32 category) {
    Cache& c = C();
    if (!c.ready || !c.all.HasNodes()) return;
    for (CSndCacheImp* e = c.all.First(); e; e = c.all.Next(e)) {
        if (!e->instances.HasNodes()) continue;
        // The next instance is read after the call, so the volume change must not destroy the
        // instance it is given.
        for (CSoundImp* imp = e->instances.First(); imp; imp = e->instances.Next(imp))
            SndImpOnCategoryVolume(imp, category);
    }
}

// Scripts stay because they hold code and no device sound. The other entries go completely and are
// loaded again from their files on the next play.
void SndCacheReleaseDeviceSounds() {
    Cache& c = C();
    if (!c.ready || !c.all.HasNodes()) return;
    CSndCacheImp* next;
    for (CSndCacheImp* e = c.all.First(); e; e = next) {
        next = c.all.Next(e);
        if (e->code) continue;
        // Instances of a non-script entry are gone by now (scripts' children included).
        if (e->instances.HasNodes()) continue;
        DestroyEntry(e);
    }
}

// Every instance must be gone first, as DestroyEntry asserts. The lists stay set up, so the cache
// can be filled again afterwards.
void SndCacheShutdown() {
    Cache& c = C();
    if (!c.ready) return;
    while (c.all.HasNodes()) DestroyEntry(c.all.First());
    if (c.pending.HasNodes()) EdAssertFail("pending empty", "SndCache", 305);
    if (c.idle.HasNodes()) EdAssertFail("idle empty", "SndCache", 306);
}
