// Outputs: the description record of an output plug-in, the state every callback receives,
// the output base that pulls the mix from the DSP graph (with the mixer thread of polling
// outputs and the record update), and the built-in software output.
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrThread.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class ChannelPool;
class ChannelReal;
class ChannelSoftware;
class SoundI;
class SystemI;
class DSPI;
struct CodecWaveFormat;
struct OutputState;
struct ReverbProperties;

typedef int (*OutputReadFromMixer)(OutputState* state, void* buffer, unsigned length);

struct OutputState {
    void* pluginData;
    OutputReadFromMixer readFromMixer;
    class Output* owner;  // the output this state lies in
};

struct OutputDescription {
    const char* name;
    unsigned version;
    int polling;
    int (*getNumDrivers)(OutputState*, int* count);
    int (*getDriverName)(OutputState*, int id, char* name, int capacity);
    int (*getDriverCaps)(OutputState*, int id, unsigned* caps);
    int (*init)(OutputState*, int driver, unsigned flags, int* rate, int channels, int* format, int blockLength,
                int blockCount, void* extra);
    int (*close)(OutputState*);
    int (*update)(OutputState*);
    int (*getHandle)(OutputState*, void** handle);
    int (*getPosition)(OutputState*, unsigned* position);
    int (*lock)(OutputState*, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2);
    int (*unlock)(OutputState*, void* p1, void* p2, unsigned l1, unsigned l2);
    LinkedListNode node;  // factory list
    int type;
    unsigned instanceSize;
    void* module;
    int (*sampleChannelLimit)(OutputState*, unsigned mode, int format);  // a count
    int (*getDriverInfo)(OutputState*, int id, char* name, int capacity, uint8_t* guid);
    int (*getDriverCapsEx)(OutputState*, int id, unsigned* caps, int* minFrequency, int* maxFrequency,
                           int* speakerMode);
    int (*getDriverCapsEx2)(OutputState*, int id, unsigned* caps, int* minFrequency, int* maxFrequency,
                            int* speakerMode, int* hw2D, int* hw3D, int* hwTotal);
    int (*initEx)(OutputState*, int driver, unsigned flags, int* rate, int channels, int* format, int* speakerMode,
                  int blockLength, int blockCount, void*, void*, void* extra);
    int (*start)(OutputState*);
    int (*stop)(OutputState*);
    void* reserved;
    int (*createSample)(OutputState*, unsigned mode, CodecWaveFormat* format, SoundI** sample);
    int (*getSampleMemory)(OutputState*, int* inUse, int* peak, int* total);
    int (*postMix)(OutputState*);
    int (*recordGetNumDrivers)(OutputState*, int* count);
    int (*recordGetDriverInfo)(OutputState*, int id, char* name, int capacity, uint8_t* guid);
    int (*recordGetDriverCaps)(OutputState*, int id, unsigned* caps, int* minFrequency, int* maxFrequency);
    int (*recordStart)(OutputState*, SoundI* sound, bool loop);
    int (*recordStop)(OutputState*);
    int (*recordGetPosition)(OutputState*, unsigned* position);
    int (*recordLock)(OutputState*, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1,
                      unsigned* l2);
    int (*recordUnlock)(OutputState*, void* p1, void* p2, unsigned l1, unsigned l2);
    int (*setReverbProperties)(OutputState*, const ReverbProperties* properties);
};

class Output {
public:
    virtual ~Output() = default;
    virtual int release();
    // Channels from the 2-D or 3-D pool (mode bit 0x10).
    virtual int getFreeChannel(unsigned mode, ChannelReal** channels, int count, int* got, bool allowReserved,
                               int channelsInSound = 1);

    static int ReadFromMixer(OutputState* state, void* buffer, unsigned length);
    static Output* fromState(OutputState* s);

    // How often the mixer thread of a polling output wakes, in milliseconds.
    static float pollPeriodMs(unsigned blockLength, int rate);
    int mixerThreadStart();
    int mixerThreadStop();
    // One wake-up of the mixer thread of a polling output.
    int mixerPass();
    int recordUpdate();

    void* factoryNode = nullptr;
    SystemI* system = nullptr;
    OutputState state{};
    ChannelPool* pool2D = nullptr;
    ChannelPool* pool3D = nullptr;
    int hw2D = 0;
    int hw3D = 0;
    int hwTotal = 0;
    bool enumerated = false;
    // Recording.
    bool recording = false;
    SoundI* recordSound = nullptr;
    unsigned recordPosition = 0;
    unsigned recordDevicePosition = 0;
    bool recordLoop = false;
    int recordRate = 0;
    // The sample format of the device's record ring when it differs from the record sound's.
    int recordFormat = FORMAT_NONE;
    float* recordConvert = nullptr;
    unsigned recordConvertLength = 0;
    unsigned recordBufferLength = 0;
    DSPI* recordResampler = nullptr;
    int recordBlock = 0;
    void* musicGroup = nullptr;
    OutputDescription description{};
};

// An output whose base pulls the mix itself on a mixer thread.
class OutputPolled : public Output {
public:
    WavrThread mixerThread;
    int nextBlock = 0;
    int extraLatencyBlocks = 0;
    bool mixOnUpdate = false;
    Semaphore blockSemaphore = nullptr;
    std::atomic<bool> threadRunning{false};  // read by the mixer thread, cleared to stop it
};

// The software output: owns the software-mixed channels and makes software samples.
class OutputSoftware : public Output {
public:
    int release() override;
    int initChannels(int count);
    static int createSample(unsigned mode, CodecWaveFormat* format, SoundI** sample);
    static int SampleChannelLimit(OutputState*, unsigned, int) { return 16; }

    ChannelSoftware* channels = nullptr;
    int numChannels = 0;
};

// The default output type on this operating system: the OpenAL output when its library
// loads, else the no-sound output.
int WavrOutputDefaultType(int* type);
// Whether the OpenAL output can open its library; set by the OpenAL output.
extern bool (*g_wavrOpenALAvailable)();

}  // namespace WAVR
