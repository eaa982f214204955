// The skill windows drawn: the skill fixture's game context with the graphics device over the
// Direct3D 9 back end and the runtime stand-in, the frame framework started on it, and each
// drawn frame read back so that tests look at its pixels.
#pragma once
#include "Gm/GmDrawnFixture.h"
#include "Gm/Skill/GmSkFixture.h"

namespace sktest {

constexpr u32 kW = gmtest::kDrawnW, kH = gmtest::kDrawnH;
constexpr u32 kClear = gmtest::kDrawnClear;

class SkDrawFixture : public gmtest::GmDrawn<SkFixture> {};

inline bool Near(u32 a, u32 b, int tolerance = 6) { return gmtest::NearColour(a, b, tolerance); }

}  // namespace sktest
