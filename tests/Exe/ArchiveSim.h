// A simulated owner of the archive engine: an in-memory file with a request queue that
// runs in order when pumped, a durable image updated by flushes, and fault and crash points
// (every queued write and flush is one point).
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "Exe/ExeArchive.h"

struct ArchiveSim {
    struct Req {
        u32 kind;
        u64 offset;
        std::string bytes;
    };
    std::string data;     // what the system holds
    std::string durable;  // what the last flush made durable
    std::vector<Req> sinceFlush;  // writes applied after the last flush, in order
    std::deque<Req> queue;
    ExeArchive* archive = nullptr;
    int points = 0;
    int failAt = -1;   // this point fails (a write is not applied, a flush not made durable)
    int stopAt = -1;   // the process ends before this point runs
    bool stopped = false;
    bool failSkipped = false;  // the fail point was a marker
    u32 writeNowCalls = 0;
    std::vector<std::pair<u32, u32>> progress;

    // Opens the engine over the current data; read-only without the writing callbacks.
    bool Open(bool create, bool writable = true);
    // Runs the first queued request and reports it; false when none is left or the stop
    // point is reached.
    bool Step();
    // Runs queued requests until none is left or the stop point is reached.
    void Pump();
    // Closes the engine; requests still queued are reported as failed first (the process
    // ended before they ran).
    void Close(u64* endMark = nullptr);
    // The images a crash at the stop point can leave: the system's view, and durable data
    // with each prefix of the writes since the last flush.
    std::vector<std::string> CrashImages() const;

    static ArchiveSim* current;  // for the progress callback
};
