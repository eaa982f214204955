#include "Host/Audio/HostTimer.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Timer {
    unsigned period;
    HostTimerRoutine routine;
    void* user;
    uint64_t nextUs;
    std::mutex tick;  // held while the routine runs
    std::atomic<bool> alive{true};
    std::thread thread;
};

struct TimerState {
    std::mutex lock;
    std::map<unsigned, std::shared_ptr<Timer>> timers;
    unsigned nextId = 1;
    uint64_t (*clock)() = nullptr;
    bool failNext = false;
    unsigned lastPeriod = 0;
    std::atomic<int> ticks{0};
    std::vector<std::string> tasks;
};

TimerState& Tm() {
    static TimerState* s = new TimerState;
    return *s;
}

uint64_t TimerNowUs() {
    uint64_t (*clock)() = Tm().clock;
    if (clock) return clock();
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

// One tick when the period has passed; late ticks are not made up.
void Tick(unsigned id, Timer& t) {
    std::lock_guard<std::mutex> g(t.tick);
    uint64_t now = TimerNowUs();
    if (!t.alive || now < t.nextUs) return;
    t.nextUs += (uint64_t)t.period * 1000u;
    if (t.nextUs <= now) t.nextUs = now + (uint64_t)t.period * 1000u;
    Tm().ticks++;
    t.routine(id, t.user);
}

void Run(unsigned id, std::shared_ptr<Timer> t) {
    while (t->alive) {
        Tick(id, *t);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

unsigned HostTimerSetEvent(unsigned periodMs, HostTimerRoutine routine, void* user) {
    TimerState& s = Tm();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.failNext || !routine) {
        s.failNext = false;
        return 0;
    }
    auto t = std::make_shared<Timer>();
    t->period = periodMs ? periodMs : 1;
    t->routine = routine;
    t->user = user;
    t->nextUs = TimerNowUs() + (uint64_t)t->period * 1000u;
    unsigned id = s.nextId++;
    s.lastPeriod = t->period;
    s.timers[id] = t;
    t->thread = std::thread(Run, id, t);
    return id;
}

void HostTimerKillEvent(unsigned id) {
    std::shared_ptr<Timer> t;
    {
        std::lock_guard<std::mutex> g(Tm().lock);
        auto it = Tm().timers.find(id);
        if (it == Tm().timers.end()) return;
        t = it->second;
        Tm().timers.erase(it);
    }
    t->alive = false;
    if (t->thread.get_id() == std::this_thread::get_id()) {
        t->thread.detach();  // killed from its own tick
        return;
    }
    if (t->thread.joinable()) t->thread.join();
    std::lock_guard<std::mutex> g(t->tick);  // a tick run by HostTimerService
}

bool HostTimerSetThreadTask(const char* task) {
    std::lock_guard<std::mutex> g(Tm().lock);
    Tm().tasks.push_back(task ? task : "");
    return true;
}

void HostTimerSetClock(uint64_t (*clockUs)()) {
    std::lock_guard<std::mutex> g(Tm().lock);
    Tm().clock = clockUs;
}

void HostTimerService() {
    std::map<unsigned, std::shared_ptr<Timer>> timers;
    {
        std::lock_guard<std::mutex> g(Tm().lock);
        timers = Tm().timers;
    }
    for (auto& t : timers) Tick(t.first, *t.second);
}

void HostTimerFailNext() {
    std::lock_guard<std::mutex> g(Tm().lock);
    Tm().failNext = true;
}

unsigned HostTimerLastPeriod() {
    std::lock_guard<std::mutex> g(Tm().lock);
    return Tm().lastPeriod;
}

int HostTimerTicks() { return Tm().ticks; }

std::vector<std::string> HostTimerTasks() {
    std::lock_guard<std::mutex> g(Tm().lock);
    return Tm().tasks;
}

void HostTimerReset() {
    std::vector<unsigned> ids;
    {
        std::lock_guard<std::mutex> g(Tm().lock);
        for (auto& t : Tm().timers) ids.push_back(t.first);
    }
    for (unsigned id : ids) HostTimerKillEvent(id);
    std::lock_guard<std::mutex> g(Tm().lock);
    Tm().clock = nullptr;
    Tm().failNext = false;
    Tm().lastPeriod = 0;
    Tm().ticks = 0;
    Tm().tasks.clear();
}
