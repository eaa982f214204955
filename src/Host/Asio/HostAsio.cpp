/*
 * Plays the part of an audio driver in software: clients use it through the HostAsioDriver
 * interface, and buffer switches follow a clock instead of a sound card. A client calls init,
 * createBuffers and start; from then on HostAsioService, run by a background thread about every
 * millisecond or called directly, performs the switches that have come due. Each switch fills the
 * input half, calls the client back and records the output half for HostAsioTakePlayed. Drivers
 * share one State, whose recursive lock lets a callback call back into the driver.
 */
#include "Host/Asio/HostAsio.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

class StandIn;

struct State {
    std::recursive_mutex lock;  // held through every buffer switch
    // Each driver copies this when it is created, so HostAsioConfigure affects only drivers made
    // afterwards.
    HostAsioConfig config;
    uint64_t (*clock)() = nullptr;
    void (*signal)(void*, long, int, int32_t, int64_t) = nullptr;
    std::map<int, std::vector<uint8_t>> played;
    // Not owned: the driver started last, the only one HostAsioService serves. stop() clears it,
    // and the last Release gets there through disposeBuffers.
    StandIn* running = nullptr;
    std::atomic<int> switches{0};
    std::atomic<int> outputReadyCalls{0};
    std::atomic<int> live{0};
    std::thread driver;
    std::atomic<bool> driverRunning{false};
};

State& S() {
    // Never deleted, so the background thread can still use it while the process runs its static
    // destructors.
    static State* s = new State;
    return *s;
}

const size_t kPlayedLimit = 16u << 20;

uint64_t NowUs() {
    // A clock set through HostAsioSetClock replaces the system's monotonic one and must also count
    // in microseconds.
    if (S().clock) return S().clock();
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

int SampleBytes(int32_t type) {
    switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 4: case 20: return 8;
    default: return 4;
    }
}

void DriverLoop() {
    while (S().driverRunning) {
        HostAsioService();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class StandIn : public HostAsioDriver {
public:
    StandIn() : mConfig(S().config) { S().live++; }

    long QueryInterface(const uint8_t*, void** out) override {
        if (out) *out = nullptr;
        // The standard COM code for an unsupported interface; the out pointer is nulled as COM
        // expects.
        return (long)0x80004002u;
    }
    unsigned long AddRef() override { return ++mRefs; }
    unsigned long Release() override {
        unsigned long left = --mRefs;
        if (!left) {
            // Takes the lock and stops the driver first, so the background thread cannot be inside
            // service() when the object is deleted.
            disposeBuffers();
            S().live--;
            delete this;
        }
        return left;
    }
    long init(void*) override {
        // A configured refusal text makes init fail, and getErrorMessage then returns that text.
        if (!mConfig.refusal.empty()) return 0;
        mInitialised = true;
        return 1;
    }
    void getDriverName(char name[32]) override { snprintf(name, 32, "%s", mConfig.name.c_str()); }
    long getDriverVersion() override { return mConfig.version; }
    void getErrorMessage(char text[124]) override { snprintf(text, 124, "%s", mConfig.refusal.c_str()); }
    int32_t start() override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // Needs buffers from a successful createBuffers, unless the configuration asks for a
        // failure anyway.
        if (mBuffers.empty() || mConfig.failStart) return HOST_ASE_HW_MALFUNCTION;
        mStarted = true;
        // Due switches are counted from this moment, so the count of halves restarts with it.
        mBaseUs = NowUs();
        mHalves = 0;
        S().running = this;
        // The thread is started once and outlives stop(); it idles while no driver is running,
        // until HostAsioReset ends it.
        if (!S().driverRunning) {
            S().driverRunning = true;
            S().driver = std::thread(DriverLoop);
        }
        return HOST_ASE_OK;
    }
    int32_t stop() override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        mStarted = false;
        // Stopping a driver that is not the running one must not silence the one that is.
        if (S().running == this) S().running = nullptr;
        return HOST_ASE_OK;
    }
    int32_t getChannels(long* inputs, long* outputs) override {
        if (!mInitialised) return HOST_ASE_NOT_PRESENT;
        *inputs = (long)mConfig.inputTypes.size();
        *outputs = (long)mConfig.outputTypes.size();
        return HOST_ASE_OK;
    }
    int32_t getLatencies(long* input, long* output) override {
        *input = *output = mConfig.bufferPreferred;
        return HOST_ASE_OK;
    }
    int32_t getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) override {
        if (!mInitialised) return HOST_ASE_NOT_PRESENT;
        *minimum = mConfig.bufferMin;
        *maximum = mConfig.bufferMax;
        *preferred = mConfig.bufferPreferred;
        *granularity = mConfig.bufferGranularity;
        return HOST_ASE_OK;
    }
    // Only the configured rate is accepted, so setSampleRate confirms a rate but never changes
    // one.
    int32_t canSampleRate(double rate) override { return rate == mConfig.rate ? HOST_ASE_OK : HOST_ASE_NOT_PRESENT; }
    int32_t getSampleRate(double* rate) override {
        if (!mInitialised) return HOST_ASE_NOT_PRESENT;
        *rate = mConfig.rate;
        return HOST_ASE_OK;
    }
    int32_t setSampleRate(double rate) override { return canSampleRate(rate); }
    int32_t getClockSources(void*, long* count) override {
        *count = 0;
        return HOST_ASE_OK;
    }
    int32_t setClockSource(long) override { return HOST_ASE_OK; }
    int32_t getSamplePosition(int64_t* position, int64_t* systemTime) override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        if (!mStarted) return HOST_ASE_NOT_PRESENT;
        *position = (int64_t)mHalves * mConfig.bufferPreferred;
        *systemTime = (int64_t)NowUs() * 1000;
        return HOST_ASE_OK;
    }
    int32_t getChannelInfo(HostAsioChannelInfo* info) override {
        const std::vector<int32_t>& types = info->isInput ? mConfig.inputTypes : mConfig.outputTypes;
        if (info->channel < 0 || info->channel >= (int32_t)types.size()) return HOST_ASE_INVALID_PARAMETER;
        info->isActive = 0;
        for (const Channel& c : mBuffers) info->isActive |= c.isInput == info->isInput && c.channel == info->channel;
        info->group = 0;
        info->sampleType = types[(size_t)info->channel];
        // Channels count from 0 but names from 1: output channel 0 is "Out 1".
        snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out", (int)info->channel + 1);
        return HOST_ASE_OK;
    }
    int32_t createBuffers(HostAsioBufferInfo* infos, long count, long frames, HostAsioCallbacks* callbacks) override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        if (!mInitialised) return HOST_ASE_NOT_PRESENT;
        if (mConfig.failCreateBuffers || !infos || !callbacks || frames <= 0) return HOST_ASE_INVALID_MODE;
        // Stops the driver and drops earlier buffers, so a second call replaces the first set.
        disposeBuffers();
        for (long i = 0; i < count; i++) {
            const std::vector<int32_t>& types = infos[i].isInput ? mConfig.inputTypes : mConfig.outputTypes;
            if (infos[i].channel < 0 || infos[i].channel >= (int32_t)types.size()) {
                // One bad channel undoes the whole call; no buffer pointers have been handed out
                // yet.
                disposeBuffers();
                return HOST_ASE_INVALID_PARAMETER;
            }
            Channel c;
            c.isInput = infos[i].isInput;
            c.channel = infos[i].channel;
            c.type = types[(size_t)c.channel];
            // The size of one half. Type 1 at 512 frames gives 3 * 512 = 1536 bytes, so the
            // channel holds 3072 and its second half starts at byte 1536.
            c.bytes = (size_t)SampleBytes(c.type) * (size_t)frames;
            c.memory.assign(c.bytes * 2, 0);
            mBuffers.push_back(std::move(c));
        }
        for (long i = 0; i < count; i++) {
            infos[i].buffers[0] = mBuffers[(size_t)i].memory.data();
            infos[i].buffers[1] = mBuffers[(size_t)i].memory.data() + mBuffers[(size_t)i].bytes;
        }
        mFrames = frames;
        mCallbacks = *callbacks;
        return HOST_ASE_OK;
    }
    int32_t disposeBuffers() override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // Comes before the memory goes, so no later switch touches it. It takes the lock a second
        // time, which the recursive mutex allows.
        stop();
        mBuffers.clear();
        return HOST_ASE_OK;
    }
    int32_t controlPanel() override { return HOST_ASE_OK; }
    int32_t future(long, void*) override { return HOST_ASE_INVALID_PARAMETER; }
    int32_t outputReady() override {
        S().outputReadyCalls++;
        return mConfig.outputReadyAnswer;
    }

    // The switches due at `now`, with the lock held.
    void service(uint64_t now) {
        if (!mStarted || mFrames <= 0) return;
        // Whole halves elapsed since start: at 48000 Hz and 480 frames, 25000 us is 1200 frames,
        // so 2 are due. Counting from the start each time keeps rounding from adding up.
        uint64_t due = (now - mBaseUs) * (uint64_t)mConfig.rate / 1000000u / (uint64_t)mFrames;
        // The client picks its callback: an answer of 1 selects bufferSwitchTimeInfo, if it is
        // set, over bufferSwitch.
        bool timeInfo = mCallbacks.message && mCallbacks.message(7, 0, nullptr, nullptr) == 1;
        // A late call catches up with several switches in a row. mStarted is tested again each
        // time because the callback may stop the driver.
        while (mStarted && mHalves < due) {
            int half = (int)(mHalves & 1);
            for (Channel& c : mBuffers) {
                uint8_t* p = c.memory.data() + c.bytes * (size_t)half;
                if (!c.isInput) continue;
                // The last argument is the position of the half's first frame, so a generated
                // signal runs on smoothly from one half to the next.
                if (S().signal) S().signal(p, mFrames, c.channel, c.type, (int64_t)mHalves * mFrames);
                else memset(p, 0, c.bytes);
            }
            if (timeInfo && mCallbacks.bufferSwitchTimeInfo) {
                uint8_t time[148] = {};
                mCallbacks.bufferSwitchTimeInfo(time, half, 1);
            } else if (mCallbacks.bufferSwitch) {
                mCallbacks.bufferSwitch(half, 1);
            }
            S().switches++;
            // Outputs are read after the callback, since that is where the client writes them.
            for (Channel& c : mBuffers) {
                if (c.isInput) continue;
                std::vector<uint8_t>& out = S().played[c.channel];
                const uint8_t* p = c.memory.data() + c.bytes * (size_t)half;
                // Past the limit of 16777216 bytes per channel whole halves are left out, until
                // HostAsioTakePlayed empties the record.
                if (out.size() + c.bytes <= kPlayedLimit) out.insert(out.end(), p, p + c.bytes);
            }
            mHalves++;
        }
    }

private:
    // Private, so a driver can end only through Release.
    ~StandIn() override = default;

    struct Channel {
        int32_t isInput, channel, type;
        size_t bytes;
        std::vector<uint8_t> memory;
    };

    HostAsioConfig mConfig;
    std::atomic<unsigned long> mRefs{1};
    bool mInitialised = false;
    bool mStarted = false;
    uint64_t mBaseUs = 0;
    uint64_t mHalves = 0;
    long mFrames = 0;
    std::vector<Channel> mBuffers;
    HostAsioCallbacks mCallbacks{};
};

}  // namespace

void HostAsioConfigure(const HostAsioConfig& config) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().config = config;
}

// The caller holds the first reference and gives it up with Release. The pointer is converted to
// HostAsioDriver before it becomes void*, so it must be cast back to that type.
void* HostAsioCreateDriver() { return static_cast<HostAsioDriver*>(new StandIn); }

void HostAsioSetClock(uint64_t (*clockUs)()) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().clock = clockUs;
}

void HostAsioService() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (S().running) S().running->service(NowUs());
}

void HostAsioSetSignal(void (*fill)(void*, long, int, int32_t, int64_t)) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().signal = fill;
}

std::vector<uint8_t> HostAsioTakePlayed(int channel) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    std::vector<uint8_t> out;
    // The swap hands over the recording and leaves the channel empty, so each byte is returned
    // once. A channel that never played gives an empty vector.
    out.swap(S().played[channel]);
    return out;
}

int HostAsioSwitches() { return S().switches; }
int HostAsioOutputReadyCalls() { return S().outputReadyCalls; }
int HostAsioLiveDrivers() { return S().live; }

void HostAsioReset() {
    State& s = S();
    s.driverRunning = false;
    // Joined before the lock is taken: the thread needs that lock in HostAsioService, so waiting
    // for it while holding the lock could hang.
    if (s.driver.joinable()) s.driver.join();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.config = HostAsioConfig{};
    s.clock = nullptr;
    s.signal = nullptr;
    s.played.clear();
    // Existing drivers are not destroyed, which is why `live` is not reset; they get no more
    // switches until started again.
    s.running = nullptr;
    s.switches = 0;
    s.outputReadyCalls = 0;
}
