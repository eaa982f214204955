// The DirectSound stand-in: buffers in memory, play cursors driven by a clock, a mix of the
// playing buffers, a call log and failure injection.
#include "Host/DSound/HostDSound.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace HostDs {

// Compares all 16 bytes in stored order, so both sides must use the layout that Parse produces.
bool Guid::operator==(const Guid& o) const { return memcmp(b, o.b, 16) == 0; }

// The value of one hex digit in either case; -1 tells Parse that the text is malformed.
static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The opening brace is optional and whatever follows the last digit is not looked at. A digit or
// dash that is not where it belongs gives the all-zero Guid, so a caller sees no separate error.
Guid Guid::Parse(const char* text) {
    Guid g{};
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: the first three groups little-endian.
    static const int groups[5] = {8, 4, 4, 4, 12};
    uint8_t raw[16];
    int at = 0;
    const char* p = text;
    if (*p == '{') p++;
    for (int gi = 0; gi < 5; gi++) {
        for (int i = 0; i < groups[gi]; i += 2) {
            int hi = Hex(p[0]), lo = Hex(p[1]);
            if (hi < 0 || lo < 0) return Guid{};
            raw[at++] = (uint8_t)(hi << 4 | lo);
            p += 2;
        }
        if (gi < 4) {
            if (*p != '-') return Guid{};
            p++;
        }
    }
    // raw holds the bytes in text order; the first three groups are numbers stored low byte first,
    // so their bytes are swapped here. The text 6825A449 gives b[0..3] = 49 A4 25 68. The last two
    // groups are plain bytes and are copied as they stand.
    g.b[0] = raw[3], g.b[1] = raw[2], g.b[2] = raw[1], g.b[3] = raw[0];
    g.b[4] = raw[5], g.b[5] = raw[4], g.b[6] = raw[7], g.b[7] = raw[6];
    memcpy(g.b + 8, raw + 8, 8);
    return g;
}

// The inverse of Parse, in upper case and with braces: 38 characters and the terminating zero fit
// the 40 bytes. The text also serves as the key of State::properties, so the two places must agree
// on one spelling.
std::string Guid::Text() const {
    char s[40];
    snprintf(s, sizeof s, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2], b[1],
             b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return s;
}

// These are filled by calls of Parse while static objects are initialised, so the initialiser of a
// static object in another source file must not count on them.
const Guid IID_DirectSoundBuffer8 = Guid::Parse("{6825A449-7524-4D82-920F-50E36AB3AB1E}");
const Guid IID_DirectSound3DBuffer = Guid::Parse("{279AFA86-4981-11CE-A521-0020AF0BE560}");
const Guid IID_DirectSound3DListener = Guid::Parse("{279AFA84-4981-11CE-A521-0020AF0BE560}");
const Guid IID_KsPropertySet = Guid::Parse("{31EFAC30-515C-11D0-A9AA-00AA0061BE93}");
const Guid DSDEVID_DefaultPlayback = Guid::Parse("{DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03}");

namespace {

// MIX_LIMIT counts samples, not frames: 44100 frames * 2 channels * 120 seconds = 10584000 values.
// Pump drops the collected mix when it would grow past that.
enum : uint32_t { MIX_RATE = 44100, MIX_LIMIT = MIX_RATE * 2 * 120 };

// The default clock. It does not jump when the wall clock is set, so the play cursors follow
// elapsed time.
uint64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

class BufferImpl;

// Everything the devices, buffers and test functions share, guarded by one lock. Configuration,
// log and injections are process wide, so two devices see the same ones.
struct State {
    // Recursive because methods that already hold it call Test::Pump, which takes it again; a
    // plain mutex would deadlock there.
    std::recursive_mutex lock;
    Test::Config config;
    bool loaded = false;
    // Milliseconds. It drives both the mix in Pump and the capture cursors in
    // CaptureBufferImpl::Advance; SetClock replaces it.
    uint64_t (*clock)() = MonotonicMs;
    uint64_t mixStart = 0;     // the clock when the mix began
    uint64_t mixedFrames = 0;  // frames of the mix so far
    // Interleaved left and right samples at MIX_RATE, collected by Pump until TakeMix takes them.
    std::vector<int16_t> mix;
    // Pointers without ownership: CreateSoundBuffer and DuplicateSoundBuffer add a buffer, its
    // destructor takes it out. Primary buffers are not entered, so they are neither mixed nor
    // counted.
    std::vector<BufferImpl*> buffers;  // live secondary buffers
    std::vector<std::string> log;
    std::map<std::string, std::pair<uint32_t, uint32_t>> failures;  // result, count
    // An entry is erased when it throws, so each one fires once.
    std::map<std::string, uint32_t> throws;                         // calls to let pass
    // Keyed by the set's text and the property id, not by buffer: a value set through one buffer
    // is read back through another.
    std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> properties;
    bool loaded3d = false;
    WaveFormatExtensible lastFormat{};
    WaveFormatExtensible lastCaptureFormat{};
};

// Created on first use and never deleted, so it can be used from static initialisers and still
// exists while the process shuts down.
State& S() {
    static State* s = new State();
    return *s;
}

typedef std::lock_guard<std::recursive_mutex> Guard;

// The attribute lets the compiler check the arguments against the format string.
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The caller must hold the lock, since the push is not guarded here. A line longer than 255
// characters is cut.
void Log(const char* fmt, ...) {
    char line[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    S().log.push_back(line);
}

// An injected failure of the operation, when one is due; an injected fault throws.
bool Injected(const char* op, Result* result) {
    // Throws are looked up before failures. With a skip of 2 the first two calls count it down to
    // 0 and the third throws.
    auto t = S().throws.find(op);
    if (t != S().throws.end()) {
        if (t->second == 0) {
            // Erased before the throw, so that the next call of the operation goes through. The
            // caller's Guard releases the lock as the exception passes.
            S().throws.erase(t);
            Log("%s threw", op);
            throw std::runtime_error(std::string(op) + ": driver fault");
        }
        // A call that is let pass here can still meet an injected failure below.
        t->second--;
    }
    auto it = S().failures.find(op);
    // A used-up entry stays in the map with count 0 and injects nothing. The result is left
    // unwritten then, so callers may read it only after true.
    if (it == S().failures.end() || it->second.second == 0) return false;
    it->second.second--;
    *result = (Result)it->second.first;
    Log("%s failed 0x%08X", op, it->second.first);
    return true;
}

// Hundredths of a decibel to an amplitude factor: 0 gives 1, -2000 (-20 dB) gives 0.1 and -10000
// gives 0.00001.
float MbToLinear(int32_t mb) { return std::pow(10.0f, (float)mb / 2000.0f); }

// A format as given: the extensible fields only when the record says it has them.
WaveFormatExtensible CopyFormat(const WaveFormat* f) {
    // The longer record may be read only when the tag announces it and extraSize covers the 22
    // bytes that follow the plain format; otherwise the read would run past the caller's record.
    // In the plain case the extra fields stay zero.
    WaveFormatExtensible x{};
    x.format = *f;
    if (f->formatTag == WAVE_FORMAT_EXTENSIBLE && f->extraSize >= 22) x = *reinterpret_cast<const WaveFormatExtensible*>(f);
    return x;
}

// Anything but DS_OK counts as a failure, not just the codes with the error bit set.
bool Failed(Result r) { return r != (Result)DS_OK; }

// A lock of `bytes` from `offset` of a ring: the part up to the ring's end and the part from
// its start (which the caller must take when there is one); one lock at a time.
Result LockRing(uint8_t* ring, uint32_t size, bool* locked, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1,
                void** p2, uint32_t* b2) {
    // offset < size is settled here, so size - offset below cannot wrap around. An empty ring is
    // refused by the same test, whatever the offset.
    if (*locked || offset >= size || bytes > size || bytes == 0) return (Result)DSERR_INVALIDPARAM;
    uint32_t first = std::min(bytes, size - offset);
    // A wrapped lock without p2 is refused before the flag is set, so the refusal leaves the ring
    // unlocked. In a ring of 1000 bytes, 300 bytes from 900 give first = 100: p1 gets 100 bytes at
    // 900, p2 gets 200 bytes at 0.
    if (!p2 && bytes > first) return (Result)DSERR_INVALIDPARAM;
    *locked = true;
    *p1 = ring + offset;
    *b1 = first;
    // A lock that does not wrap reports a null second part with 0 bytes.
    if (p2) *p2 = bytes > first ? ring : nullptr;
    if (b2) *b2 = bytes - first;
    return DS_OK;
}

// A property is supported when its set is configured and the pair of set and id is not listed as
// an exception.
bool Supported(const Guid& set, uint32_t id) {
    const auto& sets = S().config.propertySets;
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) return false;
    for (const auto& p : S().config.unsupportedProperties)
        if (p.first == set && p.second == id) return false;
    return true;
}

// The 3D listener of a primary buffer. It stores no settings: calls are written to the log and
// have no effect on the mix. It holds no reference to the buffer it was asked from, so either may
// be released first.
class ListenerImpl : public Listener {
public:
    uint32_t refs = 1;
    uint32_t Release() override {
        Guard g(S().lock);
        // The count is kept in a local because the object may be gone by the return. The Guard
        // survives the delete since it locks the shared State, not a member.
        uint32_t left = --refs;
        if (!left) delete this;
        return left;
    }
    Result SetPosition(float x, float y, float z, uint32_t apply) override {
        Guard g(S().lock);
        Log("Listener.SetPosition %.1f %.1f %.1f deferred=%u", x, y, z, apply);
        return DS_OK;
    }
    Result SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override {
        Guard g(S().lock);
        Log("Listener.SetOrientation %.2f %.2f %.2f top %.2f %.2f %.2f deferred=%u", fx, fy, fz, tx, ty, tz, apply);
        return DS_OK;
    }
    Result SetDistanceFactor(float factor, uint32_t apply) override {
        Guard g(S().lock);
        Log("Listener.SetDistanceFactor %.4f deferred=%u", factor, apply);
        return DS_OK;
    }
    Result SetRolloffFactor(float factor, uint32_t apply) override {
        Guard g(S().lock);
        Log("Listener.SetRolloffFactor %.2f deferred=%u", factor, apply);
        return DS_OK;
    }
    Result CommitDeferredSettings() override {
        Guard g(S().lock);
        Log("Listener.CommitDeferredSettings");
        return DS_OK;
    }
    Result SetAllParameters(const ListenerParams* p, uint32_t apply) override {
        Guard g(S().lock);
        Log("Listener.SetAllParameters pos %.1f %.1f %.1f vel %.1f %.1f %.1f front %.1f %.1f %.1f top %.1f %.1f %.1f "
            "distance %.4f rolloff %.2f doppler %.2f deferred=%u",
            p->position.x, p->position.y, p->position.z, p->velocity.x, p->velocity.y, p->velocity.z, p->front.x,
            p->front.y, p->front.z, p->top.x, p->top.y, p->top.z, p->distanceFactor, p->rolloffFactor,
            p->dopplerFactor, apply);
        return DS_OK;
    }
};

// One sound buffer, primary or secondary. The secondary ones are advanced by Pump through MixInto;
// methods that read or change the playing state call Pump first, so that the time up to now is
// mixed with the old settings. The primary buffer is not in the live list, so its cursor does not
// move.
class BufferImpl : public Buffer {
public:
    uint32_t refs = 1;
    uint32_t flags = 0;
    WaveFormat format{};
    // Shared between a buffer and its duplicates: samples written through one are heard in all,
    // and the memory goes with the last of them.
    std::shared_ptr<std::vector<uint8_t>> data;
    bool primary = false;
    bool playing = false;
    bool looping = false;
    // Kept with a fraction, because a buffer whose rate differs from MIX_RATE moves by a
    // fractional step per mixed frame.
    double position = 0;  // frames
    // Hundredths of a decibel, 0 (full) down to -10000.
    int32_t volume = 0;
    // -10000 to 10000: a positive value weakens the left side, a negative one the right.
    int32_t pan = 0;
    // 0 means the rate of the format.
    uint32_t frequency = 0;
    // Belongs to this buffer alone, even when the samples are shared with a duplicate.
    bool locked = false;

    // The lock must be held, as the live list changes. For a primary buffer, or one refused during
    // creation, the search finds nothing and the list stays as it is.
    ~BufferImpl() override {
        auto& v = S().buffers;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }

    // Whole frames: a rest shorter than blockAlign is not counted, so 1001 bytes with a blockAlign
    // of 4 make 250 frames.
    uint32_t Frames() const { return format.blockAlign ? (uint32_t)(data->size() / format.blockAlign) : 0; }

    uint32_t AddRef() override {
        Guard g(S().lock);
        return ++refs;
    }
    uint32_t Release() override {
        Guard g(S().lock);
        // Mixes up to now while the buffer is still in the live list; otherwise the last stretch
        // it played would be lacking from the mix.
        Test::Pump();
        uint32_t left = --refs;
        if (!left) {
            Log("Release %s", primary ? "primary" : "buffer");
            delete this;
        }
        return left;
    }
    // What is offered depends on the creation flags. The buffer interfaces are this same object
    // with one more reference, so each success needs its own Release.
    Result QueryInterface(const Guid& iid, void** out) override {
        Guard g(S().lock);
        *out = nullptr;
        if (iid == IID_DirectSoundBuffer8 && !primary) {
            refs++;
            *out = this;
            return DS_OK;
        }
        if (iid == IID_DirectSound3DBuffer && !primary && (flags & DSBCAPS_CTRL3D)) {
            refs++;
            *out = this;
            return DS_OK;
        }
        // The listener is a new object for each query, with a count of its own; the buffer's count
        // does not change.
        if (iid == IID_DirectSound3DListener && primary && (flags & DSBCAPS_CTRL3D)) {
            *out = static_cast<Listener*>(new ListenerImpl());
            return DS_OK;
        }
        // Needs a buffer that sits in hardware. A deferred buffer gets that flag in Place, so the
        // same query can fail before Play or AcquireResources and succeed after it.
        if (iid == IID_KsPropertySet && !primary && (flags & DSBCAPS_LOCHARDWARE) &&
            !S().config.propertySets.empty()) {
            refs++;
            *out = this;
            return DS_OK;
        }
        return (Result)E_NOINTERFACE;
    }
    // The flags include the location chosen by Place, so the caller can learn whether a deferred
    // buffer went to hardware or software.
    Result GetCaps(Caps* caps) override {
        Guard g(S().lock);
        caps->flags = flags;
        caps->bufferBytes = (uint32_t)data->size();
        return DS_OK;
    }
    Result GetFormat(WaveFormat* f) override {
        Guard g(S().lock);
        *f = format;
        return DS_OK;
    }
    Result GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        Guard g(S().lock);
        Result r;
        if (Injected("GetCurrentPosition", &r)) return r;
        Test::Pump();
        // The fraction is cut before the multiplication, so the offset falls on a frame: position
        // 10.75 with a blockAlign of 4 gives byte 40.
        uint32_t p = (uint32_t)position * format.blockAlign;
        if (play) *play = p;
        // The write cursor runs 64 frames ahead and wraps: at byte 3900 of 4000 with a blockAlign
        // of 4 it is (3900 + 256) % 4000 = 156.
        if (write) *write = data->empty() ? 0 : (p + 64 * format.blockAlign) % (uint32_t)data->size();
        return DS_OK;
    }
    Result GetStatus(uint32_t* status) override {
        Guard g(S().lock);
        Result r;
        if (Injected("GetStatus", &r)) return r;
        // Without this a one-shot buffer whose end has passed would still be reported as playing.
        // Looping is reported just while the buffer plays.
        Test::Pump();
        *status = (playing ? (uint32_t)DSBSTATUS_PLAYING : 0u) | (playing && looping ? (uint32_t)DSBSTATUS_LOOPING : 0u);
        return DS_OK;
    }
    Result Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
                uint32_t) override {
        Guard g(S().lock);
        Result r;
        if (Injected("Lock", &r)) return r;
        // The pointers lead straight into the sample memory, so what the caller writes reaches the
        // next mix without waiting for Unlock.
        if (Failed(LockRing(data->data(), (uint32_t)data->size(), &locked, offset, bytes, p1, b1, p2, b2))) {
            Log("Lock %u %u refused", offset, bytes);
            return (Result)DSERR_INVALIDPARAM;
        }
        Log("Lock %u %u", offset, bytes);
        return DS_OK;
    }
    Result Unlock(void*, uint32_t b1, void*, uint32_t b2) override {
        Guard g(S().lock);
        Result r;
        // An injected failure returns before the flag is cleared: the buffer stays locked and
        // another Lock is refused until an Unlock succeeds.
        if (Injected("Unlock", &r)) return r;
        if (!locked) return (Result)DSERR_INVALIDPARAM;
        locked = false;
        Log("Unlock %u %u", b1, b2);
        return DS_OK;
    }
    Result Play(uint32_t, uint32_t, uint32_t playFlags) override {
        Guard g(S().lock);
        Result r;
        if (Injected("Play", &r)) return r;
        // The time before the call is mixed while the buffer is still silent. With the last Pump
        // at 0 ms and Play at 500 ms, those 22050 frames pass without this buffer and it begins
        // after them.
        Test::Pump();
        Place(playFlags);
        // The position is left alone, so a stopped buffer goes on from where it was;
        // SetCurrentPosition rewinds it.
        playing = true;
        looping = (playFlags & DSBPLAY_LOOPING) != 0;
        Log("Play %s looping=%u", primary ? "primary" : "buffer", looping ? 1u : 0u);
        return DS_OK;
    }
    Result Stop() override {
        Guard g(S().lock);
        // Must come before playing is cleared, or the sound since the last Pump would be lost.
        Test::Pump();
        playing = false;
        Log("Stop");
        return DS_OK;
    }
    Result Restore() override {
        Guard g(S().lock);
        Log("Restore");
        return DS_OK;
    }
    // The format is stored for GetFormat and logged. The mix keeps to MIX_RATE, stereo and 16 bits
    // whatever is set here.
    Result SetFormat(const WaveFormat* f) override {
        Guard g(S().lock);
        if (!primary) return (Result)DSERR_INVALIDPARAM;
        format = *f;
        Log("SetFormat %u %u %u", f->channels, f->samplesPerSec, f->bitsPerSample);
        return DS_OK;
    }
    Result SetVolume(int32_t mb) override {
        Guard g(S().lock);
        // Time already passed is mixed at the old volume, even when the new value is then refused.
        Test::Pump();
        if (!(flags & DSBCAPS_CTRLVOLUME) || mb > 0 || mb < -10000) return (Result)DSERR_INVALIDPARAM;
        volume = mb;
        Log("SetVolume %d", mb);
        return DS_OK;
    }
    Result SetPan(int32_t p) override {
        Guard g(S().lock);
        Test::Pump();
        if (!(flags & DSBCAPS_CTRLPAN) || p < -10000 || p > 10000) return (Result)DSERR_CONTROLUNAVAIL;
        pan = p;
        Log("SetPan %d", p);
        return DS_OK;
    }
    // A value of 0 returns the buffer to the rate of its format, as MixInto reads it.
    Result SetFrequency(uint32_t hz) override {
        Guard g(S().lock);
        Test::Pump();
        if (!(flags & DSBCAPS_CTRLFREQUENCY)) return (Result)DSERR_CONTROLUNAVAIL;
        frequency = hz;
        Log("SetFrequency %u", hz);
        return DS_OK;
    }
    // The 3D settings of a buffer, here and in the methods like it, go to the log; MixInto takes
    // no notice of distance or position.
    Result SetMinDistance(float d, uint32_t apply) override {
        Guard g(S().lock);
        Log("SetMinDistance %.1f deferred=%u", d, apply);
        return DS_OK;
    }
    Result SetMaxDistance(float d, uint32_t apply) override {
        Guard g(S().lock);
        Log("SetMaxDistance %.1f deferred=%u", d, apply);
        return DS_OK;
    }
    Result SetPosition(float x, float y, float z, uint32_t apply) override {
        Guard g(S().lock);
        Log("SetPosition %.1f %.1f %.1f deferred=%u", x, y, z, apply);
        return DS_OK;
    }
    // A property is offered for both reading and writing or for neither.
    Result QuerySupport(const Guid& set, uint32_t id, uint32_t* support) override {
        Guard g(S().lock);
        bool known = Supported(set, id);
        *support = known ? (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET) : 0;
        return known ? (Result)DS_OK : (Result)E_NOINTERFACE;
    }
    Result Set(const Guid& set, uint32_t id, const void*, uint32_t, const void* d, uint32_t bytes) override {
        Guard g(S().lock);
        Result r;
        // Two names can be injected: "PropertySet" hits a write of any property, "PropertySet 5"
        // the writes of property 5. The general one is tried first.
        if (Injected("PropertySet", &r)) return r;
        if (Injected(("PropertySet " + std::to_string(id)).c_str(), &r)) return r;
        if (!Supported(set, id)) return (Result)E_NOINTERFACE;
        // Replaces the former value along with its length. The instance data is ignored.
        S().properties[{set.Text(), id}] = std::vector<uint8_t>((const uint8_t*)d, (const uint8_t*)d + bytes);
        Log("PropertySet %s %u %u bytes", set.Text().c_str(), id, bytes);
        return DS_OK;
    }

    Result Get(const Guid& set, uint32_t id, const void*, uint32_t, void* d, uint32_t bytes,
               uint32_t* returned) override {
        Guard g(S().lock);
        Result r;
        if (Injected(("PropertyGet " + std::to_string(id)).c_str(), &r)) return r;
        if (!Supported(set, id)) return (Result)E_NOINTERFACE;
        // The output is cleared first, so a stored value shorter than the request leaves zeros
        // behind it: 4 stored bytes asked for as 8 give 4 bytes, 4 zeros and returned = 4. A
        // supported property that was never set succeeds with 0 bytes returned.
        memset(d, 0, bytes);
        auto it = S().properties.find({set.Text(), id});
        uint32_t n = 0;
        if (it != S().properties.end()) {
            n = std::min(bytes, (uint32_t)it->second.size());
            memcpy(d, it->second.data(), n);
        }
        if (returned) *returned = n;
        Log("PropertyGet %s %u %u bytes", set.Text().c_str(), id, bytes);
        return DS_OK;
    }
    Result SetCurrentPosition(uint32_t bytes) override {
        Guard g(S().lock);
        Test::Pump();
        if (!format.blockAlign || bytes >= data->size()) return (Result)DSERR_INVALIDPARAM;
        // Integer division moves the cursor back to the start of its frame: byte 10 with a
        // blockAlign of 4 becomes frame 2.
        position = bytes / format.blockAlign;
        Log("SetCurrentPosition %u", bytes);
        return DS_OK;
    }
    // A deferred buffer takes a hardware voice when one is asked for and free.
    void Place(uint32_t playFlags) {
        // Placement happens once: after it one of the two location flags is set, so later calls
        // return here and the buffer keeps its voice until it is released.
        if (!(flags & DSBCAPS_LOCDEFER) || (flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE))) return;
        bool is3d = (flags & DSBCAPS_CTRL3D) != 0;
        if ((playFlags & DSBPLAY_LOCHARDWARE) &&
            HardwareUsed(is3d) < (is3d ? S().config.hardware3d : S().config.hardware2d))
            flags |= DSBCAPS_LOCHARDWARE;
        else
            flags |= DSBCAPS_LOCSOFTWARE;
    }
    // Counts voices by existing buffers, playing or not. 2D and 3D voices are separate pools, so
    // the CTRL3D flag must match. The caller holds the lock.
    static uint32_t HardwareUsed(bool is3d) {
        uint32_t n = 0;
        for (BufferImpl* b : S().buffers)
            if ((b->flags & DSBCAPS_LOCHARDWARE) && ((b->flags & DSBCAPS_CTRL3D) != 0) == is3d) n++;
        return n;
    }
    // Settles the place of a deferred buffer without starting it; a later Play then finds it
    // placed.
    Result AcquireResources(uint32_t playFlags) override {
        Guard g(S().lock);
        Place(playFlags);
        Log("AcquireResources %u", playFlags);
        return DS_OK;
    }
    Result SetAllParameters(const Buffer3DParams* p, uint32_t apply) override {
        Guard g(S().lock);
        if (!(flags & DSBCAPS_CTRL3D)) return (Result)DSERR_CONTROLUNAVAIL;
        Log("Set3DAll pos %.1f %.1f %.1f vel %.1f %.1f %.1f cone %u %u %d dist %.1f %.1f mode %u deferred=%u",
            p->position.x, p->position.y, p->position.z, p->velocity.x, p->velocity.y, p->velocity.z,
            p->insideConeAngle, p->outsideConeAngle, p->coneOutsideVolume, p->minDistance, p->maxDistance, p->mode,
            apply);
        return DS_OK;
    }
    Result SetMode(uint32_t m, uint32_t apply) override {
        Guard g(S().lock);
        if (!(flags & DSBCAPS_CTRL3D)) return (Result)DSERR_CONTROLUNAVAIL;
        Log("Set3DMode %u deferred=%u", m, apply);
        return DS_OK;
    }

    // Mixes n frames of this buffer into acc (stereo pairs) and moves the cursor.
    void MixInto(int32_t* acc, uint64_t n) {
        uint32_t frames = Frames();
        // A buffer with another sample size adds nothing and its cursor stands still, so it counts
        // as playing until Stop.
        if (!playing || !frames || format.bitsPerSample != 16) return;
        uint32_t rate = frequency ? frequency : format.samplesPerSec;
        // Source frames per mixed frame: a 22050 Hz buffer has a step of 0.5, so each of its
        // frames is used twice. There is no interpolation.
        double step = (double)rate / (double)MIX_RATE;
        float gain = MbToLinear(volume);
        // Pan weakens the far side and never raises the near one: pan 2000 gives left 0.1 and
        // right 1, both times the volume.
        float left = gain * (pan > 0 ? MbToLinear(-pan) : 1.0f);
        float right = gain * (pan < 0 ? MbToLinear(pan) : 1.0f);
        const int16_t* s = (const int16_t*)data->data();
        uint32_t channels = format.channels ? format.channels : 1;
        for (uint64_t i = 0; i < n; i++) {
            uint32_t f = (uint32_t)position;
            // Keeps the read inside the data. The position can reach frames when the cursor was
            // set into a partial last frame, or when one step is longer than a very short loop.
            if (f >= frames) f = frames - 1;
            int32_t l = s[f * channels];
            // A mono sample goes to both sides; channels beyond the second are skipped.
            int32_t r = channels > 1 ? s[f * channels + 1] : l;
            // Added, not stored: acc holds the sum of the buffers so far, and Pump limits it at
            // the end.
            acc[2 * i] += (int32_t)std::lround(l * left);
            acc[2 * i + 1] += (int32_t)std::lround(r * right);
            position += step;
            if (position >= frames) {
                if (looping) {
                    // Subtracting instead of setting 0 keeps the fraction, so a loop does not
                    // drift: with 100 frames, 100.5 goes on at 0.5.
                    position -= frames;
                } else {
                    // A one-shot buffer ends in the middle of the block; the rest of acc is left
                    // to the other buffers. The cursor is rewound, so the next Play starts from
                    // the beginning.
                    playing = false;
                    position = 0;
                    return;
                }
            }
        }
    }
};

// Creates buffers and answers questions about the configured hardware. It keeps no list of its
// buffers, and they do not refer back to it, so they outlive its release.
class DeviceImpl : public Device {
public:
    uint32_t refs = 1;
    bool olderInterface = false;  // made by DirectSoundCreate
    uint32_t Release() override {
        Guard g(S().lock);
        uint32_t left = --refs;
        if (!left) {
            Log("Release device");
            delete this;
        }
        return left;
    }
    Result GetCaps(uint32_t* flags) override {
        *flags = 0;
        return DS_OK;
    }
    Result GetDeviceCaps(DeviceCaps* caps) override {
        Guard g(S().lock);
        Result r;
        if (Injected("GetDeviceCaps", &r)) return r;
        const Test::Config& c = S().config;
        *caps = DeviceCaps{};
        caps->flags = c.emulated ? (uint32_t)DSCAPS_EMULDRIVER : 0u;
        caps->minSecondarySampleRate = c.minRate;
        caps->maxSecondarySampleRate = c.maxRate;
        // Duplicates take over the hardware flag without a check of the limit, so more voices can
        // be used than configured. The min makes the result 0 then instead of wrapping: with 2
        // configured and 3 used it is 2 - 2.
        caps->freeHwMixingStreamingBuffers = c.hardware2d - std::min(c.hardware2d, HardwareCount(false));
        caps->maxHw3DAllBuffers = c.hardware3d;
        caps->freeHw3DStreamingBuffers = c.hardware3d - std::min(c.hardware3d, HardwareCount(true));
        return DS_OK;
    }
    Result GetSpeakerConfig(uint32_t* config) override {
        Guard g(S().lock);
        *config = S().config.speakerConfig;
        return DS_OK;
    }
    Result SetSpeakerConfig(uint32_t config) override {
        Guard g(S().lock);
        Log("SetSpeakerConfig %u", config);
        // Written to the shared configuration, so other devices report it too, until Reset
        // replaces the configuration.
        S().config.speakerConfig = config;
        return DS_OK;
    }
    Result SetCooperativeLevel(void*, uint32_t level) override {
        Guard g(S().lock);
        Log("SetCooperativeLevel %u", level);
        if (level == DSSCL_PRIORITY && !S().config.priorityLevel) return (Result)DSERR_UNSUPPORTED;
        return DS_OK;
    }

    Result CreateSoundBuffer(const BufferDesc* desc, Buffer** out) override {
        Guard g(S().lock);
        *out = nullptr;
        Result r;
        if (Injected("CreateSoundBuffer", &r)) return r;
        State& s = S();
        // Two record sizes are known, 36 and 20 bytes. A device from DirectSoundCreate, or a
        // configuration with refuseDesc36, takes just the shorter one.
        if (!desc || (desc->size != 36 && desc->size != 20) ||
            (desc->size == 36 && (s.config.refuseDesc36 || olderInterface))) {
            Log("CreateSoundBuffer refused size=%u", desc ? desc->size : 0);
            return (Result)DSERR_INVALIDPARAM;
        }
        // Made before the remaining checks, so each refusal below must delete it. It joins the
        // live list only on success.
        auto* b = new BufferImpl();
        b->flags = desc->flags;
        if (desc->flags & DSBCAPS_PRIMARYBUFFER) {
            if ((desc->flags & DSBCAPS_CTRL3D) && !s.config.primary3d) {
                delete b;
                Log("CreateSoundBuffer primary refused 3d");
                return (Result)DSERR_CONTROLUNAVAIL;
            }
            b->primary = true;
            b->data = std::make_shared<std::vector<uint8_t>>(4096);
            // 16-bit stereo at 44100 Hz: 4 bytes per frame, hence 176400 bytes per second.
            // SetFormat can replace it.
            b->format = {1, 2, 44100, 176400, 4, 16, 0};
            Log("CreateSoundBuffer primary flags=0x%X size=%u", desc->flags, desc->size);
            *out = b;
            return DS_OK;
        }
        if (!desc->format || !desc->bufferBytes || !desc->format->blockAlign) {
            delete b;
            return (Result)DSERR_INVALIDPARAM;
        }
        if (desc->flags & DSBCAPS_LOCHARDWARE) {
            bool is3d = (desc->flags & DSBCAPS_CTRL3D) != 0;
            // The new buffer is not in the live list yet, so this counts the others: with a limit
            // of 2 and 2 in use the third is refused. A buffer with just the deferred flag is not
            // checked here but in Place.
            if (HardwareCount(is3d) >= (is3d ? s.config.hardware3d : s.config.hardware2d)) {
                delete b;
                Log("CreateSoundBuffer hardware refused");
                return (Result)DSERR_ALLOCATED;
            }
        }
        b->format = *desc->format;
        // The buffer keeps the plain part of the format; the full record is kept for LastFormat.
        s.lastFormat = CopyFormat(desc->format);
        b->data = std::make_shared<std::vector<uint8_t>>(desc->bufferBytes);
        s.buffers.push_back(b);
        // The algorithm is read only when the record has 36 bytes, because the shorter one ends
        // before it. The temporary string lives until the call of Log is complete.
        Log("CreateSoundBuffer flags=0x%X bytes=%u size=%u%s%s", desc->flags, desc->bufferBytes, desc->size,
            desc->size == 36 && !(desc->algorithm == Guid{}) ? " algorithm=" : "",
            desc->size == 36 && !(desc->algorithm == Guid{}) ? desc->algorithm.Text().c_str() : "");
        *out = b;
        return DS_OK;
    }

    // The duplicate starts stopped at frame 0 with its own count, cursor, volume, pan and
    // frequency, and shares the samples. The source must come from this implementation, since the
    // cast is not checked.
    Result DuplicateSoundBuffer(Buffer* source, Buffer** out) override {
        Guard g(S().lock);
        *out = nullptr;
        Result r;
        if (Injected("DuplicateSoundBuffer", &r)) return r;
        auto* src = static_cast<BufferImpl*>(source);
        auto* b = new BufferImpl();
        b->flags = src->flags;
        b->format = src->format;
        b->data = src->data;
        b->volume = src->volume;
        b->pan = src->pan;
        b->frequency = src->frequency;
        S().buffers.push_back(b);
        Log("DuplicateSoundBuffer");
        *out = b;
        return DS_OK;
    }

    static uint32_t HardwareCount(bool is3d) { return BufferImpl::HardwareUsed(is3d); }
};

// A capture ring filled from the clock. No thread records: Advance catches up whenever a method
// needs the present state. There is no reference count, so the first Release deletes it.
class CaptureBufferImpl : public CaptureBuffer {
public:
    WaveFormatExtensible format{};
    std::vector<uint8_t> data;
    bool capturing = false;
    bool looping = false;
    uint64_t startMs = 0;
    // Runs on without wrapping; the place in the ring is the remainder by Frames().
    uint64_t captured = 0;  // frames since the start
    bool locked = false;

    uint64_t Frames() const { return format.format.blockAlign ? data.size() / format.format.blockAlign : 0; }

    // Brings the capture cursor up to the clock, filling the ring with the signal.
    void Advance() {
        if (!capturing || !Frames()) return;
        uint64_t now = S().clock();
        // Computed from the start and not from the last call, so roundings do not add up: 500 ms
        // at 8000 Hz is frame 4000 however often Advance ran. A clock behind startMs gives 0.
        uint64_t target = now > startMs ? (now - startMs) * format.format.samplesPerSec / 1000 : 0;
        // A one-shot capture stops at the end of the ring instead of writing over its beginning.
        if (!looping && target > Frames()) target = Frames();
        uint32_t align = format.format.blockAlign;
        while (captured < target) {
            uint64_t at = captured % Frames();
            // One piece reaches at most to the end of the ring. With 1000 frames, captured = 900
            // and target = 1300 the loop writes 100 frames at 900, then 300 at 0.
            uint64_t n = std::min(target - captured, Frames() - at);
            uint8_t* p = data.data() + at * align;
            // The signal function gets the running frame number, so it can carry a waveform on
            // across pieces and wraps. It is called with the lock held. Without one the capture is
            // silence.
            if (S().config.captureSignal) S().config.captureSignal(p, (uint32_t)(n * align), captured, &format.format);
            else memset(p, 0, n * align);
            captured += n;
        }
        if (!looping && captured >= Frames()) capturing = false;
    }
    uint32_t Release() override {
        Guard g(S().lock);
        Log("CaptureBuffer.Release");
        delete this;
        return 0;
    }
    Result GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
        Guard g(S().lock);
        Result r;
        if (Injected("CaptureGetCurrentPosition", &r)) return r;
        Advance();
        // A one-shot capture that filled the ring reports the ring's end.
        uint64_t at = looping ? captured % Frames() : std::min<uint64_t>(captured, Frames());
        uint32_t bytes = (uint32_t)(at * format.format.blockAlign);
        if (capture) *capture = bytes;
        // Both cursors are the same: whatever has been captured can be read at once.
        if (read) *read = bytes;
        return DS_OK;
    }
    Result GetStatus(uint32_t* status) override {
        Guard g(S().lock);
        // Lets a one-shot capture whose ring is full by now report that it has ended.
        Advance();
        *status = capturing ? (uint32_t)DSCBSTATUS_CAPTURING : 0u;
        return DS_OK;
    }
    Result Start(uint32_t flags) override {
        Guard g(S().lock);
        Result r;
        if (Injected("CaptureStart", &r)) return r;
        capturing = true;
        looping = (flags & DSCBSTART_LOOPING) != 0;
        // Each start begins again at frame 0 of the ring, also when a capture is running. Old data
        // stays in the ring until it is written over.
        startMs = S().clock();
        captured = 0;
        Log("Capture.Start looping=%u", looping ? 1u : 0u);
        return DS_OK;
    }
    Result Stop() override {
        Guard g(S().lock);
        // Fetches the frames up to this moment; once capturing is false, Advance does nothing.
        Advance();
        capturing = false;
        Log("Capture.Stop");
        return DS_OK;
    }
    Result Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
                uint32_t) override {
        Guard g(S().lock);
        Result r;
        if (Injected("CaptureLock", &r)) return r;
        // Fills the ring up to now before the caller looks at it.
        Advance();
        return LockRing(data.data(), (uint32_t)data.size(), &locked, offset, bytes, p1, b1, p2, b2);
    }
    Result Unlock(void*, uint32_t, void*, uint32_t) override {
        Guard g(S().lock);
        if (!locked) return (Result)DSERR_INVALIDPARAM;
        locked = false;
        return DS_OK;
    }
};

class CaptureDeviceImpl : public CaptureDevice {
public:
    uint32_t Release() override {
        Guard g(S().lock);
        Log("CaptureDevice.Release");
        delete this;
        return 0;
    }
    Result CreateCaptureBuffer(const CaptureBufferDesc* desc, CaptureBuffer** out) override {
        Guard g(S().lock);
        *out = nullptr;
        Result r;
        if (Injected("CreateCaptureBuffer", &r)) return r;
        // One record size is accepted, 28 bytes. A blockAlign of 0 is refused because frames could
        // not be counted with it.
        if (!desc || desc->size != 28 || !desc->format || !desc->format->blockAlign || !desc->bufferBytes)
            return (Result)DSERR_INVALIDPARAM;
        auto* b = new CaptureBufferImpl();
        b->format = CopyFormat(desc->format);
        b->data.assign(desc->bufferBytes, 0);
        S().lastCaptureFormat = b->format;
        Log("CreateCaptureBuffer bytes=%u tag=0x%X", desc->bufferBytes, desc->format->formatTag);
        *out = b;
        return DS_OK;
    }
};

// An entry point is there when the library is loaded and the name is not configured as missing.
// The caller holds the lock.
bool Exported(const char* name) {
    const auto& missing = S().config.missingEntries;
    return S().loaded && std::find(missing.begin(), missing.end(), name) == missing.end();
}

}  // namespace

// A flag, not a count: one Free undoes any number of loads. The attempt is logged even when the
// library is configured as absent.
bool Load() {
    Guard g(S().lock);
    Log("Load dsound.dll%s", S().config.absent ? " absent" : "");
    if (S().config.absent) return false;
    S().loaded = true;
    return true;
}

// Devices and buffers made before stay usable; just the creation of new ones is refused until the
// next Load.
void Free() {
    Guard g(S().lock);
    Log("Free dsound.dll");
    S().loaded = false;
}

Result DirectSoundCreate8(const Guid*, Device** out) {
    Guard g(S().lock);
    *out = nullptr;
    Result r;
    // Injection comes before the check of loaded, so an injected result shows even without a Load.
    // The device asked for is ignored.
    if (Injected("DirectSoundCreate8", &r)) return r;
    if (!S().loaded) return (Result)DSERR_NODRIVER;
    Log("DirectSoundCreate8");
    *out = new DeviceImpl();
    return DS_OK;
}

Result DirectSoundCreate(const Guid*, Device** out) {
    Guard g(S().lock);
    *out = nullptr;
    Result r;
    if (Injected("DirectSoundCreate", &r)) return r;
    if (!S().loaded) return (Result)DSERR_NODRIVER;
    Log("DirectSoundCreate");
    auto* d = new DeviceImpl();
    // Makes CreateSoundBuffer refuse the 36-byte record on this device.
    d->olderInterface = true;
    *out = d;
    return DS_OK;
}

bool HasEntry(const char* name) {
    Guard g(S().lock);
    return Exported(name);
}

bool Load3D() {
    Guard g(S().lock);
    Log("Load dsound3d.dll");
    S().loaded3d = true;
    return true;
}

void Free3D() {
    Guard g(S().lock);
    // Unlike Free, a call without a load leaves no line in the log.
    if (!S().loaded3d) return;
    Log("Free dsound3d.dll");
    S().loaded3d = false;
}

std::string SystemDirectory() {
    Guard g(S().lock);
    return S().config.systemDirectory;
}

// The shared body of both capture entry points. The name serves as the injection key, as the entry
// looked up by Exported and as the log line, so it must be the exact entry name.
static Result CaptureCreate(const char* name, CaptureDevice** out) {
    Guard g(S().lock);
    *out = nullptr;
    Result r;
    if (Injected(name, &r)) return r;
    if (!Exported(name) || S().config.captureDrivers.empty()) return (Result)DSERR_NODRIVER;
    Log("%s", name);
    *out = new CaptureDeviceImpl();
    return DS_OK;
}

Result DirectSoundCaptureCreate8(const Guid*, CaptureDevice** out) { return CaptureCreate("DirectSoundCaptureCreate8", out); }

Result DirectSoundCaptureCreate(const Guid*, CaptureDevice** out) { return CaptureCreate("DirectSoundCaptureCreate", out); }

Result DirectSoundCaptureEnumerateA(EnumCallback callback, void* context) {
    // The list is copied under the lock and the callback runs without it, so other threads are not
    // held up meanwhile. The strings passed belong to this copy and end with the call, so a
    // callback that wants them later must copy them.
    std::vector<Test::DriverEntry> drivers;
    {
        Guard g(S().lock);
        drivers = S().config.captureDrivers;
    }
    for (const Test::DriverEntry& d : drivers)
        if (!callback(&d.guid, d.description.c_str(), d.module.c_str(), context)) break;
    return DS_OK;
}

Result DirectSoundEnumerateA(EnumCallback callback, void* context) {
    Test::Config config;
    {
        Guard g(S().lock);
        config = S().config;
    }
    for (const Test::DriverEntry& d : config.drivers)
        if (!callback(&d.guid, d.description.c_str(), d.module.c_str(), context)) break;
    return DS_OK;
}

// Only the default playback alias is resolved; for another one the output is left unwritten.
Result GetDeviceID(const Guid& alias, Guid* out) {
    Guard g(S().lock);
    if (!(alias == DSDEVID_DefaultPlayback)) return (Result)DSERR_INVALIDPARAM;
    *out = S().config.defaultDevice;
    return DS_OK;
}

bool GetDriverVersion(const char* module, uint32_t* size, uint32_t* versionMS, uint32_t* versionLS,
                      bool* englishUnicode, std::string* company) {
    Guard g(S().lock);
    for (const Test::DriverEntry& d : S().config.drivers) {
        // A driver without a version size counts as having no version information, and the search
        // goes on. The outputs are written on success only.
        if (d.module != module || !d.versionSize) continue;
        *size = d.versionSize;
        *versionMS = d.versionMS;
        *versionLS = d.versionLS;
        *englishUnicode = d.englishUnicode;
        *company = d.company;
        return true;
    }
    return false;
}

namespace Test {

// Live buffers and the clock are kept: a buffer that was not released still counts in LiveBuffers
// and goes on in the new mix. Sound not yet taken is dropped, and the mix starts anew at the
// present time.
void Reset(const Config& config) {
    Guard g(S().lock);
    State& s = S();
    s.config = config;
    s.loaded = false;
    s.loaded3d = false;
    s.lastFormat = WaveFormatExtensible{};
    s.lastCaptureFormat = WaveFormatExtensible{};
    s.log.clear();
    s.failures.clear();
    s.throws.clear();
    s.properties.clear();
    s.mix.clear();
    s.mixStart = s.clock();
    s.mixedFrames = 0;
}

void SetClock(uint64_t (*nowMs)()) {
    Guard g(S().lock);
    // The time so far is mixed by the old clock. Then the zero point is taken from the new one,
    // because readings of two clocks cannot be subtracted. A capture's startMs is such a reading
    // too, so set the clock before starting a capture.
    Pump();
    S().clock = nowMs ? nowMs : MonotonicMs;
    S().mixStart = S().clock();
    S().mixedFrames = 0;
}

// Replaces what was set for the operation before; a count of 0 cancels it.
void FailNext(const std::string& operation, uint32_t result, uint32_t count) {
    Guard g(S().lock);
    S().failures[operation] = {result, count};
}

// A skip of 0 throws at the very next call.
void ThrowAt(const std::string& operation, uint32_t skip) {
    Guard g(S().lock);
    S().throws[operation] = skip;
}

std::vector<std::string> TakeLog() {
    Guard g(S().lock);
    std::vector<std::string> out;
    out.swap(S().log);
    return out;
}

std::vector<int16_t> TakeMix() {
    Guard g(S().lock);
    // Brings the mix up to now, so the result covers the whole time since the last take, silence
    // included, within the limits in Pump.
    Pump();
    std::vector<int16_t> out;
    out.swap(S().mix);
    return out;
}

// Secondary buffers not yet released, duplicates included.
uint32_t LiveBuffers() {
    Guard g(S().lock);
    return (uint32_t)S().buffers.size();
}

uint32_t LiveHardwareBuffers() {
    Guard g(S().lock);
    uint32_t n = 0;
    for (BufferImpl* b : S().buffers)
        if (b->flags & DSBCAPS_LOCHARDWARE) n++;
    return n;
}

// Brings the mix and the play cursors up to the clock. Nothing runs in the background, so sound
// advances only through calls of this function.
void Pump() {
    Guard g(S().lock);
    State& s = S();
    uint64_t now = s.clock();
    if (now < s.mixStart) return;
    // Counted from mixStart, so the cut fraction is not lost: 1 ms gives 44 frames, 10 ms gives
    // 441 and not 440.
    uint64_t target = (now - s.mixStart) * MIX_RATE / 1000;
    if (target <= s.mixedFrames) return;
    uint64_t n = target - s.mixedFrames;
    // Set to the full target before n is cut, so the skipped time is not made up later. After a
    // pause of 60 seconds 441000 frames are mixed and the other 2205000 are dropped, for the
    // cursors as well.
    s.mixedFrames = target;
    if (n > MIX_RATE * 10) n = MIX_RATE * 10;  // a long pause mixes at most ten seconds
    // Sums are held in 32 bits, so loud buffers do not wrap: 30000 + 30000 = 60000 is limited to
    // 32767 at the end.
    std::vector<int32_t> acc(n * 2, 0);
    for (BufferImpl* b : s.buffers) b->MixInto(acc.data(), n);
    // Bounds the memory when nobody takes the mix: all that was collected is thrown away and
    // collection begins again with this block.
    if (s.mix.size() + acc.size() > MIX_LIMIT) s.mix.clear();
    for (int32_t v : acc) s.mix.push_back((int16_t)std::clamp(v, -32768, 32767));
}

// Presets what Get returns. The set need not be configured here, but Get still refuses it when it
// is not supported.
void SetProperty(const Guid& set, uint32_t id, const std::vector<uint8_t>& bytes) {
    Guard g(S().lock);
    S().properties[{set.Text(), id}] = bytes;
}

// The format of the last secondary buffer made by CreateSoundBuffer; primary buffers and
// duplicates do not change it.
WaveFormatExtensible LastFormat() {
    Guard g(S().lock);
    return S().lastFormat;
}

WaveFormatExtensible LastCaptureFormat() {
    Guard g(S().lock);
    return S().lastCaptureFormat;
}

// The value last stored by a buffer's Set or by SetProperty; empty when there is none.
std::vector<uint8_t> LastProperty(const Guid& set, uint32_t id) {
    Guard g(S().lock);
    auto it = S().properties.find({set.Text(), id});
    return it == S().properties.end() ? std::vector<uint8_t>() : it->second;
}

}  // namespace Test

}  // namespace HostDs
