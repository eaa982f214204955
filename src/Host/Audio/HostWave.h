// Waveform-audio devices in the form the sound library's waveform output drives them. Linux
// has no such devices, so they are kept here in memory: an output device plays the headers
// written to it at the rate of its format as the clock advances (a looping header for ever)
// and keeps every byte its play cursor passed, taking them at its owner's next call into it
// so that it never reads a buffer while the owner fills it; an input device fills its queued
// buffers with a chosen signal as the clock advances and reports each full buffer through its
// callback, on a driver thread of its own. Devices, accepted formats, the clock and failures
// are set by the program's tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HostWaveFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bits;
    uint16_t extraSize;
    uint16_t validBits;
    uint32_t channelMask;
    uint8_t subFormat[16];
};

struct HostWaveHeader {
    uint8_t* data;
    uint32_t length;
    uint32_t recorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
};

enum : uint32_t {
    HOST_WHDR_DONE = 0x1,
    HOST_WHDR_PREPARED = 0x2,
    HOST_WHDR_BEGINLOOP = 0x4,
    HOST_WHDR_ENDLOOP = 0x8,
    HOST_WHDR_INQUEUE = 0x10,
};

enum : int {
    HOST_MM_OK = 0,
    HOST_MM_ERROR = 1,
    HOST_MM_BADDEVICEID = 2,
    HOST_MM_ALLOCATED = 4,
    HOST_MM_INVALHANDLE = 5,
    HOST_MM_NODRIVER = 6,
    HOST_MM_BADFORMAT = 32,
    HOST_MM_UNPREPARED = 34,
};

// The message of an input buffer that was filled.
enum : unsigned { HOST_WIM_DATA = 0x3C0 };

typedef void (*HostWaveInCallback)(intptr_t device, unsigned message, void* user, HostWaveHeader* header);

unsigned HostWaveOutGetNumDevs();
// The product name of a device (at most 31 characters and the terminator), or an error.
int HostWaveOutGetName(unsigned id, char name[32]);
// Opens a device for the format; the device id may be -1 (the mapper: device 0).
int HostWaveOutOpen(intptr_t* handle, int id, const HostWaveFormat* format);
int HostWaveOutPrepare(intptr_t handle, HostWaveHeader* header);
int HostWaveOutUnprepare(intptr_t handle, HostWaveHeader* header);
int HostWaveOutWrite(intptr_t handle, HostWaveHeader* header);
int HostWaveOutReset(intptr_t handle);
int HostWaveOutClose(intptr_t handle);
// Bytes played since the first write after the open or the last reset.
int HostWaveOutGetPosition(intptr_t handle, uint32_t* bytes);

unsigned HostWaveInGetNumDevs();
int HostWaveInGetName(unsigned id, char name[32]);
int HostWaveInOpen(intptr_t* handle, int id, const HostWaveFormat* format, HostWaveInCallback callback, void* user);
int HostWaveInPrepare(intptr_t handle, HostWaveHeader* header);
int HostWaveInUnprepare(intptr_t handle, HostWaveHeader* header);
int HostWaveInAddBuffer(intptr_t handle, HostWaveHeader* header);
int HostWaveInStart(intptr_t handle);
int HostWaveInReset(intptr_t handle);
int HostWaveInClose(intptr_t handle);

// ---- for tests ----

// The devices (names of outputs and inputs); none by default. Sets the device counts too.
void HostWaveSetDevices(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);
// Formats a device accepts; null accepts every format.
void HostWaveSetFormatFilter(bool (*accepts)(const HostWaveFormat* format));
// The next call of the named function ("waveOutOpen", "waveOutWrite", "waveInStart", ...)
// fails with the code.
void HostWaveFailNext(const char* function, int code);
// The clock in microseconds; null restores the monotonic clock.
void HostWaveSetClock(uint64_t (*clockUs)());
// Moves every input device on to the clock's present time: inputs fill and report buffers.
// The driver thread does this every millisecond. Outputs move on at their owners' calls.
void HostWaveService();
// Bytes the play cursor of the open output passed, up to its owner's latest call, since the
// last take (at most 64 MB kept).
std::vector<uint8_t> HostWaveOutTakePlayed();
// The signal inputs record: called for every byte range filled, with the index of its first
// frame since the input started. Null records silence.
void HostWaveInSetSignal(void (*fill)(uint8_t* data, uint32_t bytes, uint64_t firstFrame,
                                      const HostWaveFormat* format));
// The calls made so far, one name each ("waveOutOpen", ...), and the format of the last open.
std::vector<std::string> HostWaveCallLog();
HostWaveFormat HostWaveLastFormat();
// Closes every device and forgets every setting.
void HostWaveReset();
