// The sound library's output device: raw 16-bit PCM blocks become library sounds created
// from memory, and every play is a library channel. One lock serialises every call into the
// library, which the game thread and the decode thread both make.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Snd/SndInternal.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrOpenAL.h"

namespace {

enum : u32 { SILENCE_BYTES = 1411200 };  // 8 s of 44.1 kHz 16-bit stereo

// The library sound shared by a device sound and its duplicates.
struct WavrSample {
    // Counts the WavrSound objects that point here, not the references held on them: one created
    // sound with two duplicates gives 3.
    u32 refs;
    WAVR::HSound sound;
};

// What a SndDeviceSound handle really points to. Its own refs counts the holders of this handle,
// while the sample's count covers the handles sharing the audio data, so the two counts fall
// separately in ReleaseSound.
struct WavrSound {
    u32 refs;
    WavrSample* sample;
    // The channel of the latest successful PlaySound, or 0 before the first one. Duplicates each
    // have their own, which lets the same data play several times with separate volume, pan and
    // position.
    WAVR::HChannel channel;
};

// Init must succeed before sounds can be made. CreateSound or DuplicateSound then yields a handle,
// PlaySound gives it a channel, and the setters act on that channel, so most of them assert if the
// handle has never been played. ReleaseSound undoes the handle, and Shutdown ends the library
// system.
class WavrDevice : public SndDevice {
public:
    std::recursive_mutex lock;
    WAVR::HSystem system = nullptr;
    int hw2d = 0;
    int hw3d = 0;
    int driverCount = 0;
    u32 eaxFound = 0;
    // The detected level capped by maxEax. DriverScan computes it, so a later SetMaxEaxLevel
    // changes nothing until the next Init.
    u32 eaxReported = 0;
    u32 maxEax = 3;
    u32 speakerCode = 0;
    // Nonzero forces stereo mixing. It is read only in Start, so it has to be set before Init, and
    // speakerCode still tells the panel's own layout.
    u32 speakerOverride = 0;
    char deviceName[48] = "Unknown Device";
    char vendorName[48] = "Unknown Vendor";
    float rolloffScale = 1.0f;
    float minBase = 0.15f;
    float maxBase = 15.0f;
    float defaultScale = 600.0f;
    bool reported = false;
    // Allocated on the first CreateSound without data, then reused as the source of every such
    // sound until Shutdown frees it.
    u8* silence = nullptr;
    // An output type to force, or negative to leave the choice to the library. The WINMM and ASIO
    // variables win over it.
    int testOutput = -1;
    const char* testDriverData = nullptr;
    const char* testOpenALLibrary = nullptr;  // null: the system's
    bool noSoundSaid = false;

    typedef std::lock_guard<std::recursive_mutex> Guard;

    static WavrSound* Of(SndDeviceSound s) { return (WavrSound*)s; }

    // Finds the real name behind the "Primary Sound Driver" entry: that entry's caps, channel
    // range and speaker mode are kept as a reference, and the first other driver with the same
    // four values is taken as the device. This relies on the primary entry being listed before its
    // match. With no match the names stay "Unknown".
    void DriverScan() {
        snprintf(deviceName, sizeof deviceName, "Unknown Device");
        snprintf(vendorName, sizeof vendorName, "Unknown Vendor");
        if (WAVR::System::getNumDrivers(system, &driverCount) != 0) driverCount = 0;
        unsigned refCaps = 0;
        int refMin = 0, refMax = 0, refMode = WAVR::SPEAKERMODE_STEREO;
        for (int i = 0; i < driverCount; i++) {
            char name[128] = {};
            WAVR::System::getDriverInfo(system, i, name, sizeof name, nullptr);
            unsigned caps = 0;
            int lo = 0, hi = 0, mode = 0;
            WAVR::System::getDriverCaps(system, i, &caps, &lo, &hi, &mode);
            if (strcmp(name, "Primary Sound Driver") == 0) {
                refCaps = caps, refMin = lo, refMax = hi, refMode = mode;
                continue;
            }
            if (caps == refCaps && lo == refMin && hi == refMax && mode == refMode) {
                StrCopyA(deviceName, name, sizeof deviceName);
                // The highest bit set wins: caps of 0x700 give 4, and with maxEax at 3 the next
                // line reports 3.
                eaxFound = (caps & 0x400) ? 4 : (caps & 0x200) ? 3 : (caps & 0x100) ? 2 : 0;
                eaxReported = eaxFound >= maxEax ? maxEax : eaxFound;
                return;
            }
        }
    }

    // Adds the section once in the life of the device, so a second Init does not repeat it. It
    // shows the level found, not the capped one.
    void Report() {
        if (reported) return;
        reported = true;
        static const char* names[5] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4"};
        char text[256];
        // The index check keeps a level outside the table from reading past its five names.
        snprintf(text, sizeof text, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                 hw3d, hw2d, names[eaxFound < 5 ? eaxFound : 0], driverCount);
        EdReportAddSection("DirectSound Device Info", text);
    }

    bool Fail() {
        LogPrintf(2, "Unable to initialize Wavr.");
        return false;
    }

    // The library chose its no-sound output by itself: the log says why, once. The OpenAL
    // library missing is the machine's set-up, which standard error says too.
    void SayWhyNoSound() {
        // An output picked by test or by variable may be silent on purpose, so only the library's
        // own choice is explained.
        if (noSoundSaid || testOutput >= 0 || SndGetVariable(SND_VAR_WINMM) || SndGetVariable(SND_VAR_ASIO)) return;
        int output = 0;
        if (WAVR::System::getOutput(system, &output) != 0 || output != WAVR::OUTPUTTYPE_NOSOUND) return;
        noSoundSaid = true;
        if (!WAVR::OpenALLibraryLoads(testOpenALLibrary))
            LogPrintf(2,
                      "Sound: the OpenAL library (%s) cannot be loaded, so the game plays no sound; on Debian it "
                      "comes with the package libopenal1",
                      testOpenALLibrary ? testOpenALLibrary : WAVR::kOpenALLibraryName);
        else LogPrintf(1, "Sound: OpenAL opens no sound device, so the game plays no sound");
    }

    // Called by Init with the lock held. The driver scan and the mixer settings come before init,
    // and the hardware channel counts are read after it; any library call that fails after
    // creation ends the start through Fail.
    bool Start() {
        if (!SndGetWindow()) return false;
        if (WAVR::System_Create(&system) != 0) {
            system = nullptr;
            return false;
        }
        // WAV files of MP3 frames decode through the engine's own decoder.
        if (WAVR::System::registerConverter(system, SndWavrMp3Converter()) != 0) return Fail();
        DriverScan();
        if (WAVR::System::setSoftwareChannels(system, 128) != 0) return Fail();
        unsigned caps = 0;
        int lo = 0, hi = 0, panelMode = 0;
        if (WAVR::System::getDriverCaps(system, 0, &caps, &lo, &hi, &panelMode) != 0) return Fail();
        // Translates driver 0's speaker mode into the code GetSpeakerConfig returns: 4, 5 and 6
        // become 2, 3 and 4, and any other mode becomes 0.
        speakerCode = panelMode == 4 ? 2 : panelMode == 5 ? 3 : panelMode == 6 ? 4 : 0;
        if (WAVR::System::setSpeakerMode(system, speakerOverride ? WAVR::SPEAKERMODE_STEREO : panelMode) != 0)
            return Fail();
        // The number of 1024-sample mixing blocks: more blocks ride out longer stalls but add
        // delay. Without the caps bit or the fast variable, quality levels 0 and 1 give 8, level 2
        // gives 6 and higher ones 4.
        int buffers;
        if (caps & 0x2)
            buffers = 10;
        else if (SndGetVariable(SND_VAR_FAST_BUFFERS))
            buffers = 4;
        else
            buffers = SndGetQualityLevel() < 2 ? 8 : SndGetQualityLevel() == 2 ? 6 : 4;
        if (WAVR::System::setDSPBufferSize(system, 1024, buffers) != 0) return Fail();
        if (SndGetVariable(SND_VAR_WINMM)) {
            if (WAVR::System::setOutput(system, WAVR::OUTPUTTYPE_WINMM) != 0) return Fail();
            // Replaces the block count chosen above, so WINMM output has 10 whatever the quality
            // level.
            if (WAVR::System::setDSPBufferSize(system, 1024, 10) != 0) return Fail();
        } else if (SndGetVariable(SND_VAR_ASIO)) {
            if (WAVR::System::setOutput(system, WAVR::OUTPUTTYPE_ASIO) != 0) return Fail();
        } else if (testOutput >= 0) {
            if (WAVR::System::setOutput(system, testOutput) != 0) return Fail();
        }
        if (WAVR::System::init(system, 128, 0, (void*)testDriverData) != 0) return Fail();
        SayWhyNoSound();
        int total = 0;
        if (WAVR::System::getHardwareChannels(system, &hw2d, &hw3d, &total) != 0) return Fail();
        Report();
        return true;
    }

    // ---- the slots ----

    void AddRefSound(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "WavrDev", 407);
        __atomic_add_fetch(&Of(s)->refs, 1, __ATOMIC_ACQ_REL);
    }

    // Returns a handle with one reference and no channel, or 0 if the system is not running or the
    // library refuses the sound.
    SndDeviceSound CreateSound(u32 flags, const SndFormat* format, u32 bytes, const void* data) override {
        u32 mode = WAVR::MODE_SOFTWARE | WAVR::MODE_OPENMEMORY | WAVR::MODE_OPENRAW;
        mode |= (flags & SND_3D) ? (WAVR::MODE_3D | WAVR::MODE_3D_WORLDRELATIVE) : WAVR::MODE_2D;
        // Timed and streamed sounds are created in loop mode as well, since the mode is fixed
        // here; PlaySound then sets an endless loop count only for looping and streamed ones.
        mode |= (flags & (SND_LOOP | SND_TIMED | SND_STREAMED)) ? WAVR::MODE_LOOP_NORMAL : WAVR::MODE_LOOP_OFF;
        WAVR::CreateSoundExInfo ex;
        memset(&ex, 0, sizeof ex);
        // The data is raw and has no header, so the length, channels, rate and sample format must
        // all be told to the library through this structure.
        ex.cbsize = WAVR::kExInfoSize;
        ex.length = bytes;
        ex.numChannels = format->channels;
        ex.defaultFrequency = (int)format->samplesPerSec;
        ex.format = WAVR::FORMAT_PCM16;
        Guard g(lock);
        if (!system) return 0;
        if (!data) {
            // The library reads this many bytes from the silence block, so a longer sound would
            // run past its end. Exactly 1411200 bytes still fits.
            if (bytes > SILENCE_BYTES) EdAssertFail("", "WavrDev", 464);
            if (!silence) silence = (u8*)MemAlloc(SILENCE_BYTES, 0, "WavrDev", 465);
            memset(silence, 0, SILENCE_BYTES);
            data = silence;
        }
        WAVR::HSound sound = nullptr;
        if (WAVR::System::createSound(system, data, mode, &ex, &sound) != 0) return 0;
        WavrSample* sample = new (MemAlloc(sizeof(WavrSample), MEM_FLAG_ZERO, "WavrDev", 470)) WavrSample{1, sound};
        WavrSound* s = new (MemAlloc(sizeof(WavrSound), MEM_FLAG_ZERO, "WavrDev", 471)) WavrSound{1, sample, 0};
        return (SndDeviceSound)s;
    }

    // Clearing the pointer makes a later CreateSound return 0 and makes calls such as Update
    // assert instead of using a released system.
    void Shutdown() override {
        Guard g(lock);
        if (system) WAVR::System::release(system);
        system = nullptr;
        MemFree(silence);
        silence = nullptr;
    }

    // Copies no audio: the new handle shares the sample, so a write through LockSound is heard in
    // all duplicates. Only the atomic count changes and no library call is made, so the lock is
    // not taken.
    SndDeviceSound DuplicateSound(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "WavrDev", 494);
        __atomic_add_fetch(&Of(s)->sample->refs, 1, __ATOMIC_ACQ_REL);
        WavrSound* d = new (MemAlloc(sizeof(WavrSound), MEM_FLAG_ZERO, "WavrDev", 496)) WavrSound{1, Of(s)->sample, 0};
        return (SndDeviceSound)d;
    }

    u32 HasFailed() override { return 0; }
    u32 GetHardwareSoundCount() override { return 0; }
    const char* GetDeviceName() override { return deviceName; }
    u32 GetEaxLevel() override { return eaxReported; }
    u32 Get2dChannelCount() override { return (u32)hw2d; }
    u32 Get3dChannelCount() override { return (u32)hw3d; }

    // Returns 0 and leaves *position untouched when the sound has never been played or the library
    // fails. The position is in bytes of PCM, not samples.
    u32 GetPlayPosition(SndDeviceSound s, u32* position) override {
        if (!s) EdAssertFail("", "WavrDev", 542);
        if (!Of(s)->channel) return 0;
        Guard g(lock);
        unsigned p = 0;
        if (WAVR::Channel::getPosition(Of(s)->channel, &p, WAVR::TIMEUNIT_PCMBYTES) != 0) return 0;
        *position = p;
        return 1;
    }

    u32 GetSpeakerConfig() override { return speakerCode; }
    const char* GetVendorName() override { return vendorName; }

    u32 Init() override {
        Guard g(lock);
        return Start() ? 1 : 0;
    }

    // A range may come back in two pieces. p2 and b2 may be null, but p1 and b1 must be given. The
    // same pieces go back through UnlockSound.
    u32 LockSound(SndDeviceSound s, u32 offset, u32 bytes, void** p1, u32* b1, void** p2, u32* b2) override {
        if (!s || !Of(s)->sample) EdAssertFail("", "WavrDev", 702);
        Guard g(lock);
        void* second = nullptr;
        unsigned l1 = 0, l2 = 0;
        if (WAVR::Sound::lock(Of(s)->sample->sound, offset, bytes, p1, &second, &l1, &l2) != 0) return 0;
        *b1 = l1;
        if (p2) *p2 = second;
        if (b2) *b2 = l2;
        return 1;
    }

    void PlaySound(const SndPlayDesc* desc, const SndFormat* format, SndDeviceSound s) override {
        if (!s || !Of(s)->sample) EdAssertFail("", "WavrDev", 728);
        WavrSound* w = Of(s);
        {
            Guard g(lock);
            WAVR::HChannel channel = 0;
            // The channel starts paused so that volume, pan, frequency and position are in place
            // before anything is heard; the setPaused call at the end lets it go. On failure the
            // handle keeps its earlier channel.
            if (WAVR::System::playSound(system, -1, w->sample->sound, true, &channel) != 0) return;
            w->channel = channel;
        }
        // Needs w->channel already stored, as SetVolume asserts without one.
        SetVolume(s, desc->resultVolume);
        Guard g(lock);
        if (desc->flags & (SND_LOOP | SND_STREAMED)) WAVR::Channel::setLoopCount(w->channel, -1);
        if (desc->flags & SND_PAN) WAVR::Channel::setPan(w->channel, desc->pan);
        if (desc->flags & SND_FREQUENCY)
            WAVR::Channel::setFrequency(w->channel, (float)format->samplesPerSec * desc->frequency);
        if (desc->flags & SND_3D) {
            float scale = (desc->flags & SND_RANGE) ? desc->range : defaultScale;
            // With the starting values and no range in the description, the distances are 0.15 *
            // 600 = 90 and 15 * 600 = 9000.
            WAVR::Channel::set3DMinMaxDistance(w->channel, minBase * scale, maxBase * scale);
            WAVR::Vector3 pos{desc->position[0], desc->position[1], desc->position[2]}, vel{0, 0, 0};
            WAVR::Channel::set3DAttributes(w->channel, &pos, &vel);
        }
        WAVR::Channel::setPaused(w->channel, false);
    }

    u32 IsPlaying(SndDeviceSound s) override {
        if (!s || !Of(s)->channel) EdAssertFail("", "WavrDev", 788);
        Guard g(lock);
        bool playing = false;
        if (WAVR::Channel::isPlaying(Of(s)->channel, &playing) != 0) return 0;
        return playing ? 1 : 0;
    }

    // Returns the references left on this handle. Only the last one gives up the share in the
    // sample, and only the sample's last share releases the library sound, so a duplicate keeps
    // the data alive after the first handle is gone.
    u32 ReleaseSound(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "WavrDev", 809);
        WavrSound* w = Of(s);
        if (w->refs == 0) EdAssertFail("", "Handle", 83);
        if (w->refs == 1) {
            WavrSample* sample = w->sample;
            if (sample->refs == 0) EdAssertFail("", "Handle", 83);
            if (sample->refs == 1) {
                Guard g(lock);
                WAVR::Sound::release(sample->sound);
                sample->sound = nullptr;
            }
            if (__atomic_sub_fetch(&sample->refs, 1, __ATOMIC_ACQ_REL) == 0) MemFree(sample);
            w->sample = nullptr;
        }
        u32 left = __atomic_sub_fetch(&w->refs, 1, __ATOMIC_ACQ_REL);
        if (left == 0) {
            // A handle that was never played has no channel to stop.
            if (w->channel) {
                Guard g(lock);
                WAVR::Channel::stop(w->channel);
            }
            MemFree(w);
        }
        return left;
    }

    void SetMaxEaxLevel(u32 level) override { maxEax = level; }
    void SetMaxHardwareSounds(u32) override {}
    void SetSpeakerOverride(u32 option) override { speakerOverride = option; }

    // The rolloff goes to the library at once, but the distances and default scale are only
    // stored: they take effect at the next PlaySound, not on channels already playing.
    void Set3dSettings(float rolloff, float minDistance, float maxDistance, float scale) override {
        Guard g(lock);
        if (!system) EdAssertFail("", "WavrDev", 840);
        rolloffScale = rolloff;
        minBase = minDistance;
        maxBase = maxDistance;
        defaultScale = scale;
        WAVR::System::set3DSettings(system, 1.0f, 0.0254f, rolloffScale);
    }

    void ClearFailed() override {}

    void StopLooping(SndDeviceSound s) override {
        if (!s || !Of(s)->channel) EdAssertFail("", "WavrDev", 861);
        Guard g(lock);
        // The counterpart of the -1 set in PlaySound. The channel is not stopped here.
        WAVR::Channel::setLoopCount(Of(s)->channel, 0);
    }

    void Update() override {
        Guard g(lock);
        if (!system) EdAssertFail("", "WavrDev", 890);
        WAVR::System::update(system);
    }

    void SetFrequency(SndDeviceSound s, u32 hz) override {
        if (!s || !Of(s)->channel) EdAssertFail("", "WavrDev", 902);
        Guard g(lock);
        WAVR::Channel::setFrequency(Of(s)->channel, (float)hz);
    }

    void SetListener(const float position[3], const float forward[3]) override {
        Guard g(lock);
        if (!system) EdAssertFail("", "WavrDev", 913);
        WAVR::Vector3 pos{position[0], position[1], position[2]}, vel{0, 0, 0};
        // The up vector is fixed at negative z and the velocity is zero, so only position and
        // facing follow the caller.
        WAVR::Vector3 fwd{forward[0], forward[1], forward[2]}, up{0, 0, -1};
        WAVR::System::set3DListenerAttributes(system, 0, &pos, &vel, &fwd, &up);
    }

    void SetEnvironment(const SndEnvironment*) override {}

    void SetPan(SndDeviceSound s, float pan) override {
        if (!s || !Of(s)->channel) EdAssertFail("", "WavrDev", 980);
        Guard g(lock);
        WAVR::Channel::setPan(Of(s)->channel, pan);
    }

    void SetSoundPosition(SndDeviceSound s, const float position[3]) override {
        Guard g(lock);
        if (!system) EdAssertFail("", "WavrDev", 991);
        if (!s || !Of(s)->channel) EdAssertFail("", "WavrDev", 994);
        WAVR::Vector3 pos{position[0], position[1], position[2]}, vel{0, 0, 0};
        WAVR::Channel::set3DAttributes(Of(s)->channel, &pos, &vel);
    }

    void SetSoundEnvironment(SndDeviceSound, const SndSoundEnvironment*) override {}

    void SetVolume(SndDeviceSound s, i32 mb) override {
        if (!s || !Of(s)->channel) EdAssertFail("", "WavrDev", 1048);
        // Volume is in hundredths of a decibel and is held to -10000..0 before conversion: 250
        // becomes 0, full volume, and -12000 becomes -10000.
        if (mb < -10000) mb = -10000;
        if (mb > 0) mb = 0;
        float linear = SndMillibelsToLinear(mb);
        Guard g(lock);
        WAVR::Channel::setVolume(Of(s)->channel, linear);
    }

    void UnlockSound(SndDeviceSound s, void* p1, u32 b1, void* p2, u32 b2) override {
        if (!s || !Of(s)->sample) EdAssertFail("", "WavrDev", 876);
        Guard g(lock);
        // The library takes both pointers first and then both lengths, unlike this method's own
        // order.
        WAVR::Sound::unlock(Of(s)->sample->sound, p1, p2, b1, b2);
    }
};

WavrDevice* Instance() {
    // Created on first use and never deleted, so the device can be reached until the process ends.
    static WavrDevice* s_device = new WavrDevice();
    return s_device;
}

}  // namespace

SndDevice* WavrDeviceInstance() { return Instance(); }

// Must come before Init, which reads both values. Only the pointer to the driver data is kept, so
// the string has to stay alive until then.
void WavrDeviceSetTestOutput(int outputType, const char* extraDriverData) {
    Instance()->testOutput = outputType;
    Instance()->testDriverData = extraDriverData;
}

void WavrDeviceSetTestOpenALLibrary(const char* name) {
    Instance()->testOpenALLibrary = name;
    // Lets the no-sound message be logged again for the new library name.
    Instance()->noSoundSaid = false;
}

// Gives 0 both for a null handle and for a sound not yet played.
u32 WavrDeviceChannelOf(SndDeviceSound sound) { return sound ? ((WavrSound*)sound)->channel : 0; }

void* WavrDeviceLibrarySoundOf(SndDeviceSound sound) {
    WavrSound* w = (WavrSound*)sound;
    return w && w->sample ? w->sample->sound : nullptr;
}
