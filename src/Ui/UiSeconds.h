// A float count of seconds with a whole-second read-out and a minutes-and-seconds text, for
// countdowns and timers of the interface.
#pragma once
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

class UiSecondsCounter {
public:
    void Set(int seconds) { m_seconds = (float)seconds; }
    // The value rounded down.
    int Get() const;
    // Adds the seconds; the new rounded-down value, *changed 1 when it differs from before.
    int Add(float seconds, u32* changed);
    // Text 1130 with the minutes and seconds of the magnitude, two digits each.
    const CodedString* Format() const;

private:
    float m_seconds = 0;
};
