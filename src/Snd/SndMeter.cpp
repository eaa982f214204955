// The level meter: a sound filter that turns decoded 16-bit samples into a smoothed loudness
// value once per millisecond of sound, kept in a ring that playback reads at its own pace.
// The decode thread writes the ring while the game thread reads it, without a lock: ring
// values and indexes are accessed atomically, and a reading may be one update old.
#include <atomic>
#include <cstring>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Snd/SndInternal.h"

namespace {

// A ring of readings; `allocated` never changes, so a reader holding an older ring stays
// inside it.
struct MeterRing {
    u32 allocated;
    std::atomic<float> values[1];
};

MeterRing* NewRing(u32 n) {
    u32 bytes = (u32)offsetof(MeterRing, values) + n * (u32)sizeof(std::atomic<float>);
    MeterRing* r = (MeterRing*)MemAlloc(bytes, MEM_FLAG_ZERO, "SndMeter", 65);
    r->allocated = n;
    return r;
}

class SndLevelMeter : public SndFilter {
public:
    // The decode thread starts and fills the meter (a stream starts it anew) while the game
    // thread reads it: the ring, its size in use and the level are published atomically.
    std::atomic<MeterRing*> ring{nullptr};
    std::atomic<u32> used{0};
    // Rings replaced by a larger one stay until the meter goes: a reader may still hold one.
    Array<MeterRing*> retired;
    std::atomic<u32> read{200};
    std::atomic<u32> write{0};
    u32 window = 0;
    u32 count = 0;
    u32 peak = 0;
    std::atomic<float> level{0.0f};
    float velocity = 0.0f;
    std::atomic<u32> hasData{0};

    ~SndLevelMeter() override {
        MemFree(ring.load());
        for (u32 i = 0; i < retired.count; i++) MemFree(retired.data[i]);
    }

    void Start(const SndFormat* f, u32 n) override {
        if (!f) EdAssertFail("format", "SndMeter", 61);
        format = *f;
        if (n == 0) n = 1;
        MeterRing* r = ring.load(std::memory_order_relaxed);
        hasData.store(0, std::memory_order_release);
        if (!r || n > r->allocated) {
            MeterRing* fresh = NewRing(n);
            if (r) retired.Add(r);
            r = fresh;
        } else {
            for (u32 i = 0; i < n; i++) r->values[i].store(0.0f, std::memory_order_relaxed);
        }
        ringSize = n;
        Rewind();
        write.store(0, std::memory_order_relaxed);
        used.store(n, std::memory_order_relaxed);
        ring.store(r, std::memory_order_release);
        window = f->samplesPerSec / 1000;
        count = 0;
        peak = 0;
        level.store(0.0f, std::memory_order_relaxed);
        velocity = 0.0f;
    }

    void Process(const void* samples, u32 bytes) override {
        MeterRing* r = ring.load(std::memory_order_relaxed);
        if (!r) return;
        const u8* p = (const u8*)samples;
        u32 w = write.load(std::memory_order_relaxed);
        float lv = level.load(std::memory_order_relaxed);
        for (u32 i = 0; i + 1 < bytes; i += 2) {
            if (count >= window) {
                float c = (float)peak * 0.00002746582f - lv - velocity;
                if (c < -0.00004f) c = -0.00004f;
                if (c > 0.00009f) c = 0.00009f;
                velocity += c;
                lv += velocity;
                if (lv < 0.0f) {
                    lv = 0.0f;
                    velocity = 0.0f;
                } else if (lv > 0.4f) {
                    lv = 0.4f;
                    velocity = 0.0f;
                }
                level.store(lv, std::memory_order_relaxed);
                r->values[w].store(lv, std::memory_order_relaxed);
                w = (w + 1) % ringSize;
                write.store(w, std::memory_order_release);
                count = 0;
                peak = 0;
            }
            i16 sample = (i16)(p[i] | p[i + 1] << 8);
            u32 magnitude = (u32)(sample < 0 ? -(i32)sample : sample);
            if (magnitude > peak) peak = magnitude;
            count++;
        }
        hasData.store(1, std::memory_order_release);
    }

    float Read() override {
        if (advance && hasData.load(std::memory_order_acquire)) {
            MeterRing* ringNow = ring.load(std::memory_order_acquire);
            u32 n = used.load(std::memory_order_relaxed);
            if (!ringNow || !n) return 0.0f;
            u32 r = read.load(std::memory_order_relaxed);
            u32 w = write.load(std::memory_order_acquire);
            if (r == w) return 0.0f;
            float value = r < n && r < ringNow->allocated ? ringNow->values[r].load(std::memory_order_relaxed) : 0.0f;
            for (u32 k = 0; k < advance && r != w; k++) r = (r + 1) % n;
            read.store(r, std::memory_order_relaxed);
            return value;
        }
        return level.load(std::memory_order_relaxed);
    }

    void Rewind() override { read.store(200, std::memory_order_relaxed); }
};

}  // namespace

SndFilter* SndFilterCreateMeter(const void* argument) {
    if (argument) {
        EdAssertFail("!argument", "SndMeter", 140);
        return nullptr;
    }
    void* block = MemAlloc(sizeof(SndLevelMeter), MEM_FLAG_ZERO, "SndMeter", 143);
    SndLevelMeter* m = new (block) SndLevelMeter();
    m->refs = 1;
    m->advance = 0;
    m->next = nullptr;
    return m;
}

static SndFilter* LastOf(SndFilter* chain) {
    while (chain->next) chain = chain->next;
    return chain;
}

void SndFilterChainStart(SndFilter* chain, const SndFormat* format, u32 n) {
    for (SndFilter* f = chain; f; f = f->next) f->Start(format, n);
}

void SndFilterChainProcess(SndFilter* chain, const void* samples, u32 bytes) {
    for (SndFilter* f = chain; f; f = f->next) f->Process(samples, bytes);
}

void SndFilterChainRewind(SndFilter* chain) {
    for (SndFilter* f = chain; f; f = f->next) f->Rewind();
}

void SndFilterChainSetAdvance(SndFilter* chain, u32 readings) {
    for (SndFilter* f = chain; f; f = f->next) f->advance = readings;
}

void SndFilterChainAddRef(SndFilter* chain) { __atomic_add_fetch(&LastOf(chain)->refs, 1, __ATOMIC_ACQ_REL); }

void SndFilterChainRelease(SndFilter* chain) {
    SndFilter* last = LastOf(chain);
    if (__atomic_sub_fetch(&last->refs, 1, __ATOMIC_ACQ_REL) != 0) return;
    last->~SndFilter();
    MemFree(last);
}
