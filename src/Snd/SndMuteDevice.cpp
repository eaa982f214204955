// The mute device: plays nothing but keeps every sound as a small record that knows its
// size, whether it loops and how far it would have played, so that scripts, streams and the
// end-of-sound checks keep working.
#include <cstring>
#include <mutex>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Snd/SndInternal.h"

namespace {

// Moves sounds along by the clock instead of by audio. CreateSound links a record holding one
// reference, PlaySound starts it at position 0, and SetListener carries each playing record
// forward by the time gone by; IsPlaying and GetPlayPosition read the outcome. LockSound and
// UnlockSound must come in pairs, because every lock hands out the same scratch buffer.
// ReleaseSound frees the record with its last reference.
struct MuteSound {
    u32 refcount;
    ListLink link;
    SndFormat format;
    u32 flags;
    u32 playing;
    u32 looping;
    u32 size;
    u32 position;
};

class MuteDevice : public SndDevice {
public:
    List<MuteSound> sounds;
    Array<u8> scratch;
    u32 lockOut = 0;
    u32 advanced = 0;
    u32 lastAdvance = 0;
    // The game thread and the decode thread both call in.
    std::recursive_mutex mutex;

    // The list finds its links through this offset, so it must be set before the first LinkLast.
    MuteDevice() { sounds.SetLinkOffset((i32)offsetof(MuteSound, link)); }

    static MuteSound* Of(SndDeviceSound s) { return (MuteSound*)s; }

    void AddRefSound(SndDeviceSound s) override {
        std::lock_guard<std::recursive_mutex> g(mutex); Of(s)->refcount++; }

    SndDeviceSound CreateSound(u32 flags, const SndFormat* format, u32 bytes, const void*) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        MuteSound* m = new (MemAlloc(sizeof(MuteSound), MEM_FLAG_ZERO, "MuteDev", 60)) MuteSound();
        m->refcount = 1;
        m->format = *format;
        m->flags = flags;
        // Timed and streamed sounds wrap as loops do, so they stay playing past their size until
        // StopLooping clears the mark.
        m->looping = (flags & (SND_LOOP | SND_TIMED | SND_STREAMED)) ? 1 : 0;
        m->size = bytes;
        sounds.LinkLast(m);
        return (SndDeviceSound)m;
    }

    void Shutdown() override { scratch.FreeStorage(); }

    // Hands back the same record with one more reference, so both holders share one position and
    // one playing state.
    SndDeviceSound DuplicateSound(SndDeviceSound s) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        Of(s)->refcount++;
        return s;
    }

    u32 GetPlayPosition(SndDeviceSound s, u32* position) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        *position = Of(s)->position;
        return 1;
    }

    u32 Init() override {
        if (scratch.capacity < 4410000) scratch.Reserve(4410000, scratch.count);
        advanced = 0;  // the time before this start does not count
        return 1;
    }

    u32 LockSound(SndDeviceSound, u32, u32 bytes, void** part1, u32* bytes1, void** part2, u32* bytes2) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        if (lockOut) EdAssertFail("", "MuteDev", 240);
        lockOut = 1;
        // Init's 4410000 bytes cover a lock of up to 4405904; a larger one may move the block, so
        // no other lock may be open then.
        if (scratch.capacity < bytes + 4096) scratch.Reserve(bytes + 4096, scratch.count);
        *part1 = scratch.data;
        *bytes1 = bytes;
        if (part2) *part2 = nullptr;
        if (bytes2) *bytes2 = 0;
        return 1;
    }

    void PlaySound(const SndPlayDesc*, const SndFormat*, SndDeviceSound s) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        Of(s)->position = 0;
        Of(s)->playing = 1;
    }

    u32 IsPlaying(SndDeviceSound s) override {
        std::lock_guard<std::recursive_mutex> g(mutex); return Of(s)->playing; }

    u32 ReleaseSound(SndDeviceSound s) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        MuteSound* m = Of(s);
        if (m->refcount == 0) EdAssertFail("", "Handle", 83);
        if (--m->refcount) return m->refcount;
        // Unlinked first, or the next SetListener would walk into freed memory.
        sounds.Unlink(m);
        m->~MuteSound();
        MemFree(m);
        return 0;
    }

    void StopLooping(SndDeviceSound s) override {
        std::lock_guard<std::recursive_mutex> g(mutex); Of(s)->looping = 0; }

    // The sound system pushes the listener at the listener interval, not every frame:
    // every playing sound moves on by the time since the last push.
    void SetListener(const float*, const float*) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        u32 now = SndGetNow();
        // The first push after Init has no earlier time to measure from and takes the frame's
        // elapsed time.
        u32 elapsed = advanced ? now - lastAdvance : SndGetElapsedMs();
        if (elapsed > 1000) elapsed = 1000;
        advanced = 1;
        lastAdvance = now;
        // Leaves only after the time is stored, so a silent stretch is not added to a later sound.
        if (!sounds.HasNodes()) return;
        for (MuteSound* m = sounds.First(); m; m = sounds.Next(m)) {
            if (!m->playing) continue;
            // 50 ms at 176400 bytes a second adds 8820; the 64-bit product cannot overflow before
            // the division.
            m->position += (u32)((u64)elapsed * m->format.avgBytesPerSec / 1000);
            if (m->position >= m->size) {
                if (m->looping && m->size) {
                    // One step can pass the end several times: position 2500 of size 1000 becomes
                    // 500.
                    m->position %= m->size;
                } else {
                    m->playing = 0;
                    // Rests on the last byte, so a finished sound still reports a position inside
                    // its data.
                    m->position = m->size ? m->size - 1 : 0;
                }
            }
        }
    }

    void UnlockSound(SndDeviceSound, void*, u32, void*, u32) override {
        std::lock_guard<std::recursive_mutex> g(mutex);
        if (!lockOut) EdAssertFail("", "MuteDev", 325);
        lockOut = 0;
    }
};

}  // namespace

SndDevice* MuteDeviceInstance() {
    static MuteDevice* s_mute = new MuteDevice();
    return s_mute;
}
