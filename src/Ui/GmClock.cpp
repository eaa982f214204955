// The recharge clock's cover: a fan from the centre through the hand and the remaining
// corners back to the middle of the top edge, refilled in place on every change.
#include "Ui/GmClock.h"

#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDyn.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

namespace {

// Turns elapsed time into an angle and the angle into a triangle fan that covers the part of the
// rectangle the hand has not passed yet. CreateModel stores the rectangle before the first
// Rebuild, and its model refers to the clock's own dynaset, so later calls of Advance and Set
// change the picture without a new model. The clocks share one material, counted by g_clocks.
const char kGmClockSrc[] = "GmClock";
const float kPi = 3.14159265358979f;

struct SweepRow {
    float limit;
    float slope;
    u32 side;
};
// Rows go clockwise from the middle of the top edge, y growing upwards. Each gives the angle where
// its stretch ends, the tangent there and the edge it lies on; the top edge appears twice because
// the sweep starts and ends in its middle. Limits must rise, as Rebuild takes the first one above
// the angle.
const SweepRow kSweep[5] = {
    {kPi / 4, 1, 3}, {3 * kPi / 4, -1, 2}, {5 * kPi / 4, 1, 1}, {7 * kPi / 4, -1, 0}, {2 * kPi, 0, 3},
};

struct ClockVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
static_assert(sizeof(ClockVertex) == 24, "position, colour, one coordinate pair");

// Must describe the fields of ClockVertex in their order, since Rebuild writes that struct
// straight into the locked vertices.
const GrFvf kFormat = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;

// One material for every clock, kept while a clock lives.
HGrMaterial g_material;
u32 g_clocks;

// s is the tangent of the hand's angle. The upright edges divide by it and the level ones
// multiply, which keeps the result finite: the sweep uses edges 0 and 2 where the tangent is at
// least 1 in size, and edges 1 and 3 where it is at most 1.
ClockVertex EdgePoint(const float r[4], u32 side, float s) {
    if (r[0] > r[2] || r[1] > r[3]) EdAssertFail("", kGmClockSrc, ED_LINE(60));
    float hw = (r[2] - r[0]) / 2, hh = (r[3] - r[1]) / 2;
    float x = 0, y = 0;
    switch (side) {
    case 0: x = r[0], y = r[1] + hh - hw / s; break;
    case 1: x = r[0] + hw - hh * s, y = r[1]; break;
    case 2: x = r[2], y = r[1] + hh + hw / s; break;
    case 3: x = r[0] + hw + hh * s, y = r[3]; break;
    default: EdAssertFail("", kGmClockSrc, ED_LINE(69));
    }
    return ClockVertex{x, y, 0, 0xFFFFFFFFu, 0.5f, 0.5f};
}

}  // namespace

GmClock::GmClock(float duration) : m_duration(duration) {
    m_geometry = GrDynasetCreate(kFormat, 0);
    // The step from 0 to 1 creates the material and the step back to 0 in the destructor closes
    // it, so every constructed clock must be destroyed exactly once.
    if (g_clocks++ == 0) {
        const u8 colour[4] = {0, 0, 0, 160};
        g_material = GrBuildColorMaterial(colour, 0x3E0, 0);
    }
}

GmClock::~GmClock() {
    HandleCloseSafe(m_geometry);
    if (g_clocks == 0) EdAssertFail("", kGmClockSrc, ED_LINE(90));
    if (--g_clocks == 0) {
        HandleCloseSafe(g_material);
        g_material = nullptr;
    }
}

HGrModel GmClock::CreateModel(const float rect[4]) {
    for (int i = 0; i < 4; i++) m_rect[i] = rect[i];
    Rebuild();
    HGrGeoset geometry = m_geometry;
    HGrMaterial material = g_material;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The identity is pushed so that the model's transform does not depend on what the caller left
    // on the world stack; the pop restores that.
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    GrModelSetLayer(model, 6);
    return model;
}

u32 GmClock::Advance(float seconds) {
    m_elapsed += seconds;
    // Holding the time here keeps the angle within one turn: 9.5 seconds plus 1 of 10 gives 10,
    // and the result is 0.
    if (m_elapsed > m_duration) m_elapsed = m_duration;
    Rebuild();
    return m_elapsed < m_duration ? 1 : 0;
}

void GmClock::Set(float elapsed, float duration) {
    if (elapsed > duration) EdAssertFail("", kGmClockSrc, ED_LINE(120));
    m_elapsed = elapsed;
    m_duration = duration;
    Rebuild();
}

void GmClock::Rebuild() {
    // A duration of 0 counts as a finished turn and avoids the division.
    float a = m_duration > 0 ? m_elapsed / m_duration * 2 * kPi : 2 * kPi;
    u32 row = 0;
    while (row < 5 && !(kSweep[row].limit > a)) row++;
    // At a full turn no limit lies above the angle, so the dynaset is left untouched.
    if (row == 5) return;
    // One triangle for each remaining row. At 5 of 10 seconds the angle is pi, row is 2 and 9
    // vertices are written: from the middle of the bottom edge to the lower left corner, the upper
    // left corner and the top middle.
    u32 count = (5 - row) * 3;
    ClockVertex* v = (ClockVertex*)GrDynasetLockVertices(m_geometry, count);
    ClockVertex centre{(m_rect[0] + m_rect[2]) / 2, (m_rect[1] + m_rect[3]) / 2, 0, 0xFFFFFFFFu, 0.5f, 0.5f};
    ClockVertex p = EdgePoint(m_rect, kSweep[row].side, sinf(a) / cosf(a));
    for (u32 j = row; j < 5; j++) {
        ClockVertex q = EdgePoint(m_rect, kSweep[j].side, kSweep[j].slope);
        *v++ = centre;
        *v++ = p;
        *v++ = q;
        p = q;
    }
    // The bounds are the whole rectangle, however little of the fan is left.
    GrVec3 lo{m_rect[0], m_rect[1], 0}, hi{m_rect[2], m_rect[3], 0};
    GrDynasetUnlockVertices(m_geometry, &lo, &hi);
}
