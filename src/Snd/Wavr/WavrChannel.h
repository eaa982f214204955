// Channels: the virtual channel behind a channel handle, and the real-voice interface its
// voices implement (the base behaviour, emulated voices and the stream voice container).
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class ChannelGroupI;
class ChannelI;
class SoundI;
class Stream;
class SystemI;
struct ReverbProperties;

typedef int (*ChannelCallback)(uint32_t channel, int type, void* userData, intptr_t data);

enum : uint32_t {
    CHANNELREAL_STARTED = 0x10,
    CHANNELREAL_PAUSED = 0x20,
    CHANNELREAL_PLAYING = 0x40,
    CHANNELREAL_FREE = 0x80,
};

// Pool flags of a real channel.
enum : uint32_t {
    CHANNELREAL_POOL_INUSE = 0x10,
    CHANNELREAL_POOL_TAKEN = 0x100,
    CHANNELREAL_POOL_RESERVED = 0x1000,
};

class ChannelReal {
public:
    ChannelReal();
    virtual ~ChannelReal() = default;

    virtual int init(int index, SystemI* system, Output* output, DSPI* parentUnit);
    virtual int update3D();
    virtual bool isContainer() const { return false; }
    virtual int setChannelGroup(ChannelGroupI* oldGroup, ChannelGroupI* newGroup) { return OK; }
    virtual int close() { return stopEx(true, true); }
    virtual int setupDSP(DSPI* unit);
    virtual int setupSound();
    virtual int start() { return OK; }
    virtual int update(int elapsedMs) { return OK; }
    virtual int stop(bool reset, bool free, bool immediate) { return stopEx(reset, free); }
    virtual int stopEx(bool reset, bool free);
    virtual int setPaused(bool paused);
    virtual int getPaused(bool* paused) const;
    virtual int setVolume(float volume) { return OK; }
    virtual int setFrequency(float frequency) { return OK; }
    virtual int setPan(float pan, float frontBack) { return OK; }
    virtual int delayChanged() { return OK; }
    virtual int setSpeakerMix(const float levels[8]);
    virtual int setSpeakerLevels(int speaker, const float* levels, int count);
    virtual int applyLevelsMatrix(float volume);
    virtual int setPosition(unsigned position, unsigned unit);
    virtual int getPosition(unsigned* position, unsigned unit);
    virtual int setLoopPoints(unsigned start, unsigned length);
    virtual int setLoopCount(int count);
    virtual int attributesChanged3D() { return OK; }
    virtual int distanceChanged3D() { return OK; }
    virtual int set3DOcclusion(float direct, float reverb);
    virtual int setReverbProperties(const ReverbProperties* properties);
    virtual int getReverbProperties(ReverbProperties* properties);
    virtual bool isPlaying();
    virtual bool isVirtual() const { return false; }
    virtual int getSpectrum(float*, int, int, int) { return ERR_NEEDS_SOFTWARE; }
    virtual int getWaveData(float*, int, int) { return ERR_NEEDS_SOFTWARE; }
    virtual int getDSPHead(DSPI** unit) {
        *unit = nullptr;
        return ERR_NEEDS_SOFTWARE;
    }
    virtual int setMode(unsigned mode);
    virtual int setLowPassGain(float gain) { return OK; }
    // Voice kind used for stealing: 2 software, 0 or 1 hardware.
    virtual int voiceKind() const { return 2; }

    SystemI* system = nullptr;
    Output* output = nullptr;
    int index = 0;
    ChannelI* parent = nullptr;
    int subIndex = 0;
    SoundI* sound = nullptr;
    DSPI* dsp = nullptr;
    unsigned mode = 0;
    uint8_t status = CHANNELREAL_FREE;
    uint32_t poolFlags = 0;
    bool claimedByIndex = false;
    unsigned position = 0;
    int direction = 0;
    int loopCount = -1;
    unsigned loopStart = 0;
    unsigned loopLength = 0;
    float minFrequency = 100.0f;
    float maxFrequency = 1000000.0f;
    int sentenceIndex = 0;
    ChannelPool* pool = nullptr;
    // The send records of the global reverb's four instances.
    void* reverbSend[4] = {};
};

// Emulated voices: no sound, only the position, loops and end of a playing channel.
class ChannelEmulated : public ChannelReal {
public:
    int init(int index, SystemI* system, Output* output, DSPI* parentUnit) override;
    int setupSound() override;
    int setChannelGroup(ChannelGroupI* oldGroup, ChannelGroupI* newGroup) override;
    int stop(bool reset, bool free, bool immediate) override;
    int close() override;
    int update(int elapsedMs) override;
    bool isVirtual() const override { return true; }
    int getDSPHead(DSPI** unit) override {
        *unit = head;
        return OK;
    }

    DSPFilter headUnit;
    DSPI* head = nullptr;
    DSPConnection* headConnection = nullptr;
};

class OutputEmulated : public Output {
public:
    int init(int count);
    int release() override;
    ChannelEmulated* channels = nullptr;
    int numChannels = 0;
};

// The real channel of a stream on a real output: holds one voice per channel of the stream
// sample and keeps the stream's play position.
class ChannelStream : public ChannelReal {
public:
    bool isContainer() const override { return true; }
    int setupSound() override;
    int start() override;
    int update(int elapsedMs) override;
    int stop(bool reset, bool free, bool immediate) override;
    int setPaused(bool paused) override;
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    int setPan(float pan, float frontBack) override;
    int delayChanged() override;
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
    int setPosition(unsigned position, unsigned unit) override;
    int getPosition(unsigned* position, unsigned unit) override;
    int setLoopPoints(unsigned start, unsigned length) override;
    int setLoopCount(int count) override;
    int attributesChanged3D() override;
    int distanceChanged3D() override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ReverbProperties* properties) override;
    bool isPlaying() override;
    int getDSPHead(DSPI** unit) override;
    int setMode(unsigned mode) override;
    int setChannelGroup(ChannelGroupI* oldGroup, ChannelGroupI* newGroup) override;
    int update3D() override;
    int setLowPassGain(float gain) override;
    // One pass of the stream service.
    int updateStream();
    // Follows the first voice's play position in the ring: the stream position, its loops and
    // the end (the service's step after refilling).
    int trackPlayPosition();
    int trackPlayPosition(unsigned play);
    // Positions the stream, puts the voices back to the ring's start and fills the ring from
    // there, under the stream update lock.
    int restartAt(unsigned pcm);
    // Fills the ring again from where playback stands, after the loop settings changed.
    int rereadRing();

    ChannelReal* voices[16] = {};
    int numVoices = 0;
    Stream* stream = nullptr;
    // Shared with the stream service, which ends the container on its thread.
    std::atomic<uint32_t> streamFlags{0};  // 0x80 ended, 0x40 started, 0x1 stopping
    unsigned streamPosition = 0;
    unsigned lastPlayPosition = 0;
    unsigned writePosition = 0;
    uint64_t samplesPlayed = 0;
    uint64_t samplesWritten = 0;
    unsigned samplesToSkip = 0;
    int64_t pendingSeek = -1;
    unsigned pendingSeekUnit = 0;
    std::atomic<bool> finished{false};
    std::atomic<bool> releaseRequest{false};
    LinkedListNode playingNode;  // in the system's playing streams
};

struct ChannelSavedState;

class ChannelI {
public:
    enum : uint32_t {
        FLAG_PAUSED = 0x1,
        FLAG_MUTED = 0x2,
        FLAG_VIRTUAL = 0x4,
        FLAG_SILENCED = 0x8,
        FLAG_3D_CHANGED = 0x10,
        FLAG_USEDADDDSP = 0x20,
        FLAG_VOLUME_VIRTUAL = 0x40,
        FLAG_SETTING_UP = 0x100,
        FLAG_STOP_PENDING = 0x400,
        FLAG_VOICE_WANTED = 0x800,
    };
    // Parts of a stop.
    enum : uint32_t {
        STOP_RESET_HANDLE = 0x1,
        STOP_REMOVE = 0x2,
        STOP_CLEAR_CALLBACKS = 0x4,
        STOP_FREE_VOICES = 0x8,
        STOP_CALLBACK = 0x10,
        STOP_MASTER_GROUP = 0x20,
        STOP_IMMEDIATE = 0x40,
        STOP_PENDING_END = 0x80,
        STOP_ALL = STOP_RESET_HANDLE | STOP_REMOVE | STOP_CLEAR_CALLBACKS | STOP_FREE_VOICES | STOP_CALLBACK |
                   STOP_MASTER_GROUP,
    };

    int init(int index, SystemI* system);

    int stop() { return stopEx(STOP_ALL); }
    int stopEx(uint32_t parts);
    int setPaused(bool paused);
    int getPaused(bool* paused) const;
    int setVolume(float volume, bool force = false);
    int getVolume(float* volume) const;
    int setFrequency(float frequency);
    int getFrequency(float* frequency) const;
    int setPan(float pan, bool force = false);
    int getPan(float* pan) const;
    int setSpeakerMix(const float levels[8], bool force = false);
    int setSpeakerLevels(int speaker, const float* levels, int count, bool force = false);
    int getSpeakerLevels(int speaker, float* levels, int count) const;
    // The row of the level matrix that holds a speaker's levels: 37 for a speaker the output
    // lacks, 38 for one its speaker mode lacks.
    int speakerRow(int speaker, int* row) const;
    int setMute(bool mute);
    int getMute(bool* mute) const;
    int setDelay(int kind, unsigned high, unsigned low);
    int set3DAttributes(const Vector3* position, const Vector3* velocity);
    int get3DAttributes(Vector3* position, Vector3* velocity) const;
    int set3DMinMaxDistance(float min, float max);
    int set3DOcclusion(float direct, float reverb);
    int setReverbProperties(const ReverbProperties* properties);
    int getReverbProperties(ReverbProperties* properties);
    int setChannelGroup(ChannelGroupI* group);
    int setPosition(unsigned position, unsigned unit);
    int getPosition(unsigned* position, unsigned unit);
    int setLoopCount(int count);
    int getLoopCount(int* count) const;
    int setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit);
    int getLoopPoints(unsigned* start, unsigned startUnit, unsigned* end, unsigned endUnit) const;
    int setMode(unsigned mode);
    int getMode(unsigned* mode) const;
    int isPlaying(bool* playing);
    int isVirtual(bool* isVirtual) const;
    int getAudibility(float* audibility, bool withFade) const;
    int getCurrentSound(SoundI** sound) const;
    int getCurrentDSP(DSPI** dsp) const;
    int getDSPHead(DSPI** unit) const;
    int addDSP(DSPI* unit);
    int setPriority(int priority);
    int setCallback(int kind, ChannelCallback callback, void* userData);

    // Called by play: starts the chosen voices on a sound or a DSP unit.
    int play(SoundI* sound, bool paused, bool reset, bool startMuted);
    int playDSP(DSPI* unit, bool paused, bool reset);
    // Per-update work of a playing channel (3-D model, voices, sync points).
    int update(int elapsedMs, bool updateOnly3D = false);
    int update3D(int elapsedMs);
    int updatePriority(bool force = false);
    int applyVolume(bool force = false);
    int applyPaused();
    int applyMute();
    int applyDefaults(SoundI* sound);
    int saveState(ChannelSavedState* s);
    int restoreState(const ChannelSavedState* s);
    int updateSyncPoints(unsigned from, unsigned to);
    float effectiveVolume() const;
    bool groupPaused() const;
    bool groupMuted() const;
    int numVoicesWanted() const;
    bool hasVoice() const { return voices[0] != nullptr; }
    // The lock the mixer holds while it reads this channel's voices (the mix lock); none for a
    // stream's voice container, which takes it itself after the stream locks.
    CriticalSection* voiceLock() const;
    SoundI* currentSound() const;

    LinkedListNode listNode;        // free list or playing list
    SortedListNode priorityNode;    // priority list
    int index = 0;
    uint32_t startHandle = 0;
    SystemI* system = nullptr;
    int numVoices = 1;
    ChannelReal* voices[16] = {};
    uint32_t handle = 0;
    uint32_t flags = 0;
    int levelMode = 0;
    int priority = 128;
    uint32_t sortKey = 0xFFFFFFFFu;
    void* syncCursor = nullptr;
    unsigned syncLastPosition = 0;
    ChannelGroupI* group = nullptr;
    LinkedListNode groupNode;
    float fadeLevel = 1.0f;
    float fadeTarget = 1.0f;
    unsigned endDelay = 0;
    uint64_t startDelay = 0;
    uint64_t endClock = 0;
    float volume = 1.0f;
    float frequency = 44100.0f;
    float pan = 0.0f;
    float speakerMix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float inputLevels[16];
    bool inputLevelsEnabled = false;
    float* levelMatrix = nullptr;
    float directOcclusionGain = 1.0f;
    float extra3DGain = 1.0f;
    float distanceVolume = 1.0f;
    float dopplerFactor = 1.0f;
    Vector3 position3D{0, 0, 0};
    Vector3 velocity3D{0, 0, 0};
    float distance = 0;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneVolume = 1.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    Vector3 coneOrientation{0, 0, 1};
    float directOcclusion = 0;
    float reverbOcclusion = 0;
    float directOcclusionTarget = 0;
    float reverbOcclusionTarget = 0;
    Vector3* rolloffPoints = nullptr;
    int numRolloffPoints = 0;
    float dopplerLevel = 1.0f;
    float pan3DLevel = 1.0f;
    float spread = 0;
    float lfeLevel = 0;
    float directGain = 1.0f;  // from the reverb properties
    ChannelCallback endCallback = nullptr;
    void* endUserData = nullptr;
    ChannelCallback virtualCallback = nullptr;
    void* virtualUserData = nullptr;
    ChannelCallback syncCallback = nullptr;
    void* syncUserData = nullptr;
    bool justStarted = false;
};

}  // namespace WAVR
