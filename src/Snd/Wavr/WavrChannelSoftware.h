// Software voices: the chain of DSP units that a voice hangs under its channel group, the
// wave-table and resampler units that read a sound at its own rate and write frames at the
// mixer rate, the interpolation kernels, and the software sample.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrSound.h"

namespace WAVR {

// 32.32 fixed point.
struct Fixed64 {
    uint32_t fraction;
    int32_t whole;
    int64_t raw() const { return (int64_t)((uint64_t)(uint32_t)whole << 32 | fraction); }
    void set(int64_t v) {
        fraction = (uint32_t)v;
        whole = (int32_t)(v >> 32);
    }
};

enum ResamplerKind : int { RESAMPLER_NONE = 0, RESAMPLER_LINEAR = 1, RESAMPLER_CUBIC = 2, RESAMPLER_SPLINE = 3 };

// Writes count frames of float, advancing the position by the speed after each frame.
typedef void (*ResampleKernel)(float* out, unsigned count, const void* src, int format, Fixed64* position,
                               const Fixed64* speed, int channels);
ResampleKernel WavrResampleKernel(int kind);
void WavrResampleNone(float* out, unsigned count, const void* src, int format, Fixed64* position,
                      const Fixed64* speed, int channels);
void WavrResampleLinear(float* out, unsigned count, const void* src, int format, Fixed64* position,
                        const Fixed64* speed, int channels);
void WavrResampleCubic(float* out, unsigned count, const void* src, int format, Fixed64* position,
                       const Fixed64* speed, int channels);
void WavrResampleSpline(float* out, unsigned count, const void* src, int format, Fixed64* position,
                        const Fixed64* speed, int channels);

class ChannelSoftware;

class SampleSoftware : public Sample {
public:
    int release(bool freeThis = true) override;
    int lockInternal(unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) override;
    int unlockInternal(void* p1, void* p2, unsigned l1, unsigned l2) override;
    int setMode(unsigned mode) override;
    int setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit) override;
    void rebuildLoopTail();
    void restoreLoopTail();

    uint8_t* data = nullptr;
    unsigned dataBytes = 0;
    void* dataMemory = nullptr;
    uint8_t* tailSave = nullptr;
    uint8_t inlineTail[8] = {};
    void* tailMemory = nullptr;
    unsigned tailBytes = 0;
    bool tailModified = false;
    unsigned tailOffset = 0;
};

class DSPWaveTable : public DSPI {
public:
    int read(float* buffer, float** out, unsigned* length, int channels, int* outChannels, int speakerMode) override;
    int setFrequency(float hz);
    int setPositionFrames(unsigned frame);

    Fixed64 position{0, 0};
    Fixed64 speed{0, 0};
    int direction = 0;
    float frequency = 0;
    ChannelSoftware* channel = nullptr;
    SoundI* sound = nullptr;
    uint64_t startTime = 0;
    uint64_t endTime = 0;
    int mixerRate = 48000;

private:
    bool entryFor(unsigned absolute, int* entryIndex, unsigned* base, SoundI** entrySound) const;
};

class DSPResampler : public DSPFilter {
public:
    int init(const DspDescription* description) override;
    int release(bool freeMemory = true) override;
    int read(float* buffer, float** out, unsigned* length, int channels, int* outChannels, int speakerMode) override;
    int addInputQueuedExtra(DSPI* input) override;
    int resetTo(unsigned frame);
    int setFrequency(float hz);
    // Fills one block of the ring from the unit's source.
    virtual int fillBlock(float* dest, unsigned frames, int* channelsOut);

    uint64_t sourcePosition = 0;
    Fixed64 speed{0, 0};
    float frequency = 0;
    int mixerRate = 48000;
    Fixed64 ringPosition{0, 0};
    void* ringMemory = nullptr;
    float* ring = nullptr;  // points past the 4 guard frames
    unsigned blockLength = 0;
    int ringChannels = 0;
    int writeBlock = 0;
    int64_t endPosition = -1;
    int overlap = 4;
    int blocksToFill = 2;
    unsigned length = 0;
    unsigned loopStart = 0;
    unsigned loopLength = 0;
    int loopCount = -1;
    unsigned mode = 0;
    uint64_t startTime = 0;
    uint64_t endTime = 0;
    ChannelSoftware* channel = nullptr;
    bool onInput = false;  // reads the unit's inputs (a played DSP unit)
};

// The 3-D capable real channel: speaker panning from the listener and the source position.
class ChannelReal3D : public ChannelReal {
public:
    int update3D() override;
    float angle3D = 0;
};

// The mixer reads a software voice's units under the mix lock. The voice's channel holds that
// lock around its operations; the operations other code calls directly (the stream service,
// the channel choice) take it too.
class ChannelSoftware : public ChannelReal3D {
public:
    int init(int index, SystemI* system, Output* output, DSPI* parentUnit) override;
    int setupSound() override;
    int setupDSP(DSPI* unit) override;
    int start() override;
    int setPaused(bool paused) override;
    int stop(bool reset, bool free, bool immediate) override;
    int close() override;
    int setChannelGroup(ChannelGroupI* oldGroup, ChannelGroupI* newGroup) override;
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    int setPan(float pan, float frontBack) override;
    int delayChanged() override;
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
    int setPosition(unsigned position, unsigned unit) override;
    int getPosition(unsigned* position, unsigned unit) override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ReverbProperties* properties) override;
    int getReverbProperties(ReverbProperties* properties) override;
    bool isPlaying() override;
    int getSpectrum(float* values, int count, int channelOffset, int window) override;
    int getWaveData(float* values, int count, int channelOffset) override;
    int getDSPHead(DSPI** unit) override {
        *unit = head;
        return head ? OK : ERR_INTERNAL;
    }
    int setLowPassGain(float gain) override { return OK; }

    int connectReverbSends();
    int updateReverbMix();
    int soundChannels() const;
    // The unit the voice's head feeds: its channel group's; null for a voice that its output
    // reads itself.
    virtual DSPI* headTarget();

    DSPI* head = nullptr;
    DSPFilter headUnit;
    DSPWaveTable* waveTable = nullptr;
    DSPWaveTable waveTableUnit;
    DSPResampler* resampler = nullptr;
    DSPI* lowPass = nullptr;
    DSPI* userHead = nullptr;
    DSPConnection* headConnection = nullptr;
    float storedPosition = 0;
};

// Builds a speaker level matrix (rows = the output's channels, 16 columns per row) from
// eight speaker levels for a source of `channels` channels in the given layout (0 by
// channel, 1 every channel mono, 2 channels alternately left and right).
void WavrBuildSpeakerLevels(int speakerMode, int outChannels, const float levels[8], int channels, int layout,
                            float* matrix);
// Angle in whole degrees of a direction given as components scaled by 256.
int angle256(int y, int x);

}  // namespace WAVR
