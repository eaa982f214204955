// The recharge clock: a translucent dark cover over an icon's rectangle from which a sector
// opens like a clock hand sweeping once around the centre as the recharge time passes.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

class GmClock {
public:
    explicit GmClock(float duration);
    ~GmClock();
    GmClock(const GmClock&) = delete;
    GmClock& operator=(const GmClock&) = delete;

    // A model of the cover over rect {x0, y0, x1, y1} (identity world transform, layer 6);
    // the caller owns the handle.
    HGrModel CreateModel(const float rect[4]);
    // Moves the time on (held at the duration); 1 while time is left, 0 once it is up.
    u32 Advance(float seconds);
    void Set(float elapsed, float duration);

    float Elapsed() const { return m_elapsed; }
    HGrDynaset Geometry() const { return m_geometry; }

private:
    void Rebuild();

    HGrDynaset m_geometry = nullptr;
    float m_elapsed = 0;
    float m_rect[4] = {0, 0, 0, 0};
    float m_duration;
};
