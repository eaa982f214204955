// The decode thread "DsDecodeThread" and its tasks: whole-sound MP3 decodes into a device
// buffer, MP3 and music streams into looping device buffers, and fades. The game thread
// starts, polls and reaps tasks; the thread steps them. The task lock guards only the two
// task lists and is never held while a task steps or is deleted.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "Host/Os/OsLock.h"
#include "Snd/Mp3/Mp3.h"
#include "Snd/SndInternal.h"

namespace {

class DecodeTask;

// The object behind an HDecodeTask handle.
struct DecodeTaskHandle : HandleObject {
    // The handle does not own the task. Either side may go first: the task's destructor sets this
    // to null, and the handle's destructor clears the task's owner.
    DecodeTask* task = nullptr;
    ~DecodeTaskHandle() override;
};

// A task is linked into the active list, stepped until Step returns false, moved to the finished
// list and deleted from there by SndDecodeReap. SndDecodeStopThread deletes whatever is left in
// either list.
class DecodeTask {
public:
    ListLink link;
    // Null for a task without a handle, such as a fade, and again once the handle object is
    // destroyed. That null is what lets a finished task be reaped.
    std::atomic<DecodeTaskHandle*> owner{nullptr};
    u32 flags = 0;
    SndDeviceSound sound = 0;
    // Stored with release after sound, bufferBytes and format are final. The game thread must load
    // it with acquire before it reads those fields.
    std::atomic<u32> ready{0};
    u32 bufferBytes = 0;
    SndFormat format{};
    SndFilter* meter = nullptr;
    // Stored after user, so a thread that loads a non-null callback with acquire also sees the
    // matching user value.
    std::atomic<SndDecodeCallback> callback{nullptr};
    uintptr_t user = 0;

    virtual ~DecodeTask();
    // Returns false when the task is done and should leave the active list. It runs without the
    // task lock.
    virtual bool Step() = 0;
    // The longest time the thread may sleep before the next step. Pass takes the smallest value
    // among the tasks it keeps.
    virtual u32 IntervalMs() = 0;
    // The part of the sound played, 0..1 (0 when the task cannot tell); on the game thread.
    virtual float PlayTime() { return 0.0f; }

    // Still wanted: somebody holds the handle and nobody waits for the end.
    bool Wanted() const { return owner.load(std::memory_order_acquire) && !callback.load(std::memory_order_acquire); }
};

// The cursor of a pass over the active list.
class CursorTask : public DecodeTask {
public:
    bool Step() override { return true; }
    u32 IntervalMs() override { return 0; }
};

struct Module {
    OsLock lock = OS_LOCK_STATIC_INIT;
    List<DecodeTask> active;
    List<DecodeTask> finished;
    std::mutex wakeMutex;
    std::condition_variable wake;
    // Changed under wakeMutex. It remembers a signal sent while the thread is busy in a pass, so
    // that the next wait returns at once.
    bool signalled = false;
    ExeThreadHandle* thread = nullptr;
    // 1 from start to stop. It ends the thread's loop when cleared, and it also gates the finish
    // callbacks in the task destructor.
    std::atomic<u32> running{0};
    u32 lastReap = 0;
    std::atomic<u32> buffersInFlight{0};
    bool ready = false;
};

// The module is allocated once and never deleted, so it stays usable during static destruction.
// The first call sets the link offset of both lists, which they need before a task can be linked.
Module& M() {
    static Module* m = new Module();
    if (!m->ready) {
        // Every task's link sits at the same place behind its virtual table.
        static CursorTask probe;
        i32 offset = (i32)((u8*)&probe.link - (u8*)static_cast<DecodeTask*>(&probe));
        m->active.SetLinkOffset(offset);
        m->finished.SetLinkOffset(offset);
        m->ready = true;
    }
    return *m;
}

void Signal() {
    Module& m = M();
    {
        std::lock_guard<std::mutex> g(m.wakeMutex);
        m.signalled = true;
    }
    m.wake.notify_one();
}

DecodeTaskHandle::~DecodeTaskHandle() {
    if (task) task->owner.store(nullptr, std::memory_order_release);
}

// Derived destructors have already run here, so a source handle is closed before the callback
// fires. The callback runs on the deleting thread, and is skipped once running is 0, as in the
// deletes of SndDecodeStopThread.
DecodeTask::~DecodeTask() {
    if (meter) SndFilterChainRelease(meter);
    if (sound) SndGetDevice()->ReleaseSound(sound);
    DecodeTaskHandle* h = owner.load(std::memory_order_acquire);
    if (h) h->task = nullptr;
    SndDecodeCallback cb = callback.load(std::memory_order_acquire);
    if (cb && M().running.load(std::memory_order_acquire) == 1) cb(user);
    // Takes the task out of whichever list holds it. The loops that delete the first node until a
    // list is empty depend on this.
    ListLink::Unlink(&link);
}

// ---- fades ----

class FadeTask : public DecodeTask {
public:
    u32 duration = 0;
    u32 start = 0;
    i32 baseMb = 0;

    // The gain falls linearly from 1 to 0: with a duration of 1000 and 250 ms elapsed, f is 0.75.
    // The unsigned subtraction survives a wrap of the millisecond clock. A zero duration gives 0
    // at once, so the fade ends on its first step.
    bool Step() override {
        u32 elapsed = ExeTimeGetMs() - start;
        float f = duration ? 1.0f - (float)elapsed / (float)duration : 0.0f;
        if (f < 0.0f) f = 0.0f;
        if (f > 1.0f) f = 1.0f;
        i32 mb = baseMb + SndLinearToMillibels(f);
        // Keeps a positive baseMb from lifting the volume above 0.
        if (mb > 0) mb = 0;
        SndGetDevice()->SetVolume(sound, mb);
        // The exact compare works because f was clamped to 0. The silent volume has already been
        // set when the task ends.
        return f != 0.0f;
    }
    u32 IntervalMs() override { return 50; }
};

// ---- whole-sound decodes ----

class BufferDecodeTask : public DecodeTask {
public:
    Array<u8> pcm;
    // Bounds the work of one step, so that a long sound does not hold up the stream refills that
    // share the thread.
    u32 chunksPerStep = 8;
    // True while this task is included in buffersInFlight. Step clears it when it subtracts, so
    // the destructor subtracts only for a task deleted before it finished.
    bool counted = false;

    BufferDecodeTask() { pcm.growStep = 256; }
    ~BufferDecodeTask() override {
        if (counted) M().buffersInFlight.fetch_sub(1);
    }
    virtual bool DecodeChunk() = 0;

    // Decodes up to chunksPerStep chunks and, once the source ends, creates the device sound from
    // the collected PCM. If no PCM is left, sound stays 0 but ready is still set, which is how
    // SndDecodePoll learns of the failure.
    bool Step() override {
        bool more = true;
        for (u32 i = 0; i < chunksPerStep && more; i++) more = DecodeChunk();
        if (more) return true;
        bufferBytes = pcm.count;
        if (bufferBytes) {
            sound = SndGetDevice()->CreateSound(flags, &format, bufferBytes, pcm.data);
            if (meter) SndFilterChainProcess(meter, pcm.data, bufferBytes);
        }
        if (counted) {
            counted = false;
            M().buffersInFlight.fetch_sub(1);
        }
        // Must come last: from here on the game thread may read sound, bufferBytes and format.
        ready.store(1, std::memory_order_release);
        return false;
    }
    u32 IntervalMs() override { return 1; }
};

class Mp3BufferTask : public BufferDecodeTask {
public:
    u32 trim[2] = {0, 0};
    Mp3Decoder decoder;
    // Points into the caller's memory, which must stay valid while the task decodes. The duplicate
    // of the source handle is held until the task is destroyed.
    const u8* data = nullptr;
    u32 bytes = 0;
    Handle source = nullptr;

    Mp3BufferTask(Handle file, const void* d, u32 n, u32 taskFlags, SndFilter* chain, u32 chunks) {
        flags = taskFlags;
        data = (const u8*)d;
        bytes = n;
        source = file ? HandleDuplicate(file) : nullptr;
        chunksPerStep = chunks;
        meter = chain;
        if (meter) SndFilterChainAddRef(meter);
        if (Mp3Open(&decoder, data, bytes))
            SndFormatSetPcm16(&format, decoder.reference.channels, decoder.reference.sampleRate);
        // Room for the usual expansion, within reason: growth covers the rest.
        u64 room = (u64)bytes * 16;
        // The product is 64-bit, so a large size cannot wrap. The cap of 16 MiB is reached by a
        // source of 1 MiB.
        if (room > (16u << 20)) room = 16u << 20;
        pcm.Reserve(pcm.count + (u32)room, pcm.count);
        // The header is read through copies, because data and bytes must keep describing the whole
        // source. Only the trim values and the shortened length for the meter are used from it.
        const u8* p = data;
        u32 left = bytes;
        Mp3ReadAmpHeader(&p, &left, trim);
        if (meter) SndFilterChainStart(meter, &format, left);
        counted = true;
        M().buffersInFlight.fetch_add(1);
    }
    ~Mp3BufferTask() override { HandleCloseSafe(source); }

    // Grows the array by 4608 bytes, decodes into the new space and gives back what was not used:
    // if room comes back as 1000, 3608 bytes are kept. The write pointer is taken after the
    // growth, which may move the data.
    bool DecodeChunk() override {
        u32 at = pcm.count;
        pcm.GrowCount(at + 4608, false);
        u8* out = pcm.data + at;
        u32 room = 4608;
        int r = Mp3Decode(&decoder, &out, &room);
        pcm.Truncate(pcm.count - room);
        if (r > 0) return true;
        u32 unit = format.bitsPerSample / 8;
        // Trim counts samples, turned into bytes in 64 bits so that large header values cannot
        // wrap. With trim 100 and 50 at 16 bits, n is 300 and from is 200, so 10000 bytes of PCM
        // become the 9700 that start at offset 200.
        u64 n = ((u64)trim[0] + trim[1]) * unit;
        if (n) {
            u64 from = (u64)trim[0] * unit;
            // A trim as long as the sound leaves nothing, and Step then creates no device sound.
            if (n >= pcm.count) {
                pcm.Truncate(0);
            } else {
                u32 keep = pcm.count - (u32)n;
                memmove(pcm.data, pcm.data + from, keep);
                pcm.Truncate(keep);
            }
        }
        return false;
    }
};

// ---- streams ----

// What a stream has put in its ring, and how much of its sound that holds, as the game thread
// reads it: the bytes written in all (the first fill counts the whole ring) and where the
// next write goes, and of the PCM decoded, how much and how much source it came from.
struct StreamCount {
    u64 written = 0;
    u32 cursor = 0;
    bool last = false;  // the last fill is written: the sound stops at the buffer's end
    u64 decoded = 0;   // PCM of the current pass
    u32 consumed = 0;  // source bytes that PCM came from
    u64 pass = 0;      // PCM of a whole pass, once a pass has ended (0 before)
};

class StreamTask : public DecodeTask {
public:
    // The decode thread's own write offset in the ring. The game thread reads the copy in count
    // instead.
    u32 cursor = 0;
    // Refills are requested in multiples of this many bytes. Begin must leave it non-zero, since
    // Refill divides by it.
    u32 granule = 0;
    std::mutex countLock;
    StreamCount count;  // under countLock

    virtual bool Refill();
    // Must set format, bufferBytes and granule, which Start and Refill rely on. Returning false
    // leaves the task without a sound.
    virtual bool Begin() = 0;  // the kind's own preparation
    // Sets written to the bytes put in dst and returns false once the source has ended. A fill may
    // come up short and still return true, as music reads do.
    virtual bool Fill(u8* dst, u32 bytes, u32* written) = 0;
    virtual void EndHook() {}
    // The PCM of the whole sound (an estimate before a pass has ended), 0 when not known.
    virtual u64 TotalBytes(const StreamCount&) { return 0; }

    // Notes the bytes just written to the ring.
    void CountWritten(u32 bytes) {
        // The total and the cursor change together under the lock, so PlayTime cannot pair a new
        // total with an old cursor.
        std::lock_guard<std::mutex> g(countLock);
        count.written += bytes;
        count.cursor = cursor;
    }

    // The bytes played are those written less those the play cursor has still ahead of it
    // (1 .. the ring: at the write cursor the whole ring lies ahead). A sound that has
    // stopped after its last fill has played whole; one stopped otherwise (or not started)
    // stays where it was last seen.
    float PlayTime() override {
        if (!ready.load(std::memory_order_acquire) || !sound || !bufferBytes) return 0.0f;
        SndDevice* device = SndGetDevice();
        bool playing = device->IsPlaying(sound) != 0;
        u32 position = 0;
        if (playing && (!device->GetPlayPosition(sound, &position) || position >= bufferBytes)) return 0.0f;
        std::lock_guard<std::mutex> g(countLock);
        const StreamCount& c = count;
        u64 total = TotalBytes(c);
        if (!total) return 0.0f;
        u64 played = seen;
        if (playing) {
            // With a ring of 1000 and the cursor at 100, position 600 gives 500 bytes ahead,
            // position 99 gives 1, and position 100 gives the full 1000 rather than 0.
            u64 ahead = (u64)((c.cursor + bufferBytes - position - 1) % bufferBytes) + 1;
            played = seen = c.written > ahead ? c.written - ahead : 0;
        } else if (c.last) {
            played = total;
        }
        // A repeating sound reports its place within the current pass: with a pass of 1000 bytes,
        // 2500 played becomes 500. Before the first pass has ended there is no length to wrap by.
        if ((flags & (SND_LOOP | SND_TIMED)) && c.pass) played %= c.pass;
        return played >= total ? 1.0f : (float)((double)played / (double)total);
    }
    u64 seen = 0;  // under countLock: the bytes played when last asked while playing

    // Runs on the decode thread in the first step: prepares the source, creates the device sound
    // and fills the whole ring. On failure sound is 0, which Step takes as the end of the task.
    bool Start() {
        if (!Begin()) return false;
        SndDevice* device = SndGetDevice();
        sound = device->CreateSound(flags, &format, bufferBytes, nullptr);
        if (!sound) return false;
        if (meter) SndFilterChainStart(meter, &format, bufferBytes);
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 b1 = 0, b2 = 0;
        if (!device->LockSound(sound, 0, bufferBytes, &p1, &b1, &p2, &b2)) {
            device->ReleaseSound(sound);
            sound = 0;
            return false;
        }
        u32 written = 0;
        FillMetered((u8*)p1, b1, &written);
        // A short first fill is padded with silence, since the whole ring is counted as written
        // and the cursor returns to 0.
        if (written < b1) memset((u8*)p1 + written, 0, b1 - written);
        if (p2 && b2) memset(p2, 0, b2);
        cursor = 0;
        device->UnlockSound(sound, p1, b1, p2, b2);
        CountWritten(bufferBytes);
        return true;
    }

    bool FillMetered(u8* dst, u32 bytes, u32* written) {
        bool more = Fill(dst, bytes, written);
        if (meter && *written) SndFilterChainProcess(meter, dst, *written);
        return more;
    }

    bool Step() override {
        bool keep;
        if (!sound) {
            Start();
            // Set on failure too, so that a poller stops waiting and finds no sound.
            ready.store(1, std::memory_order_release);
            keep = sound != 0;
        } else {
            keep = Refill();
        }
        // A stream ends as soon as its handle is gone or a finish callback is set, even if the
        // source has more to give.
        return keep && Wanted();
    }
    u32 IntervalMs() override { return 166; }
};

// Writes as many whole granules as fit between the write cursor and the play position. Returns
// true to be stepped again, also when there is nothing to do yet, and false when the stream is
// over.
bool StreamTask::Refill() {
    if (!sound) return false;
    SndDevice* device = SndGetDevice();
    u32 position = 0;
    if (!device->GetPlayPosition(sound, &position)) return true;
    // The bytes from the write cursor forward to the play position: with a ring of 1000, cursor
    // 800 and position 300 give 500. Equal offsets give 0, so the ring counts as full.
    u32 free = position >= cursor ? position - cursor : bufferBytes - cursor + position;
    if (free <= granule + 32) return true;
    // Stays at least 32 bytes behind the play position and rounds down: with a granule of 100, 550
    // free bytes give a write of 500.
    u32 n = (free - 32) / granule * granule;
    if (n == 0 || n > bufferBytes) return true;
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 b1 = 0, b2 = 0;
    if (!device->LockSound(sound, cursor, n, &p1, &b1, &p2, &b2)) return false;
    u32 w1 = 0, w2 = 0;
    bool more = FillMetered((u8*)p1, b1, &w1);
    if (p2 && b2 && more) more = FillMetered((u8*)p2, b2, &w2);
    device->UnlockSound(sound, p1, w1, p2, w2);
    u32 from = cursor;
    // Advances by what was really written, which may be less than n for a short read.
    cursor = (cursor + w1 + w2) % bufferBytes;
    CountWritten(w1 + w2);
    // Looping may stop only when this write reached the end of the ring. With a ring of 1000, a
    // last fill from 300 to 700 keeps the task alive, and later refills carry on to the end before
    // playback is allowed to stop there.
    if (!more && from + n >= bufferBytes) {
        {
            std::lock_guard<std::mutex> g(countLock);
            // Set before looping stops, so that when the game thread sees the sound stopped,
            // PlayTime already knows it played whole.
            count.last = true;
        }
        device->StopLooping(sound);
        return false;
    }
    return true;
}

class Mp3StreamTask : public StreamTask {
public:
    Mp3Decoder decoder;
    const u8* data = nullptr;
    u32 bytes = 0;
    Handle source = nullptr;
    // Guards the restart in Fill: a source that yields no PCM after being opened would otherwise
    // be reopened forever.
    bool producedSinceOpen = false;

    Mp3StreamTask(Handle file, const void* d, u32 n, u32 taskFlags, SndFilter* chain) {
        flags = taskFlags;
        data = (const u8*)d;
        bytes = n;
        source = file ? HandleDuplicate(file) : nullptr;
        meter = chain;
        if (meter) SndFilterChainAddRef(meter);
    }
    ~Mp3StreamTask() override { HandleCloseSafe(source); }

    bool Begin() override {
        if (!Mp3Open(&decoder, data, bytes)) return false;
        SndFormatSetPcm16(&format, decoder.reference.channels, decoder.reference.sampleRate);
        flags |= SND_STREAMED;
        granule = Mp3FrameBytes(format.samplesPerSec, format.channels, 2);
        // A whole number of granules, so the cursor, which starts at 0 and moves by whole
        // granules, stays on a granule boundary when it wraps.
        bufferBytes = 152 * granule;
        producedSinceOpen = false;
        return true;
    }

    // Always fills all of want, with PCM from one or more passes or with silence after the end. A
    // negative decode result ends the stream even when it repeats.
    bool Fill(u8* dst, u32 want, u32* written) override {
        if (!dst) EdAssertFail("", "SndThread", 907);
        *written = want;
        u8* p = dst;
        u32 room = want;
        bool more = true;
        while (room) {
            u32 before = room;
            int r = Mp3Decode(&decoder, &p, &room);
            if (r > 0) {
                producedSinceOpen = true;
                CountDecoded(before - room, false);
                continue;
            }
            // At the end a repeating sound starts over, unless a whole pass made nothing.
            if (r == 0 && (flags & (SND_LOOP | SND_TIMED)) && producedSinceOpen) {
                CountDecoded(0, true);
                Mp3Open(&decoder, data, bytes);
                producedSinceOpen = false;
                continue;
            }
            CountDecoded(0, true);
            memset(p, 0, room);
            more = false;
            break;
        }
        return more;
    }

    // Notes decoded PCM, and the end of a pass: its PCM is then the sound's length.
    void CountDecoded(u32 pcm, bool passEnded) {
        // The game thread reads these counts in PlayTime. The length is fixed by the first pass
        // that ends, while decoded and consumed restart for the next one.
        std::lock_guard<std::mutex> g(countLock);
        count.decoded += pcm;
        count.consumed = decoder.searchPos;
        if (passEnded) {
            if (!count.pass) count.pass = count.decoded;
            count.decoded = 0;
            count.consumed = 0;
        }
    }

    // Before the first pass has ended, the PCM so far scaled by the source it came from.
    u64 TotalBytes(const StreamCount& c) override {
        if (c.pass) return c.pass;
        if (!c.consumed || !bytes) return 0;
        // 100000 bytes of PCM from 10000 of 50000 source bytes give an estimate of 500000. The
        // check above keeps the divisor from being 0.
        return c.decoded * bytes / c.consumed;
    }
};

// TotalBytes is not overridden here, so the play time of music is 0. The stream description is
// copied, and the destructor stops its token.
class MusicStreamTask : public StreamTask {
public:
    SndMusicStream stream;

    explicit MusicStreamTask(SndMusicStream* s) : stream(*s) { flags = SND_STREAMED; }
    ~MusicStreamTask() override { SndMusicLibStop(stream.token); }

    bool Begin() override {
        if (!SndMusicLibGetFormat(stream.token, &format)) return false;
        if (!format.blockAlign) return false;
        // Four seconds of sound, cut to whole blocks: 176400 bytes per second with a block of 4
        // gives 705600, and a granule of 7056.
        u64 total = (u64)format.avgBytesPerSec * 4000 / 1000;
        total -= total % format.blockAlign;
        if (total == 0 || total > 0x7FFFFFFF) return false;
        bufferBytes = (u32)total;
        granule = bufferBytes / 100;
        if (!granule) granule = format.blockAlign;
        return true;
    }

    bool Fill(u8* dst, u32 want, u32* written) override {
        if (!dst) EdAssertFail("", "SndThread", 994);
        // A short read is passed on as it is and the ring advances by that much. A read of 0 is
        // the end and is covered with silence.
        u32 n = SndMusicLibRead(stream.token, dst, want);
        if (n > 0) {
            *written = n;
            return true;
        }
        memset(dst, 0, want);
        *written = want;
        return false;
    }
};

// ---- queuing and the thread ----

void Queue(DecodeTask* task) {
    Module& m = M();
    if (!task) EdAssertFail("", "SndThread", 1320);
    OsLockEnter(&m.lock);
    m.active.LinkLast(task);
    OsLockLeave(&m.lock);
    Signal();
}

// Must run before Queue for a stream: without an owner, Wanted is false and the stream would end
// after its first step.
HDecodeTask MakeHandle(DecodeTask* task) {
    void* block = MemAlloc(sizeof(DecodeTaskHandle), MEM_FLAG_ZERO, "SndThread", 1160);
    DecodeTaskHandle* h = new (block) DecodeTaskHandle();
    h->task = task;
    task->owner.store(h, std::memory_order_release);
    return HandleCreate(h, "HDecodeTask", HandleKey("sdec"), nullptr, nullptr);
}

template <class T, class... Args>
T* NewTask(Args... args) {
    void* block = MemAlloc(sizeof(T), MEM_FLAG_ZERO, "SndThread", 1170);
    return new (block) T(args...);
}

// Tasks are built by placement new in a MemAlloc block, so they need an explicit destructor call
// and MemFree instead of delete. The virtual destructor reaches the derived class.
void DeleteTask(DecodeTask* task) {
    task->~DecodeTask();
    MemFree(task);
}

// Steps the active tasks once, using a cursor node to keep its place while the lock is released.
// Tasks queued meanwhile go to the end and are met in the same pass. Returns the shortest
// interval, or 0xFFFFFFFF if no task was kept.
u32 Pass() {
    Module& m = M();
    CursorTask cursor;
    u32 wait = 0xFFFFFFFFu;
    OsLockEnter(&m.lock);
    m.active.LinkFirst(&cursor);
    for (;;) {
        DecodeTask* task = m.active.Next(&cursor);
        if (!task) break;
        // The task stays in the active list while it steps. SndDecodeReap deletes from the
        // finished list only, so the task cannot vanish here.
        OsLockLeave(&m.lock);
        bool keep = task->Step();
        OsLockEnter(&m.lock);
        if (!keep) {
            // Once the lock is next released the game thread may delete this task, so it is not
            // touched again.
            m.finished.LinkLast(task);
            continue;
        }
        u32 interval = task->IntervalMs();
        if (interval < wait) wait = interval;
        // Moves the cursor past the task just stepped, so that Next yields the one after it.
        m.active.Link(&cursor, 1, task);
    }
    m.active.Unlink(&cursor);
    OsLockLeave(&m.lock);
    // The cursor's destructor unlinks nothing and releases nothing.
    return wait;
}

u32 ThreadProc(ExeThreadRecord*) {
    Module& m = M();
    u32 wait = 0xFFFFFFFFu;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(m.wakeMutex);
            // With no task kept there is nothing to time, so the thread sleeps until Signal.
            // Otherwise it wakes after the interval or on a signal, whichever comes first.
            if (wait == 0xFFFFFFFFu)
                m.wake.wait(g, [&] { return m.signalled; });
            else
                m.wake.wait_for(g, std::chrono::milliseconds(wait), [&] { return m.signalled; });
            m.signalled = false;
        }
        if (!m.running.load(std::memory_order_acquire)) break;
        wait = Pass();
        // After a device failure the thread exits by itself, and the tasks stay in their lists
        // until SndDecodeStopThread deletes them.
        if (!m.running.load(std::memory_order_acquire) || SndGetDevice()->HasFailed()) break;
    }
    return 0;
}

// Returns null when the task was deleted before its handle, so callers must check. The line number
// goes into the assertion report.
DecodeTask* TaskOf(HDecodeTask handle, int line) {
    HandleObject* object = HandleGetObject(handle, HandleKey("sdec"));
    if (!object) EdAssertFail("", "SndThread", line);
    return static_cast<DecodeTaskHandle*>(object)->task;
}

}  // namespace

// ---- the interface ----

u32 SndDecodeStartThread() {
    Module& m = M();
    Mp3Init();
    SndMusicLibLoad();
    // Set before the thread exists, because ThreadProc leaves its loop when it finds 0.
    m.running.store(1, std::memory_order_release);
    if (m.thread) EdAssertFail("", "SndThread", 1112);
    m.thread = ExeThreadCreate(ThreadProc, 0, u"DsDecodeThread");
    return 1;
}

void SndDecodeStopThread() {
    Module& m = M();
    if (m.thread) {
        m.running.store(0, std::memory_order_release);
        Signal();
        ExeThreadJoin(m.thread);
        m.thread = nullptr;
    }
    // The thread has been joined by now, so the lists are emptied without the lock. With running
    // at 0 the deletes call no callbacks.
    m.running.store(0, std::memory_order_release);
    while (m.active.HasNodes()) DeleteTask(m.active.First());
    while (m.finished.HasNodes()) DeleteTask(m.finished.First());
    // Comes after the deletes, because the destructor of a music task still calls into the
    // library.
    SndMusicLibUnload();
}

HDecodeTask SndDecodeStart(HFile source, const void* data, u32 bytes, u32 flags, SndFilter* meter) {
    if (!data) EdAssertFail("", "SndThread", 1177);
    DecodeTask* task;
    if (flags & SND_STREAMED)
        task = NewTask<Mp3StreamTask>(source, data, bytes, flags, meter);
    else
        task = NewTask<Mp3BufferTask>(source, data, bytes, flags, meter, SndGetPreset()->decodeChunks);
    HDecodeTask handle = MakeHandle(task);
    Queue(task);
    return handle;
}

// Sources up to 0x40000 bytes are decoded whole. So are longer repeating ones with a non-zero
// trim, because the stream task does not apply the trim.
bool SndDecodeShouldStream(const void* data, u32 bytes, u32 flags) {
    if (bytes <= 0x40000) return false;
    const u8* p = (const u8*)data;
    u32 left = bytes;
    u32 trim[2];
    if (Mp3ReadAmpHeader(&p, &left, trim) && (trim[0] || trim[1]) && (flags & (SND_LOOP | SND_TIMED))) return false;
    return true;
}

HDecodeTask SndDecodeStartMusic(SndMusicStream* stream) {
    if (!stream) EdAssertFail("", "SndThread", 957);
    DecodeTask* task = NewTask<MusicStreamTask>(stream);
    HDecodeTask handle = MakeHandle(task);
    Queue(task);
    return handle;
}

void SndDecodeFadeOut(SndDeviceSound sound, u32 durationMs, i32 baseMb) {
    if (!sound) EdAssertFail("", "SndThread", 1236);
    FadeTask* task = NewTask<FadeTask>();
    // This reference belongs to the task and is dropped in its destructor, so the sound outlives
    // the caller's own release until the fade is reaped.
    SndGetDevice()->AddRefSound(sound);
    task->sound = sound;
    task->duration = durationMs;
    task->start = ExeTimeGetMs();
    task->baseMb = baseMb;
    // No handle is made, so owner stays null and the finished fade can be reaped at once.
    Queue(task);
}

float SndDecodeGetPlayTime(HDecodeTask handle) {
    DecodeTask* task = TaskOf(handle, 1275);
    return task ? task->PlayTime() : 0.0f;
}

// Returns false while the task is not ready. True with a zero sound means failure or a task
// already gone, and the handle is then closed and nulled.
bool SndDecodePoll(HDecodeTask* handle, SndDeviceSound* sound, u32* bytes, SndFormat* format) {
    DecodeTask* task = TaskOf(*handle, 1249);
    *sound = 0;
    *bytes = 0;
    if (!task) {
        HandleClose(*handle);
        *handle = nullptr;
        return true;
    }
    if (!task->ready.load(std::memory_order_acquire)) return false;
    if (task->sound) {
        if (!format) EdAssertFail("", "SndThread", 474);
        // The caller gets its own reference and must release it. A stream's handle stays open, so
        // polling it again adds another one.
        SndGetDevice()->AddRefSound(task->sound);
        *sound = task->sound;
        *bytes = task->bufferBytes;
        *format = task->format;
    }
    // A running stream keeps its handle, since closing it would end the stream. In the other cases
    // the result has been handed over and the handle is closed.
    if (!((task->flags & SND_STREAMED) && task->sound)) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return true;
}

// Setting a callback makes a stream end at its next step and lets the finished task be reaped with
// its handle still open. If the task is already gone, the callback runs at once on the calling
// thread.
void SndDecodeOnFinished(HDecodeTask handle, SndDecodeCallback callback, uintptr_t user) {
    DecodeTask* task = TaskOf(handle, 1289);
    if (task) {
        task->user = user;
        task->callback.store(callback, std::memory_order_release);
        Signal();
        return;
    }
    if (callback) callback(user);
}

void SndDecodeReap() {
    Module& m = M();
    u32 now = ExeTimeGetMs();
    // Limits reaping to one pass per 166 ms. The unsigned difference stays right when the clock
    // wraps.
    if (now - m.lastReap < 166) return;
    m.lastReap = now;
    List<DecodeTask> done;
    done.SetLinkOffset(m.finished.linkOffset);
    OsLockEnter(&m.lock);
    while (m.finished.HasNodes()) {
        DecodeTask* task = m.finished.First();
        if (!task->owner.load(std::memory_order_acquire) || task->callback.load(std::memory_order_acquire)) {
            done.LinkLast(task);
            continue;
        }
        // A task whose handle is still held, with no callback, goes to the back and ends this
        // pass. With A held and B free, the list becomes B, A, and the next pass takes B.
        m.finished.LinkLast(task);
        break;
    }
    // The deletes run after the lock is released, because a finish callback may start another task
    // and so take the lock itself.
    OsLockLeave(&m.lock);
    while (done.HasNodes()) DeleteTask(done.First());
}

// Reads an 11-byte header, "AMP" and two little-endian 32-bit trims, and moves data and bytes past
// it. Bytes 2C 01 00 00 give 300. Without a header the trims are 0 and the caller's pointer and
// size stay unchanged.
bool Mp3ReadAmpHeader(const u8** data, u32* bytes, u32 trim[2]) {
    if (!data) EdAssertFail("", "SndThread", 361);
    if (!bytes) EdAssertFail("", "SndThread", 362);
    if (!trim) EdAssertFail("", "SndThread", 363);
    const u8* p = *data;
    if (*bytes > 10 && p[0] == 'A' && p[1] == 'M' && p[2] == 'P') {
        trim[0] = (u32)p[3] | (u32)p[4] << 8 | (u32)p[5] << 16 | (u32)p[6] << 24;
        trim[1] = (u32)p[7] | (u32)p[8] << 8 | (u32)p[9] << 16 | (u32)p[10] << 24;
        *data += 11;
        *bytes -= 11;
        return true;
    }
    trim[0] = trim[1] = 0;
    return false;
}

// Counts whole-sound decodes not yet finished; streams and fades are not included.
u32 SndDecodesInFlight() { return M().buffersInFlight.load(std::memory_order_acquire); }
