#include "Host/Audio/HostWave.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Host/Audio/HostAudio.h"

namespace {

struct OutDevice {
    HostWaveFormat format;
    std::deque<HostWaveHeader*> queue;
    bool running = false;
    uint64_t baseUs = 0;
    uint64_t basePosition = 0;
    uint64_t position = 0;
    uint32_t offset = 0;
};

struct InDevice {
    HostWaveFormat format;
    HostWaveInCallback callback;
    void* user;
    std::deque<HostWaveHeader*> queue;
    bool running = false;
    uint64_t baseUs = 0;
    uint64_t frames = 0;
};

struct WaveState {
    std::recursive_mutex lock;
    std::vector<std::string> outputs, inputs;
    bool (*accepts)(const HostWaveFormat*) = nullptr;
    std::map<std::string, int> failures;
    uint64_t (*clock)() = nullptr;
    std::map<intptr_t, OutDevice> out;
    std::map<intptr_t, InDevice> in;
    intptr_t nextHandle = 1;
    std::vector<uint8_t> played;
    void (*signal)(uint8_t*, uint32_t, uint64_t, const HostWaveFormat*) = nullptr;
    std::vector<std::string> log;
    HostWaveFormat lastFormat{};
    std::thread driver;
    std::atomic<bool> driverRunning{false};
};

WaveState& Wv() {
    static WaveState* s = new WaveState;
    return *s;
}

const size_t kPlayedLimit = 64u << 20;

uint64_t WaveNowUs() {
    WaveState& s = Wv();
    if (s.clock) return s.clock();
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

// Logs the call and answers an injected failure, or 0.
int Enter(const char* function) {
    WaveState& s = Wv();
    s.log.push_back(function);
    auto f = s.failures.find(function);
    if (f == s.failures.end()) return HOST_MM_OK;
    int code = f->second;
    s.failures.erase(f);
    return code;
}

// Moves an output's cursor on to `now`, keeping the bytes it passes. Only the owner's own
// calls into the device do this, on the owner's thread: the owner fills the buffer between
// its calls (the waveform output's mixer thread fills it and asks for the position), so the
// device never reads a block while it is filled. The cursor itself follows the clock.
void ServiceOut(OutDevice& d, uint64_t now) {
    if (!d.running || !d.format.bytesPerSecond) return;
    WaveState& s = Wv();
    uint64_t align = d.format.blockAlign ? d.format.blockAlign : 1;
    uint64_t target = d.basePosition + (now - d.baseUs) * d.format.bytesPerSecond / 1000000u / align * align;
    while (d.position < target && !d.queue.empty()) {
        HostWaveHeader* h = d.queue.front();
        uint64_t n = h->length - d.offset;
        if (n > target - d.position) n = target - d.position;
        if (s.played.size() + n <= kPlayedLimit) s.played.insert(s.played.end(), h->data + d.offset, h->data + d.offset + n);
        d.offset += (uint32_t)n;
        d.position += n;
        if (d.offset < h->length) break;
        d.offset = 0;
        bool loop = (h->flags & (HOST_WHDR_BEGINLOOP | HOST_WHDR_ENDLOOP)) == (HOST_WHDR_BEGINLOOP | HOST_WHDR_ENDLOOP);
        if (loop && (h->loops == 0xFFFFFFFFu || h->loops-- > 1)) continue;
        h->flags = (h->flags & ~HOST_WHDR_INQUEUE) | HOST_WHDR_DONE;
        d.queue.pop_front();
    }
    // A device that ran dry stands still until it is given more.
    if (d.queue.empty()) {
        d.baseUs = now;
        d.basePosition = d.position;
    }
}

void ServiceIn(intptr_t handle, InDevice& d, uint64_t now) {
    if (!d.running || !d.format.rate || !d.format.blockAlign) return;
    WaveState& s = Wv();
    uint64_t target = (now - d.baseUs) * d.format.rate / 1000000u;
    while (d.frames < target) {
        if (d.queue.empty()) {
            d.frames = target;  // nothing queued: the driver drops what arrives
            break;
        }
        HostWaveHeader* h = d.queue.front();
        uint64_t room = (h->length - h->recorded) / d.format.blockAlign;
        uint64_t n = target - d.frames < room ? target - d.frames : room;
        uint32_t bytes = (uint32_t)(n * d.format.blockAlign);
        if (s.signal) s.signal(h->data + h->recorded, bytes, d.frames, &d.format);
        else memset(h->data + h->recorded, 0, bytes);
        h->recorded += bytes;
        d.frames += n;
        if (h->length - h->recorded >= d.format.blockAlign && n) continue;
        h->flags = (h->flags & ~HOST_WHDR_INQUEUE) | HOST_WHDR_DONE;
        d.queue.pop_front();
        if (d.callback) d.callback(handle, HOST_WIM_DATA, d.user, h);
    }
}

void DriverLoop() {
    WaveState& s = Wv();
    while (s.driverRunning) {
        HostWaveService();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StartDriver() {
    WaveState& s = Wv();
    if (s.driverRunning) return;
    s.driverRunning = true;
    s.driver = std::thread(DriverLoop);
}

bool FormatAccepted(const HostWaveFormat* f) {
    WaveState& s = Wv();
    if (!f || !f->channels || !f->rate || !f->blockAlign) return false;
    return !s.accepts || s.accepts(f);
}

int CopyName(const std::vector<std::string>& names, unsigned id, char name[32]) {
    if (id >= names.size()) return HOST_MM_BADDEVICEID;
    if (!name) return HOST_MM_ERROR;
    snprintf(name, 32, "%s", names[id].c_str());
    return HOST_MM_OK;
}

template <class Map>
auto Find(Map& map, intptr_t handle) -> decltype(&map.begin()->second) {
    auto it = map.find(handle);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

unsigned HostWaveOutGetNumDevs() {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    return (unsigned)Wv().outputs.size();
}

int HostWaveOutGetName(unsigned id, char name[32]) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutGetDevCaps");
    return r ? r : CopyName(Wv().outputs, id, name);
}

int HostWaveOutOpen(intptr_t* handle, int id, const HostWaveFormat* format) {
    WaveState& s = Wv();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    int r = Enter("waveOutOpen");
    if (format) s.lastFormat = *format;
    if (r) return r;
    if (!handle) return HOST_MM_ERROR;
    if (s.outputs.empty()) return HOST_MM_NODRIVER;
    if (id < -1 || id >= (int)s.outputs.size()) return HOST_MM_BADDEVICEID;
    if (!FormatAccepted(format)) return HOST_MM_BADFORMAT;
    OutDevice d;
    d.format = *format;
    *handle = s.nextHandle++;
    s.out[*handle] = d;
    StartDriver();
    return HOST_MM_OK;
}

int HostWaveOutPrepare(intptr_t handle, HostWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutPrepareHeader");
    if (r) return r;
    if (!Find(Wv().out, handle)) return HOST_MM_INVALHANDLE;
    if (!h || !h->data) return HOST_MM_ERROR;
    h->flags |= HOST_WHDR_PREPARED;
    return HOST_MM_OK;
}

int HostWaveOutUnprepare(intptr_t handle, HostWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutUnprepareHeader");
    if (r) return r;
    if (!Find(Wv().out, handle)) return HOST_MM_INVALHANDLE;
    if (!h) return HOST_MM_ERROR;
    if (h->flags & HOST_WHDR_INQUEUE) return HOST_MM_ERROR;
    h->flags &= ~HOST_WHDR_PREPARED;
    return HOST_MM_OK;
}

int HostWaveOutWrite(intptr_t handle, HostWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutWrite");
    if (r) return r;
    OutDevice* d = Find(Wv().out, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    if (!h || !(h->flags & HOST_WHDR_PREPARED)) return HOST_MM_UNPREPARED;
    uint64_t now = WaveNowUs();
    ServiceOut(*d, now);
    h->flags = (h->flags & ~HOST_WHDR_DONE) | HOST_WHDR_INQUEUE;
    d->queue.push_back(h);
    if (!d->running) {
        d->running = true;
        d->baseUs = now;
        d->basePosition = d->position;
    }
    return HOST_MM_OK;
}

int HostWaveOutReset(intptr_t handle) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutReset");
    if (r) return r;
    OutDevice* d = Find(Wv().out, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    ServiceOut(*d, WaveNowUs());
    for (HostWaveHeader* h : d->queue) h->flags = (h->flags & ~HOST_WHDR_INQUEUE) | HOST_WHDR_DONE;
    d->queue.clear();
    d->running = false;
    d->position = d->basePosition = 0;
    d->offset = 0;
    return HOST_MM_OK;
}

int HostWaveOutClose(intptr_t handle) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutClose");
    if (r) return r;
    OutDevice* d = Find(Wv().out, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    ServiceOut(*d, WaveNowUs());
    Wv().out.erase(handle);
    return HOST_MM_OK;
}

int HostWaveOutGetPosition(intptr_t handle, uint32_t* bytes) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveOutGetPosition");
    if (r) return r;
    OutDevice* d = Find(Wv().out, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    if (!bytes) return HOST_MM_ERROR;
    ServiceOut(*d, WaveNowUs());
    *bytes = (uint32_t)d->position;
    return HOST_MM_OK;
}

unsigned HostWaveInGetNumDevs() {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    return (unsigned)Wv().inputs.size();
}

int HostWaveInGetName(unsigned id, char name[32]) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInGetDevCaps");
    return r ? r : CopyName(Wv().inputs, id, name);
}

int HostWaveInOpen(intptr_t* handle, int id, const HostWaveFormat* format, HostWaveInCallback callback, void* user) {
    WaveState& s = Wv();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    int r = Enter("waveInOpen");
    if (format) s.lastFormat = *format;
    if (r) return r;
    if (!handle) return HOST_MM_ERROR;
    if (s.inputs.empty()) return HOST_MM_NODRIVER;
    if (id < -1 || id >= (int)s.inputs.size()) return HOST_MM_BADDEVICEID;
    if (!FormatAccepted(format)) return HOST_MM_BADFORMAT;
    InDevice d;
    d.format = *format;
    d.callback = callback;
    d.user = user;
    *handle = s.nextHandle++;
    s.in[*handle] = d;
    StartDriver();
    return HOST_MM_OK;
}

int HostWaveInPrepare(intptr_t handle, HostWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInPrepareHeader");
    if (r) return r;
    if (!Find(Wv().in, handle)) return HOST_MM_INVALHANDLE;
    if (!h || !h->data) return HOST_MM_ERROR;
    h->flags |= HOST_WHDR_PREPARED;
    return HOST_MM_OK;
}

int HostWaveInUnprepare(intptr_t handle, HostWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInUnprepareHeader");
    if (r) return r;
    if (!Find(Wv().in, handle)) return HOST_MM_INVALHANDLE;
    if (!h || (h->flags & HOST_WHDR_INQUEUE)) return HOST_MM_ERROR;
    h->flags &= ~HOST_WHDR_PREPARED;
    return HOST_MM_OK;
}

int HostWaveInAddBuffer(intptr_t handle, HostWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInAddBuffer");
    if (r) return r;
    InDevice* d = Find(Wv().in, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    if (!h || !(h->flags & HOST_WHDR_PREPARED)) return HOST_MM_UNPREPARED;
    h->recorded = 0;
    h->flags = (h->flags & ~HOST_WHDR_DONE) | HOST_WHDR_INQUEUE;
    d->queue.push_back(h);
    return HOST_MM_OK;
}

int HostWaveInStart(intptr_t handle) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInStart");
    if (r) return r;
    InDevice* d = Find(Wv().in, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    if (!d->running) {
        d->running = true;
        d->baseUs = WaveNowUs();
        d->frames = 0;
    }
    return HOST_MM_OK;
}

int HostWaveInReset(intptr_t handle) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInReset");
    if (r) return r;
    InDevice* d = Find(Wv().in, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    d->running = false;
    std::deque<HostWaveHeader*> returned;
    returned.swap(d->queue);
    for (HostWaveHeader* h : returned) {
        h->flags = (h->flags & ~HOST_WHDR_INQUEUE) | HOST_WHDR_DONE;
        if (d->callback) d->callback(handle, HOST_WIM_DATA, d->user, h);
    }
    return HOST_MM_OK;
}

int HostWaveInClose(intptr_t handle) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    int r = Enter("waveInClose");
    if (r) return r;
    InDevice* d = Find(Wv().in, handle);
    if (!d) return HOST_MM_INVALHANDLE;
    if (!d->queue.empty()) return HOST_MM_ERROR;  // still recording into buffers
    Wv().in.erase(handle);
    return HOST_MM_OK;
}

void HostWaveSetDevices(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    Wv().outputs = outputs;
    Wv().inputs = inputs;
    HostAudioSetDeviceCounts((int)outputs.size(), (int)inputs.size());
}

void HostWaveSetFormatFilter(bool (*accepts)(const HostWaveFormat*)) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    Wv().accepts = accepts;
}

void HostWaveFailNext(const char* function, int code) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    Wv().failures[function] = code;
}

void HostWaveSetClock(uint64_t (*clockUs)()) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    Wv().clock = clockUs;
}

void HostWaveService() {
    WaveState& s = Wv();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    uint64_t now = WaveNowUs();
    for (auto& d : s.in) ServiceIn(d.first, d.second, now);
}

std::vector<uint8_t> HostWaveOutTakePlayed() {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    std::vector<uint8_t> out;
    out.swap(Wv().played);
    return out;
}

void HostWaveInSetSignal(void (*fill)(uint8_t*, uint32_t, uint64_t, const HostWaveFormat*)) {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    Wv().signal = fill;
}

std::vector<std::string> HostWaveCallLog() {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    return Wv().log;
}

HostWaveFormat HostWaveLastFormat() {
    std::lock_guard<std::recursive_mutex> g(Wv().lock);
    return Wv().lastFormat;
}

void HostWaveReset() {
    WaveState& s = Wv();
    s.driverRunning = false;
    if (s.driver.joinable()) s.driver.join();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.outputs.clear();
    s.inputs.clear();
    s.accepts = nullptr;
    s.failures.clear();
    s.clock = nullptr;
    s.out.clear();
    s.in.clear();
    s.played.clear();
    s.signal = nullptr;
    s.log.clear();
    s.lastFormat = HostWaveFormat{};
    HostAudioSetDeviceCounts(0, 0);
}
