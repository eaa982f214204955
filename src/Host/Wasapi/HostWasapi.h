// Core-audio endpoints as the sound library's WASAPI output uses them: an enumerator of
// render and capture endpoints with their ids and friendly names, and per endpoint an audio
// client with its render, capture and clock services. Audio clients are numbers, 0 for none.
// A render stream plays what is released into it as the clock advances (running dry plays
// silence) and keeps every frame it played; a capture stream offers packets of one device
// period of a chosen signal as the clock advances. Tests set the endpoints, the clock and
// failures. Calls answer 0 or a failure code (HRESULT).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Host/Audio/HostWave.h"

enum : int {
    HOST_WASAPI_RENDER = 0,
    HOST_WASAPI_CAPTURE = 1,
    HOST_WASAPI_BOTH = 2,
};

enum : uint32_t {
    HOST_S_FALSE = 1,
    HOST_E_NOTFOUND = 0x80070490u,
    HOST_E_FAIL = 0x80004005u,
    HOST_AUDCLNT_E_UNSUPPORTED_FORMAT = 0x88890008u,
    HOST_AUDCLNT_E_BUFFER_TOO_LARGE = 0x88890006u,
    HOST_AUDCLNT_E_NOT_INITIALIZED = 0x88890001u,
};

// Enumeration.
int HostWasapiCreateEnumerator();
// The default endpoint of a flow (render or capture), or HOST_E_NOTFOUND.
int HostWasapiGetDefault(int flow, int* endpoint);
// The active endpoints of every flow.
int HostWasapiEnumerate(std::vector<int>* endpoints);
int HostWasapiGetId(int endpoint, const char16_t** id);
int HostWasapiGetFlow(int endpoint, int* flow);
// The device's description (which 0) and its interface's name (which 1).
int HostWasapiGetName(int endpoint, int which, const char16_t** name);

// Audio clients.
int HostWasapiActivate(int endpoint, intptr_t* client);
void HostWasapiRelease(intptr_t client);
int HostWasapiGetMixFormat(intptr_t client, HostWaveFormat* format);
// 0 supported, HOST_S_FALSE with the closest format, or HOST_AUDCLNT_E_UNSUPPORTED_FORMAT.
int HostWasapiIsFormatSupported(intptr_t client, bool exclusive, const HostWaveFormat* format, HostWaveFormat* closest);
// Periods in 100-ns units.
int HostWasapiGetDevicePeriod(intptr_t client, int64_t* defaultPeriod, int64_t* minimumPeriod);
int HostWasapiInitialize(intptr_t client, bool exclusive, int64_t duration, int64_t periodicity,
                         const HostWaveFormat* format);
int HostWasapiGetBufferSize(intptr_t client, uint32_t* frames);
int HostWasapiGetPadding(intptr_t client, uint32_t* frames);
int HostWasapiStart(intptr_t client);
int HostWasapiStop(intptr_t client);
// The render, capture and clock services ("GetService").
int HostWasapiGetService(intptr_t client, const char* service);
int HostWasapiRenderGetBuffer(intptr_t client, uint32_t frames, uint8_t** data);
int HostWasapiRenderReleaseBuffer(intptr_t client, uint32_t frames);
int HostWasapiClockGetFrequency(intptr_t client, uint64_t* frequency);
int HostWasapiClockGetPosition(intptr_t client, uint64_t* position);
// Frames of the next capture packet (0: none pending).
int HostWasapiCaptureNextPacket(intptr_t client, uint32_t* frames);
int HostWasapiCaptureGetBuffer(intptr_t client, uint8_t** data, uint32_t* frames);
int HostWasapiCaptureReleaseBuffer(intptr_t client, uint32_t frames);

// ---- for tests ----
struct HostWasapiEndpoint {
    std::u16string id;
    std::u16string device;     // the description
    std::u16string interface;  // the interface's name
    int flow;
    bool isDefault;
    HostWaveFormat mix;
    int64_t defaultPeriod = 100000;  // 10 ms
    int64_t minimumPeriod = 30000;   // 3 ms
};
void HostWasapiSetEndpoints(const std::vector<HostWasapiEndpoint>& endpoints);
// The next call of the named function ("CreateEnumerator", "Initialize", "GetService",
// "ClockGetPosition", "Start", ...) answers the code.
void HostWasapiFailNext(const char* function, int code);
void HostWasapiSetClock(uint64_t (*clockUs)());
// Frames a render stream played since the last take (bytes of its format), silence where it
// ran dry.
std::vector<uint8_t> HostWasapiTakePlayed();
// The signal capture streams record: called for each packet, frame index since the start.
void HostWasapiSetSignal(void (*fill)(uint8_t* data, uint32_t frames, uint64_t firstFrame, const HostWaveFormat* format));
// What the last Initialize was given.
struct HostWasapiInitCall {
    bool exclusive;
    int64_t duration, periodicity;
    HostWaveFormat format;
};
HostWasapiInitCall HostWasapiLastInitialize();
int HostWasapiLiveClients();
void HostWasapiReset();
