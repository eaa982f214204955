// The system object behind a system handle: the chosen output, the software mixer, the
// channels with their lists, the groups, listeners and 3-D settings, the speaker layout,
// the reverbs, the stream thread and the locks shared by sounds, channels and the mixer.
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrPools.h"
#include "Snd/Wavr/WavrReverb.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrThread.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

// These four are used below through pointers alone, so forward declarations are enough and the
// header need not pull in their definitions.
class ChannelGroupI;
class OutputEmulated;
class OutputSoftware;
class PluginFactory;

typedef float (*RolloffCallback)(uint32_t channel, float distance);
// The word class in the parameter lets this typedef name SystemI ahead of its definition further
// down.
typedef int (*SystemCallback)(class SystemI* system, int type, void* data1, void* data2);

struct Speaker {
    int speaker;
    float x;
    float zero;
    float y;
    bool active;
    int angle;
};

struct AdvancedSettings {
    int maxMPEGcodecs = 32;
    int maxADPCMcodecs = 32;
    int maxXMAcodecs = 32;
    int maxPCMcodecs = 32;
    int ASIONumChannels = 0;
    float HRTFMinAngle = 180.0f;
    float HRTFMaxAngle = 360.0f;
    float HRTFFreq = 4000.0f;
    float vol0virtualvol = 0.0f;
    unsigned eventqueuesize = 32;
    // Counted in milliseconds: a stream opened without a decode size of its own gets this value *
    // frequency / 1000 samples, so 400 at 44100 Hz asks for 17640 samples, before rounding to
    // whole blocks.
    unsigned defaultDecodeBufferSize = 400;
    unsigned short profileport = 9264;
    int speakerMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 0, 1, 0, 1, 0, 1};
};

// A queued change of the DSP graph.
struct ConnectionRequest {
    LinkedListNode node;
    int kind;  // 0 add input, 1 add input checked, 2 disconnect from, 3 all inputs, 4 all outputs, 5 both, 6 insert
    DSPI* unit;
    DSPI* other;
    DSPConnection* connection;
    int argument;
};

// The list heads are plain members, and nodes linked into them refer to their addresses (creation
// passes &sounds and &streamSounds to addBefore). An object of this class must therefore stay
// where it was built while something is linked; a copied or moved one would leave the nodes
// pointing at the old heads.
class SystemI {
public:
    SystemI();
    ~SystemI();

    int registerPlugins();
    int setOutput(int type);
    int getNumDrivers(int* count);
    int getDriverInfo(int id, char* name, int capacity, uint8_t* guid);
    int getDriverCaps(int id, unsigned* caps, int* minFrequency, int* maxFrequency, int* speakerMode);
    int getDriver(int* driver) const;
    int setSoftwareChannels(int count);
    int setDSPBufferSize(unsigned length, int count);
    int getDSPBufferSize(unsigned* length, int* count) const;
    int setSpeakerMode(int mode);
    int setSpeakerPosition(int speaker, float x, float y, bool active);
    int getSoftwareFormat(int* rate, int* format, int* outChannels, int* maxInChannels, int* resampler,
                          int* bits) const;
    int setSoftwareFormat(int rate, int format, int maxInChannels, int resampler);
    int init(int maxChannels, unsigned flags, void* extraDriverData);
    int close(bool keepGlobal);
    int update();
    int set3DSettings(float doppler, float distanceFactor, float rolloff);
    int get3DSettings(float* doppler, float* distanceFactor, float* rolloff) const;
    int set3DListenerAttributes(int listener, const Vector3* pos, const Vector3* vel, const Vector3* forward,
                                const Vector3* up);
    int get3DListenerAttributes(int listener, Vector3* pos, Vector3* vel, Vector3* forward, Vector3* up) const;
    int getListener(int index, Listener** out);
    int getHardwareChannels(int* num2D, int* num3D, int* total) const;
    // With MODE_NONBLOCKING the sound comes back still loading, and OK means no more than that the
    // load was queued; without it the sound has been opened by the time of return. exInfo may be
    // null, but when given its cbsize must equal kExInfoSize.
    int createSound(const void* nameOrData, unsigned mode, CreateSoundExInfo* exInfo, SoundI** out);
    // Does the actual opening for both kinds of call. With nonBlockingPass set, *sound goes in
    // holding the object that createSound has already handed to the caller; otherwise *sound is
    // cleared first and written on success.
    int createSoundInternal(const void* nameOrData, unsigned mode, CreateSoundExInfo* exInfo, SoundI** sound,
                            bool nonBlockingPass);
    // Reads *out before writing it, since a sound made beforehand may be passed in to be filled.
    // Callers must therefore set *out, to null if they have no such sound.
    int createSample(unsigned mode, CodecWaveFormat* format, SoundI** out);
    int playSound(int channelIndex, SoundI* sound, bool paused, uint32_t* handle);
    int playDSP(int channelIndex, DSPI* unit, bool paused, uint32_t* handle);
    int findChannel(int channelIndex, SoundI* sound, ChannelI** channel);
    int getChannel(int index, uint32_t* handle) const;
    int stopSound(SoundI* sound);
    int stopDSP(DSPI* unit);
    int createDSP(const DspDescription* description, DSPI** out, bool full);
    int createDSPByType(int type, DSPI** out);
    int createChannelGroup(const char* name, ChannelGroupI** out);
    int createSoundGroup(const char* name, SoundGroupI** out);
    int getMasterChannelGroup(ChannelGroupI** out) const;
    int getDSPHead(DSPI** out) const;
    int lockDSP();
    int unlockDSP();
    int setReverbProperties(const ReverbProperties* properties, bool force);
    int setReverbAmbientProperties(ReverbProperties* properties, bool force);
    int setAmbientProperties(const ReverbProperties* properties);
    int getAmbientProperties(ReverbProperties* properties) const;
    int getCPUUsage(float* dsp, float* stream, float* updateUsage, float* total) const;
    int recordStop();
    // Update steps.
    int updateChannels(int elapsedMs);
    int updateSoundGroups(int elapsedMs);
    int update3DReverbs();
    int updateStreams();
    int runConnectionRequests(bool takeMixLock);
    int queueRequest(int kind, DSPI* unit, DSPI* other, DSPConnection* connection, int argument);
    int stealVoices(int elapsedMs);
    // Channel that plays the least important sound of a group.
    ChannelI* lowestOfGroup(SoundGroupI* group);
    void insertPriority(ChannelI* channel);
    void rebuildSpeakerOrder();
    float* levelBufferFor(int level);
    uint64_t mainThreadId() const { return mainThread; }
    unsigned streamBufferBytesDefault() const { return streamBufferSize; }
    FileObservers& fileObservers() { return observers; }
    int checkDriverList(bool fromUpdate);
    bool needsReverb() const;

    LinkedListNode listNode;  // process-wide list of systems
    int index = 0;
    // While this is false, createSound returns ERR_UNINITIALISED before it looks at its arguments.
    bool initialised = false;
    bool pluginsRegistered = false;
    uint64_t mainThread = 0;
    unsigned initFlags = 0;
    // Opened sounds, linked through their soundNode. Creation adds to this list under the
    // soundLock of WavrSystems(), which all systems share, and not under one of the locks held in
    // this object.
    LinkedListNode sounds;
    int numChannels = 0;
    ChannelI* channels = nullptr;
    LinkedListNode playingChannels;
    LinkedListNode freeChannels;
    SortedListNode priorityHead;
    // May be null. createSound then refuses requests that lack MODE_SOFTWARE, and the choice
    // between hardware and software counts the hardware voices as zero.
    Output* output = nullptr;
    int outputType = 0;
    int softwareFormat = FORMAT_PCM16;
    int outputRate = 48000;
    int outputPluginIndex = -1;
    // Sounds whose wave format has more channels than this are refused with ERR_TOO_MANY_CHANNELS,
    // before a sample or stream is made.
    int maxInputChannels = 6;
    int outputChannels = 2;
    int driver = 0;
    OutputEmulated* emulated = nullptr;
    unsigned dspBlockLength = 1024;
    unsigned dspBufferTotal = 4096;
    float* scratch[2] = {};
    void* scratchMemory[2] = {};
    float* levelBuffers[128] = {};
    void* levelBufferMemory[128] = {};
    int scratchIndex = 0;
    DSPConnectionPool connectionPool;
    CriticalSection* mixLock = nullptr;
    CriticalSection* dspLock = nullptr;
    CriticalSection* connectionLock = nullptr;
    DSPSoundCard* soundCard = nullptr;
    DSPI* channelGroupTarget = nullptr;
    LinkedListNode pendingRequests;
    LinkedListNode freeRequests;
    ConnectionRequest* requestNodes = nullptr;
    bool queueBusy = false;
    // Software samples are made by this object; createSample returns ERR_NEEDS_SOFTWARE for them
    // while it is null.
    OutputSoftware* software = nullptr;
    std::atomic<uint64_t> mixedSamples{0};  // advanced by the mixer, read by callers
    bool mixing = false;
    Listener listeners[4];
    int numListeners = 1;
    // Applied once, when a sound is created: the starting distances 1 and 10000 are multiplied by
    // it, so a factor of 2 gives 2 and 20000.
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    float dopplerScale = 1.0f;
    RolloffCallback rolloffCallback = nullptr;
    // Codecs are tried in the order of their index here, and the first one that opens the file
    // wins, so the order of registration affects detection.
    PluginFactory* factory = nullptr;
    char pluginPath[256] = {};
    int pluginHandles[3] = {-1, -1, -1};
    AdvancedSettings advanced;
    // The names of an ASIO driver's output channels, for the application to read.
    const char** asioChannelNames = nullptr;
    int asioChannelNameCount = 0;
    uint32_t lastUpdateTime = 0;
    int softwareChannels = 64;
    uint32_t deviceCheckTimer = 0;
    ChannelGroupI* masterGroup = nullptr;
    LinkedListNode channelGroups;
    // New sounds join this group during creation when it is set; a blocking createSound then moves
    // the sound on if an initial group was asked for.
    SoundGroupI* masterSoundGroup = nullptr;
    LinkedListNode soundGroupsToProcess;
    LinkedListNode soundGroupsAll;
    // Holds 16384 zeroed bytes, allocated when a multichannel sound first has to be split into
    // mono samples and then lent as scratch to each such sound. Its users overwrite each other, so
    // nothing in it may be expected to last between uses.
    uint8_t* sharedStreamBuffer = nullptr;
    // Goes up by one for each split sound that borrows the buffer.
    int sharedStreamBufferRefs = 0;
    // The constant is declared at the end of the class; that works because default member
    // initialisers see the complete class.
    int resamplerKind = RESAMPLER_LINEAR_KIND;
    SpeakerLevelsPool speakerLevelsPool;
    // The number means nothing without streamBufferUnit, which by default says raw bytes.
    unsigned streamBufferSize = 16384;
    unsigned streamBufferUnit = TIMEUNIT_RAWBYTES;
    int speakerMode = SPEAKERMODE_STEREO;
    Speaker speakers[8];
    Speaker* speakerOrder[8] = {};
    LinkedListNode playingStreams;
    LinkedListNode* streamCursor = nullptr;
    LinkedListNode* streamNext = nullptr;
    // Streams, linked through their streamNode under streamListLock. A stream is entered before
    // its ring is first filled, so being in this list does not mean that it is ready.
    LinkedListNode streamSounds;
    WavrThread streamThread;
    bool streamThreadCreated = false;
    CriticalSection* streamThreadLock = nullptr;
    CriticalSection* streamUpdateLock = nullptr;
    // Held while a stream is linked into or taken out of streamSounds; code that walks that list
    // needs it too.
    CriticalSection* streamListLock = nullptr;
    CriticalSection* sampleLock = nullptr;
    CriticalSection* systemLock2 = nullptr;
    CpuMeter updateTimer;
    CpuMeter streamTimer;
    CpuMeter dspTimer;
    GeometryMgr geometry;
    ReverbI globalReverb;
    ReverbI ambientReverb;
    LinkedListNode reverbs3D;
    ReverbProperties ambientProperties;
    bool ambientOverride = false;
    LinkedListNode updateCallbacks;
    LinkedListNode dspUnits;  // units created through the system
    FileObservers observers;
    SystemCallback errorCallback = nullptr;
    SystemCallback deviceChangeCallback = nullptr;
    int wavCodecPosition = -1;

    static constexpr int RESAMPLER_LINEAR_KIND = 1;
};

// Process-wide state of the systems.
struct SystemList {
    LinkedListNode head;
    int initialisedCount = 0;
    CriticalSection* soundLock = nullptr;  // the library-wide sound lock
    CriticalSection* secondLock = nullptr;
};
SystemList& WavrSystems();

}  // namespace WAVR
