// The map's sound operations for the fuzz targets: there is no sound hardware, the map's
// sounds go nowhere (each play answers a handle of its own).
#pragma once
#include <stdint.h>

#include "Engine/Map/MapSounds.h"

namespace fuzzmap {

inline u32 s_nextSound = 1;
inline HSound Play(const wchar*, u32) { return (HSound)(uintptr_t)(0x100 + (s_nextSound++ & 0xFF)); }
inline void Volume(HSound, float) {}
inline void Stop(HSound, u32) {}
inline void Release(HSound) {}
inline void StopAll(u32) {}
inline void Listener(const float*, const float*) {}
inline void Update() {}
inline const MapSoundOps kSilent = {Play, Volume, Stop, Release, StopAll, Listener, Update};

}  // namespace fuzzmap
