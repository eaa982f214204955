// Periodic multimedia timers and the multimedia class scheduler as the sound library's
// timer-driven outputs use them. A timer calls its routine on a thread of its own once its
// period has passed on the clock; the clock and failures are set by tests. Registering a
// thread with a scheduler task is recorded, nothing more.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef void (*HostTimerRoutine)(unsigned id, void* user);

// A periodic timer of `periodMs` (at least 1); 0 when it cannot be made.
unsigned HostTimerSetEvent(unsigned periodMs, HostTimerRoutine routine, void* user);
// Stops the timer; a tick running on another thread has ended when this returns.
void HostTimerKillEvent(unsigned id);
// Registers the calling thread with a scheduler task ("Pro Audio"); false when refused.
bool HostTimerSetThreadTask(const char* task);

// ---- for tests ----
// The clock in microseconds; null restores the monotonic clock.
void HostTimerSetClock(uint64_t (*clockUs)());
// Runs the ticks due at the clock's present time on the calling thread. The timers' own
// threads do this every millisecond.
void HostTimerService();
// The next timer cannot be made.
void HostTimerFailNext();
// The period of the last timer made, the ticks run, and the tasks threads registered with.
unsigned HostTimerLastPeriod();
int HostTimerTicks();
std::vector<std::string> HostTimerTasks();
// Kills every timer and forgets every setting.
void HostTimerReset();
