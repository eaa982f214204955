/*
 * Plays the part of an audio device in memory: a list of endpoints, numbered clients, and a clock
 * that decides how much has been played or recorded. No thread runs the device; calls that need
 * the present state work it out from the time passed since Start. Rendered bytes go from a
 * client's staging buffer into its queue on release, and Advance moves them on into one shared
 * record of played bytes. Captured packets are worked out from elapsed time and filled by a signal
 * callback. A client must be activated, initialised and started, in that order, before anything
 * moves. One lock guards the shared state, and a prepared failure code is answered before a call
 * does its work.
 */
#include "Host/Wasapi/HostWasapi.h"

#include <time.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// One audio client. The queue holds whole frames released but not yet played; staging is the
// buffer lent to the caller, used by render and capture alike.
struct Client {
    int endpoint;
    HostWaveFormat format{};
    bool initialised = false;
    bool exclusive = false;
    bool running = false;
    uint32_t bufferFrames = 0;
    // Clock time and frame position at the last Start. The target position is worked out from this
    // pair, not step by step, so rounding does not add up between calls.
    uint64_t baseUs = 0;
    uint64_t basePosition = 0;
    uint64_t position = 0;  // frames the device has played
    std::deque<uint8_t> queue;
    std::vector<uint8_t> staging;
    // Frames lent by the last GetBuffer, the most that a release may hand back; 0 when none are
    // lent.
    uint32_t staged = 0;
    uint64_t captured = 0;  // frames handed out by capture
};

struct State {
    // Recursive because HostWasapiCaptureGetBuffer calls HostWasapiCaptureNextPacket while it
    // already holds the lock.
    std::recursive_mutex lock;
    std::vector<HostWasapiEndpoint> endpoints;
    std::map<std::string, int> failures;
    uint64_t (*clock)() = nullptr;
    std::map<intptr_t, Client> clients;
    // Starts at 1 because 0 means no client. HostWasapiReset leaves it alone, so a number from
    // before a reset does not come to name a newer client.
    intptr_t nextClient = 1;
    // Shared by all clients: with two render streams running, their bytes land here in the order
    // in which they are advanced.
    std::vector<uint8_t> played;
    void (*signal)(uint8_t*, uint32_t, uint64_t, const HostWaveFormat*) = nullptr;
    HostWasapiInitCall lastInit{};
};

// Made on first use and never deleted, so calls made while the program's static objects are being
// destroyed still find it.
State& S() {
    static State* s = new State;
    return *s;
}

// 64 MiB. Beyond it frames still leave the queue and the position still counts, but their bytes
// are no longer recorded.
const size_t kPlayedLimit = 64u << 20;

uint64_t NowUs() {
    if (S().clock) return S().clock();
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

// Takes the code prepared for a function out of the map, so it strikes once. A prepared code of 0
// is used up without any effect. Needs the lock.
int Fail(const char* function) {
    auto& f = S().failures;
    auto it = f.find(function);
    if (it == f.end()) return 0;
    int code = it->second;
    f.erase(it);
    return code;
}

Client* Find(intptr_t client) {
    auto it = S().clients.find(client);
    return it == S().clients.end() ? nullptr : &it->second;
}

// The device plays up to the clock's present time.
void Advance(Client& c) {
    // A stopped client stands still. Otherwise the target is the start position plus elapsed time
    // times rate: 10000 us at 48000 Hz gives 480 frames.
    if (!c.running || c.format.rate == 0 || !c.format.blockAlign) return;
    uint64_t target = c.basePosition + (NowUs() - c.baseUs) * c.format.rate / 1000000u;
    State& s = S();
    size_t align = c.format.blockAlign;
    for (; c.position < target; c.position++) {
        bool room = s.played.size() + align <= kPlayedLimit;
        if (c.queue.size() >= align) {
            if (room) s.played.insert(s.played.end(), c.queue.begin(), c.queue.begin() + (std::ptrdiff_t)align);
            c.queue.erase(c.queue.begin(), c.queue.begin() + (std::ptrdiff_t)align);
        } else if (room) {
            // The queue ran dry: the position moves on all the same and zero bytes stand for the
            // missing frame.
            s.played.insert(s.played.end(), align, 0);
        }
    }
}

// Tag 3, and tag 0xFFFE with a sub-format starting with 3, both count as float, so a plain and an
// extended description of the same layout match. Other differences in tag are ignored.
bool SameFormat(const HostWaveFormat& a, const HostWaveFormat& b) {
    bool floatA = a.tag == 3 || (a.tag == 0xFFFE && a.subFormat[0] == 3);
    bool floatB = b.tag == 3 || (b.tag == 0xFFFE && b.subFormat[0] == 3);
    return a.channels == b.channels && a.rate == b.rate && a.bits == b.bits && floatA == floatB;
}

bool Valid(int endpoint) { return endpoint >= 0 && endpoint < (int)S().endpoints.size(); }

#define LOCKED std::lock_guard<std::recursive_mutex> guard(S().lock)
// Returns from the function it stands in. It must follow LOCKED, since Fail changes the shared
// map.
#define FAIL(name)                       \
    do {                                 \
        if (int failure = Fail(name)) return failure; \
    } while (0)

}  // namespace

int HostWasapiCreateEnumerator() {
    LOCKED;
    FAIL("CreateEnumerator");
    return 0;
}

// The first default in list order wins; an endpoint marked for both flows answers for either.
int HostWasapiGetDefault(int flow, int* endpoint) {
    LOCKED;
    FAIL("GetDefault");
    for (size_t i = 0; i < S().endpoints.size(); i++) {
        const HostWasapiEndpoint& e = S().endpoints[i];
        if (e.isDefault && (e.flow == flow || e.flow == HOST_WASAPI_BOTH)) {
            *endpoint = (int)i;
            return 0;
        }
    }
    return (int)HOST_E_NOTFOUND;
}

int HostWasapiEnumerate(std::vector<int>* endpoints) {
    LOCKED;
    FAIL("Enumerate");
    endpoints->clear();
    for (size_t i = 0; i < S().endpoints.size(); i++) endpoints->push_back((int)i);
    return 0;
}

// The text belongs to the endpoint list: the pointer is good until HostWasapiSetEndpoints or
// HostWasapiReset replaces that list.
int HostWasapiGetId(int endpoint, const char16_t** id) {
    LOCKED;
    FAIL("GetId");
    if (!Valid(endpoint)) return (int)HOST_E_NOTFOUND;
    *id = S().endpoints[(size_t)endpoint].id.c_str();
    return 0;
}

int HostWasapiGetFlow(int endpoint, int* flow) {
    LOCKED;
    FAIL("GetFlow");
    if (!Valid(endpoint)) return (int)HOST_E_NOTFOUND;
    *flow = S().endpoints[(size_t)endpoint].flow;
    return 0;
}

int HostWasapiGetName(int endpoint, int which, const char16_t** name) {
    LOCKED;
    FAIL("GetName");
    if (!Valid(endpoint)) return (int)HOST_E_NOTFOUND;
    const HostWasapiEndpoint& e = S().endpoints[(size_t)endpoint];
    *name = which == 0 ? e.device.c_str() : e.interface.c_str();
    return 0;
}

int HostWasapiActivate(int endpoint, intptr_t* client) {
    LOCKED;
    FAIL("Activate");
    if (!Valid(endpoint) || !client) return (int)HOST_E_NOTFOUND;
    Client c;
    c.endpoint = endpoint;
    *client = S().nextClient++;
    S().clients[*client] = c;
    return 0;
}

// Frames still queued are dropped unplayed; bytes already recorded stay. An unknown number is
// ignored.
void HostWasapiRelease(intptr_t client) {
    LOCKED;
    S().clients.erase(client);
}

int HostWasapiGetMixFormat(intptr_t client, HostWaveFormat* format) {
    LOCKED;
    FAIL("GetMixFormat");
    Client* c = Find(client);
    if (!c) return (int)HOST_E_FAIL;
    *format = S().endpoints[(size_t)c->endpoint].mix;
    return 0;
}

int HostWasapiIsFormatSupported(intptr_t client, bool exclusive, const HostWaveFormat* format, HostWaveFormat* closest) {
    LOCKED;
    FAIL("IsFormatSupported");
    Client* c = Find(client);
    if (!c || !format) return (int)HOST_E_FAIL;
    const HostWaveFormat& mix = S().endpoints[(size_t)c->endpoint].mix;
    // Exclusive mode takes any format; shared mode takes the mix format alone and otherwise offers
    // it as the closest.
    if (exclusive || SameFormat(*format, mix)) return 0;
    if (!closest) return (int)HOST_AUDCLNT_E_UNSUPPORTED_FORMAT;
    *closest = mix;
    return (int)HOST_S_FALSE;
}

int HostWasapiGetDevicePeriod(intptr_t client, int64_t* defaultPeriod, int64_t* minimumPeriod) {
    LOCKED;
    FAIL("GetDevicePeriod");
    Client* c = Find(client);
    if (!c) return (int)HOST_E_FAIL;
    const HostWasapiEndpoint& e = S().endpoints[(size_t)c->endpoint];
    if (defaultPeriod) *defaultPeriod = e.defaultPeriod;
    if (minimumPeriod) *minimumPeriod = e.minimumPeriod;
    return 0;
}

int HostWasapiInitialize(intptr_t client, bool exclusive, int64_t duration, int64_t periodicity,
                         const HostWaveFormat* format) {
    LOCKED;
    // Recorded before the prepared failure and the checks, so HostWasapiLastInitialize also shows
    // calls that were refused. A null format leaves the earlier record.
    if (format) S().lastInit = HostWasapiInitCall{exclusive, duration, periodicity, *format};
    FAIL("Initialize");
    Client* c = Find(client);
    if (!c || !format || duration <= 0 || !format->blockAlign) return (int)HOST_E_FAIL;
    if (!exclusive && !SameFormat(*format, S().endpoints[(size_t)c->endpoint].mix))
        return (int)HOST_AUDCLNT_E_UNSUPPORTED_FORMAT;
    c->format = *format;
    c->exclusive = exclusive;
    // The duration is in 100-ns units and rounds up to whole frames: 30000 at 44100 Hz is 132.3
    // frames, so 133.
    c->bufferFrames = (uint32_t)((duration * format->rate + 9999999) / 10000000);
    c->initialised = true;
    return 0;
}

int HostWasapiGetBufferSize(intptr_t client, uint32_t* frames) {
    LOCKED;
    FAIL("GetBufferSize");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    *frames = c->bufferFrames;
    return 0;
}

int HostWasapiGetPadding(intptr_t client, uint32_t* frames) {
    LOCKED;
    FAIL("GetPadding");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    // Without this, frames played since the last call would still count as waiting.
    Advance(*c);
    *frames = (uint32_t)(c->queue.size() / c->format.blockAlign);
    return 0;
}

int HostWasapiStart(intptr_t client) {
    LOCKED;
    FAIL("Start");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    // Starting a running client changes nothing; moving the base time would lose the frames due
    // since the first Start.
    if (!c->running) {
        c->running = true;
        c->baseUs = NowUs();
        c->basePosition = c->position;
    }
    return 0;
}

int HostWasapiStop(intptr_t client) {
    LOCKED;
    FAIL("Stop");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    // Must come before running is cleared, because Advance does nothing for a stopped client.
    Advance(*c);
    c->running = false;
    return 0;
}

int HostWasapiGetService(intptr_t client, const char*) {
    LOCKED;
    FAIL("GetService");
    Client* c = Find(client);
    return c && c->initialised ? 0 : (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
}

int HostWasapiRenderGetBuffer(intptr_t client, uint32_t frames, uint8_t** data) {
    LOCKED;
    FAIL("RenderGetBuffer");
    Client* c = Find(client);
    if (!c || !c->initialised || !data) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    Advance(*c);
    uint32_t padding = (uint32_t)(c->queue.size() / c->format.blockAlign);
    // Just the free part can be lent: with 960 frames of buffer and 480 waiting, a request for 481
    // is refused.
    if (frames > c->bufferFrames - padding) return (int)HOST_AUDCLNT_E_BUFFER_TOO_LARGE;
    // The extra byte gives a request for 0 frames a real pointer too. Zero filling makes frames
    // the caller leaves unwritten play as zero bytes.
    c->staging.assign((size_t)frames * c->format.blockAlign + 1, 0);
    c->staged = frames;
    *data = c->staging.data();
    return 0;
}

int HostWasapiRenderReleaseBuffer(intptr_t client, uint32_t frames) {
    LOCKED;
    FAIL("RenderReleaseBuffer");
    Client* c = Find(client);
    if (!c || !c->initialised || frames > c->staged) return (int)HOST_E_FAIL;
    // Fewer frames than were lent may be released; the rest are discarded. With staged back at 0,
    // another release needs a new GetBuffer first.
    c->queue.insert(c->queue.end(), c->staging.begin(), c->staging.begin() + (std::ptrdiff_t)frames * c->format.blockAlign);
    c->staged = 0;
    return 0;
}

int HostWasapiClockGetFrequency(intptr_t client, uint64_t* frequency) {
    LOCKED;
    FAIL("ClockGetFrequency");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    *frequency = (uint64_t)c->format.rate * c->format.blockAlign;
    return 0;
}

int HostWasapiClockGetPosition(intptr_t client, uint64_t* position) {
    LOCKED;
    FAIL("ClockGetPosition");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    Advance(*c);
    *position = c->position * c->format.blockAlign;
    return 0;
}

int HostWasapiCaptureNextPacket(intptr_t client, uint32_t* frames) {
    LOCKED;
    FAIL("CaptureNextPacket");
    Client* c = Find(client);
    if (!c || !c->initialised) return (int)HOST_AUDCLNT_E_NOT_INITIALIZED;
    const HostWasapiEndpoint& e = S().endpoints[(size_t)c->endpoint];
    // One device period in frames: 100000 units at 48000 Hz make 480. A packet is pending once
    // that many frames have arrived beyond those already handed out; a period shorter than one
    // frame gives none.
    uint32_t packet = (uint32_t)(e.defaultPeriod * c->format.rate / 10000000);
    uint64_t arrived = c->running ? (NowUs() - c->baseUs) * c->format.rate / 1000000u : 0;
    *frames = packet && arrived >= c->captured + packet ? packet : 0;
    return 0;
}

int HostWasapiCaptureGetBuffer(intptr_t client, uint8_t** data, uint32_t* frames) {
    LOCKED;
    FAIL("CaptureGetBuffer");
    uint32_t n = 0;
    // Also checks the client, which is why the Find below needs no null test. A failure prepared
    // for CaptureNextPacket comes out here as well.
    int r = HostWasapiCaptureNextPacket(client, &n);
    if (r) return r;
    Client* c = Find(client);
    if (!n) return (int)HOST_E_FAIL;
    c->staging.assign((size_t)n * c->format.blockAlign, 0);
    // Runs under the lock, with the index of the packet's first frame. Without a signal the packet
    // stays zero.
    if (S().signal) S().signal(c->staging.data(), n, c->captured, &c->format);
    c->staged = n;
    *data = c->staging.data();
    *frames = n;
    return 0;
}

int HostWasapiCaptureReleaseBuffer(intptr_t client, uint32_t frames) {
    LOCKED;
    FAIL("CaptureReleaseBuffer");
    Client* c = Find(client);
    if (!c || frames > c->staged) return (int)HOST_E_FAIL;
    // Capture moves on by what is released, so releasing 0 frames offers the same packet again.
    c->captured += frames;
    c->staged = 0;
    return 0;
}

void HostWasapiSetEndpoints(const std::vector<HostWasapiEndpoint>& endpoints) {
    LOCKED;
    S().endpoints = endpoints;
}

void HostWasapiFailNext(const char* function, int code) {
    LOCKED;
    S().failures[function] = code;
}

// Running clients keep a base time read from the clock they were started with, so change clocks
// while none is running.
void HostWasapiSetClock(uint64_t (*clockUs)()) {
    LOCKED;
    S().clock = clockUs;
}

std::vector<uint8_t> HostWasapiTakePlayed() {
    LOCKED;
    // Brings the running clients up to the present, in order of their numbers, so the bytes
    // include what is due now. The swap then empties the record and makes room under its limit.
    for (auto& c : S().clients) Advance(c.second);
    std::vector<uint8_t> out;
    out.swap(S().played);
    return out;
}

void HostWasapiSetSignal(void (*fill)(uint8_t*, uint32_t, uint64_t, const HostWaveFormat*)) {
    LOCKED;
    S().signal = fill;
}

HostWasapiInitCall HostWasapiLastInitialize() {
    LOCKED;
    return S().lastInit;
}

int HostWasapiLiveClients() {
    LOCKED;
    return (int)S().clients.size();
}

void HostWasapiReset() {
    LOCKED;
    S().endpoints.clear();
    S().failures.clear();
    S().clock = nullptr;
    S().clients.clear();
    S().played.clear();
    S().signal = nullptr;
    S().lastInit = HostWasapiInitCall{};
}
