// Time limits that count only the time a machine of the test's own would have taken: the time
// the test's threads and its programs' threads stood ready to run without a processor (the
// scheduler's run delay of each thread, /proc/<pid>/task/<tid>/schedstat) is added to the limit.
#include "Support/TestWait.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The numbers a /proc file starts with, read into out (as many as it has).
size_t ReadNumbers(const std::string& path, unsigned long long* out, size_t count) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return 0;
    size_t n = 0;
    while (n < count && fscanf(f, "%llu", &out[n]) == 1) n++;
    fclose(f);
    return n;
}

// The thread ids of a process.
std::vector<long> Threads(long pid) {
    std::vector<long> out;
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d) return out;
    while (dirent* e = readdir(d))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(atol(e->d_name));
    closedir(d);
    return out;
}

// Every thread of this process and of the processes it started (and theirs) -> the time each
// has waited for a processor since it started, in nanoseconds.
std::map<long, unsigned long long> RunDelays() {
    std::map<long, unsigned long long> out;
    std::vector<long> processes = {(long)getpid()};
    for (size_t i = 0; i < processes.size() && i < 4096; i++) {
        const std::string task = "/proc/" + std::to_string(processes[i]) + "/task/";
        for (long tid : Threads(processes[i])) {
            unsigned long long stat[2];
            if (ReadNumbers(task + std::to_string(tid) + "/schedstat", stat, 2) == 2) out[tid] = stat[1];
            FILE* f = fopen((task + std::to_string(tid) + "/children").c_str(), "r");
            if (!f) continue;
            long child;
            while (fscanf(f, "%ld", &child) == 1) processes.push_back(child);
            fclose(f);
        }
    }
    return out;
}

}  // namespace

TestDeadline::TestDeadline(std::chrono::milliseconds limit)
    : start_(std::chrono::steady_clock::now()), limit_(limit), nextLook_(start_ + limit_ / 4) {}

bool TestDeadline::Passed() {
    const auto now = std::chrono::steady_clock::now();
    // Most waits end early: the threads' waits are first read a quarter into the limit (what
    // they waited before then is not counted).
    if (delays_.empty() && now >= nextLook_) {
        delays_ = RunDelays();
        nextLook_ = start_ + limit_;
    }
    if (now < start_ + limit_ + lost_) return false;
    // The waits for a processor are looked at again at most four times a second: reading them
    // takes time from the programs the test waits for.
    if (now >= nextLook_) {
        nextLook_ = now + std::chrono::milliseconds(250);
        for (const auto& [tid, delay] : RunDelays()) {
            // A thread that came after the start counts from when it was first seen.
            auto was = delays_.emplace(tid, delay).first;
            if (delay <= was->second) continue;
            const auto waited = std::chrono::nanoseconds(delay - was->second);
            if (waited > lost_) lost_ = waited;
        }
    }
    return now >= start_ + limit_ + lost_;
}

void TestSleep(int ms) {
    TestDeadline deadline{ms};
    while (!deadline.Passed()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
