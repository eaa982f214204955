// Sound instances: admission and displacement, class limits, starting on the device,
// parking and the voice choice of looping positioned sounds, envelopes, volumes, the reaper
// and the script scheduler.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Pool.h"
#include "Snd/SndInternal.h"

// Keeps the set of live sound instances and moves each through its life: SndImpCreate builds it
// and queues it by importance, SndImpStart admits it, and SndImpDestroy takes it out of every list
// and queue. A running instance is a voice with a device sound, a parked loop waiting for one, or
// a script driven by due time. All functions share one Instances record, whose queues and lists
// are threaded through CSoundImp itself, so SndInstancesInit must set the offsets before the first
// instance is made. Per-frame passes then reap finished sounds, step envelopes, choose loop voices
// and run due scripts, working on the frame time from SndGetNow.
enum : u32 { SND_MAX_INSTANCES = 256 };

namespace {
// An instance is in `all` for its whole life and in the other containers only as its state
// demands. Parked loops and scripts are outside `importance`, so they neither count against
// SND_MAX_INSTANCES nor can be displaced.
struct Instances {
    Pool pool;
    PriQ<CSoundImp, PriQMaxOrder> importance;   // top: the least important
    PriQ<CSoundImp, PriQTimerOrder> scripts;    // top: the earliest due
    List<CSoundImp> playing;
    List<CSoundImp> envelopes;
    List<CSoundImp> loop3d;
    List<CSoundImp> zones;
    Array<CSoundImp*> all;   // every live instance
    // Rises when SndImpPollStream hands over a device sound and falls when that instance is
    // destroyed.
    u32 streamed = 0;
    bool ready = false;
};
// Built on first use and never deleted, so it outlives the destructors of static objects at exit.
Instances& I() {
    static Instances* s = new Instances();
    return *s;
}
}  // namespace

// Tells each intrusive container where its node lies inside CSoundImp. A second call returns at
// once and leaves linked instances alone.
void SndInstancesInit() {
    Instances& in = I();
    if (in.ready) return;
    in.importance.SetNodeOffset((i32)offsetof(CSoundImp, importanceNode));
    in.scripts.SetNodeOffset((i32)offsetof(CSoundImp, scriptNode));
    in.playing.SetLinkOffset((i32)offsetof(CSoundImp, playingLink));
    in.envelopes.SetLinkOffset((i32)offsetof(CSoundImp, envelopeLink));
    in.loop3d.SetLinkOffset((i32)offsetof(CSoundImp, loopLink));
    in.zones.SetLinkOffset((i32)offsetof(CSoundImp, zoneLink));
    in.ready = true;
}

List<CSoundImp>* SndZoneList() { return &I().zones; }
// Counts by walking the list. Looping sounds are not linked there by SndImpStart, so they are not
// in the result.
u32 SndPlayingCount() {
    u32 n = 0;
    if (!I().ready || !I().playing.HasNodes()) return 0;
    for (CSoundImp* p = I().playing.First(); p; p = I().playing.Next(p)) n++;
    return n;
}

u32 SndInstanceCount() { return I().all.count; }
// An index is good only until the next destruction, because removal does not keep the order.
CSoundImp* SndInstanceAt(u32 index) { return *I().all.At(index); }

u32 SndImpCategory(const CSoundImp* imp) { return imp->desc.flags & SND_CATEGORY_MASK; }

// ---- envelopes ----

// The envelope's value at its elapsed time; moves its index forward.
static float EnvelopeValue(SndEnvelope* env, bool integer) {
    u32 n = env->points.count;
    // No points gives 0, which is also what the later indexing needs: n - 1 would wrap.
    if (n == 0) return 0.0f;
    const SndEnvelopePoint* p = env->points.data;
    while (env->index + 1 < n && p[env->index + 1].time <= env->elapsed) env->index++;
    // Volume envelopes hold millibels in `mb`; frequency and pan hold floats in `value`.
    auto val = [&](u32 i) { return integer ? (float)p[i].mb : p[i].value; };
    if (env->index + 1 >= n) return val(n - 1);
    const SndEnvelopePoint& a = p[env->index];
    const SndEnvelopePoint& b = p[env->index + 1];
    // Before the first point's time the first value holds. Otherwise the result is linear: with 0
    // mb at 0 ms and -2000 mb at 1000 ms, 250 ms gives f = 0.25 and -500 mb.
    if (env->elapsed <= a.time) return val(env->index);
    float span = (float)(b.time - a.time);
    float f = span > 0.0f ? (float)(env->elapsed - a.time) / span : 1.0f;
    return val(env->index) + f * (val(env->index + 1) - val(env->index));
}

// Reads the index that EnvelopeValue moves, so call it after that. A single point counts as ended
// from the start.
static bool EnvelopeEnded(const SndEnvelope* env) { return env->points.count == 0 || env->index + 1 >= env->points.count; }

// ---- volume ----

void SndImpComputeVolume(CSoundImp* imp) {
    i32 v;
    if (!SndIsAudible()) {
        v = SND_MB_SILENT;
    } else {
        v = SndGetCategoryAttenuation(SndImpCategory(imp)) + imp->desc.volume + imp->desc.volumeOffset;
        if ((imp->desc.flags & SND_CLASS) && imp->cls) v += imp->cls->volume;
        if (v < SND_MB_SILENT) v = SND_MB_SILENT;
        if (v > 0) v = 0;
    }
    // The device is told only of changes, so calling this every frame or for every instance costs
    // little.
    if (v == imp->desc.resultVolume) return;
    imp->desc.resultVolume = v;
    if (imp->sound) SndGetDevice()->SetVolume(imp->sound, v);
}

void SndImpOnCategoryVolume(CSoundImp* imp, u32 category) {
    if (SndImpCategory(imp) == category) SndImpComputeVolume(imp);
}

// ---- construction and destruction ----

CSoundImp* SndImpCreate(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayDesc* desc) {
    Instances& in = I();
    void* block = in.pool.Alloc(sizeof(CSoundImp), "CSoundImp");
    // Zeroed memory is the starting state the other functions test for: no sound, no script, not
    // parked, no queue owner.
    memset(block, 0, sizeof(CSoundImp));
    CSoundImp* imp = (CSoundImp*)block;
    SndPlayDescInit(&imp->desc);
    SndPlayDescCopy(&imp->desc, desc);
    imp->handle = handle;
    if (handle) handle->imp = imp;
    imp->entry = entry;
    SndCacheAttachInstance(entry, imp);
    in.all.Add(imp);
    SndPlayDesc* d = &imp->desc;
    // Every instance ends up with a class, so later code can use imp->cls->count and allowance.
    if (!(d->flags & SND_CLASS)) {
        d->classId = SND_DEFAULT_CLASS;
        d->flags |= SND_CLASS;
    }
    if (!(d->flags & SND_KEEP_OFFSET)) d->volumeOffset = 0;
    // The starting envelope values replace those of the description, so the sound begins at its
    // first point and not at the first tick.
    if (d->flags & SND_ENV_ANY) {
        in.envelopes.LinkLast(imp);
        if (d->flags & SND_ENV_VOLUME) d->volumeOffset = (i32)EnvelopeValue(&d->envelopes[SND_ENV_VOLUME_INDEX], true);
        if (d->flags & SND_ENV_FREQUENCY) d->frequency = EnvelopeValue(&d->envelopes[SND_ENV_FREQUENCY_INDEX], false);
        if (d->flags & SND_ENV_PAN) d->pan = EnvelopeValue(&d->envelopes[SND_ENV_PAN_INDEX], false);
    }
    imp->cls = SndGetSoundClass(d->classId);
    // Must come before the volume and the importance key, since both are worked out from the
    // flags.
    if ((d->flags & SND_CATEGORY_MASK) == 0) d->flags |= imp->cls->soundType & SND_CATEGORY_MASK;
    imp->occlusion = g_sndSoundEnvironmentDefault;
    imp->occlusionFactor = 1.0f;
    imp->occlusionTarget = 1.0f;
    d->resultVolume = 0;
    SndImpComputeVolume(imp);
    // The complement turns the order round for a queue with the largest key on top: importance 5
    // gives 0xFFFFFFFA and 9 gives 0xFFFFFFF6, so 5 is displaced first.
    imp->importanceNode.key = ~SndImportance(d->flags);
    in.importance.Push(imp);
    return imp;
}

static void ReleaseSound(CSoundImp* imp) {
    if (!imp->sound) return;
    SndGetDevice()->ReleaseSound(imp->sound);
    imp->sound = 0;
}

void SndImpDestroy(CSoundImp* imp) {
    Instances& in = I();
    // Cuts the link on both sides, so the surviving handle does not point at freed memory.
    if (imp->handle) {
        imp->handle->imp = nullptr;
        imp->handle = nullptr;
    }
    // Has to run before ReleaseSound, which clears imp->sound, and before the entry is detached.
    // The test matches the one case in which the bytes were charged.
    if ((imp->desc.flags & SND_STREAMED) && imp->sound) {
        SndCacheReturnStreamBytes(imp->entry, imp->streamBytes);
        in.streamed--;
    }
    SndCacheDetachInstance(imp->entry, imp);
    ReleaseSound(imp);
    // SND_CREATED marks that SndImpStart raised the class count, so a sound refused earlier does
    // not lower it.
    if (imp->desc.flags & SND_CREATED) {
        if (imp->cls->count == 0) EdAssertFail("count > 0", "SndInstance", 160);
        imp->cls->count--;
    }
    // Each field is cleared before its handle is closed, so code run by the close finds nothing
    // left to use.
    HSndScriptContext script = imp->script;
    imp->script = nullptr;
    if (script) HandleClose(script);
    HDecodeTask task = imp->task;
    imp->task = nullptr;
    if (task) HandleClose(task);
    SndPlayDescFree(&imp->desc);
    // Parked instances and scripts have no owner here, as they left this queue earlier.
    if (imp->importanceNode.owner) in.importance.Remove(imp->importanceNode.position);
    if (imp->scriptNode.owner) in.scripts.Remove(imp->scriptNode.position);
    ListLink::Unlink(&imp->playingLink);
    ListLink::Unlink(&imp->envelopeLink);
    ListLink::Unlink(&imp->loopLink);
    ListLink::Unlink(&imp->zoneLink);
    for (u32 i = 0; i < in.all.count; i++)
        if (in.all.data[i] == imp) {
            in.all.RemoveAtUnordered(i);
            break;
        }
    in.pool.Free(imp);
}

// ---- hearing, parking ----

static bool Audible(CSoundImp* imp) {
    const float* l = SndGetListenerPosition();
    float dx = imp->desc.position[0] - l[0], dy = imp->desc.position[1] - l[1], dz = imp->desc.position[2] - l[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    float limit = SndGetFarDistanceSquared();
    if ((imp->desc.flags & SND_RANGE) && imp->desc.range != 0.0f) limit *= imp->desc.range * imp->desc.range;
    imp->distance2 = d2;
    return d2 < limit;
}

// Takes the voice away but keeps the instance in loop3d so that it can return. Scripts and already
// parked sounds are left as they are.
static void Park(CSoundImp* imp) {
    if (imp->script || imp->parked) return;
    imp->parked = 1;
    if (imp->importanceNode.owner) I().importance.Remove(imp->importanceNode.position);
    // A stream keeps its device sound, since it is tied to its own decode task and is not
    // duplicated from the cache entry.
    if (!(imp->desc.flags & SND_STREAMED)) ReleaseSound(imp);
}

// Gives a parked sound its voice. A sound that kept its device sound while parked answers
// whether it still plays, unless it was parked before it ever played (a stream parked
// when it started): that one, like one without a device sound, is played from its start.
static bool Unpark(CSoundImp* imp) {
    if (!imp->parked) return imp->sound && SndGetDevice()->IsPlaying(imp->sound);
    imp->parked = 0;
    I().importance.Push(imp);
    if (imp->sound && imp->played) return SndGetDevice()->IsPlaying(imp->sound) != 0;
    if (!imp->sound) {
        imp->sound = SndCacheDuplicateDeviceSound(imp->entry);
        if (!imp->sound) return false;
    }
    SndImpComputeVolume(imp);
    SndOcclusionUpdate(imp);
    SndMarkListenerDue();
    SndGetDevice()->PlaySound(&imp->desc, &imp->entry->format, imp->sound);
    imp->played = 1;
    return true;
}

// ---- starting ----

bool SndImpStart(CSoundImp* imp) {
    Instances& in = I();
    SndPlayDesc* d = &imp->desc;
    u32 now = SndGetNow();
    imp->startTime = imp->lastTick = imp->lastEntryTick = now;
    // Sounds with more than one channel are played unpositioned.
    if (imp->entry->format.channels > 1) d->flags &= ~(SND_3D | SND_MOVABLE);
    if (d->flags & SND_3D) {
        if (d->flags & SND_LOOP) {
            in.loop3d.LinkLast(imp);
            // A positioned loop starts without a voice and counts as started;
            // SndInstancesSelectVoices gives it one when it is near enough. It does not raise the
            // class count here.
            Park(imp);
            return true;
        }
        if (!(d->flags & SND_STREAMED) && !Audible(imp)) return false;
    }
    // The count includes imp itself, queued by SndImpCreate. If imp is the least important it
    // meets itself at the top and is refused; equal importance is refused too, so a running sound
    // is not displaced by its equal.
    if (in.importance.Count() >= SND_MAX_INSTANCES) {
        CSoundImp* top = in.importance.Top();
        if (~top->importanceNode.key >= ~imp->importanceNode.key) return false;
        SndImpDestroy(top);
    }
    // Checked after displacement, so a place freed in the same class can be used at once.
    if (imp->cls->count >= imp->cls->allowance) return false;
    if (!(d->flags & SND_STREAMED)) {
        imp->sound = SndCacheDuplicateDeviceSound(imp->entry);
        if (!imp->sound) return false;
    }
    d->flags |= SND_CREATED;
    imp->cls->count++;
    // Only sounds that end by themselves go to the reaper.
    if (!(d->flags & SND_LOOP)) in.playing.LinkLast(imp);
    SndImpComputeVolume(imp);
    if (d->flags & SND_3D) {
        SndOcclusionUpdate(imp);
        SndMarkListenerDue();
    }
    SndGetDevice()->PlaySound(d, &imp->entry->format, imp->sound);
    imp->played = 1;
    return true;
}

// Called repeatedly until it answers true. The first call starts the task and marks the stream,
// later ones ask whether its device sound is ready; a finished task without a sound marks the
// entry as failed.
bool SndImpPollStream(CSoundImp* imp) {
    if (!imp->task && !(imp->desc.flags & SND_STREAMED)) {
        imp->task = SndCacheStartStreamTask(imp->entry);
        imp->desc.flags |= SND_STREAMED;
        return false;
    }
    if (!imp->task) return imp->sound != 0;
    SndDeviceSound sound = 0;
    u32 bytes = 0;
    SndFormat format;
    if (!SndDecodePoll(&imp->task, &sound, &bytes, &format)) return false;
    if (!sound) {
        SndCacheMarkFailed(imp->entry);
        return false;
    }
    if (imp->sound) {
        SndGetDevice()->ReleaseSound(sound);  // handed over before
        return true;
    }
    imp->sound = sound;
    // The decoded format replaces the entry's, and SndImpStart relies on it for the channel test
    // and for PlaySound.
    imp->entry->format = format;
    imp->streamBytes = bytes;
    SndCacheChargeStreamBytes(imp->entry, bytes);
    I().streamed++;
    return true;
}

// Turns the instance into a script, which holds no voice. It leaves the importance queue and is
// due now, so the next SndInstancesRunScripts runs it.
void SndImpStartScript(CSoundImp* imp) {
    if (imp->sound || imp->script) EdAssertFail("!sound && !script", "SndInstance", 300);
    Instances& in = I();
    imp->script = SndScriptCreateContext(imp->entry->code, imp->desc.position, imp->desc.range, imp->desc.flags);
    if (imp->importanceNode.owner) in.importance.Remove(imp->importanceNode.position);
    imp->scriptNode.key = SndGetNow();
    in.scripts.Push(imp);
}

bool SndImpIsActive(CSoundImp* imp) {
    // Parked sounds and scripts have no playing device sound but are still alive.
    if (imp->parked || imp->script) return true;
    return imp->sound && SndGetDevice()->IsPlaying(imp->sound);
}

// ---- the frame ----

void SndInstancesReap() {
    Instances& in = I();
    if (!in.ready) return;
    u32 now = SndGetNow();
    // Destroys finished sounds from the front until it meets an active one, which moves to the
    // back. From dead, live, dead one call leaves dead, live; the remaining one goes next time.
    // This keeps device queries few per frame.
    while (in.playing.HasNodes()) {
        CSoundImp* head = in.playing.First();
        // A timed sound ends by the clock alone. The unsigned difference stays right when the
        // millisecond counter wraps.
        bool active = (head->desc.flags & SND_TIMED) ? now - head->startTime < head->desc.duration
                                                      : SndImpIsActive(head);
        if (!active) {
            SndImpDestroy(head);
            continue;
        }
        in.playing.LinkLast(head);
        break;
    }
}

void SndInstancesEnvelopeTick() {
    Instances& in = I();
    if (!in.ready || !in.envelopes.HasNodes()) return;
    u32 now = SndGetNow();
    u32 tick = SndGetPreset()->tickMs;
    SndDevice* device = SndGetDevice();
    CSoundImp* next;
    for (CSoundImp* imp = in.envelopes.First(); imp; imp = next) {
        // Taken now because imp may be unlinked at the end of the pass.
        next = in.envelopes.Next(imp);
        if (now - imp->lastTick < tick) continue;
        // The real time passed, not the tick length, so envelopes keep pace when frames are long.
        u32 dt = now - imp->lastTick;
        imp->lastTick = now;
        SndPlayDesc* d = &imp->desc;
        if (d->flags & SND_ENV_VOLUME) {
            SndEnvelope* e = &d->envelopes[SND_ENV_VOLUME_INDEX];
            e->elapsed += dt;
            i32 mb = (i32)EnvelopeValue(e, true);
            if (mb != d->volumeOffset) {
                d->volumeOffset = mb;
                SndImpComputeVolume(imp);
            }
            // Dropped only after the last point's value has been applied, so the sound keeps that
            // value.
            if (EnvelopeEnded(e)) d->flags &= ~SND_ENV_VOLUME;
        }
        if (d->flags & SND_ENV_FREQUENCY) {
            SndEnvelope* e = &d->envelopes[SND_ENV_FREQUENCY_INDEX];
            e->elapsed += dt;
            float f = EnvelopeValue(e, false);
            if (f != d->frequency) {
                d->frequency = f;
                // The envelope value is a factor on the sample rate: 0.5 at 44100 gives 22050.
                if (imp->sound) device->SetFrequency(imp->sound, (u32)(f * (float)imp->entry->format.samplesPerSec));
            }
            if (EnvelopeEnded(e)) d->flags &= ~SND_ENV_FREQUENCY;
        }
        if (d->flags & SND_ENV_PAN) {
            SndEnvelope* e = &d->envelopes[SND_ENV_PAN_INDEX];
            e->elapsed += dt;
            float p = EnvelopeValue(e, false);
            if (p != d->pan) {
                d->pan = p;
                if (imp->sound) device->SetPan(imp->sound, p);
            }
            if (EnvelopeEnded(e)) d->flags &= ~SND_ENV_PAN;
        }
        if ((d->flags & SND_METERED) && imp->sound && !imp->parked) {
            u32 readings = now - imp->lastEntryTick;
            // The meter moves one reading per millisecond passed, and at least one.
            SndCacheTickMeter(imp->entry, readings ? readings : 1);
            imp->lastEntryTick = now;
        }
        if (!(d->flags & SND_ENV_ANY)) in.envelopes.Unlink(imp);
    }
}

void SndInstancesSelectVoices() {
    Instances& in = I();
    if (!in.ready || !in.loop3d.HasNodes()) return;
    std::vector<CSoundImp*> heard;
    for (CSoundImp* imp = in.loop3d.First(); imp; imp = in.loop3d.Next(imp)) {
        if (Audible(imp))
            heard.push_back(imp);
        else
            Park(imp);
    }
    // Groups each class together, nearest first. The stable sort keeps list order at equal
    // distance, so voices do not swap between equals.
    std::stable_sort(heard.begin(), heard.end(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->desc.classId != b->desc.classId) return a->desc.classId < b->desc.classId;
        return a->distance2 < b->distance2;
    });
    size_t i = 0;
    while (i < heard.size()) {
        u32 cls = heard[i]->desc.classId;
        u32 allowance = heard[i]->cls->allowance;
        // With an allowance of 2 and squared distances 4, 9 and 25, the first two get voices and
        // the third is parked. Repeating this with the same result changes nothing, as Park and
        // Unpark return early.
        for (u32 n = 0; i < heard.size() && heard[i]->desc.classId == cls; i++, n++) {
            if (n < allowance)
                Unpark(heard[i]);
            else
                Park(heard[i]);
        }
    }
}

void SndInstancesRunScripts() {
    Instances& in = I();
    if (!in.ready) return;
    u32 now = SndGetNow();
    while (CSoundImp* imp = in.scripts.Top()) {
        // The signed difference survives clock wrap: key 0xFFFFFFF0 at now 5 gives -21, which is
        // due.
        if ((i32)(imp->scriptNode.key - now) > 0) break;
        u32 wait = SndScriptRun(imp->script);
        u32 preset;
        // Read before the wait is tested, while the script still exists.
        if (SndScriptTakeZoneMark(imp->script, &preset)) in.zones.LinkLast(imp);
        if (wait == 0) {
            SndImpDestroy(imp);
            continue;
        }
        // Counted from now, so a late script does not run several times to catch up. Update then
        // restores the queue order for the changed key.
        imp->scriptNode.key = now + wait;
        in.scripts.Update(imp);
    }
}

void SndInstancesRestartScripts() {
    Instances& in = I();
    // Due times are untouched, so a restarted script still waits for its key.
    for (u32 i = 0; i < in.scripts.Count(); i++) SndScriptRestart(in.scripts.ItemAt(i)->script);
}

void SndInstancesDestroyVoices() {
    Instances& in = I();
    // Runs backwards because SndImpDestroy removes from this array; should more than one vanish,
    // the range test skips indexes now past the end.
    for (u32 i = in.all.count; i-- > 0;) {
        if (i >= in.all.count) continue;
        CSoundImp* imp = in.all.data[i];
        if (!imp->script) SndImpDestroy(imp);
    }
}

void SndInstancesDestroyAll() {
    Instances& in = I();
    while (in.all.count) SndImpDestroy(in.all.data[in.all.count - 1]);
}

void SndInstancesFadeOut(u32 fadeMs) {
    Instances& in = I();
    if (!fadeMs) return;
    // Walks the importance queue, which leaves out scripts and parked sounds. The fade starts from
    // each sound's current resultVolume.
    for (u32 i = 0; i < in.importance.Count(); i++) {
        CSoundImp* imp = in.importance.heap.data[i];
        if (!imp->parked && imp->sound) SndDecodeFadeOut(imp->sound, fadeMs, imp->desc.resultVolume);
    }
}

void SndInstancesReapplyVolumes() {
    Instances& in = I();
    // Includes parked sounds, so their resultVolume is already right when they get a voice.
    for (u32 i = 0; i < in.all.count; i++) SndImpComputeVolume(in.all.data[i]);
}

void SndInstancesOcclusion() {
    Instances& in = I();
    SndDevice* device = SndGetDevice();
    for (u32 i = 0; i < in.importance.Count(); i++) {
        CSoundImp* imp = in.importance.heap.data[i];
        // Unpositioned sounds have no place from which to be occluded.
        if (!(imp->desc.flags & SND_3D)) continue;
        SndOcclusionUpdate(imp);
        if (imp->sound) device->SetSoundEnvironment(imp->sound, &imp->occlusion);
    }
}

u32 SndInstancesPerf(u32 counter) {
    Instances& in = I();
    if (counter == 0) return in.importance.Count() - in.streamed;
    if (counter == 1) return in.streamed;
    if (counter == 2) return in.scripts.Count();
    return 0;
}
