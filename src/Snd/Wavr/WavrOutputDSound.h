// The DirectSound output's shared pieces: its state, its samples (one DirectSound buffer
// each), its hardware voices and its EAX support.
#pragma once
#include <cstdint>

#include "Host/DSound/HostDSound.h"
#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrReverb.h"
#include "Snd/Wavr/WavrSound.h"

namespace WAVR {

class ChannelDSound;
class SampleDSound;

// The mode bit of a sample played on its own buffer by a single voice.
constexpr unsigned DSOUND_DIRECT = 0x20000;

// The EAX variant of the output and of its 3-D voices.
enum DsEaxVariant : int { DSEAX_NONE = 0, DSEAX_4 = 2, DSEAX_3 = 3, DSEAX_2 = 4 };

struct DsDriver {
    char* name;
    HostDs::Guid guid;
};

typedef HostDs::Result (*DsCreate)(const HostDs::Guid*, HostDs::Device**);
typedef HostDs::Result (*DsCaptureCreate)(const HostDs::Guid*, HostDs::CaptureDevice**);

// The output's instance data (zeroed when the output is made).
struct DSound {
    bool loaded;
    bool loaded3D;
    int version;  // 3, 8 or 9
    DsCreate create;
    DsCaptureCreate captureCreate;
    bool haveEnumerate;
    bool haveCaptureEnumerate;
    DsDriver drivers[32];
    int driverCount;
    bool enumerated;
    DsDriver recordDrivers[32];
    int recordDriverCount;
    bool recordEnumerated;
    bool comInitialised;
    HostDs::Device* device;
    HostDs::Listener* listener;
    SampleDSound* mixBuffer;
    ChannelDSound* channels2D;
    int num2D;
    ChannelDSound* channels3D;
    int num3D;
    int eax;
    bool desktopWindow;
    bool no2DHardware;
    bool no3DHardware;
    float minFrequency;
    float maxFrequency;
    float cacheDistance;
    float cacheRolloff;
    float cacheDoppler;
    int extraBuffers;
    int blockCount;
    unsigned initFlags;
    int speakerMode;
    int64_t sampleMemory;
    int64_t sampleMemoryPeak;
    // EAX.
    SampleDSound* probe;
    HostDs::Buffer* probeSet;
    int probeVariant;
    uint32_t listenerMask;
    // Recording.
    HostDs::CaptureDevice* capture;
    HostDs::CaptureBuffer* captureBuffer;
    int recordFormat;
    int recordChannels;
    unsigned recordLength;
};

DSound* DsData(OutputState* s);
// Loads the library once; 60 when it has no creation entry point.
int DsLoad(DSound* d);
int DsCreateSample(OutputState* s, unsigned mode, CodecWaveFormat* format, SoundI** sample);

// A sample of this output: one DirectSound buffer (deferred, or placed at once for direct
// samples).
class SampleDSound : public Sample {
public:
    int release(bool freeThis = true) override;
    int lockInternal(unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) override;
    int unlockInternal(void* p1, void* p2, unsigned l1, unsigned l2) override;

    DSound* owner = nullptr;
    HostDs::Buffer* buffer = nullptr;
    HostDs::Buffer* buffer3D = nullptr;
    unsigned bufferBytes = 0;
    bool software = true;  // played with DSBPLAY_LOCSOFTWARE
};

// A hardware voice: plays a sample on its own buffer or on a duplicate of it.
class ChannelDSound : public ChannelReal {
public:
    int init(int index, SystemI* system, Output* output, DSPI* parentUnit) override;
    int setupSound() override;
    int start() override;
    int stopEx(bool reset, bool free) override;
    int setPaused(bool paused) override;
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    int setPan(float pan, float frontBack) override;
    int setPosition(unsigned position, unsigned unit) override;
    int getPosition(unsigned* position, unsigned unit) override;
    int attributesChanged3D() override;
    int distanceChanged3D() override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ReverbProperties* properties) override;
    int getReverbProperties(ReverbProperties* properties) override;
    bool isPlaying() override;
    int setMode(unsigned mode) override;
    int voiceKind() const override { return (mode & MODE_3D) ? 1 : 0; }

    // The channel's EAX send record, written and read by the variant's property sets.
    int setEax(const ReverbChannelProperties* properties);
    int getEax(ReverbChannelProperties* properties);
    // Whether the voice is placed by direction (the library attenuates by distance).
    bool placedByDirection() const;

    DSound* owner = nullptr;
    int variant = DSEAX_NONE;
    HostDs::Buffer* buffer = nullptr;  // the sample's own or a duplicate
    HostDs::Buffer* buffer3D = nullptr;
    HostDs::Buffer* propertySet = nullptr;
    bool direct = false;
    bool software = true;
    unsigned bufferBytes = 0;
    float volume = 1.0f;
};

// EAX: the probes in the order EAX 4, EAX 3, EAX 2 (the variant found, or 0), closing the
// probe, the system reverb and the voices' sends.
int DsEaxProbe(OutputState* s, DSound* d, int variant);
int DsEaxDetect(OutputState* s, DSound* d);
void DsEaxClose(DSound* d);
int DsEaxSetReverb(OutputState* s, const ReverbProperties* properties);
int DsEaxSetChannel(ChannelDSound* c, const ReverbChannelProperties* properties);
int DsEaxGetChannel(ChannelDSound* c, ReverbChannelProperties* properties);

// 2000 * log10 of a level (floor 0.00001), as DirectSound takes volumes, in millibels.
int32_t DsMillibels(float level);

}  // namespace WAVR
