// The program entry: timer resolution, the client start-up, the main wait and the exit
// sequence.
#include "Exe/Exe.h"

// The client start-up and its exit sequence.
void MainEntry();
void MainExit();

namespace {

// The system timer's period range in ms; 0 when it cannot be read. This system's timers
// have no adjustable period, so there is none to raise.
u32 TimerPeriodRange(u32* minimum, u32* maximum) {
    *minimum = *maximum = 0;
    return 0;
}

u32 TimerBeginPeriod(u32) { return 0; }
void TimerEndPeriod(u32) {}

}  // namespace

int ExeProgramEntry() {
    u32 period = 0;
    u32 minimum, maximum;
    if (TimerPeriodRange(&minimum, &maximum)) {
        u32 wanted = 1;
        if (wanted < minimum) wanted = minimum;
        if (wanted > maximum) wanted = maximum;
        if (TimerBeginPeriod(wanted)) period = wanted;
    }
    MainEntry();
    ExeMainWait();
    MainExit();
    if (period) TimerEndPeriod(period);
    return 0;
}
