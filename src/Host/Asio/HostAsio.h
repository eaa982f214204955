// ASIO drivers as the sound library's ASIO output loads them: the driver interface with its
// calls in their fixed order, and a stand-in driver. The stand-in keeps a double buffer per
// channel in memory; once started, its driver thread calls the host's buffer switch once per
// buffer half as the clock advances, fills input halves with a chosen signal before and keeps
// what the host wrote into output halves after each switch. Tests configure it (channels and
// their sample types, buffer sizes, rate, refusals) and register it as a component class.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    HOST_ASE_OK = 0,
    HOST_ASE_SUCCESS = 0x3F4847A0,
    HOST_ASE_NOT_PRESENT = -1000,
    HOST_ASE_HW_MALFUNCTION = -999,
    HOST_ASE_INVALID_PARAMETER = -998,
    HOST_ASE_INVALID_MODE = -997,
    HOST_ASE_NO_MEMORY = -994,
};

struct HostAsioBufferInfo {
    int32_t isInput;
    int32_t channel;
    void* buffers[2];
};

struct HostAsioChannelInfo {
    int32_t channel;
    int32_t isInput;
    int32_t isActive;
    int32_t group;
    int32_t sampleType;
    char name[32];
};

struct HostAsioCallbacks {
    void (*bufferSwitch)(long half, long direct);
    void (*sampleRateChanged)(double rate);
    long (*message)(long selector, long value, void* message, double* opt);
    void* (*bufferSwitchTimeInfo)(void* time, long half, long direct);
};

// The driver interface; the three component methods first, then the driver's own calls.
class HostAsioDriver {
public:
    virtual long QueryInterface(const uint8_t* iid, void** out) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    virtual long init(void* systemHandle) = 0;  // 1 accepted, 0 refused
    virtual void getDriverName(char name[32]) = 0;
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage(char text[124]) = 0;
    virtual int32_t start() = 0;
    virtual int32_t stop() = 0;
    virtual int32_t getChannels(long* inputs, long* outputs) = 0;
    virtual int32_t getLatencies(long* input, long* output) = 0;
    virtual int32_t getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) = 0;
    virtual int32_t canSampleRate(double rate) = 0;
    virtual int32_t getSampleRate(double* rate) = 0;
    virtual int32_t setSampleRate(double rate) = 0;
    virtual int32_t getClockSources(void* clocks, long* count) = 0;
    virtual int32_t setClockSource(long reference) = 0;
    virtual int32_t getSamplePosition(int64_t* position, int64_t* systemTime) = 0;
    virtual int32_t getChannelInfo(HostAsioChannelInfo* info) = 0;
    virtual int32_t createBuffers(HostAsioBufferInfo* infos, long count, long frames,
                                  HostAsioCallbacks* callbacks) = 0;
    virtual int32_t disposeBuffers() = 0;
    virtual int32_t controlPanel() = 0;
    virtual int32_t future(long selector, void* option) = 0;
    virtual int32_t outputReady() = 0;

protected:
    virtual ~HostAsioDriver() = default;
};

// ---- the stand-in driver, for tests ----

struct HostAsioConfig {
    std::string name = "Stand-in ASIO";
    long version = 1;
    std::vector<int32_t> inputTypes;   // the sample type of every input channel
    std::vector<int32_t> outputTypes;  // and of every output channel
    long bufferMin = 64, bufferMax = 2048, bufferPreferred = 256, bufferGranularity = -1;
    double rate = 48000.0;
    std::string refusal;  // init refuses with this message when set
    bool failCreateBuffers = false;
    bool failStart = false;
    int32_t outputReadyAnswer = HOST_ASE_OK;
};

// The configuration of the drivers made from now on.
void HostAsioConfigure(const HostAsioConfig& config);
// A new stand-in driver (a component factory).
void* HostAsioCreateDriver();
// The clock in microseconds; null restores the monotonic clock.
void HostAsioSetClock(uint64_t (*clockUs)());
// Runs the buffer switches due at the clock's present time. The driver thread does this
// every millisecond.
void HostAsioService();
// The signal input channels record: called for each half, frame index since the start.
void HostAsioSetSignal(void (*fill)(void* half, long frames, int channel, int32_t sampleType, int64_t firstFrame));
// What the host wrote into the output channel's halves since the last take, bytes in the
// channel's sample type.
std::vector<uint8_t> HostAsioTakePlayed(int channel);
// Buffer switches made, calls of outputReady, and drivers alive.
int HostAsioSwitches();
int HostAsioOutputReadyCalls();
int HostAsioLiveDrivers();
// Stops the driver thread and forgets every setting.
void HostAsioReset();
