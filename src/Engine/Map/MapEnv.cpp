// The environment as far as the mission client reaches into it. Without the environment
// there is nothing to fade and no show to start.
#include "Engine/Map/Map.h"

void MapFadeEnvironment(u32, u32, float) {}

void MapStartFireworks(const wchar* const*, u32) {}

void MapStopFireworks() {}
