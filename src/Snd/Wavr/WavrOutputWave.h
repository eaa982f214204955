// What the device outputs share: the wave format they describe the mix with, and the split of
// a lock on a ring buffer into the part up to the ring's end and the part from its start.
#pragma once
#include <cstdint>

#include "Host/Audio/HostWave.h"

namespace WAVR {

// The format of a library sample format, channel count and rate: plain PCM for up to 16 bits
// and 2 channels unless the extensible form is asked for.
HostWaveFormat WavrWaveFormat(int channels, int format, int rate, bool alwaysExtensible);

// Splits `length` bytes from `offset` (below `ring`) of a ring; the length is cut to the ring.
void WavrRingLock(uint8_t* ring, unsigned ringBytes, unsigned offset, unsigned length, void** p1, void** p2,
                  unsigned* l1, unsigned* l2);

}  // namespace WAVR
