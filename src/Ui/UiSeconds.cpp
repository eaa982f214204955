// The seconds counter of countdowns and timers.
#include "Ui/UiSeconds.h"

#include <math.h>

#include "Base/Rtl/Str.h"

// Keeps the fraction in the float and floors it on each read, so Add can tell its caller when the
// displayed number changes.
int UiSecondsCounter::Get() const { return (int)floorf(m_seconds); }

int UiSecondsCounter::Add(float seconds, u32* changed) {
    int before = Get();
    m_seconds += seconds;
    int after = Get();
    if (changed) *changed = after != before ? 1 : 0;
    return after;
}

const CodedString* UiSecondsCounter::Format() const {
    int value = Get();
    // The floor comes before the sign is dropped, so -0.5 reads as -1 and formats as 00 and 01.
    int magnitude = value < 0 ? -value : value;
    wchar minutes[6], seconds[3];
    StrPrintfW(minutes, 6, u"%02i", magnitude / 60);
    StrPrintfW(seconds, 3, u"%02i", magnitude % 60);
    return TextFormat(1130, 7u, minutes, 8u, seconds, 0u);
}
