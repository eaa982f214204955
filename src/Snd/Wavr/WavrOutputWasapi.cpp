// The core-audio (WASAPI) output: render and capture endpoints, an endpoint opened in shared
// or exclusive mode with a format built from the mixer's, fed one block at a time by a
// periodic multimedia timer, and recording from a capture endpoint into a ring.
#include <cstdio>
#include <cstring>

#include "Host/Audio/HostTimer.h"
#include "Host/Com/HostCom.h"
#include "Host/Wasapi/HostWasapi.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrOutputWave.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// The endpoint tables have a fixed size; Append silently drops what does not fit.
const int kMaxEndpoints = 32;

// The name is allocated by DisplayName and freed by FreeNames, while the id is only borrowed.
struct Endpoint {
    int endpoint;
    const char16_t* id;  // owned by the audio system
    char* name;
};

// State of one output, kept in the plugin data. It has to start out zeroed: Enumerate tests
// enumerated and frees the counted names before anything here has been set. Playback and recording
// use separate clients and timers but share one lock.
struct Wasapi {
    bool comInitialised, enumerated, initialised, exclusive, feederRegistered, captureRegistered;
    int renderCount;
    Endpoint render[kMaxEndpoints];
    int captureCount;
    Endpoint capture[kMaxEndpoints];
    intptr_t client;
    uint32_t bufferFrames;
    bool feederRunning;
    unsigned timer;
    float periodMs;
    // Index of the next mixer block to write, counted round the DSP buffer's blocks.
    int block;
    // Held by both timer callbacks while they run. It is created by InitEx, or by RecordStart if
    // there is none yet.
    CriticalSection* lock;
    intptr_t captureClient;
    // Holds ringFrames frames of frameBytes each, in the layout of the record sound and not of the
    // endpoint.
    uint8_t* ring;
    uint32_t ringFrames;
    uint32_t frameBytes;     // of the record sound
    uint32_t endpointBytes;  // of a captured frame
    uint32_t writeIndex;
    // Set when a mono sound is recorded from a stereo endpoint: the first channel of each frame is
    // kept.
    bool firstChannel;
    unsigned captureTimer;
};

Wasapi* Data(OutputState* s) { return static_cast<Wasapi*>(s->pluginData); }

int SpeakerModeOf(int channels) {
    switch (channels) {
    case 1: return SPEAKERMODE_MONO;
    case 4: return SPEAKERMODE_QUAD;
    case 6: return SPEAKERMODE_5POINT1;
    case 8: return SPEAKERMODE_7POINT1;
    default: return SPEAKERMODE_STEREO;
    }
}

// Clearing enumerated as well makes the next Enumerate build both lists again.
void FreeNames(Wasapi* d) {
    for (int i = 0; i < d->renderCount; i++) WAVR_FREE(d->render[i].name);
    for (int i = 0; i < d->captureCount; i++) WAVR_FREE(d->capture[i].name);
    d->renderCount = d->captureCount = 0;
    d->enumerated = false;
}

// "device (interface)", at most 512 characters, 8-bit.
char* DisplayName(int endpoint) {
    // The caller owns the returned string. Characters outside ASCII become '?', one for each
    // UTF-16 unit.
    const char16_t *device = nullptr, *face = nullptr;
    if (HostWasapiGetName(endpoint, 0, &device) != 0 || HostWasapiGetName(endpoint, 1, &face) != 0) return nullptr;
    char* name = static_cast<char*>(WAVR_CALLOC(513));
    if (!name) return nullptr;
    int n = 0;
    auto put = [&](const char16_t* text) {
        // n is shared by the four calls below, so the limit applies to the whole name, and place
        // 513 stays free for the terminator.
        for (; *text && n < 512; text++) name[n++] = (char)(*text < 0x80 ? *text : '?');
    };
    put(device);
    put(u" (");
    put(face);
    put(u")");
    name[n] = 0;
    return name;
}

int Append(Endpoint* list, int* count, int endpoint, bool checkFirst) {
    const char16_t* id = nullptr;
    if (HostWasapiGetId(endpoint, &id) != 0) return ERR_OUTPUT_INIT;
    char* name = DisplayName(endpoint);
    if (!name) return ERR_OUTPUT_INIT;
    // A full list or a repeated entry is not an error. With checkFirst the name is compared with
    // entry 0, where Enumerate has put the default endpoint, so that the default is not listed a
    // second time.
    if (*count >= kMaxEndpoints || (checkFirst && *count > 0 && !strcmp(list[0].name, name))) {
        WAVR_FREE(name);
        return OK;
    }
    list[*count] = Endpoint{endpoint, id, name};
    (*count)++;
    return OK;
}

// Builds both lists once and keeps them until FreeNames. The default endpoints go in first, which
// lets the rest of the code treat index 0 as the default device.
int Enumerate(Wasapi* d) {
    if (d->enumerated) return OK;
    if (!d->comInitialised) {
        HostComInitialize();
        // Remembered so that Close undoes the initialisation once.
        d->comInitialised = true;
    }
    if (HostWasapiCreateEnumerator() != 0) return ERR_COM;
    FreeNames(d);
    int r = OK, endpoint = 0;
    // Having no default endpoint is accepted: the list then starts with the first endpoint the
    // enumeration finds for that direction.
    if (HostWasapiGetDefault(HOST_WASAPI_RENDER, &endpoint) == 0) r = Append(d->render, &d->renderCount, endpoint, false);
    if (r == OK && HostWasapiGetDefault(HOST_WASAPI_CAPTURE, &endpoint) == 0)
        r = Append(d->capture, &d->captureCount, endpoint, false);
    std::vector<int> all;
    if (r == OK && HostWasapiEnumerate(&all) != 0) r = ERR_OUTPUT_INIT;
    for (size_t i = 0; r == OK && i < all.size(); i++) {
        int flow = 0;
        if (HostWasapiGetFlow(all[i], &flow) != 0) {
            r = ERR_OUTPUT_INIT;
            break;
        }
        // An endpoint that works in both directions is added to both lists.
        if (flow == HOST_WASAPI_RENDER || flow == HOST_WASAPI_BOTH) r = Append(d->render, &d->renderCount, all[i], true);
        if (r == OK && (flow == HOST_WASAPI_CAPTURE || flow == HOST_WASAPI_BOTH))
            r = Append(d->capture, &d->captureCount, all[i], true);
    }
    // After a failure both lists are emptied, so callers never see half a list and the next call
    // starts afresh.
    if (r != OK) {
        FreeNames(d);
        return r;
    }
    d->enumerated = true;
    return OK;
}

// The GUID in the second brace group of an endpoint id.
void ParseGuid(const char16_t* id, uint8_t* guid) {
    // An id that is missing or too short leaves the GUID all zero.
    memset(guid, 0, 16);
    size_t length = 0;
    while (id && id[length] && length < 64) length++;
    // In an id such as {0.0.0.00000000}.{...} the first group takes 16 characters and the dot one,
    // so the second brace is at 17 and its digits run from 18 to 53. 54 characters are therefore
    // enough.
    if (length < 54) return;
    auto hex = [&](int at, int digits) {
        uint32_t v = 0;
        for (int i = 0; i < digits; i++) {
            char16_t c = id[at + i];
            // A character that is not a hex digit counts as 0 and does not stop the parse.
            int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
            v = v << 4 | (uint32_t)h;
        }
        return v;
    };
    uint32_t d1 = hex(18, 8), d2 = hex(27, 4), d3 = hex(32, 4);
    // The first three fields are stored low byte first, as Windows lays out a GUID in memory:
    // 12345678 becomes 78 56 34 12. The last eight bytes keep their order in the text.
    for (int i = 0; i < 4; i++) guid[i] = (uint8_t)(d1 >> (8 * i));
    guid[4] = (uint8_t)d2;
    guid[5] = (uint8_t)(d2 >> 8);
    guid[6] = (uint8_t)d3;
    guid[7] = (uint8_t)(d3 >> 8);
    // Positions of the last eight byte pairs; the step from 39 to 42 skips the dash at 41.
    const int at[8] = {37, 39, 42, 44, 46, 48, 50, 52};
    for (int i = 0; i < 8; i++) guid[8 + i] = (uint8_t)hex(at[i], 2);
}

// Shared by the playback and recording lists. The count arrives by value, so callers must run
// Enumerate themselves before passing it; the call here then returns at once.
int DriverInfo(Wasapi* d, const Endpoint* list, int count, int id, char* name, int length, uint8_t* guid) {
    int r = Enumerate(d);
    if (r != OK) return r;
    if (id < 0 || id >= count) return ERR_INVALID_PARAM;
    if (name && length > 0) {
        // A name that is too long is cut to length - 1 characters and still terminated.
        snprintf(name, (size_t)length, "%s", list[id].name);
    }
    if (guid) ParseGuid(list[id].id, guid);
    return OK;
}

int GetNumDrivers(OutputState* s, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    int r = Enumerate(Data(s));
    if (r != OK) return r;
    *count = Data(s)->renderCount;
    return OK;
}

int GetDriverInfo(OutputState* s, int id, char* name, int length, uint8_t* guid) {
    Wasapi* d = Data(s);
    // Needed before renderCount is read for the argument below, as it is 0 until the lists exist.
    int r = Enumerate(d);
    return r != OK ? r : DriverInfo(d, d->render, d->renderCount, id, name, length, guid);
}

// Opens a client just long enough to read the mix format. Each output pointer may be null. Both
// rates are the mix rate, so the reported range is a single value.
int MixCaps(int endpoint, unsigned* caps, int* minRate, int* maxRate, int* speakerMode) {
    intptr_t client = 0;
    HostWaveFormat mix{};
    if (HostWasapiActivate(endpoint, &client) != 0) return ERR_OUTPUT_INIT;
    int r = HostWasapiGetMixFormat(client, &mix);
    // Released before the result is looked at, so that the failure path does not leak the client.
    HostWasapiRelease(client);
    if (r != 0) return ERR_OUTPUT_INIT;
    if (caps) *caps = mix.channels > 2 ? 0xFC : 0xF8;
    if (minRate) *minRate = (int)mix.rate;
    if (maxRate) *maxRate = (int)mix.rate;
    if (speakerMode) *speakerMode = mix.channels == 4 ? 3 : mix.channels == 6 ? 5 : mix.channels == 8 ? 6 : 2;
    return OK;
}

int GetDriverCapsEx(OutputState* s, int id, unsigned* caps, int* minRate, int* maxRate, int* speakerMode) {
    Wasapi* d = Data(s);
    int r = Enumerate(d);
    if (r != OK) return r;
    if (id < 0 || id >= d->renderCount) return ERR_INVALID_PARAM;
    return MixCaps(d->render[id].endpoint, caps, minRate, maxRate, speakerMode);
}

// The handle is cleared, so a second call does nothing; the error paths of InitEx and Close can
// both use it.
void ReleaseRender(Wasapi* d) {
    if (d->client) HostWasapiRelease(d->client);
    d->client = 0;
}

// Opens the endpoint in the order WASAPI needs: activate, agree on a format, initialise, and only
// then ask for the buffer size and services. From the activation on, each failure releases the
// client again. The rate and speaker mode may be changed for the caller.
int InitEx(OutputState* s, int driver, unsigned flags, int* rate, int, int* format, int* speakerMode, int blockLength,
           int blockCount, void*, void*, void*) {
    Wasapi* d = Data(s);
    if (!rate || !format) return ERR_INVALID_PARAM;
    int r = Enumerate(d);
    if (r != OK) return r;
    if (!d->renderCount) return ERR_OUTPUT_INIT;
    // An unknown driver index falls back to entry 0 and is not refused.
    if (driver < 0 || driver >= d->renderCount) driver = 0;
    d->exclusive = flags & 0x100;
    HostWaveFormat mix{};
    if (HostWasapiActivate(d->render[driver].endpoint, &d->client) != 0) return ERR_OUTPUT_INIT;
    if (HostWasapiGetMixFormat(d->client, &mix) != 0) {
        ReleaseRender(d);
        return ERR_OUTPUT_INIT;
    }
    // A speaker mode of 0 is left alone; any other value is replaced by the mode that fits the
    // endpoint's channels.
    if (speakerMode && *speakerMode != 0) *speakerMode = SpeakerModeOf(mix.channels);
    HostWaveFormat want = WavrWaveFormat(mix.channels, *format, *rate, true);
    HostWaveFormat closest{};
    int supported = HostWasapiIsFormatSupported(d->client, d->exclusive, &want, &closest);
    // Only the rate gives way when the format is refused: it becomes the mix rate, and the caller
    // learns of it through the pointer. If the rates already agree, the format is tried as it is
    // and HostWasapiInitialize decides.
    if (supported != 0 && (int)mix.rate != *rate) {
        *rate = (int)mix.rate;
        want = WavrWaveFormat(mix.channels, *format, *rate, true);
    }
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (HostWasapiGetDevicePeriod(d->client, &defaultPeriod, &minimumPeriod) != 0) {
        ReleaseRender(d);
        return ERR_OUTPUT_INIT;
    }
    // The length of all blocks in WASAPI's units of 100 ns. Four blocks of 1024 frames at 48000 Hz
    // give 853333, about 85 ms. The cast comes first so that the product is formed in 64 bits.
    int64_t duration = (int64_t)blockLength * blockCount * 10000000 / (*rate > 0 ? *rate : 1);
    // WASAPI accepts a period in exclusive mode only; in shared mode it has to be 0.
    r = HostWasapiInitialize(d->client, d->exclusive, duration, d->exclusive ? minimumPeriod : 0, &want);
    if (r != 0) {
        ReleaseRender(d);
        return r == (int)HOST_AUDCLNT_E_UNSUPPORTED_FORMAT ? ERR_OUTPUT_FORMAT : ERR_OUTPUT_INIT;
    }
    // The whole buffer is taken and handed back once before the start, so the stream begins with a
    // full buffer and the feeder adds blocks as it drains.
    uint8_t* whole = nullptr;
    if (HostWasapiGetBufferSize(d->client, &d->bufferFrames) != 0 || HostWasapiGetService(d->client, "render") != 0 ||
        HostWasapiGetService(d->client, "clock") != 0 ||
        HostWasapiRenderGetBuffer(d->client, d->bufferFrames, &whole) != 0 ||
        HostWasapiRenderReleaseBuffer(d->client, d->bufferFrames) != 0) {
        ReleaseRender(d);
        return ERR_OUTPUT_INIT;
    }
    // FeederTick enters this lock, so it has to exist before Start can set the timer.
    if ((r = WavrOsCriticalSectionCreate(&d->lock)) != OK) {
        ReleaseRender(d);
        return r;
    }
    d->initialised = true;
    return OK;
}

void DSPBuffer(OutputState* s, unsigned* length, int* count) {
    Output::fromState(s)->system->getDSPBufferSize(length, count);
}

// Gives the play position in frames within the endpoint buffer. It is more than a query: when the
// buffer has run empty it also moves the feeder's block.
int GetPosition(OutputState* s, unsigned* pcm) {
    Wasapi* d = Data(s);
    if (!pcm) return ERR_INVALID_PARAM;
    uint64_t position = 0, frequency = 0;
    if (HostWasapiClockGetPosition(d->client, &position) != 0 || HostWasapiClockGetFrequency(d->client, &frequency) != 0 ||
        !frequency || !d->bufferFrames)
        return ERR_OUTPUT_DRIVER_CALL;
    int rate = Output::fromState(s)->system->outputRate;
    *pcm = (unsigned)(position * (uint64_t)rate / frequency % d->bufferFrames);
    // Starts at 1 so that a failed query is not taken for an empty buffer.
    uint32_t padding = 1;
    if (HostWasapiGetPadding(d->client, &padding) == 0 && padding == 0) {
        unsigned length = 0;
        int count = 0;
        DSPBuffer(s, &length, &count);
        // Writing resumes with the block after the one playing: frame 2496 with blocks of 1024
        // lies in block 2, so of four blocks the next is 3.
        if (length && count > 0) d->block = (int)((*pcm / length + 1) % (unsigned)count);
    }
    return OK;
}

unsigned FrameBytes(OutputState* s) {
    int rate = 0, format = 0, channels = 0;
    Output::fromState(s)->system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr);
    unsigned bytes = 0;
    WavrBytesFromSamples(1, &bytes, channels, format);
    // Never 0, because Lock, Unlock and FeederTick divide by the result.
    return bytes ? bytes : 1;
}

// WASAPI hands out the next free stretch of its buffer, so the offset is ignored and there is
// never a second part.
int Lock(OutputState* s, unsigned, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    Wasapi* d = Data(s);
    uint32_t padding = 0;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (HostWasapiGetPadding(d->client, &padding) != 0) return ERR_OUTPUT_DRIVER_CALL;
    uint32_t frames = length / FrameBytes(s);
    uint8_t* data = nullptr;
    // When there is no room, the result is still OK with a null pointer and length 0, which
    // callers must check. The comparison is strict, so a block that would fill the buffer exactly
    // has to wait.
    if (frames < d->bufferFrames - padding && HostWasapiRenderGetBuffer(d->client, frames, &data) == 0) {
        *p1 = data;
        *l1 = length;
    }
    return OK;
}

int Unlock(OutputState* s, void*, void*, unsigned l1, unsigned) {
    if (HostWasapiRenderReleaseBuffer(Data(s)->client, l1 / FrameBytes(s)) != 0) return ERR_OUTPUT_DRIVER_CALL;
    return OK;
}

// Timer callback that tops up the buffer. The lock is held for the whole tick, which is what lets
// FeederStop wait for it to finish.
void FeederTick(unsigned, void* user) {
    OutputState* s = static_cast<OutputState*>(user);
    Wasapi* d = Data(s);
    CriticalScope scope(d->lock);
    if (!d->feederRunning) return;
    // Done once, from inside the callback, so that the call is made on the timer's thread.
    if (!d->feederRegistered) {
        HostTimerSetThreadTask("Pro Audio");
        d->feederRegistered = true;
    }
    unsigned length = 0;
    int count = 0;
    DSPBuffer(s, &length, &count);
    unsigned pcm = 0;
    if (!length || count <= 0 || GetPosition(s, &pcm) != OK) return;
    int play = (int)(pcm / length % (unsigned)count);
    unsigned bytes = length * FrameBytes(s);
    // Fills blocks until it reaches the one being played. With four blocks, block at 3 and play at
    // 2, it writes 3, 0 and 1. If Lock fails, block stays where it is and the next tick tries
    // again.
    while (d->block != play) {
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        if (Lock(s, (unsigned)d->block * bytes, bytes, &p1, &p2, &l1, &l2) != OK) return;
        if (p1 && l1) Output::ReadFromMixer(s, p1, l1 / FrameBytes(s));
        Unlock(s, p1, p2, l1, l2);
        d->block = (d->block + 1) % count;
    }
}

int FeederStart(OutputState* s) {
    Wasapi* d = Data(s);
    unsigned length = 0;
    int count = 0;
    DSPBuffer(s, &length, &count);
    d->periodMs = Output::pollPeriodMs(length, Output::fromState(s)->system->outputRate);
    d->block = 0;
    // Set before the timer exists, because the first tick may come at once and returns if this is
    // false.
    d->feederRunning = true;
    d->timer = HostTimerSetEvent((unsigned)d->periodMs, FeederTick, s);
    if (!d->timer) {
        d->feederRunning = false;
        return ERR_OUTPUT_INIT;
    }
    return OK;
}

void FeederStop(Wasapi* d) {
    if (d->timer) HostTimerKillEvent(d->timer);
    d->timer = 0;
    d->feederRunning = false;
    // Entering and leaving the lock waits for a tick that is still running. One that comes later
    // finds feederRunning false and returns, so the client can then be stopped or released.
    WavrOsCriticalSectionEnter(d->lock);
    WavrOsCriticalSectionLeave(d->lock);
}

int Start(OutputState* s) {
    Wasapi* d = Data(s);
    if (!d->initialised) return ERR_UNINITIALISED;
    int r = FeederStart(s);
    if (r != OK) return r;
    return HostWasapiStart(d->client) == 0 ? OK : ERR_OUTPUT_DRIVER_CALL;
}

int Stop(OutputState* s) {
    Wasapi* d = Data(s);
    if (!d->initialised) return OK;
    // The feeder goes first, so that no tick writes to the client while it is being stopped.
    FeederStop(d);
    return HostWasapiStop(d->client) == 0 ? OK : ERR_OUTPUT_DRIVER_CALL;
}

int GetHandle(OutputState* s, void** handle) {
    if (!handle) return ERR_INVALID_PARAM;
    *handle = reinterpret_cast<void*>(Data(s)->client);
    return OK;
}

// ---- recording ----

int RecordGetNumDrivers(OutputState* s, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    int r = Enumerate(Data(s));
    if (r != OK) return r;
    *count = Data(s)->captureCount;
    return OK;
}

int RecordGetDriverInfo(OutputState* s, int id, char* name, int length, uint8_t* guid) {
    Wasapi* d = Data(s);
    // As in GetDriverInfo, the list must exist before captureCount is passed on.
    int r = Enumerate(d);
    return r != OK ? r : DriverInfo(d, d->capture, d->captureCount, id, name, length, guid);
}

int RecordGetDriverCaps(OutputState* s, int id, unsigned* caps, int* minRate, int* maxRate) {
    Wasapi* d = Data(s);
    int r = Enumerate(d);
    if (r != OK) return r;
    if (id < 0 || id >= d->captureCount) return ERR_INVALID_PARAM;
    return MixCaps(d->capture[id].endpoint, caps, minRate, maxRate, nullptr);
}

// Timer callback that moves all waiting packets from the endpoint into the ring, where the oldest
// frames are overwritten once it is full.
void CaptureTick(unsigned, void* user) {
    OutputState* s = static_cast<OutputState*>(user);
    Wasapi* d = Data(s);
    CriticalScope scope(d->lock);
    // RecordStop clears both, so a tick that comes after it does nothing.
    if (!d->captureClient || !d->ring) return;
    if (!d->captureRegistered) {
        HostTimerSetThreadTask("Pro Audio");
        d->captureRegistered = true;
    }
    uint32_t frames = 0;
    while (HostWasapiCaptureNextPacket(d->captureClient, &frames) == 0 && frames) {
        uint8_t* data = nullptr;
        // frames is written again here, so the copy and the release use the count of the packet
        // actually obtained.
        if (HostWasapiCaptureGetBuffer(d->captureClient, &data, &frames) != 0) break;
        for (uint32_t i = 0; i < frames; i++) {
            // The position wraps frame by frame, so a packet may run over the end of the ring. For
            // 16-bit mono from stereo, frameBytes is 2 and endpointBytes 4: the first 2 of every 4
            // bytes are copied.
            uint32_t at = (d->writeIndex + i) % d->ringFrames;
            memcpy(d->ring + (size_t)at * d->frameBytes, data + (size_t)i * d->endpointBytes,
                   d->firstChannel ? d->frameBytes : d->endpointBytes);
        }
        HostWasapiCaptureReleaseBuffer(d->captureClient, frames);
        // Moved on only after the copy, so RecordGetPosition does not report frames that are not
        // yet in the ring.
        d->writeIndex = (d->writeIndex + frames) % d->ringFrames;
    }
}

// Works from any state, also a half-finished start: RecordStart calls it both to end an earlier
// recording and to clean up after a failure.
int RecordStop(OutputState* s) {
    Wasapi* d = Data(s);
    if (d->captureTimer) HostTimerKillEvent(d->captureTimer);
    d->captureTimer = 0;
    if (d->lock) {
        // Waits for a tick that is still copying before the client is released and the ring freed.
        WavrOsCriticalSectionEnter(d->lock);
        WavrOsCriticalSectionLeave(d->lock);
    }
    if (d->captureClient) {
        HostWasapiStop(d->captureClient);
        HostWasapiRelease(d->captureClient);
    }
    d->captureClient = 0;
    if (d->ring) WAVR_FREE(d->ring);
    d->ring = nullptr;
    d->ringFrames = 0;
    return OK;
}

int RecordStart(OutputState* s, SoundI* sound, bool) {
    Wasapi* d = Data(s);
    Output* o = Output::fromState(s);
    if (!sound) return ERR_INVALID_PARAM;
    int r = Enumerate(d);
    if (r != OK) return r;
    if (!d->captureCount) return ERR_OUTPUT_INIT;
    if (!d->lock && (r = WavrOsCriticalSectionCreate(&d->lock)) != OK) return r;
    // Ends an earlier recording first, as its client and ring are about to be replaced.
    RecordStop(s);
    HostWaveFormat mix{};
    if (HostWasapiActivate(d->capture[0].endpoint, &d->captureClient) != 0) return ERR_OUTPUT_INIT;
    if (HostWasapiGetMixFormat(d->captureClient, &mix) != 0) {
        RecordStop(s);
        return ERR_OUTPUT_INIT;
    }
    int channels = sound->channels, rate = (int)sound->defaultFrequency;
    HostWaveFormat want = WavrWaveFormat(channels, sound->format, rate, true);
    // Taken from the sound's own format before any fallback, so the ring keeps the sound's layout
    // whatever the endpoint delivers.
    d->frameBytes = want.blockAlign;
    d->firstChannel = false;
    HostWaveFormat closest{};
    if (HostWasapiIsFormatSupported(d->captureClient, false, &want, &closest) != 0) {
        // Falls back towards the mix format: a mono sound opens a stereo endpoint with two
        // channels, of which CaptureTick keeps the first, and the rate becomes the mix rate. The
        // sample format stays that of the sound.
        if (channels == 1 && mix.channels == 2) {
            channels = 2;
            d->firstChannel = true;
        }
        if ((int)mix.rate != rate) rate = (int)mix.rate;
        want = WavrWaveFormat(channels, sound->format, rate, true);
    }
    d->endpointBytes = want.blockAlign;
    int64_t defaultPeriod = 0;
    HostWasapiGetDevicePeriod(d->captureClient, &defaultPeriod, nullptr);
    unsigned length = 0;
    int count = 0;
    DSPBuffer(s, &length, &count);
    int64_t duration = (int64_t)length * count * 10000000 / (rate > 0 ? rate : 1);
    r = HostWasapiInitialize(d->captureClient, false, duration, 0, &want);
    if (r != 0) {
        RecordStop(s);
        return r == (int)HOST_AUDCLNT_E_UNSUPPORTED_FORMAT ? ERR_FORMAT : ERR_OUTPUT_INIT;
    }
    // The ring is as long as the endpoint's buffer. A length of 0 is refused because CaptureTick
    // takes remainders by it.
    if (HostWasapiGetBufferSize(d->captureClient, &d->ringFrames) != 0 ||
        HostWasapiGetService(d->captureClient, "capture") != 0 || !d->ringFrames) {
        RecordStop(s);
        return ERR_OUTPUT_INIT;
    }
    d->ring = static_cast<uint8_t*>(WAVR_CALLOC((size_t)d->ringFrames * d->frameBytes));
    if (!d->ring) {
        RecordStop(s);
        return ERR_MEMORY;
    }
    o->recordBufferLength = d->ringFrames;
    d->writeIndex = 0;
    // Turns units of 100 ns into milliseconds: 100000 becomes 10. If the period could not be read
    // it is still 0, and the timer then runs every millisecond.
    unsigned period = (unsigned)((double)defaultPeriod * 0.0001);
    d->captureTimer = HostTimerSetEvent(period ? period : 1, CaptureTick, s);
    if (!d->captureTimer || HostWasapiStart(d->captureClient) != 0) {
        RecordStop(s);
        return ERR_OUTPUT_INIT;
    }
    return OK;
}

int RecordGetPosition(OutputState* s, unsigned* position) {
    if (!position) return ERR_INVALID_PARAM;
    *position = Data(s)->writeIndex;
    return OK;
}

int RecordLock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    Wasapi* d = Data(s);
    unsigned ring = d->ringFrames * d->frameBytes;
    // With no recording there is no ring to lock, and an offset has to lie inside it.
    if (!d->ring || offset >= ring) return ERR_INVALID_PARAM;
    WavrRingLock(d->ring, ring, offset, length, p1, p2, l1, l2);
    return OK;
}

// The timers stop first, since their ticks use what is released after them. The clients go before
// COM is shut down, and the lock is freed last because both stop functions enter it.
int Close(OutputState* s) {
    Wasapi* d = Data(s);
    if (d->feederRunning) FeederStop(d);
    RecordStop(s);
    ReleaseRender(d);
    FreeNames(d);
    if (d->comInitialised) HostComUninitialize();
    d->comInitialised = false;
    if (d->lock) WavrOsCriticalSectionFree(d->lock);
    d->lock = nullptr;
    d->initialised = d->exclusive = d->feederRegistered = d->captureRegistered = false;
    return OK;
}

}  // namespace

const OutputDescription* WavrOutputWasapiDescription() {
    // Built at the first call and kept for the life of the program, so the returned pointer stays
    // valid. Callbacks that are not assigned stay null.
    static const OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR WASAPI Output";
        x.version = 0x10100;
        x.polling = 0;
        x.getNumDrivers = GetNumDrivers;
        x.close = Close;
        x.getHandle = GetHandle;
        x.getPosition = GetPosition;
        x.lock = Lock;
        x.unlock = Unlock;
        x.getDriverInfo = GetDriverInfo;
        x.getDriverCapsEx = GetDriverCapsEx;
        x.initEx = InitEx;
        x.start = Start;
        x.stop = Stop;
        x.recordGetNumDrivers = RecordGetNumDrivers;
        x.recordGetDriverInfo = RecordGetDriverInfo;
        x.recordGetDriverCaps = RecordGetDriverCaps;
        x.recordStart = RecordStart;
        x.recordStop = RecordStop;
        x.recordGetPosition = RecordGetPosition;
        x.recordLock = RecordLock;
        x.type = OUTPUTTYPE_WASAPI;
        // The size of the state that Data expects to find behind pluginData.
        x.instanceSize = sizeof(Wasapi);
        return x;
    }();
    return &d;
}

}  // namespace WAVR
