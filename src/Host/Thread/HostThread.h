// Threads, sleeping and the monotonic clock for code that must not reach the operating
// system itself. Threads carry a name (cut to 15 characters) and a priority class.
#pragma once
#include <cstdint>

struct HostThread;

typedef void (*HostThreadRoutine)(void* parameter);

// Priority classes: 0 normal, 1 above normal, 2 highest, 3 time critical, -1 below normal,
// -2 lowest. The classes are steps from the priority the program was started with (its nice
// value then, the user's choice): a lower class lowers the thread below it, and normal and the
// higher classes run at it, never above. The thread starts at its class's priority.
HostThread* HostThreadStart(const char* name, HostThreadRoutine routine, void* parameter, int priority);

// The nice value the program was started with, and the nice value of a priority class (above):
// five steps of nice lower per class below normal, bounded by the system's lowest (19).
int HostPriorityStartNice();
int HostPriorityNiceOf(int priorityClass);

// Waits for the thread's routine to return, then frees the record. Null is ignored.
void HostThreadJoin(HostThread* thread);

// A number that identifies the calling thread among the live threads of the process.
uint64_t HostThreadCurrentId();

void HostSleepMs(uint32_t ms);
void HostYield();

// Monotonic clocks. Tests move them forward with HostClockAdvanceMs.
uint64_t HostClockUs();
uint32_t HostClockMs();
void HostClockAdvanceMs(uint64_t ms);
