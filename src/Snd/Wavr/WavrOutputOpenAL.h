// The OpenAL output's shared pieces: the constants and calls of the OpenAL interface it
// uses, its state, and its voices, which run the library's own unit chain and queue each
// channel of the result to an OpenAL source of its own.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrOpenAL.h"
#include "Snd/Wavr/WavrReverb.h"

namespace WAVR {

class ChannelOpenAL;

enum : int {
    ALC_DEVICE_SPECIFIER = 0x1005,
    ALC_MAJOR_VERSION = 0x1000,
    ALC_MINOR_VERSION = 0x1001,
    AL_GAIN = 0x100A,
    AL_PITCH = 0x1003,
    AL_LOOPING = 0x1007,
    AL_BUFFER = 0x1009,
    AL_SOURCE_STATE = 0x1010,
    AL_PLAYING = 0x1012,
    AL_BUFFERS_PROCESSED = 0x1016,
    AL_FORMAT_MONO16 = 0x1101,
    AL_SOURCE_RELATIVE = 0x202,
    AL_POSITION = 0x1004,
    AL_VELOCITY = 0x1006,
    AL_ORIENTATION = 0x100F,
    AL_REFERENCE_DISTANCE = 0x1020,
    AL_ROLLOFF_FACTOR = 0x1021,
    AL_MAX_DISTANCE = 0x1023,
};

typedef const char* (*AlcGetString)(void*, int);
typedef void* (*AlcOpenDevice)(const char*);
typedef char (*AlcCloseDevice)(void*);
typedef void* (*AlcCreateContext)(void*, const int*);
typedef char (*AlcMakeContextCurrent)(void*);
typedef void (*AlcDestroyContext)(void*);
typedef int (*AlcGetError)(void*);
typedef void (*AlcGetIntegerv)(void*, int, int, int*);
typedef char (*AlIsExtensionPresent)(const char*);
typedef void* (*AlGetProcAddress)(const char*);
typedef int (*AlGetEnumValue)(const char*);
typedef int (*AlGetError)();
typedef void (*AlSpeedOfSound)(float);
typedef void (*AlGenObjects)(int, unsigned*);
typedef void (*AlDeleteObjects)(int, const unsigned*);
typedef void (*AlBufferData)(unsigned, int, const void*, int, int);
typedef void (*AlQueueBuffers)(unsigned, int, unsigned*);
typedef void (*AlSourcef)(unsigned, int, float);
typedef void (*AlSourcei)(unsigned, int, int);
typedef void (*AlGetSourcei)(unsigned, int, int*);
typedef void (*AlSourceOp)(unsigned);
typedef void (*AlSourceOpv)(int, const unsigned*);
typedef void (*AlSource3f)(unsigned, int, float, float, float);
typedef void (*AlSourcefv)(unsigned, int, const float*);
typedef void (*AlListenerfv)(int, const float*);
typedef void (*AlFloatSetting)(float);
// EAXSet and EAXGet: (property set, property, source or 0, value, size) -> an AL error.
typedef int (*EaxCall)(const void* set, unsigned property, unsigned source, void* value, unsigned size);
// EAX-RAM: where buffers keep their data.
typedef char (*EaxSetBufferMode)(int count, const unsigned* buffers, int mode);

struct Source {
    uint8_t inUse;
    unsigned id;
    unsigned* buffers;
};

struct OpenAL {
    bool loaded, enumerated, initialised;
    int driverCount;
    char* names[32];
    OpenALFunctions al;
    void* device;
    void* context;
    uint8_t* mix;
    unsigned blockBytes;
    int blocks;
    unsigned blockLength;
    unsigned writeCursor;
    Source* sources;
    int created;
    int maxSources;
    int channelSources;
    int firstStream;
    int rate, format, channels;
    int eaxLevel;
    int streamFormat;
    void *eaxSet, *eaxGet, *eaxSetBufferMode, *eaxGetBufferMode;
    // The voices: one per channel source.
    ChannelOpenAL* voices;
    int numVoices;
    // The 3-D settings given to OpenAL last.
    float appliedDoppler, appliedDistance, appliedRolloff;
    // EAX: the stream's sources are kept out of the reverb; effect slots checked for the reverb.
    bool streamExcluded;
    bool slotChecked[4];
};

// The system reverb through the EAX level's listener or effect slot.
int OpenALEaxSetReverb(OpenAL* d, const ReverbProperties* properties);

class ChannelOpenAL : public ChannelSoftware {
public:
    int init(int index, SystemI* system, Output* output, DSPI* parentUnit) override;
    int update3D() override { return OK; }
    int close() override;
    int setupSound() override;
    int setupDSP(DSPI* unit) override;
    int start() override;
    int stop(bool reset, bool free, bool immediate) override;
    int setPaused(bool paused) override;
    int setChannelGroup(ChannelGroupI*, ChannelGroupI*) override { return OK; }
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    int setPan(float pan, float frontBack) override;
    int delayChanged() override { return OK; }
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
    int attributesChanged3D() override;
    int distanceChanged3D() override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ReverbProperties* properties) override;
    int getReverbProperties(ReverbProperties* properties) override;
    int voiceKind() const override { return (mode & MODE_3D) ? 1 : 0; }
    DSPI* headTarget() override { return nullptr; }

    // Runs the unit chain for the blocks OpenAL has played and queues them to the sources.
    int refill();
    // EAX: the sources' starting send, and the voice's send written and read back.
    int eaxDefaults();
    int setEax(const ReverbChannelProperties* properties);
    int getEax(ReverbChannelProperties* properties);

    OpenAL* owner = nullptr;
    Source* claimed[16] = {};
    int numClaimed = 0;
    float* block = nullptr;
    int16_t* block16 = nullptr;
    bool firstFill = false;
    float volume = 1.0f;
    int variant = 0;  // the output's EAX level when the voice was made

private:
    int claimSources(int channels);
    void releaseSources();
};

}  // namespace WAVR
